// Scanning into raw files from the simulated film scanner through the real scanner class: a
// frame of the frame manager scanned whole into "Scan 001.ruv" (read back by tiffinfo), the
// frames of a feeder moved into place one after the other, an empty holder ending the run,
// and a preview scan.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "color/ColorManager.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/StreamFactoryPC.h"
#include "film/FrameManager.h"
#include "imagefiles/RawImageFile.h"
#include "settings/Progress.h"
#include "pipeline/ImageDataPC.h"
#include "scanner/FoundFrame.h"
#include "scanner/ScannerSCSIPC.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/MessageFactory.h"
#include "settings/Preferences.h"
#include "settings/ScanRuvoPreferences.h"
#include "testing/DeviceImageData.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedFilmScanner.h"

namespace capture_scan_device_test {

namespace fs = std::filesystem;

class CCatalogue : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        return std::to_string(section) + ":" + std::to_string(number);
    }
    int ShowError(const std::string& text) override {
        shown.push_back(text);
        return 0;
    }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
    std::vector<std::string> shown;
};

// The desktop scanner whose quick calibration (one white and one dark line) answers fixed
// levels, as a calibrated scanner would.
class CCalibratedScanner : public CScannerSCSIPC {
public:
    using CScannerSCSIPC::CScannerSCSIPC;
    SQuickCalibration QuickCalibrateForCheck() override { return {0, 1, 3000, 0, 200, {12000, 12000, 12000}}; }
};

// The flow with what it shows recorded: every status line as it stands when it ends (its
// kind and its text changed while it was open).
class CRecordingFlow : public CCaptureFlow {
public:
    void SetStatusText(int kind, const std::string& text, std::int32_t, std::int32_t, const std::uint8_t*) override {
        status.push_back({kind, text});
    }
    void SetStatusValue(int value) override { status.back().first = value; }
    void SetPreviewCaption(const std::string& text, int index) override {
        if (index == 0)
            status.back().second = text;
    }
    void SetFrameState(int frameIndex, int state) override { frameStates.push_back({frameIndex, state}); }
    void AnnounceFrame(std::int32_t frame) override { announced.push_back(frame); }
    std::vector<std::int32_t> announced;
    std::vector<std::pair<int, std::string>> status;
    std::vector<std::pair<int, int>> frameStates;
};

class CaptureScanDevice : public ::testing::Test {
protected:
    void SetUp() override {
        m_separator = GetFileSpecSeparator();
        SetFileSpecSeparator('/');
        SetStreamFactory(new CStreamFactoryPC);
        m_folder = fs::temp_directory_path() / "vantrel-capture-scan-device" /
                   (std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "prefs");
        fs::create_directories(m_folder / "capture");
        CFileSpec prefs;
        prefs.SetPath((m_folder / "prefs").string());
        m_frames = std::make_unique<CFrameManager>(prefs);
        SetFrameManager(m_frames.get());
        SetMessageFactory(&m_catalogue);
        SetDebugManager(&m_debug);
        ResetScanAbort();
    }
    void TearDown() override {
        m_flow.SetFlowImageData(nullptr);
        m_data.reset();
        SetFrameManager(nullptr);
        SetMessageFactory(nullptr);
        SetDebugManager(nullptr);
        ResetScanAbort();
        SetStreamFactory(nullptr);
        SetFileSpecSeparator(m_separator);
        fs::remove_all(m_folder);
    }
    // The simulated scanner of `product` on the bus (flat film at 6200 over dark 400 and white
    // 12000), the desktop scanner class on it, the image data and the flow over the capture
    // folder. The batch scans frame 1 at `percent` of the scanner's resolution, without frame
    // detection.
    void Plug(const std::string& product, int percent) {
        m_percent = percent;
        m_sim = std::make_shared<CSimulatedFilmScanner>("Quorax", product, "R123");
        m_sim->darkLevel = [](std::uint32_t, int) { return std::uint16_t{400}; };
        m_sim->whiteLevel = [](std::uint32_t, int) { return std::uint16_t{12000}; };
        m_sim->filmLevel = [](std::uint32_t, std::uint32_t) { return std::uint16_t{6200}; };
        std::vector<std::uint8_t> timing = CSimulatedFilmScanner::Page(0x20, 25);
        for (int i = 0; i < 4; ++i)
            timing[static_cast<std::size_t>(19 + i)] = static_cast<std::uint8_t>(50000u >> (8 * i));
        m_sim->pages[{0x20, 1}] = timing;
        m_bus = std::make_shared<CSimulatedBus>();
        m_bus->Attach(CDeviceID(0, 3), m_sim);
        m_transport = std::make_unique<CRecordingTransport>(m_bus);
        m_transport->SetDeviceID(CDeviceID(0, 3));
        m_transport->SetConnected(true);
    }
    // The scanner object, when given, is the test's own kind of desktop scanner.
    void Attach(std::unique_ptr<CScannerSCSIPC> scanner = nullptr) {
        if (scanner == nullptr)
            scanner = std::make_unique<CCalibratedScanner>(&m_clock);
        scanner->SetAllowedModels(0xFFFF);
        scanner->SetInterface(m_transport.get());
        CFileSpec data;
        data.SetPath((m_folder / "prefs").string());
        scanner->SetFolder(data);
        m_scanner = scanner.get();
        m_data = std::make_unique<CDeviceImageData>(scanner.release());
        m_scanner->SetImageDescription(&m_data->m_imageDescription);
        m_frames->SetScanner(m_scanner);
        CImageDescription& d = m_data->m_imageDescription;
        d.m_frame = 1;
        d.m_framePosition = 255;
        d.m_zoom = 100.0f;
        d.m_resizeLevel = 1;
        m_data->m_record.m_mode = eColorModeRGB16;
        m_data->PrepareCorrection();
        CFileSpec capture;
        capture.SetName((m_folder / "capture").string());
        m_flow.SetCaptureFolder(capture);
        m_flow.SetFlowImageData(m_data.get());
        m_flow.SetFlowPreferences(&m_preferences);
        CScanRuvoPreferences* batch = m_preferences.GetScanRuvoPreferences();
        m_preferences.SetAutoFrame(false);
        batch->SetCropOption(0);
        batch->SetPPIResize(static_cast<std::int16_t>(m_percent));
        batch->SetMaxSize(0);
        batch->SetSaveFinal(false);
        batch->SetOutputPPI(240);
    }
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder / "capture"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The command blocks with this opcode since command `from`.
    std::vector<SSimCommand> Commands(std::uint8_t opcode, std::size_t from = 0) const {
        std::vector<SSimCommand> found;
        const auto& received = m_sim->Received();
        for (std::size_t i = from; i < received.size(); ++i)
            if (received[i].cdb[0] == opcode)
                found.push_back(received[i]);
        return found;
    }

