// The program's start-up on a bus with a UMAX-family and an AGFA-family scanner: the real
// selection panel offers both, and each scans through its own driver (Krenn.bundle and
// Tolvo.bundle from the program's Resources/).

#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "emulator/BedPicture.h"
#include "emulator/EmulatedBus.h"
#include "platform/app/AlertScript.h"
#include "platform/app/Application.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/image/BitmapImageRep.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString mixedBus = QStringLiteral(PICTORIN_SOURCE_DIR "/resources/umax-agfa-bus.plist");
const QString pagePath = QStringLiteral(PICTORIN_SOURCE_DIR "/resources/sample-page.tiff");

// Every test starts with a fresh shared Application, the emulated bus as the ASPI backend, and the
// page image in bed as the reference that scans are compared with.
class TolvoStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application::resetSharedForTesting();
        QString reason;
        std::unique_ptr<EmulatedBus> bus = EmulatedBus::fromFile(mixedBus, &reason);
        ASSERT_TRUE(bus) << qPrintable(reason);
        // The layer takes ownership, so bus is null from here on. The backend has to be in place
        // before a launch looks for scanners.
        AspiLayer::setBackend(std::move(bus));
        bed = BedPicture::fromFile(pagePath, &reason);
        ASSERT_TRUE(bed) << qPrintable(reason);
    }
    void TearDown() override
    {
        // An ASSERT that fails inside the test's loop returns before the delegate is cleared
        // there, and the controller it points to is a local of that loop. Clearing it first keeps
        // the steps below from reaching a destroyed object.
        if (Application* app = Application::shared())
            app->setDelegate(nullptr);
        AspiLayer::reset();
        Application::resetSharedForTesting();
    }

    // Launches the program; while the selection panel's session runs, the user picks the target.
    void launchPicking(AppController& controller, int target, QStringList* offered)
    {
        bool shown = false;
        // The start-up runs its own panels first: the user acts once the selection panel is up.
        QTimer watch;
        // finishLaunching() returns only after the panel's session, so the clicks must come from a
        // timer firing inside that session. The lambda's references stay valid because watch dies
        // with this function.
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, qApp, [&] {
            QWidget* panel = Application::shared()->modalWindow();
            if (!panel || !panel->findChild<QRadioButton*>(QStringLiteral("radioCell0")))
                return;
            // Stopped before the clicks, since events handled during them could fire the timer
            // again and append the offers twice.
            watch.stop();
            shown = true;
            for (int t = 0; t < 7; ++t) {
                auto* cell = panel->findChild<QRadioButton*>(QStringLiteral("radioCell%1").arg(t));
                if (cell && cell->isEnabled())
                    offered->append(QString::number(t));
            }
            auto* cell = panel->findChild<QRadioButton*>(QStringLiteral("radioCell%1").arg(target));
            auto* box = panel->findChild<QDialogButtonBox*>();
            if (cell)
                QTest::mouseClick(cell, Qt::LeftButton);
            // OK ends the session with the chosen target; without a button box, closing the panel
            // stands in for it.
            if (box)
                QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
            else
                panel->close();
        });
        watch.start();
        Application* app = Application::shared();
        app->setDelegate(&controller);
        app->setFilesToOpen({});
        app->finishLaunching();
        EXPECT_TRUE(shown) << "no selection panel";
    }

    // The pixels of a colour scan of page pixels (100, 100) .. (399, 249) at 150 dpi that differ
    // from the page.
    int differencesFromThePage(const BitmapImageRep& scan) const
    {
        // Scan pixel (0, 0) is held against page pixel (100, 100), and so on one to one, which
        // works only when the scan has the page's own resolution. An empty image gives 0, so the
        // caller checks the size as well.
        const QImage image = scan.toQImage();
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const std::uint8_t* p = bed->row(100 + y) + BedPicture::bytesPerPixel * (100 + x);
                // The count rises only on a mismatch, and all mismatches are counted, but just the
                // first three are reported one by one.
                if (image.pixel(x, y) != qRgb(p[0], p[1], p[2]) && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << ", " << y;
            }
        }
        return wrong;
    }

    std::unique_ptr<BedPicture> bed;
};

TEST_F(TolvoStartupTest, BothFamiliesAreOfferedAndEachScansThroughItsOwnDriver)
{
    const struct {
        int target;
        const char* vendor;
        const char* driverClass;
    } cases[] = {{4, "AGFA", "TolvoScanController"}, {2, "UMAX", "KrennScanController"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.vendor);
        // The second round needs a launch of its own; the bus installed by SetUp serves both
        // rounds.
        Application::resetSharedForTesting();
        AlertScript alerts;
        AppController controller(0);
        QStringList offered;
        launchPicking(controller, k.target, &offered);
        // The cells are read in ascending order, so the list is the same whichever target is
        // picked.
        EXPECT_EQ(offered, (QStringList{"2", "4"}));
        GeneralScanController* scanner = controller.scanController();
        ASSERT_NE(scanner, nullptr);
        EXPECT_EQ(scanner->target(), k.target);
        EXPECT_EQ(scanner->vendorName(), QLatin1String(k.vendor));
        // The meta object names the run-time class behind the base pointer, which tells the two
        // drivers apart.
        EXPECT_STREQ(scanner->metaObject()->className(), k.driverClass);

        // Looked up by name because the mode's index may differ between drivers; -1 means no
        // colour mode was found.
        int colour = -1;
        for (int mode = 0; mode <= scanner->maxScanMode(); ++mode) {
            if (scanner->scanModeNames().value(mode) == QLatin1String("Color"))
                colour = mode;
        }
        ASSERT_GE(colour, 0);
        scanner->setScanMode(colour);
        scanner->setResolution(150);
        // In inches: 100 / 150 puts the corner at pixel 100, and 2.0 × 1.0 at 150 dpi gives 300 ×
        // 150 pixels.
        QRectF area(100.0 / 150, 100.0 / 150, 2.0, 1.0);
        scanner->setScanWindowRect(area);
        auto scan = scanner->scan();
        ASSERT_NE(scan, nullptr) << qPrintable(scanner->failureReason());
        EXPECT_EQ(scan->pixelsWide(), 300);
        EXPECT_EQ(scan->pixelsHigh(), 150);
        EXPECT_EQ(differencesFromThePage(*scan), 0);
        EXPECT_EQ(alerts.count(), 0);
        // Must happen before controller goes out of scope at the end of this round.
        Application::shared()->setDelegate(nullptr);
    }
}

} // namespace
