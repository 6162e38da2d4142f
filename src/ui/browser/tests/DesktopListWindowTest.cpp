// The image browser as the window factory builds it: a desktop image list bound to its viewer
// (the image bank gets none), a folder of scan files read through the capture flow's reader
// task into that list, the window's count and title, the old folder's reading tasks deleted
// when another folder is chosen, and the hidden camera files reported when the viewer
// refreshes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/ModifySelectedParams.h"
#include "core/MessageBox.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/IPTCHandler.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageCache.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/TaskServerImageFileReader.h"
#include "testing/SmallRawFile.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/BrowserContext.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/browser/BrowserPreviewLink.h"
#include "ui/browser/BrowserWindowFactory.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconWindow.h"
#include "ui/browser/Locations.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/DialogHelpers.h"

namespace fs = std::filesystem;

namespace desktop_list_window_test {

std::unique_ptr<CIconWindow> MakeBrowserWindow(EToolWindow kind) {
    CBrowserToolWindowFactory factory(nullptr);
    CToolWindow* window = factory.CreateToolWindow(GetToolWindowSpec(kind), nullptr, nullptr, nullptr);
    auto* browser = dynamic_cast<CIconWindow*>(window);
    if (!browser)
        delete window;
    return std::unique_ptr<CIconWindow>(browser);
}

TEST(DesktopListWindow, TheImageBrowserGetsAFolderListAndTheCardBrowserACardList) {
    // The card browser's list holds the back's images: a card list, bound to no flow until
    // the application links it.
    std::unique_ptr<CIconWindow> bank = MakeBrowserWindow(EToolWindow::eCardBrowser);
    ASSERT_TRUE(bank);
    ASSERT_NE(bank->GetDesktopList(), nullptr);
    EXPECT_TRUE(bank->GetDesktopList()->IsCardList());
    EXPECT_EQ(bank->GetDesktopList()->GetFlow(), nullptr);
    EXPECT_EQ(bank->GetViewer()->GetCaptureFolderList(), bank->GetDesktopList());
    EXPECT_EQ(bank->GetViewer()->GetWindowIndex(), 1);
    EXPECT_EQ(bank->GetViewer()->GetFolderFreeSpaceKB(), 0) << "the second browser window reports no free space";

    std::unique_ptr<CIconWindow> browser = MakeBrowserWindow(EToolWindow::eIconViewer);
    ASSERT_TRUE(browser);
    CThumbnailHandlerPC* list = browser->GetDesktopList();
    ASSERT_NE(list, nullptr);
    CIconViewer* viewer = browser->GetViewer();
    EXPECT_EQ(viewer->GetThumbnailHandler(), list);
    EXPECT_EQ(list->GetView(), viewer);
    EXPECT_EQ(viewer->GetControlWindow(), browser.get());
    EXPECT_EQ(viewer->GetWindowIndex(), 0);
    EXPECT_FALSE(viewer->IsBankMode()) << "the window keeps the list, so the viewer is no bank viewer";
    EXPECT_EQ(list->GetFilterSet(), std::set<std::string>{"ruv"});
    // The folder list's thumbnails have the process-wide cache to go into; it goes with the
    // window.
    EXPECT_NE(GetThumbnailCache(), nullptr);
    browser.reset();
    EXPECT_EQ(GetThumbnailCache(), nullptr);
}

// A folder of small scan files beside files the browser does not list.
struct CScanFolder {
    CScanFolder() {
        SetStreamFactory(new CStreamFactoryPC);
        root = fs::temp_directory_path() /
               ("vantrel-desktop-list-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(root);
    }
    ~CScanFolder() {
        std::error_code error;
        fs::remove_all(root, error);
    }
    void WriteScan(const std::string& name) {
        CFileSpec spec;
        spec.SetPath(root.string() + "/");
        spec.SetName(name);
        CRawImageFile file(spec);
        ASSERT_TRUE(testing_support::BeginSmallRawFile(file));
        CSourceInfo source;
        source.SetKind(2);
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
    }
    fs::path root;
};

// An image browser whose desktop list reads through a capture flow's reader task.
struct CReadingBrowser {
    CTaskManagerPC tasks;
    CCaptureFlow flow;
    std::unique_ptr<CIconWindow> window;
    CThumbnailHandlerPC* list = nullptr;
    bool created = false;

