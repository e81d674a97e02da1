#pragma once

#include <QObject>

class QWidget;
class SettingTable;

// The option panel of a scanner driver: the controls for what a driver offers beyond mode,
// resolution and scan area (brightness, contrast, gamma, the file of the image-file scanner ...).
//
// A driver that has options creates its own subclass in initForTarget() and hands it to its
// GeneralScanController, which owns it (std::unique_ptr) and forwards the program's requests to it.
// Give it no QObject parent: its owner deletes it. It must not call back into the scan controller
// from its destructor, which runs while the controller is being destroyed.
//
// Main thread only.
class OptionController : public QObject {
    Q_OBJECT
public:
    OptionController();
    ~OptionController() override;

    // Shows the option panel and makes it the key window. A driver may treat itself as sender
    // differently (for instance: order the panel front without taking the focus).
    virtual void makeKeyAndOrderFront(QObject* sender) = 0;

    // The widget holding the option controls, for embedding them elsewhere (the macro and preview
    // preferences). Owned by the option controller; loaded on first use.
    virtual QWidget* optionContentView() = 0;

    // Takes the option values from the table and shows them; keys that are missing keep their
    // defaults.
    virtual void loadSettingsFrom(SettingTable& table) = 0;
    // Puts the current option values into the table.
    virtual void writeSettingsTo(SettingTable& table) = 0;

    // The driver's own code of the current scan mode (GeneralScanController::scanModeValue of
    // the mode index, not the index), so that the panel can enable the controls that apply.
    virtual void setScanMode(int code) = 0;

    // Places a panel about to be shown beside the main window, never over it: right of it, else
    // left of it, else the main window moves over (and grows narrower if need be) to make room; a
    // maximised one keeps its place. A panel the user or a stored frame put on the screen off the
    // main window and the program's other panels stays where it is; a new place keeps clear of
    // those panels too. Nothing without a shown main window.
    static void placePanelBeside(QWidget* panel, QWidget* main, int gap = PanelGap);
    static void showPanel(QWidget* panel, bool activate);

    static constexpr int PanelGap = 8;

    // Brings a driver's option panel (or another panel of the main window) to the front; it takes the focus only when `activate` (a
    // panel brought back at start-up on its own must leave the focus with the main window). A
    // panel coming on screen is first placed beside the program's main window; while that window
    // is not mapped yet, the panel waits for it.
    static void orderPanelFront(QWidget* panel, bool activate);
};
