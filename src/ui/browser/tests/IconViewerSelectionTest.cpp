// Deleting the selection (the remembered mode, the recycle dialog, a camera back's "Delete
// All"), approval levels, loading, modify-selected and the free space of the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include <QString>

#include "BrowserTestSupport.h"
#include "camera/capture/CaptureFlow.h"
#include "core/MessageBox.h"
#include "core/WindowsVersion.h"

namespace {
struct CDeleteRig : CViewerRig {
    CDeleteRig() : CViewerRig(500, 600, 8) {
        GetBrowserContext().runRecycleDialog = [this](CIconViewer* viewer, QWidget* owner, bool allowRecycle,
                                                      int& mode) {
            dialogs.push_back({viewer, owner, allowRecycle, mode});
            if (dialogMode < 0)
                return false;
            mode = dialogMode;
            return true;
        };
        GetBrowserContext().runOkCancel = [this](QWidget*, const QString& caption, const QString& text,
                                                 const QString& ok) {
            questions.push_back({caption, text, ok});
            return questionAnswer;
        };
    }
    struct CDialogCall {
        CIconViewer* viewer;
        QWidget* owner;
        bool allowRecycle;
        int modeOffered;
    };
    std::vector<CDialogCall> dialogs;
    std::vector<std::vector<QString>> questions;
    int dialogMode = 2;
    int questionAnswer = 1;
    std::vector<CRecordedMessage>& Sent() { return view.m_window.m_sent; }
    std::uintptr_t ViewerWord() const { return reinterpret_cast<std::uintptr_t>(viewer); }
};
} // namespace

TEST(IconViewerSelection, ShiftRepeatsTheRememberedModeWithoutAsking) {
    CDeleteRig rig;
    rig.Select({2, 3});
    // Before any choice the mode is the Trash: Shift never deletes permanently at first.
    rig.Hold(false, true);
    EXPECT_TRUE(rig.viewer->DeleteSelected());
    EXPECT_TRUE(rig.dialogs.empty());
    ASSERT_EQ(rig.Sent().size(), 1u);
    EXPECT_EQ(rig.Sent()[0], (CRecordedMessage{30321, rig.ViewerWord(), 0}));

    // The dialog's permanent choice is remembered and repeated with Shift.
    rig.Hold(false, false);
    rig.dialogMode = 8;
    EXPECT_TRUE(rig.viewer->DeleteSelected());
    ASSERT_EQ(rig.dialogs.size(), 1u);
    EXPECT_TRUE(rig.dialogs[0].allowRecycle);
    EXPECT_EQ(rig.dialogs[0].owner, &rig.parent);
    EXPECT_EQ(rig.dialogs[0].modeOffered, 2);
    rig.Hold(false, true);
    EXPECT_TRUE(rig.viewer->DeleteSelected());
    EXPECT_EQ(rig.dialogs.size(), 1u);
    ASSERT_EQ(rig.Sent().size(), 3u);
    EXPECT_EQ(rig.Sent()[1], (CRecordedMessage{30302, rig.ViewerWord(), 0}));
    EXPECT_EQ(rig.Sent()[2], (CRecordedMessage{30302, rig.ViewerWord(), 0}));
    EXPECT_EQ(GetBrowserContext().nDeleteMode, 8);

    // Cancel leaves everything as it was.
    rig.Hold(false, false);
    rig.dialogMode = -1;
    EXPECT_FALSE(rig.viewer->DeleteSelected());
    EXPECT_EQ(rig.Sent().size(), 3u);
    EXPECT_EQ(rig.Selected(), (std::vector<int>{2, 3}));
    EXPECT_EQ(GetBrowserContext().nDeleteMode, 8);
}

TEST(IconViewerSelection, OutsideTheNtFamilyAPlainQuestionLeadsToAPermanentDelete) {
    struct CBoxes : CHeadlessMessageBoxPresenter {
        CBoxes() { SetMessageBoxPresenter(this); }
        ~CBoxes() override { SetMessageBoxPresenter(nullptr); }
        int ShowBox(const CMessageBoxRequest& request) override { return asked.push_back(request), answer; }
        std::vector<CMessageBoxRequest> asked;
        int answer = IDCANCEL;
    } boxes;
    SetWindowsVersionCache("Windows 98", eWindows98);
    CDeleteRig rig;
    rig.Select({1, 4});
    rig.Hold(false, false);
    EXPECT_FALSE(rig.viewer->DeleteSelected()) << "cancelled";
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].m_caption, u"Delete");
    EXPECT_EQ(boxes.asked[0].m_text, u"Are you sure you want to permanently delete the selected images?. Press shift "
                                     u"key to skip this warning.");
    EXPECT_EQ(boxes.asked[0].m_type, static_cast<unsigned>(MB_OKCANCEL));
    EXPECT_TRUE(rig.Sent().empty());
    EXPECT_EQ(GetBrowserContext().nDeleteMode, 2);
    boxes.answer = IDOK;
    EXPECT_TRUE(rig.viewer->DeleteSelected());
    EXPECT_TRUE(rig.dialogs.empty()) << "no recycle-files dialog";
    ASSERT_EQ(rig.Sent().size(), 1u);
    EXPECT_EQ(rig.Sent()[0], (CRecordedMessage{30302, rig.ViewerWord(), 0}));
    EXPECT_EQ(GetBrowserContext().nDeleteMode, 8) << "remembered for Shift";
    ResetWindowsVersionCache();
}

