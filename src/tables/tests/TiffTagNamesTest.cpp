#include <map>
#include <string>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "tables/TiffTagNames.h"

namespace {

struct TagCase {
    std::uint16_t tag;
    std::string_view name;
};

TEST(TiffTagNames, LookupNamesFirstRowAndAnswersEmptyForUnlisted) {
    const TagCase cases[] = {
        {36867, "kDateTimeOriginal"}, // not its TIFF/EP twin further down
        {37384, "kLightSource"},      // its twin is the very last row
        {50729, "kDNGAsShowWhiteXY"},
        {254, "kNewSubfile"},
        {330, "kTESubIFD"},
        {284, "kTEPlanarConfiguration"},
        {1, "kCompressionMaker"},
        {25, "kCorrectionDataMaker"},
        {46281, "kTagBurnout"},
        {50458, "kTagThumbnailV3"},
        {9, ""},
        {46278, ""},
        {46280, ""},
        {0, ""},
        {26, ""},
        {65535, ""},
    };
    for (const TagCase& c : cases) {
        EXPECT_EQ(GetTiffTagName(c.tag), c.name) << "tag " << c.tag;
    }
    static_assert(GetTiffTagName(kDateTimeOriginal) == "kDateTimeOriginal");
}

TEST(TiffTagNames, RowsKeepTheirGroupOrderAndOnlyTwoNumbersRepeat) {
    ASSERT_EQ(kTiffTagNames.size(), 175u);
    // First row of each group, at the position the group counts give.
    const std::pair<std::size_t, std::string_view> groupStarts[] = {
        {0, "kNewSubfile"},        {21, "kTagIPTC"},     {26, "kImageSettings"}, {36, "kExposureTime"},
        {92, "kCompressionMaker"}, {116, "kDNGVersion"}, {164, "kTESubIFD"},     {174, "kTELightSource"},
    };
    for (const auto& [position, name] : groupStarts) {
        EXPECT_EQ(kTiffTagNames[position].name, name) << position;
    }
    std::map<std::uint16_t, int> seen;
    for (std::size_t i = 0; i < kTiffTagNames.size(); ++i) {
        EXPECT_EQ(kTiffTagNames[i].isLast, i + 1 == kTiffTagNames.size()) << i;
        ++seen[kTiffTagNames[i].tag];
    }
    std::map<std::uint16_t, int> repeated;
    for (const auto& [tag, count] : seen) {
        if (count > 1) {
            repeated[tag] = count;
        }
    }
    EXPECT_EQ(repeated, (std::map<std::uint16_t, int>{{36867, 2}, {37384, 2}}));
}

// Cross-checks the standard tag numbers against libtiff's own field tables: every row of
// the TIFF, EXIF, DNG and TIFF/EP groups that libtiff knows must carry the number libtiff
// gives the standard name left after the row's prefix.
class TiffTagNumbersAgainstLibtiff : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = ::testing::TempDir() + "tagnames.tif";
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        m_tif = TIFFOpen(m_path.c_str(), "w");
        ASSERT_NE(m_tif, nullptr);
    }
    void TearDown() override {
        if (m_tif != nullptr) {
            TIFFClose(m_tif);
        }
        std::remove(m_path.c_str());
    }
    std::string LibtiffName(std::uint16_t tag) {
        const TIFFField* field = TIFFFieldWithTag(m_tif, tag);
        return field != nullptr ? TIFFFieldName(field) : "";
    }

    std::string m_path;
    TIFF* m_tif = nullptr;
};

std::string StandardName(std::string_view row) {
    // Names that differ from the standard's on purpose.
    static const std::map<std::string_view, std::string> renamed = {
        {"kNewSubfile", "SubfileType"},
        {"kPhotometric", "PhotometricInterpretation"},
        {"kTagPagename", "PageName"},
        {"kTagArtist", "Artist"},
        {"kDNGAsShowWhiteXY", "AsShotWhiteXY"},
        {"kDNGVersion", "DNGVersion"},
        {"kDNGBackwardVersion", "DNGBackwardVersion"},
        {"kDNGPrivateData", "DNGPrivateData"},
        {"kOECF", "OptoelectricConversionFactor"},
    };
    if (auto it = renamed.find(row); it != renamed.end()) {
        return it->second;
    }
    for (std::string_view prefix : {"kDNG", "kTE", "kTag", "k"}) {
        if (row.starts_with(prefix)) {
            return std::string(row.substr(prefix.size()));
        }
    }
    return std::string(row);
}

TEST_F(TiffTagNumbersAgainstLibtiff, TiffDngAndTiffEpRows) {
    int compared = 0;
    for (std::size_t i = 0; i < kTiffTagNames.size(); ++i) {
        const bool tiffGroup = i < 21 || i >= 116;
        if (!tiffGroup) {
            continue;
        }
        const std::string known = LibtiffName(kTiffTagNames[i].tag);
        if (known.empty() || known.starts_with("Tag ")) {
            continue;
        }
        ++compared;
        EXPECT_EQ(known, StandardName(kTiffTagNames[i].name)) << kTiffTagNames[i].name;
    }
    EXPECT_GT(compared, 50);
}

TEST_F(TiffTagNumbersAgainstLibtiff, ExifRows) {
    ASSERT_EQ(TIFFCreateEXIFDirectory(m_tif), 0);
    for (std::size_t i = 36; i < 92; ++i) {
        const std::string known = LibtiffName(kTiffTagNames[i].tag);
        if (kTiffTagNames[i].tag == kInteroperabilityIFDPointer) {
            // libtiff keeps this pointer out of its EXIF field list.
            EXPECT_EQ(kTiffTagNames[i].tag, 40965);
            continue;
        }
        ASSERT_FALSE(known.empty()) << kTiffTagNames[i].name;
        EXPECT_EQ(known, StandardName(kTiffTagNames[i].name)) << kTiffTagNames[i].name;
    }
}

} // namespace
