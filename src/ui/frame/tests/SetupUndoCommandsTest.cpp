// The setup undo commands: the snapshot of a correction and description restored exactly,
// the base operations, and the camera neutral command against a recording host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/SetupUndoCommands.h"

namespace {

class CRecordingNeutralHost : public ICameraNeutralHost {
public:
    CRecordingNeutralHost() { SetCameraNeutralHost(this); }
    ~CRecordingNeutralHost() override { SetCameraNeutralHost(nullptr); }
    bool CanNeutralize() override { return m_ready; }
    CImageCorrection* GetCorrection() override { return &m_correction; }
    bool HasColorTempConverter() override { return true; }
    void GainsToColorTemp(const double gains[3], std::int32_t& kelvin, double& tint) override {
        m_converted.push_back({gains[0], gains[1], gains[2]});
        kelvin = 5000 + static_cast<int>(gains[0] * 100);
        tint = gains[2] / 10.0;
    }
    bool SamplePreview(double x, double y, int radius, std::uint16_t rgb[3]) override {
        m_samples.push_back({x, y, static_cast<double>(radius)});
        for (int c = 0; c < 3; ++c)
            rgb[c] = m_sample[c];
        return true;
    }
    void GetPreferenceGains(float gains[3]) override {
        for (int c = 0; c < 3; ++c)
            gains[c] = m_preferences[c];
    }
    void SetPreferenceGains(const float gains[3]) override {
        for (int c = 0; c < 3; ++c)
            m_preferences[c] = gains[c];
    }
    void SetCameraNeutral(const float gains[3]) override { m_neutrals.push_back({gains[0], gains[1], gains[2]}); }
    void RequestUnrecordedUpdate() override { ++m_updates; }

