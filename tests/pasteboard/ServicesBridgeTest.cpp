// The Services bridge on a private session bus, called through the real pictorin-service client
// (and dbus-send for requests the client never makes), with a small real provider in this program.
#include "platform/pasteboard/ServicesBridge.h"

#include "platform/app/AlertScript.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/pasteboard/ServiceDescription.h"
#include "tests/pasteboard/ClientProcess.h"
#include "tests/pasteboard/PrivateSessionBus.h"
#include "tests/pasteboard/TestProvider.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Open to every user, so that a caller of another user reaches the program and is turned away by it.
[[maybe_unused]] ::testing::Environment* const sessionBus =
    ::testing::AddGlobalTestEnvironment(new PrivateSessionBus(PrivateSessionBus::Access::AllUsers));

const QString port = QStringLiteral("PictorinBridgeTest");
const QString scanSelection = QStringLiteral("scanSelection");
// A row holds 37 × 3 = 111 bytes, which is no multiple of 4, so code that pads rows and then
// forgets the padding shifts them and is caught.
constexpr int imageWidth = 37;
constexpr int imageHeight = 23;

// A colour picture whose every pixel differs from its neighbours.
std::shared_ptr<BitmapImageRep> knownPicture(int width = imageWidth, int height = imageHeight)
{
    auto rep = BitmapImageRep::create(width, height, 8, 3, false, false, NSCalibratedRGBColorSpace);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = rep->bitmapData() + qsizetype(y) * rep->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<unsigned char>(7 * x);
            row[3 * x + 1] = static_cast<unsigned char>(11 * y);
            // x * y passes 255 and wraps: at (36, 22) it is 792, stored as 24. The other two
            // samples stay below 256 at the default size and wrap in larger pictures.
            row[3 * x + 2] = static_cast<unsigned char>(x * y);
        }
    }
    return rep;
}

// Compares decoded pixels, not file bytes, so the program may encode the TIFF its own way. A
// failed ASSERT here leaves this helper but not the calling test, which goes on with its next
// line.
void expectSamePixels(const QByteArray& tiff, const BitmapImageRep& expected)
{
    const auto pages = BitmapImageRep::imageRepsWithData(tiff);
    ASSERT_EQ(pages.size(), 1) << "not a one-page TIFF";
    const BitmapImageRep& got = *pages.first();
    ASSERT_EQ(got.pixelsWide(), expected.pixelsWide());
    ASSERT_EQ(got.pixelsHigh(), expected.pixelsHigh());
    ASSERT_EQ(got.samplesPerPixel(), expected.samplesPerPixel());
    ASSERT_EQ(got.bitsPerSample(), expected.bitsPerSample());
    // Counts one byte for each sample, so it holds for 8-bit interleaved pictures like those of
    // knownPicture(). Each side steps by its own bytesPerRow(), and padding at the end of a row is
    // not compared.
    const int rowBytes = expected.pixelsWide() * expected.samplesPerPixel();
    for (int y = 0; y < expected.pixelsHigh(); ++y) {
        ASSERT_EQ(0, memcmp(got.bitmapData() + y * got.bytesPerRow(),
                            expected.bitmapData() + y * expected.bytesPerRow(), size_t(rowBytes)))
            << "row " << y;
    }
}

QStringList messageArguments(const QString& message, const QString& userData)
{
    return {QStringLiteral("--message"), message, QStringLiteral("--user-data"), userData,
            QStringLiteral("--port"),    port};
}

// A program that cannot be started comes back as exitCode -1 with a text in err. That passes a
// check for a non-zero code, so tests that expect a refusal look into err as well.
struct ProgramRun {
    int exitCode = -1;
    QString err;
};

// Another program, while this one's event loop goes on to answer it.
ProgramRun runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {-1, program + QStringLiteral(" cannot be started")};
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context, so a shot still pending when the function returns is
    // dropped together with it.
    QTimer::singleShot(ClientProcess::defaultLimitMs, &loop, &QEventLoop::quit);
    // The program may have ended inside waitForStarted(), before finished was connected; entering
    // the loop then would wait out the whole limit.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

