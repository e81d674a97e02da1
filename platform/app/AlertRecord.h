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
};
