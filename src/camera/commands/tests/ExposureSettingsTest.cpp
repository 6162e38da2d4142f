#include <gtest/gtest.h>

#include "BackRig.h"
#include "camera/commands/CameraHWOwner.h"

namespace {

class IsoOwner : public ICameraHWOwner {
public:
    float GetISO() override { return static_cast<float>(iso); }
    int iso = 0;
};

std::vector<std::uint8_t> ExposureSettingsBytes(const std::vector<std::uint8_t>& page, std::size_t from, std::size_t to) {
    return {page.begin() + static_cast<std::ptrdiff_t>(from), page.begin() + static_cast<std::ptrdiff_t>(to) + 1};
}

TEST(ExposureSettings, MenuIndexesAndAdjustmentCodes) {
    EXPECT_EQ(CCameraHW::ShutterIndexToMs(21), 125u);
    EXPECT_EQ(CCameraHW::ShutterIndexToMs(22), 157u);
    EXPECT_EQ(CCameraHW::ShutterIndexToMs(30), 1000u);
    EXPECT_EQ(CCameraHW::ShutterIndexToMs(45), 32000u);
    EXPECT_EQ(CCameraHW::ShutterIndexToMs(46), 125u);
    EXPECT_EQ(CCameraHW::ReverseShutterIndex(5), 40);
    EXPECT_EQ(CCameraHW::ReverseShutterIndex(46), 0);
    struct Gain {
        double gain;
        int code;
    };
    for (const Gain& g : {Gain{5.5, 512}, {1.0, 0}, {0.2, 0}, {10.0, 1023}, {9.9, 1013}})
        EXPECT_EQ(CCameraHW::GainToCode(g.gain), g.code) << g.gain;
    struct Offset {
        double offset;
        int code;
    };
    for (const Offset& o : {Offset{-460, 921}, {-451, 917}, {-450, 746}, {500, 383}, {0, 0}, {30, 12},
                            {-30, 0x80 | 12}, {-700, 768 | 0xFF}, {250, 106}})
        EXPECT_EQ(CCameraHW::OffsetToCode(o.offset), o.code) << o.offset;
}

TEST(ExposureSettings, RationalsAreClampedByTheirQuotients) {
    const auto r = [](std::uint32_t n, std::uint32_t d) { return (n << 16) | d; };
    EXPECT_EQ(CCameraHW::ClampRational(r(1, 500), r(1, 8), r(32, 1)), r(1, 8));
    EXPECT_EQ(CCameraHW::ClampRational(r(64, 1), r(1, 8), r(32, 1)), r(32, 1));
    EXPECT_EQ(CCameraHW::ClampRational(r(1, 2), r(1, 8), r(32, 1)), r(1, 2));
    EXPECT_EQ(CCameraHW::ClampRational(r(1, 0), r(1, 8), r(32, 1)), r(1, 8));
    EXPECT_EQ(CCameraHW::ClampRational(0, 0, r(32, 1)), r(32, 1));
}

// A type-3 back at firmware 130 that reports status bit 1.
struct Type3Settings : BackRig {
    Type3Settings() : BackRig(3, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 130) {
        back->SetStatusTimeline({{0, 1, 2, 0x0002}});
        Connected();
        hw.State().settingsDirty = false;
        hw.State().bodyCode = 250; // no body write on the way
        hw.State().bodyCode = 120;
    }
};

TEST(ExposureSettings, Type3WritesDisplaySetupThenCapturePage) {
    Type3Settings rig;
    rig.hw.StoreShotDelay(2000);
    const std::size_t before = rig.back->CommandsWithOpcode(0x55).size();
    ASSERT_EQ(rig.hw.WriteCaptureSettings(), kCamOK);
    const auto selects = rig.back->CommandsWithOpcode(0x55);
    ASSERT_EQ(selects.size(), before + 2);
    EXPECT_EQ(selects[before].dataOutBytes[8], 0x2C);
    EXPECT_EQ(selects[before + 1].dataOutBytes[8], 0x23);
    const std::vector<std::uint8_t> capture = rig.back->Page(0x23);
    EXPECT_EQ(Hex(ExposureSettingsBytes(capture, 4, 7)), "D0 07 00 00");
    EXPECT_EQ(Hex(ExposureSettingsBytes(capture, 10, 13)), "50 00 F4 01");
    EXPECT_EQ(Hex(ExposureSettingsBytes(capture, 18, 25)), "25 00 1C 00 15 10 0C 10");
    const std::vector<std::uint8_t> display = rig.back->Page(0x2C);
    EXPECT_EQ(display[4], 120);
    EXPECT_EQ(Hex(ExposureSettingsBytes(display, 41, 42)), "FF 7F");
    EXPECT_EQ(Hex(ExposureSettingsBytes(display, 31, 32)), "50 00");

    rig.hw.StoreShotDelay(1000);
    ASSERT_EQ(rig.hw.WriteCaptureSettings(), kCamOK);
    EXPECT_EQ(Hex(ExposureSettingsBytes(rig.back->Page(0x23), 12, 13)), "C8 00");
}

TEST(ExposureSettings, RefusalsWriteNothing) {
    Type3Settings rig;
    EXPECT_EQ(rig.hw.SetExposureTime(1u << 16), kCamOutOfRange);
    rig.hw.State().bodyCode = 250;
    EXPECT_EQ(rig.hw.WriteCaptureSettings(), kCamNotAvailable);
    BackRig old(3, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 129);
    old.Connected();
    EXPECT_EQ(old.hw.WriteCaptureSettings(), kCamNotAvailable);

    BackRig later(7);
    later.Connected();
    later.hw.State().bodyCode = 99;
    const std::size_t before = later.back->CommandsWithOpcode(0x55).size();
    EXPECT_EQ(later.hw.WriteCaptureSettings(), kCamWrongState);
    EXPECT_EQ(later.back->CommandsWithOpcode(0x55).size(), before);
}

TEST(ExposureSettings, LaterBackIsoIsAtLeastTheBaseIso) {
    IsoOwner owner;
    owner.iso = 50;
    BackRig rig(7, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 170);
    CCameraHW hw(&owner);
    hw.SetClock(&rig.clock);
    hw.SetInterface(rig.transport.get());
    hw.Connect(0, 0);
    hw.State().bodyCode = 143;
    hw.State().bodyWritePending = false;
    rig.back->SetPageField(0x23, 72, 100, 2);
    ASSERT_EQ(hw.WriteCaptureSettings(), kCamOK);
    EXPECT_EQ(rig.back->PageField(0x23, 46, 2), 100u);
    EXPECT_EQ(hw.GetBaseISO(), 100);
    owner.iso = 400;
    ASSERT_EQ(hw.WriteCaptureSettings(), kCamOK);
    EXPECT_EQ(rig.back->PageField(0x23, 46, 2), 400u);
    EXPECT_EQ(hw.SetExposureTime(0x10000), kCamOK); // the body's own special value
}

TEST(ExposureSettings, LaterBackDisplayMessageKeepsTwoLines) {
    BackRig rig(7, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 170);
    rig.Connected();
    std::vector<std::uint8_t> image(164, 0);
    image[0] = 0x2C;
    image[1] = 162;
    rig.back->SetPage(0x2C, image);
    const std::string longLine(40, 'x');
    ASSERT_EQ(rig.hw.SetBackDisplay(-1, true, 0x8000, -1, ("Hello\r\n" + longLine + "\nthird").c_str()), kCamOK);
    const std::vector<std::uint8_t>& page = rig.back->Page(0x2C);
    EXPECT_EQ(std::string(page.begin() + 102, page.begin() + 108), std::string("Hello\0", 6));
    EXPECT_EQ(std::string(page.begin() + 132, page.begin() + 162), std::string(28, 'x') + std::string(2, '\0'));
    EXPECT_EQ(rig.back->PageField(0x2C, 100, 2), 1u);
    EXPECT_EQ(rig.back->PageField(0x2C, 4, 2), 1u);
    EXPECT_EQ(rig.back->PageField(0x2C, 6, 2), 0u); // value 1 with bit 15 is left alone
    const std::size_t before = rig.back->CommandsWithOpcode(0x55).size();
    EXPECT_EQ(rig.hw.SetBackDisplay(-1, true, 0x8000, -1, nullptr), kCamOK);
    EXPECT_EQ(rig.back->CommandsWithOpcode(0x55).size(), before); // nothing set, nothing written
}

} // namespace

