/*
 * Serialises a PDF front to back into a device, counting the bytes so that the closing
 * cross-reference table can point at each object. Pages go out first, and writing their text
 * layers hands out a CID to each new character; the font's Unicode map and glyph map are built
 * from that list afterwards, so the order cannot be swapped. Object numbers are fixed in advance,
 * which lets pages refer to the font and page tree before these are written. The first failed
 * write ends the document and leaves a partial file in the device.
 */
#include "savers/searchablepdf/SearchablePDFWriter.h"

#include "savers/searchablepdf/GlyphlessFont.h"

#include <QDateTime>
#include <QIODevice>
#include <cmath>

namespace {

// The objects every document has; the pages follow, three objects each.
enum FixedObject {
    // Numbering starts at 1 because object 0 is the head of the free list in the cross-reference
    // table. FirstPageObject comes out as 10, so a new fixed object must be added before it.
    CatalogObject = 1,
    PagesObject,
    FontObject,
    CIDFontObject,
    ToUnicodeObject,
    FontDescriptorObject,
    CIDToGIDMapObject,
    FontFileObject,
    InfoObject,
    FirstPageObject,
};
constexpr int ObjectsPerPage = 3; // page, contents, image
constexpr int FlateLevel = 6;
// At most this many entries in one bfchar block of a CMap.
constexpr int BfcharBlock = 100;

int pageObject(int index)
{
    // Page index 2 gets 10 + 3 * 2 = 16, its contents 17 and its image 18.
    return FirstPageObject + ObjectsPerPage * index;
}

// A number as PDF writes it: at most four decimals, no trailing zeros, no exponent.
QByteArray num(double value)
{
    // PDF has no notation for infinity or NaN.
    if (!std::isfinite(value))
        value = 0;
    QByteArray text = QByteArray::number(value, 'f', 4);
    // The loop stops once the point is gone, so whole numbers keep their zeros: 12.5000 becomes
    // 12.5, and 100.0000 becomes 100. A tiny negative value ends as -0 and is written as 0.
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.')))
        text.chop(1);
    return text == "-0" ? QByteArray("0") : text;
}

QByteArray ref(int object)
{
    return QByteArray::number(object) + " 0 R";
}

QByteArray flate(const QByteArray& data)
{
    // What remains after the prefix is a plain zlib stream, the form FlateDecode expects.
    QByteArray packed = qCompress(data, FlateLevel);
    packed.remove(0, 4); // qCompress's length prefix
    return packed;
}

QByteArray hex16(quint16 value)
{
    // The padding matters because Identity-H reads two bytes, four hex digits, per character: 0x41
    // must become 0041.
    return QByteArray::number(value, 16).rightJustified(4, '0').toUpper();
}

// A text string as UTF-16BE with its byte order mark, in hex: any title is safe in it.
QByteArray textString(const QString& text)
{
    QByteArray hex = "<FEFF";
    for (const QChar c : text)
        hex += hex16(c.unicode());
    return hex + '>';
}

} // namespace

SearchablePDFWriter::SearchablePDFWriter(QIODevice* device) : m_device(device) {}

bool SearchablePDFWriter::put(const QByteArray& bytes)
{
    // A short write counts as a failure. The offset moves only after a full write, so every byte
    // of the document has to pass through here or the cross-reference table goes wrong.
    if (!m_device || m_device->write(bytes) != bytes.size())
        return false;
    m_offset += bytes.size();
    return true;
}

bool SearchablePDFWriter::beginObject(int number)
{
    // Objects may begin in any order; gaps hold -1 until their object is written. The first page
    // already stretches the list to 11 entries while 1 to 9 are still open.
    if (m_objectOffsets.size() <= number)
        m_objectOffsets.resize(number + 1, -1);
    m_objectOffsets[number] = m_offset;
    return put(QByteArray::number(number) + " 0 obj\n");
}

bool SearchablePDFWriter::putStream(int number, const QByteArray& dictionary, const QByteArray& data)
{
    // Length counts the data alone; the line break before endstream is not part of it.
    return beginObject(number) &&
           put("<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n") &&
           put(data) && put("\nendstream\nendobj\n");
}

quint16 SearchablePDFWriter::cidFor(char32_t code)
{
    if (const auto it = m_cids.constFind(code); it != m_cids.constEnd())
        return it.value();
    // Every code of the document has its own CID, all of them drawn with the empty glyph.
    if (m_codes.size() >= 0xFFFE)
        return 1;
    // Appending first makes the CID the new list size, so the first character gets CID 1 and CID 0
    // stays free for .notdef.
    m_codes.append(code);
    const auto cid = quint16(m_codes.size());
    m_cids.insert(code, cid);
    return cid;
}

