// A shared object that is not a bundle's code: it exports no class table.
extern "C" int pictorin_not_a_class_table()
{
    return 0;
}
