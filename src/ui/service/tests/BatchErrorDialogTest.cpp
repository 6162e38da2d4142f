// The batch error dialog driven offscreen: the collected lines in one scrollable field.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>

#include "ui/service/RuvoBatchErrorDialog.h"
#include "ui/service/tests/ServiceTestSupport.h"

namespace {

TEST(BatchErrorDialog, ShowsEveryLineInOneScrollableField) {
    struct Case {
        std::string errors;
        QStringList lines;
    };
    const Case cases[] = {
        {"Frame 1: no film\nFrame 2: focus failed\nFrame 3: cancelled",
         {"Frame 1: no film", "Frame 2: focus failed", "Frame 3: cancelled"}},
        {"Frame 1: no film\r\nFrame 2: caf\xC3\xA9\r\nFrame 3", {"Frame 1: no film", "Frame 2: caf\u00e9", "Frame 3"}},
    };
    for (const Case& c : cases) {
        QStringList seen;
        CServiceModalDriver<CRuvoBatchErrorDialog> driver([&](CRuvoBatchErrorDialog* dialog) {
            const QTextDocument* document = dialog->GetTextField()->document();
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                seen << block.text();
            dialog->GetCloseButton()->click();
        });
        EXPECT_TRUE(ShowRuvoBatchErrors(c.errors));
        EXPECT_EQ(seen, c.lines);
    }
}

TEST(BatchErrorDialog, ALongTextScrollsAndAnEmptyOneShowsNothing) {
    std::string errors;
    for (int i = 1; i <= 200; ++i)
        errors += "Frame " + std::to_string(i) + ": scan failed\n";
    int maximum = 0;
    CServiceModalDriver<CRuvoBatchErrorDialog> driver([&](CRuvoBatchErrorDialog* dialog) {
        maximum = dialog->GetTextField()->verticalScrollBar()->maximum();
        dialog->GetCloseButton()->click();
    });
    EXPECT_TRUE(ShowRuvoBatchErrors(errors));
    EXPECT_GT(maximum, 0);

    CServiceModalDriver<CRuvoBatchErrorDialog> none([](CRuvoBatchErrorDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(ShowRuvoBatchErrors(""));
    EXPECT_FALSE(none.Done());
}

} // namespace
