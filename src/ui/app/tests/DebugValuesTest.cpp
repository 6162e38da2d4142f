// The debug value dialog: what OK stores from the edits (decimal conversion, low 16 bits),
// what Cancel leaves, and what the next opening shows; the debug console's history rule.
#include <gtest/gtest.h>

#include <functional>

#include <QLineEdit>

#include "settings/CommandoStack.h"
#include "settings/DebugManager.h"
#include "ui/app/DebugValueDialog.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace debug_values_test {

// The dialog whose modal run types into the edits and answers OK or Cancel.
class CTypingValueDialog : public CDebugValueDialog {
public:
    int exec() override {
        if (m_typing)
            m_typing(*this);
        return m_result;
    }
    std::function<void(CTypingValueDialog&)> m_typing;
    int m_result = QDialog::Accepted;
};

// The debug values as the process starts, put back afterwards.
class DebugValuesTest : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        for (auto& value : debugValue)
            value = 0;
        debugValue[36] = 1;
    }
};

TEST_F(DebugValuesTest, OkStoresTheLowSixteenBitsOfTheDecimalConversion) {
    const struct {
        const char* typed;
        std::int16_t stored;
        const char* shownNext;
    } cases[] = {
        {"65536", 0, "0"}, {"-1", -1, "65535"}, {"abc", 0, "0"}, {"12abc", 12, "12"}, {" 7", 7, "7"}, {"", 0, "0"},
        {"65535", -1, "65535"}, {"70000", 4464, "4464"},
    };
    CTypingValueDialog dialog;
    dialog.m_typing = [&cases](CTypingValueDialog& d) {
        for (std::size_t i = 0; i < std::size(cases); ++i)
            d.GetEdit(static_cast<int>(i))->setText(QString::fromUtf8(cases[i].typed));
    };
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    CDebugValueDialog next;
    next.DoDataExchange(false);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(debugValue[i].load(), cases[i].stored) << cases[i].typed;
        EXPECT_EQ(next.GetEdit(static_cast<int>(i))->text().toStdString(), cases[i].shownNext) << cases[i].typed;
    }
    // The untouched entry 36 kept its 1; entry 50 is not in the dialog.
    EXPECT_EQ(debugValue[36].load(), 1);
    EXPECT_EQ(next.GetEdit(36)->text(), QStringLiteral("1"));
    EXPECT_EQ(next.GetEdit(50), nullptr);
}

TEST_F(DebugValuesTest, CancelAndAnUnchangedOkLeaveEveryValue) {
    debugValue[3] = 42;
    CTypingValueDialog dialog;
    dialog.m_typing = [](CTypingValueDialog& d) { d.GetEdit(3)->setText(QStringLiteral("99")); };
    dialog.m_result = QDialog::Rejected;
    dialog.DoModal();
    EXPECT_EQ(debugValue[3].load(), 42);
    for (int run = 0; run < 2; ++run) {
        CTypingValueDialog unchanged;
        unchanged.DoModal();
    }
    EXPECT_EQ(debugValue[3].load(), 42);
    EXPECT_EQ(debugValue[36].load(), 1);
    EXPECT_EQ(debugValue[0].load(), 0);
}

TEST_F(DebugValuesTest, TheConsoleHistoryDropsItsOldestCommandWhenFull) {
    CCommandoStack history(10);
    for (int i = 0; i < 11; ++i)
        history.Push(u"command " + std::u16string(1, static_cast<char16_t>(u'a' + i)));
    EXPECT_EQ(history.GetCount(), 10);
    EXPECT_EQ(history.GetPosition(), 10);
    EXPECT_EQ(history.Step(true), u"command b"); // the oldest left is the second pushed
}

} // namespace debug_values_test
