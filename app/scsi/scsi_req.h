#pragma once

// The request record a SCSIScannerGeneral object rebuilds for every command, with the three views
// of its command descriptor block. Bit fields are numbered from the least significant bit of their
// byte (the compiler allocates them from bit 0 up on every platform we build for; the asserts
// below and the tests hold it to that). The logical unit bits of byte 1 stay 0: the logical unit
// travels in the ASPI block.

#include <cstddef>
#include <cstdint>

// Six-byte CDB (group 0).
struct scsi_cdb6 {
    std::uint8_t c6_opcode;
    std::uint8_t c6_lba_high : 5; // address bits 20-16, or command bits
    std::uint8_t c6_lun : 3;
    std::uint8_t c6_lba_mid; // byte 2: address bits 15-8, or parameters
    std::uint8_t c6_lba_low; // byte 3: address bits 7-0, or parameters
    std::uint8_t c6_len;     // transfer or allocation length
    std::uint8_t c6_ctrl;    // control byte
};

// Ten-byte CDB (groups 1 and 2).
struct scsi_cdb10 {
    std::uint8_t c10_opcode;
    std::uint8_t c10_reladr : 1;
    std::uint8_t c10_rsvd1 : 2;
    std::uint8_t c10_fua : 1;
    std::uint8_t c10_dpo : 1;
    std::uint8_t c10_lun : 3;
    std::uint8_t c10_lba[4]; // bytes 2-5, most significant first
    std::uint8_t c10_rsvd6;
    std::uint8_t c10_len_high; // byte 7: transfer length bits 15-8
    std::uint8_t c10_len_low;  // byte 8: transfer length bits 7-0
    std::uint8_t c10_ctrl;
};

// Twelve-byte CDB (group 5).
struct scsi_cdb12 {
    std::uint8_t c12_opcode;
    std::uint8_t c12_reladr : 1;
    std::uint8_t c12_rsvd1 : 2;
    std::uint8_t c12_fua : 1;
    std::uint8_t c12_dpo : 1;
    std::uint8_t c12_lun : 3;
    std::uint8_t c12_param[10]; // bytes 2-11
};

inline constexpr std::size_t SCSI_CDB_MAX = 12;
// Sense bytes kept with every request (the ASPI block returns that many).
inline constexpr std::size_t SCSI_ESENSE_LEN = 26;

// The CDB of a request, seen through whichever view its length calls for. Builders write through
// one view; the ASPI block is filled from the raw bytes.
union scsi_cdb {
    scsi_cdb6 cdb_6;
    scsi_cdb10 cdb_10;
    scsi_cdb12 cdb_12;
    std::uint8_t bytes[SCSI_CDB_MAX];
};

static_assert(sizeof(scsi_cdb6) == 6);
static_assert(sizeof(scsi_cdb10) == 10);
static_assert(sizeof(scsi_cdb12) == 12);
static_assert(sizeof(scsi_cdb) == SCSI_CDB_MAX);

// sr_dma_dir: which way the data goes.
inline constexpr int SR_DMA_RD = 0; // from the device
inline constexpr int SR_DMA_WR = 1; // to the device; the generic commands without data use it too

struct scsi_req {
    scsi_cdb sr_cdb;
    int sr_dma_dir;              // SR_DMA_WR or SR_DMA_RD
    std::uint8_t* sr_addr;       // the caller's data buffer; may be null when sr_dma_max is 0
    int sr_dma_max;              // bytes to move
    int sr_ioto;                 // time-out in seconds (kept for the caller; ASPI is not given it)
    int sr_io_status;            // after execution: the host adapter status, 0x11 selection time-out
    std::uint8_t sr_scsi_status; // after execution: the target's status byte
    std::uint8_t sr_esense[SCSI_ESENSE_LEN]; // sense data returned with the command
    int sr_dma_xfr;                          // bytes moved; only set by adapters that report residual counts
    std::uint8_t sr_cdb_length;              // not used by SCSIScannerGeneral (stays 0)
};