// A plain D-Bus call of PerformService, as any program could make it.
QStringList performServiceCall(const QString& types)
{
    // With --print-reply dbus-send waits for the answer, so a D-Bus error shows in its exit code
    // and error output. The last three arguments are message, user data and types, in the order
    // PerformService takes them.
    return {QStringLiteral("--bus=") + PrivateSessionBus::address(),
            QStringLiteral("--print-reply"),
            QStringLiteral("--dest=") + ServicesBridge::busNameForPort(port),
            ServicesBridge::ObjectPath,
            ServicesBridge::InterfaceName + QStringLiteral(".") + ServicesBridge::PerformServiceName,
            QStringLiteral("string:scanSelection"),
            QStringLiteral("string:0"),
            QStringLiteral("array:string:") + types};
}

} // namespace

// Puts a fresh TestProvider holding the TIFF of knownPicture() behind the one shared bridge for
// each test. The bridge outlives the fixture, so the port name and provider set on it have to be
// undone in TearDown(), while the provider still exists.
class ServicesBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        picture = knownPicture();
        tiff = picture->TIFFRepresentation();
        ASSERT_FALSE(tiff.isEmpty());
        provider = std::make_unique<TestProvider>(tiff);
        // The port name comes first: setServicesProvider() claims the bus name made from it and
        // returns false when that name is taken.
        ServicesBridge::shared()->setPortName(port);
        ASSERT_TRUE(ServicesBridge::shared()->setServicesProvider(provider.get()));
        ASSERT_TRUE(folder.isValid());
    }

    void TearDown() override
    {
        ServicesBridge::shared()->setServicesProvider(nullptr);
        ServicesBridge::shared()->setPortName(QString());
    }

    QString outputPath() const { return folder.filePath(QStringLiteral("out.tiff")); }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::shared_ptr<BitmapImageRep> picture;
    QByteArray tiff;
    std::unique_ptr<TestProvider> provider;
    QTemporaryDir folder;
};

TEST_F(ServicesBridgeTest, ClientWritesTheProvidersTiffToAFileOrStandardOutput)
{
    const auto toFile = ClientProcess::run(messageArguments(scanSelection, QStringLiteral("3")) +
                                           QStringList{QStringLiteral("-o"), outputPath()});
    ASSERT_TRUE(toFile.finished) << toFile.err.toStdString();
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err.toStdString();
    EXPECT_TRUE(toFile.out.isEmpty());
    expectSamePixels(contents(outputPath()), *picture);

    // The value begins with a dash: the client has to take -1 as the user data, not as an option.
    const auto toStdout = ClientProcess::run(messageArguments(scanSelection, QStringLiteral("-1")));
    ASSERT_TRUE(toStdout.finished);
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err.toStdString();
    expectSamePixels(toStdout.out, *picture);

    ASSERT_EQ(provider->requests().size(), 2);
    EXPECT_EQ(provider->requests().at(0).message, scanSelection);
    EXPECT_EQ(provider->requests().at(0).userData, QStringLiteral("3"));
    EXPECT_EQ(provider->requests().at(1).userData, QStringLiteral("-1"));
}

