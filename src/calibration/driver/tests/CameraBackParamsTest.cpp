#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "calibration/driver/CameraBackParams.h"
#include "camera/commands/ModePageBody.h"
#include "camera/commands/tests/BackRig.h"

namespace camera_back_params_test {

TEST(CameraBackParams, GainCodesByGeneration) {
    const struct {
        int backType;
        double gain;
        int code;
    } cases[] = {
        {4, 1.0, 0},   {4, 7.94, 514}, {4, 7.9401, 1023}, {4, 0.5, 0},   {2, 1.0, 0},     {2, 6.0, 63},
        {2, 10.0, 63}, {2, 0.5, 0},    {3, 1.2, 0},       {3, 93.0, 1023}, {1, 1.0, 0},   {1, 10.0, 1023},
        {1, 5.5, 512},
    };
    for (const auto& c : cases) {
        CCameraBackParams params;
        params.backType = c.backType;
        std::uint16_t gainCode = 0, offsetCode = 0;
        params.CodesFromGainOffset(c.gain, 0.0, &gainCode, &offsetCode);
        EXPECT_EQ(gainCode, c.code) << c.backType << " " << c.gain;
    }
    CCameraBackParams params;
    params.backType = 3;
    EXPECT_NEAR(params.GainFromCode(95), 1.8408, 5e-5);
    params.backType = 4;
    EXPECT_NEAR(params.GainFromCode(514), 7.94, 0.01);
    // The stored code is clamped to the register range on the way back.
    params.SetCodes(5000, 0);
    double gain = 0, offset = 0;
    params.GainOffsetFromCodes(&gain, &offset);
    EXPECT_DOUBLE_EQ(gain, params.GainFromCode(1023));
}

TEST(CameraBackParams, OffsetCodesByGeneration) {
    const struct {
        int backType;
        double offset;
        int stored;
        double back;
    } cases[] = {
        {2, -300.0, 0x1FF, -300.0},     {2, 150.0, 128, 128 * 300.0 / 255.0},
        {3, -5.0, 255, 255.0},          {4, -0.5, 0, 0.0},
        {4, 100.0, 100, 100.0},         {4, 300.0, 255, 255.0},
        {1, -400.0, 0x2D5, -399.21875}, {1, 0.0, 0, 0.0},
        {1, 260.0, 0x119, 200.0 + 300.0 * 25 / 128}, {1, -500.0, 0x3AA, -400.0 - 300.0 * 42 / 128},
        {1, -298.0, 0x2A9, -200.0 - 300.0 * 41 / 128},
    };
    for (const auto& c : cases) {
        CCameraBackParams params;
        params.backType = c.backType;
        params.SetGainOffset(1.0, c.offset);
        EXPECT_EQ(params.offsetCode, c.stored) << c.backType << " " << c.offset;
        double gain = 0, offset = 0;
        params.GainOffsetFromCodes(&gain, &offset);
        EXPECT_DOUBLE_EQ(offset, c.back) << c.backType << " " << c.offset;
    }
    // Without the range bits for the caller of the plain conversion.
    CCameraBackParams params;
    std::uint16_t gainCode = 0, offsetCode = 0;
    params.CodesFromGainOffset(1.0, -400.0, &gainCode, &offsetCode);
    EXPECT_EQ(offsetCode, 0xD5);
    EXPECT_EQ(FirstGenerationOffsetCode(-700.0, true), 0x3FF);
    EXPECT_EQ(FirstGenerationOffsetCode(700.0, false), 127);
}

TEST(CameraBackParams, IdentityValues) {
    CCameraBackParams params;
    EXPECT_EQ(params.gainCode, 350);
    EXPECT_EQ(params.offsetCode, 180);
    EXPECT_EQ(CCameraBackParams(661).serial, 10001);
    EXPECT_EQ(CCameraBackParams(663).serial, 20001);
    EXPECT_EQ(CCameraBackParams(700).serial, 0);
    EXPECT_EQ(params.GetRegisterMap()[0], 2000);
    EXPECT_EQ(params.GetRegisterMap()[5], 14);

    params.SetBackInfo(42, "BODY-1234567", 7, 8, 1, 2, 3, "AB");
    EXPECT_EQ(params.nameCode, 0x41420000u);
    EXPECT_STREQ(params.bodyIdText.data(), "BODY-1234");
    params.SetBackInfo(42, nullptr, 7, 8, 1, 2, 3, "ABCDE");
    EXPECT_EQ(params.nameCode, 0x41424344u);
    EXPECT_STREQ(params.bodyIdText.data(), "BODY-1234");
    std::int32_t serial = 0;
    std::uint16_t second = 0, first = 0, a = 0, b = 0, c = 0;
    char name[5] = {'x', 'x', 'x', 'x', 'x'};
    params.GetBackInfo(&serial, &second, name, &first, &a, &b, &c);
    EXPECT_EQ(serial, 42);
    EXPECT_EQ(second, 7);
    EXPECT_EQ(first, 8);
    EXPECT_STREQ(name, "ABCD");
    EXPECT_EQ(c, 3);

    params.SetStatusGroups({1, 2, 3, 4, 5}, {6, 7, 8, 9, 10});
    std::uint32_t group[5] = {};
    params.GetStatusGroup(1, group);
    EXPECT_EQ(group[0], 6u);
    params.GetStatusGroup(2, group);
    EXPECT_EQ(group[4], 5u);

    double limit = 0, factor = 0;
    params.backType = 4;
    params.GetAdjustLimits(true, &limit, &factor);
    EXPECT_EQ(limit, 240);
    EXPECT_EQ(factor, 2.25);
}

TEST(CameraBackParams, ReadFromBackCopiesBothStatusGroups) {
    for (const int type : {kBackCalvex, kBackLater}) {
        BackRig rig(type);
        rig.Connected();
        std::array<std::uint32_t, 4> status{};
        ASSERT_EQ(rig.hw.ReadBackStatusValues(status), kCamOK);
        ASSERT_NE(status[0] | status[1] | status[2] | status[3], 0u);  // else the copy could not be seen
        int degrees = 0;
        rig.hw.GetTemperature(degrees);
        CCameraBackParams params;
        params.ReadFromBack(rig.hw);
        std::uint32_t first[5] = {}, second[5] = {};
        params.GetStatusGroup(0, first);
        params.GetStatusGroup(1, second);
        EXPECT_EQ(std::vector<std::uint32_t>(first, first + 5),
                  (std::vector<std::uint32_t>{status[0], status[1], status[2], status[3], std::uint32_t(degrees)}))
            << type;
        CCameraHW::SBackState state;
        rig.hw.GetStatusRecord(state);
        EXPECT_EQ(second[0], state.fileCount);
        EXPECT_EQ(second[2], state.pictureSize);
    }
}

TEST(CameraBackParams, ReadFromATypeThreeBack) {
    {
        BackRig rig(kBackCalvex);
        rig.Connected();
        CCameraBackParams params;
        params.ReadFromBack(rig.hw);
        EXPECT_EQ(params.backType, rig.hw.GetCalibrationGeneration());
        EXPECT_EQ(params.serial, static_cast<std::int32_t>(rig.hw.GetSerialNumber()));
        EXPECT_EQ(params.gainCode, 350);  // the read succeeded: no fallback codes
        EXPECT_NE(params.GetBackBlock()->signature, 0u);
    }
    {
        BackRig rig(kBackCalvex, CSimulatedCameraBack::EEEPROMImage::kBlank);
        rig.Connected();
        rig.back->SetPageField(kPageCameraBody, 6, 112, 1);  // the body the back reports
        CCameraBackParams params;
        params.bodyValues = {1234, 0, 0};
        params.ReadFromBack(rig.hw);
        EXPECT_EQ(params.bodyValues[0], 112);  // from the body's query, not what was there
        EXPECT_EQ(params.bodyValues[2], rig.hw.GetBodyAdapterCode());
        EXPECT_EQ(params.gainCode, 27);
        EXPECT_EQ(params.offsetCode, 17);
        EXPECT_EQ(params.nameCode, 0u);
        EXPECT_EQ(params.modeValues[0], 4);
        EXPECT_EQ(params.modeValues[1], 2);
        EXPECT_EQ(params.serial, 12 * 1000000 + 1000);
        EXPECT_EQ(params.identity[0], 0);
    }
}

}  // namespace camera_back_params_test
