// Scanning into raw files: the checks made before a file exists, the run over a holder's
// frames, a frame scanned into "Scan 001.ruv" (read back by libtiff and tiffinfo), and the
// versions a focus series leaves.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/CaptureImageList.h"
#include "core/AppState.h"
#include "core/StreamFactoryPC.h"
#include "core/StreamPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "kernels/Resize.h"
#include "pipeline/PreviewLineHandler.h"
#include "pipeline/tests/ScanFakes.h"
#include "platform/FrameworkException.h"
#include "scanner/ScannerTIFF.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/Preferences.h"
#include "settings/ScanRuvoPreferences.h"

namespace capture_scan_test {

namespace fs = std::filesystem;

TEST(CaptureScanChecks, SpaceSizeAndLinesBeforeAnyFile) {
    const std::uint64_t limit = CCaptureFlow::kMaxScanFileBytes;
    struct Case {
        std::int64_t freeKB;
        std::uint64_t estimate;
        std::uint64_t lines;
        int expected;
    } cases[] = {
        {1 << 30, limit, 65500, 0},
        {1 << 30, limit + 1, 100, CCaptureFlow::kScanFileTooLarge},
        {1 << 30, 1000, 65501, CCaptureFlow::kScanTooManyLines},
        {1000, 1000 * 1024 + 1023, 10, 0},
        {999, 1000 * 1024, 10, CCaptureFlow::kScanNoSpace},
        // Too little space is reported before the size and the lines.
        {10, limit + 1, 70000, CCaptureFlow::kScanNoSpace},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCaptureFlow::CheckScanFile(c.freeKB, c.estimate, c.lines), c.expected)
            << c.freeKB << " " << c.estimate << " " << c.lines;
    EXPECT_EQ(CCaptureFlow::EstimateScanFileBytes(30, 10, 2, 3), 2u * 30 * 10 + 9 * 2 * 3 + 2048000);
}

// A flow over a holder whose frames answer scripted codes.
class CHolderFlow : public CCaptureFlow {
public:
    int GetHolderKind() override { return m_holderKind; }
    void GetHolderFrames(int& first, int& last) override {
        first = 1;
        last = m_lastFrame;
    }
    int ScanFrame(CProgress*, bool, CImageSetting*, int, bool, bool) override {
        m_frames.push_back(GetFlowImageData()->GetDescription()->m_feederPosition);
        if (m_codes.empty())
            return kScanOK;
        const int code = m_codes.front();
        m_codes.pop_front();
        return code;
    }
    void ReportStatus(int kind, const std::string& text) override {
        if (kind == 4)
            m_errors.push_back(text);
    }
    int m_holderKind = 2;
    int m_lastFrame = 0;
    std::deque<int> m_codes;
    std::vector<int> m_frames;
    std::vector<std::string> m_errors;
};

TEST(CaptureScanFrames, HolderRunsAndTheirCodes) {
    struct Case {
        const char* what;
        int holderKind;
        int lastFrame;
        std::deque<int> codes;
        std::size_t frames;
        std::vector<std::string> errors;
        std::u16string log;
    } cases[] = {
        {"kind 2 without last frame: 50 frames", 2, 0, {}, 50, {}, u""},
        {"kind 1 without last frame: 10 frames", 1, 0, {}, 10, {}, u""},
        {"two empty frames in a row end the run", 2, 0, {0, 18, 0, 18, 18}, 5, {}, u""},
        {"cancel ends the run", 2, 4, {0, 1}, 2, {"Scan error 1"}, u""},
        {"no holder ends the run", 2, 4, {11}, 1, {"Scan error 11"}, u""},
        {"errors are logged but for the last frame", 1, 3, {10, 8, 14}, 3,
         {"Frame 1 Scan error 10", "Scan error 14"}, u"Frame 1 Scan error 10\nFrame 2 Scan error 8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScanImageData data(new CTestScanner(4, 4));
        CHolderFlow flow;
        flow.SetFlowImageData(&data);
        flow.m_holderKind = c.holderKind;
        flow.m_lastFrame = c.lastFrame;
        flow.m_codes = c.codes;
        std::u16string log = u"old";
        flow.ScanFrames(log, false, false);
        EXPECT_EQ(flow.m_frames.size(), c.frames);
        if (!flow.m_frames.empty()) {
            EXPECT_EQ(flow.m_frames.front(), 1);
        }
        EXPECT_EQ(flow.m_errors, c.errors);
        EXPECT_EQ(log, c.log);
    }
}

// The capture folder's list with a settable free space.
class CSpaceList : public ICaptureImageList {
public:
    std::int64_t GetFreeSpaceKB() override { return m_freeKB; }
    void SetFileProgress(const CFileSpec&, int) override {}
    void UpdateView() override {}
    std::vector<CFileSpec> EnumerateFiles() override { return {}; }
    void RefreshFile(const CFileSpec& file) override { m_refreshed.push_back(file.GetName()); }
    void SelectFile(const CFileSpec*) override {}
    void RemoveFile(const CFileSpec&) override {}
    std::int64_t m_freeKB = 1 << 30;
    std::vector<std::string> m_refreshed;
};

// A flow whose focus series asks for more attempts as scripted.
class CFocusFlow : public CCaptureFlow {
public:
    bool NeedsFocusAttempt() override {
        if (m_attempts.empty())
            return false;
        const bool again = m_attempts.front();
        m_attempts.pop_front();
        return again;
    }
    void SetStatusText(int kind, const std::string& text, std::int32_t width, std::int32_t height,
                       const std::uint8_t* thumbnail) override {
        m_reported.push_back(std::to_string(kind) + " " + text + " " + std::to_string(width) + "x" +
                             std::to_string(height));
        m_status.push_back("line " + m_reported.back());
        if (thumbnail != nullptr)
            m_reportedPixels.assign(thumbnail, thumbnail + static_cast<std::size_t>(width) * height * 3);
    }
    void SetStatusValue(int value) override { m_status.push_back("kind " + std::to_string(value)); }
    void SetPreviewCaption(const std::string& text, int index) override {
        m_status.push_back("text " + std::to_string(index) + " " + text);
    }
    void SetStatusFile(const CFileSpec* file) override {
        m_status.push_back("file " + (file != nullptr ? file->GetName() : std::string("none")));
    }
    void EndStatus() override { m_status.push_back("end"); }
    std::int64_t GetRGB16BufferCapacity() override { return static_cast<std::int64_t>(m_rgb16.size() / 3); }
    std::uint16_t* GetRGB16Buffer() override { return m_rgb16.empty() ? nullptr : m_rgb16.data(); }
    // As the window's flow: the file step on a thread of its own, what it throws thrown here.
    void RunFileStep(const std::function<void()>& step) override {
        ++m_fileSteps;
        std::exception_ptr failure;
        std::thread([&] {
            try {
                step();
            } catch (...) {
                failure = std::current_exception();
            }
        }).join();
        if (failure)
            std::rethrow_exception(failure);
    }
    // As the window's flow, with m_showDisplay: a 32-bit display at the preview size, whose
    // redraw callback is installed on the scan's preview line handler and records its bands.
    SPreviewDisplay GetPreviewDisplay() override {
        if (!m_showDisplay)
            return {};
        m_displayWidth = GetPreviewWidth();
        m_displayHeight = GetPreviewHeight();
        m_display.assign(static_cast<std::size_t>(m_displayWidth) * m_displayHeight * 4, 0xAB);
        return {m_display.data(), m_displayWidth, m_displayHeight, m_displayWidth * 4};
    }
    CPreviewLineHandler* InstallCallback(CPreviewLineHandler* handler) override {
        if (m_showDisplay)
            handler->SetDrawCallback([this](std::uint32_t first, std::uint32_t last) {
                m_bands.emplace_back(first, last);
                m_bandThreads.push_back(std::this_thread::get_id());
            });
        return handler;
    }
    bool m_showDisplay = false;
    std::vector<std::uint8_t> m_display;
    std::int32_t m_displayWidth = 0;
    std::int32_t m_displayHeight = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_bands;
    std::vector<std::thread::id> m_bandThreads;
    int m_fileSteps = 0;
    std::deque<bool> m_attempts;
    std::vector<std::string> m_reported;
    // Every status operation in order.
    std::vector<std::string> m_status;
    std::vector<std::uint8_t> m_reportedPixels;
    std::vector<std::uint16_t> m_rgb16;
};

// An image of 14-bit RGB samples resampled line by line to another size.
std::vector<std::uint16_t> Resampled(const std::vector<std::uint16_t>& image, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t targetWidth,
                                     std::uint32_t targetHeight) {
    CResize resize(width, height, targetWidth, targetHeight, false);
    std::vector<std::uint16_t> target(std::size_t(targetWidth) * targetHeight * 3);
    std::size_t produced = 0;
    for (std::uint32_t y = 0; y < height && produced < targetHeight; ++y) {
        bool needInput = false;
        bool made = false;
        resize.ResizeLine(image.data() + std::size_t(y) * width * 3,
                          target.data() + produced * targetWidth * 3, needInput, made);
        produced += made ? 1 : 0;
    }
    return target;
}

class CaptureScan : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC);
        m_folder = fs::temp_directory_path() / "vantrel-capture-scan" /
                   (std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        CFileSpec folder;
        folder.SetName(m_folder.string());
        m_flow.SetCaptureFolder(folder);
        m_flow.SetImageList(&m_list);
        m_data = std::make_unique<CScanImageData>(new CTestScanner(kWidth, kHeight));
        m_flow.SetFlowImageData(m_data.get());
    }
    void TearDown() override { fs::remove_all(m_folder); }
    // The description of kWidth x kHeight pixels (100 a centimetre).
    void Describe() {
        CImageDescription& d = m_data->m_imageDescription;
        d.m_resolution = 254;
        d.m_zoom = 100.0f;
        d.m_cropLeft = d.m_cropTop = 0.0f;
        d.m_cropRight = kWidth / 100.0f;
        d.m_cropBottom = kHeight / 100.0f;
    }
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static constexpr std::uint32_t kWidth = 40;
    static constexpr std::uint32_t kHeight = 30;
    fs::path m_folder;
    CFocusFlow m_flow;
    CSpaceList m_list;
    std::unique_ptr<CScanImageData> m_data;
};

