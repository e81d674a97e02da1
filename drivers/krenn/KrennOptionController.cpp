/*
 * Runs the scanner option panel and turns its settings into bytes of the window parameter block.
 * The values live in the controller, not in the widgets, so settings can be loaded, saved and sent
 * before the panel was ever built. User actions go through the changed... methods into the values,
 * while updateValues carries the values back to the widgets with signals blocked. The inquiry
 * record decides which controls are enabled and which bytes are written, so
 * initForInquiryBufferFromControl has to come first. The scan mode selects the active sliders and
 * the speed sent.
 */
#include "drivers/krenn/KrennOptionController.h"

#include "app/foundation/GeneralMethods.h"
#include "app/foundation/SettingTable.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/shell/AppController.h"
#include "drivers/krenn/KrennResources.h"
#include "drivers/krenn/KrennScanController.h"
#include "app/foundation/TrackSlider.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/Image.h"
#include "platform/ui/WindowPlacement.h"
#include "ui_KrennOptionController.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QSignalBlocker>
#include <algorithm>

namespace {

using I = KrennInquiry;

const QString panelVisibleKey = QStringLiteral("OptionPanelIsVisible");
const QString frameName = QStringLiteral("KrennOptions");

const QString brightnessKey = QStringLiteral("Brightness");
const QString thresholdKey = QStringLiteral("Threshold");
const QString contrastKey = QStringLiteral("Contrast");
const QString highLightKey = QStringLiteral("HighLight");
const QString shadowKey = QStringLiteral("Shadow");
const QString invertKey = QStringLiteral("Invert");
const QString transAdaptKey = QStringLiteral("TransAdapt");
const QString gammaKey = QStringLiteral("GammaCurve");

// Byte positions in the window parameter block, the 8-byte header included.
constexpr int brightnessByte = 30;
constexpr int thresholdByte = 31;
constexpr int contrastByte = 32;
constexpr int reverseByte = 37;
constexpr int highLightByte = 50;
constexpr int shadowByte = 51;
constexpr int gammaByte = 54;
constexpr int transAdaptByte = 55;
constexpr int rangeByte = 56;
constexpr int modeSpeedByte = 58;
constexpr int greenSpeedByte = 60;
constexpr int blueSpeedByte = 62;

constexpr std::uint8_t reverseImageBit = 0x80;  // byte 37, with RIF
constexpr std::uint8_t reverseByModeBit = 0x04; // byte 56, with RMIF
constexpr std::uint8_t rangeMask = 0x03;        // byte 56 bits 0-1: the range code cbhs
constexpr std::uint8_t adapterInUse = 0xFF;
constexpr std::uint8_t adapterNotInUse = 0x11;

// Fine ranges (cbhs not 0): 1 ... 255 for brightness, threshold and contrast; highlight and
// shadow on twice that scale, up to the top level 255 (reached at 50 %).
constexpr int fineScale = 254;
constexpr int fineScaleDouble = 508;
constexpr int fineTopLevel = 255;
constexpr int percent = 100;
// Coarse ranges (cbhs 0).
constexpr int coarseOffset = 78;
constexpr int coarseContrastOffset = 103;

// Keeps the low eight bits only, so a value above 255 wraps round: 305 becomes 49. Callers have to
// limit the value first where that matters.
std::uint8_t low8(int value)
{
    return std::uint8_t(value & 0xFF);
}

int clampedPercent(int value)
{
    return std::clamp(value, KrennOptionController::minimumValue, KrennOptionController::maximumValue);
}

bool isCurve(int value)
{
    return value >= KrennOptionController::firstCurve && value <= KrennOptionController::lastCurve;
}

// A sender that is null or no slider clears ok and yields 0; the callers must test ok, since 0 is
// also a possible slider value.
int sliderValue(QObject* sender, bool* ok)
{
    const auto* slider = qobject_cast<const QAbstractSlider*>(sender);
    *ok = slider != nullptr;
    return slider ? clampedPercent(slider->value()) : 0;
}

QString panelText(const char* text)
{
    return KrennResources::localizedString(QString::fromUtf8(text));
}

} // namespace

KrennOptionController::KrennOptionController() = default;

// A panel that was never built saves nothing, so the frame and the visibility stored by an earlier
// run stay as they are.
KrennOptionController::~KrennOptionController()
{
    if (!myWindow)
        return;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setWindowFrameForName(myWindow->geometry(), frameName);
    defaults.setObjectForKey(myWindow->isVisible(), panelVisibleKey);
    defaults.synchronize();
}

