/*
 * Gives the Mockimage tests their common ground: controllers created through the driver bundle,
 * bundle operations called by name, bitmaps written and read pixel by pixel, and a key press
 * posted to stop a run. SetUp sets the poll interval to zero and clears two stored defaults;
 * TearDown puts the interval back. The helpers report trouble as test failures, but a test goes on
 * after them, so it must check a returned pointer before using it.
 */
#include "tests/mockimage/MockimageFixture.h"

#include "app/foundation/BarController.h"
#include "app/scanner/OptionController.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/ColorSpaceNames.h"
#include "tests/support/DriverBundle.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QWindow>

namespace {

constexpr int rgbBytes = 3;

} // namespace

void MockimageFixture::SetUp()
{
    ASSERT_TRUE(files.isValid());
    ASSERT_NE(Application::shared(), nullptr);
    // The tests post a stop and expect the very next poll to see it.
    savedPollInterval = BarController::pollInterval();
    BarController::setPollInterval(0);
    // Values stored earlier under these two keys would otherwise leak into the test about to
    // start.
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.removeObjectForKey(QStringLiteral("MockimageFilePath"));
    defaults.removeObjectForKey(QStringLiteral("OptionPanelIsVisible"));
}

void MockimageFixture::TearDown()
{
    BarController::setPollInterval(savedPollInterval);
    // Events still queued, such as the key release from postStop, are delivered here and not in
    // the middle of the next test.
    QCoreApplication::processEvents();
}

std::unique_ptr<GeneralScanController> MockimageFixture::makeScanController()
{
    DriverBundle driver(QStringLiteral("Mockimage"), QStringLiteral("DummyScanController"));
    driver.find();
    return driver.controller(42);
}

std::unique_ptr<OptionController> MockimageFixture::makeOptionController()
{
    DriverBundle driver(QStringLiteral("Mockimage"), QStringLiteral("DummyScanController"));
    EXPECT_TRUE(driver.find());
    // EXPECT_TRUE records the failure and goes on, so a missing bundle has to be caught before
    // createInstance is called on it.
    if (!driver.bundle())
        return nullptr;
    auto options = driver.bundle()->createInstance<OptionController>(QStringLiteral("DummyOptionController"));
    EXPECT_NE(options, nullptr);
    return options;
}

QObject* MockimageFixture::optionsOf(GeneralScanController* controller)
{
    QObject* options = nullptr;
    // A direct call runs the operation before invokeMethod returns, so options is filled by then.
    // If the operation cannot be called, it stays null.
    EXPECT_TRUE(QMetaObject::invokeMethod(controller, "optionControllerObject", Qt::DirectConnection,
                                          Q_RETURN_ARG(QObject*, options)));
    return options;
}

std::shared_ptr<BitmapImageRep> MockimageFixture::runStage(QObject* controller, const char* stage,
                                                           const std::shared_ptr<BitmapImageRep>& rep)
{
    std::shared_ptr<BitmapImageRep> result;
    // The argument and return types must match the stage's declared signature, or the call fails.
    // The failure then names the stage and result stays null.
    EXPECT_TRUE(QMetaObject::invokeMethod(controller, stage, Qt::DirectConnection,
                                          Q_RETURN_ARG(std::shared_ptr<BitmapImageRep>, result),
                                          Q_ARG(std::shared_ptr<BitmapImageRep>, rep)))
        << stage;
    return result;
}

std::shared_ptr<BitmapImageRep> MockimageFixture::dummyRep(QObject* options)
{
    std::shared_ptr<BitmapImageRep> result;
    EXPECT_TRUE(QMetaObject::invokeMethod(options, "dummyRep", Qt::DirectConnection,
                                          Q_RETURN_ARG(std::shared_ptr<BitmapImageRep>, result)));
    return result;
}

QString MockimageFixture::stringOf(QObject* object, const char* operation)
{
    QString result;
    EXPECT_TRUE(
        QMetaObject::invokeMethod(object, operation, Qt::DirectConnection, Q_RETURN_ARG(QString, result)))
        << operation;
    return result;
}

std::shared_ptr<BitmapImageRep> MockimageFixture::rgbImage(int width, int height, QSizeF points,
                                                           const std::function<QRgb(int, int)>& pixel)
{
    auto rep = BitmapImageRep::create(width, height, 8, 3, false, false, NSCalibratedRGBColorSpace);
    if (!rep)
        return nullptr;
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by bytesPerRow, which may be larger than 3 * width. Widening y first
        // keeps the offset from overflowing an int.
        unsigned char* row = rep->bitmapData() + qsizetype(y) * rep->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            const QRgb value = pixel(x, y);
            // Samples lie interleaved: pixel x = 2 takes bytes 6, 7 and 8 of its row.
            row[rgbBytes * x] = static_cast<unsigned char>(qRed(value));
            row[rgbBytes * x + 1] = static_cast<unsigned char>(qGreen(value));
            row[rgbBytes * x + 2] = static_cast<unsigned char>(qBlue(value));
        }
    }
    // The size in points is separate from the pixel count and sets the resolution: 150 pixels over
    // 72 points are 150 dpi.
    rep->setSize(points);
    return rep;
}

QRgb MockimageFixture::rgbAt(const BitmapImageRep& rep, int x, int y)
{
    // Nothing checks x and y, so they must lie inside the bitmap, which must have the three-byte
    // pixels rgbImage makes.
    const unsigned char* p = rep.bitmapData() + qsizetype(y) * rep.bytesPerRow() + rgbBytes * x;
    return qRgb(p[0], p[1], p[2]);
}

QString MockimageFixture::writeTiff(const QString& name, const BitmapImageRep& rep)
{
    const QString path = files.filePath(name);
    // The path is returned even if writing fails. The file lasts only as long as the fixture's
    // temporary folder.
    EXPECT_TRUE(rep.writeTIFFToFile(path, BitmapImageRep::TIFFCompressionNone, 0.0f)) << qPrintable(path);
    return path;
}

void MockimageFixture::postStop(BarController* bar)
{
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->panel(), nullptr);
    QWindow* window = bar->panel()->windowHandle();
    ASSERT_NE(window, nullptr);
    // The events are queued, not handled here, so a run sees them when it next processes events.
    // postEvent takes ownership, hence the plain new. The release has to follow the press because
    // a Qt button clicks on the release of the space bar.
    QCoreApplication::postEvent(
        window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
    QCoreApplication::postEvent(
        window, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
}
