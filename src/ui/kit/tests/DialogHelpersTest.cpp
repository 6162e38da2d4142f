#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/IDTypeMap.h"

namespace {

// A dialog with an edit (10), a tri-state check box (11), a combo box (12), a slider (13)
// and a button (14).
class DialogItemsTest : public testing::Test {
protected:
    void SetUp() override {
        m_edit = new QLineEdit(&m_dialog);
        m_check = new QCheckBox(&m_dialog);
        m_combo = new QComboBox(&m_dialog);
        m_slider = new QSlider(&m_dialog);
        m_button = new QPushButton(&m_dialog);
        SetDlgItemId(m_edit, 10);
        SetDlgItemId(m_check, 11);
        SetDlgItemId(m_combo, 12);
        SetDlgItemId(m_slider, 13);
        SetDlgItemId(m_button, 14);
        m_check->setTristate(true);
        m_combo->addItems({"Alpha", "beta", "Gamma"});
        m_slider->setRange(0, 100);
    }

    QDialog m_dialog;
    QLineEdit* m_edit = nullptr;
    QCheckBox* m_check = nullptr;
    QComboBox* m_combo = nullptr;
    QSlider* m_slider = nullptr;
    QPushButton* m_button = nullptr;
};

} // namespace

TEST_F(DialogItemsTest, MissingDialogsAndItemsGiveNeutralAnswers) {
    EXPECT_EQ(GetDlgItemTextString(nullptr, 10), QStringLiteral("0"));
    EXPECT_EQ(GetDlgItemNumber(nullptr, 10), 0);
    EXPECT_EQ(GetDlgItemTextUtf8(&m_dialog, 99), "0");
    EXPECT_FALSE(IsDlgItemChecked(nullptr, 11));
    EXPECT_EQ(FindComboItem(&m_dialog, 99, QStringLiteral("Alpha"), true), -1);
    EXPECT_EQ(GetDlgItemWindowRect(nullptr, 10), CRect());
    SetDlgItemTextSafe(nullptr, 10, QStringLiteral("x")); // nothing happens
    EXPECT_EQ(SetDlgItemFocus(&m_dialog, 99), nullptr);
}

TEST_F(DialogItemsTest, TextsAndNumbers) {
    SetDlgItemTextUtf8(&m_dialog, 10, "Grüße");
    EXPECT_EQ(m_edit->text(), QStringLiteral("Grüße"));
    EXPECT_EQ(GetDlgItemTextUtf8(&m_dialog, 10), "Grüße");

    struct Case {
        const char* text;
        int number;
    };
    // Numbers are read the way the system reads them: blanks, a sign, digits.
    for (const Case& c : {Case{"  -42abc", -42}, Case{"+7", 7}, Case{"abc", 0}, Case{"", 0}}) {
        m_edit->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(GetDlgItemNumber(&m_dialog, 10), c.number) << c.text;
    }
    SetDlgItemIntText(&m_dialog, 10, -5);
    EXPECT_EQ(m_edit->text(), QStringLiteral("-5"));

    // SetDlgItemNumber leaves a text that already reads as the number.
    m_edit->setText(QStringLiteral("007"));
    SetDlgItemNumber(&m_dialog, 10, 7);
    EXPECT_EQ(m_edit->text(), QStringLiteral("007"));
    SetDlgItemNumber(&m_dialog, 10, 8);
    EXPECT_EQ(m_edit->text(), QStringLiteral("8"));

    EXPECT_EQ(FormatDlgItemText(&m_dialog, 10, "%s=%d", "gain", 12), QStringLiteral("gain=12"));
    EXPECT_EQ(m_edit->text(), QStringLiteral("gain=12"));
    EXPECT_EQ(ReplaceHashPlaceholder(QStringLiteral("# of #"), QStringLiteral("3")), QStringLiteral("3 of #"));
    EXPECT_EQ(IntToCString(-12), QStringLiteral("-12"));
}

TEST_F(DialogItemsTest, FormattedTextsAreCutBetweenCharacters) {
    // 1200 two-byte characters: cut to 999 characters, not 999 bytes.
    std::string accents;
    for (int i = 0; i < 1200; ++i)
        accents += "é";
    QString text = FormatDlgItemText(&m_dialog, 10, "%s", accents.c_str());
    EXPECT_EQ(text.size(), kMaxFormattedText);
    EXPECT_EQ(text, QString(kMaxFormattedText, QChar(0xE9)));

    // A character outside the basic plane that would straddle the limit is left out whole.
    std::string straddle(998, 'a');
    straddle += "\xF0\x9F\x98\x80tail"; // U+1F600
    text = FormatWindowText(m_edit, "%s", straddle.c_str());
    EXPECT_EQ(text.size(), 998);
    EXPECT_FALSE(text.back().isHighSurrogate());
    EXPECT_EQ(m_edit->text(), text);
    // A short text is unchanged.
    EXPECT_EQ(FormatWindowText(nullptr, "%05.1f", 3.14159), QStringLiteral("003.1"));
}

