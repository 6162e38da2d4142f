// The Modify Selected action of the desktop list: reached through the application's list link,
// the dialog's parent, the job run with the viewer busy and its folder watch paused, and one
// box for every kind of failure with the viewer left usable.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ios>
#include <system_error>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <QWidget>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/ModifySelectedParams.h"
#include "core/MessageBox.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "core/StringListArray.h"
#include "platform/StringConversions.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "platform/FrameworkException.h"
#include "settings/Neutralization.h"
#include "settings/PreferencesPC.h"
#include "settings/Progress.h"
#include "ui/frame/BrowserContext.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/BrowserLinks.h"

namespace thumbnail_pc_modify_test {

class CModifyViewer : public IIconViewerLink {
public:
    QWidget* GetViewerWidget() override { return &window; }
    IThumbnailListLink* GetThumbnailList() override { return nullptr; }
    bool IsAnyIconVisible() const override { return false; }
    int GetLayoutRows() override { return 0; }
    int GetLayoutColumns() override { return 0; }
    void SelectAllThumbnails() override {}
    void DeleteSelectedImages() override {}
    bool IsBusy() override { return busy; }
    QWidget* GetControlWindow() override { return &window; }
    void StopWatching() override { log.push_back("StopWatching"); }
    void StartWatching() override { log.push_back("StartWatching"); }
    void SetBatchSaving(bool saving) override { log.push_back(saving ? "saving" : "saved"); }
    void SetBusy(bool b) override {
        busy = b;
        log.push_back(b ? "busy" : "idle");
    }
    void FullRefresh() override { log.push_back("FullRefresh"); }
    bool ResortImages() override {
        log.push_back("Resort");
        return true;
    }
    void InvalidateIcon(int index, bool) override { log.push_back("Invalidate " + std::to_string(index)); }

    QWidget window;
    bool busy = false;
    std::vector<std::string> log;
};

// A progress window that counts the live ones.
class CCountedProgress : public CProgress {
public:
    explicit CCountedProgress(int& live) : m_live(live) { ++m_live; }
    ~CCountedProgress() override { --m_live; }

private:
    int& m_live;
};

// The list with the neutral job replaced by a scripted one.
class CScriptedList : public CThumbnailHandlerPC {
public:
    explicit CScriptedList(CModifyViewer* view) : CThumbnailHandlerPC(view), m_viewer(view) {}
    CProgress* CreateProgress() override { return new CCountedProgress(liveProgress); }
    void UpdateView() override {
        ++updates;
        CThumbnailHandlerPC::UpdateView();
    }
    void RefreshImage(CFileSpec spec) override { refreshed.push_back(spec.GetName()); }
    std::int16_t RunBaseModifyJob(CProgress* progress) override {
        EXPECT_NE(progress, nullptr);
        EXPECT_TRUE(m_viewer->busy) << "the viewer is busy while the job runs";
        if (inModifySelected) {
            EXPECT_FALSE(GetInfoWindowsFollow()) << "the information windows do not follow meanwhile";
        }
        m_viewer->log.push_back("job");
        if (job)
            job();
        return 0;
    }