// An image larger than a D-Bus array may hold (64 MiB) still comes back whole.
TEST_F(ServicesBridgeTest, ImageLargerThanABusMessageComesBackWhole)
{
    constexpr int side = 4800; // 4800 × 4800 × 3 bytes: 66 MB of pixels
    auto big = BitmapImageRep::create(side, side, 8, 3, false, false, NSCalibratedRGBColorSpace);
    ASSERT_TRUE(big);
    // Each row is filled with its number modulo 256, so a block lost, doubled or moved on the way
    // changes the bytes.
    for (int y = 0; y < side; ++y)
        memset(big->bitmapData() + qsizetype(y) * big->bytesPerRow(), y & 0xff, size_t(big->bytesPerRow()));
    const QByteArray bigTiff = big->TIFFRepresentation();
    // The pixels take 69,120,000 bytes against a limit of 67,108,864. The check makes sure that
    // the encoded TIFF is above the limit too; a compressed one could fit into a message and the
    // test would prove nothing.
    ASSERT_GT(bigTiff.size(), 64 * 1024 * 1024);
    TestProvider bigProvider(bigTiff);
    // Replaces the fixture's provider without withdrawing it first. bigProvider is destroyed
    // before TearDown() runs, which the bridge notices by itself, as
    // ProviderThatWentAwayAnswersNothing shows.
    ASSERT_TRUE(ServicesBridge::shared()->setServicesProvider(&bigProvider));

    const auto result = ClientProcess::run(messageArguments(scanSelection, QStringLiteral("0")) +
                                           QStringList{QStringLiteral("-o"), outputPath()});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(contents(outputPath()) == bigTiff);
}

TEST_F(ServicesBridgeTest, MenuItemOfAnInstalledDescriptionRunsItsEntry)
{
    ServiceEntry entry;
    entry.menuItem = port + QStringLiteral("OS/Letter-Fax Line Art");
    entry.portName = port;
    entry.message = scanSelection;
    entry.userData = QStringLiteral("4");
    entry.returnTypes = QStringList{ServiceDescription::TIFFServiceType};
    // The client is a separate process and finds the entry by reading the services folder, so the
    // file has to be in place before --list and --run.
    ASSERT_TRUE(
        ServiceDescription::writeEntriesToFile({entry}, ServiceDescription::descriptionFileForProcess(port)));

    const auto listed = ClientProcess::run({QStringLiteral("--list")});
    ASSERT_TRUE(listed.finished);
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_TRUE(listed.out.contains(
        (entry.menuItem + QStringLiteral("\t") + port + QStringLiteral("\tscanSelection\t4")).toUtf8()))
        << listed.out.toStdString();

    const auto run =
        ClientProcess::run({QStringLiteral("--run"), entry.menuItem, QStringLiteral("-o"), outputPath()});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    expectSamePixels(contents(outputPath()), *picture);
    ASSERT_EQ(provider->requests().size(), 1);
    EXPECT_EQ(provider->requests().first().userData, QStringLiteral("4"));

    const auto unknown = ClientProcess::run({QStringLiteral("--run"), QStringLiteral("NoSuchOS/Entry")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("There is no service entry \"NoSuchOS/Entry\"")))
        << unknown.err.toStdString();
    // The fixture does not clean the services folder, so the entry is taken out here; left behind,
    // it would appear in later lists.
    QFile::remove(ServiceDescription::descriptionFileForProcess(port));
}

// A bitmap put on the request's pasteboard is written into the reply straight from its pixels.
// One that nobody else holds gives its memory back on the way; one still held elsewhere keeps it.
TEST_F(ServicesBridgeTest, BitmapOnThePasteboardComesBackWhole)
{
    // Several strips and many pages of memory.
    constexpr int width = 1201;
    // 1201 × 3 × 907 gives 3,267,921 bytes, close to 800 pages of 4 KiB, and rows of 3603 bytes
    // cross the page limits at changing places.
    constexpr int height = 907;
    const auto expected = knownPicture(width, height);
    for (const bool sharedElsewhere : {false, true}) {
        SCOPED_TRACE(sharedElsewhere ? "held elsewhere" : "handed over");
        const auto given = sharedElsewhere ? expected : knownPicture(width, height);
        provider->setBitmap(given);
        const auto result = ClientProcess::run(messageArguments(scanSelection, QStringLiteral("0")) +
                                               QStringList{QStringLiteral("-o"), outputPath()});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        expectSamePixels(contents(outputPath()), *expected);
        // Here given is expected itself, so comparing the two would prove nothing; a newly drawn
        // picture tells whether sending took pixels away from the holder.
        if (sharedElsewhere)
            expectSamePixels(given->TIFFRepresentation(), *knownPicture(width, height));
    }
}

