#pragma once

#include "savers/searchablepdf/RecognizedPage.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSizeF>
#include <QString>

class QIODevice;

// Writes a PDF whose pages show their scans and carry the recognised text as an invisible layer
// (text render mode 3) at the words' places, so that the text can be searched, selected and
// copied. Each page is as large as its scan (in points) and shows the image at the scan's own
// resolution, losslessly (Flate; line art CCITT G4). The text uses an embedded glyphless font with a Unicode map.
//
// Every word box maps exactly onto the page: the line's height sets the font size, the word's
// width the horizontal scaling of its characters.
class SearchablePDFWriter {
public:
    struct Page {
        int pixelsWide = 0;
        int pixelsHigh = 0;
        QSizeF points;
        int bitsPerComponent = 8;
        int components = 1;
        // The rows, zlib-compressed, or for 1-bit rows whose 1 bits are white CCITT G4 coded.
        QByteArray image;
        bool g4 = false;
        RecognizedPage text;
    };

    explicit SearchablePDFWriter(QIODevice* device);

    // Writes the whole document. False when a page is unusable or the device fails.
    bool write(const QList<Page>& pages, const QString& title);

    // The content stream of a page's text layer (tests read it).
    QByteArray textLayer(const Page& page);

private:
    bool put(const QByteArray& bytes);
    bool beginObject(int number);
    bool putStream(int number, const QByteArray& dictionary, const QByteArray& data);
    quint16 cidFor(char32_t code);
    QByteArray toUnicodeMap() const;

    QIODevice* m_device;
    qint64 m_offset = 0;
    QList<qint64> m_objectOffsets; // index = object number
    QHash<char32_t, quint16> m_cids;
    QList<char32_t> m_codes; // index = CID - 1
};