// What the back's settings tell the camera when it reads them back.
class ReadBackOwner : public ICameraHWOwner {
public:
    void ApplyISO(float value) override { iso = value; }
    void SetBodyCode(std::int32_t code) override { bodyCode = code; }
    void StoreAperture(std::uint32_t rational) override { aperture = rational; }
    void SetShutterTime(std::uint32_t rational) override { shutter = rational; }
    void StoreCameraDelay(std::uint32_t ms) override { cameraDelay = ms; }
    float iso = 0;
    std::int32_t bodyCode = -1;
    std::uint32_t aperture = 0, shutter = 0, cameraDelay = 0;
};

// A type-3 back reports changed settings: the display setup's ISO, body and camera delay go to
// the camera (body 114 kept as 108), the stored exposure values too, the shot delay follows the
// stored shutter time, and the capture page is written again with the back's camera delay.
TEST(ExposureSettings, Type3ReadBackGivesTheBacksSettingsToTheCamera) {
    struct Case {
        std::int32_t stored;
        std::uint8_t onPage;
        std::int32_t taken;
    };
    for (const Case c : {Case{108, 114, 108}, Case{120, 114, 108}, Case{120, 121, 121}}) {
        ReadBackOwner owner;
        BackRig rig(3, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 130);
        rig.back->SetStatusTimeline({{0, 1, 2, 0x0002}});
        CCameraHW hw(&owner);
        hw.SetClock(&rig.clock);
        hw.SetInterface(rig.transport.get());
        hw.Connect(0, 0);
        hw.State().settingsDirty = false;
        hw.State().bodyCode = c.stored;
        rig.back->SetPageField(0x2C, 4, c.onPage, 1);
        rig.back->SetPageField(0x25, 6, c.onPage, 1); // the body page names the same body
        rig.back->SetPageField(0x2C, 9, 400, 2);
        rig.back->SetPageField(0x2C, 31, 150, 2);
        const std::uint32_t oneSecond = (1u << 16) | 1;
        hw.BodyExposure().shutterTime = oneSecond;
        ASSERT_EQ(hw.ReadBackSettings(), kCamOK) << c.stored;
        EXPECT_EQ(owner.iso, 400.0f);
        EXPECT_EQ(owner.bodyCode, c.taken) << c.stored << " " << int(c.onPage);
        EXPECT_EQ(hw.State().bodyCode, c.taken);
        EXPECT_EQ(owner.cameraDelay, 150u);
        EXPECT_EQ(owner.shutter, oneSecond) << "the stored shutter time goes to the camera";
        EXPECT_EQ(hw.GetShotDelay(), 1000u) << "the shot delay of the stored shutter time's menu index";
        EXPECT_EQ(rig.back->PageField(0x23, 10, 2), 150u) << "pre delay = the back's camera delay";
    }
}

