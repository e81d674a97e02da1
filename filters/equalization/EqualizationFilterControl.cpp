/*
 * Lets the user set a lower and an upper limit for FilterHistogramEqua and look at the histograms
 * in a DiagramView. Applying the filter goes through makeFilter, which takes the limits from the
 * text fields, while pressedDisplay uses a temporary filter to fill the diagram. setLimits writes
 * sliders and texts together, which keeps the two sources in step. Stored settings and slider
 * moves are both corrected before they reach it, so the lower limit stays below the upper one.
 */
#include "filters/equalization/EqualizationFilterControl.h"

#include "app/foundation/GeneralMethods.h"
#include "app/foundation/SettingTable.h"
#include "app/foundation/TGSlider.h"
#include "app/filter/FilterControl.h"
#include "filters/equalization/DiagramView.h"
#include "filters/equalization/FilterHistogramEqua.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/Image.h"
#include "platform/notify/Notification.h"
#include "platform/notify/NotificationCenter.h"

#include "ui_EqualizationFilter.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QRadioButton>

const QString EqualizationFilterControl::inOutKey = QStringLiteral("HistInOut");
const QString EqualizationFilterControl::scaleKey = QStringLiteral("HistScale");
const QString EqualizationFilterControl::minValKey = QStringLiteral("HistMinVal");
const QString EqualizationFilterControl::maxValKey = QStringLiteral("HistMaxVal");

namespace {
int valueOf(const TGSlider* slider)
{
    return qRound(slider->value());
}

void beep()
{
    // Stays silent when there is no application object.
    if (Application* app = Application::shared())
        app->beep();
}
} // namespace

EqualizationFilterControl::EqualizationFilterControl() = default;

EqualizationFilterControl::~EqualizationFilterControl()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

bool EqualizationFilterControl::init()
{
    if (!GeneralFilterControl::init())
        return false;
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("RepControllerActivated"),
                                                     &EqualizationFilterControl::repControllerActivated);
    return true;
}

QWidget* EqualizationFilterControl::loadInterface()
{
    auto* view = new QWidget;
    m_ui = std::make_unique<Ui::EqualizationFilter>();
    m_ui->setupUi(view);
    return view;
}

DiagramView* EqualizationFilterControl::diagramView() const
{
    return m_ui ? m_ui->diagView : nullptr;
}

QWidget* EqualizationFilterControl::updateButton() const
{
    return m_ui ? m_ui->updateButton : nullptr;
}

void EqualizationFilterControl::setupInterface()
{
    // Must come before readSettingsFromTable at the end, because setScaleValue writes the step
    // into this field.
    m_ui->diagView->setScaleText(m_ui->scaleText);
    inOutRadio = new QButtonGroup(m_ui->diagView->parentWidget());
    // The ids are the diagram's draw types, so a clicked id can go straight to setDrawType and is
    // also the number stored in the settings.
    inOutRadio->addButton(m_ui->radioInput, DiagramView::Input);
    inOutRadio->addButton(m_ui->radioOutput, DiagramView::Output);
    inOutRadio->addButton(m_ui->radioBoth, DiagramView::Both);
    connect(inOutRadio, &QButtonGroup::idClicked, this, &EqualizationFilterControl::changedInOutRadio);
    // Only the user's moves are corrected: a slider set from code sends no action.
    connect(m_ui->sliderMinVal, &TGSlider::action, this, [this] { changedBoarderSlider(true); });
    connect(m_ui->sliderMaxVal, &TGSlider::action, this, [this] { changedBoarderSlider(false); });
    connect(m_ui->sliderScale, &TGSlider::action, this, [this](double step) { changedScaleSlider(qRound(step)); });
    connect(m_ui->updateButton, &QPushButton::clicked, this, &EqualizationFilterControl::pressedDisplay);
    if (FilterControl* panel = myControl) {
        // Connected after the correcting slots above, and Qt keeps that order. The preview's
        // filter reads the text fields, so in the reverse order it would still use the limits from
        // before the move.
        connect(m_ui->sliderMinVal, &TGSlider::action, this, [panel] { panel->refreshPreview(); });
        connect(m_ui->sliderMaxVal, &TGSlider::action, this, [panel] { panel->refreshPreview(); });
        // Sets the starting state only; repControllerActivated changes it afterwards.
        m_ui->updateButton->setEnabled(panel->actualImage() != nullptr);
    }
    readSettingsFromTable(myControl ? myControl->filterSettingsTable() : nullptr);
}

void EqualizationFilterControl::readSettingsFromTable(SettingTable* table)
{
    if (!m_ui)
        return;
    // A null table or a missing key gives the fallback, so the first use starts with the full
    // range 0 to 255.
    auto read = [table](const QString& key, int fallback) {
        return table && table->isKey(key) ? table->intValueForKey(key) : fallback;
    };
    int inOut = read(inOutKey, 0);
    if (inOut < 0 || inOut > 2)
        inOut = 0;
    int scale = read(scaleKey, 1);
    if (scale < 1 || scale > 6)
        scale = 1;
    // The lower limit stops at 254 so that lower + 1, used below, is never more than 255.
    int lower = read(minValKey, 0);
    if (lower < 0 || lower > 254)
        lower = 0;
    int upper = read(maxValKey, 255);
    if (upper < 0 || upper > 255)
        upper = 255;
    // Each limit has been checked on its own, but the pair may still be reversed: a stored 200 and
    // 100 become 200 and 201.
    if (upper < lower)
        upper = lower + 1;
    // A stored upper limit equal to the lower one would leave an empty range.
    if (upper == lower)
        upper = lower + 1;

    inOutRadio->button(inOut)->setChecked(true);
    // Checking a radio button from code emits no idClicked, so the diagram has to be told
    // separately. The same holds for the scale slider below.
    m_ui->diagView->setDrawType(inOut);
    m_ui->diagView->setScaleValue(scale);
    m_ui->sliderScale->setValue(scale);
    setLimits(lower, upper);
}

