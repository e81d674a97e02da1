#pragma once

#include "app/scsi/SCSIScannerGeneral.h"

#include <QByteArray>

// A driver-side view of a UMAX-family scanner for the tests: the scan commands built byte by byte
// as the scanner family defines them, sent through the real ASPI layer. Waits of the repeat rule
// are counted, not slept; BUSY and UNIT ATTENTION come back as the scanner gives them, not tried
// again.
class UmaxProbe : public SCSIScannerGeneral {
public:
    UmaxProbe() { setRetriesEnabled(false); }
    // SET WINDOW with the parameter list (the generic 10-byte send form).
    int setWindow(const QByteArray& list);
    // SCAN of window 0; preview sets control bit 7.
    int scan(bool preview = false);
    // SCAN with a window list of its own.
    int scanWindows(const QByteArray& ids);
    // READ (10) of image data (or another data type), 24-bit length in bytes 6-8; bytes moved.
    int read(void* buffer, int length, std::uint8_t dataType = 0);
    // INQUIRY with the allocation length; bytes received.
    int inquiryBytes(void* buffer, int length);
    // GET DATA BUFFER STATUS; bytes received.
    int bufferStatus(void* buffer, int length, bool wait = false);
    // OBJECT POSITION, carriage home.
    int objectPosition();
    // Any CDB as given, write form.
    int raw(const QByteArray& cdb, int direction = SR_DMA_WR, void* data = nullptr, int length = 0);
    // A REQUEST SENSE of 18 bytes on the bus, even with automatic sense on.
    QByteArray pollSense();
    // The sense that came back with the last command.
    QByteArray lastSense() const;
    int sleeps() const { return m_sleeps; }

protected:
    void sleepOneSecond() override { ++m_sleeps; }

private:
    int m_sleeps = 0;
};