// Without an inquiry record it returns false and changes nothing. Only the record's address is
// kept, so the record has to live as long as the controller uses it.
bool KrennOptionController::initForInquiryBufferFromControl(const KrennInquiry* buffer,
                                                            KrennScanController* control)
{
    if (!buffer)
        return false;
    myControl = control;
    inquiryBuffer = buffer;
    brightness = defaultValue;
    threshold = defaultValue;
    contrast = defaultValue;
    high_light = defaultValue;
    shadow = defaultShadow;
    isInvert = false;
    m_useTransAdapt = false;
    gamma = defaultGamma;
    // The panel comes back after start-up when it was on screen at the end of the last run.
    if (UserDefaults::standardUserDefaults().boolForKey(panelVisibleKey)) {
        // Deferred, so the panel is built after this call has returned. Passing the controller
        // itself as sender marks the automatic reopening for makeKeyAndOrderFront.
        if (Application* app = Application::shared())
            app->performDeferred(this, [this] { makeKeyAndOrderFront(this); });
    }
    return true;
}

// A missing inquiry record counts as a scanner without the capability.
bool KrennOptionController::has(KrennInquiry::Bits bit) const
{
    return inquiryBuffer && inquiryBuffer->get(bit) != 0;
}

QString KrennOptionController::gammaTitle(int curve)
{
    if (isCurve(curve))
        return Bundle::localizedString(QStringLiteral("Curve %1").arg(curve));
    return Bundle::localizedString(QStringLiteral("Default"));
}

// Builds the widgets and connects them but puts no values in; optionContentView follows with
// updateValues.
void KrennOptionController::loadPanel()
{
    myWindow = std::make_unique<QWidget>(nullptr, Qt::Tool);
    ui = std::make_unique<Ui::KrennOptionController>();
    ui->setupUi(myWindow.get());
    myWindow->setWindowTitle(panelText("Scanner Options"));
    ui->labelTreshold->setText(panelText("Threshold"));
    ui->labelBrightness->setText(panelText("Brightness"));
    ui->labelContrast->setText(panelText("Contrast"));
    ui->labelHighLight->setText(panelText("Highlight"));
    ui->labelShadow->setText(panelText("Shadow"));
    ui->labelGamma->setText(panelText("Gamma"));
    ui->switchInvert->setText(panelText("Invert"));
    ui->radioFlatbed->setText(panelText("Flatbed"));
    ui->radioAdapter->setText(panelText("Transparency Adapter"));

    sliderTreshold = ui->sliderTreshold;
    sliderBrightness = ui->sliderBrightness;
    sliderContrast = ui->sliderContrast;
    sliderHighLight = ui->sliderHighLight;
    sliderShadow = ui->sliderShadow;
    textTreshold = ui->textTreshold;
    textBrightness = ui->textBrightness;
    textContrast = ui->textContrast;
    textHighLight = ui->textHighLight;
    textShadow = ui->textShadow;
    switchInvert = ui->switchInvert;
    popupGamma = ui->popupGamma;

    // The ids given to the two buttons are what changedTransAdapt and selectTransAdaptCell use to
    // tell flatbed from adapter.
    radioTransAdapt = new QButtonGroup(myWindow.get());
    radioTransAdapt->setObjectName(QStringLiteral("radioTransAdapt"));
    radioTransAdapt->addButton(ui->radioFlatbed, flatbedTag);
    radioTransAdapt->addButton(ui->radioAdapter, transAdaptTag);

    popupGamma->clear();
    for (int curve = firstCurve; curve <= lastCurve; ++curve)
        popupGamma->addItem(gammaTitle(curve), curve);
    // Each entry carries its curve number as item data, and both changedGamma and updateValues go
    // by that data, so the order and the titles can change freely.
    popupGamma->addItem(gammaTitle(defaultGamma), defaultGamma);

    const struct {
        TrackSlider* slider;
        void (KrennOptionController::*action)(QObject*);
    } sliders[] = {
        {sliderTreshold, &KrennOptionController::changedTreshold},
        {sliderBrightness, &KrennOptionController::changedBrightness},
        {sliderContrast, &KrennOptionController::changedContrast},
        {sliderHighLight, &KrennOptionController::changedHighLight},
        {sliderShadow, &KrennOptionController::changedShadow},
    };
    for (const auto& s : sliders) {
        // The range is set before the connection is made, so a value moved by the new limits does
        // not run the action. The lambda holds a copy of the entry because the array is gone when
        // loadPanel returns.
        s.slider->setRange(minimumValue, maximumValue);
        connect(s.slider, &QSlider::valueChanged, this, [this, s] { (this->*s.action)(s.slider); });
    }
    // Only what the user does is an action: setting the controls from the values sends nothing.
    connect(switchInvert, &QCheckBox::clicked, this, [this] { changedInvert(switchInvert); });
    connect(popupGamma, &QComboBox::activated, this, [this] { changedGamma(popupGamma); });
    connect(radioTransAdapt, &QButtonGroup::idClicked, this, [this] { changedTransAdapt(radioTransAdapt); });
}

