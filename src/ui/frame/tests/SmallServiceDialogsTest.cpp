// The white calibration choice, the custom frame rename and split dialogs and the lab order
// codes dialog: what opening shows, what OK takes over and which values keep them open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "ui/frame/SeparatorComboBox.h"
#include "ui/frame/ScanRuvoPrefsPage.h"
#include "ui/frame/SmallServiceDialogs.h"
#include "ui/frame/ThumbnailSaveDialogs.h"
#include <QPushButton>
#include <QColor>
#include <QImage>
#include "settings/Preferences.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/frame/MirrorMenu.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"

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

// The language pack's icons by number: a green square for icon 110 only.
class CSmallIcon : public IResourceImageSource {
public:
    QPixmap LoadBitmap(const QString&) override { return {}; }
    QPixmap LoadIcon(int id) override {
        if (id != 110)
            return {};
        QPixmap picture(16, 16);
        picture.fill(Qt::green);
        return picture;
    }
};

// Each small dialog has themed OK and Cancel buttons (the save dialog: Save, Cancel and the
// export button) on a theme helper and the window icon 110; the lab codes option and the save
// dialog's two file choices are themed two-state buttons.
TEST_F(SmallServiceDialogs, TheSmallDialogsHaveThemedButtonsAndTheSmallIcon) {
    CSmallIcon icons;
    SetResourceImageSource(&icons);
    CSelWhiteCaliDlg white;
    CRenameCustomFrame rename;
    CSplitCustomFrameDialog split;
    CVorlaneCodesDialog codes;
    CSaveToVorlaneThumbnails save;
    save.PrepareShow();
    SetResourceImageSource(nullptr);
    const struct {
        QDialog* dialog;
        std::vector<int> pushButtons;
        std::vector<int> twoStateButtons;
    } dialogs[] = {
        {&white, {1, 2}, {}},
        {&rename, {1, 2}, {}},
        {&split, {1, 2}, {}},
        {&codes, {1, 2}, {CVorlaneCodesDialog::kOptionBox}},
        {&save,
         {CSaveThumbnails::kSaveButton, 2, CSaveToVorlaneThumbnails::kExportButton},
         {CSaveThumbnails::kFileChoiceOn, CSaveThumbnails::kFileChoiceOff}},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.dialog->windowTitle().toStdString());
        for (const bool twoState : {false, true}) {
            for (const int id : twoState ? d.twoStateButtons : d.pushButtons) {
                auto* button = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(d.dialog, id));
                ASSERT_NE(button, nullptr) << id;
                EXPECT_NE(button->GetThemeHelper(), nullptr) << id;
                EXPECT_EQ(button->GetButtonStyle(), twoState ? CXPStyleButtonST::eCheckBox : CXPStyleButtonST::ePushButton)
                    << id;
            }
        }
        EXPECT_EQ(d.dialog->windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::green));
        // Cancel closes without taking anything over.
        d.dialog->show();
        dynamic_cast<CXPStyleButtonST*>(GetDlgItem(d.dialog, 2))->click();
        EXPECT_EQ(d.dialog->result(), d.dialog == &save ? 2 : QDialog::Rejected);
    }
    auto* option = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(&codes, CVorlaneCodesDialog::kOptionBox));
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->GetButtonStyle(), CXPStyleButtonST::eCheckBox);
    codes.SetCustomerId("C1");
    codes.SetCode("A1");
    codes.SetOption(1);
    codes.PrepareShow();
    EXPECT_TRUE(option->isChecked());
    option->click();
    dynamic_cast<CXPStyleButtonST*>(GetDlgItem(&codes, 1))->click();
    EXPECT_EQ(codes.result(), QDialog::Accepted);
    EXPECT_EQ(codes.GetOption(), 0);
}

