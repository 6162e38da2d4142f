// The card image directory of a simulated back: the type-3 FAT with its bad sectors and
// calibration records, the card FAT of a type-7 back, deletions sent to the back.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BackRig.h"
#include "camera/commands/CameraHWOwner.h"
#include "camera/storage/K40ImageDirectory.h"
#include "platform/ByteOrder.h"

namespace {

class CFolderOwner : public ICameraHWOwner {
public:
    CFileSpec GetCameraFolder() override { return folder; }
    CFileSpec folder;
};

// A connected back of one family whose owner has a camera folder of its own.
struct CardRig {
    explicit CardRig(int backType, std::uint16_t firmware = 0) {
        back->LoadFamily(backType, CSimulatedCameraBack::EEEPROMImage::kProgrammed, firmware);
        bus->Attach(CDeviceID(0, 1), back);
        transport = std::make_unique<CRecordingTransport>(bus);
        transport->SetDeviceID(CDeviceID(0, 1));
        hw.SetClock(&clock);
        hw.SetCommandLock(std::make_unique<CMutexPC>());
        hw.SetInterface(transport.get());
        hw.Connect(0, 0);
        folder = std::filesystem::temp_directory_path() /
                 ("vantrel-card-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(folder);
        owner.folder.SetPath(folder.string());
    }
    ~CardRig() { std::filesystem::remove_all(folder); }

    // Type 3: FAT entries of 16 bytes (small, large, back id, file id) in buffer 61.
    void SetFat(const std::vector<std::array<std::uint32_t, 4>>& entries) {
        std::vector<std::uint8_t>& fat = back->Buffer(61);
        fat.assign(2048, 0);
        for (std::size_t i = 0; i < entries.size(); ++i)
            for (std::size_t k = 0; k < 4; ++k)
                byteorder::StoreLE32(fat.data() + 16 * i + 4 * k, entries[i][k]);
        back->SetPageField(0x2A, 72, static_cast<std::uint32_t>(entries.size()), 4);
    }
    std::vector<std::string> ReadCdbs(std::uint8_t bufferId) const {
        std::vector<std::string> found;
        for (const SSimCommand& command : back->CommandsWithOpcode(0x28))
            if (command.cdb[2] == bufferId)
                found.push_back(Hex(command.cdb));
        return found;
    }

    static inline int counter = 0;
    std::filesystem::path folder;
    CFolderOwner owner;
    CManualClock clock{0};
    std::shared_ptr<CSimulatedCameraBack> back = std::make_shared<CSimulatedCameraBack>(&clock);
    std::shared_ptr<CSimulatedBus> bus = std::make_shared<CSimulatedBus>();
    std::unique_ptr<CRecordingTransport> transport;
    CCameraHW hw{&owner};
};

std::vector<std::pair<std::uint32_t, std::uint32_t>> Ids(const CK40_ImageDirectory& directory) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ids;
    for (std::uint32_t i = 0; i < directory.GetEntryCount(); ++i)
        ids.emplace_back(directory.GetEntries()[i].backId, directory.GetEntries()[i].fileId);
    return ids;
}

} // namespace

TEST(CardDirectoryTest, Type3FatListsPlausibleImagesAndPairsCalibrationRecords) {
    CardRig rig(3);
    rig.SetFat({{0, 2000, 1234567, 1},                // free entry
                {0x80000800u, 2000, 1234567, 2},      // deleted
                {500, 2000, 1234567, 3},              // before the first data sector
                {1000, 90000, 1234567, 4},            // large record past the end sector
                {1000, 2000, 1234567, 5},             // listed
                {1100, 2100, 1234567, 0xFFFF0001u},   // calibration records are never listed
                {1200, 2200, 1234567, 0xFFFF0201u},
                {1300, 2300, 1234567, 0xFFFF0081u},
                {89999, 89936, 1234567, 6}});         // listed
    CK40_ImageDirectory* directory = rig.hw.GetImageDirectory();
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(rig.ReadCdbs(61), std::vector<std::string>{"28 00 3D 00 00 00 00 08 00 00"});
    EXPECT_STREQ(directory->GetFamilyName(), "Calvex");
    EXPECT_EQ(directory->GetSerial(), rig.back->Facts().serial);
    EXPECT_EQ(directory->GetSlotCount(), 100u);
    using P = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(Ids(*directory), (std::vector<P>{{1234567, 5}, {1234567, 6}}));
    const CK40_ImageDirectoryEntry entry = directory->GetEntry(1);
    EXPECT_EQ(entry.smallLocation, 89999u);
    EXPECT_EQ(entry.largeLocation, 89936u);
    EXPECT_FALSE(directory->IsNonImageEntry(1));
    EXPECT_TRUE(directory->IsNonImageEntry(2));
    EXPECT_EQ(rig.hw.GetCalibrationPairs(),
              (std::vector<SK40CalibrationPair>{{1234567, 0xFFFF0201u, 0xFFFF0081u}}));
    // The pairs are the back's calibration table: the data selections of the shot record
    // (size word) and of the colour calibration record (pointer word) of that back.
    std::uint32_t shotRecord = 0;
    const void* colorRecord = nullptr;
    ASSERT_TRUE(rig.hw.LookupDiskTable(1234567, shotRecord, colorRecord));
    EXPECT_EQ(shotRecord, 0xFFFF0201u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(colorRecord), 0xFFFF0081u);
    EXPECT_FALSE(rig.hw.LookupDiskTable(7654321, shotRecord, colorRecord));
    // The directory is kept until the layout is read again.
    EXPECT_EQ(rig.hw.GetImageDirectory(), directory);
    EXPECT_EQ(rig.ReadCdbs(61).size(), 1u);
    EXPECT_TRUE(rig.hw.HasCardDirectory());
}

