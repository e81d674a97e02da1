#pragma once

#include <QObject>

// The controller of the main scan window. For now only the calls the preview and the driver
// option panels make on it.
class MainWindowController : public QObject {
    Q_OBJECT
public:
    MainWindowController();
    ~MainWindowController() override;

    // The preview's scale factor changed: moves the selection and scrolls to it.
    void scaleFactorChanged();
    // Resets the scan area to the whole bed and clears the preview.
    void clearSelection();
};
