#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>

// The scanner's inquiry data: the 36-byte standard head and the vendor part up to byte 147.
// Bit fields are numbered from the least significant bit of their byte; 2-, 3- and 4-byte
// numbers are big-endian. Fields are read and written through the descriptors below
// (inquiry.get(KrennInquiry::max_xres)), which are named as the scanner's documentation names
// them.
//
// Bytes the scanner did not send read as zero: the record is cleared before every INQUIRY and
// keepReceived() clears whatever lies past the bytes that arrived. Older models deliver 36 or 96
// bytes; the driver then completes the capability part from its model table. Some newer models
// have a longer record (up to byte 157 here: line arrangement and CCD line distance), which the
// driver asks for when the additional length (byte 4) announces it.
class KrennInquiry {
public:
    static constexpr int length = 148;
    static constexpr int extendedLength = 158;

    // A bit field of one byte: its lowest bit and its width in bits.
    struct Bits {
        int byte;
        int shift;
        int width;
        constexpr std::uint8_t mask() const { return std::uint8_t((1u << width) - 1u); } // before shifting
    };
    // A big-endian number of 1 to 4 bytes.
    struct Number {
        int offset;
        int size;
    };
    // A run of bytes (identification texts, reserved areas).
    struct Range {
        int offset;
        int size;
    };

    // Byte 0: device type (6 scanner, 3 processor) and qualifier.
    static constexpr Bits peri_device_type{0, 0, 5};
    static constexpr Bits peri_qualifier{0, 5, 3};
    // Byte 1: what is fitted.
    static constexpr Bits has_adf{1, 0, 1};
    static constexpr Bits has_trans_adapt{1, 1, 1};
    static constexpr Bits lamp_status{1, 2, 1};
    static constexpr Bits cbhs{1, 3, 2}; // range code of brightness, contrast, highlight, shadow
    static constexpr Bits reserved{1, 5, 2};
    static constexpr Bits RBM{1, 7, 1};
    static constexpr Bits ansi_version{2, 0, 3};
    static constexpr Bits ecma_version{2, 3, 3};
    static constexpr Bits iso_version{2, 6, 2};
    static constexpr Bits response_data_format{3, 0, 4};
    static constexpr Bits reserved1{3, 4, 2};
    static constexpr Bits tmiop{3, 6, 1};
    static constexpr Bits aenc{3, 7, 1};
    static constexpr Number add_lenght{4, 1};
    static constexpr Number reserved2{5, 2};
    static constexpr Bits sft_re{7, 0, 1};
    static constexpr Bits cmd_que{7, 1, 1};
    static constexpr Bits R{7, 2, 1};
    static constexpr Bits linked{7, 3, 1};
    static constexpr Bits sync{7, 4, 1};
    static constexpr Bits wbus16{7, 5, 1};
    static constexpr Bits wbus32{7, 6, 1};
    static constexpr Bits rel_adr{7, 7, 1};
    static constexpr Range vendor_id{8, 8};
    static constexpr Range product_id{16, 16};
    static constexpr Range revision_level{32, 4};

    // The vendor part.
    static constexpr Bits quality_calibration{36, 0, 1};
    static constexpr Bits fast_preview{36, 1, 1};
    static constexpr Bits shadow{36, 2, 1};
    static constexpr Bits reselection_phase{36, 3, 1};
    static constexpr Bits lamp_intensity_ctrl{36, 4, 1};
    static constexpr Bits reserved3{36, 5, 3};
    static constexpr Number sh_unit{37, 1};
    static constexpr Number sh_max{38, 2};
    // Scan speed codes, one byte each.
    static constexpr Number sh_lineart_prim_min{40, 1};
    static constexpr Number sh_lineart_ext_min{41, 1};
    static constexpr Number sh_gray_prim_min{42, 1};
    static constexpr Number sh_gray_ext_min{43, 1};
    static constexpr Number sh_lineart_prim{44, 1};
    static constexpr Number sh_lineart_ext{45, 1};
    static constexpr Number sh_gray_prim{46, 1};
    static constexpr Number sh_gray_ext{47, 1};
    static constexpr Number sh_r_prim{48, 1};
    static constexpr Number sh_r_ext{49, 1};
    static constexpr Number sh_g_prim{50, 1};
    static constexpr Number sh_g_ext{51, 1};
    static constexpr Number sh_b_prim{52, 1};
    static constexpr Number sh_b_ext{53, 1};
    static constexpr Number reserved4{54, 2};
    static constexpr Range scsi_reserved{56, 40};

