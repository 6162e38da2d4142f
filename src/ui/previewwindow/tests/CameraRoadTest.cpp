// The camera road of the program: the preview window's hardware start over a simulated camera
// back installs the application's camera capture flow, linked to the image browser's folder
// list; a shot taken through the window's capture command lands as a raw file in the capture
// folder and is listed by the browser; the heartbeat's folder poll follows files that come
// and go; the clones folder and the camera flag of the flow.
#include <gtest/gtest.h>

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QImage>
#include <QMenuBar>

#include "camera/capture/CameraPC.h"
#include "pipeline/CameraPixelCorrection.h"
#include "camera/capture/CameraPreviewSink.h"
#include "camera/capture/CaptureDevelopment.h"
#include "camera/capture/CaptureExportLinks.h"
#include "camera/capture/ThumbnailHandler.h"
#include "camera/commands/CameraHW.h"
#include "core/Mutex.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "core/XRect.h"
#include "devices/Device.h"
#include "imagefiles/K40RecordLayout.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "kernels/BitMap32Buffer.h"
#include "pipeline/ImageBuffer.h"
#include "pipeline/ImageDataPC.h"
#include "pipeline/RawColorCorrection.h"
#include "platform/StringConversions.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/RawCropDevelopment.h"
#include "scanner/Scanner.h"
#include "settings/CameraPreferences.h"
#include "settings/ScanRuvoPreferences.h"
#include "tasks/Task.h"
#include "tasks/TaskManager.h"
#include "testing/ManualClock.h"
#include "testing/SimulatedCameraBack.h"
#include "testing/SmallRawFile.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PrefsDevices.h"
#include "ui/frame/PrefsWindowLink.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/browser/BrowserHelpers.h"
#include "ui/browser/BrowserPreviewLink.h"
#include "ui/browser/BrowserWindowFactory.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconWindow.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/SetupUndoCommands.h"
#include "ui/kit/CommandTarget.h"
#include "ui/kit/ProgressPC.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCameraInterface.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "testing/TiffShape.h"
#include "ui/previewwindow/PreviewNeutralHost.h"
#include "ui/previewwindow/PreviewWindowControls.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"
#include "ui/previewwindow/tests/SteppedCameraParts.h"
#include "ui/tasks/TaskListView.h"
#include "ui/tasks/TaskWindow.h"

