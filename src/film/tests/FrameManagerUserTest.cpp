#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "film/tests/FrameFolderTest.h"

#include "core/AppState.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "film/Holder.h"
#include "film/tests/FakeFrameScanner.h"

namespace {

using FrameManagerUserTest = FrameFolderTest;

const CFrame* FrameManagerUserFrameWithId(const CFrameManager& manager, int id) {
    for (const auto& frame : manager.GetFrames())
        if (frame->fFrame == id)
            return frame.get();
    return nullptr;
}

// A user frame of type 1 (usable on models 1 and 2) with the type's default maps.
void AddTypeOneFrame(CFrameManager& manager, int id, const std::string& name) {
    manager.AddCustomFrame(id, 1, 0.0f, 6.333f, 6.333f, 6.344f, 6.344f, 6.45f, name, 0, 0);
}

// The entries of one holder code in list order, as (aperture number, aperture frame).
std::vector<std::pair<int, int>> HolderEntries(const CFrameManager& manager, std::uint16_t code) {
    std::vector<std::pair<int, int>> entries;
    for (const auto& holder : manager.GetHolders())
        if (holder->fHolderID == code)
            entries.emplace_back(holder->fApertureNo, holder->fAperture);
    return entries;
}

std::vector<std::int32_t> UserIds(const std::vector<CFrameManager::SFrameListEntry>& list) {
    std::vector<std::int32_t> ids;
    for (const auto& entry : list)
        if (entry.id >= 100)
            ids.push_back(entry.id);
    return ids;
}

} // namespace

TEST_F(FrameManagerUserTest, FreeIdsCountEveryEntryBelowTheCandidate) {
    struct FrameCase {
        std::vector<int> ids;
        int expected;
    };
    for (const FrameCase& c : std::vector<FrameCase>{{{}, 100}, {{100, 101, 103}, 102}, {{101}, 100}}) {
        CFrameManager manager(spec);
        FakeFrameScanner model1(1);
        manager.SetScanner(&model1);
        for (int id : c.ids)
            AddTypeOneFrame(manager, id, "F");
        EXPECT_EQ(manager.GetFreeFrameID(), c.expected) << c.ids.size();
    }

    struct HolderCase {
        std::vector<std::uint16_t> codes;
        std::uint16_t expected;
    };
    const std::vector<HolderCase> holderCases{
        {{2048, 2049}, 2050},
        {{2048, 2048, 2048, 2050}, 2052}, // every aperture entry counts
        {{2048, 4096, 4097}, 2049},       // codes from 4096 are not taken for new holders
        {{}, 2048},
    };
    for (const HolderCase& c : holderCases) {
        CFrameManager manager(spec);
        std::uint8_t apertureNo = 0;
        for (std::uint16_t code : c.codes)
            manager.SetHolderAperture(code, apertureNo++, false, 100, 100, 0.0f, 1);
        EXPECT_EQ(manager.GetFreeHolderID(), c.expected) << c.codes.size();
    }
}

