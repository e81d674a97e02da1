// The main of every test program: a private home folder (so no test reads or writes the user's
// settings), the offscreen platform, a QApplication for the widget tests, and the emulated bus kind.

#include "emulator/EmulatedBus.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toLocal8Bit();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    // SANE sees no backend unless a test configures one: the machine's scanners stay out.
    QDir(home.path()).mkpath(QStringLiteral("sane"));
    qputenv("SANE_CONFIG_DIR", root + "/sane");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // As the program does at start-up: SCSIBus = emulated:FILE reaches the emulator.
    EmulatedBus::registerBusKind();
    return RUN_ALL_TESTS();
}
