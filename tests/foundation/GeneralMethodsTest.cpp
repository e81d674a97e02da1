/*
 * Runs the GeneralMethods helpers on real objects: files in a temporary folder, images with mixed
 * representations, and Qt text widgets. The folder tests share a fixture that builds a small tree
 * before each test; the others create what they need in place. Where logging matters, a LogCapture
 * is set up before the call and its lines are compared afterwards, so an unwanted message fails a
 * test just as a lacking one does.
 */
#include "app/foundation/GeneralMethods.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/image/CachedImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"
#include "tests/support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool touch(const QString& path)
{
    // WriteOnly creates the file when it is absent, and the destructor closes it, which leaves an
    // empty file behind.
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Three 8-bit samples per pixel in one plane, which is what the 3 * x indexing in the slider test
// depends on.
std::shared_ptr<BitmapImageRep> rgbBitmap(int w, int h)
{
    return BitmapImageRep::create(w, h, 8, 3, false, false, NSCalibratedRGBColorSpace);
}

// --- Listing plug-in files -------------------------------------------------------------------

class FilesForPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works on a half-built
        // tree.
        ASSERT_TRUE(m_dir.isValid());
        folder = m_dir.path();
        // Plug-ins are bundle folders, but plain files count as well.
        ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("Crop.pictofilter/Resources")));
        ASSERT_TRUE(touch(folder + QStringLiteral("/Blur.pictofilter")));
        ASSERT_TRUE(touch(folder + QStringLiteral("/notes.txt")));
        // Not listed: deeper down, or only a similar extension.
        ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("sub/Deep.pictofilter")));
        ASSERT_TRUE(touch(folder + QStringLiteral("/Old.pictofilter.bak")));
    }

    // Removes the folder and its contents when destroyed, so it has to live as long as the test
    // uses the paths.
    QTemporaryDir m_dir;
    QString folder;
};

TEST_F(FilesForPathTest, ListsEntriesOfTheTypeAsFullPathToName)
{
    // Created ahead of both calls, so the final check for no lines covers the two of them.
    LogCapture log;
    const auto files = GeneralMethods::getFilesForPathOfType(folder, QStringLiteral("pictofilter"));
    ASSERT_TRUE(files.has_value());
    const GeneralMethods::FileMap expected = {
        {folder + QStringLiteral("/Blur.pictofilter"), QStringLiteral("Blur")},
        {folder + QStringLiteral("/Crop.pictofilter"), QStringLiteral("Crop")},
    };
    EXPECT_EQ(*files, expected);

    // A trailing separator on the folder still gives one separator in the keys.
    const auto again =
        GeneralMethods::getFilesForPathOfType(folder + QStringLiteral("/"), QStringLiteral("txt"));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->keys(), QStringList{folder + QStringLiteral("/notes.txt")});
    EXPECT_EQ(again->value(folder + QStringLiteral("/notes.txt")), QStringLiteral("notes"));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(FilesForPathTest, NoMatchIsNullAndOnlyAMissingFolderIsLogged)
{
    struct Case {
        const char* what;
        QString folder;
        QString type;
        // The exact lines expected; an empty list means the call has to stay silent.
        QStringList log;
    };
    const QString missing = folder + QStringLiteral("/gone");
    // Each row ends in an empty optional, not an empty map. The capitals row shows that the type
    // is matched case-sensitively. A null folder differs from a missing one: it gives no log line.
    const Case cases[] = {
        {"the type in capitals", folder, QStringLiteral("PICTOFILTER"), {}},
        {"a type nobody has", folder, QStringLiteral("ImageSaver"), {}},
        {"a missing folder",
         missing,
         QStringLiteral("pictofilter"),
         {missing + QStringLiteral(" does not exist or is not readable.")}},
        {"a null folder", QString(), QStringLiteral("pictofilter"), {}},
        {"a null type", folder, QString(), {}},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so the line logged for the missing folder can't show up in
        // the rows after it.
        LogCapture log;
        EXPECT_FALSE(GeneralMethods::getFilesForPathOfType(c.folder, c.type).has_value()) << c.what;
        EXPECT_EQ(log.lines(), c.log) << c.what;
    }
}

// --- Picking representations -----------------------------------------------------------------

