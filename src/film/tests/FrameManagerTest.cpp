#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "film/tests/FrameFolderTest.h"

#include "core/AppState.h"
#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "film/FrameScanner.h"
#include "film/Holder.h"
#include "film/tests/FakeFrameScanner.h"

namespace {

using FakeScanner = FakeFrameScanner;

class FrameManagerTest : public FrameFolderTest {
protected:
    void WriteFile(const char* name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

};

const CFrame* FrameManagerFrameWithId(const CFrameManager& manager, int id) {
    for (const auto& frame : manager.GetFrames())
        if (frame->fFrame == id)
            return frame.get();
    return nullptr;
}

// Big-endian bytes of the frame preferences binary form, built field by field.
struct FrameManagerPrfBuilder {
    void Byte(std::uint8_t v) { bytes.push_back(v); }
    void Short(std::uint16_t v) {
        Byte(static_cast<std::uint8_t>(v >> 8));
        Byte(static_cast<std::uint8_t>(v));
    }
    void Float(float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        Short(static_cast<std::uint16_t>(v >> 16));
        Short(static_cast<std::uint16_t>(v));
    }
    void Text(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        Byte(0);
    }
    std::vector<std::uint8_t> bytes;
};

} // namespace

TEST_F(FrameManagerTest, LookupsFollowTheCurrentScanner) {
    CFrameManager manager(spec);
    EXPECT_EQ(manager.GetFrames().size(), 65u);
    EXPECT_EQ(manager.GetHolders().size(), 95u);

    // Without a scanner every standard frame is usable and the first row wins.
    EXPECT_EQ(manager.FindFrame(0, true)->fModelMap, 0x6ADFu);
    EXPECT_EQ(manager.GetDefaultFrameID(), 1);

    FakeScanner model9(9);
    manager.SetScanner(&model9);
    EXPECT_EQ(manager.FindFrame(0, true)->fModelMap, 0x0100u);
    EXPECT_EQ(manager.FindFrame(0, false)->fModelMap, 0x6ADFu);
    EXPECT_EQ(manager.GetFrameType(0), 14);

    FakeScanner model1(1);
    manager.SetScanner(&model1);
    EXPECT_EQ(manager.FindFrame(0, true)->fModelMap, 0x6ADFu);
    EXPECT_EQ(manager.ResolveFrameID(41, 2), 0);
    EXPECT_EQ(manager.ResolveFrameID(41, 0x82), 41);
    EXPECT_EQ(manager.ResolveFrameID(41, 7), 41);
    EXPECT_FLOAT_EQ(manager.GetFrameOffset(41, 2), 4.5f);
    EXPECT_EQ(manager.CountApertures(41, false), 2);
    EXPECT_EQ(manager.CountApertures(41, true), 3);
    EXPECT_FLOAT_EQ(manager.GetPhysicalWidth(41, 2), 2.4f);
    EXPECT_FLOAT_EQ(manager.GetPhysicalWidth(41, 0), 3.5f); // the widest aperture
    EXPECT_FLOAT_EQ(manager.GetFrameWidth(41, 0x80), 6.333f);
    EXPECT_EQ(manager.FindHolderFrame(0x7601), 41);
    EXPECT_EQ(manager.FindHolderFrame(0x7605), -3); // holder of other models
    EXPECT_EQ(manager.FindHolderFrame(0x1234), -2);
    EXPECT_EQ(manager.GetDefaultModelMap(17), 0x40u);
    EXPECT_EQ(manager.GetDefaultModelMap(13), 0x6A1Cu);
    EXPECT_FLOAT_EQ(CFrameManager::GetUnknownHolderLength(0x3000), 24.5f);
    EXPECT_FLOAT_EQ(CFrameManager::GetUnknownHolderLength(0x0FFF), 11.7f);
}

TEST_F(FrameManagerTest, FrameTypesAndFeederRules) {
    CFrameManager manager(spec);
    const struct {
        int model;
        std::int32_t frame;
        std::int32_t type;
    } cases[] = {
        {5, 2, 13}, {9, 1, 14}, {6, 29, 16}, {1, 1, 1}, {13, 45, 45}, {8, 15, 15}, {1, 4, 4},
    };
    for (const auto& c : cases) {
        FakeScanner scanner(c.model);
        scanner.feederVariant = 6;
        manager.SetScanner(&scanner);
        EXPECT_EQ(manager.GetFrameType(c.frame), c.type) << c.model << " " << c.frame;
    }

    // Model 12 has the slide-feeder capability: class 3 frames only with the feeder.
    FakeScanner scanner(12);
    scanner.capabilities = 0x4;
    manager.SetScanner(&scanner);
    EXPECT_FALSE(manager.IsFrameUsable(*manager.FindFrame(44, false)));
    EXPECT_TRUE(manager.IsFrameUsable(*manager.FindFrame(1, false)));
    scanner.feederType = 2;
    EXPECT_TRUE(manager.IsFrameUsable(*manager.FindFrame(44, false)));
    EXPECT_FALSE(manager.IsFrameUsable(*manager.FindFrame(1, false)));
    scanner.generation = 2;
    EXPECT_EQ(manager.GetDefaultFrameID(), 44);

    FakeScanner feeder(13);
    feeder.feederVariant = 7;
    manager.SetScanner(&feeder);
    EXPECT_EQ(manager.GetDefaultFrameID(), 50);
    EXPECT_TRUE(manager.IsFrameAvailable(51));
    EXPECT_FALSE(manager.IsFrameAvailable(45));
}

// The holder, type and width answers on a scanner of model 1 (group 1, 5984-pixel sensor).
TEST_F(FrameManagerTest, HolderTypeAndWidthAnswers) {
    CFrameManager manager(spec);
    EXPECT_EQ(manager.GetTypePosition(12), 0) << "no scanner, no group";
    float unset = 3.2f;
    EXPECT_TRUE(manager.SnapToStandardWidth(unset)) << "without a scanner the 6k width is taken";
    EXPECT_FLOAT_EQ(unset, 3.1665f);

    FakeScanner model1(1);
    manager.SetScanner(&model1);
    // Aperture 1 of holder 41 is frame 8; the whole holder (aperture 0) is no physical opening.
    EXPECT_TRUE(manager.IsApertureOfHolder(41, 8));
    EXPECT_TRUE(manager.IsApertureOfHolder(41, 0));
    EXPECT_FALSE(manager.IsApertureOfHolder(41, 41));
    EXPECT_FALSE(manager.IsApertureOfHolder(40, 8));

    const struct {
        std::uint16_t code;
        bool unknown;
    } codes[] = {
        {0x0FFF, false}, // below the range of user codes
        {0x1234, true},  // in the range, not in the list
        {0x4810, false}, // an alias of a known holder
        {0x5000, false}, // above the range
    };
    for (const auto& c : codes)
        EXPECT_EQ(manager.IsUnknownHolderCode(c.code), c.unknown) << std::hex << c.code;

    // Group 1 permits the types 0, 1, 2, 12, 5, 4 in this order.
    EXPECT_EQ(manager.GetTypePosition(0), 1);
    EXPECT_EQ(manager.GetTypePosition(12), 4);
    EXPECT_EQ(manager.GetTypePosition(4), 6);
    EXPECT_EQ(manager.GetTypePosition(13), 0);

    // Within 0.1 cm of a standard width snaps to it, for the sensor's own column.
    const struct {
        int ccd;
        float width;
        bool snaps;
        float result;
    } widths[] = {
        {0, 6.4f, true, 6.333f}, {0, 6.45f, false, 6.45f}, {1, 6.4f, true, 6.344f}, {1, 11.2f, true, 11.278f},
    };
    for (const auto& w : widths) {
        model1.ccd = w.ccd;
        float width = w.width;
        EXPECT_EQ(manager.SnapToStandardWidth(width), w.snaps) << w.ccd << " " << w.width;
        EXPECT_FLOAT_EQ(width, w.result);
    }
}

// The strip frames 45 to 54 of the focus series: pitch from the feeder step, margin 0.15 for
// frame 45 and the feeder margin for the others; no other frame has either.
TEST(FrameManagerFocusOffsets, StripFramesHaveTheirPitchAndMargin) {
    struct Case {
        std::int32_t frame;
        bool strip;
        float pitch;
        float margin;
    } cases[] = {{45, true, 3.6f, 0.15f}, {46, true, 0.0f, 0.1f}, {50, true, 8.5f, 0.5f},
                 {54, true, 7.5f, 0.5f},  {44, false, 0.0f, 0.0f}, {55, false, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        float pitch = -1.0f;
        float margin = -1.0f;
        EXPECT_EQ(CFrameManager::GetFocusOffsets(c.frame, pitch, margin), c.strip) << c.frame;
        EXPECT_FLOAT_EQ(pitch, c.pitch) << c.frame;
        EXPECT_FLOAT_EQ(margin, c.margin) << c.frame;
    }
}

TEST_F(FrameManagerTest, KeyedFileKeepsUserChangesAndBuiltInGeometry) {
    {
        CFrameManager manager(spec);
        // A user frame split into a user holder, a changed menu map and a changed geometry.
        manager.AddCustomFrame(100, 1, 0.5f, 6.3f, 6.3f, 6.3f, 6.3f, 4.0f, "Mine", 0, 0);
        manager.AddCustomFrame(101, 1, 0.0f, 6.3f, 6.3f, 6.3f, 6.3f, 9.0f, "Whole", 0, 0);
        manager.SetHolderAperture(2048, 1, false, 101, 100, 1.5f, 0x43);
        for (const auto& frame : manager.GetFrames())
            if (frame->fFrame == 3 && frame->fModelMap == 0x6BDF) {
                frame->fMenuMap = 0x0001;
                frame->fHeight = 99.0f;
            }
        ASSERT_TRUE(manager.Save());
    }
    CFrameManager loaded(spec);
    EXPECT_EQ(loaded.GetFrames().size(), 67u);
    const CFrame* three = loaded.FindFrameForModels(3, 0x6BDF);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->fMenuMap, 0x0001u);
    EXPECT_FLOAT_EQ(three->fHeight, 7.8f);
    const CFrame* mine = FrameManagerFrameWithId(loaded, 100);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->fName, "Mine");
    EXPECT_FLOAT_EQ(mine->fYOffset, 0.5f);
    EXPECT_EQ(mine->fModelMap, 0x6FFFu); // from its type frame
    EXPECT_EQ(mine->fGroupID, 101);
    EXPECT_EQ(mine->fGroupName, "Whole");
    ASSERT_NE(loaded.FindHolder(2048, 1, false), nullptr);
}

