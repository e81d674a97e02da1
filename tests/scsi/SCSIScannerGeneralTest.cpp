// The SCSI command layer through the real ASPI service on an emulated bus: set-up, addressing,
// the CDBs that reach the device, results, sense, the repeat rule and the console lines.

#include "ScsiBusTest.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/bundle/Bundle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Direction = ScsiBackend::Direction;

// Targets of recorder.plist.
constexpr int missesFiveSelections = 0;
constexpr int checkConditionOnTur = 1;
constexpr int neverAnswers = 2;
constexpr int recorderTarget = 3;
// Answers a request for 600 bytes with only 100, which is how the tests tell a residual of 500
// from a full transfer.
constexpr int shortReplies = 4;
// For this target and the next, setTargetAndLun answers -1 and inquiry answers selectionTimedOut.
constexpr int emptyTarget = 5;
constexpr int nothingThere = 6;

// 28 bytes, two more than the 26 the tests expect back, so comparisons take left(26) or less. The
// bytes differ from offset 8 on, so a copy that starts at the wrong place shows.
const QByteArray longSense = hex("70000500000000141112131415161718191a1b1c1d1e1f2021222324");

// A main bundle whose "SCSI" string table gives HostAdapterNumber the text.
class ScsiStrings {
public:
    // Builds a throw-away bundle folder with one string table and makes it the main bundle. The
    // text sits in the QFile's buffer until file is destroyed at the end of the constructor, so
    // the table is complete only once the object exists.
    explicit ScsiStrings(const QString& hostAdapterNumber)
    {
        const QString folder = m_dir.path() + QStringLiteral("/Resources/English.lproj");
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/SCSI.strings"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("\"HostAdapterNumber\" = \"%1\";\n").arg(hostAdapterNumber).toUtf8());
        Bundle::setMainBundlePath(m_dir.path());
    }

private:
    // Deletes the folder when the object goes, so a ScsiStrings must outlive the init() that reads
    // the table. The main bundle path keeps pointing there until the next object or TearDown
    // replaces it.
    QTemporaryDir m_dir;
};

class SCSIScannerGeneralTest : public ScsiBusTest {};

