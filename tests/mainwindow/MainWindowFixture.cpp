/*
 * Runs the whole program against an emulated bus and steers it the way a user would. SetUp
 * prepares the program and reads the sample page, so tests can compare scans with its pixels. A
 * test then calls one of the two launch methods, which set up the bus before start() runs the
 * program. After that, settings go in through the main window's callbacks, and the alerts raised
 * are collected in one script that start() empties, so a test sees only those that follow the
 * launch.
 */
#include "tests/mainwindow/MainWindowFixture.h"

#include "app/mainwindow/MainWindowController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"

#include <QDir>

namespace {

constexpr int scannerTarget = 2;

} // namespace

int greyOf(unsigned int rgb)
{
    // The weights add up to 1000 and the 500 rounds to nearest: pure red gives (299 * 255 + 500) /
    // 1000 = 76, white gives 255.
    return (299 * qRed(rgb) + 587 * qGreen(rgb) + 114 * qBlue(rgb) + 500) / 1000;
}

MainWindowFixture::MainWindowFixture() = default;

MainWindowFixture::~MainWindowFixture() = default;

void MainWindowFixture::SetUp()
{
    ASSERT_TRUE(m_program.prepare());
    const auto pages = BitmapImageRep::imageRepsWithContentsOfFile(m_program.pagePath());
    ASSERT_EQ(pages.size(), 1);
    page = pages.first()->toQImage().convertToFormat(QImage::Format_RGB32);
}

void MainWindowFixture::TearDown()
{
    m_program.finish();
}

bool MainWindowFixture::launch(const QVariantList& faults)
{
    QVariantMap device{{QStringLiteral("Target"), QString::number(scannerTarget)},
                       {QStringLiteral("Type"), QStringLiteral("UmaxScanner")},
                       {QStringLiteral("Model"), QStringLiteral("Astra 1200S")},
                       {QStringLiteral("Bed"), m_program.pagePath()}};
    if (!faults.isEmpty())
        device.insert(QStringLiteral("Faults"), faults);
    if (!m_program.useBus(QStringLiteral("Main window bus"), {device}, QDir::tempPath()) || !start())
        return false;
    // The lamp and readiness waits are recorded, not slept.
    m_program.recordSleeps();
    return true;
}

bool MainWindowFixture::launchImageFileScanner()
{
    if (!m_program.useBus(QStringLiteral("Empty bus"), {}, QDir::tempPath()))
        return false;
    UserDefaults::standardUserDefaults().setObjectForKey(m_program.pagePath(), QStringLiteral("MockimageFilePath"));
    // The "No Scanner Found" alert needs its other button here, so the test's own answer is put
    // aside and restored whether or not the start succeeds.
    auto previous = answer;
    answer = [](const AlertRecord& alert) {
        return int(alert.message == QLatin1String("No Scanner Found, Retry ?") ? AlertOtherReturn
                                                                               : AlertDefaultReturn);
    };
    const bool started = start();
    answer = previous;
    return started;
}

bool MainWindowFixture::start()
{
    if (!m_program.start())
        return false;
    alerts.clear();
    return true;
}

void MainWindowFixture::useGreyArea(int dpi, int x0, int y0, int w, int h)
{
    window()->scanModeChanged(grey);
    window()->resolutionChanged(dpi);
    // pageDpi is a double, so fractions of an inch survive: 75 pixels make 0.5. The rectangle is a
    // named variable because the callback can change it, as when it clamps to the bed.
    QRectF rect(x0 / pageDpi, y0 / pageDpi, w / pageDpi, h / pageDpi);
    window()->scanWindowRectChanged(rect);
}

QStringList MainWindowFixture::alertMessages() const
{
    QStringList messages;
    for (const AlertRecord& alert : alerts.alerts())
        messages.append(alert.message);
    return messages;
}

QVariantMap MainWindowFixture::scanFault(int after, const QString& times)
{
    return QVariantMap{
        {QStringLiteral("Kind"), QStringLiteral("CheckCondition")},
        {QStringLiteral("Opcode"), QStringLiteral("Scan")},
        {QStringLiteral("After"), QString::number(after)},
        {QStringLiteral("Times"), times},
        {QStringLiteral("Sense"), QByteArray::fromHex("700004000000000a00000000440000000000")}};
}
