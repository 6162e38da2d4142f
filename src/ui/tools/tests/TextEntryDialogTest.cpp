// The text entry dialog: what it answers for OK and Cancel, and what it shows.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ui/kit/TextEntryDialog.h"
#include "ui/tools/tests/ToolsTestSupport.h"

namespace text_entry_dialog_test {

using tools_test::CModalDriver;

TEST(TextEntryDialog, AnswersTheEditedTextOnlyForOk) {
    struct Case {
        const char* initial;
        const char* typed; // null: left as it is
        bool ok;
        const char* answer;
    };
    const Case cases[] = {
        {"Untitled", "Portra", true, "Portra"},
        {"Untitled", nullptr, true, "Untitled"},
        {"Untitled", nullptr, false, ""},
        {"Untitled", "Portra", false, ""},
        {"Untitled", "", true, ""},
    };
    for (const Case& c : cases) {
        CGetText dialog(QStringLiteral("Name:"), nullptr);
        CModalDriver<CGetText> driver([&](CGetText* shown) {
            if (c.typed)
                shown->GetEdit()->setText(QString::fromUtf8(c.typed));
            (c.ok ? shown->GetOkButton() : shown->GetCancelButton())->click();
        });
        EXPECT_EQ(dialog.Ask(QString::fromUtf8(c.initial)), QString::fromUtf8(c.answer)) << c.initial;
        EXPECT_EQ(dialog.GetText(), QString::fromUtf8(c.answer));
        EXPECT_EQ(driver.Count(), 1);
    }
}

TEST(TextEntryDialog, ReturnInTheEditAnswersItsTextAndEscapeNothing) {
    for (const bool ret : {true, false}) {
        CGetText dialog(QStringLiteral("Add keyword:"), nullptr);
        CModalDriver<CGetText> driver([&](CGetText* shown) {
            shown->GetEdit()->setText(QStringLiteral("harbour"));
            QTest::keyClick(shown->GetEdit(), ret ? Qt::Key_Return : Qt::Key_Escape);
        });
        EXPECT_EQ(dialog.Ask(QString()), ret ? QStringLiteral("harbour") : QString()) << ret;
        EXPECT_EQ(driver.Count(), 1);
    }
}

TEST(TextEntryDialog, ShowsPromptTitleAndCaptionWithTheInitialTextSelected) {
    CGetText dialog(QStringLiteral("Name of the new setup:"), nullptr);
    dialog.SetTitle(QStringLiteral("New setup"));
    dialog.SetOkCaption(QStringLiteral("Create"));
    QString prompt, title, caption, selected;
    CModalDriver<CGetText> driver([&](CGetText* shown) {
        prompt = shown->GetPromptLabel()->text();
        title = shown->windowTitle();
        caption = shown->GetOkButton()->text();
        selected = shown->GetEdit()->selectedText();
        shown->GetOkButton()->click();
    });
    EXPECT_EQ(dialog.AskNarrow(QStringLiteral("Untitled")), "Untitled");
    EXPECT_EQ(prompt, QStringLiteral("Name of the new setup:"));
    EXPECT_EQ(title, QStringLiteral("New setup"));
    EXPECT_EQ(caption, QStringLiteral("Create"));
    EXPECT_EQ(selected, QStringLiteral("Untitled"));
}

} // namespace text_entry_dialog_test
