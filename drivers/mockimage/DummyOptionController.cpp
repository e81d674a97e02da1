/*
 * Holds an RGB picture read from a TIFF file together with a threshold and an invert flag, and
 * lets the user change them in a panel. The values live in members, so they can be loaded, saved
 * and queried before the panel exists; updateValues() copies them to the controls, and the
 * controls' signals bring changes back. The panel is built when its content view is first asked
 * for. The options travel through the SettingTable, while the picture's path, the window frame and
 * the panel's visibility are kept in the user defaults.
 */
#include "drivers/mockimage/DummyOptionController.h"

#include "app/foundation/GeneralMethods.h"
#include "app/foundation/SettingTable.h"
#include "drivers/mockimage/ImageTrackSlider.h"
#include "drivers/mockimage/MockimageResources.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/app/OpenPanel.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/Image.h"
#include "ui_DummyOptionController.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>
#include <utility>

namespace {

const QString filePathKey = QStringLiteral("MockimageFilePath");
// Written by writeSettingsTo() and read by the constructor, which brings the panel back if it was
// showing when the settings were last written.
const QString panelVisibleKey = QStringLiteral("OptionPanelIsVisible");
const QString frameName = QStringLiteral("DummyOptions");
const QString thresholdKey = QStringLiteral("Threshold");
const QString invertKey = QStringLiteral("Invert");
const QString trackImageName = QStringLiteral("ImageTreshold");
const QString trackImageType = QStringLiteral("tiff");

// The mode codes of the scan controller that the controls depend on.
constexpr int lineArtCode = 0;
constexpr int grayscaleCode = 1;

constexpr int rgbSamples = 3;
constexpr int rgbBitsPerSample = 8;

QString localized(const char* text)
{
    return MockimageResources::localizedString(QString::fromUtf8(text));
}

} // namespace

DummyOptionController::DummyOptionController() : dummyRepPath(QDir::homePath())
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(panelVisibleKey)) {
        if (Application* app = Application::shared())
            app->performDeferred(this, [this] { makeKeyAndOrderFront(this); });
    }
    const QString path = defaults.stringForKey(filePathKey);
    if (!path.isEmpty()) {
        // A file that can't be opened or has the wrong format is passed over without an alert. The
        // controller then starts without a picture, and dummyRep() asks for one when it is needed.
        if (std::shared_ptr<BitmapImageRep> rep = openTheImage(path))
            keepImage(std::move(rep), path);
    }
}

DummyOptionController::~DummyOptionController()
{
    // Without a picture the stored path is left alone, so a file that could not be opened this
    // time is tried again at the next start.
    if (myDummyRep && !dummyRepFile.isEmpty()) {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.setObjectForKey(dummyRepFile, filePathKey);
        defaults.synchronize();
    }
}

// Sets the picture and its three path texts together, so that the name on the panel, the folder
// the open panel starts in and the path saved at the end all belong to the same file. The saved
// path is absolute and so doesn't depend on the working directory.
void DummyOptionController::keepImage(std::shared_ptr<BitmapImageRep> rep, const QString& path)
{
    const QFileInfo file(path);
    myDummyRep = std::move(rep);
    dummyRepFile = file.absoluteFilePath();
    dummyRepName = file.fileName();
    dummyRepPath = file.absolutePath();
}

bool DummyOptionController::loadPanel()
{
    if (myWindow)
        return true;
    myWindow = std::make_unique<QWidget>(nullptr, Qt::Tool);
    ui = std::make_unique<Ui::DummyOptionController>();
    ui->setupUi(myWindow.get());
    myWindow->setWindowTitle(localized("Image File Options"));
    ui->labelFilename->setText(localized("Image"));
    ui->buttonOpen->setText(localized("Open…"));
    ui->labelTreshold->setText(localized("Threshold"));
    ui->switchInvert->setText(localized("Invert"));
    textFilename = ui->textFilename;
    sliderTreshold = ui->sliderTreshold;
    textTreshold = ui->textTreshold;
    switchInvert = ui->switchInvert;
    // The range is set before the signals are connected; otherwise a slider value moved by the new
    // range would reach changedTreshold() and overwrite the threshold.
    sliderTreshold->setRange(0, maximumThreshold);

    connect(ui->buttonOpen, &QPushButton::clicked, this, [this] { openScanImage(ui->buttonOpen); });
    connect(sliderTreshold, &QSlider::valueChanged, this, [this] { changedTreshold(sliderTreshold); });
    connect(switchInvert, &QCheckBox::toggled, this, [this] { changedInvert(switchInvert); });
    return true;
}

QWidget* DummyOptionController::optionContentView()
{
    // Everything in this block happens once, when the window is built. The saved frame is applied
    // at that point only, so later calls don't move a window the user has placed.
    if (!myWindow) {
        loadPanel();
        if (const auto frame = UserDefaults::standardUserDefaults().windowFrameForName(frameName))
            myWindow->setGeometry(*frame);

        const QString trackPath = MockimageResources::pathForResource(trackImageName, trackImageType);
        std::shared_ptr<Image> track;
        if (!trackPath.isEmpty())
            track = Image::imageWithContentsOfFile(trackPath);
        if (track) {
            // The track picture is fitted to the slider's size at this moment, less the inset in
            // width. Without the resource the slider simply gets no picture.
            QSizeF size = QSizeF(sliderTreshold->size());
            size.setWidth(size.width() - sliderImageInset);
            sliderTreshold->setImage(GeneralMethods::setSliderImageToSize(track, size));
        }
        updateValues();
    }
    return ui->contentView;
}

