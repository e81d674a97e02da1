/*
 * Keeps the scanner's exposure, contrast, brightness, levels, halftone pattern and adapter choice,
 * shows them in a panel and writes them into the command blocks. The members hold the settings, so
 * tables can be loaded and blocks filled while no panel exists; optionContentView() builds it on
 * first use. User input reaches the members through the changed... slots, and updateValues()
 * carries the members back to the widgets. The inquiry data limits the steps and decides which
 * controls are enabled, so initForInquiryBufferFromControl() has to run before settings are loaded
 * or the panel is built.
 */
#include "drivers/tolvo/TolvoOptionController.h"

#include "app/foundation/GeneralMethods.h"
#include "app/foundation/SettingTable.h"
#include "app/foundation/TGSlider.h"
#include "app/foundation/TrackSlider.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/shell/AppController.h"
#include "drivers/tolvo/TolvoResources.h"
#include "drivers/tolvo/TolvoScanController.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/Image.h"
#include "platform/ui/WindowPlacement.h"
#include "ui_TolvoOptionController.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>

namespace {

using I = TolvoInquiry;

const QString panelVisibleKey = QStringLiteral("OptionPanelIsVisible");
const QString frameName = QStringLiteral("TolvoOptions");

// Loading and writing a settings table share these keys. A renamed key would no longer be found in
// tables already saved, and its setting would fall back to the default.
const QString brightnessKey = QStringLiteral("AGBrightness");
const QString exposureKey = QStringLiteral("AGExposure");
const QString contrastKey = QStringLiteral("AGContrast");
const QString highLightKey = QStringLiteral("HighLight");
const QString shadowKey = QStringLiteral("Shadow");
const QString midtoneKey = QStringLiteral("Midtone");
const QString halftoneKey = QStringLiteral("Halftone");
const QString transAdaptKey = QStringLiteral("TransAdapt");

// Bytes of the 11-byte mode block and of the second mode block.
constexpr int exposureByte = 2;
constexpr int contrastByte = 3;
constexpr int halftoneByte = 4;
constexpr int fixedOneByte = 5;
constexpr int shadowByte = 6;
constexpr int highLightByte = 7;
constexpr int midtoneByte = 10;
// Counts within the second mode block; the offsets above belong to the 11-byte one.
constexpr int brightnessByte = 1;

// Accessory byte: bit 2 the adapter on, bit 5 the adapter setting valid.
constexpr std::uint8_t adapterOnBit = 0x04;
constexpr std::uint8_t adapterValidBit = 0x20;

// Keeps the low eight bits, so a negative number goes out in two's complement: -5 becomes 0xFB.
std::uint8_t low8(int value)
{
    return std::uint8_t(value & 0xFF);
}

// The integer value of a slider of either kind; false for anything else.
bool sliderValue(QObject* sender, int* value)
{
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(sender)) {
        *value = slider->value();
        return true;
    }
    // Rounded to the nearest whole step, so 2.6 gives 3 where a plain cast would give 2.
    if (const auto* stepping = qobject_cast<const TGSlider*>(sender)) {
        *value = int(std::lround(stepping->value()));
        return true;
    }
    return false;
}

QString panelText(const char* text)
{
    return TolvoResources::localizedString(QString::fromUtf8(text));
}

} // namespace

TolvoOptionController::TolvoOptionController() = default;

TolvoOptionController::~TolvoOptionController()
{
    // If the panel was never built, the frame and visibility stored earlier stay as they are.
    if (!myWindow)
        return;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setWindowFrameForName(myWindow->geometry(), frameName);
    defaults.setObjectForKey(myWindow->isVisible(), panelVisibleKey);
    defaults.synchronize();
}

