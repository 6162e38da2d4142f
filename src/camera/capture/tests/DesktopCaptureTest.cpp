// The desktop camera and capture flow: firmware files from the program's Firmware folder
// only and below 1,000,000 bytes, big-endian shot files, the preview buffer, the offscreen
// line bytes, the external editor and renaming the current file.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/ActiveCapturePC.h"
#include "camera/capture/BackUpdateAfterConnect.h"
#include "camera/capture/CameraPC.h"
#include "core/ResourceText.h"
#include "pipeline/CameraPixelCorrection.h"
#include "camera/capture/CameraPreviewSink.h"
#include "camera/capture/CaptureExportLinks.h"
#include "camera/capture/CaptureFlowPC.h"
#include "camera/capture/CaptureWindowSide.h"
#include "camera/capture/tests/CameraFixture.h"
#include "camera/commands/CameraHW.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "devices/Device.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "kernels/BitMap32Buffer.h"
#include "kernels/VectorMethods.h"
#include "pipeline/ImageDataPC.h"
#include "raw/develop/CaptureFrame.h"
#include "settings/CameraPreferences.h"
#include "settings/Progress.h"
#include "settings/ImageDescription.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageSetting.h"
#include "testing/FolderThumbnailHandler.h"
#include "testing/ManualClock.h"
#include "testing/SmallRawFile.h"

namespace fs = std::filesystem;

namespace desktop_capture_test {

class CRecordingWindows : public ICaptureWindowSide {
public:
    std::string GetVersionText() override { return "Vantrel 1.0"; }
    std::int32_t GetOffscreenWidth() override { return offscreenWidth; }
    std::int32_t GetOffscreenLineCount() override { return 700; }
    bool OpenInLinkedApp(const std::string& path, std::uint8_t) override {
        opened.push_back(path);
        return true;
    }
    void SetMainWindowTitle(const std::string& title) override { this->title = title; }
    void CloseBrowserWindow() override { ++browserCloses; }
    void InvalidatePreview() override { ++previewInvalidations; }
    int previewInvalidations = 0;
    void OpenBrowserWindow(bool cameraCard) override { browserOpens.push_back(cameraCard); }
    std::string ChooseFileToOpen() override {
        ++choices;
        return chosen;
    }
    std::string chosen;
    int choices = 0;
    // The clock time of every pump and whether the camera counted as busy then.
    void PumpEvents(int) override {
        pumps.emplace_back(clock != nullptr ? clock->Now() : 0, camera != nullptr && camera->IsBusy());
    }
    CManualClock* clock = nullptr;
    CCamera* camera = nullptr;
    std::vector<std::pair<std::uint32_t, bool>> pumps;
    std::int32_t offscreenWidth = 1000;
    int browserCloses = 0;
    std::vector<bool> browserOpens;
    std::vector<std::string> opened;
    std::string title;
};

class DesktopCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        m_folder = fs::temp_directory_path() / "vantrel-desktop-capture" /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "Firmware");
        m_oldApp = GetAppFolderSpec();
        CFileSpec app("");
        app.SetPath(m_folder.string());
        SetAppFolderSpec(app);
    }
    void TearDown() override {
        SetAppFolderSpec(m_oldApp);
        fs::remove_all(m_folder);
    }
    void WriteBytes(const fs::path& path, std::size_t size) {
        std::ofstream out(path, std::ios::binary);
        const std::vector<char> bytes(size, 7);
        out.write(bytes.data(), static_cast<std::streamsize>(size));
    }

    fs::path m_folder;
    CFileSpec m_oldApp;
    CManualClock m_clock{4242};
    CRecordingWindows m_windows;
};

