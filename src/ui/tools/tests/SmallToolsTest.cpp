// The custom setup list, the new-frame dialog and the output profiles page.
#include <array>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "ui/frame/CustomSetupList.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/PreserveListState.h"
#include "ui/kit/DialogHelpers.h"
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

TEST(NewCustomFrameDialogTest, MeasuringNotOfferedIsDisabledAndClearedAndTheNameIsSelected) {
    CNewCustomFrameDialog dialog;
    dialog.m_Name = QStringLiteral("Untitled");
    dialog.m_bMeasure = 1;
    dialog.m_bMeasureOffered = 0;
    dialog.OnInitDialog();
    auto* box = qobject_cast<QCheckBox*>(GetDlgItem(&dialog, CNewCustomFrameDialog::kMeasureBox));
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(dialog.m_bMeasure, 0);
    EXPECT_FALSE(qobject_cast<QLabel*>(GetDlgItem(&dialog, CNewCustomFrameDialog::kPromptText))->text().contains(
        QStringLiteral("^0")));
    dialog.show();
    auto* name = qobject_cast<QLineEdit*>(GetDlgItem(&dialog, CNewCustomFrameDialog::kNameEdit));
    EXPECT_EQ(name->selectedText(), QStringLiteral("Untitled"));
    name->setText(QStringLiteral("Mine"));
    dialog.accept();
    EXPECT_EQ(dialog.m_Name, QStringLiteral("Mine"));
    EXPECT_EQ(dialog.m_bMeasure, 0);

    CNewCustomFrameDialog offered;
    offered.m_bMeasure = 1;
    offered.m_bMeasureOffered = 1;
    offered.OnInitDialog();
    offered.accept();
    EXPECT_EQ(offered.m_bMeasure, 1);
}

// A sheet with two profiles per kind whose defaults are the first.
class CFakeSheet : public IOutputProfilesSheet {
public:
    void FillProfileCombos(const std::array<CColorProfileComboBox*, 3>& combos) override {
        for (std::size_t i = 0; i < 3; ++i) {
            combos[i]->addItem(QStringLiteral("None"));
            combos[i]->addItem(QStringLiteral("<!-!>"));
            combos[i]->addItem(QStringLiteral("Wide gamut"));
            combos[i]->setItemData(2, QStringLiteral("wide%1.icc").arg(i), kOutputProfileTextRole);
            combos[i]->setCurrentIndex(0);
        }
    }
    void StoreDefaultProfiles(const std::array<std::string, 3>& profiles) override {
        ++m_stores;
        m_stored = profiles;
    }
    bool HasPreviewWindow() override { return true; }
    void ReloadPreviewProfiles() override { ++m_reloads; }
    void RememberActivePage() override { ++m_remembered; }

    int m_stores = 0;
    int m_reloads = 0;
    int m_remembered = 0;
    std::array<std::string, 3> m_stored;
};

TEST(OutputProfilesPageTest, OkWithoutAChangeStoresAgainButDoesNotReload) {
    CFakeSheet sheet;
    CPrefsOutputProfilesWindow page(&sheet);
    page.OnInitDialog();
    EXPECT_FALSE(page.GetCombo(0)->toolTip().isEmpty());
    page.OnOK();
    EXPECT_EQ(sheet.m_stores, 1);
    EXPECT_EQ(sheet.m_stored[0], "None");
    EXPECT_EQ(sheet.m_reloads, 0);
    EXPECT_EQ(sheet.m_remembered, 1);

    page.GetCombo(2)->setCurrentIndex(2);
    page.OnOK();
    EXPECT_EQ(sheet.m_stored[2], "wide2.icc"); // the item's profile text, not its caption
    EXPECT_EQ(sheet.m_reloads, 1);
    page.OnCancel();
    EXPECT_EQ(sheet.m_remembered, 3);
}

TEST(OutputProfilesPageTest, ASeparatorChoiceMovesBackToAProfile) {
    CFakeSheet sheet;
    CPrefsOutputProfilesWindow page(&sheet);
    page.OnInitDialog();
    page.GetCombo(1)->setCurrentIndex(1); // the separator
    page.OnSelectionChanged(CPrefsOutputProfilesWindow::kCmykCombo);
    EXPECT_NE(page.GetCombo(1)->currentIndex(), 1);
}

} // namespace small_tools_pieces_test