TEST_F(FrameManagerTest, DecodingReplacesAFilledList) {
    CFrameManager source(spec);
    CKeyCoderPC coder("", false);
    source.Encode(&coder);
    const std::string text = coder.GetDocumentText();

    CFrameManager target(spec);
    target.AddCustomFrame(150, 1, 0, 1, 1, 1, 1, 1, "Gone", 0, 0);
    std::string bytes = text;
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    CKeyCoderPC reader(&stream, static_cast<int>(bytes.size()));
    ASSERT_EQ(target.Decode(&reader), 0);
    EXPECT_EQ(target.GetFrames().size(), 65u);
    EXPECT_EQ(target.GetHolders().size(), 95u);
    EXPECT_EQ(FrameManagerFrameWithId(target, 150), nullptr);

    // An empty "Holders" list fails and leaves both lists as they were.
    CKeyCoderPC empty("", false);
    empty.WriteObjectList("Frames", nullptr, 0);
    EXPECT_EQ(target.Decode(&empty), -1);
    EXPECT_EQ(target.GetFrames().size(), 65u);
}

TEST_F(FrameManagerTest, BinaryFileIsReadWhenTheKeyedOneIsMissing) {
    FrameManagerPrfBuilder prf;
    prf.Byte(1); // version 1: no physical sizes
    prf.Short(1);
    prf.Short(3); // frame 3 of the models 0x6BDF: menu map 0x0002
    prf.Short(0x6BDF);
    prf.Short(0x0002);
    prf.Short(2); // two user frames; the second repeats the id
    const std::string name30(30, 'N');
    for (int i = 0; i < 2; ++i) {
        prf.Short(120);
        prf.Short(1);
        prf.Float(0.25f);
        prf.Float(5.0f);
        prf.Float(5.5f);
        prf.Float(i == 0 ? 3.0f : 8.0f);
        prf.Short(0); // the type's default model map
        prf.Short(0);
        prf.Text(i == 0 ? name30 : "Second");
    }
    prf.Short(1); // one user holder entry
    prf.Short(2049);
    prf.Byte(1);
    prf.Byte(1);
    prf.Float(0.75f);
    prf.Short(120);
    prf.Short(120);
    prf.Short(0x43);
    WriteFile("FramesPref.prf", prf.bytes);

    CFrameManager manager(spec);
    const CFrame* user = FrameManagerFrameWithId(manager, 120);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->fName, name30);
    EXPECT_FLOAT_EQ(user->fHeight, 3.0f);      // the repeated id was skipped
    EXPECT_FLOAT_EQ(user->fWidth6k0m, 6.333f); // from the type frame
    EXPECT_FLOAT_EQ(user->fWidth8k1m, 5.5f);
    EXPECT_EQ(user->fModelMap, 0x6FFFu);
    EXPECT_EQ(manager.FindFrameForModels(3, 0x6BDF)->fMenuMap, 0x0002u);
    const CHolder* holder = manager.FindHolder(2049, 1, false);
    ASSERT_NE(holder, nullptr);
    EXPECT_FLOAT_EQ(holder->fApertureOffset, 0.75f);
    EXPECT_FLOAT_EQ(holder->fPhysicalWidth, 0.0f);
}