TEST_F(DesktopCaptureTest, FirmwareFilesComeFromTheFirmwareFolderBelowTheSizeLimit) {
    CCameraPC camera(nullptr, &m_windows, &m_clock);
    EXPECT_EQ(camera.GetTickCount(), 4242u);
    EXPECT_EQ(camera.GetSoftwareName(), "Vantrel 1.0");
    EXPECT_EQ(camera.GetPgaFileName(), "pgacode.bin");
    EXPECT_EQ(camera.GetFirmwareFileName(), "fwcode.bin");
    EXPECT_EQ(camera.GetFirmwareFolder(), (m_folder / "Firmware").string());

    WriteBytes(m_folder / "Firmware" / "fwcode.bin", 999999);
    WriteBytes(m_folder / "Firmware" / "pgacode.bin", 1000);
    std::uint8_t* code = nullptr;
    std::uint8_t* logic = nullptr;
    std::uint32_t codeLength = 1;
    std::uint32_t logicLength = 1;
    EXPECT_TRUE(camera.LoadFirmwareImages(code, codeLength, logic, logicLength, 0));
    EXPECT_EQ(codeLength, 999999u);
    EXPECT_EQ(logicLength, 1000u);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code[999998], 7);

    WriteBytes(m_folder / "Firmware" / "fwcode.bin", 1000000);
    EXPECT_FALSE(camera.LoadFirmwareImages(code, codeLength, logic, logicLength, 0));
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(codeLength, 0u);
    EXPECT_EQ(logicLength, 1000u);

    // A file of the working folder is never taken.
    fs::remove(m_folder / "Firmware" / "fwcode.bin");
    const fs::path previous = fs::current_path();
    fs::current_path(m_folder);
    WriteBytes(m_folder / "fwcode.bin", 100);
    EXPECT_FALSE(camera.LoadFirmwareImages(code, codeLength, logic, logicLength, 0));
    fs::current_path(previous);
    EXPECT_EQ(codeLength, 0u);
}

// Strings 41568 and 41569 of the language in use name the PGA and the firmware code files.
// A wait of the back's command layer (a pause, a ready wait) serves the windows every 85 ms
// on the camera's clock, with the camera marked busy meanwhile, as the camera's own waits do;
// the windows' turn itself never rests.
TEST_F(DesktopCaptureTest, TheCommandLayersWaitsServeTheWindowsEvery85Ms) {
    CCameraPC camera(nullptr, &m_windows, &m_clock);
    m_windows.clock = &m_clock;
    m_windows.camera = &camera;
    camera.GetHW()->Wait(nullptr, 400);
    const std::vector<std::pair<std::uint32_t, bool>> expected = {
        {4242, true}, {4327, true}, {4412, true}, {4497, true}, {4582, true}};
    EXPECT_EQ(m_windows.pumps, expected);
    EXPECT_FALSE(camera.IsBusy());
    m_windows.pumps.clear();
    m_clock.Advance(100);
    const std::uint32_t before = m_clock.Now();
    camera.ServeWindows();
    camera.ServeWindows();
    EXPECT_EQ(m_clock.Now(), before);
    EXPECT_EQ(m_windows.pumps.size(), 1u) << "a second turn within 85 ms pumped again";
}

TEST_F(DesktopCaptureTest, TheLanguageNamesTheFirmwareFiles) {
    const std::shared_ptr<const CResourceStringTable> previous = GetResourceStringTable();
    auto table = std::make_shared<CResourceStringTable>();
    table->Set(41568, u"pga-b.bin");
    table->Set(41569, u"fw-b.bin");
    SetResourceStringTable(table);
    CCameraPC camera(nullptr, &m_windows, &m_clock);
    SetResourceStringTable(previous);
    EXPECT_EQ(camera.GetPgaFileName(), "pga-b.bin");
    EXPECT_EQ(camera.GetFirmwareFileName(), "fw-b.bin");
    WriteBytes(m_folder / "Firmware" / "fwcode.bin", 100);
    WriteBytes(m_folder / "Firmware" / "pgacode.bin", 100);
    WriteBytes(m_folder / "Firmware" / "fw-b.bin", 300);
    WriteBytes(m_folder / "Firmware" / "pga-b.bin", 200);
    std::uint8_t* code = nullptr;
    std::uint8_t* logic = nullptr;
    std::uint32_t codeLength = 0;
    std::uint32_t logicLength = 0;
    EXPECT_TRUE(camera.LoadFirmwareImages(code, codeLength, logic, logicLength, 0));
    EXPECT_EQ(codeLength, 300u);
    EXPECT_EQ(logicLength, 200u);
}

