// Shot records read from a simulated back: the TIFF structure of a type-5 card file, the
// DNG header of a type-7 card file, the
// double-buffered runs of a type-3 back's image memory with their registration in the card
// directory, and a run that never arrives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "camera/storage/K40Transfer.h"
#include "camera/storage/tests/TransferCameraRig.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/K40RecordLayout.h"
#include "testing/ShotHeaderTiff.h"

namespace k40_shot_record_read_test {

constexpr std::uint32_t kSerial = 1234567;

// A small record in the back's word order: a shot of `kind` of 100 x 80 without preview.
std::vector<std::uint8_t> SmallRecord(std::uint32_t imageId, std::uint8_t kind) {
    std::vector<std::uint8_t> bytes(1024);
    CK40RecordWriter w(bytes.data(), bytes.size(), true);
    w.SetByte(0, 1);
    w.SetByte(1, kind);
    w.SetLong(6, imageId);
    w.SetWord(15, 2005);
    w.SetByte(17, 3);
    w.SetByte(18, 4);
    w.SetLong(58, kSerial);
    w.SetByte(101, 2);
    w.SetWord(120, 100);
    w.SetWord(122, 80);
    w.SetWord(128, 100);
    w.SetWord(130, 80);
    w.SetByte(246, 8);
    return bytes;
}

TEST(K40ShotRecordRead, LaterBackReadsTheCutHeader) {
    CTransferCameraRig rig(7);
    rig.SetCardFiles({{"DCIM\\IMG0001.DNG", 12}, {"DCIM\\NOEXT", 13}});
    rig.geometry.bytesPerBlock = 2048;
    rig.geometry.maxHeaderBytes = 500000;
    rig.back->SetIndexedCardFile(12, std::vector<std::uint8_t>(4096, 0x55));
    K40Transfer transfer(&rig);
    CK40_ImageData record;
    // The header is no TIFF file: refused after the read.
    EXPECT_FALSE(transfer.ReadShotRecord(&record, 0));
    auto reads = rig.Reads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0], (std::array<std::uint32_t, 3>{7, 12, 385024}));
    // A name without extension and an index past the end are not read.
    EXPECT_FALSE(transfer.ReadShotRecord(&record, 1));
    EXPECT_FALSE(transfer.ReadShotRecord(&record, 2));
    EXPECT_EQ(rig.Reads().size(), 1u);
    EXPECT_EQ(rig.busyMarks, (std::vector<bool>{true}));
}

// A type-5 back's card: its files by name, FAT index and size.
void SetSizedCardFiles(CTransferCameraRig& rig, const std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>>& files) {
    rig.SetCardFiles({});
    CK40_CardFile* cards = rig.directory->CreateCardFiles(static_cast<std::uint32_t>(files.size()));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& name = std::get<0>(files[i]);
        std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 28), cards[i].name.begin());
        cards[i].fatIndex = std::get<1>(files[i]);
        cards[i].value2 = std::get<2>(files[i]);
    }
    rig.directory->SetEntryCount(static_cast<std::uint32_t>(files.size()));
}