// The program writes only into what the caller could write itself: a new, empty regular file.
TEST_F(ServicesBridgeTest, ImageGoesOnlyIntoANewEmptyFile)
{
    // The pipe end is no regular file, and used is a regular file but not empty, so the two break
    // different conditions.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    QFile used(outputPath());
    ASSERT_TRUE(used.open(QIODevice::ReadWrite));
    used.write("the previous file");
    // Puts the text into the file itself. Held in QFile's buffer it would leave the file empty for
    // anyone who looks through the descriptor, and the bridge would have no reason to turn it
    // down.
    used.flush();
    for (const int fd : {pipeEnds[1], int(used.handle())}) {
        QString error;
        EXPECT_EQ(ServicesBridge::shared()->answerRequestIntoFile(scanSelection, QStringLiteral("0"),
                                                                  {Pasteboard::TIFFPboardType}, fd, error),
                  ServicesBridge::Answer::Failed);
        EXPECT_TRUE(error.contains(QStringLiteral("new, empty file"))) << error.toStdString();
    }
    used.close();
    EXPECT_EQ(contents(outputPath()), QByteArray("the previous file"));
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// Requests that come while the program starts (name claimed, no provider yet) wait, and are
// answered in turn once the provider is there.
TEST_F(ServicesBridgeTest, RequestsDuringStartUpWaitForTheProvider)
{
    ServicesBridge* bridge = ServicesBridge::shared();
    // Drops the provider that SetUp() installed, and the bus name with it, so that claimName()
    // begins from the state of a program still starting.
    ASSERT_TRUE(bridge->setServicesProvider(nullptr));
    ASSERT_TRUE(bridge->claimName());
    EXPECT_TRUE(bridge->isExported());

    // A second client asks once the first is held; the provider comes once both are.
    ClientProcess::Result second;
    // Everything below runs inside the first client's ClientProcess::run(): its event loop fires
    // watch, which starts the second client in a nested run(), whose loop fires provide. Once two
    // requests are held the provider is set and both are answered. The nested run() has to return
    // before the first one can.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (bridge->heldRequestCount() == 1 && second.exitCode == -1 && !second.finished) {
            // Has to stop before the nested run(): that event loop would fire watch again and,
            // while the count is still 1, start one more client each time.
            watch.stop();
            const QString out2 = folder.filePath(QStringLiteral("second.tiff"));
            QTimer provide;
            QObject::connect(&provide, &QTimer::timeout, [&] {
                if (bridge->heldRequestCount() == 2) {
                    provide.stop();
                    EXPECT_TRUE(provider->requests().isEmpty());
                    ASSERT_TRUE(bridge->setServicesProvider(provider.get()));
                }
            });
            provide.start(5);
            second = ClientProcess::run(messageArguments(scanSelection, QStringLiteral("2")) +
                                        QStringList{QStringLiteral("-o"), out2});
        }
    });
    watch.start(5);
    const auto first = ClientProcess::run(messageArguments(scanSelection, QStringLiteral("1")) +
                                          QStringList{QStringLiteral("-o"), outputPath()});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    expectSamePixels(contents(outputPath()), *picture);
    expectSamePixels(contents(folder.filePath(QStringLiteral("second.tiff"))), *picture);
    ASSERT_EQ(provider->requests().size(), 2);
    // Held requests are answered in the order they came: the second client was not started until
    // the first request was held.
    EXPECT_EQ(provider->requests().at(0).userData, QStringLiteral("1"));
    EXPECT_EQ(provider->requests().at(1).userData, QStringLiteral("2"));
    EXPECT_EQ(bridge->heldRequestCount(), 0);
}

