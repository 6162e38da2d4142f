// The desktop image list against a recording view: the counts, free space and low-space text
// it writes into the browser window's controls, camera captures hidden in scanner-only mode,
// the information windows it keeps per file, and its file services on a real folder (sizes,
// dates, renames and the Trash under $XDG_DATA_HOME).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QLabel>
#include <QWidget>

#include "camera/storage/K40ImageDirectory.h"
#include "core/MessageBox.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "platform/StringConversions.h"
#include "core/TrashFolder.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "tasks/TaskServerImageFileReader.h"
#include "testing/SmallRawFile.h"
#include "ui/app/App.h"
#include "ui/browser/BrowserPreviewLink.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/RuvoInfoWindowLink.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/DialogHelpers.h"

#include "BrowserTestSupport.h"

namespace fs = std::filesystem;

namespace thumbnail_handler_pc_test {

// A browser view that answers from its fields and records what the list asks of it.
class CRecordingViewer : public IIconViewerLink {
public:
    CRecordingViewer() {
        for (int id : {CThumbnailHandlerPC::kFreeSpaceId, CThumbnailHandlerPC::kCountId,
                       CThumbnailHandlerPC::kLowSpaceId}) {
            auto* label = new QLabel(QStringLiteral("untouched"), &m_window);
            SetDlgItemId(label, id);
        }
    }
    QWidget* GetViewerWidget() override { return &m_window; }
    IThumbnailListLink* GetThumbnailList() override { return nullptr; }
    bool IsAnyIconVisible() const override { return false; }
    int GetLayoutRows() override { return 0; }
    int GetLayoutColumns() override { return 0; }
    void SelectAllThumbnails() override {}
    void DeleteSelectedImages() override {}
    bool IsBusy() override { return false; }
    QWidget* GetControlWindow() override { return &m_window; }
    std::int64_t GetFolderFreeSpaceKB() override { return static_cast<std::int64_t>(m_freeBytes); }
    void SetLowDiskSpace(bool low) override { m_low = low; }
    bool IsLowDiskSpace() const override { return m_low; }
    int GetWindowIndex() const override { return m_windowIndex; }
    bool RecalcLayout(bool repaint) override {
        m_calls.push_back(repaint ? "RecalcLayout(repaint)" : "RecalcLayout");
        return false;
    }
    void UpdateButtons() override { m_calls.push_back("UpdateButtons"); }
    CFileSpec MakeNextShotFileSpec() override { return m_nextShot; }
    bool PopPendingFileSpec(CFileSpec& spec) override {
        if (m_pending.empty())
            return false;
        spec = m_pending.front();
        m_pending.erase(m_pending.begin());
        return true;
    }

    QString Text(int id) const { return GetItemText(&m_window, id); }

    QWidget m_window;
    std::uint64_t m_freeBytes = 0;
    bool m_low = true;
    int m_windowIndex = 0;
    std::vector<std::string> m_calls;
    CFileSpec m_nextShot;
    std::vector<CFileSpec> m_pending;
};

// An information window that writes each call into a shared log under its name.
class CRecordingInfoWindow : public IRuvoInfoWindow {
public:
    CRecordingInfoWindow(std::string name, std::vector<std::string>& log, CRawImageFile* image)
        : m_name(std::move(name)), m_log(log), m_image(image) {}
    ~CRecordingInfoWindow() override { Note("deleted"); }
    CRawImageFile* GetImage() const override { return m_image; }
    void SetImage(CRawImageFile* image) override {
        m_image = image;
        Note(image ? "SetImage" : "SetImage(null)");
    }
    void ShowAndActivate() override { Note("ShowAndActivate"); }
    void RefreshContents() override { Note(m_image ? "Refresh" : "Refresh(null)"); }
    void RedrawNow() override { Note("RedrawNow"); }
    void Hide() override { Note("Hide"); }
    bool IsVisible() const override { return m_visible; }
    bool IsEnabled() const override { return m_enabled; }
    void Enable(bool enable) override { m_enabled = enable; }
    void AddToWindowMenu() override {}
    void RemoveFromWindowMenu() override { Note("RemoveFromWindowMenu"); }
    int& GetMenuCommandRef() override { return m_command; }
    bool HasThumbnailPart() const override { return true; }
    bool LoadThumbnail() override {
        Note("LoadThumbnail");
        return true;
    }
    void RedrawThumbnail() override { Note("RedrawThumbnail"); }
    int GetSettingCount() const override { return m_settings; }
    void SelectSetting(std::int16_t index) override { Note("SelectSetting " + std::to_string(index)); }
    void ShowNewSettings() override { Note("ShowNewSettings"); }
    void DestroyWindow() override { Note("DestroyWindow"); }

