#include "app/scanner/OptionController.h"

#include <QWidget>

OptionController::OptionController() = default;

OptionController::~OptionController() = default;

void OptionController::orderPanelFront(QWidget* panel, bool activate)
{
    if (!panel)
        return;
    panel->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    panel->show();
    panel->raise();
    if (activate)
        panel->activateWindow();
}