    bool m_ready = true;
    CImageCorrection m_correction;
    std::uint16_t m_sample[3] = {1000, 2000, 4000};
    std::vector<std::vector<double>> m_converted;
    std::vector<std::vector<double>> m_samples;
    std::vector<std::vector<float>> m_neutrals;
    float m_preferences[3] = {1.5f, 1.0f, 2.5f};
    int m_updates = 0;
};

TEST(SetupUndoCommandsTest, ASnapshotRestoresTheSetupExactlyAndReportsItsIndex) {
    CImageCorrection correction;
    CImageDescription description;
    correction.m_gamma = 1.7f;
    correction.m_colorTemperature = 6100;
    description.m_cropLeft = 1.25f;
    description.m_zoom = 150.0f;
    auto command = CreateSetupUndoCommand(3, &correction, &description, 7);
    ASSERT_NE(dynamic_cast<CChangedSetupCommand*>(command.get()), nullptr);
    EXPECT_EQ(command->GetKind(), 3);
    const CImageCorrection savedCorrection = correction;
    const CImageDescription savedDescription = description;
    correction.m_gamma = 2.2f;
    correction.m_colorTemperature = 3000;
    description.m_cropLeft = 4.0f;
    description.m_zoom = 80.0f;
    int index = -5;
    EXPECT_TRUE(command->RestoreState(&correction, &description, index));
    EXPECT_EQ(index, 7);
    EXPECT_TRUE(correction == savedCorrection);
    EXPECT_TRUE(description == savedDescription);
    EXPECT_TRUE(command->DoIt());
    EXPECT_TRUE(command->Undo());

    // No snapshot: the index is reported, the state is not restored.
    CUndoCommand bare;
    EXPECT_EQ(bare.m_nStateId, -1);
    EXPECT_FALSE(bare.RestoreState(&correction, &description, index));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(bare.DoIt());
    // CopyFrom takes the flag, kind and index but neither the state id nor the snapshot.
    command->m_nStateId = 12;
    command->SetEnabled(false);
    bare.CopyFrom(*command);
    EXPECT_FALSE(bare.IsEnabled());
    EXPECT_EQ(bare.GetKind(), 3);
    EXPECT_EQ(bare.GetSetupIndex(), 7);
    EXPECT_EQ(bare.m_nStateId, -1);
    EXPECT_EQ(bare.m_pStateStream, nullptr);
    // Other kinds make a neutral command.
    for (int kind : {0, 1, 5}) {
        auto neutral = CreateSetupUndoCommand(kind, &correction, &description, 2);
        ASSERT_NE(dynamic_cast<CCameraNeutralCommand*>(neutral.get()), nullptr) << kind;
        EXPECT_EQ(neutral->GetKind(), 1);
        EXPECT_FALSE(neutral->IsEnabled());
    }
}

TEST(SetupUndoCommandsTest, APointPickMeasuresOnceAndItsUndoPutsBackTheColourAndGains) {
    CRecordingNeutralHost host;
    host.m_correction.m_colorTemperature = 5200;
    host.m_correction.m_tint = 0.25;
    CCameraNeutralCommand command(&host.m_correction, nullptr, 1);
    command.SetNeutralValues(0.5, 0.25, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, true);
    EXPECT_EQ(command.m_nColorTempBefore, 5200);
    EXPECT_EQ(command.m_dTintBefore, 0.25);
    ASSERT_TRUE(command.DoIt());
    EXPECT_EQ(command.m_fMultRed, 4.0f);
    EXPECT_EQ(command.m_fMultGreen, 2.0f);
    EXPECT_EQ(command.m_fMultBlue, 1.0f);
    ASSERT_EQ(host.m_samples.size(), 1u);
    EXPECT_EQ(host.m_samples[0], (std::vector<double>{0.5, 0.25, 3.0}));
    EXPECT_EQ(host.m_correction.m_colorTemperature, 5400);
    EXPECT_DOUBLE_EQ(host.m_correction.m_tint, 0.1);
    // The camera flag: the preferences' gains of before are kept, the new ones set.
    EXPECT_EQ(command.m_fPrevGainRed, 1.5f);
    EXPECT_EQ(command.m_fPrevGainBlue, 2.5f);
    EXPECT_EQ(host.m_preferences[0], 4.0f);
    ASSERT_EQ(host.m_neutrals.size(), 1u);
    EXPECT_EQ(host.m_updates, 1);
    // Redoing samples nothing more.
    ASSERT_TRUE(command.DoIt());
    EXPECT_EQ(host.m_samples.size(), 1u);

    ASSERT_TRUE(command.Undo());
    EXPECT_EQ(host.m_correction.m_colorTemperature, 5200);
    EXPECT_EQ(host.m_correction.m_tint, 0.25);
    EXPECT_EQ(host.m_preferences[0], 4.0f); // the gains before the redo were the pick's own
}

TEST(SetupUndoCommandsTest, ANeutralCommandRefusesWhatItCannotDo) {
    CRecordingNeutralHost host;
    CCameraNeutralCommand command(nullptr, nullptr, 1);
    // Defaults: previous gains -1, refused.
    EXPECT_FALSE(command.CanUndo());
    EXPECT_FALSE(command.DoIt());
    EXPECT_FALSE(command.Undo());
    // Without point and flag DoIt is Undo.
    host.m_correction.m_colorTemperature = 7000;
    command.SetNeutralValues(-1.0, -1.0, 1.0f, 1.0f, 1.0f, 2.0f, 1.0f, 1.0f, false);
    host.m_correction.m_colorTemperature = 4000;
    EXPECT_TRUE(command.DoIt());
    EXPECT_EQ(host.m_correction.m_colorTemperature, 7000);
    EXPECT_TRUE(host.m_converted.empty());
    // After Invalidate both are refused.
    command.Invalidate();
    EXPECT_FALSE(command.DoIt());
    EXPECT_FALSE(command.Undo());
    // A host that cannot neutralise refuses too.
    command.SetNeutralValues(-1.0, -1.0, 1.0f, 1.0f, 1.0f, 2.0f, 1.0f, 1.0f, false);
    host.m_ready = false;
    EXPECT_FALSE(command.DoIt());
    host.m_ready = true;

    // A sampled channel of 0 refuses the pick: nothing reaches the conversion or camera.
    host.m_sample[1] = 0;
    CCameraNeutralCommand dark(nullptr, nullptr, 1);
    dark.SetNeutralValues(0.5, 0.5, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, true);
    EXPECT_FALSE(dark.DoIt());
    EXPECT_TRUE(host.m_converted.empty());
    EXPECT_TRUE(host.m_neutrals.empty());
    EXPECT_EQ(host.m_preferences[0], 1.5f);

    // CopyNeutralFrom takes every neutral value and keeps its own snapshot and state id.
    CImageCorrection correction;
    CImageDescription description;
    CCameraNeutralCommand copy(&correction, &description, 4);
    copy.m_nStateId = 9;
    command.SetEnabled(true);
    copy.CopyNeutralFrom(command);
    EXPECT_EQ(copy.m_fMultRed, 2.0f);
    EXPECT_EQ(copy.m_nColorTempBefore, command.m_nColorTempBefore);
    EXPECT_TRUE(copy.IsEnabled());
    EXPECT_EQ(copy.m_nStateId, 9);
    EXPECT_NE(copy.m_pStateStream, nullptr);
    EXPECT_EQ(copy.GetSetupIndex(), command.GetSetupIndex());
}

} // namespace