TEST_F(CaptureScan, AFrameBecomesScan001WithItsLines) {
    Describe();
    ASSERT_EQ(m_flow.ScanToRawFile(), 0);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Scan 001.ruv"}));
    const fs::path path = m_folder / "Scan 001.ruv";
    EXPECT_EQ(m_flow.GetLastScanFile().GetFullPath(), path.string());
    EXPECT_EQ(m_flow.GetCurrentFile().GetFullPath(), path.string());
    EXPECT_EQ(m_list.m_refreshed.size(), 1u);
    // The file scanner has read the new file once (its size) and holds it closed.
    CScannerTIFF* files = m_data->GetFileSource();
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->GetFileSpec().GetFullPath(), path.string());
    EXPECT_EQ(files->GetImageWidth(), kWidth);
    EXPECT_FALSE(files->IsOpen());

    // The main image holds the scanner's 14-bit samples at 16 bits (times 4).
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(bits, 16);
    std::vector<std::uint16_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)) / 2);
    ASSERT_EQ(TIFFReadScanline(tiff, row.data(), 7), 1);
    for (std::uint32_t x : {0u, 13u, kWidth - 1})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(row[3 * x + c], TestSample(x, 7, c) * 4) << x << " " << c;
    EXPECT_GE(TIFFNumberOfDirectories(tiff), 3);
    TIFFClose(tiff);

    // The stored preview keeps the 14-bit samples (a scan this small is its own preview).
    CRawImageFile raw(CFileSpec(path.string()));
    std::uint32_t previewWidth = kWidth;
    std::uint32_t previewHeight = kHeight;
    std::vector<std::uint16_t> preview(std::size_t(kWidth) * kHeight * 3);
    ASSERT_EQ(raw.ReadPreviewImage16(preview.data(), &previewWidth, &previewHeight, nullptr), 0);
    ASSERT_EQ(std::make_pair(previewWidth, previewHeight), std::make_pair(kWidth, kHeight));
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{13u, 7u}, std::pair{kWidth - 1, kHeight - 1}})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(preview[(std::size_t(y) * kWidth + x) * 3 + c], TestSample(x, y, c)) << x << " " << y;
    raw.Close();

    if (std::system("command -v tiffinfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tiffinfo is not installed";
    std::string text;
    if (FILE* pipe = popen(("tiffinfo '" + path.string() + "' 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        pclose(pipe);
    }
    EXPECT_NE(text.find("Image Width: 40 Image Length: 30"), std::string::npos) << text;
    EXPECT_NE(text.find("Bits/Sample: 16"), std::string::npos) << text;
}

// The small scan's file keeps a thumbnail of its own lines beside its setting and source
// record, all readable again, and libtiff reads every entry without an error.
TEST_F(CaptureScan, TheScansFileHoldsAThumbnailOfItsLinesBesideItsRecords) {
    Describe();
    ASSERT_EQ(m_flow.ScanToRawFile(), 0);
    const fs::path path = m_folder / "Scan 001.ruv";
    CRawImageFile file(CFileSpec(path.string()));
    ASSERT_EQ(file.Open(true), 0);
    std::vector<std::uint8_t> pixels(CRawImageFile::kThumbnailBufferBytes);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ASSERT_EQ(file.ReadThumbnail(&width, &height, pixels.data()), 0);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{13u, 7u}, std::pair{kWidth - 1, kHeight - 1}})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(pixels[(std::size_t(y) * kWidth + x) * 3 + c], TestSample(x, y, c) >> 6) << x << " " << y;
    EXPECT_EQ(file.GetSettingCount(), 1);
    ASSERT_TRUE(file.ReadSourceInfo());
    EXPECT_EQ(file.GetSourceInfo()->GetKind(), 0);
    file.Close();

    if (std::system("command -v tiffinfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tiffinfo is not installed";
    std::string text;
    if (FILE* pipe = popen(("tiffinfo '" + path.string() + "' 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        pclose(pipe);
    }
    EXPECT_EQ(text.find("rror"), std::string::npos) << text;
}

// A run over the frames marks the record's picture as a scanner's and leaves the colour mode
// the user chose: the scan into the raw file is 16-bit RGB whatever the mode, the same
// samples in the main image and the stored preview, and the file's setting keeps the mode.
TEST_F(CaptureScan, AFramesScanKeepsTheUsersColourModeAndMarksTheSourceAScanner) {
    const std::int32_t modes[] = {eColorModeRGB, eColorModeGray, eColorModeCMYK, eColorModeRGB16};
    int scan = 0;
    for (const std::int32_t mode : modes) {
        SCOPED_TRACE(mode);
        m_data->m_record.m_mode = mode;
        m_data->m_record.SetSourceKind(CImageCorrection::kSourceImageFile);
        Describe();
        m_data->m_imageDescription.m_frame = 7;
        m_data->m_imageDescription.m_framePosition = 3;
        std::u16string errors;
        ASSERT_EQ(m_flow.ScanFrames(errors, false, false), 0);
        EXPECT_TRUE(errors.empty());
        // The description keeps its frame, at no position of a scanned frame.
        EXPECT_EQ(m_data->m_imageDescription.m_frame, 7u);
        EXPECT_EQ(m_data->m_imageDescription.m_framePosition, 0xFF);
        EXPECT_EQ(m_data->m_record.m_mode, mode);
        EXPECT_EQ(m_data->m_record.GetSourceKind(), CImageCorrection::kSourceScanner);
        EXPECT_EQ(m_data->GetCurrentSource(), m_data->GetDeviceScanner());

        char name[32];
        std::snprintf(name, sizeof name, "Scan %03d.ruv", ++scan);
        const fs::path path = m_folder / name;
        ASSERT_EQ(m_flow.GetLastScanFile().GetFullPath(), path.string());
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint16_t bits = 0;
        std::uint16_t samples = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        EXPECT_EQ(std::make_pair(width, height), std::make_pair(kWidth, kHeight));
        EXPECT_EQ(std::make_pair(bits, samples), std::make_pair(std::uint16_t{16}, std::uint16_t{3}));
        std::vector<std::uint16_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)) / 2);
        int differing = 0;
        for (std::uint32_t y = 0; y < height && row.size() >= std::size_t(kWidth) * 3; ++y) {
            ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y), 1);
            for (std::uint32_t x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    differing += row[3 * x + c] != TestSample(x, y, c) * 4 ? 1 : 0;
        }
        TIFFClose(tiff);
        EXPECT_EQ(differing, 0);

        CRawImageFile raw(CFileSpec(path.string()));
        std::uint32_t previewWidth = kWidth;
        std::uint32_t previewHeight = kHeight;
        std::vector<std::uint16_t> preview(std::size_t(kWidth) * kHeight * 3);
        ASSERT_EQ(raw.ReadPreviewImage16(preview.data(), &previewWidth, &previewHeight, nullptr), 0);
        ASSERT_EQ(std::make_pair(previewWidth, previewHeight), std::make_pair(kWidth, kHeight));
        differing = 0;
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    differing += preview[(std::size_t(y) * kWidth + x) * 3 + c] != TestSample(x, y, c) ? 1 : 0;
        EXPECT_EQ(differing, 0);
        CImageSetting* setting = raw.GetCurrentSetting();
        ASSERT_NE(setting, nullptr);
        ASSERT_NE(setting->GetImageCorrection(), nullptr);
        EXPECT_EQ(setting->GetImageCorrection()->m_mode, mode);
        raw.Close();
    }
}

TEST_F(CaptureScan, TooLittleSpaceWritesNothing) {
    Describe();
    m_list.m_freeKB = 1000;
    EXPECT_EQ(m_flow.ScanToRawFile(), CCaptureFlow::kScanNoSpace);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(m_data->GetRawLineWidth(), 0u) << "the scanner was never started";
}

// A disk that fills up: a raw file's stream fails with "no space left" once it holds
// `room` bytes, as the desktop stream does.
class CFullDiskStream : public CStreamPC {
public:
    CFullDiskStream(const CFileSpec& spec, int room) : CStreamPC(spec), m_room(room), m_path(spec.GetFullPath()) {}
    int Write(const void* source, int count) override {
        if (m_written + count > m_room)
            throw CFileException(m_path, ENOSPC);
        m_written += count;
        return CStreamPC::Write(source, count);
    }

private:
    int m_room;
    int m_written = 0;
    std::string m_path;
};

class CFullDiskFactory : public CStreamFactoryPC {
public:
    explicit CFullDiskFactory(int room) : m_room(room) {}
    CStream* OpenStream(CFileSpec spec) override {
        // As the desktop factory: a missing file is not made for reading.
        if (spec.GetName().find(".ruv") == std::string::npos || (spec.IsReadOnly() && !fs::exists(spec.GetFullPath())))
            return CStreamFactoryPC::OpenStream(spec);
        auto* stream = new CFullDiskStream(spec, m_room);
        if (!stream->IsOpen()) {
            delete stream;
            return nullptr;
        }
        return stream;
    }

private:
    int m_room;
};

// A disk that fills up while the file is written: the file goes again and the failure
// reaches the run's caller (not a cancelled frame), after the run has ended.
TEST_F(CaptureScan, AFullDiskLeavesNoHalfWrittenFileAndEndsTheRunWithItsError) {
    Describe();
    SetStreamFactory(new CFullDiskFactory(3000));
    EXPECT_THROW(m_flow.ScanToRawFile(), CFileException);
    EXPECT_TRUE(Files().empty());
    std::u16string log;
    EXPECT_THROW(m_flow.ScanFrames(log, false, false), CFileException);
    EXPECT_TRUE(Files().empty());
    EXPECT_FALSE(m_flow.IsScanBusy());
    // With room the same run writes its file.
    SetStreamFactory(new CStreamFactoryPC);
    EXPECT_EQ(m_flow.ScanFrames(log, false, false), 0);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Scan 001.ruv"}));
}

// Records, for each raw scan file it opens for writing, its name and whether the scan's
// final name was taken at that moment.
class CWatchingFactory : public CStreamFactoryPC {
public:
    explicit CWatchingFactory(fs::path finalPath) : m_final(std::move(finalPath)) {}
    CStream* OpenStream(CFileSpec spec) override {
        if (spec.GetName().find(".ruv") != std::string::npos && !spec.IsReadOnly())
            m_opened.push_back(fs::path(spec.GetFullPath()).filename().string() +
                               (fs::exists(m_final) ? " (final name taken)" : ""));
        return CStreamFactoryPC::OpenStream(spec);
    }
    fs::path m_final;
    std::vector<std::string> m_opened;
};

// The scan is written beside its name, which it takes only once the file is whole; the file
// keeps its own name inside (its clone and its list entry take it).
TEST_F(CaptureScan, TheScanIsWrittenBesideItsNameAndTakesItWhenWhole) {
    Describe();
    auto* watching = new CWatchingFactory(m_folder / "Scan 001.ruv");
    SetStreamFactory(watching);
    ASSERT_EQ(m_flow.ScanToRawFile(), 0);
    ASSERT_FALSE(watching->m_opened.empty());
    EXPECT_EQ(watching->m_opened.front().rfind(".Scan 001.ruv.vantrel-partial-", 0), 0u) << watching->m_opened.front();
    EXPECT_EQ(watching->m_opened.front().find("final name taken"), std::string::npos);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Scan 001.ruv"}));
    EXPECT_EQ(fs::path(m_flow.GetLastScanFile().GetFullPath()).filename(), "Scan 001.ruv");
    // The file's previews and thumbnail were written in the step the windows stay live
    // through.
    EXPECT_EQ(m_flow.m_fileSteps, 1);
    SetStreamFactory(new CStreamFactoryPC);
}

// A file stream that notes the thread of each flush to the disk (on a busy disk each one can
// wait for seconds).
class CFlushNotingStream : public CHandleStreamPC {
public:
    CFlushNotingStream(const CFileSpec& spec, std::vector<std::thread::id>& flushes)
        : CHandleStreamPC(spec), m_flushes(flushes) {}
    void Flush() override {
        m_flushes.push_back(std::this_thread::get_id());
        CHandleStreamPC::Flush();
    }
    std::vector<std::thread::id>& m_flushes;
};

class CFlushNotingFactory : public CStreamFactoryPC {
public:
    CStream* OpenStream(CFileSpec spec) override {
        if (spec.GetName().find(".ruv") == std::string::npos || spec.IsReadOnly())
            return CStreamFactoryPC::OpenStream(spec);
        auto* stream = new CFlushNotingStream(spec, m_flushes);
        if (!stream->IsOpen()) {
            delete stream;
            return nullptr;
        }
        return stream;
    }
    std::vector<std::thread::id> m_flushes;
};

// Every flush of the new file to the disk (its previews, records, settings and save) is made
// in the file step, never on the thread the windows answer on; the file is whole under its name.
TEST_F(CaptureScan, TheScansFileIsFlushedOnlyInTheFileStep) {
    Describe();
    // With automatic levels the stored preview is rendered again and written once more.
    CPreferences preferences;
    m_flow.SetFlowPreferences(&preferences);
    preferences.GetScanRuvoPreferences()->SetAutoLevels(true);
    auto* noting = new CFlushNotingFactory;
    SetStreamFactory(noting);
    ASSERT_EQ(m_flow.ScanToRawFile(), 0);
    EXPECT_EQ(m_flow.m_fileSteps, 1);
    const std::vector<std::thread::id> flushes = noting->m_flushes;
    SetStreamFactory(new CStreamFactoryPC);
    m_flow.SetFlowPreferences(nullptr);
    // Previews, thumbnail, source record and settings: several flushes, none of them here.
    EXPECT_GE(flushes.size(), 4u);
    EXPECT_EQ(std::count(flushes.begin(), flushes.end(), std::this_thread::get_id()), 0);
    ASSERT_EQ(Files(), (std::vector<std::string>{"Scan 001.ruv"}));
    CRawImageFile file(CFileSpec((m_folder / "Scan 001.ruv").string()));
    ASSERT_EQ(file.Open(true), 0);
    EXPECT_NE(file.GetSourceInfo(), nullptr);
    EXPECT_GE(file.GetSettingCount(), 1);
}

TEST_F(CaptureScan, FocusSeriesKeepsEarlierVersions) {
    m_flow.m_attempts = {true, true, false, true, false};
    Describe();
    ASSERT_EQ(m_flow.ScanFrame(nullptr, false, nullptr, 0, false, false), 0);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Scan 001 v01.ruv", "Scan 001 v02.ruv", "Scan 001.ruv"}));
    // Each attempt's status line is changed to name its versioned file, with the kind of its
    // raised approval, and ended; the last attempt's line keeps the frame's name.
    const auto name = [this](const char* file) { return CFileSpec((m_folder / file).string()).GetName(); };
    const std::string line = "line 1 " + name("Scan 001.ruv") + " 40x30";
    EXPECT_EQ(m_flow.m_status, (std::vector<std::string>{line, "kind 2", "text 0 " + name("Scan 001 v01.ruv"),
                                                         "file " + name("Scan 001 v01.ruv"), "end", line, "kind 2",
                                                         "text 0 " + name("Scan 001 v02.ruv"),
                                                         "file " + name("Scan 001 v02.ruv"), "end", line, "end"}));
    EXPECT_EQ(m_flow.GetFocusVersion(), 1);
    EXPECT_EQ(fs::path(m_flow.GetLastScanFile().GetFullPath()).filename(), "Scan 001.ruv");
    Describe();
    ASSERT_EQ(m_flow.ScanFrame(nullptr, false, nullptr, 0, false, false), 0);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Scan 001 v01.ruv", "Scan 001 v02.ruv", "Scan 001.ruv",
                                                 "Scan 002 v01.ruv", "Scan 002.ruv"}));
    // The earlier versions are raised by one approval level.
    CRawImageFile first(CFileSpec((m_folder / "Scan 001 v01.ruv").string()));
    CRawImageFile last(CFileSpec((m_folder / "Scan 001.ruv").string()));
    EXPECT_EQ(first.GetApprovalLevel(), last.GetApprovalLevel() + 1);
}

