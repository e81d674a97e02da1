// The bundle's class table: the controller the filter panel creates.
#include "filters/speckout/SpeckoutFilterControl.h"
#include "platform/bundle/BundleClass.h"

PICTORIN_BUNDLE_CLASSES(PICTORIN_BUNDLE_CLASS(SpeckoutFilterControl));
