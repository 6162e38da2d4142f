#include <climits>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/StringConversions.h"
#include "tables/MessageGroups.h"
#include "tables/PlistNames.h"
#include "tables/SharedTexts.h"

namespace {

struct GroupCase {
    std::int32_t id;
    std::string_view name;
};

TEST(MessageGroups, NameForIdIncludingTheSwappedLastRowsAndUnknownIds) {
    const GroupCase cases[] = {
        {0, "Camera"},
        {10, "Q1FirmwareInfo"},
        {11, "Q1FirmwareError"},
        {22, "SenseErrors"},
        {23, "SpecialCharacters"},
        {24, "FilmCurveMenu"},
        {25, "Unknown group!"},
        {-1, "Unknown group!"},
        {INT_MIN, "Unknown group!"},
        {INT_MAX, "Unknown group!"},
    };
    for (const GroupCase& c : cases) {
        EXPECT_EQ(GetMessageGroupName(c.id), c.name) << "id " << c.id;
    }
    EXPECT_EQ(FindMessageGroup(25), nullptr);
    EXPECT_EQ(FindMessageGroup(-1), nullptr);
#ifndef __SANITIZE_ADDRESS__ // the sanitizers' pointer checks are not constant expressions
    static_assert(GetMessageGroupName(23) == "SpecialCharacters");
#endif
}

TEST(MessageGroups, TableOrderIsTheCataloguesAndOnlyTheLastRowEndsTheWalk) {
    std::string names;
    std::set<std::int32_t> ids;
    for (std::size_t i = 0; i < kMessageGroups.size(); ++i) {
        names += std::string(kMessageGroups[i].name) + ",";
        ids.insert(kMessageGroups[i].id);
        EXPECT_EQ(kMessageGroups[i].isLast, i + 1 == kMessageGroups.size()) << i;
        if (i < 23) {
            EXPECT_EQ(kMessageGroups[i].id, static_cast<std::int32_t>(i));
        }
    }
    EXPECT_EQ(names, "Camera,CameraProgress,CaptureError,ColorDeviceErrors,Confirm,CorrPartNames,Devices,"
                     "DeviceStuff,FrameNames,FrameStuff,Q1FirmwareInfo,Q1FirmwareError,ImageStatus,Labels,"
                     "Locations,MiscErrors,ModelSpec,Prefixes,Processing,Scanner,ScannerErrors,"
                     "ScannerProgress,SenseErrors,FilmCurveMenu,SpecialCharacters,");
    EXPECT_EQ(ids.size(), kMessageGroups.size());
    EXPECT_EQ(*ids.begin(), 0);
    EXPECT_EQ(*ids.rbegin(), 24);
}

TEST(SharedTexts, EllipsisAndAdobeRGBName) {
    ASSERT_EQ(kEllipsis.size(), 1u);
    EXPECT_EQ(kEllipsis[0], u'\x2026');
    // The catalogue's text clean-up looks for this very character.
    EXPECT_EQ(ReplaceEllipsis(u"Open" + std::u16string(kEllipsis)), u"Open...");
    EXPECT_EQ(kAdobeRGB1998Name.size(), 16u);
    EXPECT_EQ(kAdobeRGB1998Name, u"adobe rgb (1998)");
    EXPECT_EQ(kAdobeRGB1998NameUtf8, "adobe rgb (1998)");
}

TEST(PlistNames, WideFormsEqualTheirNarrowPartners) {
    const std::pair<std::string_view, std::u16string_view> pairs[] = {
        {kPlistKeyUtf8, kPlistKey},       {kPlistDictUtf8, kPlistDict},       {kPlistArrayUtf8, kPlistArray},
        {kPlistBoolUtf8, kPlistBool},     {kPlistIntegerUtf8, kPlistInteger}, {kPlistRealUtf8, kPlistReal},
        {kPlistStringUtf8, kPlistString}, {kPlistDataUtf8, kPlistData},       {kPlistFalseUtf8, kPlistFalse},
        {kPlistTrueUtf8, kPlistTrue},     {kPlistRootUtf8, kPlistRoot},
    };
    std::string all;
    for (const auto& [narrow, wide] : pairs) {
        all += std::string(narrow) + ",";
        EXPECT_EQ(std::u16string(narrow.begin(), narrow.end()), wide) << narrow;
    }
    EXPECT_EQ(all, "key,dict,array,bool,integer,real,string,data,false,true,plist,");
}

} // namespace