    std::function<void()> job;
    std::vector<std::string> refreshed;
    int liveProgress = 0;
    int updates = 0;
    bool inModifySelected = true;

private:
    CModifyViewer* m_viewer;
};

CFileSpec SpecIn(const std::string& name) {
    CFileSpec spec;
    spec.SetPath("/nonexistent-modify-test/");
    spec.SetName(name);
    return spec;
}

struct CModifyRig {
    CModifyRig() {
        ResetBrowserContext();
        list.SetFlow(&flow);
        list.AddImage(new CRawImageFile(SpecIn("a.ruv")));
        list.AddImage(new CRawImageFile(SpecIn("b.ruv")));
        list.SetSelected(0, true);
        list.SetSelected(1, true);
        GetHeadlessMessageBoxPresenter().TakeShown();
        GetBrowserContext().runModifyDialog = [this](CModifySelectedParams* params, CThumbnailHandler* handler,
                                                     QWidget* parent) {
            ++dialogs;
            EXPECT_EQ(params, &list.GetModifyParams());
            EXPECT_EQ(handler, &list);
            dialogParent = parent;
            return answer;
        };
    }
    ~CModifyRig() {
        GetBrowserContext().runModifyDialog = nullptr;
        ResetBrowserContext();
        list.SetFlow(nullptr);
    }
    // The texts of the boxes shown; each must be the application's plain box (owned by the
    // main window, no type flags, no help, no custom icon).
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const CMessageBoxRequest& box : GetHeadlessMessageBoxPresenter().TakeShown()) {
            texts.push_back(WideToUtf8String(box.m_text));
            EXPECT_FALSE(box.m_ownerless);
            EXPECT_EQ(box.m_parent, nullptr);
            EXPECT_EQ(box.m_type, MB_OK);
            EXPECT_EQ(box.m_helpContext, 0u);
            EXPECT_EQ(box.m_customIcon, -1);
        }
        return texts;
    }

    CCaptureFlow flow;
    CModifyViewer viewer;
    CScriptedList list{&viewer};
    bool answer = true;
    int dialogs = 0;
    QWidget* dialogParent = nullptr;
};

TEST(ThumbnailHandlerPCModify, TheApplicationsCommandReachesTheDialogAndRunsTheJobWithTheWatchPaused) {
    CModifyRig rig;
    QWidget applicationViewer;
    IThumbnailListLink* link = rig.list.GetThumbnailListLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetImageCount(), 2);
    EXPECT_EQ(link->GetSelectedIndexes(), (std::vector<int>{0, 1}));
    EXPECT_EQ(&link->GetModifyParams(), &rig.list.GetModifyParams());

    link->SetCurrentViewer(&applicationViewer);
    link->ModifySelected();
    EXPECT_EQ(rig.dialogs, 1);
    EXPECT_EQ(rig.dialogParent, &applicationViewer) << "the application's viewer parents the dialog";
    EXPECT_EQ(rig.viewer.log, (std::vector<std::string>{"busy", "StopWatching", "saving", "job", "saved", "StartWatching", "idle"}));
    EXPECT_EQ(rig.list.liveProgress, 0);
    EXPECT_TRUE(rig.list.GetInfoWindowsFollow());
    EXPECT_GE(rig.list.updates, 1);
    EXPECT_TRUE(rig.Boxes().empty());

    // Without the application's viewer, the browser window parents it.
    link->SetCurrentViewer(nullptr);
    rig.viewer.log.clear();
    rig.answer = false;
    rig.list.ModifySelected();
    EXPECT_EQ(rig.dialogParent, &rig.viewer.window);
    EXPECT_EQ(rig.viewer.log, (std::vector<std::string>{"idle"})) << "cancel runs no job";
}