TEST(ExposureSettings, LeicaReadBackSetsTheR8BodyAndIso100) {
    ReadBackOwner owner;
    BackRig rig(5);
    CCameraHW hw(&owner);
    hw.SetClock(&rig.clock);
    hw.SetInterface(rig.transport.get());
    hw.Connect(0, 0);
    ASSERT_EQ(hw.GetBackType(), 5);
    EXPECT_EQ(hw.ReadBackSettings(), kCamNotAvailable);
    EXPECT_EQ(owner.bodyCode, 132);
    EXPECT_EQ(owner.iso, 100.0f);
}

// The capture mode of a later back goes into the capture page's mode word (high byte 64, 32, 48
// or 16); modes the back has not are refused, and a refused write keeps the previous mode.
TEST(ExposureSettings, LaterBackCaptureModeWordAndItsRestore) {
    BackRig rig(7, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 170);
    rig.Connected();
    struct Case {
        int mode;
        std::uint8_t high;
    };
    for (const Case c : {Case{2, 64}, Case{3, 32}, Case{4, 48}, Case{0, 16}}) {
        ASSERT_EQ(rig.hw.SetCaptureMode(c.mode), kCamOK) << c.mode;
        EXPECT_EQ(rig.back->PageField(0x23, 62, 2), std::uint32_t{c.high} << 8) << c.mode;
        EXPECT_EQ(rig.hw.State().captureMode, c.mode);
    }
    const std::size_t before = rig.back->CommandsWithOpcode(0x55).size();
    EXPECT_EQ(rig.hw.SetCaptureMode(1), kCamNotAvailable);
    EXPECT_EQ(rig.back->CommandsWithOpcode(0x55).size(), before);
    rig.back->FailNext(0x55);
    EXPECT_NE(rig.hw.SetCaptureMode(3), kCamOK);
    EXPECT_EQ(rig.hw.State().captureMode, 0) << "the refused mode is not kept";
}