TEST(GeneralMethodsRepsTest, PickersWalkTheReportFromItsEnd)
{
    // Added B, C, A, so the image reports A, C, B (most recent first).
    auto a = rgbBitmap(2, 2);
    auto b = rgbBitmap(3, 3);
    // Stands between the two bitmaps in the report, so collecting bitmaps has to step over a
    // representation of another kind.
    auto c = std::make_shared<CachedImageRep>(QImage(4, 4, QImage::Format_ARGB32_Premultiplied));
    Image image;
    image.addRepresentation(b);
    image.addRepresentation(c);
    image.addRepresentation(a);
    ASSERT_EQ(image.representations(), (QList<std::shared_ptr<ImageRep>>{a, c, b}));

    // From the end the report A, C, B reads B, C, A. The first bitmap met is b, although a was
    // added last; the first cached one is c; and the bitmaps collected on the way are b, then a.
    EXPECT_EQ(GeneralMethods::getBitmapRepOfImage(&image), b);
    EXPECT_EQ(GeneralMethods::getCachedRepOfImage(&image), c);
    const auto list = GeneralMethods::getBitmapImageRepListOfImage(&image);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, (GeneralMethods::BitmapRepList{b, a}));
    // The page list, page 1 first.
    EXPECT_EQ(*list, image.pages());
}

TEST(GeneralMethodsRepsTest, WithoutBitmapsEverythingIsNullAndTheSliderImageStaysAsItWas)
{
    auto image = std::make_shared<Image>(QSizeF(10, 10));
    image->addRepresentation(std::make_shared<CachedImageRep>(QImage(10, 10, QImage::Format_RGB32)));
    EXPECT_EQ(GeneralMethods::getBitmapRepOfImage(image.get()), nullptr);
    EXPECT_FALSE(GeneralMethods::getBitmapImageRepListOfImage(image.get()).has_value());

    QSizeF size(100, 20);
    // With no bitmap to scale, the same pointer comes back, and the checks below make sure that
    // neither the size nor the scaling flag was touched on the way.
    EXPECT_EQ(GeneralMethods::setSliderImageToSize(image, size), image);
    EXPECT_EQ(image->size(), QSizeF(10, 10));
    EXPECT_FALSE(image->scalesWhenResized());
    EXPECT_EQ(image->representations().size(), 1);

    const std::shared_ptr<Image> none;
    EXPECT_EQ(GeneralMethods::getBitmapRepOfImage(nullptr), nullptr);
    EXPECT_EQ(GeneralMethods::getCachedRepOfImage(nullptr), nullptr);
    EXPECT_FALSE(GeneralMethods::getBitmapImageRepListOfImage(nullptr).has_value());
    EXPECT_EQ(GeneralMethods::setSliderImageToSize(none, size), nullptr);
}

TEST(GeneralMethodsRepsTest, SliderImageIsANewUprightPictureOfTheSize)
{
    // Top half red, bottom half blue.
    auto bitmap = rgbBitmap(4, 4);
    for (int y = 0; y < 4; ++y) {
        // Rows are stepped by bytesPerRow, not by 3 * width, so the loop stays right if rows are
        // padded.
        unsigned char* row = bitmap->bitmapData() + y * bitmap->bytesPerRow();
        for (int x = 0; x < 4; ++x) {
            row[3 * x] = y < 2 ? 255 : 0;
            row[3 * x + 2] = y < 2 ? 0 : 255;
        }
    }
    auto image = std::make_shared<Image>();
    image->addRepresentation(bitmap);

    QSizeF size(40, 10);
    // Two results to check: the returned picture, and the change made to the image passed in. A
    // caller that still needs the old size has to keep it before the call.
    const std::shared_ptr<Image> track = GeneralMethods::setSliderImageToSize(image, size);
    ASSERT_TRUE(track);
    ASSERT_NE(track, image);
    // The given image and its bitmap were changed to the size.
    EXPECT_TRUE(image->scalesWhenResized());
    EXPECT_EQ(image->size(), size);
    EXPECT_EQ(bitmap->size(), size);

    EXPECT_EQ(track->size(), size);
    ASSERT_EQ(track->representations().size(), 1);
    const auto cached = GeneralMethods::getCachedRepOfImage(track.get());
    ASSERT_TRUE(cached);
    const QImage& picture = cached->image();
    ASSERT_EQ(picture.size(), QSize(40, 10));
    // Scaling 4 rows to 10 puts the edge between red and blue at row 5. Rows 1 and 8 lie far
    // enough from it that blending can't reach them, and an upside-down picture would swap the two
    // colours.
    EXPECT_EQ(picture.pixel(20, 1), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(20, 8), qRgb(0, 0, 255));
}

// --- Text fields -----------------------------------------------------------------------------

