// The custom setup list, the new-frame dialog and the output profiles page.
#include <array>
#include <string>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "ui/frame/CustomSetupList.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/PreserveListState.h"
#include "ui/kit/Dialog.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ThemedButton.h"
#include "ui/tools/NewCustomFrameDialog.h"
#include "ui/tools/OutputProfilesPage.h"

namespace small_tools_pieces_test {

TEST(CustomSetupListTest, HitsCountFromTheTopLineAndEntriesKnowTitleLines) {
    CCustomSetupList list;
    list.resize(120, 5 * 18 + 2 * list.frameWidth());
    for (int i = 0; i < 30; ++i)
        list.AddItem(new short(static_cast<short>(i)));
    list.show();
    list.SetTopIndex(10);
    ASSERT_EQ(list.GetTopIndex(), 10);
    EXPECT_EQ(list.ItemFromPoint(QPoint(3, 5)), 10);
    EXPECT_EQ(list.ItemFromPoint(QPoint(3, 36)), 12);
    EXPECT_EQ(list.ItemFromPoint(QPoint(3, -1)), -1);
    EXPECT_EQ(list.MeasureItem(0), 18);
    {
        CPreserveListTopIndex<short> keep(&list);
        list.DeleteAll();
        for (int i = 0; i < 30; ++i)
            list.AddItem(new short(static_cast<short>(i)));
    }
    EXPECT_EQ(list.GetTopIndex(), 10);

    const CCustomSetupEntry fresh;
    EXPECT_EQ(fresh.m_id, 0);
    EXPECT_FALSE(fresh.m_bShown || fresh.m_bTitleLine);
    EXPECT_TRUE(MakeCustomSetupEntry(-4711, true, "=== Mine ===").m_bTitleLine);
    EXPECT_FALSE(MakeCustomSetupEntry(3, true, "Portra").m_bTitleLine);
}

// OK and Cancel and the check box are the dialog's themed buttons; OK reads the fields back.
TEST(NewCustomFrameDialogTest, MeasuringNotOfferedIsDisabledAndClearedAndTheNameIsSelected) {
    CNewCustomFrameDialog dialog;
    dialog.m_Name = QStringLiteral("Untitled");
    dialog.m_bMeasure = 1;
    dialog.m_bMeasureOffered = 0;
    ASSERT_TRUE(dialog.Create(nullptr));
    for (const int id : {kIdOk, kIdCancel, int(CNewCustomFrameDialog::kMeasureBox)}) {
        auto* themed = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(&dialog, id));
        ASSERT_NE(themed, nullptr) << id;
        EXPECT_NE(themed->GetThemeHelper(), nullptr) << id;
    }
    auto* box = qobject_cast<QAbstractButton*>(GetDlgItem(&dialog, CNewCustomFrameDialog::kMeasureBox));
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(dialog.m_bMeasure, 0);
    EXPECT_EQ(qobject_cast<QLabel*>(GetDlgItem(&dialog, CNewCustomFrameDialog::kPromptText))->text(),
              QStringLiteral("Name of the new Custom frame:"));
    dialog.show();
    auto* name = qobject_cast<QLineEdit*>(GetDlgItem(&dialog, CNewCustomFrameDialog::kNameEdit));
    EXPECT_EQ(name->selectedText(), QStringLiteral("Untitled"));
    name->setText(QStringLiteral("Mine"));
    qobject_cast<QAbstractButton*>(GetDlgItem(&dialog, kIdOk))->click();
    EXPECT_EQ(dialog.result(), kIdOk);
    EXPECT_EQ(dialog.m_Name, QStringLiteral("Mine"));
    EXPECT_EQ(dialog.m_bMeasure, 0);

    CNewCustomFrameDialog offered;
    offered.m_bMeasure = 1;
    offered.m_bMeasureOffered = 1;
    ASSERT_TRUE(offered.Create(nullptr));
    auto* measure = qobject_cast<QAbstractButton*>(GetDlgItem(&offered, CNewCustomFrameDialog::kMeasureBox));
    EXPECT_TRUE(measure->isEnabled());
    EXPECT_TRUE(measure->isChecked());
    measure->click();
    qobject_cast<QAbstractButton*>(GetDlgItem(&offered, kIdOk))->click();
    EXPECT_EQ(offered.m_bMeasure, 0);
}

// The sheet's side of the page: two profiles per kind whose defaults are the first; it counts
// what the page asks of it.
class CFakeSheet : public IOutputProfileServices {
public:
    explicit CFakeSheet(CPrefsOutputProfilesWindow& page) : m_page(page) { page.SetOutputProfileServices(this); }
    void FillOutputProfileLists() override {
        ++m_fills;
        for (int i = 0; i < 3; ++i) {
            CColorProfileComboBox* combo = m_page.GetOutputProfileList(i);
            combo->addItem(QStringLiteral("None"));
            combo->addItem(QStringLiteral("<!-!>"));
            combo->addItem(QStringLiteral("Wide gamut"));
            SetComboItemNote(combo, 2, QStringLiteral("wide%1.icc").arg(i));
            combo->setCurrentIndex(0);
        }
    }
    void RememberOutputProfileSelections() override { ++m_remembers; }
    void ApplyOutputProfiles() override { ++m_applies; }
    void RememberActivePage() override { ++m_activePages; }

    CPrefsOutputProfilesWindow& m_page;
    int m_fills = 0;
    int m_remembers = 0;
    int m_applies = 0;
    int m_activePages = 0;
};

// The page asks the sheet to fill its lists and remember the opening selections once, to
// store the choices at OK, and to remember the active page at OK and at Cancel; a page never
// shown is filled at OK first.
TEST(OutputProfilesPageTest, TheSheetFillsStoresAndRemembersThePage) {
    for (const bool shown : {true, false}) {
        CPrefsOutputProfilesWindow page;
        CFakeSheet sheet(page);
        if (shown) {
            page.OnInitDialog();
            EXPECT_FALSE(page.GetCombo(0)->toolTip().isEmpty());
        }
        page.OnOK();
        EXPECT_EQ(sheet.m_fills, 1) << shown;
        EXPECT_EQ(sheet.m_remembers, 1) << shown;
        EXPECT_EQ(sheet.m_applies, 1) << shown;
        EXPECT_EQ(sheet.m_activePages, 1) << shown;
        EXPECT_EQ(page.m_nRGB, 0) << shown;
        page.OnCancel();
        EXPECT_EQ(sheet.m_activePages, 2) << shown;
        EXPECT_EQ(sheet.m_fills, 1) << shown;
    }
    // Outside a sheet the page stays empty and asks nothing.
    CPrefsOutputProfilesWindow alone;
    alone.OnInitDialog();
    alone.OnOK();
    EXPECT_EQ(alone.GetCombo(0)->count(), 0);
}

TEST(OutputProfilesPageTest, ASeparatorChoiceMovesBackToAProfile) {
    CPrefsOutputProfilesWindow page;
    CFakeSheet sheet(page);
    page.OnInitDialog();
    page.GetCombo(1)->setCurrentIndex(1); // the separator
    page.OnSelectionChanged(CPrefsOutputProfilesWindow::kCmykCombo);
    EXPECT_NE(page.GetCombo(1)->currentIndex(), 1);
}

} // namespace small_tools_pieces_test
