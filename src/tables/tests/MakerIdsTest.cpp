#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "tables/MakerIds.h"

namespace {

// INQUIRY data with `vendor` in the eight-byte vendor field from byte 8, padded with
// blanks as devices report it.
std::vector<std::uint8_t> Inquiry(std::string_view vendor) {
    std::vector<std::uint8_t> data(36, ' ');
    data[0] = 0x06; // device type: scanner
    std::fill(data.begin() + 8, data.begin() + 16, ' ');
    std::copy(vendor.begin(), vendor.end(), data.begin() + 8);
    return data;
}

struct VendorCase {
    std::string_view text;
    bool accepted;
};

// Only blanks are trimmed, as the core's trim does; other white space is part of the text.
TEST(MakerIds, VendorTextIsTrimmedAndCompared) {
    const VendorCase cases[] = {
        {"leica ", true},     {"QUORAX  ", true}, {"QLVRNS", true},   {"torven", true}, {"  Leica", true},
        {"\tLEICA\r", false}, {"", false},        {"   ", false},     {"LEIC", false},  {"LEICAX", false},
        {"QLVRN", false},     {"ACME", false},    {"QUO RAX", false},
    };
    for (const VendorCase& c : cases) {
        EXPECT_EQ(IsSupportedMakerId(c.text), c.accepted) << '"' << c.text << '"';
    }
}

TEST(MakerIds, InquiryUsesOnlySixVendorBytesFromOffsetEight) {
    // The eighth vendor byte is not part of the compared text.
    EXPECT_TRUE(IsSupportedMakerInquiry(Inquiry("QLVRNSAB")));
    EXPECT_EQ(GetInquiryVendorText(Inquiry("QLVRNSAB")), "QLVRNS");
    EXPECT_TRUE(IsSupportedMakerInquiry(Inquiry("leica")));
    EXPECT_FALSE(IsSupportedMakerInquiry(Inquiry("")));
    EXPECT_FALSE(IsSupportedMakerInquiry(Inquiry("EPSON")));

    // A name placed at byte 0 instead of 8 is not seen.
    std::vector<std::uint8_t> shifted = Inquiry("");
    std::copy_n("LEICA", 5, shifted.begin());
    EXPECT_FALSE(IsSupportedMakerInquiry(shifted));
}

TEST(MakerIds, ShortOrZeroFilledInquiryIsRefusedWithoutReadingPastTheData) {
    const std::vector<std::uint8_t> full = Inquiry("LEICA");
    EXPECT_FALSE(IsSupportedMakerInquiry({}));
    EXPECT_FALSE(IsSupportedMakerInquiry(std::span(full).first(8)));
    // Data that ends inside the vendor field gives what it holds.
    EXPECT_EQ(GetInquiryVendorText(std::span(full).first(11)), "LEI");
    EXPECT_TRUE(IsSupportedMakerInquiry(std::span(full).first(13)));

    // A zero byte ends the text.
    std::vector<std::uint8_t> zeros(36, 0);
    EXPECT_FALSE(IsSupportedMakerInquiry(zeros));
    std::copy_n("LEICA", 5, zeros.begin() + 8);
    EXPECT_TRUE(IsSupportedMakerInquiry(zeros));
    std::copy_n("QUO\0AX", 6, zeros.begin() + 8);
    EXPECT_EQ(GetInquiryVendorText(zeros), "QUO");
    EXPECT_FALSE(IsSupportedMakerInquiry(zeros));
}

} // namespace
