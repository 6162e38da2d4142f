#include <gtest/gtest.h>

#include <string>

#include "BackRig.h"
#include "camera/commands/ModePageBody.h"
#include "camera/commands/ModePageDisplay.h"
#include "camera/commands/ModePageRelay.h"
#include "camera/commands/ModePageService.h"

namespace {

std::uint8_t& PageByte(CModePage& page, std::size_t offset) {
    return page.GetData()[CModePage::kHeaderSize + offset];
}

std::string PageBytes(CModePage& page, std::size_t from, std::size_t count) {
    return Hex(std::vector<std::uint8_t>(page.GetData() + CModePage::kHeaderSize + from,
                                         page.GetData() + CModePage::kHeaderSize + from + count));
}

// A body page as a back of the given version and steps delivers it.
struct BodyPage : CModePageCameraBody {
    BodyPage(std::uint8_t version, std::uint8_t apertureType, std::uint8_t shutterType) {
        CModePageCameraBody& page = *this;
        PageByte(page, 3) = version;
        PageByte(page, 19) = apertureType;
        PageByte(page, 32) = shutterType;
    }
};

} // namespace

TEST(CameraBodyPage, ApertureConversions) {
    struct ToCode {
        int tenths, code;
    } toCode[] = {{56, 50}, {80, 60}, {110, 69}, {11, 3}, {10, 0}, {-5, 0}, {899, 130}, {850, 128}, {900, 130}};
    for (const ToCode& c : toCode)
        EXPECT_EQ(CModePageCameraBody::ApertureValueToCode(c.tenths), c.code) << c.tenths;

    struct ToValue {
        int code;
        std::uint8_t type;
        int tenths;
    } toValue[] = {{50, 3, 56}, {53, 3, 63}, {56, 3, 71}, {55, 2, 67}, {54, 2, 56},
                   {55, 0, 56}, {53, 8, 56}, {0, 3, 10},  {20, 7, 20}};
    for (const ToValue& c : toValue)
        EXPECT_EQ(BodyPage(2, c.type, 0).ApertureCodeToValue(c.code), c.tenths) << c.code << "/" << int(c.type);

    EXPECT_EQ(CModePageCameraBody::ApertureValueToRational(56), (56u << 16) | 10u);
    EXPECT_EQ(CModePageCameraBody::ApertureValueToRational(950), (90u << 16) | 1u);
    EXPECT_EQ(CModePageCameraBody::RationalToApertureValue((56u << 16) | 10u), 56);
    EXPECT_EQ(CModePageCameraBody::RationalToApertureValue((8u << 16) | 1u), 80);
    EXPECT_EQ(CModePageCameraBody::RationalToApertureValue((11u << 16) | 2u), 55); // rounded
    EXPECT_EQ(CModePageCameraBody::RationalToApertureValue(56u << 16), 0);        // no denominator
}

TEST(CameraBodyPage, ShutterTimeToCodeInTheBodysSteps) {
    struct Case {
        std::uint32_t us;
        std::uint8_t type;
        int code;
    } cases[] = {{1000000, 3, 130}, {1000000, 2, 130}, {1000000, 0, 120}, {8000, 3, 60},   {4000, 2, 50},
                 {125, 3, 0},       {30000000, 0, 180}, {29999999, 0, 170}, {700000, 3, 123}, {700000, 2, 120},
                 {750000, 2, 125},  {750000, 3, 123},  {900000, 3, 127},  {900000, 2, 125}, {900000, 9, 120}};
    for (const Case& c : cases)
        EXPECT_EQ(BodyPage(2, 0, c.type).ShutterTimeToCode(c.us), c.code) << c.us << "/" << int(c.type);
}

TEST(CameraBodyPage, SettersRaiseTheirRequestBitsFromVersion2) {
    BodyPage old(1, 3, 3);
    PageByte(old, 7) = 0x11;
    old.SetAperture(56);
    old.SetShutterMicroSecs(1000);
    old.SetAction(7);
    old.SetCameraBody(101);
    EXPECT_EQ(PageBytes(old, 4, 9), "00 00 65 11 00 00 00 00 00");
    EXPECT_EQ(old.GetAperture(), 0); // not there below version 2

    BodyPage page(2, 3, 0);
    page.SetCameraBody(0); // unchanged: no request
    EXPECT_EQ(page.GetAction(), 0);
    page.SetShutterMicroSecs(0x01020304); // the body takes no time from the back
    EXPECT_EQ(page.GetAction(), 0);
    page.SetAperture(0x0102);
    page.SetCameraBody(125);
    EXPECT_EQ(PageBytes(page, 4, 9), "03 00 7D 02 01 04 03 02 01");
}

TEST(LaterBodyPage, FormsAndAdjustValue) {
    CModePageCameraBody2 shortPage(false), longPage(true);
    PageByte(longPage, 84) = 0x34;
    EXPECT_EQ(longPage.GetCurrentShutter(), 0x34u);
    shortPage.SetCurrentShutter(5); // beyond the short form
    EXPECT_EQ(shortPage.GetCurrentShutter(), 0u);
    EXPECT_EQ(shortPage.GetLength(), 88u);
    shortPage.SetRequest(CModePageCameraBody2::kReportRanges);
    shortPage.SetAdjustValue(3);
    EXPECT_EQ(PageBytes(shortPage, 4, 4), "A0 00 00 00");
    EXPECT_EQ(PageBytes(shortPage, 56, 2), "4B 00");
}