// The application's neutralisation preset and its Unprocess command on the image browser's
// selection: every selected camera capture is developed again with the preset's gains, and
// the full-size ones (1000 pixels wide or more) lose their preprocessing; scans and small
// captures are passed over. Each image it reaches is refreshed in the list.
TEST(ThumbnailHandlerPCModify, ThePresetAndUnprocessCommandsReachTheSelectedCaptures) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vantrel-neutralize-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    CFileSpec::SetWindowsSeparator();
    SetStreamFactory(new CStreamFactoryPC);
    {
        CCaptureFlow flow;
        CModifyViewer viewer;
        CScriptedList list(&viewer);
        list.SetFlow(&flow);
        const auto add = [&](const std::string& name, int kind, std::uint32_t width) {
            CFileSpec spec;
            spec.SetPath(folder.string() + "/");
            spec.SetName(name);
            CRawImageFile file(spec);
            file.SetWidth(width);
            file.SetHeight(1);
            ASSERT_EQ(file.Open(false), 0);
            CStream* image = file.CreateImageData(width * 6);
            ASSERT_NE(image, nullptr);
            const std::vector<std::int16_t> samples(width * 3);
            WriteShortArray(image, samples.data(), static_cast<int>(samples.size()));
            CSourceInfo source;
            source.SetKind(kind);
            ASSERT_EQ(file.WriteSourceInfo(&source), 0);
            ASSERT_EQ(file.Save(), 0);
            ASSERT_EQ(file.Close(), 0);
            ASSERT_EQ(list.AddImageFile(spec, CDateTime::Now(), CDateTime::Now()), 0);
        };
        add("wide.ruv", 1, 1000);
        add("narrow.ruv", 1, 4);
        add("scan.ruv", 0, 2000);
        list.ApplyFilter(false);
        list.SetSelected(-1, true);
        IThumbnailListLink* link = list.GetThumbnailListLink();
        ASSERT_EQ(link->CountSelected(), 3);
        link->ApplyNeutralization(CNeutralization(1.1, 1.0, 0.9, "Preset", false));
        EXPECT_EQ(list.refreshed, (std::vector<std::string>{"wide.ruv", "narrow.ruv"}));
        EXPECT_EQ(list.liveProgress, 0);
        list.refreshed.clear();
        link->UnprocessSelection();
        EXPECT_EQ(list.refreshed, std::vector<std::string>{"wide.ruv"});
        list.SetFlow(nullptr);
    }
    SetStreamFactory(nullptr);
    std::filesystem::remove_all(folder);
}

// The application's work list of the selection (what the recycle dialog lists): the full
// paths of the selected images in list order, and the list's own work list is filled.
TEST(ThumbnailHandlerPCModify, TheWorkListOfTheSelectionAnswersTheSelectedPaths) {
    CModifyRig rig;
    IThumbnailListLink* link = rig.list.GetThumbnailListLink();
    EXPECT_EQ(link->BuildWorkList(2), (std::vector<std::string>{"/nonexistent-modify-test/a.ruv",
                                                                "/nonexistent-modify-test/b.ruv"}));
    EXPECT_EQ(rig.list.GetWorkCount(), 2);
    rig.list.SetSelected(0, false);
    EXPECT_EQ(link->BuildWorkList(2), std::vector<std::string>{"/nonexistent-modify-test/b.ruv"});
    EXPECT_EQ(link->BuildWorkList(0).size(), 2u);
}