TEST_F(FrameManagerUserTest, CustomFrameTakesWidthSlotAndLengthFromTheType) {
    struct Case {
        int model;
        int ccd;
        int variant;
        int type;
        float yOffset;
        float width;
        float height;
        float widths[4]; // 6k0m, 6k1m, 8k0m, 8k1m
        float offset;
        float storedHeight;
    };
    const std::vector<Case> cases{
        // Models 1 and 3 have a longest film of 28 cm in class 0 and 7 cm in class 2.
        {1, 0, 0, 2, 0.0f, 5.0f, 10.0f, {9.499f, 6.333f, 6.344f, 6.344f}, 0.0f, 10.0f},
        {1, 1, 0, 2, 0.0f, 5.0f, 10.0f, {6.333f, 6.333f, 11.278f, 6.344f}, 0.0f, 10.0f},
        {1, 1, 1, 2, 0.0f, 5.0f, 10.0f, {6.333f, 6.333f, 6.344f, 9.95f}, 0.0f, 10.0f},
        // Type 28 keeps the given width on a variant-1 scanner and is moved up 2 cm.
        {3, 0, 1, 28, 5.0f, 5.5f, 4.0f, {6.333f, 5.5f, 6.344f, 6.344f}, 3.0f, 4.0f},
        // Moved up 3 cm it would start 2 cm before the film: it loses those 2 cm.
        {3, 0, 1, 28, 1.0f, 5.5f, 9.0f, {6.333f, 5.5f, 6.344f, 6.344f}, 0.0f, 7.0f},
        // Type 5 takes its type's 6k width into the variant-1 slot, not the given one.
        {3, 0, 1, 5, 0.0f, 5.5f, 9.0f, {6.333f, 9.499f, 6.344f, 6.344f}, 0.0f, 9.0f},
        // No type frame: width 0 in the slot, nothing to measure the length against.
        {1, 0, 0, 99, 1.0f, 5.5f, 40.0f, {0.0f, 6.333f, 6.344f, 6.344f}, 1.0f, 40.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " type " << c.type << " y " << c.yOffset);
        CFrameManager manager(spec);
        FakeFrameScanner scanner(c.model);
        scanner.ccd = c.ccd;
        scanner.widthVariant = c.variant;
        manager.SetScanner(&scanner);
        manager.ClearMenuStale();
        const std::int32_t id = manager.SetCustomFrame(-1, c.type, c.yOffset, c.width, c.height, "Mine");
        ASSERT_EQ(id, 100);
        const CFrame* frame = FrameManagerUserFrameWithId(manager, 100);
        ASSERT_NE(frame, nullptr);
        EXPECT_FLOAT_EQ(frame->fWidth6k0m, c.widths[0]);
        EXPECT_FLOAT_EQ(frame->fWidth6k1m, c.widths[1]);
        EXPECT_FLOAT_EQ(frame->fWidth8k0m, c.widths[2]);
        EXPECT_FLOAT_EQ(frame->fWidth8k1m, c.widths[3]);
        EXPECT_FLOAT_EQ(frame->fYOffset, c.offset);
        EXPECT_FLOAT_EQ(frame->fHeight, c.storedHeight);
        EXPECT_EQ(frame->fModel, c.type);
        EXPECT_EQ(frame->fModelMap, manager.GetDefaultModelMap(c.type));
        EXPECT_EQ(frame->fMenuMap, frame->fModelMap);
        EXPECT_EQ(frame->fOwnType, c.type == 5);
        EXPECT_EQ(frame->fFrameClass, c.type == 28 ? 2 : 0);
        EXPECT_EQ(frame->fName, "Mine");
        EXPECT_TRUE(manager.IsMenuStale());
    }
}

TEST_F(FrameManagerUserTest, CustomFrameIsChangedInPlaceAndNeedsNoScanner) {
    CFrameManager manager(spec);
    const std::size_t standardCount = manager.GetFrames().size();
    // Without a scanner the longest film is unknown: the frame keeps its height.
    ASSERT_EQ(manager.SetCustomFrame(-1, 2, 0.0f, 5.0f, 10.0f, "First"), 100);
    EXPECT_FLOAT_EQ(FrameManagerUserFrameWithId(manager, 100)->fHeight, 10.0f);
    EXPECT_FLOAT_EQ(FrameManagerUserFrameWithId(manager, 100)->fWidth6k0m, 9.499f);

    FakeFrameScanner model1(1);
    manager.SetScanner(&model1);
    manager.ClearMenuStale();
    EXPECT_EQ(manager.SetCustomFrame(100, 1, 2.0f, 5.0f, 6.0f, "Second"), 100);
    EXPECT_EQ(manager.GetFrames().size(), standardCount + 1);
    EXPECT_EQ(FrameManagerUserFrameWithId(manager, 100)->fName, "Second");
    EXPECT_EQ(FrameManagerUserFrameWithId(manager, 100)->fModel, 1);
    EXPECT_FLOAT_EQ(FrameManagerUserFrameWithId(manager, 100)->fYOffset, 2.0f);
    EXPECT_FALSE(manager.IsMenuStale());

    EXPECT_EQ(manager.SetCustomFrame(99, 1, 0.0f, 5.0f, 6.0f, "Standard"), -1);
    EXPECT_EQ(manager.GetFrames().size(), standardCount + 1);
}

