/*
 * Turns property-list text into QVariant trees and back: braces become maps, parentheses lists,
 * angle brackets byte arrays and everything else strings. Reading checks the whole buffer for
 * well-formed UTF-8 first and then descends recursively, with an invalid QVariant passed up
 * through each level as the sign of failure and the first recorded reason kept beside it. Writing
 * walks the tree in the same shape and reduces numbers and booleans to strings, so their types do
 * not survive a round trip; normalization makes that same reduction without producing text. Both
 * directions share the nesting limit and the test for characters that need no quotes.
 */
#include "platform/defaults/PropertyList.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <charconv>
#include <cstring>
#include <optional>

namespace {

constexpr char byteOrderMark[] = "\xEF\xBB\xBF";
// Written out because sizeof byteOrderMark would be 4, counting the terminating null.
constexpr int byteOrderMarkLength = 3;
constexpr int indentWidth = 4;
// Bytes of data written between spaces, so long data stays readable.
constexpr int dataGroupLength = 4;
constexpr char hexDigits[] = "0123456789abcdef";

// The surrogate ranges serve two purposes: UTF-8 input that encodes one directly is rejected,
// while \U escapes may name them only as a high and low pair.
constexpr char32_t highSurrogateFirst = 0xD800;
constexpr char32_t highSurrogateLast = 0xDBFF;
constexpr char32_t lowSurrogateFirst = 0xDC00;
constexpr char32_t lowSurrogateLast = 0xDFFF;
constexpr char32_t lastCodePoint = 0x10FFFF;
constexpr int maximumOctalDigits = 3;
// Four hex digits reach only U+FFFF, so a character beyond that takes two escapes forming a
// surrogate pair.
constexpr int maximumUnicodeEscapeDigits = 4;

// A fixed ASCII set, so the result does not depend on the C locale as std::isspace does.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Characters of a string that needs no quotes: ASCII letters, digits and _$+/:.-
bool isUnquotedChar(char32_t c)
{
    // Reader and writer share this test: whatever the writer leaves without quotes must come back
    // as one token. Widening it for one side changes the other as well.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

// Answers -1 for anything that is not a hex digit; callers use the sign to detect the end of an
// escape or malformed data.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// Encodes one code point as one to four bytes. U+00E9, for instance, takes the second branch: 0xC0
// | 3 gives C3 and 0x80 | 0x29 gives A9. Surrogates are not checked here; parseQuoted rejects or
// combines them before calling, which keeps its buffer well-formed.
void appendCodePoint(QByteArray& utf8, char32_t cp)
{
    if (cp < 0x80) {
        utf8.append(char(cp));
    } else if (cp < 0x800) {
        utf8.append(char(0xC0 | (cp >> 6)));
        utf8.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        utf8.append(char(0xE0 | (cp >> 12)));
        utf8.append(char(0x80 | ((cp >> 6) & 0x3F)));
        utf8.append(char(0x80 | (cp & 0x3F)));
    } else {
        utf8.append(char(0xF0 | (cp >> 18)));
        utf8.append(char(0x80 | ((cp >> 12) & 0x3F)));
        utf8.append(char(0x80 | ((cp >> 6) & 0x3F)));
        utf8.append(char(0x80 | (cp & 0x3F)));
    }
}

// Offset of the first byte that does not start a well-formed UTF-8 sequence (overlong forms,
// surrogates and values past U+10FFFF included), or -1 when the text is clean.
qsizetype firstInvalidUtf8(const char* data, qsizetype size, qsizetype from)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = from;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        char32_t cp = 0;
        // The lowest code point that really needs this length. Comparing against it afterwards
        // catches overlong forms: C0 80 decodes to 0, which is below 0x80.
        char32_t smallest = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07;
            smallest = 0x10000;
        } else {
            // A continuation byte without a lead (80 to BF) and the leads F8 to FF end up here.
            return i;
        }
        // A sequence cut off by the end of the buffer is reported at its lead byte, and the loop
        // below never reads past the end.
        if (size - i < length)
            return i;
        for (int k = 1; k < length; ++k) {
            const unsigned char next = bytes[i + k];
            if ((next & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (next & 0x3F);
        }
        // The two surrogate ranges are adjacent, so one comparison from the first high to the last
        // low covers both.
        if (cp < smallest || cp > lastCodePoint || (cp >= highSurrogateFirst && cp <= lowSurrogateLast))
            return i;
        i += length;
    }
    return -1;
}

// Recursive-descent reader over one buffer. Every access is bounds-checked against m_size;
// the first error wins and is kept with its offset.
class Reader {
public:
    // Keeps a pointer into the caller's bytes without copying them, so the QByteArray must outlive
    // the reader and stay unmodified.
    explicit Reader(const QByteArray& text) : m_data(text.constData()), m_size(text.size()) {}

