// The built-in caption tables: the captions a description's exposure code indexes, and the
// aperture codes that travel with the f-number captions.
#include <gtest/gtest.h>

#include "tables/ExposureCaptions.h"

TEST(ExposureCaptions, ShutterCaptionsAreIndexedByTheExposureCode) {
    const auto& shutter = BuiltInShutterCaptions();
    ASSERT_EQ(shutter.size(), 55u); // the menu's rows without the end row
    EXPECT_EQ(shutter.front(), "1/8000");
    EXPECT_EQ(shutter[12], "1/500"); // a new description's exposure code
    EXPECT_EQ(FindCaption(shutter, "1/125"), 18);
    EXPECT_EQ(FindCaption(shutter, "N/A"), -1);
    EXPECT_EQ(FindCaption(shutter, ""), -1);
    const auto& body = BodyShutterCaptions();
    EXPECT_EQ(body.size(), 70u);
    EXPECT_EQ(body.front(), "1/8000");
}

TEST(ExposureCaptions, ApertureCaptionsCarryTheBacksApertureCodes) {
    const auto& captions = ApertureCaptions();
    const auto& codes = ApertureCaptionCodes();
    ASSERT_EQ(captions.size(), 40u);
    ASSERT_EQ(codes.size(), captions.size());
    struct Case {
        const char* caption;
        std::uint16_t code;
    };
    for (const Case& c : {Case{"90", 130}, {"22", 89}, {"11", 69}, {"8", 60}, {"5.6", 50}, {"2.8", 30}, {"1.0", 0}}) {
        const int index = FindCaption(captions, c.caption);
        ASSERT_GE(index, 0) << c.caption;
        EXPECT_EQ(codes[static_cast<std::size_t>(index)], c.code) << c.caption;
    }
}
