#pragma once

#include <QString>
#include <QVariantList>
#include <memory>

class AppController;
class EmulatedBus;
class GeneralScanController;
class MainWindowController;
class RepOutputControl;

// The whole program started inside the test program as at launch: an AppController as the
// delegate of a fresh shared application, the bus search on an emulated bus of one adapter, the
// real bundles of the program's Resources/. The fixtures of the tests that drive the program
// through its controllers hold one; alerts stay theirs to answer.
class LaunchedProgram {
public:
    LaunchedProgram();
    ~LaunchedProgram();
    LaunchedProgram(const LaunchedProgram&) = delete;
    LaunchedProgram& operator=(const LaunchedProgram&) = delete;

    // Before a test: a fresh application, empty user defaults and a progress panel that looks at
    // its Stop button without pausing. False (and a test failure) when the sample page is not in
    // Resources/.
    bool prepare();
    // After a test: the program dropped without ending it, no bus, the panel's pause as before.
    void finish();
    // The sample page in Resources/ (found by prepare()), the emulated scanners' bed.
    const QString& pagePath() const { return m_pagePath; }

    // A bus of one adapter named `name` holding `devices` behind the ASPI service; the bus (owned
    // by the service until the program stops), or null and a test failure when it is refused.
    EmulatedBus* useBus(const QString& name, const QVariantList& devices, const QString& folder);
    // Makes the AppController and runs the launch; false (and a test failure) unless it gave a
    // scanner controller and a main window.
    bool start();
    // Ends the program as Quit does (its settings written), without starting it again.
    void terminate();
    // Drops the program without ending it, and the bus with it.
    void stop();
    // The scanner controller's lamp and readiness waits recorded instead of slept.
    void recordSleeps();

    AppController* controller() const { return m_controller.get(); }
    MainWindowController* window() const;
    GeneralScanController* scanner() const;
    RepOutputControl* output() const;

private:
    std::unique_ptr<AppController> m_controller;
    QString m_pagePath;
    qint64 m_savedPollInterval = 0;
};