namespace camera_road_test {

namespace fs = std::filesystem;

constexpr std::uint32_t kShotFileId = 7;
constexpr std::uint32_t kShotPictureSize = 34187264;
constexpr std::uint16_t kShotWidth = 4134;
constexpr std::uint16_t kShotHeight = 4128;
const CDeviceID kBackAddress(0, 1);

using CCameraRoadParts = CSteppedCameraParts;

// The shot header of the back's buffer 0: a 4134 x 4128 picture.
std::vector<std::uint8_t> ShotHeader() {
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

// The picture of the shot on the back's card, big-endian samples: the dark level outside the
// shot's active area (left 37, top 28, 4080 x 4080 for this sensor), inside it a bright left
// half and a dim right half that far above the dark level. The back's correction takes its
// dark level from the rows above the active area and follows it down the trailing dark
// columns, so a picture without them develops as black.
constexpr std::uint16_t kShotDark = 1000;
constexpr std::uint16_t kShotBright = 8000;
constexpr std::uint16_t kShotDim = 2000;
constexpr std::uint32_t kShotActiveLeft = 37;
constexpr std::uint32_t kShotActiveTop = 28;
constexpr std::uint32_t kShotActiveSide = 4080;
std::vector<std::uint8_t> ShotPicture() {
    std::vector<std::uint8_t> picture((std::uint32_t{kShotWidth} * kShotHeight * 2 + 2047) / 2048 * 2048);
    for (std::uint32_t y = 0; y < kShotHeight; ++y)
        for (std::uint32_t x = 0; x < kShotWidth; ++x) {
            std::uint16_t value = kShotDark;
            if (y >= kShotActiveTop && y < kShotActiveTop + kShotActiveSide && x >= kShotActiveLeft &&
                x < kShotActiveLeft + kShotActiveSide)
                value = static_cast<std::uint16_t>(
                    kShotDark + (x < kShotActiveLeft + kShotActiveSide / 2 ? kShotBright : kShotDim));
            const std::size_t at = 2 * (std::size_t{y} * kShotWidth + x);
            picture[at] = static_cast<std::uint8_t>(value >> 8);
            picture[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
        }
    return picture;
}

class CameraRoadTest : public testing::Test {
protected:
    void SetUp() override {
        SetStreamFactory(new CStreamFactoryPC);
        m_folder = fs::temp_directory_path() /
                   ("vantrel-camera-road-" + std::to_string(::getpid()) + "-" +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "capture");
        m_rig.m_data.AllocatePreviewBuffer();
        m_rig.Preferences().SetCameraType(3);
        m_rig.Preferences().GetScanRuvoPreferences()->SetFileName(std::string("Shot"));
        m_rig.Preferences().SetSelectedDevice(kBackAddress.bus, kBackAddress.unit, 0);
    }
    void TearDown() override {
        m_window.reset();
        m_rig.m_app.DestroyToolWindows();
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    // A type-3 back (firmware 140) with one shot held, at the preferred address.
    void AttachBack() {
        m_back = std::make_shared<CSimulatedCameraBack>(&m_parts().m_clock);
        m_back->LoadFamily(3, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 140);
        m_back->SetMemory3(4096, 0, kShotPictureSize, {{1, 1234567, kShotFileId}});
        m_back->SetShotId(kShotFileId);
        m_back->SetStatusTimeline({{0, 1, 3, 0}});
        m_back->Buffer(0) = ShotHeader();
        m_parts().m_bus->Attach(kBackAddress, m_back);
    }
    // The back as a shot finds it: a type-3 sensor, body 127, single shots, its state ready.
    bool ReadyForAShot(CSteppedCamera* camera) {
        if (!camera->SetSensorType(3, 0, false))
            return false;
        camera->SetCameraBodyCode(127);
        camera->SetCaptureMode(0);
        camera->SetStateFlags(camera->GetStateFlags() | 0x10);
        // A first start lists live video first: the person picks single shot.
        if (m_window)
            ChooseSingleShot(*m_window);
        return true;
    }
    // The back attached, the image browser made and the window started: the window's camera.
    CSteppedCamera* StartWithBrowser() {
        AttachBack();
        if (!MakeBrowser())
            return nullptr;
        Start();
        return m_parts().m_desktopCamera;
    }
    // A shot of the back's held picture, taken through the capture command.
    bool TakeAShot(CSteppedCamera* camera) {
        if (!ReadyForAShot(camera))
            return false;
        m_back->SetCardFile(camera->GetHW()->GetSerialNumber(), kShotFileId, ShotPicture());
        m_window->RunCommand(2024);
        return true;
    }
    // The first shot's file in the capture folder.
    CFileSpec FirstShot() const {
        CFileSpec shot;
        shot.SetPath(CaptureFolder());
        shot.SetName("Shot 001.ruv");
        return shot;
    }
    // The image browser as start-up makes it, showing the capture folder.
    CIconViewer* MakeBrowser() {
        InstallBrowserToolWindowFactory(m_rig.m_app);
        m_rig.m_app.CreateIconViewerWindow(m_rig.m_app.EnsureToolManager(), nullptr);
        auto* browser = dynamic_cast<CIconWindow*>(m_rig.m_app.GetBrowserWindow(false));
        if (!browser)
            return nullptr;
        browser->GetViewer()->ShowFolder(CaptureFolder());
        return browser->GetViewer();
    }
    void Start() {
        m_window = m_rig.MakeWindow();
        CDeviceSearchScope startUp;
        m_window->InitializeHardware();
    }
    // A small raw scan file of the capture folder, as a scan leaves it.
    void WriteScan(const std::string& name) {
        CFileSpec spec;
        spec.SetPath(CaptureFolder());
        spec.SetName(name);
        CRawImageFile file(spec);
        ASSERT_TRUE(testing_support::BeginSmallRawFile(file));
        CSourceInfo source;
        source.SetKind(2);
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
    }
    // A raw scan file of 16 x 8 RGB pixels at 254 dpi, each sample telling its place.
    CFileSpec WriteScanPixels(const std::string& name) {
        CFileSpec spec;
        spec.SetPath(CaptureFolder());
        spec.SetName(name);
        CRawImageFile file(spec);
        file.SetWidth(16);
        file.SetHeight(8);
        EXPECT_EQ(file.Open(false), 0);
        std::vector<std::uint16_t> lines(16 * 8 * 3);
        for (std::size_t i = 0; i < lines.size(); ++i)
            lines[i] = static_cast<std::uint16_t>(1000 + i * 97);
        EXPECT_EQ(file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size() * 2), true), 0);
        CSourceInfo source;
        source.SetKind(0);
        source.SetResolution(254);
        EXPECT_EQ(file.WriteSourceInfo(&source), 0);
        EXPECT_EQ(file.Save(), 0);
        EXPECT_EQ(file.Close(), 0);
        return spec;
    }
    // Polls the flow's tasks (and the window's posted messages) until the task has ended.
    CTask* WaitForEnd(CAppCaptureFlow* flow, std::uint32_t id) { return WaitForTaskEnd(*flow, id); }
    std::string CaptureFolder() const { return (m_folder / "capture").string() + "/"; }
    CCameraRoadParts& m_parts() { return m_partsHolder; }
    CThumbnailHandler* BrowserList(CIconViewer* viewer) { return viewer ? viewer->GetCaptureFolderList() : nullptr; }
    std::vector<std::string> ListedNames(CThumbnailHandler* list) {
        std::vector<std::string> names;
        for (std::int16_t i = 0; list && i < list->GetCount(true); ++i)
            names.push_back(list->GetImage(i, true)->GetFileSpec().GetName());
        return names;
    }

    // The rig's own parts are replaced by the camera road's (the last made is installed).
    CWindowRig m_rig;
    CCameraRoadParts m_partsHolder;
    std::shared_ptr<CSimulatedCameraBack> m_back;
    std::unique_ptr<CPreviewWindow> m_window;
    fs::path m_folder;
};

TEST_F(CameraRoadTest, AShotOfTheCaptureCommandIsARawFileTheBrowserLists) {
    AttachBack();
    CIconViewer* viewer = MakeBrowser();
    ASSERT_NE(viewer, nullptr);
    Start();

    // The hardware start selected the back and installed the flow over its camera, linked to
    // the browser's folder list in both directions.
    CSteppedCamera* camera = m_parts().m_desktopCamera;
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(m_window->GetCurrentDeviceType(), kDeviceTypeCamera);
    EXPECT_TRUE(m_window->IsCameraDeviceSelected());
    CAppCaptureFlow* flow = m_rig.m_app.GetCameraCaptureFlow();
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow, m_window->GetInstalledCaptureFlow());
    EXPECT_EQ(flow->GetCamera(), camera);
    EXPECT_TRUE(flow->GetCameraFlag());
    CThumbnailHandler* list = BrowserList(viewer);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(flow->GetThumbnailHandler(), list);
    EXPECT_EQ(list->GetFlow(), flow);
    // The folder's list reads files: without the camera its browser is no card browser.
    EXPECT_EQ(list->GetCamera(), nullptr);
    EXPECT_EQ(flow->GetCaptureFolder().GetPath(), CaptureFolder());
    EXPECT_EQ(m_window->GetCaptureFlow(), static_cast<ICaptureFlowLink*>(flow));

    // The back as the shot finds it: sensor, body and mode, and the picture on its card.
    ASSERT_TRUE(ReadyForAShot(camera));
    std::vector<std::uint8_t> picture((std::uint32_t{kShotWidth} * kShotHeight * 2 + 2047) / 2048 * 2048);
    for (std::size_t i = 0; i < picture.size(); i += 2) {
        picture[i] = 0x20;
        picture[i + 1] = 0x00;
    }
    m_back->SetCardFile(camera->GetHW()->GetSerialNumber(), kShotFileId, std::move(picture));

    // The preview window reaches the browser through the program's link.
    CBrowserPreviewLink browserLink(m_rig.m_app);
    m_window->SetImageBrowser(&browserLink);
    m_window->GetPreviewCaptureFlow()->SetCurrentSettingIndex(-1);

    m_window->RunCommand(2024);

    const fs::path shot = m_folder / "capture" / "Shot 001.ruv";
    ASSERT_TRUE(fs::exists(shot)) << "the capture command left no raw file in the capture folder";
    // The browser selects the shot alone and makes it its current image.
    IIconViewerList* shown = viewer->GetThumbnailHandler();
    ASSERT_NE(shown, nullptr);
    const int shotIndex = shown->FindImageIndex(flow->GetCurrentFileSpec());
    ASSERT_GE(shotIndex, 0);
    for (int i = 0; i < shown->GetImageCount(); ++i)
        EXPECT_EQ(shown->IsSelected(i), i == shotIndex) << i;
    EXPECT_EQ(viewer->GetCurrentImage().GetName(), "Shot 001.ruv");
    EXPECT_EQ(m_window->GetPreviewCaptureFlow()->GetCurrentSettingIndex(), 0);
    m_window->SetImageBrowser(nullptr);
    EXPECT_EQ(ListedNames(list), std::vector<std::string>{"Shot 001.ruv"});
    EXPECT_GE(list->FindImageIndex(flow->GetCurrentFileSpec(), false), 0) << "the shot is a shown entry";
    EXPECT_GE(viewer->FindFileIndex(shot.string()), 0) << "the browser's view does not hold the shot";
    EXPECT_EQ(flow->GetCurrentFileSpec().GetName(), "Shot 001.ruv");
    // The file is a TIFF-based raw file a reader outside the program opens.
    TIFF* tiff = TIFFOpen(shot.string().c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t width = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFClose(tiff);
    EXPECT_EQ(static_cast<int>(width), flow->GetPreviewWidth());
    EXPECT_EQ(m_window->m_nImaging.load(), 0);

    // With the shot open, the heartbeat polls the capture folder: a raw file copied in by
    // hand joins the browser's list.
    fs::copy_file(shot, m_folder / "capture" / "Shot 007.ruv");
    m_window->OnHeartbeat();
    EXPECT_EQ(ListedNames(list), (std::vector<std::string>{"Shot 001.ruv", "Shot 007.ruv"}));
}

// The hardware start brings the back it found into use before the capture flow first polls
// it: the firmware phase is done and the card directory announced once the capture flow is
// there to list the card; the calibration phase follows on the flow's poll, and a second
// poll runs neither phase again.
TEST_F(CameraRoadTest, TheHardwareStartRunsTheFoundBacksFirmwarePhaseAndThePollItsCalibration) {
    int announced = 0;
    bool flowThere = false;
    m_parts().m_onCardDirectory = [&] {
        ++announced;
        flowThere = m_rig.m_app.GetCameraCaptureFlow() != nullptr;
    };
    CSteppedCamera* camera = StartWithBrowser();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(m_window->IsCameraDeviceSelected());
    EXPECT_EQ(camera->GetBackUpdateFlags() & 0x83, 0x81);
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(flowThere);
    CAppCaptureFlow* flow = m_rig.m_app.GetCameraCaptureFlow();
    ASSERT_NE(flow, nullptr);
    flow->PollCamera();
    EXPECT_EQ(camera->GetBackUpdateFlags() & 0x83, 0x83);
    flow->PollCamera();
    EXPECT_EQ(announced, 1);
    m_parts().m_onCardDirectory = nullptr;
}

// A shot hands the capture type of the description to the flow as its size mode before the
// shot, so that the flow keeps the type the person chose, and the window records it after:
// after a sixteen-shot picture a single shot drops the crop and sizes the output as one.
TEST_F(CameraRoadTest, AShotTakesItsSizeModeFromTheDescriptionIntoTheFlowAndTheWindow) {
    CSteppedCamera* camera = StartWithBrowser();
    ASSERT_NE(camera, nullptr);
    CAppCaptureFlow* flow = m_rig.m_app.GetCameraCaptureFlow();
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(ReadyForAShot(camera));
    CImageDescription* d = m_window->GetImageData()->GetDescription();
    ASSERT_EQ(d->m_captureType, 0u);
    m_window->SetCaptureSizeMode(2);
    ASSERT_EQ(flow->GetCaptureMode(), 2);
    d->m_cropLeft = d->m_cropTop = 1.0f;
    d->m_cropRight = d->m_cropBottom = 3.0f;
    m_back->SetCardFile(camera->GetHW()->GetSerialNumber(), kShotFileId, ShotPicture());
    m_window->RunCommand(2024);
    ASSERT_TRUE(fs::exists(m_folder / "capture" / "Shot 001.ruv"));
    EXPECT_EQ(d->m_captureType, 0u) << "the shot took the flow's old mode over the chosen one";
    EXPECT_EQ(flow->GetCaptureMode(), 0);
    EXPECT_EQ(m_window->GetCaptureSizeMode(), 0);
    EXPECT_EQ(d->m_cropLeft, 0.0f);
    EXPECT_EQ(d->m_cropRight, 0.0f);
    EXPECT_EQ(d->m_cropTop, 0.0f);
    EXPECT_EQ(d->m_cropBottom, 0.0f);
}

// A live-video frame lands in a temporary file, which cannot be saved: the final-scan button
// stays off over it and comes on with the next named shot.
TEST_F(CameraRoadTest, TheFinalScanButtonStaysOffOverALiveVideoFrame) {
    CSteppedCamera* camera = StartWithBrowser();
    ASSERT_NE(camera, nullptr);
    CAppCaptureFlow* flow = m_rig.m_app.GetCameraCaptureFlow();
    ASSERT_NE(flow, nullptr);
    QWidget* final = m_window->GetControl(kScanFinalButton);
    ASSERT_NE(final, nullptr);
    ASSERT_TRUE(ReadyForAShot(camera));
    // The combo's live-video line, as the user picks it.
    auto* combo = qobject_cast<QComboBox*>(m_window->GetControl(kFrameFormatCombo));
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(0);
    m_window->OnFrameSelChange();
    ASSERT_TRUE(m_window->m_bLiveVideoSelected);
    m_back->SetCardFile(camera->GetHW()->GetSerialNumber(), kShotFileId, ShotPicture());
    m_window->RunCommand(2024);
    ASSERT_TRUE(m_window->GetPreview()->ShowsImage());
    ASSERT_TRUE(flow->GetCurrentFileSpec().IsTempFile()) << flow->GetCurrentFileSpec().GetFullPath();
    EXPECT_FALSE(final->isEnabled()) << "a live-video frame offered to be saved";
    combo->setCurrentIndex(1);
    m_window->OnFrameSelChange();
    ASSERT_TRUE(TakeAShot(camera));
    ASSERT_TRUE(fs::exists(m_folder / "capture" / "Shot 001.ruv"));
    EXPECT_TRUE(final->isEnabled());
}

// The capture type line picked tells the flow where its shots go: the live-video line to
// temporary files (the development mode its captures take, also for the shots it adopts
// from the capture folder), any other line to named files.
TEST_F(CameraRoadTest, ThePickedCaptureTypeLineTellsTheFlowWhetherShotsAreTemporary) {
    CSteppedCamera* camera = StartWithBrowser();
    ASSERT_NE(camera, nullptr);
    CAppCaptureFlow* flow = m_rig.m_app.GetCameraCaptureFlow();
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(ReadyForAShot(camera));
    auto* combo = qobject_cast<QComboBox*>(m_window->GetControl(kFrameFormatCombo));
    ASSERT_NE(combo, nullptr);
    ASSERT_GE(combo->count(), 2);
    for (const int line : {0, 1, 0}) {
        combo->setCurrentIndex(line);
        m_window->OnFrameSelChange();
        ASSERT_EQ(m_window->m_bLiveVideoSelected, line == 0);
        EXPECT_EQ(flow->GetTempFileMode() == 0, line == 0) << line;
    }
}

// A shot that fails leaves no title and no crop behind: the crop a camera keeps from shot to
// shot has no picture under it now.
TEST_F(CameraRoadTest, AFailedShotResetsTheTitleAndTheCrop) {
    CSteppedCamera* camera = StartWithBrowser();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(TakeAShot(camera));
    ASSERT_TRUE(fs::exists(m_folder / "capture" / "Shot 001.ruv"));
    CImageDescription* d = m_window->GetImageData()->GetDescription();
    d->m_cropLeft = d->m_cropTop = 1.0f;
    d->m_cropRight = d->m_cropBottom = 3.0f;
    m_rig.m_frame.setWindowTitle(QStringLiteral("Vantrel - before"));
    m_back->SetStatusTimeline({{0, 5, 3, 0}});
    m_window->RunCommand(2024);
    ASSERT_FALSE(fs::exists(m_folder / "capture" / "Shot 002.ruv"));
    EXPECT_NE(m_window->m_PendingStatusCode, 0);
    EXPECT_EQ(d->m_cropRight, 0.0f);
    EXPECT_EQ(d->m_cropBottom, 0.0f);
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QStringLiteral("Vantrel"));
}

TEST_F(CameraRoadTest, TheFolderPollListsRawFilesThatCameAndDropsThoseThatWent) {
    CIconViewer* viewer = MakeBrowser();
    ASSERT_NE(viewer, nullptr);
    Start();
    CAppCaptureFlow* flow = m_window->GetInstalledCaptureFlow();
    ASSERT_NE(flow, nullptr);
    CThumbnailHandler* list = BrowserList(viewer);
    ASSERT_EQ(flow->GetThumbnailHandler(), list);
    EXPECT_FALSE(m_window->PollCaptureFolder(viewer)) << "nothing came";

    // A raw scan file and files that are no raw files arrive.
    WriteScan("Scan 004.ruv");
    std::ofstream(m_folder / "capture" / "notes.txt") << "x";
    std::ofstream(m_folder / "capture" / "broken.ruv") << "not a raw file";
    EXPECT_TRUE(m_window->PollCaptureFolder(viewer));
    EXPECT_EQ(ListedNames(list), std::vector<std::string>{"Scan 004.ruv"});
    EXPECT_FALSE(m_window->PollCaptureFolder(viewer)) << "a second poll finds nothing new";
    EXPECT_FALSE(m_window->PollCaptureFolder(nullptr));

    fs::remove(m_folder / "capture" / "Scan 004.ruv");
    EXPECT_TRUE(m_window->PollCaptureFolder(viewer));
    EXPECT_TRUE(ListedNames(list).empty());

    // While an imaging operation runs the folder is left alone.
    WriteScan("Scan 005.ruv");
    ++m_window->m_nImaging;
    EXPECT_FALSE(m_window->PollCaptureFolder(viewer));
    --m_window->m_nImaging;
    EXPECT_TRUE(m_window->PollCaptureFolder(viewer));
}

TEST_F(CameraRoadTest, TheBrowserReadsTheCaptureFolderThroughTheFlowsTasksOnTheHeartbeat) {
    WriteScan("Scan 002.ruv");
    WriteScan("Scan 001.ruv");
    std::ofstream(m_folder / "capture" / "photo.jpg") << "\xFF\xD8";
    CIconViewer* viewer = MakeBrowser();
    ASSERT_NE(viewer, nullptr);
    CThumbnailHandler* list = BrowserList(viewer);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(true), 0) << "without a flow the browser reads nothing";
    Start();
    ASSERT_NE(m_window->GetInstalledCaptureFlow(), nullptr);
    ASSERT_NE(m_window->GetInstalledCaptureFlow()->GetTaskManager(), nullptr);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (list->GetCount(true) < 2 && std::chrono::steady_clock::now() < deadline) {
        m_window->OnHeartbeat();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::string> names = ListedNames(list);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Scan 001.ruv", "Scan 002.ruv"}));

    // An entry the reader listed leaves the list when its file goes.
    fs::remove(m_folder / "capture" / "Scan 001.ruv");
    EXPECT_TRUE(m_window->PollCaptureFolder(viewer));
    EXPECT_EQ(ListedNames(list), std::vector<std::string>{"Scan 002.ruv"});
}

// A digit key rates the selected images of the image browser window while that window is
// active, and the shown file otherwise.
TEST_F(CameraRoadTest, DigitKeysRateTheSelectedImagesOfAnActiveBrowserWindowElseTheShownFile) {
    WriteScan("Scan 001.ruv");
    WriteScan("Scan 002.ruv");
    CIconViewer* viewer = MakeBrowser();
    ASSERT_NE(viewer, nullptr);
    CThumbnailHandler* list = BrowserList(viewer);
    ASSERT_NE(list, nullptr);
    Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (list->GetCount(false) < 2 && std::chrono::steady_clock::now() < deadline) {
        m_window->OnHeartbeat();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(list->GetCount(false), 2);
    CFileSpec shown, selected;
    shown.SetPath(CaptureFolder());
    shown.SetName("Scan 001.ruv");
    selected.SetPath(CaptureFolder());
    selected.SetName("Scan 002.ruv");
    ASSERT_TRUE(m_window->SwitchToFile(shown, -1, true, 0));
    ASSERT_TRUE(m_window->GetPreview()->ShowsImage());
    for (std::int16_t i = 0; i < list->GetCount(false); ++i)
        list->SetSelected(i, i == list->FindImageIndex(selected, false));
    const auto level = [](const CFileSpec& file) { return CRawImageFile(file).GetApprovalLevel(); };
    const auto press = [this](char digit) {
        CKeyMessage key;
        key.m_message = kWmKeyDown;
        key.m_key = static_cast<unsigned>(digit);
        return m_window->PreTranslateMessage(key);
    };
    const int shownBefore = level(shown);
    ASSERT_NE(shownBefore, 2);
    QWidget* browser = m_rig.m_app.GetBrowserWindow(false);
    browser->show();
    browser->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(browser));
    EXPECT_TRUE(press('3'));
    EXPECT_EQ(level(selected), 2);
    EXPECT_EQ(level(shown), shownBefore);
    browser->hide();
    EXPECT_TRUE(press('3'));
    EXPECT_EQ(level(shown), 2);
}

TEST_F(CameraRoadTest, ClonesFolderAndCameraFlagFollowTheStart) {
    // "RuvoClones" of the per-user data folder, only when it exists.
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_DATA_HOME", (m_folder / "data").string().c_str(), 1);
    fs::create_directories(m_folder / "data");
    EXPECT_TRUE(CPreviewWindow::FindClonesFolder().GetPath().empty());
    fs::create_directories(m_folder / "data" / "RuvoClones");
    const std::string clones = (m_folder / "data" / "RuvoClones").string() + "/";
    EXPECT_EQ(CPreviewWindow::FindClonesFolder().GetPath(), clones);

    // A back at the preferred address: the flow works for a camera.
    AttachBack();
    Start();
    CAppCaptureFlow* flow = m_window->GetInstalledCaptureFlow();
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->GetClonesFolder().GetPath(), clones);
    EXPECT_TRUE(flow->GetCameraFlag());
    EXPECT_NE(flow->GetCamera(), nullptr);
    EXPECT_EQ(flow->GetDeviceManager(), m_window->GetDeviceManager());
    // The application's image data corrects camera pixels with the flow's pixel correction,
    // whose temperature converter the colour temperature tools reach through the link.
    ASSERT_NE(flow->GetPixelCorrection(), nullptr);
    EXPECT_EQ(flow->GetFlowImageData(), &m_rig.m_data);
    EXPECT_EQ(m_rig.m_data.GetCameraPixelCorrection(), flow->GetPixelCorrection());
    EXPECT_NE(static_cast<ICaptureFlowLink*>(flow)->GetColorTempConversion(), nullptr);
    // The about box and the device record name the connected back by its serial numbers.
    const std::string serials = WideToUtf8String(m_rig.m_app.GetSerialNumberText(false));
    EXPECT_EQ(serials.rfind("Back S/N:KZ", 0), 0u) << serials;
    EXPECT_NE(serials.find(" Ctl S/N:KZ"), std::string::npos) << serials;
    m_window.reset();
    EXPECT_EQ(m_rig.m_data.GetCameraPixelCorrection(), nullptr) << "the image data kept a deleted correction";

