#include "filters/inkshift/InkshiftFilterControl.h"

#include "app/filter/FilterControl.h"
#include "app/foundation/BarController.h"
#include "app/foundation/GeneralMethods.h"
#include "app/foundation/SettingTable.h"
#include "filters/inkshift/FilterCMYKAdjust.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include "ui_InkshiftFilter.h"

#include <QLabel>
#include <QSlider>

const QString InkshiftFilterControl::cyanKey = QStringLiteral("PrintCyan");
const QString InkshiftFilterControl::magentaKey = QStringLiteral("PrintMagenta");
const QString InkshiftFilterControl::yellowKey = QStringLiteral("PrintYellow");
const QString InkshiftFilterControl::blackKey = QStringLiteral("PrintBlack");

namespace {
// Below this much data a run ends within a frame or two: the progress panel would only flash.
constexpr qsizetype progressPanelBytes = qsizetype(32) << 20;

const QString& keyOf(int ink)
{
    static const QString* keys[4] = {&InkshiftFilterControl::cyanKey, &InkshiftFilterControl::magentaKey,
                                     &InkshiftFilterControl::yellowKey, &InkshiftFilterControl::blackKey};
    return *keys[ink];
}

// The slider's value as the filter's parameter, 0.5 being no change.
float parameterOf(const QSlider* slider)
{
    return float(slider ? slider->value() + 50 : 50) / 100.0f;
}
} // namespace

InkshiftFilterControl::InkshiftFilterControl() = default;
InkshiftFilterControl::~InkshiftFilterControl() = default;

QWidget* InkshiftFilterControl::loadInterface()
{
    auto* view = new QWidget;
    m_ui = std::make_unique<Ui::InkshiftFilter>();
    m_ui->setupUi(view);
    return view;
}

QSlider* InkshiftFilterControl::inkSlider(int ink) const
{
    if (!m_ui)
        return nullptr;
    QSlider* sliders[4] = {m_ui->sliderCyan, m_ui->sliderMagenta, m_ui->sliderYellow, m_ui->sliderBlack};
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
    // Each field follows its slider (QLabel::setNum is overloaded, which the form cannot name).
    for (int ink = 0; ink < 4; ++ink) {
        QLabel* text = inkText(ink);
        connect(inkSlider(ink), &QSlider::valueChanged, text, [text](int value) { text->setNum(value); });
    }
    // The preview follows the sliders once they settle.
    if (FilterControl* panel = myControl) {
        for (int ink = 0; ink < 4; ++ink)
            connect(inkSlider(ink), &QSlider::valueChanged, this, [panel] { panel->refreshPreview(); });
    }
    readSettingsFromTable(myControl ? myControl->filterSettingsTable() : nullptr);
}

void InkshiftFilterControl::readSettingsFromTable(SettingTable* table)
{
    if (!m_ui)
        return;
    for (int ink = 0; ink < 4; ++ink) {
        QSlider* slider = inkSlider(ink);
        slider->setValue(table && table->isKey(keyOf(ink)) ? table->intValueForKey(keyOf(ink)) : 0);
        inkText(ink)->setNum(slider->value());
    }
}

void InkshiftFilterControl::writeSettingsToTable(SettingTable* table)
{
    if (!interfaceLoaded() || !table || !m_ui)
        return;
    for (int ink = 0; ink < 4; ++ink)
        table->setIntValueForKey(inkSlider(ink)->value(), keyOf(ink));
}

std::unique_ptr<FilterCMYKAdjust> InkshiftFilterControl::makeFilter()
{
    auto filter = std::make_unique<FilterCMYKAdjust>();
    filter->init();
    filter->setValueCyanMagentaYellowBlack(parameterOf(inkSlider(0)), parameterOf(inkSlider(1)),
                                           parameterOf(inkSlider(2)), parameterOf(inkSlider(3)));
    return filter;
}

bool InkshiftFilterControl::startProgress(FilterCMYKAdjust* filter, qsizetype bytes)
{
    if (!useBarController || !barController || bytes < progressPanelBytes)
        return false;
    barController->setTitle(progressTitle());
    barController->startBar();
    filter->setBarController(barController);
    return true;
}

void InkshiftFilterControl::endProgress(bool shown, bool stopped)
{
    setRunStopped(stopped);
    if (shown)
        barController->stopBar();
}

std::unique_ptr<Image> InkshiftFilterControl::applyFilterTo(const Image* image)
{
    std::unique_ptr<FilterCMYKAdjust> filter = makeFilter();
    std::shared_ptr<BitmapImageRep> page = GeneralMethods::getBitmapRepOfImage(image);
    const bool shown = startProgress(filter.get(), page ? page->totalBytes() : 0);
    std::unique_ptr<Image> result = filter->filterImage(image);
    endProgress(shown, filter->wasStopped());
    return result;
}

std::shared_ptr<BitmapImageRep> InkshiftFilterControl::applyFilterToRep(const BitmapImageRep* rep)
{
    std::unique_ptr<FilterCMYKAdjust> filter = makeFilter();
    const bool shown = startProgress(filter.get(), rep ? rep->totalBytes() : 0);
    std::shared_ptr<BitmapImageRep> result = filter->filterRep(rep);
    endProgress(shown, filter->wasStopped());
    return result;
}