TEST(CardDirectoryTest, Type3FatPageOutsideItsLimitsBuildsNoDirectory) {
    CardRig rig(3);
    rig.SetFat({{1000, 2000, 1234567, 5}});
    rig.back->SetPageField(0x2A, 68, 99, 4);
    rig.hw.RefreshCardDirectory(nullptr);
    EXPECT_EQ(rig.hw.GetFileCount(), 0u);
    EXPECT_FALSE(rig.hw.HasCardDirectory());
    EXPECT_TRUE(rig.ReadCdbs(61).empty());
}

TEST(CardDirectoryTest, BadSectorsLeaveRecordsOut) {
    CardRig rig(3);
    std::ofstream(rig.folder / "BadSectors.txt") << " 2100-2120\n";
    rig.SetFat({{2092, 5000, 3000000, 1},
                {2093, 5100, 3000000, 2},
                {2120, 5200, 3000000, 3},
                {2121, 5300, 3000000, 4},
                {3000, 2050, 3000000, 5}}); // large record of 64 sectors runs into the range
    rig.hw.RefreshCardDirectory(nullptr);
    CK40_ImageDirectory* directory = rig.hw.GetImageDirectory();
    ASSERT_NE(directory, nullptr);
    using P = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(Ids(*directory), (std::vector<P>{{3000000, 1}, {3000000, 4}}));

    // A range is written with its last sector: 100 and 21 sectors are 100 to 120.
    directory->AddBadSectors(100, 21);
    directory->AddBadSectors(7, 1);
    EXPECT_EQ(ReadWholeFile((rig.folder / "BadSectors.txt").string()), " 2100-2120\n 100-120\n 7\n");
    EXPECT_TRUE(directory->TestBadSectors(110, 1));
    EXPECT_TRUE(directory->TestBadSectors(95, 10)); // 95..104
    EXPECT_FALSE(directory->TestBadSectors(121, 5));
    EXPECT_FALSE(directory->TestBadSectors(90, 10)); // 90..99
}

TEST(CardDirectoryTest, CleaningKeepsTheNewestRecordOfEachKindPerBack) {
    CardRig rig(3);
    rig.SetFat({{1000, 2000, 1234567, 0xFFFF0001u}, // back id below the plausible range
                {1010, 2000, 1234567, 0xFFFF0081u},
                {1020, 2000, 3000000, 0xFFFF0001u},
                {1030, 2000, 3000000, 0xFFFF0101u}, // newer shot record of the same back
                {1040, 2000, 3000000, 0xFFFF0081u},
                {1050, 2000, 4000000, 0xFFFF0001u}, // no colour record for this back
                {1060, 2000, 3000000, 7}});
    CK40_ImageDirectory* directory = rig.hw.GetImageDirectory();
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(rig.hw.GetCalibrationPairs().size(), 2u); // without cleaning
    EXPECT_EQ(directory->Refresh(true, true), 0);
    EXPECT_EQ(rig.hw.GetCalibrationPairs(),
              (std::vector<SK40CalibrationPair>{{3000000, 0xFFFF0101u, 0xFFFF0081u}}));
    EXPECT_EQ(directory->GetEntryCount(), 1u);
}

