// The card export of a simulated type-3 back into a folder, the folder copy read back as the
// card's directory, and the FAT tools (text dump, rebuild, read throughput): exact bytes of
// the index and shot files and the exact reads the back receives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "camera/commands/CameraHW.h"
#include "camera/commands/CameraHWOwner.h"
#include "camera/storage/K40CardBack.h"
#include "camera/storage/K40CardExport.h"
#include "camera/storage/K40ImageDirectory.h"
#include "core/FileSpec.h"
#include "core/Mutex.h"
#include "core/Stream.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/K40RecordLayout.h"
#include "platform/ByteOrder.h"
#include "settings/Progress.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedCameraBack.h"

namespace {

constexpr std::uint32_t kCardExportSerial = 1234567;
constexpr std::uint32_t kCardExportCalibrationId = 0xFFFF0001;

// The debug dumps go to the test's own folder.
class CCardExportStreamFactory : public CStreamFactoryPC {
public:
    const char* GetFirmwarePath(const char* name) override {
        m_path = (folder / name).string();
        return m_path.c_str();
    }
    std::filesystem::path folder;

private:
    std::string m_path;
};

// A small record in the back's word order: a single shot of width x height with an RGB
// preview of previewWidth x previewHeight (preview type 2), dated as given.
std::vector<std::uint8_t> CardExportSmallRecord(std::uint16_t width, std::uint16_t height, std::uint16_t previewWidth,
                                                std::uint16_t previewHeight, std::uint32_t imageId,
                                                std::uint16_t year = 2005, std::uint8_t sequence = 1) {
    std::vector<std::uint8_t> bytes(312 + 3u * previewWidth * previewHeight + 8);
    CK40RecordWriter w(bytes.data(), bytes.size(), true);
    w.SetByte(0, 1);
    w.SetByte(1, sequence);
    w.SetLong(6, imageId);
    w.SetWord(15, year);
    w.SetByte(17, 3);
    w.SetByte(18, 4);
    w.SetLong(58, kCardExportSerial);
    w.SetByte(101, 2);
    w.SetWord(120, width);
    w.SetWord(122, height);
    w.SetWord(128, width);
    w.SetWord(130, height);
    w.SetByte(196, previewWidth != 0 ? 2 : 0);
    w.SetWord(198, previewWidth);
    w.SetWord(200, previewHeight);
    w.SetByte(246, 8);
    for (std::size_t i = 312; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13);
    return bytes;
}

// A calibration record of 500 x 500 samples whose header the shot record check accepts.
std::vector<std::uint8_t> CardExportCalibrationRecord() {
    std::vector<std::uint8_t> bytes(2u * 500 * 500 + 64);
    CK40RecordWriter w(bytes.data(), bytes.size(), true);
    w.SetLong(0, static_cast<std::uint32_t>(bytes.size()));
    w.SetWord(8, 2);
    w.SetWord(12, 2005);
    w.SetByte(14, 3);
    w.SetByte(15, 4);
    w.SetWord(21, 500);
    w.SetWord(23, 500);
    for (std::size_t i = 64; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

std::vector<std::uint8_t> CardExportPattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) ^ (i >> 9));
    return bytes;
}

std::string CardExportReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t CardExportBE32(const std::string& bytes, std::size_t at) {
    return byteorder::LoadBE32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
}

// Records the busy marks the export sets on the camera.
class CCardExportOwner : public ICameraHWOwner {
public:
    void SetCameraBusy(bool busy) override { marks.push_back(busy); }
    std::vector<bool> marks;
};