    void Note(const std::string& what) { m_log.push_back(m_name + ":" + what); }
    std::string m_name;
    std::vector<std::string>& m_log;
    CRawImageFile* m_image;
    bool m_visible = false;
    bool m_enabled = true;
    int m_command = -1;
    int m_settings = 0;
};

// The preview window of scanner-only hiding: its camera back type (-1: no camera).
class CCameraPreview : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return -1; }
    int GetCurrentCameraBackType() override { return m_backType; }
    int m_backType = -1;
};

CFileSpec SpecOf(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    CFileSpec spec;
    spec.SetPath(path.substr(0, cut + 1));
    spec.SetName(path.substr(cut + 1));
    return spec;
}

// A record for a file (need not exist); kind 1 makes it a camera capture.
CRawImageFile* Record(const std::string& path, bool camera = false) {
    auto* record = new CRawImageFile(SpecOf(path));
    if (camera)
        record->SetCaptureSize(10, 10);
    return record;
}

struct CScannerOnlyScope {
    explicit CScannerOnlyScope(CCameraPreview* preview) {
        SetScannerOnlyScheme(true);
        CThumbnailHandlerPC::SetPreviewLinkSource([preview] { return preview; });
    }
    ~CScannerOnlyScope() {
        SetScannerOnlyScheme(false);
        CThumbnailHandlerPC::SetPreviewLinkSource(nullptr);
    }
};

TEST(ThumbnailHandlerPC, UpdateViewWritesCountsFreeSpaceAndTheLowSpaceText) {
    struct Case {
        int shown, total;
        std::uint64_t freeBytes;
        int windowIndex;
        const char* count;
        const char* freeText;
        bool low;
        const char* lowText; // null: 2131 untouched
    };
    const std::string lowText = "Low disk space!";
    const std::string okText = "Free disk space";
    const Case cases[] = {
        {3, 10, 107374181, 0, "3 (10)", "102.4 MB", true, lowText.c_str()},
        {10, 10, 107374182, 0, "10", "0.1 GB", true, lowText.c_str()},
        {10, 10, 146800640, 0, "10", "0.1 GB", true, lowText.c_str()},
        {10, 10, 146800641, 0, "10", "0.1 GB", false, okText.c_str()},
        {10, 10, 5ull << 30, 0, "10", "5.0 GB", false, okText.c_str()},
        {10, 10, 0, 1, "10", "0.0 MB", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freeBytes);
        CRecordingViewer viewer;
        viewer.m_freeBytes = c.freeBytes;
        viewer.m_windowIndex = c.windowIndex;
        CThumbnailHandlerPC list(&viewer);
        for (int i = 0; i < c.total; ++i)
            list.AddImage(Record(std::string(i < c.shown ? "/s/keep" : "/s/drop") + std::to_string(i) + ".ruv"));
        if (c.shown != c.total)
            list.SetNameFilter("keep"); // applies the filter, which updates the view
        list.UpdateView();
        ASSERT_EQ(list.GetImageCount(), c.shown);
        EXPECT_EQ(viewer.Text(CThumbnailHandlerPC::kCountId).toStdString(), c.count);
        EXPECT_EQ(viewer.Text(CThumbnailHandlerPC::kFreeSpaceId).toStdString(), c.freeText);
        EXPECT_EQ(viewer.m_low, c.low);
        EXPECT_EQ(viewer.Text(CThumbnailHandlerPC::kLowSpaceId).toStdString(), c.lowText ? c.lowText : "untouched");
    }
}

TEST(ThumbnailHandlerPC, WithoutAViewEveryViewOperationAnswersEmpty) {
    CThumbnailHandlerPC list(nullptr);
    list.AddImage(Record("/s/a.ruv"));
    list.BuildWorkList(CThumbnailHandler::eWorkAll, 0, nullptr);
    EXPECT_FALSE(list.HighlightImage(SpecOf("/s/a.ruv")));
    EXPECT_TRUE(list.MakeNewShotFileSpec().GetFullPath().empty());
    EXPECT_TRUE(list.PopWorkItemSpec().GetFullPath().empty());
    EXPECT_TRUE(list.PopPendingFileSpec().GetFullPath().empty());
    EXPECT_FALSE(list.OpenInfoWindow(SpecOf("/s/a.ruv")));
    list.UpdateView();
    list.RelayoutView();
    list.RefreshView();
    list.InvalidateImage(SpecOf("/s/a.ruv"));
    EXPECT_EQ(list.GetCurrentImageIndex(), -1);
}