TEST(IconViewerSelection, DeletingClearsAnAnchorAmongTheDeletedIconsButKeepsOneOnTheFirst) {
    struct Case {
        int anchor;
        std::vector<int> selected;
        int after;
    };
    for (const Case& c : {Case{0, {0, 1}, 0}, Case{3, {2, 3}, -1}, Case{5, {2, 3}, 5}}) {
        CDeleteRig rig;
        for (int i : c.selected)
            rig.list.entries[static_cast<std::size_t>(i)].selected = true;
        rig.viewer->SetAnchorIndex(c.anchor);
        rig.Hold(false, true);
        EXPECT_TRUE(rig.viewer->DeleteSelected());
        EXPECT_EQ(rig.viewer->GetAnchorIndex(), c.after) << c.anchor;
        EXPECT_EQ(rig.list.workListKind, 2);
    }
}

TEST(IconViewerSelection, AltShiftDeleteOffersDeleteAllOnlyOnACameraBack) {
    CDeleteRig folder;
    folder.Select({1});
    folder.Hold(false, true, true);
    EXPECT_TRUE(folder.viewer->DeleteSelected());
    EXPECT_TRUE(folder.questions.empty());
    ASSERT_EQ(folder.Sent().size(), 1u);
    EXPECT_EQ(folder.Sent()[0].message, 30321u);

    CDeleteRig back;
    back.list.bank = true;
    back.list.backImport = true;
    back.list.camera = true;
    back.Select({1});
    back.Hold(false, true, true);
    EXPECT_TRUE(back.viewer->DeleteSelected());
    ASSERT_EQ(back.questions.size(), 1u);
    EXPECT_EQ(back.questions[0][0], QStringLiteral("Delete All images in bank"));
    EXPECT_EQ(back.questions[0][1],
              QStringLiteral("This will delete ALL images in the bank! The operation cannot be "
                             "undone! Do you really want to proceed?"));
    EXPECT_EQ(back.questions[0][2], QStringLiteral("Delete All"));
    EXPECT_EQ(back.list.backDeleteAlls, 1);
    EXPECT_EQ(back.list.bankRestarts, 1);
    EXPECT_TRUE(back.Sent().empty());
    back.questionAnswer = 2;
    EXPECT_FALSE(back.viewer->DeleteSelected());
    EXPECT_EQ(back.list.backDeleteAlls, 1);

    // Without Alt the back deletes its selected images after the dialog, which starts with
    // the permanent mode and offers no recycling.
    back.Hold(false, false, false);
    EXPECT_TRUE(back.viewer->DeleteSelected());
    ASSERT_EQ(back.dialogs.size(), 1u);
    EXPECT_FALSE(back.dialogs[0].allowRecycle);
    EXPECT_EQ(back.dialogs[0].modeOffered, 8);
    EXPECT_EQ(back.list.backDeletes, 1);
    EXPECT_TRUE(back.Sent().empty());
}

TEST(IconViewerSelection, ApprovalLevelsCycleAndSetOnTheSelection) {
    CViewerRig rig(500, 600, 4);
    rig.list.entries[0].level = 2;
    rig.list.entries[1].level = 0;
    rig.list.entries[2].level = 1;
    rig.list.entries[3].level = 1;
    rig.Select({0, 1, 2});
    rig.viewer->SetSelectedMark(-1);
    EXPECT_EQ(rig.list.entries[0].level, 0);
    EXPECT_EQ(rig.list.entries[1].level, 1);
    EXPECT_EQ(rig.list.entries[2].level, 2);
    EXPECT_EQ(rig.list.entries[3].level, 1);
    EXPECT_GE(rig.list.sorts, 1);
    rig.viewer->SetMarkIfListed(2);
    EXPECT_EQ(rig.list.entries[0].level, 2);
    EXPECT_EQ(rig.list.entries[3].level, 1);
}