// A program that stops before it can serve (no scanner, say) tells the waiting caller why,
// instead of leaving it to wait.
TEST_F(ServicesBridgeTest, HeldRequestIsRefusedWithTheReasonWhenTheProgramStopsFirst)
{
    ServicesBridge* bridge = ServicesBridge::shared();
    ASSERT_TRUE(bridge->setServicesProvider(nullptr));
    ASSERT_TRUE(bridge->claimName());
    AlertScript alerts({AlertAlternateReturn});
    QTimer watch;
    // With one request held, runs an alert and then sets a null provider. That call matters
    // although no provider was set: it refuses the held request, and the text of the alert just
    // shown goes to the client as the reason.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (bridge->heldRequestCount() == 1) {
            watch.stop();
            AlertPanel::run(QStringLiteral("Pictorin"), QStringLiteral("No Scanner Found, Retry ?"),
                            QStringLiteral("Yes"), QStringLiteral("Quit"));
            bridge->setServicesProvider(nullptr);
        }
    });
    watch.start(5);
    const auto result = ClientProcess::run(messageArguments(scanSelection, QStringLiteral("0")) +
                                           QStringList{QStringLiteral("-o"), outputPath()});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(port + QStringLiteral(" stopped before it could serve the request.")))
        << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("No Scanner Found, Retry ?"))) << result.err.toStdString();
    EXPECT_FALSE(QFile::exists(outputPath()));
    EXPECT_TRUE(provider->requests().isEmpty());
}

// A failed service gives its error text and a non-zero exit, and leaves the output file as it was.
TEST_F(ServicesBridgeTest, FailingProviderGivesItsErrorAndKeepsTheOutputFile)
{
    // Three ways to give no image: an error text is passed on as it is, a failure without a text
    // gets a general one, and a service that puts nothing on the pasteboard counts as failed too.
    const struct {
        TestProvider::Behaviour behaviour;
        QString text;
    } cases[] = {
        {TestProvider::Behaviour::FailWithText, TestProvider::failureText},
        {TestProvider::Behaviour::FailSilently, QStringLiteral("The service failed.")},
        {TestProvider::Behaviour::PutNothing, QStringLiteral("The service gave no TIFF image.")},
    };
    const QByteArray previous("the previous file");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QFile file(outputPath());
        // Written anew for each case, so damage done in one round does not carry over into the
        // next.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(previous);
        file.close();
        provider->setBehaviour(c.behaviour);
        const auto result = ClientProcess::run(messageArguments(scanSelection, QStringLiteral("0")) +
                                               QStringList{QStringLiteral("-o"), outputPath()});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.err.contains(c.text)) << result.err.toStdString();
        EXPECT_EQ(contents(outputPath()), previous);
    }
    // Each request did reach the provider, so the errors come from the service and not from a
    // check before it.
    EXPECT_EQ(provider->requests().size(), 3);
}

