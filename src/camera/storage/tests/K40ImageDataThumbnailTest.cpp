// The display thumbnail of a shot record: both preview layouts through their expansions, the
// newest firmware's coded table, highlight repair, the word halves of odd rows, the colour
// step through the owner, the half turn and the histogram.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include "color/ColorManager.h"
#include "color/ColorWorld.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawImageFile.h"

namespace {

// A record with the identity matrix and gains 1, so that a linear value v shows as
// 255 x sqrt(v / 65535).
CK40_ImageData ThumbnailRecord(std::uint8_t kind, std::uint8_t model, std::uint16_t width, std::uint16_t height,
                               std::vector<std::uint8_t> preview) {
    CK40_ImageData record;
    record.m_previewType = kind;
    record.m_leadingWords[0] = model;
    record.m_previewWidth = width;
    record.m_previewHeight = height;
    record.m_gains = {1.0f, 1.0f, 1.0f};
    record.m_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    record.m_preview = std::move(preview);
    return record;
}

std::array<int, 3> ThumbnailPixel(const CK40_ImageData& record, std::size_t pixel) {
    const auto& p = record.GetPreview();
    return {p[3 * pixel], p[3 * pixel + 1], p[3 * pixel + 2]};
}

// Records the colour step's world and pixel count, and turns every pixel to (1, 2, 3).
class CThumbnailColorManager : public CColorManager {
public:
    std::int16_t ValidateProfile(int kind, CFileSpec& spec, std::string*) override {
        validated.push_back(kind);
        validatedSpec = spec;
        return 0;
    }
    void RGB8ToRGB8(const CColorWorld& world, std::uint8_t* pixels, int count) override {
        source = world.GetProfile(0).GetFullPath();
        destination = world.GetProfile(1).GetFullPath();
        pixelCount = count;
        for (int i = 0; i < count; ++i)
            pixels[3 * i] = 1, pixels[3 * i + 1] = 2, pixels[3 * i + 2] = 3;
    }
    std::vector<int> validated;
    CFileSpec validatedSpec;
    std::string source;
    std::string destination;
    int pixelCount = 0;
};

class CThumbnailOwner : public IK40ImageDataOwner {
public:
    void MakeInputProfileSpec(CFileSpec& spec, std::uint32_t id) override {
        backId = id;
        spec = CFileSpec("Back.icc");
    }
    CColorManager* GetColorManager() override { return manager; }
    CColorManager* manager = nullptr;
    std::uint32_t backId = 0;
};

} // namespace

TEST(K40ImageDataThumbnail, OlderLayoutThroughTheSixSegmentExpansion) {
    // Two pixels of a kind-1 row: red-green pairs, then the two blue bytes.
    CK40_ImageData record = ThumbnailRecord(1, 10, 2, 1, {169, 169, 170, 170, 169, 170});
    record.BuildDisplayThumbnail();
    EXPECT_EQ(ThumbnailPixel(record, 0), (std::array<int, 3>{254, 163, 173}));
    EXPECT_EQ(ThumbnailPixel(record, 1), (std::array<int, 3>{255, 164, 174}));
    EXPECT_EQ(record.m_previewType, 2);
    // A converted preview is not converted again.
    record.BuildDisplayThumbnail();
    EXPECT_EQ(ThumbnailPixel(record, 0), (std::array<int, 3>{254, 163, 173}));
}

TEST(K40ImageDataThumbnail, NewestFirmwareDecodesItsCodedBytes) {
    // Bytes in swapped words: the logical triplet (4, 200, 254) and (255, 0, 0).
    struct SCase {
        std::uint8_t byte;
        int shown;
    };
    // 64, 25600, 63488 and 65535 (code 255 has no value of its own), through the square root.
    const SCase cases[] = {{4, 7}, {200, 159}, {254, 250}, {255, 255}, {0, 0}};
    for (const SCase& c : cases) {
        CK40_ImageData record = ThumbnailRecord(3, 224, 2, 1, {c.byte, c.byte, c.byte, c.byte, c.byte, c.byte});
        record.BuildDisplayThumbnail();
        EXPECT_EQ(ThumbnailPixel(record, 0)[0], c.shown) << int(c.byte);
    }
}

