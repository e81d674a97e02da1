#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>

// The 96-byte inquiry data of the AGFA-family scanners. Bit fields are numbered from the least
// significant bit of their byte; numbers are big-endian. Fields are read through the descriptors
// below (inquiry.get(TolvoInquiry::can_do_color)), named as the scanner's documentation names
// them. Bytes the scanner did not send read as zero: keepReceived() clears them.
class TolvoInquiry {
public:
    static constexpr int length = 96;

    // A bit field of one byte: its lowest bit and its width.
    struct Bits {
        int byte;
        int shift;
        int width;
        constexpr std::uint8_t mask() const { return std::uint8_t((1u << width) - 1u); }
    };
    // A run of bytes (identification texts, reserved areas); one-byte numbers are runs of one.
    struct Range {
        int offset;
        int size;
    };

    static constexpr Bits peri_device_type{0, 0, 5};
    static constexpr Bits peri_qualifier{0, 5, 3};
    static constexpr Bits scsi_firmware_version_minor{1, 0, 4};
    static constexpr Bits scsi_firmware_version_major{1, 4, 4};
    static constexpr Bits scanner_firmware_version_minor{2, 0, 4};
    static constexpr Bits scanner_firmware_version_major{2, 4, 4};
    static constexpr Range respose_data_format{3, 1};
    static constexpr Range add_lenght{4, 1};
    static constexpr Range reserved0{5, 2};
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
    static constexpr Range vendor_string{36, 20};

    // Resolution steps.
    static constexpr Bits can_do_1_percent_res_steps{56, 0, 1};
    static constexpr Bits can_do_5_percent_res_steps{56, 1, 1};
    static constexpr Bits reserved1{56, 2, 6};
    // Modes.
    static constexpr Bits can_do_lineart{57, 0, 1};
    static constexpr Bits can_do_halftone{57, 1, 1};
    static constexpr Bits can_do_multi_bit{57, 2, 1};
    static constexpr Bits can_do_color{57, 3, 1};
    static constexpr Bits reserved3{57, 4, 1};
    static constexpr Bits transparent_only{57, 5, 1};
    static constexpr Bits can_do_one_pass{57, 6, 1};
    static constexpr Bits reserved2{57, 7, 1};
    static constexpr Bits no_halftone_pattern{58, 0, 7};
    static constexpr Bits can_download_halftone{58, 7, 1};
    static constexpr Bits scanner_does_sensor_movement{59, 0, 1};
    static constexpr Bits scanner_does_paper_movement{59, 1, 1};
    static constexpr Bits can_do_adf{59, 2, 1};
    static constexpr Bits reserved4{59, 3, 1};
    static constexpr Bits comprssion_by_huffman_code{59, 4, 1};
    static constexpr Bits compession_by_read_code{59, 5, 1};
    static constexpr Bits accepts_inch_units{59, 6, 1};
    static constexpr Bits accepts_pixel_units{59, 7, 1};
    static constexpr Range bed_size{60, 1};
    // The number of exposure time and contrast settings: exposure in the low nibble, contrast in
    // the high one, in the order the record lists them.
    static constexpr Bits no_exposure_time_settings{61, 0, 4};
    static constexpr Bits no_contrast_settings{61, 4, 4};
    static constexpr Range scanner_model{62, 1};
    // Accessories.
    static constexpr Bits unit_supports_adf{63, 0, 1};
    static constexpr Bits can_de_select_adf{63, 1, 1};
    static constexpr Bits has_adf{63, 2, 1};
    static constexpr Bits adf_ready{63, 3, 1};
    static constexpr Bits uses_adf{63, 4, 1};
    static constexpr Bits uses_trans_adapt{63, 5, 1};
    static constexpr Bits has_trans_adapt{63, 6, 1};
    static constexpr Bits reserved5{63, 7, 1};
    static constexpr Bits expanded_resolution{64, 0, 1};
    static constexpr Bits reserved6{64, 1, 7};
    static constexpr Bits can_do_shadow_highlight{65, 0, 1};
    static constexpr Bits can_do_midtone{65, 1, 1};
    static constexpr Bits reserved7{65, 2, 6};
    static constexpr Bits lut_256_supported{66, 0, 1};
    static constexpr Bits lut_1024_supported{66, 1, 1};
    static constexpr Bits lut_4096_supported{66, 2, 1};
    static constexpr Bits lut_65536_supported{66, 3, 1};
    static constexpr Bits reserved8{66, 4, 1};
    static constexpr Bits gamma_value_range{66, 5, 3};
    static constexpr Range fast_color_prescan{67, 1};
    static constexpr Range reserved9{68, 1};
    static constexpr Bits color_data_sequencing{69, 0, 7};
    static constexpr Bits can_not_do_three_pass{69, 7, 1};
    static constexpr Range reserved10{70, 1};
    static constexpr Bits can_do_mode_select_1{71, 0, 1};
    static constexpr Bits reserved11{71, 1, 7};
    static constexpr Range expanded_contrast_selection{72, 1};
    static constexpr Range expanded_exposure_selection{73, 1};
    static constexpr Bits can_do_4bit{74, 0, 1};
    static constexpr Bits can_do_10bit{74, 1, 1};
    static constexpr Bits can_do_12bit{74, 2, 1};
    static constexpr Bits can_do_16bit{74, 3, 1};
    static constexpr Bits reseved12{74, 4, 4};
    static constexpr Bits can_do_offset_option{75, 0, 1};
    static constexpr Bits can_disable_gamma_adjustment{75, 1, 1};
    static constexpr Bits can_disable_recalibration{75, 2, 1};
    static constexpr Bits reserved13{75, 3, 5};
    static constexpr Range reserved14{76, 19};
    static constexpr Range reserved15{95, 1};

    TolvoInquiry();

    int get(Bits field) const;
    void set(Bits field, int value); // cut to the field's width
    // A one-byte field (bed_size, scanner_model ...); 0 for a longer range.
    int get(Range field) const;
    void set(Range field, int value);
    // The bytes of a range up to the first zero byte.
    QByteArray text(Range field) const;
    // Writes a terminating zero byte at position `at` of the range; nothing outside it.
    void cutText(Range field, int at);

    void clear();
    // Clears every byte from `received` on (all of them for 0 or less).
    void keepReceived(int received);

    std::uint8_t* data() { return m_bytes.data(); }
    const std::uint8_t* data() const { return m_bytes.data(); }
    QByteArray bytes() const;

private:
    std::array<std::uint8_t, length> m_bytes{};
};