TEST_F(DialogItemsTest, ChecksEnablesAndSliders) {
    m_check->setCheckState(Qt::PartiallyChecked);
    EXPECT_FALSE(IsDlgItemChecked(&m_dialog, 11)); // indeterminate counts as unchecked
    SetDlgItemCheck(&m_dialog, 11, true);
    EXPECT_TRUE(IsDlgItemChecked(&m_dialog, 11));
    EXPECT_EQ(m_check->checkState(), Qt::Checked);
    SetItemChecked(&m_dialog, 11, false);
    EXPECT_FALSE(IsItemChecked(&m_dialog, 11));

    EXPECT_TRUE(EnableDlgItem(14, &m_dialog, true)); // already enabled: answers the state
    EXPECT_TRUE(EnableDlgItem(14, &m_dialog, false));
    EXPECT_FALSE(IsDlgItemEnabled(&m_dialog, 14));
    EXPECT_FALSE(EnableDlgItem(14, &m_dialog, true));
    EXPECT_TRUE(m_button->isEnabled());

    SetSliderPos(13, &m_dialog, 42);
    EXPECT_EQ(GetSliderPos(13, &m_dialog), 42);
    HideDlgItem(14, &m_dialog, true);
    EXPECT_TRUE(m_button->isHidden());
    ShowDlgItem(14, &m_dialog, true);
    EXPECT_FALSE(m_button->isHidden());
}

TEST_F(DialogItemsTest, ComboBoxes) {
    EXPECT_EQ(FindComboItem(&m_dialog, 12, QStringLiteral("BETA"), true), 1);
    EXPECT_EQ(FindComboItem(&m_dialog, 12, QStringLiteral("BETA"), false), -1);
    EXPECT_EQ(SelectFoundComboItem(&m_dialog, 12, QStringLiteral("gamma"), true), 2);
    EXPECT_EQ(GetComboSelText(&m_dialog, 12), QStringLiteral("Gamma"));
    SelectComboItemByText(&m_dialog, 12, QStringLiteral("alpha")); // case-sensitive: no change
    EXPECT_EQ(GetComboSelIndex(&m_dialog, 12), 2);
    SelectComboItemByText(&m_dialog, 12, QStringLiteral("Alpha"));
    EXPECT_EQ(GetComboSelIndex(&m_dialog, 12), 0);
    SetComboSelIndex(&m_dialog, 12, -1); // negative: ignored
    EXPECT_EQ(GetComboSelIndex(&m_dialog, 12), 0);
    EXPECT_EQ(AddComboText(&m_dialog, 12, QStringLiteral("Delta")), 3);
    EXPECT_TRUE(EnableDlgComboEntry(12, &m_dialog, 3, false));
    EXPECT_FALSE(EnableDlgComboEntry(12, &m_dialog, 9, false));
    EXPECT_EQ(GetComboCount(&m_dialog, 12), 4);
    ClearComboItems(&m_dialog, 12);
    EXPECT_EQ(GetComboCount(&m_dialog, 12), 0);
    EXPECT_TRUE(GetComboSelText(&m_dialog, 12).isEmpty());
}

TEST_F(DialogItemsTest, MessageHelpersPassTheirBoxTypes) {
    GetHeadlessMessageBoxPresenter().TakeShown();
    EXPECT_EQ(ShowYesNoMessage(QStringLiteral("Sure?")), IDYES);
    EXPECT_EQ(ShowOkCancelMessage(QStringLiteral("Go?")), IDOK);
    ShowStopMessage(QStringLiteral("Stop"));
    const auto shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].m_type, 4u);
    EXPECT_EQ(shown[0].m_helpContext, 16u);
    EXPECT_EQ(shown[1].m_type, 1u);
    EXPECT_EQ(shown[2].m_type, 16u);
    EXPECT_EQ(shown[2].m_helpContext, 0u);
}

namespace {

class CColourWindowMap : public CIDTypeMap {
public:
    void FillMap() override {
        MapCode(MakeControlCode('w', 'b', 'a', 'l'), 12);
        MapCode(MakeControlCode('z', 'e', 'r', 'o'), 0);
        MapCode(MakeControlCode('s', 'p', 'i', 'n'), 20);
    }
};

} // namespace