TEST_F(FrameManagerTest, BinaryFormWrittenMatchesTheLayout) {
    CFrameManager manager(spec);
    manager.AddCustomFrame(130, 1, 0.5f, 6.0f, 6.1f, 6.2f, 6.3f, 4.0f, std::string(40, 'L'), 0x1, 0x1);
    manager.SetHolderAperture(3000, 2, true, 130, 130, 0.0f, 0x1);
    manager.FindHolder(3000, 2, false)->fPhysicalWidth = 2.5f;
    CStreamDirectMemory stream(nullptr, 4096);
    stream.SetBigEndian(true);
    manager.WriteToStream(&stream);
    const std::uint8_t* b = stream.GetData();
    const auto u16 = [b](int at) { return b[at] << 8 | b[at + 1]; };

    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(u16(1), 65); // standard frames
    int at = 3 + 65 * 6;
    EXPECT_EQ(u16(at), 1); // user frames
    EXPECT_EQ(u16(at + 2), 130);
    EXPECT_EQ(u16(at + 4), 1);
    const std::string name(reinterpret_cast<const char*>(b + at + 26));
    EXPECT_EQ(name, std::string(30, 'L')); // cut to what the reader takes
    at += 26 + 31;
    EXPECT_EQ(u16(at), 1); // user holder entries
    EXPECT_EQ(u16(at + 2), 3000);
    EXPECT_EQ(b[at + 4], 2);
    at += 2 + 14;
    EXPECT_EQ(u16(at), 1); // physical sizes
    EXPECT_EQ(u16(at + 2), 3000);
    EXPECT_EQ(stream.GetPosition(), at + 2 + 15);

    // What was written reads back into a fresh manager.
    WriteFile("FramesPref.prf", std::vector<std::uint8_t>(b, b + stream.GetPosition()));
    CFrameManager loaded(spec);
    ASSERT_NE(FrameManagerFrameWithId(loaded, 130), nullptr);
    EXPECT_FLOAT_EQ(loaded.FindHolder(3000, 2, false)->fPhysicalWidth, 2.5f);
}

TEST_F(FrameManagerTest, DamagedKeyedFileFallsBackToTheTables) {
    WriteFile("FramesPref.xml", {'<', 'p', 'l', 'i', 's', 't', '>', 'x'});
    CFrameManager manager(spec);
    EXPECT_EQ(manager.GetFrames().size(), 65u);
    EXPECT_EQ(manager.GetHolders().size(), 95u);
    EXPECT_TRUE(manager.IsMenuStale());
}