TEST_F(FrameManagerUserTest, CopyNeedsAUsableSource) {
    CFrameManager manager(spec);
    FakeFrameScanner model1(1);
    manager.SetScanner(&model1);
    const std::size_t standardCount = manager.GetFrames().size();

    ASSERT_TRUE(manager.CopyCustomFrame(100, 2, "Copy of 6x9"));
    const CFrame* copy = FrameManagerUserFrameWithId(manager, 100);
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->fWidth8k0m, 11.278f);
    EXPECT_FLOAT_EQ(copy->fWidth8k1m, 9.95f);
    EXPECT_FLOAT_EQ(copy->fHeight, 12.6f);
    EXPECT_EQ(copy->fModel, 2);
    EXPECT_EQ(copy->fModelMap, 0x43u); // the fixed map of type 2
    EXPECT_EQ(copy->fMenuMap, 0x43u);
    EXPECT_EQ(copy->fGroupID, -1);
    EXPECT_EQ(manager.GetFrames().size(), standardCount + 1);

    // Copying onto an existing user frame changes it in place.
    ASSERT_TRUE(manager.CopyCustomFrame(100, 3, "Copy of 6x7"));
    EXPECT_FLOAT_EQ(FrameManagerUserFrameWithId(manager, 100)->fHeight, 7.8f);
    EXPECT_EQ(manager.GetFrames().size(), standardCount + 1);

    // Frame 44 suits no model 1, 77 does not exist, 50 is no user id: nothing is made.
    manager.ClearMenuStale();
    EXPECT_FALSE(manager.CopyCustomFrame(101, 44, "From unusable"));
    EXPECT_FALSE(manager.CopyCustomFrame(101, 77, "From missing"));
    EXPECT_FALSE(manager.CopyCustomFrame(50, 2, "Standard id"));
    EXPECT_EQ(manager.GetFrames().size(), standardCount + 1);
    EXPECT_EQ(FrameManagerUserFrameWithId(manager, 101), nullptr);
    EXPECT_FALSE(manager.IsMenuStale());
}

TEST_F(FrameManagerUserTest, SplitHolderRenumbersItsPartsAndKeepsGroupsDerived) {
    constexpr std::uint16_t kAnyModel = 0x6FFF;
    std::uint16_t code = 0;
    {
        CFrameManager manager(spec);
        FakeFrameScanner model1(1);
        manager.SetScanner(&model1);
        AddTypeOneFrame(manager, 100, "Strip");
        for (int part = 1; part <= 3; ++part)
            AddTypeOneFrame(manager, 100 + part, "Part " + std::to_string(part));
        code = manager.GetFreeHolderID();
        ASSERT_EQ(code, 2048);
        manager.SetHolderFrame(code, 100, 100, 0.0f, kAnyModel);
        for (int part = 1; part <= 3; ++part)
            manager.SetHolderAperture(code, static_cast<std::uint8_t>(part), false, 100, 100 + part,
                                      1.5f * static_cast<float>(part), kAnyModel);
        manager.UpdateGroups(100);
        EXPECT_EQ(FrameManagerUserFrameWithId(manager, 102)->fGroupID, 100);
        EXPECT_EQ(FrameManagerUserFrameWithId(manager, 102)->fGroupAperture, 2);
        EXPECT_EQ(FrameManagerUserFrameWithId(manager, 102)->fGroupName, "Strip");

        manager.RemoveFrameFromHolders(102);
        EXPECT_EQ(HolderEntries(manager, code), (std::vector<std::pair<int, int>>{{0, 100}, {1, 101}, {2, 103}}));
        EXPECT_EQ(FrameManagerUserFrameWithId(manager, 103)->fGroupAperture, 2);
        EXPECT_EQ(FrameManagerUserFrameWithId(manager, 102)->fGroupID, -1);
        EXPECT_EQ(manager.ResolveFrameID(100, 2), 103);

        manager.SetApertureOffset(103, 4.25f);
        EXPECT_FLOAT_EQ(manager.GetFrameOffset(100, 2), 4.25f);
        manager.SetHolderPhysicalSize(code, 2, 4.5f, 2.5f, 3.5f);
        EXPECT_FLOAT_EQ(manager.FindHolder(code, 2, false)->fPhysicalWidth, 2.5f);

        // The holder's name reaches its parts.
        manager.SetCustomFrameName(100, "Renamed strip");
        EXPECT_EQ(FrameManagerUserFrameWithId(manager, 101)->fGroupName, "Renamed strip");
        ASSERT_TRUE(manager.Save());
    }

    // Groups are not stored: a fresh manager derives them from the holder list.
    CFrameManager loaded(spec);
    EXPECT_EQ(HolderEntries(loaded, code), (std::vector<std::pair<int, int>>{{0, 100}, {1, 101}, {2, 103}}));
    EXPECT_EQ(loaded.GetFrameGroup(103), 100);
    EXPECT_EQ(FrameManagerUserFrameWithId(loaded, 103)->fGroupAperture, 2);
    EXPECT_EQ(FrameManagerUserFrameWithId(loaded, 101)->fGroupName, "Renamed strip");
    EXPECT_EQ(loaded.GetFrameGroup(102), -1);

    loaded.DeleteCustomHolder(100);
    EXPECT_TRUE(HolderEntries(loaded, code).empty());
    for (int id : {100, 101, 103})
        EXPECT_EQ(FrameManagerUserFrameWithId(loaded, id)->fGroupID, -1) << id;
}