TEST_F(DialogItemsTest, ControlCodesResolveToItemNumbers) {
    CColourWindowMap map;
    map.FillMap();
    map.SetOwner(&m_dialog);
    EXPECT_EQ(MakeControlCode('w', 'b', 'a', 'l'), 0x7762616Cu);
    EXPECT_EQ(map.ResolveId(0x7762616C), 12);
    EXPECT_EQ(map.GetComboCount(0x7762616C, map.GetOwner()), 3);
    EXPECT_EQ(map.SelectComboItemMatching(0x7762616C, &m_dialog, QStringLiteral("BETA"), true), 1);
    EXPECT_EQ(map.GetComboSel(0x7762616C, &m_dialog), 1);

    // A value that is no registered code is the item number itself; so is a code with id 0.
    map.SetItemText(10, &m_dialog, QStringLiteral("direct"));
    EXPECT_EQ(m_edit->text(), QStringLiteral("direct"));
    const std::uint32_t zero = MakeControlCode('z', 'e', 'r', 'o');
    EXPECT_EQ(map.ResolveId(zero), static_cast<int>(zero));
    EXPECT_EQ(map.GetItemText(zero, &m_dialog), QStringLiteral("0"));

    // Without a dialog, show and hide answer the resolved id and change nothing.
    EXPECT_EQ(map.ShowItem(0x7762616C, nullptr), 12);
    EXPECT_EQ(map.HideItem(0x7762616C, nullptr), 12);
    EXPECT_FALSE(m_combo->isHidden());
    map.HideItem(0x7762616C, &m_dialog);
    EXPECT_TRUE(m_combo->isHidden());

    // A missing spin control leaves the caller's values.
    int low = 5;
    int high = 6;
    map.GetSpinRange(low, high, MakeControlCode('s', 'p', 'i', 'n'), &m_dialog);
    EXPECT_EQ(low, 5);
    EXPECT_EQ(high, 6);
    // A control that is no spin box answers -1 and -1.
    map.GetSpinRange(low, high, 10, &m_dialog);
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, -1);

    map.SetItemInt(10, &m_dialog, 31);
    EXPECT_EQ(map.GetItemInt(10, &m_dialog), 31);
    m_slider->setValue(17);
    EXPECT_EQ(map.SendItemUserMessage(13, &m_dialog), 17);
    map.UnmapCode(0x7762616C);
    EXPECT_FALSE(map.IsMapped(0x7762616C));
}

TEST_F(DialogItemsTest, ItemFunctionsAndRangeChecks) {
    GetHeadlessMessageBoxPresenter().TakeShown();
    struct Case {
        const char* text;
        int number;
    };
    for (const Case& c : {Case{"12abc", 12}, Case{"", 0}}) {
        m_edit->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(GetItemInt(&m_dialog, 10), c.number) << c.text;
    }
    EXPECT_EQ(GetItemInt(&m_dialog, 99), 0);
    EXPECT_EQ(GetItemInt(nullptr, 10), 0);
    EXPECT_EQ(GetItemText(&m_dialog, 99), QStringLiteral("0"));
    SetItemText(&m_dialog, 10, QStringLiteral("abc"));
    EXPECT_EQ(GetItemText(&m_dialog, 10), QStringLiteral("abc"));
    SetItemInt(&m_dialog, 10, -7);
    EXPECT_EQ(m_edit->text(), QStringLiteral("-7"));
    SetItemText(&m_dialog, 99, QStringLiteral("x")); // nothing happens
    SetItemInt(nullptr, 10, 1);

    auto* spin = new QSpinBox(&m_dialog);
    SetDlgItemId(spin, 15);
    SetItemSpinRange(&m_dialog, 15, -3, 30);
    EXPECT_EQ(spin->minimum(), -3);
    EXPECT_EQ(spin->maximum(), 30);

    EXPECT_TRUE(CheckIntRange(10, 1, 10));
    EXPECT_TRUE(CheckIntRange(1, 1, 10));
    EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty());
    EXPECT_FALSE(CheckIntRange(11, 1, 10));
    const auto boxes = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].m_text, u"Please enter a value between 1 and 10.");
    EXPECT_EQ(boxes[0].m_type, MB_OK);
    EXPECT_FALSE(CheckDoubleRange(1, 0.5, 2));
    EXPECT_TRUE(CheckDoubleRange(0.5, 2, 2));
    EXPECT_EQ(GetHeadlessMessageBoxPresenter().TakeShown().size(), 1u);

    EXPECT_TRUE(IsDigitsAndSpaces(u" 12 3"));
    EXPECT_FALSE(IsDigitsAndSpaces(u""));
    EXPECT_FALSE(IsDigitsAndSpaces(u"1a"));
}

