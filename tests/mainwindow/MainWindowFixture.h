#pragma once

#include "platform/app/AlertScript.h"
#include "tests/support/LaunchedProgram.h"

#include <QImage>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class AppController;
class GeneralScanController;
class MainWindowController;
class RepOutputControl;

// The program started as at launch on an emulated bus whose UMAX-family scanner (target 2) holds
// the sample page on its bed, with the real Krenn.bundle, empty user defaults and every alert
// answered: by `answer` when set, else with the default button.
class MainWindowFixture : public ::testing::Test {
protected:
    MainWindowFixture();
    ~MainWindowFixture() override;

    void SetUp() override;
    void TearDown() override;

    // Starts the program; `faults` go into the scanner's Faults list.
    bool launch(const QVariantList& faults = {});
    // Starts the program on an empty bus and goes on with the image-file scanner, which scans the
    // sample page.
    bool launchImageFileScanner();

    AppController* app() const { return m_program.controller(); }
    MainWindowController* window() const { return m_program.window(); }
    GeneralScanController* scanner() const { return m_program.scanner(); }
    RepOutputControl* output() const { return m_program.output(); }

    // Grey mode, `dpi`, and the area of page pixels (at 150 dpi) x0, y0 on, w × h pixels, through
    // the main window's own callbacks.
    void useGreyArea(int dpi, int x0, int y0, int w, int h);
    // The messages of the alerts shown, oldest first.
    QStringList alertMessages() const;

    // A fault of the given kind that strikes SCAN commands: `after` pass first, then `times`
    // ("Always" or a number) fail with a hardware error.
    static QVariantMap scanFault(int after, const QString& times = QStringLiteral("1"));

    // Mode indexes of the emulated scanner.
    static constexpr int lineArt = 0;
    static constexpr int grey = 2;
    static constexpr int colour = 3;
    static constexpr double pageDpi = 150.0;

    std::function<int(const AlertRecord&)> answer;
    AlertScript alerts{
        [this](const AlertRecord& alert) { return answer ? answer(alert) : int(AlertDefaultReturn); }};
    QImage page;

private:
    bool start();

    LaunchedProgram m_program;
};

// The grey value the scanner makes of a page pixel.
int greyOf(unsigned int rgb);
