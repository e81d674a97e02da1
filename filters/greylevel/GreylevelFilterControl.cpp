#include "filters/greylevel/GreylevelFilterControl.h"

#include "app/filter/FilterControl.h"
#include "app/foundation/BarController.h"
#include "app/foundation/GeneralMethods.h"
#include "app/foundation/SettingTable.h"
#include "filters/greylevel/FilterGreylevel.h"
#include "app/foundation/TrackSlider.h"
#include "filters/greylevel/LineView.h"
#include "platform/app/Application.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"
#include "platform/notify/Notification.h"
#include "platform/notify/NotificationCenter.h"
#include "ui_GreylevelFilter.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

const QString GreylevelFilterControl::minValKey = QStringLiteral("BWMinVal");
const QString GreylevelFilterControl::maxValKey = QStringLiteral("BWMaxVal");

namespace {
// Below this much data a run ends within a frame or two: the progress panel would only flash.
constexpr qsizetype progressPanelBytes = qsizetype(32) << 20;
// The track picture leaves room for the knob at either end.
constexpr qreal sliderImageInset = 36.0;

void setTrackImage(TrackSlider* slider, const QString& name)
{
    const std::shared_ptr<Image> image = Image::imageNamed(name);
    if (!image)
        return;
    QSizeF size(std::max(slider->minimumWidth(), slider->sizeHint().width()), slider->sizeHint().height());
    size.setWidth(size.width() - sliderImageInset);
    if (size.width() <= 0.0 || size.height() <= 0.0)
        return;
    slider->setImage(GeneralMethods::setSliderImageToSize(image, size));
}
} // namespace

GreylevelFilterControl::GreylevelFilterControl() = default;

GreylevelFilterControl::~GreylevelFilterControl()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

bool GreylevelFilterControl::init()
{
    if (!GeneralFilterControl::init())
        return false;
    if (!myFilter) {
        myFilter = std::make_unique<FilterGreylevel>();
        myFilter->init();
        NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("RepControllerActivated"),
                                                         &GreylevelFilterControl::repControllerActivated);
    }
    return true;
}

QWidget* GreylevelFilterControl::loadInterface()
{
    auto* view = new QWidget;
    m_ui = std::make_unique<Ui::GreylevelFilter>();
    m_ui->setupUi(view);
    return view;
}

LineView* GreylevelFilterControl::lineView() const
{
    return m_ui ? m_ui->lineView : nullptr;
}

void GreylevelFilterControl::setupInterface()
{
    setTrackImage(m_ui->sliderMinVal, QStringLiteral("ImageShadow"));
    setTrackImage(m_ui->sliderMaxVal, QStringLiteral("ImageHighLight"));
    connect(m_ui->sliderMinVal, &QSlider::valueChanged, this, [this] { changedSlider(true); });
    connect(m_ui->sliderMaxVal, &QSlider::valueChanged, this, [this] { changedSlider(false); });
    connect(m_ui->updateButton, &QPushButton::clicked, this, &GreylevelFilterControl::pressedCalculate);
    m_ui->updateButton->setEnabled(myControl && myControl->actualImage());
    readSettingsFromTable(myControl ? myControl->filterSettingsTable() : nullptr);
}

void GreylevelFilterControl::showPoints()
{
    if (!m_ui)
        return;
    const int black = myFilter->minFilterValue();
    const int white = myFilter->maxFilterValue();
    {
        const QSignalBlocker blockMin(m_ui->sliderMinVal);
        const QSignalBlocker blockMax(m_ui->sliderMaxVal);
        m_ui->sliderMinVal->setValue(black);
        m_ui->sliderMaxVal->setValue(white);
    }
    m_ui->textMinVal->setText(QString::number(black));
    m_ui->textMaxVal->setText(QString::number(white));
    m_ui->lineView->setMinAndMaxValue(black, white);
}

void GreylevelFilterControl::readSettingsFromTable(SettingTable* table)
{
    const int black = table && table->isKey(minValKey) ? table->intValueForKey(minValKey) : 0;
    const int white = table && table->isKey(maxValKey) ? table->intValueForKey(maxValKey) : 255;
    myFilter->setMinAndMaxValue(black, white);
    showPoints();
}

void GreylevelFilterControl::writeSettingsToTable(SettingTable* table)
{
    if (!interfaceLoaded() || !table)
        return;
    table->setIntValueForKey(myFilter->minFilterValue(), minValKey);
    table->setIntValueForKey(myFilter->maxFilterValue(), maxValKey);
}

void GreylevelFilterControl::changedSlider(bool blackMoved)
{
    if (!m_ui)
        return;
    int black = m_ui->sliderMinVal->value();
    int white = m_ui->sliderMaxVal->value();
    if (blackMoved && black > white)
        white = black;
    if (!blackMoved && white < black)
        black = white;
    myFilter->setMinAndMaxValue(black, white);
    showPoints();
    if (myControl)
        myControl->refreshPreview();
}

void GreylevelFilterControl::pressedCalculate()
{
    const std::shared_ptr<Image> image = myControl ? myControl->actualImage() : nullptr;
    const std::shared_ptr<BitmapImageRep> rep =
        image ? GeneralMethods::getBitmapRepOfImage(image.get()) : nullptr;
    if (!rep || !myFilter->calcValuesFor(rep.get())) {
        Application::shared()->beep();
        return;
    }
    showPoints();
    if (myControl)
        myControl->refreshPreview();
}

void GreylevelFilterControl::repControllerActivated(const Notification& notification)
{
    if (interfaceLoaded() && m_ui)
        m_ui->updateButton->setEnabled(notification.object() != nullptr);
}

bool GreylevelFilterControl::startProgress(qsizetype bytes)
{
    if (!useBarController || !barController || bytes < progressPanelBytes)
        return false;
    barController->setTitle(progressTitle());
    barController->startBar();
    myFilter->setBarController(barController);
    return true;
}

void GreylevelFilterControl::endProgress(bool shown)
{
    setRunStopped(myFilter->wasStopped());
    myFilter->setBarController(nullptr);
    if (shown)
        barController->stopBar();
}

std::unique_ptr<Image> GreylevelFilterControl::applyFilterTo(const Image* image)
{
    const std::shared_ptr<BitmapImageRep> page = GeneralMethods::getBitmapRepOfImage(image);
    const bool shown = startProgress(page ? page->totalBytes() : 0);
    std::unique_ptr<Image> result = myFilter->filterImage(image);
    endProgress(shown);
    return result;
}

std::shared_ptr<BitmapImageRep> GreylevelFilterControl::applyFilterToRep(const BitmapImageRep* rep)
{
    const bool shown = startProgress(rep ? rep->totalBytes() : 0);
    std::shared_ptr<BitmapImageRep> result = myFilter->filterRep(rep);
    endProgress(shown);
    return result;
}