// A connected type-3 back of serial 1234567 with small records of 120 sectors, a stream
// factory and a folder of the test's own.
struct CardExportRig {
    CardExportRig() {
        CFileSpec::SetWindowsSeparator();
        back->LoadFamily(3);
        back->SetPageField(0x2A, 76, 120, 4);
        bus->Attach(CDeviceID(0, 1), back);
        transport = std::make_unique<CRecordingTransport>(bus);
        transport->SetDeviceID(CDeviceID(0, 1));
        hw.SetClock(&clock);
        hw.SetCommandLock(std::make_unique<CMutexPC>());
        hw.SetInterface(transport.get());
        hw.Connect(0, 0);
        folder = std::filesystem::temp_directory_path() /
                 ("vantrel-export-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(folder);
        auto* factory = new CCardExportStreamFactory;
        factory->folder = folder;
        SetStreamFactory(factory);
    }
    ~CardExportRig() {
        SetStreamFactory(nullptr);
        std::filesystem::remove_all(folder);
    }

    // FAT entries of 16 bytes (small, large, back id, file id) in buffer 61.
    void SetFat(const std::vector<std::array<std::uint32_t, 4>>& entries) {
        std::vector<std::uint8_t>& fat = back->Buffer(61);
        fat.assign(2048, 0);
        for (std::size_t i = 0; i < entries.size(); ++i)
            for (std::size_t k = 0; k < 4; ++k)
                byteorder::StoreLE32(fat.data() + 16 * i + 4 * k, entries[i][k]);
        back->SetPageField(0x2A, 72, static_cast<std::uint32_t>(entries.size()), 4);
    }
    // (buffer id, offset, length) of each READ(10) of the given buffers, in order.
    std::vector<std::array<std::uint32_t, 3>> Reads(std::initializer_list<std::uint8_t> ids) const {
        std::vector<std::array<std::uint32_t, 3>> reads;
        for (const SSimCommand& command : back->CommandsWithOpcode(0x28)) {
            const auto& c = command.cdb;
            if (std::find(ids.begin(), ids.end(), c[2]) == ids.end())
                continue;
            const std::uint32_t offset =
                (std::uint32_t{c[1] & 0x1Fu} << 24) | (std::uint32_t{c[3]} << 16) | (std::uint32_t{c[4]} << 8) | c[5];
            const std::uint32_t length = (std::uint32_t{c[6]} << 16) | (std::uint32_t{c[7]} << 8) | c[8];
            reads.push_back({c[2], offset, length});
        }
        return reads;
    }
    // A directory of the back's card as its FAT page now describes it.
    std::unique_ptr<CK40_ImageDirectory> Directory() {
        hw.RefreshCardDirectory(nullptr);
        return std::make_unique<CK40_ImageDirectory>(nullptr, &hw, nullptr);
    }
    CFileSpec FolderSpec() const {
        CFileSpec spec;
        spec.SetPath(folder.string());
        return spec;
    }

    static inline int counter = 0;
    std::filesystem::path folder;
    CManualClock clock{0};
    std::shared_ptr<CSimulatedCameraBack> back = std::make_shared<CSimulatedCameraBack>(&clock);
    std::shared_ptr<CSimulatedBus> bus = std::make_shared<CSimulatedBus>();
    std::unique_ptr<CRecordingTransport> transport;
    CCardExportOwner owner;
    CCameraHW hw{&owner};
};

class CCardExportCancel : public CProgress {
public:
    bool IsCancelled() override { return ++asked > 1; }
    int asked = 0;
};

} // namespace