TEST_F(FrameManagerUserTest, HolderOperationsKeepToTheirRanges) {
    CFrameManager manager(spec);
    const std::size_t builtIn = manager.GetHolders().size();

    // A frame that heads no holder: its code reads 0, the built-in holder of frame 45.
    manager.DeleteCustomHolder(120);
    EXPECT_EQ(manager.GetHolders().size(), builtIn);
    manager.DeleteHolderEntries(0x7601);
    manager.RemoveFrameFromHolders(8);
    manager.RemoveFrameEverywhere(41);
    EXPECT_EQ(manager.GetHolders().size(), builtIn);

    // A single remaining entry is aperture 1.
    manager.SetHolderAperture(2060, 3, false, 130, 131, 0.0f, 1);
    manager.RenumberApertures(2060);
    EXPECT_EQ(HolderEntries(manager, 2060), (std::vector<std::pair<int, int>>{{1, 131}}));
    // Naming the holder frame of a code whose aperture 1 exists only renumbers it.
    manager.SetHolderFrame(2060, 999, 999, 0.0f, 1);
    EXPECT_EQ(HolderEntries(manager, 2060), (std::vector<std::pair<int, int>>{{0, 131}}));

    manager.SetHolderAperture(2048, 1, false, 140, 141, 0.0f, 1);
    manager.SetHolderAperture(4100, 1, false, 150, 151, 0.0f, 1);
    EXPECT_EQ(manager.GetCustomHolderFrame(2048), -1);
    EXPECT_EQ(manager.GetCustomHolderFrame(4100), 150);
    EXPECT_EQ(manager.GetCustomHolderFrame(4101), -1);

    manager.RemoveFrameEverywhere(150);
    EXPECT_TRUE(HolderEntries(manager, 4100).empty());
    manager.DeleteHolderEntries(2048);
    EXPECT_TRUE(HolderEntries(manager, 2048).empty());
    EXPECT_EQ(manager.GetHolders().size(), builtIn + 1);
}

TEST_F(FrameManagerUserTest, CourtesyAdoptsAHolderForTheCurrentModel) {
    struct Case {
        int model;
        std::uint16_t code;
        std::int32_t frame;       // after the call, from 7
        bool stale;               // fMenuStale after the call
        std::uint32_t holderMap;  // of code 0x7705 aperture 1 afterwards
    };
    const std::vector<Case> cases{
        {14, 0x7705, 12, true, 0x23DF}, // model 14 is in the courtesy map
        {1, 0x7705, 7, true, 0x03DF},   // model 1 is not
        {14, 0x5555, 7, true, 0x03DF},  // unknown code
        {14, 2048, 7, false, 0x03DF},   // user codes are left alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " code " << c.code);
        CFrameManager manager(spec);
        FakeFrameScanner scanner(c.model);
        manager.SetScanner(&scanner);
        manager.ClearMenuStale();
        std::int32_t frame = 7;
        manager.ApplyCourtesy(c.code, frame);
        EXPECT_EQ(frame, c.frame);
        EXPECT_EQ(manager.IsMenuStale(), c.stale);
        EXPECT_EQ(manager.FindHolder(0x7705, 1, false)->fModelMap, c.holderMap);
        EXPECT_EQ(manager.FindFrame(12, false)->fModelMap, c.holderMap);
    }
}

