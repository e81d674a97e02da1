/*
 * Plays a driver's option panel for the controller tests: it records the senders and mode codes
 * passed to it, keeps one setting that goes to and from a SettingTable, and notes its own
 * destruction in a shared list.
 */
#include "RecordingOptionController.h"

#include "app/foundation/SettingTable.h"

#include <QWidget>

namespace {
const QString thresholdKey = QStringLiteral("Threshold");
}

RecordingOptionController::RecordingOptionController(QStringList* destructions) : m_destructions(destructions)
{}

RecordingOptionController::~RecordingOptionController()
{
    if (m_destructions)
        m_destructions->append(QStringLiteral("options"));
}

void RecordingOptionController::makeKeyAndOrderFront(QObject* sender)
{
    shownBy.append(sender);
}

QWidget* RecordingOptionController::optionContentView()
{
    if (!m_view)
        m_view = std::make_unique<QWidget>();
    return m_view.get();
}

void RecordingOptionController::loadSettingsFrom(SettingTable& table)
{
    // A table without the key resets the setting to the default; the value held before is lost.
    threshold = table.isKey(thresholdKey) ? table.intValueForKey(thresholdKey) : defaultThreshold;
}

void RecordingOptionController::writeSettingsTo(SettingTable& table)
{
    table.setIntValueForKey(threshold, thresholdKey);
}

void RecordingOptionController::setScanMode(int code)
{
    modeCodes.append(code);
}
