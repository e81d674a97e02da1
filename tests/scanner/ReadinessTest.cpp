// Waiting for a scanner that is becoming ready (its lamp warming up): TEST UNIT READY is asked
// again with the status announced and the event loop running, until the scanner is ready or the
// time-out has passed; every other answer is judged as before, at once.

#include "ControllerBusTest.h"
#include "platform/app/AlertScript.h"
#include "platform/app/Application.h"
#include "platform/notify/NotificationCenter.h"

#include <QMetaObject>
#include <QObject>

namespace {

// Targets of buses/warmup.plist.
constexpr int readyAfterThree = 1;
constexpr int neverReady = 2;
constexpr int noCode = 3;
constexpr int mediumMissing = 4;
constexpr int justSwitchedOn = 5;

class ReadinessTest : public ControllerBusTest {
protected:
    QString busFile() const override { return QStringLiteral("warmup.plist"); }

    void SetUp() override
    {
        ControllerBusTest::SetUp();
        savedPoll = GeneralScanController::readyPollInterval();
        savedTimeOut = GeneralScanController::readyTimeOut();
        GeneralScanController::setReadyWait(1, 10000);
        NotificationCenter::defaultCenter()->addObserver(
            &observer, GeneralScanController::ScannerStatusTextNotification, [this](const Notification& n) {
                texts.append(n.userInfo().value(GeneralScanController::StatusTextKey).toString());
                targets.append(n.userInfo().value(GeneralScanController::StatusTargetKey).toInt());
                senders.append(n.object());
            });
    }

    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        GeneralScanController::setReadyWait(savedPoll, savedTimeOut);
        ControllerBusTest::TearDown();
    }

    int savedPoll = 0;
    int savedTimeOut = 0;
    QObject observer;
    QStringList texts;
    QList<int> targets;
    QList<QObject*> senders;
};

} // namespace

TEST_F(ReadinessTest, AScannerBecomingReadyIsWaitedForWithTheStatusAnnounced)
{
    auto controller = driver(readyAfterThree);
    AlertScript alerts;
    m_console.clear();
    // Posted before the wait: runs while the wait lets the event loop turn.
    bool ranDuringTheWait = false;
    QMetaObject::invokeMethod(
        &observer, [&] { ranDuringTheWait = texts.size() == 1; }, Qt::QueuedConnection);

    EXPECT_TRUE(controller->waitForUnitReady(QStringLiteral("Init")));
    EXPECT_EQ(alerts.count(), 0);
    EXPECT_TRUE(ranDuringTheWait);
    EXPECT_EQ(texts, (QStringList{GeneralScanController::warmingUpText(), QString()}));
    EXPECT_EQ(texts.first(), QStringLiteral("Waiting for the scanner to warm up ..."));
    EXPECT_EQ(targets, (QList<int>{readyAfterThree, readyAfterThree}));
    EXPECT_EQ(senders, (QList<QObject*>{controller.get(), controller.get()}));
    EXPECT_FALSE(m_console.text().contains(QStringLiteral("Sense Error")));
    EXPECT_TRUE(m_console.text().contains(QStringLiteral("Waiting for the scanner to warm up ...")));
    // Ready now: asked once more, nothing announced.
    texts.clear();
    EXPECT_TRUE(controller->waitForUnitReady(QStringLiteral("Init")));
    EXPECT_TRUE(texts.isEmpty());
}

// Power on: the unit attention that reports it is asked past, then the warm-up is waited for.
TEST_F(ReadinessTest, APowerOnReportIsAskedPast)
{
    auto controller = driver(justSwitchedOn);
    AlertScript alerts;
    m_console.clear();
    EXPECT_TRUE(controller->waitForUnitReady(QStringLiteral("Init")));
    EXPECT_EQ(alerts.count(), 0);
    EXPECT_EQ(texts, (QStringList{GeneralScanController::warmingUpText(), QString()}));
    EXPECT_FALSE(m_console.text().contains(QStringLiteral("Sense Error")));
}

TEST_F(ReadinessTest, AScannerThatStaysOnItsWayIsReportedOnceAfterTheTimeOut)
{
    GeneralScanController::setReadyWait(1, 40);
    auto controller = driver(neverReady);
    AlertScript alerts({AlertDefaultReturn});
    m_console.clear();
    EXPECT_FALSE(controller->waitForUnitReady(QStringLiteral("Init")));
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.last().title, Application::processName());
    EXPECT_EQ(alerts.last().message,
              QStringLiteral("Scanner at SCSI Target 2 not ready after 1 seconds: "
                             "Logical unit is in process of becoming ready."));
    EXPECT_EQ(alerts.unanswered(), 0);
    // The driver's own sense report is not shown on top of it.
    EXPECT_FALSE(m_console.text().contains(QStringLiteral("Sense Error")));
    EXPECT_EQ(texts, (QStringList{GeneralScanController::warmingUpText(), QString()}));
}

// Anything else is not waited for: the driver's own report, at once.
TEST_F(ReadinessTest, OtherAnswersAreJudgedAtOnce)
{
    struct Case {
        int target;
        const char* message;
    } cases[] = {
        {mediumMissing, "Not ready: Medium not present."},
        // Additional sense length 0: the code bytes are not part of the sense.
        {noCode, "Not ready: Logical unit is in process of becoming ready."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto controller = driver(c.target);
        AlertScript alerts({AlertDefaultReturn});
        texts.clear();
        EXPECT_FALSE(controller->waitForUnitReady(QStringLiteral("Init")));
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_EQ(alerts.last().message, QString::fromLatin1(c.message));
        EXPECT_TRUE(texts.isEmpty());
    }
}
