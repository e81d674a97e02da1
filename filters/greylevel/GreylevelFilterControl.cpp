/*
 * Connects the black- and white-point controls to one filter object, which is the only holder of
 * the current points. Settings, slider moves and measuring all write to the filter first;
 * showPoints() then copies its corrected values back to the widgets, and user changes end with a
 * preview refresh. init() must come before the other steps, because they use the filter without
 * checking for it. The widgets exist only after loadInterface(), so methods that can be called
 * earlier test for them.
 */
#include "filters/greylevel/GreylevelFilterControl.h"

#include "app/filter/FilterControl.h"
#include "app/foundation/GeneralMethods.h"
#include "app/foundation/SettingTable.h"
#include "app/foundation/TGSlider.h"
#include "filters/greylevel/FilterGreylevel.h"
#include "filters/greylevel/LineView.h"
#include "platform/app/Application.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"
#include "platform/notify/Notification.h"
#include "platform/notify/NotificationCenter.h"
#include "ui_GreylevelFilter.h"

#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

const QString GreylevelFilterControl::minValKey = QStringLiteral("BWMinVal");
const QString GreylevelFilterControl::maxValKey = QStringLiteral("BWMaxVal");

namespace {
int valueOf(const TGSlider* slider)
{
    // The slider's value is rounded to the nearest whole tone, since the filter's points are
    // integers.
    return qRound(slider->value());
}
} // namespace

GreylevelFilterControl::GreylevelFilterControl() = default;

GreylevelFilterControl::~GreylevelFilterControl()
{
    // The notification centre was given this object in init(); it must not call it once it is
    // gone.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

bool GreylevelFilterControl::init()
{
    if (!GeneralFilterControl::init())
        return false;
    // A repeated init() keeps the existing filter with its points and does not register the
    // observer a second time.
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
    // m_ui only points to the widgets; they are children of view and are deleted with it.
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
    setSliderTrackImage(m_ui->sliderMinVal, Image::imageNamed(QStringLiteral("ImageShadow")));
    setSliderTrackImage(m_ui->sliderMaxVal, Image::imageNamed(QStringLiteral("ImageHighLight")));
    connect(m_ui->sliderMinVal, &TGSlider::action, this, [this] { changedSlider(true); });
    connect(m_ui->sliderMaxVal, &TGSlider::action, this, [this] { changedSlider(false); });
    connect(m_ui->updateButton, &QPushButton::clicked, this, &GreylevelFilterControl::pressedCalculate);
    // Sets the state for the moment of loading; repControllerActivated() keeps it up to date from
    // then on.
    m_ui->updateButton->setEnabled(myControl && myControl->actualImage());
    // Comes last because it fills the widgets; without a control it receives null and shows 0 and
    // 255.
    readSettingsFromTable(myControl ? myControl->filterSettingsTable() : nullptr);
}

void GreylevelFilterControl::showPoints()
{
    if (!m_ui)
        return;
    // Read back from the filter, not from the caller's numbers, so the widgets show the points
    // after correction.
    const int black = myFilter->minFilterValue();
    const int white = myFilter->maxFilterValue();
    m_ui->sliderMinVal->setValue(black);
    m_ui->sliderMaxVal->setValue(white);
    m_ui->textMinVal->setText(QString::number(black));
    m_ui->textMaxVal->setText(QString::number(white));
    m_ui->lineView->setMinAndMaxValue(black, white);
}

void GreylevelFilterControl::readSettingsFromTable(SettingTable* table)
{
    // Each key falls back on its own, so a table with only one of them still works. A stored pair
    // of 200 and 100 comes out of the filter as 200 and 200.
    const int black = table && table->isKey(minValKey) ? table->intValueForKey(minValKey) : 0;
    const int white = table && table->isKey(maxValKey) ? table->intValueForKey(maxValKey) : 255;
    myFilter->setMinAndMaxValue(black, white);
    showPoints();
}

void GreylevelFilterControl::writeSettingsToTable(SettingTable* table)
{
    // Until the interface has been loaded the filter has not taken over the stored points; writing
    // then would replace them with its defaults.
    if (!interfaceLoaded() || !table)
        return;
    table->setIntValueForKey(myFilter->minFilterValue(), minValKey);
    table->setIntValueForKey(myFilter->maxFilterValue(), maxValKey);
}

void GreylevelFilterControl::changedSlider(bool blackMoved)
{
    if (!m_ui)
        return;
    int black = valueOf(m_ui->sliderMinVal);
    int white = valueOf(m_ui->sliderMaxVal);
    // The slider being moved wins: black moved to 180 with white at 120 puts both at 180, white
    // moved to 60 with black at 90 puts both at 60. Left to setMinAndMaxValue(), white would be
    // lifted back to black in the second case.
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
    // The shared pointers keep the image and its bitmap alive until measuring is done.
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
    // The observer is registered in init(), so a notification can arrive before there is a button.
    // One without an object disables measuring.
    if (interfaceLoaded() && m_ui)
        m_ui->updateButton->setEnabled(notification.object() != nullptr);
}

std::unique_ptr<Image> GreylevelFilterControl::applyFilterTo(const Image* image)
{
    // Runs with the points the filter holds at that moment, the same ones the controls show; no
    // settings are read here.
    return runFilterOnImage(*myFilter, image);
}

std::shared_ptr<BitmapImageRep> GreylevelFilterControl::applyFilterToRep(const BitmapImageRep* rep)
{
    return runFilterOnRep(*myFilter, rep);
}