    CReadingBrowser() {
        flow.SetTaskManager(&tasks);
        flow.RegisterTaskServers();
        window = MakeBrowserWindow(EToolWindow::eIconViewer);
        list = window ? window->GetDesktopList() : nullptr;
        if (list)
            list->SetFlow(&flow);
        created = list && window->CreateWindow();
    }
    ~CReadingBrowser() { window.reset(); }
};

TEST(DesktopListWindow, TheImageBrowserReadsAFolderIntoItsDesktopList) {
    CScanFolder folder;
    folder.WriteScan("Scan 002.ruv");
    folder.WriteScan("Scan 001.ruv");
    std::ofstream(folder.root / "other.tif") << "II*";
    std::ofstream(folder.root / "photo.jpg") << "\xFF\xD8";

    CReadingBrowser browser;
    ASSERT_TRUE(browser.created);
    CIconWindow* window = browser.window.get();
    CThumbnailHandlerPC* list = browser.list;
    window->resize(760, 560);
    CIconViewer* viewer = window->GetViewer();
    viewer->SetSortMode(2); // by name, ascending
    CFileSpec spec;
    spec.SetPath(folder.root.string() + "/");
    viewer->SetFolder(spec, true);

    const QString title = QStringLiteral("Thumbnails - ") + QString::fromStdString(folder.root.string() + "/");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((list->GetImageCount() < 2 || window->windowTitle() != title) &&
           std::chrono::steady_clock::now() < deadline) {
        browser.flow.PollTasks();
        browser.tasks.PollTasks();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(list->GetImageCount(), 2) << "the reader task did not list the two scan files";
    EXPECT_EQ(window->windowTitle(), title) << "the read ends the title's reading mark";
    CFileSpec first, second;
    ASSERT_TRUE(list->GetFileSpec(0, first));
    ASSERT_TRUE(list->GetFileSpec(1, second));
    EXPECT_EQ(first.GetName(), "Scan 001.ruv");
    EXPECT_EQ(second.GetName(), "Scan 002.ruv");
    EXPECT_EQ(GetItemText(window, CThumbnailHandlerPC::kCountId), QStringLiteral("2"));
    EXPECT_FALSE(GetItemText(window, CThumbnailHandlerPC::kFreeSpaceId).isEmpty());
}

// The preview window as scanner-only hiding reads it: no camera is current.
class CScannerOnlyPreview : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return -1; }
    int GetCurrentCameraBackType() override { return -1; }
};

TEST(DesktopListWindow, TheViewersRefreshReportsHiddenCameraFilesAndWritesTheCounts) {
    CScannerOnlyPreview preview;
    SetScannerOnlyScheme(true);
    CThumbnailHandlerPC::SetPreviewLinkSource([&preview] { return &preview; });
    std::unique_ptr<CIconWindow> window = MakeBrowserWindow(EToolWindow::eIconViewer);
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->CreateWindow());
    CThumbnailHandlerPC* list = window->GetDesktopList();
    CFileSpec camera, scan;
    camera.SetPath("/s/");
    camera.SetName("shot.ruvr");
    scan.SetPath("/s/");
    scan.SetName("scan.ruv");
    auto* capture = new CRawImageFile(camera);
    capture->SetCaptureSize(10, 10);
    list->AddImage(capture);
    list->AddImage(new CRawImageFile(scan));
    ASSERT_EQ(list->GetImageCount(), 1);

    GetHeadlessMessageBoxPresenter().TakeShown();
    window->GetViewer()->FullRefresh();
    const std::vector<CMessageBoxRequest> shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_text, list->MakeHiddenFilesText());
    EXPECT_EQ(GetItemText(window.get(), CThumbnailHandlerPC::kCountId), QStringLiteral("1 (2)"));
    // The preview window's camera-file test still finds the hidden shot.
    CBrowserPreviewViewer previewSide(window->GetViewer());
    EXPECT_TRUE(previewSide.IsCameraFile(camera)) << "hidden, yet listed as a camera image";
    EXPECT_FALSE(previewSide.IsCameraFile(scan));

    window.reset();
    SetScannerOnlyScheme(false);
    CThumbnailHandlerPC::SetPreviewLinkSource(nullptr);
}

// The reading tasks still listed for the folder: its listing and the thumbnails of its files.
int ReadingTasksOf(CTaskManager& tasks, const fs::path& folder) {
    int count = 0;
    for (int i = 0; i < tasks.GetTaskCount(); ++i) {
        CTask* task = tasks.GetTaskAt(i);
        auto* reading = task != nullptr ? dynamic_cast<CTaskContextImageFileReader*>(task->fContext) : nullptr;
        if (reading != nullptr && fs::path(reading->GetFile().GetPath()) == fs::path(folder.string() + "/"))
            ++count;
    }
    return count;
}

