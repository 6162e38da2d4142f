// The focus meter's value ring and painting, and the focus calibration dialogs' fields.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <QImage>
#include <QLabel>

#include "core/MessageBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ThemedButton.h"
#include "ui/service/FocusCalibrationDialogs.h"
#include "ui/service/FocusMeter.h"

namespace focus_calibration_test {

TEST(FocusMeter, ClampsValuesAndHoldsThePeakOfTheLastTwelve) {
    CFocusMeter meter;
    meter.resize(104, 24);
    meter.show();
    meter.SetValue(-0.5);
    EXPECT_EQ(meter.GetValue(), 0.0f);
    meter.SetValue(1.7);
    EXPECT_EQ(meter.GetValue(), 1.0f);

    CFocusMeter ring;
    ring.SetValue(0.9);
    for (int i = 0; i < 11; ++i)
        ring.SetValue(0.1);
    EXPECT_FLOAT_EQ(ring.GetPeak(), 0.9f); // twelve values: the first still counts
    ring.SetValue(0.1);
    EXPECT_FLOAT_EQ(ring.GetPeak(), 0.1f); // the thirteenth pushed it out

    CFocusMeter same;
    same.SetValue(0.4);
    const int repaints = same.GetRepaintCount();
    same.SetValue(0.4);
    EXPECT_EQ(same.GetRepaintCount(), repaints);
    same.SetValue(0.5);
    EXPECT_EQ(same.GetRepaintCount(), repaints + 1);
}

TEST(FocusMeter, PaintsTheBarAndThePeakMarker) {
    CFocusMeter meter;
    meter.resize(104, 24); // area (2, 2) to (101, 21): w = 99
    meter.show();
    meter.SetValue(0.2); // bar to 2 + 19 = 21 (exclusive)
    meter.SetValue(0.8); // bar to 2 + 79 = 81, peak marker from 2 + 79 - 2 = 79, 4 wide
    meter.SetValue(0.5); // bar to 2 + 49 = 51; the peak stays 0.8
    const QImage image = meter.grab().toImage();
    auto rgb = [&](int x) { return QColor(image.pixel(x, 12)); };
    EXPECT_EQ(rgb(2), QColor(0, 195, 0));
    EXPECT_EQ(rgb(50), QColor(0, 195, 0));
    EXPECT_EQ(rgb(51), QColor(70, 70, 70));
    EXPECT_EQ(rgb(78), QColor(70, 70, 70));
    for (int x = 79; x < 83; ++x)
        EXPECT_EQ(rgb(x), QColor(195, 0, 0)) << x;
    EXPECT_EQ(rgb(83), QColor(70, 70, 70));
    EXPECT_EQ(rgb(101), QColor(70, 70, 70));

    // A full bar reaches value x (width - 1); the marker stays inside the area.
    meter.SetValue(1.0);
    const QImage full = meter.grab().toImage();
    EXPECT_EQ(QColor(full.pixel(2 + 98, 12)), QColor(195, 0, 0));
    EXPECT_EQ(QColor(full.pixel(2 + 94, 12)), QColor(0, 195, 0));
}

TEST(FocusInfoDialog, SecondModeFillsItsOwnFieldsIntoTheirControls) {
    int summary[8];
    int detail[40];
    for (int i = 0; i < 8; ++i)
        summary[i] = 100 + i;
    for (int i = 0; i < 40; ++i)
        detail[i] = 200 + i;
    CFocusInfoDlg dialog(1, summary, detail);
    dialog.OnInitDialog();
    for (int field : {0, 1, 2, 3, 8, 20, 27})
        EXPECT_TRUE(dialog.m_fields[static_cast<std::size_t>(field)].isEmpty()) << field;
    EXPECT_EQ(dialog.m_fields[4], QStringLiteral("104"));
    EXPECT_EQ(dialog.m_fields[28], QStringLiteral("220"));
    EXPECT_EQ(dialog.m_fields[47], QStringLiteral("239"));
    // Field 11 + 5i + j goes to 1357 + i, 1365 + i, 1334 + i, 1342 + i, 1350 + i.
    const int bases[5] = {1357, 1365, 1334, 1342, 1350};
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(CFocusInfoDlg::ControlOfField(11 + 5 * i + j), bases[j] + i);
    EXPECT_EQ(GetDlgItemTextString(&dialog, 1357 + 4), QStringLiteral("%1").arg(200 + 11 + 5 * 4 - 8));
    EXPECT_EQ(GetDlgItemTextString(&dialog, 1372), QStringLiteral("239"));
    EXPECT_EQ(GetDlgItemTextString(&dialog, 1325), QString());
    EXPECT_FALSE(IsDlgItemEnabled(&dialog, 1492));
    EXPECT_FALSE(IsDlgItemEnabled(&dialog, 1653));
    EXPECT_TRUE(IsDlgItemEnabled(&dialog, 1649));
    EXPECT_TRUE(IsDlgItemEnabled(&dialog, 1661));
}

TEST(FocusOptionDialogs, TitleAndFlagsFollowTheCaller) {
    CFocusCaliDlg plain(CFocusCaliDlg::kTemplateId);
    plain.OnInitDialog();
    EXPECT_EQ(plain.windowTitle(), QStringLiteral("Focus Calibration"));
    EXPECT_TRUE(GetDlgItem(&plain, CFocusCaliDlg::kExtendedId)->isHidden());

    CVegaFocusCaliDlg vega;
    vega.m_bShowOption = 1;
    vega.OnInitDialog();
    EXPECT_EQ(vega.windowTitle(), QStringLiteral("Focus Calibration"));
    EXPECT_FALSE(GetDlgItem(&vega, CFocusCaliDlg::kExtendedId)->isHidden());
    EXPECT_TRUE(IsDlgItemChecked(&vega, CVegaFocusCaliDlg::kFirstStageId));
    SetDlgItemCheck(&vega, CVegaFocusCaliDlg::kSecondStageId, false);
    vega.DoDataExchange(true);
    EXPECT_EQ(vega.m_bFirstStage, 1);
    EXPECT_EQ(vega.m_bSecondStage, 0);

    CExternWhiteCaliDlg white;
    white.m_strFirst = QStringLiteral("Insert the white target");
    white.m_strSecond = QStringLiteral("Then press OK");
    white.OnInitDialog();
    EXPECT_EQ(GetDlgItemTextString(&white, CExternWhiteCaliDlg::kFirstTextId), white.m_strFirst);
    EXPECT_EQ(GetDlgItemTextString(&white, CExternWhiteCaliDlg::kSecondTextId), white.m_strSecond);
    EXPECT_EQ(white.windowTitle(), QStringLiteral("White calibration"));
}

// Each dialog's buttons are themed buttons on one theme helper: OK and Cancel push
// buttons, the option switches check boxes; the switches keep their data exchange.
TEST(FocusOptionDialogs, ButtonsAreThemedOnOneHelperPerDialog) {
    CFocusCaliDlg plain(CFocusCaliDlg::kTemplateId);
    CVegaFocusCaliDlg vega;
    int summary[8] = {};
    int detail[40] = {};
    CFocusInfoDlg info(0, summary, detail);
    CExternWhiteCaliDlg white;
    const struct {
        QDialog* dialog;
        std::vector<int> pushButtons;
        std::vector<int> checkBoxes;
    } cases[] = {
        {&plain, {1, 2}, {1322}},
        {&vega, {1, 2}, {1322, 1323, 1324}},
        {&info, {1}, {}},
        {&white, {1, 2}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog->metaObject()->className());
        CThemeHelperST* helper = nullptr;
        for (const auto& [ids, style] : {std::pair{c.pushButtons, int{CXPStyleButtonST::ePushButton}},
                                         std::pair{c.checkBoxes, int{CXPStyleButtonST::eCheckBox}}}) {
            for (int id : ids) {
                auto* button = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(c.dialog, id));
                ASSERT_NE(button, nullptr) << id;
                EXPECT_EQ(button->GetButtonStyle(), style) << id;
                ASSERT_NE(button->GetThemeHelper(), nullptr) << id;
                if (helper == nullptr)
                    helper = button->GetThemeHelper();
                EXPECT_EQ(button->GetThemeHelper(), helper) << id;
            }
        }
    }
    vega.m_bThirdOption = 1;
    vega.m_bFirstStage = 0;
    vega.OnInitDialog();
    EXPECT_TRUE(IsDlgItemChecked(&vega, CFocusCaliDlg::kExtendedId));
    EXPECT_FALSE(IsDlgItemChecked(&vega, CVegaFocusCaliDlg::kFirstStageId));
    EXPECT_TRUE(IsDlgItemChecked(&vega, CVegaFocusCaliDlg::kSecondStageId));
}

} // namespace focus_calibration_test
