// A camera shot end to end: the desktop camera on a simulated type-3 back behind the real
// command layer, the desktop flow over image data and a scratch capture folder, the shot
// written as a raw file that libtiff reads, listed and made the current file; the space
// limit and the refusals before anything reaches the back.
#include <gtest/gtest.h>

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/ActiveCapture.h"
#include "camera/capture/CameraPC.h"
#include "camera/capture/CaptureDevelopment.h"
#include "pipeline/CameraPixelCorrection.h"
#include "camera/capture/CaptureFlowPC.h"
#include "camera/capture/CaptureImageList.h"
#include "camera/capture/CaptureProgressInPreview.h"
#include "camera/capture/CaptureWindowSide.h"
#include "camera/capture/ModifySelectedParams.h"
#include "camera/capture/RawExportDevelopment.h"
#include "camera/capture/ThumbnailHandler.h"
#include "camera/capture/tests/CameraFixture.h"
#include "camera/commands/CameraHW.h"
#include "camera/commands/ModePageCapture.h"
#include "color/ColorManager.h"
#include "core/Mutex.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/CapturePreview.h"
#include "imagefiles/K40RecordLayout.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "kernels/BitMap32Buffer.h"
#include "pipeline/ImageDataPC.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/RawCropDevelopment.h"
#include "scanner/ScannerTIFF.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/Neutralization.h"
#include "settings/Preferences.h"
#include "settings/Progress.h"
#include "settings/ScanRuvoPreferences.h"
#include "testing/FolderThumbnailHandler.h"
#include "tiff/ImageFileDirectory.h"
#include "testing/TiffShape.h"

namespace capture_shot_test {

namespace fs = std::filesystem;

constexpr std::uint32_t kShotSerial = 1234567;
constexpr std::uint32_t kShotFileId = 7;
constexpr std::uint32_t kShotPictureSize = 34187264;
constexpr std::uint16_t kShotWidth = 4134;
constexpr std::uint16_t kShotHeight = 4128;

// The desktop camera whose waits move the test's clock on instead of sleeping.
class CSteppedCameraPC : public CCameraPC {
public:
    CSteppedCameraPC(CManualClock& clock) : CCameraPC(nullptr, nullptr, &clock), m_manual(clock) {}
    void OnIdle() override { m_manual.Advance(10); }
    using CCamera::SetLiveVideoFlags;

private:
    CManualClock& m_manual;
};

// The capture folder's list as the flow sees it: free space as the test sets it, the calls
// that refresh and select entries recorded.
class CShotImageList : public ICaptureImageList {
public:
    std::int64_t GetFreeSpaceKB() override { return freeKB; }
    void SetFileProgress(const CFileSpec& file, int value) override {
        progress.push_back(file.GetName() + " " + std::to_string(value));
    }
    void UpdateView() override {}
    std::vector<CFileSpec> EnumerateFiles() override { return {}; }
    void RefreshFile(const CFileSpec& file) override { refreshed.push_back(file.GetName()); }
    void SelectFile(const CFileSpec* file) override { selected.push_back(file ? file->GetName() : "-"); }
    void RemoveFile(const CFileSpec&) override {}
    std::int64_t freeKB = std::int64_t{1} << 40;
    std::vector<std::string> progress;
    std::vector<std::string> refreshed;
    std::vector<std::string> selected;
};

// The windows as a shot reaches them: the progress shown in the preview and the pumps that
// keep them painted.
class CProgressWindows : public ICaptureWindowSide {
public:
    void ShowCaptureProgress(const std::string& text, double fraction) override { shown.emplace_back(text, fraction); }
    void PumpEvents(int maxEvents) override { pumps.push_back(maxEvents); }
    void UpdateDetailFeedback(CRawImageFile* image) override { detailUpdates.push_back(image); }
    std::vector<CRawImageFile*> detailUpdates;
    std::vector<std::pair<std::string, double>> shown;
    std::vector<int> pumps;
};

class CShotFlow : public CCaptureFlowPC {
public:
    using CCaptureFlowPC::CCaptureFlowPC;
    std::uint64_t EstimateShotBytes() override {
        return estimate != 0 ? estimate : CCaptureFlowPC::EstimateShotBytes();
    }
    void ShowGroupMessage(const char* group, int index) override {
        messages.push_back(std::string(group) + " " + std::to_string(index));
    }
    // Makes a capture of another file the current one, as a development in hand.
    CActiveCapture* HoldCurrentCapture(const CFileSpec& file) {
        CActiveCapture* capture = CreateActiveCapture(GetCamera(), file, GetTempFileMode(), true);
        m_captures.push_back(capture);
        m_currentCapture = capture;
        capture->SetState(CActiveCapture::kStateStarted);
        return capture;
    }
    void SetFullImageMode(std::int32_t mode) { m_fullImageMode = mode; }
    // An automatic colour temperature already estimated for the current shot.
    void SetAutoColorTemperature(std::int32_t kelvin, std::int32_t tint) {
        m_autoTemperature = kelvin;
        m_autoTint = tint;
    }
    // Runs after the shot's data went into its file, and answers the capture's result.
    int CaptureIntoRawFile(CRawImageFile* file, const CFileSpec& target, CProgress* progress) override {
        const int result = CCaptureFlowPC::CaptureIntoRawFile(file, target, progress);
        return afterCapture ? afterCapture(result) : result;
    }
    std::function<int(int)> afterCapture;
    std::uint64_t estimate = 0;
    std::vector<std::string> messages;
};

class CaptureShotTest : public CameraFixture {
protected:
    // The file scanner holds the file (closed) and measures the camera's picture.
    void ExpectTheFileScannerReads(const CFileSpec& file) {
        CScannerTIFF* scanner = m_data.GetFileSource();
        ASSERT_NE(scanner, nullptr);
        EXPECT_EQ(scanner->GetFileSpec(), file);
        EXPECT_FALSE(scanner->IsOpen());
        std::int32_t width = 0;
        std::int32_t height = 0;
        m_camera.GetImageSize(width, height, false);
        const float perPixel = 2.54f / static_cast<float>(scanner->GetFileResolution(&m_description));
        EXPECT_NEAR(scanner->GetFrameWidth(true, &m_description), width * perPixel, perPixel);
        EXPECT_NEAR(scanner->GetFrameHeight(), height * perPixel, perPixel);
    }
    // The scene: 2048 (the black level) on the margins; inside, an upper band four times as
    // bright above black as a lower band. Made once for the suite (a full shot of some 34 MB),
    // each test's back holding a copy of its own.
    static const std::vector<std::uint8_t>& Scene() {
        static const std::vector<std::uint8_t> picture = [] {
            std::vector<std::uint8_t> bytes((std::uint32_t{kShotWidth} * kShotHeight * 2 + 2047) / 2048 * 2048);
            for (std::uint32_t y = 0; y < kShotHeight; ++y)
                for (std::uint32_t x = 0; x < kShotWidth; ++x) {
                    std::uint16_t value = 2048;
                    if (x >= 200 && x < 3900 && y >= 200 && y < 2000)
                        value = 2048 + 6000;
                    else if (x >= 200 && x < 3900 && y >= 2100 && y < 3900)
                        value = 2048 + 1500;
                    const std::size_t i = (std::size_t{y} * kShotWidth + x) * 2;
                    bytes[i] = static_cast<std::uint8_t>(value >> 8);
                    bytes[i + 1] = static_cast<std::uint8_t>(value & 0xFF);
                }
            return bytes;
        }();
        return picture;
    }

    void SetUp() override {
        CameraFixture::SetUp();
        InstallRawExportLink();
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC);
        m_folder = fs::temp_directory_path() / "vantrel-capture-shot" /
                   (std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);

        // The back: type 3, firmware 140, one shot held under the serial.
        m_back->LoadFamily(3, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 140);
        m_back->SetMemory3(4096, 0, kShotPictureSize, {{1, kShotSerial, kShotFileId}});
        m_back->SetShotId(kShotFileId);
        m_back->SetStatusTimeline({{0, 1, 3, 0}});
        m_back->Buffer(0) = ShotHeader();
        m_transport->SetMaxTransferSize(2 * 1024 * 1024);
        m_camera.GetHW()->SetClock(&m_clock);
        m_camera.GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        m_camera.Connect(m_transport.get(), false);
        ASSERT_TRUE(m_camera.SetSensorType(3, 0, false));
        m_camera.SetCameraBodyCode(127);
        m_camera.SetCaptureMode(0);
        m_camera.SetStateFlags(m_camera.GetStateFlags() | 0x10);
        m_back->SetCardFile(m_camera.GetHW()->GetSerialNumber(), kShotFileId, Scene());

