#pragma once

// The ASPI-style SCSI service: the two entry points and the three request blocks the program's SCSI
// layer speaks. This header is the one place that knows the byte layout of the blocks.
//
// Entry points
//
//   GetASPI32SupportInfo()  bits 0-7: number of host adapters (at most 255); bits 8-15: SS_COMP, or
//                           SS_NO_ADAPTERS with a count of 0 when the bus has no adapter, or SS_NO_ASPI
//                           when no SCSI backend could be opened (see AspiLayer for how it is chosen).
//   SendASPI32Command(srb)  takes exactly the host adapter inquiry, get-device-type and execute blocks;
//                           any other SRB_Cmd (and a null block) answers SS_INVALID_SRB, every block
//                           SS_NO_ASPI when no backend could be opened. The answer is also stored in
//                           the block's SRB_Status.
//
// Host adapter inquiry (SC_HA_INQUIRY): answered at once. SS_COMP with the adapter's manager id,
// identifier (NUL-padded texts of 16 bytes), SCSI id, residual support, largest transfer and number
// of targets; SS_INVALID_HA for an adapter that does not exist.
//
// Get device type (SC_GET_DEV_TYPE): answered at once. SS_COMP with SRB_DeviceType for a device that
// answers selection at (adapter, target, lun), SS_NO_DEVICE for an empty address, SS_INVALID_HA.
//
// Execute (SC_EXEC_SCSI_CMD): checked at once, then completed asynchronously.
//   Refused synchronously (the answer and SRB_Status carry the reason, the post routine is not called):
//     SS_INVALID_HA     no such adapter
//     SS_INVALID_SRB    SRB_CDBLen not 6, 10, 12 or 16; SRB_SenseLen above the sense area; a flag bit
//                       other than SRB_POSTING, SRB_ENABLE_RESIDUAL_COUNT, SRB_DIR_IN, SRB_DIR_OUT;
//                       both direction bits; data (SRB_BufLen > 0) without a direction bit or without
//                       a buffer; SRB_POSTING without a post routine
//     SS_BUFFER_TO_BIG  SRB_BufLen above the adapter's largest transfer
//     SS_ASPI_IS_BUSY   the service is being shut down or its backend replaced
//   Accepted: the answer is SS_PENDING and SRB_Status reads SS_PENDING. The request is queued to the
//   one worker thread of the service, which runs requests one at a time in the order they came. On
//   completion the worker fills SRB_HaStat, SRB_TargStat, SenseArea (SRB_SenseLen bytes: the sense
//   data returned with a check condition, zeros otherwise) and, when SRB_ENABLE_RESIDUAL_COUNT is set,
//   SRB_BufLen = the residual count (bytes requested minus bytes moved); SRB_Status is written last,
//   then the post routine is called exactly once, on the worker thread, with no lock held. Without
//   SRB_POSTING the caller polls SRB_Status with an acquire load (std::atomic_ref) until it is no
//   longer SS_PENDING. The block and its buffer must stay untouched until then.
//
//   How an accepted request completes:
//     SS_COMP       the request reached the bus. SRB_HaStat is HASTAT_OK and SRB_TargStat the target's
//                   status (0 good, 2 check condition with sense in SenseArea, 8 busy, ...), or
//                   SRB_HaStat is HASTAT_SEL_TO (nothing answered selection at the address) with
//                   SRB_TargStat 0.
//     SS_ERR        the adapter itself failed (SRB_HaStat non-zero): transfer errors (HASTAT_DO_DU),
//                   a device that vanished while the request was under way (HASTAT_BUS_FREE), a
//                   request that ran out of time (HASTAT_COMMAND_TIMEOUT), a bus reset, ...
//     SS_ABORTED    the request was dropped: the service was shut down or its backend replaced
//                   before the request ran, or the kernel aborted it.
//
// Layout on 64-bit platforms: the published blocks hold 32-bit pointers. Here SRB_BufPointer and
// SRB_PostProc are native pointers (8 bytes on x86-64); every other field keeps its published order
// and width and the blocks stay packed. So on x86-64 the execute block is 100 bytes: from
// SRB_SenseLen on every field lies 4 bytes further than in the 92-byte 32-bit block, and from
// SRB_Rsvd2 on 8 bytes further (CDBByte at 56, SenseArea at 72). On a 32-bit platform the layout is
// the published one (CDBByte at 48, SenseArea at 64, 92 bytes). Callers use sizeof and the field
// names, never offsets of their own.

