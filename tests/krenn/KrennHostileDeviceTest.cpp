// The driver against scanners that report what no working scanner reports: records with values
// the scan divides by or sizes with are refused at identification with a message; a scan whose
// scanner fails shows the reason to the user.

#include "drivers/krenn/SCSIKrennScanner.h"
#include "platform/app/AlertScript.h"
#include "tests/krenn/HostileScanner.h"
#include "tests/krenn/KrennBusTest.h"

#include <functional>

namespace {

constexpr int target = 3;
constexpr int grey = 2;

class KrennHostileDeviceTest : public KrennBusTest {
protected:
    void SetUp() override
    {
        KrennBusTest::SetUp();
        HostileScanner::registerKind();
    }

    // The whole inquiry record an emulated scanner of the model sends.
    QByteArray recordOf(const QString& model)
    {
        if (!useDevices({umax(target, model)}))
            return {};
        SCSIKrennScanner probe;
        EXPECT_TRUE(probe.init());
        EXPECT_EQ(probe.setTargetAndLun(target, 0), 0);
        QByteArray record(148, '\0');
        const int received = probe.inquiryLenght(record.data(), int(record.size()));
        EXPECT_GT(received, 0);
        record.truncate(std::max(0, received));
        return record;
    }

    static QVariantMap hostile(const QByteArray& inquiry, const QByteArray& script = {})
    {
        return {{QStringLiteral("Target"), QString::number(target)},
                {QStringLiteral("Type"), QStringLiteral("HostileScanner")},
                {QStringLiteral("Inquiry"), inquiry},
                {QStringLiteral("Script"), script}};
    }
};

TEST_F(KrennHostileDeviceTest, ImpossibleRecordsAreRefusedAtIdentification)
{
    const QByteArray astra = recordOf(QStringLiteral("Astra 1200S"));
    ASSERT_EQ(astra.size(), 148);
    auto poke = [](QByteArray record, std::initializer_list<std::pair<int, int>> bytes) {
        for (const auto& [at, value] : bytes)
            record[at] = char(value);
        return record;
    };
    struct Case {
        const char* name;
        QByteArray record;
        const char* reason; // null: accepted
    } cases[] = {
        {"as sent", astra, nullptr},
        {"no x resolution", poke(astra, {{116, 0}}), "largest x resolution: 0 dpi"},
        {"no y resolution", poke(astra, {{117, 0}}), "largest y resolution: 0 dpi"},
        {"no resolution at all", poke(astra, {{115, 0}, {116, 0}, {117, 0}}), "largest x resolution: 0 dpi"},
        {"no bed width", poke(astra, {{118, 0}, {119, 0}}), "bed width: 0/100 inch"},
        {"no bed height", poke(astra, {{120, 0}, {121, 0}}), "bed height: 0/100 inch"},
        {"no descriptor", poke(astra, {{146, 0}, {147, 0}}), "window descriptor length: 0 bytes"},
        {"short descriptor", poke(astra, {{146, 0}, {147, 39}}), "window descriptor length: 39 bytes"},
        {"no modes", poke(astra, {{96, 0}}), "scan modes: none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(useDevices({hostile(c.record)}));
        AlertScript script;
        EXPECT_EQ(accepts(target), c.reason == nullptr);
        if (!c.reason) {
            EXPECT_EQ(script.count(), 0);
            continue;
        }
        ASSERT_EQ(script.count(), 1);
        EXPECT_EQ(script.last().message,
                  QStringLiteral("Scanner at target 3 reports data that cannot be right !"));
        EXPECT_EQ(script.last().informativeText, QLatin1String(c.reason));
    }
}

// What a failed scan leaves for the main window to show: the sense texts, a scanner that stayed
// busy, a scanner that sent nothing or whose picture ended before it began.
TEST_F(KrennHostileDeviceTest, AFailedScanSaysWhy)
{
    const QVariantMap onRead{{QStringLiteral("Opcode"), QStringLiteral("Read10")},
                             {QStringLiteral("Times"), QStringLiteral("Always")}};
    auto with = [](QVariantMap map, const char* key, const QVariant& value) {
        map.insert(QLatin1String(key), value);
        return map;
    };
    struct Case {
        const char* name;
        QVariantMap fault;
        int alerts; // the sense report's
        const char* reason;
    } cases[] = {
        {"lamp failure",
         with(with(onRead, "Kind", QStringLiteral("CheckCondition")), "Sense",
              QByteArray::fromHex("700004000000000a00000000600000000000")),
         1, "Hardware error: Lamp failure."},
        {"key only",
         with(with(onRead, "Kind", QStringLiteral("CheckCondition")), "Sense",
              QByteArray::fromHex("700004000000000000")),
         1, "Hardware error."},
        {"stays busy", with(onRead, "Kind", QStringLiteral("Busy")), 0,
         "The scanner at SCSI Target 3 stayed busy (read_data)."},
        {"sends nothing",
         with(with(onRead, "Kind", QStringLiteral("ShortRead")), "Bytes", QStringLiteral("0")), 0,
         "The scanner at SCSI Target 3 sent no image data."},
        // The end of the data (NO SENSE, EOM, ILI, all 10000 bytes left over) on the first READ is
        // no hardware error, and no picture either.
        {"ends at once",
         with(with(onRead, "Kind", QStringLiteral("CheckCondition")), "Sense",
              QByteArray::fromHex("f00060000027100a00000000000000000000")),
         0, "The scanner at SCSI Target 3 sent no image data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(useDevices({umax(target, QStringLiteral("Vista-T630"),
                                     {{QStringLiteral("Faults"), QVariantList{c.fault}}})}));
        auto scanner = controller(target);
        ASSERT_NE(scanner, nullptr);
        QMetaObject::invokeMethod(scanner.get(), "setRecordSleeps", Q_ARG(bool, true));
        scanner->setScanMode(grey);
        scanner->setResolution(100);
        QRectF area(0, 0, 1, 1);
        scanner->setScanWindowRect(area);
        AlertScript script;
        for (int i = 0; i < c.alerts; ++i)
            script.answer(AlertDefaultReturn);
        EXPECT_EQ(scanner->scan(), nullptr);
        ASSERT_EQ(script.count(), c.alerts);
        if (c.alerts > 0) {
            EXPECT_EQ(script.last().message, QStringLiteral("Hardware Error occured !"));
            EXPECT_EQ(script.last().informativeText, QLatin1String(c.reason));
        }
        EXPECT_EQ(scanner->failureReason(), QLatin1String(c.reason));
    }
}

