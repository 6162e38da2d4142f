// The JPEG quality question with the dialog installed, driven offscreen.
#include <gtest/gtest.h>

#include <thread>

#include <QCheckBox>
#include <QEventLoop>
#include <QPushButton>

#include "core/JpegQuality.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/service/JpegQualityDialog.h"
#include "ui/service/tests/ServiceTestSupport.h"

namespace {

class JpegQualityDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallJpegQualityDialog();
        SetJpegQualityDontAsk(false);
    }
    void TearDown() override {
        UninstallJpegQualityDialog();
        SetJpegQualityDontAsk(false);
    }
    CServiceTestKeys m_keys;
};

TEST_F(JpegQualityDialogTest, OpensOnTheGivenStepAndAnswersTheChosenOne) {
    struct Case {
        int given;
        int shownItem;
        int chosenItem;
        int result;
    };
    const Case cases[] = {
        {700, 2, 4, 1023}, {700, 2, 5, 1024}, {-1, 2, 0, 0}, {768, 3, 3, 768}, {1023, 4, 1, 256},
    };
    for (const Case& c : cases) {
        int shown = -1;
        int count = 0;
        CServiceModalDriver<CJpegQualityDialog> driver([&](CJpegQualityDialog* dialog) {
            shown = dialog->GetQualityList()->currentIndex();
            count = dialog->GetQualityList()->count();
            dialog->GetQualityList()->setCurrentIndex(c.chosenItem);
            dialog->GetOkButton()->click();
        });
        EXPECT_EQ(AskJpegQuality(static_cast<std::int16_t>(c.given), nullptr), c.result) << c.given;
        EXPECT_EQ(shown, c.shownItem) << c.given;
        EXPECT_EQ(count, 6);
    }
}

TEST_F(JpegQualityDialogTest, ListsThePackTextsOfTheSteps) {
    CServiceTestStrings strings;
    QStringList texts;
    CServiceModalDriver<CJpegQualityDialog> driver([&](CJpegQualityDialog* dialog) {
        for (int i = 0; i < dialog->GetQualityList()->count(); ++i)
            texts << dialog->GetQualityList()->GetDisplayText(i);
        dialog->GetCancelButton()->click();
    });
    AskJpegQuality(512, nullptr);
    EXPECT_EQ(texts, (QStringList{"Step 1", "Step 2", "Step 3", "Step 4", "Step 5", "Step 6"}));
}

TEST_F(JpegQualityDialogTest, DontAskSkipsTheDialogUntilAltIsHeld) {
    // Ticked in the dialog and then cancelled: -2, and the flag stays.
    bool shownTicked = true;
    CServiceModalDriver<CJpegQualityDialog> tick([&](CJpegQualityDialog* dialog) {
        shownTicked = dialog->GetDontAskBox()->isChecked();
        dialog->GetDontAskBox()->click();
        dialog->GetCancelButton()->click();
    });
    EXPECT_EQ(AskJpegQuality(768, nullptr), kJpegQualityCancelled);
    EXPECT_FALSE(shownTicked);
    EXPECT_TRUE(IsJpegQualityDontAsk());

    // Switched off: no dialog.
    for (const auto& [given, result] : {std::pair<int, int>{768, 768}, {-1, 512}, {-2, 512}}) {
        CServiceModalDriver<CJpegQualityDialog> none([](CJpegQualityDialog* dialog) { dialog->reject(); });
        EXPECT_EQ(AskJpegQuality(static_cast<std::int16_t>(given), nullptr), result);
        EXPECT_FALSE(none.Done()) << given;
    }
    // Alt opens it again, showing the box ticked.
    m_keys.m_held[eHeldKeyAlt] = true;
    CServiceModalDriver<CJpegQualityDialog> alt([&](CJpegQualityDialog* dialog) {
        shownTicked = dialog->GetDontAskBox()->isChecked();
        dialog->GetOkButton()->click();
    });
    EXPECT_EQ(AskJpegQuality(768, nullptr), 768);
    EXPECT_TRUE(alt.Done());
    EXPECT_TRUE(shownTicked);
}

TEST_F(JpegQualityDialogTest, AQuestionFromAWorkerRunsOnTheUserInterfaceThread) {
    bool onUiThread = false;
    // The dialog comes once the worker's question reaches this thread's event loop.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<CJpegQualityDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        look.stop();
        onUiThread = dialog->thread() == QApplication::instance()->thread();
        dialog->GetQualityList()->setCurrentIndex(5);
        dialog->GetOkButton()->click();
    });
    look.start(0);
    int answer = 0;
    QEventLoop loop;
    std::thread worker([&] {
        answer = AskJpegQuality(-1, nullptr);
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    EXPECT_EQ(answer, 1024);
    EXPECT_TRUE(onUiThread);
}

} // namespace