// Each case swaps the backend and then sets up a fresh scanner: init() has to fail and explain
// itself with exactly one line. The null case takes the backend away altogether, while the other
// has a working service whose bus has no adapter.
TEST_F(SCSIScannerGeneralTest, InitRefusesWithoutAspiOrAdapter)
{
    struct Case {
        const char* bus; // null: no SCSI layer at all
        const char* line;
    } cases[] = {
        {nullptr, "SCSI: No ASPI-Driver detected."},
        {"no-adapters.plist", "SCSI: No SCSI-Controller found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.bus)
            ASSERT_TRUE(useBus(QLatin1String(c.bus)));
        else
            AspiLayer::setBackend(nullptr);
        // Cleared after the backend is in place, so the comparison sees only what init() writes.
        m_log.clear();
        ProbeScanner probe;
        EXPECT_FALSE(probe.init());
        EXPECT_EQ(m_log.lines(), QStringList{QLatin1String(c.line)});
    }
}

// Pins down the defaults the later tests lean on: 8 sense bytes, 36 inquiry bytes, a time-out of
// 30 and automatic sense switched on. With no string table set up, adapter 0 is used and nothing
// is logged.
TEST_F(SCSIScannerGeneralTest, InitInquiresTheAdapter)
{
    ASSERT_TRUE(useBus(QStringLiteral("recorder.plist")));
    ProbeScanner probe;
    ASSERT_TRUE(probe.init());
    EXPECT_TRUE(m_log.lines().isEmpty());
    EXPECT_EQ(probe.senseBufferLenght(), 8);
    EXPECT_EQ(probe.inquiryBufferLenght(), 36);
    EXPECT_EQ(probe.timeOut(), 30);
    EXPECT_TRUE(probe.autoRequestSenseOn());
    EXPECT_EQ(probe.fileDesc().adapter_nr, 0);
    EXPECT_EQ(probe.commandStatus(), SS_COMP);
    EXPECT_STREQ(probe.hostAdapterInquiry().HA_Identifier, "Test bus");
    // Follows from useBus, whose residualSupported is true unless a test passes false.
    EXPECT_EQ(probe.hostAdapterInquiry().HA_Residual, 1);
}

// The number in the table picks the adapter only if the bus has it. Here 0 and 1 exist, so 2, 7
// and -1 fall back to 0 with a line that quotes the number asked for, and the scanner still sets
// up.
TEST_F(SCSIScannerGeneralTest, HostAdapterNumberComesFromTheScsiTable)
{
    struct Case {
        const char* text;
        int adapter;
        const char* line; // the fall-back line, or null
    } cases[] = {
        {"1", 1, nullptr},
        {" 1 (second bus)", 1, nullptr}, // read as a number up to the first non-digit
        {"0", 0, nullptr},
        {"2", 0, "SCSI: Adapter No.2 not found, using 0 instead."},
        {"7", 0, "SCSI: Adapter No.7 not found, using 0 instead."},
        {"-1", 0, "SCSI: Adapter No.-1 not found, using 0 instead."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new bus for each case starts both recorders empty, which the counts of 1 and 0 below
        // depend on.
        ASSERT_TRUE(useBus(QStringLiteral("two-adapters.plist")));
        // Must stay in scope across init(), because its destructor removes the table.
        ScsiStrings strings(QLatin1String(c.text));
        m_log.clear();
        ProbeScanner probe;
        ASSERT_TRUE(probe.init());
        EXPECT_EQ(m_log.lines(), c.line ? QStringList{QLatin1String(c.line)} : QStringList());
        EXPECT_EQ(probe.fileDesc().adapter_nr, c.adapter);
        EXPECT_STREQ(probe.hostAdapterInquiry().HA_Identifier, c.adapter ? "Second bus" : "First bus");
        // Commands go to that adapter.
        probe.setTargetAndLun(recorderTarget, 0);
        EXPECT_EQ(probe.testUnitReady(), 0);
        // Exactly one record, the TEST UNIT READY: setTargetAndLun above leaves none of its own.
        EXPECT_EQ(recorder(recorderTarget, c.adapter)->records().size(), 1);
        // 1 - adapter is the other of the two buses, which must have seen nothing.
        EXPECT_EQ(recorder(recorderTarget, 1 - c.adapter)->records().size(), 0);
    }
}

// Both the target and the LUN have to exist for a 0. One scanner goes through all cases, so a
// refused address must not keep the next one from being set.
TEST_F(SCSIScannerGeneralTest, SetTargetAndLunAsksForADeviceThere)
{
    ASSERT_TRUE(useBus(QStringLiteral("recorder.plist")));
    ProbeScanner probe;
    ASSERT_TRUE(probe.init());
    const struct {
        int target, lun, result;
    } cases[] = {
        {recorderTarget, 0, 0}, {emptyTarget, 0, -1},
        {nothingThere, 0, -1},  {recorderTarget, 1, -1}, // only LUN 0 exists
        {neverAnswers, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target << " lun " << c.lun);
        EXPECT_EQ(probe.setTargetAndLun(std::uint8_t(c.target), std::uint8_t(c.lun)), c.result);
        // The address is kept either way.
        EXPECT_EQ(probe.fileDesc().target, c.target);
        // Tests depend on the address surviving a -1: scanner() ignores the result, and commands
        // are then sent to targets such as neverAnswers to see how they fail.
        EXPECT_EQ(probe.fileDesc().lun, c.lun);
    }
}

// What one command put on the bus.
struct CdbCase {
    const char* name;
    // Issues the command on the shared scanner; the vector is the test's patterned 1024-byte
    // buffer, refilled for each case.
    std::function<int(ProbeScanner&, std::vector<std::uint8_t>&)> run;
    // Hex in lower case, because it is compared with the output of QByteArray::toHex().
    const char* cdb;
    Direction direction;
    // The length given to the adapter, which can differ from the one in the CDB: send10ByteCmd
    // with 300 has 300 here but 0x2c, or 44, in the CDB.
    std::uint32_t bufferLength;
    // A byte count for the window read, read10ByteCmd and READ (10) cases, a status of 0 for the
    // others.
    int result;
    int dataOutLength; // bytes the device took (data out)
};

// Runs each command once against a recording target and compares the CDB, direction, length and
// data the device saw with the table. All cases share one scanner, so a case that changes a
// setting has to put it back.
TEST_F(SCSIScannerGeneralTest, CommandsPutTheirCdbOnTheBus)
{
    ASSERT_TRUE(useBus(QStringLiteral("recorder.plist")));
    auto probe = scanner(recorderTarget);
    RecordingDevice* device = recorder(recorderTarget);

    // The length bytes can be checked by hand: 36 is 0x24, 600 is 0x0258, 0x123 is 291 and 1000 is
    // 0x0003e8. The window and 10-byte commands carry the length in bytes 7 and 8, the driver's
    // READ (10) in bytes 6 to 8.
    const CdbCase cases[] = {
        {"testUnitReady", [](ProbeScanner& s, auto&) { return s.testUnitReady(); }, "000000000000",
         Direction::None, 0, 0, 0},
        {"reserveUnit", [](ProbeScanner& s, auto&) { return s.reserveUnit(); }, "160000000000",
         Direction::None, 0, 0, 0},
        {"releaseUnit", [](ProbeScanner& s, auto&) { return s.releaseUnit(); }, "170000000000",
         Direction::None, 0, 0, 0},
        {"sendDiagnostics", [](ProbeScanner& s, auto&) { return s.sendDiagnostics(); }, "1d0400000000",
         Direction::None, 0, 0, 0},
        {"startScan", [](ProbeScanner& s, auto&) { return s.startScan(); }, "1b0000000100", Direction::Out, 1,
         0, 1},
        {"inquiry", [](ProbeScanner& s, auto& b) { return s.inquiry(b.data()); }, "120000002400",
         Direction::In, 36, 0, 0},
        {"requestSense without automatic sense",
         [](ProbeScanner& s, auto& b) {
             // With automatic sense on, requestSense copies the stored sense and sends nothing, so
             // the check for one record would fail.
             s.setAutoRequestSense(false);
             const int result = s.requestSense(b.data());
             // The scanner is shared, and the following cases expect it as scanner() returned it.
             s.setAutoRequestSense(true);
             return result;
         },
         "030000000800", Direction::In, 8, 0, 0},
        {"defineWindowParameter 36",
         [](ProbeScanner& s, auto& b) { return s.defineWindowParameterLength(b.data(), 36); },
         "24000000000000002400", Direction::Out, 36, 0, 36},
        {"readWindowParameter 600",
         [](ProbeScanner& s, auto& b) { return s.readWindowParameterLength(b.data(), 600); },
         "25000000000000025800", Direction::In, 600, 600, 0},
        {"send6ByteCmd",
         [](ProbeScanner& s, auto& b) { return s.send6ByteCmdDataLenght(0x15, b.data(), 11); },
         "15000000"
         "0b00",
         Direction::Out, 11, 0, 11},
        // A status, not the six bytes that came.
        {"read6ByteCmd", [](ProbeScanner& s, auto& b) { return s.read6ByteCmdDataLenght(0x0F, b.data(), 6); },
         "0f0000000600", Direction::In, 6, 0, 0},
        // Only the low byte of the length travels in the CDB; the adapter gets all 300.
        {"send10ByteCmd 300",
         [](ProbeScanner& s, auto& b) { return s.send10ByteCmdDataLenght(0x2A, b.data(), 300); },
         "2a000000000000002c00", Direction::Out, 300, 0, 0x2C},
        {"read10ByteCmd",
         [](ProbeScanner& s, auto& b) { return s.read10ByteCmdDataLenght(0x28, b.data(), 0x123); },
         "28000000000000012300", Direction::In, 0x123, 0x123, 0},
        // A driver's own CDB: READ (10) with a 24-bit length.
        {"subclass READ (10)", [](ProbeScanner& s, auto& b) { return s.readScanData(b.data(), 1000); },
         "280000000000"
         "0003e800",
         Direction::In, 1000, 1000, 0},
    };
    for (const CdbCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous command's record, so that the one found below belongs to this case.
        device->clearRecords();
        // Has to hold the largest transfer of the table, 1000 bytes.
        std::vector<std::uint8_t> buffer(1024);
        // The pattern runs through all 256 values before it repeats, since 7 is odd: 0, 7, 14 and
        // so on, with byte 37 wrapping from 259 to 3. Data taken from a wrong offset therefore
        // does not match.
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = std::uint8_t(i * 7);
        EXPECT_EQ(c.run(*probe, buffer), c.result);
        const QList<RecordingDevice::Record> records = device->records();
        // An assertion, not an expectation, because first() needs a record to refer to.
        ASSERT_EQ(records.size(), 1);
        const RecordingDevice::Record& r = records.first();
        EXPECT_EQ(r.cdb.toHex(), QByteArray(c.cdb));
        EXPECT_EQ(r.lun, 0);
        EXPECT_EQ(r.direction, c.direction);
        EXPECT_EQ(r.bufferLength, c.bufferLength);
        EXPECT_EQ(r.dataOut.size(), c.dataOutLength);
        if (c.dataOutLength > 0) {
            // startScan is the only case whose CDB begins with 1b, and it sends a byte of its own
            // instead of the buffer. The others must deliver the first dataOutLength bytes of the
            // pattern, which for the 300-byte send are just 44.
            const QByteArray expected =
                QByteArray(c.cdb).startsWith("1b")
                    ? hex("00") // window identifier 0
                    : QByteArray(reinterpret_cast<const char*>(buffer.data()), c.dataOutLength);
            EXPECT_EQ(r.dataOut, expected);
        }
        // The default time-out has to be copied into the request of each command.
        EXPECT_EQ(probe->request().sr_ioto, 30);
    }
    EXPECT_TRUE(m_log.lines().isEmpty());
}

// The answer of a read is the length asked for less the residual the adapter reports: 600 - 0 =
// 600 from the recorder and 600 - 500 = 100 from the short target. The buffer is checked as well,
// to show that the data arrives even where the count is 0.
TEST_F(SCSIScannerGeneralTest, ByteCountsFollowTheResidualRule)
{
    const struct {
        bool residual;
        int target;
        int result;
    } cases[] = {
        {true, recorderTarget, 600},
        {true, shortReplies, 100},
        // sr_dma_xfr is never set: the read form answers 0 although the data came.
        {false, recorderTarget, 0},
        {false, shortReplies, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "residual " << c.residual << " target " << c.target);
        // The residual setting belongs to the backend, so each combination needs its own bus and a
        // scanner set up on it.
        ASSERT_TRUE(useBus(QStringLiteral("recorder.plist"), c.residual));
        auto probe = scanner(c.target);
        std::vector<std::uint8_t> buffer(600, 0xEE);
        EXPECT_EQ(probe->readWindowParameterLength(buffer.data(), 600), c.result);
        // The target sends byte values equal to their offsets, so 99 is the last byte of a
        // 100-byte reply. Offset 100 then still holds the 0xEE filler, or 100 after a full reply.
        EXPECT_EQ(buffer[99], 99);
        EXPECT_EQ(buffer[100], c.target == shortReplies ? 0xEE : 100);
    }
}

// Covers the two ways requestSense gets its data: copied from the last request while automatic
// sense is on, or fetched by a command while it is off. The buffer is refilled with 0xEE before
// each further call, so bytes left from an earlier one cannot pass for new ones.
TEST_F(SCSIScannerGeneralTest, RequestSenseCopiesTheSenseOfTheLastCommand)
{
    ASSERT_TRUE(useBus(QStringLiteral("recorder.plist")));
    auto probe = scanner(checkConditionOnTur);
    EXPECT_EQ(probe->testUnitReady(), 2);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(probe->request().sr_esense), 26), longSense.left(26));

    // Automatic sense: 26 bytes come, 26-39 are cleared, nothing is sent.
    probe->setSenseBufferLenght(40);
    // One byte more than the sense length of 40; the last one shows whether the copy runs past its
    // end.
    std::vector<std::uint8_t> buffer(41, 0xEE);
    EXPECT_EQ(probe->requestSense(buffer.data()), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), 26), longSense.left(26));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()) + 26, 14), QByteArray(14, '\0'));
    EXPECT_EQ(buffer[40], 0xEE);
    // The recorder was never cleared, so 0 also means that the TEST UNIT READY answered with a
    // check condition left no record.
    EXPECT_EQ(recorder(checkConditionOnTur)->records().size(), 0);

    // A short buffer gets its length.
    probe->setSenseBufferLenght(8);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    EXPECT_EQ(probe->requestSense(buffer.data()), 0);
    // Eight sense bytes and then the untouched filler: the copy stops at the length set, not at
    // the 26 bytes available.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), 9), longSense.left(8) + '\xEE');

    // Without automatic sense a REQUEST SENSE fetches what the target kept.
    EXPECT_EQ(probe->testUnitReady(), 2);
    // Switched off only after the check condition. What counts is the setting at the time
    // requestSense runs, not the one the failed command ran with.
    probe->setAutoRequestSense(false);
    probe->setSenseBufferLenght(18);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    EXPECT_EQ(probe->requestSense(buffer.data()), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), 19), longSense.left(18) + '\xEE');
}

