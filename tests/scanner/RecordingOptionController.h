#pragma once

#include "app/scanner/OptionController.h"

#include <QList>
#include <QStringList>
#include <memory>

class QWidget;

// An option panel with one setting, "Threshold", that remembers what the scan controller asked of it.
class RecordingOptionController : public OptionController {
    Q_OBJECT
public:
    // Names of the objects destroyed so far, in order, shared with the test driver's SCSI object.
    explicit RecordingOptionController(QStringList* destructions = nullptr);
    ~RecordingOptionController() override;

    void makeKeyAndOrderFront(QObject* sender) override;
    QWidget* optionContentView() override;
    void loadSettingsFrom(SettingTable& table) override;
    void writeSettingsTo(SettingTable& table) override;
    void setScanMode(int code) override;

    static constexpr int defaultThreshold = 50;

    QList<QObject*> shownBy;
    QList<int> modeCodes;
    int threshold = defaultThreshold;

private:
    std::unique_ptr<QWidget> m_view;
    QStringList* m_destructions;
};