// Device answers beyond what was asked for or impossible in size end the scan with a message or
// are cut to what the buffer holds; never a read past a buffer (the fuzz target plays many more).
TEST_F(KrennHostileDeviceTest, AHostileScriptEndsTheScanCleanly)
{
    const QByteArray astra = recordOf(QStringLiteral("Astra 1200S"));
    ASSERT_EQ(astra.size(), 148);
    // Buffer status: 200 status bytes where 12 were asked for, saying 16 MiB are ready; READ:
    // 0xFFFFFF bytes offered. Then the script ends: nothing more ready.
    QByteArray script;
    script.append(char(0)); // TEST UNIT READY
    for (int i = 0; i < 8; ++i)
        script.append(char(0)); // RESERVE, SET WINDOW, TEST UNIT READY, SCAN ... GOOD
    QByteArray status(200, char(0xFF));
    script.append(char(0)).append(char(200)).append(status);
    script.append(char(0)).append(QByteArray::fromHex("ffffff")).append(char(0x80));
    ASSERT_TRUE(useDevices({hostile(astra, script)}));
    auto scanner = controller(target);
    ASSERT_NE(scanner, nullptr);
    QMetaObject::invokeMethod(scanner.get(), "setRecordSleeps", Q_ARG(bool, true));
    scanner->setScanMode(grey);
    scanner->setResolution(100);
    QRectF area(0, 0, 1, 1);
    scanner->setScanWindowRect(area);
    AlertScript script2; // whatever is shown is answered with its default button
    (void)scanner->scan();
    EXPECT_FALSE(scanner->theBarController()->isRunning());
}

} // namespace
