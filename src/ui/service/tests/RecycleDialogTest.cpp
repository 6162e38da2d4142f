// The deletion dialog driven offscreen as a person uses it: the modes each entry point
// offers and remembers, the captions that follow the check box, the one permanent-deletion
// question, what the rows do to the browser's selection, the remembered place, and the Trash
// menu on a sandboxed Trash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "core/AppState.h"
#include "core/RecycleBin.h"
#include "platform/StringConversions.h"
#include "ui/service/RecycleDialogs.h"
#include "ui/service/RecycleFilesDialog.h"
#include "ui/service/tests/ServiceTestSupport.h"

namespace {

namespace fs = std::filesystem;

struct CRecycleSeen {
    bool permanent = false;
    QString caption;
    QString header;
    QString title;
    int rows = 0;
    std::vector<QString> paths;
};

CRecycleSeen SeeRecycleDialog(CRecycleFilesDialog* dialog) {
    CRecycleSeen seen;
    seen.permanent = dialog->GetPermanentBox()->isChecked();
    seen.caption = dialog->GetPermanentBox()->text();
    seen.header = dialog->GetFileList()->horizontalHeaderItem(0)->text();
    seen.title = dialog->windowTitle();
    seen.rows = dialog->GetFileList()->rowCount();
    for (int row = 0; row < seen.rows; ++row)
        seen.paths.push_back(dialog->GetFileList()->item(row, 1)->text());
    return seen;
}

void TriggerTrashCommand(CRecycleFilesDialog* dialog, int command) {
    for (QAction* action : dialog->GetTrashMenu()->actions())
        if (action->data().toInt() == command)
            action->trigger();
}

class RecycleDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRecycleDialogMemory(); }
    void TearDown() override { ResetRecycleDialogMemory(); }
    CServiceTestKeys m_keys;
    CServiceTestBoxes m_boxes;
    CServiceTestStrings m_strings;
};

