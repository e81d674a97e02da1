#include "app/saving/FilterServiceTypes.h"

#include "platform/image/Image.h"

#include <QBuffer>
#include <QImageWriter>

namespace {

std::optional<QStringList>& typeListOverride()
{
    static std::optional<QStringList> types;
    return types;
}

QStringList writerTypeList()
{
    QStringList types;
    const QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    for (const QByteArray& format : formats) {
        const QString name = QString::fromLatin1(format).toLower();
        if (name == QLatin1String("tiff") || name == QLatin1String("tif"))
            continue;
        types << name << QLatin1String(FilterServiceTypes::TitlePrefix) + name;
    }
    return types;
}

} // namespace

QStringList FilterServiceTypes::typeList()
{
    if (typeListOverride())
        return *typeListOverride();
    static const QStringList types = writerTypeList();
    return types;
}

QByteArray FilterServiceTypes::dataForTypeAtIndex(const QByteArray& tiffData, int index)
{
    const QStringList types = typeList();
    if (tiffData.isEmpty() || index < 0 || index >= types.size())
        return {};
    // Both entries of a pair name the same writer.
    const QString format = types.at(index - index % 2);
    const std::unique_ptr<Image> image = Image::imageWithData(tiffData);
    if (!image || image->pageCount() == 0)
        return {};
    const QImage picture = image->pages().first()->toQImage();
    if (picture.isNull())
        return {};
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, format.toLatin1());
    if (!writer.write(picture))
        return {};
    return out;
}

void FilterServiceTypes::setTypeListForTesting(const std::optional<QStringList>& types)
{
    typeListOverride() = types;
}
