/*
 * Connects a curve editor and three channel switches to FilterCurvetone. Both apply methods build
 * a new filter from the current controls through makeFilter, so no filter state is carried from
 * one run to the next. The switches are stored in the setting table as a bit mask, while the curve
 * goes to the user defaults as text. setupInterface uses m_ui without a check, so loadInterface
 * has to run before it and setupInterface then restores both stores once the signals are wired.
 */
#include "filters/curvetone/CurvetoneFilterControl.h"

#include "app/foundation/SettingTable.h"
#include "app/filter/FilterControl.h"
#include "filters/curvetone/CurveView.h"
#include "filters/curvetone/FilterCurvetone.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/Image.h"
#include "platform/notify/Notification.h"
#include "platform/notify/NotificationCenter.h"

#include "ui_CurvetoneFilter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>
#include <algorithm>

const QString CurvetoneFilterControl::useColorKey = QStringLiteral("CorrUseColor");
const QString CurvetoneFilterControl::curveValuesKey = QStringLiteral("CurvetoneValues");

namespace {
constexpr int curvePoints = 256;
// The sum of the three switch bits, 1 + 2 + 4. It also serves as the answer when no mask is stored
// or the switches don't exist yet.
constexpr int allChannels = 7;
} // namespace

CurvetoneFilterControl::CurvetoneFilterControl() = default;

CurvetoneFilterControl::~CurvetoneFilterControl()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

bool CurvetoneFilterControl::init()
{
    // The base class goes first, so a failed init leaves no observer registered.
    if (!GeneralFilterControl::init())
        return false;
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("VQMWriteDefaults"),
                                                     &CurvetoneFilterControl::writeDefaults);
    return true;
}

QWidget* CurvetoneFilterControl::loadInterface()
{
    auto* view = new QWidget;
    m_ui = std::make_unique<Ui::CurvetoneFilter>();
    m_ui->setupUi(view);
    return view;
}

CurveView* CurvetoneFilterControl::curveView() const
{
    return m_ui ? m_ui->curveView : nullptr;
}

void CurvetoneFilterControl::setupInterface()
{
    switchsColors = new QButtonGroup(m_ui->curveView->parentWidget());
    // QButtonGroup is exclusive by default, which would allow just one channel at a time.
    switchsColors->setExclusive(false);
    // The ids double as bit positions in the mask, so useColorMask and setUseColorMask can loop
    // over 0 to 2.
    switchsColors->addButton(m_ui->switchRed, 0);
    switchsColors->addButton(m_ui->switchGreen, 1);
    switchsColors->addButton(m_ui->switchBlue, 2);
    // This connection must come before the preview's connection to the same signal below. Qt calls
    // slots in the order they were connected, so the preview sees the mask after changedUseColor
    // has corrected it.
    connect(switchsColors, &QButtonGroup::idClicked, this, &CurvetoneFilterControl::changedUseColor);

    // The four shaped buttons carry the bundle's pictures.
    const struct {
        QToolButton* button;
        const char* image;
        bool brightness;
        bool up;
    } shaped[] = {
        {m_ui->buttonBrightnessAdd, "ButtonBrightnessAdd", true, true},
        {m_ui->buttonBrightnessSub, "ButtonBrightnessSub", true, false},
        {m_ui->buttonContrastAdd, "ButtonContrastAdd", false, true},
        {m_ui->buttonContrastSub, "ButtonContrastSub", false, false},
    };
    for (const auto& entry : shaped) {
        // A missing bundle, picture or page isn't an error: the button is still connected below
        // and merely gets no icon here.
        if (Bundle* bundle = filterBundle()) {
            const QString path = bundle->pathForResourceOfType(QString::fromLatin1(entry.image), QStringLiteral("tiff"));
            if (std::unique_ptr<Image> image = path.isEmpty() ? nullptr : Image::imageWithContentsOfFile(path)) {
                if (!image->pages().isEmpty()) {
                    entry.button->setIcon(QIcon(QPixmap::fromImage(image->pages().first()->toQImage())));
                    entry.button->setIconSize(QSize(24, 24));
                }
            }
        }
        // The lambda outlives the local array, so it captures copies of the two flags and not a
        // reference to the entry.
        CurveView* curve = m_ui->curveView;
        const bool brightness = entry.brightness;
        const bool up = entry.up;
        connect(entry.button, &QToolButton::clicked, curve,
                [curve, brightness, up] { brightness ? curve->brightenValues(up) : curve->contrastValues(up); });
    }
    connect(m_ui->buttonReset, &QPushButton::clicked, m_ui->curveView, &CurveView::resetValues);
    connect(m_ui->buttonSmooth, &QPushButton::clicked, m_ui->curveView, &CurveView::slipperyValues);
    connect(m_ui->buttonJitter, &QPushButton::clicked, m_ui->curveView, &CurveView::diffuseValues);

    // The preview follows the curve while it is drawn and reshaped.
    if (FilterControl* panel = myControl) {
        connect(m_ui->curveView, &CurveView::valuesDragged, this, [panel] { panel->refreshPreview(); });
        connect(m_ui->curveView, &CurveView::valuesChanged, this, [panel] { panel->refreshPreview(); });
        connect(switchsColors, &QButtonGroup::idClicked, this, [panel] { panel->refreshPreview(); });
    }

    // Without a panel the table is null, which turns all three channels on.
    readSettingsFromTable(myControl ? myControl->filterSettingsTable() : nullptr);
    readValuesFromDefaultDatabase();
}