// The scanned file's status line carries its thumbnail; with an RGB16 buffer the scan is
// resampled into it at the flow's preview size (halved until it fits), its 14-bit samples
// times 4, and the file's stored preview is that preview resampled again to the preview size
// over the factor.
TEST_F(CaptureScan, TheStatusLineShowsTheThumbnailAndTheBufferHoldsTheResampledScan) {
    m_flow.m_rgb16.assign(3 * 400, 0); // 40 x 30 does not fit, 20 x 15 does
    Describe();
    ASSERT_EQ(m_flow.ScanToRawFile(), 0);
    EXPECT_EQ(m_flow.m_reported, std::vector<std::string>{"1 " + m_flow.GetLastScanFile().GetName() + " 40x30"});
    CRawImageFile file(CFileSpec((m_folder / "Scan 001.ruv").string()));
    std::vector<std::uint8_t> stored(CRawImageFile::kThumbnailBufferBytes);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ASSERT_EQ(file.ReadThumbnail(&width, &height, stored.data()), 0);
    stored.resize(static_cast<std::size_t>(width) * height * 3);
    EXPECT_EQ(m_flow.m_reportedPixels, stored);

    std::vector<std::uint16_t> scan(std::size_t(kWidth) * kHeight * 3);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                scan[(std::size_t(y) * kWidth + x) * 3 + c] = TestSample(x, y, c);
    const std::vector<std::uint16_t> buffer = Resampled(scan, kWidth, kHeight, 20, 15);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        ASSERT_EQ(m_flow.m_rgb16[i], buffer[i] * 4) << i;
    EXPECT_EQ(m_flow.m_rgb16[300 * 3], 0) << "written past the preview";
    // A point-sampled copy would differ: the test image is not flat.
    EXPECT_NE(m_flow.m_rgb16[(7 * 20 + 7) * 3], TestSample(14, 14, 0) * 4);

    // The preview size: 20 x 15 over its factor 2.
    EXPECT_EQ(std::make_pair(m_flow.GetPreviewWidth(), m_flow.GetPreviewHeight()), std::make_pair(10, 7));
    std::uint32_t previewWidth = 100;
    std::uint32_t previewHeight = 100;
    std::vector<std::uint16_t> preview(std::size_t(100) * 100 * 3);
    ASSERT_EQ(file.ReadPreviewImage16(preview.data(), &previewWidth, &previewHeight, nullptr), 0);
    ASSERT_EQ(std::make_pair(previewWidth, previewHeight), std::make_pair(10u, 7u));
    preview.resize(std::size_t(10) * 7 * 3);
    EXPECT_EQ(preview, Resampled(buffer, 20, 15, 10, 7));
}

