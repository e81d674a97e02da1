// A hostile scanner under the real Krenn bundle: the inquiry record, and the answers to every
// later command (status, sense, buffer status, READ data), come from the fuzzer's bytes. The
// driver must identify or refuse the scanner and end any scan it starts, without a crash, a read
// past a buffer or a leak.
//
// Input: a product byte (one of the products below, or the record's own name), a length byte and
// that many record bytes, the scan's mode, resolution and area (four bytes), then the script of
// tests/krenn/HostileScanner.h.

#include "app/scanner/GeneralScanController.h"
#include "app/scsi/SCSIScannerGeneral.h"
#include "emulator/EmulatedBus.h"
#include "platform/app/AlertPanel.h"
#include "platform/aspi/AspiLayer.h"
#include "platform/bundle/Bundle.h"
#include "platform/bundle/BundleClass.h"
#include "tests/krenn/HostileScanner.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QEvent>
#include <QMetaObject>
#include <QRectF>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr int target = 3;
constexpr int recordLength = 148;
constexpr int vendorOffset = 8;
constexpr int productOffset = 16;
constexpr int productLength = 16;

// Models with the full record, models the driver completes from its table, and one it does not
// know.
const char* const products[] = {"Astra 1200S", "Astra 600S", "Vista-S6E", "Vista-T630", "UC630",
                                "UC840",       "UG80",       "UC1200S",   "UC1260",     "PX9000"};
constexpr int productCount = int(sizeof products / sizeof products[0]);

// The scan stays small whatever the record says: at most 2 × 2 inches at 300 dpi.
constexpr int lowestResolution = 10;
constexpr int resolutionSpan = 291;
constexpr int areaSteps = 200; // 1/100 inch

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    int byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    QByteArray bytes(std::size_t count)
    {
        const std::size_t n = std::min(count, m_size - m_at);
        QByteArray out(reinterpret_cast<const char*>(m_data + m_at), qsizetype(n));
        m_at += n;
        return out;
    }
    QByteArray rest() { return bytes(m_size - m_at); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

QApplication* application = nullptr;
Bundle* krenn = nullptr;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // A private home, so that nothing touches the user's settings, and no display.
    static QTemporaryDir home;
    const QByteArray root = home.path().toLocal8Bit();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application = new QApplication(*argc, *argv);
    qInstallMessageHandler(quiet);

    const QString path =
        Bundle::mainBundle()->pathForResourceOfType(QStringLiteral("Krenn"), QStringLiteral("bundle"));
    krenn = path.isEmpty() ? nullptr : Bundle::bundleWithPath(path);
    if (!krenn || !krenn->principalClass()) {
        std::fprintf(stderr, "Krenn.bundle is not in the program's Resources/\n");
        std::abort();
    }
    HostileScanner::registerKind();
    // No real waits: readiness polls and busy pauses take no time; every alert takes its default
    // button ("Ok", never "Quit").
    GeneralScanController::setReadyWait(0, 0);
    SCSIScannerGeneral::setBusyRetry(SCSIScannerGeneral::defaultBusyRetries, 0);
    AlertPanel::setTestHook([](const AlertRecord&) { return int(AlertDefaultReturn); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in(data, size);
    const int product = in.byte() % (productCount + 1);
    QByteArray record = in.bytes(std::size_t(in.byte()));
    if (product < productCount) {
        // The vendor the driver looks for, and a product it knows, over the fuzzer's bytes.
        if (record.size() < productOffset + productLength)
            record.append(QByteArray(productOffset + productLength - record.size(), ' '));
        record.replace(vendorOffset, productOffset - vendorOffset, "UMAX    ");
        record.replace(productOffset, productLength,
                       QByteArray(products[product]).leftJustified(productLength, ' '));
    }
    record.truncate(recordLength + 8); // more than the driver asks for is cut by the device anyway
    const int mode = in.byte();
    const int resolution = lowestResolution + in.byte() % resolutionSpan;
    const double width = double(1 + in.byte() % areaSteps) / 100.0;
    const double height = double(1 + in.byte() % areaSteps) / 100.0;

    const QVariantMap device{{QStringLiteral("Target"), QString::number(target)},
                             {QStringLiteral("Type"), QStringLiteral("HostileScanner")},
                             {QStringLiteral("Inquiry"), record},
                             {QStringLiteral("Script"), in.rest()}};
    const QVariantMap adapter{{QStringLiteral("Name"), QStringLiteral("Hostile bus")},
                              {QStringLiteral("Devices"), QVariantList{device}}};
    QString reason;
    std::unique_ptr<EmulatedBus> bus = EmulatedBus::fromDescription(
        QVariantMap{{QStringLiteral("Adapters"), QVariantList{adapter}}}, QDir::tempPath(), &reason);
    if (!bus)
        std::abort(); // the description is always well formed
    AspiLayer::setBackend(std::move(bus));

    {
        auto controller = krenn->createInstance<GeneralScanController>(krenn->principalClass()->className());
        if (!controller)
            std::abort();
        QMetaObject::invokeMethod(controller.get(), "setRecordSleeps", Qt::DirectConnection,
                                  Q_ARG(bool, true));
        if (controller->initForTarget(quint8(target))) {
            controller->setScanMode(mode % 4);
            controller->setResolution(resolution);
            QRectF area(0.0, 0.0, width, height);
            controller->setScanWindowRect(area);
            (void)controller->scan();
        }
    }
    AspiLayer::reset();
    // Panels closed during the scan go at the next turn of an event loop the fuzzer never runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