// Scales the image to the slider's present size, less an inset in width. A missing image or a
// slider with no usable area leaves the track as it was.
void KrennOptionController::setTrackImage(TrackSlider* slider, const QString& name)
{
    const std::shared_ptr<Image> image = Image::imageNamed(name);
    if (!image)
        return;
    QSizeF size = QSizeF(slider->size());
    size.setWidth(size.width() - sliderImageInset);
    if (size.width() <= 0.0 || size.height() <= 0.0)
        return;
    slider->setImage(GeneralMethods::setSliderImageToSize(image, size));
}

// The first call builds the window, places it and then makes the track images, which take their
// size from the sliders. Later calls only refresh the values. The returned view belongs to the
// panel's window.
QWidget* KrennOptionController::optionContentView()
{
    if (!myWindow) {
        loadPanel();
        const auto frame = UserDefaults::standardUserDefaults().windowFrameForName(frameName);
        // Without a stored frame that can be seen, the panel goes beside the main window when it
        // is first shown (orderPanelFront).
        if (frame && WindowPlacement::isOnScreen(*frame))
            myWindow->setGeometry(*frame);
        else
            myWindow->adjustSize();
        setTrackImage(sliderContrast, QStringLiteral("ImageContrast"));
        setTrackImage(sliderBrightness, QStringLiteral("ImageBrightness"));
        setTrackImage(sliderTreshold, QStringLiteral("ImageTreshold"));
        setTrackImage(sliderHighLight, QStringLiteral("ImageHighLight"));
        setTrackImage(sliderShadow, QStringLiteral("ImageShadow"));
    }
    updateValues();
    return ui->contentView;
}

void KrennOptionController::makeKeyAndOrderFront(QObject* sender)
{
    optionContentView();
    if (!myWindow->isVisible())
        updateValues();
    // The flag is false only when the controller is its own sender, as in the reopening after
    // start-up.
    orderPanelFront(myWindow.get(), sender != this);
}

void KrennOptionController::loadSettingsFrom(SettingTable& table)
{
    // Start from the defaults, so a key the table lacks does not leave the value of the settings
    // loaded before.
    brightness = defaultValue;
    threshold = defaultValue;
    contrast = defaultValue;
    high_light = defaultValue;
    shadow = defaultShadow;
    gamma = defaultGamma;
    m_useTransAdapt = false;

    const struct {
        const QString& key;
        int* value;
    } values[] = {
        {brightnessKey, &brightness}, {thresholdKey, &threshold}, {contrastKey, &contrast},
        {highLightKey, &high_light},  {shadowKey, &shadow},
    };
    for (const auto& v : values) {
        // Stored numbers are brought into the slider range, since the table may hold others.
        if (table.isKey(v.key))
            *v.value = clampedPercent(table.intValueForKey(v.key));
    }
    isInvert = table.boolValueForKey(invertKey);
    // Without an adapter the stored choice is ignored and the flatbed stays selected.
    const bool adapter = has(I::has_trans_adapt);
    if (adapter)
        m_useTransAdapt = table.boolValueForKey(transAdaptKey);
    if (table.isKey(gammaKey)) {
        gamma = table.intValueForKey(gammaKey);
        if (!isCurve(gamma))
            gamma = defaultGamma;
    }
    // setParameterToBuffer writes the shadow whatever the scanner reports, so a stored value must
    // not survive here when the panel offers no way to change it.
    if (has(I::no_shadow))
        shadow = defaultShadow;
    // Shadow has to stay below highlight, as the two slider actions also ensure. A stored shadow
    // of 80 with a highlight of 60 becomes 59.
    if (shadow >= high_light) {
        shadow = high_light - 1;
        // A highlight of 0 leaves no room below it: the highlight goes up one step instead.
        if (shadow < minimumValue) {
            shadow = minimumValue;
            high_light = minimumValue + 1;
        }
    }
    // The scan controller's bed follows the loaded setting once the table's owner is done.
    if (adapter) {
        if (Application* app = Application::shared())
            app->performDeferred(this, [this] { setTransAdaptState(); });
    }
    if (myWindow)
        updateValues();
}