TEST_F(DesktopCaptureTest, ShotFilesAreBigEndianAndTheDateIsCalendarTime) {
    {
        std::ofstream out(m_folder / "shot.raw", std::ios::binary);
        out << '\x12' << '\x34' << '\xAB' << '\xCD';
    }
    std::uint16_t samples[2] = {};
    EXPECT_TRUE(CCameraPC::ReadShotFile((m_folder / "shot.raw").string(), samples, 2));
    EXPECT_EQ(samples[0], 0x1234);
    EXPECT_EQ(samples[1], 0xABCD);
    EXPECT_FALSE(CCameraPC::ReadShotFile((m_folder / "shot.raw").string(), samples, 3)); // short
    EXPECT_FALSE(CCameraPC::ReadShotFile((m_folder / "none.raw").string(), samples, 1));

    CCameraPC camera(nullptr, nullptr, &m_clock);
    std::int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    camera.GetDateTime(year, month, day, hour, minute, second);
    EXPECT_GE(year, 2020);
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_EQ(camera.GetSoftwareName(), "");
    // Host shooting on a camera without a back sends nothing and does not fail.
    camera.StartHostShooting();
    camera.StopHostShooting();
}

// Offline, a single shot is the test shot the user chooses, loaded into the frame's raw plane;
// when none is loaded (none chosen, a missing or short file) the capture says so (-7, "The
// test shot could not be loaded.") and the frame keeps what it held.
TEST_F(DesktopCaptureTest, AnOfflineShotIsTheTestShotTheUserChooses) {
    CCameraPreferences preferences;
    preferences.fOfflineMode = 1;
    SetCameraPreferences(&preferences);
    const fs::path good = m_folder / "test shot.raw";
    {
        std::ofstream out(good, std::ios::binary);
        for (std::size_t i = 0; i < CCameraPC::kShotFileSamples; ++i)
            out << '\x12' << '\x34';
    }
    WriteBytes(m_folder / "short.raw", 2 * CCameraPC::kShotFileSamples - 2);
    struct SCase {
        const char* what;
        std::string path;
        int status;
        CCamera::SCaptureMessage message;
    };
    const SCase cases[] = {
        {"none chosen", "", -7, {1, 36}},
        {"a missing file", (m_folder / "none.raw").string(), -7, {1, 36}},
        {"a short file", (m_folder / "short.raw").string(), -7, {1, 36}},
        {"a test shot", good.string(), 0, {1, 21}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CCameraPC camera(nullptr, &m_windows, &m_clock);
        ASSERT_TRUE(camera.SetSensorType(2, 0, false));
        camera.SetCameraBodyCode(1);
        std::int32_t rowLength = 0;
        std::uint16_t* raw = camera.GetCaptureFrame()->GetBufferInfo(CCaptureFrame::eRawFrame, rowLength);
        ASSERT_NE(raw, nullptr);
        raw[0] = 0x0777;
        m_windows.chosen = c.path;
        m_windows.choices = 0;
        CFileSpec target(u"Shot 0001.ruv");
        CProgress progress;
        EXPECT_EQ(camera.Capture(0, &target, &progress), c.status);
        EXPECT_EQ(camera.GetLastCaptureMessage(), c.message);
        EXPECT_EQ(m_windows.choices, 1);
        EXPECT_EQ(raw[0], c.status == 0 ? 0x1234 : 0x0777);
    }
    SetCameraPreferences(nullptr);
}

TEST_F(DesktopCaptureTest, VectorRoutinesAreInstalledOnceForAllCameras) {
    CCameraPC first(nullptr, nullptr, &m_clock);
    CVectorMethods* installed = GetVectorMethods();
    ASSERT_NE(installed, nullptr);
    CCameraPC second(nullptr, nullptr, &m_clock);
    EXPECT_EQ(GetVectorMethods(), installed);
}

TEST_F(DesktopCaptureTest, FlowBufferOffscreenEditorAndWorkerCaptures) {
    CCaptureFlowPC flow(nullptr, nullptr, &m_windows);
    EXPECT_EQ(flow.GetRGB16BufferCapacity(), 3072 * 2048);
    EXPECT_NE(flow.GetRGB16Buffer(), nullptr);
    EXPECT_EQ(flow.GetBufferWidth(), 3072);
    EXPECT_EQ(flow.GetLineBytes(), 4000);
    EXPECT_EQ(flow.GetLineCount(), 700);
    EXPECT_TRUE(flow.LaunchExternalEditor(CFileSpec(), 0));
    EXPECT_TRUE(m_windows.opened.empty());
    CFileSpec picture("Shot 001.ruv");
    picture.SetPath(m_folder.string());
    EXPECT_FALSE(flow.LaunchExternalEditor(picture, 1));
    EXPECT_EQ(m_windows.opened, (std::vector<std::string>{picture.GetFullPath()}));
    flow.SetWindowTitle("Shot 001");
    EXPECT_EQ(m_windows.title, "Shot 001");

    std::unique_ptr<CActiveCapture> capture(flow.CreateActiveCapture(nullptr, picture, 1, true));
    EXPECT_NE(dynamic_cast<CActiveCapturePC*>(capture.get()), nullptr);

    // Without windows nothing is asked of them.
    CCaptureFlowPC bare(nullptr, nullptr, nullptr);
    EXPECT_EQ(bare.GetLineBytes(), 0);
    bare.ShowTaskWindow(true);
}

TEST_F(DesktopCaptureTest, ThePreviewScaleStartsFromTheCameraAndTheCameraTakesTheDescriptionsMode) {
    // Without a camera: factor 4 on a 900 x 900 preview, and the burn-out mask of the picture.
    {
        CCaptureFlowPC flow(nullptr, nullptr, nullptr);
        EXPECT_EQ(flow.GetPreviewFactor(), 4);
        EXPECT_EQ(flow.GetPreviewWidth(), 225);
        EXPECT_EQ(flow.GetPreviewHeight(), 225);
        ASSERT_NE(flow.GetBurnOutBitmap(), nullptr);
        EXPECT_EQ(flow.GetBurnOutBitmap()->GetWidth(), 8160);
        EXPECT_EQ(flow.GetBurnOutBitmap()->GetHeight(), 11000);
    }

    // A camera's picture size as the back has it, unturned, with factor 6 above 3600 pixels;
    // the camera bins its shots' previews into the flow from the start.
    CCameraPC camera(nullptr, nullptr, &m_clock);
    ASSERT_TRUE(camera.SetSensorType(3, 0, false));
    std::int32_t width = 0, height = 0;
    camera.GetImageSize(width, height, false);
    ASSERT_GT(width, 3600);
    CImageDataPC data;
    CImageDescription description;
    data.SetDescription(&description);
    {
        CCaptureFlowPC flow(&data, &camera, nullptr);
        EXPECT_EQ(flow.GetPreviewFactor(), 6);
        EXPECT_EQ(flow.GetPreviewWidth(), width / 6);
        EXPECT_EQ(flow.GetPreviewHeight(), height / 6);
        EXPECT_EQ(camera.GetPreviewSink(), static_cast<ICameraPreviewSink*>(&flow));
        EXPECT_EQ(camera.GetPreviewStep(), 6);

        // The camera adopts the description's capture mode before the scale is taken again.
        description.m_captureType = 2;
        flow.UpdateCameraPreviewScale();
        EXPECT_EQ(camera.GetCaptureMode(), 2);
        description.m_captureType = 0;
        flow.UpdateCameraPreviewScale();
        EXPECT_EQ(camera.GetCaptureMode(), 0);
    }
    // A flow that is gone leaves the camera no sink.
    EXPECT_EQ(camera.GetPreviewSink(), nullptr);
    data.SetDescription(nullptr);
}

TEST_F(DesktopCaptureTest, AFlowWithACameraLendsTheImageDataAPixelCorrectionThatStaysOffUntilAShot) {
    // Without a camera the flow makes none, and the image data is left with none.
    CImageDataPC data;
    CCameraPixelCorrection stale(3, 0);
    data.SetCameraPixelCorrection(&stale);
    {
        CCaptureFlowPC flow(&data, nullptr, nullptr);
        EXPECT_EQ(flow.GetPixelCorrection(), nullptr);
        EXPECT_EQ(data.GetCameraPixelCorrection(), nullptr);
        EXPECT_EQ(flow.GetColorTempConversion(), nullptr);
    }

    // With a camera: sensor 4, switched off, and the image data's; a flow that goes takes it
    // back out of the image data.
    CCameraPC camera(nullptr, nullptr, &m_clock);
    {
        CCaptureFlowPC flow(&data, &camera, nullptr);
        CCameraPixelCorrection* correction = flow.GetPixelCorrection();
        ASSERT_NE(correction, nullptr);
        EXPECT_EQ(data.GetCameraPixelCorrection(), correction);
        EXPECT_EQ(correction->GetSensorType(), 4);
        EXPECT_EQ(correction->GetColorVariant(), 0);
        EXPECT_EQ(correction->GetFlag(), 0);
        EXPECT_NE(flow.GetColorTempConversion(), nullptr);
        EXPECT_EQ(flow.GetColorTempConversion(), correction->GetTempConversion());
        // Switched off, it passes the pixels on unchanged (no gains, no shift).
        const std::uint16_t pixel[3] = {40000, 1234, 7};
        std::uint16_t out[3] = {};
        correction->SetGains(2.0, 2.0, 2.0);
        correction->Apply(pixel, out, 1);
        EXPECT_EQ(out[0], 40000);
        EXPECT_EQ(out[1], 1234);
        EXPECT_EQ(out[2], 7);
    }
    EXPECT_EQ(data.GetCameraPixelCorrection(), nullptr);
}

TEST_F(DesktopCaptureTest, AnExportsRecordedColourModelIsTheCapturesIdentity) {
    SetStreamFactory(new CStreamFactoryPC);
    // Raw files as a shot and a scan leave them, read back through the file reader.
    auto write = [&](const std::string& name, int kind, int identity) {
        CFileSpec spec(name);
        spec.SetPath(m_folder.string());
        CRawImageFile file(spec);
        EXPECT_TRUE(testing_support::BeginSmallRawFile(file));
        CSourceInfo source;
        source.SetKind(kind);
        if (identity >= 0) {
            source.CreateCaptureInfo();
            source.GetCaptureInfo()->m_identity3 = static_cast<std::int16_t>(identity);
        }
        EXPECT_EQ(file.WriteSourceInfo(&source), 0);
        EXPECT_EQ(file.Save(), 0);
        EXPECT_EQ(file.Close(), 0);
        return spec;
    };
    struct Case {
        const char* name;
        int kind;
        int identity;
        std::int32_t model;
    } const cases[] = {
        {"Shot 001.ruv", 1, 3, 3},  // a capture: its record's identity
        {"Shot 002.ruv", 1, 0, 0},
        {"Scan 001.ruv", 0, 2, 5},  // a scan records none
    };
    CCaptureExportCamera exportCamera(nullptr, nullptr);
    for (const Case& c : cases) {
        const CFileSpec spec = write(c.name, c.kind, c.identity);
        CRawImageFile raw(spec);
        EXPECT_EQ(exportCamera.GetCaptureColorModel(&raw), c.model) << c.name;
    }
    EXPECT_EQ(exportCamera.GetCaptureColorModel(nullptr), 5);
    SetStreamFactory(nullptr);
}

TEST_F(DesktopCaptureTest, RenamingTheCurrentFile) {
    CCaptureFlowPC flow(nullptr, nullptr, nullptr);
    CFileSpec current("Shot 001.ruv");
    current.SetPath(m_folder.string());
    std::ofstream(current.GetFullPath()) << "shot";
    flow.SetCurrentFile(current);

    std::string other = current.GetFullPath();
    other.replace(other.size() - 12, 4, "SHOT");
    EXPECT_EQ(flow.RenameCurrentFile(other), 0);
    EXPECT_EQ(flow.RenameCurrentFile(""), 0);
    EXPECT_TRUE(fs::exists(current.GetFullPath()));
    EXPECT_EQ(flow.GetCurrentFile().GetName(), "Shot 001.ruv");

    const std::string renamed = (m_folder / "Portrait.ruv").string();
    EXPECT_EQ(flow.RenameCurrentFile(renamed), 0);
    EXPECT_TRUE(fs::exists(renamed));
    EXPECT_EQ(flow.GetCurrentFile().GetName(), "Portrait.ruv");
    EXPECT_EQ(flow.GetCurrentFile().GetFullPath(), renamed);

    CHeadlessMessageBoxPresenter boxes;
    SetMessageBoxPresenter(&boxes);
    EXPECT_EQ(flow.RenameCurrentFile((m_folder / "missing" / "x.ruv").string()), ENOENT);
    EXPECT_EQ(flow.GetCurrentFile().GetName(), "Portrait.ruv");
    // A file of the new name is never replaced: both stay as they were, and the error is shown.
    const std::string taken = (m_folder / "Taken.ruv").string();
    std::ofstream(taken) << "other shot";
    EXPECT_EQ(flow.RenameCurrentFile(taken), EEXIST);
    EXPECT_EQ(flow.GetCurrentFile().GetName(), "Portrait.ruv");
    std::ifstream kept(taken);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "other shot");
    EXPECT_TRUE(fs::exists(renamed));
    const std::vector<CMessageBoxRequest> shown = boxes.TakeShown();
    SetMessageBoxPresenter(nullptr);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].m_text, FormatSystemError(EEXIST));
}

