#include "app/mainwindow/GeneralSettingController.h"

#include "app/foundation/GeneralMethods.h"
#include "app/foundation/SettingTable.h"
#include "app/mainwindow/RectMath.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "platform/app/AlertPanel.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/NumberText.h"
#include "ui_GeneralSetting.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QEvent>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QWidget>
#include <cmath>
#include <cstdlib>

namespace {

// The resolution table of scanners without a list of their own. The first and the last entry
// only bound it; the entries between are offered when they lie within the scanner's limits.
constexpr int ResolutionTable[] = {1,   10,  30,  50,  72,   100,  150,  200,
                                   300, 400, 600, 800, 1000, 1500, 2000, 100000};
constexpr int FirstOfferedEntry = 1;
constexpr int LastOfferedEntry = 14;

// The largest number the resolution field lets the user type; anything above the scanner's
// maximum is refused anyway.
constexpr int MaxTypedResolution = 999999;

// Paper sizes in inches, and the same in hundredths of an inch for matching a rectangle.
constexpr float A4Width = 8.26f;
constexpr float A4Height = 11.69f;
constexpr float A5Width = 5.83f;
constexpr float A5Height = 8.26f;
constexpr float LetterWidth = 8.5f;
constexpr float LetterHeight = 11.0f;
constexpr float HundredthsPerInch = 100.0f;
constexpr float RoundingOffset = 0.5f;

// Conversions of the size fields.
constexpr float CentimetresPerInch = 2.54f;
constexpr float InchesPerCentimetre = 0.393701f;
constexpr float PointsPerInch = 72.0f;
constexpr int InchDecimals = 2;
constexpr int CentimetreDecimals = 1;
constexpr int PointDecimals = 0;
constexpr int OtherUnitDecimals = 0;

// Typed origins and sizes: the smallest size, how close to the far edge an origin may come before
// it is moved back, and where it is moved to (that far before the edge).
constexpr float MinimumSize = 0.05f;
constexpr float EdgeMargin = 0.05f;
constexpr float EdgeStepBack = 1.0f;

// Size field indexes (row × 2 + column).
constexpr int FieldX = 0;
constexpr int FieldY = 1;
constexpr int FieldWidth = 2;
constexpr int FieldHeight = 3;

// Items of the paper-size pop-up whose titles are localized.
constexpr int AllItem = 3;
constexpr int CustomItem = 4;

const QString A4Title = QStringLiteral("A4");
const QString A5Title = QStringLiteral("A5");
const QString LetterTitle = QStringLiteral("Letter");

QString allTitle()
{
    return Bundle::localizedString(QStringLiteral("All"));
}

QString customTitle()
{
    return Bundle::localizedString(QStringLiteral("Custom"));
}

// Selects the item with that title; a title the pop-up does not hold selects nothing, so that no
// stray item can ever be chosen.
void selectTitle(QComboBox* popUp, const QString& title)
{
    popUp->setCurrentIndex(popUp->findText(title, Qt::MatchExactly));
}

int hundredths(float value)
{
    return int(std::trunc(value * HundredthsPerInch + RoundingOffset));
}

} // namespace

GeneralSettingController::GeneralSettingController()
{
    auto view = new QWidget;
    Ui::GeneralSetting ui;
    ui.setupUi(view);
    myWindow = view;
    modeButton = ui.modeButton;
    resolutionButton = ui.resolutionButton;
    resolutionTextField = ui.resolutionTextField;
    selectionSizeField = {ui.selectionSizeX, ui.selectionSizeY, ui.selectionSizeWidth,
                          ui.selectionSizeHeight};
    sizePopUp = ui.sizePopUp;
    bppTextField = ui.bppTextField;
    unitsTextField = ui.unitsTextField;

    // The interface file's texts are the keys of the string table.
    view->setWindowTitle(Bundle::localizedString(view->windowTitle()));
    for (QLabel* label :
         {ui.modeLabel, ui.resolutionLabel, ui.dpiLabel, ui.paperLabel, ui.originLabel, ui.sizeLabel})
        label->setText(Bundle::localizedString(label->text()));
    for (QWidget* widget : view->findChildren<QWidget*>()) {
        if (!widget->toolTip().isEmpty())
            widget->setToolTip(Bundle::localizedString(widget->toolTip()));
    }
    // "A4", "A5" and "Letter" are names, not words: they stay as written.
    sizePopUp->setItemText(AllItem, allTitle());
    sizePopUp->setItemText(CustomItem, customTitle());

    // Limits are applied when a value is taken; the validators only keep out what is no number.
    resolutionTextField->setValidator(new QIntValidator(0, MaxTypedResolution, resolutionTextField));
    for (QLineEdit* field : selectionSizeField) {
        auto validator = new QDoubleValidator(field);
        validator->setNotation(QDoubleValidator::StandardNotation);
        validator->setLocale(QLocale::c()); // the fields are written with a point
        field->setValidator(validator);
    }

    connect(modeButton, &QComboBox::activated, this, &GeneralSettingController::changedMode);
    connect(resolutionButton, &QComboBox::activated, this, &GeneralSettingController::changedResolution);
    connect(sizePopUp, &QComboBox::activated, this, &GeneralSettingController::changedSizePopUp);
    connectTextField(resolutionTextField, &GeneralSettingController::changedResolutionText);
    for (QLineEdit* field : selectionSizeField)
        connectTextField(field, &GeneralSettingController::changedSizeText);

    settingUnitsChangedTo(m_settingUnits);
    resolutionTextField->setText(QString::number(m_resolution));
}

