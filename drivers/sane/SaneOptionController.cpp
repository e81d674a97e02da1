/*
 * Builds a panel of controls from the device's option descriptors, passes the user's changes to
 * the scanner controller and shows the values the device has. build() makes a Row for each option
 * it can show; a change by the user marks the option as pending in changed() and goes out as a
 * request. deviceAnswered() then takes the mark back and refreshes or rebuilds the controls. Rows
 * and pending marks are both tied to SANE option numbers. Settings are saved and loaded through
 * the scanner controller, so they need no panel.
 */
#include "drivers/sane/SaneOptionController.h"

#include "app/foundation/SettingTable.h"
#include "drivers/sane/SaneResources.h"
#include "drivers/sane/SaneScanController.h"
#include "platform/app/AlertPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <sane/sane.h>

namespace {

// Slider positions per unit of a fixed-point range without a step.
constexpr double fixedSteps = 100.0;
constexpr int panelWidth = 460;
// Characters a pop-up shows at least; longer entries are cut, the list shows them whole.
constexpr int popupCharacters = 12;
constexpr int panelHeight = 520;

QString unitText(SANE_Unit unit)
{
    switch (unit) {
    case SANE_UNIT_PIXEL:
        return QStringLiteral("px");
    case SANE_UNIT_BIT:
        return QStringLiteral("bit");
    case SANE_UNIT_MM:
        return QStringLiteral("mm");
    case SANE_UNIT_DPI:
        return QStringLiteral("dpi");
    case SANE_UNIT_PERCENT:
        return QStringLiteral("%");
    case SANE_UNIT_MICROSECOND:
        return QStringLiteral("µs");
    default:
        return QString();
    }
}

QString numberText(double value, bool fixed, SANE_Unit unit)
{
    const QString number = fixed ? QString::number(value, 'f', 2) : QString::number(qint64(std::lround(value)));
    const QString u = unitText(unit);
    return u.isEmpty() ? number : number + QLatin1Char(' ') + u;
}

QString textOf(const char* s)
{
    return s ? QString::fromLocal8Bit(s) : QString();
}

} // namespace

SaneOptionController::SaneOptionController(SaneScanController* scanner) : m_scanner(scanner) {}

SaneOptionController::~SaneOptionController() = default;

// Writing and loading both build their keys here; with another prefix, values saved earlier would
// no longer be found.
QString SaneOptionController::settingsKey(const QString& optionName)
{
    return QStringLiteral("Sane_") + optionName;
}

