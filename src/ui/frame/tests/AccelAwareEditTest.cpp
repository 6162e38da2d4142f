// The accelerator-aware edits: key routing to the shared table, Ctrl+Q and Ctrl+W, word
// moves, the number edits' filter, parse, format, stepping and delayed notification.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "ui/frame/AccelAwareEdit.h"
#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/SharedHelpers.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"

#include "FrameTestSupport.h"

namespace {

// A number edit whose beeps are counted.
template <class Base>
class CCountingEdit : public Base {
public:
    using Base::Base;
    void MessageBeep() override { ++m_beeps; }
    int m_beeps = 0;
};
using CNumberEdit = CCountingEdit<CAccelAwareNumberEdit>;
using CArrowEdit = CCountingEdit<CEditUpDownArrow>;

std::vector<std::u16string> TakeBoxTexts() {
    std::vector<std::u16string> texts;
    for (const CMessageBoxRequest& box : GetHeadlessMessageBoxPresenter().TakeShown())
        texts.push_back(box.m_text);
    return texts;
}

} // namespace

class NumberEditTest : public testing::Test {
protected:
    NumberEditTest() {
        GetHeadlessMessageBoxPresenter().TakeShown();
        m_edit = new CNumberEdit(&m_sink);
        SetDlgItemId(m_edit, 1234);
    }
    void Type(const QString& text, int caret) {
        m_edit->setCursorPosition(caret);
        QTest::keyClicks(m_edit, text);
    }

    CMessageSink m_sink;
    CNumberEdit* m_edit;
};

TEST_F(NumberEditTest, ReadingTheTextParsesRoundsAndRestores) {
    m_edit->setText(QStringLiteral("3.456"));
    EXPECT_EQ(m_edit->ParseValue(), 346.0);
    EXPECT_EQ(m_edit->text(), QStringLiteral("3.46"));
    EXPECT_DOUBLE_EQ(m_edit->GetValue(), 3.46);
    EXPECT_TRUE(TakeBoxTexts().empty());

    m_edit->setText(QStringLiteral("12abc"));
    EXPECT_EQ(m_edit->ParseValue(), 346.0);
    EXPECT_EQ(m_edit->text(), QStringLiteral("3.46"));
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"Unacceptable Character\nYou can only type a number here."});

    for (const char* kept : {"1-2", "", "-", "+.,"}) {
        m_edit->setText(QString::fromUtf8(kept));
        EXPECT_EQ(m_edit->ParseValue(), 346.0) << kept;
        EXPECT_EQ(m_edit->text(), QString::fromUtf8(kept)) << kept;
    }
    EXPECT_TRUE(TakeBoxTexts().empty());

    // Out of range: clamped, and the field shows the clamped value.
    m_edit->SetRange(0, 500);
    m_edit->setText(QStringLiteral("7,5"));
    EXPECT_EQ(m_edit->ParseValue(), 500.0);
    EXPECT_EQ(m_edit->text(), QStringLiteral("5.00"));
    m_edit->setText(QStringLiteral("-2"));
    EXPECT_EQ(m_edit->ParseValue(), 0.0);
    EXPECT_EQ(m_edit->text(), QStringLiteral("0.00"));
    int minimum = 1;
    int maximum = 1;
    m_edit->GetRange(minimum, maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 500);

    m_edit->SetDecimals(0);
    m_edit->setText(QStringLiteral("42"));
    EXPECT_EQ(m_edit->ParseValue(), 42.0);
    EXPECT_EQ(m_edit->GetValue(), 42.0);
    EXPECT_EQ(m_edit->FormatValue(-2.5), QStringLiteral("-3")); // halves away from zero
}

TEST_F(NumberEditTest, TheBusyCountComesDownWhenTheMessageThrows) {
    class CThrowingEdit : public CAccelAwareNumberEdit {
    public:
        bool OnBadCharacter(const QString&) override { throw std::runtime_error("box failed"); }
    } edit;
    edit.SetValue(100);
    edit.setText(QStringLiteral("x1"));
    EXPECT_THROW(edit.ParseValue(), std::runtime_error);
    EXPECT_EQ(edit.GetBusyCount(), 0);
    edit.setText(QStringLiteral("2"));
    EXPECT_EQ(edit.ParseValue(), 200.0); // a real parse, not the busy answer
    EXPECT_EQ(edit.ValidateText(), QStringLiteral("2.00"));
}

