// What the main window adds to a scan: the whole program is started as at launch on the emulated
// bus (UMAX-family scanner, sample page on the bed), then
//   Preview          a whole-bed preview at the preview settings (72 dpi), painted into the preview
//   ScanAndDeliver   an A4 colour scan at 150 dpi through the pipeline into a new image window
//   DeliverOnly      the pipeline's own part of that: wrapping, showing in the preview, the window
// Windows are closed between iterations so that memory stays flat.

#include "app/mainwindow/MainWindowController.h"
#include "app/mainwindow/ScanView.h"
#include "app/output/RepOutputControl.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "emulator/EmulatedBus.h"
#include "platform/app/AlertScript.h"
#include "platform/app/Application.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include <QApplication>
#include <QDir>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

constexpr int colourMode = 3;
constexpr int scanResolution = 150;
// A4 in inches.
constexpr double a4Width = 8.26;
constexpr double a4Height = 11.69;

AppController* g_app = nullptr;

MainWindowController* mainWindow()
{
    return g_app->mainWindowController();
}

void closeImageWindows()
{
    RepOutputControl* output = g_app->outputController();
    // Scans in the bench are not kept: "Quit Anyway".
    AlertScript alerts({AlertAlternateReturn});
    output->freeDevelopImagesForPowerDown(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void useA4Colour()
{
    mainWindow()->scanModeChanged(colourMode);
    mainWindow()->resolutionChanged(scanResolution);
    QRectF rect(0, 0, a4Width, a4Height);
    mainWindow()->scanWindowRectChanged(rect);
}

void Preview(benchmark::State& state)
{
    for (auto _ : state) {
        mainWindow()->preview(nullptr);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(Preview)->Unit(benchmark::kMillisecond)->UseRealTime();

void ScanAndDeliver(benchmark::State& state)
{
    useA4Colour();
    for (auto _ : state) {
        if (!mainWindow()->scanSinglePage(true)) {
            state.SkipWithError("the scan failed");
            break;
        }
        QCoreApplication::processEvents();
        state.PauseTiming();
        closeImageWindows();
        state.ResumeTiming();
    }
}
BENCHMARK(ScanAndDeliver)->Unit(benchmark::kMillisecond)->UseRealTime();

void DeliverOnly(benchmark::State& state)
{
    useA4Colour();
    const std::shared_ptr<BitmapImageRep> rep = g_app->scanController()->scan();
    if (!rep) {
        state.SkipWithError("the scan failed");
        return;
    }
    for (auto _ : state) {
        auto image = std::make_shared<Image>(rep->size());
        image->addRepresentation(rep);
        image->setDataRetained(true);
        QPointF origin(0, 0);
        mainWindow()->scanView()->setScanImageToPoint(image, origin);
        g_app->outputController()->setNewImage(image);
        QCoreApplication::processEvents();
        state.PauseTiming();
        closeImageWindows();
        state.ResumeTiming();
    }
}
BENCHMARK(DeliverOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

bool launch()
{
    const QString page =
        Bundle::mainBundle()->pathForResourceOfType(QStringLiteral("sample-page"), QStringLiteral("tiff"));
    const QVariantMap device{{QStringLiteral("Target"), QStringLiteral("2")},
                             {QStringLiteral("Type"), QStringLiteral("UmaxScanner")},
                             {QStringLiteral("Model"), QStringLiteral("Astra 1200S")},
                             {QStringLiteral("Bed"), page}};
    const QVariantMap adapter{{QStringLiteral("Name"), QStringLiteral("Bench bus")},
                              {QStringLiteral("Devices"), QVariantList{device}}};
    QString reason;
    std::unique_ptr<EmulatedBus> bus = EmulatedBus::fromDescription(
        QVariantMap{{QStringLiteral("Adapters"), QVariantList{adapter}}}, QDir::tempPath(), &reason);
    if (!bus) {
        std::fprintf(stderr, "bus refused: %s\n", qPrintable(reason));
        return false;
    }
    AspiLayer::setBackend(std::move(bus));
    Application* app = Application::shared();
    app->setDelegate(g_app);
    app->setFilesToOpen({});
    app->finishLaunching();
    if (!g_app->scanController() || !g_app->mainWindowController()) {
        std::fprintf(stderr, "the program found no scanner\n");
        return false;
    }
    // Lamp and readiness waits are recorded, not slept: the bench measures the work.
    QMetaObject::invokeMethod(g_app->scanController(), "setRecordSleeps", Qt::DirectConnection,
                              Q_ARG(bool, true));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // A private home: the program writes its settings at the end.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    benchmark::Initialize(&argc, argv);

    auto controller = std::make_unique<AppController>(0);
    g_app = controller.get();
    if (!launch())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    closeImageWindows();
    Application::shared()->setDelegate(nullptr);
    controller.reset();
    return 0;
}
