#include "filters/equalization/EqualizationFilterControl.h"

#include "app/foundation/BarController.h"
#include "app/foundation/GeneralMethods.h"
#include "app/foundation/SettingTable.h"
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
#include <QSlider>

const QString EqualizationFilterControl::inOutKey = QStringLiteral("HistInOut");
const QString EqualizationFilterControl::scaleKey = QStringLiteral("HistScale");
const QString EqualizationFilterControl::minValKey = QStringLiteral("HistMinVal");
const QString EqualizationFilterControl::maxValKey = QStringLiteral("HistMaxVal");

namespace {
// Below this much data a run ends within a frame or two: the progress panel would only flash.
constexpr qsizetype progressPanelBytes = qsizetype(32) << 20;

void beep()
{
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
    m_ui->diagView->setScaleText(m_ui->scaleText);
    inOutRadio = new QButtonGroup(m_ui->diagView->parentWidget());
    inOutRadio->addButton(m_ui->radioInput, DiagramView::Input);
    inOutRadio->addButton(m_ui->radioOutput, DiagramView::Output);
    inOutRadio->addButton(m_ui->radioBoth, DiagramView::Both);
    connect(inOutRadio, &QButtonGroup::idClicked, this, &EqualizationFilterControl::changedInOutRadio);
    // Only the user's moves are corrected; setting both sliders from code sends nothing back.
    connect(m_ui->sliderMinVal, &QSlider::valueChanged, this, [this] {
        if (!m_ui->sliderMinVal->signalsBlocked())
            changedBoarderSlider(true);
    });
    connect(m_ui->sliderMaxVal, &QSlider::valueChanged, this, [this] {
        if (!m_ui->sliderMaxVal->signalsBlocked())
            changedBoarderSlider(false);
    });
    connect(m_ui->sliderScale, &QSlider::valueChanged, this, &EqualizationFilterControl::changedScaleSlider);
    connect(m_ui->updateButton, &QPushButton::clicked, this, &EqualizationFilterControl::pressedDisplay);
    if (FilterControl* panel = myControl) {
        connect(m_ui->sliderMinVal, &QSlider::sliderReleased, this, [panel] { panel->refreshPreview(); });
        connect(m_ui->sliderMaxVal, &QSlider::sliderReleased, this, [panel] { panel->refreshPreview(); });
        m_ui->updateButton->setEnabled(panel->actualImage() != nullptr);
    }
    readSettingsFromTable(myControl ? myControl->filterSettingsTable() : nullptr);
}

void EqualizationFilterControl::readSettingsFromTable(SettingTable* table)
{
    if (!m_ui)
        return;
    auto read = [table](const QString& key, int fallback) {
        return table && table->isKey(key) ? table->intValueForKey(key) : fallback;
    };
    int inOut = read(inOutKey, 0);
    if (inOut < 0 || inOut > 2)
        inOut = 0;
    int scale = read(scaleKey, 1);
    if (scale < 1 || scale > 6)
        scale = 1;
    int lower = read(minValKey, 0);
    if (lower < 0 || lower > 254)
        lower = 0;
    int upper = read(maxValKey, 255);
    if (upper < 0 || upper > 255)
        upper = 255;
    if (upper < lower)
        upper = lower + 1;
    // A stored upper limit equal to the lower one would leave an empty range.
    if (upper == lower)
        upper = lower + 1;

    inOutRadio->button(inOut)->setChecked(true);
    m_ui->diagView->setDrawType(inOut);
    m_ui->diagView->setScaleValue(scale);
    {
        const QSignalBlocker block(m_ui->sliderScale);
        m_ui->sliderScale->setValue(scale);
    }
    setLimits(lower, upper);
}

void EqualizationFilterControl::writeSettingsToTable(SettingTable* table)
{
    if (!interfaceLoaded() || !table || !m_ui)
        return;
    table->setIntValueForKey(inOutTag(), inOutKey);
    table->setIntValueForKey(m_ui->sliderMinVal->value(), minValKey);
    table->setIntValueForKey(m_ui->sliderMaxVal->value(), maxValKey);
    table->setIntValueForKey(m_ui->sliderScale->value(), scaleKey);
}

void EqualizationFilterControl::setLimits(int lower, int upper)
{
    if (!m_ui)
        return;
    const QSignalBlocker blockMin(m_ui->sliderMinVal);
    const QSignalBlocker blockMax(m_ui->sliderMaxVal);
    m_ui->sliderMinVal->setValue(lower);
    m_ui->textMinVal->setText(QString::number(m_ui->sliderMinVal->value()));
    m_ui->sliderMaxVal->setValue(upper);
    m_ui->textMaxVal->setText(QString::number(m_ui->sliderMaxVal->value()));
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
    return m_ui ? m_ui->sliderScale->value() : 1;
}

int EqualizationFilterControl::inOutTag() const
{
    return inOutRadio ? std::max(0, inOutRadio->checkedId()) : 0;
}

void EqualizationFilterControl::changedBoarderSlider(bool lowerMoved)
{
    if (!m_ui)
        return;
    int lower = m_ui->sliderMinVal->value();
    int upper = m_ui->sliderMaxVal->value();
    if (lowerMoved && lower >= upper)
        upper = lower + 1;
    else if (!lowerMoved && upper <= lower)
        lower = upper - 1;
    // Each slider holds a value within its own range: the lower one at 255 pushes the upper one to
    // 255, whose correction then pulls the lower one back to 254.
    upper = std::min(upper, m_ui->sliderMaxVal->maximum());
    lower = std::max(lower, m_ui->sliderMinVal->minimum());
    if (lower >= upper)
        lower = upper - 1;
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
    if (interfaceLoaded() && m_ui)
        m_ui->updateButton->setEnabled(notification.object() != nullptr);
}

void EqualizationFilterControl::pressedDisplay()
{
    const std::shared_ptr<Image> image = myControl ? myControl->actualImage() : nullptr;
    if (!image || !m_ui) {
        beep();
        return;
    }
    const std::shared_ptr<BitmapImageRep> rep = GeneralMethods::getBitmapRepOfImage(image.get());
    FilterHistogramEqua filter;
    filter.init();
    filter.setMinAndMaxValue(m_ui->sliderMinVal->value(), m_ui->sliderMaxVal->value());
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
    filter->setMinAndMaxValue(lowerLimit(), upperLimit());
    return filter;
}

bool EqualizationFilterControl::startProgress(FilterHistogramEqua* filter, qsizetype bytes)
{
    if (!useBarController || !barController || bytes < progressPanelBytes)
        return false;
    barController->setTitle(progressTitle());
    barController->startBar();
    filter->setBarController(barController);
    return true;
}

void EqualizationFilterControl::endProgress(bool shown, bool stopped)
{
    setRunStopped(stopped);
    if (shown)
        barController->stopBar();
}

std::unique_ptr<Image> EqualizationFilterControl::applyFilterTo(const Image* image)
{
    std::unique_ptr<FilterHistogramEqua> filter = makeFilter();
    const std::shared_ptr<BitmapImageRep> page = GeneralMethods::getBitmapRepOfImage(image);
    const bool shown = startProgress(filter.get(), page ? page->totalBytes() : 0);
    std::unique_ptr<Image> result = filter->filterImage(image);
    endProgress(shown, filter->wasStopped());
    return result;
}

std::shared_ptr<BitmapImageRep> EqualizationFilterControl::applyFilterToRep(const BitmapImageRep* rep)
{
    std::unique_ptr<FilterHistogramEqua> filter = makeFilter();
    const bool shown = startProgress(filter.get(), rep ? rep->totalBytes() : 0);
    std::shared_ptr<BitmapImageRep> result = filter->filterRep(rep);
    endProgress(shown, filter->wasStopped());
    return result;
}