// When selection time-outs are observed, the command is repeated after a sleep, up to 30 times.
// Five misses cost five sleeps and then the normal answer comes back, 0 or the 64 bytes read.
// Without observing, the first time-out is final.
TEST_F(SCSIScannerGeneralTest, SelectionTimeOutsAreRepeatedWhenObserved)
{
    const struct {
        const char* name;
        int target;
        bool observe;
        bool read;
        int result;
        int sleeps;
    } cases[] = {
        {"answers after five misses", missesFiveSelections, true, false, 0, 5},
        {"read form after five misses", missesFiveSelections, true, true, 64, 5},
        {"never answers: 30 repeats", neverAnswers, true, false, SCSIScannerGeneral::failedRequest, 30},
        {"never answers, read form", neverAnswers, true, true, SCSIScannerGeneral::failedRequest, 30},
        {"not observed", missesFiveSelections, false, false, SCSIScannerGeneral::failedRequest, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count of five sleeps needs all five misses still ahead, so the bus is made anew for
        // each case.
        ASSERT_TRUE(useBus(QStringLiteral("recorder.plist")));
        auto probe = scanner(c.target);
        m_log.clear();
        std::vector<std::uint8_t> buffer(64);
        // observe matters only for the TEST UNIT READY form; readScanData takes no such switch and
        // repeats in both of its cases.
        const int result =
            c.read ? probe->readScanData(buffer.data(), 64) : probe->testUnitReadyObserving(c.observe);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(probe->sleeps(), c.sleeps);
        // One line however many repeats there were, and none when the target answers in the end.
        const QStringList expected =
            c.result == SCSIScannerGeneral::failedRequest
                ? QStringList{QStringLiteral("SCSI: Target %1 does not answer (selection time-out).")
                                  .arg(c.target)}
                : QStringList();
        EXPECT_EQ(m_log.lines(), expected);
    }
}

// inquiry keeps an absent target apart from a refused request: the first gives selectionTimedOut
// with an ASPI status of SS_COMP, the second failedRequest with the status that names the reason.
TEST_F(SCSIScannerGeneralTest, InquiryReportsSelectionTimeOutAndAdapterFailure)
{
    ASSERT_TRUE(useBus(QStringLiteral("recorder.plist")));
    const struct {
        int target;
        int length;
        int result;
        std::uint8_t aspiStatus;
    } cases[] = {
        {recorderTarget, 36, 0, SS_COMP},
        {emptyTarget, 36, SCSIScannerGeneral::selectionTimedOut, SS_COMP},
        {nothingThere, 36, SCSIScannerGeneral::selectionTimedOut, SS_COMP},
        // Above the adapter's largest transfer: ASPI refuses the block.
        {recorderTarget, 5000, SCSIScannerGeneral::failedRequest, SS_BUFFER_TO_BIG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target << " length " << c.length);
        auto probe = scanner(c.target);
        // inquiry takes no length argument, so the buffer passed to it must be at least as long as
        // the value set here.
        probe->setInquiryBufferLenght(c.length);
        std::vector<std::uint8_t> buffer(std::size_t(c.length) + 1, 0xEE);
        EXPECT_EQ(probe->inquiry(buffer.data()), c.result);
        EXPECT_EQ(probe->commandStatus(), c.aspiStatus);
        // Cleared before the command, and nothing came when it failed; the byte behind the
        // buffer is untouched.
        if (c.result != 0) {
            // The buffer started as 0xEE throughout, so as many zeros as its length means that
            // every byte was cleared.
            EXPECT_EQ(std::count(buffer.begin(), buffer.end() - 1, 0), c.length);
        }
        EXPECT_EQ(buffer[std::size_t(c.length)], 0xEE);
    }
    EXPECT_TRUE(m_log.lines().isEmpty()); // inquiry does not log
}

// The three requests fail at different places: the first and last are refused as request blocks,
// the second reaches the target. All give the same answer, and only the second log line tells them
// apart.
TEST_F(SCSIScannerGeneralTest, AdapterFailuresAnswerMinus99AndAreLogged)
{
    ASSERT_TRUE(useBus(QStringLiteral("recorder.plist")));
    auto probe = scanner(recorderTarget);
    std::vector<std::uint8_t> buffer(5000);
    const struct {
        const char* name;
        std::function<int()> run;
        const char* line;
    } cases[] = {
        {"larger than the adapter moves",
         [&] { return probe->readWindowParameterLength(buffer.data(), 5000); }, "ASPI: Buffer size to big."},
        // A 10-byte CDB for a 6-byte operation code: the target ends the command with a phase error.
        {"wrong CDB length", [&] { return probe->send10ByteCmdDataLenght(0x00, nullptr, 0); },
         "ASPI: SCSI command has completed with an error."},
        {"data without a buffer", [&] { return probe->send6ByteCmdDataLenght(0x15, nullptr, 4); },
         "ASPI: Incorrectly parameters in the SCSI request block."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        EXPECT_EQ(c.run(), SCSIScannerGeneral::failedRequest);
        // The adapter's name comes first and the reason second; both the count and the order of
        // the lines are compared.
        EXPECT_EQ(m_log.lines(),
                  (QStringList{QStringLiteral("Adapter: Emulated SCSI (Test bus)"), QLatin1String(c.line)}));
    }
}

// The status is planted by hand and no command is sent, so codes can be covered that the emulated
// bus does not produce. 0x80 and 0xE3 have no text of their own and get the general one.
TEST_F(SCSIScannerGeneralTest, LogSCSICommandStatusNamesTheAspiStatus)
{
    ASSERT_TRUE(useBus(QStringLiteral("recorder.plist")));
    auto probe = scanner(recorderTarget);
    const struct {
        std::uint8_t status;
        const char* line;
    } cases[] = {
        {0x00, "ASPI: SCSI request is in progress."},
        {0x01, "ASPI: SCSI request has completed without error."},
        {0x02, "ASPI: SCSI command has been aborted."},
        {0x03, "ASPI: SCSI command abort failed."},
        {0x04, "ASPI: SCSI command has completed with an error."},
        {0x81, "ASPI: Invalid host adapter number."},
        {0xE0, "ASPI: Incorrectly parameters in the SCSI request block."},
        {0xE1, "ASPI: Cannot handle the alignment on the requested buffer."},
        {0xE5, "ASPI: Manager is busy."},
        {0xE6, "ASPI: Buffer size to big."},
        {0x80, "ASPI: Unknown error."},
        {0xE3, "ASPI: Unknown error."},
    };
    for (const auto& c : cases) {
        m_log.clear();
        probe->setCommandStatus(c.status);
        probe->logSCSICommandStatus();
        EXPECT_EQ(m_log.lines(),
                  (QStringList{QStringLiteral("Adapter: Emulated SCSI (Test bus)"), QLatin1String(c.line)}));
    }
}

// A closed gate keeps a request from completing. The scanner gives up on it, but it stays
// outstanding, and requests of any other scanner object are turned away until it is done.
TEST_F(SCSIScannerGeneralTest, AStuckRequestIsGivenUpAndHoldsBackTheNextOne)
{
    ASSERT_TRUE(useBus(QStringLiteral("recorder.plist")));
    auto probe = scanner(recorderTarget);
    auto other = scanner(recorderTarget); // set up now: the adapter is tied up below
    gate()->close();
    // With a limit of 0 the scanner gives up at once instead of holding up the test.
    probe->setCompletionLimit(std::chrono::milliseconds(0));
    EXPECT_EQ(probe->testUnitReady(), SCSIScannerGeneral::failedRequest);
    // Still pending, because giving up does not complete or abort the request.
    EXPECT_EQ(probe->commandStatus(), SS_PENDING);
    EXPECT_TRUE(m_log.lines().contains(QStringLiteral("ASPI: SCSI request is in progress.")));

    // While the first request is out, no other is sent.
    m_log.clear();
    EXPECT_EQ(other->reserveUnit(), SCSIScannerGeneral::failedRequest);
    EXPECT_TRUE(m_log.lines().contains(QStringLiteral("ASPI: Manager is busy.")));

    // Once it completes, requests flow again.
    gate()->open();
    // Waits for the held request to report its completion. Without this the next command could be
    // issued while it is still out, and be refused as above.
    SCSIScannerGeneral::_finishedCommand_win_only.wait(0);
    EXPECT_EQ(other->reserveUnit(), 0);
    const QList<RecordingDevice::Record> records = recorder(recorderTarget)->records();
    // Two records, not three: the given-up TEST UNIT READY did reach the device once the gate
    // opened, while the refused RESERVE UNIT never did.
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].cdb.toHex(), "000000000000");
    EXPECT_EQ(records[1].cdb.toHex(), "160000000000");
}

