#pragma once

#include "platform/pasteboard/ServiceEntry.h"

#include <QString>
#include <QTextStream>

class QSaveFile;

// What pictorin-service does: lists the service entries that programs publish and runs one
// through the Services bridge of the program that serves it, writing the image it answers.
class ServiceClient {
public:
    // Exit codes of the program.
    static constexpr int Success = 0;
    static constexpr int Failure = 1;
    static constexpr int UsageError = 2;

    // A request waits for as long as the scan takes (and the user's answers to its alerts): the
    // program answers once it is done, and the bus ends the wait should the program end.
    static constexpr int NoTimeout = 0;
    static constexpr int MillisecondsPerSecond = 1000;

    ServiceClient(QTextStream& out, QTextStream& err);

    // One line per entry: menu item, port, message, user data, return types, separated by tabs.
    int listEntries();

    // The entry whose menu item text is `menuItem`; its own time-out (if it has one) unless
    // timeoutSeconds > 0.
    int runMenuItem(const QString& menuItem, const QString& outputPath, int timeoutSeconds);

    // A request to the program `portName`; the image goes to outputPath, or standard output when
    // it is empty or "-". timeoutMilliseconds NoTimeout: no limit.
    int runMessage(const QString& portName, const QString& message, const QString& userData,
                   const QString& outputPath, int timeoutMilliseconds);

private:
    int fail(const QString& text);
    // output null: standard output.
    bool copyToOutput(int fd, QSaveFile* output, QString& error);

    QTextStream& m_out;
    QTextStream& m_err;
};
