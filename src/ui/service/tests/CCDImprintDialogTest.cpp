// The CCD imprint dialog run modally: its buttons and switch are themed, the restore button
// follows the scanner's state, the
// buttons end it with their ids and hand the check box back, Escape changes nothing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>

#include "ui/kit/DialogHelpers.h"
#include "ui/service/CCDImprintDialog.h"
#include "ui/service/tests/ServiceTestSupport.h"

namespace {

using ImprintDialog = CCCDImprintCaliDlg;

TEST(CCDImprintDialog, ButtonsEndTheDialogWithTheirIdsAndEscapeKeepsTheSwitch) {
    struct Case {
        bool restore;
        int button; // 0: Escape
        bool checkTo;
        int end;
        bool after;
    };
    const Case cases[] = {
        {true, ImprintDialog::kRestoreId, false, ImprintDialog::kRestoreId, false},
        {false, ImprintDialog::kCalibrateId, false, ImprintDialog::kCalibrateId, false},
        {false, ImprintDialog::kCloseId, false, ImprintDialog::kCloseId, true},
        {true, 0, false, IDCANCEL, true},
    };
    for (const Case& c : cases) {
        bool useImprint = true;
        bool restoreEnabled = false;
        CServiceModalDriver<ImprintDialog> driver([&](ImprintDialog* dialog) {
            restoreEnabled = GetDlgItem(dialog, ImprintDialog::kRestoreId)->isEnabled();
            // Three themed push buttons and a themed check box on the shared theme helper.
            for (int id : {ImprintDialog::kRestoreId, ImprintDialog::kCalibrateId, ImprintDialog::kCloseId, ImprintDialog::kUseImprintId}) {
                auto* themed = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(dialog, id));
                ASSERT_NE(themed, nullptr) << id;
                EXPECT_NE(themed->GetThemeHelper(), nullptr) << id;
                EXPECT_EQ(themed->GetButtonStyle(),
                          id == ImprintDialog::kUseImprintId ? CXPStyleButtonST::eCheckBox : CXPStyleButtonST::ePushButton);
            }
            EXPECT_TRUE(CThemeHelperST::GetUserCount() > 0);
            EXPECT_TRUE(IsItemChecked(dialog, ImprintDialog::kUseImprintId));
            SetItemChecked(dialog, ImprintDialog::kUseImprintId, c.checkTo);
            if (c.button != 0) {
                static_cast<QPushButton*>(GetDlgItem(dialog, c.button))->click();
            } else {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(dialog, &escape);
            }
        });
        const int end = RunCCDImprintDialog(useImprint, c.restore, nullptr);
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(restoreEnabled, c.restore) << c.button;
        EXPECT_EQ(end, c.end) << c.button;
        EXPECT_EQ(useImprint, c.after) << c.button;
    }
}

} // namespace