    char m_separator = '/';
    int m_percent = 100;
    fs::path m_folder;
    std::unique_ptr<CFrameManager> m_frames;
    CCatalogue m_catalogue;
    CDebugManager m_debug;
    CManualClock m_clock{1000};
    CPreferences m_preferences;
    std::shared_ptr<CSimulatedFilmScanner> m_sim;
    std::shared_ptr<CSimulatedBus> m_bus;
    std::unique_ptr<CRecordingTransport> m_transport;
    CScannerSCSIPC* m_scanner = nullptr;
    std::unique_ptr<CDeviceImageData> m_data;
    CRecordingFlow m_flow;
};

// A raw file's main image as libtiff reads it, row by row; no rows when it cannot be read.
struct SScanImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::vector<std::uint16_t>> rows;
};

SScanImage ReadScanImage(const fs::path& path) {
    SScanImage image;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return image;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &image.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &image.height);
    std::vector<std::uint16_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)) / 2);
    for (std::uint32_t y = 0; y < image.height && TIFFReadScanline(tiff, row.data(), y, 0) == 1; ++y)
        image.rows.push_back(row);
    TIFFClose(tiff);
    return image;
}

std::string RunTiffinfo(const fs::path& path) {
    std::string text;
    if (FILE* pipe = popen(("tiffinfo '" + path.string() + "' 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        pclose(pipe);
    }
    return text;
}

TEST_F(CaptureScanDevice, AFrameOfTheFrameManagerIsScannedWholeIntoScan001) {
    Plug("Sindral 530", 25);
    Attach();
    ASSERT_EQ(m_scanner->GetModel(), 11);
    std::u16string log;
    ASSERT_EQ(m_flow.ScanFrames(log, false, false), 0) << (m_catalogue.shown.empty() ? "" : m_catalogue.shown[0]);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Files(), (std::vector<std::string>{"Scan 001.ruv"}));

    // The frame's crop and the batch share of the scanner's resolution for it.
    const CImageDescription& d = m_data->m_imageDescription;
    const float frameWidth = m_frames->GetFrameWidth(1, 255);
    const float limited = m_frames->GetLimitedFrameWidth(1, 255);
    m_scanner->SetFocusForFrame(1, 255, false);
    EXPECT_EQ(d.m_resolution, static_cast<std::uint16_t>(std::lround(m_scanner->GetResolutionSetting() * 0.25)));
    const auto expectedWidth = static_cast<std::uint32_t>(std::floor(d.m_resolution * limited / 2.54));
    const auto expectedHeight =
        static_cast<std::uint32_t>(std::floor(d.m_resolution * m_frames->GetFrameHeight(1, 255) / 2.54));
    ASSERT_GT(frameWidth, 0.0f);

    const fs::path path = m_folder / "capture" / "Scan 001.ruv";
    const SScanImage image = ReadScanImage(path);
    ASSERT_FALSE(image.rows.empty());
    const std::uint32_t width = image.width;
    const std::uint32_t height = image.height;
    // The scanner rounds the window to its own pixels: within four of the frame's size.
    EXPECT_NEAR(static_cast<double>(width), expectedWidth, 4.0);
    EXPECT_NEAR(static_cast<double>(height), expectedHeight, 4.0);
    // Flat film gives one level across the frame's middle line.
    const std::vector<std::uint16_t>& row = image.rows[height / 2];
    EXPECT_GT(row[3 * (width / 2)], 0);
    EXPECT_EQ(row[3 * (width / 2)], row[3 * (width / 4)]);

    // The source record names the scanner; the scan ends at home.
    CRawImageFile raw(CFileSpec(path.string()));
    EXPECT_TRUE(raw.IsRaw());
    // Its setting takes the batch output resolution.
    CImageSetting* setting = raw.GetCurrentSetting();
    ASSERT_NE(setting, nullptr);
    ASSERT_NE(setting->GetImageDescription(), nullptr);
    EXPECT_EQ(setting->GetImageDescription()->m_resolution, 240);
    EXPECT_FLOAT_EQ(setting->GetImageDescription()->m_zoom, 100.0f);
    EXPECT_EQ(m_flow.GetLastScanFile().GetFullPath(), path.string());
    EXPECT_EQ(m_flow.frameStates, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}}));

    if (std::system("command -v tiffinfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tiffinfo is not installed";
    const std::string text = RunTiffinfo(path);
    EXPECT_NE(text.find("Image Width: " + std::to_string(width) + " Image Length: " + std::to_string(height)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Bits/Sample: 16"), std::string::npos) << text;
}

// A frame's resolution is the batch share of the scanner's resolution for the frame; with
// frame recognition a size limit lowers it until the estimated file fits (not in crop mode 1,
// whose crop is the user's). Without recognition the percent alone decides, as the
// scan-to-file window shows it.
// Watches the raw scan's run (the one whose title names the file): at its tenth line, the
// file's size (-1 while there is no file).
class CFileWatchProgress : public CProgress {
public:
    int Begin(std::uint32_t steps, const char* title, std::int32_t a, std::int32_t b) override {
        m_watching = title != nullptr && std::string(title).find("Scan 001") != std::string::npos;
        return CProgress::Begin(steps, title, a, b);
    }
    void SetPosition(std::uint32_t position) override {
        CProgress::SetPosition(position);
        std::error_code error;
        if (!m_watching || position != 10)
            return;
        finalNameAtLine10 = fs::exists(path, error);
        sizeAtLine10 = -1;
        // The file being written lies beside its name until it is whole.
        const std::string partial = "." + path.filename().string() + ".vantrel-partial-";
        for (const auto& entry : fs::directory_iterator(path.parent_path(), error))
            if (entry.path().filename().string().rfind(partial, 0) == 0)
                sizeAtLine10 = static_cast<std::int64_t>(fs::file_size(entry.path(), error));
    }
    fs::path path;
    std::int64_t sizeAtLine10 = -2;
    bool finalNameAtLine10 = true;

private:
    bool m_watching = false;
};

// The scan's lines go into the file as they come, not into memory first: a few lines into
// the scan the file is there beside its name, already as long as its image, and nothing
// stands under its name yet.
TEST_F(CaptureScanDevice, TheScansLinesGoIntoTheFileWhileItRuns) {
    Plug("Sindral 530", 25);
    Attach();
    auto* progress = new CFileWatchProgress; // the image data owns it
    progress->path = m_folder / "capture" / "Scan 001.ruv";
    m_data->SetProgress(progress);
    std::u16string log;
    ASSERT_EQ(m_flow.ScanFrames(log, false, false), 0);
    CFileSpec spec;
    spec.SetName(progress->path.string());
    CRawImageFile file(spec);
    const std::uint64_t imageBytes = static_cast<std::uint64_t>(file.GetWidth()) * file.GetHeight() * 6;
    ASSERT_GT(imageBytes, 0u);
    EXPECT_GE(progress->sizeAtLine10, static_cast<std::int64_t>(imageBytes));
    EXPECT_FALSE(progress->finalNameAtLine10);
}

// A scanner whose scan ends `delta` lines away from the count it announced: short (-), or
// long (+, the last line again).
class CMiscountingScanner : public CCalibratedScanner {
public:
    using CCalibratedScanner::CCalibratedScanner;
    std::uint16_t ReadLine(std::uint16_t* destination, std::uint32_t& count) override {
        if (fLinesDelivered == 0)
            m_announced = GetLineCount();
        if (delta < 0 && fLinesDelivered + static_cast<std::uint32_t>(-delta) >= m_announced && m_announced != 0) {
            EndScan();
            return kEndOfData;
        }
        if (const std::uint16_t result = CCalibratedScanner::ReadLine(destination, count);
            result != kEndOfData || m_extra >= delta)
            return result;
        ++m_extra;
        count += static_cast<std::uint32_t>(std::max(fOutputWidth, 0)) * 3;
        return 0;
    }
    int delta = 0;

private:
    std::uint32_t m_announced = 0;
    int m_extra = 0;
};

// A scan that delivers another number of lines than it announced is not a full disk: the
// file keeps the announced size and every line that came; lines that did not come are black,
// lines past the end are dropped.
TEST_F(CaptureScanDevice, AScanOfAnotherLineCountKeepsItsLinesInAFileOfTheAnnouncedSize) {
    for (const int delta : {-3, 3}) {
        SCOPED_TRACE(delta);
        Plug("Sindral 530", 10);
        auto scanner = std::make_unique<CMiscountingScanner>(&m_clock);
        scanner->delta = delta;
        m_flow.SetFlowImageData(nullptr);
        Attach(std::move(scanner));
        std::u16string log;
        ASSERT_EQ(m_flow.ScanFrames(log, false, false), 0);
        EXPECT_TRUE(m_flow.status.empty() || m_flow.status.back().first != 4) << m_flow.status.back().second;
        const std::vector<std::string> files = Files();
        ASSERT_EQ(files.size(), 1u);
        const fs::path path = m_folder / "capture" / files.front();
        const SScanImage image = ReadScanImage(path);
        const std::uint32_t height = image.height;
        EXPECT_EQ(height, m_scanner->GetLineCount());
        ASSERT_GT(height, 10u);
        ASSERT_EQ(image.rows.size(), height);
        const auto level = [&](std::uint32_t y) { return image.rows[y][3 * (image.width / 2)]; };
        const std::uint16_t flat = level(height / 2);
        EXPECT_GT(flat, 0);
        const std::uint32_t came = delta < 0 ? height - 3 : height;
        for (std::uint32_t y = 0; y < height; ++y)
            EXPECT_EQ(level(y), y < came ? flat : 0) << y;
        fs::remove(path);
    }
}

TEST_F(CaptureScanDevice, TheSizeLimitLowersTheFramesResolution) {
    struct Case {
        const char* what;
        int cropMode;
        int limitMiB;
        bool recognition;
        bool limited;
    } cases[] = {
        {"no limit", 0, 0, true, false},
        {"a limit of 10 MiB", 0, 10, true, true},
        {"a limit far above the scan", 0, 500, true, false},
        {"crop mode 1 keeps the resolution", 1, 10, true, false},
        {"without frame recognition the percent decides", 0, 10, false, false},
    };
    Plug("Sindral 530", 25);
    Attach();
    m_scanner->SetFocusForFrame(1, 255, false);
    const double full = std::round(m_scanner->GetResolutionSetting() * 0.25);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScanRuvoPreferences* batch = m_preferences.GetScanRuvoPreferences();
        batch->SetCropOption(c.cropMode);
        batch->SetMaxSize(c.limitMiB);
        m_preferences.SetAutoFrame(c.recognition);
        FoundFrame frame;
        frame.FrameID = 1;
        frame.Aperture = 255;
        frame.Right = m_frames->GetFrameWidth(1, 255);
        frame.Bottom = m_frames->GetFrameHeight(1, 255);
        m_flow.PrepareFrameScan(frame, nullptr);
        const CImageDescription& d = m_data->m_imageDescription;
        if (!c.limited) {
            EXPECT_EQ(d.m_resolution, full);
            continue;
        }
        EXPECT_LT(d.m_resolution, full);
        // One step: the resolution is divided by the square root of the whole frame's estimate
        // (with its preview) over the limit.
        const auto mib = [&](double resolution) {
            const auto width = static_cast<std::int32_t>(std::floor(resolution * (d.m_cropRight - d.m_cropLeft) / 2.54));
            const auto height = static_cast<std::int32_t>(std::floor(resolution * (d.m_cropBottom - d.m_cropTop) / 2.54));
            const std::int32_t factor = CCaptureFlow::GetRebuildFactor(width, height);
            return CCaptureFlow::EstimateScanFileBytes(3u * width, height, width / factor, height / factor) / 1048576.0;
        };
        ASSERT_GT(mib(full), c.limitMiB);
        EXPECT_EQ(d.m_resolution, std::round(full / std::sqrt(mib(full) / c.limitMiB)));
        EXPECT_LT(mib(d.m_resolution), mib(full) / 2);
    }
}

// A flow whose frames answer scripted codes, recording the feeder slot the simulated scanner
// stands at when each frame is scanned.
class CFeederFlow : public CRecordingFlow {
public:
    int ScanFrame(CProgress*, bool, CImageSetting*, int, bool, bool) override {
        slots.push_back(sim->feederSlot.value_or(-1));
        positions.push_back(GetFlowImageData()->GetDescription()->m_feederPosition);
        if (codes.empty())
            return kScanOK;
        const int code = codes.front();
        codes.erase(codes.begin());
        return code;
    }
    std::shared_ptr<CSimulatedFilmScanner> sim;
    std::vector<int> codes;
    std::vector<std::int32_t> slots;
    std::vector<int> positions;
};

// The slide feeder (status page feeder kind 2) holds the frames: each frame of the batch
// range is moved into place before it is scanned, the run ends after two empty frames in a
// row (50 frames without a last frame) and the scanner goes home at the end.
TEST_F(CaptureScanDevice, FeederFramesAreMovedIntoPlaceOneAfterTheOther) {
    struct Case {
        const char* what;
        std::uint8_t feederKind;
        std::uint8_t first;
        std::uint8_t last;
        std::vector<int> codes;
        std::vector<std::int32_t> slots;
    } cases[] = {
        {"frames 2 to 4", 2, 2, 4, {}, {2, 3, 4}},
        {"two empty frames in a row end the run", 2, 1, 0, {0, 18, 0, 18, 18, 0}, {1, 2, 3, 4, 5}},
        {"no feeder: one frame where the scanner stands", 0, 2, 4, {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plug("Sindral 540", 10);
        auto status = CSimulatedFilmScanner::Page(0x27, 12);
        status[13 - 8] = c.feederKind;
        m_sim->pages[{0x27, 1}] = status;
        m_sim->feederSlot = 0;
        Attach();
        ASSERT_EQ(m_scanner->GetModel(), 12);
        CFeederFlow flow;
        flow.sim = m_sim;
        flow.codes = c.codes;
        flow.SetFlowImageData(m_data.get());
        flow.SetFlowPreferences(&m_preferences);
        CScanRuvoPreferences* batch = m_preferences.GetScanRuvoPreferences();
        batch->SetFeederFromPosition(c.first);
        batch->SetFeederToPosition(c.last);
        m_sim->scanModes.clear();
        std::u16string log;
        flow.ScanFrames(log, false, false);
        EXPECT_EQ(flow.slots, c.slots);
        if (c.feederKind != 0) {
            ASSERT_FALSE(m_sim->scanModes.empty());
            EXPECT_EQ(m_sim->scanModes.back(), CScannerSCSI::kModeHome);
        }
        flow.SetFlowImageData(nullptr);
        m_data.reset();
    }
    // Without a last frame a kind-2 feeder runs through all its 50 slots.
    Plug("Sindral 540", 10);
    auto status = CSimulatedFilmScanner::Page(0x27, 12);
    status[13 - 8] = 2;
    m_sim->pages[{0x27, 1}] = status;
    m_sim->feederSlot = 0;
    Attach();
    CFeederFlow flow;
    flow.sim = m_sim;
    flow.SetFlowImageData(m_data.get());
    flow.SetFlowPreferences(&m_preferences);
    m_preferences.GetScanRuvoPreferences()->SetFeederFromPosition(1);
    m_preferences.GetScanRuvoPreferences()->SetFeederToPosition(0);
    std::u16string log;
    EXPECT_EQ(flow.ScanFrames(log, false, false), 0);
    ASSERT_EQ(flow.slots.size(), 50u);
    EXPECT_EQ(flow.slots.back(), 50);
    flow.SetFlowImageData(nullptr);
}

// With frame detection the holder is read first: a holder that shows no code (open light) or
// one that cannot be read (all dark) ends the run before any file exists, the scanner home.
// Detection follows the program's switch, not the set's FrameRecognition: the Scan to File
// window turns the switch off for a run where the model forces recognition off.
TEST_F(CaptureScanDevice, AHolderWithoutCodeEndsTheRunBeforeAnyFile) {
    struct Case {
        const char* what;
        bool dark;
        bool recognition;
        int code;
    } cases[] = {
        {"open light", false, true, CCaptureFlow::kScanNoHolder},
        {"all dark", true, true, CCaptureFlow::kScanNoHolderPosition},
        {"recognition switched off", false, false, CCaptureFlow::kScanOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.recognition)
            Plug("Sindral 540", 10);
        else
            Plug("Sindral 530", 25);
        if (c.dark)
            m_sim->frameInLightPath.reset();
        Attach();
        m_preferences.SetAutoFrame(c.recognition);
        m_preferences.GetScanRuvoPreferences()->SetFrameRecognition(!c.recognition);
        m_flow.status.clear();
        std::u16string log;
        EXPECT_EQ(m_flow.ScanFrames(log, false, false), c.code);
        EXPECT_EQ(Files().size(), c.code == CCaptureFlow::kScanOK ? 1u : 0u);
        std::vector<std::string> errors;
        for (const auto& [kind, text] : m_flow.status)
            if (kind == 4)
                errors.push_back(text);
        if (c.code != CCaptureFlow::kScanOK)
            EXPECT_EQ(errors, (std::vector<std::string>{"20:" + std::to_string(c.code)}));
        else
            EXPECT_TRUE(errors.empty());
        ASSERT_FALSE(m_sim->scanModes.empty());
        EXPECT_EQ(m_sim->scanModes.back(), CScannerSCSI::kModeHome);
        m_flow.SetFlowImageData(nullptr);
        m_data.reset();
        for (const std::string& name : Files())
            fs::remove(m_folder / "capture" / name);
    }
}

TEST_F(CaptureScanDevice, APreviewScanFillsThePreview) {
    Plug("Sindral 530", 25);
    Attach();
    CImageDescription& d = m_data->m_imageDescription;
    d.m_cropLeft = 0.0f;
    d.m_cropRight = 0.508f;
    d.m_cropTop = 1.0f;
    d.m_cropBottom = 1.254f;
    d.m_resolution = 1600;
    m_data->SetPreviewPixelCount(0);
    ASSERT_EQ(m_flow.ScanPreview(0), 0);
    EXPECT_GT(m_data->GetPreviewPixelCount(), 0u);
    EXPECT_TRUE(m_catalogue.shown.empty());
    EXPECT_TRUE(Files().empty()) << "a preview writes no file";
}

// Before a preview the idle scanner's scan mode is read again: a mode it changed on its own
// since the last read or set announces the frame as changed; a busy scanner is not asked.
TEST_F(CaptureScanDevice, APreviewAnnouncesTheFrameWhenTheIdleScannerChangedItsMode) {
    Plug("Sindral 530", 25);
    Attach();
    CImageDescription& d = m_data->m_imageDescription;
    d.m_cropLeft = 0.0f;
    d.m_cropRight = 0.508f;
    d.m_cropTop = 1.0f;
    d.m_cropBottom = 1.254f;
    d.m_resolution = 1600;
    d.m_frame = 3;
    ASSERT_EQ(m_flow.ScanPreview(0), 0);
    EXPECT_GT(m_sim->scanModeReads, 0);
    EXPECT_TRUE(m_flow.announced.empty()) << "the first read only learns the mode";

    struct Case {
        int mode; // the scanner's own change before the preview; -1 none
        int busyPolls;
        std::vector<std::int32_t> announced;
    };
    const Case cases[] = {
        {9, 0, {3}},  // changed behind the program's back
        {-1, 0, {}},  // unchanged since the last read
        {5, 1, {}},   // busy: not read
        {-1, 0, {3}}, // the change made while busy is seen at the next preview
    };
    for (const Case& c : cases) {
        m_flow.announced.clear();
        if (c.mode >= 0)
            m_sim->currentScanMode = static_cast<std::uint8_t>(c.mode);
        m_sim->busyPolls = c.busyPolls;
        const int reads = m_sim->scanModeReads;
        ASSERT_EQ(m_flow.ScanPreview(0), 0);
        EXPECT_EQ(m_flow.announced, c.announced);
        if (c.busyPolls != 0) {
            EXPECT_EQ(m_sim->scanModeReads, reads);
        }
    }
}

// With automatic levels the scanned file's setting takes the levels the image data measures
// on its preview (here of film with a ramp), while the image data's own levels stay
// untouched, and the file's preview is rendered again with them.
TEST_F(CaptureScanDevice, AutomaticLevelsGoIntoTheScannedFilesSetting) {
    Plug("Sindral 530", 25);
    m_sim->filmLevel = [](std::uint32_t x, std::uint32_t y) {
        return static_cast<std::uint16_t>(4000 + (x * 13 + y * 7) % 4000);
    };
    Attach();
    CImageDescription& d = m_data->m_imageDescription;
    d.m_cropLeft = 0.0f;
    d.m_cropRight = 0.508f;
    d.m_cropTop = 1.0f;
    d.m_cropBottom = 1.254f;
    d.m_resolution = 1600;
    ASSERT_EQ(m_flow.ScanPreview(0), 0);
    d.m_cropLeft = d.m_cropRight = d.m_cropTop = d.m_cropBottom = 0.0f;
    m_preferences.GetScanRuvoPreferences()->SetAutoLevels(true);
    CImageCorrection& global = m_data->m_record;
    for (int c = 1; c < 4; ++c) {
        global.m_shadow[c] = 11;
        global.m_highlight[c] = 16000;
    }
    std::u16string log;
    ASSERT_EQ(m_flow.ScanFrames(log, false, false), 0);
    for (int c = 1; c < 4; ++c) {
        EXPECT_EQ(global.m_shadow[c], 11);
        EXPECT_EQ(global.m_highlight[c], 16000);
    }
    CRawImageFile raw(m_flow.GetLastScanFile());
    ASSERT_NE(raw.GetCurrentSetting(), nullptr);
    const CImageCorrection* own = raw.GetCurrentSetting()->GetImageCorrection();
    ASSERT_NE(own, nullptr);
    // The same measurement made independently on the (flat) preview.
    m_data->AutoLevels(false);
    for (int c = 1; c < 4; ++c) {
        EXPECT_EQ(own->m_shadow[c], global.m_shadow[c]) << c;
        EXPECT_EQ(own->m_highlight[c], global.m_highlight[c]) << c;
        EXPECT_NE(own->m_shadow[c], 11) << c;
    }

    // The file's 8-bit preview (its second directory, read by libtiff) is the stored 14-bit
    // preview rendered with those levels: the same as an independent render of it.
    std::uint32_t width = 4000;
    std::uint32_t height = 4000;
    ASSERT_EQ(raw.ReadPreviewImage16(nullptr, &width, &height, nullptr), 0);
    ASSERT_GT(width * height, 0u);
    std::vector<std::uint16_t> stored(std::size_t(width) * height * 3);
    ASSERT_EQ(raw.ReadPreviewImage16(stored.data(), &width, &height, nullptr), 0);
    raw.Close();
    CImageSetting levels(*raw.GetCurrentSetting());
    std::vector<std::uint16_t> rendered(stored.size());
    m_data->SetCorrection(levels.GetImageCorrection());
    m_data->CorrectImageInMemory(rendered.data(), width, height, stored.data());
    m_data->SetCorrection(&m_data->m_record);

    TIFF* tiff = TIFFOpen(m_flow.GetLastScanFile().GetFullPath().c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    ASSERT_EQ(TIFFSetDirectory(tiff, 1), 1);
    std::uint32_t shownWidth = 0;
    std::uint32_t shownHeight = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &shownWidth);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &shownHeight);
    ASSERT_EQ(std::make_pair(shownWidth, shownHeight), std::make_pair(width, height));
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
    ASSERT_GE(row.size(), std::size_t(width) * 3);
    int plainDiffers = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y), 1);
        for (std::uint32_t i = 0; i < width * 3; ++i) {
            const std::size_t at = std::size_t(y) * width * 3 + i;
            ASSERT_EQ(row[i], rendered[at] >> 6) << "line " << y << " sample " << i;
            plainDiffers += row[i] != stored[at] >> 6;
        }
    }
    TIFFClose(tiff);
    EXPECT_GT(plainDiffers, 0) << "the preview shows the scan without its levels";
    const auto [darkest, brightest] = std::minmax_element(rendered.begin(), rendered.end());
    EXPECT_LT(*darkest >> 6, *brightest >> 6) << "the ramp stays a ramp";
}