        m_data.SetColorManager(&m_colorManager);
        m_data.SetCorrection(&m_correction);
        m_data.SetDescription(&m_description);
        m_data.AllocatePreviewBuffer();
        m_preferences.SetCameraType(3);
        m_preferences.GetScanRuvoPreferences()->SetFileName(std::string("Shot"));
        CFileSpec folder;
        folder.SetPath(m_folder.string() + "/");
        m_flow.SetCaptureFolder(folder);
        m_flow.SetFlowPreferences(&m_preferences);
        m_flow.SetImageList(&m_list);
        m_thumbnailList = std::make_unique<CFolderThumbnailHandler>(m_folder);
        m_flow.SetThumbnailHandler(m_thumbnailList.get());
    }
    void TearDown() override {
        m_data.SetCorrection(nullptr);
        m_data.SetDescription(nullptr);
        m_data.SetColorManager(nullptr);
        m_flow.SetThumbnailHandler(nullptr);
        m_thumbnailList.reset();
        fs::remove_all(m_folder);
        CameraFixture::TearDown();
    }
    static std::vector<std::uint8_t> ShotHeader() {
        std::vector<std::uint8_t> header(4096);
        CK40RecordWriter writer(header.data(), header.size(), true);
        writer.SetByte(0, 1);
        writer.SetByte(101, 4);
        writer.SetWord(120, kShotWidth);
        writer.SetWord(122, kShotHeight);
        writer.SetWord(124, 37);
        writer.SetWord(126, 28);
        return header;
    }
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The camera's developed picture of 800 x 400 pixels, sample i = i x 7 + 3, ready to be
    // handed into a raw file; answers its sample count (0 without an image buffer).
    std::size_t PrepareDevelopedPicture() {
        CCamera::SCaptureGeometry geometry;
        geometry.present = true;
        geometry.width = 800;
        geometry.height = 400;
        m_camera.SetCaptureGeometry(geometry);
        m_camera.SetDevelopState(2);
        m_camera.SetDevelopMode(0);
        auto* image = reinterpret_cast<std::uint16_t*>(m_camera.GetImageBuffer());
        if (image == nullptr)
            return 0;
        const std::size_t samples = std::size_t{800} * 400 * 3;
        for (std::size_t i = 0; i < samples; ++i)
            image[i] = static_cast<std::uint16_t>(i * 7 + 3);
        return samples;
    }
    // libtiff reads that picture, high byte first, from the first directory of the file.
    static void ExpectTheDevelopedPictureIn(const std::string& path, std::size_t samples) {
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        std::vector<std::uint8_t> bytes;
        for (tstrile_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip) {
            std::vector<std::uint8_t> part(static_cast<std::size_t>(TIFFRawStripSize(tiff, strip)));
            if (TIFFReadRawStrip(tiff, strip, part.data(), static_cast<tmsize_t>(part.size())) < 0)
                part.clear();
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
        TIFFClose(tiff);
        ASSERT_EQ(bytes.size(), samples * 2);
        for (std::size_t i : {std::size_t{0}, std::size_t{1}, samples / 2, samples - 1}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(bytes[2 * i] << 8 | bytes[2 * i + 1], static_cast<std::uint16_t>(i * 7 + 3));
        }
    }
    // Every command the back received.
    std::size_t CommandsToTheBack() const {
        std::size_t count = 0;
        for (int opcode = 0; opcode < 256; ++opcode)
            count += m_back->CommandsWithOpcode(static_cast<std::uint8_t>(opcode)).size();
        return count;
    }

    // The mean of one channel over rows [first, last) of a 3-sample-a-pixel image.
    template <typename T>
    static double MeanOfRows(const T* pixels, std::uint32_t width, std::uint32_t first, std::uint32_t last,
                             int channel) {
        double sum = 0;
        for (std::uint32_t y = first; y < last; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                sum += pixels[(std::size_t{y} * width + x) * 3 + static_cast<std::size_t>(channel)];
        return sum / (static_cast<double>(last - first) * width);
    }

    fs::path m_folder;
    CSteppedCameraPC m_camera{m_clock};
    CColorManager m_colorManager;
    CImageCorrection m_correction;
    CImageDescription m_description;
    CImageDataPC m_data;
    CPreferences m_preferences;
    CShotImageList m_list;
    std::unique_ptr<CFolderThumbnailHandler> m_thumbnailList;
    CProgressWindows m_windows;
    CShotFlow m_flow{&m_data, &m_camera, &m_windows};
};

TEST_F(CaptureShotTest, ShotBecomesAListedRawFileThatLibtiffReads) {
    ASSERT_EQ(m_camera.GetHW()->GetSerialNumber(), kShotSerial);
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"Shot 001.ruv"});
    EXPECT_TRUE(m_flow.GetThumbnailHandler() == m_thumbnailList.get());
    const CFileSpec shot = m_thumbnailList->In("Shot 001.ruv");
    EXPECT_EQ(m_flow.GetCurrentFile(), shot);
    EXPECT_NE(m_thumbnailList->FindImage(shot, true), nullptr);
    EXPECT_EQ(m_list.selected.back(), "Shot 001.ruv");
    EXPECT_EQ(m_flow.GetLastShotId(), 1);
    EXPECT_EQ(m_flow.GetSourceKind(), CCaptureFlow::kSourceCamera);
    EXPECT_TRUE(m_flow.messages.empty());
    // The detail views were asked once to update from the new shot (not yet listed then).
    EXPECT_EQ(m_windows.detailUpdates, std::vector<CRawImageFile*>{nullptr});

    const std::string path = (m_folder / "Shot 001.ruv").string();
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    EXPECT_TRUE(TIFFIsBigEndian(tiff));
    // The raw samples (tag 46275, stored as bytes), as libtiff counts them.
    std::uint32_t rawBytes = 0;
    void* rawData = nullptr;
    EXPECT_EQ(TIFFGetField(tiff, 46275, &rawBytes, &rawData), 1);
    // How the shot was taken is in the file as an EXIF directory.
    toff_t exifOffset = 0;
    ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exifOffset), 1);
    ASSERT_TRUE(TIFFReadEXIFDirectory(tiff, exifOffset));
    char* exifVersion = nullptr;
    ASSERT_EQ(TIFFGetField(tiff, EXIFTAG_EXIFVERSION, &exifVersion), 1);
    EXPECT_EQ(std::string(exifVersion, 4), "0210");
    TIFFClose(tiff);
    // The shot's burn-out mask is the flow's.
    const CCaptureFrame* frame = m_camera.GetCaptureFrame();
    ASSERT_NE(frame, nullptr);
    if (const CBitMap32Buffer* mask = frame->GetClippingMask()) {
        const std::size_t words = std::min(mask->GetWordCount(), m_flow.GetBurnOutBitmap()->GetWordCount());
        EXPECT_TRUE(std::equal(mask->GetWords(), mask->GetWords() + words, m_flow.GetBurnOutBitmap()->GetWords()));
    }
    const std::string command = "tiffinfo '" + path + "' >/dev/null 2>&1";
    if (std::system("command -v tiffinfo >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    CRawImageFile raw(shot);
    ASSERT_EQ(raw.Open(true), 0);
    CSourceInfo* source = raw.GetSourceInfo();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetKind(), 1);
    ASSERT_NE(source->GetCaptureInfo(), nullptr);
    EXPECT_EQ(source->GetCaptureInfo()->m_backSerial, static_cast<std::int32_t>(kShotSerial));
    std::uint32_t layoutBytes = 0;
    ASSERT_TRUE(source->GetCaptureInfo()->m_bufferInfo.GetBufferSize(&layoutBytes, nullptr, nullptr, nullptr));
    EXPECT_GT(layoutBytes, 0u);
    EXPECT_EQ(rawBytes, layoutBytes);
    std::uint32_t width = 0xFFFFFFFFu;
    std::uint32_t height = 0xFFFFFFFFu;
    bool stored14 = false;
    ASSERT_EQ(raw.ReadPreviewImage16(nullptr, &width, &height, &stored14), 0);
    EXPECT_EQ(static_cast<std::int32_t>(width), m_flow.GetPreviewWidth());
    EXPECT_EQ(static_cast<std::int32_t>(height), m_flow.GetPreviewHeight());
    ASSERT_GT(width, 0u);
    ASSERT_GT(height, 8u);
    // The stored preview is the developed scene: not blank, and its upper half (the brighter
    // half of the sensor) brighter than its lower half in every channel.
    std::vector<std::uint16_t> preview(std::size_t{width} * height * 3);
    ASSERT_EQ(raw.ReadPreviewImage16(preview.data(), &width, &height, &stored14), 0);
    for (int channel = 0; channel < 3; ++channel) {
        SCOPED_TRACE(channel);
        const double upper = MeanOfRows(preview.data(), width, 2, height / 2 - 2, channel);
        const double lower = MeanOfRows(preview.data(), width, height / 2 + 2, height - 2, channel);
        EXPECT_GT(lower, 0.0);
        EXPECT_GT(upper, 1.5 * lower);
    }
    // So is the thumbnail the browsers show.
    std::vector<std::uint8_t> thumbnail(CRawImageFile::kThumbnailBufferBytes);
    std::uint32_t thumbWidth = 0;
    std::uint32_t thumbHeight = 0;
    ASSERT_GE(raw.ReadThumbnail(&thumbWidth, &thumbHeight, thumbnail.data()), 0);
    ASSERT_GT(thumbHeight, 8u);
    const double thumbUpper = MeanOfRows(thumbnail.data(), thumbWidth, 1, thumbHeight / 2 - 1, 1);
    const double thumbLower = MeanOfRows(thumbnail.data(), thumbWidth, thumbHeight / 2 + 1, thumbHeight - 1, 1);
    EXPECT_GT(thumbLower, 0.0);
    EXPECT_GT(thumbUpper, 1.5 * thumbLower);
    raw.Close();
    // The shot's own finished preview is not one the window counts.
    EXPECT_EQ(m_flow.GetPreviewUpdateCount(), 0);

    // The next shot takes the next number.
    m_back->SetStatusTimeline({{0, 1, 3, 0}});
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"Shot 001.ruv", "Shot 002.ruv"}));
    EXPECT_EQ(m_flow.GetCurrentFile(), m_thumbnailList->In("Shot 002.ruv"));
}