#include <cstddef>
#include <cstdint>

// SRB_Cmd: the request block kinds.
inline constexpr std::uint8_t SC_HA_INQUIRY = 0x00;
inline constexpr std::uint8_t SC_GET_DEV_TYPE = 0x01;
inline constexpr std::uint8_t SC_EXEC_SCSI_CMD = 0x02;
inline constexpr std::uint8_t SC_ABORT_SRB = 0x03;
inline constexpr std::uint8_t SC_RESET_DEV = 0x04;
inline constexpr std::uint8_t SC_SET_HA_PARMS = 0x05;
inline constexpr std::uint8_t SC_GET_DISK_INFO = 0x06;
inline constexpr std::uint8_t SC_RESCAN_SCSI_BUS = 0x07;
inline constexpr std::uint8_t SC_GETSET_TIMEOUTS = 0x08;

// SRB_Status and the answers of the entry points.
inline constexpr std::uint8_t SS_PENDING = 0x00;
inline constexpr std::uint8_t SS_COMP = 0x01;
inline constexpr std::uint8_t SS_ABORTED = 0x02;
inline constexpr std::uint8_t SS_ABORT_FAIL = 0x03;
inline constexpr std::uint8_t SS_ERR = 0x04;
inline constexpr std::uint8_t SS_INVALID_CMD = 0x80;
inline constexpr std::uint8_t SS_INVALID_HA = 0x81;
inline constexpr std::uint8_t SS_NO_DEVICE = 0x82;
inline constexpr std::uint8_t SS_INVALID_SRB = 0xE0;
inline constexpr std::uint8_t SS_OLD_MANAGER = 0xE1;
inline constexpr std::uint8_t SS_BUFFER_ALIGN = 0xE1;
inline constexpr std::uint8_t SS_ILLEGAL_MODE = 0xE2;
inline constexpr std::uint8_t SS_NO_ASPI = 0xE3;
inline constexpr std::uint8_t SS_FAILED_INIT = 0xE4;
inline constexpr std::uint8_t SS_ASPI_IS_BUSY = 0xE5;
inline constexpr std::uint8_t SS_BUFFER_TO_BIG = 0xE6;
inline constexpr std::uint8_t SS_MISMATCHED_COMPONENTS = 0xE7;
inline constexpr std::uint8_t SS_NO_ADAPTERS = 0xE8;
inline constexpr std::uint8_t SS_INSUFFICIENT_RESOURCES = 0xE9;
inline constexpr std::uint8_t SS_ASPI_IS_SHUTDOWN = 0xEA;
inline constexpr std::uint8_t SS_BAD_INSTALL = 0xEB;

// SRB_HaStat: host adapter statuses.
inline constexpr std::uint8_t HASTAT_OK = 0x00;
inline constexpr std::uint8_t HASTAT_TIMEOUT = 0x09;         // timed out while waiting to be processed
inline constexpr std::uint8_t HASTAT_COMMAND_TIMEOUT = 0x0B; // timed out while being processed
inline constexpr std::uint8_t HASTAT_MESSAGE_REJECT = 0x0D;
inline constexpr std::uint8_t HASTAT_BUS_RESET = 0x0E;
inline constexpr std::uint8_t HASTAT_PARITY_ERROR = 0x0F;
inline constexpr std::uint8_t HASTAT_REQUEST_SENSE_FAILED = 0x10;
inline constexpr std::uint8_t HASTAT_SEL_TO = 0x11; // selection time-out: nothing at the address
inline constexpr std::uint8_t HASTAT_DO_DU = 0x12;  // data overrun or underrun
inline constexpr std::uint8_t HASTAT_BUS_FREE = 0x13;
inline constexpr std::uint8_t HASTAT_PHASE_ERR = 0x14;

