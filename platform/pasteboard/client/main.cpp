// pictorin-service: lists the service entries that programs publish and runs one.
//     pictorin-service --list
//     pictorin-service --run "PictorinOS/Letter-Fax Line Art" [-o scan.tiff]
//     pictorin-service --message scanSelection --user-data 0 [--port Pictorin] [-o scan.tiff]
#include "platform/pasteboard/client/ServiceClient.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <climits>
#include <cstdio>

namespace {

// Used when --message comes without --port; --run takes the port from the entry instead.
const QString defaultPort = QStringLiteral("Pictorin");

} // namespace

// Checks the command line completely before any request is made, then hands over to one
// ServiceClient method and returns its result as the exit code.
int main(int argc, char** argv)
{
    // Has to exist before the parser reads the arguments from it and before the session bus is
    // used.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pictorin-service"));
    // Carries the entry list only. An image for standard output is written straight to the
    // descriptor, past this stream's buffer, so the two must not be mixed in one run.
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs a service entry of a running program and writes "
                                                    "the image it returns."));
    parser.addHelpOption();
    const QCommandLineOption list(QStringLiteral("list"), QStringLiteral("Lists the service entries."));
    const QCommandLineOption run(QStringLiteral("run"),
                                 QStringLiteral("Runs the entry with this menu item text."),
                                 QStringLiteral("text"));
    const QCommandLineOption message(QStringLiteral("message"), QStringLiteral("Sends this message."),
                                     QStringLiteral("name"));
    const QCommandLineOption userData(QStringLiteral("user-data"),
                                      QStringLiteral("The user data sent with --message."),
                                      QStringLiteral("text"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("The program that gets --message (default Pictorin)."),
                                  QStringLiteral("name"), defaultPort);
    const QCommandLineOption output(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Writes the image to this file (default: standard output)."), QStringLiteral("file"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("Seconds to wait for the answer (default: the entry's "
                                                    "time-out if it has one, else as long as the scan "
                                                    "takes)."),
                                     QStringLiteral("seconds"));
    parser.addOptions({list, run, message, userData, port, output, timeout});
    // Ends the program by itself for --help, an unknown option or a missing option value; the code
    // below sees only arguments that parsed.
    parser.process(app);

    // Counts the modes given: --list with --run makes 2 and no mode makes 0, and both are usage
    // errors, as is any stray positional argument.
    const int chosen = int(parser.isSet(list)) + int(parser.isSet(run)) + int(parser.isSet(message));
    if (chosen != 1 || !parser.positionalArguments().isEmpty()) {
        err << "pictorin-service: give one of --list, --run or --message (see --help)" << Qt::endl;
        return ServiceClient::UsageError;
    }
    // Zero stands for "not given" from here on, which is why an explicit --timeout 0 is refused
    // below.
    int timeoutSeconds = 0;
    if (parser.isSet(timeout)) {
        bool ok = false;
        timeoutSeconds = parser.value(timeout).toInt(&ok);
        // The upper bound keeps the later conversion to milliseconds within int: with a 32-bit
        // int, 2147483 s is accepted and 2147484 s is not.
        if (!ok || timeoutSeconds <= 0 || timeoutSeconds > INT_MAX / ServiceClient::MillisecondsPerSecond) {
            err << "pictorin-service: --timeout takes a whole number of seconds" << Qt::endl;
            return ServiceClient::UsageError;
        }
    }

    ServiceClient client(out, err);
    if (parser.isSet(list))
        return client.listEntries();
    // Passes seconds, not milliseconds, because the entry found may bring its own time-out when
    // this is 0.
    if (parser.isSet(run))
        return client.runMenuItem(parser.value(run), parser.value(output), timeoutSeconds);
    const int timeoutMilliseconds =
        timeoutSeconds > 0 ? timeoutSeconds * ServiceClient::MillisecondsPerSecond : ServiceClient::NoTimeout;
    // Without -o the output value is empty, which runMessage() takes as standard output.
    return client.runMessage(parser.value(port), parser.value(message), parser.value(userData),
                             parser.value(output), timeoutMilliseconds);
}