TEST(LeicaBodyPage, ShutterAndApertureCodes) {
    struct Shutter {
        std::uint16_t numerator, denominator;
        int code;
    } shutters[] = {{1, 0, 254}, {1, 8000, 0}, {1, 4000, 10}, {1, 250, 50}, {1, 1, 130},
                    {44, 1, 180}, {45, 1, 254}, {0, 1, 0}};
    for (const Shutter& s : shutters)
        EXPECT_EQ(CModePageLeicaBody::ShutterCode(s.numerator, s.denominator), s.code) << s.numerator << "/" << s.denominator;

    struct Aperture {
        std::uint16_t tenths;
        int code;
    } apertures[] = {{0, 0}, {10, 0}, {11, 5}, {56, 50}, {80, 60}, {52, 50}, {986, 130}, {987, 135}, {65535, 135}};
    for (const Aperture& a : apertures)
        EXPECT_EQ(CModePageLeicaBody::ApertureCode(a.tenths), a.code) << a.tenths;

    BackRig rig("LEICA   ", "DIGITAL-MODUL-R ", "1");
    rig.hw.IdentifyBack(false);
    std::vector<std::uint8_t> image(18, 0);
    image[0] = kPageCameraBody;
    image[1] = 15;
    image[4] = 1;
    image[6] = 125; // 1/125 s
    image[12] = 0xE8;
    image[13] = 0x03; // 1000 -> 100.0
    rig.back->SetPage(kPageCameraBody, image);
    CModePageLeicaBody page;
    ASSERT_EQ(rig.hw.ReadModePage(page, kPageCameraBody), 0);
    EXPECT_EQ(page.GetShutterCode(), 60);
    EXPECT_FLOAT_EQ(page.GetLensValue(), 100.0f);
}

TEST(DisplayPages, TextFieldsAreBoundedAndZeroFilled) {
    CModePageDisplaySetup setup;
    for (std::size_t i = 11; i <= 31; ++i)
        PageByte(setup, i) = 'x';
    EXPECT_EQ(setup.GetName(), std::string(20, 'x')); // no terminator in the field
    setup.SetName("A name that is far too long");
    EXPECT_EQ(setup.GetName(), "A name that is far ");
    EXPECT_EQ(PageByte(setup, 30), 0);
    EXPECT_EQ(PageByte(setup, 31), 'x'); // the camera delay is not touched
    setup.SetPostDelay();
    EXPECT_EQ(setup.GetPostDelay(), 0x7FFF);
    setup.SetSound(true);
    PageByte(setup, 36) = 7;
    EXPECT_TRUE(setup.GetExposeFromBack());
    setup.ClearExposeFromBack();
    EXPECT_EQ(PageBytes(setup, 35, 2), "01 00");

    CModePageDisplaySetupCF cf;
    PageByte(cf, 131) = 'y';
    cf.SetMessage(true, "Shooting to ", std::string(40, 'z'));
    const SDisplayMessage message = cf.GetMessage();
    EXPECT_TRUE(message.hasText);
    EXPECT_EQ(message.line1, "Shooting to ");
    EXPECT_EQ(message.line2, std::string(28, 'z'));
    EXPECT_EQ(PageByte(cf, 131), 0);
    EXPECT_EQ(PageBytes(cf, 158, 4), "7A 7A 00 00");

    CModePageLeicaDisplay leica;
    leica.SetDisplayWord(8, 0xABCD);
    leica.SetDisplayWord(7, 0x1234);
    EXPECT_EQ(PageBytes(leica, 16, 5), "34 12 00 CD AB");
}

TEST(RelayPages, MessageDataAndDeliveredFields) {
    CModePageI2Crelay relay;
    auto data = relay.GetMessageData();
    ASSERT_EQ(data.size(), 32u);
    data[0] = 0x5A;
    data[31] = 0xA5;
    EXPECT_EQ(PageByte(relay, 16), 0x5A);
    EXPECT_EQ(PageByte(relay, 47), 0xA5);
    relay.SetRelayMode(9, false);
    EXPECT_EQ(relay.GetRelayMode(), 0);
    relay.SetRelayMode(9, true);
    EXPECT_EQ(relay.GetRelayMode(), 9);

    BackRig rig("TORVENMA", "Calvex K71      ", "v 142");
    rig.hw.IdentifyBack(false);
    std::vector<std::uint8_t> image(58, 0);
    image[0] = kPageI2Crelay;
    image[1] = 55;
    image[52] = 0x33;
    image[54] = 0x44;
    image[57] = 0x11;
    rig.back->SetPage(kPageI2Crelay, image);
    CModePageI2Crelay2 variable(false);
    ASSERT_EQ(rig.hw.ReadModePage(variable, kPageI2Crelay), 0);
    EXPECT_EQ(variable.GetReplyByte(3), 0x33);
    EXPECT_EQ(variable.GetExtendedValue(), 0x11000044u);
    EXPECT_EQ(variable.GetExtendedWord(), 0); // not delivered
    EXPECT_EQ(variable.GetMessageData().size(), 32u);

    image.resize(40);
    image[1] = 37;
    rig.back->SetPage(kPageI2Crelay, image);
    CModePageI2Crelay2 shortPage(false);
    ASSERT_EQ(rig.hw.ReadModePage(shortPage, kPageI2Crelay), 0);
    EXPECT_TRUE(shortPage.GetMessageData().empty());
}

TEST(ServicePages, DebugFeaturesWritesOneThePositionAndZero) {
    CModePageDebugFeatures page;
    PageByte(page, 24) = 0xEE;
    page.SetStoragePosition(0x00123456);
    EXPECT_EQ(PageBytes(page, 16, 12), "01 00 00 00 56 34 12 00 00 00 00 00");
    CModePageCalibration calibration;
    calibration.SetValue(1, 0x01020304);
    calibration.SetWord(3, 0xFFFF); // no such word
    EXPECT_EQ(PageBytes(calibration, 8, 10), "00 00 00 00 00 00 04 03 02 01");
}