// An export that stores its setting into a source file (what the export server asks when its
// task is done) writes the setting (through the image list's object of the file, whose
// records read the setting afterwards), and the preview shows the settings anew only when
// asked to refresh and the image list's current file is the flow's open file.
TEST_F(DesktopCaptureTest, AStoredExportSettingRefreshesThePreviewOfTheListsCurrentFile) {
    struct Case {
        int listCurrent; // index in the list, -1 none
        const char* open;
        bool refresh;
        int invalidations;
    } cases[] = {
        {0, "a.ruv", true, 1},
        {0, "a.ruv", false, 0},
        {1, "a.ruv", true, 0}, // the list shows another file than the flow
        {-1, "a.ruv", true, 0},
        {1, "b.ruv", true, 1}, // the file written need not be the one shown
        {0, "", true, 0},
    };
    SetStreamFactory(new CStreamFactoryPC);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.listCurrent) + " " + c.open + (c.refresh ? " refresh" : ""));
        CImageCorrection correction;
        CImageDescription description;
        CImageDataPC data;
        data.SetCorrection(&correction);
        data.SetDescription(&description);
        const fs::path folder = m_folder / std::to_string(&c - cases);
        fs::create_directories(folder);
        CFolderThumbnailHandler list(folder);
        for (const char* name : {"a.ruv", "b.ruv"}) {
            CRawImageFile file(list.In(name));
            ASSERT_TRUE(testing_support::BeginSmallRawFile(file));
            ASSERT_EQ(file.Save(), 0);
            ASSERT_EQ(file.Close(), 0);
            list.AddImage(new CRawImageFile(list.In(name)));
        }
        list.SetCurrentIndex(static_cast<std::int16_t>(c.listCurrent));
        {
            CCaptureFlowPC flow(&data, nullptr, &m_windows);
            flow.SetThumbnailHandler(&list);
            flow.SetCurrentFile(*c.open ? list.In(c.open) : CFileSpec());
            m_windows.previewInvalidations = 0;
            CRawImageFile* listed = list.FindImage(list.In("a.ruv"), true);
            ASSERT_NE(listed, nullptr);
            ASSERT_EQ(listed->LoadMetadata(), 0);
            ASSERT_EQ(listed->GetSettingCount(), 0);
            CExportCaptureFlow& exports = flow;
            exports.WriteSettingToFile(&correction, &description, list.In("a.ruv"), "Export.tif", c.refresh);
            EXPECT_EQ(m_windows.previewInvalidations, c.invalidations);
            ASSERT_EQ(listed->GetSettingCount(), 1);
            EXPECT_EQ(listed->GetCurrentSetting()->GetName(), "Export");
            flow.SetThumbnailHandler(nullptr);
        }
        CRawImageFile back(list.In("a.ruv"));
        ASSERT_EQ(back.Open(true), 0);
        ASSERT_EQ(back.GetSettingCount(), 1);
        EXPECT_EQ(back.GetSetting(0)->GetName(), "Export");
        back.Close();
        data.SetCorrection(nullptr);
        data.SetDescription(nullptr);
    }
    SetStreamFactory(nullptr);
}

