#pragma once

#include "platform/app/AlertScript.h"
#include "tests/support/LaunchedProgram.h"

#include <QImage>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class AppController;
class EmulatedUmaxScanner;
class GeneralScanController;
class MainWindowController;
class MultiDocController;
class RepOutputControl;

// The program started as at launch on an emulated bus whose UMAX-family scanner (target 2, a
// VISTA-S6E unless told otherwise) has a document feeder with sheets() in its tray and the sample
// page on its bed, with the real Krenn.bundle. Alerts are answered by `answer` when set, else with
// the default button. The user defaults survive restart() and are cleared before each test.
class MultiDocFixture : public ::testing::Test {
protected:
    MultiDocFixture();
    ~MultiDocFixture() override;

    void SetUp() override;
    void TearDown() override;

    // `keys` go into the scanner's bus file entry (over the feeder and the tray of sheetCount
    // sheets).
    bool launch(int sheetCount = 3, const QVariantMap& keys = {});
    // Ends the program as Quit does (settings stored) and starts it again on the same bus.
    bool restart();

    AppController* app() const { return m_program.controller(); }
    MainWindowController* window() const { return m_program.window(); }
    GeneralScanController* scanner() const { return m_program.scanner(); }
    RepOutputControl* output() const { return m_program.output(); }
    MultiDocController* multiDoc() const;
    EmulatedUmaxScanner* device() const { return m_device; }

    // Shows the panel and clicks the choice, as the user does.
    void choose(int choice);
    // Colour at 150 dpi over the sheets' inch.
    void useSheetArea();
    // The pictures of the sheets (150 dpi, one inch square, each its own pattern).
    const QList<QImage>& sheets() const { return m_sheets; }
    // The images of the image windows, oldest first.
    QList<QImage> windowPages(int window) const;
    int windowCount() const;
    QStringList alertMessages() const;

    static QImage sheetPicture(int n);
    // Draws sheet n instead of sheetPicture() when set before launch() (150 x 150 pixels).
    std::function<QImage(int)> sheetMaker;

    std::function<int(const AlertRecord&)> answer;
    AlertScript alerts{
        [this](const AlertRecord& alert) { return answer ? answer(alert) : int(AlertDefaultReturn); }};
    QTemporaryDir folder;

private:
    bool start();
    bool makeBus();

    QVariantMap m_device_keys;
    LaunchedProgram m_program;
    EmulatedUmaxScanner* m_device = nullptr; // owned by the ASPI service
    QList<QImage> m_sheets;
    QStringList m_sheetPaths;
};

// The pixels of a page as RGB32, for comparison with a QImage.
QImage rgbOf(const QImage& image);
