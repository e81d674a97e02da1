/*
 * Connects four ink sliders to a CMYK adjustment filter and to the filter settings.
 * loadInterface() has to run before setupInterface(), which wires the sliders to the preview and
 * then fills them from the panel's table. Keys, sliders, fields and track pictures share one ink
 * index, so their four arrays must keep the same order. Each run builds a fresh filter from the
 * sliders as they stand at that moment, not from the table.
 */
#include "filters/inkshift/InkshiftFilterControl.h"

#include "app/filter/FilterControl.h"
#include "app/foundation/SettingTable.h"
#include "app/foundation/TGSlider.h"
#include "filters/inkshift/FilterCMYKAdjust.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include "ui_InkshiftFilter.h"

#include <QLabel>

const QString InkshiftFilterControl::cyanKey = QStringLiteral("PrintCyan");
const QString InkshiftFilterControl::magentaKey = QStringLiteral("PrintMagenta");
const QString InkshiftFilterControl::yellowKey = QStringLiteral("PrintYellow");
const QString InkshiftFilterControl::blackKey = QStringLiteral("PrintBlack");

namespace {

// Unlike inkSlider(), this does not check its index: ink must be 0 to 3.
const QString& keyOf(int ink)
{
    static const QString* keys[4] = {&InkshiftFilterControl::cyanKey, &InkshiftFilterControl::magentaKey,
                                     &InkshiftFilterControl::yellowKey, &InkshiftFilterControl::blackKey};
    return *keys[ink];
}

// The slider's value as the filter's parameter, 0.5 being no change.
float parameterOf(const TGSlider* slider)
{
    // A slider at 25 gives (25 + 50) / 100 = 0.75; a null slider gives 50 / 100 = 0.5, so it
    // changes nothing.
    return float(slider ? qRound(slider->value()) + 50 : 50) / 100.0f;
}
} // namespace

InkshiftFilterControl::InkshiftFilterControl() = default;
// Defined here, where the Ui class is complete, because destroying the unique_ptr needs its full
// type.
InkshiftFilterControl::~InkshiftFilterControl() = default;

QWidget* InkshiftFilterControl::loadInterface()
{
    auto* view = new QWidget;
    m_ui = std::make_unique<Ui::InkshiftFilter>();
    m_ui->setupUi(view);
    return view;
}

TGSlider* InkshiftFilterControl::inkSlider(int ink) const
{
    if (!m_ui)
        return nullptr;
    TGSlider* sliders[4] = {m_ui->sliderCyan, m_ui->sliderMagenta, m_ui->sliderYellow, m_ui->sliderBlack};
    return ink >= 0 && ink < 4 ? sliders[ink] : nullptr;
}

QLabel* InkshiftFilterControl::inkText(int ink) const
{
    if (!m_ui)
        return nullptr;
    QLabel* texts[4] = {m_ui->textCyan, m_ui->textMagenta, m_ui->textYellow, m_ui->textBlack};
    return ink >= 0 && ink < 4 ? texts[ink] : nullptr;
}

void InkshiftFilterControl::setupInterface()
{
    const char* images[4] = {"ImageCyan", "ImageMagenta", "ImageYellow", "ImageBlack"};
    for (int ink = 0; ink < 4; ++ink) {
        setSliderTrackImage(inkSlider(ink), bundleImage(QString::fromLatin1(images[ink])));
        // The field follows its slider through the form's connection; the preview follows too.
        if (FilterControl* panel = myControl)
            connect(inkSlider(ink), &TGSlider::action, this, [panel] { panel->refreshPreview(); });
    }
    // Without a panel the table is null and the sliders start at 0.
    readSettingsFromTable(myControl ? myControl->filterSettingsTable() : nullptr);
}

void InkshiftFilterControl::readSettingsFromTable(SettingTable* table)
{
    if (!m_ui)
        return;
    for (int ink = 0; ink < 4; ++ink) {
        TGSlider* slider = inkSlider(ink);
        slider->setValue(table && table->isKey(keyOf(ink)) ? table->intValueForKey(keyOf(ink)) : 0);
        // Read back from the slider rather than the table, so the field shows what the slider
        // really holds.
        inkText(ink)->setNum(qRound(slider->value()));
    }
}

void InkshiftFilterControl::writeSettingsToTable(SettingTable* table)
{
    // Without an interface there are no values to store, so the table keeps what it has.
    if (!interfaceLoaded() || !table || !m_ui)
        return;
    for (int ink = 0; ink < 4; ++ink)
        table->setIntValueForKey(qRound(inkSlider(ink)->value()), keyOf(ink));
}

std::unique_ptr<FilterCMYKAdjust> InkshiftFilterControl::makeFilter()
{
    auto filter = std::make_unique<FilterCMYKAdjust>();
    filter->init();
    filter->setValueCyanMagentaYellowBlack(parameterOf(inkSlider(0)), parameterOf(inkSlider(1)),
                                           parameterOf(inkSlider(2)), parameterOf(inkSlider(3)));
    return filter;
}

std::unique_ptr<Image> InkshiftFilterControl::applyFilterTo(const Image* image)
{
    // The temporary filter lives until the whole expression ends, so it outlasts the run.
    return runFilterOnImage(*makeFilter(), image);
}

std::shared_ptr<BitmapImageRep> InkshiftFilterControl::applyFilterToRep(const BitmapImageRep* rep)
{
    return runFilterOnRep(*makeFilter(), rep);
}