    QVariant read(bool stringsFile);
    QString reason() const { return m_reason; }

private:
    bool atEnd() const { return m_pos >= m_size; }
    // Does no bounds check of its own; callers must have ruled out atEnd() first.
    char current() const { return m_data[m_pos]; }

    bool skipSpace();
    bool expect(char wanted);
    QVariant parseValue(int depth);
    QVariant parseDictionary(int depth);
    bool parseEntries(QVariantMap& map, int depth, bool braced);
    QVariant parseArray(int depth);
    QVariant parseData();
    QVariant parseQuoted();
    QString parseUnquoted();
    bool parseUnicodeEscape(char32_t& value);

    QVariant fail(qsizetype at, const QString& what);
    QString describe(qsizetype at) const;

    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    // Where line and column counting begins: after a byte order mark, so the mark does not shift
    // the first line's columns.
    qsizetype m_start = 0;
    // Empty until the first error; a non-empty reason makes fail() ignore later ones.
    QString m_reason;
};

QVariant Reader::read(bool stringsFile)
{
    if (m_size >= byteOrderMarkLength && std::memcmp(m_data, byteOrderMark, byteOrderMarkLength) == 0)
        m_pos = m_start = byteOrderMarkLength;
    // Checking everything up front lets the code below treat input as well-formed: describe() can
    // decode a character without validating it, and parseQuoted can copy runs of bytes as they
    // are.
    const qsizetype bad = firstInvalidUtf8(m_data, m_size, m_pos);
    if (bad >= 0)
        return fail(bad,
                    QStringLiteral("invalid UTF-8 byte 0x%1")
                        .arg(unsigned(static_cast<unsigned char>(m_data[bad])), 2, 16, QLatin1Char('0')));

    // A strings table may omit the outer braces. Empty or comment-only text is then an empty map,
    // and a leading string means bare entries; any other start, such as '{', falls through to the
    // ordinary grammar. Without this mode, empty text is an error.
    if (stringsFile) {
        if (!skipSpace())
            return {};
        if (atEnd())
            return QVariantMap();
        if (current() == '"' || isUnquotedChar(static_cast<unsigned char>(current()))) {
            // Depth 1 stands for the implied outer dictionary, so nested values meet the same
            // limit as in the braced form.
            QVariantMap map;
            if (!parseEntries(map, 1, false))
                return {};
            return map;
        }
    }

    QVariant result = parseValue(0);
    // The trailing skip can fail too: an unterminated comment after a complete value rejects the
    // whole text.
    if (!result.isValid() || !skipSpace())
        return {};
    if (!atEnd())
        return fail(m_pos,
                    QStringLiteral("unexpected %1 after the end of the property list").arg(describe(m_pos)));
    return result;
}

// White space and comments between tokens.
bool Reader::skipSpace()
{
    while (m_pos < m_size) {
        const char c = m_data[m_pos];
        if (isSpace(c)) {
            ++m_pos;
            continue;
        }
        // A slash may also begin an unquoted string. Unless '/' or '*' follows, the loop stops
        // with the slash unread and leaves it to the caller.
        if (c == '/' && m_pos + 1 < m_size) {
            const char next = m_data[m_pos + 1];
            if (next == '/') {
                m_pos += 2;
                while (m_pos < m_size && m_data[m_pos] != '\n' && m_data[m_pos] != '\r')
                    ++m_pos;
                continue;
            }
            if (next == '*') {
                const qsizetype opening = m_pos;
                m_pos += 2;
                bool closed = false;
                while (m_pos + 1 < m_size) {
                    if (m_data[m_pos] == '*' && m_data[m_pos + 1] == '/') {
                        m_pos += 2;
                        closed = true;
                        break;
                    }
                    ++m_pos;
                }
                if (!closed) {
                    fail(opening, QStringLiteral("unterminated comment"));
                    return false;
                }
                continue;
            }
        }
        break;
    }
    return true;
}

// Consumes one character and does not skip white space; callers call skipSpace() first.
bool Reader::expect(char wanted)
{
    if (!atEnd() && current() == wanted) {
        ++m_pos;
        return true;
    }
    fail(m_pos,
         QStringLiteral("unexpected %1, expected '%2'").arg(describe(m_pos), QString(QLatin1Char(wanted))));
    return false;
}

// The depth is the number of containers already open around the value. Only '{' and '(' add one,
// so scalars and data are accepted inside the deepest permitted container.
QVariant Reader::parseValue(int depth)
{
    if (!skipSpace())
        return {};
    if (atEnd())
        return fail(m_pos, QStringLiteral("unexpected end of text, expected a value"));
    const char c = current();
    switch (c) {
    case '{':
        return parseDictionary(depth + 1);
    case '(':
        return parseArray(depth + 1);
    case '<':
        return parseData();
    case '"':
        return parseQuoted();
    default:
        if (isUnquotedChar(static_cast<unsigned char>(c)))
            return parseUnquoted();
        return fail(m_pos, QStringLiteral("unexpected %1, expected a value").arg(describe(m_pos)));
    }
}

QVariant Reader::parseDictionary(int depth)
{
    // Tested before the brace is consumed, so recursion is bounded by the limit rather than by the
    // input, and the error points at the offending brace.
    if (depth > PropertyList::maximumDepth)
        return fail(m_pos, QStringLiteral("nesting deeper than %1 levels").arg(PropertyList::maximumDepth));
    ++m_pos; // '{'
    QVariantMap map;
    if (!parseEntries(map, depth, true))
        return {};
    return map;
}

// `key = value;` entries up to the closing brace, or up to the end of the text for the unbraced
// form of .strings tables. A later entry replaces an earlier one with the same key.
bool Reader::parseEntries(QVariantMap& map, int depth, bool braced)
{
    for (;;) {
        if (!skipSpace())
            return false;
        if (atEnd()) {
            if (!braced)
                return true;
            fail(m_pos, QStringLiteral("unexpected end of text, expected '}'"));
            return false;
        }
        const char c = current();
        // In the unbraced form a '}' is no terminator; it falls through to the error for an
        // unexpected character.
        if (braced && c == '}') {
            ++m_pos;
            return true;
        }
        QString key;
        if (c == '"') {
            const QVariant quoted = parseQuoted();
            if (!quoted.isValid())
                return false;
            key = quoted.toString();
        } else if (isUnquotedChar(static_cast<unsigned char>(c))) {
            key = parseUnquoted();
        } else if (c == '{' || c == '(' || c == '<') {
            fail(m_pos, QStringLiteral("dictionary keys must be strings"));
            return false;
        } else {
            fail(m_pos, QStringLiteral("unexpected %1, expected a key%2")
                            .arg(describe(m_pos), braced ? QStringLiteral(" or '}'") : QString()));
            return false;
        }
        if (!skipSpace() || !expect('='))
            return false;
        // Passes the depth unchanged because a nested container adds its own level in parseValue.
        QVariant value = parseValue(depth);
        if (!value.isValid())
            return false;
        // The semicolon is required after the last entry too: "{ a = 1 }" fails at the brace. The
        // entry is stored only once it is complete.
        if (!skipSpace() || !expect(';'))
            return false;
        map.insert(key, value);
    }
}

QVariant Reader::parseArray(int depth)
{
    if (depth > PropertyList::maximumDepth)
        return fail(m_pos, QStringLiteral("nesting deeper than %1 levels").arg(PropertyList::maximumDepth));
    ++m_pos; // '('
    QVariantList list;
    for (;;) {
        if (!skipSpace())
            return {};
        if (atEnd())
            return fail(m_pos, QStringLiteral("unexpected end of text, expected ')'"));
        // Checked at the top of each round, which accepts both "()" and a comma before the closing
        // parenthesis, as in "(a, b,)". Two commas in a row fail, since parseValue finds no value
        // at the second.
        if (current() == ')') {
            ++m_pos;
            return list;
        }
        QVariant element = parseValue(depth);
        if (!element.isValid())
            return {};
        list.append(element);
        if (!skipSpace())
            return {};
        if (!atEnd() && current() == ',') {
            ++m_pos;
            continue;
        }
        if (!atEnd() && current() == ')') {
            ++m_pos;
            return list;
        }
        return fail(m_pos, QStringLiteral("unexpected %1, expected ',' or ')'").arg(describe(m_pos)));
    }
}

// <0fbe 12>: pairs of hex digits, white space allowed between the pairs.
QVariant Reader::parseData()
{
    ++m_pos; // '<'
    QByteArray bytes;
    for (;;) {
        // Only white space is skipped here, not comments, so a slash inside data is an error.
        while (!atEnd() && isSpace(current()))
            ++m_pos;
        if (atEnd())
            return fail(m_pos, QStringLiteral("unexpected end of text, expected '>'"));
        if (current() == '>') {
            ++m_pos;
            return bytes;
        }
        const int high = hexValue(current());
        if (high < 0)
            return fail(
                m_pos,
                QStringLiteral("unexpected %1 in data, expected a hex digit or '>'").arg(describe(m_pos)));
        // The second digit must follow directly: "<0f>" gives the byte 15, while "<0 f>" and
        // "<0f1>" fail. The bounds test comes first because the first digit may be the last byte
        // of the text.
        const int low = m_pos + 1 < m_size ? hexValue(m_data[m_pos + 1]) : -1;
        if (low < 0)
            return fail(m_pos + 1, QStringLiteral("data bytes must be written as pairs of hex digits"));
        bytes.append(char((high << 4) | low));
        m_pos += 2;
    }
}

// \Uxxxx: one to four hex digits after the U, which m_pos has just passed.
bool Reader::parseUnicodeEscape(char32_t& value)
{
    value = 0;
    int digits = 0;
    // Takes as many digits as it can, up to four. "\U41g" reads as 'A' followed by 'g', but
    // "\U41b" reads as U+041B, so short escapes are ambiguous before a hex digit.
    while (digits < maximumUnicodeEscapeDigits && !atEnd() && hexValue(current()) >= 0) {
        value = (value << 4) | char32_t(hexValue(current()));
        ++m_pos;
        ++digits;
    }
    return digits > 0;
}

QVariant Reader::parseQuoted()
{
    const qsizetype opening = m_pos;
    ++m_pos; // '"'
    QByteArray utf8;
    for (;;) {
        if (atEnd())
            return fail(opening, QStringLiteral("unterminated string"));
        const char c = current();
        if (c == '"') {
            ++m_pos;
            // Not QString::fromUtf8: it drops a byte order mark at the start, and a string may
            // begin with U+FEFF like any other character.
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
            return QString(decoder(utf8));
        }
        if (c != '\\') {
            // Copies everything up to the next quote or backslash in one piece, raw line breaks
            // included. Bytes of multi-byte UTF-8 sequences are all 0x80 or above, so none can be
            // mistaken for either delimiter.
            const qsizetype run = m_pos;
            while (!atEnd() && current() != '"' && current() != '\\')
                ++m_pos;
            utf8.append(m_data + run, m_pos - run);
            continue;
        }
        const qsizetype escape = m_pos;
        ++m_pos;
        if (atEnd())
            return fail(opening, QStringLiteral("unterminated string"));
        const char e = current();
        ++m_pos;
        switch (e) {
        case 'a':
            utf8.append('\a');
            break;
        case 'b':
            utf8.append('\b');
            break;
        case 'f':
            utf8.append('\f');
            break;
        case 'n':
            utf8.append('\n');
            break;
        case 'r':
            utf8.append('\r');
            break;
        case 't':
            utf8.append('\t');
            break;
        case 'v':
            utf8.append('\v');
            break;
        case '\\':
        case '"':
        case '\'':
            utf8.append(e);
            break;
        case 'U': {
            char32_t cp = 0;
            if (!parseUnicodeEscape(cp))
                return fail(escape, QStringLiteral("\\U must be followed by hex digits"));
            // A high surrogate must be followed at once by a second \U escape holding a low one;
            // anything between them is an error reported at the first escape.
            if (cp >= highSurrogateFirst && cp <= highSurrogateLast) {
                char32_t low = 0;
                if (m_pos + 1 >= m_size || m_data[m_pos] != '\\' || m_data[m_pos + 1] != 'U')
                    return fail(escape, QStringLiteral("unpaired surrogate in \\U escape"));
                m_pos += 2;
                if (!parseUnicodeEscape(low) || low < lowSurrogateFirst || low > lowSurrogateLast)
                    return fail(escape, QStringLiteral("unpaired surrogate in \\U escape"));
                // Joins ten bits from each half: \UD83D\UDE00 gives 0x10000 + (0x3D << 10) + 0x200
                // = 0x1F600.
                cp = 0x10000 + ((cp - highSurrogateFirst) << 10) + (low - lowSurrogateFirst);
            } else if (cp >= lowSurrogateFirst && cp <= lowSurrogateLast) {
                return fail(escape, QStringLiteral("unpaired surrogate in \\U escape"));
            }
            appendCodePoint(utf8, cp);
            break;
        }
        default:
            // The first digit is already consumed, so counting starts at 1 and at most two more
            // follow. The value is a code point, not a raw byte: \351 is 233 and becomes U+00E9,
            // stored as two UTF-8 bytes. The largest, \777, is U+01FF.
            if (isOctal(e)) {
                char32_t cp = char32_t(e - '0');
                for (int digits = 1; digits < maximumOctalDigits && !atEnd() && isOctal(current());
                     ++digits) {
                    cp = cp * 8 + char32_t(current() - '0');
                    ++m_pos;
                }
                appendCodePoint(utf8, cp);
            } else {
                // Any other escaped character stands for itself (a multi-byte one is copied whole
                // by the next run).
                --m_pos;
            }
            break;
        }
    }
}

// Callers have checked the first character, so the result is never empty. The accepted characters
// are all ASCII, which makes the Latin-1 conversion exact. Words such as YES or 42 stay strings.
QString Reader::parseUnquoted()
{
    const qsizetype run = m_pos;
    while (!atEnd() && isUnquotedChar(static_cast<unsigned char>(current())))
        ++m_pos;
    return QString::fromLatin1(m_data + run, m_pos - run);
}

// Records where and why reading failed and returns an invalid QVariant, so callers can report and
// leave in one statement. Functions that answer bool ignore the return value and answer false
// themselves.
QVariant Reader::fail(qsizetype at, const QString& what)
{
    if (!m_reason.isEmpty())
        return {};
    // Lines end at LF, CR LF or a lone CR; columns count characters, not bytes.
    int line = 1;
    int column = 1;
    for (qsizetype i = m_start; i < at && i < m_size; ++i) {
        const char c = m_data[i];
        if (c == '\n') {
            ++line;
            column = 1;
        } else if (c == '\r') {
            // The CR of a CR LF pair is passed over because the LF after it counts the line;
            // otherwise each such ending would count twice.
            if (i + 1 < m_size && m_data[i + 1] == '\n')
                continue;
            ++line;
            // UTF-8 continuation bytes have the form 10xxxxxx and do not advance the column, so C3
            // A9 counts as one.
            column = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column;
        }
    }
    m_reason = QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(what);
    return {};
}

QString Reader::describe(qsizetype at) const
{
    if (at >= m_size)
        return QStringLiteral("end of text");
    const unsigned char c = static_cast<unsigned char>(m_data[at]);
    // Printable ASCII is shown as itself. A space, a control character or anything beyond ASCII is
    // shown by code point, which keeps it visible in a message: the bytes C3 A9 come out as
    // U+00E9.
    if (c > ' ' && c < 0x7F)
        return QStringLiteral("character '%1'").arg(QLatin1Char(char(c)));
    // The text is valid UTF-8 by now, so the sequence is complete.
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_data);
    char32_t cp = c;
    int length = 1;
    if (c >= 0xF0) {
        cp = c & 0x07;
        length = 4;
    } else if (c >= 0xE0) {
        cp = c & 0x0F;
        length = 3;
    } else if (c >= 0xC0) {
        cp = c & 0x1F;
        length = 2;
    }
    for (int k = 1; k < length && at + k < m_size; ++k)
        cp = (cp << 6) | (bytes[at + k] & 0x3F);
    return QStringLiteral("character U+%1")
        .arg(QString::number(cp, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

// Writer.

std::optional<QString> scalarText(const QVariant& value)
{
    char buffer[64];
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        // Reads back as the string YES or NO, not as a bool.
        return value.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return QString::number(value.toULongLong());
    case QMetaType::Double: {
        // Shortest text that reads back to the same value, independent of the C locale.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toDouble());
        return QString::fromLatin1(buffer, result.ptr - buffer);
    }
    // Formatted as a float rather than widened: 0.1f gives "0.1", whereas the same value as a
    // double would give "0.10000000149011612".
    case QMetaType::Float: {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toFloat());
        return QString::fromLatin1(buffer, result.ptr - buffer);
    }
    // Other types, an invalid variant among them, have no text form; this makes the writer and the
    // normalizer fail for the entire tree.
    default:
        return std::nullopt;
    }
}

void writeIndent(QByteArray& out, int level)
{
    out.append(QByteArray(level * indentWidth, ' '));
}

void writeString(QByteArray& out, const QString& text)
{
    // Plain text is pure ASCII, so toLatin1() loses nothing. The empty string is not plain and
    // comes out as a pair of quotes.
    if (PropertyList::isPlainString(text)) {
        out.append(text.toLatin1());
        return;
    }
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\a':
            out.append("\\a");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\v':
            out.append("\\v");
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                // Always three octal digits, so a following digit is not taken into the escape.
                out.append('\\');
                // Splits the byte into three octal digits: 0x1B is 27 and gives \033. With a '1'
                // after it, the text \0331 still reads as that character and then '1', because the
                // reader stops at three digits.
                out.append(char('0' + ((u >> 6) & 7)));
                out.append(char('0' + ((u >> 3) & 7)));
                out.append(char('0' + (u & 7)));
            } else {
                out.append(c); // UTF-8 stays as it is
            }
        }
    }
    out.append('"');
}

