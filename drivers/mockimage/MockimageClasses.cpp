// The bundle's class table: the scanner controller the start-up creates, and its option panel.
#include "drivers/mockimage/DummyOptionController.h"
#include "drivers/mockimage/DummyScanController.h"
#include "platform/bundle/BundleClass.h"

PICTORIN_BUNDLE_CLASSES(PICTORIN_BUNDLE_CLASS(DummyScanController),
                        PICTORIN_BUNDLE_CLASS(DummyOptionController));
