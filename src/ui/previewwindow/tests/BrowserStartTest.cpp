// The image browser of a started program: the application makes the browser window with its
// tool windows (its folder from the preferences), the preview window's hardware start then
// installs the capture flow, and the browser lists the folder's scan files through the flow's
// "Read directory" task. A browser opened after the start lists the folder as well. The
// preview window reaches that browser through the program's browser link.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "camera/capture/ThumbnailHandler.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "testing/SmallRawFile.h"
#include "ui/browser/BrowserPreviewLink.h"
#include "ui/browser/BrowserWindowFactory.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconWindow.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"

namespace browser_start_test {

namespace fs = std::filesystem;

class BrowserStartTest : public testing::Test {
protected:
    void SetUp() override {
        SetStreamFactory(new CStreamFactoryPC);
        m_folder = fs::temp_directory_path() /
                   ("vantrel-browser-start-" + std::to_string(::getpid()) + "-" +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_rig.m_data.AllocatePreviewBuffer();
        // The folder the browser showed when the program last ended.
        CFileSpec folder;
        folder.SetPath(m_folder.string() + "/");
        m_rig.Preferences().SetIconFolder(folder);
        WriteScan("Scan 002.ruv");
        WriteScan("Scan 001.ruv");
        std::ofstream(m_folder / "photo.jpg") << "\xFF\xD8";
        std::ofstream(m_folder / "page.tif") << "II*";
    }
    void TearDown() override {
        m_window.reset();
        m_rig.m_app.DestroyToolWindows();
        std::error_code error;
        fs::remove_all(m_folder, error);
    }
    void WriteScan(const std::string& name) {
        CFileSpec spec;
        spec.SetPath(m_folder.string() + "/");
        spec.SetName(name);
        CRawImageFile file(spec);
        ASSERT_TRUE(testing_support::BeginSmallRawFile(file));
        CSourceInfo source;
        source.SetKind(2);
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
    }
    // The image browser as the application's tool window start makes it (no folder given).
    CIconViewer* MakeBrowser() {
        m_rig.m_app.CreateIconViewerWindow(m_rig.m_app.EnsureToolManager(), nullptr);
        auto* browser = dynamic_cast<CIconWindow*>(m_rig.m_app.GetBrowserWindow(false));
        return browser ? browser->GetViewer() : nullptr;
    }
    void Start() {
        m_window = m_rig.MakeWindow();
        CDeviceSearchScope startUp;
        m_window->InitializeHardware();
    }
    std::vector<std::string> ListedNames(CThumbnailHandler* list) {
        std::vector<std::string> names;
        for (std::int16_t i = 0; list && i < list->GetCount(false); ++i)
            names.push_back(list->GetImage(i, false)->GetFileSpec().GetName());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The window's heartbeat and the posted messages until the list holds `count` entries.
    void WaitForEntries(CThumbnailHandler* list, std::int16_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (list->GetCount(false) < count && std::chrono::steady_clock::now() < deadline) {
            m_window->OnHeartbeat();
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    CWindowRig m_rig;
    bool m_factoryInstalled = (InstallBrowserToolWindowFactory(m_rig.m_app), true);
    std::unique_ptr<CPreviewWindow> m_window;
    fs::path m_folder;
};

TEST_F(BrowserStartTest, TheStartedProgramsBrowserListsTheScanFilesOfItsFolder) {
    CIconViewer* viewer = MakeBrowser();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetFolder().GetPath(), m_folder.string() + "/") << "the folder of the preferences";
    CThumbnailHandler* list = viewer->GetCaptureFolderList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(true), 0) << "nothing is read before the capture flow exists";

    Start();
    CAppCaptureFlow* flow = m_rig.m_app.GetCameraCaptureFlow();
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->GetThumbnailHandler(), list);
    EXPECT_EQ(flow->GetCaptureFolder().GetPath(), m_folder.string() + "/");
    WaitForEntries(list, 2);
    EXPECT_EQ(ListedNames(list), (std::vector<std::string>{"Scan 001.ruv", "Scan 002.ruv"}))
        << "the scan files and nothing else";
    EXPECT_GE(viewer->FindFileIndex((m_folder / "Scan 001.ruv").string()), 0) << "the grid shows the file";
}

TEST_F(BrowserStartTest, ABrowserOpenedAfterTheStartListsTheFolderToo) {
    Start();
    ASSERT_NE(m_rig.m_app.GetCameraCaptureFlow(), nullptr);
    CIconViewer* viewer = MakeBrowser();
    ASSERT_NE(viewer, nullptr);
    CThumbnailHandler* list = viewer->GetCaptureFolderList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(m_rig.m_app.GetCameraCaptureFlow()->GetThumbnailHandler(), list);
    WaitForEntries(list, 2);
    EXPECT_EQ(ListedNames(list), (std::vector<std::string>{"Scan 001.ruv", "Scan 002.ruv"}));
}

// The preview window linked to the program's browser: stepping opens the listed files in
// turn, the selection and the removal reach the browser's list, deleting removes the file
// from disk, and a closed browser leaves the window without a viewer.
TEST_F(BrowserStartTest, ThePreviewWindowStepsAndDeletesThroughTheProgramsBrowser) {
    CIconViewer* iconViewer = MakeBrowser();
    ASSERT_NE(iconViewer, nullptr);
    Start();
    CThumbnailHandler* list = iconViewer->GetCaptureFolderList();
    ASSERT_NE(list, nullptr);
    WaitForEntries(list, 2);
    CBrowserPreviewLink link(m_rig.m_app);
    m_window->SetImageBrowser(&link);
    IPreviewBrowserViewer* viewer = link.GetViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(link.GetViewer(), viewer) << "one viewer object while the browser lives";
    EXPECT_EQ(link.GetSecondViewer(), nullptr) << "no image bank window";
    ASSERT_EQ(viewer->GetImageCount(), 2);
    ASSERT_TRUE(viewer->HasThumbnailHandler());
    iconViewer->resize(800, 600);
    iconViewer->SettleLayout();
    ASSERT_GT(viewer->GetIconsPerRow(), 0);

    std::vector<CFileSpec> opened;
    m_window->m_openFile = [&](const CFileSpec& spec, std::int16_t, bool) {
        opened.push_back(spec);
        return true;
    };
    CFileSpec first, second;
    ASSERT_TRUE(viewer->GetImage(0, first));
    ASSERT_TRUE(viewer->GetImage(1, second));
    CFileSpec past;
    EXPECT_FALSE(viewer->GetImage(2, past)) << "past the end";
    EXPECT_EQ(viewer->FindImage(second), 1);
    // Nothing is open: the step opens the first listed file.
    ASSERT_TRUE(m_window->StepImage(-1, 39));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], first);

