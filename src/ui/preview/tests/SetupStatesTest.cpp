// The preview's setup history: state ids, the list's order, depth and redo list, undo and
// redo through the real view restoring the exact setup (rotation and mirror kept), and the
// two neutral entries of a camera white balance.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "core/KeyStateSource.h"
#include "settings/ImageCorrection.h"
#include "ui/frame/SetupUndoCommands.h"
#include "ui/preview/Preview.h"
#include "ui/preview/SetupStateList.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

// Taken before any test ran.
const int kIdAtStart = CSetupState::PeekNextId();

TEST(SetupStateListTest, IdsGrowAndPreviousIsTheOlderEntry) {
    EXPECT_EQ(kIdAtStart, 0);
    CSetupStateList list;
    auto first = std::make_unique<CSetupState>(std::make_unique<CChangedSetupCommand>());
    const int id = first->GetId();
    EXPECT_EQ(first->GetCommand()->m_nStateId, id);
    CSetupState* oldest = first.get();
    list.PushUndoCommand(std::move(first));
    EXPECT_EQ(list.FindOlderState(oldest), nullptr);
    list.Push(std::make_unique<CChangedSetupCommand>());
    list.Push(std::make_unique<CChangedSetupCommand>());
    CSetupState* newest = list.GetCurrentState();
    EXPECT_EQ(newest->GetId(), id + 2);
    EXPECT_EQ(list.FindOlderState(newest), list.GetUndoEntry(1));
    EXPECT_EQ(list.FindOlderState(oldest), oldest);
    CSetupState unlisted(nullptr);
    EXPECT_GT(unlisted.GetId(), id + 2);
    EXPECT_EQ(list.FindOlderState(&unlisted), nullptr);
    EXPECT_EQ(list.FindOlderState(nullptr), nullptr);
    // A state without command answers false.
    int index = 0;
    EXPECT_FALSE(unlisted.DoIt());
    EXPECT_FALSE(unlisted.Undo());
    EXPECT_FALSE(unlisted.RestoreState(nullptr, nullptr, index));
    // SetCommand hands back the old command and stamps the new one.
    auto old = unlisted.SetCommand(std::make_unique<CChangedSetupCommand>());
    EXPECT_EQ(old, nullptr);
    EXPECT_EQ(unlisted.GetCommand()->m_nStateId, unlisted.GetId());
    EXPECT_TRUE(unlisted.DoIt());
}

TEST(SetupStateListTest, TheHistoryIsUnboundedAndANewPushEmptiesRedo) {
    CSetupStateList list;
    EXPECT_EQ(list.GetMaxDepth(), -1);
    for (int i = 0; i < 205; ++i)
        list.Push(std::make_unique<CChangedSetupCommand>());
    EXPECT_EQ(list.GetUndoCount(), 205) << "no entry falls off";
    list.UndoLastCommand();
    list.UndoLastCommand();
    EXPECT_EQ(list.GetRedoCount(), 2);
    EXPECT_TRUE(list.CanRedo());
    list.Push(std::make_unique<CChangedSetupCommand>());
    EXPECT_EQ(list.GetRedoCount(), 0);
    list.ClearUndoHistory();
    EXPECT_EQ(list.GetUndoCount(), 0);
    EXPECT_FALSE(list.CanUndo());
}

// A changed-setup command whose undo runs a hook.
class CHookCommand : public CChangedSetupCommand {
public:
    using CChangedSetupCommand::CChangedSetupCommand;
    bool Undo() override {
        if (m_hook)
            m_hook();
        return true;
    }
    std::function<void()> m_hook;
};

class CCameraWindow : public CFakePreviewWindow {
public:
    bool IsCameraMode() override { return true; }
};

class CAltHeld : public IKeyStateSource {
public:
    CAltHeld() { SetKeyStateSource(this); }
    ~CAltHeld() override { SetKeyStateSource(nullptr); }
    bool IsKeyHeld(int key) override { return key == eHeldKeyAlt; }
};

