#pragma once

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ImageRep.h"

#include <QByteArray>
#include <QList>
#include <QPainter>
#include <QSizeF>
#include <memory>
#include <optional>

// A picture made of representations; its bitmap representations are its pages, page 1 being the
// first one added. representations() reports them most recent first, as the page-list helpers
// expect; pages() gives the pages in order.
class Image {
public:
    using ReadError = BitmapImageRep::ReadError;

    Image();
    explicit Image(QSizeF size);
    ~Image();

    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // The size in points: the one set, or else that of the first representation added.
    QSizeF size() const;
    void setSize(QSizeF size) { m_size = size; }

    // Most recent first.
    QList<std::shared_ptr<ImageRep>> representations() const;
    void addRepresentation(std::shared_ptr<ImageRep> rep);
    void removeRepresentation(const ImageRep* rep);

    // The bitmap representations, page 1 first.
    QList<std::shared_ptr<BitmapImageRep>> pages() const;
    int pageCount() const;

    void setDataRetained(bool retained) { m_dataRetained = retained; }
    bool isDataRetained() const { return m_dataRetained; }
    void setScalesWhenResized(bool scales) { m_scalesWhenResized = scales; }
    bool scalesWhenResized() const { return m_scalesWhenResized; }
    void setUsesEPSOnResolutionMismatch(bool uses) { m_usesEPSOnResolutionMismatch = uses; }
    bool usesEPSOnResolutionMismatch() const { return m_usesEPSOnResolutionMismatch; }

    // All pages as one TIFF, page 1 first; empty without pages. See BitmapImageRep for the codes.
    QByteArray TIFFRepresentation() const;
    QByteArray TIFFRepresentationUsingCompressionFactor(int compression, float factor) const;
    bool writeTIFFToFile(const QString& path, int compression, float factor) const;

    // Draws page 1 (or, without pages, the most recent representation) into rect, upright.
    bool drawInRect(QPainter& painter, const QRectF& rect) const;
    // Draws at the image's size with point as the corner of smallest coordinates, using mode.
    bool compositeToPoint(QPainter& painter, QPointF point, QPainter::CompositionMode mode) const;

    // The pages of a TIFF in file order (the first read is page 1); the image has page 1's size.
    // Null when the file holds no page the system can take; detail as BitmapImageRep gives it.
    static std::unique_ptr<Image> imageWithContentsOfFile(const QString& path, ReadError* error = nullptr,
                                                          QString* detail = nullptr);
    static std::unique_ptr<Image> imageWithData(const QByteArray& data, ReadError* error = nullptr,
                                                QString* detail = nullptr);
    // The program's named image: the TIFF file "name" (with or without ".tiff"/".tif") in the main
    // bundle's resources, read once and shared. Null when there is no such readable file. Main
    // thread only.
    static std::shared_ptr<Image> imageNamed(const QString& name);

private:
    static std::unique_ptr<Image> imageWithPages(const QList<std::shared_ptr<BitmapImageRep>>& pages);
    const ImageRep* representationToDraw() const;

    std::optional<QSizeF> m_size;
    QList<std::shared_ptr<ImageRep>> m_reps; // in the order of addition
    bool m_dataRetained = false;
    bool m_scalesWhenResized = false;
    bool m_usesEPSOnResolutionMismatch = false;
};