    // The browser's selection, read and removed through the link.
    const int secondIndex = iconViewer->FindFileIndex(second.GetFullPath());
    ASSERT_GE(secondIndex, 0);
    iconViewer->SetIconSelected(secondIndex, true);
    EXPECT_TRUE(viewer->IsSelected(second));
    EXPECT_FALSE(viewer->IsSelected(first));
    EXPECT_EQ(viewer->RemoveSelected(), 1);
    EXPECT_EQ(viewer->GetImageCount(), 1);
    EXPECT_EQ(viewer->FindImage(second), -1);
    EXPECT_TRUE(fs::exists(second.GetFullPath())) << "removing from the list keeps the file";

    // Deleting takes the file and its entry.
    EXPECT_TRUE(viewer->DeleteFiles({first}));
    EXPECT_FALSE(fs::exists(first.GetFullPath()));
    EXPECT_EQ(viewer->GetImageCount(), 0);
    EXPECT_FALSE(viewer->DeleteFiles({first})) << "nothing left to delete";

    m_rig.m_app.DestroyToolWindows();
    EXPECT_EQ(link.GetViewer(), nullptr) << "the browser went";
    EXPECT_FALSE(m_window->StepImage(-1, 39));
    CFileSpec current;
    EXPECT_FALSE(link.GetCurrentImage(current));
    m_window->SetImageBrowser(nullptr);
}

// A refreshed thumbnail reads the changed file's record again and keeps its selection mark.
TEST_F(BrowserStartTest, ARefreshedThumbnailKeepsItsSelectionMark) {
    CIconViewer* iconViewer = MakeBrowser();
    ASSERT_NE(iconViewer, nullptr);
    Start();
    CThumbnailHandler* list = iconViewer->GetCaptureFolderList();
    ASSERT_NE(list, nullptr);
    WaitForEntries(list, 2);
    CBrowserPreviewLink link(m_rig.m_app);
    CFileSpec spec;
    spec.SetPath(m_folder.string() + "/");
    spec.SetName("Scan 001.ruv");
    const int index = iconViewer->FindFileIndex(spec.GetFullPath());
    ASSERT_GE(index, 0);
    iconViewer->SetIconSelected(index, true);
    // The file is written again with a later date.
    fs::last_write_time(spec.GetFullPath(), fs::last_write_time(spec.GetFullPath()) + std::chrono::seconds(5));
    link.RefreshThumbnail(spec);
    const int after = iconViewer->FindFileIndex(spec.GetFullPath());
    ASSERT_GE(after, 0);
    EXPECT_TRUE(link.GetViewer()->IsSelected(spec));
    EXPECT_EQ(list->GetCount(false), 2) << "refreshed, not added twice";
    EXPECT_FALSE(link.IsCameraFile(spec)) << "a scan file";
    // An unlisted file changes nothing.
    CFileSpec other = spec;
    other.SetName("Scan 009.ruv");
    link.RefreshThumbnail(other);
    EXPECT_EQ(list->GetCount(false), 2);
}

// The browser's delete message names its viewer widget: the preview window deletes that
// viewer's selected file through the link (the file and its entry go).
TEST_F(BrowserStartTest, TheBrowsersDeleteMessageDeletesItsSelectedFile) {
    CIconViewer* iconViewer = MakeBrowser();
    ASSERT_NE(iconViewer, nullptr);
    Start();
    CThumbnailHandler* list = iconViewer->GetCaptureFolderList();
    ASSERT_NE(list, nullptr);
    WaitForEntries(list, 2);
    CBrowserPreviewLink link(m_rig.m_app);
    m_window->SetImageBrowser(&link);
    const fs::path doomed = m_folder / "Scan 002.ruv";
    const int index = iconViewer->FindFileIndex(doomed.string());
    ASSERT_GE(index, 0);
    iconViewer->SetIconSelected(index, true);
    EXPECT_EQ(link.FindSenderViewer(reinterpret_cast<std::uintptr_t>(iconViewer)), link.GetViewer());
    EXPECT_EQ(link.FindSenderViewer(reinterpret_cast<std::uintptr_t>(iconViewer->parentWidget())), link.GetViewer());
    EXPECT_EQ(link.FindSenderViewer(1234), nullptr);
    m_window->SendMessage(30321, reinterpret_cast<std::uintptr_t>(iconViewer), 0);
    EXPECT_FALSE(fs::exists(doomed));
    EXPECT_TRUE(fs::exists(m_folder / "Scan 001.ruv"));
    EXPECT_EQ(iconViewer->FindFileIndex(doomed.string()), -1);
    m_window->SetImageBrowser(nullptr);
}

} // namespace browser_start_test
