#include <gtest/gtest.h>

#include <stdexcept>

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "core/MessageBox.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/OKCancel.h"
#include "ui/kit/ProgressPC.h"

namespace {

// Two application windows, registered as the main frame and a tool window would be.
class ModalRunnerTest : public testing::Test {
protected:
    void SetUp() override {
        RegisterAppWindow(&m_frame);
        RegisterAppWindow(&m_tool);
    }
    void TearDown() override {
        UnregisterAppWindow(&m_frame);
        UnregisterAppWindow(&m_tool);
    }
    void ExpectEverythingReleased() {
        EXPECT_TRUE(m_frame.isEnabled());
        EXPECT_TRUE(m_tool.isEnabled());
        EXPECT_EQ(CEnableWindows::GetNesting(), 0);
        EXPECT_EQ(GetDisableAppWindowsDepth(), 0);
        EXPECT_EQ(CDelayGhostRectCursor::GetNesting(), 0);
        EXPECT_EQ(GetBoxShowingFlag(), 0);
    }

    QWidget m_frame;
    QWidget m_tool;
};

// A dialog that records what it saw while it ran, then answers or throws.
struct CProbeDialog {
    int DoModal() {
        framesEnabled = frame->isEnabled();
        modalFlag = GetBoxShowingFlag();
        ghostSuppressed = CDelayGhostRectCursor::IsSuppressed();
        if (throwWhat == 1)
            throw std::runtime_error("dialog failed");
        if (throwWhat == 2)
            throw 42;
        return 1234;
    }
    QWidget* frame = nullptr;
    int throwWhat = 0;
    bool framesEnabled = true;
    int modalFlag = 0;
    bool ghostSuppressed = false;
};

} // namespace

TEST_F(ModalRunnerTest, NullDialogAnswersMinusOneAndLeavesWindowsEnabled) {
    EXPECT_EQ(RunModalDialog(static_cast<QDialog*>(nullptr)), -1);
    ExpectEverythingReleased();
}

TEST_F(ModalRunnerTest, WindowsAreDisabledOnlyWhileTheDialogRuns) {
    int cleared = 0;
    SetClearPreviewDragGhostHook([&] { return ++cleared > 0; });
    CProbeDialog dialog;
    dialog.frame = &m_frame;
    EXPECT_EQ(RunModalDialog(&dialog), 1234);
    EXPECT_FALSE(dialog.framesEnabled);
    EXPECT_EQ(dialog.modalFlag, 1);
    EXPECT_TRUE(dialog.ghostSuppressed);
    EXPECT_EQ(cleared, 1);
    ExpectEverythingReleased();
    SetClearPreviewDragGhostHook(nullptr);
}

TEST_F(ModalRunnerTest, ExceptionsBecomeMinusOneWithEveryCounterLowered) {
    for (int kind : {1, 2}) {
        CProbeDialog dialog;
        dialog.frame = &m_frame;
        dialog.throwWhat = kind;
        EXPECT_EQ(RunModalDialog(&dialog), -1);
        EXPECT_FALSE(dialog.framesEnabled);
        ExpectEverythingReleased();
    }
}

TEST_F(ModalRunnerTest, NestedRunsReenableOnlyAtTheOutermostEnd) {
    struct COuter {
        int DoModal() {
            CProbeDialog inner;
            inner.frame = frame;
            innerResult = RunModalDialog(&inner);
            stillDisabled = !frame->isEnabled();
            return 7;
        }
        QWidget* frame;
        int innerResult = 0;
        bool stillDisabled = false;
    } outer{&m_frame};
    EXPECT_EQ(RunModalDialog(&outer), 7);
    EXPECT_EQ(outer.innerResult, 1234);
    EXPECT_TRUE(outer.stillDisabled);
    ExpectEverythingReleased();
}

TEST_F(ModalRunnerTest, QtDialogsRunThroughExecAndTheConfirmationAnswersIdOk) {
    QDialog dialog;
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_FALSE(m_tool.isEnabled());
        dialog.done(5);
    });
    EXPECT_EQ(RunModalDialog(&dialog), 5);

    COKCancel confirm;
    confirm.m_sMessage = QStringLiteral("Delete?");
    QTimer::singleShot(0, &confirm, [&] { confirm.accept(); });
    EXPECT_EQ(RunModalDialog(&confirm), IDOK);
    COKCancel refuse;
    refuse.m_sMessage = QStringLiteral("Delete?");
    refuse.m_sCaption = QStringLiteral("All of them");
    QTimer::singleShot(0, &refuse, [&] { refuse.reject(); });
    EXPECT_EQ(RunModalDialog(&refuse), IDCANCEL);
    ExpectEverythingReleased();
}