// Makes the panel on the first call and returns the same content widget afterwards. The content
// belongs to the scroll area inside m_panel, so a caller must not delete it.
QWidget* SaneOptionController::optionContentView()
{
    if (!m_panel) {
        // The panel holds the controls in a scroll area: a device may have many options.
        m_panel = std::make_unique<QWidget>(nullptr, Qt::Tool);
        m_panel->setObjectName(QStringLiteral("saneOptionPanel"));
        m_panel->setWindowTitle(AlertPanel::formatMessage(
            SaneResources::localizedString(QStringLiteral("Options of %@")), {m_scanner->scannerName()}));
        auto* layout = new QVBoxLayout(m_panel.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(m_panel.get());
        m_scroll = scroll;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // The controls fit the panel's width; long lists and texts are cut in their pop-ups.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        build();
        scroll->setWidget(m_content);
        layout->addWidget(scroll);
        m_panel->resize(panelWidth, panelHeight);
    }
    return m_content;
}

// The panel must exist before it can be refreshed or shown. The refresh brings a panel made
// earlier up to date with the device.
void SaneOptionController::makeKeyAndOrderFront(QObject* sender)
{
    optionContentView();
    refresh();
    OptionController::orderPanelFront(m_panel.get(), sender != this);
}

// Gives null for an option without a row, which includes every option before the panel is first
// built. For a range it is the slider, not the widget that holds slider and readout.
QWidget* SaneOptionController::controlFor(const QString& optionName) const
{
    for (const Row& row : m_rows) {
        if (row.name == optionName)
            return row.control;
    }
    return nullptr;
}

// Fills m_rows and a new m_form from the descriptors. m_content is made once and stays, so the
// scroll area keeps its widget across rebuilds; the previous form is left in place for rebuild()
// to remove.
void SaneOptionController::build()
{
    m_rows.clear();
    if (!m_content) {
        m_content = new QWidget;
        m_content->setObjectName(QStringLiteral("saneOptions"));
        auto* holder = new QVBoxLayout(m_content);
        holder->setContentsMargins(0, 0, 0, 0);
    }
    m_form = new QWidget(m_content);
    m_content->layout()->addWidget(m_form);
    auto* outer = new QVBoxLayout(m_form);
    QGroupBox* group = nullptr;
    QFormLayout* form = nullptr;
    // Opens a new group box; the options that follow go into it until the next group descriptor.
    const auto section = [&](const QString& title) {
        group = new QGroupBox(title, m_form);
        form = new QFormLayout(group);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        outer->addWidget(group);
    };
    const int count = m_scanner->optionCount();
    // Option 0 holds the number of options in SANE, so the real ones start at 1.
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = m_scanner->descriptor(i);
        if (!d)
            continue;
        if (d->type == SANE_TYPE_GROUP) {
            section(textOf(d->title));
            continue;
        }
        // A button carries no value, so its size does not count; any other option without a size
        // has nothing to edit.
        if (m_scanner->isStandardOption(i) || !d->name || (d->size <= 0 && d->type != SANE_TYPE_BUTTON))
            continue;
        // Arrays (gamma tables and the like) have no control here.
        if (d->type != SANE_TYPE_STRING && d->type != SANE_TYPE_BUTTON && d->size != SANE_Int(sizeof(SANE_Word)))
            continue;
        // Options that come before the first group still need a form to go into.
        if (!form)
            section(SaneResources::localizedString(QStringLiteral("Options")));
        // Scale 1.0 and minimum 0.0 stand until a range sets them. The empty QVariant means that
        // no value from the device has been shown yet.
        Row row{i, textOf(d->name), nullptr, nullptr, nullptr, 1.0, 0.0, QVariant()};
        const QString title = textOf(d->title);
        const QString tip = textOf(d->desc);
        const bool fixed = d->type == SANE_TYPE_FIXED;
        if (d->type == SANE_TYPE_BOOL) {
            auto* box = new QCheckBox(title, group);
            connect(box, &QCheckBox::toggled, this, [this, i](bool on) { changed(i, on); });
            row.control = box;
        } else if (d->type == SANE_TYPE_BUTTON) {
            auto* button = new QPushButton(title, group);
            // A button has no value to send, so the request carries an invalid QVariant.
            connect(button, &QPushButton::clicked, this, [this, i] { changed(i, QVariant()); });
            row.control = button;
        } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
            auto* popup = new QComboBox(group);
            popup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            popup->setMinimumContentsLength(popupCharacters);
            // The list ends with a null pointer. The text is stored as item data too, which is
            // what changed() receives and showValue() looks up.
            for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s)
                popup->addItem(textOf(*s), textOf(*s));
            // activated comes only from a choice by the user, not from setCurrentIndex(), so
            // showing a value sends nothing back.
            connect(popup, &QComboBox::activated, this,
                    [this, i, popup](int index) { changed(i, popup->itemData(index)); });
            row.control = popup;
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
            auto* popup = new QComboBox(group);
            popup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            popup->setMinimumContentsLength(popupCharacters);
            // Element 0 is the count and the values follow it: {3, 75, 150, 300} gives three
            // entries, 75 to 300.
            for (int n = 1; n <= d->constraint.word_list[0]; ++n) {
                const double v = fixed ? SANE_UNFIX(d->constraint.word_list[n]) : double(d->constraint.word_list[n]);
                popup->addItem(numberText(v, fixed, d->unit), v);
            }
            connect(popup, &QComboBox::activated, this,
                    [this, i, popup](int index) { changed(i, popup->itemData(index)); });
            row.control = popup;
        } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
            const SANE_Range* r = d->constraint.range;
            const double min = fixed ? SANE_UNFIX(r->min) : double(r->min);
            const double max = fixed ? SANE_UNFIX(r->max) : double(r->max);
            const double quant = fixed ? SANE_UNFIX(r->quant) : double(r->quant);
            // Slider positions per unit, because QSlider counts in whole numbers. A step of 0.5
            // gives 2 positions per unit; without a step, a fixed-point range gets 100 and an
            // integer range 1.
            row.scale = quant > 0.0 ? 1.0 / quant : (fixed ? fixedSteps : 1.0);
            row.minimum = min;
            auto* holder = new QWidget(group);
            auto* line = new QHBoxLayout(holder);
            line->setContentsMargins(0, 0, 0, 0);
            auto* slider = new QSlider(Qt::Horizontal, holder);
            // Position 0 stands for the minimum. From 50 to 150 with scale 2 the slider runs from
            // 0 to 200, and position 60 means 50 + 60 / 2 = 80.
            slider->setRange(0, int(std::lround((max - min) * row.scale)));
            auto* readout = new QLabel(holder);
            readout->setMinimumWidth(readout->fontMetrics().horizontalAdvance(numberText(max, fixed, d->unit)) + 4);
            readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(slider, 1);
            line->addWidget(readout);
            const double scale = row.scale;
            // The descriptor goes with the device's next answer: its unit is kept here.
            connect(slider, &QSlider::valueChanged, this, [readout, min, scale, fixed, unit = d->unit](int pos) {
                readout->setText(numberText(min + pos / scale, fixed, unit));
            });
            // While the handle is dragged only the readout follows; the device gets one request,
            // with the value at release.
            connect(slider, &QSlider::sliderReleased, this,
                    [this, i, slider, min, scale] { changed(i, min + slider->value() / scale); });
            // Arrow keys and clicks beside the handle end without a release, so they are sent from
            // here. The signal comes before the slider has taken its new value, hence the queued
            // call that reads it afterwards. SliderMove is left out because a drag is already sent
            // on release.
            connect(slider, &QSlider::actionTriggered, this, [this, i, slider, min, scale](int action) {
                if (action != QAbstractSlider::SliderMove)
                    QMetaObject::invokeMethod(this, [this, i, slider, min, scale] {
                        changed(i, min + slider->value() / scale);
                    }, Qt::QueuedConnection);
            });
            row.control = slider;
            row.readout = readout;
            row.label = new QLabel(title, group);
            row.label->setToolTip(tip);
            holder->setToolTip(tip);
            // The form gets the holder with slider and readout, while the row keeps the slider as
            // its control. The shared code below would add the slider alone, so the row is
            // completed here.
            form->addRow(row.label, holder);
            m_rows.append(row);
            continue;
        } else if (d->type == SANE_TYPE_STRING) {
            auto* field = new QLineEdit(group);
            connect(field, &QLineEdit::editingFinished, this, [this, i, field] { changed(i, field->text()); });
            row.control = field;
        } else if (fixed) {
            auto* field = new QDoubleSpinBox(group);
            // A SANE fixed-point number has 16 bits before the point, sign included, so it spans
            // -32768 to just under 32768; with two decimals the top is 32767.99.
            field->setRange(-32768.0, 32767.99);
            field->setDecimals(2);
            field->setSuffix(unitText(d->unit).isEmpty() ? QString() : QLatin1Char(' ') + unitText(d->unit));
            connect(field, &QDoubleSpinBox::editingFinished, this, [this, i, field] { changed(i, field->value()); });
            row.control = field;
        } else {
            auto* field = new QSpinBox(group);
            field->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            field->setSuffix(unitText(d->unit).isEmpty() ? QString() : QLatin1Char(' ') + unitText(d->unit));
            connect(field, &QSpinBox::editingFinished, this, [this, i, field] { changed(i, field->value()); });
            row.control = field;
        }
        row.control->setToolTip(tip);
        // Check boxes and buttons show their title themselves and take the full width; their row
        // has no label.
        if (d->type == SANE_TYPE_BOOL || d->type == SANE_TYPE_BUTTON) {
            form->addRow(row.control);
        } else {
            row.label = new QLabel(title, group);
            row.label->setToolTip(tip);
            form->addRow(row.label, row.control);
        }
        m_rows.append(row);
    }
    outer->addStretch(1);
    // Made anew in a panel already on screen, the sections are shown by hand.
    m_form->show();
    refresh();
}