bool TolvoOptionController::initForInquiryBufferFromControl(const TolvoInquiry* buffer,
                                                            TolvoScanController* control)
{
    if (!buffer)
        return false;
    myControl = control;
    // Only the pointer is kept: the inquiry data must outlive this controller, and later changes
    // in it show at the next has().
    inquiryBuffer = buffer;
    // A scanner that reports no steps still has the one it scans with.
    maxExposure = std::max({buffer->get(I::expanded_exposure_selection), buffer->get(I::no_exposure_time_settings), 1});
    // The nibble field can count to 15 at most, while the expanded field has a whole byte. The
    // larger one wins: 9 in the nibble and 0 in the expanded byte give 9 steps.
    maxContrast = std::max({buffer->get(I::expanded_contrast_selection), buffer->get(I::no_contrast_settings), 1});
    midExposure = midStep;
    midContrast = midStep;
    // A scanner with fewer steps than midStep starts at its last step instead.
    exposure = std::min(midExposure, maxExposure);
    contrast = std::min(midContrast, maxContrast);
    brightness = 0;
    high_light = maxLevel;
    shadow = minLevel;
    midtone = defaultMidtone;
    halftone = 0;
    useTransAdapt = false;
    // The panel was visible when the last controller ended, so it is opened again, but only once
    // this set-up has returned. Passing itself as the sender marks the opening as automatic for
    // makeKeyAndOrderFront().
    if (UserDefaults::standardUserDefaults().boolForKey(panelVisibleKey)) {
        if (Application* app = Application::shared())
            app->performDeferred(this, [this] { makeKeyAndOrderFront(this); });
    }
    return true;
}

// Without inquiry data each feature counts as missing.
bool TolvoOptionController::has(TolvoInquiry::Bits bit) const
{
    return inquiryBuffer && inquiryBuffer->get(bit) != 0;
}

// The neutral step shows as 0 and lower steps as negative numbers; each step away from it adds or
// takes one exposureDisplayFactor. The setting itself stays a step number.
QString TolvoOptionController::exposureText(int step)
{
    return QString::number((step - midStep) * exposureDisplayFactor);
}

QString TolvoOptionController::contrastText(int step)
{
    return QString::number((step - midStep) * contrastDisplayFactor);
}

// Creates the widgets, then sets ranges and items, and connects the signals last. That order
// matters: setting a range can move a slider, and a slot already connected would take that for the
// user's input and overwrite the setting.
void TolvoOptionController::loadPanel()
{
    myWindow = std::make_unique<QWidget>(nullptr, Qt::Tool);
    ui = std::make_unique<Ui::TolvoOptionController>();
    ui->setupUi(myWindow.get());
    myWindow->setWindowTitle(panelText("Scanner Options"));
    ui->labelExposure->setText(panelText("Exposure"));
    ui->labelBrightness->setText(panelText("Brightness"));
    ui->labelContrast->setText(panelText("Contrast"));
    ui->labelHighLight->setText(panelText("Highlight"));
    ui->labelShadow->setText(panelText("Shadow"));
    ui->labelMidtone->setText(panelText("Midtone"));
    ui->labelHalftone->setText(panelText("Halftone"));
    ui->radioFlatbed->setText(panelText("Flatbed"));
    ui->radioAdapter->setText(panelText("Transparency Adapter"));

    sliderExposure = ui->sliderExposure;
    sliderBrightness = ui->sliderBrightness;
    sliderContrast = ui->sliderContrast;
    sliderHighLight = ui->sliderHighLight;
    sliderShadow = ui->sliderShadow;
    sliderMidtone = ui->sliderMidtone;
    textExposure = ui->textExposure;
    textBrightness = ui->textBrightness;
    textContrast = ui->textContrast;
    textHighLight = ui->textHighLight;
    textShadow = ui->textShadow;
    textMidtone = ui->textMidtone;
    popUpHalftone = ui->popUpHalftone;

    // The stepping sliders run over this scanner's steps; Ctrl-clicking an arrow goes back to
    // the neutral step.
    sliderExposure->setRange(1, maxExposure);
    sliderExposure->setStepSize(1);
    sliderExposure->setStartingPos(std::min(midExposure, maxExposure));
    sliderContrast->setRange(1, maxContrast);
    sliderContrast->setStepSize(1);
    sliderContrast->setStartingPos(std::min(midContrast, maxContrast));
    sliderBrightness->setRange(minBrightness, maxBrightness);
    for (TrackSlider* level : {sliderHighLight, sliderShadow, sliderMidtone})
        level->setRange(minLevel, maxLevel);

    // The window owns the group and deletes it with the panel. The ids given here are what
    // changedTransAdapt() and selectTransAdaptCell() go by.
    radioTransAdapt = new QButtonGroup(myWindow.get());
    radioTransAdapt->setObjectName(QStringLiteral("radioTransAdapt"));
    radioTransAdapt->addButton(ui->radioFlatbed, flatbedTag);
    radioTransAdapt->addButton(ui->radioAdapter, transAdaptTag);

    popUpHalftone->clear();
    // The label counts from 1, the item's data from 0: "Pattern 1" carries 0, the number sent to
    // the scanner.
    for (int pattern = 0; pattern <= lastHalftone; ++pattern)
        popUpHalftone->addItem(TolvoResources::localizedString(QStringLiteral("Pattern %1").arg(pattern + 1)),
                               pattern);

    connect(sliderExposure, &TGSlider::action, this, [this] { changedExposure(sliderExposure); });
    connect(sliderContrast, &TGSlider::action, this, [this] { changedContrast(sliderContrast); });
    const struct {
        TrackSlider* slider;
        void (TolvoOptionController::*action)(QObject*);
    } sliders[] = {
        {sliderBrightness, &TolvoOptionController::changedBrightness},
        {sliderHighLight, &TolvoOptionController::changedHighLight},
        {sliderShadow, &TolvoOptionController::changedShadow},
        {sliderMidtone, &TolvoOptionController::changedMidtone},
    };
    // The entry is captured by value, since the local table is gone by the time a slider moves.
    // valueChanged also fires when the program sets a value, which is why showLevel() blocks it.
    for (const auto& s : sliders)
        connect(s.slider, &QSlider::valueChanged, this, [this, s] { (this->*s.action)(s.slider); });
    // This signal and the idClicked below come only from the user, so restoring a choice from the
    // program does not run the slots.
    connect(popUpHalftone, &QComboBox::activated, this, [this] { changedHalftone(popUpHalftone); });
    connect(radioTransAdapt, &QButtonGroup::idClicked, this, [this] { changedTransAdapt(radioTransAdapt); });
}