void writeData(QByteArray& out, const QByteArray& bytes)
{
    out.append('<');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Six bytes 1 to 6 come out as <01020304 0506>. The space always falls between whole
        // pairs, where parseData allows it.
        if (i > 0 && i % dataGroupLength == 0)
            out.append(' ');
        const auto u = static_cast<unsigned char>(bytes.at(i));
        out.append(hexDigits[u >> 4]);
        out.append(hexDigits[u & 0xF]);
    }
    out.append('>');
}

// Appends the value's text to out. On false, out may hold a partial text that the caller must
// discard. The depth serves the nesting limit and level the indentation; they advance together.
bool writeValue(QByteArray& out, const QVariant& value, int depth, int level)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        writeData(out, value.toByteArray());
        return true;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // The same bound as in the reader, counting the outermost container as 1, so a text this
        // function completes is not rejected for its nesting when read.
        if (depth + 1 > PropertyList::maximumDepth)
            return false;
        const QVariantList list = value.toList();
        if (list.isEmpty()) {
            out.append("()");
            return true;
        }
        out.append("(\n");
        for (qsizetype i = 0; i < list.size(); ++i) {
            writeIndent(out, level + 1);
            if (!writeValue(out, list.at(i), depth + 1, level + 1))
                return false;
            // Commas go between elements only, whereas dictionary entries below each end in a
            // semicolon, as parseEntries demands.
            out.append(i + 1 < list.size() ? ",\n" : "\n");
        }
        writeIndent(out, level);
        out.append(')');
        return true;
    }
    case QMetaType::QVariantMap: {
        if (depth + 1 > PropertyList::maximumDepth)
            return false;
        const QVariantMap map = value.toMap();
        if (map.isEmpty()) {
            out.append("{}");
            return true;
        }
        out.append("{\n");
        // QVariantMap keeps its keys sorted, which makes the output stable.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            writeIndent(out, level + 1);
            writeString(out, it.key());
            out.append(" = ");
            if (!writeValue(out, it.value(), depth + 1, level + 1))
                return false;
            out.append(";\n");
        }
        writeIndent(out, level);
        out.append('}');
        return true;
    }
    default: {
        const std::optional<QString> text = scalarText(value);
        if (!text)
            return false;
        writeString(out, *text);
        return true;
    }
    }
}