// Checked in the program, whatever the client: never reaches the provider.
TEST_F(ServicesBridgeTest, RefusedRequestsNeverReachTheProvider)
{
    const QString tiffType = Pasteboard::TIFFPboardType;
    // The lengths and the type count are one above their maximum, the smallest value that must be
    // refused. An overlong message is also unknown and an overlong type is also no TIFF, yet "too
    // long" is expected, so sizes are checked first. The row with two types shows that one wrong
    // type is enough, though TIFF is in the list.
    const struct {
        QString message;
        QString userData;
        QStringList types;
        QString text;
    } cases[] = {
        {QStringLiteral("deleteFiles"), QStringLiteral("0"), {tiffType}, QStringLiteral("Unknown service")},
        {QString(ServicesBridge::MaximumMessageLength + 1, QLatin1Char('s')),
         QStringLiteral("0"),
         {tiffType},
         QStringLiteral("too long")},
        {scanSelection,
         QString(ServicesBridge::MaximumUserDataLength + 1, QLatin1Char('1')),
         {tiffType},
         QStringLiteral("too long")},
        {scanSelection, QStringLiteral("0"), QStringList(ServicesBridge::MaximumTypeCount + 1, tiffType),
         QStringLiteral("too long")},
        {scanSelection,
         QStringLiteral("0"),
         {QString(ServicesBridge::MaximumTypeLength + 1, QLatin1Char('t'))},
         QStringLiteral("too long")},
        {scanSelection,
         QStringLiteral("0"),
         {QStringLiteral("image/png")},
         QStringLiteral("TIFF images only")},
        {scanSelection,
         QStringLiteral("0"),
         {tiffType, QStringLiteral("text/plain")},
         QStringLiteral("TIFF images only")},
        {scanSelection, QStringLiteral("0"), {}, QStringLiteral("no type")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " " + c.message.left(20).toStdString());
        // Filled beforehand, so the check for empty data proves that a refusal clears what the
        // caller passed in.
        QByteArray data("stale");
        QString error;
        EXPECT_EQ(ServicesBridge::shared()->answerRequest(c.message, c.userData, c.types, data, error),
                  ServicesBridge::Answer::Refused);
        EXPECT_TRUE(data.isEmpty());
        EXPECT_TRUE(error.contains(c.text)) << error.toStdString();
    }

    // The same on the bus: from the client, and from a plain D-Bus caller for what the client never
    // asks.
    const auto unknown =
        ClientProcess::run(messageArguments(QStringLiteral("deleteFiles"), QStringLiteral("0")));
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("Unknown service \"deleteFiles\"")))
        << unknown.err.toStdString();

    const ProgramRun send =
        runProgram(QStringLiteral("dbus-send"), performServiceCall(QStringLiteral("image/png")));
    EXPECT_NE(send.exitCode, 0);
    // dbus-send prints the name of the D-Bus error, which tells a refusal by the program from a
    // call that reached nobody.
    EXPECT_TRUE(send.err.contains(ServicesBridge::RefusedErrorName)) << send.err.toStdString();
    EXPECT_TRUE(send.err.contains(QStringLiteral("TIFF images only"))) << send.err.toStdString();

    EXPECT_TRUE(provider->requests().isEmpty());
}

// The bus may let other users' programs in (a shared or network address); the program itself takes
// requests from its own user only.
TEST_F(ServicesBridgeTest, CallerOfAnotherUserIsRefused)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // Changing to another user takes root, and setpriv does the change; without either the test is
    // skipped, not failed.
    if (::getuid() != 0 || setpriv.isEmpty())
        GTEST_SKIP() << "calling as another user needs root and setpriv";
    constexpr const char* nobody = "65534";
    // setpriv changes user and group, drops the supplementary groups and then becomes dbus-send,
    // so the bus sees a caller with another user id. This depends on Access::AllUsers above: a bus
    // for this user alone would turn the connection away itself, and the program's own check would
    // go untested.
    const ProgramRun call =
        runProgram(setpriv, QStringList{QStringLiteral("--reuid=") + QLatin1String(nobody),
                                        QStringLiteral("--regid=") + QLatin1String(nobody),
                                        QStringLiteral("--clear-groups"), QStringLiteral("dbus-send")} +
                                performServiceCall(Pasteboard::TIFFPboardType));
    EXPECT_NE(call.exitCode, 0);
    EXPECT_TRUE(call.err.contains(ServicesBridge::RefusedErrorName)) << call.err.toStdString();
    EXPECT_TRUE(call.err.contains(QStringLiteral("this user only"))) << call.err.toStdString();
    EXPECT_TRUE(provider->requests().isEmpty());

    // The same request from this user is served (dbus-send cannot show the image it gets back).
    const ProgramRun own =
        runProgram(QStringLiteral("dbus-send"), performServiceCall(Pasteboard::TIFFPboardType));
    EXPECT_EQ(own.exitCode, 0) << own.err.toStdString();
    EXPECT_EQ(provider->requests().size(), 1);
}

