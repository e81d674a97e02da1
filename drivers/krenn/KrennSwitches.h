#pragma once

#include <QString>

// The driver's switches: texts of the main bundle's string table "KrennHsd", read afresh at each
// use. A key without a text stands for itself, which gives the default behaviour.
class KrennSwitches {
public:
    KrennSwitches() = delete;

    static constexpr const char* table = "KrennHsd";

    // The text of a key, or the key itself.
    static QString text(const QString& key);
    // Whether the text of a key is "Yes".
    static bool isYes(const QString& key);

    // The prefix the inquiry vendor identification must begin with ("UMAX").
    static QString vendorPrefix();
    // Treat a scanner with full inquiry data like an older model.
    static bool newLikeOld();
    static bool usePreviewMode();
    static bool dontUseGetStatus();
    // The lamp's delay after a scan in milliseconds (0 by default; negative texts give 0).
    static unsigned int lampBackDelay();

    // The main bundle's table "SCSI": the largest transfer of one command in bytes (65535 by
    // default; the caller decides what a value of 0 or less means), and whether the scanner's
    // memory may be used beyond it ("NoMemoryLimit" = "Yes").
    static constexpr const char* scsiTable = "SCSI";
    static constexpr int defaultMaxTransfer = 65535;
    static int maxTransferLenght();
    static bool noMemoryLimit();

    // The integer a text stands for: leading white space, a sign, digits; 0 without digits.
    static int intValue(const QString& text);
};
