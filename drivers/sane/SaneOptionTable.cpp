/*
 * Takes private copies of a SANE device's option descriptors and values, so they can be looked at
 * without calling the backend. read() passes the options after the first through readOption(),
 * which joins readValue() with Option::copyOf(); reread() copies the table and replaces just the
 * entries asked for. The index in m_options is the SANE option number, so an option without a
 * descriptor still takes a place.
 */
#include "drivers/sane/SaneOptionTable.h"

#include <QString>
#include <algorithm>

namespace {

// A backend that claims more options than this is not believed.
constexpr SANE_Int mostOptions = 4096;

QByteArray copied(SANE_String_Const s)
{
    return s ? QByteArray(s) : QByteArray();
}

// A null original stays null, although its copy is an empty array. The result points into `text`,
// which must outlive it unchanged.
SANE_String_Const pointer(const QByteArray& text, SANE_String_Const original)
{
    return original ? text.constData() : nullptr;
}

} // namespace

// Copies the descriptor whole, then turns each pointer in it to storage inside the same Option.
// Those pointers refer to this very object, so an Option is shared through its shared_ptr and not
// copied by value.
std::shared_ptr<SaneOptionTable::Option> SaneOptionTable::Option::copyOf(const SANE_Option_Descriptor& source,
                                                                         const QVariant& value)
{
    auto o = std::make_shared<Option>();
    o->d = source;
    o->name = copied(source.name);
    o->title = copied(source.title);
    o->desc = copied(source.desc);
    o->d.name = pointer(o->name, source.name);
    o->d.title = pointer(o->title, source.title);
    o->d.desc = pointer(o->desc, source.desc);
    switch (source.constraint_type) {
    case SANE_CONSTRAINT_RANGE:
        if (source.constraint.range) {
            o->range = *source.constraint.range;
            o->d.constraint.range = &o->range;
        } else {
            o->d.constraint_type = SANE_CONSTRAINT_NONE;
        }
        break;
    case SANE_CONSTRAINT_WORD_LIST:
        if (source.constraint.word_list && source.constraint.word_list[0] >= 0) {
            const SANE_Int n = std::min(source.constraint.word_list[0], mostOptions);
            // Word 0 counts the words after it: {3, 75, 150, 300} gives n = 3 and copies four
            // words. It is written again below because n may have been cut to mostOptions.
            o->words.assign(source.constraint.word_list, source.constraint.word_list + n + 1);
            o->words[0] = n;
            o->d.constraint.word_list = o->words.data();
        } else {
            o->d.constraint_type = SANE_CONSTRAINT_NONE;
        }
        break;
    case SANE_CONSTRAINT_STRING_LIST:
        if (source.constraint.string_list) {
            for (const SANE_String_Const* s = source.constraint.string_list;
                 *s && o->strings.size() < mostOptions; ++s)
                o->strings.emplace_back(*s);
            // A second pass, made once `strings` has stopped growing, so that no pointer is taken
            // from an element that may still move.
            for (const QByteArray& s : o->strings)
                o->stringPointers.push_back(s.constData());
            o->stringPointers.push_back(nullptr);
            o->d.constraint.string_list = o->stringPointers.data();
        } else {
            o->d.constraint_type = SANE_CONSTRAINT_NONE;
        }
        break;
    default:
        o->d.constraint_type = SANE_CONSTRAINT_NONE;
        break;
    }
    o->value = value;
    return o;
}

// Capabilities, description and value are left out, so an option that merely turned inactive still
// matches; a range going from 75-600 to 75-1200 does not.
bool SaneOptionTable::Option::sameLayout(const Option& other) const
{
    if (missing != other.missing || name != other.name || d.type != other.d.type || d.size != other.d.size ||
        d.unit != other.d.unit || d.constraint_type != other.d.constraint_type || title != other.title)
        return false;
    switch (d.constraint_type) {
    case SANE_CONSTRAINT_RANGE:
        return range.min == other.range.min && range.max == other.range.max &&
               range.quant == other.range.quant;
    case SANE_CONSTRAINT_WORD_LIST:
        return words == other.words;
    case SANE_CONSTRAINT_STRING_LIST:
        return strings == other.strings;
    default:
        return true;
    }
}

