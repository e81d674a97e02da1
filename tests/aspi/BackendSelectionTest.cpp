// Which backend the service uses: the SCSIBus setting from the option, the environment or the user
// defaults, and what the service answers when the chosen bus cannot be used.

#include "platform/aspi/AspiLayer.h"
#include "platform/defaults/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// PICTORIN_TEST_BUSES has to expand to a string literal, because QStringLiteral takes nothing
// else. The tests append names such as "/basic.plist", so the value needs no trailing slash.
const QString busFolder = QStringLiteral(PICTORIN_TEST_BUSES);

// The environment variable and the standard user defaults outlive a single test, so a value left
// behind would change what the next test sees. The cleanup sits in TearDown because GoogleTest
// runs that even after a failed ASSERT has left the test body early.
class BackendSelectionTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        qunsetenv("PICTORIN_SCSI_BUS");
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("SCSIBus"));
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("SCSITimeout"));
        // Reset comes after both sources are cleared, so a backend chosen afterwards cannot pick
        // up this test's settings.
        AspiLayer::reset();
    }
};

// Each step adds a stronger source and leaves the weaker ones in place, so every expectation shows
// one source overriding those set before it: built-in "linux", stored default, environment, then
// option. Both spellings of the option are tried, with the value as a separate argument and after
// an equals sign.
TEST_F(BackendSelectionTest, OptionThenEnvironmentThenDefaultThenLinux)
{
    const QStringList plain = {QStringLiteral("Pictorin")};
    const QStringList option = {QStringLiteral("Pictorin"), QStringLiteral("--scsi-bus"),
                                QStringLiteral("emulated:a")};
    const QStringList joined = {QStringLiteral("Pictorin"), QStringLiteral("--scsi-bus=emulated:b")};

    EXPECT_EQ(AspiLayer::busSetting(plain), QStringLiteral("linux"));
    UserDefaults::standardUserDefaults().setObjectForKey(QStringLiteral("emulated:stored"),
                                                         QStringLiteral("SCSIBus"));
    EXPECT_EQ(AspiLayer::busSetting(plain), QStringLiteral("emulated:stored"));
    qputenv("PICTORIN_SCSI_BUS", "emulated:env");
    EXPECT_EQ(AspiLayer::busSetting(plain), QStringLiteral("emulated:env"));
    EXPECT_EQ(AspiLayer::busSetting(option), QStringLiteral("emulated:a"));
    EXPECT_EQ(AspiLayer::busSetting(joined), QStringLiteral("emulated:b"));
    // An option without its value is ignored.
    EXPECT_EQ(AspiLayer::busSetting({QStringLiteral("Pictorin"), QStringLiteral("--scsi-bus")}),
              QStringLiteral("emulated:env"));
}

TEST_F(BackendSelectionTest, BackendsForSettingValues)
{
    QString reason;
    auto emulated = AspiLayer::createBackend(
        QStringLiteral("emulated:") + busFolder + QStringLiteral("/basic.plist"), &reason);
    ASSERT_TRUE(emulated) << qPrintable(reason);
    EXPECT_EQ(emulated->hostAdapters().size(), 1);
    // Called without a reason pointer, which shows that the argument may be left out. Only the
    // creation is checked, so the result doesn't depend on the devices of the machine running the
    // test.
    EXPECT_TRUE(AspiLayer::createBackend(QStringLiteral("linux")));

    for (const char* bad : {"emulated:/no/such/bus.plist", "emulated:", "parallel"}) {
        // Emptied before each call, so that a text found afterwards must come from this failure
        // and not from the previous value.
        reason.clear();
        EXPECT_FALSE(AspiLayer::createBackend(QLatin1String(bad), &reason)) << bad;
        EXPECT_FALSE(reason.isEmpty()) << bad;
    }
    // The kinds registered from above are named for an unknown value.
    EXPECT_FALSE(AspiLayer::createBackend(QStringLiteral("parallel"), &reason));
    EXPECT_EQ(reason, QStringLiteral("unknown value (use \"linux\" or \"emulated:FILE\")"));
    EXPECT_FALSE(AspiLayer::createBackend(QStringLiteral("emulated:"), &reason));
    EXPECT_EQ(reason, QStringLiteral("\"emulated:\" needs the path of a bus description file"));
}

TEST_F(BackendSelectionTest, ServiceChoosesItsBackendOnFirstUse)
{
    // The expected word holds the ASPI status in bits 8 to 15 and the number of adapters in the
    // low byte: 0x0102 is status 1 with two adapters. A readable bus without adapters gives
    // SS_NO_ADAPTERS, while an unreadable file or unknown setting gives SS_NO_ASPI, both with a
    // count of zero.
    const struct {
        QString setting;
        std::uint32_t info;
    } cases[] = {
        {QStringLiteral("emulated:") + busFolder + QStringLiteral("/faults.plist"), 0x0102},
        {QStringLiteral("emulated:") + busFolder + QStringLiteral("/empty.plist"),
         std::uint32_t(SS_NO_ADAPTERS) << 8},
        {QStringLiteral("emulated:") + busFolder + QStringLiteral("/missing.plist"), std::uint32_t(SS_NO_ASPI)
                                                                                         << 8},
        {QStringLiteral("serial"), std::uint32_t(SS_NO_ASPI) << 8},
    };
    for (const auto& c : cases) {
        // The choice is made on first use and then kept, so without this reset the later cases
        // would still be answered by the first one's backend.
        AspiLayer::reset();
        qputenv("PICTORIN_SCSI_BUS", c.setting.toLocal8Bit());
        EXPECT_EQ(GetASPI32SupportInfo(), c.info) << qPrintable(c.setting);
    }
}

TEST_F(BackendSelectionTest, TimeoutSetting)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    EXPECT_EQ(AspiLayer::timeoutSetting(), 30);
    // The values are stored as text. Zero, negative numbers and words fall back to the default of
    // 30 seconds, and 999999999 is cut to 86400, which is one day.
    const struct {
        const char* stored;
        int seconds;
    } cases[] = {{"5", 5}, {"120", 120}, {"0", 30}, {"-3", 30}, {"soon", 30}, {"999999999", 86400}};
    for (const auto& c : cases) {
        defaults.setObjectForKey(QString::fromLatin1(c.stored), QStringLiteral("SCSITimeout"));
        EXPECT_EQ(AspiLayer::timeoutSetting(), c.seconds) << c.stored;
    }
}

} // namespace