TEST(K40ShotRecordRead, CardFileBackBuildsTheRecordFromTheFilesTiff) {
    CTransferCameraRig rig(5);
    rig.geometry.maxHeaderBytes = 8000;
    const testing_support::Bytes dng = testing_support::Build(testing_support::Shot{});
    ASSERT_LT(dng.size(), 9216u);
    // A 16-bit RGB full image of 4800 x 3200 whose samples lie behind the header that is read.
    testing_support::CTiffWriter full;
    const std::uint32_t fullIfd = full.Ifd({testing_support::Longs(256, {4800}), testing_support::Longs(257, {3200}),
                                            testing_support::Shorts(258, {16, 16, 16}), testing_support::Shorts(262, {2}),
                                            testing_support::Longs(273, {20000}), testing_support::Shorts(277, {3}),
                                            testing_support::Longs(278, {3200}),
                                            testing_support::Longs(279, {4800 * 3200 * 6})});
    const testing_support::Bytes fullTif = full.Finish(fullIfd);
    // The back's card files lie in buffer 7 at their addresses.
    SetSizedCardFiles(rig, {{"DCIM\\IMG0042.DNG", 20000, static_cast<std::uint32_t>(dng.size())},
                            {"DCIM\\IMG0043.JPG", 30000, 5000},
                            {"DCIM\\NOEXT", 30000, 5000},
                            {"DCIM\\DAMAGED.TIF", 30000, 5000},
                            {"DCIM\\FULL0001.TIF", 40000, 4800 * 3200 * 6 + 20000},
                            {"DCIM\\FULL0002.TIF", 40000, 10000}});
    std::vector<std::uint8_t>& card = rig.back->Buffer(7);
    card.assign(60000, 0x55);
    std::copy(dng.begin(), dng.end(), card.begin() + 20000);
    std::copy(fullTif.begin(), fullTif.end(), card.begin() + 40000);
    K40Transfer transfer(&rig);

    CK40_ImageData shot;
    ASSERT_TRUE(transfer.ReadShotRecord(&shot, 0));
    // The header and 1024 bytes more, in whole blocks, from buffer 7 at the file's address.
    ASSERT_EQ(rig.Reads().size(), 1u);
    EXPECT_EQ(rig.Reads()[0], (std::array<std::uint32_t, 3>{7, 20000, 9216}));
    EXPECT_EQ(shot.GetImageName(), "IMG0042");
    EXPECT_EQ(shot.m_width, 64);
    EXPECT_EQ(shot.m_height, 32);
    EXPECT_EQ(shot.m_sequence, 1);
    // The file's own thumbnail is the display thumbnail.
    ASSERT_EQ(shot.m_preview.size(), 4u * 2u * 3u);
    EXPECT_EQ(shot.m_preview[0], 1);
    EXPECT_EQ(shot.m_preview[23], static_cast<std::uint8_t>(23 * 7 + 1));
    EXPECT_EQ(shot.m_previewType, 2);
    EXPECT_EQ(rig.directory->GetCardFiles()[0].fileId, shot.m_imageID);
    // A transfer without a list leaves the record without an owner.
    EXPECT_EQ(shot.GetOwner(), nullptr);

    // Another extension or none: not read. A damaged header: read, refused.
    CK40_ImageData other;
    EXPECT_FALSE(transfer.ReadShotRecord(&other, 1));
    EXPECT_FALSE(transfer.ReadShotRecord(&other, 2));
    EXPECT_EQ(rig.Reads().size(), 1u);
    EXPECT_FALSE(transfer.ReadShotRecord(&other, 3));
    EXPECT_EQ(rig.Reads().size(), 2u);
    // A developed full image stands in for raw data, without a thumbnail, when the card file
    // holds it; one whose samples start beyond the file is refused.
    CK40_ImageData developed;
    ASSERT_TRUE(transfer.ReadShotRecord(&developed, 4));
    EXPECT_EQ(developed.GetImageName(), "FULL0001");
    EXPECT_TRUE(developed.m_preview.empty());
    EXPECT_FALSE(transfer.ReadShotRecord(&other, 5));
    EXPECT_FALSE(transfer.ReadShotRecord(&other, 6)) << "past the card's files";
}

struct MemoryRig {
    MemoryRig() {
        rig.maxTransfer = 1024;
        rig.geometry.bytesPerBlock = 512;
        rig.geometry.blocksPerSlot = 2;
        rig.geometry.slotCount = 4;
        rig.geometry.slotBase = 100;
        rig.geometry.addressStep = 2;
        rig.geometry.entries = {{104, 7004}, {100, 7000}, {102, 7002}, {0, 0}};
        rig.directory = std::make_unique<CK40_ImageDirectory>(nullptr);
        rig.directory->CreateEntries(8);
        rig.directory->SetSlotCount(8);
        rig.directory->SetEntryCount(0);
        rig.back->SetSmallRecord(0, SmallRecord(11, 1));
        rig.back->SetSmallRecord(1, SmallRecord(12, 4));
        rig.back->SetSmallRecord(2, SmallRecord(13, 7));
    }
    CTransferCameraRig rig{3};
};

class CListOwner : public IK40ImageDataOwner {
public:
    void MakeInputProfileSpec(CFileSpec&, std::uint32_t) override {}
    CColorManager* GetColorManager() override { return nullptr; }
};

TEST(K40ShotRecordRead, MemoryRunsRegisterAcceptedRecords) {
    MemoryRig m;
    K40Transfer transfer(&m.rig);
    // The accepted records belong to the transfer's list and take its target.
    CListOwner owner;
    transfer.SetOwner(&owner);
    transfer.SetTarget(CFileSpec("Capture"));
    CK40_ImageData first, second, third;
    ASSERT_TRUE(transfer.ReadShotRecord(&first, 0));
    EXPECT_EQ(first.m_imageID, 11u);
    EXPECT_EQ(first.m_dataLoc, 7000u);
    EXPECT_EQ(first.GetOwner(), &owner);
    EXPECT_EQ(first.m_fileSpec.GetName(), "Capture");
    ASSERT_TRUE(transfer.ReadShotRecord(&second, 1));
    EXPECT_EQ(second.m_imageID, 12u);
    // Kind 4 is registered as kind 1.
    EXPECT_EQ(second.m_sequence, 1);
    // Kind 7 is not accepted.
    EXPECT_FALSE(transfer.ReadShotRecord(&third, 2));
    ASSERT_EQ(m.rig.directory->GetEntryCount(), 2u);
    const CK40_ImageDirectoryEntry entry = m.rig.directory->GetEntry(1);
    EXPECT_EQ(entry.fileId, 12u);
    EXPECT_EQ(entry.inUse, 1);
    EXPECT_EQ(entry.dataStart, 656u);
    EXPECT_EQ(entry.dataEnd, 656u + 2 * 100 * 80);
    // The runs were read slot by slot from buffer 0x3E.
    std::vector<std::uint32_t> slots;
    for (const auto& read : m.rig.Reads())
        if (read[0] == 0x3E)
            slots.push_back(read[1]);
    EXPECT_EQ(slots, (std::vector<std::uint32_t>{0, 1, 2}));
}

