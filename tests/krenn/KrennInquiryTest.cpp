// The big-endian helpers and the inquiry record's fields.
#include "drivers/krenn/KrennInquiry.h"

#include "drivers/krenn/KrennBytes.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(KrennBytes, ReadAndWriteBigEndian)
{
    // The last byte has its top bit set, so a helper that sign-extended it would spill ones into
    // the higher bytes and fail the four-byte read.
    const std::uint8_t bytes[] = {0x12, 0x34, 0x56, 0xF8};
    EXPECT_EQ(CHARS2SHORT(bytes), 0x1234);
    EXPECT_EQ(CHARS2SINT(bytes), 0x123456);
    EXPECT_EQ(CHARS2INT(bytes), 0x123456F8);

    // The fifth byte is a sentinel: it must still be 0xAA afterwards, which shows that INT2CHARS
    // writes exactly four bytes.
    std::uint8_t out[5] = {0, 0, 0, 0, 0xAA};
    INT2CHARS(0x0102FEFF, out);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), 5), QByteArray::fromHex("0102feffaa"));
    SHORT2CHARS(0x1ABCD, out); // only the low 16 bits
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), 2), QByteArray::fromHex("abcd"));
}

TEST(KrennInquiry, FieldsByMaskShiftAndOffset)
{
    using I = KrennInquiry;
    KrennInquiry inquiry;
    std::uint8_t* d = inquiry.data();
    d[1] = 0x9A;   // 1001 1010: RBM, reserved 0, cbhs 3, lamp 0, adapter fitted, no feeder
    d[97] = 0x1C;  // no_shadow, RMIF, RIF
    d[105] = 0x88; // HDA with size 8
    d[109] = 0x61; // sequence 3, ordering 1
    // Multi-byte numbers are stored high byte first, so 00 01 00 00 reads as 0x10000, and the pair
    // 00 3B below as 59.
    d[110] = 0x00, d[111] = 0x01, d[112] = 0x00, d[113] = 0x00;
    d[146] = 0x00, d[147] = 0x3B;
    struct {
        I::Bits field;
        int value;
    } bits[] = {
        {I::has_adf, 0},
        {I::has_trans_adapt, 1},
        {I::lamp_status, 0},
        {I::cbhs, 3},
        {I::reserved, 0},
        {I::RBM, 1},
        {I::RIF, 1},
        {I::RMIF, 1},
        {I::no_shadow, 1},
        {I::double_res, 0},
        {I::HDA, 1},
        {I::HDA_size, 8},
        {I::color_ordering, 1},
        {I::color_sequence, 3},
    };
    for (const auto& b : bits)
        EXPECT_EQ(inquiry.get(b.field), b.value) << "byte " << b.field.byte << " shift " << b.field.shift;
    EXPECT_EQ(inquiry.get(I::max_memory), 0x10000);
    EXPECT_EQ(inquiry.get(I::win_descriptor_len), 59);

    // Setting a field keeps its neighbours and cuts the value to the field's width.
    inquiry.set(I::cbhs, 0x5); // 101b → 01b
    // Only bits 3 and 4 change, from 11 to 01: 1001 1010 becomes 1000 1010.
    EXPECT_EQ(d[1], 0x8A);
    inquiry.set(I::color_ordering, 2);
    EXPECT_EQ(d[109], 0x62);
    inquiry.set(I::max_width, 850);
    // 850 is 0x0352, split high byte first over the two bytes.
    EXPECT_EQ(d[118], 0x03);
    EXPECT_EQ(d[119], 0x52);
}

TEST(KrennInquiry, ReadsZeroBeyondWhatArrived)
{
    KrennInquiry inquiry;
    // With every byte 0xFF beforehand, a zero read later can only come from keepReceived.
    std::fill(inquiry.data(), inquiry.data() + KrennInquiry::length, 0xFF);
    inquiry.keepReceived(36);
    // Byte 0 lies within the 36 kept bytes; the field is its low five bits, so 0xFF gives 0x1F.
    EXPECT_EQ(inquiry.get(KrennInquiry::peri_device_type), 0x1F);
    EXPECT_EQ(inquiry.get(KrennInquiry::color_mode), 0);
    EXPECT_EQ(inquiry.get(KrennInquiry::win_descriptor_len), 0);
    EXPECT_EQ(inquiry.bytes().mid(36), QByteArray(KrennInquiry::length - 36, '\0'));
    // A negative count keeps nothing, so even the first 36 bytes become zero.
    inquiry.keepReceived(-1);
    EXPECT_EQ(inquiry.bytes(), QByteArray(KrennInquiry::length, '\0'));
}

TEST(KrennInquiry, TextsEndAtTheirCut)
{
    KrennInquiry inquiry;
    // The 28 bytes fill three adjoining fields without a terminator: 8 for the vendor, 16 for the
    // product, 4 for the revision.
    std::memcpy(inquiry.data() + 8, "UMAX    Astra 1200S     V1.0", 28);
    EXPECT_EQ(inquiry.text(KrennInquiry::vendor_id), QByteArray("UMAX    "));
    inquiry.cutText(KrennInquiry::vendor_id, 4);
    EXPECT_EQ(inquiry.text(KrennInquiry::vendor_id), QByteArray("UMAX"));
    inquiry.cutText(KrennInquiry::product_id, 16); // outside the field: nothing happens
    EXPECT_EQ(inquiry.text(KrennInquiry::product_id), QByteArray("Astra 1200S     "));
    // Offset 16 of the product would be the first revision byte, so an intact "V1.0" shows the
    // refused cut did not spill over.
    EXPECT_EQ(inquiry.text(KrennInquiry::revision_level), QByteArray("V1.0"));
}
