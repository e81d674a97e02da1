/*
 * Answers Qt's clipboard queries from its own types, bytes and stamp, fixed at construction. When
 * there is TIFF data, formats() adds Qt's picture type, and retrieveData() decodes the TIFF only
 * when that type is asked for.
 */
#include "platform/pasteboard/PasteboardMimeData.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/pasteboard/Pasteboard.h"

#include <QImage>

namespace {

// The MIME type under which Qt looks for a picture (QMimeData::imageData()).
const QString pictureMimeType = QStringLiteral("application/x-qt-image");

} // namespace

PasteboardMimeData::PasteboardMimeData(const QStringList& types, const QHash<QString, QByteArray>& data,
                                       quint64 stamp)
    : m_types(types), m_data(data), m_stamp(stamp)
{}

PasteboardMimeData::~PasteboardMimeData() = default;

QStringList PasteboardMimeData::formats() const
{
    QStringList all = m_types;
    if (offersPicture() && !all.contains(pictureMimeType))
        all.append(pictureMimeType);
    return all;
}

bool PasteboardMimeData::hasFormat(const QString& mimeType) const
{
    return formats().contains(mimeType);
}

QVariant PasteboardMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    // A picture type that was declared itself takes precedence and is answered with its own bytes
    // below.
    if (mimeType == pictureMimeType && offersPicture() && !m_types.contains(pictureMimeType)) {
        const auto pages = BitmapImageRep::imageRepsWithData(m_data.value(Pasteboard::TIFFPboardType));
        if (pages.isEmpty())
            return QVariant();
        // Only the first page is offered; a TIFF that yields no pages gives an invalid variant.
        return QVariant(pages.first()->toQImage());
    }
    if (!m_types.contains(mimeType))
        return QVariant();
    Q_UNUSED(type);
    return QVariant(m_data.value(mimeType));
}

bool PasteboardMimeData::offersPicture() const
{
    // A TIFF type declared without data yet offers no picture.
    return m_types.contains(Pasteboard::TIFFPboardType) &&
           !m_data.value(Pasteboard::TIFFPboardType).isEmpty();
}
