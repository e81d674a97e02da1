#include "filters/huebalance/HuebalanceFilterControl.h"

#include "app/foundation/BarController.h"
#include "app/foundation/GeneralMethods.h"
#include "app/foundation/SettingTable.h"
#include "app/filter/FilterControl.h"
#include "filters/huebalance/FilterRGBAdjust.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include "ui_HuebalanceFilter.h"

#include <QSlider>
#include <QSpinBox>

const QString HuebalanceFilterControl::redKey = QStringLiteral("TintRed");
const QString HuebalanceFilterControl::greenKey = QStringLiteral("TintGreen");
const QString HuebalanceFilterControl::blueKey = QStringLiteral("TintBlue");

namespace {
// Below this much data a run ends within a frame or two: the progress panel would only flash.
constexpr qsizetype progressPanelBytes = qsizetype(32) << 20;

qsizetype bytesOf(const BitmapImageRep* rep)
{
    return rep ? rep->totalBytes() : 0;
}

float parameterOf(const QSlider* slider)
{
    return slider ? float(slider->value() + 50) / 100.0f : 0.5f;
}
} // namespace

HuebalanceFilterControl::HuebalanceFilterControl() = default;

HuebalanceFilterControl::~HuebalanceFilterControl() = default;

QWidget* HuebalanceFilterControl::loadInterface()
{
    auto* view = new QWidget;
    m_ui = std::make_unique<Ui::HuebalanceFilter>();
    m_ui->setupUi(view);
    return view;
}

QSlider* HuebalanceFilterControl::slider(int channel) const
{
    if (!m_ui)
        return nullptr;
    QSlider* sliders[3] = {m_ui->sliderRed, m_ui->sliderGreen, m_ui->sliderBlue};
    return channel >= 0 && channel < 3 ? sliders[channel] : nullptr;
}

void HuebalanceFilterControl::setupInterface()
{
    // The preview follows a slider while it is dragged.
    if (FilterControl* panel = myControl) {
        for (int c = 0; c < 3; ++c)
            connect(slider(c), &QSlider::valueChanged, this, [panel] { panel->refreshPreview(); });
    }
    readSettingsFromTable(myControl ? myControl->filterSettingsTable() : nullptr);
}

void HuebalanceFilterControl::readSettingsFromTable(SettingTable* table)
{
    if (!m_ui)
        return;
    const QString* keys[3] = {&redKey, &greenKey, &blueKey};
    QSpinBox* texts[3] = {m_ui->textRed, m_ui->textGreen, m_ui->textBlue};
    for (int c = 0; c < 3; ++c) {
        const int value = table && table->isKey(*keys[c]) ? table->intValueForKey(*keys[c]) : 0;
        slider(c)->setValue(value);
        texts[c]->setValue(slider(c)->value());
    }
}

void HuebalanceFilterControl::writeSettingsToTable(SettingTable* table)
{
    if (!interfaceLoaded() || !table || !m_ui)
        return;
    table->setIntValueForKey(m_ui->sliderRed->value(), redKey);
    table->setIntValueForKey(m_ui->sliderGreen->value(), greenKey);
    table->setIntValueForKey(m_ui->sliderBlue->value(), blueKey);
}

std::unique_ptr<FilterRGBAdjust> HuebalanceFilterControl::makeFilter()
{
    auto filter = std::make_unique<FilterRGBAdjust>();
    filter->init();
    filter->setValueRedGreenBlue(parameterOf(slider(0)), parameterOf(slider(1)), parameterOf(slider(2)));
    return filter;
}

bool HuebalanceFilterControl::startProgress(FilterRGBAdjust* filter, qsizetype bytes)
{
    if (!useBarController || !barController || bytes < progressPanelBytes)
        return false;
    barController->setTitle(progressTitle());
    barController->startBar();
    filter->setBarController(barController);
    return true;
}

void HuebalanceFilterControl::endProgress(bool shown, bool stopped)
{
    setRunStopped(stopped);
    if (shown)
        barController->stopBar();
}

std::unique_ptr<Image> HuebalanceFilterControl::applyFilterTo(const Image* image)
{
    std::unique_ptr<FilterRGBAdjust> filter = makeFilter();
    const bool shown = startProgress(filter.get(), bytesOf(GeneralMethods::getBitmapRepOfImage(image).get()));
    std::unique_ptr<Image> result = filter->filterImage(image);
    endProgress(shown, filter->wasStopped());
    return result;
}

std::shared_ptr<BitmapImageRep> HuebalanceFilterControl::applyFilterToRep(const BitmapImageRep* rep)
{
    std::unique_ptr<FilterRGBAdjust> filter = makeFilter();
    const bool shown = startProgress(filter.get(), bytesOf(rep));
    std::shared_ptr<BitmapImageRep> result = filter->filterRep(rep);
    endProgress(shown, filter->wasStopped());
    return result;
}