TEST_F(FrameManagerUserTest, MenuGroupsStandardFramesBeforeUserFrames) {
    CFrameManager manager(spec);
    FakeFrameScanner model5(5);
    manager.SetScanner(&model5);
    // Type 31 frames suit model 5; frame 31 (class 2, sorted as class 0) joins the menu.
    manager.AddCustomFrame(100, 31, 0.0f, 6.333f, 6.333f, 6.344f, 6.344f, 4.0f, "beta", 0, 0);
    manager.AddCustomFrame(101, 31, 0.0f, 6.333f, 6.333f, 6.344f, 6.344f, 4.0f, "Alpha", 0, 0);
    manager.SetFrameInMenu(31, true);
    manager.BuildFrameMenu();
    // Model 5 parts classes without a separator; own-type frame 4 and the user frames
    // stand apart.
    const std::vector<std::int32_t> menu5{32, 0, 35, 8, 31, 26, 1, 3, 2, -2, 4, -2, 101, 100, -1};
    EXPECT_EQ(manager.GetFrameMenu(), menu5);
    EXPECT_FALSE(manager.IsMenuStale());
    EXPECT_EQ(manager.GetMenuEntry(0), 32);
    EXPECT_EQ(manager.GetMenuEntry(-1), -1);
    EXPECT_EQ(manager.GetMenuEntry(static_cast<int>(menu5.size())), -1);

    manager.SetFrameInMenu(31, true); // already shown
    EXPECT_FALSE(manager.IsMenuStale());
    manager.BuildFrameMenu(); // not stale: kept as it is
    EXPECT_EQ(manager.GetFrameMenu(), menu5);

    FakeFrameScanner model7(7);
    manager.SetScanner(&model7);
    manager.MarkMenuStale();
    manager.BuildFrameMenu();
    EXPECT_EQ(manager.GetFrameMenu(),
              (std::vector<std::int32_t>{0, 35, 8, 26, 1, 3, 2, -2, 17, 18, 19, 20, -2, 21, 22, 23, 24, -1}));
}

TEST_F(FrameManagerUserTest, MenuMapsAreSetAndReset) {
    CFrameManager manager(spec);
    FakeFrameScanner model1(1);
    manager.SetScanner(&model1);
    manager.SetFrameInMenu(8, false);
    EXPECT_TRUE(manager.IsMenuStale());
    manager.BuildFrameMenu();
    EXPECT_EQ(std::count(manager.GetFrameMenu().begin(), manager.GetFrameMenu().end(), 8), 0);

    manager.ResetMenuMaps();
    EXPECT_TRUE(manager.IsMenuStale());
    manager.BuildFrameMenu();
    EXPECT_EQ(std::count(manager.GetFrameMenu().begin(), manager.GetFrameMenu().end(), 8), 1);
    manager.ResetMenuMaps(); // already the defaults
    EXPECT_FALSE(manager.IsMenuStale());

    manager.SetFrameMenuMap(41, 0x0001, 0x0003);
    EXPECT_EQ(manager.FindFrame(41, true)->fMenuMap, 0x0003u);
    EXPECT_TRUE(manager.IsMenuStale());
    manager.ClearMenuStale();
    manager.SetFrameMenuMap(44, 0x0001, 0x0003); // frame 44 is for other models
    EXPECT_FALSE(manager.IsMenuStale());
}