TEST(ThumbnailHandlerPCModify, EveryFailureShowsOneBoxAndLeavesTheViewerUsable) {
    const struct {
        const char* name;
        std::function<void()> fail;
        const char* text;
    } cases[] = {
        {"memory", [] { throw CMemoryException(); }, "Out of memory !. You should properly quit Vantrel asap."},
        {"bad_alloc", [] { throw std::bad_alloc(); }, "Out of memory !. You should properly quit Vantrel asap."},
        {"file", [] { throw CFileException(); }, "A file read/write operation failed!."},
        {"framework", [] { throw CFrameworkException(); }, "Out of memory !. You should properly quit Vantrel asap."},
        {"own report", [] { throw CFileException(std::string("Disk gone")); }, "Disk gone"},
        {"file system", [] { throw std::filesystem::filesystem_error("rename", std::error_code(28, std::generic_category())); },
         "A file read/write operation failed!."},
        {"stream", [] { throw std::ios_base::failure("write"); }, "A file read/write operation failed!."},
        {"other", [] { throw std::runtime_error("x"); }, "The modification failed for some reason."},
        {"int", [] { throw 7; }, "The modification failed for some reason."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CModifyRig rig;
        rig.list.job = c.fail;
        const int updatesBefore = rig.list.updates;
        rig.list.ModifySelected();
        EXPECT_EQ(rig.Boxes(), std::vector<std::string>{c.text});
        EXPECT_EQ(rig.list.liveProgress, 0) << "the progress window is gone";
        EXPECT_TRUE(rig.list.GetInfoWindowsFollow());
        EXPECT_FALSE(rig.viewer.busy);
        EXPECT_GT(rig.list.updates, updatesBefore);
        ASSERT_GE(rig.viewer.log.size(), 2u);
        EXPECT_EQ(rig.viewer.log[rig.viewer.log.size() - 2], "StartWatching") << "the watch runs again";
    }
}

TEST(ThumbnailHandlerPCModify, WithoutACaptureFlowOrAViewNothingIsAsked) {
    CModifyRig rig;
    rig.list.SetFlow(nullptr);
    rig.list.ModifySelected();
    CThumbnailHandlerPC noView(nullptr);
    noView.SetFlow(&rig.flow);
    noView.ModifySelected();
    noView.SetFlow(nullptr);
    EXPECT_EQ(rig.dialogs, 0);
    EXPECT_TRUE(rig.viewer.log.empty());
}

TEST(ThumbnailHandlerPCModify, ModifyingOneImageKeepsTheListsParametersAndOnlyListedWorkRecords) {
    CModifyRig rig;
    rig.list.inModifySelected = false;
    rig.list.GetModifyParams().m_renameBase = "own";
    CModifySelectedParams given;
    given.m_renameBase = "given";
    given.m_addSetting = 1;
    std::string seen;
    rig.list.job = [&] { seen = rig.list.GetModifyParams().m_renameBase; };
    CRawImageFile* first = rig.list.FindImage(SpecIn("a.ruv"), true);
    ASSERT_NE(first, nullptr);
    rig.list.BuildWorkList(CThumbnailHandler::eWorkSelected, 0, nullptr);
    ASSERT_EQ(rig.list.GetWorkCount(), 2);
    // The job removes the second image: the saved work list must not point at it afterwards.
    rig.list.job = [&] {
        seen = rig.list.GetModifyParams().m_renameBase;
        rig.list.RemoveImage(SpecIn("b.ruv"));
    };
    rig.list.ModifyImages(given, first);
    EXPECT_EQ(seen, "given");
    EXPECT_EQ(rig.list.GetModifyParams().m_renameBase, "own");
    EXPECT_EQ(rig.list.GetWorkCount(), 1) << "the removed record is not put back";
    EXPECT_EQ(rig.list.PopWorkItem(), first);
    EXPECT_FALSE(rig.viewer.busy);
    EXPECT_EQ(rig.list.liveProgress, 0);

    // A failure: no box for an unknown kind, the parameters still restored.
    rig.list.job = [] { throw 3; };
    rig.list.ModifyImages(given, first);
    EXPECT_TRUE(rig.Boxes().empty());
    EXPECT_EQ(rig.list.GetModifyParams().m_renameBase, "own");
    EXPECT_FALSE(rig.viewer.busy);
}

TEST(ThumbnailHandlerPCModify, ALevelOnTheCurrentFileReplacesItsCurrentSettingWithThePreviews) {
    CModifyRig rig;
    rig.list.inModifySelected = false;
    rig.flow.SetCurrentFile(SpecIn("a.ruv"));
    rig.list.GetModifyParams().m_renameBase = "own";
    CModifySelectedParams seen;
    std::vector<std::string> work;
    rig.list.job = [&] {
        seen = rig.list.GetModifyParams();
        while (CRawImageFile* record = rig.list.PopWorkItem())
            work.push_back(record->GetFileSpec().GetName());
    };
    rig.list.ApplyMarkToCurrentFile(0);
    // One run on the file alone: setting mode 2 of every part, nothing else changed.
    EXPECT_EQ(work, std::vector<std::string>{"a.ruv"});
    EXPECT_EQ(seen.m_addSetting, 1);
    EXPECT_EQ(seen.m_settingMode, 2);
    EXPECT_EQ(seen.m_partFlags, -1);
    EXPECT_EQ(seen.m_rename, 0);
    EXPECT_EQ(seen.m_neutralise, 0);
    EXPECT_EQ(seen.m_changeIptc, 0);
    EXPECT_EQ(seen.m_afterAction, 0);
    EXPECT_EQ(rig.list.GetModifyParams().m_renameBase, "own") << "the list's own parameters come back";

    // Without a flow, or for an index outside the list, nothing runs.
    work.clear();
    rig.list.ApplyMarkToCurrentFile(7);
    rig.list.SetFlow(nullptr);
    rig.list.ApplyMarkToCurrentFile(0);
    EXPECT_TRUE(work.empty());
}

TEST(ThumbnailHandlerPCModify, RenamingReSortsOnlyAListOrderedByName) {
    const struct {
        bool rename;
        std::int32_t key;
        bool resorted;
    } cases[] = {
        {true, CThumbnailHandler::kSortByName, true},
        {true, CThumbnailHandler::kSortByDate, false},
        {false, CThumbnailHandler::kSortByName, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rename) + " " + std::to_string(c.key));
        CModifyRig rig;
        rig.list.inModifySelected = false;
        rig.list.SetSortKey(c.key);
        CModifySelectedParams given;
        given.m_rename = c.rename ? 1 : 0;
        rig.list.ModifyImages(given, rig.list.FindImage(SpecIn("a.ruv"), true));
        const bool resorted =
            std::find(rig.viewer.log.begin(), rig.viewer.log.end(), "Resort") != rig.viewer.log.end();
        EXPECT_EQ(resorted, c.resorted);
    }
}