TEST(DesktopListWindow, ChoosingAnotherFolderDeletesTheReadingTasksOfTheOldOne) {
    CScanFolder old;
    old.WriteScan("Scan 001.ruv");
    old.WriteScan("Scan 002.ruv");
    CScanFolder chosen;
    chosen.WriteScan("Scan 003.ruv");

    CReadingBrowser browser;
    ASSERT_TRUE(browser.created);
    CIconWindow* window = browser.window.get();
    CThumbnailHandlerPC* list = browser.list;
    CFileSpec spec;
    spec.SetPath(old.root.string() + "/");
    window->GetViewer()->SetFolder(spec, true);
    // The folder is read; its finished task stays listed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (list->GetImageCount() < 2 &&
           std::chrono::steady_clock::now() < deadline) {
        browser.flow.PollTasks();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(list->GetImageCount(), 2);
    ASSERT_EQ(ReadingTasksOf(browser.tasks, old.root), 1) << "the old folder's read is not listed";

    // File > Choose Location... with the other folder picked in the folder dialog.
    GetLocationPlaces().runFolderDialog = [&](QWidget*, int, const QString&, const std::string&,
                                              std::string& answer) {
        answer = chosen.root.string() + "/";
        return true;
    };
    window->ChooseLocation();
    GetLocationPlaces() = CLocationPlaces();
    ASSERT_EQ(fs::path(window->GetViewer()->GetFolder().GetPath()), fs::path(chosen.root.string() + "/"));
    EXPECT_EQ(ReadingTasksOf(browser.tasks, old.root), 0) << "the old folder's reading tasks outlived the change";
    EXPECT_EQ(ReadingTasksOf(browser.tasks, chosen.root), 1) << "the chosen folder is read";
}

// A modification of the selected scan rewrites its file, and the list takes the file's new
// entry in place of the old one: the entry keeps its selection and shows what was written, so
// that the next Modify finds the same selection.
TEST(DesktopListWindow, AModifiedFileKeepsItsSelectionAndShowsWhatWasWritten) {
    CScanFolder folder;
    folder.WriteScan("Scan 001.ruv");
    folder.WriteScan("Scan 002.ruv");
    // Older than any rewrite, so that the rewrite is a change of the file's date.
    for (const char* name : {"Scan 001.ruv", "Scan 002.ruv"})
        fs::last_write_time(folder.root / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    CReadingBrowser browser;
    ASSERT_TRUE(browser.created);
    CThumbnailHandlerPC* list = browser.list;
    CIconViewer* viewer = browser.window->GetViewer();
    viewer->SetSortMode(2); // by name, ascending
    CFileSpec spec;
    spec.SetPath(folder.root.string() + "/");
    viewer->SetFolder(spec, true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (list->GetImageCount() < 2 && std::chrono::steady_clock::now() < deadline) {
        browser.flow.PollTasks();
        browser.tasks.PollTasks();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(list->GetImageCount(), 2);
    list->SetSelected(0, true);

    std::vector<int> counted;
    GetBrowserContext().runModifyDialog = [&](CModifySelectedParams* params, CThumbnailHandler*, QWidget*) {
        counted.push_back(list->BuildWorkList(2));
        params->m_changeIptc = 1;
        params->m_copyright = "(c) Harbour Press";
        params->m_imageChoice = 2;
        return true;
    };
    list->ModifySelected();
    list->ModifySelected();
    ResetBrowserContext();

    CFileSpec written = spec;
    written.SetName("Scan 001.ruv");
    CRawImageFile reader(written);
    reader.ReadIPTC();
    EXPECT_EQ(DecodeIPTCText(reader.GetIPTCValue(kIPTCCopyright, 0).GetText()), u"(c) Harbour Press");
    EXPECT_EQ(counted, (std::vector<int>{1, 1})) << "the second Modify lost the selection";
    ASSERT_EQ(list->CountSelected(), 1);
    CFileSpec selected;
    ASSERT_TRUE(list->GetFileSpec(0, selected));
    EXPECT_EQ(selected.GetName(), "Scan 001.ruv");
    EXPECT_TRUE(list->IsSelected(0));
    CRawImageFile* entry = list->CThumbnailHandler::FindImage(written, true);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(DecodeIPTCText(entry->GetIPTCValue(kIPTCCopyright, 0).GetText()), u"(c) Harbour Press");
}

} // namespace desktop_list_window_test
