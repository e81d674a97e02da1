// The class table of the selection panel bundle.

#include "platform/bundle/BundleClass.h"
#include "targetpick/TargetpickController.h"

PICTORIN_BUNDLE_CLASSES(PICTORIN_BUNDLE_CLASS(TargetpickController));
