/*
 * Builds test pages with predictable bytes, reads written TIFF files back and brings shared
 * settings to a known state around each test. The file checks call libtiff directly, so they do
 * not depend on the program's own reader.
 */
#include "ImageWindowFixture.h"

#include "app/output/OutputControl.h"
#include "app/saving/FilterServiceTypes.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <tiffio.h>

namespace {

// A pattern that differs from row to row and byte to byte.
constexpr int patternModulus = 251;

} // namespace

std::shared_ptr<BitmapImageRep> makeRep(int wide, int high, int bitsPerSample, int samples, bool alpha,
                                        const QString& colorSpace, QSizeF points)
{
    auto rep = BitmapImageRep::create(wide, high, bitsPerSample, samples, alpha, false, colorSpace);
    if (!rep)
        return nullptr;
    // The bytes run 0, 7, 14 and so on and wrap below 251: byte 36 would be 252 and becomes 1. The
    // sequence repeats only after 251 bytes.
    for (qsizetype i = 0; i < rep->totalBytes(); ++i)
        rep->bitmapData()[i] = static_cast<unsigned char>((i * 7) % patternModulus);
    rep->setSize(points);
    return rep;
}

std::shared_ptr<BitmapImageRep> greyRep(int wide, int high, QSizeF points)
{
    return makeRep(wide, high, 8, 1, false, QStringLiteral("NSCalibratedWhiteColorSpace"), points);
}

std::shared_ptr<Image> greyImage(int wide, int high)
{
    // One point per pixel makes the page 72 dpi.
    return imageOf({greyRep(wide, high, QSizeF(wide, high))});
}

std::shared_ptr<Image> imageOf(const QList<std::shared_ptr<BitmapImageRep>>& pages)
{
    auto image = std::make_shared<Image>();
    for (const std::shared_ptr<BitmapImageRep>& page : pages)
        image->addRepresentation(page);
    return image;
}

int tiffCompression(const QString& path)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return -1;
    uint16_t compression = 0;
    // A file without the tag also gives -1, and the file is closed either way.
    const int result = TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression) ? int(compression) : -1;
    TIFFClose(tiff);
    return result;
}

int tiffPageCount(const QString& path)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return -1;
    const int pages = TIFFNumberOfDirectories(tiff);
    TIFFClose(tiff);
    return pages;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // An unreadable file and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void ImageWindowTest::SetUp()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.removeObjectForKey(QStringLiteral("RepOutput"));
    defaults.removeObjectForKey(QStringLiteral("SavePanelConverterPos"));
    OutputControl::setImagInfoTextEnabled(false);
    // An empty list means no formats at all; std::nullopt in TearDown() takes the override away.
    FilterServiceTypes::setTypeListForTesting(QStringList());
}

void ImageWindowTest::TearDown()
{
    // Pending work runs first, while the test's settings still apply.
    settle();
    FilterServiceTypes::setTypeListForTesting(std::nullopt);
    OutputControl::setImagInfoTextEnabled(false);
}

void ImageWindowTest::settle()
{
    // Handling events can schedule further deletions, so those come second. They are sent
    // explicitly because processEvents() alone may leave deferred deletions waiting.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