// Mirrors the type cases and depth limit of writeValue, so a type added to one must be added to
// the other. Data passes unchanged, a QStringList becomes a QVariantList, and scalars become
// strings: 42 turns into "42" and true into "YES". One element without a text form makes the whole
// result invalid.
QVariant normalizedValue(const QVariant& value, int depth)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return value;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        if (depth + 1 > PropertyList::maximumDepth)
            return {};
        QVariantList list;
        for (const QVariant& element : value.toList()) {
            QVariant normal = normalizedValue(element, depth + 1);
            if (!normal.isValid())
                return {};
            list.append(normal);
        }
        return list;
    }
    case QMetaType::QVariantMap: {
        if (depth + 1 > PropertyList::maximumDepth)
            return {};
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it) {
            QVariant normal = normalizedValue(it.value(), depth + 1);
            if (!normal.isValid())
                return {};
            map.insert(it.key(), normal);
        }
        return map;
    }
    default: {
        const std::optional<QString> text = scalarText(value);
        if (!text)
            return {};
        return *text;
    }
    }
}

} // namespace

// The reason is optional. When given, it is cleared on success, so a message left from an earlier
// call does not linger.
QVariant PropertyList::parse(const QByteArray& text, QString* reason, bool stringsFile)
{
    Reader reader(text);
    QVariant result = reader.read(stringsFile);
    if (reason)
        *reason = result.isValid() ? QString() : reader.reason();
    return result;
}