// Brings one control in line with the device. refresh() calls it with the control's signals
// blocked; without that, setting a check box, for example, would look like a change by the user.
void SaneOptionController::showValue(Row& row)
{
    const SANE_Option_Descriptor* d = m_scanner->descriptor(row.option);
    if (!d || !row.control)
        return;
    const bool active = SANE_OPTION_IS_ACTIVE(d->cap);
    const bool settable = SANE_OPTION_IS_SETTABLE(d->cap);
    if (m_pending.contains(row.option)) {
        // Waiting for the device: greyed, showing what the user chose until the answer.
        row.control->setEnabled(false);
        return;
    }
    // An active option that cannot be set is greyed, but its label and readout stay enabled so the
    // value still reads as valid.
    row.control->setEnabled(active && settable);
    if (row.label)
        row.label->setEnabled(active);
    if (row.readout)
        row.readout->setEnabled(active);
    QVariant value = m_scanner->optionValue(row.option);
    const bool live = value.isValid();
    if (!live) {
        // An inactive option has no value to show; its control keeps the last the device had
        // (also when the device refused a change the user made meanwhile).
        if (auto* readout = qobject_cast<QLabel*>(row.readout.data()))
            readout->setText(QStringLiteral("–"));
        // With no earlier value to fall back on, the control keeps what it holds.
        if (!row.shown.isValid())
            return;
        value = row.shown;
    } else {
        row.shown = value;
    }
    if (auto* box = qobject_cast<QCheckBox*>(row.control.data()))
        box->setChecked(value.toBool());
    else if (auto* popup = qobject_cast<QComboBox*>(row.control.data())) {
        // An exact match is tried first. Numbers may differ slightly after conversion, so they are
        // then compared within 0.0001, a few steps of SANE's fixed-point format (1/65536). If no
        // entry matches a number, index stays -1 and the pop-up shows no choice.
        int index = popup->findData(value);
        if (index < 0 && value.canConvert<double>()) {
            for (int n = 0; n < popup->count(); ++n) {
                if (std::abs(popup->itemData(n).toDouble() - value.toDouble()) < 1e-4)
                    index = n;
            }
        }
        popup->setCurrentIndex(index);
    } else if (auto* slider = qobject_cast<QSlider*>(row.control.data())) {
        // The reverse of the slider's own formula: with minimum 50 and scale 2, a value of 80
        // gives position 60.
        slider->setValue(int(std::lround((value.toDouble() - row.minimum) * row.scale)));
        // The blocked valueChanged cannot update the readout, so it is set here, from the device's
        // exact value rather than the slider's rounded position. When the option is not live the
        // dash set above stays.
        if (auto* readout = qobject_cast<QLabel*>(row.readout.data()); readout && live)
            readout->setText(numberText(value.toDouble(), d->type == SANE_TYPE_FIXED, d->unit));
    } else if (auto* field = qobject_cast<QLineEdit*>(row.control.data()))
        field->setText(value.toString());
    else if (auto* number = qobject_cast<QDoubleSpinBox*>(row.control.data()))
        number->setValue(value.toDouble());
    else if (auto* whole = qobject_cast<QSpinBox*>(row.control.data()))
        whole->setValue(value.toInt());
}