void CurvetoneFilterControl::changedDrawType(int type)
{
    if (m_ui)
        m_ui->curveView->setDrawType(type);
}

void CurvetoneFilterControl::readSettingsFromTable(SettingTable* table)
{
    if (!m_ui)
        return;
    // The draw type isn't written to the table, so each read of the settings puts the editor back
    // on the master curve.
    m_ui->curveView->setDrawType(CurveView::Master);
    const int mask = table && table->isKey(useColorKey) ? table->intValueForKey(useColorKey) : allChannels;
    setUseColorMask(mask);
}

void CurvetoneFilterControl::setUseColorMask(int mask)
{
    if (!switchsColors)
        return;
    // Mask 5, for example, switches red and blue on and green off. setChecked doesn't emit
    // idClicked, so restoring a mask doesn't call changedUseColor.
    for (int i = 0; i < 3; ++i)
        switchsColors->button(i)->setChecked((mask >> i) & 1);
}

int CurvetoneFilterControl::useColorMask() const
{
    if (!switchsColors)
        return allChannels;
    int mask = 0;
    for (int i = 0; i < 3; ++i)
        if (switchsColors->button(i)->isChecked())
            mask |= 1 << i;
    return mask;
}

void CurvetoneFilterControl::writeSettingsToTable(SettingTable* table)
{
    // Leaving early keeps the stored mask. Otherwise the fallback 7 from useColorMask would
    // overwrite it.
    if (!interfaceLoaded() || !table)
        return;
    table->setIntValueForKey(useColorMask(), useColorKey);
}

void CurvetoneFilterControl::changedUseColor(int tag)
{
    // The button has already toggled when idClicked arrives, so an unchecked button was just
    // turned off. If only green was on (mask 2), clicking it gives mask 0, and checking it again
    // restores 2.
    QAbstractButton* clicked = switchsColors ? switchsColors->button(tag) : nullptr;
    if (clicked && !clicked->isChecked() && useColorMask() == 0)
        clicked->setChecked(true);
}

void CurvetoneFilterControl::readValuesFromDefaultDatabase()
{
    // This points at the view's own array, which is overwritten in place below; the update() call
    // at the end then requests the repaint.
    int* master = m_ui ? m_ui->curveView->getMasterValues() : nullptr;
    if (!master)
        return;
    const QVariant stored = UserDefaults::standardUserDefaults().objectForKey(curveValuesKey);
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList)
        return;
    const QVariantList list = stored.toList();
    // Checked before the first write, so a short list leaves the whole curve unchanged. Entries
    // after the first 256 are ignored.
    if (list.size() < curvePoints)
        return;
    // toInt gives 0 for text that is not a number, and the clamp limits the rest: "300" becomes
    // 255 and "-4" becomes 0.
    for (int i = 0; i < curvePoints; ++i)
        master[i] = std::clamp(list.at(i).toString().trimmed().toInt(), 0, 255);
    m_ui->curveView->update();
}

void CurvetoneFilterControl::writeDefaults(const Notification& notification)
{
    Q_UNUSED(notification);
    const int* master = m_ui ? m_ui->curveView->getMasterValues() : nullptr;
    if (!master)
        return;
    QStringList texts;
    texts.reserve(curvePoints);
    for (int i = 0; i < curvePoints; ++i)
        texts << QString::number(master[i]);
    UserDefaults::standardUserDefaults().setObjectForKey(texts, curveValuesKey);
}

std::unique_ptr<FilterCurvetone> CurvetoneFilterControl::makeFilter()
{
    auto filter = std::make_unique<FilterCurvetone>();
    filter->init();
    const int* master = m_ui ? m_ui->curveView->getMasterValues() : nullptr;
    const int mask = useColorMask();
    // A switched-off channel passes null and gets the identity table. With mask 6, red stays
    // unchanged, green and blue take the curve, and grey images use the green table, the lowest
    // one set. The filter copies the values, so later edits to the curve don't affect it.
    filter->setValuesRedGreenBlue(mask & 1 ? master : nullptr, mask & 2 ? master : nullptr,
                                  mask & 4 ? master : nullptr);
    return filter;
}

std::unique_ptr<Image> CurvetoneFilterControl::applyFilterTo(const Image* image)
{
    return runFilterOnImage(*makeFilter(), image);
}

std::shared_ptr<BitmapImageRep> CurvetoneFilterControl::applyFilterToRep(const BitmapImageRep* rep)
{
    return runFilterOnRep(*makeFilter(), rep);
}