TEST(ThumbnailHandlerPCModify, TheDialogGetsTheCurrentSetupNameAndSettingsWithANamedSetup) {
    CPreferencesPC preferences;
    preferences.SetCurrentSetup("Studio daylight", true);
    SetAppPreferences(&preferences);
    CModifyRig rig;
    CModifySelectedParams seen;
    rig.answer = false;
    GetBrowserContext().runModifyDialog = [&](CModifySelectedParams* params, CThumbnailHandler*, QWidget*) {
        seen = *params;
        return false;
    };
    // No neutral of the flow and no named setup: no setting can be added.
    rig.list.ModifySelected();
    EXPECT_EQ(seen.m_settingName, "Studio daylight");
    EXPECT_EQ(seen.m_furtherFlags[5], 0);
    EXPECT_EQ(seen.m_furtherFlags[6], 1);
    EXPECT_EQ(seen.m_furtherFlags[7], 1);

    preferences.GetSetupMenu(true)->SetList("Studio daylight", {"Studio daylight"});
    rig.list.ModifySelected();
    EXPECT_EQ(seen.m_furtherFlags[5], 1) << "a named setup makes a setting possible";
    SetAppPreferences(nullptr);
}

TEST(ThumbnailHandlerPCModify, AddingASettingRedrawsTheSelectedCellsOnlyWhenAsked) {
    for (const std::int32_t invalidate : {1, 0}) {
        SCOPED_TRACE(invalidate);
        CModifyRig rig;
        rig.list.inModifySelected = false;
        CModifySelectedParams given;
        given.m_addSetting = 1;
        given.m_invalidateCells = invalidate;
        rig.list.ModifyImages(given, rig.list.FindImage(SpecIn("a.ruv"), true));
        const auto redraws = std::count_if(rig.viewer.log.begin(), rig.viewer.log.end(),
                                           [](const std::string& line) { return line.rfind("Invalidate", 0) == 0; });
        EXPECT_EQ(redraws, invalidate ? 2 : 0) << "both selected cells, or none";
    }
    CModifySelectedParams reset;
    reset.Reset();
    EXPECT_EQ(reset.m_invalidateCells, 0);
}

} // namespace thumbnail_pc_modify_test
