// The scanner's firmware and logic-image downloads and its service values, against the
// simulated scanner's service memory and download recorder, with the images in a
// "Firmware" folder below a temporary program folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <numeric>
#include <optional>

#include "core/DateTime.h"
#include "scanner/FirmwareImage.h"
#include "scanner/tests/FilmScannerFixture.h"

namespace {

using namespace filmtest;
using Bytes = std::vector<std::uint8_t>;

// The scanner with a fixed "today".
class CDatedScanner : public CFixtureScanner {
public:
    using CFixtureScanner::CFixtureScanner;
    CDateTime GetCurrentDateTime() override { return CDateTime(2024, 6, 15, 12, 0, 0); }
};

// A firmware image of `size` bytes carrying the revision (none: no marker).
Bytes FirmwareImage(std::size_t size, std::optional<int> revision) {
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    if (revision) {
        char text[32];
        std::snprintf(text, sizeof text, "OSCODE IMAGE REV: %03d", *revision);
        std::memcpy(image.data() + 40, text, std::strlen(text));
    }
    return image;
}

// A logic image: version byte, a file header, then the data from a 0xFFFFFFFF word on.
Bytes LogicImage(std::uint8_t version) {
    return {version, 'h', 'd', 'r', 0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x22, 0x33};
}

struct ScannerFirmware : FilmScannerTest {
    ScannerFirmware() {
        CFileSpec app;
        app.SetPath(folder.string());
        SetAppFolderSpec(app);
        std::filesystem::create_directories(folder / "Firmware");
    }
    ~ScannerFirmware() override {
        SetAppFolderSpec(CFileSpec());
        SetKeyStateSource(nullptr);
    }
    void Install(const std::string& name, const Bytes& bytes) {
        std::ofstream(folder / "Firmware" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void AttachDated() {
        scanner.reset();
        scanner = std::make_unique<CDatedScanner>(&clock);
        CFileSpec data;
        data.SetPath(folder.string());
        scanner->SetFolder(data);
        scanner->SetInterface(transport.get());
    }
    // The extended configuration page with the two logic versions (bytes 15 and 16).
    void PlantLogicVersions(std::uint8_t main, std::uint8_t ccd, std::size_t length = 15) {
        auto page = CSimulatedFilmScanner::Page(0x25, length);
        if (page.size() > 8) {
            page[15 - 8] = main;
            page[16 - 8] = ccd;
        }
        sim->pages[{0x25, 1}] = page;
    }
    // The service record at addresses 4 to 25.
    void PlantRecord(std::array<std::int32_t, 4> counters, int day, int month, int year, int grace) {
        for (std::size_t i = 0; i < 4; ++i)
            for (std::size_t b = 0; b < 4; ++b)
                sim->serviceMemory[4 + 4 * i + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(counters[i]) >> (8 * b));
        sim->serviceMemory[20] = static_cast<std::uint8_t>(day);
        sim->serviceMemory[21] = static_cast<std::uint8_t>(month);
        sim->serviceMemory[22] = static_cast<std::uint8_t>(year);
        sim->serviceMemory[23] = static_cast<std::uint8_t>(year >> 8);
        sim->serviceMemory[24] = static_cast<std::uint8_t>(grace);
        sim->serviceMemory[25] = static_cast<std::uint8_t>(grace >> 8);
    }
    // The information log page with counters A to D (offsets 12, 16, 44, 48).
    void PlantCounters(std::array<std::uint32_t, 4> counters, std::size_t size = 52) {
        sim->logPage.assign(size, 0);
        const std::size_t at[4] = {12, 16, 44, 48};
        for (std::size_t i = 0; i < 4; ++i)
            for (std::size_t b = 0; b < 4 && at[i] + b < size; ++b)
                sim->logPage[at[i] + b] = static_cast<std::uint8_t>(counters[i] >> (8 * b));
    }
    std::size_t ServiceWrites(std::size_t from = 0) const {
        std::size_t writes = 0;
        for (std::size_t i = from; i < sim->Received().size(); ++i)
            writes += sim->Received()[i].cdb[0] == 0xEE && sim->Received()[i].cdb[3] == 1;
        return writes;
    }
    std::size_t Downloads(std::size_t from) const {
        std::size_t count = 0;
        for (std::size_t i = from; i < sim->Received().size(); ++i) {
            const std::uint8_t op = sim->Received()[i].cdb[0];
            count += op == 0x2A || op == 0x3B || op == 0xD8 || op == 0xD0;
        }
        return count;
    }
};

TEST_F(ScannerFirmware, WriteBufferSendsBlocksOfFourKilobytesThenTheStart) {
    Plug("Sindral 505", "L1.3"); // model 1
    Attach();
    Bytes image(5000);
    std::iota(image.begin(), image.end(), std::uint8_t{0});
    std::size_t mark = Mark();
    ASSERT_EQ(scanner->WriteFirmwareImage(image.data(), 5000), 0);
    EXPECT_EQ(Blocks(mark), (std::vector<std::string>{"3B 01 00 00 00 00 00 10 0A 00", "3B 01 00 00 00 00 00 03 92 00",
                                                      "3B 01 00 00 00 00 00 00 0A 00"}));
    const auto& downloads = sim->downloads;
    ASSERT_EQ(downloads.size(), 3u);
    EXPECT_EQ(Hex(Bytes(downloads[0].data.begin(), downloads[0].data.begin() + 10)), "01 30 00 00 00 00 00 00 00 00");
    EXPECT_EQ(Bytes(downloads[0].data.begin() + 10, downloads[0].data.end()), Bytes(image.begin(), image.begin() + 4096));
    EXPECT_EQ(Hex(Bytes(downloads[1].data.begin(), downloads[1].data.begin() + 10)), "01 31 00 00 00 00 00 00 00 00");
    EXPECT_EQ(Bytes(downloads[1].data.begin() + 10, downloads[1].data.end()), Bytes(image.begin() + 4096, image.end()));
    EXPECT_EQ(Hex(downloads[2].data), "00 30 01 00 0E 00 00 00 00 00");

    // The largest image ends at address 0xFF00; one byte more would wrap the address.
    Bytes largest(firmware_image::kMaxWriteBufferImage);
    ASSERT_EQ(largest.size(), 851968u);
    sim->downloads.clear();
    ASSERT_EQ(scanner->WriteFirmwareImage(largest.data(), 851968), 0);
    ASSERT_EQ(sim->downloads.size(), 209u);
    EXPECT_EQ(Hex(Bytes(sim->downloads[207].data.begin(), sim->downloads[207].data.begin() + 3)), "01 FF 00");
    largest.push_back(0);
    mark = Mark();
    EXPECT_EQ(scanner->WriteFirmwareImage(largest.data(), 851969), -2);
    EXPECT_EQ(scanner->WriteFirmwareImage(largest.data(), 0), -2);
    EXPECT_EQ(Mark(), mark) << "refused before any command";
}

TEST_F(ScannerFirmware, SendImageSendsTheLengthAndSumThenTheBlocks) {
    Plug("Sindral 540");
    Attach();
    Bytes data(5000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i % 256);
    const std::size_t mark = Mark();
    ASSERT_TRUE(scanner->SendImage(data.data(), 5000, 4));
    EXPECT_EQ(Blocks(mark), (std::vector<std::string>{"2A 00 03 00 00 01 00 00 08 00", "2A 00 04 00 00 01 00 10 00 00",
                                                      "2A 00 04 00 00 01 00 03 88 00"}));
    EXPECT_EQ(Hex(sim->sent[3]), "88 13 00 00 5C 9A 09 00");
    EXPECT_EQ(sim->sent[4], data);
}

TEST_F(ScannerFirmware, FileNamesFollowTheModelAndGeneration) {
    Plug("Sindral 540");
    Attach();
    EXPECT_EQ(scanner->GetFirmwareFileName(0), "OSCode.BIN");
    EXPECT_EQ(scanner->GetFirmwareFileName(2), "540Main.bit");
    EXPECT_EQ(scanner->GetFirmwareFileName(4), "540CCD.bit");
    EXPECT_EQ(scanner->GetFirmwareFileName(6), "osloader2.bin");
    EXPECT_EQ(scanner->GetFirmwareFileName(1), "");
    Plug("Sindral 550");
    Attach();
    EXPECT_EQ(scanner->GetFirmwareFileName(2), "A3Main.bit");
    EXPECT_EQ(scanner->GetFirmwareFileName(4), "A3CCD.bit");
    Plug("Sindral 505", "L1.3");
    Attach();
    EXPECT_EQ(scanner->GetFirmwareFileName(0), "");
    EXPECT_FALSE(scanner->CanUploadFirmware());

    // Images come only from the program folder's "Firmware" folder.
    Plug("Sindral 540");
    Attach();
    Install("OSCode.BIN", FirmwareImage(200, 185));
    EXPECT_TRUE(scanner->CanUploadFirmware());
    SetAppFolderSpec(CFileSpec());
    EXPECT_FALSE(scanner->CanUploadFirmware());
}

TEST_F(ScannerFirmware, TheRevisionCheckComparesTheImageWithTheScanner) {
    struct Case {
        const char* name;
        std::optional<Bytes> image;
        bool altCtrl;
        bool current;
    };
    Bytes noDigits = FirmwareImage(200, std::nullopt);
    std::memcpy(noDigits.data() + 40, "OSCODE IMAGE REV: 1x5", 21);
    const Case cases[] = {
        {"same revision", FirmwareImage(200, 123), false, true},
        {"newer image", FirmwareImage(200, 185), false, false},
        {"image 129", FirmwareImage(200, 129), false, true},
        {"older image 100", FirmwareImage(200, 100), false, true},
        {"older image 130", FirmwareImage(200, 130), false, false},
        {"no marker", FirmwareImage(200, std::nullopt), false, true},
        {"marker without digits", noDigits, false, true},
        {"marker at the very end", Bytes{'O', 'S', 'C', 'O', 'D', 'E', ' ', 'I', 'M', 'A', 'G', 'E'}, false, true},
        {"no file", std::nullopt, false, true},
        {"alt and ctrl", FirmwareImage(200, 123), true, false},
    };
    CHeldKeys keys;
    SetKeyStateSource(&keys);
    Plug("Sindral 540", "R123");
    Attach();
    for (const Case& c : cases) {
        std::filesystem::remove(folder / "Firmware" / "OSCode.BIN");
        if (c.image)
            Install("OSCode.BIN", *c.image);
        keys.held[eHeldKeyAlt] = keys.held[eHeldKeyCtrl] = c.altCtrl;
        EXPECT_EQ(scanner->CheckFirmwareRevision(), c.current) << c.name;
    }
    Install("OSCode.BIN", FirmwareImage(200, 185));
    keys.held[eHeldKeyAlt] = keys.held[eHeldKeyCtrl] = false;
    scanner->CheckFirmwareRevision();
    EXPECT_EQ(CScannerSCSI::GetImageRevision(), 185);
    EXPECT_EQ(CScannerSCSI::GetRevisionBeforeDownload(), 123);
}

TEST_F(ScannerFirmware, RevisionsFrom178TakeTheFirmwareBySendAndRestart) {
    Plug("Sindral 540", "R180");
    Attach();
    const Bytes image = FirmwareImage(5000, 185);
    Install("OSCode.BIN", image);
    EXPECT_TRUE(scanner->CanUploadFirmware());
    const std::size_t mark = Mark();
    ASSERT_EQ(scanner->UploadFirmware(), 0);
    EXPECT_EQ(Blocks(mark), (std::vector<std::string>{"2A 00 05 00 00 01 00 00 08 00", "2A 00 06 00 00 01 00 10 00 00",
                                                      "2A 00 06 00 00 01 00 03 88 00", "D0 00 00 06 00 00"}));
    EXPECT_EQ(sim->sent[6], image);
    EXPECT_TRUE(transport->IsConnected()) << "reconnected after the restart";
}

TEST_F(ScannerFirmware, DownloadsShowTheirTextInAProgressWindowOfTheirOwn) {
    CWindowCatalogue windows;
    SetMessageFactory(&windows);
    Plug("Sindral 540", "R180");
    Attach();
    Install("OSCode.BIN", FirmwareImage(100, 185));
    ASSERT_EQ(scanner->UploadFirmware(), 0);
    EXPECT_EQ(windows.texts, (std::vector<std::string>{"18:3 from R180 to R185 please wait...", "released"}));

    windows.texts.clear();
    Install("540CCD.bit", LogicImage(5));
    PlantLogicVersions(0, 3);
    EXPECT_TRUE(scanner->CheckLogicImage(4));
    EXPECT_EQ(windows.texts, (std::vector<std::string>{"18:5", "released"}));
    SetMessageFactory(&catalogue);
}

TEST_F(ScannerFirmware, OlderRevisionsFillTheFlashAreasWithZerosPastTheFile) {
    Plug("Sindral 540", "R123");
    Attach();
    const Bytes firmware = FirmwareImage(70000, 185);
    Bytes loader(3000);
    std::iota(loader.begin(), loader.end(), std::uint8_t{1});
    Install("OSCode.BIN", firmware);
    Install("osloader2.bin", loader);
    const std::size_t mark = Mark();
    ASSERT_EQ(scanner->UploadFirmware(), 0);
    EXPECT_EQ(Blocks(mark), (std::vector<std::string>{"D8 00 00 12 00 00", "D8 00 02 12 00 00", "D8 00 00 01 00 00",
                                                      "D8 00 02 01 00 00", "D8 00 00 02 00 00", "D8 00 02 02 00 00",
                                                      "D8 00 00 0C 00 00", "D8 00 00 09 00 00", "D0 00 00 06 00 00"}));
    Bytes area18 = loader;
    area18.resize(8192, 0);
    EXPECT_EQ(sim->flash[18], area18);
    EXPECT_EQ(sim->flash[1], Bytes(firmware.begin(), firmware.begin() + 65536));
    Bytes area2(firmware.begin() + 65536, firmware.end());
    area2.resize(65536, 0);
    EXPECT_EQ(sim->flash[2], area2);
    EXPECT_TRUE(sim->flash[12].empty());
    EXPECT_TRUE(sim->flash[9].empty());
}

TEST_F(ScannerFirmware, AFlashCommandIsTriedThreeTimes) {
    Plug("Sindral 540", "R123");
    Attach();
    Install("OSCode.BIN", FirmwareImage(1000, 185));
    Install("osloader2.bin", Bytes(100, 1));
    sim->failFlashCommands = 2;
    std::size_t mark = Mark();
    EXPECT_EQ(scanner->UploadFirmware(), 0);
    EXPECT_EQ(Blocks(mark)[2], "D8 00 00 12 00 00");
    EXPECT_EQ(Blocks(mark)[3], "D8 00 02 12 00 00");
    EXPECT_TRUE(catalogue.shown.empty());

    sim->failFlashCommands = 3;
    mark = Mark();
    EXPECT_EQ(scanner->UploadFirmware(), -1);
    EXPECT_EQ(Blocks(mark), (std::vector<std::string>(3, "D8 00 00 12 00 00")));
    EXPECT_EQ(catalogue.shown.size(), 1u) << "the third failure's sense code is reported";
}

TEST_F(ScannerFirmware, AnUnusableImageCountsAsMissingAndNothingIsSent) {
    struct Case {
        const char* name;
        std::optional<Bytes> firmware;
        std::optional<Bytes> loader;
    };
    const Case cases[] = {
        {"no firmware", std::nullopt, Bytes(100, 1)},
        {"empty firmware", Bytes{}, Bytes(100, 1)},
        {"firmware without marker", FirmwareImage(1000, std::nullopt), Bytes(100, 1)},
        {"firmware beyond two areas", FirmwareImage(131073, 185), Bytes(100, 1)},
        {"no boot loader", FirmwareImage(1000, 185), std::nullopt},
        {"empty boot loader", FirmwareImage(1000, 185), Bytes{}},
        {"boot loader beyond its area", FirmwareImage(1000, 185), Bytes(8193, 1)},
    };
    Plug("Sindral 540", "R123");
    Attach();
    for (const Case& c : cases) {
        std::filesystem::remove(folder / "Firmware" / "OSCode.BIN");
        std::filesystem::remove(folder / "Firmware" / "osloader2.bin");
        if (c.firmware)
            Install("OSCode.BIN", *c.firmware);
        if (c.loader)
            Install("osloader2.bin", *c.loader);
        const std::size_t mark = Mark();
        EXPECT_EQ(scanner->UploadFirmware(), -2) << c.name;
        EXPECT_EQ(Mark(), mark) << c.name << ": no command";
    }
    // An oversized file is not even read whole.
    Install("OSCode.BIN", FirmwareImage(firmware_image::kMaxFileSize + 1, 185));
    std::vector<std::uint8_t> image;
    EXPECT_FALSE(scanner->ReadFirmwareFile(0, image));
    EXPECT_TRUE(image.empty());
}

TEST_F(ScannerFirmware, LogicImagesAreDownloadedWhenNewerThanTheScanners) {
    struct Case {
        const char* name;
        std::optional<Bytes> image;
        std::uint8_t scanner;
        bool altCtrl;
        bool downloaded;
        bool anyCommand;
    };
    Bytes unaligned = {5, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0};
    const Case cases[] = {
        {"newer image", LogicImage(5), 3, false, true, true},
        {"same version", LogicImage(3), 3, false, false, true},
        {"older image", LogicImage(2), 3, false, false, true},
        {"alt and ctrl force", LogicImage(3), 3, true, true, true},
        {"alt and ctrl, image version 0", LogicImage(0), 3, true, false, true},
        {"no 0xFFFFFFFF word", Bytes{5, 1, 2, 3, 4, 5, 6, 7}, 3, false, false, false},
        {"0xFFFFFFFF off a word boundary", unaligned, 3, false, false, false},
        {"empty", Bytes{}, 3, false, false, false},
        {"missing", std::nullopt, 3, false, false, false},
    };
    CHeldKeys keys;
    SetKeyStateSource(&keys);
    Plug("Sindral 540", "R123");
    Attach();
    for (const Case& c : cases) {
        std::filesystem::remove(folder / "Firmware" / "540Main.bit");
        if (c.image)
            Install("540Main.bit", *c.image);
        PlantLogicVersions(c.scanner, 0);
        keys.held[eHeldKeyAlt] = keys.held[eHeldKeyCtrl] = c.altCtrl;
        sim->sent.clear();
        const std::size_t mark = Mark();
        EXPECT_EQ(scanner->CheckLogicImage(2), c.downloaded) << c.name;
        EXPECT_EQ(Mark() != mark, c.anyCommand) << c.name;
        if (c.downloaded) {
            EXPECT_EQ(Hex(sim->sent[1]), "07 00 00 00 62 04 00 00") << c.name;
            EXPECT_EQ(Hex(sim->sent[2]), "FF FF FF FF 11 22 33") << c.name << ": the file header is dropped";
        } else {
            EXPECT_TRUE(sim->sent.empty()) << c.name;
        }
    }
    EXPECT_EQ(transport->GetTimeout(), 10000);
}

TEST_F(ScannerFirmware, AShortPageLeavesTheLogicVersionUnknown) {
    Plug("Sindral 540", "R123");
    Attach();
    Install("540CCD.bit", LogicImage(5));
    PlantLogicVersions(3, 3, 8); // the page ends before byte 16
    EXPECT_FALSE(scanner->CheckLogicImage(4));
    sim->pages.erase({0x25, 1}); // a blank page
    EXPECT_FALSE(scanner->CheckLogicImage(4));
    EXPECT_TRUE(sim->sent.empty());
    PlantLogicVersions(3, 3);
    EXPECT_TRUE(scanner->CheckLogicImage(4));
    EXPECT_EQ(Hex(sim->sent[4]), "FF FF FF FF 11 22 33");
}

TEST_F(ScannerFirmware, AVersionThatNeverReadsTheSameTwiceCountsAsZeroAfterTenReads) {
    Plug("Sindral 540", "R123");
    Attach();
    Install("540Main.bit", LogicImage(1));
    for (int read = 0; read < 10; ++read) {
        Bytes answer(8, 0);
        answer[0] = 15;
        auto page = CSimulatedFilmScanner::Page(0x25, 15);
        page[15 - 8] = static_cast<std::uint8_t>(2 + read % 2);
        answer.insert(answer.end(), page.begin(), page.end());
        answer.push_back(0);
        sim->QueueReply({0, answer, {}});
    }
    PlantLogicVersions(2, 0); // what an eleventh read would answer
    EXPECT_TRUE(scanner->CheckLogicImage(2));
    EXPECT_EQ(sim->QueuedReplies(), 0u);
    EXPECT_EQ(Hex(sim->sent[2]), "FF FF FF FF 11 22 33");
}

TEST_F(ScannerFirmware, TheOpeningDownloadsOlderLogicImagesWithoutAsking) {
    Plug("Sindral 540", "R123");
    Install("540Main.bit", LogicImage(5));
    Install("540CCD.bit", LogicImage(5));
    PlantLogicVersions(5, 4);
    Attach();
    EXPECT_TRUE(sim->sent[2].empty()) << "the main board's image is current";
    EXPECT_EQ(Hex(sim->sent[4]), "FF FF FF FF 11 22 33");
    EXPECT_TRUE(catalogue.asked.empty());
}

TEST_F(ScannerFirmware, TheOpeningDownloadsNewerFirmwareOnceWithoutAsking) {
    Plug("Sindral 540", "R123");
    Install("OSCode.BIN", FirmwareImage(1000, 185));
    Install("osloader2.bin", Bytes(100, 1));
    Attach();
    EXPECT_EQ(sim->restarts, 1);
    Bytes area1 = FirmwareImage(1000, 185);
    area1.resize(65536, 0);
    EXPECT_EQ(sim->flash[1], area1);
    EXPECT_TRUE(catalogue.asked.empty());
    // The simulated scanner still reports R123: connected, but not configured.
    EXPECT_TRUE(scanner->IsConnected());
    EXPECT_FALSE(scanner->IsFirmwareCurrent());
}

TEST_F(ScannerFirmware, TheServiceRecordIsReadAByteAtATime) {
    Plug("Sindral 540");
    Attach();
    PlantRecord({100, 200, 300, -1}, 7, 3, 2024, 15);
    const std::size_t mark = Mark();
    const auto record = scanner->ReadServiceRecord();
    ASSERT_TRUE(record);
    std::vector<std::string> expected;
    for (int address = 4; address <= 25; ++address) {
        char text[40];
        std::snprintf(text, sizeof text, "EE 00 00 00 01 %02X 00 00 01 00", address);
        expected.emplace_back(text);
    }
    EXPECT_EQ(Blocks(mark), expected);
    EXPECT_EQ(record->counters, (std::array<std::int32_t, 4>{100, 200, 300, -1}));
    EXPECT_EQ(record->day, 7);
    EXPECT_EQ(record->month, 3);
    EXPECT_EQ(record->year, 2024);
    EXPECT_EQ(record->grace, 15);
}

TEST_F(ScannerFirmware, MaintenanceIsDueFromUsageOrDate) {
    struct Case {
        const char* name;
        std::array<std::uint32_t, 4> now;
        bool due;
        int percent;
    };
    // Stored 1000, 0, 500, 0 on 7 March 2024, 100 days before "today".
    const Case cases[] = {
        {"12600 since, 2400 other", {16000, 0, 13100, 0}, true, 93},
        {"12000 since, 2000 other", {15000, 0, 12500, 0}, false, 88},
        {"stored counters above the current ones count nothing", {10, 0, 10, 0}, false, 0},
    };
    Plug("Sindral 540");
    AttachDated();
    for (const Case& c : cases) {
        PlantRecord({1000, 0, 500, 0}, 7, 3, 2024, 0);
        PlantCounters(c.now);
        std::int32_t percent = -1, daysLeft = -1;
        EXPECT_EQ(scanner->IsMaintenanceDue(percent, daysLeft), c.due) << c.name;
        EXPECT_EQ(percent, c.percent) << c.name;
        EXPECT_EQ(daysLeft, 265) << c.name;
    }
    // A year and a day: overdue by date alone.
    PlantRecord({1000, 0, 500, 0}, 14, 6, 2023, 0);
    PlantCounters({1000, 0, 500, 0});
    std::int32_t percent = -1, daysLeft = 0;
    EXPECT_TRUE(scanner->IsMaintenanceDue(percent, daysLeft));
    EXPECT_EQ(percent, 0);
    EXPECT_LT(daysLeft, 0);
}

TEST_F(ScannerFirmware, AnInvalidRecordIsRewrittenWithTodayAndNoGrace) {
    struct Case {
        const char* name;
        std::array<std::int32_t, 4> counters;
        int day, month, year;
    };
    const Case cases[] = {
        {"31 December 2004", {5, 6, 7, 8}, 31, 12, 2004},
        {"an unset counter", {5, -1, 7, 8}, 1, 1, 2020},
        {"month 13", {5, 6, 7, 8}, 1, 13, 2020},
        {"day 0", {5, 6, 7, 8}, 0, 1, 2020},
        {"year 2101", {5, 6, 7, 8}, 1, 1, 2101},
    };
    Plug("Sindral 540");
    AttachDated();
    PlantCounters({16000, 20, 13100, 30});
    for (const Case& c : cases) {
        PlantRecord(c.counters, c.day, c.month, c.year, 40);
        const std::size_t mark = Mark();
        std::int32_t percent = -1, daysLeft = -1;
        EXPECT_FALSE(scanner->IsMaintenanceDue(percent, daysLeft)) << c.name;
        EXPECT_EQ(percent, 0) << c.name;
        EXPECT_EQ(daysLeft, 365) << c.name;
        EXPECT_EQ(Hex(Bytes(sim->serviceMemory.begin() + 4, sim->serviceMemory.begin() + 26)),
                  "80 3E 00 00 14 00 00 00 2C 33 00 00 1E 00 00 00 0F 06 E8 07 00 00")
            << c.name;
        EXPECT_EQ(ServiceWrites(mark), 22u) << c.name;
    }
    // The first write of the record.
    const auto& received = sim->Received();
    const auto first = std::find_if(received.begin(), received.end(),
                                    [](const SSimCommand& c) { return c.cdb[0] == 0xEE && c.cdb[3] == 1; });
    ASSERT_NE(first, received.end());
    EXPECT_EQ(Hex(first->cdb), "EE 00 00 01 01 04 00 00 00 00");
    EXPECT_EQ(Hex(first->dataOutBytes), "80");
}

TEST_F(ScannerFirmware, TheOpeningRewritesAnInvalidRecord) {
    Plug("Sindral 540");
    PlantRecord({5, 6, 7, 8}, 31, 12, 2004, 0);
    PlantCounters({16000, 20, 13100, 30});
    AttachDated();
    EXPECT_EQ(sim->serviceMemory[22] | (sim->serviceMemory[23] << 8), 2024);
    EXPECT_EQ(ServiceWrites(), 22u);
}

TEST_F(ScannerFirmware, UnknownServiceValuesAreNeitherJudgedNorRewritten) {
    Plug("Sindral 540");
    AttachDated();
    const auto check = [&](const char* name) {
        const std::size_t mark = Mark();
        std::int32_t percent = -1, daysLeft = 7;
        EXPECT_FALSE(scanner->IsMaintenanceDue(percent, daysLeft)) << name;
        EXPECT_EQ(percent, 0) << name;
        EXPECT_EQ(daysLeft, 7) << name;
        EXPECT_EQ(ServiceWrites(mark), 0u) << name << ": no reset";
    };
    // Every case would otherwise reset (the record is dated 2004) and be due.
    PlantRecord({5, 6, 7, 8}, 31, 12, 2004, 0);
    PlantCounters({50000, 0, 50000, 0});
    sim->shortServiceAddresses = {10};
    check("a record byte that does not arrive");
    EXPECT_FALSE(scanner->ReadServiceRecord());
    sim->shortServiceAddresses.clear();

    PlantCounters({50000, 0, 50000, 0}, 40);
    check("a short log page");
    std::int64_t since = -1, other = -1;
    EXPECT_FALSE(scanner->GetServiceUsage(since, other));
    PlantCounters({50000, 0, 50000, 0});

    sim->unstableServiceRecord = true;
    const auto readsOf4 = [&] {
        return std::count_if(sim->Received().begin(), sim->Received().end(),
                             [](const SSimCommand& c) { return c.cdb[0] == 0xEE && c.cdb[3] == 0 && c.cdb[5] == 4; });
    };
    const auto before = readsOf4();
    check("a record that never reads the same twice");
    EXPECT_EQ(readsOf4() - before, 10);

    // Older scanners have no service record.
    Plug("Sindral 505", "L1.3");
    AttachDated();
    std::int32_t percent = -1, daysLeft = 0;
    EXPECT_FALSE(scanner->IsMaintenanceDue(percent, daysLeft));
    EXPECT_EQ(percent, 0);
    EXPECT_FALSE(scanner->ResetServiceValues());
}

TEST_F(ScannerFirmware, ClearingTheServiceMemoryNeedsTheServiceLevelAndAYes) {
    Plug("Sindral 540");
    Attach();
    sim->serviceMemory[4] = 9;
    std::size_t mark = Mark();
    EXPECT_FALSE(scanner->ClearServiceMemory());
    EXPECT_TRUE(catalogue.asked.empty());
    serviceAccessBits = 1;
    catalogue.answer = false;
    EXPECT_FALSE(scanner->ClearServiceMemory());
    EXPECT_EQ(catalogue.asked, (std::vector<std::string>{"4:7"}));
    EXPECT_EQ(Mark(), mark);
    catalogue.answer = true;
    EXPECT_TRUE(scanner->ClearServiceMemory());
    EXPECT_EQ(Blocks(mark), (std::vector<std::string>{"EE 00 FF 01 01 20 00 00 00 00"}));
    EXPECT_EQ(sim->serviceMemoryClears, 1);
    EXPECT_EQ(sim->serviceMemory[4], 0);
}

} // namespace

namespace {

TEST_F(ScannerFirmware, TheServiceMeasurementEndsWithItsBufferByte) {
    Plug("Sindral 540");
    Attach();
    const std::size_t mark = Mark();
    EXPECT_EQ(scanner->RunServiceMeasurement(), 0);
    const std::vector<std::string> blocks = Blocks(mark);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back(), "3B 01 00 00 00 00 00 00 0B 00");
    EXPECT_EQ(Hex(sim->Received().back().dataOutBytes), "01 03 18 00 00 00 00 00 00 01 00");
    EXPECT_NE(std::find(blocks.begin(), blocks.end(), "28 00 01 00 02 01 01 77 C0 00"), blocks.end())
        << "two full lines are read";
    // The second window starts 75000 drum steps after frame 1's drum start.
    std::vector<Bytes> windows;
    for (std::size_t i = mark; i < sim->Received().size(); ++i)
        if (sim->Received()[i].cdb[0] == 0x24)
            windows.push_back(sim->Received()[i].dataOutBytes);
    ASSERT_EQ(windows.size(), 2u);
    const auto drum = [](const Bytes& w) {
        return static_cast<std::int32_t>(w[62] | (w[63] << 8) | (w[64] << 16) | (static_cast<std::uint32_t>(w[65]) << 24));
    };
    scanner->SetFocusForFrame(1, -1, false);
    EXPECT_EQ(drum(windows[1]), scanner->GetDrumStart() + 75000);

    // Not on scanners without the extended commands; 3 without a scanner.
    Plug("Sindral 505", "L1.3");
    Attach();
    EXPECT_FALSE(scanner->HasExtendedCommands());
    EXPECT_EQ(scanner->RunServiceMeasurement(), 4);
    scanner->SetInterface(nullptr);
    EXPECT_EQ(scanner->RunServiceMeasurement(), 3);
}

} // namespace
