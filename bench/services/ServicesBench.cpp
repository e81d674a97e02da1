// A4 colour at 600 dpi on the demonstration bus (UMAX-family scanner, sample page on the bed):
//
//   services_bench [--benchmark_filter=...]
//
// - ServicesScan/tmpfs:0|1: the real Pictorin, started on a private session bus, asked for a scan
//   by the real pictorin-service client, which has it write the TIFF into its file, on the disk
//   (synced before the rename) or in /dev/shm.
//   Counters: the program's peak resident memory during the request beyond what it held before
//   (peakExtraMB) and that against the image's bytes (peakExtraPerImage); the scan gives its pages
//   back as the TIFF is written. The first request, sent as soon as the program's name is on the
//   bus and so waiting for its start-up, is reported by itself (firstRequestMs).
// - InProgramScanDeliverEncode: the same scan inside the program (this bench runs the program's
//   controllers itself), delivered into a new image window, plus one TIFF encode of it in memory:
//   the work the services path should stay within 1.5 times of.
// - Memcpy/fresh and Memcpy/reused: a copy of the image's bytes into fresh and into reused memory.

#include "app/foundation/GeneralMethods.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/output/RepOutputControl.h"
#include "app/scanner/GeneralScanController.h"
#include "app/shell/AppController.h"
#include "emulator/EmulatedBus.h"
#include "platform/app/AlertScript.h"
#include "platform/app/Application.h"
#include "platform/defaults/PropertyList.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <vector>