// The provider's scan runs the event loop (its progress panel); a second request arriving then is
// turned away instead of starting a second scan inside the first.
TEST_F(ServicesBridgeTest, RequestWhileAServiceRunsIsTurnedAway)
{
    ClientProcess::Result nested;
    // The function runs inside the provider's service. The nested client's run() turns the event
    // loop again, so the bridge receives the second request while the first is still being served.
    provider->setWhileRunning(
        [&nested] { nested = ClientProcess::run(messageArguments(scanSelection, QStringLiteral("1"))); });
    const auto first = ClientProcess::run(messageArguments(scanSelection, QStringLiteral("0")) +
                                          QStringList{QStringLiteral("-o"), outputPath()});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    expectSamePixels(contents(outputPath()), *picture);
    EXPECT_EQ(nested.exitCode, 1);
    EXPECT_TRUE(nested.err.contains(QStringLiteral("busy"))) << nested.err.toStdString();
    // The provider counted one request though two were sent, so the nested one was stopped at the
    // bridge.
    EXPECT_EQ(provider->requests().size(), 1);
}

// A modal panel (a scan's progress panel, an alert) is up: a request waits for it to close, so that
// no scan ever starts inside another one's waits.
TEST_F(ServicesBridgeTest, RequestWaitsWhileAModalPanelIsUp)
{
    // Opened with show(), not exec(), so the test goes on and ClientProcess::run() can turn the
    // event loop while the panel is up.
    QDialog panel;
    panel.setWindowModality(Qt::ApplicationModal);
    panel.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &panel);
    bool heldWhileModal = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (ServicesBridge::shared()->heldRequestCount() == 1) {
            // Noted while the panel is still up; after close() the request may reach the provider
            // at any time.
            heldWhileModal = provider->requests().isEmpty();
            watch.stop();
            panel.close();
        }
    });
    watch.start(5);
    const auto result = ClientProcess::run(messageArguments(scanSelection, QStringLiteral("0")) +
                                           QStringList{QStringLiteral("-o"), outputPath()});
    EXPECT_TRUE(heldWhileModal);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    expectSamePixels(contents(outputPath()), *picture);
    EXPECT_EQ(provider->requests().size(), 1);
}

TEST_F(ServicesBridgeTest, ClientGivesUpAfterItsTimeout)
{
    // The service takes 3 s and the client gives up after 1 s, so the answer comes about two
    // seconds too late, which leaves room for a slow machine.
    constexpr int serviceMs = 3000;
    provider->setWhileRunning([] {
        QEventLoop wait;
        QTimer::singleShot(serviceMs, &wait, &QEventLoop::quit);
        wait.exec();
    });
    const auto result = ClientProcess::run(
        messageArguments(scanSelection, QStringLiteral("0")) +
        QStringList{QStringLiteral("--timeout"), QStringLiteral("1"), QStringLiteral("-o"), outputPath()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("did not answer within 1 s"))) << result.err.toStdString();
    EXPECT_FALSE(QFile::exists(outputPath()));
}

TEST_F(ServicesBridgeTest, NoProgramServingGivesAClearError)
{
    // run() replaces the child's whole environment when given one, so this begins as a copy of the
    // current one and changes the bus address alone, to a path in the test's folder where no
    // socket exists.
    QProcessEnvironment noBus = QProcessEnvironment::systemEnvironment();
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + folder.filePath("none"));
    // The rows are a port name nobody has claimed, one that is no valid name, and a bus that
    // cannot be reached. The first two leave the environment empty, so the client inherits the
    // address of the private bus.
    const struct {
        QStringList arguments;
        QProcessEnvironment environment;
        QString text;
    } cases[] = {
        {{QStringLiteral("--message"), scanSelection, QStringLiteral("--port"), QStringLiteral("NobodyHere")},
         {},
         QStringLiteral("NobodyHere is not running.")},
        {{QStringLiteral("--message"), scanSelection, QStringLiteral("--port"),
          QStringLiteral("no.such/name")},
         {},
         QStringLiteral("is not the name of a program")},
        {messageArguments(scanSelection, QStringLiteral("0")), noBus,
         QStringLiteral("Cannot reach the session bus")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto result =
            ClientProcess::run(c.arguments + QStringList{QStringLiteral("-o"), outputPath()}, c.environment);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.err.contains(c.text)) << result.err.toStdString();
        EXPECT_FALSE(QFile::exists(outputPath()));
    }

    // Withdrawn: the name is gone from the bus.
    ASSERT_TRUE(ServicesBridge::shared()->setServicesProvider(nullptr));
    EXPECT_FALSE(ServicesBridge::shared()->isExported());
    const auto withdrawn = ClientProcess::run(messageArguments(scanSelection, QStringLiteral("0")));
    EXPECT_EQ(withdrawn.exitCode, 1);
    EXPECT_TRUE(withdrawn.err.contains(port + QStringLiteral(" is not running.")))
        << withdrawn.err.toStdString();
    EXPECT_TRUE(provider->requests().isEmpty());
}