QByteArray PropertyList::serialize(const QVariant& value)
{
    QByteArray out;
    if (!writeValue(out, value, 0, 0))
        return {};
    // This newline means a successful result is never empty, which is how writeToFile tells
    // failure from success.
    out.append('\n');
    return out;
}

QVariant PropertyList::readFromFile(const QString& path, QString* reason, bool stringsFile)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return {};
    }
    // Read one byte past the limit: size() is no help for files such as those under /proc.
    const QByteArray text = file.read(maximumFileSize + 1);
    // A failed read can return empty or shortened bytes. Without this test, an empty result in
    // strings mode would pass for a valid empty table.
    if (file.error() != QFileDevice::NoError) {
        if (reason)
            *reason = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    if (text.size() > maximumFileSize) {
        if (reason)
            *reason = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maximumFileSize);
        return {};
    }
    // Parse errors carry a line and column but not the path, unlike the messages above; a caller
    // that logs them has to add the file name.
    return parse(text, reason, stringsFile);
}

bool PropertyList::writeToFile(const QVariant& value, const QString& path, QString* reason)
{
    const auto failed = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    // Serialized before the file is opened, so a value that cannot be written leaves an existing
    // file alone.
    const QByteArray text = serialize(value);
    if (text.isEmpty())
        return failed(QStringLiteral("the value has no property-list form"));
    // QSaveFile collects the data separately and replaces the target only in commit(); until that
    // succeeds, the previous contents remain.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    if (file.write(text) != text.size()) {
        // Taken before cancelWriting(), so the message describes the failed write and not the
        // cancellation.
        const QString why = file.errorString();
        file.cancelWriting();
        return failed(why);
    }
    if (!file.commit())
        return failed(file.errorString());
    return true;
}

bool PropertyList::isPlainString(const QString& text)
{
    // Without quotes an empty string would leave nothing for the reader to find where it expects a
    // key or value.
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!isUnquotedChar(c.unicode()))
            return false;
    }
    // The reader takes these as the start of a comment.
    return !text.contains(QLatin1String("//")) && !text.contains(QLatin1String("/*"));
}

QVariant PropertyList::normalized(const QVariant& value)
{
    return normalizedValue(value, 0);
}
