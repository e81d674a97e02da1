/*
 * Offers a fixed set of everyday image formats, as far as Qt can write them, and converts the
 * first page of TIFF data into one of them. The formats form a flat list of name and title pairs,
 * and callers choose by position. Both lookups go through typeList(), so a list set by a test
 * applies to them as well, and both step back to the even position where a pair begins.
 */
#include "app/saving/FilterServiceTypes.h"

#include "platform/image/Image.h"

#include <QBuffer>
#include <QImageWriter>

namespace {

// One format as the user knows it. PNM stands for its three kinds; writer names the one probed.
struct KnownFormat {
    const char* name;
    const char* title;
    const char* writer;
    QStringList extensions;
};

const QList<KnownFormat>& knownFormats()
{
    // The list is built once and never changed, so the pointers knownFormat() returns stay valid.
    static const QList<KnownFormat> formats = {
        {"png", "PNG", "png", {QStringLiteral("png")}},
        {"jpeg", "JPEG", "jpeg", {QStringLiteral("jpg"), QStringLiteral("jpeg")}},
        {"webp", "WebP", "webp", {QStringLiteral("webp")}},
        {"bmp", "BMP", "bmp", {QStringLiteral("bmp")}},
        {"pnm",
         "PNM",
         "ppm",
         {QStringLiteral("pnm"), QStringLiteral("ppm"), QStringLiteral("pgm"), QStringLiteral("pbm")}},
    };
    return formats;
}

const KnownFormat* knownFormat(const QString& name)
{
    for (const KnownFormat& format : knownFormats()) {
        if (name == QLatin1String(format.name))
            return &format;
    }
    return nullptr;
}

std::optional<QStringList>& typeListOverride()
{
    // Returned by reference so that the test setter can assign to it; empty means the writers' own
    // list is used.
    static std::optional<QStringList> types;
    return types;
}

QStringList writerTypeList()
{
    const QList<QByteArray> writers = QImageWriter::supportedImageFormats();
    QStringList types;
    for (const KnownFormat& format : knownFormats()) {
        // Name and title are added together or not at all, which keeps titles at odd positions.
        // Without a WebP writer "BMP" stands at 5 instead of 7, so a position holds only for the
        // Qt in use.
        if (writers.contains(QByteArray(format.writer)))
            types << QLatin1String(format.name) << QLatin1String(format.title);
    }
    return types;
}

QByteArray writerFor(const QString& name, const QImage& picture)
{
    if (name != QLatin1String("pnm"))
        return name.toLatin1();
    switch (picture.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return "pbm";
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return "pgm";
    // Everything else is written as a pixmap, including pages with a colour table.
    default:
        return "ppm";
    }
}

} // namespace

QStringList FilterServiceTypes::typeList()
{
    // Checked before the cached list, which therefore survives a test's override unchanged.
    if (typeListOverride())
        return *typeListOverride();
    static const QStringList types = writerTypeList();
    return types;
}

QStringList FilterServiceTypes::extensionsForType(int index)
{
    const QStringList types = typeList();
    if (index < 0 || index >= types.size())
        return {};
    // Position 5 gives 5 - 1 = 4 and position 4 stays 4, so either entry leads to the name.
    const int first = index - index % 2;
    if (const KnownFormat* format = knownFormat(types.at(first)))
        return format->extensions;
    // "image format xyz" yields "xyz", while "image format" alone has two words and yields
    // nothing. value() returns an empty title if a list ends without one.
    const QString title = types.value(first + 1);
    const QStringList words = title.split(QLatin1Char(' '));
    if (title.startsWith(QLatin1String("image format")) && words.size() > 2)
        return {words.last()};
    return {};
}

QByteArray FilterServiceTypes::dataForTypeAtIndex(const QByteArray& tiffData, int index)
{
    const QStringList types = typeList();
    if (tiffData.isEmpty() || index < 0 || index >= types.size())
        return {};
    // Both entries of a pair name the same format.
    const QString format = types.at(index - index % 2);
    const std::unique_ptr<Image> image = Image::imageWithData(tiffData);
    if (!image || image->pageCount() == 0)
        return {};
    const QImage picture = image->pages().first()->toQImage();
    if (picture.isNull())
        return {};
    QByteArray out;
    // The buffer writes into out and is declared before the writer, so it outlives it.
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, writerFor(format, picture));
    // On failure an empty array is returned instead of out, which may already hold part of a
    // picture.
    if (!writer.write(picture))
        return {};
    return out;
}

void FilterServiceTypes::setTypeListForTesting(const std::optional<QStringList>& types)
{
    typeListOverride() = types;
}
