// The bundle's class table: the scanner controller and the finder the start-up asks for devices.
#include "drivers/sane/SaneDeviceFinder.h"
#include "drivers/sane/SaneScanController.h"
#include "platform/bundle/BundleClass.h"

PICTORIN_BUNDLE_CLASSES(PICTORIN_BUNDLE_CLASS(SaneScanController), PICTORIN_BUNDLE_CLASS(SaneDeviceFinder));