// The setters take the value first and the key second. A gamma that is no curve is stored as it
// is, and loading turns it back into the default.
void KrennOptionController::writeSettingsTo(SettingTable& table)
{
    table.setIntValueForKey(brightness, brightnessKey);
    table.setIntValueForKey(threshold, thresholdKey);
    table.setIntValueForKey(contrast, contrastKey);
    table.setIntValueForKey(high_light, highLightKey);
    table.setIntValueForKey(shadow, shadowKey);
    table.setBoolValueForKey(isInvert, invertKey);
    table.setIntValueForKey(gamma, gammaKey);
    table.setBoolValueForKey(m_useTransAdapt, transAdaptKey);
}

// The mode also selects the speed in setParameterToBuffer, so it must be set before the block is
// filled, with or without a panel.
void KrennOptionController::setScanMode(int code)
{
    scanMode = code;
    if (myWindow)
        updateValues();
}

// The sliders act on valueChanged, which also fires for changes made by code. Without the blocker,
// showing a highlight could run its action and move the shadow. The text is read back from the
// slider, so it shows the value after the slider's own limits.
void KrennOptionController::showValue(TrackSlider* slider, QLineEdit* text, int value)
{
    {
        const QSignalBlocker block(slider);
        slider->setValue(value);
    }
    text->setText(QString::number(slider->value()));
}

void KrennOptionController::updateValues()
{
    if (!myWindow)
        return;
    const bool noShadow = has(I::no_shadow);
    bool treshold = false, bright = false, contr = false, highLight = false, shad = false, invert = false;
    // Line art works with the threshold, dither with brightness and contrast, and other modes with
    // highlight and shadow. Line art gets the highlight slider too when the scanner has no shadow.
    // Inversion depends on RIF in the first two modes and on RMIF in the rest.
    switch (scanMode) {
    case KrennScanController::lineArtCode:
        treshold = true;
        highLight = noShadow;
        invert = has(I::RIF);
        break;
    case KrennScanController::ditherCode:
        bright = true;
        contr = true;
        invert = has(I::RIF);
        break;
    default:
        highLight = true;
        shad = !noShadow;
        invert = has(I::RMIF);
        break;
    }
    const struct {
        TrackSlider* slider;
        QLineEdit* text;
        int value;
        bool enabled;
    } rows[] = {
        {sliderTreshold, textTreshold, threshold, treshold},
        {sliderBrightness, textBrightness, brightness, bright},
        {sliderContrast, textContrast, contrast, contr},
        {sliderHighLight, textHighLight, high_light, highLight},
        {sliderShadow, textShadow, shadow, shad},
    };
    for (const auto& row : rows) {
        row.slider->setEnabled(row.enabled);
        row.text->setEnabled(row.enabled);
        showValue(row.slider, row.text, row.value);
    }

    {
        const QSignalBlocker block(switchInvert);
        // Where inversion is not available the box shows unchecked, but isInvert is kept, so the
        // choice shows again when a mode that offers it returns.
        switchInvert->setChecked(invert && isInvert);
    }
    switchInvert->setEnabled(invert);

    popupGamma->setEnabled(has(I::GDA));
    {
        const QSignalBlocker block(popupGamma);
        // Anything that is not a curve is looked up as the default, which loadPanel added as the
        // last entry, so an index is found.
        int index = popupGamma->findData(isCurve(gamma) ? gamma : defaultGamma);
        popupGamma->setCurrentIndex(index);
    }

    const bool adapter = has(I::has_trans_adapt);
    for (QAbstractButton* cell : radioTransAdapt->buttons())
        cell->setEnabled(adapter);
    selectTransAdaptCell();
}

