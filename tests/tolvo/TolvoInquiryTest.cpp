// The 96-byte inquiry record read through its named fields, from a record laid out by hand.

#include "drivers/tolvo/TolvoInquiry.h"

#include <gtest/gtest.h>
#include <cstring>

namespace {

using I = TolvoInquiry;

// A record as an ARCUS II with its adapter switched on would send it.
TolvoInquiry arcusRecord()
{
    TolvoInquiry r;
    // b points into the record itself, so what is written through it is what get() and text() read
    // later.
    std::uint8_t* b = r.data();
    // The low five bits hold the device type and the top three the qualifier, so 0x06 reads as
    // type 6 and qualifier 0.
    b[0] = 0x06;                               // scanner
    // The major number is in the high four bits and the minor in the low four. The two digits
    // differ, so a swap would show.
    b[1] = 0x21;                               // SCSI firmware 2.1
    b[2] = 0x13;                               // scanner firmware 1.3
    // This length counts the bytes that follow byte 4: 5 + 91 = 96, the whole record.
    b[4] = 91;                                 // additional length
    std::memcpy(b + 8, "AGFA    ", 8);
    // The texts are padded with blanks to the full width of their fields and copied without a
    // closing zero, so each one ends exactly where the next field begins.
    std::memcpy(b + 16, "ARCUS II        ", 16);
    std::memcpy(b + 32, "1.04", 4);
    std::memcpy(b + 36, "ARCUS II 600 DPI    ", 20);
    b[56] = 0x03;                              // 1 % and 5 % steps
    b[57] = 0x4F;                              // line art, halftone, grey, colour, one pass
    b[58] = 0x0C;                              // twelve patterns, no download
    b[59] = 0xC1;                              // sensor moves, inch and pixel units
    b[60] = 0x04;                              // bed size code
    // Two different counts share this byte. Reading the halves the wrong way round would give 14
    // exposure steps and 4 contrast settings.
    b[61] = 0xE4;                              // 4 exposure steps (bits 0-3), 14 contrast (4-7)
    b[62] = 0x12;
    b[63] = 0x60;                              // adapter fitted and on
    b[64] = 0x01;                              // expanded resolution
    b[65] = 0x03;                              // shadow/highlight and midtone
    // The gamma range does not start at the half byte: 0x63 shifted right by 5 is 3, while the
    // high four bits taken together would be 6.
    b[66] = 0x63;                              // 256 and 1024 entry tables, gamma range 3
    b[69] = 0x81;                              // sequencing 1, no three-pass colour
    b[71] = 0x01;                              // second mode page
    // This value and the next differ, so reading one byte in place of its neighbour fails the
    // test.
    b[72] = 9;                                 // expanded contrast selection
    b[73] = 14;                                // expanded exposure selection
    // Two of the three depths are set, so the 10 bit field has to read 0 while the others read 1.
    b[74] = 0x05;                              // 4 and 12 bits
    b[75] = 0x05;                              // offset option, recalibration can be disabled
    return r;
}

TEST(TolvoInquiryTest, FieldsReadFromTheirBytesAndBits)
{
    const TolvoInquiry r = arcusRecord();
    // The values are read while the table is built and compared afterwards, so one wrong field
    // does not hide the others, and the name tells which one failed. Fields expected to be 0
    // matter as much as the rest: they catch a mask that takes in a neighbouring bit that is set.
    const struct {
        const char* name;
        int value;
        int expected;
    } fields[] = {
        {"peri_device_type", r.get(I::peri_device_type), 6},
        {"peri_qualifier", r.get(I::peri_qualifier), 0},
        {"scsi_firmware_version_major", r.get(I::scsi_firmware_version_major), 2},
        {"scsi_firmware_version_minor", r.get(I::scsi_firmware_version_minor), 1},
        {"scanner_firmware_version_major", r.get(I::scanner_firmware_version_major), 1},
        {"scanner_firmware_version_minor", r.get(I::scanner_firmware_version_minor), 3},
        {"add_lenght", r.get(I::add_lenght), 91},
        {"can_do_1_percent_res_steps", r.get(I::can_do_1_percent_res_steps), 1},
        {"can_do_5_percent_res_steps", r.get(I::can_do_5_percent_res_steps), 1},
        {"can_do_lineart", r.get(I::can_do_lineart), 1},
        {"can_do_halftone", r.get(I::can_do_halftone), 1},
        {"can_do_multi_bit", r.get(I::can_do_multi_bit), 1},
        {"can_do_color", r.get(I::can_do_color), 1},
        {"transparent_only", r.get(I::transparent_only), 0},
        {"can_do_one_pass", r.get(I::can_do_one_pass), 1},
        {"no_halftone_pattern", r.get(I::no_halftone_pattern), 12},
        {"can_download_halftone", r.get(I::can_download_halftone), 0},
        {"scanner_does_sensor_movement", r.get(I::scanner_does_sensor_movement), 1},
        {"can_do_adf", r.get(I::can_do_adf), 0},
        {"accepts_inch_units", r.get(I::accepts_inch_units), 1},
        {"accepts_pixel_units", r.get(I::accepts_pixel_units), 1},
        {"bed_size", r.get(I::bed_size), 4},
        {"no_exposure_time_settings", r.get(I::no_exposure_time_settings), 4},
        {"no_contrast_settings", r.get(I::no_contrast_settings), 14},
        {"scanner_model", r.get(I::scanner_model), 0x12},
        {"has_adf", r.get(I::has_adf), 0},
        {"uses_trans_adapt", r.get(I::uses_trans_adapt), 1},
        {"has_trans_adapt", r.get(I::has_trans_adapt), 1},
        {"expanded_resolution", r.get(I::expanded_resolution), 1},
        {"can_do_shadow_highlight", r.get(I::can_do_shadow_highlight), 1},
        {"can_do_midtone", r.get(I::can_do_midtone), 1},
        {"lut_256_supported", r.get(I::lut_256_supported), 1},
        {"lut_1024_supported", r.get(I::lut_1024_supported), 1},
        {"lut_4096_supported", r.get(I::lut_4096_supported), 0},
        {"gamma_value_range", r.get(I::gamma_value_range), 3},
        {"color_data_sequencing", r.get(I::color_data_sequencing), 1},
        {"can_not_do_three_pass", r.get(I::can_not_do_three_pass), 1},
        {"can_do_mode_select_1", r.get(I::can_do_mode_select_1), 1},
        {"expanded_contrast_selection", r.get(I::expanded_contrast_selection), 9},
        {"expanded_exposure_selection", r.get(I::expanded_exposure_selection), 14},
        {"can_do_4bit", r.get(I::can_do_4bit), 1},
        {"can_do_10bit", r.get(I::can_do_10bit), 0},
        {"can_do_12bit", r.get(I::can_do_12bit), 1},
        {"can_do_offset_option", r.get(I::can_do_offset_option), 1},
        {"can_disable_gamma_adjustment", r.get(I::can_disable_gamma_adjustment), 0},
        {"can_disable_recalibration", r.get(I::can_disable_recalibration), 1},
    };
    for (const auto& f : fields)
        EXPECT_EQ(f.value, f.expected) << f.name;
    // text() returns the whole field with its blanks, and QByteArray compares the length too.
    // Trimming is left to the caller.
    EXPECT_EQ(r.text(I::vendor_id), QByteArray("AGFA    "));
    EXPECT_EQ(r.text(I::product_id), QByteArray("ARCUS II        "));
    EXPECT_EQ(r.text(I::vendor_string), QByteArray("ARCUS II 600 DPI    "));
}

TEST(TolvoInquiryTest, BitsAreWrittenWithinTheirFieldAndCutRecordsReadZero)
{
    TolvoInquiry r = arcusRecord();
    r.set(I::uses_trans_adapt, 0);
    // 0x60 has bits 5 and 6 set. Clearing bit 5 leaves 0x40, so the adapter still counts as fitted
    // but no longer as in use.
    EXPECT_EQ(r.data()[63], 0x40) << "only bit 5 of byte 63 changes";
    r.set(I::no_contrast_settings, 0x1F);
    // 0x1F does not fit into four bits. 0xF remains and lands in bits 4 to 7, and the exposure
    // count 4 in the low half must survive: 0xE4 becomes 0xF4.
    EXPECT_EQ(r.data()[61], 0xF4) << "a value is cut to its field";

    // The second argument is the number of characters to keep, so the four blanks after the name
    // go.
    r.cutText(I::vendor_id, 4);
    EXPECT_EQ(r.text(I::vendor_id), QByteArray("AGFA"));
    // The field has 8 bytes, at 8 to 15. A cut at index 8 would fall on byte 16, the first letter
    // of the product name, which is why that byte is checked next.
    r.cutText(I::vendor_id, 8); // outside the field: nothing
    EXPECT_EQ(r.data()[16], 'A');

    // A scanner that sent only the standard head has no capabilities.
    r.keepReceived(36);
    // Bytes 0 to 35 are kept. The colour bit in byte 57 and the bed size in byte 60 lie beyond
    // them and read 0, while the product name in bytes 16 to 31 is still whole.
    EXPECT_EQ(r.get(I::can_do_color), 0);
    EXPECT_EQ(r.get(I::bed_size), 0);
    EXPECT_EQ(r.text(I::product_id), QByteArray("ARCUS II        "));
    // A negative count keeps nothing. The record does not become shorter: it still has its full
    // length, all zeros.
    r.keepReceived(-5);
    EXPECT_EQ(r.bytes(), QByteArray(TolvoInquiry::length, '\0'));
}

} // namespace