GeneralSettingController::~GeneralSettingController()
{
    if (!myWindow)
        return;
    // The fields lose the focus as they go: nothing of this controller may run then.
    resolutionTextField->removeEventFilter(this);
    for (QLineEdit* field : selectionSizeField)
        field->removeEventFilter(this);
    delete myWindow.data();
}

void GeneralSettingController::connectTextField(QLineEdit* field, void (GeneralSettingController::*action)())
{
    // Only an edit by the user ends in the action: leaving or confirming a field that was merely
    // visited must not turn the shown, rounded values into a new rectangle.
    connect(field, &QLineEdit::editingFinished, this, [this, field, action] {
        if (!field->isModified())
            return;
        field->setModified(false);
        (this->*action)();
    });
    field->installEventFilter(this);
}

bool GeneralSettingController::eventFilter(QObject* watched, QEvent* event)
{
    // A field left empty or half-typed (a lone "-") never ends its editing: show its value again.
    if (event->type() == QEvent::FocusOut) {
        auto field = qobject_cast<QLineEdit*>(watched);
        if (field && !field->hasAcceptableInput()) {
            if (field == resolutionTextField)
                resolutionTextField->setText(QString::number(m_resolution));
            else
                setSizeRectText(m_shownRect);
        }
    }
    return QObject::eventFilter(watched, event);
}

void GeneralSettingController::setup()
{
    AppController* app = AppController::applicationDelegate();
    setupForScanController(app ? app->scanController() : nullptr);
}

void GeneralSettingController::setupForScanController(GeneralScanController* controller)
{
    theScanController = controller;
    setupPopups();
}

void GeneralSettingController::setupPopups()
{
    modeButton->clear();
    resolutionButton->clear();
    m_resolutionValues.clear();
    if (!theScanController)
        return;

    modeButton->addItems(theScanController->scanModeNames());
    setScanMode(0);

    const int minimum = theScanController->minResolution();
    const int maximum = theScanController->maxResolution();
    const std::optional<QList<int>> driverList = theScanController->resolutionValues();
    if (driverList) {
        for (int value : *driverList) {
            if (value >= minimum && value <= maximum)
                m_resolutionValues.append(value);
        }
    } else {
        m_resolutionValues.append(minimum);
        for (int i = FirstOfferedEntry; i <= LastOfferedEntry; ++i) {
            const int entry = ResolutionTable[i];
            if (entry >= maximum)
                break;
            if (entry > minimum)
                m_resolutionValues.append(entry);
        }
        if (maximum != minimum) // a scanner with one resolution offers it once
            m_resolutionValues.append(maximum);
    }

    for (int value : m_resolutionValues)
        resolutionButton->addItem(QString::number(value));
    if (theScanController->allowsCustomResolution())
        resolutionButton->addItem(customTitle());

    // With a driver list the middle entry; otherwise 72 dpi, kept within the scanner's limits.
    if (driverList && !m_resolutionValues.isEmpty())
        m_resolution = m_resolutionValues.at(m_resolutionValues.size() / 2);
    else
        m_resolution = std::max(minimum, std::min(initialResolution, maximum));
    showResolutionTitle(m_resolution);
    resolutionTextField->setText(QString::number(m_resolution));
}

QWidget* GeneralSettingController::customView() const
{
    return myWindow.data();
}

bool GeneralSettingController::setDelegate(GeneralSettingDelegate* newDelegate)
{
    if (!newDelegate)
        return false;
    m_delegate = newDelegate;
    return true;
}

QSizeF GeneralSettingController::bedSize() const
{
    return theScanController ? theScanController->getMaxScanSize() : QSizeF();
}