// Brings the buttons back in line with m_useTransAdapt. The group is exclusive, so checking one
// button clears the other.
void KrennOptionController::selectTransAdaptCell()
{
    if (!radioTransAdapt)
        return;
    if (QAbstractButton* cell = radioTransAdapt->button(m_useTransAdapt ? transAdaptTag : flatbedTag)) {
        const QSignalBlocker block(radioTransAdapt);
        cell->setChecked(true);
    }
}

// Slider actions only store the value and refresh the text beside it; the scanner gets it when
// setParameterToBuffer next fills a block.
void KrennOptionController::changedTreshold(QObject* sender)
{
    bool ok = false;
    const int value = sliderValue(sender, &ok);
    if (!ok)
        return;
    threshold = value;
    if (textTreshold)
        textTreshold->setText(QString::number(threshold));
}

void KrennOptionController::changedBrightness(QObject* sender)
{
    bool ok = false;
    const int value = sliderValue(sender, &ok);
    if (!ok)
        return;
    brightness = value;
    if (textBrightness)
        textBrightness->setText(QString::number(brightness));
}

void KrennOptionController::changedContrast(QObject* sender)
{
    bool ok = false;
    const int value = sliderValue(sender, &ok);
    if (!ok)
        return;
    contrast = value;
    if (textContrast)
        textContrast->setText(QString::number(contrast));
}

void KrennOptionController::changedHighLight(QObject* sender)
{
    bool ok = false;
    const int value = sliderValue(sender, &ok);
    if (!ok)
        return;
    high_light = value;
    // The highlight pushes the shadow down ahead of it: with the shadow at 40, moving the
    // highlight to 30 puts the shadow at 29. At 0 the pair ends as shadow 0 and highlight 1.
    if (shadow >= high_light) {
        shadow = high_light - 1;
        // No room below a highlight of 0: the highlight slider stops one step above the shadow.
        if (shadow < minimumValue) {
            shadow = minimumValue;
            high_light = minimumValue + 1;
            if (sliderHighLight) {
                // This runs inside the slider's own valueChanged, so without the blocker the
                // correction would call the action again.
                const QSignalBlocker block(sliderHighLight);
                sliderHighLight->setValue(high_light);
            }
        }
        // showValue blocks the shadow slider's signal, which keeps changedShadow from answering
        // and moving the highlight in turn.
        if (sliderShadow)
            showValue(sliderShadow, textShadow, shadow);
    }
    if (textHighLight)
        textHighLight->setText(QString::number(high_light));
}

void KrennOptionController::changedShadow(QObject* sender)
{
    bool ok = false;
    const int value = sliderValue(sender, &ok);
    if (!ok)
        return;
    shadow = value;
    // The mirror of changedHighLight: with the highlight at 60, a shadow of 75 lifts it to 76. A
    // shadow of 100 ends as shadow 99 and highlight 100.
    if (high_light <= shadow) {
        high_light = shadow + 1;
        // No room above a shadow of 100: the shadow slider stops one step below the highlight.
        if (high_light > maximumValue) {
            high_light = maximumValue;
            shadow = maximumValue - 1;
            if (sliderShadow) {
                const QSignalBlocker block(sliderShadow);
                sliderShadow->setValue(shadow);
            }
        }
        if (sliderHighLight)
            showValue(sliderHighLight, textHighLight, high_light);
    }
    if (textShadow)
        textShadow->setText(QString::number(shadow));
}

void KrennOptionController::changedInvert(QObject* sender)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(sender))
        isInvert = button->isChecked();
}

void KrennOptionController::changedGamma(QObject* sender)
{
    const auto* popup = qobject_cast<const QComboBox*>(sender);
    if (!popup)
        return;
    const int tag = popup->currentData().toInt();
    // The entry's data is the curve number; a popup with no current entry gives 0, and whatever is
    // not a curve becomes the default.
    gamma = isCurve(tag) ? tag : defaultGamma;
}

