// The bundle's class table: the scanner controller the start-up creates.
#include "drivers/tolvo/TolvoScanController.h"
#include "platform/bundle/BundleClass.h"

PICTORIN_BUNDLE_CLASSES(PICTORIN_BUNDLE_CLASS(TolvoScanController));
