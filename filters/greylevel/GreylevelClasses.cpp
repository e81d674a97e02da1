// The bundle's class table: the controller the filter panel creates.
#include "filters/greylevel/GreylevelFilterControl.h"
#include "platform/bundle/BundleClass.h"

PICTORIN_BUNDLE_CLASSES(PICTORIN_BUNDLE_CLASS(GreylevelFilterControl));