// Replaces all controls after the device's option list has changed. Before the panel has been made
// there is nothing to replace, and the first build() will read the new list anyway.
void SaneOptionController::rebuild()
{
    if (!m_content)
        return;
    const int place = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    // The new sections come in before the old go, so the panel never shrinks in between and
    // keeps its place. The old go at once from the layout, later from memory.
    QWidget* old = m_form;
    // Overwrites m_form, hence the pointer kept above. It also clears m_rows, so no row refers to
    // the old controls when they are deleted.
    build();
    if (old) {
        old->hide();
        m_content->layout()->removeWidget(old);
        old->deleteLater();
    }
    if (m_scroll) {
        m_scroll->verticalScrollBar()->setValue(place);
        // Once the new sections are laid out, in case their height moved the scroll range.
        QTimer::singleShot(0, m_scroll, [scroll = m_scroll, place] {
            if (scroll)
                scroll->verticalScrollBar()->setValue(place);
        });
    }
}

// A negative option means that no request is being answered and the pending marks stay as they
// are. Requests are counted: after two changes to one option the first answer leaves a count of 1
// and the control greyed, and the second removes the entry.
void SaneOptionController::deviceAnswered(int option, bool layoutChanged)
{
    if (option >= 0) {
        auto it = m_pending.find(option);
        if (it != m_pending.end() && --*it <= 0)
            m_pending.erase(it);
    }
    // Comes after the pending mark is taken back, since showValue() would otherwise leave the
    // answered control disabled.
    if (layoutChanged)
        rebuild();
    else
        refresh();
}

// The name is looked up among the rows, so an option without a control is reported as not pending.
bool SaneOptionController::isPending(const QString& optionName) const
{
    for (const Row& row : m_rows) {
        if (row.name == optionName)
            return m_pending.contains(row.option);
    }
    return false;
}

