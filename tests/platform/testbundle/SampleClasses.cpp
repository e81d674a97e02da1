/*
 * Builds the sample bundle's class table, with the principal class deliberately not first.
 */
#include "platform/bundle/BundleClass.h"
#include "tests/platform/testbundle/SampleHelper.h"
#include "tests/platform/testbundle/SampleObject.h"

PICTORIN_BUNDLE_CLASSES(PICTORIN_BUNDLE_CLASS(SampleHelper), PICTORIN_BUNDLE_CLASS(SampleObject));