    // In scanner-only operation there is no camera interface: the flow exists for the
    // capture folder but works for no camera and has none.
    SetScannerOnlyScheme(true);
    Start();
    flow = m_window->GetInstalledCaptureFlow();
    ASSERT_NE(flow, nullptr);
    EXPECT_FALSE(flow->GetCameraFlag());
    EXPECT_EQ(flow->GetCamera(), nullptr);
    EXPECT_EQ(flow->GetDeviceManager(), m_window->GetDeviceManager());
    EXPECT_EQ(m_rig.m_data.GetCameraPixelCorrection(), nullptr);
    EXPECT_EQ(static_cast<ICaptureFlowLink*>(flow)->GetColorTempConversion(), nullptr);
    // The window's end takes the flow out of the application.
    m_window.reset();
    EXPECT_EQ(m_rig.m_app.GetCameraCaptureFlow(), nullptr);
    if (previous)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// A connected back takes pictures for the program; the application's exit work gives it its
// shooting target back.
TEST_F(CameraRoadTest, TheExitWorkClearsTheBacksShootingTarget) {
    AttachBack();
    // A firmware that takes shooting targets.
    m_back->LoadFamily(3, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 170);
    Start();
    CCamera* camera = m_window->GetCurrentCameraObject();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->GetHW(), nullptr);
    if (camera->GetHW()->GetShootingTarget() == 0) {
        ASSERT_EQ(camera->GetHW()->SetShootingTarget(1, false), 0);
    }
    ASSERT_NE(camera->GetHW()->GetShootingTarget(), 0);
    m_rig.m_frame.SetPreviewWindow(m_window.get());
    m_rig.m_frame.SetPreviewWindowLink(m_window.get());
    ASSERT_TRUE(m_rig.m_app.DoAppExitStuff());
    EXPECT_EQ(camera->GetHW()->GetShootingTarget(), 0);
    m_rig.m_frame.SetPreviewWindowLink(nullptr);
    m_rig.m_frame.SetPreviewWindow(nullptr);
}

// A rebuild of the device list (a device change) gives the back that worked over its own
// transport its card as the shooting target again before the list goes.
TEST_F(CameraRoadTest, ARebuildOfTheDeviceListGivesTheBackItsCardAgain) {
    AttachBack();
    m_back->LoadFamily(3, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 170);
    Start();
    CCamera* camera = m_window->GetCurrentCameraObject();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->GetHW(), nullptr);
    if (camera->GetHW()->GetShootingTarget() == 0) {
        ASSERT_EQ(camera->GetHW()->SetShootingTarget(1, false), 0);
    }
    ASSERT_NE(camera->GetHW()->GetShootingTarget(), 0);
    const std::size_t before = m_back->Received().size();
    m_window->ReInititializeDeviceManager(true);
    const auto& received = m_back->Received();
    const auto toCard = std::find_if(received.begin() + static_cast<std::ptrdiff_t>(before), received.end(),
                                     [](const SSimCommand& c) { return c.cdb.size() > 3 && c.cdb[0] == 0xD1 && c.cdb[3] == 0; });
    EXPECT_NE(toCard, received.end()) << "the rebuild sent the back no shooting target of its card";
}

TEST_F(CameraRoadTest, TheFlowsExportServerWritesFilesTheTaskWindowLists) {
    // The task window exists before the hardware start, as start-up makes it.
    m_rig.m_app.SetScannerObjectProbe([] { return true; });
    m_rig.m_app.CreateTaskWindow(m_rig.m_app.EnsureToolManager(), nullptr);
    CTaskWindow* window = m_rig.m_app.GetTaskWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetTaskManager(), nullptr);
    const CFileSpec scan = WriteScanPixels("Scan 003.ruv");
    AttachBack();
    ASSERT_NE(MakeBrowser(), nullptr);
    Start();
    CAppCaptureFlow* flow = m_window->GetInstalledCaptureFlow();
    ASSERT_NE(flow, nullptr);
    CTaskManager* manager = flow->GetTaskManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(window->GetTaskManager(), manager) << "the task window does not list the flow's tasks";
    EXPECT_EQ(window->GetList()->GetTaskManager(), manager);

    // A TIFF export of the scan through the flow's own export server.
    m_rig.m_correction.m_mode = eColorModeRGB16;
    m_rig.m_description.m_resolution = 254;
    m_rig.m_description.m_zoom = 100.0f;
    CFileSpec tiffTarget;
    tiffTarget.SetPath((m_folder / "out").string() + "/");
    tiffTarget.SetName("Scan 003.tif");
    fs::create_directories(m_folder / "out");
    const int before = manager->GetTaskCount();
    ASSERT_EQ(flow->QueueSaveFromRaw(nullptr, tiffTarget, scan, false, false, -1, nullptr), 0);
    ASSERT_EQ(manager->GetTaskCount(), before + 1);
    const std::uint32_t tiffTask = manager->GetTaskAt(before)->fTaskID;
    EXPECT_EQ(manager->GetTaskAt(before)->fName, "Scan 003.ruv");
    CTask* task = WaitForEnd(flow, tiffTask);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->fState, kTaskDone) << task->fStatusText;
    EXPECT_EQ(task->fResult, 0);
    EXPECT_TRUE(window->isVisible()) << "a queued export brings the task window up";
    // A short export can end before the window's refresh timer first fires; the next refresh
    // lists it whether it is running or done.
    window->RefreshTasks(false);
    EXPECT_GE(window->GetList()->FindRow(tiffTask), 0) << "the task window does not list the export";
    TIFF* tiff = TIFFOpen((m_folder / "out" / "Scan 003.tif").string().c_str(), "r");
    ASSERT_NE(tiff, nullptr) << "the export left no TIFF file libtiff reads";
    const STiffShape shape = ReadTiffShape(tiff);
    const std::uint32_t width = shape.width, height = shape.height;
    const std::uint16_t bits = shape.bits, samples = shape.samples;
    TIFFClose(tiff);
    EXPECT_EQ(width, 16u);
    EXPECT_EQ(height, 8u);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(samples, 3);

    // A JPEG target: rendered to a temporary TIFF, converted by the flow.
    CFileSpec jpegTarget = tiffTarget;
    jpegTarget.SetName("Scan 003.jpg");
    const int jpegBefore = manager->GetTaskCount();
    ASSERT_EQ(flow->QueueSaveFromRaw(nullptr, jpegTarget, scan, false, false, -1, nullptr), 0);
    task = WaitForEnd(flow, manager->GetTaskAt(jpegBefore)->fTaskID);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->fState, kTaskDone) << task->fStatusText;
    std::ifstream jpeg(m_folder / "out" / "Scan 003.jpg", std::ios::binary);
    char magic[3] = {};
    jpeg.read(magic, 3);
    EXPECT_EQ(std::string(magic, 3), std::string("\xFF\xD8\xFF", 3)) << "not a JPEG file";
    // A reader outside the program sees the whole scan in it.
    if (std::system("command -v exiftool >/dev/null 2>&1") == 0) {
        const std::string command =
            "exiftool -s3 -ImageWidth -ImageHeight '" + (m_folder / "out" / "Scan 003.jpg").string() + "'";
        std::string text;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, pipe) != nullptr)
                text += buffer;
            pclose(pipe);
        }
        EXPECT_EQ(text, "16\n8\n");
    }

    // A camera capture is developed by the raw development's crop development; a capture
    // without raw samples cannot be developed: its export ends cancelled and leaves no target.
    EXPECT_NE(flow->GetExportCamera()->GetDevelopment(), nullptr);
    CFileSpec capture;
    capture.SetPath(CaptureFolder());
    capture.SetName("Shot 004.ruv");
    {
        CRawImageFile file(capture);
        ASSERT_TRUE(testing_support::BeginSmallRawFile(file));
        CSourceInfo source;
        source.SetKind(1);
        source.CreateCaptureInfo();
        auto& buffer = source.GetCaptureInfo()->m_bufferInfo;
        buffer.m_format = 5;
        buffer.m_width = 12;
        buffer.m_height = 10;
        buffer.m_leftMargin = buffer.m_rightMargin = buffer.m_topMargin = buffer.m_bottomMargin = 2;
        buffer.m_sampleLayout = 1;
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
    }
    CFileSpec captureTarget = tiffTarget;
    captureTarget.SetName("Shot 004.tif");
    const int captureBefore = manager->GetTaskCount();
    ASSERT_EQ(flow->QueueSaveFromRaw(nullptr, captureTarget, capture, false, false, -1, nullptr), 0);
    task = WaitForEnd(flow, manager->GetTaskAt(captureBefore)->fTaskID);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->fState, kTaskAborted);
    EXPECT_EQ(task->fResult, 1);
    EXPECT_FALSE(fs::exists(m_folder / "out" / "Shot 004.tif"));

    // The window's end takes the flow, and with it the task window's list source.
    m_window.reset();
    EXPECT_EQ(window->GetTaskManager(), nullptr);
}

