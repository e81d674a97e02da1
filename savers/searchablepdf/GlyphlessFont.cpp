#include "savers/searchablepdf/GlyphlessFont.h"

#include <QList>
#include <QPair>
#include <QtEndian>
#include <algorithm>

namespace {

// Big-endian building of the font's tables.
class TableWriter {
public:
    void u16(quint16 v) { append(qToBigEndian(v)); }
    void s16(qint16 v) { append(qToBigEndian(v)); }
    void u32(quint32 v) { append(qToBigEndian(v)); }
    void zeros(int n) { bytes.append(n, '\0'); }
    QByteArray bytes;

private:
    template <typename T>
    void append(T v)
    {
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
};

quint32 checksum(const QByteArray& data)
{
    quint32 sum = 0;
    QByteArray padded = data;
    padded.append((4 - padded.size() % 4) % 4, '\0');
    for (qsizetype i = 0; i < padded.size(); i += 4)
        sum += qFromBigEndian<quint32>(padded.constData() + i);
    return sum;
}

constexpr int glyphCount = 2;
constexpr qint16 boxLeft = 50;
constexpr qint16 boxRight = 450;

QByteArray head()
{
    TableWriter t;
    t.u32(0x00010000);       // version
    t.u32(0x00010000);       // fontRevision
    t.u32(0);                // checkSumAdjustment, set once the whole file is known
    t.u32(0x5F0F3CF5);       // magicNumber
    t.u16(0x000B);           // flags: baseline and left sidebearing at 0, integer scaling
    t.u16(GlyphlessFont::UnitsPerEm);
    t.zeros(16);             // created, modified
    t.s16(0);                // xMin
    t.s16(GlyphlessFont::Descent);
    t.s16(GlyphlessFont::Advance);
    t.s16(GlyphlessFont::Ascent);
    t.u16(0);                // macStyle
    t.u16(3);                // lowestRecPPEM
    t.s16(2);                // fontDirectionHint
    t.s16(0);                // indexToLocFormat: short offsets
    t.s16(0);                // glyphDataFormat
    return t.bytes;
}

QByteArray hhea()
{
    TableWriter t;
    t.u32(0x00010000);
    t.s16(GlyphlessFont::Ascent);
    t.s16(GlyphlessFont::Descent);
    t.s16(0);                // lineGap
    t.u16(GlyphlessFont::Advance);
    t.s16(0);                // minLeftSideBearing
    t.s16(0);                // minRightSideBearing
    t.s16(boxRight);         // xMaxExtent
    t.s16(1);                // caretSlopeRise
    t.s16(0);                // caretSlopeRun
    t.s16(0);                // caretOffset
    t.zeros(8);              // reserved
    t.s16(0);                // metricDataFormat
    t.u16(1);                // numberOfHMetrics: one advance for every glyph
    return t.bytes;
}

QByteArray maxp()
{
    TableWriter t;
    t.u32(0x00010000);
    t.u16(glyphCount);
    t.u16(4);                // maxPoints
    t.u16(1);                // maxContours
    t.u16(0);                // maxCompositePoints
    t.u16(0);                // maxCompositeContours
    t.u16(1);                // maxZones
    t.zeros(18);             // twilight points to component depth: none
    return t.bytes;
}

QByteArray hmtx()
{
    TableWriter t;
    t.u16(GlyphlessFont::Advance);
    t.s16(0);
    t.s16(0);                // glyph 1's left side bearing
    return t.bytes;
}

// Glyph 0, a box; glyph 1 has no outline (no bytes at all).
QByteArray glyf()
{
    TableWriter t;
    t.s16(1);                // numberOfContours
    t.s16(boxLeft);
    t.s16(0);
    t.s16(boxRight);
    t.s16(GlyphlessFont::Ascent);
    t.u16(3);                // endPtsOfContours[0]
    t.u16(0);                // instructionLength
    for (int i = 0; i < 4; ++i)
        t.bytes.append(char(0x01)); // on curve, coordinates as 16-bit deltas
    for (qint16 dx : {boxLeft, qint16(boxRight - boxLeft), qint16(0), qint16(boxLeft - boxRight)})
        t.s16(dx);
    for (qint16 dy : {qint16(0), qint16(0), qint16(GlyphlessFont::Ascent), qint16(0)})
        t.s16(dy);
    return t.bytes;
}

QByteArray loca(int glyph0Length)
{
    TableWriter t;
    t.u16(0);
    t.u16(quint16(glyph0Length / 2));
    t.u16(quint16(glyph0Length / 2));
    return t.bytes;
}

// A Windows Unicode map that maps nothing: the text's codes reach the glyph through the PDF's own
// map, but some readers want the table to be there.
QByteArray cmap()
{
    TableWriter t;
    t.u16(0);                // version
    t.u16(1);                // numTables
    t.u16(3);                // platform: Windows
    t.u16(1);                // encoding: Unicode BMP
    t.u32(12);               // offset of the subtable
    t.u16(4);                // format 4
    t.u16(32);               // length
    t.u16(0);                // language
    t.u16(2);                // segCountX2: the closing segment only
    t.u16(2);                // searchRange
    t.u16(0);                // entrySelector
    t.u16(0);                // rangeShift
    t.u16(0xFFFF);           // endCode
    t.u16(0);                // reservedPad
    t.u16(0xFFFF);           // startCode
    t.s16(1);                // idDelta
    t.u16(0);                // idRangeOffset
    t.u16(0);                // (pad to an even glyph-id array)
    return t.bytes;
}

QByteArray post()
{
    TableWriter t;
    t.u32(0x00030000);       // version 3: no glyph names
    t.zeros(28);
    return t.bytes;
}

QByteArray name()
{
    TableWriter t;
    t.u16(0);                // format
    t.u16(0);                // count
    t.u16(6);                // stringOffset
    return t.bytes;
}

} // namespace

QByteArray GlyphlessFont::trueTypeData()
{
    QByteArray glyphs = glyf();
    const int glyph0Length = int(glyphs.size() + 1) / 2 * 2;
    glyphs.append(glyph0Length - glyphs.size(), '\0');
    // In tag order, as the table directory must be.
    QList<QPair<QByteArray, QByteArray>> tables = {
        {"cmap", cmap()}, {"glyf", glyphs}, {"head", head()}, {"hhea", hhea()}, {"hmtx", hmtx()},
        {"loca", loca(glyph0Length)}, {"maxp", maxp()}, {"name", name()}, {"post", post()},
    };

    const int count = int(tables.size());
    int power = 1, log2 = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    TableWriter file;
    file.u32(0x00010000);
    file.u16(quint16(count));
    file.u16(quint16(power * 16));
    file.u16(quint16(log2));
    file.u16(quint16(count * 16 - power * 16));

    quint32 offset = quint32(12 + 16 * count);
    QByteArray body;
    qsizetype headOffset = -1;
    for (const auto& [tag, data] : std::as_const(tables)) {
        file.bytes.append(tag);
        file.u32(checksum(data));
        file.u32(offset);
        file.u32(quint32(data.size()));
        if (tag == "head")
            headOffset = offset;
        QByteArray padded = data;
        padded.append((4 - padded.size() % 4) % 4, '\0');
        body.append(padded);
        offset += quint32(padded.size());
    }
    QByteArray font = file.bytes + body;
    const quint32 adjustment = 0xB1B0AFBA - checksum(font);
    qToBigEndian(adjustment, font.data() + headOffset + 8);
    return font;
}