QByteArray SearchablePDFWriter::textLayer(const Page& page)
{
    if (page.pixelsWide <= 0 || page.pixelsHigh <= 0)
        return QByteArray();
    // Points per pixel; a page 2550 pixels wide and 612 points across gives 0.24.
    const double sx = page.points.width() / page.pixelsWide;
    const double sy = page.points.height() / page.pixelsHigh;
    const double descent = -GlyphlessFont::Descent / double(GlyphlessFont::UnitsPerEm);
    const double advance = GlyphlessFont::Advance / double(GlyphlessFont::UnitsPerEm);

    QByteArray out = "BT\n3 Tr\n";
    for (const RecognizedLine& line : page.text.lines) {
        // A line without height is skipped, which also keeps the division by natural below away
        // from zero.
        const double size = (line.box.height()) * sy;
        if (!(size > 0))
            continue;
        // The line's box from top to bottom is the font's from ascent to descent.
        const double baseline = page.points.height() - (line.box.bottom() + 1) * sy + descent * size;
        out += "/F0 " + num(size) + " Tf\n";
        for (qsizetype i = 0; i < line.words.size(); ++i) {
            const RecognizedWord& word = line.words.at(i);
            const QList<uint> codes = word.text.toUcs4();
            if (codes.isEmpty())
                continue;
            // Width of the word at 100 percent scaling. Had the font an advance of half an em,
            // four characters at size 12 would take 24 points; a box 36 points wide then needs a
            // scaling of 150. The trailing space is left out, so the word alone fills its box.
            const double natural = codes.size() * advance * size;
            const double scaling = 100.0 * word.box.width() * sx / natural;
            QByteArray glyphs = "<";
            for (const uint code : codes)
                glyphs += hex16(cidFor(char32_t(code)));
            // A space after each word but the last: copied text keeps its words apart.
            if (i + 1 < line.words.size())
                glyphs += hex16(cidFor(U' '));
            glyphs += '>';
            // Tm sets an absolute position, so neither the width of the previous word nor its
            // space shifts this one.
            out += num(scaling) + " Tz 1 0 0 1 " + num(word.box.left() * sx) + ' ' + num(baseline) + " Tm " +
                   glyphs + " Tj\n";
        }
    }
    out += "ET\n";
    return out;
}

