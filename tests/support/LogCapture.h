#pragma once

#include <QStringList>
#include <QtMessageHandler>

// Collects the console lines (qDebug ... qWarning) written while it lives, from any thread.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    // The lines joined with line feeds.
    QString text() const { return lines().join(QLatin1Char('\n')); }
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QtMessageHandler m_previous;
};
