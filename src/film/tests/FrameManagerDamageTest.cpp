// Frame preferences files that are large or damaged: every entry loads in linear time with
// the result of the entry-by-entry rules, and a keyed file that does not parse is not
// taken as far as it goes.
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
#include "core/FileSpec.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "film/Holder.h"

namespace {

class FrameManagerDamageTest : public FrameFolderTest {
protected:
    void WriteFile(const char* name, const std::string& bytes) {
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string ReadFile(const char* name) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

};

// Big-endian bytes of the binary form, field by field.
struct PrfBuilder {
    void Byte(std::uint8_t v) { bytes.push_back(static_cast<char>(v)); }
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
        bytes += text;
        Byte(0);
    }
    void Frame(std::uint16_t id, const std::string& name, float height) {
        Short(id);
        Short(1); // type frame 1
        Float(0.0f);
        Float(5.0f);
        Float(5.5f);
        Float(height);
        Short(0);
        Short(0);
        Text(name);
    }
    void Holder(std::uint16_t code, std::uint8_t aperture, std::uint16_t frame, std::uint16_t part,
                float offset) {
        Short(code);
        Byte(aperture);
        Byte(1);
        Float(offset);
        Short(frame);
        Short(part);
        Short(0x43);
    }
    std::string bytes;
};

const CFrame* FrameWithId(const CFrameManager& manager, int id) {
    for (const auto& frame : manager.GetFrames())
        if (frame->fFrame == id)
            return frame.get();
    return nullptr;
}

} // namespace

TEST_F(FrameManagerDamageTest, TheLargestFileLoadsEveryEntry) {
    // 2,000 user frames (one id repeated) and 65,535 holder entries over 16,384 codes of
    // four apertures (the last entry repeats the first code and aperture), each aperture
    // a part of the holder's frame.
    constexpr int kFrames = 2000;
    constexpr int kHolders = 65535;
    PrfBuilder prf;
    prf.Byte(3);
    prf.Short(0);
    prf.Short(kFrames + 1);
    for (int i = 0; i < kFrames; ++i)
        prf.Frame(static_cast<std::uint16_t>(100 + i), std::to_string(i) + "F", 3.0f);
    prf.Frame(100, "Repeated", 9.0f);
    prf.Short(kHolders);
    const auto code = [](int i) { return static_cast<std::uint16_t>(2048 + i / 4); };
    const auto aperture = [](int i) { return static_cast<std::uint8_t>(1 + i % 4); };
    const auto part = [](int i) { return static_cast<std::uint16_t>(100 + (i * 7 + 1) % kFrames); };
    for (int i = 0; i < kHolders - 1; ++i)
        prf.Holder(code(i), aperture(i), static_cast<std::uint16_t>(100 + i % kFrames), part(i),
                   static_cast<float>(i));
    prf.Holder(code(0), aperture(0), 100, part(0), -1.0f);
    prf.Short(1); // one physical size, for the first code
    prf.Short(code(0));
    prf.Byte(aperture(0));
    prf.Float(0.5f);
    prf.Float(2.5f);
    prf.Float(3.5f);
    WriteFile("FramesPref.prf", prf.bytes);

    CFrameManager manager(spec);
    EXPECT_EQ(manager.GetFrames().size(), 65u + kFrames);
    // Two built-in holders have codes among those of the entries; the entries update them.
    EXPECT_EQ(manager.GetHolders().size(), 95u + kHolders - 1 - 2);
    EXPECT_FLOAT_EQ(FrameWithId(manager, 100)->fHeight, 3.0f); // the repeated id was skipped
    const CHolder* first = manager.FindHolder(code(0), aperture(0), false);
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->fApertureOffset, -1.0f); // the repeated entry updated it
    EXPECT_FLOAT_EQ(first->fPhysicalWidth, 2.5f);
    const int last = kHolders - 2;
    const CHolder* lastHolder = manager.FindHolder(code(last), aperture(last), false);
    ASSERT_NE(lastHolder, nullptr);
    EXPECT_FLOAT_EQ(lastHolder->fApertureOffset, static_cast<float>(last));
    // Every frame named as a part is grouped under the frame of the last holder entry
    // that names it, with that frame's name.
    std::vector<int> groupOf(kFrames, -1);
    for (const auto& holder : manager.GetHolders())
        if (holder->fFrame >= 100 && holder->fAperture >= 100)
            groupOf[holder->fAperture - 100] = holder->fFrame;
    int grouped = 0;
    for (int i = 0; i < kFrames; ++i) {
        const CFrame* frame = FrameWithId(manager, 100 + i);
        ASSERT_EQ(frame->fGroupID, groupOf[i]) << i;
        if (groupOf[i] != -1) {
            EXPECT_EQ(frame->fGroupName, FrameWithId(manager, groupOf[i])->fName);
            ++grouped;
        }
    }
    EXPECT_EQ(grouped, kFrames);
}

TEST_F(FrameManagerDamageTest, TruncatedKeyedFileFallsBackToTheBinaryFile) {
    {
        CFrameManager manager(spec);
        manager.AddCustomFrame(140, 1, 0.0f, 6.3f, 6.3f, 6.3f, 6.3f, 4.0f, "Keyed", 0, 0);
        manager.SetHolderAperture(2100, 1, true, 140, 140, 0.0f, 0x43);
        manager.SetHolderAperture(2101, 1, true, 140, 140, 0.0f, 0x43);
        ASSERT_TRUE(manager.Save());
    }
    // Cut inside the holder list, after the first user holder.
    const std::string keyed = ReadFile("FramesPref.xml");
    const std::size_t cut = keyed.find("<integer>2101</integer>");
    ASSERT_NE(cut, std::string::npos);
    WriteFile("FramesPref.xml", keyed.substr(0, cut));

    PrfBuilder prf;
    prf.Byte(3);
    prf.Short(0);
    prf.Short(1);
    prf.Frame(150, "Binary", 3.0f);
    prf.Short(1);
    prf.Holder(2200, 1, 150, 150, 0.25f);
    prf.Short(0);
    WriteFile("FramesPref.prf", prf.bytes);

    CFrameManager manager(spec);
    EXPECT_EQ(FrameWithId(manager, 140), nullptr);
    EXPECT_EQ(manager.FindHolder(2100, 1, false), nullptr);
    ASSERT_NE(FrameWithId(manager, 150), nullptr);
    const CHolder* holder = manager.FindHolder(2200, 1, false);
    ASSERT_NE(holder, nullptr);
    EXPECT_FLOAT_EQ(holder->fApertureOffset, 0.25f);
}