TEST_F(NumberEditTest, TheFilterRefusesWhatCannotBeANumber) {
    struct Case {
        const char* text;
        int caret;
        const char* typed;
        int decimals;
        bool negativeAllowed;
        bool accepted;
    };
    const Case cases[] = {
        {"5", 1, ".", 0, true, false},   {"5", 1, ".", 2, true, true},   {"5", 1, "-", 2, true, false},
        {"5", 0, "-", 2, true, true},    {"5", 0, "-", 2, false, false}, {"", 0, "-", 2, false, false},
        {"1.25", 4, "7", 2, true, false}, {"1.25", 0, "7", 2, true, true}, {"1.25", 1, "7", 2, true, true},
        {"1.2", 3, "7", 2, true, true},  {"1.2", 1, ",", 2, true, false}, {"5", 0, ".", 2, true, false},
        {"12", 1, "a", 2, true, false},  {"", 0, "9", 2, true, true},    {"-5", 0, "-", 2, true, false},
    };
    for (const Case& c : cases) {
        CNumberEdit edit;
        edit.SetDecimals(c.decimals);
        if (!c.negativeAllowed)
            edit.DisallowNegative();
        edit.setText(QString::fromUtf8(c.text));
        edit.setCursorPosition(c.caret);
        QTest::keyClicks(&edit, QString::fromUtf8(c.typed));
        QString expected = QString::fromUtf8(c.text);
        if (c.accepted)
            expected.insert(c.caret, QString::fromUtf8(c.typed));
        EXPECT_EQ(edit.text(), expected) << c.text << " + " << c.typed << " at " << c.caret;
        EXPECT_EQ(edit.m_beeps, c.accepted ? 0 : 1) << c.text << " + " << c.typed << " at " << c.caret;
    }
}

TEST_F(NumberEditTest, CtrlASelectsTheTextWhereverTheCaretIsAndTheNextTypingReplacesIt) {
    // The caret past a full fraction refuses every typed character, select-all included
    // once it was taken for one: the field kept its text and lost what came next.
    for (int caret : {4, 0, 2}) {
        CNumberEdit edit;
        edit.SetDecimals(2);
        edit.setText(QStringLiteral("1.25"));
        edit.setCursorPosition(caret);
        QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(edit.selectedText(), QStringLiteral("1.25")) << "caret " << caret;
        QTest::keyClicks(&edit, QStringLiteral("3.5"));
        EXPECT_EQ(edit.text(), QStringLiteral("3.5")) << "caret " << caret;
        EXPECT_EQ(edit.m_beeps, 0) << "caret " << caret;
    }
}

TEST_F(NumberEditTest, ADigitsOnlyFieldTakesDigitsOnly) {
    m_edit->SetDigitsOnly(true);
    m_edit->setText(QStringLiteral("12"));
    Type(QStringLiteral(".-a3"), 2);
    EXPECT_EQ(m_edit->text(), QStringLiteral("123"));
    EXPECT_EQ(m_edit->m_beeps, 3);
    QTest::keyClick(m_edit, Qt::Key_Backspace);
    EXPECT_EQ(m_edit->text(), QStringLiteral("12"));
}

// Made as a dialog's child, a field of the family (text fields too) shows "0" until its host
// gives it a text; attaching a field that has one keeps it.
TEST_F(NumberEditTest, AnEmptyFieldShowsZeroOnceAttached) {
    QDialog dialog;
    auto* text = new CAccelAwareEdit(&dialog);
    auto* number = new CEditUpDownArrow(&dialog);
    EXPECT_EQ(text->text(), QStringLiteral("0"));
    EXPECT_EQ(number->text(), QStringLiteral("0"));
    EXPECT_FALSE(text->IsInitialising());
    text->setText(QStringLiteral("abc"));
    text->PreSubclassWindow();
    EXPECT_EQ(text->text(), QStringLiteral("abc"));
}