TEST(CardDirectoryTest, Type3DeletesByIdsAndInBatches) {
    CardRig rig(3);
    std::vector<std::array<std::uint32_t, 4>> fat;
    for (std::uint32_t i = 0; i < 40; ++i)
        fat.push_back({1000 + 10 * i, 2000, 3000000, 100 + i});
    fat.push_back({1500, 2000, 3000000, 100}); // the first file listed twice
    rig.SetFat(fat);
    CK40_ImageDirectory* directory = rig.hw.GetImageDirectory();
    ASSERT_NE(directory, nullptr);
    ASSERT_EQ(directory->GetEntryCount(), 41u);

    directory->DeleteEntry(0, false); // listed twice: refused
    directory->DeleteEntry(41, false); // beyond the count
    EXPECT_TRUE(rig.back->DeletedFiles().empty());
    EXPECT_EQ(directory->GetEntryCount(), 41u);

    directory->DeleteEntry(1, false);
    using P = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(rig.back->DeletedFiles(), (std::vector<P>{{3000000, 101}}));
    EXPECT_EQ(directory->GetEntry(1).fileId, 102u);

    for (int i = 1; i <= 34; ++i)
        directory->DeleteEntry(i, true);
    EXPECT_TRUE(directory->HasPendingDeletes());
    EXPECT_EQ(rig.back->DeletedFiles().size(), 1u);
    directory->ApplyPendingDeletes();
    const auto deletes = rig.back->CommandsWithOpcode(0xE2);
    ASSERT_EQ(deletes.size(), 3u);
    EXPECT_EQ(deletes[1].dataOutBytes.size(), 32u * 8);
    EXPECT_EQ(deletes[2].dataOutBytes.size(), 2u * 8);
    EXPECT_EQ(rig.back->DeletedFiles().back(), (P{3000000, 135}));
    EXPECT_EQ(directory->GetEntryCount(), 6u);
    EXPECT_EQ(directory->GetEntry(1).fileId, 136u);

    directory->DeleteAll();
    EXPECT_EQ(rig.back->DeletedFiles().back(), (P{0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_EQ(directory->GetEntryCount(), 0u);
}

namespace {

void PutCardFile(std::vector<std::uint8_t>& fat, std::size_t index, std::size_t entrySize, std::uint32_t attributes,
                 const std::string& path, std::uint32_t value2 = 0) {
    std::uint8_t* raw = fat.data() + index * entrySize;
    byteorder::StoreLE32(raw, attributes);
    byteorder::StoreLE32(raw + 8, value2);
    std::copy(path.begin(), path.end(), raw + 20);
}

} // namespace

TEST(CardDirectoryTest, Type7CardFatListsShotFilesOnceAndDeletesByFatIndex) {
    CardRig rig(7, 134);
    rig.back->SetPageField(0x2B, 4, 20, 2);
    std::vector<std::uint8_t>& fat = rig.back->Buffer(80);
    fat.assign(1024, 0);
    PutCardFile(fat, 0, 49, 0x20, "\\DCIM\\NOTES.TXT");
    PutCardFile(fat, 1, 49, 0x10, "\\DCIM");
    PutCardFile(fat, 2, 49, 0x20, "\\DCIM\\IMG_0001.TIF", 0x1234);
    PutCardFile(fat, 3, 49, 0x20, "\\DCIM\\IMG_0001.DNG");
    PutCardFile(fat, 4, 49, 0x20, "\\DCIM\\img_0002.dng");
    PutCardFile(fat, 5, 49, 0x20, "\\DCIM\\IMG_10.TIF");
    PutCardFile(fat, 6, 49, 0x20, "\\DCIM\\IMG_1.TIF");   // a shorter name is another file
    PutCardFile(fat, 7, 49, 0x20, "DCIM\\IMG_0003.TIF");  // no leading backslash
    PutCardFile(fat, 8, 49, 0x20, "\\DCIM\\IMG 0004.TIF"); // a blank
    PutCardFile(fat, 9, 49, 0x20, "\\DCIM\\IMG.\\TIF"); // backslash after the extension dot
    PutCardFile(fat, 10, 49, 0x20, "\\DCIM.OLD\\IMG_0006.TIF"); // a dot far from the end is no extension
    PutCardFile(fat, 11, 49, 0x02, "\\DCIM\\IMG_0007.TIF"); // hidden

    testing::internal::CaptureStderr();
    CK40_ImageDirectory* directory = rig.hw.GetImageDirectory();
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_NE(directory, nullptr);
    EXPECT_NE(printed.find("UpdateFromFAT() file1 has attribute 0x10\n"), std::string::npos);
    EXPECT_NE(printed.find("UpdateFromFAT() file11 has attribute 0x2\n"), std::string::npos);
    EXPECT_EQ(rig.ReadCdbs(80), std::vector<std::string>{"28 00 50 00 00 00 00 04 00 00"});
    EXPECT_STREQ(directory->GetFamilyName(), "CalvexCF");

    std::vector<std::pair<std::string, std::int32_t>> listed;
    for (std::uint32_t i = 0; i < directory->GetEntryCount(); ++i) {
        const SK40CardFileInfo info = directory->GetCardFileInfo(static_cast<int>(i));
        listed.emplace_back(info.name.data(), info.fatIndex);
    }
    using L = std::pair<std::string, std::int32_t>;
    EXPECT_EQ(listed, (std::vector<L>{{"IMG_0001.TIF", 2}, {"IMG_0002.DNG", 4}, {"IMG_10.TIF", 5},
                                      {"IMG_1.TIF", 6}, {"IMG_0006.TIF", 10}}));
    EXPECT_EQ(directory->GetCardFileInfo(0).value2, 0x1234u);
    EXPECT_EQ(directory->GetCardFileInfo(9).fatIndex, -1);
    EXPECT_FALSE(directory->IsNonImageEntry(0));

    EXPECT_EQ(directory->FindEntry(0, 0, "IMG_0002"), 1);
    EXPECT_EQ(directory->FindEntry(0, 0, "IMG_0001.RAW"), 0); // tried again as .TIF
    EXPECT_EQ(directory->FindEntry(0, 0, "IMG_0009.TIF"), -1);
    directory->SetCardFileIds(3, 77, 1234);
    EXPECT_EQ(directory->FindEntry(77, 1234, nullptr), 3);

    directory->DeleteEntry(0, false);
    EXPECT_EQ(Hex(rig.back->CommandsWithOpcode(0xE2).back().cdb), "E2 00 00 00 00 02 00 00 00 00");
    EXPECT_EQ(directory->GetEntryCount(), 4u);
    directory->SetCardFileFlag(0, 1); // now IMG_0002.DNG
    EXPECT_EQ(Hex(rig.back->CommandsWithOpcode(0xE5).back().cdb), "E5 00 00 01 00 04 00 00 00 00");

    // A stale card is read again on the next request.
    rig.hw.RefreshDiskInfo(nullptr, true);
    CK40_ImageDirectory* again = rig.hw.GetImageDirectory();
    EXPECT_EQ(again, directory);
    EXPECT_EQ(again->GetEntryCount(), 5u);
    EXPECT_EQ(rig.ReadCdbs(80).size(), 2u);
}

TEST(CardDirectoryTest, CardNameAndDiskQueries) {
    CardRig rig(7, 200);
    rig.back->SetPageField(0x2B, 4, 3, 2);
    std::vector<std::uint8_t>& fat = rig.back->Buffer(80);
    fat.assign(1024, 0);
    PutCardFile(fat, 0, 49, 0x20, "\\X\\A.RUVR");
    for (std::size_t i = 0; i < 6; ++i)
        rig.back->SetPageField(0x2A, 120 + i, static_cast<std::uint32_t>("MYCARD"[i]), 1);
    CK40_ImageDirectory* directory = rig.hw.GetImageDirectory();
    ASSERT_NE(directory, nullptr);
    EXPECT_STREQ(directory->GetFamilyName(), "MYCARD");
    EXPECT_EQ(directory->GetEntryCount(), 1u);
    EXPECT_EQ(rig.hw.GetFileCount(), 3u);
    EXPECT_TRUE(rig.hw.IsCardBack());
    EXPECT_FALSE(rig.hw.HasCardDirectory()); // only type 3
    EXPECT_NE(rig.hw.GetDiskRecord(), nullptr);

    std::array<std::uint8_t, 72> info{};
    EXPECT_TRUE(rig.hw.GetCardInfo(info));
    EXPECT_EQ(info[4], 1); // the first card flag of the card page
    EXPECT_EQ(info[67], 1);

    int table[2] = {1, 2};
    rig.hw.SetDiskTable({{5, &table[0], 4}, {9, &table[1], 8}, {9, nullptr, 1}});
    std::uint32_t size = 0;
    const void* pointer = nullptr;
    EXPECT_TRUE(rig.hw.LookupDiskTable(9, size, pointer));
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(pointer, &table[1]);
    EXPECT_FALSE(rig.hw.LookupDiskTable(6, size, pointer));
}
