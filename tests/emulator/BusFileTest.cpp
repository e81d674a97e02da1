// Reading bus description files: the fixture buses, and clear reasons for malformed ones.

#include "emulator/EmulatedBus.h"
#include "emulator/EmulatedDisc.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds emulated buses from property list files on disk and checks both ways the loader can
// answer. Good fixtures must yield a bus whose adapters, device types and disc identity can be
// queried. Bad text must yield no bus, and the explanation comes back through the QString passed
// by pointer. Both tests go through EmulatedBus::fromFile, first with fixture files and then with
// a scratch file rewritten for each bad text. Messages are matched by fragment, so wording around
// a fragment may change but the fragment itself may not.
TEST(BusFileTest, FixtureBusesDescribeTheirAdaptersAndDevices)
{
    QString reason;
    // PICTORIN_TEST_BUSES has to expand to a string literal, because the compiler joins it to the
    // file name before QStringLiteral sees it.
    auto bus = EmulatedBus::fromFile(QStringLiteral(PICTORIN_TEST_BUSES "/faults.plist"), &reason);
    ASSERT_TRUE(bus) << qPrintable(reason);
    const QList<ScsiBackend::HostAdapter> adapters = bus->hostAdapters();
    // A wrong count stops the test here, since the indexing below needs two adapters.
    ASSERT_EQ(adapters.size(), 2);
    EXPECT_EQ(adapters[0].identifier, QStringLiteral("Faulty bus"));
    EXPECT_EQ(adapters[0].managerId, QStringLiteral("Emulated SCSI"));
    EXPECT_EQ(adapters[0].maxTransferLength, 4096u);
    EXPECT_EQ(adapters[0].scsiId, 7);
    EXPECT_EQ(adapters[1].scsiId, 0);
    EXPECT_EQ(adapters[1].maxTransferLength, std::uint32_t(EmulatedBus::defaultMaxTransferLength));
    // The arguments are adapter, target and LUN. Target 6 holds a device on adapter 1 only, so
    // this pair shows that targets are looked up per adapter. Type 0 is a direct-access device,
    // while -1 means nothing answers there.
    EXPECT_EQ(bus->deviceType(1, 6, 0), 0);
    EXPECT_EQ(bus->deviceType(0, 6, 0), -1);

    bus = EmulatedBus::fromFile(QStringLiteral(PICTORIN_TEST_BUSES "/basic.plist"), &reason);
    ASSERT_TRUE(bus) << qPrintable(reason);
    // The cast is unchecked, so basic.plist has to keep a disc at target 2 of its first adapter.
    // The bus still owns the device.
    auto* disc = static_cast<EmulatedDisc*>(bus->device(0, 2));
    EXPECT_EQ(disc->vendor(), QStringLiteral("SEAGATE"));
    EXPECT_EQ(disc->product(), QStringLiteral("ST32550N"));
    EXPECT_EQ(disc->revision(), QStringLiteral("0021"));
    EXPECT_EQ(disc->blocks(), 100u);
    EXPECT_EQ(bus->deviceType(0, 5, 0), -1); // the empty target
}

