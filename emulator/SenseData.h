#pragma once

#include <QByteArray>
#include <cstdint>

// Sense data in the fixed format of SCSI-2 (response code 0x70, 18 bytes).
class SenseData {
public:
    enum Key : std::uint8_t {
        NoSense = 0x0,
        RecoveredError = 0x1,
        NotReady = 0x2,
        MediumError = 0x3,
        HardwareError = 0x4,
        IllegalRequest = 0x5,
        UnitAttention = 0x6,
        DataProtect = 0x7,
        BlankCheck = 0x8,
        VendorSpecific = 0x9,
        CopyAborted = 0xA,
        AbortedCommand = 0xB,
        Equal = 0xC,
        VolumeOverflow = 0xD,
        Miscompare = 0xE,
    };

    // Additional sense code and qualifier.
    struct Code {
        std::uint8_t asc;
        std::uint8_t ascq;
    };
    static constexpr Code NoAdditionalSenseInformation{0x00, 0x00};
    static constexpr Code LogicalUnitNotReady{0x04, 0x00};
    static constexpr Code LogicalUnitBecomingReady{0x04, 0x01};
    static constexpr Code ParameterListLengthError{0x1A, 0x00};
    static constexpr Code InvalidCommandOperationCode{0x20, 0x00};
    static constexpr Code LogicalBlockAddressOutOfRange{0x21, 0x00};
    static constexpr Code InvalidFieldInCdb{0x24, 0x00};
    static constexpr Code LogicalUnitNotSupported{0x25, 0x00};
    static constexpr Code InvalidFieldInParameterList{0x26, 0x00};
    static constexpr Code PowerOnResetOccurred{0x29, 0x00};
    static constexpr Code CommandSequenceError{0x2C, 0x00};
    static constexpr Code InternalTargetFailure{0x44, 0x00};
    static constexpr Code ScsiParityError{0x47, 0x00};

    static constexpr std::uint8_t currentErrors = 0x70;
    static constexpr int fixedLength = 18;
    static constexpr int additionalLengthOffset = 7;
    static constexpr int keyOffset = 2;
    static constexpr int ascOffset = 12;
    static constexpr int ascqOffset = 13;
    static constexpr int keySpecificOffset = 15;
    static constexpr int informationOffset = 3;

    SenseData(Key key, Code code);

    // The sense-key specific field pointer of an ILLEGAL REQUEST: the offending byte of the CDB
    // (or of the parameter list) and, when bit is 0-7, the offending bit in it.
    SenseData& pointingAt(bool inCdb, int byte, int bit = -1);
    // The information field (bytes 3-6) with VALID set.
    SenseData& withInformation(std::uint32_t information);
    // End of medium (EOM) and incorrect length (ILI), beside the sense key.
    SenseData& atEndOfMedium();
    SenseData& withIncorrectLength();

    Key key() const { return m_key; }
    Code code() const { return m_code; }
    QByteArray bytes() const;

private:
    Key m_key;
    Code m_code;
    bool m_pointerValid = false;
    bool m_inCdb = false;
    int m_byte = 0;
    int m_bit = -1;
    bool m_informationValid = false;
    std::uint32_t m_information = 0;
    std::uint8_t m_keyFlags = 0;
};
