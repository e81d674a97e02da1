#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QVariantMap>
#include <functional>

// The real Pictorin executable (beside the test folder) run as a user runs it, for the tests that
// talk to it from outside: its user defaults are written before it starts, it is ended (SIGTERM,
// then SIGKILL) when the test is done or when the test program dies, and it counts as up once it
// has its name on the session bus (a private one, see PrivateSessionBus).
class ProgramUnderTest {
public:
    // How long the start-up may take, how often it is looked at, how long an ending may take.
    static constexpr int startLimitMs = 90000;
    static constexpr int pollMs = 200;
    static constexpr int stopLimitMs = 10000;

    enum class Console {
        Forwarded, // the program writes to this test's own standard output and error
        Kept,      // both channels are kept, merged, in console()
    };

    ProgramUnderTest() = default;
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

    // The user defaults the program reads at start-up (its property-list file in this test's
    // private configuration folder), replaced whole; false when they cannot be written.
    static bool writeDefaults(const QVariantMap& defaults);

    // Starts the program with these arguments; `environment` is this process's own when empty.
    // False when it does not start (errorString() says why).
    bool start(const QStringList& arguments, const QProcessEnvironment& environment = {},
               Console console = Console::Forwarded);
    // Until the program has its name on the session bus, early in its start-up; false when it
    // ends first or takes longer than startLimitMs.
    bool waitForService();
    // Turns the event loop until `done` answers true (then true), the program ends or limitMs
    // have passed (then whether `done` holds).
    bool waitFor(const std::function<bool()>& done, int limitMs = startLimitMs);
    // Ends the program if it still runs: SIGTERM, SIGKILL after stopLimitMs.
    void stop();

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QString errorString() const { return m_process.errorString(); }
    // What the program wrote so far (Console::Kept only).
    QByteArray console();

    // Turns the event loop for `ms` milliseconds.
    static void waitMs(int ms);

private:
    QProcess m_process;
    QByteArray m_console;
};
