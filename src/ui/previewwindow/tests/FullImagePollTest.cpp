// The window's idle poll of the full image reaches the application's camera capture flow: a
// scan opened through that flow reads its full image in the background, and once the reader
// has ended the poll reports it once as a ready hires result, which puts the preview into
// hires mode; the reader is gone afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "camera/capture/FullImageReaderPC.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/tests/ScannerRoadRig.h"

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

} // namespace full_image_poll_test
