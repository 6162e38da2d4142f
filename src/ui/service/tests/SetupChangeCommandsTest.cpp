#include <gtest/gtest.h>

#include "ui/service/SetupChangeCommands.h"
#include "ui/service/tests/CorrectionTestSupport.h"

namespace {

// Re-establishes an undo-list entry the way the preview does: the entry's before snapshot
// back into the current records, then its Undo (or DoIt).
void Reestablish(CRecordingCorrectionHost& host, CUndoCommand& command, bool undo) {
    int setupId = -1;
    command.RestoreState(&host.m_correction, &host.m_description, setupId);
    if (undo)
        command.Undo();
    else
        command.DoIt();
}

TEST(SetupChangeCommands, SnapshotsBeforeAndAfterTheChange) {
    CRecordingCorrectionHost host;
    host.m_window.m_setupId = 4;
    host.m_correction.m_contrast = 10;
    CRedoSetupCommand command(nullptr);
    EXPECT_EQ(host.m_correction.m_contrast, 10) << "building a command changes nothing";
    EXPECT_EQ(command.GetSetupIdBefore(), 4);
    EXPECT_EQ(command.GetKind(), 30324);
    EXPECT_FALSE(command.HasAfterState());

    host.m_correction.m_contrast = 20;
    ASSERT_TRUE(command.DoIt());
    host.m_correction.m_contrast = 30;
    ASSERT_TRUE(command.DoIt());
    EXPECT_TRUE(host.m_window.m_loaded.empty()) << "the setup id did not change";
    EXPECT_EQ(host.m_view.m_cropUpdates, 2);
    EXPECT_EQ(host.m_view.m_updates.back(), std::make_pair(0, 0));
    EXPECT_EQ(host.m_windowRefreshes.back(), '?');

    // Undo puts back the second run's after state.
    host.m_correction.m_contrast = 99;
    EXPECT_TRUE(command.Undo());
    EXPECT_EQ(host.m_correction.m_contrast, 30);
    EXPECT_EQ(host.m_window.m_profiles, 1);
    EXPECT_EQ(host.m_window.m_cameraSetups, 1);
    EXPECT_EQ(host.m_window.m_toggleSyncs, 1);

    // The before snapshot is the state at construction.
    int setupId = -1;
    ASSERT_TRUE(command.RestoreState(&host.m_correction, &host.m_description, setupId));
    EXPECT_EQ(setupId, 4);
    EXPECT_EQ(host.m_correction.m_contrast, 10);
}

TEST(SetupChangeCommands, NewSetupIdIsLoadedOnlyWhenItChanged) {
    struct Case {
        int before, after;
        std::vector<std::int32_t> loaded;
    } cases[] = {{4, 4, {}}, {4, 7, {7}}, {-1, 2, {2}}};
    for (const Case& c : cases) {
        CRecordingCorrectionHost host;
        host.m_window.m_setupId = c.before;
        CRedoSetupCommand command(nullptr);
        host.m_window.m_setupId = c.after;
        ASSERT_TRUE(command.DoIt());
        EXPECT_EQ(command.GetSetupIdAfter(), c.after);
        EXPECT_EQ(host.m_window.m_loaded, c.loaded) << c.before << " -> " << c.after;
    }
}

TEST(SetupChangeCommands, RefusedWithoutImageData) {
    CRecordingCorrectionHost host;
    CRedoSetupCommand command(nullptr);
    host.m_hasImage = false;
    EXPECT_FALSE(command.CanUndo());
    EXPECT_FALSE(command.DoIt());
    EXPECT_TRUE(host.m_view.m_updates.empty());

    host.m_hasImage = true;
    SetAppQuitting(true);
    EXPECT_FALSE(command.DoIt()) << "nothing while the application quits";
    SetAppQuitting(false);
    EXPECT_TRUE(command.DoIt());

    host.m_hasWindow = false;
    CRedoSetupCommand orphan(nullptr);
    EXPECT_FALSE(orphan.CanUndo()) << "no preview window: no context";
}

TEST(SetupChangeCommands, UndoingAReloadReturnsToTheCheckpoint) {
    CRecordingCorrectionHost host;
    host.m_window.m_setupId = 1;
    host.m_correction.m_brightness = 5;
    auto checkpoint = std::make_unique<CRedoSetupCommand>(nullptr);
    auto change = std::make_unique<CRedoSetupCommand>(nullptr);
    host.m_correction.m_brightness = -40; // the reload
    ASSERT_TRUE(change->DoIt());

    // One undo: the checkpoint is re-established backwards; its empty after snapshot
    // leaves its before state.
    Reestablish(host, *checkpoint, true);
    EXPECT_EQ(host.m_correction.m_brightness, 5);
    // Redo: the change is re-established forwards and captures the state anew.
    Reestablish(host, *change, false);
    EXPECT_EQ(host.m_correction.m_brightness, 5) << "DoIt captures, it does not put back";
    Reestablish(host, *change, true);
    EXPECT_EQ(host.m_correction.m_brightness, 5);
}

TEST(SetupChangeCommands, NotifyNeedsAToolWindow) {
    CRecordingCorrectionHost host;
    EXPECT_FALSE(CChangeSetupCommand::Notify(std::make_unique<CRedoSetupCommand>(nullptr), 3));
}

} // namespace
