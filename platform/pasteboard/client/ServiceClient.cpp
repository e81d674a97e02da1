/*
 * Lists the installed service entries and runs one over the session bus to fetch a TIFF image. A
 * menu item text is first resolved to an entry, whose port, message, user data and time-out then
 * go the same way as a request given directly. The port becomes a bus name, a blocking call is
 * sent, and the image arrives by one of two routes: the serving program writes into a descriptor
 * it was handed, or the reply carries a descriptor that is copied to standard output. Failures go
 * to the error stream and become an exit code.
 */
#include "platform/pasteboard/client/ServiceClient.h"

#include "platform/bundle/Bundle.h"
#include "platform/pasteboard/ServiceDescription.h"
#include "platform/pasteboard/ServiceNames.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Buffer size of the read-and-write fallback; the buffer is allocated only when sendfile() leaves
// bytes over.
constexpr qsizetype copyChunk = 1024 * 1024;
// The largest piece sendfile() moves at once.
constexpr size_t sendChunk = size_t(1) << 30;
constexpr int standardOutput = 1;
// libdbus's "wait for ever".
constexpr int infiniteTimeout = INT_MAX;

// Compared with the reply's error name: the first two mean that no answer came, the last two that
// nobody owns the bus name.
const QString noReplyError = QStringLiteral("org.freedesktop.DBus.Error.NoReply");
const QString timeoutError = QStringLiteral("org.freedesktop.DBus.Error.Timeout");
const QString serviceUnknownError = QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown");
const QString noOwnerError = QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");

// Reads errno, so it has to run before another call can overwrite the failed call's value.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Sends all of it, however the pipe takes it.
bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        // A pipe may take less than was offered: of 100 bytes it may accept 60, and the next round
        // then offers the remaining 40.
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure too, or the loop could spin without progress.
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

ServiceClient::ServiceClient(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}

// Problems and the note about an empty list go to the error stream, so the output holds nothing
// but entry lines. An empty list still counts as success.
int ServiceClient::listEntries()
{
    QStringList problems;
    const QList<ServiceEntry> entries = ServiceDescription::installedEntries(&problems);
    for (const QString& problem : problems)
        m_err << "pictorin-service: " << problem << Qt::endl;
    for (const ServiceEntry& entry : entries) {
        m_out << entry.menuItem << '\t' << entry.portName << '\t' << entry.message << '\t' << entry.userData
              << '\t' << entry.returnTypes.join(QLatin1Char(',')) << Qt::endl;
    }
    if (entries.isEmpty()) {
        m_err
            << "pictorin-service: "
            << Bundle::localizedString("No service entries in %1.").arg(ServiceDescription::servicesFolder())
            << Qt::endl;
    }
    return Success;
}

// The first entry with exactly this text decides, even when it is refused for its return types; a
// later duplicate is not tried.
int ServiceClient::runMenuItem(const QString& menuItem, const QString& outputPath, int timeoutSeconds)
{
    QStringList problems;
    const QList<ServiceEntry> entries = ServiceDescription::installedEntries(&problems);
    for (const ServiceEntry& entry : entries) {
        if (entry.menuItem != menuItem)
            continue;
        // Checked before the program is contacted, so that no scan is started whose result could
        // not be used. Either name of the TIFF type will do.
        if (!entry.returnTypes.contains(ServiceDescription::TIFFServiceType) &&
            !entry.returnTypes.contains(ServiceNames::tiffType()))
            return fail(
                Bundle::localizedString("The service \"%1\" does not return a TIFF image.").arg(menuItem));
        // The caller's limit wins over the entry's own. A caller's 5 s becomes 5000, while the
        // entry's value is passed on unchanged and so has to be in milliseconds already. With
        // neither, the wait has no limit.
        int timeout = NoTimeout;
        if (timeoutSeconds > 0)
            timeout = timeoutSeconds * MillisecondsPerSecond;
        else if (entry.timeout > 0)
            timeout = entry.timeout;
        return runMessage(entry.portName, entry.message, entry.userData, outputPath, timeout);
    }
    // Shown only when nothing matched, since an unreadable description may be the reason the entry
    // is absent.
    for (const QString& problem : problems)
        m_err << "pictorin-service: " << problem << Qt::endl;
    return fail(Bundle::localizedString("There is no service entry \"%1\".").arg(menuItem));
}

