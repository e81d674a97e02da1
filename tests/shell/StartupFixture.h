#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtMessageHandler>
#include <gtest/gtest.h>

class AppController;

// A private program folder whose Resources/ the test fills with copies of the test bundles, an
// emulated bus from tests/shell/buses behind the real ASPI service, empty user defaults, a fresh
// application object and the console log captured.
class StartupFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the bus of buses/<file> the ASPI service's backend.
    bool useBus(const QString& file);
    // Puts bundles into the program's Resources/: "Targetpick" is the test selection panel, any
    // other name a copy of the test driver.
    bool installBundles(const QStringList& names);
    // Copies a bundle the build made into the program's Resources/ (for example the real
    // image-file scanner, Mockimage).
    // A bundle of the build's Resources/: "Name" for Name.bundle, or the folder name with its extension.
    bool installBuiltBundle(const QString& name);
    QString resourcesPath() const;
    // Runs the launch with the controller as the application's delegate.
    void launch(AppController& controller);

    // The console lines written since the test began, and those beginning with a prefix.
    static QStringList log();
    static QStringList logLines(const QString& prefix);

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QTemporaryDir m_programDir;
    QtMessageHandler m_previousHandler = nullptr;
};