QByteArray SearchablePDFWriter::toUnicodeMap() const
{
    // Valid only after the last text layer, since it lists just the characters that have a CID by
    // then.
    QByteArray map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // With 250 characters this writes blocks of 100, 100 and 50; each block has to announce its
    // exact count.
    for (qsizetype start = 0; start < m_codes.size(); start += BfcharBlock) {
        const qsizetype end = std::min(m_codes.size(), start + BfcharBlock);
        map += QByteArray::number(end - start) + " beginbfchar\n";
        for (qsizetype i = start; i < end; ++i) {
            const char32_t code = m_codes.at(i);
            QByteArray unicode;
            // Characters beyond the 16-bit range become a surrogate pair: U+1F600 gives v = 0xF600
            // and is written as D83DDE00.
            if (code > 0xFFFF) {
                const char32_t v = code - 0x10000;
                unicode = hex16(quint16(0xD800 + (v >> 10))) + hex16(quint16(0xDC00 + (v & 0x3FF)));
            } else {
                unicode = hex16(quint16(code));
            }
            map += '<' + hex16(quint16(i + 1)) + "> <" + unicode + ">\n";
        }
        map += "endbfchar\n";
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return map;
}

bool SearchablePDFWriter::write(const QList<Page>& pages, const QString& title)
{
    if (pages.isEmpty())
        return false;
    // Starting over lets one writer be used again and drops characters registered by an earlier
    // textLayer call. Offsets count from here, so the device must stand at the start of the file.
    m_offset = 0;
    m_objectOffsets.clear();
    m_cids.clear();
    m_codes.clear();
    if (!put("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n"))
        return false;

    QByteArray kids;
    for (int i = 0; i < int(pages.size()); ++i) {
        const Page& page = pages.at(i);
        // Pages are checked as they come up, so a bad later page fails after earlier ones have
        // been written; the caller must discard the output.
        if (page.pixelsWide <= 0 || page.pixelsHigh <= 0 || page.image.isEmpty() || (page.g4 && page.bitsPerComponent != 1) ||
            !(page.points.width() > 0 && page.points.height() > 0))
            return false;
        const int pageNumber = pageObject(i);
        const QByteArray width = num(page.points.width());
        const QByteArray height = num(page.points.height());
        kids += ref(pageNumber) + ' ';

        if (!beginObject(pageNumber) ||
            !put("<< /Type /Page /Parent " + ref(PagesObject) + " /MediaBox [0 0 " + width + ' ' + height +
                 "] /Resources << /XObject << /Im0 " + ref(pageNumber + 2) + " >> /Font << /F0 " +
                 ref(FontObject) + " >> >> /Contents " + ref(pageNumber + 1) + " >>\nendobj\n"))
            return false;

        // The image fills a unit square, which cm stretches to the page. Q undoes that scaling, so
        // the text layer that follows works in points.
        const QByteArray content =
            "q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q\n" + textLayer(page);
        if (!putStream(pageNumber + 1, "/Filter /FlateDecode", flate(content)))
            return false;

        const QByteArray space = page.components == 3 ? "/DeviceRGB" : "/DeviceGray";
        const QByteArray wide = QByteArray::number(page.pixelsWide);
        const QByteArray high = QByteArray::number(page.pixelsHigh);
        // K -1 selects Group 4. BlackIs1 makes the code's black runs decode to 1 bits, which
        // DeviceGray shows as white.
        const QByteArray filter = page.g4 ? "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " + wide +
                                                " /Rows " + high + " /BlackIs1 true >>"
                                          : QByteArray("/Filter /FlateDecode");
        if (!putStream(pageNumber + 2,
                       "/Type /XObject /Subtype /Image /Width " + wide + " /Height " + high + " /ColorSpace " + space +
                           " /BitsPerComponent " + QByteArray::number(page.bitsPerComponent) + ' ' + filter,
                       page.image))
            return false;
    }

    const QByteArray fontName = "/GlyphLessFont";
    const QByteArray font = GlyphlessFont::trueTypeData();
    // CID 0 stays .notdef; every other CID in use draws glyph 1.
    QByteArray cidToGid((m_codes.size() + 1) * 2, '\0');
    // Each entry is two bytes, high byte first, so only the low one is set. Two characters give
    // the bytes 00 00 00 01 00 01.
    for (qsizetype cid = 1; cid <= m_codes.size(); ++cid)
        cidToGid[cid * 2 + 1] = 1;

    // The chain stops at the first failed write. The font name must be the same in both font
    // dictionaries and the descriptor.
    const bool written =
        beginObject(CatalogObject) &&
        put("<< /Type /Catalog /Pages " + ref(PagesObject) + " >>\nendobj\n") && beginObject(PagesObject) &&
        put("<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(pages.size()) +
            " >>\nendobj\n") &&
        beginObject(FontObject) &&
        put("<< /Type /Font /Subtype /Type0 /BaseFont " + fontName + " /Encoding /Identity-H /DescendantFonts [" +
            ref(CIDFontObject) + "] /ToUnicode " + ref(ToUnicodeObject) + " >>\nendobj\n") &&
        beginObject(CIDFontObject) &&
        put("<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + fontName +
            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
            ref(FontDescriptorObject) + " /DW " + QByteArray::number(GlyphlessFont::Advance) + " /CIDToGIDMap " +
            ref(CIDToGIDMapObject) + " >>\nendobj\n") &&
        putStream(ToUnicodeObject, "/Filter /FlateDecode", flate(toUnicodeMap())) &&
        beginObject(FontDescriptorObject) &&
        put("<< /Type /FontDescriptor /FontName " + fontName + " /Flags 5 /FontBBox [0 " +
            QByteArray::number(GlyphlessFont::Descent) + ' ' + QByteArray::number(GlyphlessFont::Advance) + ' ' +
            QByteArray::number(GlyphlessFont::Ascent) + "] /ItalicAngle 0 /Ascent " +
            QByteArray::number(GlyphlessFont::Ascent) + " /Descent " + QByteArray::number(GlyphlessFont::Descent) +
            " /CapHeight " + QByteArray::number(GlyphlessFont::Ascent) + " /StemV 80 /FontFile2 " +
            ref(FontFileObject) + " >>\nendobj\n") &&
        putStream(CIDToGIDMapObject, "/Filter /FlateDecode", flate(cidToGid)) &&
        putStream(FontFileObject, "/Filter /FlateDecode /Length1 " + QByteArray::number(font.size()), flate(font)) &&
        beginObject(InfoObject) &&
        put("<< /Producer (Pictorin) /Title " + textString(title) + " /CreationDate (D:" +
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "Z) >>\nendobj\n");
    if (!written)
        return false;

    // Taken before the table is written, because startxref has to give the position of its first
    // byte.
    const qint64 xref = m_offset;
    QByteArray table = "xref\n0 " + QByteArray::number(m_objectOffsets.size()) + "\n0000000000 65535 f \n";
    // Readers find entries by position, so each must be exactly 20 bytes, including the space
    // before the line break. Size is the highest object number plus one: two pages end at object
    // 15 and give 16.
    for (qsizetype i = 1; i < m_objectOffsets.size(); ++i)
        table += QByteArray::number(m_objectOffsets.at(i)).rightJustified(10, '0') + " 00000 n \n";
    table += "trailer\n<< /Size " + QByteArray::number(m_objectOffsets.size()) + " /Root " + ref(CatalogObject) +
             " /Info " + ref(InfoObject) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return put(table);
}
