// The window's idle poll of the full image reaches the application's camera capture flow: a
// scan opened through that flow reads its full image in the background, and once the reader
// has ended the poll reports it once as a ready hires result, which puts the preview into
// hires mode; the reader is gone afterwards. The window's message of pending temporary shot
// files has that flow adopt them as shots waiting for development, and deleting the shown
// camera file has that flow forget it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "camera/capture/ActiveCapture.h"
#include "camera/capture/CaptureImageList.h"
#include "camera/capture/FullImageReaderPC.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/service/RecycleDialogs.h"
#include "ui/previewwindow/tests/ScannerRoadRig.h"
#include "ui/previewwindow/tests/ShownFileTestSupport.h"

namespace full_image_poll_test {

constexpr int kHiresResultReady = 14;

TEST(FullImagePollTest, TheCameraFlowsEndedFullImageReadIsReportedOnceAsAHiresResult) {
    CScannerRoadRig road;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vantrel-full-image-poll-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    const CFileSpec scan = road.ScanRawFile(folder.string());
    ASSERT_FALSE(scan.GetName().empty());
    CAppCaptureFlow* camera = road.m_window->GetInstalledCaptureFlow();
    ASSERT_NE(camera, nullptr);
    IPreviewCaptureFlow* flow = road.m_window->GetPreviewCaptureFlow();
    ASSERT_NE(flow, nullptr);
    // Nothing pending: the poll has nothing to report.
    EXPECT_EQ(road.m_window->CheckFullReady(), 0);

    // The scan opened through the camera flow starts the read of its full image.
    bool small = true;
    camera->ClearCurrentFile();
    ASSERT_TRUE(camera->SwitchToFile(scan, -1, true, small));
    ASSERT_NE(camera->GetFullImageReader(), nullptr) << "the scan's full image is not read";
    CPreview* preview = road.m_window->GetPreview();
    ASSERT_NE(preview, nullptr);
    preview->SetHiresMode(false);

    // The window polls between messages until the reader has ended; then it is reported. The
    // window's own idle poll runs between the messages too and may be the one that takes the
    // report (on a slow machine the read ends while the messages are handled): the report is
    // then seen in its effects, the reader gone and the preview in hires mode.
    int code = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (code == 0 && camera->GetFullImageReader() != nullptr && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        code = road.m_window->CheckFullReady();
        if (code == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(code == kHiresResultReady || code == 0) << "the poll answered " << code;
    EXPECT_EQ(camera->GetFullImageReader(), nullptr) << "the ended reader was kept";
    EXPECT_TRUE(preview->IsHiresMode()) << "the hires result did not put the preview into hires mode";
    // Reported once.
    EXPECT_EQ(road.m_window->CheckFullReady(), 0);

    camera->ClearCurrentFile();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

// A capture folder list that lists two temporary shot files beside a finished shot.
class CTemporaryShotsList : public ICaptureImageList {
public:
    std::int64_t GetFreeSpaceKB() override { return 0; }
    void SetFileProgress(const CFileSpec&, int) override {}
    void UpdateView() override {}
    std::vector<CFileSpec> EnumerateFiles() override { return {Temporary("/a"), CFileSpec("Shot 001.ruv"), Temporary("/b")}; }
    void RefreshFile(const CFileSpec&) override {}
    void SelectFile(const CFileSpec*) override {}
    void RemoveFile(const CFileSpec&) override {}
    static CFileSpec Temporary(const char* path) {
        CFileSpec spec("*temp*", 0, 0);
        spec.SetPath(path);
        return spec;
    }
};

TEST(FullImagePollTest, ThePendingTemporaryShotsMessageQueuesTheCameraFlowsTemporaryShotFiles) {
    CScannerRoadRig road;
    CAppCaptureFlow* camera = road.m_window->GetInstalledCaptureFlow();
    ASSERT_NE(camera, nullptr);
    ICaptureImageList* previous = camera->GetImageList();
    CTemporaryShotsList list;
    camera->SetImageList(&list);
    ASSERT_TRUE(camera->GetWaitingIds().empty());
    const std::int32_t first = camera->GetNextCaptureId();

    constexpr unsigned kPendingTemporaryShotsMessage = 30303;
    road.m_window->SendMessage(kPendingTemporaryShotsMessage, 0, 0);
    // Each temporary file waits under its own id, in the order listed; the finished shot
    // does not wait, and a second message adopts nothing twice.
    road.m_window->SendMessage(kPendingTemporaryShotsMessage, 0, 0);
    EXPECT_EQ(camera->GetWaitingIds(), (std::vector<std::int32_t>{first, first + 1}));
    ASSERT_NE(camera->FindCapture(CTemporaryShotsList::Temporary("/b")), nullptr);
    EXPECT_EQ(camera->FindCapture(CTemporaryShotsList::Temporary("/b"))->GetId(), first + 1);
    EXPECT_EQ(camera->FindCapture(CFileSpec("Shot 001.ruv")), nullptr);

    while (CActiveCapture* waiting = camera->FirstWaitingCapture())
        camera->DeleteCapture(waiting);
    for (const char* path : {"/a", "/b"})
        if (CActiveCapture* adopted = camera->FindCapture(CTemporaryShotsList::Temporary(path)))
            camera->DeleteCapture(adopted);
    camera->SetImageList(previous);
}

// The window's list of one image: the file it shows.
class COneImageList : public CPreviewWindow::IImageList {
public:
    int FindImageIndex(const CFileSpec&) override { return 0; }
    int GetImageCount() override { return 0; }
    void ShowImage(int) override {}
};

TEST(FullImagePollTest, DeletingTheShownCameraFileStopsTheCameraFlowsReadAndDropsItsWaitingShot) {
    CScannerRoadRig road;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vantrel-shown-delete-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    const CFileSpec scan = road.ScanRawFile(folder.string());
    ASSERT_FALSE(scan.GetName().empty());
    CAppCaptureFlow* camera = road.m_window->GetInstalledCaptureFlow();
    ASSERT_NE(camera, nullptr);
    auto* flow = dynamic_cast<CPreviewScanFlow*>(road.m_window->GetPreviewCaptureFlow());
    ASSERT_NE(flow, nullptr);

    // The camera flow reads the file as its picture, and a capture of it waits for
    // development; the window shows it as the camera's file.
    bool small = true;
    camera->ClearCurrentFile();
    ASSERT_TRUE(camera->SwitchToFile(scan, -1, true, small));
    ASSERT_NE(camera->GetFullImageReader(), nullptr);
    CActiveCapture* waiting = camera->CreateActiveCapture(nullptr, scan, 1, true);
    ASSERT_NE(waiting, nullptr);
    waiting->SetState(CActiveCapture::kStateWaiting);
    waiting->SetId(camera->GetNextCaptureId());
    camera->AddWaitingCapture(waiting);
    ASSERT_TRUE(flow->AdoptCameraFile());

    // Delete (permanently, Shift held) through the window's command, the file selected in
    // the browser.
    CRecordingBrowser browser;
    browser.m_viewer.m_selected = {scan};
    road.m_window->SetImageBrowser(&browser);
    COneImageList list;
    road.m_window->SetImageList(&list);
    road.m_window->m_isShiftHeld = [] { return true; };
    SetPreviewRecycleMode(8);
    road.m_window->DeleteCurrentImage();
    road.m_window->SetImageList(nullptr);
    road.m_window->SetImageBrowser(nullptr);
    ResetRecycleDialogMemory();

    EXPECT_FALSE(std::filesystem::exists(scan.GetFullPath()));
    EXPECT_EQ(camera->GetCurrentFile().GetName(), "");
    EXPECT_EQ(camera->GetFullImageReader(), nullptr) << "the deleted file is still read";
    EXPECT_EQ(camera->FindCapture(scan), nullptr) << "the deleted file still waits for development";
    EXPECT_EQ(camera->GetLastShotId(), -1);
    EXPECT_FALSE(flow->HasCurrentFile());

    if (CActiveCapture* left = camera->FindCapture(scan))
        camera->DeleteCapture(left);
    camera->ClearCurrentFile();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

} // namespace full_image_poll_test