TEST(K40CardExport, ExportsIndexAndShotFilesThatReadBackAsTheCard) {
    CardExportRig rig;
    rig.SetFat({{1000, 80000, kCardExportSerial, 5}, {1120, 70000, kCardExportSerial, kCardExportCalibrationId}});
    const std::vector<std::uint8_t> small = CardExportSmallRecord(100, 80, 160, 120, 5);
    rig.back->SetSmallRecord(0, small);
    const std::vector<std::uint8_t> data = CardExportPattern(16000, 3);
    rig.back->SetCardFile(kCardExportSerial, 5, data);
    const std::vector<std::uint8_t> calibration = CardExportCalibrationRecord();
    rig.back->SetCardFile(kCardExportSerial, kCardExportCalibrationId, calibration);

    auto directory = rig.Directory();
    ASSERT_TRUE(directory->ExportToFolder(nullptr, rig.FolderSpec(), nullptr, 0, true));
    EXPECT_EQ(rig.owner.marks, (std::vector<bool>{true, false}));

    const std::string folder = rig.folder.string();
    EXPECT_EQ(CardExportReadFile(rig.folder / "fat0012d687.ibb"),
              "DEVICE=1234567\r\nPATH=" + folder + "/fat0012d687.ibb\r\n" + "NAME=im0012d68700000005.ibi\r\nFULLPATH=" +
                  folder + "/im0012d68700000005.ibi\r\n" + "NAME=im0012d687ffff0001.ibc\r\nFULLPATH=" + folder +
                  "/im0012d687ffff0001.ibc\r\n\r\n");

    const std::string shot = CardExportReadFile(rig.folder / "im0012d68700000005.ibi");
    ASSERT_EQ(shot.size(), 75344u);
    const std::array<std::uint32_t, 7> header{5, kCardExportSerial, 1000, 80000, 59280, 16000, kCardExportSerial};
    for (std::size_t k = 0; k < header.size(); ++k)
        EXPECT_EQ(CardExportBE32(shot, 4 * k), header[k]) << k;
    EXPECT_EQ(shot.substr(28, 36), std::string(36, '\0'));
    // The small record as the back delivered it: the record, then the zeros of its sectors.
    std::string expected(small.begin(), small.end());
    expected.resize(59280, '\0');
    EXPECT_TRUE(shot.substr(64, 59280) == expected);
    EXPECT_TRUE(shot.substr(64 + 59280) == std::string(data.begin(), data.end()));

    const std::string record = CardExportReadFile(rig.folder / "im0012d687ffff0001.ibc");
    ASSERT_EQ(record.size(), 64 + calibration.size());
    EXPECT_EQ(CardExportBE32(record, 16), 0u);
    EXPECT_EQ(CardExportBE32(record, 20), calibration.size());
    EXPECT_TRUE(record.substr(64) == std::string(calibration.begin(), calibration.end()));
    for (const auto& entry : std::filesystem::directory_iterator(rig.folder))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();

    // The directory now names the index; in folder mode it lists the copy.
    ASSERT_EQ(directory->Refresh(false, false), 0);
    ASSERT_EQ(directory->GetEntryCount(), 2u);
    const CK40_ImageDirectoryEntry first = directory->GetEntry(0);
    EXPECT_EQ(first.fileId, 5u);
    EXPECT_EQ(first.backId, kCardExportSerial);
    EXPECT_EQ(first.smallLocation, 1000u);
    EXPECT_EQ(first.dataStart, 59280u);
    EXPECT_EQ(first.dataEnd, 59280u + 16000u);
    EXPECT_EQ(first.inUse, 1);
    EXPECT_EQ(first.name, folder + "/im0012d68700000005.ibi");
    EXPECT_EQ(directory->GetSerial(), kCardExportSerial);

    std::filesystem::remove(rig.folder / "im0012d68700000005.ibi");
    CK40_ImageDirectory reread(nullptr, directory->GetFileSpec());
    ASSERT_EQ(reread.Refresh(false, false), 0);
    ASSERT_EQ(reread.GetEntryCount(), 1u);
    EXPECT_EQ(reread.GetEntry(0).fileId, kCardExportCalibrationId);
}

TEST(K40CardExport, SelectionPairsAndTheValidOnlyTest) {
    CardExportRig rig;
    // A data area from sector 0, so that a free entry passes the range tests.
    rig.back->SetPageField(0x2A, 84, 0, 4);
    rig.SetFat({{1000, 80000, kCardExportSerial, 5},
                {0, 500, kCardExportSerial, 6},
                {0x80000010, 600, kCardExportSerial, 7},
                {1240, 95000, kCardExportSerial, 8},
                {1360, 60000, 42, 6}});
    auto directory = rig.Directory();
    auto ids = [](const std::vector<SK40ExportItem>& list) {
        std::vector<std::uint32_t> found;
        for (const SK40ExportItem& item : list)
            found.push_back(item.fileId);
        return found;
    };
    std::vector<SK40ExportItem> list;
    ASSERT_TRUE(directory->CollectFatEntries(list, nullptr, 0, true));
    EXPECT_EQ(ids(list), (std::vector<std::uint32_t>{5, 6}));
    EXPECT_EQ(list[1].backId, 42u);
    EXPECT_EQ(list[1].fatIndex, 4u);
    // The free entries (both locations 0) now pass too; the deleted one and one whose large
    // record lies past the end sector still fail the range tests.
    ASSERT_TRUE(directory->CollectFatEntries(list, nullptr, 0, false));
    ASSERT_EQ(list.size(), 98u);
    const std::vector<std::uint32_t> all = ids(list);
    EXPECT_EQ(std::vector<std::uint32_t>(all.begin(), all.begin() + 3), (std::vector<std::uint32_t>{5, 6, 6}));
    EXPECT_EQ(list[1].fatIndex, 1u);
    const std::uint32_t pairs[] = {6, kCardExportSerial, 5, 99};
    ASSERT_TRUE(directory->CollectFatEntries(list, pairs, 2, false));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].fatIndex, 1u);
}