TEST(ThumbnailHandlerPC, ScannerOnlyModeHidesCameraCapturesOnceAndNamesThem) {
    CCameraPreview preview;
    CScannerOnlyScope scope(&preview);
    CRecordingViewer viewer;
    CThumbnailHandlerPC list(&viewer);
    list.AddImage(Record("/s/A.ruvr", true));
    list.AddImage(Record("/s/a.RUVR", true)); // the same file, letter case aside
    list.AddImage(Record("/s/scan.ruv"));
    EXPECT_EQ(list.GetImageCount(), 1);
    ASSERT_EQ(list.GetHiddenCameraFiles().size(), 1u);
    list.AddImage(Record("/s/b.ruvr", true));
    list.ApplyFilter(false); // filtering again adds nothing twice
    ASSERT_EQ(list.GetHiddenCameraFiles().size(), 2u);
    const std::u16string solution =
        u"Solution: Switch back to normal mode (e.g uncheck \"Scanner application only\") in the preference dialog.";
    EXPECT_EQ(list.MakeHiddenFilesText(),
              u"Following camera files are not supported by Vantrel when running in scanner mode only:\n\n"
              u"1. File :/s/A.ruvr\n2. File :/s/b.ruvr\n\n" +
                  solution);
    GetHeadlessMessageBoxPresenter().TakeShown();
    list.ReportHiddenCameraFiles();
    const std::vector<CMessageBoxRequest> shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_type, MB_ICONWARNING);
    EXPECT_EQ(shown[0].m_text, list.MakeHiddenFilesText());
    // Refreshes that run while the box is open (its own message loop goes on) put no second
    // box over it; once it is closed, the next refresh shows one again.
    struct CReenteringPresenter : CHeadlessMessageBoxPresenter {
        int ShowBox(const CMessageBoxRequest& request) override {
            ++m_boxes;
            if (m_boxes == 1)
                for (int refresh = 0; refresh < 2; ++refresh)
                    m_list->ReportHiddenCameraFiles();
            return CHeadlessMessageBoxPresenter::ShowBox(request);
        }
        CThumbnailHandlerPC* m_list = nullptr;
        int m_boxes = 0;
    } reentering;
    reentering.m_list = &list;
    SetMessageBoxPresenter(&reentering);
    list.ReportHiddenCameraFiles();
    EXPECT_EQ(reentering.m_boxes, 1);
    list.ReportHiddenCameraFiles();
    EXPECT_EQ(reentering.m_boxes, 2);
    SetMessageBoxPresenter(nullptr);

    // Forty hidden files are still listed one by one; the forty-first gives the short text.
    for (int i = 0; i < 38; ++i)
        list.AddImage(Record("/s/c" + std::to_string(i) + ".ruvr", true));
    ASSERT_EQ(list.GetHiddenCameraFiles().size(), 40u);
    const std::u16string forty = list.MakeHiddenFilesText();
    EXPECT_NE(forty.find(u"\n\n1. File :/s/A.ruvr\n2. File :/s/b.ruvr\n3. File :/s/c0.ruvr\n"), std::u16string::npos);
    EXPECT_NE(forty.find(u"\n40. File :/s/c37.ruvr\n\n" + solution), std::u16string::npos);
    list.AddImage(Record("/s/c38.ruvr", true));
    ASSERT_EQ(list.GetHiddenCameraFiles().size(), 41u);
    EXPECT_EQ(list.MakeHiddenFilesText(),
              u"All Camera files have been hidden when Vantrel is running in scanner mode only.\n" + solution);

    // With a camera current, or on a camera card, nothing is hidden or reported.
    preview.m_backType = 3;
    CThumbnailHandlerPC withCamera(&viewer);
    withCamera.AddImage(Record("/s/A.ruvr", true));
    EXPECT_EQ(withCamera.GetImageCount(), 1);
    EXPECT_TRUE(withCamera.GetHiddenCameraFiles().empty());
    preview.m_backType = -1;
    CK40_ImageDirectory card(nullptr, CFileSpec());
    list.SetCardDirectory(&card);
    list.ReportHiddenCameraFiles();
    EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty());
    CRawImageFile* cardShot = Record("/s/card.ruvr", true);
    list.AddImage(cardShot);
    EXPECT_EQ(list.CThumbnailHandler::FindImageIndex(cardShot->GetFileSpec(), false), 1);
    list.SetCardDirectory(nullptr);
}

