// The information window of long operations: texts set once, the cancel while the
// application quits, and calls from a worker thread.
#include <gtest/gtest.h>

#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/DlgInfo.h"
#include "ui/kit/ThemedButton.h"

class DlgInfoTest : public testing::Test {
protected:
    DlgInfoTest() { RegisterAppWindow(&m_frame); }
    ~DlgInfoTest() override {
        UnregisterAppWindow(&m_frame);
        SetAppQuitting(false);
    }
    template <class Condition>
    static bool WaitUntil(Condition condition) {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }

    QWidget m_frame;
};

TEST_F(DlgInfoTest, AnEqualTextIsNotSetAgain) {
    CDlgInfo dialog(-1, nullptr, true);
    QSignalSpy first(dialog.GetFirstLine(), &QLineEdit::textChanged);
    QSignalSpy second(dialog.GetSecondLine(), &QLineEdit::textChanged);
    dialog.SetText(QStringLiteral("Reading"));
    dialog.SetText(QStringLiteral("Reading"));
    dialog.SetSecondText(QStringLiteral("Frame 1"));
    dialog.SetSecondText(QStringLiteral("Frame 1"));
    EXPECT_EQ(first.count(), 1);
    EXPECT_EQ(second.count(), 1);
    EXPECT_EQ(dialog.GetTemplateId(), CDlgInfo::kDefaultTemplate);
}

TEST_F(DlgInfoTest, OpenDisablesTheMainWindowsAndTheQuitCancelsWithoutAClick) {
    CDlgInfo dialog(-1, nullptr, true);
    dialog.Open();
    EXPECT_TRUE(dialog.isVisible());
    // Captioned with the product name, not left to the window system's executable name.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Vantrel"));
    EXPECT_TRUE(dialog.GetProgressBar()->isVisible());
    EXPECT_FALSE(m_frame.isEnabled());
    EXPECT_FALSE(dialog.IsCancelled());
    SetAppQuitting(true);
    EXPECT_TRUE(dialog.IsCancelled());
    dialog.Close();
    EXPECT_FALSE(dialog.isVisible());
    SetAppQuitting(false);
    dialog.Close();
    EXPECT_TRUE(m_frame.isEnabled());

    // Opened while quitting: the windows stay as they are.
    SetAppQuitting(true);
    dialog.Open();
    EXPECT_TRUE(m_frame.isEnabled());
    EXPECT_TRUE(dialog.IsCancelled());
}

TEST_F(DlgInfoTest, AWorkerThreadChangesNothingAndItsCancelRunsOnTheWindowsThread) {
    CDlgInfo dialog(-1, nullptr, true);
    std::thread([&] {
        dialog.Open();
        dialog.SetText(QStringLiteral("from the worker"));
        dialog.SetProgressRange(10);
    }).join();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(m_frame.isEnabled());
    EXPECT_EQ(dialog.GetFirstLine()->text(), QString());

    dialog.Open();
    ASSERT_FALSE(m_frame.isEnabled());
    if (CDebugSettings* settings = GetDebugSettings())
        settings->m_LoopFlags = 3;
    std::thread([&] { dialog.OnCancel(); }).join();
    EXPECT_TRUE(dialog.IsCancelled()); // the flag at once
    EXPECT_TRUE(dialog.isVisible());         // the window on its own thread
    EXPECT_TRUE(WaitUntil([&] { return !dialog.isVisible(); }));
    EXPECT_TRUE(m_frame.isEnabled());
    if (CDebugSettings* settings = GetDebugSettings()) {
        EXPECT_EQ(settings->m_LoopFlags, 0);
    }
    EXPECT_EQ(GetDisableAppWindowsDepth(), 0);
}

TEST_F(DlgInfoTest, MainWindowsComeBackOnlyWithTheLastEnable) {
    EnableMainWindows(false);
    EnableMainWindows(false);
    EnableMainWindows(true);
    EXPECT_FALSE(m_frame.isEnabled());
    EnableMainWindows(true);
    EXPECT_TRUE(m_frame.isEnabled());
    std::thread([] { EnableMainWindows(false); }).join();
    EXPECT_TRUE(m_frame.isEnabled());
}

// The Cancel button is the button kit's themed push button, bound to the window's theme
// helper, and still cancels; the percentage text starts empty and the bar is shown.
TEST_F(DlgInfoTest, TheCancelButtonIsThemedAndCancels) {
    CDlgInfo dialog(-1, nullptr, true);
    auto* cancel = dynamic_cast<CXPStyleButtonST*>(dialog.GetCancelButton());
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel, GetDlgItem(&dialog, CDlgInfo::kCancelId));
    EXPECT_NE(cancel->GetThemeHelper(), nullptr);
    EXPECT_EQ(cancel->GetButtonStyle(), CXPStyleButtonST::ePushButton);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(dialog.GetPercentLabel()->text().isEmpty());
    EXPECT_FALSE(dialog.GetProgressBar()->isHidden());
    dialog.Open();
    cancel->click();
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}
