// The white calibration choice, the custom frame rename and split dialogs and the lab order
// codes dialog: what opening shows, what OK takes over and which values keep them open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "core/MessageBox.h"
#include "core/StringConversions.h"
#include "ui/frame/SeparatorComboBox.h"
#include "ui/frame/SmallServiceDialogs.h"
#include "ui/kit/DialogHelpers.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace small_service_dialogs_test {

QLineEdit* Edit(QWidget* dialog, int id) { return qobject_cast<QLineEdit*>(GetDlgItem(dialog, id)); }

class SmallServiceDialogs : public testing::Test {
protected:
    void SetUp() override { SetMessageBoxPresenter(&m_presenter); }
    void TearDown() override { SetMessageBoxPresenter(nullptr); }
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& box : m_presenter.TakeShown())
            texts.push_back(WideToUtf8String(box.m_text) + "|" + WideToUtf8String(box.m_caption));
        return texts;
    }
    CHeadlessMessageBoxPresenter m_presenter;
};

TEST_F(SmallServiceDialogs, WhiteCalibrationOpensOnTheFirstItemsAndReportsTheChoice) {
    CSelWhiteCaliDlg dialog;
    EXPECT_EQ(dialog.GetBox(CSelWhiteCaliDlg::kFirstBox)->currentIndex(), 0);
    EXPECT_EQ(dialog.GetBox(CSelWhiteCaliDlg::kSecondBox)->currentIndex(), 0);
    dialog.GetBox(CSelWhiteCaliDlg::kFirstBox)->SetCurSel(2);
    dialog.GetBox(CSelWhiteCaliDlg::kSecondBox)->SetCurSel(1);
    dialog.reject();
    EXPECT_EQ(dialog.GetFirstChoice(), 0); // Cancel takes nothing over
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetFirstChoice(), 2);
    EXPECT_EQ(dialog.GetSecondChoice(), 1);
}

TEST_F(SmallServiceDialogs, RenameSelectsTheProposedNameAndSplitChecksItsRange) {
    CRenameCustomFrame rename;
    rename.m_CurrentName = u"Frame A";
    rename.m_NewName = u"Frame B";
    rename.show();
    rename.PrepareShow();
    QLineEdit* name = Edit(&rename, CRenameCustomFrame::kNewNameEdit);
    EXPECT_EQ(name->selectedText(), QStringLiteral("Frame B"));
    EXPECT_EQ(qobject_cast<QLabel*>(GetDlgItem(&rename, CRenameCustomFrame::kCurrentNameText))->text(),
              QStringLiteral("Frame A"));
    name->setText(QStringLiteral("Frame C"));
    rename.accept();
    EXPECT_EQ(rename.m_NewName, u"Frame C");

    const struct {
        const char* typed;
        bool accepted;
    } cases[] = {{"1", false}, {"6", false}, {"abc", false}, {"", false}, {"-2", false}, {"2", true}, {"5", true}};
    for (const auto& c : cases) {
        CSplitCustomFrameDialog split;
        split.m_nParts = 2;
        split.m_nMaxParts = 5;
        split.PrepareShow();
        Edit(&split, CSplitCustomFrameDialog::kPartsEdit)->setText(QString::fromUtf8(c.typed));
        split.accept();
        EXPECT_EQ(split.result() == QDialog::Accepted, c.accepted) << c.typed;
        EXPECT_EQ(Boxes().size(), c.accepted ? 0u : 1u) << c.typed;
        if (c.accepted)
            EXPECT_EQ(split.m_nParts, static_cast<std::uint32_t>(std::atoi(c.typed)));
        else
            EXPECT_EQ(split.m_nParts, 2u) << c.typed;
    }
    // A frame too short for two parts: no value passes.
    CSplitCustomFrameDialog tooShort;
    tooShort.m_nMaxParts = 1;
    tooShort.PrepareShow();
    Edit(&tooShort, CSplitCustomFrameDialog::kPartsEdit)->setText(QStringLiteral("2"));
    tooShort.accept();
    EXPECT_NE(tooShort.result(), QDialog::Accepted);
}

TEST_F(SmallServiceDialogs, LabCodesNeedBothTextsAndPutTheFocusOnTheMissingOne) {
    const struct {
        const char* customer;
        const char* code;
        bool accepted;
        const char* box;
        int focus;
    } cases[] = {
        {"", "", false, "Invalid code|Error", CVorlaneCodesDialog::kCodeEdit},
        {"", "A7", false, "Invalid customer ID!|Error", CVorlaneCodesDialog::kCustomerIdEdit},
        {"C12", "", false, "Invalid code|Error", CVorlaneCodesDialog::kCodeEdit},
        {" ", " ", true, "", 0}, // blanks count as given
        {"Kundé", "A7", true, "", 0},
    };
    for (const auto& c : cases) {
        CVorlaneCodesDialog dialog;
        dialog.SetCustomerId(c.customer);
        dialog.SetCode(c.code);
        dialog.show();
        dialog.PrepareShow();
        dialog.activateWindow();
        dialog.accept();
        const std::vector<std::string> boxes = Boxes();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.customer << "/" << c.code;
        if (!c.accepted) {
            EXPECT_EQ(boxes, (std::vector<std::string>{c.box})) << c.customer << "/" << c.code;
            EXPECT_EQ(dialog.focusWidget(), GetDlgItem(&dialog, c.focus)) << c.customer << "/" << c.code;
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(dialog.GetCustomerId(), c.customer);
            EXPECT_EQ(dialog.GetCode(), c.code);
        }
    }
    // After Cancel the next opening is at the same place.
    CVorlaneCodesDialog first;
    first.show();
    first.setGeometry(QRect(40, 50, 300, 160));
    first.reject();
    EXPECT_EQ(first.GetRect(), QRect(40, 50, 300, 160));
}

} // namespace small_service_dialogs_test