TEST(BusFileTest, MalformedFilesAreRefusedWithTheReason)
{
    // Each text is paired with a fragment of the message it must produce. Fragments such as
    // Adapters[0].ScsiId give the path to the bad value with indexes counted from 0, so a second
    // device claiming target 1 is reported as Devices[1]. Lengths are over the limit by a clear
    // margin: LONGVENDOR has 10 characters against 8. Target 7 is refused although that text sets
    // no ScsiId, which pins the adapter's default id to 7, while target 8 fails the range check.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"{ Adapters = ( { Name = x; } ) ", "line 1, column"},
        {"( a, b )", "expected a dictionary with Adapters"},
        {"{ Adapter = (); }", "unknown key Adapter"},
        {"{ Adapters = x; }", "Adapters: expected a list"},
        {"{ Adapters = ( x ); }", "Adapters[0]: expected a dictionary"},
        {"{ Adapters = ( { Speed = 10; } ); }", "Adapters[0]: unknown key Speed"},
        {"{ Adapters = ( { ScsiId = 9; } ); }", "Adapters[0].ScsiId: expected a number from 0 to 7"},
        {"{ Adapters = ( { Name = \"A name far too long\"; } ); }", "Adapters[0].Name: longer than 16"},
        {"{ Adapters = ( { MaxTransferLength = 0; } ); }", "MaxTransferLength: expected a number from 1"},
        {"{ Adapters = ( { Devices = ( { Type = Disc; } ); } ); }",
         "Devices[0]: a device needs Target and Type"},
        {"{ Adapters = ( { Devices = ( { Target = 8; Type = Disc; } ); } ); }",
         "Devices[0].Target: expected"},
        {"{ Adapters = ( { Devices = ( { Target = 7; Type = Disc; } ); } ); }", "7 is the adapter's own id"},
        {"{ Adapters = ( { Devices = ( { Target = 1; Type = Disc; }, { Target = 1; Type = Empty; } ); } ); }",
         "Devices[1].Target: a device already sits at target 1"},
        {"{ Adapters = ( { Devices = ( { Target = 1; Type = Tape; } ); } ); }", "unknown kind \"Tape\""},
        {"{ Adapters = ( { Devices = ( { Target = 1; Type = Disc; Vendr = X; } ); } ); }",
         "Devices[0]: unknown key Vendr"},
        {"{ Adapters = ( { Devices = ( { Target = 1; Type = Disc; Vendor = LONGVENDOR; } ); } ); }",
         "Devices[0].Vendor: longer than 8"},
        {"{ Adapters = ( { Devices = ( { Target = 1; Type = Disc; Blocks = many; } ); } ); }",
         "Devices[0].Blocks: expected a number"},
        {"{ Adapters = ( { Devices = ( { Target = 1; Type = Disc; Faults = ( { Kind = Fire; } ); } ); } ); }",
         "Faults[0]: Kind: expected SelectionTimeout"},
        {"{ Adapters = ( { Devices = ( { Target = 1; Type = Disc; Faults = ( { Kind = CheckCondition; } ); } "
         "); } ); }",
         "needs Sense"},
        {"{ Adapters = ( { Devices = ( { Target = 1; Type = Disc; Faults = ( { Kind = Busy; Opcode = Jump; } "
         "); } ); "
         "} ); }",
         "Opcode: expected"},
        {"{ Adapters = ( { Devices = ( { Target = 1; Type = Disc; Faults = ( { Kind = Busy; Times = 0; } ); "
         "} ); } ); "
         "}",
         "Times: expected"},
        {"{ Adapters = ( { Devices = ( { Target = 1; Type = Disc; Faults = ( { Kind = CheckCondition; Sense "
         "= 70; } "
         "); } ); } ); }",
         "Sense: expected data"},
        {"{ Adapters = ( { Devices = ( { Target = 1; Type = UmaxScanner; Bed = missing.tiff; } ); } ); }",
         "Bed: "},
        {"{ Adapters = ( { Devices = ( { Target = 1; Type = UmaxScanner; WarmUp = -1; } ); } ); }",
         "WarmUp: expected a number"},
        {"{ Adapters = ( { Devices = ( { Target = 1; Type = UmaxScanner; Faults = ( { Kind = ShortRead; } ); "
         "} ); "
         "} ); }",
         "needs Bytes"},
        {"{ Adapters = ( { Devices = ( { Target = 1; Type = Disc; Faults = ( { Kind = Busy; Bytes = 1; } ); "
         "} ); "
         "} ); }",
         "only a ShortRead fault has Bytes"},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("bus.plist"));
    for (const auto& c : cases) {
        // The cases share one path, so the text of the previous case has to be cut off before the
        // next is written.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        // Closing flushes QFile's buffer. Without it fromFile could open the path before the text
        // has reached the file.
        file.close();
        // A fresh string per case keeps an earlier message from satisfying the checks below.
        QString reason;
        EXPECT_FALSE(EmulatedBus::fromFile(path, &reason)) << c.text;
        // The message leads with the path exactly as it was passed in, followed by a colon and a
        // space.
        EXPECT_TRUE(reason.startsWith(path + QStringLiteral(": "))) << qPrintable(reason);
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << qPrintable(reason);
    }
    QString reason;
    // Nothing was written under this name, so this covers a file that cannot be opened rather than
    // one that cannot be parsed. The reason must still name it.
    EXPECT_FALSE(EmulatedBus::fromFile(folder.filePath(QStringLiteral("none.plist")), &reason));
    EXPECT_TRUE(reason.contains(QStringLiteral("none.plist"))) << qPrintable(reason);
}

} // namespace