void GeneralSettingController::reloadFromTable(SettingTable& table)
{
    if (!theScanController)
        return;

    int mode = table.intValueForKey(QStringLiteral("Mode"));
    if (mode < 0)
        mode = 0;
    if (mode > theScanController->maxScanMode())
        mode = theScanController->maxScanMode();
    setScanMode(mode);
    m_delegate->scanModeChanged(mode);

    const QString resKey = QStringLiteral("Res");
    int dpi = table.isKey(resKey) ? table.intValueForKey(resKey) : initialResolution;
    dpi = std::max(dpi, theScanController->minResolution());
    dpi = std::min(dpi, theScanController->maxResolution());
    setResolution(dpi);
    m_delegate->resolutionChanged(m_resolution);

    // Stored tables may have been edited by hand: a value that is no number counts as out of range.
    const QSizeF bed = bedSize();
    const float maxW = float(bed.width());
    const float maxH = float(bed.height());
    float x = table.floatValueForKey(QStringLiteral("Xofs"));
    float y = table.floatValueForKey(QStringLiteral("Yofs"));
    float width = table.floatValueForKey(QStringLiteral("Wdt"));
    float height = table.floatValueForKey(QStringLiteral("Hgt"));
    if (!std::isfinite(x) || x >= maxW || x < 0.0f)
        x = 0.0f;
    if (!std::isfinite(y) || y >= maxH || y < 0.0f)
        y = 0.0f;
    if (!std::isfinite(width) || x + width >= maxW || width <= 0.0f)
        width = maxW - x;
    if (!std::isfinite(height) || y + height >= maxH || height <= 0.0f)
        height = maxH - y;
    QRectF rect(x, y, width, height);
    setScanRect(rect);
    m_delegate->scanWindowRectChanged(rect);
}

void GeneralSettingController::setScanMode(int mode)
{
    if (!theScanController || mode < 0 || mode >= modeButton->count())
        return;
    modeButton->setCurrentIndex(mode);
    bppTextField->setText(AlertPanel::formatMessage(Bundle::localizedString(QStringLiteral("%d bit")),
                                                    {theScanController->bitsPerPixelForMode(mode)}));
}

void GeneralSettingController::showResolutionTitle(int dpi)
{
    if (m_resolutionValues.contains(dpi))
        selectTitle(resolutionButton, QString::number(dpi));
    else if (theScanController && theScanController->allowsCustomResolution())
        selectTitle(resolutionButton, customTitle());
    else
        resolutionButton->setCurrentIndex(-1);
}

void GeneralSettingController::setResolution(int dpi)
{
    if (!theScanController || dpi > theScanController->maxResolution() ||
        dpi < theScanController->minResolution()) {
        resolutionTextField->setText(QString::number(m_resolution));
        return;
    }
    if (!m_resolutionValues.contains(dpi) && !theScanController->allowsCustomResolution() &&
        !m_resolutionValues.isEmpty()) {
        // The nearest offered value: walk up while the next one is strictly closer.
        int nearest = m_resolutionValues.first();
        for (qsizetype i = 1; i < m_resolutionValues.size() &&
                              std::abs(m_resolutionValues.at(i) - dpi) < std::abs(nearest - dpi);
             ++i)
            nearest = m_resolutionValues.at(i);
        dpi = nearest;
    }
    showResolutionTitle(dpi);
    resolutionTextField->setText(QString::number(dpi));
    m_resolution = dpi;
}

void GeneralSettingController::setScanRect(const QRectF& inches)
{
    setSizeRectText(inches);

    const int width = hundredths(float(inches.width()));
    const int height = hundredths(float(inches.height()));
    const QSizeF bed = bedSize();
    QString title;
    if (width == hundredths(A4Width) && height == hundredths(A4Height))
        title = A4Title;
    else if (width == hundredths(A5Width) && height == hundredths(A5Height))
        title = A5Title;
    else if (width == hundredths(LetterWidth) && height == hundredths(LetterHeight))
        title = LetterTitle;
    else if (width == hundredths(float(bed.width())) && height == hundredths(float(bed.height())))
        title = allTitle();
    else
        title = customTitle();
    selectTitle(sizePopUp, title);
}

void GeneralSettingController::setSizeRectText(const QRectF& inches)
{
    m_shownRect = inches;
    float factor = 1.0f;
    int decimals = OtherUnitDecimals;
    switch (m_settingUnits) {
    case UnitInch:
        decimals = InchDecimals;
        break;
    case UnitCentimetre:
        factor = CentimetresPerInch;
        decimals = CentimetreDecimals;
        break;
    case UnitPoint:
        factor = PointsPerInch;
        decimals = PointDecimals;
        break;
    default:
        break;
    }
    QRectF shown = inches;
    rectMul(shown, factor);
    const float values[] = {float(shown.x()), float(shown.y()), float(shown.width()), float(shown.height())};
    for (int i = FieldX; i <= FieldHeight; ++i)
        GeneralMethods::setFloatValueForTextFieldWithPres(values[i], selectionSizeField[i], decimals);
}