TEST_F(CameraRoadTest, AShotOfTheBackExportsAsATiffOfItsDevelopedSize) {
    AttachBack();
    ASSERT_NE(MakeBrowser(), nullptr);
    Start();
    CSteppedCamera* camera = m_parts().m_desktopCamera;
    ASSERT_NE(camera, nullptr);
    CAppCaptureFlow* flow = m_rig.m_app.GetCameraCaptureFlow();
    ASSERT_NE(flow, nullptr);
    CTaskManager* manager = flow->GetTaskManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(TakeAShot(camera));
    const fs::path shotPath = m_folder / "capture" / "Shot 001.ruv";
    ASSERT_TRUE(fs::exists(shotPath));

    // The developed size as the capture record of the shot gives it.
    CFileSpec shot = FirstShot();
    std::uint32_t expectedWidth = 0, expectedHeight = 0;
    constexpr std::int32_t kCropTop = 2000;
    {
        CRawImageFile file(shot);
        file.GetOutputSize(&expectedWidth, &expectedHeight);
        // The stored mosaic is the card's picture less its dark level: a middle row reads
        // the bright level left of the middle and the dim one right of it (within the
        // charge transfer correction's rounding), not the flat zero a dark-level fault gives.
        CRawCaptureInfo* capture = file.GetSourceInfo() != nullptr ? file.GetSourceInfo()->GetCaptureInfo() : nullptr;
        ASSERT_NE(capture, nullptr);
        const int bufferWidth = capture->m_bufferInfo.m_width;
        const int bufferHeight = capture->m_bufferInfo.m_height;
        std::uint32_t count = 0;
        file.ReadRawData(nullptr, &count);
        ASSERT_EQ(count, static_cast<std::uint32_t>(bufferWidth) * static_cast<std::uint32_t>(bufferHeight));
        std::vector<std::uint16_t> mosaic(count);
        ASSERT_EQ(file.ReadRawData(mosaic.data(), &count), count);
        const std::uint16_t* middle = mosaic.data() + static_cast<std::size_t>(bufferHeight / 2) * bufferWidth;
        for (int x = bufferWidth / 8; x < bufferWidth * 3 / 8; ++x)
            ASSERT_NEAR(middle[x], kShotBright, 2) << "column " << x;
        for (int x = bufferWidth * 5 / 8; x < bufferWidth * 7 / 8; ++x)
            ASSERT_NEAR(middle[x], kShotDim, 2) << "column " << x;
        // A band of 16 rows in the middle develops on its own as well (the production
        // development in one piece, neutral gains): bright and dim halves, each even.
        CRawCropDevelopment development(1);
        SCropDevelopRequest request;
        request.crop = CXRect(0, kCropTop, static_cast<std::int32_t>(expectedWidth), kCropTop + 16);
        std::vector<std::uint16_t> cropPixels(static_cast<std::size_t>(expectedWidth) * 16 * 3, 0);
        ASSERT_TRUE(DevelopCaptureCropSingle(cropPixels.data(), &file, request, development));
        for (std::uint32_t y = 0; y < 16; ++y)
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t* line = cropPixels.data() + static_cast<std::size_t>(y) * expectedWidth * 3;
                const std::uint16_t bright = line[3 * (expectedWidth / 4) + c];
                const std::uint16_t dim = line[3 * (expectedWidth * 3 / 4) + c];
                EXPECT_GT(dim, 4000) << "row " << y << " channel " << c;
                EXPECT_GT(bright, 1.5 * dim) << "row " << y << " channel " << c;
                for (std::uint32_t x = 64; x + 64 < expectedWidth; x += 61)
                    ASSERT_EQ(line[3 * x + c], x < expectedWidth / 2 - 64 ? bright : x > expectedWidth / 2 + 64 ? dim : line[3 * x + c])
                        << "row " << y << " column " << x;
            }
    }
    ASSERT_GT(expectedWidth, 1000u);
    ASSERT_GT(expectedHeight, 1000u);
    EXPECT_LE(expectedWidth, kShotWidth);
    EXPECT_LE(expectedHeight, kShotHeight);

    m_rig.m_correction.m_mode = eColorModeRGB16;
    m_rig.m_description.m_resolution = 254;
    m_rig.m_description.m_zoom = 100.0f;
    fs::create_directories(m_folder / "out");
    CFileSpec target;
    target.SetPath((m_folder / "out").string() + "/");
    target.SetName("Shot 001.tif");
    const int before = manager->GetTaskCount();
    ASSERT_EQ(flow->QueueSaveFromRaw(nullptr, target, shot, false, false, -1, nullptr), 0);
    ASSERT_EQ(manager->GetTaskCount(), before + 1);
    const std::uint32_t id = manager->GetTaskAt(before)->fTaskID;
    CTask* task = WaitForTaskEnd(*flow, id, std::chrono::seconds(300));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->fState, kTaskDone) << task->fStatusText;
    EXPECT_EQ(task->fResult, 0);
    const fs::path tiffPath = m_folder / "out" / "Shot 001.tif";
    ASSERT_TRUE(fs::exists(tiffPath)) << "the capture's export left no TIFF";

    // libtiff reads the developed shot whole: its size, 16-bit RGB, every row.
    TIFF* tiff = TIFFOpen(tiffPath.string().c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    const STiffShape shape = ReadTiffShape(tiff);
    const std::uint32_t width = shape.width, height = shape.height;
    const std::uint16_t bits = shape.bits, samples = shape.samples;
    EXPECT_EQ(width, expectedWidth);
    EXPECT_EQ(height, expectedHeight);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(samples, 3);
    std::vector<std::uint16_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)) / 2);
    EXPECT_EQ(row.size(), static_cast<std::size_t>(expectedWidth) * 3);
    // Every sampled row reads, and develops the picture: per channel the bright half's mean
    // well above the dim half's, the dim half not black, each half even along the row.
    for (std::uint32_t y = 0; y < height; y += 97) {
        ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1) << "row " << y;
        if (y < height / 8 || y > height * 7 / 8)
            continue;
        for (int c = 0; c < 3; ++c) {
            double sums[2] = {0, 0};
            std::uint16_t low[2] = {65535, 65535}, high[2] = {0, 0};
            for (int half = 0; half < 2; ++half)
                for (std::uint32_t x = width * (1 + 4 * half) / 8; x < width * (3 + 4 * half) / 8; ++x) {
                    const std::uint16_t v = row[3 * x + c];
                    sums[half] += v;
                    low[half] = std::min(low[half], v);
                    high[half] = std::max(high[half], v);
                }
            const double n = width * 2 / 8;
            // Even to within a few units: the interpolation's colour estimates carry + 1 in
            // their denominators, so levels that vary slightly along a row move them a little.
            EXPECT_LE(high[0] - low[0], 16) << "row " << y << " channel " << c;
            EXPECT_LE(high[1] - low[1], 16) << "row " << y << " channel " << c;
            EXPECT_GT(sums[1] / n, 4000.0) << "row " << y << " channel " << c;
            EXPECT_GT(sums[0] / n, 1.5 * sums[1] / n) << "row " << y << " channel " << c;
        }
    }
    ASSERT_EQ(TIFFReadScanline(tiff, row.data(), height - 1, 0), 1);
    TIFFClose(tiff);
    if (std::system("command -v tiffinfo >/dev/null 2>&1") == 0) {
        std::string text;
        if (FILE* pipe = popen(("tiffinfo '" + tiffPath.string() + "' 2>&1").c_str(), "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, pipe) != nullptr)
                text += buffer;
            pclose(pipe);
        }
        EXPECT_NE(text.find("Image Width: " + std::to_string(expectedWidth) +
                            " Image Length: " + std::to_string(expectedHeight)),
                  std::string::npos)
            << text;
    }
}

// Four- and sixteen-shot captures export through the flow's export server as TIFFs of their
// developed size (a sixteen-shot one at twice the active area): libtiff reads every row, the
// composite's bright and dim halves stay apart and even, and tiffinfo reads the size. Before,
// the crop development refused every multi-shot capture and the export ended cancelled.
TEST_F(CameraRoadTest, MultiShotCapturesExportAsTiffsOfTheirDevelopedSize) {
    AttachBack();
    ASSERT_NE(MakeBrowser(), nullptr);
    Start();
    CAppCaptureFlow* flow = m_rig.m_app.GetCameraCaptureFlow();
    ASSERT_NE(flow, nullptr);
    CTaskManager* manager = flow->GetTaskManager();
    ASSERT_NE(manager, nullptr);
    m_rig.m_correction.m_mode = eColorModeRGB16;
    m_rig.m_description.m_resolution = 254;
    m_rig.m_description.m_zoom = 100.0f;
    fs::create_directories(m_folder / "out");
    constexpr int kBufferWidth = 200, kBufferHeight = 160, kBorder = 8;
    for (int shots : {4, 16}) {
        const int scale = shots == 16 ? 2 : 1;
        const std::uint32_t width = (kBufferWidth - 2 * kBorder) * scale;
        const std::uint32_t height = (kBufferHeight - 2 * kBorder) * scale;
        const std::string name = "Shot " + std::to_string(shots) + ".ruv";
        CFileSpec capture;
        capture.SetPath(CaptureFolder());
        capture.SetName(name);
        {
            CRawImageFile file(capture);
            ASSERT_TRUE(testing_support::BeginSmallRawFile(file));
            // The composite: a bright left half and a dim right half, RGB.
            std::vector<std::uint16_t> composite(static_cast<std::size_t>(width) * height * 3);
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::uint32_t x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        composite[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                            static_cast<std::uint16_t>((x < width / 2 ? 30000 : 9000) - 2000 * c);
            ASSERT_EQ(file.WriteRawData(composite.data(), static_cast<std::uint32_t>(composite.size())), 0);
            CSourceInfo source;
            source.SetKind(1);
            source.CreateCaptureInfo();
            CRawCaptureInfo* info = source.GetCaptureInfo();
            info->m_ccdType = 4;
            info->m_iso = 100;
            auto& buffer = info->m_bufferInfo;
            buffer.m_format = 5;
            buffer.m_width = kBufferWidth;
            buffer.m_height = kBufferHeight;
            buffer.m_leftMargin = buffer.m_rightMargin = buffer.m_topMargin = buffer.m_bottomMargin = kBorder;
            buffer.m_sampleLayout = static_cast<std::int16_t>(shots);
            ASSERT_EQ(file.WriteSourceInfo(&source), 0);
            ASSERT_EQ(file.Save(), 0);
            ASSERT_EQ(file.Close(), 0);
        }
        CFileSpec target;
        target.SetPath((m_folder / "out").string() + "/");
        target.SetName("Shot " + std::to_string(shots) + ".tif");
        const int before = manager->GetTaskCount();
        ASSERT_EQ(flow->QueueSaveFromRaw(nullptr, target, capture, false, false, -1, nullptr), 0);
        CTask* task = WaitForEnd(flow, manager->GetTaskAt(before)->fTaskID);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->fState, kTaskDone) << shots << " shots: " << task->fStatusText;
        const fs::path tiffPath = m_folder / "out" / ("Shot " + std::to_string(shots) + ".tif");
        ASSERT_TRUE(fs::exists(tiffPath)) << shots << " shots: the export left no TIFF";
        TIFF* tiff = TIFFOpen(tiffPath.string().c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        std::uint32_t tiffWidth = 0, tiffHeight = 0;
        std::uint16_t bits = 0, samples = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &tiffWidth);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &tiffHeight);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        EXPECT_EQ(tiffWidth, width) << shots;
        EXPECT_EQ(tiffHeight, height) << shots;
        EXPECT_EQ(bits, 16);
        EXPECT_EQ(samples, 3);
        std::vector<std::uint16_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)) / 2);
        ASSERT_EQ(row.size(), static_cast<std::size_t>(width) * 3);
        for (std::uint32_t y = 0; y < tiffHeight; ++y) {
            ASSERT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1) << "row " << y;
            if (y < 16 || y + 16 > tiffHeight)
                continue;
            for (int c = 0; c < 3; ++c) {
                double sums[2] = {0, 0};
                int low[2] = {65535, 65535}, high[2] = {0, 0};
                for (int half = 0; half < 2; ++half)
                    for (std::uint32_t x = width * (1 + 4 * half) / 8; x < width * (3 + 4 * half) / 8; ++x) {
                        const int v = row[3 * x + c];
                        sums[half] += v;
                        low[half] = std::min(low[half], v);
                        high[half] = std::max(high[half], v);
                    }
                EXPECT_LE(high[0] - low[0], 2) << shots << " shots, row " << y << " channel " << c;
                EXPECT_LE(high[1] - low[1], 2) << shots << " shots, row " << y << " channel " << c;
                EXPECT_GT(low[1], 2000) << shots << " shots, row " << y << " channel " << c;
                // The export renders for display (30000 and 9000 come out near 58400 and 38700).
                EXPECT_GT(sums[0], 1.3 * sums[1]) << shots << " shots, row " << y << " channel " << c;
            }
        }
        TIFFClose(tiff);
        if (std::system("command -v tiffinfo >/dev/null 2>&1") == 0) {
            std::string text;
            if (FILE* pipe = popen(("tiffinfo '" + tiffPath.string() + "' 2>&1").c_str(), "r")) {
                char buffer[512];
                while (fgets(buffer, sizeof buffer, pipe) != nullptr)
                    text += buffer;
                pclose(pipe);
            }
            EXPECT_NE(text.find("Image Width: " + std::to_string(width) + " Image Length: " + std::to_string(height)),
                      std::string::npos)
                << text;
        }
    }
}

// A shot's raw file is switched to through the camera capture flow: the flow takes it as its
// picture and its stored preview fills the preview buffer; switching to a scan lets it go.
TEST_F(CameraRoadTest, SwitchingToAShotMakesItTheCameraFlowsPicture) {
    AttachBack();
    ASSERT_NE(MakeBrowser(), nullptr);
    Start();
    CSteppedCamera* camera = m_parts().m_desktopCamera;
    ASSERT_NE(camera, nullptr);
    CAppCaptureFlow* flow = m_rig.m_app.GetCameraCaptureFlow();
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(ReadyForAShot(camera));
    std::vector<std::uint8_t> picture((std::uint32_t{kShotWidth} * kShotHeight * 2 + 2047) / 2048 * 2048);
    for (std::size_t i = 0; i + 1 < picture.size(); i += 2)
        picture[i] = 0x20;
    m_back->SetCardFile(camera->GetHW()->GetSerialNumber(), kShotFileId, std::move(picture));
    m_window->RunCommand(2024);
    CFileSpec shot = FirstShot();
    ASSERT_TRUE(fs::exists(shot.GetFullPath()));

    // A scan first: the window's own flow shows it and the camera flow lets go of the shot.
    const CFileSpec scan = WriteScanPixels("Scan.ruv");
    IPreviewCaptureFlow* shown = m_window->GetPreviewCaptureFlow();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(m_window->SwitchToFile(scan, -1, true, 0));
    EXPECT_EQ(shown->GetFileKind(), kCaptureFileScan);
    EXPECT_TRUE(flow->GetCurrentFile().GetName().empty());

    ASSERT_TRUE(m_window->SwitchToFile(shot, -1, true, 0));
    EXPECT_EQ(shown->GetFileKind(), kCaptureFileCamera);
    EXPECT_EQ(shown->GetCurrentFileSpec().GetName(), "Shot 001.ruv");
    EXPECT_EQ(flow->GetCurrentFile().GetName(), "Shot 001.ruv");
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QString::fromStdString("Vantrel - " + shot.GetFullPath()));
    EXPECT_EQ(m_window->GetOpenFileKind(), kCaptureFileCamera);

    // The preview buffer holds the shot's stored preview, value for value.
    std::uint32_t width = 1000, height = 1000;
    std::vector<std::uint16_t> stored;
    {
        CRawImageFile file(shot);
        ASSERT_EQ(file.ReadPreviewImage16(nullptr, &width, &height, nullptr), 0);
        stored.resize(static_cast<std::size_t>(width) * height * 3);
        ASSERT_EQ(file.ReadPreviewImage16(stored.data(), &width, &height, nullptr), 0);
    }
    ASSERT_GT(width, 0u);
    const std::uint16_t* buffer = m_rig.m_data.GetPreviewPixels(false);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), buffer)) << "the preview buffer is not the shot's preview";

    // A stored setting of the shot is the open file's.
    EXPECT_TRUE(shown->HasSetting(-1));
    EXPECT_EQ(shown->GetCurrentSettingIndex(), flow->GetCurrentSettingIndex());

    // Back to the scan: the camera flow lets go again and the scan's file is shown.
    ASSERT_TRUE(m_window->SwitchToFile(scan, -1, true, 0));
    EXPECT_EQ(shown->GetFileKind(), kCaptureFileScan);
    EXPECT_TRUE(flow->GetCurrentFile().GetName().empty());
}