void TolvoOptionController::setTrackImage(TrackSlider* slider, const QString& name)
{
    std::shared_ptr<Image> image = Image::imageNamed(name);
    // The program's images lack some of the pictures; the bundle carries those.
    if (!image) {
        const QString path = TolvoResources::pathForResource(name, QStringLiteral("tiff"));
        if (!path.isEmpty())
            image = Image::imageWithContentsOfFile(path);
    }
    if (!image)
        return;
    // The picture is scaled to the slider's present size, so the panel needs its final geometry
    // before this is called. A slider with no room left after the inset gets no picture.
    QSizeF size = QSizeF(slider->size());
    size.setWidth(size.width() - sliderImageInset);
    if (size.width() <= 0.0 || size.height() <= 0.0)
        return;
    slider->setImage(GeneralMethods::setSliderImageToSize(image, size));
}

QWidget* TolvoOptionController::optionContentView()
{
    // The panel is built once; later calls only refresh the values and hand out the same view.
    if (!myWindow) {
        loadPanel();
        const auto frame = UserDefaults::standardUserDefaults().windowFrameForName(frameName);
        // A frame that is no longer on a screen, for instance after a monitor was removed, is
        // ignored and the panel takes its natural size.
        if (frame && WindowPlacement::isOnScreen(*frame))
            myWindow->setGeometry(*frame);
        else
            myWindow->adjustSize();
        // Exposure and contrast are stepping sliders, drawn with their arrows and no picture.
        setTrackImage(sliderBrightness, QStringLiteral("ImageBrightness"));
        setTrackImage(sliderHighLight, QStringLiteral("ImageHighLight"));
        setTrackImage(sliderShadow, QStringLiteral("ImageShadow"));
        setTrackImage(sliderMidtone, QStringLiteral("ImageMidtone"));
    }
    updateValues();
    return ui->contentView;
}

void TolvoOptionController::makeKeyAndOrderFront(QObject* sender)
{
    optionContentView();
    if (!myWindow->isVisible())
        updateValues();
    // False only for the controller's own reopening at start-up; another sender, null included,
    // passes true.
    orderPanelFront(myWindow.get(), sender != this);
}

// Restores shadow <= midtone <= highlight by raising values, never lowering them, so the shadow
// wins a conflict: shadow 90, midtone 60 and highlight 80 become 90, 90 and 90.
void TolvoOptionController::orderLevels()
{
    if (midtone < shadow)
        midtone = shadow;
    if (high_light < midtone)
        high_light = midtone;
}