// A shot's 16-bit stored preview holds its development alone, as a rebuilt preview does, and
// is the picture the image data shows from then on (taking the setting and the display
// conversion over it once); the 8-bit stored preview is the picture as the chain showed it,
// the setting applied. With the setting's brightness raised the 16-bit preview stays the
// development of a shot taken without it, while the 8-bit one comes out brighter.
// The flow hands the camera its preview step from its own scale (6 for this back's picture
// of more than 3600 pixels a side), and the shot's exposure asks the back for its preview
// at that step: the capture page written before the exposure carries it at byte 30.
TEST_F(CaptureShotTest, TheExposureAsksTheBackForItsPreviewAtTheFlowsStep) {
    ASSERT_EQ(m_flow.GetPreviewFactor(), 6);
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    EXPECT_EQ(m_camera.GetPreviewStep(), 6);
    const std::vector<std::uint8_t> page = m_back->WrittenPage(kPageCapture);
    ASSERT_GT(page.size(), 30u);
    EXPECT_EQ(page[30], 6);
}

TEST_F(CaptureShotTest, TheStoredSixteenBitPreviewIsTheDevelopmentWithoutTheSetting) {
    struct SStored {
        std::vector<std::uint16_t> developed;
        std::vector<std::uint8_t> shown;
        std::uint32_t width = 0, height = 0;
    };
    const auto read = [this](const char* name) {
        SStored stored;
        CRawImageFile raw(m_thumbnailList->In(name));
        EXPECT_EQ(raw.Open(true), 0);
        stored.width = stored.height = 0xFFFFFFFFu;
        bool stored14 = false;
        EXPECT_EQ(raw.ReadPreviewImage16(nullptr, &stored.width, &stored.height, &stored14), 0);
        stored.developed.resize(std::size_t{stored.width} * stored.height * 3);
        EXPECT_EQ(raw.ReadPreviewImage16(stored.developed.data(), &stored.width, &stored.height, &stored14), 0);
        raw.Close();
        // The 8-bit preview is the file's first directory, as libtiff reads it.
        TIFF* tiff = TIFFOpen((m_folder / name).string().c_str(), "r");
        EXPECT_NE(tiff, nullptr);
        if (tiff == nullptr)
            return stored;
        std::uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        EXPECT_EQ(width, stored.width);
        EXPECT_EQ(height, stored.height);
        stored.shown.resize(std::size_t{width} * height * 3);
        for (std::uint32_t y = 0; y < height; ++y)
            EXPECT_EQ(TIFFReadScanline(tiff, stored.shown.data() + std::size_t{y} * width * 3, y), 1);
        TIFFClose(tiff);
        return stored;
    };
    m_correction.m_brightness = 0;
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    const SStored plain = read("Shot 001.ruv");
    m_correction.m_brightness = 40;
    m_back->SetStatusTimeline({{0, 1, 3, 0}});
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    const SStored brighter = read("Shot 002.ruv");
    ASSERT_GT(plain.width, 0u);
    ASSERT_GT(plain.height, 8u);
    ASSERT_EQ(brighter.developed.size(), plain.developed.size());

    EXPECT_EQ(brighter.developed, plain.developed) << "the stored 16-bit preview carries the setting";
    const std::uint32_t w = plain.width, h = plain.height;
    for (int channel = 0; channel < 3; ++channel) {
        SCOPED_TRACE(channel);
        EXPECT_GT(MeanOfRows(plain.developed.data(), w, 2, h / 2 - 2, channel), 0.0);
        EXPECT_GT(MeanOfRows(brighter.shown.data(), w, 2, h - 2, channel),
                  MeanOfRows(plain.shown.data(), w, 2, h - 2, channel) + 10.0);
    }
}

// The shot just taken is shown from the camera's picture as it came, developed through the
// pixel correction at each rendering as a camera file's marked preview is: with the shot's
// own white balance that gives the stored 16-bit preview, and a warmer white balance or +2 EV
// chosen afterwards shows on it. A preview that was developed already and was kept as it is
// would show neither.
TEST_F(CaptureShotTest, TheShownShotIsDevelopedWithTheWhiteBalanceAndExposureOfTheMoment) {
    m_correction.m_colorTemperature = 5500;
    m_correction.m_tint = 10;
    m_correction.m_ev = 1.0;
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    CRawImageFile raw(m_thumbnailList->In("Shot 001.ruv"));
    ASSERT_EQ(raw.Open(true), 0);
    std::uint32_t width = 0xFFFFFFFFu, height = 0xFFFFFFFFu;
    ASSERT_EQ(raw.ReadPreviewImage16(nullptr, &width, &height, nullptr), 0);
    std::vector<std::uint16_t> stored(std::size_t{width} * height * 3);
    ASSERT_EQ(raw.ReadPreviewImage16(stored.data(), &width, &height, nullptr), 0);
    raw.Close();
    ASSERT_GT(height, 8u);

    EXPECT_TRUE(m_data.IsPreviewUndeveloped());
    ASSERT_TRUE(m_data.IsCameraPixelCorrectionEnabled());
    ASSERT_NE(m_data.GetCameraPixelCorrection(), nullptr);
    const std::uint16_t* shown = m_data.GetPreviewPixels(true);
    ASSERT_NE(shown, nullptr);
    // What a rendering of the shown shot develops it into, with the correction record as it is.
    const auto develop = [&] {
        m_data.PrepareCorrection();
        std::vector<std::uint16_t> developed(stored.size());
        for (std::uint32_t y = 0; y < height; ++y)
            m_data.ApplyPixelCorrection(width, developed.data() + std::size_t{y} * width * 3,
                                        shown + std::size_t{y} * width * 3);
        std::array<double, 3> mean{};
        for (int c = 0; c < 3; ++c)
            mean[static_cast<std::size_t>(c)] = MeanOfRows(developed.data(), width, 2, height - 2, c);
        return mean;
    };
    const std::array<double, 3> asShot = develop();
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const double want = MeanOfRows(stored.data(), width, 2, height - 2, c);
        ASSERT_GT(want, 100.0);
        EXPECT_NEAR(asShot[static_cast<std::size_t>(c)], want, want * 0.01) << "not the shot's development";
    }
    m_correction.m_colorTemperature = 7500;
    const std::array<double, 3> warmer = develop();
    EXPECT_GT(warmer[0] / warmer[2], asShot[0] / asShot[2] * 1.05) << "a warmer white balance does not show";
    m_correction.m_colorTemperature = 5500;
    m_correction.m_ev = 4.0;
    const std::array<double, 3> brighter = develop();
    for (int c = 0; c < 3; ++c)
        EXPECT_GT(brighter[static_cast<std::size_t>(c)], asShot[static_cast<std::size_t>(c)] * 1.5) << c;
}

// The shot's file lies beside its name while it is written and takes the name only when it
// is whole, named by the file record from then on.
// A shot into the capture folder in capture mode 0 shows its progress in the preview: the
// caption with a rising fraction from 0, the display cleared at its end, the windows pumped
// from the camera's waits. In capture mode 1 the shot reports to the image data's progress.
TEST_F(CaptureShotTest, AShotShowsItsProgressInThePreviewAndClearsItAtTheEnd) {
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    const std::string caption = CProgressInPreviewPC::GetCaption();
    EXPECT_EQ(caption, "Capturing image...");
    const auto& shown = m_windows.shown;
    ASSERT_GE(shown.size(), 3u) << "the shot showed no progress in the preview";
    EXPECT_EQ(shown.front(), std::make_pair(caption, 0.0));
    EXPECT_EQ(shown.back(), std::make_pair(std::string(), -1.0));
    double last = 0.0;
    bool rose = false;
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(shown[i].first == caption || shown[i].first == "") << shown[i].first;
        if (shown[i].second < 0) {
            last = 0.0; // a run of the shot ended; the next starts from 0
            continue;
        }
        EXPECT_GE(shown[i].second, 0.0);
        EXPECT_LE(shown[i].second, 1.0);
        rose = rose || shown[i].second > last;
        last = shown[i].second;
    }
    EXPECT_TRUE(rose) << "the progress never moved";
    EXPECT_FALSE(m_windows.pumps.empty()) << "the camera's waits never let the windows paint";
    EXPECT_FALSE(m_flow.GetPreviewProgress()->IsActive());

    class CCountingProgress : public CProgress {
    public:
        explicit CCountingProgress(int& runs) : m_runs(runs) {}
        int Begin(std::uint32_t steps, const char* title, std::int32_t a, std::int32_t b) override {
            ++m_runs;
            return CProgress::Begin(steps, title, a, b);
        }
        int& m_runs;
    };
    int dataRuns = 0;
    m_data.SetProgress(new CCountingProgress(dataRuns)); // the image data owns it
    m_windows.shown.clear();
    m_flow.SetCaptureMode(1);
    m_back->SetStatusTimeline({{0, 1, 3, 0}});
    m_flow.CaptureShot(false);
    m_data.SetProgress(nullptr);
    EXPECT_TRUE(m_windows.shown.empty()) << "a mode-1 shot reported into the preview";
    EXPECT_GT(dataRuns, 0) << "a mode-1 shot reported to no progress";
}

// A shot after a scan file was shown develops with the back's colour device again: the
// picture's device no longer holds the colour manager.
TEST_F(CaptureShotTest, AShotTakesTheColourDeviceBackFromAFileShownBefore) {
    m_camera.SetColorManager(&m_colorManager);
    m_colorManager.SetColorDeviceFromPicture("Scanner Factory", "ScNovascan 4000");
    ASSERT_TRUE(m_colorManager.IsDeviceFromPicture());
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    m_camera.SetColorManager(nullptr);
    EXPECT_FALSE(m_colorManager.IsDeviceFromPicture());
    EXPECT_EQ(m_colorManager.GetDeviceId(), m_camera.GetColorDeviceText());
}

