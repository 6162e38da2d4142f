#include <gtest/gtest.h>

#include <algorithm>

#include "BackRig.h"
#include "camera/commands/CameraPageText.h"
#include "camera/commands/ModePageCapture.h"
#include "camera/commands/ModePageDeviceID.h"
#include "camera/commands/ModePageDisk.h"
#include "camera/commands/ModePageLiveVideo.h"
#include "camera/commands/ModePageMemory.h"
#include "camera/commands/ModePageStatus.h"
#include "imagefiles/K40Date.h"

namespace {

// A page image from its code byte on: code, parameter length, then zeros.
std::vector<std::uint8_t> ModePagesPageImage(std::uint8_t code, std::size_t length) {
    std::vector<std::uint8_t> page(length, 0);
    page[0] = code;
    page[1] = static_cast<std::uint8_t>(length - 3);
    page[2] = static_cast<std::uint8_t>((length - 3) >> 8);
    return page;
}

void ModePagesPutLE(std::vector<std::uint8_t>& page, std::size_t offset, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        page[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct ModePages : ::testing::Test {
    ModePages() { rig.hw.IdentifyBack(false); }
    BackRig rig{"QUORAX  ", "Calvex          ", "135"};
};

TEST_F(ModePages, DataSelectionGoesOutWithItsHeaderAndLittleEndianIds) {
    CModePageDataSelection page;
    EXPECT_EQ(page.GetBackID(), 0u);
    page.SetSelection(1234567, 5);
    EXPECT_EQ(rig.hw.WriteModePage(page, kPageDataSelection), 0);
    const auto selects = rig.back->CommandsWithOpcode(0x55);
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(Hex(selects[0].cdb), "55 01 00 00 00 00 00 00 14 00");
    EXPECT_EQ(Hex(selects[0].dataOutBytes), "0C 00 00 00 00 01 00 00 2B 09 00 00 87 D6 12 00 05 00 00 00");
}

TEST_F(ModePages, FieldsReadLittleEndianFromTheBack) {
    auto image = ModePagesPageImage(kPageDeviceID, 39);
    image[3] = 7;
    ModePagesPutLE(image, 6, 0x1234, 2);
    ModePagesPutLE(image, 8, 0x12345678, 4);
    ModePagesPutLE(image, 13 + 4, 0xBEEF, 2);
    ModePagesPutLE(image, 33 + 2, 0xCAFE, 2);
    rig.back->SetPage(kPageDeviceID, image);
    CModePageDeviceID page;
    EXPECT_EQ(page.GetControllerSerialNumber(), 0u); // fresh pages read 0
    ASSERT_EQ(rig.hw.ReadModePage(page, kPageDeviceID), 0);
    EXPECT_EQ(Hex(rig.back->Received().back().cdb), "5A 00 20 00 00 00 00 00 30 00");
    EXPECT_EQ(page.GetVersion(), 7);
    EXPECT_EQ(page.GetControllerVersion(), 0x1234);
    EXPECT_EQ(page.GetControllerSerialNumber(), 0x12345678u);
    EXPECT_EQ(page.GetFPGAVersion(2, false), 0xBEEF);
    EXPECT_EQ(page.GetFPGAVersion(1, true), 0xCAFE);
    EXPECT_EQ(page.GetFPGAVersion(3, false), 0);
}

TEST_F(ModePages, VariablePageIsProbedThenReadWhole) {
    auto image = ModePagesPageImage(kPageDataSelection, 37); // logical disk of a later back: 45 bytes with header
    ModePagesPutLE(image, 32, 77, 4);
    rig.back->SetPage(kPageDataSelection, image);
    CModePageLogicalDisk page(false);
    ASSERT_EQ(rig.hw.ReadModePage(page, kPageDataSelection), 0);
    const auto senses = rig.back->CommandsWithOpcode(0x5A);
    ASSERT_EQ(senses.size(), 2u);
    EXPECT_EQ(Hex(senses[0].cdb), "5A 00 2B 00 00 00 00 00 0C 00");
    EXPECT_EQ(Hex(senses[1].cdb), "5A 00 2B 00 00 00 00 00 2E 00"); // 45 raised to even
    EXPECT_EQ(page.GetLength(), 45u);
    EXPECT_EQ(page.GetDiskValueC(), 77u);

    // The same page delivered with only 40 bytes: value C did not arrive.
    rig.back->SetPage(kPageDataSelection, image, 40);
    CModePageLogicalDisk shortPage(false);
    ASSERT_EQ(rig.hw.ReadModePage(shortPage, kPageDataSelection), 0);
    EXPECT_EQ(shortPage.GetLength(), 40u);
    EXPECT_EQ(shortPage.GetDiskValueC(), 0u);
}

TEST_F(ModePages, ShortCapturePageGuardsItsLaterFields) {
    auto image = ModePagesPageImage(kPageCapture, 80);
    ModePagesPutLE(image, 4, 1, 2);       // capture kind 1
    ModePagesPutLE(image, 51, 0x1234, 4); // flags, not delivered below
    image[55] = 3;
    rig.back->SetPage(kPageCapture, image, 59);
    CModePageCapture2 page(true);
    ASSERT_EQ(rig.hw.ReadModePage(page, kPageCapture), 0);
    EXPECT_EQ(page.GetLength(), 59u);
    EXPECT_EQ(page.GetMultiShotMode(), 0xFF);
    EXPECT_EQ(page.GetCaptureFlags(), 0x5FEu);
    EXPECT_EQ(page.GetDeliveredValueA(), 0);
    EXPECT_FALSE(page.HasOrientation());
    const std::vector<std::uint8_t> before(page.GetData(), page.GetData() + page.GetCapacity());
    page.SetMultiShotMode(1);
    page.SetCaptureFlags(7);
    page.SetOrientation(90);
    EXPECT_EQ(std::vector<std::uint8_t>(page.GetData(), page.GetData() + page.GetCapacity()), before);

    // Written back, only the delivered bytes go out.
    page.SetShotDelay(125);
    ASSERT_EQ(rig.hw.WriteModePage(page, kPageCapture), 0);
    EXPECT_EQ(rig.back->Page(kPageCapture).size(), 51u);

    CModePageCapture2 fixed(false); // below firmware 162: 51 bytes, never the later fields
    fixed.SetCaptureKind(0);
    EXPECT_EQ(fixed.GetCaptureFlags(), 0u);
    fixed.SetCaptureKind(2);
    EXPECT_EQ(fixed.GetCaptureFlags(), 0x5FEu);
}

TEST(CapturePages, OrientationCodesAndLeicaCaptureSetter) {
    const std::pair<int, int> angles[] = {{-1, 0}, {0, 1}, {44, 1}, {45, 2}, {134, 2}, {135, 3},
                                          {224, 3}, {225, 4}, {314, 4}, {315, 0}};
    for (const auto& [angle, code] : angles)
        EXPECT_EQ(CModePageCapture2::OrientationCodeForAngle(angle), code) << angle;

    CModePageLeicaCapture leica;
    leica.SetCapture(0, 125, 400);
    EXPECT_EQ(leica.GetISO(), 0);
    EXPECT_EQ(leica.GetExtendedCaptureWord(), 0u);
    leica.SetCapture(0x8001, 200, 400);
    EXPECT_EQ(leica.GetCaptureKind(), 1);
    EXPECT_EQ(leica.GetCaptureKindWord(), 0x8001);
    EXPECT_EQ(leica.GetShotDelay(), 200u);
    EXPECT_EQ(leica.GetISO(), 400);
    EXPECT_EQ(leica.GetExtendedCaptureWord(), 0xA001u);

    const std::pair<std::uint32_t, int> errors[] = {{0, 0}, {1, -11}, {3, -12}, {4, -13}, {12, -13}, {8, -14}};
    for (const auto& [flags, error] : errors)
        EXPECT_EQ(CModePageCapture::CaptureErrorFromFlags(flags), error) << flags;
}

TEST(StatusPages, OrientationClockAndAdapter) {
    const std::pair<std::int16_t, std::int16_t> cases[] = {
        {-23041, 19455}, {-23040, -23040}, {5760, 5760}, {-32768, 9728}};
    for (const auto& [raw, expected] : cases) {
        BackRig rig("QUORAX  ", "Calvex          ", "135");
        rig.hw.IdentifyBack(false);
        auto image = ModePagesPageImage(kPageStatus, 24);
        image[3] = 1;
        ModePagesPutLE(image, 15, static_cast<std::uint16_t>(raw), 2);
        ModePagesPutLE(image, 8, 2026, 2);
        image[10] = 12;
        image[11] = 16;
        image[12] = 8;
        image[13] = 3;
        image[14] = 41;
        image[23] = 2;
        rig.back->SetPage(kPageStatus, image);
        CModePageStatus page(false);
        ASSERT_EQ(rig.hw.ReadModePage(page, kPageStatus), 0);
        EXPECT_EQ(page.GetOrientation(), expected) << raw;
        CK40_Date date;
        date.Set(2026, 12, 16, 8, 3, 41);
        EXPECT_TRUE(page.GetDate() == date);
        EXPECT_EQ(page.GetAdapter(), 2);
    }
    CModePageStatus versionZero(true);
    EXPECT_EQ(versionZero.GetAdapter(), 4);

    CModePageStatus2 status2(false);
    auto image = ModePagesPageImage(kPageStatus, 39);
    BackRig rig("TORVENMA", "Calvex K71      ", "142");
    rig.hw.IdentifyBack(false);
    ModePagesPutLE(image, 15, 90, 2);
    ModePagesPutLE(image, 23 + 14, 3300, 2);
    rig.back->SetPage(kPageStatus, image);
    ASSERT_EQ(rig.hw.ReadModePage(status2, kPageStatus), 0);
    EXPECT_EQ(status2.GetOrientation(), 5760);
    EXPECT_DOUBLE_EQ(status2.GetVoltage(7), 3.3);
    EXPECT_EQ(status2.GetVoltage(8), 0.0);
    EXPECT_EQ(status2.GetLogSize(), 0u);
    status2.SetDate(2027, 1, 2, 3, 4, 5);
    EXPECT_EQ(status2.GetDate().m_year, 2027);

    // The log size counts only when a variable read delivered all of page bytes 39 to 42.
    auto logImage = ModePagesPageImage(kPageStatus, 43);
    ModePagesPutLE(logImage, 39, 0x00012345, 4);
    for (const auto& [delivered, logSize] : {std::pair<std::size_t, std::uint32_t>{51, 0x12345}, {50, 0}}) {
        rig.back->SetPage(kPageStatus, logImage, delivered);
        CModePageStatus2 variable(true);
        ASSERT_EQ(rig.hw.ReadModePage(variable, kPageStatus), 0);
        EXPECT_EQ(variable.GetLogSize(), logSize) << delivered;
    }
}

TEST(IdentityPages, BufferIsPlacedWithinOne4KBlock) {
    struct Boundary {
        std::uintptr_t first;
        std::size_t size;
        bool crosses;
    };
    const Boundary boundaries[] = {{4088, 8, false},     {4089, 8, true},    {0x3000, 4096, false},
                                   {0x3001, 4096, true}, {0x2FFF, 1, false}, {0x2FFF, 0, false}};
    for (const auto& b : boundaries)
        EXPECT_EQ(Crosses4KBoundary(b.first, b.size), b.crosses) << b.first << " " << b.size;

    // Blocks are numbered as allocated; the first `crossing` of them straddle a boundary.
    struct Release {
        std::vector<int>* freed = nullptr;
        void operator()(int* block) const {
            freed->push_back(*block);
            delete block;
        }
    };
    using Block = std::unique_ptr<int, Release>;
    for (int crossing = 0; crossing <= 3; ++crossing) {
        std::vector<int> freed;
        int allocated = 0;
        Block chosen = FindBufferWithin4K<Block>(
            [&] {
                EXPECT_TRUE(freed.empty()); // earlier tries are held while the search goes on
                return Block(new int(++allocated), Release{&freed});
            },
            [&](const Block& block) { return *block <= crossing; });
        std::vector<int> unsuitable;
        for (int i = 1; i <= crossing && i <= 3; ++i)
            unsuitable.push_back(i);
        std::sort(freed.begin(), freed.end());
        EXPECT_EQ(freed, unsuitable) << crossing; // every rejected try is already released
        if (crossing < 3) {
            ASSERT_TRUE(chosen) << crossing;
            EXPECT_EQ(*chosen, crossing + 1);
            EXPECT_EQ(allocated, crossing + 1);
        } else {
            EXPECT_FALSE(chosen); // the page keeps its first buffer
            EXPECT_EQ(allocated, 3);
        }
    }

    // Whatever block the identity pages end up with, they start cleared and read like any page.
    CModePageDeviceID2 id;
    EXPECT_EQ(id.GetCapacity(), 46u);
    EXPECT_EQ(id.GetSerialNumber(), 0);
    EXPECT_EQ(id.GetIdentificationText(), "");
}

TEST_F(ModePages, MemoryPageTextListsOnlyDeliveredSlots) {
    auto image = ModePagesPageImage(kPageMemory, 46);
    image[4] = 2;
    ModePagesPutLE(image, 6, 3, 4);
    ModePagesPutLE(image, 22, 0x301, 4);
    rig.back->SetPage(kPageMemory, image, 8 + 6 + 20 + 19); // the second slot misses its last byte
    CModePageMemory2 page;
    ASSERT_EQ(rig.hw.ReadModePage(page, kPageMemory), 0);
    EXPECT_EQ(MemoryPageText(page), "ModePage(34 53): 0:3,0,0,0,769");
    const auto slot = page.GetSlot(0);
    EXPECT_TRUE(slot.complete);
    EXPECT_TRUE(slot.flagA);
    EXPECT_TRUE(slot.flagB);
    EXPECT_EQ(page.GetSlot(1).state, 0u);

    EXPECT_EQ(CModePageMemory2(2).GetCapacity(), 54u);
    EXPECT_EQ(CModePageMemory2(3276).GetFixedLength(), 65526);
    EXPECT_EQ(CModePageMemory2(3277).GetData(), nullptr);
    EXPECT_EQ(CModePageMemory(7279).GetFixedLength(), 65528);
    EXPECT_EQ(CModePageMemory(7280).GetData(), nullptr);
}

TEST(StoragePages, TextsAreBoundedAndFileTablesChecked) {
    CModePageDisk disk;
    std::uint8_t* data = disk.GetData() + CModePage::kHeaderSize;
    for (int i = 0; i < 20; ++i)
        data[7 + i] = static_cast<std::uint8_t>('A' + i);
    data[27] = 'X'; // the model number follows directly
    EXPECT_EQ(disk.GetSerialNumber(), "ABCDEFGHIJKLMNOPQRST");
    data[12] = 0;
    EXPECT_EQ(disk.GetSerialNumber(), "ABCDE");

    struct Case {
        std::uint32_t maximum;
        std::uint32_t version;
        bool usable;
    } cases[] = {{100, 2, true}, {4999, 0, true}, {99, 2, false}, {5000, 2, false}, {100, 3, false}};
    for (const Case& c : cases) {
        CModePageFAT fat;
        std::uint8_t* page = fat.GetData() + CModePage::kHeaderSize;
        for (int i = 0; i < 4; ++i) {
            page[68 + i] = static_cast<std::uint8_t>(c.maximum >> (8 * i));
            page[92 + i] = static_cast<std::uint8_t>(c.version >> (8 * i));
        }
        EXPECT_EQ(fat.IsUsable(), c.usable) << c.maximum << " " << c.version;
    }

    CModePageCardFAT card;
    std::fill_n(card.GetData() + CModePage::kHeaderSize + 120, 12, 'N');
    EXPECT_EQ(card.GetCardName(), std::string(12, 'N'));
}

} // namespace