TEST_F(DialogItemsTest, ARangeFormatGetsExactlyTheTwoNumbers) {
    struct Case {
        const char* format;
        const char* text;
    };
    const Case cases[] = {
        {"Between %.1f and %.1f", "Between 0.5 and 2.0"},
        {"%d .. %s", "0.5 .. 2"},              // other letters read as numbers
        {"%f%% %f %n %s", "0.500000% 2.000000 %n %s"}, // no third argument is ever read
        {"%10.2f|", "      0.50|"},
        {"end %", "end %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatRangeErrorText(QString::fromUtf8(c.format), 0.5, 2.0), QString::fromUtf8(c.text)) << c.format;
}

// The modifiers the program counts as held (what the scanner asks of the Alt key, what turns
// a key into an Alt shortcut) follow the window system's events, also when a modifier's
// release never reached a window of the program (Alt+F4 hid the window before Alt came up).
TEST(KeyStateTracker, AModifierWhoseReleaseWasNotSeenIsLetGoByTheNextKeyOrClick) {
    IKeyStateSource* const before = GetKeyStateSource();
    InstallKeyStateTracker();
    QLineEdit edit;
    edit.show();
    edit.setFocus();

    QTest::keyPress(&edit, Qt::Key_Alt); // the window goes before the release arrives
    EXPECT_TRUE(IsKeyHeld(eHeldKeyAlt));
    QTest::keyClick(&edit, Qt::Key_1);
    EXPECT_FALSE(IsKeyHeld(eHeldKeyAlt));
    EXPECT_FALSE(IsAltKeyDown());
    EXPECT_EQ(edit.text(), QStringLiteral("1"));

    QTest::keyPress(&edit, Qt::Key_Shift);
    QTest::mouseClick(&edit, Qt::LeftButton);
    EXPECT_FALSE(IsKeyHeld(eHeldKeyShift));

    // A modifier that is held stays held across the keys typed with it.
    QTest::keyPress(&edit, Qt::Key_A, Qt::ControlModifier); // Ctrl goes down first
    EXPECT_TRUE(IsKeyHeld(eHeldKeyCtrl));
    QTest::keyRelease(&edit, Qt::Key_A, Qt::ControlModifier); // and comes up last
    EXPECT_FALSE(IsKeyHeld(eHeldKeyCtrl));
    SetKeyStateSource(before);
}

// A key whose press opened a modal window and that came up before that window took the
// keyboard: the window system gave the release to the blocked window, which the toolkit
// drops. The modal window, once active, holds neither that key nor the modifiers.
TEST(KeyStateTracker, AKeyLetGoOverTheWindowAModalOneBlocksIsNotHeldOnceTheModalOneIsActive) {
    IKeyStateSource* const before = GetKeyStateSource();
    InstallKeyStateTracker();
    struct SCase {
        Qt::Key key;
        EHeldKey held;
    };
    for (const SCase& c : {SCase{Qt::Key_Delete, eHeldKeyDelete}, SCase{Qt::Key_Shift, eHeldKeyShift}}) {
        SCOPED_TRACE(static_cast<int>(c.key));
        QLineEdit browser;
        browser.show();
        browser.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&browser));
        QTest::keyPress(&browser, c.key);
        ASSERT_TRUE(IsKeyHeld(c.held));

        QDialog question(&browser);
        question.setModal(true);
        question.show();
        QTest::keyRelease(browser.windowHandle(), c.key); // blocked: never delivered
        question.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&question));
        EXPECT_FALSE(IsKeyHeld(c.held));
        EXPECT_FALSE(IsShiftKeyDown());
        question.close();
    }
    // A modifier still held when the modal window takes the keyboard stays held.
    QLineEdit browser;
    browser.show();
    browser.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&browser));
    QTest::keyPress(&browser, Qt::Key_Control);
    QDialog question(&browser);
    question.setModal(true);
    question.show();
    question.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&question));
    EXPECT_TRUE(IsKeyHeld(eHeldKeyCtrl));
    QTest::keyRelease(question.windowHandle(), Qt::Key_Control);
    EXPECT_FALSE(IsKeyHeld(eHeldKeyCtrl));
    SetKeyStateSource(before);
}
