/*
 * Formats alert messages and shows alerts, returning a code for the button that was chosen.
 * formatMessage() scans a printf-like format itself and passes checked pieces to convert(), so the
 * caller's format string never reaches printf. The run functions only fill an AlertRecord; show()
 * counts and keeps it, then lets an installed test hook answer, or opens a modal message box. The
 * hook, the records and the count live in function-local statics, shared by the whole process and
 * created on first use.
 */
#include "platform/app/AlertPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <utility>

namespace {

AlertPanel::TestHook& testHook()
{
    static AlertPanel::TestHook hook;
    return hook;
}

// Holds only alerts answered by a test hook, and grows until it is cleared; shownAlerts() holds
// the recent ones of either kind.
QList<AlertRecord>& records()
{
    static QList<AlertRecord> list;
    return list;
}

struct ShownAlerts {
    // Never lowered when old records are dropped, so an earlier value stays usable as a mark for
    // alertsShownSince().
    quint64 count = 0;
    QList<AlertRecord> last; // the last AlertPanel::KeptAlerts of them
};

ShownAlerts& shownAlerts()
{
    static ShownAlerts shown;
    return shown;
}

// Width and precision beyond this are not a message format but a mistake (or an attack).
constexpr int maximumFieldWidth = 1024;

// Pads with spaces and never cuts; a width of −1, meaning none given, leaves the text alone.
QString padded(QString text, int width, bool leftJustify)
{
    if (width > text.size())
        text = leftJustify ? text.leftJustified(width) : text.rightJustified(width);
    return text;
}

// QVariant would write a bool as "true" or "false" and give nothing for a list of several strings,
// hence the two special cases.
QString asText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QStringList:
        return value.toStringList().join(QStringLiteral(", "));
    default:
        return value.toString();
    }
}

// The conversion must be one that formatMessage() accepts, because the default branch below hands
// any other letter to printf with a double.
QString convert(QChar conversion, const QString& flags, int width, int precision, const QVariant& value)
{
    const bool left = flags.contains(QLatin1Char('-'));
    const char c = conversion.toLatin1();
    if (c == '@' || c == 's') {
        QString text = asText(value);
        // Precision limits the length, as in C: "%.3s" with "abcdef" gives "abc".
        if (precision >= 0)
            text.truncate(precision);
        return padded(text, width, left);
    }
    if (c == 'c') {
        // A string gives its first character, anything else is taken as a character code: 65 gives
        // "A".
        const QString text = value.typeId() == QMetaType::QString ? value.toString().left(1)
                                                                  : QString(QChar(char16_t(value.toUInt())));
        return padded(text, width, left);
    }

    // Numbers: a printf format rebuilt from checked parts only, with exactly one argument of the
    // type the conversion reads.
    QByteArray printfFormat = "%" + flags.toLatin1();
    // For "%05.1f" with 3.14159 the parts are flag "0", width 5 and precision 1, which rebuild
    // "%05.1f" and print "003.1".
    if (width >= 0)
        printfFormat += QByteArray::number(width);
    if (precision >= 0)
        printfFormat += "." + QByteArray::number(precision);
    switch (c) {
    case 'd':
    case 'i':
        // The "ll" length is always added here because the argument is always 64 bits wide,
        // whatever length the caller wrote.
        return QString::asprintf((printfFormat + "lld").constData(), value.toLongLong());
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
        // A negative int prints as its 32-bit pattern, as the C runtime would.
        const qulonglong bits =
            value.typeId() == QMetaType::Int ? qulonglong(quint32(value.toInt())) : value.toULongLong();
        // With "%x", an int of −1 thus prints "ffffffff" and not sixteen digits.
        return QString::asprintf((printfFormat + "ll" + c).constData(), bits);
    }
    default:
        return QString::asprintf((printfFormat + c).constData(), value.toDouble());
    }
}

} // namespace

