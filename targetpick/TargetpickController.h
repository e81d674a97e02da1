#pragma once

#include <QObject>
#include <QList>
#include <QStringList>
#include <array>
#include <memory>

class QAbstractButton;
class QButtonGroup;
class QDialog;
class QLabel;
class QWidget;

// The scanner selection panel: when the bus search finds two or more supported scanners, the
// start-up creates this controller, asks it once and releases it.
//
// The panel (Targetpick.ui) has one row per SCSI target 0-6: a radio button, the scanner's vendor
// text and the target's label. Rows without a scanner are disabled and show "N/A". The panel runs
// as an application-modal session; OK answers the target of the selected row, Cancel or closing
// the panel answers -1.
class TargetpickController : public QObject {
    Q_OBJECT
public:
    static constexpr int targetCount = 7;

    TargetpickController();
    ~TargetpickController() override;

    // `vendors`: one entry per target (index = target), empty where no supported scanner
    // answered; missing entries count as empty. Answers the chosen target, or -1 when the user
    // cancelled, when no entry names a scanner (the panel is not shown then) or when the panel
    // cannot be made.
    // Entries past the seventh are scanners that are not on the SCSI bus, written
    // "label<TAB>place": each gets a row of its own under the targets, showing the label and the
    // place, and choosing it answers its index. The dynamic property "preselectedIndex" (int)
    // names the row preselected when it holds a scanner; otherwise the last row that does.
    Q_INVOKABLE int runModalScannerVendors(const QStringList& vendors);

public Q_SLOTS:
    // A click on a vendor text selects the radio button of the same row.
    void selectScannerByText(QAbstractButton* sender);
    // End the modal session: normally (the selected row is the answer) or as aborted.
    void ok(QObject* sender);
    void cancel(QObject* sender);

private:
    bool loadPanel();
    // Rows for the entries past the targets; the previous call's extra rows go first.
    void setExtraRows(const QStringList& vendors);

    QButtonGroup* vendorRadio = nullptr;            // id = target; owned by the panel
    QButtonGroup* vendorTexts = nullptr;            // id = target; owned by the panel
    std::array<QLabel*, targetCount> targetTexts{}; // in the panel
    std::unique_ptr<QDialog> myWindow;              // loaded on first use
    QList<QWidget*> m_extraRows;                    // in the panel, three widgets a row
    QString m_headline;                             // the headline for SCSI scanners alone
};