// --- the focus series of the strip scanner ---

// The strip moves (feeder and drawer motors together, absolute) since command `from`: the
// targets sent, in steps.
std::vector<std::int32_t> StripMoveTargets(const CSimulatedFilmScanner& sim, std::size_t from) {
    std::vector<std::int32_t> targets;
    const auto& received = sim.Received();
    for (std::size_t i = from; i < received.size(); ++i)
        if (received[i].cdb[0] == 0xE0 && received[i].cdb[3] == 24 && received[i].dataOutBytes.size() >= 4) {
            const auto& out = received[i].dataOutBytes;
            targets.push_back(static_cast<std::int32_t>(out[0] | (out[1] << 8) | (out[2] << 16) |
                                                        (static_cast<std::uint32_t>(out[3]) << 24)));
        }
    return targets;
}

// The strip scanner (model 13) over a textured strip with gaps of bare film base (cm), its
// feeder variant 7 when `wide` (frames 50 to 54), else 6 (frame 45); the batch scans
// `frame`. Debug value 13 chooses the frame finder (non-zero: by runs, 0: by gaps).
class CaptureScanStrip : public CaptureScanDevice {
protected:
    void PlugStrip(std::vector<std::pair<float, float>> gaps, bool wide, std::int32_t frame) {
        Plug("Sindral KT", 25);
        // The strip's prescan takes the calibrated exposure, not the timing page's.
        m_sim->pages.erase({0x20, 1});
        m_sim->darkLevel = nullptr;
        m_sim->filmLevel = nullptr;
        m_sim->whiteLevel = [](std::uint32_t, int) -> std::uint16_t { return 12500; };
        CSimulatedFilmScanner::SAperture strip;
        strip.height = 100.0f;
        strip.content = CSimulatedFilmScanner::SAperture::kTexturedFilm;
        strip.gaps = std::move(gaps);
        m_sim->apertures = {strip};
        if (wide) {
            auto status = CSimulatedFilmScanner::Page(0x27, 12);
            status[19 - 8] = 2;
            m_sim->pages[{0x27, 1}] = status;
        }
        Attach();
        ASSERT_EQ(m_scanner->GetModel(), 13);
        ASSERT_EQ(m_scanner->GetFeederVariant(), wide ? 7 : 6);
        m_data->m_imageDescription.m_frame = static_cast<std::uint32_t>(frame);
    }
    void TearDown() override {
        debugValue[13] = 0;
        CaptureScanDevice::TearDown();
    }
    // A flow of its own over the same image data, preferences and capture folder.
    void Bind(CCaptureFlow& flow) {
        CFileSpec capture;
        capture.SetName((m_folder / "capture").string());
        flow.SetCaptureFolder(capture);
        flow.SetFlowImageData(m_data.get());
        flow.SetFlowPreferences(&m_preferences);
    }
    // Lets the next case start from an empty capture folder and a new scanner.
    void Unplug(CCaptureFlow& flow) {
        flow.SetFlowImageData(nullptr);
        m_flow.SetFlowImageData(nullptr);
        m_data.reset();
        fs::remove_all(m_folder / "capture");
        fs::create_directories(m_folder / "capture");
    }
};