// A shot into the capture folder names its file as the flow's final target; a shot to a
// temporary capture file leaves a target that is not final.
TEST_F(CaptureShotTest, TheTargetIsFinalOnlyForAShotIntoItsOwnFile) {
    ASSERT_FALSE(m_flow.HasFinalTarget());
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    EXPECT_EQ(m_flow.GetTargetFileSpec(), m_thumbnailList->In("Shot 001.ruv"));
    EXPECT_TRUE(m_flow.HasFinalTarget());

    m_back->SetStatusTimeline({{0, 1, 3, 0}});
    m_flow.CaptureShot(true);
    EXPECT_EQ(m_flow.GetTargetFileSpec().GetName(), CCaptureFlow::kTemporaryCaptureName);
    EXPECT_FALSE(m_flow.HasFinalTarget());
}

TEST_F(CaptureShotTest, TheShotsFileTakesItsNameOnlyWhenWhole) {
    std::vector<std::string> whileWritten;
    m_flow.afterCapture = [&](int result) {
        whileWritten = FolderNames();
        return result;
    };
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    ASSERT_EQ(whileWritten.size(), 1u);
    EXPECT_EQ(whileWritten[0].rfind(".Shot 001.ruv.vantrel-partial-", 0), 0u) << whileWritten[0];
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"Shot 001.ruv"});
    CRawImageFile shot(m_thumbnailList->In("Shot 001.ruv"));
    EXPECT_TRUE(shot.IsRaw());
    EXPECT_GT(shot.GetWidth(), 0u);
}

// The sensitivity the shot was taken at goes into its file's EXIF directory, as libtiff reads it.
TEST_F(CaptureShotTest, TheShotsExifCarriesItsIso) {
    CCameraPreferences preferences;
    SetCameraPreferences(&preferences);
    m_camera.ApplyISO(200.0f);
    const int result = m_flow.CaptureShot(false);
    SetCameraPreferences(nullptr);
    ASSERT_EQ(result, 0);
    TIFF* tiff = TIFFOpen((m_folder / "Shot 001.ruv").string().c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    toff_t exifOffset = 0;
    std::uint16_t count = 0;
    std::uint16_t* iso = nullptr;
    const bool found = TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exifOffset) == 1 && TIFFReadEXIFDirectory(tiff, exifOffset) &&
                       TIFFGetField(tiff, EXIFTAG_ISOSPEEDRATINGS, &count, &iso) == 1;
    const std::vector<std::uint16_t> read = found ? std::vector<std::uint16_t>(iso, iso + count) : std::vector<std::uint16_t>{};
    TIFFClose(tiff);
    EXPECT_EQ(read, std::vector<std::uint16_t>{200});
}

// With the camera preferences asking for the raw data, the shot's data go into the raw image
// file beside the shot as they arrive (its stream is opened before the transfer), and nothing
// unfinished is left beside it.
TEST_F(CaptureShotTest, TheShotsRawDataGoIntoTheRawImageFile) {
    CCameraPreferences preferences;
    preferences.fSaveRawImage = 1;
    SetCameraPreferences(&preferences);
    const int result = m_flow.CaptureShot(false);
    SetCameraPreferences(nullptr);
    ASSERT_EQ(result, 0);
    const std::vector<std::string> names = FolderNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "RAWShot 001.raw"), names.end()) << testing::PrintToString(names);
    EXPECT_NE(std::find(names.begin(), names.end(), "RAWShot 001.txt"), names.end());
    const std::uintmax_t bytes = fs::file_size(m_folder / "RAWShot 001.raw");
    EXPECT_GE(bytes, std::uintmax_t{1000} * 1000 * 2) << "the raw file holds " << bytes << " bytes";
    for (const std::string& name : names)
        EXPECT_EQ(name.find(".vantrel-partial-"), std::string::npos) << name;
}

// A shot that fails once its data are in its file (a transfer cut off) leaves nothing under
// its name nor beside it.
TEST_F(CaptureShotTest, AShotCutOffLeavesNoFile) {
    m_flow.afterCapture = [](int) { return -1; };
    EXPECT_NE(m_flow.CaptureShot(false), 0);
    EXPECT_TRUE(FolderNames().empty()) << FolderNames().front();
    EXPECT_EQ(m_flow.GetCurrentCapture(), nullptr);
}

TEST_F(CaptureShotTest, TheShotIsTheFileScannersPictureAndKeepsTheNeutralItWasTakenWith) {
    m_camera.SetNeutral(1.0f, 1.25f, 1.5f);
    // A scan shown before left its speed factor in the file scanner.
    m_data.EnsureFileSource()->SetNoiseFactor(2.5f);
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    const CFileSpec shot = m_thumbnailList->In("Shot 001.ruv");
    // The output fields measure the file scanner's frame: it is the shot, not an empty file.
    ExpectTheFileScannerReads(shot);
    // The shot is read without the scan's speed factor.
    EXPECT_EQ(m_data.GetFileSource()->GetSpeedFactor(), 0.0f);
    // The shot's preview in the image data is measured at its size (histograms, pickers).
    std::uint32_t width = 0;
    std::uint32_t lines = 0;
    ASSERT_EQ(m_data.GetCurrentSource(), static_cast<CScanner*>(m_data.GetFileSource()));
    EXPECT_TRUE(m_data.GetPreviewDataSize(width, lines));
    EXPECT_EQ(width, static_cast<std::uint32_t>(m_flow.GetPreviewWidth()));
    EXPECT_EQ(lines, static_cast<std::uint32_t>(m_flow.GetPreviewHeight()));
    EXPECT_GT(lines, 0u);
    // The file keeps the neutral in force for the shot ("As Shot").
    CRawImageFile raw(shot);
    ASSERT_EQ(raw.Open(true), 0);
    float gains[3] = {0, 0, 0};
    raw.GetWhiteBalanceGains(gains);
    raw.Close();
    const std::array<double, 3>& neutral = m_camera.GetNeutral();
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(gains[i], static_cast<float>(neutral[static_cast<std::size_t>(i)])) << i;
    float current[3] = {0, 0, 0};
    ASSERT_TRUE(m_flow.GetCurrentFileNeutral(current));
    EXPECT_FLOAT_EQ(current[2], gains[2]);
}

TEST_F(CaptureShotTest, TooLittleSpaceRefusesTheShotAndDrainsTheBack) {
    m_flow.estimate = 100u * 1024 * 1024;
    m_list.freeKB = 102499;
    const std::size_t commands = CommandsToTheBack();
    EXPECT_EQ(m_flow.CaptureShot(false), -9);
    EXPECT_EQ(m_flow.messages, std::vector<std::string>{"CaptureError 7"});
    EXPECT_TRUE(FolderNames().empty());
    EXPECT_GT(CommandsToTheBack(), commands);

    m_flow.messages.clear();
    m_list.freeKB = 102500;
    EXPECT_EQ(m_flow.CaptureShot(false), 0);
    EXPECT_TRUE(m_flow.messages.empty());
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"Shot 001.ruv"});
}