// The preview window's callbacks: the camera's preview rows of a shot go on to the window
// unchanged, the end of the picture too, and a file to show is handed to the window; without
// a window (callbacks cleared) nothing goes anywhere.
TEST_F(DesktopCaptureTest, TheCameraRowsAndAFileToShowReachThePreviewWindow) {
    struct SSeen {
        std::vector<std::vector<int>> chunks;
        std::vector<std::string> files;
    } seen;
    auto lines = [](int first, int count, int width, const std::uint16_t* rows, void* user) {
        auto* s = static_cast<SSeen*>(user);
        s->chunks.push_back({first, count, width, rows != nullptr ? rows[0] : -1,
                             rows != nullptr ? rows[count * width * 3 - 1] : -1});
    };
    auto file = [](const CFileSpec& spec, void* user) { static_cast<SSeen*>(user)->files.push_back(spec.GetName()); };

    CCaptureFlowPC flow(nullptr, nullptr, &m_windows);
    flow.ShowFileInPreview(CFileSpec("Shot 001.ruv"));
    ICameraPreviewSink& sink = flow;
    std::vector<std::uint16_t> rows(3 * 4 * 3);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<std::uint16_t>(i + 1);
    sink.OnPreviewRows(0, 3, 4, rows.data());
    EXPECT_TRUE(seen.chunks.empty()) << "rows reached a window before one was installed";

    flow.SetPreviewWindowCallbacks(lines, file, &seen);
    sink.OnPreviewRows(0, 3, 4, rows.data());
    sink.OnPreviewRows(3, 0, 4, nullptr);
    EXPECT_EQ(seen.chunks, (std::vector<std::vector<int>>{{0, 3, 4, 1, 36}, {3, 0, 4, -1, -1}}));

    // The base flow decides when a file is shown (its switch tests); the desktop flow hands it on.
    flow.ShowFileInPreview(CFileSpec("Shot 002.ruv"));
    EXPECT_EQ(seen.files, std::vector<std::string>{"Shot 002.ruv"});

    flow.SetPreviewWindowCallbacks(nullptr, nullptr, nullptr);
    sink.OnPreviewRows(0, 3, 4, rows.data());
    flow.ShowFileInPreview(CFileSpec("Shot 003.ruv"));
    EXPECT_EQ(seen.chunks.size(), 2u);
    EXPECT_EQ(seen.files.size(), 1u);
}