TEST_F(FrameManagerUserTest, ListsOrderUserFramesByNameAndGroup) {
    CFrameManager manager(spec);
    FakeFrameScanner model1(1);
    manager.SetScanner(&model1);
    AddTypeOneFrame(manager, 100, "Strip");
    AddTypeOneFrame(manager, 101, "A part");
    AddTypeOneFrame(manager, 102, "Z part");
    AddTypeOneFrame(manager, 103, "Middle");
    AddTypeOneFrame(manager, 104, "strip");
    manager.SetHolderFrame(2048, 100, 100, 0.0f, 0x6FFF);
    manager.SetHolderAperture(2048, 1, false, 100, 101, 0.0f, 0x6FFF);
    manager.SetHolderAperture(2048, 2, false, 100, 102, 0.0f, 0x6FFF);
    manager.UpdateGroups(-1);

    std::vector<CFrameManager::SFrameListEntry> list;
    manager.FillFrameList(list, true);
    // The holder's parts stay together under its name; the frame without group of the
    // same name comes first.
    EXPECT_EQ(UserIds(list), (std::vector<std::int32_t>{103, 104, 100, 101, 102}));
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[0].id, 41); // standard frames by their sort order
    EXPECT_FALSE(list[0].shown);
    EXPECT_EQ(list[1].id, 8);
    EXPECT_TRUE(list[1].shown);
    for (const auto& entry : list)
        EXPECT_FALSE(entry.id >= 13 && entry.id <= 16) << entry.id;

    manager.FillFrameList(list, false);
    EXPECT_EQ(UserIds(list), (std::vector<std::int32_t>{101, 103, 104, 100, 102}));

    const std::vector<std::int32_t> byName{101, 103, 100, 104, 102};
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(manager.GetCustomFrameAt(n), byName[static_cast<std::size_t>(n - 1)]) << n;
        EXPECT_EQ(manager.GetCustomFrameIndex(byName[static_cast<std::size_t>(n - 1)]), n);
    }
    EXPECT_EQ(manager.GetCustomFrameAt(0), -1);
    EXPECT_EQ(manager.GetCustomFrameAt(6), -1);
    EXPECT_EQ(manager.GetCustomFrameIndex(8), 0);
    EXPECT_EQ(manager.GetCustomFrameIndex(110), 0);

    EXPECT_EQ(manager.FindFrameByName("z PART"), 102);
    EXPECT_EQ(manager.FindFrameByName("STRIP"), 100);
    EXPECT_EQ(manager.FindFrameByName("nothing"), -1);

    manager.DeleteFrame(104);
    EXPECT_EQ(FrameManagerUserFrameWithId(manager, 104), nullptr);
    EXPECT_TRUE(manager.IsMenuStale());
    manager.DeleteFrame(8); // standard frames stay
    EXPECT_NE(FrameManagerUserFrameWithId(manager, 8), nullptr);
}

TEST_F(FrameManagerUserTest, CollectAperturesFollowsTheMode) {
    struct Case {
        int model;
        std::int32_t frame;
        std::int32_t target;
        int mode;
        std::vector<int> apertures;
    };
    const std::vector<Case> cases{
        {1, 33, 0, 0, {1, 2, 3, 4, 5}}, // from the first physical aperture
        {1, 10, 0, 0, {0}},             // only the whole holder is physical
        {1, 10, 0, 1, {1, 2, 3, 4}},    // mode 1 takes every number from 1
        {1, 10, 0, 3, {0}},
        {1, 41, 0, 2, {2}},   // the physical aperture showing frame 0
        {1, 41, 8, 2, {1}},
        {1, 1, 0, 0, {255}},  // no holder frame: the frame as a whole
        {1, 44, 0, 1, {255}}, // holder 44 suits no model 1
        {12, 44, 0, 1, {0}},  // frame 44 in mode 1: only aperture 0
        {12, 44, 0, 0, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " frame " << c.frame << " mode " << c.mode);
        CFrameManager manager(spec);
        FakeFrameScanner scanner(c.model);
        manager.SetScanner(&scanner);
        std::vector<CFrameManager::SFrameAperture> list{{5, 5}};
        const int count = manager.CollectApertures(list, c.frame, c.target, c.mode);
        std::vector<int> apertures;
        for (const auto& entry : list) {
            EXPECT_EQ(entry.frame, c.frame);
            apertures.push_back(entry.aperture);
        }
        EXPECT_EQ(apertures, c.apertures);
        EXPECT_EQ(count, static_cast<int>(c.apertures.size()));
    }
}