// SRB_Flags.
inline constexpr std::uint8_t SRB_POSTING = 0x01;
inline constexpr std::uint8_t SRB_ENABLE_RESIDUAL_COUNT = 0x04;
inline constexpr std::uint8_t SRB_DIR_IN = 0x08;
inline constexpr std::uint8_t SRB_DIR_OUT = 0x10;

// HA_Residual, bit 1 of the byte at HA_Max_Targets - 1.
inline constexpr std::uint8_t HA_RESIDUAL_MASK = 0x02;

// Sense bytes the execute block returns; the sense area holds two more.
inline constexpr std::size_t SENSE_LEN = 26;
inline constexpr std::size_t ASPI_CDB_LEN = 16;
inline constexpr std::size_t ASPI_NAME_LEN = 16;

// The completion routine of an execute request: no arguments.
using AspiPostProc = void (*)();

#pragma pack(push, 1)

struct SRB_HAInquiry {
    std::uint8_t SRB_Cmd; // SC_HA_INQUIRY
    std::uint8_t SRB_Status;
    std::uint8_t SRB_HaId; // adapter number
    std::uint8_t SRB_Flags;
    std::uint32_t SRB_Hdr_Rsvd;
    std::uint8_t HA_Count;   // number of host adapters
    std::uint8_t HA_SCSI_ID; // the adapter's own SCSI id
    char HA_ManagerId[ASPI_NAME_LEN];
    char HA_Identifier[ASPI_NAME_LEN];
    std::uint16_t HA_Alignement; // buffer alignment mask; 0: any byte
    std::uint8_t HA_Reserved1 : 1;
    std::uint8_t HA_Residual : 1; // residual byte counts are reported
    std::uint8_t HA_Reserved2 : 6;
    std::uint8_t HA_Max_Targets;
    std::uint32_t HA_Max_Trans_Len;
    std::uint8_t HA_Unique_Rsvd[8];
    std::uint16_t HA_Rsvd1;
};

struct SRB_GDEVBlock {
    std::uint8_t SRB_Cmd; // SC_GET_DEV_TYPE
    std::uint8_t SRB_Status;
    std::uint8_t SRB_HaId;
    std::uint8_t SRB_Flags;
    std::uint32_t SRB_Hdr_Rsvd;
    std::uint8_t SRB_Target;
    std::uint8_t SRB_Lun;
    std::uint8_t SRB_DeviceType; // peripheral device type, on SS_COMP
    std::uint8_t SRB_Rsvd1;
};

struct SRB_ExecSCSICmd {
    std::uint8_t SRB_Cmd; // SC_EXEC_SCSI_CMD
    std::uint8_t SRB_Status;
    std::uint8_t SRB_HaId;
    std::uint8_t SRB_Flags;
    std::uint32_t SRB_Hdr_Rsvd;
    std::uint8_t SRB_Target;
    std::uint8_t SRB_Lun;
    std::uint16_t SRB_Rsvd1;
    std::uint32_t SRB_BufLen; // bytes to move; the residual count after completion
    std::uint8_t* SRB_BufPointer;
    std::uint8_t SRB_SenseLen; // sense bytes wanted in SenseArea
    std::uint8_t SRB_CDBLen;
    std::uint8_t SRB_HaStat;
    std::uint8_t SRB_TargStat;
    AspiPostProc SRB_PostProc;
    std::uint8_t SRB_Rsvd2[20];
    std::uint8_t CDBByte[ASPI_CDB_LEN];
    std::uint8_t SenseArea[SENSE_LEN + 2];
};

#pragma pack(pop)