QVariant SaneOptionTable::readValue(SANE_Handle handle, int option, const SANE_Option_Descriptor& d)
{
    if (!handle || !SANE_OPTION_IS_ACTIVE(d.cap) || d.size <= 0)
        return {};
    if (d.type == SANE_TYPE_STRING) {
        // One zero byte beyond the option's size ends the text even when the backend fills all
        // d.size bytes.
        QByteArray buffer(d.size + 1, '\0');
        if (sane_control_option(handle, option, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) !=
            SANE_STATUS_GOOD)
            return {};
        return QString::fromLocal8Bit(buffer.constData());
    }
    // Only a single word fits `w` below: with 4-byte words, an integer option of size 8 is an
    // array and yields an invalid value.
    if ((d.type != SANE_TYPE_BOOL && d.type != SANE_TYPE_INT && d.type != SANE_TYPE_FIXED) ||
        d.size != SANE_Int(sizeof(SANE_Word)))
        return {};
    SANE_Word w = 0;
    if (sane_control_option(handle, option, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD)
        return {};
    if (d.type == SANE_TYPE_BOOL)
        return w != SANE_FALSE;
    // SANE_Fixed has 16 fraction bits: 98304 becomes 1.5.
    if (d.type == SANE_TYPE_FIXED)
        return SANE_UNFIX(w);
    return int(w);
}

std::shared_ptr<const SaneOptionTable::Option> SaneOptionTable::readOption(SANE_Handle handle, int option)
{
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, option);
    if (!d) {
        // This empty entry keeps later option numbers from shifting; descriptor() answers null for
        // it.
        auto none = Option::copyOf(SANE_Option_Descriptor{}, QVariant());
        none->missing = true;
        return none;
    }
    return Option::copyOf(*d, readValue(handle, option, *d));
}

std::shared_ptr<SaneOptionTable> SaneOptionTable::read(SANE_Handle handle)
{
    auto table = std::make_shared<SaneOptionTable>();
    if (!handle)
        return table;
    SANE_Int count = 0;
    const SANE_Option_Descriptor* first = sane_get_option_descriptor(handle, 0);
    // Option 0's value is the number of options, itself included: 12 leaves options 1 to 11 to
    // read. If it can't be had, the table stays without options.
    if (first && sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) == SANE_STATUS_GOOD &&
        count > 0) {
        count = std::min(count, mostOptions);
        table->m_options.reserve(std::size_t(count));
        table->m_options.push_back(Option::copyOf(*first, int(count)));
        for (int i = 1; i < count; ++i)
            table->m_options.push_back(readOption(handle, i));
    }
    table->m_hasParameters = sane_get_parameters(handle, &table->m_parameters) == SANE_STATUS_GOOD;
    return table;
}

std::shared_ptr<SaneOptionTable> SaneOptionTable::reread(SANE_Handle handle, const QList<int>& options,
                                                         bool parameters) const
{
    // Copies the shared pointers, not the options, so this table keeps its old entries. The
    // generation comes along too, until setGeneration() is called.
    auto table = std::make_shared<SaneOptionTable>(*this);
    for (const int option : options) {
        // Option 0 and numbers past the end are passed over, so a reread never changes how many
        // options there are.
        if (option > 0 && option < count())
            table->m_options[std::size_t(option)] = readOption(handle, option);
    }
    if (parameters)
        table->m_hasParameters = sane_get_parameters(handle, &table->m_parameters) == SANE_STATUS_GOOD;
    return table;
}

std::shared_ptr<SaneOptionTable>
SaneOptionTable::fromDescriptors(const std::vector<SANE_Option_Descriptor>& descriptors)
{
    auto table = std::make_shared<SaneOptionTable>();
    for (const SANE_Option_Descriptor& d : descriptors)
        table->m_options.push_back(Option::copyOf(d, QVariant()));
    return table;
}

const SANE_Option_Descriptor* SaneOptionTable::descriptor(int option) const
{
    // The pointer handed out lives only as long as some table still shares this option.
    if (option < 0 || option >= count() || m_options[std::size_t(option)]->missing)
        return nullptr;
    return &m_options[std::size_t(option)]->d;
}

QVariant SaneOptionTable::value(int option) const
{
    return option > 0 && option < count() ? m_options[std::size_t(option)]->value : QVariant();
}

bool SaneOptionTable::parameters(SANE_Parameters& p) const
{
    if (m_hasParameters)
        p = m_parameters;
    return m_hasParameters;
}

bool SaneOptionTable::sameLayout(const SaneOptionTable& other) const
{
    if (count() != other.count())
        return false;
    // Option 0 is the count, compared above.
    for (int i = 1; i < count(); ++i) {
        if (!m_options[std::size_t(i)]->sameLayout(*other.m_options[std::size_t(i)]))
            return false;
    }
    return true;
}