// A series is complete when the back holds an entry of its back for every later part and the
// last part's header, read from image memory, is the last of the series.
TEST(K40ShotRecordRead, SeriesCompleteness) {
    struct Case {
        const char* what;
        std::uint8_t kind;
        std::vector<std::uint32_t> laterParts; // file ids after the first (20) on the back
        std::uint32_t otherBackPart;            // a part that belongs to another back (0: none)
        std::uint8_t lastIndex;                 // series index in the last part's header
        bool complete;
    };
    const Case cases[] = {
        {"four shots", 3, {21, 22, 23}, 0, 3, true},
        {"a part missing", 3, {21, 23}, 0, 3, false},
        {"a part of another back", 3, {21, 23}, 22, 3, false},
        {"the last header is not the last", 3, {21, 22, 23}, 0, 2, false},
        {"a single shot", 1, {}, 0, 0, true},
        {"sixteen shots", 4, {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35}, 0, 15, true},
        {"sixteen shots, one short", 4, {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34}, 0, 15, false},
        {"no series kind", 7, {21, 22, 23}, 0, 3, false},
    };
    for (const Case& c : cases) {
        MemoryRig m;
        std::vector<std::uint32_t> ids{20};
        ids.insert(ids.end(), c.laterParts.begin(), c.laterParts.end());
        CK40_ImageDirectoryEntry* table = m.rig.directory->CreateEntries(static_cast<std::uint32_t>(ids.size() + 1));
        for (std::size_t i = 0; i < ids.size(); ++i) {
            table[i] = {};
            table[i].fileId = ids[i];
            table[i].backId = kSerial;
            table[i].smallLocation = static_cast<std::uint32_t>(10 + i);
            table[i].inUse = 1;
        }
        std::size_t count = ids.size();
        if (c.otherBackPart != 0) {
            table[count] = {};
            table[count].fileId = c.otherBackPart;
            table[count].backId = kSerial + 1;
            table[count].inUse = 1;
            ++count;
        }
        m.rig.directory->SetEntryCount(static_cast<std::uint32_t>(count));
        std::vector<std::uint8_t> last = SmallRecord(ids.back(), c.kind);
        last[14 ^ 1] = c.lastIndex; // the back's word order
        m.rig.back->SetSmallRecord(static_cast<std::uint32_t>(10 + ids.size() - 1), last);
        K40Transfer transfer(&m.rig);
        CK40_ImageData record;
        record.m_sequence = c.kind;
        record.m_imageID = 20;
        record.m_backSN = kSerial;
        EXPECT_EQ(IsSeriesComplete(transfer, record), c.complete) << c.what;
    }
}

TEST(K40ShotRecordRead, HangingRunMarksBadSectorsAndStopsTheBack) {
    MemoryRig m;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vantrel-records-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    m.rig.owner.folder.SetPath(folder.string());
    m.rig.directory = std::make_unique<CK40_ImageDirectory>(nullptr, &m.rig.hw, nullptr);
    m.rig.directory->CreateEntries(8);
    m.rig.directory->SetSlotCount(8);
    m.rig.directory->SetEntryCount(0);
    m.rig.commandPending = true;
    K40Transfer transfer(&m.rig);
    CK40_ImageData record;
    const std::uint32_t start = m.rig.clock.Now();
    EXPECT_FALSE(transfer.ReadShotRecord(&record, 0));
    EXPECT_GT(m.rig.clock.Now() - start, 10000u);
    m.rig.commandPending = false;
    EXPECT_FALSE(transfer.ReadShotRecord(&record, 1));
    EXPECT_FALSE(transfer.ReadShotRecord(&record, 2));
    std::ifstream in(folder / "BadSectors.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + (text.empty() || text.back() == '\n' ? 0 : 1), 1) << text;
    std::filesystem::remove_all(folder);
}

} // namespace k40_shot_record_read_test
