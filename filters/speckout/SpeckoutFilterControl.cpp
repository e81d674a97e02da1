#include "filters/speckout/SpeckoutFilterControl.h"

#include "app/filter/FilterControl.h"
#include "app/foundation/BarController.h"
#include "app/foundation/GeneralMethods.h"
#include "app/foundation/SettingTable.h"
#include "filters/speckout/FilterSaltAndPepper.h"
#include "platform/image/Image.h"

#include "ui_SpeckoutFilter.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>

const QString SpeckoutFilterControl::saltKey = QStringLiteral("SPSalt");
const QString SpeckoutFilterControl::pepperKey = QStringLiteral("SPPepper");
const QString SpeckoutFilterControl::rasterKey = QStringLiteral("SPRaster");

namespace {
constexpr int smallMaximum = 4;
constexpr int rasterMaximum = 12;
// Below this much data a run ends within a frame or two: the progress panel would only flash.
constexpr qsizetype progressPanelBytes = qsizetype(8) << 20;

qsizetype bytesOf(const BitmapImageRep* rep)
{
    return rep ? rep->totalBytes() : 0;
}
} // namespace

SpeckoutFilterControl::SpeckoutFilterControl() = default;

SpeckoutFilterControl::~SpeckoutFilterControl() = default;

QWidget* SpeckoutFilterControl::loadInterface()
{
    auto* view = new QWidget;
    m_ui = std::make_unique<Ui::SpeckoutFilter>();
    m_ui->setupUi(view);
    return view;
}

QSlider* SpeckoutFilterControl::saltSlider() const
{
    return m_ui ? m_ui->sliderSalt : nullptr;
}

QSlider* SpeckoutFilterControl::pepperSlider() const
{
    return m_ui ? m_ui->sliderPepper : nullptr;
}

QCheckBox* SpeckoutFilterControl::rasterSwitch() const
{
    return m_ui ? m_ui->switchRaster : nullptr;
}

void SpeckoutFilterControl::setupInterface()
{
    // The bundle carries no "ImageSalt" or "ImagePepper" track image: plain sliders draw none.
    connect(m_ui->sliderSalt, &QSlider::valueChanged, this, [this] { showValues(); });
    connect(m_ui->sliderPepper, &QSlider::valueChanged, this, [this] { showValues(); });
    connect(m_ui->switchRaster, &QCheckBox::toggled, this, &SpeckoutFilterControl::changedRasterSwitch);
    if (FilterControl* panel = myControl) {
        connect(m_ui->sliderSalt, &QSlider::valueChanged, this, [panel] { panel->refreshPreview(); });
        connect(m_ui->sliderPepper, &QSlider::valueChanged, this, [panel] { panel->refreshPreview(); });
        connect(m_ui->switchRaster, &QCheckBox::toggled, this, [panel] { panel->refreshPreview(); });
    }

    readSettingsFromTable(myControl ? myControl->filterSettingsTable() : nullptr);
}

void SpeckoutFilterControl::showValues()
{
    m_ui->textSalt->setText(QString::number(m_ui->sliderSalt->value()));
    m_ui->textPepper->setText(QString::number(m_ui->sliderPepper->value()));
}

void SpeckoutFilterControl::readSettingsFromTable(SettingTable* table)
{
    if (!m_ui)
        return;
    auto intValue = [table](const QString& key) { return table && table->isKey(key) ? table->intValueForKey(key) : 0; };
    const bool raster = table && table->isKey(rasterKey) && table->boolValueForKey(rasterKey);
    // The maximum first, so a stored 5 × 5 strength is not cut to the 3 × 3 limit on the way in.
    m_ui->sliderSalt->setMaximum(rasterMaximum);
    m_ui->sliderPepper->setMaximum(rasterMaximum);
    m_ui->sliderPepper->setValue(intValue(pepperKey));
    m_ui->sliderSalt->setValue(intValue(saltKey));
    {
        const QSignalBlocker blocker(m_ui->switchRaster);
        m_ui->switchRaster->setChecked(raster);
    }
    showValues();
    changedRasterSwitch(raster);
}

void SpeckoutFilterControl::writeSettingsToTable(SettingTable* table)
{
    if (!interfaceLoaded() || !table || !m_ui)
        return;
    table->setIntValueForKey(m_ui->sliderPepper->value(), pepperKey);
    table->setIntValueForKey(m_ui->sliderSalt->value(), saltKey);
    table->setBoolValueForKey(m_ui->switchRaster->isChecked(), rasterKey);
}

void SpeckoutFilterControl::changedRasterSwitch(bool on)
{
    if (!m_ui)
        return;
    const int maximum = on ? rasterMaximum : smallMaximum;
    m_ui->sliderSalt->setMaximum(maximum);
    m_ui->sliderPepper->setMaximum(maximum);
    showValues();
}

std::unique_ptr<FilterSaltAndPepper> SpeckoutFilterControl::makeFilter()
{
    auto filter = std::make_unique<FilterSaltAndPepper>();
    filter->init();
    if (m_ui) {
        filter->setIsRastert(m_ui->switchRaster->isChecked());
        filter->setSaltValue(m_ui->sliderSalt->value());
        filter->setPepperValue(m_ui->sliderPepper->value());
    }
    return filter;
}

bool SpeckoutFilterControl::startProgress(FilterSaltAndPepper* filter, qsizetype bytes)
{
    if (!useBarController || !barController || bytes < progressPanelBytes)
        return false;
    barController->setTitle(progressTitle());
    barController->startBar();
    filter->setBarController(barController);
    return true;
}

void SpeckoutFilterControl::endProgress(bool shown, bool stopped)
{
    setRunStopped(stopped);
    if (shown)
        barController->stopBar();
}

std::unique_ptr<Image> SpeckoutFilterControl::applyFilterTo(const Image* image)
{
    std::unique_ptr<FilterSaltAndPepper> filter = makeFilter();
    const bool shown = startProgress(filter.get(), bytesOf(GeneralMethods::getBitmapRepOfImage(image).get()));
    std::unique_ptr<Image> result = filter->filterImage(image);
    endProgress(shown, filter->wasStopped());
    return result;
}

std::shared_ptr<BitmapImageRep> SpeckoutFilterControl::applyFilterToRep(const BitmapImageRep* rep)
{
    std::unique_ptr<FilterSaltAndPepper> filter = makeFilter();
    const bool shown = startProgress(filter.get(), bytesOf(rep));
    std::shared_ptr<BitmapImageRep> result = filter->filterRep(rep);
    endProgress(shown, filter->wasStopped());
    return result;
}