    // Byte 96: colour passes and the modes offered.
    static constexpr Bits three_pass_color{96, 0, 1};
    static constexpr Bits single_pass_color{96, 1, 1};
    static constexpr Bits lineart_mode{96, 2, 1};
    static constexpr Bits halftone_mode{96, 3, 1};
    static constexpr Bits gray_mode{96, 4, 1};
    static constexpr Bits color_mode{96, 5, 1};
    static constexpr Bits can_trans_adapt{96, 6, 1};
    static constexpr Bits can_adf{96, 7, 1};
    // Byte 97: image options.
    static constexpr Bits double_res{97, 0, 1};
    static constexpr Bits high_byte_first{97, 1, 1};
    static constexpr Bits RIF{97, 2, 1};  // reverse image
    static constexpr Bits RMIF{97, 3, 1}; // reverse image by mode
    static constexpr Bits no_shadow{97, 4, 1};
    static constexpr Bits batch_scan{97, 5, 1};
    static constexpr Bits reserved5{97, 6, 2};
    static constexpr Number reserved6{98, 2};
    // Byte 100: gamma.
    static constexpr Bits GL{100, 0, 2};
    static constexpr Bits reserved7{100, 2, 3};
    static constexpr Bits GDT{100, 5, 1};
    static constexpr Bits X{100, 6, 1};
    static constexpr Bits GDA{100, 7, 1};
    static constexpr Number reserved8{101, 1};
    // Byte 102: gamma input bits, byte 104: gamma output bits (bit 0 8-bit ... bit 7 15-bit).
    static constexpr Bits GIB_8bit{102, 0, 1};
    static constexpr Bits GIB_9bit{102, 1, 1};
    static constexpr Bits GIB_10bit{102, 2, 1};
    static constexpr Bits GIB_11bit{102, 3, 1};
    static constexpr Bits GIB_12bit{102, 4, 1};
    static constexpr Bits GIB_13bit{102, 5, 1};
    static constexpr Bits GIB_14bit{102, 6, 1};
    static constexpr Bits GIB_15bit{102, 7, 1};
    static constexpr Number reserved9{103, 1};
    static constexpr Bits GOB_8bit{104, 0, 1};
    static constexpr Bits GOB_9bit{104, 1, 1};
    static constexpr Bits GOB_10bit{104, 2, 1};
    static constexpr Bits GOB_11bit{104, 3, 1};
    static constexpr Bits GOB_12bit{104, 4, 1};
    static constexpr Bits GOB_13bit{104, 5, 1};
    static constexpr Bits GOB_14bit{104, 6, 1};
    static constexpr Bits GOB_15bit{104, 7, 1};
    // Byte 105: halftone download and its size; 106: the halftone patterns.
    static constexpr Bits HDA_size{105, 0, 7};
    static constexpr Bits HDA{105, 7, 1};
    static constexpr Bits halftone2x2{106, 0, 1};
    static constexpr Bits halftone4x4{106, 1, 1};
    static constexpr Bits halftone6x6{106, 2, 1};
    static constexpr Bits halftone8x8{106, 3, 1};
    static constexpr Bits reserved11{106, 4, 1};
    static constexpr Bits halftone12x12{106, 5, 1};
    static constexpr Bits reserved10{106, 6, 2};
    static constexpr Number reserved12{107, 2};
    // One-pass colour: the orderings the scanner offers (bit 0 pixel, 1 line, 2 plane, 3 line
    // with CCD distance) and, for line order, the sequence of the colours (0 red, green, blue).
    static constexpr Bits color_ordering{109, 0, 5};
    static constexpr Bits color_sequence{109, 5, 3};
    static constexpr int pixelOrdering = 0x01;
    static constexpr int lineOrdering = 0x02;
    static constexpr int planeOrdering = 0x04;
    static constexpr int lineDistanceOrdering = 0x08;
    static constexpr Number max_memory{110, 4}; // bytes
    static constexpr Number reserved13{114, 1};
    // Resolutions in hundreds of dpi, sizes and positions in 1/100 inch.
    static constexpr Number max_optical_res{115, 1};
    static constexpr Number max_xres{116, 1};
    static constexpr Number max_yres{117, 1};
    static constexpr Number max_width{118, 2};
    static constexpr Number max_height{120, 2};
    static constexpr Number ta_xpos{122, 2};
    static constexpr Number ta_ypos{124, 2};
    static constexpr Number ta_max_width{126, 2};
    static constexpr Number ta_max_height{128, 2};
    static constexpr Number reserved14{130, 4};
    static constexpr Number dor_xpos{134, 2};
    static constexpr Number dor_ypos{136, 2};
    static constexpr Number dor_width{138, 2};
    static constexpr Number dor_height{140, 2};
    static constexpr Number reserved15{142, 1};
    static constexpr Number last_calib_lamp_density{143, 1};
    static constexpr Number reserved16{144, 1};
    static constexpr Number max_lamp_warmup_time{145, 1}; // seconds
    static constexpr Number win_descriptor_len{146, 2};

    // The longer record.
    static constexpr Number optical_res_residue{148, 1};
    static constexpr Number x_res_residue{149, 1};
    static constexpr Number y_res_residue{150, 1};
    static constexpr Number analog_gamma{151, 1};
    static constexpr Number reserved17{152, 2};
    static constexpr Number max_calib_lines{154, 1};
    static constexpr Number fb_line_arrangement{155, 1}; // which CCD colour row leads, line order
    static constexpr Number adf_line_arrangement{156, 1};
    static constexpr Number ccd_line_distance{157, 1}; // lines of the optical resolution

    // The end of the standard head, and of the part older models send.
    static constexpr int standardLength = 36;
    static constexpr int olderLength = 96;

    KrennInquiry();

    int get(Bits field) const;
    void set(Bits field, int value); // the value is cut to the field's width
    int get(Number field) const;
    void set(Number field, int value);
    // The bytes of a range up to the first zero byte.
    QByteArray text(Range field) const;
    // Writes a terminating zero byte at position `at` of the range (cutting a name in place);
    // nothing when `at` lies outside the range.
    void cutText(Range field, int at);

    void clear();
    // Clears every byte from `received` on (all of them when it is 0 or less).
    void keepReceived(int received);
    // The bytes of the record the scanner says it has: additional length + 5, at most
    // extendedLength.
    int announcedLength() const;

    // extendedLength bytes.
    std::uint8_t* data() { return m_bytes.data(); }
    const std::uint8_t* data() const { return m_bytes.data(); }
    // The 148-byte record, and the whole buffer with the longer record's bytes.
    QByteArray bytes() const;
    QByteArray extendedBytes() const;

private:
    std::array<std::uint8_t, extendedLength> m_bytes{};
};
