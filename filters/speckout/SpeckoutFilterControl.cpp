/*
 * Ties two strength sliders and a neighbourhood switch to the speck-removing filter and to the
 * filter settings. The switch decides both the filter's neighbourhood and how far the sliders may
 * go, so changedRasterSwitch() has to follow each change of it, by signal or by direct call. User
 * actions update the fields and ask the panel for a new preview, while reading the settings sets
 * the switch silently. A filter is built anew from the widgets for each run.
 */
#include "filters/speckout/SpeckoutFilterControl.h"

#include "app/filter/FilterControl.h"
#include "app/foundation/SettingTable.h"
#include "app/foundation/TGSlider.h"
#include "filters/speckout/FilterSaltAndPepper.h"
#include "platform/image/Image.h"

#include "ui_SpeckoutFilter.h"

#include <QCheckBox>
#include <QLineEdit>

const QString SpeckoutFilterControl::saltKey = QStringLiteral("SPSalt");
const QString SpeckoutFilterControl::pepperKey = QStringLiteral("SPPepper");
const QString SpeckoutFilterControl::rasterKey = QStringLiteral("SPRaster");

namespace {
// Each limit is just under half the neighbourhood: 4 of 9 pixels, and 12 of 25 for the raster
// case. Even at full strength a pixel is therefore flipped only when its own value is in the
// minority.
constexpr int smallMaximum = 4;
constexpr int rasterMaximum = 12;
// 1-bit pages are small for their work: the progress panel comes sooner than for other filters.
constexpr qsizetype progressPanelBytes = qsizetype(8) << 20;

int valueOf(const TGSlider* slider)
{
    return qRound(slider->value());
}
} // namespace

SpeckoutFilterControl::SpeckoutFilterControl() = default;

SpeckoutFilterControl::~SpeckoutFilterControl() = default;

QWidget* SpeckoutFilterControl::loadInterface()
{
    auto* view = new QWidget;
    // The Ui object only points to the widgets; they are children of the view and are deleted with
    // it.
    m_ui = std::make_unique<Ui::SpeckoutFilter>();
    m_ui->setupUi(view);
    return view;
}

TGSlider* SpeckoutFilterControl::saltSlider() const
{
    return m_ui ? m_ui->sliderSalt : nullptr;
}

TGSlider* SpeckoutFilterControl::pepperSlider() const
{
    return m_ui ? m_ui->sliderPepper : nullptr;
}

QCheckBox* SpeckoutFilterControl::rasterSwitch() const
{
    return m_ui ? m_ui->switchRaster : nullptr;
}

// Needs loadInterface() first, as m_ui is used here without a check.
void SpeckoutFilterControl::setupInterface()
{
    setSliderTrackImage(m_ui->sliderSalt, bundleImage(QStringLiteral("ImageSalt")));
    setSliderTrackImage(m_ui->sliderPepper, bundleImage(QStringLiteral("ImagePepper")));
    connect(m_ui->sliderSalt, &TGSlider::action, this, [this] { showValues(); });
    connect(m_ui->sliderPepper, &TGSlider::action, this, [this] { showValues(); });
    // Connected before the preview refresh below: Qt calls slots in the order of connection, so
    // the limits are already adjusted when the preview is asked for.
    connect(m_ui->switchRaster, &QCheckBox::toggled, this, &SpeckoutFilterControl::changedRasterSwitch);
    if (FilterControl* panel = myControl) {
        connect(m_ui->sliderSalt, &TGSlider::action, this, [panel] { panel->refreshPreview(); });
        connect(m_ui->sliderPepper, &TGSlider::action, this, [panel] { panel->refreshPreview(); });
        connect(m_ui->switchRaster, &QCheckBox::toggled, this, [panel] { panel->refreshPreview(); });
    }

    readSettingsFromTable(myControl ? myControl->filterSettingsTable() : nullptr);
}

void SpeckoutFilterControl::showValues()
{
    m_ui->textSalt->setText(QString::number(valueOf(m_ui->sliderSalt)));
    m_ui->textPepper->setText(QString::number(valueOf(m_ui->sliderPepper)));
}

void SpeckoutFilterControl::readSettingsFromTable(SettingTable* table)
{
    if (!m_ui)
        return;
    // A null table or a missing key reads as 0.
    auto intValue = [table](const QString& key) { return table && table->isKey(key) ? table->intValueForKey(key) : 0; };
    const bool raster = table && table->isKey(rasterKey) && table->boolValueForKey(rasterKey);
    // The maximum first, so a stored 5 × 5 strength is not cut to the 3 × 3 limit on the way in.
    m_ui->sliderSalt->setMaximum(rasterMaximum);
    m_ui->sliderPepper->setMaximum(rasterMaximum);
    m_ui->sliderPepper->setValue(intValue(pepperKey));
    m_ui->sliderSalt->setValue(intValue(saltKey));
    {
        // Otherwise setChecked() could emit toggled and refresh the preview in the middle of
        // loading.
        const QSignalBlocker blocker(m_ui->switchRaster);
        m_ui->switchRaster->setChecked(raster);
    }
    showValues();
    // Called by hand because the signal was blocked; it also brings both maximums back from 12 to
    // 4 when the switch is off.
    changedRasterSwitch(raster);
}

void SpeckoutFilterControl::writeSettingsToTable(SettingTable* table)
{
    if (!interfaceLoaded() || !table || !m_ui)
        return;
    table->setIntValueForKey(valueOf(m_ui->sliderPepper), pepperKey);
    table->setIntValueForKey(valueOf(m_ui->sliderSalt), saltKey);
    table->setBoolValueForKey(m_ui->switchRaster->isChecked(), rasterKey);
}

void SpeckoutFilterControl::changedRasterSwitch(bool on)
{
    if (!m_ui)
        return;
    const int maximum = on ? rasterMaximum : smallMaximum;
    m_ui->sliderSalt->setMaximum(maximum);
    m_ui->sliderPepper->setMaximum(maximum);
    // Comes after the new maximums, so the fields show what the sliders hold under them.
    showValues();
}

std::unique_ptr<FilterSaltAndPepper> SpeckoutFilterControl::makeFilter()
{
    auto filter = std::make_unique<FilterSaltAndPepper>();
    filter->init();
    // Without an interface the filter keeps its 3 × 3 side and zero strengths, which flip no
    // pixel.
    if (m_ui) {
        filter->setIsRastert(m_ui->switchRaster->isChecked());
        filter->setSaltValue(valueOf(m_ui->sliderSalt));
        filter->setPepperValue(valueOf(m_ui->sliderPepper));
    }
    return filter;
}

std::unique_ptr<Image> SpeckoutFilterControl::applyFilterTo(const Image* image)
{
    return runFilterOnImage(*makeFilter(), image, progressPanelBytes);
}

std::shared_ptr<BitmapImageRep> SpeckoutFilterControl::applyFilterToRep(const BitmapImageRep* rep)
{
    return runFilterOnRep(*makeFilter(), rep, progressPanelBytes);
}