// The scan's preview is corrected and drawn into the window's display as the lines come: the
// preview line handler that the flow's InstallCallback took asks for redraws in bands of 20
// lines, on the scan's thread, and each display pixel is the stored preview's pixel through
// the record's tone tables (a gamma the scan's own samples do not have).
TEST_F(CaptureScan, TheCorrectedPreviewIsDrawnIntoTheDisplayAsTheScanGoes) {
    m_flow.m_showDisplay = true;
    m_data->m_record.m_gamma = 2.2f;
    Describe();
    ASSERT_EQ(m_flow.ScanToRawFile(), 0);
    ASSERT_EQ(std::make_pair(m_flow.m_displayWidth, m_flow.m_displayHeight), std::make_pair(40, 30));
    EXPECT_EQ(m_flow.m_bands, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 19}, {19, 29}}));
    for (const std::thread::id id : m_flow.m_bandThreads)
        EXPECT_EQ(id, std::this_thread::get_id()) << "a band was drawn off the scan's thread";

    CRawImageFile file(m_flow.GetLastScanFile());
    std::uint32_t width = 100;
    std::uint32_t height = 100;
    std::vector<std::uint16_t> preview(std::size_t(100) * 100 * 3);
    ASSERT_EQ(file.ReadPreviewImage16(preview.data(), &width, &height, nullptr), 0);
    ASSERT_EQ(std::make_pair(width, height), std::make_pair(40u, 30u));
    int corrected = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t sample = preview[(std::size_t(y) * width + x) * 3 + c];
                const std::uint16_t toned = m_data->m_record.GetChannelTable(c)[sample];
                corrected += toned / 64 != sample / 64 ? 1 : 0;
                // The display holds blue, green, red.
                ASSERT_EQ(m_flow.m_display[(std::size_t(y) * width + x) * 4 + 2 - c], toned / 64)
                    << x << " " << y << " " << c;
            }
    EXPECT_GT(corrected, 100) << "the tone tables left the preview as it was";
}

