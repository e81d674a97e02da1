// Scans that do not go as planned: Stop in the middle, faults the emulated scanner injects, and
// answers no working scanner gives. Each ends with the scanner told to stop and the unit released,
// no picture, and the reason for the user.

#include "app/foundation/BarController.h"
#include "emulator/EmulatedAgfaScanner.h"
#include "platform/image/BitmapImageRep.h"
#include "tests/tolvo/TolvoScanFixture.h"

#include <QMetaObject>
#include <QPushButton>
#include <atomic>

namespace {

// 2 x 1 inches of grey at 150 dpi: 300 bytes a line, 150 lines, read 10 lines at a time.
const QRectF twoByOne(1.0, 1.0, 2.0, 1.0);
constexpr std::uint8_t opRead = 0x08;
constexpr std::uint8_t opStatus = 0x0F;
constexpr std::uint8_t opScan = 0x1B;

class TolvoFaultTest : public TolvoScanFixture {
protected:
    void SetUp() override
    {
        TolvoScanFixture::SetUp();
        useScsiSwitches({{QStringLiteral("MaxTransferLenght"), QStringLiteral("3000")}});
    }

    static QVariantMap fault(const char* kind, QVariantMap more)
    {
        more.insert(QStringLiteral("Kind"), QLatin1String(kind));
        return QVariantMap{{QStringLiteral("Faults"), QVariantList{more}}};
    }