TEST(K40CardExport, CopiesInPiecesAndAFailedCopyLeavesNoFileAndNoLine) {
    CardExportRig rig;
    const std::vector<std::uint8_t> data = CardExportPattern(5000000, 9);
    rig.back->SetCardFile(kCardExportSerial, 5, data);
    auto directory = rig.Directory();
    {
        std::unique_ptr<CStream> out(gStreamFactory->OpenStream(CFileSpec((rig.folder / "copy").string())));
        ASSERT_TRUE(out);
        ASSERT_TRUE(CopyShotData(*directory, 5000000, out.get(), {kCardExportSerial, 5, 1000, 80000, 0}));
    }
    EXPECT_EQ((rig.Reads({8, 9})), (std::vector<std::array<std::uint32_t, 3>>{
                                       {8, 0, 2048000}, {9, 0, 2048000}, {9, 0, 904000}}));
    EXPECT_TRUE(CardExportReadFile(rig.folder / "copy") == std::string(data.begin(), data.end()));

    // The second shot's data cannot be read: neither its file nor its lines appear.
    rig.SetFat({{1000, 80000, kCardExportSerial, 5}, {1120, 70000, kCardExportSerial, 6}});
    rig.back->SetSmallRecord(0, CardExportSmallRecord(100, 80, 0, 0, 5));
    rig.back->SetSmallRecord(1, CardExportSmallRecord(200, 80, 0, 0, 6));
    rig.back->SetCardFile(kCardExportSerial, 5, CardExportPattern(16000, 1));
    directory = rig.Directory();
    ASSERT_TRUE(directory->ExportToFolder(nullptr, rig.FolderSpec(), nullptr, 0, true));
    const std::string index = CardExportReadFile(rig.folder / "fat0012d687.ibb");
    EXPECT_NE(index.find("NAME=im0012d68700000005.ibi\r\n"), std::string::npos);
    EXPECT_EQ(index.find("00000006"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(rig.folder / "im0012d68700000005.ibi"));
    EXPECT_FALSE(std::filesystem::exists(rig.folder / "im0012d68700000006.ibi"));
    EXPECT_FALSE(std::filesystem::exists(rig.folder / "im0012d68700000006.ibi.part"));
    EXPECT_EQ(CardExportReadFile(rig.folder / "im0012d68700000005.ibi").size(), 64u + 656u + 16000u);

    // A cancel before the second shot stops the export after the first.
    rig.back->SetCardFile(kCardExportSerial, 6, CardExportPattern(32000, 2));
    std::filesystem::remove(rig.folder / "im0012d68700000005.ibi");
    CCardExportCancel cancel;
    directory = rig.Directory();
    ASSERT_TRUE(directory->ExportToFolder(&cancel, rig.FolderSpec(), nullptr, 0, true));
    EXPECT_TRUE(std::filesystem::exists(rig.folder / "im0012d68700000005.ibi"));
    EXPECT_FALSE(std::filesystem::exists(rig.folder / "im0012d68700000006.ibi"));
}

TEST(K40CardExport, OtherBackTypesDoNotExport) {
    CardExportRig rig;
    rig.hw.SetBackType(7);
    auto directory = rig.Directory();
    EXPECT_FALSE(directory->ExportToFolder(nullptr, rig.FolderSpec(), nullptr, 0, true));
    EXPECT_FALSE(std::filesystem::exists(rig.folder / "fat0012d687.ibb"));
}

TEST(K40CardExport, FolderCopiesFromElsewhereAreReadWithCare) {
    CardExportRig rig;
    auto writeShot = [&rig](const std::string& name, std::uint32_t small, std::uint32_t smallLength,
                            std::uint32_t largeLength, std::size_t fileSize) {
        std::string bytes(fileSize, '\0');
        const std::uint32_t values[6] = {5, kCardExportSerial, small, 80000, smallLength, largeLength};
        for (std::size_t k = 0; k < 6; ++k)
            byteorder::StoreBE32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 4 * k, values[k]);
        std::ofstream(rig.folder / name, std::ios::binary) << bytes;
    };
    writeShot("good.ibi", 1000, 10, 20, 94);
    writeShot("short.ibi", 1000, 10, 21, 94);
    writeShot("overflow.ibi", 1000, 0xFFFFFFF0u, 0x20, 94);
    writeShot("deleted.ibi", 0x80000010, 10, 20, 94);
    writeShot("header.ibi", 1000, 0, 0, 40);
    std::filesystem::create_directories(rig.folder / "sub");
    writeShot("sub/inner.ibi", 1000, 10, 20, 94);
    std::ofstream(rig.folder / "fat0012d687.ibb", std::ios::binary)
        << "DEVICE=-5\r\nNAME=good.ibi\tNAME=short.ibi\nNAME=overflow.ibi\rNAME=deleted.ibi\r\nNAME=header.ibi\r\n"
           "NAME=sub/inner.ibi\r\nNAME=../good.ibi\r\nNAME=missing.ibi\r\nNAME=";
    CFileSpec index;
    index.SetPath(rig.folder.string());
    index.SetName("fat0012d687.ibb");
    CK40_ImageDirectory directory(nullptr, index);
    ASSERT_EQ(directory.Refresh(false, false), 0);
    ASSERT_EQ(directory.GetEntryCount(), 1u);
    EXPECT_EQ(directory.GetEntry(0).name, (rig.folder / "good.ibi").string());
    EXPECT_EQ(directory.GetEntry(0).dataEnd, 30u);
    EXPECT_EQ(directory.GetSerial(), static_cast<std::uint32_t>(-5));
    EXPECT_FALSE(std::filesystem::exists(rig.folder / "missing.ibi"));
}

