/*
 * Passes the vendor list and preselection out, and the chosen index back, through properties of
 * the application object, so no panel is shown.
 */
#include "tests/shell/testpicker/TargetpickController.h"

#include "platform/bundle/BundleClass.h"

#include <QCoreApplication>
#include <QVariant>

int TargetpickController::runModalScannerVendors(const QStringList& vendors)
{
    QCoreApplication* app = QCoreApplication::instance();
    app->setProperty("targetpickVendors", vendors);
    app->setProperty("targetpickPreselected", property("preselectedIndex"));
    // An unset or non-numeric answer leaves ok false.
    bool ok = false;
    const int answer = app->property("targetpickAnswer").toInt(&ok);
    return ok ? answer : -1;
}

PICTORIN_BUNDLE_CLASSES(PICTORIN_BUNDLE_CLASS(TargetpickController));