// The strip's frame is found again after the frame was measured and is brought into place by
// its margin: the frame begins on prescan line 48 (0.4064 cm at 300 lines per inch); the
// finder itself first brings it to 0.1 cm (0.3064 cm = 959 steps of 3131 a cm); then the
// flow moves the strip by the frame's start less 0.12 cm for a margin below 0.18 (frame 45:
// 0.15), else less 0.6 margins (frame 50: 0.5). One frame is scanned, at the found length.
TEST_F(CaptureScanStrip, TheFoundFrameIsBroughtIntoPlaceByItsMargin) {
    const float top = static_cast<float>(48 * 2.54 / 300);
    struct Case {
        const char* what;
        bool wide;
        std::int32_t frame;
        std::vector<std::pair<float, float>> gaps;
        float pitch;
        float margin;
        std::int32_t moved;
        int foundLines;
    } cases[] = {
        {"narrow margin", false, 45, {{0.0f, 0.4f}, {1.6f, 2.0f}, {3.4f, 3.8f}}, 3.6f, 0.15f,
         -static_cast<std::int32_t>((top - 0.12f) * 3131.0f), 140},
        {"wide margin", true, 50, {{0.0f, 0.4f}, {6.0f, 7.2f}}, 8.5f, 0.5f,
         -static_cast<std::int32_t>((top - 0.3f) * 3131.0f), 660},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlugStrip(c.gaps, c.wide, c.frame);
        CRecordingFlow flow;
        Bind(flow);
        debugValue[13] = 1;
        const std::size_t from = m_sim->Received().size();
        std::u16string log;
        ASSERT_EQ(flow.ScanFrames(log, false, false), 0);
        EXPECT_EQ(StripMoveTargets(*m_sim, from), (std::vector<std::int32_t>{-959, c.moved}));
        EXPECT_EQ(c.moved, c.wide ? -333 : -896);
        // The scanner was given the frame's pitch and margin, the first flag inverted.
        EXPECT_FLOAT_EQ(m_scanner->GetStripPitch(), c.pitch);
        EXPECT_FLOAT_EQ(m_scanner->GetStripMargin(), c.margin);
        EXPECT_TRUE(m_scanner->IsStripFirstFrame());
        // One frame, one file: nothing more on the strip asks for another attempt.
        EXPECT_EQ(Files(), (std::vector<std::string>{"Scan 001.ruv"}));
        EXPECT_EQ(flow.frameStates, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}}));
        TIFF* tiff = TIFFOpen(flow.GetLastScanFile().GetFullPath().c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        std::uint32_t height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFClose(tiff);
        // The found frame's lines, not the whole frame (4 and 9.5 cm) of the frame manager.
        EXPECT_NEAR(height, m_data->m_imageDescription.m_resolution * c.foundLines / 300.0, 4.0);
        Unplug(flow);
    }
}