TEST(K40ImageDataThumbnail, HighlightRepairOnlyAboveGainFactorTwo) {
    // Kind 3 with the six-segment-equal eight-segment expansion: (253, 240, 253) stored in
    // swapped words as 240 253 | 253 xx.
    for (const float factor : {2.5f, 2.0f}) {
        CK40_ImageData record = ThumbnailRecord(3, 10, 1, 1, {240, 253, 0, 253});
        record.m_gainFactor = factor;
        record.BuildDisplayThumbnail();
        const std::array<int, 3> pixel = ThumbnailPixel(record, 0);
        EXPECT_EQ(pixel[0], pixel[2]) << factor;
        if (factor > 2.0f)
            EXPECT_EQ(pixel[1], pixel[0]);
        else
            EXPECT_LT(pixel[1], pixel[0]);
    }
}

TEST(K40ImageDataThumbnail, OddWidthRowsCarryTheWordHalf) {
    // Width 1: rows of 3 bytes. Logical bytes 10 20 30 | 40 50 60 stored as swapped words.
    CK40_ImageData record = ThumbnailRecord(3, 224, 1, 2, {20, 10, 40, 30, 60, 50});
    CK40_ImageData expected = ThumbnailRecord(3, 224, 1, 1, {50, 40, 0, 60});
    record.BuildDisplayThumbnail();
    expected.BuildDisplayThumbnail();
    EXPECT_EQ(ThumbnailPixel(record, 1), ThumbnailPixel(expected, 0));
    // With a first preview row, row 0 starts there.
    CK40_ImageData shifted = ThumbnailRecord(3, 224, 1, 1, {20, 10, 40, 30, 60, 50});
    shifted.m_extraPreviewRows = 1;
    shifted.BuildDisplayThumbnail();
    EXPECT_EQ(ThumbnailPixel(shifted, 0), ThumbnailPixel(expected, 0));
}

TEST(K40ImageDataThumbnail, NewerKindsGoThroughTheOwnersProfileToTheMonitor) {
    CThumbnailColorManager manager;
    CThumbnailOwner owner;
    owner.manager = &manager;
    CK40_ImageData record = ThumbnailRecord(3, 10, 2, 2, std::vector<std::uint8_t>(12, 100));
    record.m_backSN = 1234567;
    record.SetOwner(&owner);
    record.BuildDisplayThumbnail();
    EXPECT_EQ(owner.backId, 1234567u);
    EXPECT_EQ(manager.validated, (std::vector<int>{0}));
    EXPECT_EQ(manager.source, "Back.icc");
    EXPECT_EQ(manager.destination, ".dMonitor");
    EXPECT_EQ(manager.pixelCount, 4);
    EXPECT_EQ(ThumbnailPixel(record, 3), (std::array<int, 3>{1, 2, 3}));

    // Kind 1 has no colour step; neither has a record whose owner's camera has no manager.
    CThumbnailColorManager unused;
    owner.manager = &unused;
    CK40_ImageData older = ThumbnailRecord(1, 10, 1, 1, {100, 100, 100});
    older.SetOwner(&owner);
    older.BuildDisplayThumbnail();
    EXPECT_EQ(unused.pixelCount, 0);
    owner.manager = nullptr;
    CK40_ImageData noManager = ThumbnailRecord(3, 10, 1, 1, {100, 100, 0, 100});
    noManager.SetOwner(&owner);
    noManager.BuildDisplayThumbnail();
    EXPECT_EQ(noManager.m_previewType, 2);
}

TEST(K40ImageDataThumbnail, HalfTurnAndHistogram) {
    std::vector<std::uint8_t> preview(27);
    for (std::size_t i = 0; i < preview.size(); ++i)
        preview[i] = static_cast<std::uint8_t>(i);
    CK40_ImageData record = ThumbnailRecord(2, 0, 3, 3, preview);
    record.RotatePreview180(90);
    EXPECT_EQ(record.GetPreview(), preview);
    record.RotatePreview180(180);
    for (std::size_t p = 0; p < 9; ++p)
        EXPECT_EQ(ThumbnailPixel(record, p),
                  (std::array<int, 3>{int(3 * (8 - p)), int(3 * (8 - p) + 1), int(3 * (8 - p) + 2)}));

    CK40_ImageData counted = ThumbnailRecord(2, 0, 2, 1, {10, 20, 30, 10, 10, 255});
    counted.GetPreviewHistogram();
    ASSERT_EQ(counted.GetHistogram().size(), 256u);
    EXPECT_EQ(counted.GetHistogram()[10], 3u);
    EXPECT_EQ(counted.GetHistogram()[20], 1u);
    EXPECT_EQ(counted.GetHistogram()[255], 1u);
    EXPECT_EQ(counted.GetHistogram()[0], 0u);
}

