// Judging SCSI results and reporting sense data: testReturnValueFor for every kind of result, the
// base report, a driver's report that reads the sense of a real check condition on the emulated
// bus, and the two sense text tables with their terminators.

#include "ControllerBusTest.h"
#include "platform/app/AlertScript.h"
#include "platform/app/Application.h"

namespace {

class SenseReportTest : public ControllerBusTest {};

TEST_F(SenseReportTest, ResultsAreJudgedByKind)
{
    struct ResultCase {
        int value;
        bool answer;
        bool senseAlert; // the base report "Sense Error"
        bool logged;     // "SCSI : Error in reserveUnit"
        const char* reason; // failureReason() afterwards; null: none
    };
    const ResultCase cases[] = {
        {0, true, false, false, nullptr}, // good
        // busy after the layer's own tries: the command was not done
        {8, false, false, true, "The scanner at SCSI Target 3 stayed busy (reserveUnit)."},
        {2, true, true, false, nullptr}, // check condition: the base report lets it pass
        // below SCSI: the layer has logged it already
        {-99, false, false, false, "The scanner at SCSI Target 3 does not answer (reserveUnit)."},
        {0x18, false, false, true, "The scanner at SCSI Target 3 answered reserveUnit with status 24."},
        {0x28, false, false, true, "The scanner at SCSI Target 3 answered reserveUnit with status 40."},
        {4, false, false, true, "The scanner at SCSI Target 3 answered reserveUnit with status 4."},
        {-1, false, false, true, "The scanner at SCSI Target 3 answered reserveUnit with status -1."},
        {1000, false, false, true, "The scanner at SCSI Target 3 answered reserveUnit with status 1000."},
    };
    GeneralScanController controller;
    ASSERT_TRUE(controller.initForTarget(3));
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.value);
        AlertScript alerts({AlertDefaultReturn});
        m_console.clear();
        controller.clearFailureReason();
        EXPECT_EQ(controller.testReturnValueFor(c.value, QStringLiteral("reserveUnit")), c.answer);
        EXPECT_EQ(controller.failureReason(), c.reason ? QString::fromLatin1(c.reason) : QString());
        ASSERT_EQ(alerts.count(), c.senseAlert ? 1 : 0);
        if (c.senseAlert) {
            EXPECT_EQ(alerts.last().title, QStringLiteral("Error"));
            EXPECT_EQ(alerts.last().message, QStringLiteral("Sense Error"));
            EXPECT_EQ(alerts.last().defaultButton, QString());
            EXPECT_EQ(alerts.last().alternateButton, QString());
            EXPECT_EQ(alerts.last().otherButton, QString());
            EXPECT_TRUE(alerts.last().critical);
        }
        const QStringList expectedLines =
            c.logged ? QStringList{"SCSI : Error in reserveUnit"} : QStringList{};
        EXPECT_EQ(m_console.lines(), expectedLines);
    }
}

TEST_F(SenseReportTest, ADriverReadsTheSenseOfACheckCondition)
{
    struct SenseCase {
        int target;
        bool answer;
        const char* message;
    };
    const SenseCase cases[] = {
        {DriverBus::notReady, false, "Not ready: Medium not present."},
        {DriverBus::recoveredError, true, "Recovered error: Rounded parameter."},
    };
    for (const SenseCase& c : cases) {
        SCOPED_TRACE(c.message);
        auto controller = driver(c.target);
        AlertScript alerts({AlertDefaultReturn});
        m_console.clear();
        EXPECT_EQ(controller->checkReady(), c.answer);
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_EQ(alerts.last().title, Application::processName());
        EXPECT_EQ(alerts.last().message, QString::fromLatin1(c.message));
        EXPECT_TRUE(m_console.lines().contains(QStringLiteral("Sense Error in testUnitReady")));
        EXPECT_EQ(alerts.unanswered(), 0);
    }
}

// The first reason noted stays: what fails after it follows from it.
TEST_F(SenseReportTest, TheFirstFailureReasonIsKept)
{
    GeneralScanController controller;
    ASSERT_TRUE(controller.initForTarget(3));
    EXPECT_FALSE(controller.testReturnValueFor(8, QStringLiteral("startScan")));
    EXPECT_FALSE(controller.testReturnValueFor(-99, QStringLiteral("releaseUnit")));
    EXPECT_EQ(controller.failureReason(),
              QStringLiteral("The scanner at SCSI Target 3 stayed busy (startScan)."));
    controller.clearFailureReason();
    EXPECT_TRUE(controller.failureReason().isEmpty());
}

// The SCSI layer asks a busy device again: the driver only sees the answer that follows.
TEST_F(SenseReportTest, ABusyDeviceIsAskedAgainBelowTheDriver)
{
    auto controller = driver(DriverBus::busyOnce);
    AlertScript alerts;
    EXPECT_TRUE(controller->checkReady());
    EXPECT_TRUE(controller->checkReady());
    EXPECT_EQ(alerts.count(), 0);
    EXPECT_TRUE(m_console.lines().isEmpty());
}

TEST_F(SenseReportTest, SenseKeyTexts)
{
    const std::pair<int, const char*> cases[] = {
        {0x0, "No sense"},   {0x3, "Meduim error"}, {0x6, "Unit attention"}, {0x7, "Data project"},
        {0xE, "Miscompare"}, {0xF, "Unkown error"}, {0x10, "Unkown error"},  {0xFF, "Unkown error"},
    };
    for (const auto& [key, text] : cases)
        EXPECT_EQ(GeneralScanController::getSenseKeyStringFor(quint8(key)), QString::fromLatin1(text)) << key;
}

TEST_F(SenseReportTest, SenseCodeTexts)
{
    const char* unknown = "Unkown error, see console for further information.";
    struct CodeCase {
        int code;
        int qualifier;
        const char* text;
    };
    const CodeCase cases[] = {
        {0x00, 0x00, "No additional sense information."}, // first row
        {0x00, 0x02, "End of medium detected."},
        {0x24, 0x00, "Inavlid field in CDB."},
        {0x29, 0x00, "Power on, reset, or BUS DEVICE RESET occured."},
        {0x3A, 0x00, "Medium not present."},
        {0x3A, 0x01, unknown},
        {0x86, 0x00, "Machanical Time Out error (Pick UP Roller error)."},
        {0x8C, 0x00, "Size detection failed."}, // last row before the terminator
        {0x00, 0x01, unknown},
        {0x01, 0x00, unknown}, // code and qualifier are not interchangeable
        {0xFF, 0xFF, unknown}, // the terminator's own key
        {0xFF, 0x00, unknown},
    };
    for (const CodeCase& c : cases) {
        EXPECT_EQ(GeneralScanController::getSenseCodeStringFor(quint8(c.code), quint8(c.qualifier)),
                  QString::fromLatin1(c.text))
            << c.code << "/" << c.qualifier;
    }
}

} // namespace