// The language pack's pictures by name: a red square for the names it holds.
class CNamedBitmaps : public IResourceImageSource {
public:
    QPixmap LoadBitmap(const QString& name) override {
        asked.push_back(name);
        if (!held.contains(name))
            return {};
        QPixmap picture(16, 16);
        picture.fill(Qt::red);
        return picture;
    }
    QPixmap LoadIcon(int) override { return {}; }
    QStringList held;
    QStringList asked;
};

// The approval box shows the pictures of the language pack's bitmaps 565 and 566 beside its
// first two levels, the third level none; the stored level stays selected.
TEST_F(SmallServiceDialogs, TheRawScanPagesApprovalBoxShowsTheFirstTwoLevelsPictures) {
    CNamedBitmaps pictures;
    pictures.held = {QStringLiteral("565"), QStringLiteral("566")};
    SetResourceImageSource(&pictures);
    CScanRuvoPrefsDialog page;
    SetResourceImageSource(nullptr);
    auto* box = dynamic_cast<CThemeComboBox*>(GetDlgItem(&page, CScanRuvoPrefsDialog::kApprovalBox));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->count(), 3);
    for (int item = 0; item < 3; ++item) {
        const CMirrorEntry* entry = box->GetMirror()->Find(item, 0x400);
        ASSERT_NE(entry, nullptr) << item;
        EXPECT_EQ(entry->image.isNull(), item == 2) << item;
        if (item < 2) {
            EXPECT_EQ(entry->image.toImage().pixelColor(8, 8), QColor(Qt::red)) << item;
        }
    }
    EXPECT_TRUE(pictures.asked.contains(QStringLiteral("565")));
    EXPECT_TRUE(pictures.asked.contains(QStringLiteral("566")));
    CPreferences preferences;
    preferences.SetDefaultApprovalLevel(1);
    page.LoadFromPreferences(&preferences);
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(box->itemText(1), box->GetMirror()->Find(1, 0x400)->text);
}

TEST_F(SmallServiceDialogs, TheRawScanPageReportsTextChangesAndCutsOnAWholeCharacter) {
    CPreferences preferences;
    preferences.SetByline("Ann");
    preferences.SetCopyright("(c) Ann");
    preferences.SetDefaultApprovalLevel(1);
    CScanRuvoPrefsDialog page;
    page.LoadFromPreferences(&preferences);
    EXPECT_EQ(Edit(&page, CScanRuvoPrefsDialog::kBylineEdit)->text(), QStringLiteral("Ann"));
    EXPECT_EQ(dynamic_cast<CThemeComboBox*>(GetDlgItem(&page, CScanRuvoPrefsDialog::kApprovalBox))->currentIndex(), 1);

    // Only the approval level: stored, but no change reported.
    dynamic_cast<CThemeComboBox*>(GetDlgItem(&page, CScanRuvoPrefsDialog::kApprovalBox))->SetCurSel(2);
    EXPECT_FALSE(page.ApplyToPreferences(&preferences));
    EXPECT_EQ(preferences.GetDefaultApprovalLevel(), 2);

    // 300 characters of two bytes each: 127 whole characters (254 bytes) are kept.
    QString copyright;
    for (int i = 0; i < 300; ++i)
        copyright += QChar(0x00E9);
    Edit(&page, CScanRuvoPrefsDialog::kCopyrightEdit)->setText(copyright);
    EXPECT_TRUE(page.ApplyToPreferences(&preferences));
    const std::string stored = preferences.GetCopyright();
    EXPECT_EQ(stored.size(), 254u);
    EXPECT_EQ(Utf8StringToWide(stored), std::u16string(127, u'\u00e9'));
    // Plain letters: the first 255 bytes.
    Edit(&page, CScanRuvoPrefsDialog::kCopyrightEdit)->setText(QString(300, QLatin1Char('c')));
    EXPECT_TRUE(page.ApplyToPreferences(&preferences));
    EXPECT_EQ(std::string(preferences.GetCopyright()), std::string(255, 'c'));
}