void TolvoOptionController::loadSettingsFrom(SettingTable& table)
{
    // Defaults go in first, so a key the table lacks gives the neutral value and not the one left
    // from the previous settings.
    brightness = 0;
    exposure = std::min(midExposure, maxExposure);
    contrast = std::min(midContrast, maxContrast);
    high_light = maxLevel;
    shadow = minLevel;
    midtone = defaultMidtone;
    halftone = 0;

    if (table.isKey(brightnessKey))
        brightness = std::clamp(table.intValueForKey(brightnessKey), minBrightness, maxBrightness);
    // The table may have been saved with a scanner of more steps: a stored 12 becomes 9 when
    // maxExposure is 9.
    if (table.isKey(exposureKey))
        exposure = std::clamp(table.intValueForKey(exposureKey), 1, maxExposure);
    if (table.isKey(contrastKey))
        contrast = std::clamp(table.intValueForKey(contrastKey), 1, maxContrast);
    const struct {
        const QString& key;
        int* value;
        int last;
    } levels[] = {
        {highLightKey, &high_light, maxLevel},
        {shadowKey, &shadow, maxLevel},
        {midtoneKey, &midtone, maxLevel},
        {halftoneKey, &halftone, lastHalftone},
    };
    for (const auto& l : levels) {
        if (table.isKey(l.key))
            *l.value = std::clamp(table.intValueForKey(l.key), 0, l.last);
    }
    // Read without an isKey() check, unlike the numbers above, so the table's answer for a missing
    // key is taken as it is.
    useTransAdapt = table.boolValueForKey(transAdaptKey);
    if (has(I::has_trans_adapt)) {
        // The scan controller's bed follows once the table's owner is done with it.
        if (Application* app = Application::shared())
            app->performDeferred(this, [this] { setTransAdaptState(); });
    } else {
        // Settings saved with an adapter must not select it on a scanner that has none.
        useTransAdapt = false;
    }
    // Each level was cut to its range on its own, so together they may still be out of order.
    orderLevels();
    if (myWindow)
        updateValues();
}

void TolvoOptionController::writeSettingsTo(SettingTable& table)
{
    // Exposure and contrast are stored as step numbers counted from 1, not as the figures shown in
    // the panel; loadSettingsFrom() expects them that way.
    table.setIntValueForKey(brightness, brightnessKey);
    table.setIntValueForKey(exposure, exposureKey);
    table.setIntValueForKey(contrast, contrastKey);
    table.setIntValueForKey(high_light, highLightKey);
    table.setIntValueForKey(shadow, shadowKey);
    table.setIntValueForKey(midtone, midtoneKey);
    table.setIntValueForKey(halftone, halftoneKey);
    table.setBoolValueForKey(useTransAdapt, transAdaptKey);
}

void TolvoOptionController::setScanMode(int code)
{
    // The mode decides whether contrast and the halftone patterns apply, so an existing panel is
    // refreshed at once. The code is kept for a panel built later.
    scanMode = code;
    if (myWindow)
        updateValues();
}

void TolvoOptionController::showLevel(TrackSlider* slider, QLineEdit* text, int value)
{
    {
        // Unblocked, setValue() would run the matching changed... slot, which may move the
        // neighbouring levels while updateValues() is still part way through.
        const QSignalBlocker block(slider);
        slider->setValue(value);
    }
    // Read back from the slider, so the text shows the value it accepted after cutting to its
    // range.
    text->setText(QString::number(slider->value()));
}

