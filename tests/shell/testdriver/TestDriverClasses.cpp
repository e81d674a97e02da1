/*
 * Registers three class names that share one factory, so whichever name is asked for, a new
 * TestScanController comes back.
 */
#include "platform/bundle/BundleClass.h"
#include "tests/shell/testdriver/TestScanController.h"

namespace {
QObject* makeController()
{
    return new TestScanController();
}
} // namespace

PICTORIN_BUNDLE_CLASSES(BundleClass{"KrennScanController", &makeController},
                        BundleClass{"TolvoScanController", &makeController},
                        BundleClass{"DummyScanController", &makeController});