// The card browser and the import window may read a card record's thumbnail for the first
// time at once. The second read, made while the first one is inside its conversion (the
// record's owner is asked for its colour manager after the rows are written), must not convert
// the half-converted preview again: both reads give the thumbnail a lone read gives.
namespace {
class CSecondReaderOwner : public IK40ImageDataOwner {
public:
    void MakeInputProfileSpec(CFileSpec& spec, std::uint32_t) override { spec = CFileSpec("Back.icc"); }
    CColorManager* GetColorManager() override {
        if (file != nullptr && !started) {
            started = true;
            second = std::async(std::launch::async, [this] {
                std::uint32_t w = 0, h = 0;
                std::vector<std::uint8_t> pixels(64 * 64 * 3);
                const std::int16_t read = file->ReadThumbnail(&w, &h, pixels.data());
                pixels.resize(std::size_t{w} * h * 3);
                return read == 1 ? pixels : std::vector<std::uint8_t>{};
            });
            // A second read that could convert finishes long before this; one that waits for
            // the first read's conversion is still waiting when the first one goes on.
            second.wait_for(std::chrono::milliseconds(300));
        }
        return nullptr;
    }
    CRawImageFile* file = nullptr;
    bool started = false;
    std::future<std::vector<std::uint8_t>> second;
};
} // namespace

TEST(K40ImageDataThumbnail, TwoFirstReadsAtOnceConvertTheRecordOnce) {
    std::vector<std::uint8_t> bytes(2 * 2 * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(60 + 15 * i);
    CK40_ImageData lone = ThumbnailRecord(3, 10, 2, 2, bytes);
    lone.BuildDisplayThumbnail();
    const std::vector<std::uint8_t> expected(lone.GetPreview().begin(), lone.GetPreview().begin() + 12);

    CSecondReaderOwner owner;
    auto* record = new CK40_ImageData(ThumbnailRecord(3, 10, 2, 2, bytes));
    record->SetOwner(&owner);
    CRawImageFile file(record);
    owner.file = &file;
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> first(64 * 64 * 3);
    ASSERT_EQ(file.ReadThumbnail(&w, &h, first.data()), 1);
    ASSERT_EQ(std::size_t{w} * h * 3, expected.size());
    first.resize(expected.size());
    ASSERT_TRUE(owner.second.valid());
    EXPECT_EQ(first, expected);
    EXPECT_EQ(owner.second.get(), expected);
}

// A cropped readout's preview carries extra rows above and below the shown ones. The display
// thumbnail converted from it starts at its first row, and that is what the list reads; a
// preview the back sent converted (kind 2) is read after its extra rows.
TEST(K40ImageDataThumbnail, TheListReadsTheConvertedThumbnailNotTheRowsAfterIt) {
    // Width 2 (six bytes a row), one shown row between two extra rows.
    const std::vector<std::uint8_t> bytes = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120,
                                             130, 140, 150, 160, 170, 180};
    CK40_ImageData lone = ThumbnailRecord(3, 10, 2, 1, bytes);
    lone.m_extraPreviewRows = 1;
    lone.BuildDisplayThumbnail();
    const std::vector<std::uint8_t> converted(lone.GetPreview().begin(), lone.GetPreview().begin() + 6);

    const struct {
        std::uint8_t kind;
        std::vector<std::uint8_t> shown;
    } cases[] = {{3, converted}, {2, {70, 80, 90, 100, 110, 120}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        auto* record = new CK40_ImageData(ThumbnailRecord(c.kind, 10, 2, 1, bytes));
        record->m_extraPreviewRows = 1;
        CRawImageFile file(record);
        for (int read = 0; read < 2; ++read) {
            std::uint32_t w = 0, h = 0;
            std::vector<std::uint8_t> thumbnail(64 * 64 * 3);
            ASSERT_EQ(file.ReadThumbnail(&w, &h, thumbnail.data()), 1);
            ASSERT_EQ(std::size_t{w} * h * 3, 6u);
            thumbnail.resize(6);
            EXPECT_EQ(thumbnail, c.shown) << "read " << read;
        }
    }
}
