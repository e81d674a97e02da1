#pragma once

#include "app/scanner/OptionController.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>

class QWidget;
class QScrollArea;
class SaneScanController;

// The option panel of a SANE device, built from the device's own option descriptors: each group a
// section, ranges as sliders with their value and unit, word and string lists as pop-ups, booleans
// as switches, buttons as buttons, free text and numbers as fields; inactive options disabled and
// read-only ones shown but not editable. Mode, resolution and area are the main window's and are
// left out. A change goes to the device's own thread: its control is greyed until the answer
// comes, then every control shows the device again (rounded values, reloaded options; the panel
// made anew when the set of options changed).
//
// Settings: every settable option of the panel under "Sane_<option name>", in the scanner's table
// (one per device); restored in the device's order, so an option made active by an earlier one
// gets its value too.
class SaneOptionController : public OptionController {
    Q_OBJECT
public:
    explicit SaneOptionController(SaneScanController* scanner);
    ~SaneOptionController() override;

    void makeKeyAndOrderFront(QObject* sender) override;
    QWidget* optionContentView() override;
    void loadSettingsFrom(SettingTable& table) override;
    void writeSettingsTo(SettingTable& table) override;
    void setScanMode(int code) override;

    // Shows every control's value and state from the device's options again.
    void refresh();
    // The device answered a change: `option` the one this panel asked for (-1: another part of
    // the bridge changed options). A new set of options (`layoutChanged`) builds the panel anew
    // in the same place, each control showing the device's value.
    void deviceAnswered(int option, bool layoutChanged);
    // Whether a change of the option is waiting for the device's answer (its control is greyed).
    bool isPending(const QString& optionName) const;
    // The panel window; null until shown.
    QWidget* panel() const { return m_panel.get(); }
    // The control of an option (by its SANE name), for tests; null when it has none.
    QWidget* controlFor(const QString& optionName) const;

    static QString settingsKey(const QString& optionName);

private:
    struct Row {
        int option;
        QString name;
        QPointer<QWidget> control;
        QPointer<QWidget> label;
        QPointer<QWidget> readout; // the value beside a slider
        double scale = 1.0;        // slider steps per unit
        double minimum = 0.0;
        QVariant shown; // the device's value the control last showed
    };
    void build();
    void rebuild();
    void changed(int option, const QVariant& value);
    void showValue(Row& row);

    SaneScanController* m_scanner; // owns this controller
    std::unique_ptr<QWidget> m_panel; // holds the controls
    QWidget* m_content = nullptr;     // in the panel (or where the caller put it)
    QWidget* m_form = nullptr;        // in m_content: the sections, made anew when the options change
    QPointer<QScrollArea> m_scroll;
    QList<Row> m_rows;
    QHash<int, int> m_pending; // option → changes asked for and not answered
    bool m_updating = false;
};