    // The last SCAN had the start bit cleared: the scanner was told to stop.
    void expectStopped() const
    {
        const QList<CommandTap::Command> starts = tap()->commandsWith(opScan);
        ASSERT_FALSE(starts.isEmpty());
        EXPECT_EQ(std::uint8_t(starts.last().cdb[4]) & 0x01, 0) << "no stop sent";
    }
};

// Stop pressed while the picture is read: the scanner stops, the unit is released, no picture.
TEST_F(TolvoFaultTest, StopInTheMiddleOfTheReadingEndsTheScan)
{
    for (const char* model : {"ARCUS II", "ARCUS II LT"}) {
        SCOPED_TRACE(model);
        auto c = scanner(QLatin1String(model));
        ASSERT_NE(c, nullptr);
        prepare(*c, colour, 150, twoByOne);
        BarController* bar = c->theBarController();
        std::atomic<int> reads{0};
        // Pressed on the main thread, where the scan's next poll of the panel finds it.
        tap()->setRewrite([&reads, bar](const ScsiBackend::Request& request, ScsiBackend::Result&) {
            if (request.cdb[0] == opRead && ++reads == 3)
                QMetaObject::invokeMethod(
                    bar, [bar] { bar->stopButtonWidget()->click(); }, Qt::QueuedConnection);
        });
        tap()->clear();
        EXPECT_EQ(c->scan(), nullptr);
        EXPECT_FALSE(c->theBarController()->isRunning());
        EXPECT_EQ(reads.load(), 3) << "nothing read after the stop";
        expectStopped();
        expectReleased();
        EXPECT_EQ(std::uint8_t(tap()->commands().last().cdb[0]), 0x17) << "released last";
        EXPECT_EQ(alerts.count(), 0);
        EXPECT_TRUE(c->failureReason().isEmpty());
        tap()->setRewrite({});
        // The next scan is whole.
        auto again = c->scan();
        ASSERT_NE(again, nullptr) << qPrintable(c->failureReason());
        EXPECT_EQ(differences(*again, colour, twoByOne, 150), 0);
    }
}

TEST_F(TolvoFaultTest, InjectedFaultsEndAsPromised)
{
    const QByteArray hardwareError = QByteArray::fromHex("700004000000000a000000004400000000000000");
    const QVariantMap onRead3{{QStringLiteral("Opcode"), QStringLiteral("Read6")}, {QStringLiteral("After"), "2"}};
    auto with = [](QVariantMap map, const char* key, const QVariant& value) {
        map.insert(QLatin1String(key), value);
        return map;
    };
    const struct {
        const char* name;
        QVariantMap device;
        int alerts;         // "Hardware Error occured !", answered Ok
        const char* reason; // the failure reason begins so
        const char* console;
        bool released; // the scanner is still there to be released
    } cases[] = {
        {"hardware error on the third READ", fault("CheckCondition", with(onRead3, "Sense", hardwareError)), 1,
         "Hardware error: ", "Sense Error in read_data", true},
        {"hardware error on the second status",
         fault("CheckCondition", {{"Opcode", "0x0F"}, {"After", "1"}, {"Sense", hardwareError}}), 1,
         "Hardware error: ", "Sense Error in getBufferStatus", true},
        {"zero-byte READ", fault("ShortRead", with(onRead3, "Bytes", "0")), 0,
         "The scanner at SCSI Target 3 sent no image data.", "Receive 0 Bytes from Scanner instead of 3000", true},
        {"scanner reset while reading", fault("UnitAttention", {{"Opcode", "Read6"}, {"After", "4"}}), 0,
         "The scanner at SCSI Target 3 was reset during the scan.", "was reset (unit attention)", true},
        {"READ busy for good", fault("Busy", with(onRead3, "Times", "Always")), 0,
         "The scanner at SCSI Target 3 stayed busy (read_data).", "still busy", true},
        {"scanner gone in the middle", fault("SelectionTimeout", {{"After", "14"}}), 0,
         "The scanner at SCSI Target 3 does not answer", nullptr, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = scanner(QStringLiteral("ARCUS II"), k.device);
        ASSERT_NE(c, nullptr);
        prepare(*c, grey, 150, twoByOne);
        alerts.clear();
        alerts.answer(QList<int>(k.alerts, AlertDefaultReturn));
        tap()->clear();
        EXPECT_EQ(c->scan(), nullptr);
        EXPECT_FALSE(c->theBarController()->isRunning());
        EXPECT_EQ(alerts.count(), k.alerts);
        EXPECT_EQ(alerts.unanswered(), 0);
        if (k.alerts > 0) {
            EXPECT_EQ(alerts.last().message, QStringLiteral("Hardware Error occured !"));
        }
        EXPECT_TRUE(c->failureReason().startsWith(QLatin1String(k.reason))) << qPrintable(c->failureReason());
        if (k.console) {
            EXPECT_TRUE(consoleHas(QLatin1String(k.console))) << k.console;
        }
        if (k.released) {
            expectStopped();
            expectReleased();
        }
    }
}

// A READ that moves less than it was asked for, the emulated scanner dropping the rest of its
// lines: the next READs meet the end of the data early. No shifted picture, no hardware alert.
TEST_F(TolvoFaultTest, ShortReadEndsTheScanWithoutAWrongPicture)
{
    for (const int code : {grey, colour}) {
        SCOPED_TRACE(code);
        auto c = scanner(QStringLiteral("ARCUS II"),
                         fault("ShortRead", {{"Opcode", "Read6"}, {"After", "1"}, {"Bytes", "1001"}}));
        ASSERT_NE(c, nullptr);
        prepare(*c, code, 150, twoByOne);
        EXPECT_EQ(c->scan(), nullptr);
        EXPECT_EQ(c->failureReason(), QStringLiteral("The scanner at SCSI Target 3 sent fewer lines than it announced."));
        EXPECT_EQ(alerts.count(), 0);
        expectReleased();
    }
}

// Answers no working scanner gives: the scan ends with the reason instead of a wrong or huge picture.
TEST_F(TolvoFaultTest, ImpossibleAnswersAreRefused)
{
    using Rewrite = CommandTap::Rewrite;
    auto status = [](int bytesPerLine, int lines, int call) -> Rewrite {
        auto calls = std::make_shared<int>(0);
        return [=](const ScsiBackend::Request& request, ScsiBackend::Result&) {
            if (request.cdb[0] != opStatus || ++*calls != call || request.length < 6)
                return;
            request.buffer[1] = std::uint8_t(bytesPerLine >> 8);
            request.buffer[2] = std::uint8_t(bytesPerLine);
            request.buffer[3] = std::uint8_t(lines >> 16);
            request.buffer[4] = std::uint8_t(lines >> 8);
            request.buffer[5] = std::uint8_t(lines);
        };
    };
    // The first status after the second start.
    auto secondPass = [](int bytesPerLine, int lines) -> Rewrite {
        auto starts = std::make_shared<int>(0);
        auto done = std::make_shared<bool>(false);
        return [=](const ScsiBackend::Request& request, ScsiBackend::Result&) {
            if (request.cdb[0] == opScan && (request.cdb[4] & 1))
                ++*starts;
            if (request.cdb[0] != opStatus || *starts != 2 || *done)
                return;
            *done = true;
            request.buffer[1] = std::uint8_t(bytesPerLine >> 8);
            request.buffer[2] = std::uint8_t(bytesPerLine);
            request.buffer[5] = std::uint8_t(lines);
        };
    };
    const Rewrite allRed = [](const ScsiBackend::Request& request, ScsiBackend::Result&) {
        if (request.cdb[0] != opRead)
            return;
        const int line = 3 * (300 + 2);
        for (std::uint32_t at = 0; at + line <= request.length; at += line / 3)
            request.buffer[at] = 'R';
    };
    const struct {
        const char* name;
        const char* model;
        int code;
        Rewrite rewrite;
        const char* reason;
    } cases[] = {
        {"no bytes a line", "ARCUS II", grey, status(0, 150, 1), "The scanner at SCSI Target 3 sent no image data."},
        {"no lines", "ARCUS II", grey, status(300, 0, 1), "The scanner at SCSI Target 3 sent no image data."},
        {"colour lines without pixels", "ARCUS II", colour, status(2, 150, 1),
         "The scanner at SCSI Target 3 sent no image data."},
        {"a picture of gigabytes", "ARCUS II", grey, status(65535, 0xFFFFFF, 1),
         "The scanner at SCSI Target 3 announced a larger picture than the scan area holds."},
        {"every colour line red", "ARCUS II", colour, allRed,
         "The scanner at SCSI Target 3 sent colour lines that do not make whole rows."},
        {"the green pass longer than the red", "ARCUS II LT", colour, secondPass(300, 151),
         "The scanner at SCSI Target 3 changed the size of the picture between passes."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = scanner(QLatin1String(k.model));
        ASSERT_NE(c, nullptr);
        prepare(*c, k.code, 150, twoByOne);
        tap()->setRewrite(k.rewrite);
        EXPECT_EQ(c->scan(), nullptr);
        EXPECT_EQ(c->failureReason(), QLatin1String(k.reason));
        EXPECT_EQ(alerts.count(), 0);
        expectStopped();
        expectReleased();
    }
}

// A window the scanner refuses: the sense is reported, and nothing is scanned with parameters the
// scanner did not take.
TEST_F(TolvoFaultTest, RefusedParametersAreNotScannedWith)
{
    auto c = scanner(QStringLiteral("ARCUS II"));
    ASSERT_NE(c, nullptr);
    prepare(*c, grey, 150, twoByOne);
    tap()->setRewrite([](const ScsiBackend::Request& request, ScsiBackend::Result& result) {
        if (request.cdb[0] == 0x04) {
            result.targetStatus = 2;
            result.sense = QByteArray::fromHex("700005000000000a00000000260000c00100");
        }
    });
    alerts.answer(AlertDefaultReturn);
    tap()->clear();
    EXPECT_EQ(c->scan(), nullptr);
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().message, QStringLiteral("Hardware Error occured !"));
    EXPECT_EQ(alerts.last().informativeText, QStringLiteral("Illegal request: Inavlid field in parameter list."));
    EXPECT_TRUE(tap()->commandsWith(opScan).isEmpty()) << "not started";
    EXPECT_TRUE(consoleHas(QStringLiteral("Sense Error in defineWindowParameter")));
    expectReleased();
}

// A scanner reset just before the start has forgotten its parameters: they go again, and the scan
// is whole.
TEST_F(TolvoFaultTest, ResetBeforeTheStartSendsTheParametersAgain)
{
    auto c = scanner(QStringLiteral("ARCUS II"), fault("UnitAttention", {{"Opcode", "Scan"}}));
    ASSERT_NE(c, nullptr);
    prepare(*c, colour, 150, twoByOne);
    tap()->clear();
    auto scan = c->scan();
    ASSERT_NE(scan, nullptr) << qPrintable(c->failureReason());
    EXPECT_EQ(differences(*scan, colour, twoByOne, 150), 0);
    EXPECT_EQ(sentWithData(0x04).size(), 2) << "the window twice";
    EXPECT_EQ(alerts.count(), 0);
    expectReleased();
}

// A record cut short after the standard head offers no mode: refused with a message.
TEST_F(TolvoFaultTest, ShortInquiryRecordIsRefused)
{
    ASSERT_TRUE(useDevices({agfa(target, QStringLiteral("ARCUS II"))}));
    tap()->setRewrite([](const ScsiBackend::Request& request, ScsiBackend::Result& result) {
        if (request.cdb[0] == 0x12 && request.length == 96) {
            std::memset(request.buffer + 36, 0, 60);
            result.residual = 60;
        }
    });
    EXPECT_FALSE(accepts(target));
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().message, QStringLiteral("Scanner at target 3 reports data that cannot be right !"));
    EXPECT_EQ(alerts.last().informativeText, QStringLiteral("scan modes: none"));
}

} // namespace