namespace {

const QString demoBus = QStringLiteral(PICTORIN_DEMO_BUS);
const QString scannerModel = QStringLiteral("Astra 1200S");
constexpr int colourMode = 3;
constexpr int scanResolution = 600;
constexpr double a4Width = 8.26;
constexpr double a4Height = 11.69;
constexpr int startLimitMs = 10000;
constexpr int requestLimitMs = 120000;
constexpr double bytesPerMB = 1024.0 * 1024.0;

AppController* g_app = nullptr;
QString g_folder;
QProcess* g_program = nullptr;
qint64 g_imageBytes = 0;
double g_firstRequestMs = 0;

QString binPath(const QString& name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../") + name;
}

// A session bus of the bench's own, for this process and the ones it starts.
std::unique_ptr<QProcess> startBus(const QString& folder)
{
    const QString config = folder + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write("<busconfig>\n  <type>session</type>\n  <listen>unix:dir=" + folder.toUtf8() +
               "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
    file.close();
    auto daemon = std::make_unique<QProcess>();
    daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    daemon->start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!daemon->waitForStarted(startLimitMs))
        return nullptr;
    while (!daemon->canReadLine()) {
        if (!daemon->waitForReadyRead(startLimitMs))
            return nullptr;
    }
    const QByteArray address = daemon->readLine().trimmed();
    if (address.isEmpty())
        return nullptr;
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return daemon;
}

// Settings of the program started here and of the controllers run in this process alike.
bool writeSettings()
{
    const QVariantMap settings{{QStringLiteral("Scanner_") + scannerModel,
                                QVariantMap{{QStringLiteral("Mode"), QString::number(colourMode)},
                                            {QStringLiteral("Res"), QString::number(scanResolution)},
                                            {QStringLiteral("Xofs"), QStringLiteral("0")},
                                            {QStringLiteral("Yofs"), QStringLiteral("0")},
                                            {QStringLiteral("Wdt"), QString::number(a4Width)},
                                            {QStringLiteral("Hgt"), QString::number(a4Height)}}}};
    const QString folder = g_folder + QStringLiteral("/config/Pictorin");
    return QDir().mkpath(folder) &&
           PropertyList::writeToFile(settings, folder + QStringLiteral("/Pictorin.plist"));
}

// Kilobytes from a "Name:   123 kB" line of /proc/<pid>/status.
qint64 statusKB(qint64 pid, const char* name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qsizetype(std::strlen(name))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts the peak resident memory afresh at the present size.
void resetPeak(qint64 pid)
{
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

bool runClient(const QString& out, QString* error)
{
    QProcess client;
    client.start(binPath(QStringLiteral("pictorin-service")),
                 {QStringLiteral("--message"), QStringLiteral("scanSelection"), QStringLiteral("-o"), out});
    if (!client.waitForFinished(requestLimitMs) || client.exitStatus() != QProcess::NormalExit ||
        client.exitCode() != 0) {
        *error = QString::fromUtf8(client.readAllStandardError());
        return false;
    }
    return true;
}

void ServicesScan(benchmark::State& state)
{
    // On the disk (the file is synced before it takes its name), or in memory (tmpfs).
    const bool inMemory = state.range(0) != 0;
    const QString memoryFolder = QStringLiteral("/dev/shm");
    if (inMemory && !QFileInfo(memoryFolder).isWritable()) {
        state.SkipWithError("no /dev/shm");
        return;
    }
    const QString out =
        (inMemory ? memoryFolder : g_folder) + QStringLiteral("/pictorin-services-bench.tiff");
    const qint64 pid = g_program->processId();
    double peakExtra = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(out); // a new file each time, as a user names each scan
        resetPeak(pid);
        const qint64 before = statusKB(pid, "VmRSS:");
        state.ResumeTiming();
        QString error;
        if (!runClient(out, &error)) {
            state.SkipWithError(qPrintable(QStringLiteral("the request failed: ") + error));
            break;
        }
        state.PauseTiming();
        const qint64 peak = statusKB(pid, "VmHWM:");
        if (before >= 0 && peak >= before)
            peakExtra = std::max(peakExtra, double(peak - before) * 1024.0);
        state.ResumeTiming();
    }
    state.counters["imageMB"] = double(g_imageBytes) / bytesPerMB;
    state.counters["peakExtraMB"] = peakExtra / bytesPerMB;
    state.counters["peakExtraPerImage"] = g_imageBytes ? peakExtra / double(g_imageBytes) : 0;
    state.counters["firstRequestMs"] = g_firstRequestMs;
    QFile::remove(out);
}
BENCHMARK(ServicesScan)
    ->ArgName("tmpfs")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

void closeImageWindows()
{
    AlertScript alerts({AlertAlternateReturn}); // "Quit Anyway": the scans are not kept
    g_app->outputController()->freeDevelopImagesForPowerDown(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void InProgramScanDeliverEncode(benchmark::State& state)
{
    MainWindowController* window = g_app->mainWindowController();
    window->scanModeChanged(colourMode);
    window->resolutionChanged(scanResolution);
    QRectF rect(0, 0, a4Width, a4Height);
    window->scanWindowRectChanged(rect);
    qint64 bytes = 0;
    for (auto _ : state) {
        if (!window->scanSinglePage(true)) {
            state.SkipWithError("the scan failed");
            break;
        }
        QCoreApplication::processEvents();
        RepOutputControl* output = g_app->outputController();
        const QList<QWidget*> windows = output->imageWindows();
        const std::shared_ptr<Image> image =
            windows.isEmpty() ? nullptr : output->imageOfWindow(windows.last());
        const auto bitmap = GeneralMethods::getBitmapRepOfImage(image.get());
        const QByteArray tiff = bitmap ? bitmap->TIFFRepresentation() : QByteArray();
        if (tiff.isEmpty()) {
            state.SkipWithError("no TIFF of the delivered scan");
            break;
        }
        bytes = bitmap->totalBytes();
        benchmark::DoNotOptimize(tiff.constData());
        state.PauseTiming();
        closeImageWindows();
        state.ResumeTiming();
    }
    state.counters["imageMB"] = double(bytes) / bytesPerMB;
}
BENCHMARK(InProgramScanDeliverEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The scanner controller's scan alone, inside the program: the floor under both paths.
void InProgramScanOnly(benchmark::State& state)
{
    for (auto _ : state) {
        const std::shared_ptr<BitmapImageRep> rep = g_app->scanController()->scan();
        if (!rep) {
            state.SkipWithError("the scan failed");
            break;
        }
        benchmark::DoNotOptimize(rep->bitmapData());
    }
}
BENCHMARK(InProgramScanOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void Memcpy(benchmark::State& state)
{
    const bool fresh = state.range(0) != 0;
    const size_t bytes = size_t(g_imageBytes);
    std::vector<char> source(bytes, 1);
    std::unique_ptr<char[]> reused(new char[bytes]);
    std::memset(reused.get(), 0, bytes);
    for (auto _ : state) {
        if (fresh) {
            std::unique_ptr<char[]> target(new char[bytes]);
            std::memcpy(target.get(), source.data(), bytes);
            benchmark::DoNotOptimize(target.get());
        } else {
            std::memcpy(reused.get(), source.data(), bytes);
            benchmark::DoNotOptimize(reused.get());
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(bytes));
}
BENCHMARK(Memcpy)->ArgName("fresh")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The program on the demonstration bus, asked at once: its first answer waits for its start-up.
bool startProgram()
{
    g_program = new QProcess;
    g_program->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    g_program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    g_program->setStandardOutputFile(QProcess::nullDevice());
    g_program->start(binPath(QStringLiteral("Pictorin")),
                     {QStringLiteral("--scsi-bus"), QStringLiteral("emulated:") + demoBus});
    if (!g_program->waitForStarted(startLimitMs))
        return false;
    QElapsedTimer clock;
    clock.start();
    // The program takes its name first thing; the request goes as soon as it is there.
    QDBusConnectionInterface* daemon = QDBusConnection::sessionBus().interface();
    constexpr int pollMs = 5;
    while (!daemon || !daemon->isServiceRegistered(QStringLiteral("org.pictorin.Pictorin")).value()) {
        if (!daemon || clock.elapsed() > startLimitMs || g_program->state() == QProcess::NotRunning)
            return false;
        QThread::msleep(pollMs);
    }
    const double nameMs = double(clock.nsecsElapsed()) / 1e6;
    QString error;
    const QString out = g_folder + QStringLiteral("/first.tiff");
    if (!runClient(out, &error)) {
        std::fprintf(stderr, "the first request failed: %s\n", qPrintable(error));
        return false;
    }
    g_firstRequestMs = double(clock.nsecsElapsed()) / 1e6;
    std::fprintf(stderr, "name on the bus after %.0f ms; first scan answered after %.0f ms\n", nameMs,
                 g_firstRequestMs);
    const auto pages = BitmapImageRep::imageRepsWithContentsOfFile(out);
    if (pages.size() != 1)
        return false;
    g_imageBytes = pages.first()->totalBytes();
    return true;
}

bool launchHere()
{
    EmulatedBus::registerBusKind();
    qputenv("PICTORIN_SCSI_BUS", (QStringLiteral("emulated:") + demoBus).toLocal8Bit());
    Application* app = Application::shared();
    app->setDelegate(g_app);
    app->setFilesToOpen({});
    app->finishLaunching();
    return g_app->scanController() && g_app->mainWindowController();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    g_folder = home.path();
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QProcess> bus = startBus(home.path());
    if (!bus || !writeSettings()) {
        std::fprintf(stderr, "cannot start a private session bus (package dbus-daemon)\n");
        return 1;
    }
    QApplication qtApp(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!startProgram()) {
        std::fprintf(stderr, "Pictorin did not answer its first request\n");
        return 1;
    }
    auto controller = std::make_unique<AppController>(0);
    g_app = controller.get();
    if (!launchHere()) {
        std::fprintf(stderr, "the program's controllers found no scanner\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    closeImageWindows();
    Application::shared()->setDelegate(nullptr);
    controller.reset();
    g_program->terminate();
    g_program->waitForFinished(startLimitMs);
    delete g_program;
    return 0;
}