// With automatic cropping the scan's setting is cropped to the batch format (output pixels)
// at the batch resolution; without it the setting keeps the whole scan at the default zoom.
TEST_F(CaptureScan, AutomaticCroppingFitsTheSettingToTheBatchFormat) {
    CPreferences preferences;
    m_flow.SetFlowPreferences(&preferences);
    CScanRuvoPreferences* batch = preferences.GetScanRuvoPreferences();
    ASSERT_NE(batch, nullptr);
    batch->SetOutputPPI(254);
    batch->SetFormatWidth(10);
    batch->SetFormatHeight(20);
    // The crop mode that leaves the scan's own crop (mode 0 crops to the picture found).
    batch->SetCropOption(2);
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic);
        batch->SetUseFormat(automatic);
        Describe();
        ASSERT_EQ(m_flow.ScanToRawFile(), 0);
        CRawImageFile file(m_flow.GetLastScanFile());
        ASSERT_NE(file.GetCurrentSetting(), nullptr);
        const CImageDescription* d = file.GetCurrentSetting()->GetImageDescription();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_resolution, 254);
        if (automatic) {
            // 40 x 30 pixels of 0.01 cm; 20 x 10 output pixels: half the zoom, 0.4 x 0.2 cm centred.
            EXPECT_FLOAT_EQ(d->m_zoom, 50.0f);
            EXPECT_FLOAT_EQ(d->m_cropLeft, 0.0f);
            EXPECT_FLOAT_EQ(d->m_cropRight, 0.4f);
            EXPECT_NEAR(d->m_cropTop, 0.05f, 1e-6);
            EXPECT_NEAR(d->m_cropBottom, 0.25f, 1e-6);
        } else {
            EXPECT_FLOAT_EQ(d->m_zoom, 100.0f);
            EXPECT_EQ(d->m_cropRight, 0.0f);
            EXPECT_EQ(d->m_cropBottom, 0.0f);
        }
    }
    m_flow.SetFlowPreferences(nullptr);
}