TEST_F(CaptureShotTest, RefusalsReportTheirMessageAndLeaveNoFile) {
    struct SCase {
        const char* what;
        std::int32_t cameraType;
        std::uint16_t liveFlags;
        bool ready;
        int result;
        const char* message;
    };
    const SCase cases[] = {
        {"no camera type chosen", 99, 0, true, -17, "CaptureError 9"},
        {"live video running", 3, 0x8000, true, -4, "CaptureError 3"},
        {"live video running, camera not ready", 3, 0x8000, false, -4, "CaptureError 8"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_flow.messages.clear();
        m_preferences.SetCameraType(c.cameraType);
        m_camera.SetLiveVideoFlags(c.liveFlags);
        m_flow.SetCameraReady(c.ready);
        EXPECT_EQ(m_flow.CaptureShot(false), c.result);
        EXPECT_EQ(m_flow.messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(FolderNames().empty());
        EXPECT_EQ(m_flow.GetCurrentCapture(), nullptr);
    }
}

// The shot's white balance: a colour temperature of the correction record decides; without
// one the stored camera gains are used, and without stored gains 5000 K is stored and sent.
TEST_F(CaptureShotTest, WhiteBalanceComesFromTheTemperatureOrTheStoredGains) {
    struct SCase {
        const char* what;
        std::int32_t temperature;
        float storedRed;
        bool neutralSent;
    };
    const SCase cases[] = {
        {"temperature of the correction record", 6500, 1.5f, true},
        {"no gains stored yet", 0, 0.0f, true},
        {"stored gains", 0, 1.5f, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_correction.m_colorTemperature = c.temperature;
        m_correction.m_tint = 0;
        m_preferences.SetCameraGains(c.storedRed, 1.0f, 1.25f);
        m_camera.SetNeutral(3.0f, 3.0f, 3.0f);
        m_back->SetStatusTimeline({{0, 1, 3, 0}});
        ASSERT_EQ(m_flow.CaptureShot(false), 0);
        const CCameraPixelCorrection* pixels = m_flow.GetPixelCorrection();
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels->GetSensorType(), m_camera.GetHW()->GetCCDType());
        float red = 0, green = 0, blue = 0;
        m_preferences.GetCameraGains(red, green, blue);
        if (c.temperature > 0) {
            EXPECT_FLOAT_EQ(red, c.storedRed); // the stored gains stay as they were
        } else if (c.storedRed > 0) {
            EXPECT_FLOAT_EQ(red, c.storedRed);
            EXPECT_DOUBLE_EQ(pixels->GetGains()[0], 1.5);
            EXPECT_DOUBLE_EQ(pixels->GetGains()[2], 1.25);
        } else {
            EXPECT_GT(red, 0.0f); // 5000 K stored
            EXPECT_FLOAT_EQ(static_cast<float>(pixels->GetGains()[0]), red);
        }
        const bool sent = m_camera.GetNeutral()[0] != 3.0;
        EXPECT_EQ(sent, c.neutralSent);
        if (sent) {
            EXPECT_NEAR(m_camera.GetNeutral()[1], pixels->GetGains()[1], 1e-6);
        }
    }
}

// What a camera file's stored 16-bit preview holds for a binned picture of one grey value
// under a neutral: the camera's pixel correction for the file's capture record, 14-bit.
std::array<std::uint16_t, 3> DevelopedGrey(const CFileSpec& file, std::uint16_t grey, const float gains[3]) {
    CRawImageFile raw(file);
    EXPECT_EQ(raw.Open(true), 0);
    const CRawCaptureInfo* capture = raw.GetSourceInfo() ? raw.GetSourceInfo()->GetCaptureInfo() : nullptr;
    EXPECT_NE(capture, nullptr);
    if (capture == nullptr)
        return {};
    CCameraPixelCorrection correction(capture->m_ccdType, capture->m_modeWord);
    correction.SetExposure(capture->m_gainScale);
    correction.SetGains(gains[0], gains[1], gains[2]);
    const std::uint16_t in[3] = {grey, grey, grey};
    std::array<std::uint16_t, 3> out{};
    correction.Apply(in, out.data(), 1);
    raw.Close();
    return out;
}

// Whether two pixels agree within the rounding of the development's vector and scalar forms.
bool WithinOne(const std::array<std::uint16_t, 6>& ends, std::size_t first, const std::array<std::uint16_t, 3>& pixel) {
    for (std::size_t c = 0; c < 3; ++c)
        if (std::abs(int(ends[first + c]) - int(pixel[c])) > 1)
            return false;
    return true;
}

// The first and last pixel of a file's stored 16-bit preview (14-bit samples).
std::array<std::uint16_t, 6> StoredPreviewEnds(const CFileSpec& file) {
    CRawImageFile raw(file);
    EXPECT_EQ(raw.Open(true), 0);
    std::uint32_t width = 0xFFFFFFFFu;
    std::uint32_t height = 0xFFFFFFFFu;
    bool marked = false;
    EXPECT_EQ(raw.ReadPreviewImage16(nullptr, &width, &height, &marked), 0);
    EXPECT_FALSE(marked);
    std::vector<std::uint16_t> preview(std::size_t{width} * height * 3);
    EXPECT_EQ(raw.ReadPreviewImage16(preview.data(), &width, &height, &marked), 0);
    raw.Close();
    if (preview.size() < 6)
        return {};
    const std::size_t last = preview.size() - 3;
    return {preview[0], preview[1], preview[2], preview[last], preview[last + 1], preview[last + 2]};
}

// The neutral road of the batch modification: every selected shot is developed again with
// the preset's gains handed to the camera, and its stored preview holds the picture developed
// with them as a tethered shot's is, not the camera's binned rows.
const CCamera* gNeutralCamera = nullptr;
std::vector<std::string> gNeutralRenders;
constexpr std::uint16_t kNeutralGrey = 8000;

std::uint16_t* RenderRecordingNeutral(void*, CRawImageFile* file, std::uint32_t* width, std::uint32_t* height, bool,
                                      int) {
    const auto& neutral = gNeutralCamera->GetNeutral();
    char text[64];
    std::snprintf(text, sizeof text, " %.2f %.2f %.2f", neutral[0], neutral[1], neutral[2]);
    gNeutralRenders.push_back(fs::path(file->GetFileSpec().GetFullPath()).filename().string() + text);
    auto* pixels = new std::uint16_t[std::size_t{*width} * *height * 3];
    std::fill_n(pixels, std::size_t{*width} * *height * 3, kNeutralGrey);
    return pixels;
}

TEST_F(CaptureShotTest, NeutralisingSelectedShotsDevelopsEachWithThePresetsGains) {
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    m_back->SetStatusTimeline({{0, 1, 3, 0}});
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    m_thumbnailList->SetFlow(&m_flow);
    m_thumbnailList->ApplyFilter(true);
    for (const char* name : {"Shot 001.ruv", "Shot 002.ruv"}) {
        CRawImageFile* listed = m_thumbnailList->FindImage(m_thumbnailList->In(name), true);
        ASSERT_NE(listed, nullptr) << name;
        listed->SetSelected(true);
    }
    CModifySelectedParams& params = m_thumbnailList->GetModifyParams();
    params.m_neutralise = 1;
    params.m_neutralization = std::make_shared<CNeutralization>(2.0, 1.0, 1.5, "Preset", false);
    gNeutralCamera = &m_camera;
    gNeutralRenders.clear();
    SetCapturePreviewRenderer(&RenderRecordingNeutral);
    const std::int16_t result = m_thumbnailList->ModifyImages(nullptr);
    SetCapturePreviewRenderer(nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(gNeutralRenders,
              (std::vector<std::string>{"Shot 001.ruv 2.00 1.00 1.50", "Shot 002.ruv 2.00 1.00 1.50"}));
    EXPECT_EQ(m_flow.GetCaptureState(), 0);
    m_thumbnailList->SetFlow(nullptr);

    const float preset[3] = {2.0f, 1.0f, 1.5f};
    for (const char* name : {"Shot 001.ruv", "Shot 002.ruv"}) {
        SCOPED_TRACE(name);
        const CFileSpec file = m_thumbnailList->In(name);
        const std::array<std::uint16_t, 3> grey = DevelopedGrey(file, kNeutralGrey, preset);
        // The binned rows as they came would read 2000 in every channel.
        ASSERT_NE(grey, (std::array<std::uint16_t, 3>{2000, 2000, 2000}));
        EXPECT_GT(grey[0], grey[1]) << "the preset's red gain did not reach the stored preview";
        const std::array<std::uint16_t, 6> ends = StoredPreviewEnds(file);
        EXPECT_TRUE(WithinOne(ends, 0, grey)) << ends[0] << " " << ends[1] << " " << ends[2];
        EXPECT_TRUE(WithinOne(ends, 3, grey)) << ends[3] << " " << ends[4] << " " << ends[5];
    }
}

// The first pixel of a file's stored 8-bit preview (its second directory).
std::array<int, 3> StoredPreview8First(const CFileSpec& file) {
    CRawImageFile raw(file);
    EXPECT_EQ(raw.Open(true), 0);
    CImageFileDirectory* second = raw.GetDirectory() != nullptr ? raw.GetDirectory()->GetNext() : nullptr;
    EXPECT_NE(second, nullptr);
    std::array<int, 3> pixel{};
    if (second != nullptr) {
        // The directory's bytes come as 14-bit values (shifted left by 6).
        std::vector<std::uint16_t> line(std::size_t{second->GetImageWidth()} * 3 + 3);
        EXPECT_TRUE(second->ReadLine(0, line.data(), 0));
        pixel = {line[0] >> 6, line[1] >> 6, line[2] >> 6};
    }
    raw.Close();
    return pixel;
}

// A shot neutralised with a neutral preset renders its stored 8-bit preview (and thumbnail)
// from the developed 16-bit preview as it stands: the flow's pixel correction, left on by the
// open camera file with the shot's own white balance, does not develop that preview again
// (which balanced it a second time, bluish, and shifted it two bits).
TEST_F(CaptureShotTest, ANeutralisedShotsPreviewIsRenderedWithoutTheOpenShotsPixelCorrection) {
    m_correction.m_colorTemperature = 3200;
    m_correction.m_tint = 0;
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    m_correction.m_colorTemperature = 0;
    ASSERT_NE(m_flow.GetPixelCorrection(), nullptr);
    const double* open = m_flow.GetPixelCorrection()->GetGains();
    ASSERT_GT(std::abs(open[2] / open[0] - 1.0), 0.1) << "the open shot's neutral is no neutral one";
    m_thumbnailList->SetFlow(&m_flow);
    m_thumbnailList->ApplyFilter(true);
    CRawImageFile* listed = m_thumbnailList->FindImage(m_thumbnailList->In("Shot 001.ruv"), true);
    ASSERT_NE(listed, nullptr);
    listed->SetSelected(true);
    CModifySelectedParams& params = m_thumbnailList->GetModifyParams();
    params.m_neutralise = 1;
    params.m_neutralization = std::make_shared<CNeutralization>(1.0, 1.0, 1.0, "Neutral", false);
    gNeutralCamera = &m_camera;
    SetCapturePreviewRenderer(&RenderRecordingNeutral);
    const std::int16_t result = m_thumbnailList->ModifyImages(nullptr);
    SetCapturePreviewRenderer(nullptr);
    m_thumbnailList->SetFlow(nullptr);
    EXPECT_EQ(result, 0);

    const CFileSpec file = m_thumbnailList->In("Shot 001.ruv");
    const std::array<std::uint16_t, 6> developed = StoredPreviewEnds(file);
    const std::array<int, 3> shown = StoredPreview8First(file);
    SCOPED_TRACE(testing::Message() << "16-bit " << developed[0] << " " << developed[1] << " " << developed[2]
                                    << ", 8-bit " << shown[0] << " " << shown[1] << " " << shown[2]);
    // The developed grey has its channels within a few percent of each other: the 8-bit
    // rendering of it keeps them so, and its level within a quarter of the 16-bit preview's.
    const int level = developed[1] >> 6;
    ASSERT_GT(level, 20);
    for (int c = 0; c < 3; ++c) {
        EXPECT_LE(std::abs(shown[c] - shown[1]), 1 + std::abs(int(developed[c] >> 6) - level)) << c;
        EXPECT_GT(shown[c], level * 3 / 4) << c;
    }
}

// The film curve the shot is developed with is kept in its capture record and read back as
// the current shot's kind; the shot's own kind (4) is stored as the default kind.
TEST_F(CaptureShotTest, TheShotsFilmCurveKindIsStoredInItsCaptureRecord) {
    const struct {
        std::int32_t recordKind;
        std::int32_t stored;
    } cases[] = {{3, 3}, {4, 2}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recordKind);
        m_correction.m_filmCurve = c.recordKind;
        m_back->SetStatusTimeline({{0, 1, 3, 0}});
        ASSERT_EQ(m_flow.CaptureShot(false), 0);
        EXPECT_EQ(m_flow.GetFilmCurveType(), c.stored);
        CRawImageFile raw(m_flow.GetCurrentFile());
        ASSERT_EQ(raw.Open(true), 0);
        ASSERT_NE(raw.GetSourceInfo(), nullptr);
        ASSERT_NE(raw.GetSourceInfo()->GetCaptureInfo(), nullptr);
        EXPECT_EQ(raw.GetSourceInfo()->GetCaptureInfo()->GetFilmCurveKind(), c.stored);
        raw.Close();
    }
}

// A capture still in hand when the next shot is taken is ended and goes back to waiting;
// its entry shows its development as finished.
TEST_F(CaptureShotTest, ShotEndsTheCaptureInHandFirst) {
    CActiveCapture* previous = m_flow.HoldCurrentCapture(m_thumbnailList->In("Earlier 001.ruv"));
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    EXPECT_EQ(previous->GetState(), CActiveCapture::kStateWaiting);
    EXPECT_EQ(m_list.progress, std::vector<std::string>{"Earlier 001.ruv -1"});
    EXPECT_EQ(m_flow.GetCurrentCapture(), nullptr);
    EXPECT_EQ(m_flow.GetCurrentFile(), m_thumbnailList->In("Shot 001.ruv"));
}

// The developed picture of a shot goes into its raw file in blocks of the block unit x 1 MiB:
// 800 x 400 pixels (1,920,000 bytes) take two hand-over steps before the delivery; the
// file's first directory then holds the picture, high byte first, as libtiff reads it.
TEST_F(CaptureShotTest, FullImageIsHandedIntoTheRawFileInBlocks) {
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    const CFileSpec shot = m_thumbnailList->In("Shot 001.ruv");
    const std::size_t samples = PrepareDevelopedPicture();
    ASSERT_NE(samples, 0u);

    m_flow.HoldCurrentCapture(shot);
    m_flow.SetFullImageMode(1);
    struct SStep {
        std::int32_t result;
        std::int32_t state;
    };
    const SStep steps[] = {{0, 1}, {0, 2}, {2, 0}};
    for (const SStep& step : steps) {
        EXPECT_EQ(m_flow.StepFullImage(), step.result);
        EXPECT_EQ(m_flow.GetCaptureState(), step.state);
    }
    EXPECT_EQ(m_flow.GetCurrentCapture(), nullptr);
    EXPECT_EQ(m_list.refreshed.back(), "Shot 001.ruv");
    // The delivered picture is the current file's: the file scanner took it and it is final.
    EXPECT_EQ(m_flow.GetSourceFile(), shot);
    EXPECT_TRUE(m_flow.IsCurrentPictureFinal());

    const std::string path = (m_folder / "Shot 001.ruv").string();
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 400u);
    TIFFClose(tiff);
    ExpectTheDevelopedPictureIn(path, samples);
    // The stored preview of the shot is still there beside the full image.
    CRawImageFile raw(shot);
    ASSERT_EQ(raw.Open(true), 0);
    std::uint32_t previewWidth = 0xFFFFFFFFu;
    std::uint32_t previewHeight = 0xFFFFFFFFu;
    bool stored14 = false;
    ASSERT_EQ(raw.ReadPreviewImage16(nullptr, &previewWidth, &previewHeight, &stored14), 0);
    EXPECT_EQ(static_cast<std::int32_t>(previewWidth), m_flow.GetPreviewWidth());
}

// A flow that goes while a picture is still being handed into its raw file finishes the
// hand-over first: the file holds the whole developed picture.
TEST_F(CaptureShotTest, AFlowThatGoesFinishesTheHandOverIntoTheFile) {
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    const CFileSpec shot = m_thumbnailList->In("Shot 001.ruv");
    const std::size_t samples = PrepareDevelopedPicture();
    ASSERT_NE(samples, 0u);
    auto flow = std::make_unique<CShotFlow>(&m_data, &m_camera, &m_windows);
    flow->SetCaptureFolder(m_flow.GetCaptureFolder());
    flow->SetFlowPreferences(&m_preferences);
    flow->SetImageList(&m_list);
    flow->HoldCurrentCapture(shot);
    flow->SetFullImageMode(1);
    ASSERT_EQ(flow->StepFullImage(), 0);
    ASSERT_EQ(flow->GetCaptureState(), 1) << "the first block did not leave more to hand over";
    flow.reset();
    ExpectTheDevelopedPictureIn((m_folder / "Shot 001.ruv").string(), samples);
}

// A raw file's picture as the raw development renders it: the lower half four times as
// bright as the upper half (the other way round from the shot's scene).
std::uint16_t* RenderLowerHalfBright(void*, CRawImageFile*, std::uint32_t* width, std::uint32_t* height, bool, int) {
    auto* pixels = new std::uint16_t[std::size_t{*width} * *height * 3];
    for (std::uint32_t y = 0; y < *height; ++y)
        for (std::size_t i = 0; i < std::size_t{*width} * 3; ++i)
            pixels[std::size_t{y} * *width * 3 + i] = y < *height / 2 ? 6000 : 24000;
    return pixels;
}

// The last shot developed again: its stored preview now shows what the development gives,
// the file scanner reads it again (whatever it read meanwhile), and the finished file keeps
// its directory as the one it can be restored to, and its automatic colour temperature is
// estimated again. Without a development of raw files nothing is developed.
TEST_F(CaptureShotTest, LastShotIsDevelopedAgainIntoItsStoredPreview) {
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    const CFileSpec shot = m_thumbnailList->In("Shot 001.ruv");
    EXPECT_EQ(m_flow.RedevelopLastShot(), 1);

    CScannerTIFF* scanner = m_data.GetFileSource();
    ASSERT_NE(scanner, nullptr);
    scanner->SetFile(m_thumbnailList->In("Elsewhere.tif"));
    scanner->SetFileScale(1.0f);
    m_flow.SetAutoColorTemperature(12345, 17);
    SetCapturePreviewRenderer(&RenderLowerHalfBright);
    const std::uint8_t result = m_flow.RedevelopLastShot();
    SetCapturePreviewRenderer(nullptr);
    ASSERT_EQ(result, 0);
    std::int32_t kelvin = 0, tint = 0;
    m_flow.GetAutoColorTemperature(kelvin, tint);
    EXPECT_NE(kelvin, 12345) << "the estimate made before the shot was developed again";
    EXPECT_EQ(m_flow.GetCurrentFile(), shot);
    EXPECT_EQ(m_flow.GetCurrentCapture(), nullptr);
    ExpectTheFileScannerReads(shot);
    // The developed shot is the picture the detail views update from: its list entry.
    ASSERT_FALSE(m_windows.detailUpdates.empty());
    EXPECT_EQ(m_windows.detailUpdates.back(), m_thumbnailList->FindImage(shot, true));
    EXPECT_NE(m_windows.detailUpdates.back(), nullptr);

    CRawImageFile raw(shot);
    ASSERT_EQ(raw.Open(true), 0);
    std::uint32_t width = 0xFFFFFFFFu;
    std::uint32_t height = 0xFFFFFFFFu;
    bool stored14 = false;
    ASSERT_EQ(raw.ReadPreviewImage16(nullptr, &width, &height, &stored14), 0);
    ASSERT_EQ(static_cast<std::int32_t>(width), m_flow.GetPreviewWidth());
    std::vector<std::uint16_t> preview(std::size_t{width} * height * 3);
    ASSERT_EQ(raw.ReadPreviewImage16(preview.data(), &width, &height, &stored14), 0);
    raw.Close();
    const double upper = MeanOfRows(preview.data(), width, 2, height / 2 - 2, 1);
    const double lower = MeanOfRows(preview.data(), width, height / 2 + 2, height - 2, 1);
    EXPECT_GT(upper, 0.0);
    EXPECT_GT(lower, 1.5 * upper);

    TIFF* tiff = TIFFOpen((m_folder / "Shot 001.ruv").string().c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t count = 0;
    void* data = nullptr;
    EXPECT_EQ(TIFFGetField(tiff, 46280, &count, &data), 1); // the saved first directory
    TIFFClose(tiff);
}

// New channel gains develop the last shot again: the gains in use come back, the new ones
// stay in the preferences and the pixel correction. When nothing can be developed the former
// gains are put back and the caller's previous gains are left alone.
TEST_F(CaptureShotTest, NewGainsDevelopTheLastShotAgainAndStayOnlyWhenItWasDeveloped) {
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    m_preferences.SetCameraGains(1.25f, 1.0f, 1.5f);
    const float gains[3] = {2.0f, 1.0f, 0.5f};
    float previous[3] = {-1.0f, -1.0f, -1.0f};
    float red = 0.0f, green = 0.0f, blue = 0.0f;

    EXPECT_FALSE(m_flow.SetGains(gains, previous));
    m_preferences.GetCameraGains(red, green, blue);
    EXPECT_EQ((std::vector<float>{red, green, blue}), (std::vector<float>{1.25f, 1.0f, 1.5f}));
    EXPECT_EQ((std::vector<float>{previous[0], previous[1], previous[2]}), (std::vector<float>{-1.0f, -1.0f, -1.0f}));

    SetCapturePreviewRenderer(&RenderLowerHalfBright);
    const bool developed = m_flow.SetGains(gains, previous);
    SetCapturePreviewRenderer(nullptr);
    ASSERT_TRUE(developed);
    EXPECT_EQ((std::vector<float>{previous[0], previous[1], previous[2]}), (std::vector<float>{1.25f, 1.0f, 1.5f}));
    m_preferences.GetCameraGains(red, green, blue);
    EXPECT_EQ((std::vector<float>{red, green, blue}), (std::vector<float>{2.0f, 1.0f, 0.5f}));
    if (const CCameraPixelCorrection* correction = m_flow.GetPixelCorrection()) {
        EXPECT_DOUBLE_EQ(correction->GetGains()[0], 2.0);
        EXPECT_DOUBLE_EQ(correction->GetGains()[2], 0.5);
    }
}

// The raw development side, counting the developments it prepares.
class CCountingCropDevelopment : public CRawCropDevelopment {
public:
    CCountingCropDevelopment() : CRawCropDevelopment(1) {}
    bool Prepare(CRawImageFile* raw, SCropJob& job) override {
        ++prepared;
        return CRawCropDevelopment::Prepare(raw, job);
    }
    int prepared = 0;
};

// A shot into a temporary file (live video the capture type) that new gains develop again
// is handed to the capture worker, which develops the loaded one-shot capture from the shot
// image: the camera's developed picture shows the scene, its upper band brighter than its
// lower one, and the development side prepared only the start's job.
TEST_F(CaptureShotTest, NewGainsHandATemporaryShotToTheWorkerThatDevelopsItFromTheShotImage) {
    CCountingCropDevelopment development;
    m_flow.SetCropDevelopment(&development);
    ASSERT_EQ(m_flow.CaptureShot(true), 0);
    EXPECT_EQ(m_flow.GetCurrentFile().GetName(), CCaptureFlow::kTemporaryCaptureName);
    EXPECT_EQ(development.prepared, 0) << "the shot itself developed its full image";

    const float gains[3] = {1.0f, 1.0f, 1.0f};
    float previous[3] = {0.0f, 0.0f, 0.0f};
    SetCapturePreviewRenderer(&RenderLowerHalfBright);
    debugValue[30] = 1; // the worker's job runs on this thread
    const bool developed = m_flow.SetGains(gains, previous);
    debugValue[30] = 0;
    SetCapturePreviewRenderer(nullptr);
    m_flow.SetCropDevelopment(nullptr);
    ASSERT_TRUE(developed);

    CActiveCapture* capture = m_flow.GetCurrentCapture();
    ASSERT_NE(capture, nullptr) << "the temporary shot went to no worker";
    EXPECT_EQ(capture->GetFileSpec().GetName(), CCaptureFlow::kTemporaryCaptureName);
    EXPECT_EQ(m_camera.GetDevelopState(), 2);
    EXPECT_EQ(development.prepared, 1) << "the development side developed the one-shot capture";
    ASSERT_NE(m_camera.GetCaptureFrame(), nullptr);
    EXPECT_EQ(m_camera.GetCaptureFrame()->GetShotMode(), 1);

    std::int32_t width = 0, height = 0;
    ASSERT_TRUE(GetDevelopedPictureSize(m_camera, width, height));
    ASSERT_GT(width, 0);
    const auto* picture = reinterpret_cast<const std::uint16_t*>(m_camera.GetImageBuffer());
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    // The scene's bands (4 times as far above black above as below) in the developed rows.
    const double upper = MeanOfRows(picture, w, h * 300 / 4128, h * 1900 / 4128, 1);
    const double lower = MeanOfRows(picture, w, h * 2200 / 4128, h * 3800 / 4128, 1);
    EXPECT_GT(lower, 0.0);
    EXPECT_GT(upper, 1.5 * lower);

    // The full-image steps deliver it: the temporary file takes the developed picture whole,
    // and its pixels, at its size, become the preview the window draws.
    const CFileSpec temporary = capture->GetFileSpec();
    m_flow.FinishFullImageSteps();
    EXPECT_EQ(m_flow.GetCurrentCapture(), nullptr);
    EXPECT_EQ(m_flow.GetPreviewBufferWidth(), width);
    EXPECT_EQ(m_flow.GetPreviewBufferHeight(), height);
    const std::uint16_t* shown = m_flow.GetRGB16Buffer();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(std::equal(picture, picture + std::size_t{w} * h * 3, shown)) << "the preview is not the development";
    // libtiff reads the file's main image as the developed picture (the temporary stream
    // copied out).
    const fs::path copy = m_folder / "temporary.tif";
    {
        std::unique_ptr<CStream> stream(gStreamFactory->OpenStream(temporary));
        ASSERT_NE(stream, nullptr);
        std::vector<char> bytes(stream->GetLength());
        stream->Seek(0);
        stream->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    TIFF* tiff = TIFFOpen(copy.string().c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    const STiffShape shape = ReadTiffShape(tiff);
    const std::uint32_t fileWidth = shape.width, fileHeight = shape.height;
    const std::uint16_t bits = shape.bits, samples = shape.samples;
    EXPECT_EQ(fileWidth, w);
    EXPECT_EQ(fileHeight, h);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(samples, 3);
    std::vector<std::uint16_t> row(std::size_t{w} * 3);
    EXPECT_EQ(TIFFReadScanline(tiff, row.data(), h / 4), 1);
    TIFFClose(tiff);
    EXPECT_TRUE(std::equal(row.begin(), row.end(), picture + std::size_t{h / 4} * w * 3))
        << "the file's picture is not the development";
}

// A temporary shot whose development on the worker fails (the flow has no development side)
// is dropped by the full-image steps: nothing is delivered, the preview and the file keep
// the shot's own picture.
TEST_F(CaptureShotTest, ATemporaryShotWhoseDevelopmentFailedIsNotDelivered) {
    ASSERT_EQ(m_flow.CaptureShot(true), 0);
    const std::int32_t previewWidth = m_flow.GetPreviewBufferWidth();
    const float gains[3] = {1.0f, 1.0f, 1.0f};
    float previous[3] = {0.0f, 0.0f, 0.0f};
    SetCapturePreviewRenderer(&RenderLowerHalfBright);
    debugValue[30] = 1;
    m_flow.SetGains(gains, previous);
    debugValue[30] = 0;
    SetCapturePreviewRenderer(nullptr);
    ASSERT_NE(m_flow.GetCurrentCapture(), nullptr);
    EXPECT_NE(m_camera.GetDevelopState(), 2);

    for (int step = 0; step < 3; ++step)
        EXPECT_NE(m_flow.StepFullImage(), 2) << "step " << step << " delivered a picture that was not developed";
    EXPECT_EQ(m_flow.GetCurrentCapture(), nullptr);
    EXPECT_EQ(m_flow.GetCaptureState(), 0);
    EXPECT_NE(m_flow.GetSourceFile().GetName(), CCaptureFlow::kTemporaryCaptureName);
    EXPECT_EQ(m_flow.GetPreviewBufferWidth(), previewWidth);
}

// A camera file's stored preview rebuilt from its raw data at max(width, height) / 800 + 1:
// it shows what the development gives; the camera's previews then go to the flow again.
TEST_F(CaptureShotTest, CameraFileRebuildsItsStoredPreview) {
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    const CFileSpec shot = m_thumbnailList->In("Shot 001.ruv");
    SetCapturePreviewRenderer(&RenderLowerHalfBright);
    const int result = m_flow.RebuildCameraPreview(shot, nullptr);
    SetCapturePreviewRenderer(nullptr);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(m_camera.GetPreviewSink(), &m_flow);

    CRawImageFile raw(shot);
    ASSERT_EQ(raw.Open(true), 0);
    const std::uint32_t factor = std::max(raw.GetWidth(), raw.GetHeight()) / 800 + 1;
    std::uint32_t width = 0xFFFFFFFFu;
    std::uint32_t height = 0xFFFFFFFFu;
    bool stored14 = false;
    ASSERT_EQ(raw.ReadPreviewImage16(nullptr, &width, &height, &stored14), 0);
    EXPECT_EQ(width, raw.GetWidth() / factor);
    EXPECT_EQ(height, raw.GetHeight() / factor);
    ASSERT_GT(height, 8u);
    float gains[3] = {1.0f, 1.0f, 1.0f};
    raw.GetWhiteBalanceGains(gains);
    raw.Close();
    // The rendered picture developed with the file's own neutral: 6000 above, 24000 below.
    const std::array<std::uint16_t, 3> upper = DevelopedGrey(shot, 6000, gains);
    const std::array<std::uint16_t, 3> lower = DevelopedGrey(shot, 24000, gains);
    const std::array<std::uint16_t, 6> ends = StoredPreviewEnds(shot);
    EXPECT_TRUE(WithinOne(ends, 0, upper)) << ends[0] << " " << ends[1] << " " << ends[2];
    EXPECT_TRUE(WithinOne(ends, 3, lower)) << ends[3] << " " << ends[4] << " " << ends[5];
    EXPECT_GT(lower[1], upper[1] + 1000);
}

// The rebuilt preview is rendered with the file's current setting: a setting for a negative
// turns the bright lower half of the development dark in the 8-bit preview, as libtiff reads it.
TEST_F(CaptureShotTest, ARebuiltPreviewShowsTheFilesCurrentSetting) {
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    const CFileSpec shot = m_thumbnailList->In("Shot 001.ruv");
    auto eightBitMeans = [&](double& upper, double& lower) {
        TIFF* tiff = TIFFOpen((m_folder / "Shot 001.ruv").string().c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        ASSERT_EQ(TIFFSetDirectory(tiff, 1), 1);
        std::uint32_t width = 0, height = 0;
        std::uint16_t bits = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        ASSERT_EQ(bits, 8);
        ASSERT_GT(height, 8u);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
        double sums[2] = {0.0, 0.0};
        std::size_t counts[2] = {0, 0};
        for (std::uint32_t y = 2; y + 2 < height; ++y) {
            if (y + 2 > height / 2 && y < height / 2 + 2)
                continue;
            ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1);
            const int half = y < height / 2 ? 0 : 1;
            for (std::uint32_t x = 1; x < width; ++x)
                sums[half] += row[std::size_t{x} * 3 + 1];
            counts[half] += width - 1;
        }
        TIFFClose(tiff);
        upper = sums[0] / static_cast<double>(counts[0]);
        lower = sums[1] / static_cast<double>(counts[1]);
    };
    auto rebuildWithFilm = [&](std::int32_t filmType) {
        {
            CRawImageFile raw(shot);
            ASSERT_EQ(raw.Open(false), 0);
            raw.LoadMetadata();
            CImageSetting* setting = raw.GetCurrentSetting();
            ASSERT_NE(setting, nullptr);
            setting->GetImageCorrection()->m_filmType = filmType;
            ASSERT_EQ(raw.Save(), 0);
            raw.Close();
        }
        SetCapturePreviewRenderer(&RenderLowerHalfBright);
        const int result = m_flow.RebuildCameraPreview(shot, nullptr);
        SetCapturePreviewRenderer(nullptr);
        ASSERT_EQ(result, 0);
    };
    double upper = 0.0, lower = 0.0;
    rebuildWithFilm(0);
    eightBitMeans(upper, lower);
    EXPECT_GT(lower, upper + 10.0) << "a positive keeps the bright half bright";
    rebuildWithFilm(1);
    eightBitMeans(upper, lower);
    EXPECT_LT(lower + 10.0, upper) << "the preview was not rendered with the file's setting";
}

// The camera poll: a busy camera reports ready, which makes the flow ready and clears the
// preview update count; a camera whose back is gone makes the flow not ready.
TEST_F(CaptureShotTest, CameraPollSetsTheFlowsReadiness) {
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    // Two previews finish beside the shot (the camera's end of a picture); a shot in capture
    // mode 0 takes back the one its own picture counted.
    m_flow.OnPreviewRows(0, 0, 0, nullptr);
    m_flow.OnPreviewRows(0, 0, 0, nullptr);
    m_back->SetStatusTimeline({{0, 1, 3, 0}});
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    ASSERT_EQ(m_flow.GetPreviewUpdateCount(), 2);
    // A shot in another capture mode clears the count.
    m_flow.SetCaptureMode(1);
    m_back->SetStatusTimeline({{0, 1, 3, 0}});
    m_flow.CaptureShot(false);
    EXPECT_EQ(m_flow.GetPreviewUpdateCount(), 0);
    m_flow.SetCaptureMode(0);
    m_flow.OnPreviewRows(0, 0, 0, nullptr);
    ASSERT_EQ(m_flow.GetPreviewUpdateCount(), 1);
    const std::uint8_t wasBusy = m_camera.ExchangeBusyByte(1);
    m_flow.SetCameraReady(false);
    EXPECT_EQ(m_flow.PollCamera(), 0);
    EXPECT_TRUE(m_flow.IsCameraReady());
    EXPECT_EQ(m_flow.GetPreviewUpdateCount(), 0);
    m_camera.ExchangeBusyByte(wasBusy);

    m_camera.Connect(nullptr, false);
    EXPECT_EQ(m_flow.PollCamera(), 8);
    EXPECT_FALSE(m_flow.IsCameraReady());
}

// A back just connected, on the generic body: the flow's poll brings it into use (the back
// update's two phases, one poll each, while it answers 3), then answers ready for good, so
// the update does not run again on every tick; the back can then take a single shot.
TEST_F(CaptureShotTest, ThePollBringsANewBackIntoUseOnceAndThenAnswersReady) {
    m_back->SetPageField(0x25, 6, 100, 1);
    m_back->SetPageField(0x2C, 4, 100, 1);
    m_preferences.SetCameraType(100);
    m_camera.SetStateFlags(0);
    m_camera.SetCaptureMode(8);
    m_camera.SetBackUpdateFlags(0);
    EXPECT_FALSE(m_camera.CanCapture(0, false));

    std::vector<int> answers;
    for (int tick = 0; tick < 30; ++tick) {
        answers.push_back(m_flow.PollCamera());
        m_clock.Advance(250);
    }
    ASSERT_EQ(answers.front(), 3);
    const auto firstReady = std::find(answers.begin(), answers.end(), 0);
    ASSERT_NE(firstReady, answers.end());
    EXPECT_LE(firstReady - answers.begin(), 4) << "the back took too many polls to come into use";
    EXPECT_EQ(std::count(firstReady, answers.end(), 3), 0) << "the back update ran again after the back was ready";
    EXPECT_EQ(answers.back(), 0);
    EXPECT_EQ(m_camera.GetStateFlags() & 0x13u, 0x13u);
    EXPECT_EQ(m_camera.GetBackUpdateFlags() & 0x03, 0x03);
    EXPECT_EQ(m_camera.GetCameraBodyCode(), 100);
    EXPECT_TRUE(m_flow.IsCameraReady());
    EXPECT_TRUE(m_camera.CanCapture(0, false));
    ASSERT_EQ(m_flow.CaptureShot(false), 0);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"Shot 001.ruv"});
}

} // namespace capture_shot_test

namespace capture_shot_test {

// A back that needs a black shot before the next capture (calibration mode 10 on a type-3
// back): the flow's poll answers 2 and has the three black references taken then, at shot
// delays 0, 10000 and 0 ms into planes 0, 1 and 2, the black reference marked valid; the
// capture that follows is the fourth exposure. In calibration mode 0 the poll answers ready
// and the capture is the only exposure. The references are taken once: the polls after them
// do not ask for them again.
TEST_F(CaptureShotTest, APollThatWantsABlackShotTakesTheReferencesBeforeTheCapture) {
    struct SCase {
        std::uint8_t calibrationMode;
        int answer;
        std::vector<std::pair<std::uint32_t, std::int32_t>> references;
    };
    const SCase cases[] = {{10, 2, {{0, 0}, {10000, 1}, {0, 2}}}, {0, 0, {}}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.calibrationMode));
        UsePreferences(false, false, c.calibrationMode);
        // The back prepared as the flow's poll prepares a back it brings into use: in
        // calibration mode 10 without a valid black reference.
        m_camera.SetStateFlags(0x1);
        m_camera.SetCaptureMode(0);
        ASSERT_TRUE(m_camera.PrepareCalibrations());
        // The body the polls of a case before read back from the back.
        m_camera.SetCameraBody(127);
        ASSERT_EQ((m_camera.GetStateFlags() & 0x8) != 0, c.references.empty());
        m_camera.GetHW()->StoreShotDelay(125);
        std::vector<std::pair<std::uint32_t, std::int32_t>> starts;
        bool capturing = false;
        std::size_t startsBeforeCapture = 0;
        m_back->SetCommandHook([&](const SSimCommand& command) {
            if (command.cdb[0] == 0xE1) {
                if (capturing && startsBeforeCapture == SIZE_MAX)
                    startsBeforeCapture = starts.size();
                starts.emplace_back(m_camera.GetHW()->GetShotDelay(), m_camera.GetCalibrationPlane());
            }
        });
        EXPECT_EQ(m_flow.PollCamera(), c.answer);
        EXPECT_EQ(starts, c.references);
        EXPECT_NE(m_camera.GetStateFlags() & 0x8, 0u) << "no valid black reference after the poll";
        EXPECT_FALSE(m_camera.IsBusy());

        capturing = true;
        startsBeforeCapture = SIZE_MAX;
        ASSERT_EQ(m_flow.CaptureShot(false), 0);
        EXPECT_EQ(startsBeforeCapture, c.references.size()) << "the references were not taken before the capture";
        EXPECT_EQ(starts.size(), c.references.size() + 1);
        // With the black reference valid the polls after the capture take no references again.
        for (int tick = 0; tick < 3; ++tick)
            EXPECT_NE(m_flow.PollCamera(), 2);
        EXPECT_EQ(starts.size(), c.references.size() + 1) << "the references were taken again";
        m_back->SetCommandHook({});
    }
}

} // namespace capture_shot_test
