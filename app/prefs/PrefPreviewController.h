#pragma once

#include "app/foundation/SettingTable.h"
#include "app/mainwindow/GeneralSettingDelegate.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <memory>

class GeneralScanController;
class GeneralSettingController;
class Notification;
class QLabel;
class QPushButton;
class QWidget;

namespace Ui {
class PrefPreviewController;
}

// The settings of the preview scan, kept per scanner: a mode, a resolution, an area of the bed
// (inches, origin top-left) and the driver options, edited on the preview page of the preferences
// with a scan settings editor of its own. Stored in the user defaults as "Preview_<scanner>" and
// "PreviewFilter_<scanner>".
//
// On a scanner without stored preview settings the preview is taken in colour (or grey, without
// colour) rather than line art, at 72 dpi or the scanner's lowest resolution when it takes only
// resolutions of its own list. Main thread only.
class PrefPreviewController : public QObject, public GeneralSettingDelegate {
    Q_OBJECT
public:
    static constexpr int initialResolution = 72;
    static QRectF initialScanRect() { return QRectF(0.0, 0.0, 8.5, 14.0); }

    // The scanner controller is only used; it must outlive this controller. `scannerName` names
    // the stored settings.
    PrefPreviewController(GeneralScanController* scanner, const QString& scannerName);
    ~PrefPreviewController() override;

    // The preview page, built on first use.
    QWidget* contentView();
    bool isPageLoaded() const { return !myWindow.isNull(); }
    void setupPreview();

    int previewScanMode() const { return m_previewScanMode; }
    int previewResolution() const { return m_previewResolution; }
    QRectF getPreviewScanRect() const { return m_previewScanRect; }
    // The driver options of the preview; the main window puts the current transparency adapter
    // setting into it before each preview.
    SettingTable& previewFilterSettingsTable() { return previewSettingTable; }

    void pressedUseCurrent(QObject* sender);
    void settingUnitsChangedTo(int unit);
    void calcSize();
    // The preview area as the scanner takes it: cut to its bed (inches).
    QRectF shownScanRect() const;
    // The size text of a preview with the current settings.
    QString sizeText() const;

    void scanModeChanged(int mode) override;
    void resolutionChanged(int dpi) override;
    void scanWindowRectChanged(QRectF& rect) override;

    void readDefaults();
    void writeDefaults(const Notification& notification);

    // The mode a first preview uses: colour, else grey, else the first mode.
    static int firstPreviewModeOf(GeneralScanController& scanner);

    QString previewDefaultsKey() const;
    QString previewFilterDefaultsKey() const;

    // The page's parts; null before the page is built.
    GeneralSettingController* settingController() const { return previewSettingControl.get(); }
    QLabel* sizeTextField() const;
    QPushButton* useCurrentButton() const;

private:
    void tellMainWindow();

    GeneralScanController* theScanController;
    QString m_scannerName;
    std::unique_ptr<Ui::PrefPreviewController> ui;
    // The page; owned here until the preferences panel shows it, then by the panel.
    QPointer<QWidget> myWindow;
    std::unique_ptr<GeneralSettingController> previewSettingControl;
    SettingTable previewSettingTable;
    int m_previewScanMode = 0;
    int m_previewResolution = initialResolution;
    QRectF m_previewScanRect = initialScanRect();
    int m_settingUnits = 2;
};