TEST_F(CameraRoadTest, TheCardBrowsersListIsTheFlowsCardListWithTheBacksCard) {
    AttachBack();
    ASSERT_NE(MakeBrowser(), nullptr);
    Start();
    CAppCaptureFlow* flow = m_window->GetInstalledCaptureFlow();
    ASSERT_NE(flow, nullptr);
    ASSERT_NE(flow->GetCamera(), nullptr);
    EXPECT_EQ(flow->GetCardImageList(), nullptr);

    // Opening the card browser links its list of the back's images with the flow both ways;
    // the list starts in the card browser folder the preferences keep.
    fs::create_directories(m_folder / "card");
    CFileSpec cardFolder;
    cardFolder.SetPath((m_folder / "card").string() + "/");
    m_rig.Preferences().SetDefaultHWImageLocation(cardFolder);
    m_rig.m_app.CreateBrowserWindow(m_rig.m_app.EnsureToolManager(), nullptr);
    IIconViewerLink* cardView = m_rig.m_app.GetBrowserView(true);
    ASSERT_NE(cardView, nullptr);
    CThumbnailHandler* card = cardView->GetCaptureFolderList();
    ASSERT_NE(card, nullptr) << "the card browser has no image list";
    EXPECT_TRUE(card->IsCardList());
    EXPECT_NE(card, flow->GetThumbnailHandler());
    EXPECT_EQ(flow->GetCardImageList(), card);
    EXPECT_EQ(card->GetFlow(), flow);
    EXPECT_EQ(card->GetCamera(), flow->GetCamera());
    EXPECT_EQ(card->GetFolder().GetPath(), cardFolder.GetPath());

    // It is the card browser: the bank menu, a viewer in bank mode, and a location combo
    // rebuilt once the back's card is listed, so it offers the back's entry.
    auto* cardWindow = dynamic_cast<CIconWindow*>(m_rig.m_app.GetBrowserWindow(true));
    ASSERT_NE(cardWindow, nullptr);
    ASSERT_NE(cardWindow->GetMenuBar(), nullptr);
    EXPECT_EQ(cardWindow->GetMenuBar()->objectName(), QString::number(CIconWindow::kBankMenu));
    ASSERT_NE(cardWindow->GetIconViewer(), nullptr);
    EXPECT_TRUE(cardWindow->GetIconViewer()->IsBankMode());
    ASSERT_NE(cardWindow->GetLocationCombo(), nullptr);
    EXPECT_GE(cardWindow->GetLocationCombo()->findText(cardWindow->GetBankEntryText()), 0);

    // The camera going takes it out of the card list as well.
    m_window->DetachCaptureFlowCamera();
    EXPECT_EQ(card->GetCamera(), nullptr);

    // Closing the tool windows lets the card list go before it is destroyed.
    m_rig.m_app.DestroyToolWindows();
    EXPECT_EQ(flow->GetCardImageList(), nullptr);
}

// The camera interface released: the card browser's viewer is told the back went, so its
// list of the back's card has no camera and is read again (empty, as the card went too).
TEST_F(CameraRoadTest, ReleasingTheCameraEmptiesTheCardBrowsersListOfTheBack) {
    AttachBack();
    ASSERT_NE(MakeBrowser(), nullptr);
    Start();
    // The card browser reads the back itself (no card folder) and lists one of its images.
    m_rig.Preferences().SetDefaultHWImageLocation(CFileSpec());
    m_rig.m_app.CreateBrowserWindow(m_rig.m_app.EnsureToolManager(), nullptr);
    auto* cardWindow = dynamic_cast<CIconWindow*>(m_rig.m_app.GetBrowserWindow(true));
    ASSERT_NE(cardWindow, nullptr);
    CIconViewer* cardView = cardWindow->GetViewer();
    CThumbnailHandler* card = BrowserList(cardView);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(cardView->IsBackImport());
    ASSERT_NE(card->GetCamera(), nullptr);
    WriteScan("Back 001.ruv");
    CFileSpec held;
    held.SetPath(CaptureFolder());
    held.SetName("Back 001.ruv");
    card->AddImage(new CRawImageFile(held));
    card->ApplyFilter(true);
    ASSERT_EQ(card->GetCount(false), 1);

    // A calibration read that the back's start queued on the flow's tasks works with the
    // camera: it ends before the camera goes. The program releases the camera interface only
    // at a scanner-only hardware start, before the window has a camera, and a window's end
    // ends the flow's tasks before its camera goes.
    m_parts().m_desktopCamera->WaitForPendingTask();
    m_window->ReleaseCameraInterface();
    EXPECT_EQ(card->GetCamera(), nullptr);
    EXPECT_EQ(card->GetCount(false), 0) << "the card browser still lists the back's images";
    EXPECT_EQ(card->GetCount(true), 0);
    EXPECT_EQ(cardWindow->windowTitle(), QStringLiteral("Import"));
}

// The stored preview as a source of its own size, for the pipeline's own rendering of it.
class CStoredSizeSource : public CScanner {
public:
    CStoredSizeSource(std::uint32_t width, std::uint32_t height, float speed, double resolution)
        : m_width(width), m_height(height), m_speed(speed), m_resolution(resolution) {}
    std::uint32_t GetLineWidth() override { return m_width; }
    std::uint32_t GetLineCount() override { return m_height; }
    float GetSpeedFactor() override { return m_speed; }
    double GetPreviewResolution() override { return m_resolution; }

private:
    std::uint32_t m_width, m_height;
    float m_speed;
    double m_resolution;
};
class CStoredPreviewData : public CImageDataPC {
public:
    void UseSource(CScanner* source) { m_currentSource = source; }
};

// The view, once its renders are done, shows the shot's stored preview read from the file:
// its picture has the capture flow's preview size, and every pixel of the image on screen
// has the colour the image data's own rendering gives the stored preview's pixel there (the
// working image's records and colour manager), bright left half and
// dim right half, neither white nor grey.
void ExpectViewShowsStoredPreview(CWindowRig& rig, CPreviewWindow& window, CAppCaptureFlow& flow,
                                  const CFileSpec& shot) {
    CPreview* view = window.GetPreview();
    ASSERT_NE(view, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until && (view->IsRendering() || view->GetDoNotDraw())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QCoreApplication::processEvents();
    ASSERT_FALSE(view->IsRendering());
    // The fitted shot lies within its stored preview: the full-resolution path (on for a
    // camera file) stays out of it, and the picture is the stored preview's.
    ASSERT_FALSE(view->IsHiresActive()) << "the fitted shot is " << view->GetTotalSize().width()
                                        << " wide, more than its stored preview";

    std::uint32_t width = 1000, height = 1000;
    std::vector<std::uint16_t> stored;
    {
        CRawImageFile file(shot);
        ASSERT_EQ(file.ReadPreviewImage16(nullptr, &width, &height, nullptr), 0);
        stored.resize(static_cast<std::size_t>(width) * height * 3);
        ASSERT_EQ(file.ReadPreviewImage16(stored.data(), &width, &height, nullptr), 0);
    }
    ASSERT_EQ(static_cast<int>(width), flow.GetPreviewWidth());
    ASSERT_EQ(static_cast<int>(height), flow.GetPreviewHeight());
    EXPECT_EQ(view->GetImageDIB().GetWidth(), static_cast<int>(width));
    EXPECT_EQ(view->GetImageDIB().GetHeight(), static_cast<int>(height));

    CStoredPreviewData expectedData;
    expectedData.SetCorrection(&rig.m_correction);
    expectedData.SetDescription(&rig.m_description);
    expectedData.SetColorManager(&rig.m_colorManager);
    expectedData.AllocatePreviewBuffer();
    std::copy(stored.begin(), stored.end(), expectedData.GetPreviewPixels(true));
    CScanner* own = rig.m_data.GetCurrentSource();
    CStoredSizeSource source(width, height, own ? own->GetSpeedFactor() : 0.0f, own ? own->GetPreviewResolution() : 0.0);
    expectedData.UseSource(&source);
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(width) * height * 4);
    ASSERT_TRUE(expectedData.RenderPreview(expected.data(), width * 4, false, expectedData.GetPreviewRenderSource()));
    auto expectedAt = [&](int x, int y) {
        const std::uint8_t* p = expected.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        return qRgb(p[2], p[1], p[0]);
    };
    const QRgb bright = expectedAt(static_cast<int>(width) / 4, static_cast<int>(height) / 2);
    const QRgb dim = expectedAt(static_cast<int>(width) * 3 / 4, static_cast<int>(height) / 2);
    for (const QRgb colour : {bright, dim}) {
        EXPECT_NE(colour, qRgb(255, 255, 255));
        EXPECT_FALSE(qRed(colour) == qGreen(colour) && qGreen(colour) == qBlue(colour)) << std::hex << colour;
    }
    EXPECT_GT(qGray(bright), qGray(dim) + 20);

    const QImage screen = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const CRect image = view->GetImageRectCopy();
    const QPoint scroll = view->GetScrollPosition();
    const QRect shown(image.left - scroll.x(), image.top - scroll.y(), image.Width(), image.Height());
    ASSERT_GT(shown.width(), 100);
    ASSERT_GT(shown.height(), 100);
    ASSERT_GE(screen.width(), shown.width() / 2) << "the view has no area to show the image in";
    int checked = 0, brightSeen = 0, dimSeen = 0;
    for (int y = std::max(shown.top(), 0); y < std::min(shown.bottom(), screen.height()); y += 5)
        for (int x = std::max(shown.left(), 0); x < std::min(shown.right(), screen.width()); x += 5) {
            const int px = static_cast<int>(static_cast<std::int64_t>(x - shown.left()) * width / shown.width());
            const int py = static_cast<int>(static_cast<std::int64_t>(y - shown.top()) * height / shown.height());
            // Away from edges between colours, where the scaled picture blends.
            const QRgb want = expectedAt(px, py);
            bool flat = true;
            for (int dy = -2; dy <= 2 && flat; ++dy)
                for (int dx = -2; dx <= 2 && flat; ++dx) {
                    const int qx = std::clamp(px + dx, 0, static_cast<int>(width) - 1);
                    const int qy = std::clamp(py + dy, 0, static_cast<int>(height) - 1);
                    flat = expectedAt(qx, qy) == want;
                }
            if (!flat)
                continue;
            const QRgb got = screen.pixel(x, y);
            ASSERT_LE(std::abs(qRed(got) - qRed(want)), 2) << x << "," << y << " " << std::hex << got << " " << want;
            ASSERT_LE(std::abs(qGreen(got) - qGreen(want)), 2) << x << "," << y;
            ASSERT_LE(std::abs(qBlue(got) - qBlue(want)), 2) << x << "," << y;
            ++checked;
            brightSeen += want == bright;
            dimSeen += want == dim;
        }
    EXPECT_GT(checked, shown.width() * shown.height() / 25 / 2);
    EXPECT_GT(brightSeen, checked / 5);
    EXPECT_GT(dimSeen, checked / 5);
}

// A shot taken with the capture command, and later the same shot switched to from a scan,
// are drawn in the view from the shot's stored preview at the capture flow's preview size
// while the fitted shot is no larger than that preview; switched to in a window that fits
// it larger, the full-resolution path draws it from the developed capture.
TEST_F(CameraRoadTest, AShotAndAShotSwitchedToAreDrawnFromTheStoredPreview) {
    AttachBack();
    ASSERT_NE(MakeBrowser(), nullptr);
    Start();
    // A view less tall than the shot's 680-pixel stored preview.
    m_window->resize(1000, 600);
    CSteppedCamera* camera = m_parts().m_desktopCamera;
    ASSERT_NE(camera, nullptr);
    CAppCaptureFlow* flow = m_rig.m_app.GetCameraCaptureFlow();
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(TakeAShot(camera));
    CFileSpec shot = FirstShot();
    ASSERT_TRUE(fs::exists(shot.GetFullPath()));
    ExpectViewShowsStoredPreview(m_rig, *m_window, *flow, shot);

    // A scan is drawn as a scan; the shot switched to again is its stored preview once more
    // (now under the shot's own stored setting).
    const CFileSpec scan = WriteScanPixels("Scan.ruv");
    ASSERT_TRUE(m_window->SwitchToFile(scan, -1, true, 0));
    EXPECT_TRUE(m_window->GetPreview()->GetStoredPreviewSize().isEmpty());
    // The scan's picture has the scan's 2:1 shape (its preview may be drawn at the file
    // scanner's preview size rather than the file's own).
    const CPreviewImageDIB& scanPicture = m_window->GetPreview()->GetImageDIB();
    EXPECT_GT(scanPicture.GetHeight(), 0);
    EXPECT_EQ(scanPicture.GetWidth(), 2 * scanPicture.GetHeight());
    ASSERT_TRUE(m_window->SwitchToFile(shot, -1, true, 0));
    ExpectViewShowsStoredPreview(m_rig, *m_window, *flow, shot);

    // Zoomed in once (the window's Zoom In button) the shot is larger than its stored
    // preview: the full-resolution path takes over, and once the application's idle passes
    // have developed the capture and drawn the visible area, the view's picture is the
    // renderer's destination, not the stored preview, and shows the shot's bright and dim
    // halves.
    CPreview* view = m_window->GetPreview();
    EXPECT_TRUE(view->IsHiresMode());
    m_window->RunCommand(1024);
    ASSERT_TRUE(view->IsHiresActive()) << view->GetTotalSize().width();
    EXPECT_GT(view->GetTotalSize().width(), flow->GetPreviewWidth());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until &&
           (view->IsRendering() || !view->IsHiresCaptureSourceSet() || view->IsWaitingForHiresResult())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(view->IsHiresCaptureSourceSet()) << "the capture was never developed for the view";
    ASSERT_FALSE(view->IsWaitingForHiresResult()) << "the developed capture was never drawn";
    const CXRect destination = view->GetOffscreenConverter()->GetViewRect().Shrunk(view->GetReductionFactor());
    EXPECT_EQ(view->GetImageDIB().GetWidth(), destination.m_right - destination.m_left);
    EXPECT_EQ(view->GetImageDIB().GetHeight(), destination.m_bottom - destination.m_top);
    EXPECT_GT(view->GetImageDIB().GetWidth(), flow->GetPreviewWidth());
    // Zoom In keeps the middle of the shot in the middle of the view.
    const QImage screen = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor left = screen.pixelColor(screen.width() * 3 / 10, screen.height() / 2);
    const QColor right = screen.pixelColor(screen.width() * 7 / 10, screen.height() / 2);
    EXPECT_GT(qGray(left.rgb()), qGray(right.rgb()) + 20) << left.name().toStdString() << " " << right.name().toStdString();
    EXPECT_NE(left.rgb(), qRgb(255, 255, 255));
}