TEST(ThumbnailHandlerPC, FreeSpaceIsThatOfTheNextShotsFolderAndQueuesAreTakenInOrder) {
    CApp app;
    CRecordingViewer viewer;
    CThumbnailHandlerPC list(&viewer);
    EXPECT_EQ(list.GetFreeDiskSpaceKB(), 0u); // no next shot name
    viewer.m_nextShot = SpecOf(fs::temp_directory_path().string() + "/Shot 001.ruvr");
    struct statvfs info {};
    ASSERT_EQ(::statvfs(fs::temp_directory_path().c_str(), &info), 0);
    const double expected = static_cast<double>(info.f_bavail) * info.f_frsize / 1024.0;
    EXPECT_NEAR(static_cast<double>(list.GetFreeDiskSpaceKB()), expected, 64.0 * 1024); // within 64 MiB
    CFileSpec folder;
    EXPECT_EQ(list.GetFolderSpec(&folder)->GetName(), "Shot 001.ruvr");

    viewer.m_pending = {SpecOf("/s/1.ruv"), SpecOf("/s/2.ruv")};
    EXPECT_EQ(list.PopPendingFileSpec().GetName(), "1.ruv");
    EXPECT_EQ(list.PopPendingFileSpec().GetName(), "2.ruv");
    EXPECT_TRUE(list.PopPendingFileSpec().GetName().empty());
    list.AddImage(Record("/s/a.ruv"));
    list.AddImage(Record("/s/b.ruv"));
    list.BuildWorkList(CThumbnailHandler::eWorkAll, 0, nullptr);
    EXPECT_TRUE(list.WorkListContains(SpecOf("/S/B.RUV")));
    EXPECT_EQ(list.PopWorkItemSpec().GetName(), "a.ruv");
    EXPECT_FALSE(list.WorkListContains(SpecOf("/s/a.ruv")));
}

// A list of four files with recording windows, the log of every window call.
struct CInfoRig {
    CInfoRig() : list(&viewer) {
        for (const char* name : {"a.ruv", "b.ruv", "c.ruv", "d.ruv"})
            list.AddImage(Record(std::string("/s/") + name));
        SetRuvoInfoWindowFactory([this](CRawImageFile* image, CThumbnailHandlerPC*) -> IRuvoInfoWindow* {
            ++created;
            auto* window = new CRecordingInfoWindow("w" + std::to_string(created), log, image);
            window->m_command = 11023 + created;
            windows.push_back(window);
            return window;
        });
    }
    ~CInfoRig() { SetRuvoInfoWindowFactory(nullptr); }
    CRecordingViewer viewer;
    CThumbnailHandlerPC list;
    std::vector<std::string> log;
    std::vector<CRecordingInfoWindow*> windows;
    int created = 0;
};

TEST(ThumbnailHandlerPC, OneInformationWindowPerFileFollowsRenamesAndRemoval) {
    CInfoRig rig;
    EXPECT_FALSE(rig.list.OpenInfoWindow(SpecOf("/s/missing.ruv")));
    EXPECT_TRUE(rig.list.OpenInfoWindow(SpecOf("/s/a.ruv")));
    EXPECT_TRUE(rig.list.OpenInfoWindow(SpecOf("/s/A.RUV"))); // the same file
    EXPECT_EQ(rig.created, 1);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"w1:ShowAndActivate", "w1:SetImage", "w1:Refresh",
                                                 "w1:ShowAndActivate"}));
    ASSERT_EQ(rig.list.GetInfoWindows().size(), 1u);

    // Renamed: the window moves to the new key; closing it by that key ends it.
    rig.list.RenameInfoWindow(SpecOf("/s/zzz.ruv"), SpecOf("/s/yyy.ruv"));
    EXPECT_EQ(rig.list.GetInfoWindows().size(), 1u);
    rig.list.RenameInfoWindow(SpecOf("/s/a.ruv"), SpecOf("/s/a2.ruv"));
    EXPECT_EQ(rig.list.FindInfoWindow(SpecOf("/s/a.ruv")), nullptr);
    EXPECT_EQ(rig.list.FindInfoWindow(SpecOf("/s/a2.ruv")), rig.windows[0]);
    rig.log.clear();
    EXPECT_TRUE(rig.list.CloseInfoWindow(SpecOf("/s/a2.ruv")));
    EXPECT_EQ(rig.log, (std::vector<std::string>{"w1:Hide", "w1:RemoveFromWindowMenu", "w1:DestroyWindow",
                                                 "w1:deleted"}));
    EXPECT_TRUE(rig.list.GetInfoWindows().empty());
    EXPECT_FALSE(rig.list.CloseInfoWindow(SpecOf("/s/a2.ruv")));

    // Removing the image detaches and refreshes the window before it is destroyed.
    ASSERT_TRUE(rig.list.OpenInfoWindow(SpecOf("/s/b.ruv")));
    rig.log.clear();
    rig.list.RemoveImage(SpecOf("/s/b.ruv"));
    EXPECT_EQ(rig.log, (std::vector<std::string>{"w2:SetImage(null)", "w2:Refresh(null)", "w2:Hide",
                                                 "w2:RemoveFromWindowMenu", "w2:DestroyWindow", "w2:deleted"}));
    EXPECT_EQ(rig.list.FindImage(SpecOf("/s/b.ruv"), true), nullptr);
    EXPECT_TRUE(rig.list.GetInfoWindows().empty());
}