TEST_F(NumberEditTest, TypingPostsOneMessageWhenThePauseEndsOrTheFocusLeaves) {
    m_edit->SetDelayedNotification(true);
    Type(QStringLiteral("123"), 0);
    QApplication::processEvents();
    EXPECT_TRUE(m_sink.m_messages.empty());
    EXPECT_EQ(m_edit->GetChangeTimer(), kNumberEditChangeTimer);
    m_edit->FireChangeTimer(); // what the 3000 ms time-out does
    m_edit->FireChangeTimer(); // no timer runs any more
    QApplication::processEvents();
    EXPECT_EQ(m_sink.m_messages, (std::vector<CRecordedMessage>{{kNumberEditChangedMessage, 1234, 0}}));
    EXPECT_EQ(m_edit->GetChangeTimer(), -1);

    // Leaving the field posts at once.
    m_sink.m_messages.clear();
    Type(QStringLiteral("4"), 0);
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(m_edit, &focusOut);
    QApplication::processEvents();
    EXPECT_EQ(m_sink.m_messages.size(), 1u);

    // A suppressed field posts nothing.
    m_sink.m_messages.clear();
    m_edit->SuppressChangeTimer();
    Type(QStringLiteral("5"), 0);
    EXPECT_EQ(m_edit->GetChangeTimer(), -1);
    QApplication::sendEvent(m_edit, &focusOut);
    QApplication::processEvents();
    EXPECT_TRUE(m_sink.m_messages.empty());
}