// A preferences sheet that changed the lens correction and nothing that needs a restart.
class CLensCorrectionSheet : public IPrefsWindow {
public:
    bool RunModalAndApply() override { return true; }
    bool IsChanged() override { return true; }
    int GetLanguageIndex() override { return 0; }
    int GetLocaleChoice() override { return 1; }
    bool IsLensCorrectionChanged() override { return true; }
};
class CSameLanguageHost : public IUserInterfaceHost {
public:
    int GetLanguageId() override { return 1033; }
    int GetLocaleChoice() override { return 1; }
    bool IsScannerOnlyMode() override { return false; }
    void StoreScannerOnlyMode(bool) override {}
    void SetRestartPending() override {}
    bool SetLanguage(int, int, bool) override { return false; }
    int GetProcessLocaleChoice() override { return 1; }
    void ApplyLocaleChoice(int) override {}
};

// The preferences' changed lens correction renders the shown shot again, and that render
// refreshes the detail views thoroughly.
TEST_F(CameraRoadTest, AChangedLensCorrectionRendersTheShownShotAgain) {
    AttachBack();
    ASSERT_NE(MakeBrowser(), nullptr);
    Start();
    CSteppedCamera* camera = m_parts().m_desktopCamera;
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(TakeAShot(camera));
    CPreview* view = m_window->GetPreview();
    ASSERT_TRUE(view->ShowsImage());
    ASSERT_TRUE(m_window->IsCameraMode());
    view->m_nNewImageCount = 0;
    CMainFrame& frame = m_rig.m_frame;
    IPreviewWindowLink* before = frame.GetPreviewWindowLink();
    frame.SetPreviewWindowLink(m_window.get());
    CLensCorrectionSheet sheet;
    CSameLanguageHost host;
    EXPECT_FALSE(frame.RunPreferences(sheet, host)) << "no restart";
    frame.SetPreviewWindowLink(before);
    EXPECT_EQ(view->m_nNewImageCount, 1);
}

// The rows of a shot reach the window's display as the camera hands them to the flow: each
// chunk lands at its own rows of the image data's preview buffer, cut to the buffer's width,
// and the end of the picture writes nothing.
TEST_F(CameraRoadTest, AShotsRowsAreDrawnInThePreviewAsTheyArrive) {
    AttachBack();
    Start();
    CAppCaptureFlow* flow = m_rig.m_app.GetCameraCaptureFlow();
    ASSERT_NE(flow, nullptr);
    CImageBuffer* buffer = m_rig.m_data.GetPreviewBuffer();
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->SetSize(8, 6));
    constexpr std::uint16_t kUntouched = 0xABCD;
    constexpr int kColumns = 10;
    std::fill(buffer->GetPixels(), buffer->GetPixels() + 8 * 6 * 3, kUntouched);
    // Row r, column c, channel k holds 1000 r + 10 c + k.
    std::vector<std::uint16_t> rows(2 * kColumns * 3);
    auto chunk = [&](int first) {
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < kColumns; ++c)
                for (int k = 0; k < 3; ++k)
                    rows[(r * kColumns + c) * 3 + k] = static_cast<std::uint16_t>(1000 * (first + r) + 10 * c + k);
        return rows.data();
    };
    ICameraPreviewSink& sink = *flow;
    sink.OnPreviewRows(0, 2, kColumns, chunk(0));
    sink.OnPreviewRows(2, 2, kColumns, chunk(2));
    sink.OnPreviewRows(4, 0, kColumns, nullptr);
    const std::uint16_t* pixels = buffer->GetPixels();
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c)
            for (int k = 0; k < 3; ++k) {
                const std::uint16_t expected = r < 4 ? static_cast<std::uint16_t>(1000 * r + 10 * c + k) : kUntouched;
                ASSERT_EQ(pixels[(r * 8 + c) * 3 + k], expected) << r << " " << c << " " << k;
            }
    EXPECT_EQ(m_rig.m_data.GetPreviewPixelCount(), 4u * 8u);

}

// Saving a camera file that the window shows (the save's export of the shown shot) queues the
// capture flow's export of its raw data: the task ends with a TIFF of the shot's developed
// size that libtiff reads.
TEST_F(CameraRoadTest, SavingAShownCameraFileExportsItThroughTheCaptureExport) {
    AttachBack();
    ASSERT_NE(MakeBrowser(), nullptr);
    Start();
    CSteppedCamera* camera = m_parts().m_desktopCamera;
    ASSERT_NE(camera, nullptr);
    CAppCaptureFlow* flow = m_rig.m_app.GetCameraCaptureFlow();
    ASSERT_NE(flow, nullptr);
    CTaskManager* manager = flow->GetTaskManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(TakeAShot(camera));
    CFileSpec shot = FirstShot();
    ASSERT_TRUE(fs::exists(shot.GetFullPath()));
    const CFileSpec scan = WriteScanPixels("Scan.ruv");
    ASSERT_TRUE(m_window->SwitchToFile(scan, -1, true, 0));
    ASSERT_TRUE(m_window->SwitchToFile(shot, -1, true, 0));
    ASSERT_EQ(m_window->GetOpenFileKind(), kCaptureFileCamera);

    fs::create_directories(m_folder / "out");
    const fs::path tiffPath = m_folder / "out" / "Shown shot.tif";
    CFileSpec target;
    target.SetPath((m_folder / "out").string() + "/");
    target.SetName("Shown shot.tif");
    const int before = manager->GetTaskCount();
    EXPECT_EQ(m_window->ExportCurrentShot(target, -1), 0);
    ASSERT_EQ(manager->GetTaskCount(), before + 1) << "the save queued no export task";
    CTask* task = WaitForEnd(flow, manager->GetTaskAt(before)->fTaskID);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->fState, kTaskDone) << task->fStatusText;
    EXPECT_EQ(task->fResult, 0);
    ASSERT_TRUE(fs::exists(tiffPath));

    std::uint32_t expectedWidth = 0, expectedHeight = 0;
    {
        CRawImageFile file(shot);
        file.GetOutputSize(&expectedWidth, &expectedHeight);
    }
    TIFF* tiff = TIFFOpen(tiffPath.string().c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
    EXPECT_EQ(TIFFReadScanline(tiff, row.data(), height - 1, 0), 1);
    TIFFClose(tiff);
    EXPECT_EQ(width, expectedWidth);
    EXPECT_EQ(height, expectedHeight);
}

// What the camera capture flow tells its owner reaches the window: a shot the flow opens by
// itself (from its lists) becomes the window's shown camera file, drawn from its stored
// preview; the file leaving the list clears the shown image.
TEST_F(CameraRoadTest, TheCameraFlowsNewsOfItsCurrentFileReachTheWindow) {
    AttachBack();
    ASSERT_NE(MakeBrowser(), nullptr);
    Start();
    // A view less tall than the shot's stored preview (which it is drawn from).
    m_window->resize(1000, 600);
    CSteppedCamera* camera = m_parts().m_desktopCamera;
    ASSERT_NE(camera, nullptr);
    CAppCaptureFlow* flow = m_rig.m_app.GetCameraCaptureFlow();
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(TakeAShot(camera));
    CFileSpec shot = FirstShot();
    ASSERT_TRUE(fs::exists(shot.GetFullPath()));
    const CFileSpec scan = WriteScanPixels("Scan.ruv");
    ASSERT_TRUE(m_window->SwitchToFile(scan, -1, true, 0));
    IPreviewCaptureFlow* shown = m_window->GetPreviewCaptureFlow();
    ASSERT_EQ(shown->GetFileKind(), kCaptureFileScan);

    // Code 2: the flow opened the shot itself (once the scan's render has ended: the flow
    // rewrites the records a running render reads).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until && m_window->GetPreview()->IsRendering()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(flow->OpenFile(shot, -1, true), 0);
    EXPECT_EQ(shown->GetFileKind(), kCaptureFileCamera);
    EXPECT_EQ(shown->GetCurrentFileSpec().GetName(), "Shot 001.ruv");
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QString::fromStdString("Vantrel - " + shot.GetFullPath()));
    EXPECT_EQ(m_window->GetPreview()->GetStoredPreviewSize(), QSize(flow->GetPreviewWidth(), flow->GetPreviewHeight()));
    // The stored preview is the low-resolution picture of the whole capture: the image the
    // zoom is taken of is the capture's own size (the simulated back's active area of 4080 x
    // 4080), and a camera shot is shown with the full-resolution path on, so that zooming past
    // the preview draws the capture's own pixels.
    EXPECT_EQ(m_window->GetPreview()->m_szImage, QSize(4080, 4080));
    EXPECT_LT(flow->GetPreviewWidth(), 4080);
    EXPECT_TRUE(m_window->GetPreview()->IsHiresMode());
    ExpectViewShowsStoredPreview(m_rig, *m_window, *flow, shot);
    // Message 30307 names the flow's current file in the title again.
    m_rig.m_frame.setWindowTitle(QStringLiteral("elsewhere"));
    EXPECT_TRUE(m_window->OnWindowMessage(30307, 0, 0));
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QString::fromStdString("Vantrel - " + shot.GetFullPath()));

    // Code 5: reloaded, it is drawn again; code 4: removed from the list, nothing is shown.
    flow->NotifyCurrentFileChanged();
    EXPECT_TRUE(m_window->GetPreview()->ShowsImage());
    flow->OnImageRemoved(shot);
    EXPECT_FALSE(shown->HasCurrentFile());
    EXPECT_FALSE(m_window->GetPreview()->ShowsImage());
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QStringLiteral("Vantrel"));
    // Opened again by the flow over the empty view, with the final-scan button off as it is
    // before a camera's first shot: the button follows the shown shot.
    QWidget* final = m_window->GetControl(kScanFinalButton);
    ASSERT_NE(final, nullptr);
    final->setEnabled(false);
    ASSERT_EQ(flow->OpenFile(shot, -1, true), 0);
    EXPECT_TRUE(m_window->GetPreview()->ShowsImage());
    EXPECT_TRUE(final->isEnabled()) << "the shown shot cannot be saved";

    // Message 30338 (a tool window closed with Alt held, named in it) closes the other
    // windows, the browser among them; they stay the application's, to be opened again.
    QWidget* browser = m_rig.m_app.GetBrowserWindow(false);
    ASSERT_NE(browser, nullptr);
    browser->show();
    m_window->OnWindowMessage(30338, 0, 0);
    EXPECT_TRUE(browser->isVisible());
    CToolWindow closed(nullptr, nullptr, -1);
    m_window->OnWindowMessage(30338, reinterpret_cast<std::uintptr_t>(&closed), 0);
    EXPECT_FALSE(browser->isVisible());
    EXPECT_EQ(m_rig.m_app.GetBrowserWindow(false), browser);
}

