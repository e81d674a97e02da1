// BUSY and UNIT ATTENTION through the real ASPI service on an emulated bus: a busy target is asked
// again after a pause, a command that meets a unit attention is repeated once after the reset is
// told, and whatever stays failed comes back with its status and sense.

#include "ScsiBusTest.h"

#include <QCoreApplication>
#include <QTimer>
#include <vector>

namespace {

// Targets of retries.plist.
constexpr int busyTwice = 1;
constexpr int busyForEver = 2;
constexpr int unitAttentionOnce = 3;
constexpr int unitAttentionTwice = 4;
constexpr int busyInquiry = 5;
constexpr int hardwareError = 6;

constexpr int good = 0;
constexpr int checkCondition = 2;
constexpr int busy = 8;

class RetryTest : public ScsiBusTest {
protected:
    void SetUp() override
    {
        ScsiBusTest::SetUp();
        m_savedRetries = SCSIScannerGeneral::busyRetries();
        m_savedPause = SCSIScannerGeneral::busyRetryPause();
        SCSIScannerGeneral::setBusyRetry(SCSIScannerGeneral::defaultBusyRetries,
                                         SCSIScannerGeneral::defaultBusyPauseMS);
        ASSERT_TRUE(useBus(QStringLiteral("retries.plist")));
    }
    void TearDown() override
    {
        SCSIScannerGeneral::setBusyRetry(m_savedRetries, m_savedPause);
        ScsiBusTest::TearDown();
    }

    // The sense key and additional sense code of the last command.
    static std::pair<int, int> senseOf(ProbeScanner& probe)
    {
        const std::uint8_t* sense = probe.request().sr_esense;
        return {sense[2] & 0x0F, sense[12]};
    }

    int m_savedRetries = 0;
    int m_savedPause = 0;
};

TEST_F(RetryTest, ABusyTargetIsAskedAgainAfterAPause)
{
    auto probe = scanner(busyTwice);
    EXPECT_EQ(probe->testUnitReady(), good);
    EXPECT_EQ(probe->pauses(),
              (QList<int>{SCSIScannerGeneral::defaultBusyPauseMS, SCSIScannerGeneral::defaultBusyPauseMS}));
    EXPECT_TRUE(m_log.lines().isEmpty()) << qPrintable(m_log.lines().join(u'\n'));

    // INQUIRY, which does not go through the completion forms, is asked again too.
    auto inquirer = scanner(busyInquiry);
    std::vector<std::uint8_t> inquiry(36);
    inquirer->setInquiryBufferLenght(36);
    EXPECT_EQ(inquirer->inquiry(inquiry.data()), good);
    EXPECT_EQ(inquirer->pauses().size(), 1);
    EXPECT_NE(inquiry[8], 0); // the vendor arrived
}

TEST_F(RetryTest, ATargetThatStaysBusyAnswersBusyWithTheTriesLogged)
{
    struct Case {
        int retries;
        int pause;
        int pauses;
        const char* line; // null: nothing logged
    } cases[] = {
        {SCSIScannerGeneral::defaultBusyRetries, SCSIScannerGeneral::defaultBusyPauseMS,
         SCSIScannerGeneral::defaultBusyRetries, "SCSI: Target 2 still busy after 6 tries."},
        {2, 7, 2, "SCSI: Target 2 still busy after 3 tries."},
        {0, 7, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retries);
        SCSIScannerGeneral::setBusyRetry(c.retries, c.pause);
        m_log.clear();
        auto probe = scanner(busyForEver);
        EXPECT_EQ(probe->testUnitReady(), busy);
        EXPECT_EQ(probe->pauses(), QList<int>(c.pauses, c.pause));
        EXPECT_EQ(m_log.lines(), c.line ? QStringList{QLatin1String(c.line)} : QStringList{});
    }
}

TEST_F(RetryTest, AUnitAttentionRepeatsTheCommandOnceAfterTellingOfTheReset)
{
    auto probe = scanner(unitAttentionOnce);
    EXPECT_EQ(probe->testUnitReady(), good);
    EXPECT_EQ(probe->resets(), 1);
    EXPECT_EQ(probe->unitAttentionsSeen(), 1);
    EXPECT_EQ(senseOf(*probe), std::make_pair(0, 0)); // the repeat's sense, not the reset's
    EXPECT_EQ(probe->testUnitReady(), good);
    EXPECT_EQ(probe->resets(), 1);

    // A second one in a row is the device's answer: it comes back with its sense.
    auto twice = scanner(unitAttentionTwice);
    EXPECT_EQ(twice->testUnitReady(), checkCondition);
    EXPECT_EQ(twice->resets(), 1);
    EXPECT_EQ(senseOf(*twice), std::make_pair(0x06, 0x29));
    EXPECT_EQ(twice->testUnitReady(), good);
}

TEST_F(RetryTest, OtherSenseAndRequestSenseAreNotRepeated)
{
    auto probe = scanner(hardwareError);
    EXPECT_EQ(probe->testUnitReady(), checkCondition);
    EXPECT_EQ(senseOf(*probe), std::make_pair(0x04, 0x60));
    EXPECT_EQ(probe->resets(), 0);
    EXPECT_TRUE(probe->pauses().isEmpty());

    // REQUEST SENSE hands the unit attention over as its data.
    auto asker = scanner(unitAttentionOnce);
    asker->setAutoRequestSense(false);
    std::uint8_t sense[18] = {};
    asker->setSenseBufferLenght(sizeof sense);
    EXPECT_EQ(asker->requestSense(sense), good);
    EXPECT_EQ(sense[2] & 0x0F, 0x06);
    EXPECT_EQ(sense[12], 0x29);
    EXPECT_EQ(asker->resets(), 0);
}

TEST_F(RetryTest, RetriesCanBeSwitchedOffForOneObject)
{
    auto probe = scanner(busyTwice);
    probe->setRetriesEnabled(false);
    EXPECT_EQ(probe->testUnitReady(), busy);
    EXPECT_EQ(probe->testUnitReady(), busy);
    EXPECT_EQ(probe->testUnitReady(), good);
    EXPECT_TRUE(probe->pauses().isEmpty());

    auto reset = scanner(unitAttentionOnce);
    reset->setRetriesEnabled(false);
    EXPECT_EQ(reset->testUnitReady(), checkCondition);
    EXPECT_EQ(reset->resets(), 0);
}

// The layer's own pause lets the event loop run: posted calls are not held up until the target
// stops being busy.
TEST_F(RetryTest, TheDefaultPauseKeepsTheEventLoopTurning)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    SCSIScannerGeneral::setBusyRetry(2, 20);
    SCSIScannerGeneral plain;
    ASSERT_TRUE(plain.init());
    ASSERT_EQ(plain.setTargetAndLun(busyTwice, 0), 0);
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    EXPECT_EQ(plain.testUnitReady(), good);
    EXPECT_TRUE(ran);
}

} // namespace