class CNeutralCameraControls : public IPreviewWindowControls {
public:
    bool HasCamera() override { return true; }
    bool GetCaptureCameraFlag() override { return true; }
    std::uint16_t GetCameraBodyCode() override { return 112; }
    void UpdateSetupControls(int mask) override { m_masks.push_back(mask); }
    std::vector<int> m_masks;
};

class CWindowNeutralHost : public ICameraNeutralHost {
public:
    bool CanNeutralize() override { return true; }
    CImageCorrection* GetCorrection() override { return nullptr; }
    bool HasColorTempConverter() override { return true; }
    void GainsToColorTemp(const double gains[3], std::int32_t& kelvin, double& tint) override {
        kelvin = static_cast<std::int32_t>(1000 * gains[0]);
        tint = gains[2];
    }
    void GetPreferenceGains(float gains[3]) override {
        for (int c = 0; c < 3; ++c)
            gains[c] = m_gains[c];
    }
    void SetPreferenceGains(const float gains[3]) override {
        for (int c = 0; c < 3; ++c)
            m_gains[c] = gains[c];
    }
    float m_gains[3] = {1.25f, 1.0f, 1.75f};
};

struct CStatesRig {
    CStatesRig() : view(&window) {
        data.SetCorrection(&correction);
        data.SetSetupIndex(3);
        window.m_data = &data;
        neighbours.windowControls = &controls;
        neighbours.cameraNeutral = &host;
        view.SetNeighbours(neighbours);
    }
    ~CStatesRig() { data.SetCorrection(nullptr); }
    void Record(float gamma, int kind) {
        correction.m_gamma = gamma;
        view.RecordSetupChange(kind);
    }

    CImageCorrection correction;
    CFakeImageData data;
    CCameraWindow window;
    CNeutralCameraControls controls;
    CWindowNeutralHost host;
    CPreviewNeighbours neighbours;
    CPreview view;
};

TEST(PreviewSetupStatesTest, UndoAndRedoRestoreTheExactSetupAndKeepTheOrientation) {
    CStatesRig rig;
    rig.Record(1.0f, 2);
    rig.view.Undo();
    EXPECT_EQ(rig.view.GetUndoCount(), 1);
    EXPECT_EQ(rig.view.GetRedoCount(), 0);

    rig.data.m_descriptionRecord.m_cropLeft = 2.5f;
    rig.correction.m_gamma = 1.5f;
    auto hooked = std::make_unique<CHookCommand>(&rig.correction, &rig.data.m_descriptionRecord, 3, 2);
    CHookCommand* second = hooked.get();
    EXPECT_FALSE(rig.view.AddSetupState(nullptr));
    EXPECT_TRUE(rig.view.AddSetupState(std::move(hooked)));
    rig.data.m_descriptionRecord.m_cropLeft = 4.0f;
    rig.Record(2.0f, 4);
    const int newestId = rig.view.m_SetupStateList.GetCurrentState()->GetId();
    ASSERT_EQ(rig.view.GetUndoCount(), 3);

    // A change recorded while the undo applies a state is not recorded.
    second->m_hook = [&] { rig.view.RecordSetupChange(2); };
    rig.data.m_descriptionRecord.m_rotation = 90;
    rig.data.m_descriptionRecord.m_mirror = true;
    rig.correction.m_gamma = 3.0f;
    rig.view.Undo();
    EXPECT_EQ(rig.view.GetUndoCount(), 2);
    EXPECT_EQ(rig.view.GetRedoCount(), 1);
    EXPECT_EQ(rig.view.m_SetupStateList.GetRedoEntry(0)->GetId(), newestId);
    EXPECT_EQ(rig.correction.m_gamma, 1.5f);
    EXPECT_EQ(rig.data.m_descriptionRecord.m_cropLeft, 2.5f);
    EXPECT_EQ(rig.data.m_descriptionRecord.m_rotation, 90);
    EXPECT_TRUE(rig.data.m_descriptionRecord.m_mirror);
    EXPECT_EQ(rig.controls.m_masks, std::vector<int>{0x2F});

    // Two undos, then two redos: the same entries back in their order.
    rig.view.Undo();
    EXPECT_EQ(rig.correction.m_gamma, 1.0f);
    EXPECT_EQ(rig.view.GetRedoCount(), 2);
    rig.view.Redo();
    EXPECT_EQ(rig.correction.m_gamma, 1.5f);
    rig.view.Redo();
    EXPECT_EQ(rig.correction.m_gamma, 2.0f);
    EXPECT_EQ(rig.data.m_descriptionRecord.m_cropLeft, 4.0f);
    EXPECT_EQ(rig.view.m_SetupStateList.GetCurrentState()->GetId(), newestId);
    EXPECT_EQ(rig.view.GetUndoCount(), 3);
    EXPECT_EQ(rig.view.GetRedoCount(), 0);
    EXPECT_EQ(rig.data.m_descriptionRecord.m_rotation, 90);

    // Without a current setup nothing is recorded.
    rig.data.SetSetupIndex(-1);
    rig.view.RecordSetupChange(2);
    EXPECT_EQ(rig.view.GetUndoCount(), 3);
}