TEST(AppWindowScopes, GhostCursorRestartsAfterTheLastScopeWithADelay) {
    std::vector<int> restarts;
    SetGhostRectRestartHook([&](int delay) { restarts.push_back(delay); });
    {
        CDelayGhostRectCursor outer(250);
        {
            CDelayGhostRectCursor inner(100);
        }
        EXPECT_TRUE(restarts.empty());
        EXPECT_TRUE(CDelayGhostRectCursor::IsSuppressed());
    }
    {
        CDelayGhostRectCursor noRestart(-1);
    }
    EXPECT_EQ(restarts, std::vector<int>{250});
    SetGhostRectRestartHook(nullptr);
}

TEST_F(ModalRunnerTest, AProgressWindowInsideADialogLeavesTheApplicationDisabled) {
    struct CDialogWithProgress {
        int DoModal() {
            CProgressPC progress(-1, nullptr, nullptr, true);
            progress.Begin(10, "W");
            progress.End();
            disabledAfterProgress = !frame->isEnabled();
            return 1;
        }
        QWidget* frame;
        bool disabledAfterProgress = false;
    } dialog{&m_frame};
    EXPECT_EQ(RunModalDialog(&dialog), 1);
    EXPECT_TRUE(dialog.disabledAfterProgress);
    ExpectEverythingReleased();
}

// A dialog (or box) of an application window is disabled with it when the application goes
// off for the run; it has to stay usable whatever opens it, also a box opened from it.
TEST_F(ModalRunnerTest, ADialogOfADisabledWindowTakesEscapeAndItsCancelButton) {
    enum EWayOut { eEscape, eCancelButton };
    for (EWayOut way : {eEscape, eCancelButton}) {
        for (QWidget* parent : {&m_frame, &m_tool}) {
            QDialog dialog(parent);
            auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
            QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
            bool dialogEnabled = false;
            bool cancelEnabled = false;
            bool othersDisabled = false;
            int boxResult = 0;
            bool boxEnabled = false;
            QTimer::singleShot(0, &dialog, [&] {
                dialogEnabled = dialog.isEnabled();
                cancelEnabled = cancel->isEnabled();
                othersDisabled = !m_frame.isEnabled() && !m_tool.isEnabled();
                // A box the dialog opens with the main frame as its parent.
                QDialog box(&m_frame);
                QTimer::singleShot(0, &box, [&] {
                    boxEnabled = box.isEnabled();
                    QTest::keyClick(&box, Qt::Key_Escape);
                });
                boxResult = RunModalDialog(&box);
                if (way == eEscape)
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                else
                    QTest::mouseClick(cancel, Qt::LeftButton);
            });
            // A dead dialog would hang here: the guard ends it with a result no way out gives.
            QTimer::singleShot(5000, &dialog, [&] { dialog.done(99); });
            EXPECT_EQ(RunModalDialog(&dialog), QDialog::Rejected) << "way out " << way;
            EXPECT_TRUE(dialogEnabled);
            EXPECT_TRUE(cancelEnabled);
            EXPECT_TRUE(othersDisabled);
            EXPECT_TRUE(boxEnabled);
            EXPECT_EQ(boxResult, QDialog::Rejected);
            ExpectEverythingReleased();
        }
    }
}

// Restoring a stored closed state switches a window off; a dialog run modally after that is
// still the one to answer and takes input.
TEST_F(ModalRunnerTest, ADialogSwitchedOffBeforeItRunsIsEnabledWhileItRuns) {
    QDialog dialog(&m_frame);
    dialog.setEnabled(false);
    bool enabled = false;
    QTimer::singleShot(0, &dialog, [&] {
        enabled = dialog.isEnabled();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QTimer::singleShot(5000, &dialog, [&] { dialog.done(99); });
    EXPECT_EQ(RunModalDialog(&dialog), QDialog::Rejected);
    EXPECT_TRUE(enabled);
    ExpectEverythingReleased();
}
