/*
 * Supplies the fixed greeting by which the test recognises the bundle's own code.
 */
#include "tests/platform/testbundle/SampleObject.h"

QString SampleObject::greeting() const
{
    return QStringLiteral("made in the sample bundle");
}
