#pragma once

#include "platform/image/ImageRep.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <cstdlib>
#include <memory>

// A bitmap image with its own pixel store.
//
// Rows run from the top of the picture down; row y of a plane starts at the plane's start +
// y × bytesPerRow. 1-, 2- and 4-bit pixels are packed from the most significant bit down. Meshed
// samples follow each other as red, green, blue (then the fourth sample). Planar data is one
// contiguous block in plane order: plane k starts at bitmapData() + k × bytesPerPlane(), where
// code written for the platform's bitmaps expects it. With alpha, colour samples are premultiplied
// by it (associated alpha), as TIFF's associated alpha and Qt's premultiplied formats have it.
class BitmapImageRep : public ImageRep {
public:
    static constexpr int MaximumPlanes = 5;

    // The published TIFF compression codes the save dialog offers.
    static constexpr int TIFFCompressionNone = 1;
    static constexpr int TIFFCompressionLZW = 5;
    static constexpr int TIFFCompressionJPEG = 6;

    // Why a TIFF read gave nothing.
    enum class ReadError {
        None,
        Unreadable,        // not a TIFF, truncated or broken
        UnsupportedFormat, // a sound TIFF whose pixel format cannot be held (16-bit, grey with alpha...)
        TooLarge,          // more pixels than maximumDecodedBytes() allows
    };

    // A new, zeroed bitmap, or nullptr when the parameters are inconsistent or the memory cannot
    // be had. bitsPerSample 1, 2, 4 or 8; samplesPerPixel 1 to 5, at least the colour space's
    // colour samples plus one for alpha; bytesPerRow 0 computes the smallest whole number of bytes
    // for a row; bitsPerPixel 0 computes bitsPerSample × samplesPerPixel (meshed) or bitsPerSample
    // (planar), and any other value must equal it. The size defaults to the pixel size at 72 dpi.
    static std::shared_ptr<BitmapImageRep> create(int pixelsWide, int pixelsHigh, int bitsPerSample,
                                                  int samplesPerPixel, bool hasAlpha, bool isPlanar,
                                                  const QString& colorSpaceName, int bytesPerRow = 0,
                                                  int bitsPerPixel = 0);

    ~BitmapImageRep() override;

    int pixelsWide() const override { return m_pixelsWide; }
    int pixelsHigh() const override { return m_pixelsHigh; }
    int bitsPerSample() const { return m_bitsPerSample; }
    int samplesPerPixel() const { return m_samplesPerPixel; }
    bool hasAlpha() const { return m_hasAlpha; }
    bool isPlanar() const { return m_isPlanar; }
    QString colorSpaceName() const { return m_colorSpaceName; }
    int bytesPerRow() const { return m_bytesPerRow; }
    int bitsPerPixel() const { return m_bitsPerPixel; }
    // Samples that carry colour: 1 for the grey spaces, 3 for RGB.
    int colorSamples() const;

    unsigned char* bitmapData() { return m_data.get(); }
    const unsigned char* bitmapData() const { return m_data.get(); }
    // Start addresses of the planes; the entries after the last plane are null. Meshed data has
    // one plane.
    void getBitmapDataPlanes(unsigned char* planes[MaximumPlanes]);
    int numberOfPlanes() const { return m_isPlanar ? m_samplesPerPixel : 1; }
    qsizetype bytesPerPlane() const { return qsizetype(m_bytesPerRow) * m_pixelsHigh; }
    qsizetype totalBytes() const { return bytesPerPlane() * numberOfPlanes(); }

    // The picture for drawing: Format_Mono for 1-bit grey (colour table by polarity),
    // Format_Grayscale8 for other grey, Format_RGB888 for RGB and RGB with a carried fourth
    // sample, Format_RGBA8888_Premultiplied with alpha. A null QImage when memory is short.
    QImage toQImage() const;

    bool drawInRect(QPainter& painter, const QRectF& rect) const override;

    // TIFF with the default compression, none: the pasteboard and service replies take it, and an
    // A4 colour scan encodes in tens of milliseconds instead of more than a second with LZW.
    QByteArray TIFFRepresentation() const;
    // compression: the published TIFF codes 1 none, 5 LZW, 6 or 7 JPEG (both written as JPEG in
    // TIFF, code 7), 32773 PackBits, 8 Deflate. factor: the JPEG factor, 0 (best) to 255, see
    // JPEGQualityForFactor(). 1-bit (and 2-, 4-bit) pages cannot be JPEG and are written with LZW.
    // An empty array for an unknown code or when writing fails.
    QByteArray TIFFRepresentationUsingCompressionFactor(int compression, float factor) const;
    // All of reps as one multi-page TIFF, the first element as page 1.
    static QByteArray TIFFRepresentationOfImageRepsInArrayUsingCompressionFactor(
        const QList<std::shared_ptr<BitmapImageRep>>& reps, int compression, float factor);
    // Streams the TIFF to a temporary file beside path and renames it over path, so a failed write
    // leaves an existing file as it was.
    bool writeTIFFToFile(const QString& path, int compression, float factor) const;
    static bool writeTIFFOfImageRepsInArrayToFile(const QList<std::shared_ptr<BitmapImageRep>>& reps,
                                                  const QString& path, int compression, float factor);

    // libjpeg quality for a JPEG factor: clamp(round(100 − factor × 100 / 255), 1, 100), the factor
    // first clamped to 0..255 (a NaN counts as 0). Factor 0 gives 100, factor 10 gives 96.
    static int JPEGQualityForFactor(float factor);

    // Every page of a TIFF in file order, or an empty list when any page cannot be read or held.
    // detail: for UnsupportedFormat, which page has what, in English ("Page 2 has 16 bits per
    // sample; 1, 2, 4 or 8 can be read."); empty otherwise.
    static QList<std::shared_ptr<BitmapImageRep>>
    imageRepsWithData(const QByteArray& data, ReadError* error = nullptr, QString* detail = nullptr);
    static QList<std::shared_ptr<BitmapImageRep>>
    imageRepsWithContentsOfFile(const QString& path, ReadError* error = nullptr, QString* detail = nullptr);

    // The largest pixel store one page read from a file may need (default 2 GiB); all pages of one
    // file together may need four times as much.
    static qint64 maximumDecodedBytes();
    static void setMaximumDecodedBytes(qint64 bytes);

private:
    struct FreeDeleter {
        void operator()(unsigned char* p) const { std::free(p); }
    };

    BitmapImageRep() = default;

    QImage toQImageRows(int firstRow, int rowCount) const;

    std::unique_ptr<unsigned char[], FreeDeleter> m_data;
    int m_pixelsWide = 0;
    int m_pixelsHigh = 0;
    int m_bitsPerSample = 0;
    int m_samplesPerPixel = 0;
    bool m_hasAlpha = false;
    bool m_isPlanar = false;
    QString m_colorSpaceName;
    int m_bytesPerRow = 0;
    int m_bitsPerPixel = 0;
};