// Emptying the list, or ending the handler, closes the information windows before any record
// they show is deleted.
TEST(ThumbnailHandlerPC, EmptyingTheListOrEndingItClosesEveryInformationWindow) {
    CInfoRig rig;
    ASSERT_TRUE(rig.list.OpenInfoWindow(SpecOf("/s/a.ruv")));
    ASSERT_TRUE(rig.list.OpenInfoWindow(SpecOf("/s/c.ruv")));
    rig.log.clear();
    rig.list.ClearAll();
    EXPECT_EQ(rig.log, (std::vector<std::string>{"w1:Hide", "w1:RemoveFromWindowMenu", "w1:DestroyWindow",
                                                 "w1:deleted", "w2:Hide", "w2:RemoveFromWindowMenu",
                                                 "w2:DestroyWindow", "w2:deleted"}));
    EXPECT_TRUE(rig.list.GetInfoWindows().empty());
    EXPECT_EQ(rig.list.GetImageCount(), 0);

    std::vector<std::string> log;
    {
        CRecordingViewer viewer;
        CThumbnailHandlerPC list(&viewer);
        list.AddImage(Record("/s/e.ruv"));
        SetRuvoInfoWindowFactory([&log](CRawImageFile* image, CThumbnailHandlerPC*) -> IRuvoInfoWindow* {
            return new CRecordingInfoWindow("e", log, image);
        });
        ASSERT_TRUE(list.OpenInfoWindow(SpecOf("/s/e.ruv")));
        log.clear();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"e:Hide", "e:RemoveFromWindowMenu", "e:DestroyWindow", "e:deleted"}));
}

// A listed file rewritten on disk (a setting stored in it) gets a new record: its open
// information window stays, detached from the old record first, and shows the new one.
TEST(ThumbnailHandlerPC, AFileRewrittenOnDiskKeepsItsInformationWindowOnTheNewRecord) {
    CFileSpec::SetWindowsSeparator();
    // The file factory for this test only: the other tests' records name files that do not exist.
    struct CFactoryScope {
        bool own = gStreamFactory == nullptr;
        CFactoryScope() {
            if (own)
                SetStreamFactory(new CStreamFactoryPC);
        }
        ~CFactoryScope() {
            if (own)
                SetStreamFactory(nullptr);
        }
    } const factory;
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path root = std::filesystem::path(tmp ? tmp : "/tmp") / "vantrel_info_rewritten";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    CFileSpec spec;
    spec.SetPath(root.string() + "/");
    spec.SetName("scan.ruv");
    {
        CRawImageFile file(spec);
        ASSERT_TRUE(testing_support::BeginSmallRawFile(file));
        CSourceInfo source;
        source.SetKind(0);
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
    }
    CInfoRig rig;
    const CDateTime now = CDateTime::Now();
    ASSERT_EQ(rig.list.AddImage(spec, now, now), 0);
    CRawImageFile* first = rig.list.FindImage(spec, true);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(rig.list.OpenInfoWindow(spec));
    ASSERT_EQ(rig.windows.size(), 1u);
    rig.log.clear();

    ASSERT_EQ(rig.list.AddImage(spec, now, now), 0);
    CRawImageFile* second = rig.list.FindImage(spec, true);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"w1:SetImage(null)", "w1:SetImage", "w1:Refresh"}));
    EXPECT_EQ(rig.list.FindInfoWindow(spec), rig.windows[0]);
    EXPECT_EQ(rig.windows[0]->GetImage(), second);
    EXPECT_EQ(rig.list.GetImageCount(), 5) << "the file is listed once";
    EXPECT_TRUE(rig.list.CloseInfoWindow(spec));
    std::filesystem::remove_all(root);
}

// A folder read again hands over fresh records and the old ones are deleted: an open
// information window moves to its file's new record, or to none when the file is gone, and
// never keeps the deleted one (closing every window together then reads no freed record).
TEST(ThumbnailHandlerPC, AFolderReadAgainMovesInformationWindowsOffTheDeletedRecords) {
    CInfoRig rig;
    const CFileSpec folder = SpecOf("/s/");
    rig.list.SetFolder(folder);
    ASSERT_TRUE(rig.list.OpenInfoWindow(SpecOf("/s/a.ruv")));
    ASSERT_TRUE(rig.list.OpenInfoWindow(SpecOf("/s/b.ruv")));
    ASSERT_EQ(rig.windows.size(), 2u);

    // The read's records arrive: a.ruv is still there, b.ruv (and the others) are gone.
    rig.list.BeginRead(folder);
    CTaskContextImageFileReader read(&rig.list, nullptr, kReadFolder, folder);
    CRawImageFile* fresh = Record("/s/a.ruv");
    read.AddReadImage(fresh);
    rig.log.clear();
    rig.list.AddReadImages(&read);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"w1:SetImage", "w1:Refresh", "w2:SetImage(null)",
                                                 "w2:Refresh(null)"}));
    ASSERT_EQ(rig.list.GetImageCount(), 1);
    EXPECT_EQ(rig.list.FindImage(SpecOf("/s/a.ruv"), true), fresh);
    EXPECT_EQ(rig.windows[0]->GetImage(), fresh);
    EXPECT_EQ(rig.windows[1]->GetImage(), nullptr);

    // The end of a read drops what it did not find: that file's window lets go of its record.
    rig.list.AddImage(Record("/s/c.ruv"));
    ASSERT_TRUE(rig.list.OpenInfoWindow(SpecOf("/s/c.ruv")));
    rig.list.BeginRead(folder);
    rig.list.MarkPresent(fresh);
    rig.log.clear();
    rig.list.PurgeRemovedImages();
    EXPECT_EQ(rig.log, (std::vector<std::string>{"w3:SetImage(null)", "w3:Refresh(null)"}));
    EXPECT_EQ(rig.windows[2]->GetImage(), nullptr);
    EXPECT_EQ(rig.windows[0]->GetImage(), fresh);

    rig.list.CloseAllInfoWindows();
    EXPECT_TRUE(rig.list.GetInfoWindows().empty());
}

