// Private pasteboards, and the general pasteboard over the (offscreen) desktop clipboard.
#include "platform/pasteboard/Pasteboard.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <gtest/gtest.h>

namespace {

const QString tiffType = Pasteboard::TIFFPboardType;
const QString textType = QStringLiteral("text/plain");

// A grey 5 × 3 picture whose pixel at (x, y) is 40x + 10y, from 0 up to 180 at (4, 2), so no value
// wraps in its byte and a test can work out the pixel it reads back.
QByteArray smallTiff()
{
    constexpr int width = 5;
    constexpr int height = 3;
    auto rep = BitmapImageRep::create(width, height, 8, 1, false, false, NSCalibratedWhiteColorSpace);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            rep->bitmapData()[y * rep->bytesPerRow() + x] = static_cast<unsigned char>(40 * x + 10 * y);
    }
    return rep->TIFFRepresentation();
}

} // namespace

TEST(Pasteboard, TiffTypeIsTheMimeType)
{
    EXPECT_EQ(Pasteboard::TIFFPboardType, QStringLiteral("image/tiff"));
}

TEST(Pasteboard, PrivatePasteboardTakesDataForDeclaredTypesOnly)
{
    // Set first and read again at the end: a private pasteboard that wrote through to the
    // clipboard would replace this text.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    Pasteboard pboard;
    EXPECT_TRUE(pboard.types().isEmpty());
    EXPECT_FALSE(pboard.setDataForType("x", tiffType)) << "nothing declared yet";

    QObject owner;
    // Four names go in and two come out: the second tiffType is a duplicate, the null string is no
    // type, and the rest keep their order.
    pboard.declareTypesOwner({tiffType, textType, tiffType, QString()}, &owner);
    EXPECT_EQ(pboard.types(), (QStringList{tiffType, textType}));
    EXPECT_EQ(pboard.owner(), &owner);
    EXPECT_TRUE(pboard.dataForType(tiffType).isEmpty()) << "declared, no data yet";
    EXPECT_TRUE(pboard.setDataForType("tiff bytes", tiffType));
    EXPECT_FALSE(pboard.setDataForType("png bytes", QStringLiteral("image/png")));
    EXPECT_EQ(pboard.dataForType(tiffType), QByteArray("tiff bytes"));
    EXPECT_TRUE(pboard.dataForType(QStringLiteral("image/png")).isEmpty());

    // A new declaration empties it.
    pboard.declareTypesOwner({textType}, nullptr);
    EXPECT_EQ(pboard.types(), QStringList{textType});
    EXPECT_TRUE(pboard.dataForType(tiffType).isEmpty());
    // tiffType was accepted a few lines above; the refusal now shows that only the latest
    // declaration counts.
    EXPECT_FALSE(pboard.setDataForType("tiff bytes", tiffType));
    EXPECT_EQ(pboard.owner(), nullptr);

    // Private pasteboards share nothing, with each other or with the clipboard.
    Pasteboard other;
    EXPECT_TRUE(other.types().isEmpty());
    EXPECT_FALSE(pboard.isGeneral());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
}

TEST(Pasteboard, GeneralPasteboardPutsTheTiffOnTheDesktopClipboard)
{
    Pasteboard* general = Pasteboard::generalPasteboard();
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(general->isGeneral());
    EXPECT_EQ(Pasteboard::generalPasteboard(), general);

    const QByteArray tiff = smallTiff();
    general->declareTypesOwner({tiffType}, nullptr);
    const QMimeData* announced = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(announced, nullptr);
    EXPECT_TRUE(announced->hasFormat(tiffType)) << "the type is announced before its data";
    EXPECT_TRUE(general->setDataForType(tiff, tiffType));
    EXPECT_FALSE(general->setDataForType("text", textType));

    EXPECT_EQ(general->types(), QStringList{tiffType});
    EXPECT_EQ(general->dataForType(tiffType), tiff);
    // Fetched again, since the object behind the earlier pointer may be gone once the clipboard's
    // contents change.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->data(tiffType), tiff);
    // Programs that take only other picture formats get the same picture.
    ASSERT_TRUE(mime->hasImage());
    const QImage picture = qvariant_cast<QImage>(mime->imageData());
    ASSERT_EQ(picture.size(), QSize(5, 3));
    // smallTiff() put 4 × 40 + 2 × 10 = 180 there. With equal red, green and blue, qGray() returns
    // that same value, so the tone came through unchanged.
    EXPECT_EQ(qGray(picture.pixel(4, 2)), 4 * 40 + 2 * 10);

    // Declaring again empties it.
    general->declareTypesOwner({textType}, nullptr);
    EXPECT_TRUE(general->dataForType(tiffType).isEmpty());
    // Checked on the clipboard itself too: if the TIFF or the image made from it stayed there,
    // another program could still paste the old picture.
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(tiffType));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasImage());
}

// Once someone else takes the clipboard, the general pasteboard shows their data and no longer takes
// data for what it had declared.
TEST(Pasteboard, GeneralPasteboardFollowsTheClipboardsNewOwner)
{
    Pasteboard* general = Pasteboard::generalPasteboard();
    ASSERT_NE(general, nullptr);
    general->declareTypesOwner({tiffType}, nullptr);
    ASSERT_TRUE(general->setDataForType(smallTiff(), tiffType));

    // Set through QClipboard, past the pasteboard, so the pasteboard has to notice by itself that
    // the contents are no longer its own.
    QGuiApplication::clipboard()->setText(QStringLiteral("someone else's text"));
    EXPECT_TRUE(general->types().contains(textType));
    EXPECT_FALSE(general->types().contains(tiffType));
    EXPECT_EQ(general->dataForType(textType), QByteArray("someone else's text"));
    EXPECT_TRUE(general->dataForType(tiffType).isEmpty());
    // The declaration of tiffType lapsed when the clipboard changed hands, so this returns false;
    // the next line makes sure that the refused data did not overwrite the other text.
    EXPECT_FALSE(general->setDataForType(smallTiff(), tiffType));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("someone else's text"));

    // A new declaration takes it back.
    general->declareTypesOwner({tiffType}, nullptr);
    EXPECT_TRUE(general->setDataForType(smallTiff(), tiffType));
    // Comparing with a second smallTiff() works because encoding the same pixels gives the same
    // bytes each time.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(tiffType), smallTiff());
}
