#pragma once

#include <QList>
#include <QMap>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>

class BitmapImageRep;
class CachedImageRep;
class Image;
class QFont;
class QWidget;

// The program's common utilities, shared with the plug-in bundles: listing the plug-ins of a
// folder, picking representations out of an image, fitting a picture to a slider's track, and
// writing numbers and paths into text fields. Only static operations; never instantiated.
//
// "Null" answers: an operation that can find nothing answers an empty std::optional (for lists
// and dictionaries) or a null std::shared_ptr (for single objects), never an empty container: a
// value that is there always holds something. Nothing is logged except where an operation says so.
class GeneralMethods {
public:
    GeneralMethods() = delete;

    // Plug-in files: path to short name.
    using FileMap = QMap<QString, QString>;
    // Pages of an image, page 1 first.
    using BitmapRepList = QList<std::shared_ptr<BitmapImageRep>>;

    // The entries of folder (files and sub-folders alike, no descent) whose extension equals type
    // exactly, case included. Key: folder joined with the entry's name; value: the name without its
    // extension. std::nullopt for a null folder or type (no log line), for a folder that does not exist
    // (one log line "<folder> does not exist or is not readable."), and when nothing matches.
    static std::optional<FileMap> getFilesForPathOfType(const QString& folder, const QString& type);

    // The last bitmap representation of image->representations() (most recent first), that is
    // page 1; null for a null image or when there is none.
    static std::shared_ptr<BitmapImageRep> getBitmapRepOfImage(const Image* image);
    // The last cached (off-screen) representation in the same sense; null when there is none.
    static std::shared_ptr<CachedImageRep> getCachedRepOfImage(const Image* image);
    // Every bitmap representation, in the reverse of image->representations(): the page list,
    // page 1 first. std::nullopt (never an empty list) for a null image or one without bitmaps.
    static std::optional<BitmapRepList> getBitmapImageRepListOfImage(const Image* image);

    // A track picture of size points for a slider. Without a bitmap representation the very image
    // given is answered, unchanged (also for a null image). Otherwise the given image is changed —
    // it scales when resized and takes size, as does its bitmap representation found — and a new
    // image of size is answered, holding one CachedImageRep into which the given image was
    // composited at (0, 0), source over. The caller owns the new image as much as it owns the one
    // it passed in: both are shared pointers, and the answer may be the argument itself.
    static std::shared_ptr<Image> setSliderImageToSize(const std::shared_ptr<Image>& image, QSizeF& size);

    // Shows value with decimals digits after the point ("%1.*f"), the value widened to double and
    // 0.0000005 added first, so 1.005 with 2 decimals shows 1.01. field: a QLineEdit, QLabel or any
    // widget with a "text" property; null does nothing.
    static void setFloatValueForTextFieldWithPres(float value, QWidget* field, int decimals);
    // The text setFloatValueForTextFieldWithPres() shows.
    static QString formattedFloatValue(float value, int decimals);

    // Shows path in field, or, when it is wider in the field's font than the field's width less
    // 15 points, "..." followed by as many of its trailing components as reach that width. A null
    // path or field does nothing.
    static void setPathValueForTextField(const QString& path, QWidget* field);
    // The text setPathValueForTextField() shows for a path in a field fieldWidth wide whose text is
    // drawn in font (widths measured with QFontMetricsF::horizontalAdvance).
    static QString shortenedPath(const QString& path, qreal fieldWidth, const QFont& font);

    // Logs "<text> X=%.3f Y=%.3f W=%.3f H=%.3f", or "Rect : X=…" for a null text: the origin, width
    // and height of rect, as one log line (the log ends it with a line feed).
    static void printRectWithText(const QRectF& rect, const QString& text = QString());

    // The margin setPathValueForTextField() keeps free in the field, in points.
    static constexpr qreal PathFieldMargin = 15.0;
};