// The browser's Open button asks the list as the grid sees it: the work list of the selection,
// then one information window per image of it.
TEST(ThumbnailHandlerPC, TheSelectionsWorkListOpensAnInformationWindowPerImage) {
    CInfoRig rig;
    rig.list.SetSelected(1, true);
    rig.list.SetSelected(3, true);
    IIconViewerList& grid = rig.list;
    EXPECT_EQ(grid.BuildWorkList(2), 2);
    grid.OpenWorkListImages();
    ASSERT_EQ(rig.windows.size(), 2u);
    EXPECT_EQ(rig.windows[0]->GetImage()->GetFileSpec().GetName(), "b.ruv");
    EXPECT_EQ(rig.windows[1]->GetImage()->GetFileSpec().GetName(), "d.ruv");
    EXPECT_EQ(grid.BuildWorkList(0), 4);
    rig.list.CloseAllViewWindows();
}

TEST(ThumbnailHandlerPC, InformationWindowsAreFoundClosedAndRefreshedTogether) {
    CInfoRig rig;
    for (const char* path : {"/s/a.ruv", "/s/b.ruv", "/s/c.ruv"})
        ASSERT_TRUE(rig.list.OpenInfoWindow(SpecOf(path)));
    EXPECT_EQ(rig.list.FindInfoWindowById(11025), rig.windows[1]);
    EXPECT_EQ(rig.list.FindInfoWindowById(99), nullptr);
    EXPECT_EQ(rig.list.FindVisibleViewWindow(), nullptr);
    rig.windows[2]->m_visible = true;
    EXPECT_EQ(rig.list.FindVisibleViewWindow(), rig.windows[2]);
    rig.list.EnableInfoWindows(false);
    EXPECT_FALSE(rig.windows[0]->IsEnabled());
    EXPECT_FALSE(rig.windows[2]->IsEnabled());

    // The first selected image's window selects its last setting and reloads its thumbnail.
    rig.windows[1]->m_settings = 4;
    rig.list.SetSelected(1, true);
    rig.list.SetSelected(2, true);
    rig.log.clear();
    rig.list.RefreshSelectedInfoWindow();
    EXPECT_EQ(rig.log, (std::vector<std::string>{"w2:SetImage", "w2:Refresh", "w2:SelectSetting 3",
                                                 "w2:LoadThumbnail", "w2:RedrawThumbnail"}));

    rig.list.CloseAllInfoWindows();
    EXPECT_TRUE(rig.list.GetInfoWindows().empty());
    EXPECT_EQ(std::count_if(rig.log.begin(), rig.log.end(),
                            [](const std::string& line) { return line.find(":deleted") != std::string::npos; }),
              3);
}

// A scratch folder removed afterwards.
struct CScratchFolder {
    CScratchFolder() {
        root = fs::temp_directory_path() / ("vantrel-thumbpc-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(root);
    }
    ~CScratchFolder() {
        std::error_code error;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(root, error);
    }
    std::string Write(const std::string& name, std::size_t bytes) {
        const fs::path path = root / name;
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        return path.string();
    }
    fs::path root;
};

TEST(ThumbnailHandlerPC, FileSizesComeFromTheDirectoryEntryWithoutOpeningTheFile) {
    CScratchFolder folder;
    CRecordingViewer viewer;
    CThumbnailHandlerPC list(&viewer);
    const std::string readOnly = folder.Write("read-only.ruv", 1234);
    ::chmod(readOnly.c_str(), 0444);
    const std::string fifo = (folder.root / "pipe.ruv").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = (folder.root / "large.ruv").string();
    {
        const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, (4ll << 30) + 10), 0);
        ::close(fd);
    }
    const std::string dangling = (folder.root / "dangling.ruv").string();
    ASSERT_EQ(::symlink((folder.root / "nowhere").c_str(), dangling.c_str()), 0);
    struct Case {
        std::string path;
        std::uint32_t size;
    } const cases[] = {
        {readOnly, 1234},
        {(folder.root / "missing.ruv").string(), 0},
        {fifo, 0}, // answered at once: a FIFO opened for reading would wait for a writer
        {sparse, 4294967295u},
        {dangling, 0},
        {folder.root.string() + "/", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(list.GetImageFileSize(SpecOf(c.path)), c.size);
    }
}