// Crop mode 0 crops the scan's setting to the picture found in its preview: clear film
// around a textured picture (12 rows above, 18 below, 15 columns left, 9 right), the batch's
// bleed of 0.5 mm (5 pixels at 254 ppi) kept outside each edge. Crop mode 2 leaves the whole scan.
TEST_F(CaptureScan, CropModeZeroCropsTheSettingToThePictureFoundInThePreview) {
    constexpr std::uint32_t kFilmWidth = 120;
    constexpr std::uint32_t kFilmHeight = 90;
    auto* scanner = new CTestScanner(kFilmWidth, kFilmHeight);
    scanner->m_pixels.resize(static_cast<std::size_t>(kFilmWidth) * kFilmHeight * 3);
    for (std::uint32_t y = 0; y < kFilmHeight; ++y)
        for (std::uint32_t x = 0; x < kFilmWidth; ++x) {
            const bool picture = y >= 12 && y < kFilmHeight - 18 && x >= 15 && x < kFilmWidth - 9;
            const std::uint32_t v = picture ? 2000 + ((x * 37 + y * 91) % 23) * 300 : 16000;
            for (int c = 0; c < 3; ++c)
                scanner->m_pixels[(static_cast<std::size_t>(y) * kFilmWidth + x) * 3 + c] =
                    static_cast<std::uint16_t>(picture ? v * (10 - 2 * c) / 10 : v);
        }
    m_data = std::make_unique<CScanImageData>(scanner);
    m_flow.SetFlowImageData(m_data.get());
    CPreferences preferences;
    m_flow.SetFlowPreferences(&preferences);
    CScanRuvoPreferences* batch = preferences.GetScanRuvoPreferences();
    ASSERT_NE(batch, nullptr);
    batch->SetOutputPPI(254);
    batch->SetBleed(5);
    for (const int cropOption : {0, 2}) {
        SCOPED_TRACE(cropOption);
        batch->SetCropOption(cropOption);
        scanner->m_line = 0;
        CImageDescription& d = m_data->m_imageDescription;
        d.m_resolution = 254;
        d.m_zoom = 100.0f;
        d.m_cropLeft = d.m_cropTop = 0.0f;
        d.m_cropRight = kFilmWidth / 100.0f;
        d.m_cropBottom = kFilmHeight / 100.0f;
        ASSERT_EQ(m_flow.ScanToRawFile(), 0);
        CRawImageFile file(m_flow.GetLastScanFile());
        ASSERT_NE(file.GetCurrentSetting(), nullptr);
        const CImageDescription* crop = file.GetCurrentSetting()->GetImageDescription();
        ASSERT_NE(crop, nullptr);
        if (cropOption == 0) {
            EXPECT_NEAR(crop->m_cropLeft, 0.10f, 1e-5);
            EXPECT_NEAR(crop->m_cropRight, 1.16f, 1e-5);
            EXPECT_NEAR(crop->m_cropTop, 0.07f, 1e-5);
            EXPECT_NEAR(crop->m_cropBottom, 0.77f, 1e-5);
        } else {
            EXPECT_EQ(crop->m_cropRight, 0.0f);
            EXPECT_EQ(crop->m_cropBottom, 0.0f);
        }
    }
    m_flow.SetFlowPreferences(nullptr);
}