// The group has already moved its check mark when this runs, so m_useTransAdapt still holds the
// former choice. Clicking the button already in force asks nothing.
void KrennOptionController::changedTransAdapt(QObject* sender)
{
    const auto* matrix = qobject_cast<const QButtonGroup*>(sender);
    if (!matrix)
        return;
    const bool use = matrix->checkedId() == transAdaptTag;
    if (use == m_useTransAdapt)
        return;
    const int answer = AlertPanel::run(
        Application::processName(),
        Bundle::localizedString(QStringLiteral("This action will reset your selection. Continue ?")),
        Bundle::localizedString(QStringLiteral("Yes")), Bundle::localizedString(QStringLiteral("No")));
    // Any answer but the default button counts as a refusal, and the check mark goes back to the
    // former choice.
    if (answer != AlertDefaultReturn) {
        selectTransAdaptCell();
        return;
    }
    // The value is stored before setTransAdaptState, which reads it, and the scan controller
    // learns of the change before the main window's selection is cleared.
    m_useTransAdapt = use;
    setTransAdaptState();
    if (AppController* app = AppController::applicationDelegate()) {
        if (MainWindowController* mainWindow = app->mainWindowController())
            mainWindow->clearSelection();
    }
}

void KrennOptionController::setTransAdaptState()
{
    if (myControl)
        myControl->setTransAdapt(m_useTransAdapt);
}

// Fills in only the bytes this panel is responsible for and leaves the others as the caller set
// them. A block that is too short, or a missing inquiry record, returns false before anything is
// written; the size test matters because indexing a span is not checked.
bool KrennOptionController::setParameterToBuffer(std::span<std::uint8_t> block) const
{
    if (block.size() < std::size_t(minimumBlock) || !inquiryBuffer)
        return false;
    const KrennInquiry& i = *inquiryBuffer;
    const int cbhs = i.get(I::cbhs);
    // Only the two range bits are replaced; the other bits of the byte are kept.
    block[rangeByte] = std::uint8_t((block[rangeByte] & ~rangeMask) | (cbhs & rangeMask));
    if (cbhs != 0) {
        // Maps percent onto 1 to 255: 0 gives 1, 50 gives 50 × 254 / 100 + 1 = 128, and 100 gives
        // 255.
        block[brightnessByte] = low8(brightness * fineScale / percent + 1);
        block[thresholdByte] = low8(threshold * fineScale / percent + 1);
        block[contrastByte] = low8(contrast * fineScale / percent + 1);
        // Above half the scale the level would wrap round to a dark white point (60 % gave 49 and
        // an all but white picture): it stays at the scanner's top level instead.
        block[highLightByte] = low8(std::min(high_light * fineScaleDouble / percent + 1, fineTopLevel));
        // Same doubled scale as the highlight: 25 gives 25 × 508 / 100 + 1 = 128, 50 gives 255,
        // and anything above 50 stays at 255.
        block[shadowByte] = low8(std::min(shadow * fineScaleDouble / percent + 1, fineTopLevel));
    } else {
        // In the coarse range 50 % again lands on 128, as 50 + 78. Contrast moves at half the
        // pace, 50 / 2 + 103 = 128, so two neighbouring slider values can give the same byte.
        // Highlight and shadow go out as plain percent.
        block[brightnessByte] = low8(brightness + coarseOffset);
        block[thresholdByte] = low8(threshold + coarseOffset);
        block[contrastByte] = low8(contrast / 2 + coarseContrastOffset);
        block[highLightByte] = low8(high_light);
        block[shadowByte] = low8(shadow);
    }
    // The reversal bits are only set here, not cleared, so the block has to come in with them off.
    // This must also follow the writing of the range bits, which share byte 56 with the second
    // one.
    if (isInvert) {
        if (i.get(I::RIF))
            block[reverseByte] |= reverseImageBit;
        if (i.get(I::RMIF))
            block[rangeByte] |= reverseByModeBit;
    }
    block[gammaByte] = low8(gamma);
    // Without an adapter the byte keeps the caller's value. With one, the flatbed is stated by a
    // code of its own, not by zero.
    if (i.get(I::has_trans_adapt))
        block[transAdaptByte] = m_useTransAdapt ? adapterInUse : adapterNotInUse;
    // Colour, and any mode not named below, takes the green speed in the mode byte as well. Line
    // art and dither share one speed, and gray has its own.
    int speed = i.get(I::sh_g_prim);
    if (scanMode == KrennScanController::lineArtCode || scanMode == KrennScanController::ditherCode)
        speed = i.get(I::sh_lineart_prim);
    else if (scanMode == KrennScanController::grayscaleCode)
        speed = i.get(I::sh_gray_prim);
    block[modeSpeedByte] = low8(speed);
    // The green and blue speeds are written in every mode, whatever the mode byte holds.
    block[greenSpeedByte] = low8(i.get(I::sh_g_prim));
    block[blueSpeedByte] = low8(i.get(I::sh_b_prim));
    return true;
}
