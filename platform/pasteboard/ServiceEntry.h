#pragma once

#include <QString>
#include <QStringList>

// One entry of a service description file: a menu item that other programs offer, and what choosing
// it sends to the program that serves it.
struct ServiceEntry {
    QString menuItem;        // the menu entry text, "PictorinOS/Letter-Fax Line Art"
    QString portName;        // the serving program's name
    QString message;         // what it is asked to do, "scanSelection"
    QString userData;        // handed to the program with the message, "0" ... "5"
    QStringList sendTypes;   // what the caller hands over; none for a scan
    QStringList returnTypes; // what comes back, "NSTIFFPboardType"
    int timeout = 0;         // milliseconds a caller should wait; 0 when the entry names none

    bool operator==(const ServiceEntry&) const = default;
};