TEST_F(ServicesBridgeTest, ProviderThatWentAwayAnswersNothing)
{
    auto passing = std::make_unique<TestProvider>(tiff);
    ASSERT_TRUE(ServicesBridge::shared()->setServicesProvider(passing.get()));
    // Destroyed while still set, without a call to the bridge; the pointer that servicesProvider()
    // returns must turn null by itself instead of dangling.
    passing.reset();
    EXPECT_EQ(ServicesBridge::shared()->servicesProvider(), nullptr);
    // The client still reaches the bridge and gets its answer, not the message that the program is
    // not running. Nor is the request held, as it would be at start-up, since no provider is on
    // its way.
    const auto result = ClientProcess::run(messageArguments(scanSelection, QStringLiteral("0")));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("No service is available."))) << result.err.toStdString();
}

// A second program of the same name cannot take over the first one's requests.
TEST_F(ServicesBridgeTest, NameServedByAnotherProcessIsNotTaken)
{
    ServicesBridge::shared()->setServicesProvider(nullptr);
    // A second connection has its own unique name on the bus, so its claim looks to the bridge
    // like one made by another process.
    QDBusConnection other =
        QDBusConnection::connectToBus(PrivateSessionBus::address(), QStringLiteral("other"));
    ASSERT_TRUE(other.isConnected());
    const QString taken = QStringLiteral("PictorinTaken");
    ASSERT_TRUE(other.registerService(ServicesBridge::busNameForPort(taken)));

    ServicesBridge::shared()->setPortName(taken);
    EXPECT_FALSE(ServicesBridge::shared()->setServicesProvider(provider.get()));
    EXPECT_FALSE(ServicesBridge::shared()->isExported());

    // Once the name is free the same provider and port are accepted, so the failed try has left
    // nothing that blocks a later one.
    other.unregisterService(ServicesBridge::busNameForPort(taken));
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    EXPECT_TRUE(ServicesBridge::shared()->setServicesProvider(provider.get()));
}

TEST(ServicesBridgeNames, BusNamesOnlyForPlainPortNames)
{
    EXPECT_EQ(ServicesBridge::busNameForPort(QStringLiteral("Pictorin")),
              QStringLiteral("org.pictorin.Pictorin"));
    EXPECT_EQ(ServicesBridge::busNameForPort(QStringLiteral("pasteboard_test2")),
              QStringLiteral("org.pictorin.pasteboard_test2"));
    // An element of a D-Bus name cannot begin with a digit or hold a slash or blank, and a dot
    // would add an element of its own. The hyphen, which D-Bus allows in bus names, is turned down
    // too.
    for (const char* bad : {"", "2go", "a.b", "a/b", "a-b", "with blank"})
        EXPECT_TRUE(ServicesBridge::busNameForPort(QString::fromLatin1(bad)).isEmpty()) << bad;
    // D-Bus limits a bus name to 255 characters, which 300 letters exceed even before the prefix
    // is put in front.
    EXPECT_TRUE(ServicesBridge::busNameForPort(QString(300, QLatin1Char('a'))).isEmpty());
}