TEST(GeneralMethodsTextTest, NumbersAreRoundedAsTyped)
{
    struct Case {
        float value;
        int decimals;
        const char* shown;
    };
    // Rounding works on the decimal number as a person would type it. 1.005f is really about
    // 1.004999995, so formatting the binary value would give 1.00, not 1.01. 0.125f is an exact
    // tie and goes up to 0.13, where rounding half to even would give 0.12.
    const Case cases[] = {
        {1.005f, 2, "1.01"}, {0.125f, 2, "0.13"}, {3.0f, 0, "3"},
        {8.5f, 3, "8.500"},  {-1.5f, 1, "-1.5"},  {2.54f, 1, "2.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GeneralMethods::formattedFloatValue(c.value, c.decimals), QLatin1String(c.shown))
            << c.value << " with " << c.decimals;

    QLineEdit edit;
    GeneralMethods::setFloatValueForTextFieldWithPres(1.005f, &edit, 2);
    EXPECT_EQ(edit.text(), QStringLiteral("1.01"));
    QLabel label;
    GeneralMethods::setFloatValueForTextFieldWithPres(0.125f, &label, 2);
    EXPECT_EQ(label.text(), QStringLiteral("0.13"));
    GeneralMethods::setFloatValueForTextFieldWithPres(1.0f, nullptr, 2); // does nothing
}

TEST(GeneralMethodsTextTest, LongPathsKeepTheirTrailingComponents)
{
    // In a fixed-pitch font every character has the same advance a: "..." is 3a, "/xxxx" 5a.
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    // Lets Qt fall back to another monospaced font when the named one isn't installed. The
    // assertion on "/aaaa" then checks that the font found really has equal advances.
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    const qreal a = QFontMetricsF(mono).horizontalAdvance(QLatin1Char('a'));
    ASSERT_GT(a, 0);
    ASSERT_DOUBLE_EQ(QFontMetricsF(mono).horizontalAdvance(QStringLiteral("/aaaa")), 5 * a)
        << "no fixed-pitch font";
    const QString path = QStringLiteral("/aaaa/bbbb/cccc/dddd"); // 20a
    // shortenedPath takes a field width that includes this margin. The cases give only the room
    // for text, so the margin is added back in the loop.
    const qreal margin = GeneralMethods::PathFieldMargin;

    struct Case {
        qreal available;
        const char* shown;
    };
    // Components are taken from the end for as long as the width so far is below the room, and the
    // test comes before the adding. With 13.5a, "..." and two components make 13a, still short, so
    // /bbbb is added and the text ends at 18a, wider than the room. With 3.0a the dots alone reach
    // the width and nothing is added.
    const Case cases[] = {
        {20.0, "/aaaa/bbbb/cccc/dddd"},               // fits exactly
        {12.5, ".../cccc/dddd"},                      // 3a, 8a, 13a: the component that passes is shown too
        {13.0, ".../cccc/dddd"},                      // 13a reaches the width: stop there
        {13.5, ".../bbbb/cccc/dddd"},   {3.0, "..."}, // no room for any component
    };
    for (const Case& c : cases)
        EXPECT_EQ(GeneralMethods::shortenedPath(path, margin + c.available * a, mono), QLatin1String(c.shown))
            << "width " << c.available << "a";
}

TEST(GeneralMethodsTextTest, PathFieldShowsTheShortenedPathInItsOwnFont)
{
    QLineEdit field;
    field.setText(QStringLiteral("kept"));
    // A null path leaves the field's text alone; it does not clear it.
    GeneralMethods::setPathValueForTextField(QString(), &field);
    EXPECT_EQ(field.text(), QStringLiteral("kept"));

    const QString path =
        QStringLiteral("/home/someone/Pictures/scans/2024/march/a-very-long-name/page-0001.tiff");
    // The width is set by hand because the field is never shown; the same 160 goes into the direct
    // shortenedPath call below.
    field.resize(160, field.sizeHint().height());
    GeneralMethods::setPathValueForTextField(path, &field);
    const QString shown = field.text();
    ASSERT_TRUE(shown.startsWith(QStringLiteral(".../"))) << qPrintable(shown);
    // mid(3) drops the dots. The rest has to be an unbroken tail of the path, starting at a
    // separator.
    EXPECT_TRUE(path.endsWith(shown.mid(3))) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/page-0001.tiff")));
    EXPECT_EQ(shown, GeneralMethods::shortenedPath(path, 160, field.font()));

    // The second call works from the full path again, so a field made wider gets back the
    // components that were cut before.
    field.resize(2000, field.height());
    GeneralMethods::setPathValueForTextField(path, &field);
    EXPECT_EQ(field.text(), path);
}

TEST(GeneralMethodsTextTest, RectanglesAreLoggedWithThreeDecimals)
{
    LogCapture log;
    // The 4.0004 shows the rounding to three decimals, as it prints as 4.000. The second call
    // leaves out the text and gets "Rect :" in its place.
    GeneralMethods::printRectWithText(QRectF(1, 2.5, 3.25, 4.0004), QStringLiteral("Selection"));
    GeneralMethods::printRectWithText(QRectF(-0.5, 0, 612, 792));
    const QStringList expected = {
        QStringLiteral("Selection X=1.000 Y=2.500 W=3.250 H=4.000"),
        QStringLiteral("Rect : X=-0.500 Y=0.000 W=612.000 H=792.000"),
    };
    EXPECT_EQ(log.lines(), expected);
}

} // namespace
