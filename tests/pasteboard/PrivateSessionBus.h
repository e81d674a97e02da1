#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A session bus of the test program's own: a dbus-daemon started before the first test, its
// address in DBUS_SESSION_BUS_ADDRESS for the program and every process it starts, stopped after
// the last test. Nothing depends on the machine's own session. Register it once per program:
//     ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);
class PrivateSessionBus : public ::testing::Environment {
public:
    // Who may connect: like a real session bus only this user, or (to see that a program checks
    // its callers itself) every user of the machine.
    enum class Access { ThisUser, AllUsers };

    explicit PrivateSessionBus(Access access = Access::ThisUser);
    ~PrivateSessionBus() override;

    void SetUp() override;
    void TearDown() override;

    // The bus's address, empty before SetUp.
    static QString address();

private:
    Access m_access;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QProcess> m_daemon;
};