int ServiceClient::runMessage(const QString& portName, const QString& message, const QString& userData,
                              const QString& outputPath, int timeoutMilliseconds)
{
    const QString busName = ServiceNames::busNameForPort(portName);
    if (busName.isEmpty())
        return fail(Bundle::localizedString("\"%1\" is not the name of a program that serves requests.")
                        .arg(portName));

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail(
            Bundle::localizedString("Cannot reach the session bus: %1").arg(bus.lastError().message()));
    const QString notRunning = Bundle::localizedString("%1 is not running.").arg(portName);
    // A query that itself fails yields false here and is reported as not running as well.
    if (!bus.interface() || !bus.interface()->isServiceRegistered(busName).value())
        return fail(notRunning);

    // Opened before asking, so that a scan is never made for a file that cannot be written.
    const bool toStandardOutput = outputPath.isEmpty() || outputPath == QLatin1String("-");
    QSaveFile output(outputPath);
    // Unbuffered: the image goes into the file's descriptor in the kernel, past any buffer.
    if (!toStandardOutput && !output.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(Bundle::localizedString("Cannot write %1: %2").arg(outputPath, output.errorString()));

    // A file is handed to the program, which writes the image into it once; standard output gets
    // it through the reply's in-memory file.
    QDBusMessage call = QDBusMessage::createMethodCall(
        busName, ServiceNames::objectPath(), ServiceNames::interfaceName(),
        toStandardOutput ? ServiceNames::performService() : ServiceNames::performServiceIntoFile());
    // The argument order is part of the call: message, user data, accepted types and, for the file
    // variant, the descriptor last.
    call << message << userData << QStringList{ServiceNames::tiffType()};
    if (!toStandardOutput)
        call << QVariant::fromValue(QDBusUnixFileDescriptor(int(output.handle())));
    // The bus must not launch the program for this call; one that has quit since the check above
    // gives an error instead.
    call.setAutoStartService(false);
    const bool limited = timeoutMilliseconds > 0;
    const QDBusMessage reply = bus.call(call, QDBus::Block, limited ? timeoutMilliseconds : infiniteTimeout);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QString name = reply.errorName();
        // No reply: the time ran out, or the program ended without answering.
        if (name == noReplyError || name == timeoutError) {
            // Asking the bus again tells the two cases apart: a lost name means the program ended,
            // a name still owned means it was too slow.
            if (!bus.interface()->isServiceRegistered(busName).value())
                return fail(Bundle::localizedString("%1 ended before it answered.").arg(portName));
            if (limited)
                return fail(Bundle::localizedString("%1 did not answer within %2 s.")
                                .arg(portName)
                                .arg(timeoutMilliseconds / MillisecondsPerSecond));
        }
        // The program can quit between the registration check and the call, so this gives the same
        // message as that check.
        if (name == serviceUnknownError || name == noOwnerError)
            return fail(notRunning);
        return fail(reply.errorMessage().isEmpty() ? name : reply.errorMessage());
    }
    if (!toStandardOutput) {
        struct stat info {};
        // The program wrote through its own copy of the descriptor, so the size is asked of the
        // kernel and not of QSaveFile. Returning before commit() drops the temporary file and
        // leaves an existing file at the output path as it was.
        if (::fstat(int(output.handle()), &info) < 0 || info.st_size == 0)
            return fail(Bundle::localizedString("%1 gave an answer that holds no image.").arg(portName));
        // Until this succeeds nothing appears under the final name; commit() renames the finished
        // temporary file into place.
        if (!output.commit())
            return fail(
                Bundle::localizedString("Cannot write %1: %2").arg(output.fileName(), output.errorString()));
        return Success;
    }
    const QVariantList arguments = reply.arguments();
    // A reply without arguments gives an invalid descriptor, which the next check turns into an
    // error.
    const auto file = arguments.isEmpty() ? QDBusUnixFileDescriptor()
                                          : qdbus_cast<QDBusUnixFileDescriptor>(arguments.first());
    if (!file.isValid())
        return fail(Bundle::localizedString("%1 gave an answer that holds no image.").arg(portName));
    QString error;
    if (!copyToOutput(file.fileDescriptor(), toStandardOutput ? nullptr : &output, error))
        return fail(error);
    return Success;
}

int ServiceClient::fail(const QString& text)
{
    m_err << "pictorin-service: " << text << Qt::endl;
    return Failure;
}

// Reads from the start of the file whatever the sender's read position, so that a partial image
// is never taken for the whole.
bool ServiceClient::copyToOutput(int fd, QSaveFile* output, QString& error)
{
    struct stat info {};
    // The size from fstat() steers both loops below and pread() needs a seekable file, so a pipe
    // or socket is refused.
    if (::fstat(fd, &info) < 0 || !S_ISREG(info.st_mode)) {
        error = Bundle::localizedString("Cannot read the image that came back: %1").arg(systemError());
        return false;
    }
    const int target = output ? int(output->handle()) : standardOutput;
    // Shared by both loops: sendfile() advances it, and the fallback goes on from wherever that
    // stopped.
    off_t offset = 0;
    // In the kernel, without a copy through this program, wherever the output allows it.
    while (offset < info.st_size) {
        // Each round asks for what is left, up to the limit: 2.5 GiB goes out as 1, 1 and 0.5 GiB
        // if the target takes it all.
        const ssize_t sent =
            ::sendfile(target, fd, &offset, std::min(sendChunk, size_t(info.st_size - offset)));
        if (sent < 0 && errno == EINTR)
            continue;
        // Not an error yet. Some targets refuse sendfile(), such as a file opened for appending,
        // and the loop below then copies the rest.
        if (sent <= 0)
            break;
    }
    QByteArray chunk(offset < info.st_size ? copyChunk : 0, Qt::Uninitialized);
    while (offset < info.st_size) {
        // Reads at an explicit offset, leaving alone the read position that the sender's
        // descriptor may share.
        const ssize_t got = ::pread(fd, chunk.data(), size_t(chunk.size()), offset);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes before the expected size means the file was cut short after fstat(). That is
        // an error, as the image would be incomplete.
        if (got <= 0) {
            error = Bundle::localizedString("Cannot read the image that came back: %1")
                        .arg(got < 0 ? systemError() : Bundle::localizedString("it ends early"));
            return false;
        }
        const bool written = writeAll(target, chunk.constData(), got);
        if (!written) {
            error = Bundle::localizedString("Cannot write %1: %2")
                        .arg(output ? output->fileName() : Bundle::localizedString("the standard output"),
                             systemError());
            return false;
        }
        // Advances by what was read, which writeAll() has by now written in full, so a short read
        // neither skips nor repeats bytes.
        offset += got;
    }
    if (output && !output->commit()) {
        error = Bundle::localizedString("Cannot write %1: %2").arg(output->fileName(), output->errorString());
        return false;
    }
    return true;
}