TEST_F(NumberEditTest, ArrowsShiftAndTheWheelStepUpToTheMaximum) {
    CArrowEdit edit;
    edit.SetDecimals(2);
    edit.SetRange(0, 112);
    edit.SetValue(100);
    EXPECT_EQ(edit.text(), QStringLiteral("1.00"));
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_EQ(edit.text(), QStringLiteral("1.01"));
    edit.SetValue(100);
    QTest::keyClick(&edit, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("1.10"));
    edit.SetValue(100);
    QWheelEvent away(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&edit, &away);
    EXPECT_EQ(edit.text(), QStringLiteral("1.01"));
    QTest::keyClick(&edit, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("1.00"));
    QTest::keyClick(&edit, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(&edit, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("1.12"));
    EXPECT_DOUBLE_EQ(edit.GetValue(), 1.12);
    EXPECT_EQ(edit.SetStep(0.5), 0.01);
    edit.SetDecimals(1);
    EXPECT_DOUBLE_EQ(edit.GetStep(), 0.1);
    EXPECT_EQ(edit.m_beeps, 0);
}

TEST(WordMoveTest, StopsFollowTheSpaces) {
    struct Case {
        const char16_t* text;
        int from;
        bool forward;
        int to;
    };
    const Case cases[] = {
        {u"abc def", 0, true, 3}, {u"abc def", 7, false, 4}, {u"ab cd", 0, true, 2},  {u"ab cd", 2, true, 5},
        {u"ab cd", 5, false, 3},  {u"ab cd", 3, false, 0},   {u"ab  cd", 0, true, 3}, {u"", 0, true, 0},
        {u"", 1, false, 0},       {u"", 3, true, 3},         {u"ab cd  ", 3, true, 6}, {u"ab", 1, true, 2},
        {u"ab cd", 0, false, 0},
    };
    for (const Case& c : cases) {
        const int to = c.forward ? CEditCaretNextWord(c.from, c.text) : CEditCaretPreviousWord(c.from, c.text);
        EXPECT_EQ(to, c.to) << std::u16string(c.text).size() << " from " << c.from << " forward " << c.forward;
    }

    // Ctrl+Right and Ctrl+Left collapse the selection in the edits.
    CAccelAwareEdit edit;
    edit.setText(QStringLiteral("abc def"));
    edit.setCursorPosition(0);
    QTest::keyClick(&edit, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(edit.cursorPosition(), 3);
    edit.setSelection(7, -2);
    QTest::keyClick(&edit, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(edit.cursorPosition(), 4);
    EXPECT_FALSE(edit.hasSelectedText());
    CRichAccelAwareEdit rich;
    rich.setPlainText(QStringLiteral("ab cd"));
    QTest::keyClick(&rich, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(rich.textCursor().position(), 2);
}

class AcceleratorTest : public testing::Test {
protected:
    AcceleratorTest() {
        m_frame = new CMainFrame;
        for (int command : {7001, 7002, 7003, kEditQuitCommand})
            m_frame->GetCommandMap().AddCommand(command, [this](int c) { m_commands.push_back(c); });
        SetAppMainWindow(m_frame);
        SetSharedAccelerators(&m_table);
    }
    ~AcceleratorTest() override {
        SetSharedAccelerators(nullptr);
        SetAppMainWindow(nullptr);
        delete m_frame;
    }

    CAcceleratorTable m_table{{'A', false, true, 7001}, {0x74, false, false, 7002}, {'C', false, true, 7003},
                              {'X', false, true, 7003}, {'V', false, true, 7003}, {'Z', false, true, 7003}};
    CMainFrame* m_frame;
    std::vector<int> m_commands;
};

TEST_F(AcceleratorTest, TheTableTakesKeysButLeavesClipboardKeysToTheEdit) {
    QDialog host;
    auto* edit = new CAccelAwareEdit(&host);
    edit->setText(QStringLiteral("hello"));
    edit->SetHostWindow(&host);

    QTest::keyClick(edit, Qt::Key_F5);
    EXPECT_EQ(m_commands, std::vector<int>{7002});

    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QString());
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("hello"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(m_commands, std::vector<int>{7002});

    // Ctrl+A goes to the table only from a host without an owner.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(m_commands, (std::vector<int>{7002, 7001}));
    QWidget owner;
    QDialog ownedHost(&owner);
    auto* owned = new CAccelAwareEdit(&ownedHost);
    owned->SetHostWindow(&ownedHost);
    owned->setText(QStringLiteral("xy"));
    owned->setCursorPosition(0);
    QTest::keyClick(owned, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(m_commands, (std::vector<int>{7002, 7001}));
    EXPECT_EQ(owned->selectedText(), QStringLiteral("xy"));

    // Without a main window nothing is translated.
    SetAppMainWindow(nullptr);
    QTest::keyClick(edit, Qt::Key_F5);
    EXPECT_EQ(m_commands.size(), 2u);
}

TEST_F(AcceleratorTest, TheRichEditAlsoSelectsAllWhenTheTableTookCtrlA) {
    QDialog host;
    auto* rich = new CRichAccelAwareEdit(&host);
    rich->SetHostWindow(&host);
    rich->setPlainText(QStringLiteral("one two"));
    QTest::keyClick(rich, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(m_commands, std::vector<int>{7001});
    EXPECT_EQ(rich->textCursor().selectedText(), QStringLiteral("one two"));
    QTest::keyClick(rich, Qt::Key_F5);
    EXPECT_EQ(m_commands, (std::vector<int>{7001, 7002}));
    rich->moveCursor(QTextCursor::End);
    QTest::keyClick(rich, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(rich->textCursor().position(), 4);
}

TEST_F(AcceleratorTest, CtrlWClosesTheHostAndCtrlQRunsTheExitCommand) {
    QDialog host;
    QWidget parent;
    auto* edit = new CAccelAwareEdit(&parent);
    parent.setParent(&host);
    edit->SetHostWindow(&host);
    host.show();
    QTest::keyClick(edit, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return !host.isVisible(); }));

    // Without a host its parent closes.
    QWidget lonelyParent;
    auto* lonely = new CAccelAwareEdit(&lonelyParent);
    lonelyParent.show();
    QTest::keyClick(lonely, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return !lonelyParent.isVisible(); }));

    QTest::keyClick(lonely, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(m_commands.empty()); // posted, not run inside the key handling
    EXPECT_TRUE(WaitFor([&] { return !m_commands.empty(); }));
    EXPECT_EQ(m_commands, std::vector<int>{kEditQuitCommand});

    // A plain Q is typed.
    QTest::keyClick(lonely, Qt::Key_Q);
    EXPECT_TRUE(lonely->text().endsWith(u'q'));
}

TEST(SharedAcceleratorsTest, LoadingTakesTheToolWindowTable) {
    DestroySharedAccelerators();
    EXPECT_EQ(GetSharedAccelerators(), nullptr);
    EXPECT_EQ(LoadSharedAccelerators(), &GetToolAcceleratorTable());
    EXPECT_EQ(GetSharedAccelerators(), &GetToolAcceleratorTable());
    DestroySharedAccelerators();
    EXPECT_EQ(GetSharedAccelerators(), nullptr);
}

TEST(RoundToIntTest, HalvesGoAwayFromZero) {
    const std::pair<float, int> cases[] = {{2.5f, 3}, {-2.5f, -3}, {0.49f, 0}, {2.49f, 2}, {-0.4f, 0}, {345.6f, 346}, {0.0f, 0}};
    for (const auto& [value, rounded] : cases)
        EXPECT_EQ(RoundToInt(value), rounded) << value;
}
