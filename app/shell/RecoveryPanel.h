#pragma once

#include "app/shell/ImageRecovery.h"

#include <QDialog>
#include <QList>
#include <memory>

class QPushButton;
namespace Ui {
class RecoveryPanel;
}

// The offer at start-up, after the program ended without closing its unsaved images: their
// names and thumbnails, with "Reopen", "Discard" and "Keep for Later". run() answers the alert
// codes of the three (default, alternate, other); with the alert test hook installed the offer
// is answered by the hook as an alert of the same title, message and buttons.
class RecoveryPanel : public QDialog {
    Q_OBJECT
public:
    explicit RecoveryPanel(const QList<ImageRecovery::Orphan>& images, QWidget* parent = nullptr);
    ~RecoveryPanel() override;

    static int run(const QList<ImageRecovery::Orphan>& images);

    // What the panel says.
    static QString messageText(int count);
    static QString informativeText(int count);
    int imageCount() const;
    QString imageNameAt(int index) const;

private:
    std::unique_ptr<Ui::RecoveryPanel> ui;
};
