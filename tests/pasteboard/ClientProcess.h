#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs the real pictorin-service client (bin/pictorin-service beside the test folder) while this
// program's event loop goes on, so that a bridge in this program can answer it.
class ClientProcess {
public:
    struct Result {
        bool finished = false; // false: it could not start, crashed or was stopped after `limitMs`
        int exitCode = -1;
        QByteArray out;
        QString err;
    };

    static QString clientPath();

    // environment: the process's own when empty.
    static Result run(const QStringList& arguments, const QProcessEnvironment& environment = {},
                      int limitMs = defaultLimitMs);

    // A limit no passing run comes near; a hung run fails the test instead of stalling it.
    static constexpr int defaultLimitMs = 120000;
};
