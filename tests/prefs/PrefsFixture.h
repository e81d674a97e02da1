#pragma once

#include "platform/app/AlertScript.h"
#include "tests/support/LaunchedProgram.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class AppController;
class EmulatedUmaxScanner;
class GeneralScanController;
class MainWindowController;
class PrefController;
struct UmaxWindow;

// The program started as at launch on an emulated bus whose UMAX-family scanner (an Astra 1200S,
// target 2) holds the sample page on its bed, with the real Krenn.bundle. The user defaults and the
// user's Library start empty; every alert is answered with its default button and recorded.
class PrefsFixture : public ::testing::Test {
protected:
    PrefsFixture();
    ~PrefsFixture() override;

    void SetUp() override;
    void TearDown() override;

    bool launch();
    // Ends the program as the user does (the settings are written) and starts it again on the same
    // kind of bus; the defaults and the Library stay.
    bool restart();
    // The ordered shut-down, without starting again.
    void terminate();

    AppController* app() const { return m_program.controller(); }
    MainWindowController* window() const { return m_program.window(); }
    GeneralScanController* scanner() const { return m_program.scanner(); }
    PrefController* prefs() const;
    // The emulated scanner of the running program; null when there is none.
    EmulatedUmaxScanner* device() const { return m_device; }
    // The window the scanner was last given with SET WINDOW; fails the test when it has none.
    const UmaxWindow* sentWindow() const;

    QStringList alertMessages() const;

    // Mode indexes of the emulated scanner, and the composition codes its windows carry.
    static constexpr int lineArt = 0;
    static constexpr int grey = 2;
    static constexpr int colour = 3;

    std::function<int(const AlertRecord&)> answer;
    AlertScript alerts{
        [this](const AlertRecord& alert) { return answer ? answer(alert) : int(AlertDefaultReturn); }};

private:
    LaunchedProgram m_program;
    EmulatedUmaxScanner* m_device = nullptr;
};
