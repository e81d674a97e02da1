/*
 * Links three sliders to the red, green and blue shifts of FilterRGBAdjust. loadInterface() builds
 * the form, then setupInterface() adds pictures and preview connections and fills the controls
 * from the settings table. The sliders hold the working state: writing the settings reads them,
 * and each filter run makes a fresh filter from them.
 */
#include "filters/huebalance/HuebalanceFilterControl.h"

#include "app/filter/FilterControl.h"
#include "app/foundation/SettingTable.h"
#include "app/foundation/TGSlider.h"
#include "filters/huebalance/FilterRGBAdjust.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include "ui_HuebalanceFilter.h"

#include <QDoubleSpinBox>

const QString HuebalanceFilterControl::redKey = QStringLiteral("TintRed");
const QString HuebalanceFilterControl::greenKey = QStringLiteral("TintGreen");
const QString HuebalanceFilterControl::blueKey = QStringLiteral("TintBlue");

namespace {
// Maps the slider's zero to the neutral 0.5: −50 gives 0, 10 gives 0.6 and 50 gives 1. A missing
// slider also means no change.
float parameterOf(const TGSlider* slider)
{
    return slider ? float(qRound(slider->value()) + 50) / 100.0f : 0.5f;
}
} // namespace

HuebalanceFilterControl::HuebalanceFilterControl() = default;

HuebalanceFilterControl::~HuebalanceFilterControl() = default;

QWidget* HuebalanceFilterControl::loadInterface()
{
    // The view has no parent here and is handed to the caller; m_ui only points at widgets that
    // belong to it.
    auto* view = new QWidget;
    m_ui = std::make_unique<Ui::HuebalanceFilter>();
    m_ui->setupUi(view);
    return view;
}

TGSlider* HuebalanceFilterControl::slider(int channel) const
{
    if (!m_ui)
        return nullptr;
    TGSlider* sliders[3] = {m_ui->sliderRed, m_ui->sliderGreen, m_ui->sliderBlue};
    return channel >= 0 && channel < 3 ? sliders[channel] : nullptr;
}

// loadInterface() has to run first, as m_ui is dereferenced here. The fields are connected before
// the settings are read, so a stored value that alters a field also refreshes the preview.
void HuebalanceFilterControl::setupInterface()
{
    const char* images[3] = {"ImageRed", "ImageGreen", "ImageBlue"};
    QDoubleSpinBox* texts[3] = {m_ui->textRed, m_ui->textGreen, m_ui->textBlue};
    for (int c = 0; c < 3; ++c) {
        setSliderTrackImage(slider(c), bundleImage(QString::fromLatin1(images[c])));
        // The form keeps slider and field in step both ways; the preview follows the field.
        if (FilterControl* panel = myControl)
            connect(texts[c], &QDoubleSpinBox::valueChanged, this, [panel] { panel->refreshPreview(); });
    }
    readSettingsFromTable(myControl ? myControl->filterSettingsTable() : nullptr);
}

void HuebalanceFilterControl::readSettingsFromTable(SettingTable* table)
{
    if (!m_ui)
        return;
    const QString* keys[3] = {&redKey, &greenKey, &blueKey};
    QDoubleSpinBox* texts[3] = {m_ui->textRed, m_ui->textGreen, m_ui->textBlue};
    for (int c = 0; c < 3; ++c) {
        const int value = table && table->isKey(*keys[c]) ? table->intValueForKey(*keys[c]) : 0;
        slider(c)->setValue(value);
        // Taken back from the slider, so the field shows the value the slider really holds.
        texts[c]->setValue(qRound(slider(c)->value()));
    }
}

void HuebalanceFilterControl::writeSettingsToTable(SettingTable* table)
{
    // Without a loaded interface there are no slider values, and the stored settings stay as they
    // are.
    if (!interfaceLoaded() || !table || !m_ui)
        return;
    table->setIntValueForKey(qRound(m_ui->sliderRed->value()), redKey);
    table->setIntValueForKey(qRound(m_ui->sliderGreen->value()), greenKey);
    table->setIntValueForKey(qRound(m_ui->sliderBlue->value()), blueKey);
}

std::unique_ptr<FilterRGBAdjust> HuebalanceFilterControl::makeFilter()
{
    auto filter = std::make_unique<FilterRGBAdjust>();
    filter->init();
    // Copies the slider positions, so moving a slider later does not alter this filter.
    filter->setValueRedGreenBlue(parameterOf(slider(0)), parameterOf(slider(1)), parameterOf(slider(2)));
    return filter;
}

std::unique_ptr<Image> HuebalanceFilterControl::applyFilterTo(const Image* image)
{
    return runFilterOnImage(*makeFilter(), image);
}

std::shared_ptr<BitmapImageRep> HuebalanceFilterControl::applyFilterToRep(const BitmapImageRep* rep)
{
    return runFilterOnRep(*makeFilter(), rep);
}
