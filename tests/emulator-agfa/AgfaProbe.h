#pragma once

#include "app/scsi/SCSIScannerGeneral.h"

#include <QByteArray>
#include <cstdint>

// A driver-side view of an AGFA-family scanner for the tests: the family's commands built byte by
// byte from its command set, sent through the real ASPI layer. Waits of the repeat rule are
// counted, not slept; BUSY and UNIT ATTENTION come back as the scanner gives them, not tried again.
class AgfaProbe : public SCSIScannerGeneral {
public:
    AgfaProbe() { setRetriesEnabled(false); }

    // DEFINE WINDOW PARAMETERS (0x04), MODE SELECT (0x15) and the second mode page (0x16): the
    // list length in byte 4, the list out.
    int defineWindow(const QByteArray& block) { return sendList(0x04, block); }
    int modeSelect(const QByteArray& page) { return sendList(0x15, page); }
    int modeSelectSecond(const QByteArray& page) { return sendList(0x16, page); }
    // SET ACCESSORY (0x10) and SCAN (0x1B): the byte in byte 4, no data.
    int setAccessory(std::uint8_t accessory) { return byteCommand(0x10, accessory); }
    int scan(std::uint8_t flags) { return byteCommand(0x1B, flags); }
    // GET BUFFER STATUS (0x0F), 6 bytes: the status byte.
    int bufferStatus(void* buffer, int length = 6);
    // READ (0x08) of `lines` lines into a buffer of `length` bytes: bytes moved, or the negated status.
    int read(void* buffer, int lines, int length);
    int inquiryBytes(void* buffer, int length);
    // Any CDB as given.
    int raw(const QByteArray& cdb, int direction = SR_DMA_WR, void* data = nullptr, int length = 0);
    // The sense that came back with the last command (18 bytes).
    QByteArray lastSense() const;

    // The buffer status read: bytes a line and lines.
    struct Status {
        int result = -1;
        int bytesPerLine = 0;
        int lines = 0;
    };
    Status status();
    int sleeps() const { return m_sleeps; }

protected:
    void sleepOneSecond() override { ++m_sleeps; }

private:
    int sendList(std::uint8_t opcode, const QByteArray& list);
    int byteCommand(std::uint8_t opcode, std::uint8_t value);

    int m_sleeps = 0;
};