TEST(K40CardExport, ThroughputTestReadsThirtyTwoMebibytesFromBuffer73) {
    CardExportRig rig;
    ReadThroughputTest(&rig.hw, 100);
    const auto reads = rig.Reads({73});
    ASSERT_EQ(reads.size(), 17u);
    for (std::size_t k = 0; k < 16; ++k)
        EXPECT_EQ(reads[k], (std::array<std::uint32_t, 3>{73, 100 + 1000 * static_cast<std::uint32_t>(k), 2048000}));
    EXPECT_EQ(reads[16], (std::array<std::uint32_t, 3>{73, 16100, 786432}));
}

TEST(K40CardExport, FatDumpAndRebuildFromTheCardsRecords) {
    CardExportRig rig;
    std::vector<std::uint8_t> fat(4 * 32, 0);
    auto put = [&fat](std::size_t entry, std::size_t at, std::uint32_t value) {
        byteorder::StoreLE32(fat.data() + 32 * entry + at, value);
    };
    put(0, 0, 1000), put(0, 4, 80000), put(0, 8, kCardExportSerial), put(0, 12, 17);
    put(0, 16, 3 | (9u << 16)), put(0, 20, 2005 | (3u << 16) | (4u << 24));
    put(1, 0, 0x80000010), put(1, 4, 70000), put(1, 8, 7), put(1, 12, kCardExportCalibrationId);
    DumpFatToText(&rig.hw, fat.data(), 4);
    EXPECT_EQ(CardExportReadFile(rig.folder / "DebugFAT.xls"),
              "Fat from bank KZ001234567\n"
              "Index\tSmall Loc.\tLarge Loc.\tBackID\tFileID\tBatch\tPicture\tYear\tMonth\tDay\n"
              "0\t1000\t80000\t1234567\t17\t3\t9\t2005\t3\t4\n"
              "1\tD_16\t70000\t7\t0xffff0001\t0\t0\t0\t0\t0\n"
              "used\t1\nunused\t2\ndeleted\t1\n");

    // Slot 0 is taken by entry 0; slot 1 holds a record of 2011, slot 2 one of 2009.
    SK40CardLayout layout;
    layout.fatEntries = 4;
    layout.smallLength = 8;
    layout.largeLength = 64;
    layout.firstDataSector = 1000;
    layout.endSector = 90000;
    rig.back->SetSmallRecord(1, CardExportSmallRecord(100, 80, 0, 0, 21, 2011));
    rig.back->SetSmallRecord(2, CardExportSmallRecord(100, 80, 0, 0, 22, 2009));
    rig.back->SetSmallRecord(3, CardExportSmallRecord(100, 80, 0, 0, 23, 2009, 2));
    RebuildFatFromRecords(&rig.hw, fat.data(), layout);
    auto get = [&fat](std::size_t entry, std::size_t at) { return byteorder::LoadLE32(fat.data() + 32 * entry + at); };
    EXPECT_EQ(get(0, 0), 1000u);
    EXPECT_EQ(get(0, 16), 3u | (9u << 16));
    // Entry 1 takes slot 1 (dated 2011: stays cleared), entry 2 slot 2, entry 3 slot 3
    // (sequence 2: stays cleared).
    EXPECT_EQ(std::vector<std::uint8_t>(fat.begin() + 32, fat.begin() + 64), std::vector<std::uint8_t>(32, 0));
    EXPECT_EQ(get(2, 0), 1000u + 2 * 8);
    EXPECT_EQ(get(2, 4), 90000u - 3 * 64);
    EXPECT_EQ(get(2, 8), kCardExportSerial);
    EXPECT_EQ(get(2, 12), 22u);
    EXPECT_EQ(std::vector<std::uint8_t>(fat.begin() + 96, fat.end()), std::vector<std::uint8_t>(32, 0));
}