void TolvoOptionController::updateValues()
{
    if (!myWindow)
        return;
    const bool shadowHighlight = has(I::can_do_shadow_highlight);
    // Halftone always has contrast and line art never does; the other modes have it only if the
    // scanner supports shadow and highlight. Disabling a control does not reset its setting, which
    // is still written into the mode block.
    bool contrastApplies = shadowHighlight;
    if (scanMode == TolvoScanController::halftoneCode)
        contrastApplies = true;
    else if (scanMode == TolvoScanController::lineArtCode)
        contrastApplies = false;
    sliderContrast->setEnabled(contrastApplies);
    textContrast->setEnabled(contrastApplies);
    const bool offset = has(I::can_do_offset_option);
    sliderBrightness->setEnabled(offset);
    textBrightness->setEnabled(offset);
    for (QWidget* w : std::initializer_list<QWidget*>{sliderHighLight, textHighLight, sliderShadow, textShadow})
        w->setEnabled(shadowHighlight);
    const bool midtoneApplies = has(I::can_do_midtone);
    sliderMidtone->setEnabled(midtoneApplies);
    textMidtone->setEnabled(midtoneApplies);
    const bool adapter = has(I::has_trans_adapt);
    for (QAbstractButton* cell : radioTransAdapt->buttons())
        cell->setEnabled(adapter);
    // Needs halftone mode and exactly the number of patterns the menu is made for; with another
    // count, even a larger one, the menu stays disabled.
    popUpHalftone->setEnabled(scanMode == TolvoScanController::halftoneCode &&
                              inquiryBuffer && inquiryBuffer->get(I::no_halftone_pattern) == halftonePatterns);

    sliderExposure->setValue(exposure);
    textExposure->setText(exposureText(exposure));
    showLevel(sliderBrightness, textBrightness, brightness);
    sliderContrast->setValue(contrast);
    textContrast->setText(contrastText(contrast));
    showLevel(sliderHighLight, textHighLight, high_light);
    showLevel(sliderShadow, textShadow, shadow);
    showLevel(sliderMidtone, textMidtone, midtone);
    selectTransAdaptCell();
    {
        // The pattern number serves as the row because loadPanel() adds the patterns in order from
        // 0.
        const QSignalBlocker block(popUpHalftone);
        popUpHalftone->setCurrentIndex(halftone);
    }
}

void TolvoOptionController::selectTransAdaptCell()
{
    if (!radioTransAdapt)
        return;
    // Checking one button of the exclusive group unchecks the other.
    if (QAbstractButton* cell = radioTransAdapt->button(useTransAdapt ? transAdaptTag : flatbedTag)) {
        const QSignalBlocker block(radioTransAdapt);
        cell->setChecked(true);
    }
}

void TolvoOptionController::changedExposure(QObject* sender)
{
    int value = 0;
    if (!sliderValue(sender, &value))
        return;
    // The slider's value is cut again here, so the member stays within the scanner's steps
    // whatever range the sender had.
    exposure = std::clamp(value, 1, maxExposure);
    if (textExposure)
        textExposure->setText(exposureText(exposure));
}

void TolvoOptionController::changedBrightness(QObject* sender)
{
    int value = 0;
    if (!sliderValue(sender, &value))
        return;
    brightness = std::clamp(value, minBrightness, maxBrightness);
    if (textBrightness)
        textBrightness->setText(QString::number(brightness));
}

void TolvoOptionController::changedContrast(QObject* sender)
{
    int value = 0;
    if (!sliderValue(sender, &value))
        return;
    contrast = std::clamp(value, 1, maxContrast);
    if (textContrast)
        textContrast->setText(contrastText(contrast));
}

void TolvoOptionController::changedHighLight(QObject* sender)
{
    int value = 0;
    if (!sliderValue(sender, &value))
        return;
    high_light = std::clamp(value, minLevel, maxLevel);
    if (textHighLight)
        textHighLight->setText(QString::number(high_light));
    // The slider being moved wins and takes the others along: a highlight lowered to 100 pulls a
    // shadow of 120 and a midtone of 128 down to 100. showLevel() keeps their slots quiet, so the
    // changes don't set each other off.
    if (shadow > high_light) {
        shadow = high_light;
        if (sliderShadow)
            showLevel(sliderShadow, textShadow, shadow);
    }
    if (midtone > high_light) {
        midtone = high_light;
        if (sliderMidtone)
            showLevel(sliderMidtone, textMidtone, midtone);
    }
}

void TolvoOptionController::changedShadow(QObject* sender)
{
    int value = 0;
    if (!sliderValue(sender, &value))
        return;
    shadow = std::clamp(value, minLevel, maxLevel);
    if (textShadow)
        textShadow->setText(QString::number(shadow));
    // The same rule upwards: a shadow raised to 150 pushes a highlight of 140 and a midtone of 128
    // up to 150.
    if (high_light < shadow) {
        high_light = shadow;
        if (sliderHighLight)
            showLevel(sliderHighLight, textHighLight, high_light);
    }
    if (midtone < shadow) {
        midtone = shadow;
        if (sliderMidtone)
            showLevel(sliderMidtone, textMidtone, midtone);
    }
}