// A specification that cannot be used is copied to the output as written and consumes no value.
// With the single value 7, "%d %d" becomes "7 %d"; surplus values are ignored.
QString AlertPanel::formatMessage(const QString& format, const QVariantList& values)
{
    static const QString flagChars = QStringLiteral("-+ 0#");
    static const QString conversions = QStringLiteral("@sdiuxXocfeEgG");
    static const QString lengthModifiers = QStringLiteral("hlqLzjt");

    QString out;
    qsizetype nextValue = 0;
    const qsizetype n = format.size();
    qsizetype i = 0;
    while (i < n) {
        if (format.at(i) != QLatin1Char('%')) {
            out += format.at(i++);
            continue;
        }
        // Remembers the percent sign, so the whole specification can be copied back if it turns
        // out unusable.
        const qsizetype start = i++;
        if (i < n && format.at(i) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        QString flags;
        while (i < n && flagChars.contains(format.at(i)))
            flags += format.at(i++);
        auto number = [&](bool& tooLarge) {
            int value = 0;
            // isDigit() also accepts digits of other scripts, for which subtracting '0' would give
            // a wrong number.
            while (i < n && format.at(i).isDigit() && format.at(i).unicode() < 128) {
                value = value * 10 + (format.at(i++).unicode() - '0');
                // Capping after each digit keeps the int from overflowing while the remaining
                // digits are still consumed. "%5000d" reaches 5000, sets tooLarge and is later
                // copied out unchanged.
                if (value > maximumFieldWidth) {
                    tooLarge = true;
                    value = maximumFieldWidth;
                }
            }
            return value;
        };
        bool tooLarge = false;
        int width = -1;
        if (i < n && format.at(i).isDigit())
            width = number(tooLarge);
        // −1 means no precision; a bare "." gives 0, as in C.
        int precision = -1;
        if (i < n && format.at(i) == QLatin1Char('.')) {
            ++i;
            precision = number(tooLarge);
        }
        // Lengths are skipped, since convert() picks its own: "%ld" works like "%d".
        while (i < n && lengthModifiers.contains(format.at(i)))
            ++i;
        // The format ended inside a specification, so "100%" comes out as "100%".
        if (i >= n) {
            out += format.mid(start);
            break;
        }
        const QChar conversion = format.at(i++);
        if (tooLarge || !conversions.contains(conversion) || nextValue >= values.size()) {
            out += format.mid(start, i - start);
            continue;
        }
        out += convert(conversion, flags, width, precision, values.at(nextValue++));
    }
    return out;
}

AlertPanel::TestHook AlertPanel::setTestHook(TestHook hook)
{
    // Returns the previous hook, so a caller can put it back afterwards.
    return std::exchange(testHook(), std::move(hook));
}

bool AlertPanel::hasTestHook()
{
    return bool(testHook());
}

QList<AlertRecord> AlertPanel::recordedAlerts()
{
    return records();
}

void AlertPanel::clearRecordedAlerts()
{
    records().clear();
}

int AlertPanel::run(const QString& title, const QString& message, const QString& defaultButton,
                    const QString& alternateButton, const QString& otherButton)
{
    return show({title, message, defaultButton, alternateButton, otherButton, false, {}});
}

int AlertPanel::runCritical(const QString& title, const QString& message, const QString& defaultButton,
                            const QString& alternateButton, const QString& otherButton)
{
    return show({title, message, defaultButton, alternateButton, otherButton, true, {}});
}

int AlertPanel::runInformative(const QString& title, const QString& message, const QString& informativeText,
                               const QString& defaultButton, const QString& alternateButton,
                               const QString& otherButton)
{
    // Marked critical like runCritical(), so it gets the warning icon, unlike run().
    return show({title, message, defaultButton, alternateButton, otherButton, true, informativeText});
}

quint64 AlertPanel::shownAlertCount()
{
    return shownAlerts().count;
}

// Pass a value taken earlier from shownAlertCount(). With 10 shown and a mark of 7, the last 3 are
// returned, or fewer if not that many are kept.
QList<AlertRecord> AlertPanel::alertsShownSince(quint64 count)
{
    const ShownAlerts& shown = shownAlerts();
    // Also keeps the unsigned subtraction below from wrapping round.
    if (count >= shown.count)
        return {};
    const quint64 wanted = std::min<quint64>(shown.count - count, quint64(shown.last.size()));
    return shown.last.mid(shown.last.size() - qsizetype(wanted));
}

int AlertPanel::show(const AlertRecord& alert)
{
    ShownAlerts& shown = shownAlerts();
    // Counted and kept before anything else, so alerts that meet a hook or find no application are
    // included too.
    ++shown.count;
    shown.last.append(alert);
    if (shown.last.size() > KeptAlerts)
        shown.last.removeFirst();
    // Works on a copy, so a hook that replaces itself through setTestHook() is not destroyed while
    // it runs.
    if (const TestHook hook = testHook()) {
        records().append(alert);
        return hook(alert);
    }
    // A message box needs a QApplication; a plain QCoreApplication, or none, ends here with a
    // logged warning.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning().noquote() << "AlertPanel: no application to show the alert:" << alert.message;
        return AlertErrorReturn;
    }

    // An open modal dialog is preferred as parent, so the alert belongs to the window that
    // currently takes input.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("AlertPanel"));
    box.setWindowTitle(alert.title);
    box.setTextFormat(Qt::PlainText); // the message is text, never markup
    box.setText(alert.message);
    if (!alert.informativeText.isEmpty()) {
        box.setInformativeText(alert.informativeText);
        // QMessageBox guesses the informative text's format: file names must never read as markup.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    box.setIcon(alert.critical ? QMessageBox::Warning : QMessageBox::Information);

    QString defaultTitle = alert.defaultButton;
    // "OK" is supplied only when all three titles are empty; with just an alternate title, no
    // default button is made.
    if (defaultTitle.isEmpty() && alert.alternateButton.isEmpty() && alert.otherButton.isEmpty())
        defaultTitle = QStringLiteral("OK");
    QPushButton* defaultButton = nullptr;
    QPushButton* alternateButton = nullptr;
    QPushButton* otherButton = nullptr;
    if (!defaultTitle.isEmpty())
        defaultButton = box.addButton(defaultTitle, QMessageBox::AcceptRole);
    if (!alert.alternateButton.isEmpty())
        alternateButton = box.addButton(alert.alternateButton, QMessageBox::RejectRole);
    if (!alert.otherButton.isEmpty())
        otherButton = box.addButton(alert.otherButton, QMessageBox::ActionRole);
    if (defaultButton)
        box.setDefaultButton(defaultButton);
    // Read after all buttons are added; it serves the last case below, where Escape presses the
    // only button.
    const QList<QAbstractButton*> buttons = box.buttons();
    // Escape takes the way out that loses nothing: the third button when there is one (it is the
    // "Cancel" of the panels that have three), else the alternate one.
    if (otherButton)
        box.setEscapeButton(otherButton);
    else if (alternateButton)
        box.setEscapeButton(alternateButton);
    else if (buttons.size() == 1)
        box.setEscapeButton(buttons.first());

    box.exec();
    // The null checks below matter: without them, a box closed with no button clicked would match
    // a button that was never created, as both pointers are null.
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked && clicked == defaultButton)
        return AlertDefaultReturn;
    if (clicked && clicked == alternateButton)
        return AlertAlternateReturn;
    if (clicked && clicked == otherButton)
        return AlertOtherReturn;
    return AlertErrorReturn;
}