// A shot switched to gives the capture flow its stored neutral (the pixel correction's gains)
// and its stored burn-out mask.
TEST_F(CameraRoadTest, AShotSwitchedToGivesTheFlowItsNeutralAndBurnOutMask) {
    AttachBack();
    ASSERT_NE(MakeBrowser(), nullptr);
    Start();
    CSteppedCamera* camera = m_parts().m_desktopCamera;
    ASSERT_NE(camera, nullptr);
    CAppCaptureFlow* flow = m_rig.m_app.GetCameraCaptureFlow();
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(TakeAShot(camera));
    CFileSpec shot = FirstShot();
    ASSERT_TRUE(fs::exists(shot.GetFullPath()));
    const float gains[3] = {1.75f, 1.0f, 2.25f};
    {
        CRawImageFile file(shot);
        ASSERT_EQ(file.Open(false), 0);
        ASSERT_NE(file.GetSourceInfo(), nullptr);
        CSourceInfo source = *file.GetSourceInfo();
        ASSERT_NE(source.GetCaptureInfo(), nullptr);
        source.GetCaptureInfo()->m_bufferInfo.SetChannelGains(gains);
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
        CBitMap32Buffer mask(400, 300);
        mask.SetBit(10, 20);
        mask.SetBit(12, 33);
        ASSERT_EQ(file.WriteBurnoutBuffer(&mask), 0);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
    }
    ASSERT_NE(flow->GetPixelCorrection(), nullptr);
    flow->GetPixelCorrection()->SetGains(1.0, 1.0, 1.0);
    flow->ClearCurrentFile();
    bool small = false;
    ASSERT_TRUE(flow->SwitchToFile(shot, -1, true, small));
    // The shot's main image is its 8-bit preview (the capture is 4080 wide): a small file,
    // read at the preview's scale, and nobody is asked whether to restore it.
    EXPECT_TRUE(small);
    EXPECT_TRUE(flow->IsSmallFile());
    EXPECT_FALSE(flow->IsCurrentPictureFinal());
    const double* set = flow->GetPixelCorrection()->GetGains();
    EXPECT_DOUBLE_EQ(set[0], 1.75);
    EXPECT_DOUBLE_EQ(set[1], 1.0);
    EXPECT_DOUBLE_EQ(set[2], 2.25);
    const CBitMap32Buffer* mask = flow->GetBurnOutBitmap();
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(mask->GetBit(10, 20));
    EXPECT_TRUE(mask->GetBit(12, 33));
    EXPECT_FALSE(mask->GetBit(11, 20));
    EXPECT_EQ(mask->GetMinRow(), 10);
    EXPECT_EQ(mask->GetMaxRow(), 12);
    EXPECT_EQ(mask->GetMinColumn(), 20);
    EXPECT_EQ(mask->GetMaxColumn(), 33);
}

// The window's own flow answers for the camera flow behind it: a switch and the closing of the
// shown image end the full-image reader the camera flow runs on a file it opened itself.
TEST_F(CameraRoadTest, SwitchingOrClosingTheShownFileEndsTheCameraFlowsFullImageReader) {
    AttachBack();
    ASSERT_NE(MakeBrowser(), nullptr);
    Start();
    CAppCaptureFlow* flow = m_rig.m_app.GetCameraCaptureFlow();
    ASSERT_NE(flow, nullptr);
    const CFileSpec read = WriteScanPixels("Read.ruv");
    const CFileSpec scan = WriteScanPixels("Scan.ruv");

    ASSERT_EQ(flow->StartFullImageRead(read), 0);
    ASSERT_NE(flow->GetFullImageReader(), nullptr);
    ASSERT_TRUE(m_window->SwitchToFile(scan, -1, true, 0));
    EXPECT_EQ(flow->GetFullImageReader(), nullptr) << "the switch left the camera flow's reader running";

    ASSERT_EQ(flow->StartFullImageRead(read), 0);
    ASSERT_NE(flow->GetFullImageReader(), nullptr);
    m_window->ClearShownImage();
    EXPECT_EQ(flow->GetFullImageReader(), nullptr) << "closing the shown file left the reader running";
}

// A shot is taken only while the camera flow's back answers: with the back's transport gone
// the window's check refuses and says why.
TEST_F(CameraRoadTest, TheReadyCheckAsksWhetherTheCameraFlowsBackIsConnected) {
    CSteppedCamera* camera = StartWithBrowser();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(m_window->IsCameraDeviceSelected());
    std::vector<QString> messages;
    m_window->m_showMessage = [&](const QString& text) { messages.push_back(text); };
    EXPECT_TRUE(m_window->CheckDeviceReady());
    EXPECT_TRUE(messages.empty());

    camera->GetHW()->DetachInterface();
    EXPECT_FALSE(m_window->CheckDeviceReady());
    ASSERT_EQ(messages.size(), 1u);
    m_window->m_showMessage = nullptr;
}

// The full-resolution render of a shown shot paints the pixels of the shot's burn-out mask,
// which the camera flow read from the file, in the mask colour; without the mask flag, or
// once another file is shown, nothing is marked.
TEST_F(CameraRoadTest, AMaskedRenderOfAShownShotMarksItsBurnOutPixels) {
    CSteppedCamera* camera = StartWithBrowser();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(TakeAShot(camera));
    const CFileSpec shot = FirstShot();
    ASSERT_TRUE(fs::exists(shot.GetFullPath()));
    {
        CRawImageFile file(shot);
        ASSERT_EQ(file.Open(false), 0);
        CBitMap32Buffer mask(400, 300);
        mask.SetBit(2, 3);
        mask.SetBit(5, 6);
        ASSERT_EQ(file.WriteBurnoutBuffer(&mask), 0);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
    }
    const CFileSpec scan = WriteScanPixels("Scan.ruv");
    ASSERT_TRUE(m_window->SwitchToFile(scan, -1, true, 0));
    ASSERT_TRUE(m_window->SwitchToFile(shot, -1, true, 0));
    ASSERT_EQ(m_window->GetPreviewCaptureFlow()->GetFileKind(), kCaptureFileCamera);
    ASSERT_EQ(m_rig.m_data.GetDescription()->m_rotation, 0);

    constexpr int kSide = 8;
    const std::vector<std::uint16_t> source(kSide * kSide * 3, 0x6000);
    auto render = [&](bool masked) {
        std::vector<std::uint8_t> pixels(kSide * kSide * 4, 0xCD);
        EXPECT_TRUE(m_window->RenderFileRect(pixels.data(), kSide * 4, kSide, kSide, source.data(), kSide, kSide,
                                             kSide, nullptr, masked, QRect(0, 0, kSide, kSide), 0, 0,
                                             QRect(0, 0, kSide, kSide)));
        return pixels;
    };
    auto marked = [&](const std::vector<std::uint8_t>& plain, const std::vector<std::uint8_t>& masked) {
        std::vector<std::pair<int, int>> at;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (!std::equal(plain.begin() + (y * kSide + x) * 4, plain.begin() + (y * kSide + x) * 4 + 4,
                                masked.begin() + (y * kSide + x) * 4))
                    at.emplace_back(x, y);
        return at;
    };
    const std::vector<std::uint8_t> plain = render(false);
    const std::vector<std::uint8_t> masked = render(true);
    EXPECT_EQ(marked(plain, masked), (std::vector<std::pair<int, int>>{{3, 2}, {6, 5}}));
    // The mask colour: red and blue full, no green.
    const std::uint8_t* pixel = masked.data() + (2 * kSide + 3) * 4;
    EXPECT_EQ(pixel[1], 0) << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2]);
    EXPECT_GT(pixel[0], 200);
    EXPECT_GT(pixel[2], 200);

    ASSERT_TRUE(m_window->SwitchToFile(scan, -1, true, 0));
    EXPECT_TRUE(marked(render(false), render(true)).empty());
}

// The white-balance command of the started program reaches the preferences' camera gains
// and the camera's neutral through the preview window, and its undo gives both back.
TEST_F(CameraRoadTest, TheSheetsApplyGivesTheCameraTheBodyAndTheDelaysOfThePreferences) {
    AttachBack();
    Start();
    CCamera* camera = m_window->GetCurrentCameraObject();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->GetHW(), nullptr);
    IPrefsDevices* devices = m_window->GetPrefsDevices();
    ASSERT_NE(devices, nullptr);
    // A body of the table, the table's unset entry (the body's own default), a body past it.
    const struct {
        std::int32_t body;
        std::int16_t tableDelay;
        std::int16_t delay;
    } cases[] = {
        {101, 230, 230},
        {101, -1, CCamera::GetDefaultCameraDelay(101)},
        {124, 40, 150},
    };
    for (const auto& c : cases) {
        m_rig.Preferences().SetCameraType(c.body);
        m_rig.Preferences().SetBodySetting(c.body, c.tableDelay);
        m_rig.Preferences().SetFlashDelay(7);
        devices->ApplyPreferences();
        EXPECT_EQ(camera->GetCameraBodyCode(), c.body);
        EXPECT_EQ(camera->GetCameraDelay(), c.delay) << c.body << " " << c.tableDelay;
        EXPECT_EQ(camera->GetHW()->GetCameraDelay(), static_cast<std::uint32_t>(c.delay)) << c.body;
        EXPECT_EQ(camera->GetHW()->GetShotDelay(), 7000u);
    }
}

// The debug settings sheet edits the camera preferences in place; when it closes, the main
// frame has the window rebuild the camera's raw colour correction, which then holds what was
// edited, built with the colour set-up of the back's sensor as before.
TEST_F(CameraRoadTest, TheWindowRebuildsTheCamerasColourCorrectionWithTheEditedSettings) {
    CCameraPreferences local;
    CCameraPreferences* installed = GetCameraPreferences();
    if (installed == nullptr)
        SetCameraPreferences(&local);
    CCameraPreferences* preferences = GetCameraPreferences();
    const double kept = preferences->fColorCorrectionLimits[1];
    AttachBack();
    Start();
    CCamera* camera = m_window->GetCurrentCameraObject();
    ASSERT_NE(camera, nullptr);
    CCaptureFrame* frame = camera->GetCaptureFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->GetRawColorCorrection(), nullptr);
    int type = 0, curve = 0, contrast = 0;
    frame->GetColorSetup(type, curve, contrast);
    const auto setup = std::tuple(type, curve, contrast);
    EXPECT_EQ(contrast, 50);

    const double edited = kept + 0.25;
    preferences->fColorCorrectionLimits[1] = edited;
    EXPECT_NE(frame->GetRawColorCorrection()->GetToneParameter(1), edited);
    m_window->RebuildCameraColorCorrection();
    ASSERT_NE(frame->GetRawColorCorrection(), nullptr);
    EXPECT_EQ(frame->GetRawColorCorrection()->GetToneParameter(1), edited) << "the edited setting did not take effect";
    frame->GetColorSetup(type, curve, contrast);
    EXPECT_EQ(std::tuple(type, curve, contrast), setup) << "the rebuild took another colour set-up";
    EXPECT_EQ(frame->GetRawColorCorrection()->GetColorTemperature(), frame->GetColorTemperature());

    preferences->fColorCorrectionLimits[1] = kept;
    if (installed == nullptr)
        SetCameraPreferences(nullptr);
}

TEST_F(CameraRoadTest, TheWhiteBalanceCommandSetsAndGivesBackTheGainsThroughTheWindow) {
    AttachBack();
    Start();
    ASSERT_TRUE(m_window->IsCameraMode());
    ASSERT_NE(dynamic_cast<CPreviewWindowNeutralHost*>(m_window->GetPreview()->GetNeighbours().cameraNeutral),
              nullptr);
    ICameraNeutralHost* host = GetCameraNeutralHost();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->CanNeutralize());
    CCamera* camera = m_window->GetCurrentCameraObject();
    ASSERT_NE(camera, nullptr);
    m_rig.Preferences().SetCameraGains(1.25f, 1.0f, 0.75f);
    camera->SetNeutral(1.25f, 1.0f, 0.75f);

    CCameraNeutralCommand command(&m_rig.m_correction, &m_rig.m_description, 0);
    command.SetNeutralValues(0.5, 0.5, 1.0f, 1.0f, 1.0f, 2.0f, 1.0f, 1.5f, true);
    ASSERT_TRUE(command.DoIt());
    float red = 0, green = 0, blue = 0;
    m_rig.Preferences().GetCameraGains(red, green, blue);
    EXPECT_EQ(red, 2.0f);
    EXPECT_EQ(green, 1.0f);
    EXPECT_EQ(blue, 1.5f);
    EXPECT_DOUBLE_EQ(camera->GetNeutral()[0], 2.0);
    EXPECT_DOUBLE_EQ(camera->GetNeutral()[2], 1.5);

    ASSERT_TRUE(command.Undo());
    m_rig.Preferences().GetCameraGains(red, green, blue);
    EXPECT_EQ(red, 1.25f) << "the gains the command replaced";
    EXPECT_EQ(blue, 0.75f);
    EXPECT_DOUBLE_EQ(camera->GetNeutral()[0], 1.25);
    EXPECT_DOUBLE_EQ(camera->GetNeutral()[2], 0.75);
}

// A white-balance pick on a camera file that was opened (its stored preview, developed by no
// gains of this run) first has the capture flow develop it again with the file's own neutral,
// which it stores in the file. The picture then has its gains, so a second pick develops
// nothing; a fresh shot has them from its capture.
TEST_F(CameraRoadTest, AWhiteBalancePickOnAnOpenedShotDevelopsItWithTheFilesNeutralOnce) {
    AttachBack();
    ASSERT_NE(MakeBrowser(), nullptr);
    Start();
    CSteppedCamera* camera = m_parts().m_desktopCamera;
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(TakeAShot(camera));
    CFileSpec shot = FirstShot();
    ASSERT_TRUE(fs::exists(shot.GetFullPath()));
    CImageData* data = m_window->GetImageData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->AreGainsApplied()) << "the shot was developed with the camera's gains";

    ASSERT_TRUE(m_window->SwitchToFile(shot, -1, true, 0));
    EXPECT_FALSE(data->AreGainsApplied()) << "an opened file shows its stored preview";
    const auto storedAt = fs::last_write_time(shot.GetFullPath());

    // The redevelopment stores its new picture in the file.
    CPreview* preview = m_window->GetPreview();
    preview->NeutralizeCamera(0.5, 0.5);
    EXPECT_TRUE(data->AreGainsApplied());
    const auto developedAt = fs::last_write_time(shot.GetFullPath());
    EXPECT_NE(developedAt, storedAt) << "no development stored in the file";

    preview->NeutralizeCamera(0.25, 0.25);
    EXPECT_EQ(fs::last_write_time(shot.GetFullPath()), developedAt) << "a second pick developed the file again";
}