TEST(ThumbnailHandlerPC, DatesAreCalendarDatesOfTheFileAndOfCameraStamps) {
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    ::setenv("TZ", "XST-2", 1);
    ::tzset();
    const CDateTime stamp = CThumbnailHandlerPC::MakeDateTime(1236434709);
    EXPECT_EQ(stamp, CDateTime(2009, 3, 7, 12, 5, 9));
    EXPECT_EQ(stamp.GetYear(), 2009);
    EXPECT_EQ(stamp.GetMonth(), 3);

    CScratchFolder folder;
    CRecordingViewer viewer;
    CThumbnailHandlerPC list(&viewer);
    const std::string path = folder.Write("dated.ruv", 3);
    const struct timespec times[2] = {{1236434709, 0}, {1236434709, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    CDateTime created, modified;
    list.GetFileTimes(SpecOf(path), &created, &modified);
    EXPECT_EQ(modified, CDateTime(2009, 3, 7, 16, 5, 9)); // local time of XST-2
    EXPECT_GE(created.GetYear(), 2009);
    CDateTime untouched(2001, 1, 1, 0, 0, 0), untouched2(2001, 1, 1, 0, 0, 0);
    list.GetFileTimes(SpecOf(folder.root.string()), &untouched, &untouched2);
    EXPECT_EQ(untouched, CDateTime(2001, 1, 1, 0, 0, 0));
    EXPECT_EQ(untouched2, CDateTime(2001, 1, 1, 0, 0, 0));

    if (previous)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(ThumbnailHandlerPC, RenameFolderTakesOnlyAPlainName) {
    CScratchFolder folder;
    fs::create_directories(folder.root / "Old");
    CRecordingViewer viewer;
    CThumbnailHandlerPC list(&viewer);
    const CFileSpec old = SpecOf((folder.root / "Old").string());
    const struct {
        const char* name;
        int result;
    } cases[] = {{"", 0}, {"../x", -1}, {"a/b", -1}, {".", -1}, {"..", -1}, {".hidden", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list.RenameFolder(old, c.name), c.result);
    }
    EXPECT_EQ(list.RenameFolder(old, std::string("a\0b", 3)), -1);
    EXPECT_TRUE(fs::is_directory(folder.root / "Old"));
    EXPECT_EQ(list.RenameFolder(old, "New"), 0);
    EXPECT_TRUE(fs::is_directory(folder.root / "New"));
    EXPECT_EQ(list.RenameFolder(old, "Again"), -1); // gone
}

// $XDG_DATA_HOME for the test's lifetime.
struct CDataHomeScope {
    explicit CDataHomeScope(const fs::path& home) {
        const char* previous = std::getenv("XDG_DATA_HOME");
        m_had = previous != nullptr;
        m_saved = previous ? previous : "";
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    }
    ~CDataHomeScope() {
        if (m_had)
            ::setenv("XDG_DATA_HOME", m_saved.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    bool m_had;
    std::string m_saved;
};

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ThumbnailHandlerPC, TheWorkListGoesToTheTrashAndLeavesTheList) {
    CScratchFolder folder;
    CDataHomeScope home(folder.root / "data");
    fs::create_directories(folder.root / "images");
    CRecordingViewer viewer;
    CThumbnailHandlerPC list(&viewer);
    const std::string first = folder.Write("images/Scan 001.ruv", 10);
    const std::string second = folder.Write("images/Scan 002.ruv", 20);
    const std::string gone = (folder.root / "images" / "Scan 003.ruv").string();
    const std::string kept = folder.Write("images/Scan 004.ruv", 5);
    for (const std::string& path : {first, second, gone})
        list.AddImage(Record(path));
    list.AddImage(Record(kept));
    list.SetSelected(0, true);
    list.SetSelected(1, true);
    list.SetSelected(2, true);
    ASSERT_EQ(list.BuildWorkList(CThumbnailHandler::eWorkSelected, 0, nullptr), 3);
    EXPECT_TRUE(list.RecycleWorkList());
    EXPECT_EQ(list.GetWorkCount(), 0);
    const fs::path trash = folder.root / "data" / "Trash";
    for (const std::string& path : {first, second}) {
        const std::string name = fs::path(path).filename().string();
        SCOPED_TRACE(name);
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(fs::exists(trash / "files" / name));
        const std::string info = ReadWhole(trash / "info" / (name + ".trashinfo"));
        EXPECT_NE(info.find("Path=" + EncodeTrashPath(path) + "\n"), std::string::npos) << info;
        EXPECT_EQ(list.FindImage(SpecOf(path), true), nullptr);
    }
    EXPECT_NE(list.FindImage(SpecOf(gone), true), nullptr); // no file: not handed to the Trash
    EXPECT_NE(list.FindImage(SpecOf(kept), true), nullptr);
    EXPECT_EQ(std::count(viewer.m_calls.begin(), viewer.m_calls.end(), "RecalcLayout(repaint)"), 1);

    // Nothing left that exists: true, and no Trash operation.
    list.BuildWorkList(CThumbnailHandler::eWorkSelected, 0, nullptr);
    EXPECT_TRUE(list.RecycleWorkList());
    EXPECT_EQ(std::count(viewer.m_calls.begin(), viewer.m_calls.end(), "RecalcLayout(repaint)"), 1);
}

// The browser's Delete to the Trash: the viewer puts the selection into the work list and
// asks the preview window (30321), whose deletion of the selected images moves that work list.
TEST(ThumbnailHandlerPC, TheBrowsersTrashDeleteMovesTheWorkListTheViewerBuilt) {
    CScratchFolder folder;
    CDataHomeScope home(folder.root / "data");
    fs::create_directories(folder.root / "images");
    CBrowserContextGuard guard;
    CScriptedKeys keys;
    keys.m_held[eHeldKeyShift] = true; // the remembered mode, the Trash
    CFakePreviewView view;
    CRecordingParent parent(&view);
    parent.resize(400, 300);
    auto* viewer = new CIconViewer(&parent);
    {
        CThumbnailHandlerPC list(viewer);
        const std::string first = folder.Write("images/Scan 001.ruv", 10);
        const std::string kept = folder.Write("images/Scan 002.ruv", 5);
        const std::string second = folder.Write("images/Scan 003.ruv", 20);
        for (const std::string& path : {first, kept, second})
            list.AddImage(Record(path));
        viewer->SetThumbnailHandler(&list);
        list.SetSelected(list.FindImageIndex(SpecOf(first)), true);
        list.SetSelected(list.FindImageIndex(SpecOf(second)), true);

        ASSERT_TRUE(viewer->DeleteSelected());
        ASSERT_EQ(view.m_window.m_sent.size(), 1u);
        EXPECT_EQ(view.m_window.m_sent[0].message, 30321u);
        EXPECT_EQ(list.GetWorkCount(), 2);
        // What goes is what the viewer's Delete collected, even when the selection changed
        // before the preview window came to it.
        list.SetSelected(list.FindImageIndex(SpecOf(second)), false);
        CBrowserPreviewViewer link(viewer);
        EXPECT_TRUE(link.DeleteSelected());

        EXPECT_EQ(list.GetWorkCount(), 0);
        for (const std::string& path : {first, second}) {
            EXPECT_FALSE(fs::exists(path)) << path;
            EXPECT_TRUE(fs::exists(folder.root / "data" / "Trash" / "files" / fs::path(path).filename())) << path;
            EXPECT_EQ(list.FindImage(SpecOf(path), true), nullptr) << path;
        }
        EXPECT_TRUE(fs::exists(kept));
        EXPECT_EQ(list.GetImageCount(), 1);
        viewer->SetThumbnailHandler(nullptr);
    }
    delete viewer;
}

TEST(ThumbnailHandlerPC, ATrashMoveFailingPartWayUnlistsWhatWentAndAnswersFalse) {
    CScratchFolder folder;
    CDataHomeScope home(folder.root / "data");
    fs::create_directories(folder.root / "open");
    CRecordingViewer viewer;
    CThumbnailHandlerPC list(&viewer);
    const std::string movable = folder.Write("open/a.ruv", 1);
    // A file of a file system that has no Trash this user can make.
    const std::string stuck = "/proc/version";
    ASSERT_TRUE(fs::exists(stuck));
    list.AddImage(Record(movable));
    list.AddImage(Record(stuck));
    EXPECT_FALSE(list.RecyclePaths({Utf8StringToWide(movable), Utf8StringToWide(stuck)}));
    EXPECT_EQ(list.FindImage(SpecOf(movable), true), nullptr);
    EXPECT_NE(list.FindImage(SpecOf(stuck), true), nullptr);
    EXPECT_TRUE(fs::exists(stuck));
    EXPECT_FALSE(list.RecyclePaths({Utf8StringToWide((folder.root / "none").string())}));
}

} // namespace thumbnail_handler_pc_test