void TolvoOptionController::changedMidtone(QObject* sender)
{
    int value = 0;
    if (!sliderValue(sender, &value))
        return;
    midtone = std::clamp(value, minLevel, maxLevel);
    if (textMidtone)
        textMidtone->setText(QString::number(midtone));
    // The midtone can push either neighbour. With shadow 80 and highlight 200, a midtone of 60
    // lowers the shadow to 60 and leaves the highlight alone.
    if (high_light < midtone) {
        high_light = midtone;
        if (sliderHighLight)
            showLevel(sliderHighLight, textHighLight, high_light);
    }
    if (shadow > midtone) {
        shadow = midtone;
        if (sliderShadow)
            showLevel(sliderShadow, textShadow, shadow);
    }
}

void TolvoOptionController::changedHalftone(QObject* sender)
{
    const auto* popup = qobject_cast<const QComboBox*>(sender);
    // An index of -1 means no item is selected; the previous pattern then stays.
    if (!popup || popup->currentIndex() < 0)
        return;
    halftone = std::clamp(popup->currentData().toInt(), 0, lastHalftone);
}

void TolvoOptionController::changedTransAdapt(QObject* sender)
{
    const auto* matrix = qobject_cast<const QButtonGroup*>(sender);
    if (!matrix)
        return;
    const bool use = matrix->checkedId() == transAdaptTag;
    // A click on the button already chosen changes nothing, so the user isn't asked.
    if (use == useTransAdapt)
        return;
    const int answer = AlertPanel::run(
        Application::processName(),
        Bundle::localizedString(QStringLiteral("This action will reset your selection. Continue ?")),
        Bundle::localizedString(QStringLiteral("Yes")), Bundle::localizedString(QStringLiteral("No")));
    if (answer != AlertDefaultReturn) {
        // The radio button has already switched by the time the question appears, so a refusal has
        // to put the old choice back from the member, which is still unchanged.
        selectTransAdaptCell();
        return;
    }
    // The member is set first because setTransAdaptState() passes it on. The selection in the main
    // window is cleared last, after the scan controller has been told.
    useTransAdapt = use;
    setTransAdaptState();
    if (AppController* app = AppController::applicationDelegate()) {
        if (MainWindowController* mainWindow = app->mainWindowController())
            mainWindow->clearSelection();
    }
}

void TolvoOptionController::setTransAdaptState()
{
    // The scan controller may be null; the choice is then kept here only.
    if (myControl)
        myControl->setTransAdapt(useTransAdapt);
}

void TolvoOptionController::setParameterToModeBuffer(std::uint8_t* block)
{
    // The block must have room for 11 bytes: the midtone is written at index 10 even for a scanner
    // without midtone, for which the shorter command leaves that byte out. Bytes 0, 1, 8 and 9 are
    // not touched and remain the caller's to fill.
    if (!block)
        return;
    // This may change the stored levels, so the method is not const. A panel on screen isn't
    // refreshed here.
    orderLevels();
    block[exposureByte] = low8(exposure);
    block[contrastByte] = low8(contrast);
    block[halftoneByte] = low8(halftone);
    block[fixedOneByte] = 1;
    block[shadowByte] = low8(shadow);
    block[highLightByte] = low8(high_light);
    block[midtoneByte] = low8(midtone);
}

void TolvoOptionController::setParameterToModeOneBuffer(std::uint8_t* block) const
{
    // Sets a single byte; the rest of the second mode block is the caller's.
    if (block)
        block[brightnessByte] = low8(brightness);
}

void TolvoOptionController::setTransAdaptValue(std::uint8_t* accessory) const
{
    // Without an adapter the accessory byte stays exactly as it came, with its valid bit as it
    // was.
    if (!accessory || !has(I::has_trans_adapt))
        return;
    *accessory = std::uint8_t((*accessory | adapterValidBit) & ~adapterOnBit);
    // The bit was cleared just above, so an earlier choice can't linger: 0x01 becomes 0x21 for the
    // flatbed and 0x25 for the adapter.
    if (useTransAdapt)
        *accessory |= adapterOnBit;
}