TEST_F(RecycleDialogTest, EachEntryPointOffersAndRemembersItsOwnMode) {
    CServiceTestViewer viewer;
    viewer.m_files = {"/p/a.tif"};
    viewer.m_selected = {true};
    viewer.m_list.m_workList = {"/p/a.tif"};
    // The browser offers the Trash first; the user switches to permanent deletion.
    CRecycleSeen browser;
    CServiceModalDriver<CRecycleFilesDialog> first([&](CRecycleFilesDialog* dialog) {
        browser = SeeRecycleDialog(dialog);
        dialog->GetPermanentBox()->click();
        dialog->GetOkButton()->click();
    });
    EXPECT_TRUE(ShowRecycleSelectionDialog(&viewer, nullptr, true));
    EXPECT_FALSE(browser.permanent);
    EXPECT_EQ(viewer.m_list.m_kinds, std::vector<int>{2});
    EXPECT_EQ(GetBrowserRecycleMode(), kRecycleModePermanent);

    // The preview window offers permanent deletion first; the user switches to the Trash.
    CRecycleSeen preview;
    CServiceModalDriver<CRecycleFilesDialog> second([&](CRecycleFilesDialog* dialog) {
        preview = SeeRecycleDialog(dialog);
        dialog->GetPermanentBox()->click();
        dialog->GetOkButton()->click();
    });
    EXPECT_TRUE(ShowRecycleFilesDialog({u"/p/b.tif"}, nullptr));
    EXPECT_TRUE(preview.permanent);
    EXPECT_EQ(preview.paths, std::vector<QString>{QStringLiteral("/p/b.tif")});
    EXPECT_EQ(GetPreviewRecycleMode(), kRecycleModeTrash);
    EXPECT_EQ(GetBrowserRecycleMode(), kRecycleModePermanent);

    // Each reopens with its own; Cancel still keeps the mode shown.
    CRecycleSeen again;
    CServiceModalDriver<CRecycleFilesDialog> third([&](CRecycleFilesDialog* dialog) {
        again = SeeRecycleDialog(dialog);
        dialog->GetPermanentBox()->click();
        dialog->GetCancelButton()->click();
    });
    EXPECT_FALSE(ShowRecycleSelectionDialog(&viewer, nullptr, true));
    EXPECT_TRUE(again.permanent);
    EXPECT_EQ(GetBrowserRecycleMode(), kRecycleModeTrash);
    // Without recycling (a camera's memory) the browser offers permanent deletion only.
    CServiceModalDriver<CRecycleFilesDialog> fourth([&](CRecycleFilesDialog* dialog) {
        again = SeeRecycleDialog(dialog);
        dialog->GetCancelButton()->click();
    });
    EXPECT_FALSE(ShowRecycleSelectionDialog(&viewer, nullptr, false));
    EXPECT_TRUE(again.permanent);
    // No view: no dialog.
    CServiceModalDriver<CRecycleFilesDialog> none([](CRecycleFilesDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(ShowRecycleSelectionDialog(nullptr, nullptr, true));
    EXPECT_FALSE(none.Done());
}

TEST_F(RecycleDialogTest, TheCheckBoxSwitchesCaptionColumnTitleAndWindowTitle) {
    CRecycleSeen before;
    CRecycleSeen after;
    int firstWidth = 0;
    int secondWidth = 0;
    int client = 0;
    CServiceModalDriver<CRecycleFilesDialog> driver([&](CRecycleFilesDialog* dialog) {
        before = SeeRecycleDialog(dialog);
        dialog->GetPermanentBox()->click();
        after = SeeRecycleDialog(dialog);
        firstWidth = dialog->GetFileList()->columnWidth(0);
        secondWidth = dialog->GetFileList()->columnWidth(1);
        client = dialog->GetFileList()->viewport()->width();
        EXPECT_EQ(dialog->GetFileList()->horizontalHeaderItem(1)->text(), QStringLiteral("File"));
        EXPECT_EQ(dialog->GetTrashButton()->toolTip(), QStringLiteral("Explore Recycle Bin"));
        EXPECT_TRUE(dialog->IsRowChecked(0));
        dialog->GetCancelButton()->click();
    });
    ResetRecycleDialogMemory();
    CServiceTestViewer viewer;
    viewer.m_list.m_workList = {"/p/a.tif"};
    ShowRecycleSelectionDialog(&viewer, nullptr, true);
    EXPECT_EQ(before.caption, QStringLiteral("Recycle"));
    EXPECT_EQ(before.header, QStringLiteral("Recycle"));
    EXPECT_EQ(before.title, QStringLiteral("Move Images to Recycle Bin"));
    EXPECT_EQ(after.caption, QStringLiteral("Delete"));
    EXPECT_EQ(after.header, QStringLiteral("Delete"));
    EXPECT_EQ(after.title, QStringLiteral("Delete Images Permanently"));
    // The columns share the list's width 20 : 100.
    EXPECT_EQ(firstWidth, client * 20 / 120);
    EXPECT_EQ(secondWidth, client * 100 / 120);
}

TEST_F(RecycleDialogTest, PermanentDeletionAsksOnceCancelKeepsTheDialogAndShiftSkips) {
    const std::u16string question =
        u"Are you sure you want to permanently delete the selected images?. Press shift key to skip this warning.";
    const std::vector<std::u16string> paths = {u"/p/a.tif", u"/p/b.tif"};
    bool stayedOpen = false;
    CServiceModalDriver<CRecycleFilesDialog> driver([&](CRecycleFilesDialog* dialog) {
        m_boxes.m_answer = IDCANCEL;
        dialog->GetOkButton()->click();
        stayedOpen = dialog->isVisible() && dialog->result() != QDialog::Accepted;
        m_boxes.m_answer = IDOK;
        dialog->GetOkButton()->click();
    });
    EXPECT_TRUE(ShowRecycleFilesDialog(paths, nullptr));
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(m_boxes.m_asked.size(), 2u); // once per OK, for two checked rows
    EXPECT_EQ(m_boxes.m_asked[0].m_text, question);
    EXPECT_EQ(m_boxes.m_asked[0].m_caption, u"Delete");
    EXPECT_EQ(m_boxes.m_asked[0].m_type, MB_OKCANCEL);
    EXPECT_EQ(m_boxes.m_asked[0].m_customIcon, -1);

    // Shift held, or nothing checked, or the Trash: no question.
    m_boxes.m_asked.clear();
    m_keys.m_held[eHeldKeyShift] = true;
    CServiceModalDriver<CRecycleFilesDialog> shift([](CRecycleFilesDialog* dialog) { dialog->GetOkButton()->click(); });
    EXPECT_TRUE(ShowRecycleFilesDialog(paths, nullptr));
    m_keys.m_held[eHeldKeyShift] = false;
    CServiceModalDriver<CRecycleFilesDialog> unchecked([](CRecycleFilesDialog* dialog) {
        dialog->SetRowChecked(0, false);
        dialog->SetRowChecked(1, false);
        dialog->GetOkButton()->click();
    });
    EXPECT_TRUE(ShowRecycleFilesDialog(paths, nullptr));
    CServiceModalDriver<CRecycleFilesDialog> trash([](CRecycleFilesDialog* dialog) {
        dialog->GetPermanentBox()->click();
        dialog->GetOkButton()->click();
    });
    EXPECT_TRUE(ShowRecycleFilesDialog(paths, nullptr));
    EXPECT_TRUE(m_boxes.m_asked.empty());
}

TEST_F(RecycleDialogTest, RowsSetTheBrowserSelectionAndUnlistedFilesAreIgnored) {
    CServiceTestViewer viewer;
    viewer.m_files = {"/p/a.tif", "/p/b.tif", "/p/x.tif"};
    viewer.m_selected = {true, true, false};
    // The work list holds one file the view no longer lists, one in other letter case and
    // an image without a path.
    viewer.m_list.m_workList = {"/p/a.tif", "", "/P/B.TIF", "/p/gone.tif"};
    CRecycleSeen seen;
    CServiceModalDriver<CRecycleFilesDialog> driver([&](CRecycleFilesDialog* dialog) {
        seen = SeeRecycleDialog(dialog);
        dialog->SetRowChecked(0, false);
        dialog->GetOkButton()->click();
    });
    EXPECT_TRUE(ShowRecycleSelectionDialog(&viewer, nullptr, true));
    EXPECT_EQ(seen.rows, 3);
    EXPECT_EQ(viewer.m_selected, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(viewer.m_redrawn, std::vector<std::string>{"/p/a.tif"});
}

TEST_F(RecycleDialogTest, AMovedDialogReopensWhereTheUserLeftIt) {
    const QPoint place(123, 87);
    QPoint reopened;
    QPoint preview;
    CServiceTestViewer viewer;
    viewer.m_list.m_workList = {"/p/a.tif"};
    CServiceModalDriver<CRecycleFilesDialog> move([&](CRecycleFilesDialog* dialog) {
        dialog->move(place);
        dialog->GetCancelButton()->click();
    });
    ShowRecycleSelectionDialog(&viewer, nullptr, true);
    CServiceModalDriver<CRecycleFilesDialog> again([&](CRecycleFilesDialog* dialog) {
        reopened = dialog->pos();
        dialog->GetCancelButton()->click();
    });
    ShowRecycleSelectionDialog(&viewer, nullptr, true);
    CServiceModalDriver<CRecycleFilesDialog> other([&](CRecycleFilesDialog* dialog) {
        preview = dialog->pos();
        dialog->GetCancelButton()->click();
    });
    ShowRecycleFilesDialog({u"/p/a.tif"}, nullptr);
    EXPECT_EQ(reopened, place);
    EXPECT_NE(preview, place);
}

TEST_F(RecycleDialogTest, TheTrashMenuEmptiesAndRestoresTheTrash) {
    CServiceTrashSandbox sandbox;
    CServiceTestPreview previewWindow;
    SetRecyclePreviewWindowSource([&] { return &previewWindow; });
    const fs::path a = sandbox.Make("a.tif", "a");
    const fs::path b = sandbox.Make("b c.tif", "b");
    std::u16string list = Utf8StringToWide(a.string()) + u'\0' + Utf8StringToWide(b.string()) + u'\0';
    ASSERT_EQ(MoveFilesToRecycleBin(nullptr, list.data(), list.size()), 0);
    sandbox.Make("a.tif", "taken again");

    // Restore: each item once; the taken path keeps its file and the item stays.
    CServiceModalDriver<CRecycleFilesDialog> restore([&](CRecycleFilesDialog* dialog) {
        TriggerTrashCommand(dialog, CRecycleFilesDialog::kRestoreTrashCommand);
        dialog->GetCancelButton()->click();
    });
    ShowRecycleFilesDialog({Utf8StringToWide(a.string())}, nullptr);
    EXPECT_TRUE(fs::exists(b));
    EXPECT_TRUE(fs::exists(sandbox.m_home / "files" / "a.tif"));
    EXPECT_FALSE(fs::exists(sandbox.m_home / "files" / "b c.tif"));
    EXPECT_FALSE(fs::exists(sandbox.m_home / "info" / "b c.tif.trashinfo"));
    EXPECT_TRUE(previewWindow.m_posted.empty());

    // Empty: nothing left in files/ and info/, and the preview window hears of it.
    CServiceModalDriver<CRecycleFilesDialog> empty([&](CRecycleFilesDialog* dialog) {
        TriggerTrashCommand(dialog, CRecycleFilesDialog::kEmptyTrashCommand);
        dialog->GetCancelButton()->click();
    });
    ShowRecycleFilesDialog({Utf8StringToWide(a.string())}, nullptr);
    EXPECT_TRUE(fs::is_empty(sandbox.m_home / "files"));
    EXPECT_TRUE(fs::is_empty(sandbox.m_home / "info"));
    EXPECT_EQ(previewWindow.m_posted, std::vector<unsigned>{kRefreshImageStatusMessage});
    EXPECT_TRUE(fs::exists(a));

    // While the application quits nothing is posted.
    SetAppQuitting(true);
    CServiceModalDriver<CRecycleFilesDialog> quitting([&](CRecycleFilesDialog* dialog) {
        TriggerTrashCommand(dialog, CRecycleFilesDialog::kEmptyTrashCommand);
        dialog->GetCancelButton()->click();
    });
    ShowRecycleFilesDialog({Utf8StringToWide(a.string())}, nullptr);
    SetAppQuitting(false);
    EXPECT_EQ(previewWindow.m_posted.size(), 1u);
    SetRecyclePreviewWindowSource(nullptr);
}

} // namespace