TEST(IconViewerSelection, ALevelOnTheFlowsCurrentFileAlsoReachesTheFlowsCopy) {
    // The flow's current file, the file of the last context menu and the entry's levels; the
    // stored level decides after the change, so any listed current file that had the menu
    // reaches the flow.
    struct Case {
        const char* current;
        const char* context;
        int before;
        int asked;
        bool reached;
    } cases[] = {
        {"Scan 2.ruv", "Scan 2.ruv", 0, 2, true},
        {"Scan 2.ruv", "Scan 2.ruv", 2, 0, true},
        {"Scan 2.ruv", "Scan 2.ruv", 1, -1, true},
        {"Scan 2.ruv", "Scan 2.ruv", 1, 1, true},
        {"Scan 2.ruv", "Scan 2.ruv", 2, 1, true},
        {"Scan 2.ruv", "Scan 3.ruv", 0, 2, false},   // another file had the context menu
        {"Other.ruv", "Other.ruv", 0, 2, false},     // the current file is not listed
        {"", "", 0, 2, false},                       // no current file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " / " + c.context + " " + std::to_string(c.before) + " -> " +
                     std::to_string(c.asked));
        CViewerRig rig(500, 600, 4);
        CCaptureFlow flow;
        rig.list.flow = &flow;
        CFileSpec current;
        current.SetPath(rig.list.folder);
        current.SetName(c.current);
        flow.SetCurrentFile(current);
        CFileSpec context = current;
        context.SetName(c.context);
        rig.viewer->SetContextFile(context);
        rig.list.entries[1].level = c.before;
        rig.Select({1});
        rig.viewer->SetSelectedMark(c.asked);
        EXPECT_EQ(rig.list.markedCurrent, c.reached ? std::vector<int>{1} : std::vector<int>{});
    }
}

TEST(IconViewerSelection, LoadingAndModifyingTheSelection) {
    CViewerRig rig(500, 600, 4);
    rig.Select({1});
    rig.viewer->LoadSelectedImages();
    ASSERT_EQ(rig.view.m_window.m_sent.size(), 1u);
    EXPECT_EQ(rig.view.m_window.m_sent[0],
              (CRecordedMessage{30304, reinterpret_cast<std::uintptr_t>(&rig.parent), 0}));
    EXPECT_TRUE(rig.view.m_window.m_statusTexts.empty()) << "a folder's load leaves the status to the preview";
    rig.list.bank = true;
    rig.viewer->LoadSelectedImages();
    EXPECT_EQ(rig.list.bankLoadOwners, std::vector<QWidget*>{&rig.parent});
    EXPECT_EQ(rig.view.m_window.m_sent.size(), 1u);
    EXPECT_EQ(rig.view.m_window.m_statusTexts, std::vector<unsigned>{41940}) << "the bank's load tells its end";

    CIconViewer* during = nullptr;
    CIconViewer other;
    GetBrowserContext().pActiveViewer = &other;
    rig.list.onModify = [&] { during = GetBrowserContext().pActiveViewer; };
    rig.viewer->ModifySelectedImages();
    EXPECT_EQ(during, rig.viewer);
    EXPECT_EQ(GetBrowserContext().pActiveViewer, &other);
    GetBrowserContext().pActiveViewer = nullptr;
}

TEST(IconViewerSelection, FolderFreeSpaceIsWholeKilobytes) {
    CViewerRig rig(500, 600, 2);
    CFileSpec folder;
    folder.SetPath(std::filesystem::temp_directory_path().string() + "/");
    rig.viewer->SetFolderSpec(folder);
    const std::int64_t real = rig.viewer->GetFolderFreeSpaceKB();
    EXPECT_GT(real, 0);
    EXPECT_EQ(real % 1024, 0);
    struct Case {
        std::int64_t reported, expected;
    };
    for (const Case c : {Case{5000, 4096}, Case{1023, 0}, Case{1024, 1024},
                         Case{-1, std::numeric_limits<std::int64_t>::max()}}) {
        GetBrowserContext().folderFreeBytes = [&](const char*) { return c.reported; };
        EXPECT_EQ(rig.viewer->GetFolderFreeSpaceKB(), c.expected) << c.reported;
    }
    rig.list.bank = true;
    EXPECT_EQ(rig.viewer->GetFolderFreeSpaceKB(), 0);
    GetBrowserContext().folderFreeBytes = nullptr;
}

// The free space the list shows: the folder's own while the folder browser lists a camera's
// captures (its viewer is then in bank mode), none for the card's list.
TEST(IconViewerSelection, TheFolderBrowserReportsItsFolderSpaceAlsoWithACamera) {
    CViewerRig rig(500, 600, 2);
    CFileSpec folder;
    folder.SetPath(std::filesystem::temp_directory_path().string() + "/");
    rig.viewer->SetFolderSpec(folder);
    constexpr std::int64_t kFree = 68LL << 30;
    GetBrowserContext().folderFreeBytes = [](const char*) { return kFree; };
    rig.list.camera = true;
    ASSERT_TRUE(rig.viewer->IsBankMode());
    EXPECT_EQ(rig.viewer->GetFolderFreeSpaceKB(), kFree);
    rig.list.bank = true;
    EXPECT_EQ(rig.viewer->GetFolderFreeSpaceKB(), 0) << "the card's list";
    GetBrowserContext().folderFreeBytes = nullptr;
}
