#pragma once

#include <QString>

// What one alert panel showed, as the alert test hook records it.
struct AlertRecord {
    QString title;
    QString message;
    QString defaultButton;
    QString alternateButton;
    QString otherButton;
    bool critical = false;
    // The line under the message that says which file or device and why; may be empty.
    QString informativeText;

    // The message and the informative text as one text, for logs and replies to other programs.
    QString fullText() const
    {
        return informativeText.isEmpty() ? message : message + QLatin1Char('\n') + informativeText;
    }
};
