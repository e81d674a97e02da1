/*
 * Sets up an emulated scanner with a page on its bed, and works out from the same page picture
 * what a scan of it must contain. SetUp loads the picture, which bedLevel and differences need. A
 * test then obtains a controller, prepares it, scans, and passes the result to differences, which
 * asks bedLevel for each value it compares. Sizes and positions go through one rounding to 1/600
 * inch, so the expected pixel counts and the expected pixels rest on the same edges.
 */
#include "tests/tolvo/TolvoScanFixture.h"

#include "app/foundation/BarController.h"
#include "emulator/AgfaScanJob.h"
#include "emulator/EmulatedAgfaScanner.h"
#include "platform/image/BitmapImageRep.h"

#include <QMetaObject>
#include <cmath>

namespace {

constexpr int unitsPerInch = 600;
constexpr int maxReported = 5;

int position(double inches)
{
    // Adding a half before cutting rounds positions from 0 upwards to the nearest unit: 1.55
    // inches gives 930.
    return int(std::trunc(unitsPerInch * float(inches) + 0.5));
}

} // namespace

void TolvoScanFixture::SetUp()
{
    TolvoBusTest::SetUp();
    BarController::setPollInterval(0);
    QString reason;
    bed = BedPicture::fromFile(pagePath(), &reason);
    // A fatal failure in SetUp keeps the test body from running, so tests can use bed without
    // checking it.
    ASSERT_TRUE(bed) << qPrintable(reason);
}

std::unique_ptr<GeneralScanController> TolvoScanFixture::scanner(const QString& model, const QVariantMap& extra)
{
    QVariantMap keys{{QStringLiteral("Bed"), pagePath()}};
    // Inserted after the page, so an extra key of the same name replaces the default.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        keys.insert(it.key(), it.value());
    if (!useDevices({agfa(target, model, keys)}))
        return nullptr;
    std::unique_ptr<GeneralScanController> c = controller(target);
    if (c) {
        QMetaObject::invokeMethod(c.get(), "setRecordSleeps", Qt::DirectConnection, Q_ARG(bool, true));
        QMetaObject::invokeMethod(c.get(), "setStallLimit", Qt::DirectConnection, Q_ARG(int, 50));
    }
    return c;
}

EmulatedAgfaScanner* TolvoScanFixture::agfaDevice() const
{
    return dynamic_cast<EmulatedAgfaScanner*>(device(target));
}

void TolvoScanFixture::prepare(GeneralScanController& c, int code, int dpi, QRectF area)
{
    const int mode = modeWithCode(c, code);
    // A fatal assertion leaves this helper but not the calling test, which goes on with the mode,
    // resolution or area still unset.
    ASSERT_GE(mode, 0) << "no mode with code " << code;
    c.setScanMode(mode);
    c.setResolution(dpi);
    // The controller snaps resolutions, so a test has to ask for one it can keep.
    ASSERT_EQ(c.resolution(), dpi);
    c.setScanWindowRect(area);
}

int TolvoScanFixture::pixelsFor(double from, double size, int dpi)
{
    // Both edges are rounded before they are subtracted. Multiplying first matters in whole
    // numbers: 1980 units at 78 dpi give 257 rows, while dividing first would give 3 * 78 = 234.
    return (position(float(from) + float(size)) - position(from)) * dpi / unitsPerInch;
}

int TolvoScanFixture::bedLevel(const QRectF& area, int dpi, int plane, int x, int y) const
{
    const double left = double(position(area.x())) / unitsPerInch;
    const double top = double(position(area.y())) / unitsPerInch;
    // The half moves to the pixel's centre. On a 150 dpi picture, pixel 3 of a 300 dpi scan
    // starting at 0.1 inch falls at 16.75, column 16.
    const int column = int((left + (x + 0.5) / dpi) * bed->dotsPerInchX());
    const int row = int((top + (y + 0.5) / dpi) * bed->dotsPerInchY());
    if (column >= bed->pixelsWide() || row >= bed->pixelsHigh())
        return 255;
    const std::uint8_t* p = bed->row(row) + BedPicture::bytesPerPixel * column;
    if (plane >= 0)
        return p[plane];
    // The weights add up to 1000 and the 500 rounds to nearest: pure red, 255, gives 76.
    return (299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000;
}

int TolvoScanFixture::differences(const BitmapImageRep& scan, int code, const QRectF& area, int dpi) const
{
    int wrong = 0;
    const std::uint8_t* data = scan.bitmapData();
    const int bpr = scan.bytesPerRow();
    auto report = [&wrong](int x, int y, int plane, int got, int want) {
        // The count must rise on every call, because it is the result; just the messages stop
        // after five.
        if (++wrong <= maxReported)
            ADD_FAILURE() << "pixel " << x << ", " << y << " plane " << plane << ": " << got << " instead of "
                          << want;
    };
    for (int y = 0; y < scan.pixelsHigh(); ++y) {
        for (int x = 0; x < scan.pixelsWide(); ++x) {
            if (code == colour) {
                for (int p = 0; p < 3; ++p) {
                    // The planes lie one after another. Widening to qsizetype comes before the
                    // multiplication, so large scans do not overflow int.
                    const int got = data[qsizetype(p) * scan.bytesPerPlane() + qsizetype(y) * bpr + x];
                    const int want = bedLevel(area, dpi, p, x, y);
                    if (got != want)
                        report(x, y, p, got, want);
                }
                continue;
            }
            const int level = bedLevel(area, dpi, -1, x, y);
            if (code == grey) {
                const int got = data[qsizetype(y) * bpr + x];
                if (got != level)
                    report(x, y, -1, got, level);
                continue;
            }
            // The leftmost pixel is the top bit: pixel 10 is in byte 1, shifted by 5.
            const int black = (data[qsizetype(y) * bpr + x / 8] >> (7 - x % 8)) & 1;
            // Between black and white the screen's pattern decides the dot, so the bed level alone
            // cannot predict it.
            if (code == halftone && level != 0 && level != 255)
                continue;
            const int want = level < 128 ? 1 : 0;
            if (black != want)
                report(x, y, -1, black, want);
        }
    }
    return wrong;
}

QList<CommandTap::Command> TolvoScanFixture::sentWithData(std::uint8_t opcode) const
{
    QList<CommandTap::Command> found;
    for (const CommandTap::Command& c : tap()->commandsWith(opcode)) {
        if (c.length > 0)
            found.append(c);
    }
    return found;
}

void TolvoScanFixture::expectReleased() const
{
    const EmulatedAgfaScanner* d = agfaDevice();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->isReserved()) << "the unit is still reserved";
    // Either no pass was started or its data was read to the end.
    EXPECT_TRUE(!d->scanJob() || d->scanJob()->bytesLeft() == 0) << "a pass still has data";
}
