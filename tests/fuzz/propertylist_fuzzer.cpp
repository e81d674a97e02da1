// Parses arbitrary bytes as a property list and as a .strings table. Whatever parses must
// survive a write and a second read unchanged.

#include "platform/defaults/PropertyList.h"

#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Equality that also insists on the same types all the way down (QVariant's own operator
// converts between some types).
bool same(const QVariant& a, const QVariant& b)
{
    // Settled first, so that each case below may convert both sides with the same accessor.
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::QString:
        return a.toString() == b.toString();
    case QMetaType::QByteArray:
        return a.toByteArray() == b.toByteArray();
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!same(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        if (x.size() != y.size())
            return false;
        // QMap iterates in key order, so equal maps line up entry by entry; the size check above
        // keeps jt from running past its end.
        for (auto it = x.cbegin(), jt = y.cbegin(); it != x.cend(); ++it, ++jt) {
            if (it.key() != jt.key() || !same(it.value(), jt.value()))
                return false;
        }
        return true;
    }
    default:
        // A value of another type counts as different even from itself, so it would abort the
        // round trip instead of slipping through unchecked.
        return false; // the reader gives nothing else
    }
}

// Writes the value, reads the text back, compares, then writes again. Each failure aborts, which
// the fuzzer records as a crash together with the input.
void checkRoundTrip(const QVariant& value, bool stringsFile)
{
    const QByteArray text = PropertyList::serialize(value);
    if (text.isEmpty()) {
        std::fprintf(stderr, "a parsed value could not be written\n");
        std::abort();
    }
    QString reason;
    const QVariant again = PropertyList::parse(text, &reason, stringsFile);
    if (!again.isValid()) {
        std::fprintf(stderr, "written text does not parse: %s\n%s\n", qPrintable(reason), text.constData());
        std::abort();
    }
    if (!same(value, again)) {
        std::fprintf(stderr, "written text reads back differently:\n%s\n", text.constData());
        std::abort();
    }
    // The text must be stable as well as the value: this catches a writer whose output varies
    // between equal values.
    if (PropertyList::serialize(again) != text) {
        std::fprintf(stderr, "second write differs:\n%s\n", text.constData());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Wraps the fuzzer's bytes without copying them, so input must not outlive this call.
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const bool stringsFile : {false, true}) {
        // Fresh for each parse, so that the check for a leading "line " below sees only this
        // parse's message.
        QString reason;
        const QVariant value = PropertyList::parse(input, &reason, stringsFile);
        if (value.isValid()) {
            // A value read as a .strings table must also survive as an ordinary property list, so
            // the plain round trip runs in both passes; the next call uses the mode the input was
            // read in.
            checkRoundTrip(value, false);
            checkRoundTrip(value, stringsFile);
            // What the parser returns must already be in normal form, so normalizing it may change
            // neither a type nor a value.
            if (!same(PropertyList::normalized(value), value))
                std::abort();
        } else if (!reason.startsWith(QLatin1String("line "))) {
            std::fprintf(stderr, "failure without a position: %s\n", qPrintable(reason));
            std::abort();
        }
    }
    return 0;
}
