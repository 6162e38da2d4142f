// The batch save's list of existing files driven offscreen: what the person sees, and what
// is left in the caller's list for each way of answering.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>

#include "ui/service/DuplicateFiles.h"
#include "ui/service/RecycleDialogs.h"
#include "ui/service/tests/ServiceTestSupport.h"

namespace {

using CNameList = std::vector<std::u16string>;

TEST(DuplicateFilesDialog, ShowsSaveOverwriteAndNoDeletionChoice) {
    CNameList names = {u"/out/a.tif", u"", u"/out/b.tif"};
    QString title, ok, overwrite, file;
    bool boxHidden = false;
    int rows = 0;
    CServiceModalDriver<CDuplicateFiles> driver([&](CDuplicateFiles* dialog) {
        title = dialog->windowTitle();
        ok = dialog->GetOkButton()->text();
        overwrite = dialog->GetFileList()->horizontalHeaderItem(0)->text();
        file = dialog->GetFileList()->horizontalHeaderItem(1)->text();
        boxHidden = dialog->GetPermanentBox()->isHidden() && !dialog->GetPermanentBox()->isEnabled();
        rows = dialog->GetFileList()->rowCount();
        dialog->GetCancelButton()->click();
    });
    EXPECT_FALSE(ShowDuplicateFilesDialog(names, nullptr));
    EXPECT_EQ(title, QStringLiteral("Duplicate Files"));
    EXPECT_EQ(ok, QStringLiteral("Save"));
    EXPECT_EQ(overwrite, QStringLiteral("Overwrite"));
    EXPECT_EQ(file, QStringLiteral("File"));
    EXPECT_TRUE(boxHidden);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(names, (CNameList{u"/out/a.tif", u"", u"/out/b.tif"}));
}

TEST(DuplicateFilesDialog, SaveDropsTheCheckedNamesFromTheList) {
    struct Case {
        const char* what;
        std::vector<bool> checked; // per row
        CNameList left;
    };
    // Rows: "/out/a.tif", "/OUT/A.TIF", "/out/b.tif". A checked row removes the first name
    // equal to it ignoring letter case.
    const Case cases[] = {
        {"all", {true, true, true}, {}},
        {"none", {false, false, false}, {u"/out/a.tif", u"/OUT/A.TIF", u"/out/b.tif"}},
        {"second", {false, true, false}, {u"/OUT/A.TIF", u"/out/b.tif"}},
        {"last", {false, false, true}, {u"/out/a.tif", u"/OUT/A.TIF"}},
    };
    for (const Case& c : cases) {
        CNameList names = {u"/out/a.tif", u"/OUT/A.TIF", u"/out/b.tif"};
        CServiceModalDriver<CDuplicateFiles> driver([&](CDuplicateFiles* dialog) {
            for (int row = 0; row < 3; ++row)
                dialog->SetRowChecked(row, c.checked[row]);
            dialog->GetOkButton()->click();
        });
        EXPECT_TRUE(ShowDuplicateFilesDialog(names, nullptr)) << c.what;
        EXPECT_EQ(names, c.left) << c.what;
    }
}

} // namespace
