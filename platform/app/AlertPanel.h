#pragma once

#include "platform/app/AlertRecord.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <functional>

// Which button closed an alert panel.
enum AlertReturn : int {
    AlertDefaultReturn = 1,
    AlertAlternateReturn = 0,
    AlertOtherReturn = -1,
    AlertErrorReturn = -2, // the panel could not be shown, or a test script had no answer left
};

// A modal alert with a title, a message and up to three buttons. Buttons whose title is empty are
// not shown; should all three be empty, an "OK" default button is shown so that the panel can
// always be dismissed. The default button answers Return; closing the panel without a button
// (Escape) answers the alternate button when there is one, or the only button shown.
//
// Tests install a hook (see AlertScript) that answers every alert instead of showing it.
class AlertPanel {
public:
    using TestHook = std::function<int(const AlertRecord&)>;

    static int run(const QString& title, const QString& message, const QString& defaultButton = {},
                   const QString& alternateButton = {}, const QString& otherButton = {});
    // The same with a warning icon.
    static int runCritical(const QString& title, const QString& message, const QString& defaultButton = {},
                           const QString& alternateButton = {}, const QString& otherButton = {});

    // A warning with a second, smaller text under the message: the file or device concerned and
    // the reason (for example "Can't initialize ASPI-Driver !" over what is wrong with the bus).
    static int runInformative(const QString& title, const QString& message, const QString& informativeText,
                              const QString& defaultButton = {}, const QString& alternateButton = {},
                              const QString& otherButton = {});

    // Fills a message format in the style the program's texts use: %@ (any value as text), %s,
    // %d, %i, %u, %x, %X, %o, %c, %f, %e, %g with the usual flags, width and precision (%.3f,
    // %5d), and %% for a percent sign. Values are only ever inserted as text, never read as
    // formats. A conversion without a value left, or one not understood, stays as written.
    static QString formatMessage(const QString& format, const QVariantList& values);

    // Every alert, shown or answered by a hook, is counted and the last few are kept, so that an
    // operation can tell what it showed the user (a service request that failed at an alert).
    static quint64 shownAlertCount();
    // The alerts after the first `count` ones, oldest first; only the last few are kept.
    static QList<AlertRecord> alertsShownSince(quint64 count);
    static constexpr int KeptAlerts = 8;

    // While a hook is installed no panel is shown: each alert is recorded and the hook's answer
    // is returned. Answers the hook installed before, so that hooks can be nested.
    static TestHook setTestHook(TestHook hook);
    static bool hasTestHook();
    // Alerts recorded while a hook was installed, oldest first.
    static QList<AlertRecord> recordedAlerts();
    static void clearRecordedAlerts();

private:
    static int show(const AlertRecord& alert);
};