TEST(PreviewSetupStatesTest, AWhiteBalanceRecordsTwoNeutralEntriesWhoseUndoBringsBackTheColour) {
    CStatesRig rig;
    rig.correction.m_colorTemperature = 5600;
    rig.correction.m_tint = 0.5;
    rig.Record(1.0f, 2);
    rig.view.NeutralizeCamera(2.0f, 1.0f, 0.5f);
    ASSERT_EQ(rig.view.GetUndoCount(), 3);
    auto neutralAt = [&](int i) {
        return dynamic_cast<CCameraNeutralCommand*>(rig.view.m_SetupStateList.GetUndoEntry(i)->GetCommand());
    };
    ASSERT_NE(neutralAt(0), nullptr);
    ASSERT_NE(neutralAt(1), nullptr);
    EXPECT_EQ(rig.correction.m_colorTemperature, 2000);
    EXPECT_EQ(rig.correction.m_tint, 0.5);
    EXPECT_EQ(rig.host.m_gains[0], 2.0f);
    EXPECT_EQ(neutralAt(1)->m_fMultRed, 2.0f);
    EXPECT_TRUE(neutralAt(1)->IsEnabled());
    EXPECT_FALSE(neutralAt(0)->m_bAltKey);
    EXPECT_EQ(neutralAt(0)->m_nCameraValue, 112);
    EXPECT_EQ(neutralAt(1)->m_nCameraValue, 112);

    // A second balance in a row, made with Alt held: the two newest entries hold the same
    // values, the key's state among them.
    {
        CAltHeld alt;
        rig.view.NeutralizeCamera(3.0f, 1.0f, 0.25f);
    }
    EXPECT_TRUE(neutralAt(0)->m_bAltKey);
    EXPECT_TRUE(neutralAt(1)->m_bAltKey);
    EXPECT_EQ(neutralAt(1)->m_nCameraValue, 112);
    ASSERT_EQ(rig.view.GetUndoCount(), 5);
    EXPECT_EQ(rig.correction.m_colorTemperature, 3000);
    for (auto field : {&CCameraNeutralCommand::m_fMultRed, &CCameraNeutralCommand::m_fPrevGainRed,
                       &CCameraNeutralCommand::m_fMultBlue, &CCameraNeutralCommand::m_fPrevGainBlue})
        EXPECT_EQ(neutralAt(0)->*field, neutralAt(1)->*field);
    EXPECT_EQ(neutralAt(0)->m_nColorTempBefore, neutralAt(1)->m_nColorTempBefore);
    EXPECT_EQ(neutralAt(1)->m_nColorTempBefore, 2000);

    // Undo: the colour temperature, tint and camera gains of before the second balance.
    rig.view.Undo();
    EXPECT_EQ(rig.correction.m_colorTemperature, 2000);
    EXPECT_EQ(rig.correction.m_tint, 0.5);
    EXPECT_EQ(rig.host.m_gains[0], 2.0f);
    EXPECT_EQ(rig.host.m_gains[2], 0.5f);
    // Redo runs the balance again with its multipliers.
    rig.view.Redo();
    EXPECT_EQ(rig.correction.m_colorTemperature, 3000);
    EXPECT_EQ(rig.host.m_gains[0], 3.0f);
}

} // namespace
