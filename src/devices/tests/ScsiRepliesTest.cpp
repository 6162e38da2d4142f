#include <gtest/gtest.h>

#include <vector>

#include "devices/ScsiReplies.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ScsiReplies, SenseCodesOfFixedAndDescriptorSense) {
    struct Case {
        Bytes sense;
        std::uint32_t code;
    };
    const Case cases[] = {
        {{0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x24, 0x00}, 0x0524},
        {{0x72, 0x05, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x0524},
        {{0xF0, 0x00, 0x09, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x02, 0x00}, 0x0902}, // valid bit set
        {{0x71, 0x00, 0x39, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0xF0}, 0x09F0},       // deferred, key in low bits
        {{0x70, 0x00, 0x06, 0, 0, 0, 0, 0x00, 0, 0, 0, 0, 0x29}, 0x0600},       // ASC beyond the length
        {{0x70, 0x00, 0x02}, 0x0200},                                           // short: key only
        {{0x73, 0x0B, 0x47}, 0x0B47},
        {{0x70, 0x00}, 0},
        {{0x00, 0x05, 0x24, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24}, 0}, // unknown format
        {{}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SenseCodeFromSense(c.sense.data(), c.sense.size()), c.code) << std::hex << c.code;
}

TEST(ScsiReplies, InquiryTextsReadOnlyWhatArrived) {
    Bytes data(36, ' ');
    const char* text = "QUORAX  Sindral 4000    1.20";
    for (int i = 0; i < 28; ++i)
        data[8 + i] = static_cast<std::uint8_t>(text[i]);
    data[20] = 0x01;
    EXPECT_EQ(InquiryDeviceName(data.data(), data.size()), "QUORAX   Sind?al 4000     1.20");
    const SInquiryText cut = ReadInquiryText(data.data(), 11);
    EXPECT_EQ(cut.vendor, "QUO");
    EXPECT_EQ(cut.product, "");
    EXPECT_EQ(ReadInquiryText(data.data(), 34).revision, "1.");
    EXPECT_EQ(InquiryDeviceName(nullptr, 40), "  ");
}

} // namespace