// The device list's entry of a type-7 back: attaching its transport switches the back to
// shooting to the host, in the second mode while the camera shoots to the host for remote
// capture (shooting target 1), else in the first; releasing the entry switches it off, leaves
// the camera to be prepared again (its state flags cleared) and closes the image browser.
class HostShootingTest : public CameraFixture {};

TEST_F(HostShootingTest, TheDeviceEntrySwitchesTheBackToTheHostInTheCamerasMode) {
    for (const int target : {0, 1}) {
        SCOPED_TRACE(target);
        m_back->LoadFamily(7);
        CRecordingWindows windows;
        CCameraPC camera(nullptr, &windows, &m_clock);
        camera.GetHW()->SetClock(&m_clock);
        camera.GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        camera.SetShootingTarget(target);
        auto* transport = new CRecordingTransport(m_bus);
        transport->SetDeviceID(CDeviceID(0, 1));
        CDevice device(nullptr, &camera, transport, CFileSpec(), kDeviceTypeCamera);
        const std::size_t before = m_back->CommandsWithOpcode(0xD1).size();
        device.AttachInterface();
        const std::vector<SSimCommand> switches = m_back->CommandsWithOpcode(0xD1);
        ASSERT_GT(switches.size(), before);
        EXPECT_EQ(switches.back().cdb[3], target == 1 ? 2 : 1) << "the target the back shoots to";
        EXPECT_EQ(camera.GetHW()->GetShootingTarget(), target == 1 ? 2 : 1);

        camera.SetStateFlags(0x93);
        device.Release();
        EXPECT_EQ(camera.GetStateFlags(), 0u);
        EXPECT_EQ(windows.browserCloses, 1);
    }
}

// The first update of a back attached through its device entry ends its firmware phase by
// announcing the card directory: the desktop camera opens the image browser on the back's
// card, once per connection.
TEST_F(HostShootingTest, TheFirstUpdateOfAnAttachedBackOpensTheBrowserOnItsCard) {
    m_back->LoadFamily(7);
    UsePreferences(true);
    CRecordingWindows windows;
    CCameraPC camera(nullptr, &windows, &m_clock);
    camera.GetHW()->SetClock(&m_clock);
    camera.GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
    auto* transport = new CRecordingTransport(m_bus);
    transport->SetDeviceID(CDeviceID(0, 1));
    CDevice device(nullptr, &camera, transport, CFileSpec(), kDeviceTypeCamera);
    device.AttachInterface();
    ASSERT_NE(camera.GetHW()->GetImageDirectory(), nullptr);
    EXPECT_TRUE(windows.browserOpens.empty());
    UpdateBackAfterConnect(camera, nullptr);
    EXPECT_EQ(windows.browserOpens, std::vector<bool>{true});
    UpdateBackAfterConnect(camera, nullptr);
    EXPECT_EQ(windows.browserOpens, std::vector<bool>{true}) << "announced again";
    device.Release();
}

} // namespace desktop_capture_test