// Two guards keep shown values from going back to the device: blocked signals on each control, and
// m_updating, which makes changed() return at once. The earlier blocking state is restored, so a
// control blocked by someone else stays blocked.
void SaneOptionController::refresh()
{
    m_updating = true;
    for (Row& row : m_rows) {
        const bool blocked = row.control ? row.control->blockSignals(true) : false;
        showValue(row);
        if (row.control)
            row.control->blockSignals(blocked);
    }
    m_updating = false;
}

// The connected controls all report here. The count goes up before the request is made, so that an
// answer finds it however early it comes.
void SaneOptionController::changed(int option, const QVariant& value)
{
    if (m_updating)
        return;
    // The device answers on its own thread; until then the control is greyed. The answer
    // (deviceAnswered) shows every control as the device has it: rounded, reloaded or refused.
    ++m_pending[option];
    for (Row& row : m_rows) {
        if (row.option == option && row.control)
            row.control->setEnabled(false);
    }
    m_scanner->requestOptionValue(option, value);
}

void SaneOptionController::setScanMode(int code)
{
    Q_UNUSED(code);
    // A mode change may make other options active or inactive.
    refresh();
}

// Saves what the device has now, not what the controls show. Options that are inactive, read-only
// or without a readable value are left out, as are buttons and the standard options.
void SaneOptionController::writeSettingsTo(SettingTable& table)
{
    const int count = m_scanner->optionCount();
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = m_scanner->descriptor(i);
        if (!d || !d->name || m_scanner->isStandardOption(i) || !SANE_OPTION_IS_SETTABLE(d->cap) ||
            !SANE_OPTION_IS_ACTIVE(d->cap) || d->type == SANE_TYPE_BUTTON || d->type == SANE_TYPE_GROUP)
            continue;
        const QVariant value = m_scanner->optionValue(i);
        if (!value.isValid())
            continue;
        const QString key = settingsKey(textOf(d->name));
        switch (d->type) {
        case SANE_TYPE_BOOL:
            table.setBoolValueForKey(value.toBool(), key);
            break;
        case SANE_TYPE_INT:
            table.setIntValueForKey(value.toInt(), key);
            break;
        case SANE_TYPE_FIXED:
            table.setFloatValueForKey(float(value.toDouble()), key);
            break;
        // Groups and buttons were skipped above, which leaves strings.
        default:
            table.setStringValueForKey(value.toString(), key);
            break;
        }
    }
}

// Sets only options that have a key in the table and differ from the device's present value;
// others stay as they are. It uses setOptionValue(), not changed(), so no option is marked as
// pending here.
void SaneOptionController::loadSettingsFrom(SettingTable& table)
{
    // Twice: an option made active by one later in the list gets its value the second time.
    for (int pass = 0; pass < 2; ++pass) {
        // Read anew for each pass, as are the descriptors for each option, because setting one
        // option can change the others.
        const int count = m_scanner->optionCount();
        for (int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor* d = m_scanner->descriptor(i);
            if (!d || !d->name || m_scanner->isStandardOption(i) || !SANE_OPTION_IS_SETTABLE(d->cap) ||
                !SANE_OPTION_IS_ACTIVE(d->cap) || d->type == SANE_TYPE_BUTTON || d->type == SANE_TYPE_GROUP)
                continue;
            const QString key = settingsKey(textOf(d->name));
            if (!table.isKey(key))
                continue;
            QVariant wanted;
            switch (d->type) {
            case SANE_TYPE_BOOL:
                wanted = table.boolValueForKey(key);
                break;
            case SANE_TYPE_INT:
                wanted = table.intValueForKey(key);
                break;
            case SANE_TYPE_FIXED:
                wanted = double(table.floatValueForKey(key));
                break;
            default:
                wanted = table.stringValueForKey(key);
                break;
            }
            const QVariant current = m_scanner->optionValue(i);
            // Fixed-point values were stored as float and may come back slightly off: 12.3 returns
            // as about 12.3000002. Within 0.001 they count as equal and the device is not set
            // again.
            const bool same = d->type == SANE_TYPE_FIXED ? std::abs(current.toDouble() - wanted.toDouble()) < 1e-3
                                                         : current == wanted;
            if (!same)
                m_scanner->setOptionValue(i, wanted);
        }
    }
    // The mode may have changed with the depth or source: the main window's controls follow.
    m_scanner->setScanMode(m_scanner->scanMode());
    // The values were set without going through deviceAnswered(), so the controls are brought up
    // to date here.
    refresh();
}