void EqualizationFilterControl::writeSettingsToTable(SettingTable* table)
{
    // Returning here leaves the stored values untouched while there are no controls to read.
    if (!interfaceLoaded() || !table || !m_ui)
        return;
    table->setIntValueForKey(inOutTag(), inOutKey);
    table->setIntValueForKey(valueOf(m_ui->sliderMinVal), minValKey);
    table->setIntValueForKey(valueOf(m_ui->sliderMaxVal), maxValKey);
    table->setIntValueForKey(valueOf(m_ui->sliderScale), scaleKey);
}

void EqualizationFilterControl::setLimits(int lower, int upper)
{
    if (!m_ui)
        return;
    m_ui->sliderMinVal->setValue(lower);
    // The text is taken from the slider after the set, so it shows the value the slider accepted
    // and not the one requested.
    m_ui->textMinVal->setText(QString::number(valueOf(m_ui->sliderMinVal)));
    m_ui->sliderMaxVal->setValue(upper);
    m_ui->textMaxVal->setText(QString::number(valueOf(m_ui->sliderMaxVal)));
}

int EqualizationFilterControl::lowerLimit() const
{
    return m_ui ? m_ui->textMinVal->text().toInt() : 0;
}

int EqualizationFilterControl::upperLimit() const
{
    return m_ui ? m_ui->textMaxVal->text().toInt() : 255;
}

int EqualizationFilterControl::scaleStep() const
{
    return m_ui ? valueOf(m_ui->sliderScale) : 1;
}

int EqualizationFilterControl::inOutTag() const
{
    // checkedId is -1 when no button is checked, which becomes 0, the input histogram.
    return inOutRadio ? std::max(0, inOutRadio->checkedId()) : 0;
}

void EqualizationFilterControl::changedBoarderSlider(bool lowerMoved)
{
    if (!m_ui)
        return;
    int lower = valueOf(m_ui->sliderMinVal);
    int upper = valueOf(m_ui->sliderMaxVal);
    // The slider being moved wins and pushes the other: lower moved to 120 with upper at 100 gives
    // 120 and 121, while upper moved to 50 with lower at 80 gives 49 and 50.
    if (lowerMoved && lower >= upper)
        upper = lower + 1;
    else if (!lowerMoved && upper <= lower)
        lower = upper - 1;
    // Each slider holds a value within its own range: the lower one at 255 pushes the upper one to
    // 255, whose correction then pulls the lower one back to 254.
    upper = std::min(upper, qRound(m_ui->sliderMaxVal->maximum()));
    lower = std::max(lower, qRound(m_ui->sliderMinVal->minimum()));
    if (lower >= upper)
        lower = upper - 1;
    // Covers the upper slider pulled to 0: lower becomes -1, is raised to a slider minimum of 0,
    // and drops to -1 again because it equals upper. The pair then ends as 0 and 1.
    if (lower < 0) {
        lower = 0;
        upper = 1;
    }
    setLimits(lower, upper);
}

void EqualizationFilterControl::changedInOutRadio(int tag)
{
    if (m_ui)
        m_ui->diagView->setDrawType(tag);
}

void EqualizationFilterControl::changedScaleSlider(int step)
{
    if (m_ui)
        m_ui->diagView->setScaleValue(step);
}

void EqualizationFilterControl::repControllerActivated(const Notification& notification)
{
    // A notification without an object disables the button, since the histogram needs an active
    // image. The interface may not be loaded yet when the notification arrives.
    if (interfaceLoaded() && m_ui)
        m_ui->updateButton->setEnabled(notification.object() != nullptr);
}

void EqualizationFilterControl::pressedDisplay()
{
    // Holding the shared pointer for the whole method keeps the image alive while its bitmap is
    // being counted.
    const std::shared_ptr<Image> image = myControl ? myControl->actualImage() : nullptr;
    if (!image || !m_ui) {
        beep();
        return;
    }
    const std::shared_ptr<BitmapImageRep> rep = GeneralMethods::getBitmapRepOfImage(image.get());
    FilterHistogramEqua filter;
    filter.init();
    // Reads the sliders and not the texts as makeFilter does; setLimits has given both the same
    // values.
    filter.setMinAndMaxValue(valueOf(m_ui->sliderMinVal), valueOf(m_ui->sliderMaxVal));
    if (!filter.setValuesForToView(rep.get(), m_ui->diagView)) {
        beep();
        // The beep alone does not say why the graph stayed empty.
        AlertPanel::run(QCoreApplication::applicationName(),
                        Bundle::localizedString(QStringLiteral("Datatype not supported !")), QString());
    }
}

std::unique_ptr<FilterHistogramEqua> EqualizationFilterControl::makeFilter()
{
    auto filter = std::make_unique<FilterHistogramEqua>();
    filter->init();
    // Before the interface is loaded the two getters return 0 and 255, so the filter gets the full
    // range.
    filter->setMinAndMaxValue(lowerLimit(), upperLimit());
    return filter;
}

std::unique_ptr<Image> EqualizationFilterControl::applyFilterTo(const Image* image)
{
    return runFilterOnImage(*makeFilter(), image);
}

std::shared_ptr<BitmapImageRep> EqualizationFilterControl::applyFilterToRep(const BitmapImageRep* rep)
{
    return runFilterOnRep(*makeFilter(), rep);
}