// The CDB views lie over the same bytes that go to the device, so the order of bit fields and the
// padding matter. Each block fills one view and reads the raw bytes back.
TEST(ScsiRequestRecord, CdbViewsLayTheirFieldsOutAsOnTheBus)
{
    scsi_req req;
    // Fields not set below must read as 0, and so must the bytes behind the shorter views.
    std::memset(&req, 0, sizeof req);
    req.sr_cdb.cdb_10.c10_opcode = 0x28;
    req.sr_cdb.cdb_10.c10_reladr = 1;
    req.sr_cdb.cdb_10.c10_fua = 1;
    req.sr_cdb.cdb_10.c10_dpo = 1;
    req.sr_cdb.cdb_10.c10_lun = 5;
    req.sr_cdb.cdb_10.c10_lba[3] = 0x44;
    req.sr_cdb.cdb_10.c10_len_high = 0x02;
    req.sr_cdb.cdb_10.c10_len_low = 0x58;
    req.sr_cdb.cdb_10.c10_ctrl = 0x80;
    QByteArray bytes(reinterpret_cast<const char*>(&req.sr_cdb), sizeof req.sr_cdb);
    // Byte 1 packs four fields: LUN 5 shifted by five is 0xa0, and 0x10, 0x08 and 0x01 for dpo,
    // fua and reladr make it 0xb9. c10_lba[3] lands in byte 5 and the length 0x0258 in bytes 7 and
    // 8.
    EXPECT_EQ(bytes.toHex(), "28b90000004400025880"
                             "0000");

    std::memset(&req, 0, sizeof req);
    req.sr_cdb.cdb_6.c6_opcode = 0x08;
    req.sr_cdb.cdb_6.c6_lba_high = 0x1F;
    req.sr_cdb.cdb_6.c6_lun = 2;
    req.sr_cdb.cdb_6.c6_lba_mid = 0x12;
    req.sr_cdb.cdb_6.c6_lba_low = 0x34;
    req.sr_cdb.cdb_6.c6_len = 0x56;
    bytes = QByteArray(reinterpret_cast<const char*>(&req.sr_cdb), 6);
    // LUN 2 gives 0x40, and the high address bits 0x1f fill the five bits below it: 0x5f.
    EXPECT_EQ(bytes.toHex(), "085f12345600");

    std::memset(&req, 0, sizeof req);
    req.sr_cdb.cdb_12.c12_opcode = 0xA8;
    req.sr_cdb.cdb_12.c12_lun = 7;
    req.sr_cdb.cdb_12.c12_param[9] = 0x99;
    bytes = QByteArray(reinterpret_cast<const char*>(&req.sr_cdb), 12);
    // LUN 7 gives 0xe0. c12_param begins at byte 2, so its index 9 is byte 11, the last one of the
    // CDB.
    EXPECT_EQ(bytes.toHex(), "a8e000000000000000000099");
}

} // namespace