// With the second flag the frames found before stand (here the frame manager's whole frame,
// starting at 0): the strip is only moved to the first one, without measuring or finding it
// on the strip again; the first flag set goes to the scanner cleared.
TEST_F(CaptureScanStrip, WithTheSecondFlagTheStripOnlyMovesToTheFirstFrame) {
    PlugStrip({{0.0f, 0.4f}, {1.6f, 2.0f}, {3.4f, 3.8f}}, false, 45);
    debugValue[13] = 1;
    const std::size_t from = m_sim->Received().size();
    std::u16string log;
    ASSERT_EQ(m_flow.ScanFrames(log, true, true), 0);
    EXPECT_EQ(StripMoveTargets(*m_sim, from), (std::vector<std::int32_t>{0}));
    EXPECT_FALSE(m_scanner->IsStripFirstFrame());
    EXPECT_FLOAT_EQ(m_scanner->GetStripMargin(), 0.15f);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Scan 001.ruv"}));
    TIFF* tiff = TIFFOpen(m_flow.GetLastScanFile().GetFullPath().c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(tiff);
    EXPECT_NEAR(height, m_data->m_imageDescription.m_resolution * 4.0 / 2.54, 4.0);
}

// A strip on which no frame is measured gives code 18 with either finder: nothing is scanned
// and no file is left. The run finder moves the strip only to a frame it found, so nothing
// moves there; the gap finder's own search moves are its own.
TEST_F(CaptureScanStrip, AStripWithoutAFrameGivesCode18AndNoFile) {
    for (const int finder : {1, 0}) {
        SCOPED_TRACE(finder);
        PlugStrip({{0.0f, 100.0f}}, false, 45);
        CRecordingFlow flow;
        Bind(flow);
        debugValue[13] = finder;
        const std::size_t from = m_sim->Received().size();
        std::u16string log;
        EXPECT_EQ(flow.ScanFrames(log, false, false), 18);
        EXPECT_TRUE(Files().empty());
        EXPECT_TRUE(flow.frameStates.empty());
        if (finder != 0) {
            EXPECT_TRUE(StripMoveTargets(*m_sim, from).empty());
        }
        Unplug(flow);
    }
}

// The flow's own decision on a further attempt, recorded; after `limit` attempts the series
// is ended so that the strip (which does not move in the simulation) cannot repeat for ever.
class CSeriesFlow : public CRecordingFlow {
public:
    bool NeedsFocusAttempt() override {
        const bool again = CCaptureFlow::NeedsFocusAttempt();
        decisions.push_back(again);
        return again && static_cast<int>(decisions.size()) < limit;
    }
    std::vector<bool> decisions;
    int limit = 3;
};

// The gap finder sees film ahead of the frame: the series is unfinished and the frame is
// scanned again. Each earlier attempt is renamed with the next version suffix and raised one
// approval level; the frame's last scan keeps the plain name, and the next frame starts
// again at v01.
TEST_F(CaptureScanStrip, AnUnfinishedSeriesScansAgainKeepingEarlierVersions) {
    PlugStrip({{0.0f, 0.4f}, {1.6f, 2.0f}, {3.4f, 3.8f}}, false, 45);
    debugValue[13] = 0;
    CSeriesFlow flow;
    Bind(flow);
    std::u16string log;
    ASSERT_EQ(flow.ScanFrames(log, false, false), 0);
    EXPECT_EQ(flow.decisions, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(m_scanner->HasFrameAhead());
    EXPECT_EQ(Files(), (std::vector<std::string>{"Scan 001 v01.ruv", "Scan 001 v02.ruv", "Scan 001.ruv"}));
    EXPECT_EQ(flow.GetFocusVersion(), 1);
    const auto approval = [&](const char* name) {
        return CRawImageFile(CFileSpec((m_folder / "capture" / name).string())).GetApprovalLevel();
    };
    EXPECT_EQ(approval("Scan 001.ruv"), 0);
    EXPECT_EQ(approval("Scan 001 v01.ruv"), 1);
    EXPECT_EQ(approval("Scan 001 v02.ruv"), 1);
    // Each further attempt shows its renamed file with kind 2 (approval 1).
    int renamedShown = 0;
    for (const auto& [kind, text] : flow.status)
        if (text.find(" v0") != std::string::npos) {
            EXPECT_EQ(kind, 2) << text;
            ++renamedShown;
        }
    EXPECT_EQ(renamedShown, 2);
    // The next frame: versions from 01 again.
    flow.decisions.clear();
    flow.limit = 2;
    ASSERT_EQ(flow.ScanFrames(log, false, false), 0);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Scan 001 v01.ruv", "Scan 001 v02.ruv", "Scan 001.ruv",
                                                 "Scan 002 v01.ruv", "Scan 002.ruv"}));
    // With the first flag set no further attempt is asked for.
    flow.decisions.clear();
    ASSERT_EQ(flow.ScanFrames(log, true, false), 0);
    EXPECT_TRUE(flow.decisions.empty());
    EXPECT_EQ(Files().back(), "Scan 003.ruv");
    flow.SetFlowImageData(nullptr);
}

} // namespace capture_scan_device_test
