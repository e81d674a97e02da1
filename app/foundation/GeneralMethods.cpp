#include "app/foundation/GeneralMethods.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/image/CachedImageRep.h"
#include "platform/image/Image.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// Added to a value before it is rounded to the shown decimals, so that a float just below a
// rounding boundary (1.005f is 1.00499999...) still rounds up as typed.
constexpr double RoundingNudge = 0.0000005;

// A track picture is never made larger than this many pixels on a side.
constexpr int MaximumTrackPixels = 16384;

const QString PathSeparator = QStringLiteral("/");
const QString Ellipsis = QStringLiteral("...");

// The extension of a file name: what follows its last dot, when that dot is not the first
// character (a name like ".hidden" has none).
QString pathExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString deletingPathExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// folder joined with name, with exactly one separator between them.
QString appendingPathComponent(const QString& folder, const QString& name)
{
    QString joined = folder;
    while (joined.size() > 1 && joined.endsWith(PathSeparator))
        joined.chop(1);
    if (joined.isEmpty())
        return name;
    if (!joined.endsWith(PathSeparator))
        joined += PathSeparator;
    return joined + name;
}

void setFieldText(QWidget* field, const QString& text)
{
    if (field->metaObject()->indexOfProperty("text") >= 0)
        field->setProperty("text", text);
}

int trackPixels(qreal points)
{
    if (!std::isfinite(points) || points < 1.0)
        return 1;
    return int(std::min<qreal>(std::ceil(points), MaximumTrackPixels));
}

template <typename Rep>
std::shared_ptr<Rep> lastRepOfKind(const Image* image)
{
    if (!image)
        return nullptr;
    // representations() is most recent first: the last of the report is the first one added.
    const auto reps = image->representations();
    for (auto it = reps.crbegin(); it != reps.crend(); ++it) {
        if (auto rep = std::dynamic_pointer_cast<Rep>(*it))
            return rep;
    }
    return nullptr;
}

} // namespace

std::optional<GeneralMethods::FileMap> GeneralMethods::getFilesForPathOfType(const QString& folder,
                                                                             const QString& type)
{
    if (folder.isNull() || type.isNull())
        return std::nullopt;
    if (!QFileInfo::exists(folder)) {
        qWarning().noquote() << QStringLiteral("%1 does not exist or is not readable.").arg(folder);
        return std::nullopt;
    }

    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    FileMap files;
    for (const QString& name : names) {
        if (pathExtension(name) == type)
            files.insert(appendingPathComponent(folder, name), deletingPathExtension(name));
    }
    if (files.isEmpty())
        return std::nullopt;
    return files;
}

std::shared_ptr<BitmapImageRep> GeneralMethods::getBitmapRepOfImage(const Image* image)
{
    return lastRepOfKind<BitmapImageRep>(image);
}

std::shared_ptr<CachedImageRep> GeneralMethods::getCachedRepOfImage(const Image* image)
{
    return lastRepOfKind<CachedImageRep>(image);
}

std::optional<GeneralMethods::BitmapRepList> GeneralMethods::getBitmapImageRepListOfImage(const Image* image)
{
    if (!image)
        return std::nullopt;
    const auto reps = image->representations();
    BitmapRepList list;
    for (auto it = reps.crbegin(); it != reps.crend(); ++it) {
        if (auto bitmap = std::dynamic_pointer_cast<BitmapImageRep>(*it))
            list.append(std::move(bitmap));
    }
    if (list.isEmpty())
        return std::nullopt;
    return list;
}

std::shared_ptr<Image> GeneralMethods::setSliderImageToSize(const std::shared_ptr<Image>& image, QSizeF& size)
{
    const std::shared_ptr<BitmapImageRep> bitmap = getBitmapRepOfImage(image.get());
    if (!bitmap)
        return image;

    image->setScalesWhenResized(true);
    image->setSize(size);
    bitmap->setSize(size);

    // One pixel per point, as an off-screen picture of the platform would have it.
    QImage track(trackPixels(size.width()), trackPixels(size.height()), QImage::Format_ARGB32_Premultiplied);
    if (!track.isNull()) {
        track.fill(Qt::transparent);
        QPainter painter(&track);
        image->compositeToPoint(painter, QPointF(0, 0), QPainter::CompositionMode_SourceOver);
    }
    auto result = std::make_shared<Image>(size);
    result->addRepresentation(std::make_shared<CachedImageRep>(std::move(track), size));
    return result;
}

QString GeneralMethods::formattedFloatValue(float value, int decimals)
{
    return QString::asprintf("%1.*f", decimals, double(value) + RoundingNudge);
}

void GeneralMethods::setFloatValueForTextFieldWithPres(float value, QWidget* field, int decimals)
{
    if (field)
        setFieldText(field, formattedFloatValue(value, decimals));
}

QString GeneralMethods::shortenedPath(const QString& path, qreal fieldWidth, const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal available = fieldWidth - PathFieldMargin;
    if (metrics.horizontalAdvance(path) <= available)
        return path;

    const QStringList components = path.split(PathSeparator);
    const qreal separatorWidth = metrics.horizontalAdvance(PathSeparator);
    qreal width = metrics.horizontalAdvance(Ellipsis);
    qsizetype first = components.size();
    // From the last component towards the first; the one that reaches the width is shown too.
    while (width < available && first > 0) {
        --first;
        width += separatorWidth + metrics.horizontalAdvance(components.at(first));
    }

    QString shown = Ellipsis;
    for (qsizetype i = first; i < components.size(); ++i)
        shown += PathSeparator + components.at(i);
    return shown;
}

void GeneralMethods::setPathValueForTextField(const QString& path, QWidget* field)
{
    if (path.isNull() || !field)
        return;
    setFieldText(field, shortenedPath(path, field->width(), field->font()));
}

void GeneralMethods::printRectWithText(const QRectF& rect, const QString& text)
{
    const QString numbers =
        QString::asprintf("X=%.3f Y=%.3f W=%.3f H=%.3f", rect.x(), rect.y(), rect.width(), rect.height());
    if (text.isNull())
        qInfo().noquote() << QStringLiteral("Rect : ") + numbers;
    else
        qInfo().noquote() << text + QLatin1Char(' ') + numbers;
}