// The pick hands its multipliers to the camera and the preferences only while the picture is a
// fresh capture: once a file is opened, the picture is no longer the camera's latest shot, and
// neither the back's white balance nor the next shot's gains may follow a pick on it.
TEST_F(CameraRoadTest, APickGivesTheCameraItsGainsOnlyWhileThePictureIsAFreshShot) {
    AttachBack();
    ASSERT_NE(MakeBrowser(), nullptr);
    Start();
    CSteppedCamera* camera = m_parts().m_desktopCamera;
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(TakeAShot(camera));
    CFileSpec shot = FirstShot();
    ASSERT_TRUE(fs::exists(shot.GetFullPath()));
    CPreview* preview = m_window->GetPreview();
    float red = 0, green = 0, blue = 0;
    // The picture has a setup, as the window's setup list gives one on the program.
    CImageData* data = m_window->GetImageData();
    ASSERT_NE(data, nullptr);
    data->SetCurrentSetup(data->GetCorrection(), 0, data->GetDescription());
    ASSERT_TRUE(data->AreGainsApplied());

    preview->NeutralizeCamera(1.5f, 1.0f, 0.75f);
    m_rig.Preferences().GetCameraGains(red, green, blue);
    EXPECT_EQ(red, 1.5f) << "a pick on the fresh shot gives the preferences its gains";
    EXPECT_EQ(blue, 0.75f);
    EXPECT_DOUBLE_EQ(camera->GetNeutral()[0], 1.5);
    EXPECT_DOUBLE_EQ(camera->GetNeutral()[2], 0.75);

    ASSERT_TRUE(m_window->SwitchToFile(shot, -1, true, 0));
    m_rig.Preferences().SetCameraGains(1.25f, 1.0f, 0.8f);
    camera->SetNeutral(1.25f, 1.0f, 0.8f);
    // Alt is not down and the opened picture has its gains, so nothing develops it again.
    data->SetGainsApplied(true);
    preview->NeutralizeCamera(2.0f, 1.0f, 0.5f);
    m_rig.Preferences().GetCameraGains(red, green, blue);
    EXPECT_EQ(red, 1.25f) << "a pick on an opened file changed the camera gains";
    EXPECT_EQ(blue, 0.8f);
    EXPECT_DOUBLE_EQ(camera->GetNeutral()[0], 1.25);
    EXPECT_DOUBLE_EQ(camera->GetNeutral()[2], 0.8f);
}

TEST_F(CameraRoadTest, BeforeAPictureTheOutputFieldsDescribeTheCapture) {
    AttachBack();
    Start();
    CSteppedCamera* camera = m_parts().m_desktopCamera;
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(camera->SetSensorType(3, 0, false)); // 4080 x 4080 once the margins are off
    CImageData* data = m_window->GetImageData();
    ASSERT_NE(data, nullptr);
    data->GetCorrection()->m_mode = 0; // 8-bit RGB
    CImageDescription* d = data->GetDescription();
    d->m_cropTop = d->m_cropBottom = d->m_cropLeft = d->m_cropRight = 0.0f;
    d->m_zoom = 100.0f;
    d->m_rotation = 0;
    auto field = [&](int id) { return m_window->GetOutputField(id)->text().toStdString(); };
    const struct {
        int resolution;
        int sizeMode;
        const char* extent; // 4080 or 8160 pixels at the resolution, in cm
        const char* megabytes;
    } cases[] = {
        {300, 0, "34.54", "47.63"}, {600, 0, "17.27", "47.63"}, {300, 2, "69.09", "190.50"},
    };
    for (const auto& c : cases) {
        d->m_resolution = static_cast<std::uint16_t>(c.resolution);
        m_window->SetCaptureSizeMode(c.sizeMode);
        m_window->UpdateOutputSize(true);
        EXPECT_EQ(field(kCroppedHeightField), c.extent) << c.resolution << " " << c.sizeMode;
        EXPECT_EQ(field(kCroppedWidthField), c.extent) << c.resolution << " " << c.sizeMode;
        EXPECT_EQ(field(kFileSizeField), c.megabytes) << c.resolution << " " << c.sizeMode;
    }
    // A crop of its own is shown as it is.
    m_window->SetCaptureSizeMode(0);
    d->m_resolution = 300;
    d->m_cropBottom = 2.54f;
    d->m_cropRight = 3.81f;
    m_window->UpdateOutputSize(true);
    EXPECT_EQ(field(kCroppedHeightField), "2.54");
    EXPECT_EQ(field(kCroppedWidthField), "3.81");
    EXPECT_EQ(field(kFileSizeField), "0.39");
}

// Before a picture the fields show the capture, and a committed size is measured against the
// same capture: one arrow step of the width moves it by one hundredth either way (with a crop
// of 5 % to 95 % and the zoom raised to hold it, as for a scanner), and no zoom message comes.
TEST_F(CameraRoadTest, OneArrowStepOfTheWidthBeforeAPictureMovesItOneStep) {
    AttachBack();
    Start();
    CSteppedCamera* camera = m_parts().m_desktopCamera;
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(camera->SetSensorType(3, 0, false)); // 4080 x 4080 once the margins are off
    CImageData* data = m_window->GetImageData();
    ASSERT_NE(data, nullptr);
    data->GetCorrection()->m_mode = 0;
    CImageDescription* d = data->GetDescription();
    d->m_cropTop = d->m_cropBottom = d->m_cropLeft = d->m_cropRight = 0.0f;
    d->m_zoom = 102.0f;
    d->m_rotation = 0;
    d->m_resolution = 300;
    m_window->SetCaptureSizeMode(0);
    std::vector<QString> messages;
    m_window->m_showMessage = [&](const QString& text) { messages.push_back(text); };
    auto text = [&](int id) { return m_window->GetOutputField(id)->text().toStdString(); };
    m_window->UpdateOutputSize(true);
    ASSERT_EQ(text(kCroppedWidthField), "35.23");
    ASSERT_EQ(text(kCroppedHeightField), "35.23");

    COutputEditUpDownArrow* width = m_window->GetOutputField(kCroppedWidthField);
    width->OnCtrlUp();
    EXPECT_EQ(text(kCroppedWidthField), "35.24");
    // 4080 pixels at 300 ppi is 34.544 cm; the crop keeps 90 % of it across.
    EXPECT_NEAR(d->m_cropLeft, 0.05 * 34.544, 1e-3);
    EXPECT_NEAR(d->m_cropRight, 0.95 * 34.544, 1e-3);
    EXPECT_NEAR(d->m_zoom, 3524.0 / (0.9 * 34.544), 0.01);
    EXPECT_EQ(text(kZoomField), "114");
    // The uncropped height still spans the capture at the raised zoom.
    EXPECT_EQ(text(kCroppedHeightField), "39.16");

    width->OnCtrlDown();
    EXPECT_EQ(text(kCroppedWidthField), "35.23");
    EXPECT_EQ(text(kZoomField), "114");
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
    m_window->m_showMessage = nullptr;
}

// The main frame's camera diagnostics command (enabled for the type-3 back the window runs)
// reaches the window and its camera, which writes the back's whole hardware test into
// "CameraDiagnostics.txt": debug text, pages, memory and data path tests and self-tests, the
// back rebooted and reconnected.
TEST_F(CameraRoadTest, TheDiagnosticsCommandWritesTheBacksHardwareTest) {
    AttachBack();
    Start();
    ASSERT_TRUE(m_window->IsCameraMode());
    m_rig.m_frame.SetPreviewWindow(m_window.get());
    m_rig.m_app.SetPreviewView(m_window->GetPreview());
    struct CUnlink {
        CWindowRig& rig;
        ~CUnlink() {
            rig.m_app.SetPreviewView(nullptr);
            rig.m_frame.SetPreviewWindow(nullptr);
        }
    } unlink{m_rig};
    // The memory tests pass hundreds of MiB through the bus: its log keeps none of them. The
    // diagnosis runs under a shown progress window.
    bool progressShown = false;
    m_back->SetCommandHook([this, &progressShown](const SSimCommand&) {
        m_parts().m_bus->log.clear();
        for (QWidget* widget : QApplication::topLevelWidgets())
            progressShown = progressShown || (dynamic_cast<CProgressPC*>(widget) != nullptr && widget->isVisible());
    });
    m_back->SetWordText(60, "dbg1");
    const fs::path report = CCamera::ProgramDataPath("CameraDiagnostics.txt");
    ASSERT_FALSE(report.empty());
    fs::remove(report);
    const std::size_t reboots = m_back->CommandsWithOpcode(0xD0).size();

    ASSERT_TRUE(QueryCommandState(41845, m_rig.m_frame.GetCommandChain()).m_enabled);
    m_rig.m_app.ExecuteCommand(41845);

    std::ifstream in(report, std::ios::binary);
    ASSERT_TRUE(in.good());
    std::string text;
    for (char c; in.get(c);)
        if (c != '\r')
            text += c;
    EXPECT_EQ(text.rfind("CameraDiagnostics\nHost Date: ", 0), 0u) << text.substr(0, 200);
    std::size_t at = 0;
    for (const char* part : {"Debug Info\ndbg1", "\n\nReboot...\n", "List Mode Pages:", "SDRAM: Passed\n",
                             "DiskDataflow: Passed\n", "GigaDataflow: Passed\n", "\n\nStatusModePage\n"}) {
        const std::size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part;
        at = found + 1;
    }
    EXPECT_EQ(m_back->CommandsWithOpcode(0xD0).size(), reboots + 2);
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(QueryCommandState(41845, m_rig.m_frame.GetCommandChain()).m_enabled) << "the command ended";
}

// A histogram window that counts its updates (the preview's statistics stay as they are).
class CCountingHistogram : public CToolWindow, public IHistogramWindowLink {
public:
    using CToolWindow::CToolWindow;
    void UpdateHistograms() override { ++m_updates; }
    int m_updates = 0;
};

class CHistogramFactory : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection*) override {
        if (spec.m_kind == EToolWindow::eHistogram)
            return m_histogram = new CCountingHistogram(manager, view, spec.m_toolIndex);
        return new CToolWindow(manager, view, spec.m_toolIndex);
    }
    CCountingHistogram* m_histogram = nullptr;
};

// The automatic rating of fresh shots (default approval level 3): once the application has
// updated the histograms (the shot's preview render does, and so does a later update), the
// shot is rated on the preview's statistics (nothing clipped and no highlight: a score of 0,
// under 0.75) and flagged with approval 1 in its file. With another default level the shot
// keeps that level in its file.
TEST_F(CameraRoadTest, AFreshShotIsRatedForItsExposureAfterTheHistogramsAreUpdated) {
    AttachBack();
    CIconViewer* viewer = MakeBrowser();
    ASSERT_NE(viewer, nullptr);
    Start();
    auto factory = std::make_unique<CHistogramFactory>();
    CHistogramFactory* windows = factory.get();
    m_rig.m_app.SetToolWindowFactory(std::move(factory));
    m_rig.m_app.CreateHistogramWindow(m_rig.m_app.EnsureToolManager(), m_window->GetPreview());
    ASSERT_NE(windows->m_histogram, nullptr);
    CSteppedCamera* camera = m_parts().m_desktopCamera;
    ASSERT_NE(camera, nullptr);
    CAppCaptureFlow* flow = m_rig.m_app.GetCameraCaptureFlow();
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(ReadyForAShot(camera));
    CImageData* data = m_window->GetImageData();
    ASSERT_NE(data, nullptr);

    const struct {
        std::int16_t defaultLevel;
        const char* name;
        std::int16_t rated;
    } cases[] = {{3, "Shot 001.ruv", 1}, {2, "Shot 002.ruv", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_rig.Preferences().SetDefaultApprovalLevel(c.defaultLevel);
        std::vector<std::uint8_t> picture((std::uint32_t{kShotWidth} * kShotHeight * 2 + 2047) / 2048 * 2048, 0x10);
        m_back->SetCardFile(camera->GetHW()->GetSerialNumber(), kShotFileId, std::move(picture));
        m_window->RunCommand(2024);
        const fs::path shot = m_folder / "capture" / c.name;
        ASSERT_TRUE(fs::exists(shot));
        ASSERT_EQ(flow->GetCurrentFileSpec().GetName(), c.name);
        auto stored = [&] {
            CFileSpec spec;
            spec.SetPath(CaptureFolder());
            spec.SetName(c.name);
            CRawImageFile file(spec);
            return file.GetApprovalLevel();
        };
        ASSERT_TRUE(m_window->GetPreview()->ShowsImage());
        ASSERT_EQ(data->GetTopBinShare(), 0.0f);
        ASSERT_EQ(data->GetPeakLevel(), 0);
        const int updates = windows->m_histogram->m_updates;
        // The application reaches the preview window through its preview, as the main frame
        // hands it over.
        IPreviewViewLink* previous = m_rig.m_app.GetPreviewView();
        m_rig.m_app.SetPreviewView(m_window->GetPreview());
        m_rig.m_app.UpdateHistogramAndExposure();
        m_rig.m_app.SetPreviewView(previous);
        EXPECT_EQ(windows->m_histogram->m_updates, updates + 1);
        EXPECT_EQ(stored(), c.rated) << "the rating after the histogram update";
        EXPECT_FALSE(flow->IsExposureRatingPending());
    }
}

} // namespace camera_road_test