void DummyOptionController::makeKeyAndOrderFront(QObject* sender)
{
    // Called for its side effect of building the panel, since myWindow is used right after it.
    optionContentView();
    if (!myWindow->isVisible())
        updateValues();
    // The constructor's deferred call passes this object as sender, which makes the second
    // argument false; a call from another sender makes it true.
    orderPanelFront(myWindow.get(), sender != this);
}

void DummyOptionController::loadSettingsFrom(SettingTable& table)
{
    // The defaults come first, so a table without these keys resets the options instead of keeping
    // those of the settings loaded before. A stored threshold outside the slider's range is
    // clamped to it.
    threshold = defaultThreshold;
    m_isInvert = false;
    if (table.isKey(thresholdKey))
        threshold = std::clamp(table.intValueForKey(thresholdKey), 0, maximumThreshold);
    if (table.isKey(invertKey))
        m_isInvert = table.boolValueForKey(invertKey);
    if (myWindow)
        updateValues();
}

void DummyOptionController::writeSettingsTo(SettingTable& table)
{
    // If the panel was never built, there is no frame or visibility to save, and the values stored
    // earlier remain.
    if (myWindow) {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.setWindowFrameForName(myWindow->geometry(), frameName);
        defaults.setObjectForKey(myWindow->isVisible(), panelVisibleKey);
    }
    table.setIntValueForKey(threshold, thresholdKey);
    table.setBoolValueForKey(m_isInvert, invertKey);
}

void DummyOptionController::setScanMode(int code)
{
    scanMode = code;
    if (myWindow)
        updateValues();
}

void DummyOptionController::updateValues()
{
    if (!myWindow)
        return;
    // The threshold can be changed in line art only, inversion in line art and grayscale. In other
    // modes the controls are disabled but the values stay, ready for a return to those modes.
    sliderTreshold->setEnabled(scanMode == lineArtCode);
    switchInvert->setEnabled(scanMode == lineArtCode || scanMode == grayscaleCode);
    {
        // With signals blocked, setting the controls doesn't call changedTreshold() and
        // changedInvert() back. The number beside the slider is therefore set separately below.
        const QSignalBlocker blockSlider(sliderTreshold);
        const QSignalBlocker blockSwitch(switchInvert);
        sliderTreshold->setValue(threshold);
        switchInvert->setChecked(m_isInvert);
    }
    textTreshold->setText(QString::number(threshold));
    textFilename->setText(dummyRepName);
}

void DummyOptionController::changedTreshold(QObject* sender)
{
    // A sender that is null or not a slider is ignored and the threshold stays as it was.
    const auto* slider = qobject_cast<const QAbstractSlider*>(sender);
    if (!slider)
        return;
    threshold = std::clamp(slider->value(), 0, maximumThreshold);
    if (textTreshold)
        textTreshold->setText(QString::number(threshold));
}

void DummyOptionController::changedInvert(QObject* sender)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(sender))
        m_isInvert = button->isChecked();
}

void DummyOptionController::openScanImage(QObject* sender)
{
    Q_UNUSED(sender);
    OpenPanel panel;
    panel.setTitle(localized("Open TIFF"));
    panel.setDirectory(dummyRepPath);
    panel.setAllowedFileTypes({QStringLiteral("tiff"), QStringLiteral("tif")});
    panel.setAllowsMultipleSelection(false);
    if (panel.runModal(myWindow && myWindow->isVisible() ? myWindow.get() : nullptr) != OpenPanel::OKButton)
        return;

    // The folder is remembered even if the file is then refused, so the next attempt starts where
    // the user was looking. Cancelling returns before this and changes nothing.
    dummyRepPath = panel.directory();
    const QString path = panel.filename();
    // The new file is checked before anything is replaced; after the alert the former picture and
    // its name are still in place.
    std::shared_ptr<BitmapImageRep> rep = openTheImage(path);
    if (!rep) {
        AlertPanel::run(Application::processName(), localized("24bit images only"), QString());
        return;
    }
    keepImage(std::move(rep), path);
    if (textFilename)
        textFilename->setText(dummyRepName);
}

// Only the first page of a file counts. It must have three interleaved samples of 8 bits without
// alpha, and pixel counts and a size above zero; anything else gives null.
std::shared_ptr<BitmapImageRep> DummyOptionController::openTheImage(const QString& path) const
{
    if (path.isEmpty())
        return nullptr;
    const QList<std::shared_ptr<BitmapImageRep>> pages = BitmapImageRep::imageRepsWithContentsOfFile(path);
    if (pages.isEmpty())
        return nullptr;
    std::shared_ptr<BitmapImageRep> rep = pages.first();
    const QSizeF size = rep->size();
    // The size is tested as not greater than zero, instead of less than or equal to zero, so that
    // a NaN is refused as well.
    if (rep->bitsPerSample() != rgbBitsPerSample || rep->samplesPerPixel() != rgbSamples || rep->isPlanar() ||
        rep->hasAlpha() || rep->pixelsWide() <= 0 || rep->pixelsHigh() <= 0 || !(size.width() > 0.0) ||
        !(size.height() > 0.0))
        return nullptr;
    return rep;
}

// May stop for the open panel when no picture is held. The result is still null if the user
// cancels or picks an unsuitable file, so callers must check it.
std::shared_ptr<BitmapImageRep> DummyOptionController::dummyRep()
{
    if (!myDummyRep)
        openScanImage(this);
    return myDummyRep;
}

int DummyOptionController::treshold() const
{
    return thresholdLevelScale * threshold;
}

bool DummyOptionController::isInvert() const
{
    // The stored flag is returned whatever the scan mode, even where the switch is disabled, so
    // the caller has to decide whether it applies.
    return m_isInvert;
}