void GeneralSettingController::settingUnitsChangedTo(int unit)
{
    m_settingUnits = unit;
    QString name;
    switch (unit) {
    case UnitInch:
        name = Bundle::localizedString(QStringLiteral("inch"));
        break;
    case UnitCentimetre:
        name = Bundle::localizedString(QStringLiteral("cm"));
        break;
    case UnitPoint:
        name = Bundle::localizedString(QStringLiteral("points"));
        break;
    default:
        break;
    }
    unitsTextField->setText(name);
}

void GeneralSettingController::setEnabled(bool flag)
{
    modeButton->setEnabled(flag);
    resolutionButton->setEnabled(flag);
    resolutionTextField->setEnabled(flag);
    sizePopUp->setEnabled(flag);
    for (QLineEdit* field : selectionSizeField)
        field->setEnabled(flag);
    bppTextField->setEnabled(flag);
}

bool GeneralSettingController::isEnabled() const
{
    return modeButton->isEnabledTo(myWindow.data());
}

void GeneralSettingController::changedMode()
{
    const int mode = modeButton->currentIndex();
    if (mode < 0)
        return;
    setScanMode(mode);
    m_delegate->scanModeChanged(mode);
}

void GeneralSettingController::changedResolution()
{
    const int index = resolutionButton->currentIndex();
    // The "Custom" item: the user types the value into the field.
    if (index < 0 || index >= m_resolutionValues.size())
        return;
    m_resolution = m_resolutionValues.at(index);
    resolutionTextField->setText(QString::number(m_resolution));
    m_delegate->resolutionChanged(m_resolution);
}

void GeneralSettingController::changedResolutionText()
{
    setResolution(NumberText::leadingInt(resolutionTextField->text()));
    m_delegate->resolutionChanged(m_resolution);
}

void GeneralSettingController::changedSizePopUp()
{
    const QString title = sizePopUp->currentText();
    QRectF rect;
    if (title == A4Title)
        rect = QRectF(0.0, 0.0, A4Width, A4Height);
    else if (title == A5Title)
        rect = QRectF(0.0, 0.0, A5Width, A5Height);
    else if (title == LetterTitle)
        rect = QRectF(0.0, 0.0, LetterWidth, LetterHeight);
    else if (title == allTitle() && theScanController)
        rect = QRectF(QPointF(0.0, 0.0), bedSize());
    else
        return;
    m_delegate->scanWindowRectChanged(rect);
    setSizeRectText(rect);
}

void GeneralSettingController::changedSizeText()
{
    if (!theScanController)
        return;

    float values[FieldHeight + 1];
    for (int i = FieldX; i <= FieldHeight; ++i) {
        const float value = NumberText::leadingFloat(selectionSizeField[i]->text());
        values[i] = std::isnan(value) ? 0.0f : value;
    }
    QRectF rect(values[FieldX], values[FieldY], values[FieldWidth], values[FieldHeight]);
    rectRound(rect);
    if (m_settingUnits == UnitCentimetre)
        rectMul(rect, InchesPerCentimetre);
    else if (m_settingUnits == UnitPoint)
        rectMul(rect, 1.0f / PointsPerInch);

    const QSizeF bed = bedSize();
    const float maxW = float(bed.width());
    const float maxH = float(bed.height());
    float x = float(rect.x());
    float y = float(rect.y());
    float width = float(rect.width());
    float height = float(rect.height());
    // An origin too close to the far edge moves back one inch, but never before the near edge
    // (a bed narrower than an inch).
    if (x < 0.0f)
        x = 0.0f;
    if (x > maxW - EdgeMargin)
        x = std::max(0.0f, maxW - EdgeStepBack);
    if (y < 0.0f)
        y = 0.0f;
    if (y > maxH - EdgeMargin)
        y = std::max(0.0f, maxH - EdgeStepBack);
    if (width < MinimumSize)
        width = MinimumSize;
    if (x + width > maxW)
        width = maxW - x;
    if (height < MinimumSize)
        height = MinimumSize;
    if (y + height > maxH)
        height = maxH - y;

    rect = QRectF(x, y, width, height);
    setScanRect(rect);
    m_delegate->scanWindowRectChanged(rect);
}