static_assert(sizeof(SRB_HAInquiry) == 60);
static_assert(offsetof(SRB_HAInquiry, SRB_Cmd) == 0);
static_assert(offsetof(SRB_HAInquiry, SRB_Status) == 1);
static_assert(offsetof(SRB_HAInquiry, SRB_HaId) == 2);
static_assert(offsetof(SRB_HAInquiry, SRB_Flags) == 3);
static_assert(offsetof(SRB_HAInquiry, SRB_Hdr_Rsvd) == 4);
static_assert(offsetof(SRB_HAInquiry, HA_Count) == 8);
static_assert(offsetof(SRB_HAInquiry, HA_SCSI_ID) == 9);
static_assert(offsetof(SRB_HAInquiry, HA_ManagerId) == 10);
static_assert(offsetof(SRB_HAInquiry, HA_Identifier) == 26);
static_assert(offsetof(SRB_HAInquiry, HA_Alignement) == 42);
// The residual bits share byte 44 (bit fields have no offset of their own).
static_assert(offsetof(SRB_HAInquiry, HA_Max_Targets) == 45);
static_assert(offsetof(SRB_HAInquiry, HA_Max_Trans_Len) == 46);
static_assert(offsetof(SRB_HAInquiry, HA_Unique_Rsvd) == 50);
static_assert(offsetof(SRB_HAInquiry, HA_Rsvd1) == 58);

static_assert(sizeof(SRB_GDEVBlock) == 12);
static_assert(offsetof(SRB_GDEVBlock, SRB_Cmd) == 0);
static_assert(offsetof(SRB_GDEVBlock, SRB_Status) == 1);
static_assert(offsetof(SRB_GDEVBlock, SRB_HaId) == 2);
static_assert(offsetof(SRB_GDEVBlock, SRB_Flags) == 3);
static_assert(offsetof(SRB_GDEVBlock, SRB_Hdr_Rsvd) == 4);
static_assert(offsetof(SRB_GDEVBlock, SRB_Target) == 8);
static_assert(offsetof(SRB_GDEVBlock, SRB_Lun) == 9);
static_assert(offsetof(SRB_GDEVBlock, SRB_DeviceType) == 10);
static_assert(offsetof(SRB_GDEVBlock, SRB_Rsvd1) == 11);

static_assert(sizeof(AspiPostProc) == sizeof(void*));
// How far the fields after SRB_BufPointer and after SRB_PostProc lie beyond their 32-bit places.
inline constexpr std::size_t ASPI_POINTER_GROWTH = sizeof(void*) - 4;
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Cmd) == 0);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Status) == 1);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_HaId) == 2);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Flags) == 3);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Hdr_Rsvd) == 4);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Target) == 8);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Lun) == 9);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Rsvd1) == 10);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufLen) == 12);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufPointer) == 16);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_SenseLen) == 20 + ASPI_POINTER_GROWTH);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_CDBLen) == 21 + ASPI_POINTER_GROWTH);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_HaStat) == 22 + ASPI_POINTER_GROWTH);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_TargStat) == 23 + ASPI_POINTER_GROWTH);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_PostProc) == 24 + ASPI_POINTER_GROWTH);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Rsvd2) == 28 + 2 * ASPI_POINTER_GROWTH);
static_assert(offsetof(SRB_ExecSCSICmd, CDBByte) == 48 + 2 * ASPI_POINTER_GROWTH);
static_assert(offsetof(SRB_ExecSCSICmd, SenseArea) == 64 + 2 * ASPI_POINTER_GROWTH);
static_assert(sizeof(SRB_ExecSCSICmd) == 92 + 2 * ASPI_POINTER_GROWTH);
#if defined(__x86_64__)
static_assert(sizeof(SRB_ExecSCSICmd) == 100);
#endif

// See the top of this file.
std::uint32_t GetASPI32SupportInfo();
std::uint32_t SendASPI32Command(void* srb);