// With scan logging on, every scanned file's name and each focus-series rename go to "snp"
// in the program folder.
TEST_F(CaptureScan, ScanLoggingWritesTheNamesIntoSnp) {
    const CFileSpec oldApp = GetAppFolderSpec();
    CFileSpec app("");
    app.SetPath(m_folder.string() + "/");
    SetAppFolderSpec(app);
    const std::int16_t old = debugValue[47].load();
    for (const std::int16_t value : {std::int16_t{39}, std::int16_t{40}}) {
        debugValue[47] = value;
        m_flow.m_attempts = {true, false};
        Describe();
        ASSERT_EQ(m_flow.ScanFrame(nullptr, false, nullptr, 0, false, false), 0);
    }
    debugValue[47] = old;
    SetAppFolderSpec(oldApp);
    std::string log;
    if (FILE* file = std::fopen((m_folder / "snp").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, file) != nullptr)
            log += buffer;
        std::fclose(file);
    }
    // The fixture's capture folder names its files by their full paths.
    const std::string second = (m_folder / "Scan 002.ruv").string();
    EXPECT_EQ(log, second + "\nRenamed to :" + (m_folder / "Scan 002 v01.ruv").string() + "\n" + second + "\n");
}

// With a clones folder every scanned file gets a clone of preview size: the scan's records,
// settings and thumbnail, its image the preview's 14-bit samples times 4 (read back by
// libtiff), named "c" and the scan's base name.
TEST_F(CaptureScan, AScanLeavesAClonesOfItsPreviewInTheClonesFolder) {
    const fs::path clones = m_folder / "clones";
    fs::create_directories(clones);
    CFileSpec clonesFolder;
    clonesFolder.SetName(clones.string());
    m_flow.SetClonesFolder(clonesFolder);
    Describe();
    ASSERT_EQ(m_flow.ScanToRawFile(), 0);
    Describe();
    ASSERT_EQ(m_flow.ScanToRawFile(), 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(clones))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"cScan 001.ruv", "cScan 002.ruv"}));

    const fs::path path = clones / "cScan 001.ruv";
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    EXPECT_EQ(width, kWidth); // a scan this small is its own preview
    EXPECT_EQ(height, kHeight);
    std::vector<std::uint16_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)) / 2);
    ASSERT_EQ(TIFFReadScanline(tiff, row.data(), 11), 1);
    for (std::uint32_t x : {0u, 17u, kWidth - 1})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(row[3 * x + c], TestSample(x, 11, c) * 4) << x << " " << c;
    TIFFClose(tiff);

    CRawImageFile scan(CFileSpec((m_folder / "Scan 001.ruv").string()));
    CRawImageFile clone(CFileSpec(path.string()));
    ASSERT_EQ(clone.Open(true), 0);
    ASSERT_EQ(scan.Open(true), 0);
    std::vector<std::uint8_t> scanThumb(CRawImageFile::kThumbnailBufferBytes);
    std::vector<std::uint8_t> cloneThumb(CRawImageFile::kThumbnailBufferBytes);
    std::uint32_t sw = 0, sh = 0, cw = 0, ch = 0;
    ASSERT_EQ(scan.ReadThumbnail(&sw, &sh, scanThumb.data()), 0);
    ASSERT_EQ(clone.ReadThumbnail(&cw, &ch, cloneThumb.data()), 0);
    EXPECT_EQ(std::make_pair(cw, ch), std::make_pair(sw, sh));
    EXPECT_EQ(cloneThumb, scanThumb);
    ASSERT_NE(clone.GetSourceInfo(), nullptr);
    EXPECT_EQ(clone.GetSourceInfo()->GetKind(), 0);
    EXPECT_EQ(clone.GetSourceInfo()->GetTime(), scan.GetSourceInfo()->GetTime());
    ASSERT_EQ(clone.GetSettingCount(), scan.GetSettingCount());
    EXPECT_EQ(clone.GetCurrentSetting()->GetImageDescription()->m_zoom,
              scan.GetCurrentSetting()->GetImageDescription()->m_zoom);
    std::uint32_t pw = 1000, ph = 1000;
    bool stored14 = false;
    EXPECT_EQ(clone.ReadPreviewImage16(nullptr, &pw, &ph, &stored14), 0);
    EXPECT_EQ(std::make_pair(pw, ph), std::make_pair(kWidth, kHeight));
    clone.ReadIPTC();
    // The caption is the clone's base name (the fixture names files by their full paths).
    const std::string caption = clone.GetIPTCValue(120, 0).GetText();
    EXPECT_TRUE(caption.ends_with("/cScan 001")) << caption;
}

} // namespace capture_scan_test