TEST_F(SmallServiceDialogs, ThumbnailSavingGuardsItemTwoAndTheFileChoice) {
    CSaveToVorlaneThumbnails dialog;
    dialog.m_bItem2Allowed = false;
    dialog.m_nFormat = 0;
    dialog.m_nFileChoice = 0;
    dialog.PrepareShow();
    const CMirrorEntry* item2 = dialog.GetFormatBox()->GetMirror()->Find(2, 0x400);
    ASSERT_NE(item2, nullptr);
    EXPECT_TRUE(item2->grayed);
    EXPECT_TRUE(dialog.GetButton(CSaveThumbnails::kFileChoiceOff)->isChecked());
    EXPECT_TRUE(dialog.GetButton(CSaveThumbnails::kFileChoiceOn)->isEnabled());
    EXPECT_TRUE(dialog.GetButton(CSaveToVorlaneThumbnails::kExportButton)->isEnabled());

    // Item 2 disallowed: the format stays.
    dialog.OnFormatChanged(2);
    EXPECT_EQ(dialog.GetFormat(), 0);
    EXPECT_EQ(dialog.GetFormatBox()->currentIndex(), 0);
    // Any other format: both choices disabled, 1118 shown checked, the choice kept.
    dialog.GetFormatBox()->SetCurSel(1);
    dialog.OnFormatChanged(1);
    EXPECT_EQ(dialog.GetFormat(), 1);
    EXPECT_FALSE(dialog.GetButton(CSaveThumbnails::kFileChoiceOn)->isEnabled());
    EXPECT_FALSE(dialog.GetButton(CSaveThumbnails::kFileChoiceOff)->isEnabled());
    EXPECT_TRUE(dialog.GetButton(CSaveThumbnails::kFileChoiceOn)->isChecked());
    EXPECT_EQ(dialog.m_nFileChoice, 0);
    EXPECT_FALSE(dialog.GetButton(CSaveToVorlaneThumbnails::kExportButton)->isEnabled());

    dialog.show();
    dialog.setGeometry(QRect(30, 40, 320, 200));
    dialog.OnSave();
    EXPECT_EQ(dialog.result(), CSaveThumbnails::kSaveResult);
    EXPECT_EQ(dialog.m_Rect, QRect(30, 40, 320, 200));

    CSaveThumbnails plain;
    plain.PrepareShow();
    plain.show();
    plain.setGeometry(QRect(60, 70, 320, 200));
    plain.reject();
    EXPECT_EQ(plain.result(), 2);
    EXPECT_EQ(plain.m_Rect, QRect(60, 70, 320, 200));
    EXPECT_EQ(plain.GetButton(CSaveToVorlaneThumbnails::kExportButton), nullptr);
}

TEST_F(SmallServiceDialogs, TheRawScanPageTipsShowAWholeTextOnlyWhenItDoesNotFitItsField) {
    CScanRuvoPrefsDialog page;
    page.resize(360, 160);
    page.show();
    QApplication::processEvents();
    for (int id : {CScanRuvoPrefsDialog::kBylineEdit, CScanRuvoPrefsDialog::kCopyrightEdit}) {
        QLineEdit* field = Edit(&page, id);
        ASSERT_NE(field, nullptr);
        const QPoint corner = field->mapToGlobal(QPoint(0, 0));
        field->setText(QStringLiteral("Ann"));
        EXPECT_TRUE(page.GetRichToolTip().ShowTipAt(field, corner + QPoint(5, 5)).isEmpty()) << id;
        const QString longText = QString(120, QLatin1Char('W'));
        field->setText(longText);
        const QString shown = page.GetRichToolTip().ShowTipAt(field, corner + QPoint(5, 5));
        EXPECT_TRUE(shown.contains(longText)) << id;
        EXPECT_EQ(page.GetRichToolTip().GetLastShownPoint(), corner) << id;
        page.GetRichToolTip().HideTooltip();
    }
}

} // namespace small_service_dialogs_test
