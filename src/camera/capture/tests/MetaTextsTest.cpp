#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "camera/capture/MenuHelper.h"
#include "camera/capture/MetaCollection.h"
#include "camera/capture/MetaTexts.h"
#include "core/StreamDirectMemory.h"
#include "devices/BackModelName.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/SourceInfo.h"
#include "scanner/ScannerModels.h"

namespace {

constexpr std::uint32_t Rational(std::uint32_t numerator, std::uint32_t denominator) {
    return numerator << 16 | denominator;
}

TEST(MetaTexts, ShutterAndApertureWithEmptyMenus) {
    const CRationalMenuHelper empty;
    struct Case {
        std::uint32_t value;
        const char* text;
    };
    for (const Case& c : {Case{Rational(1, 125), "1/125"}, Case{Rational(2, 1), "2"}, Case{Rational(1, 2), "0.5"},
                          Case{Rational(1, 8000), "1/8000"}, Case{Rational(1, 3), "1/3"}, Case{Rational(10, 1), "10"},
                          Case{Rational(1, 60), "1/60"}})
        EXPECT_EQ(ShutterText(c.value, empty), c.text) << c.value;
    for (const Case& c : {Case{Rational(8, 1), "8.0"}, Case{Rational(11, 1), "11"}, Case{Rational(36, 10), "3.4"},
                          Case{Rational(57, 10), "5.6"}, Case{Rational(13, 1), "12"}, Case{Rational(28, 10), "2.8"}})
        EXPECT_EQ(ApertureText(c.value, empty), c.text) << c.value;
}

TEST(MetaTexts, FilledMenusGiveTheNearestCaption) {
    CRationalMenuHelper menu;
    menu.AddItem("f/5.6", Rational(56, 10));
    menu.AddItem("f/8", Rational(8, 1));
    EXPECT_EQ(ApertureText(Rational(7, 1), menu), "f/8");
    EXPECT_EQ(ShutterText(Rational(5, 1), menu), "f/5.6");
    // The process-wide menus are built once and hold items.
    EXPECT_FALSE(ApertureText(Rational(8, 1)).empty());
    EXPECT_EQ(ShutterText(Rational(1, 125)), ShutterText(Rational(1, 125)));
}

TEST(MetaTexts, CodeTables) {
    struct Case {
        int code;
        const char* metering;
        const char* program;
        const char* focus;
    };
    for (const Case& c : {Case{0, "", "", "MF"}, Case{3, "Spot", "Aperture", ""}, Case{254, "CentreSpot", "", ""},
                          Case{9, "", "Program Var.", ""}, Case{2, "Centre", "Program", "AF"}}) {
        EXPECT_EQ(MeteringModeText(c.code), c.metering) << c.code;
        EXPECT_EQ(ExposureProgramText(c.code), c.program) << c.code;
        EXPECT_EQ(FocusModeText(c.code), c.focus) << c.code;
    }
    const std::uint8_t identification[16] = {0, 0, 1, 0x10};
    EXPECT_EQ(LensNameText(identification, Rational(80, 1)), ""); // no names in this build
    const std::string names[2] = {"Prime 80", "Zoom 55-110"};
    SetLensNames(names, 2);
    EXPECT_EQ(LensNameText(identification, Rational(80, 1)), "Zoom 55-110@80");
    const std::uint8_t none[16] = {0, 0, 1, 0x11};
    EXPECT_EQ(LensNameText(none, Rational(80, 1)), "");
    SetLensNames(nullptr, 0);
}

// A camera capture record of the second form.
CSourceInfo Capture(int model, int meteringByte, std::int8_t compensation) {
    CSourceInfo source;
    source.SetKind(1);
    source.CreateCaptureInfo();
    CRawCaptureInfo* capture = source.GetCaptureInfo();
    capture->m_cameraBlockKind = 2;
    capture->m_modelCode = static_cast<std::uint8_t>(model);
    capture->m_ccdType = 8;
    capture->m_cameraBlock[9] = static_cast<std::uint8_t>(meteringByte);
    capture->m_cameraBlock[12] = static_cast<std::uint8_t>(compensation);
    capture->m_cameraBlock[13] = 127;
    capture->m_cameraBlock[15] = 0xFF; // exposure value missing (511)
    capture->m_cameraBlock[16] = 0x01;
    return source;
}

TEST(MetaCollectionTexts, CaptureTexts) {
    // Half a stop more on spot metering.
    const CSourceInfo spot = Capture(21, 3, 6);
    const CMetaCollection texts(&spot, 7216, 5412);
    EXPECT_EQ(texts.m_Metering, "Spot +0.5 EV");
    EXPECT_EQ(texts.m_Compensation, "+0.5 EV");
    EXPECT_EQ(texts.m_Size, "7216x5412");
    EXPECT_EQ(texts.m_ExposureValue, "");
    // Back model 21 carries no body name; another model does.
    EXPECT_EQ(texts.m_Camera, GetBackModelName(21, 8));
    const CSourceInfo other = Capture(12, 3, 0);
    const CMetaCollection withBody(&other, 10, 10);
    EXPECT_EQ(withBody.m_Camera, GetBackModelName(12, 8) + " - " + GetCameraBodyName(0));
    EXPECT_EQ(withBody.m_Metering, "Spot"); // no compensation: the metering text alone
}

TEST(MetaCollectionTexts, ExposureFactsAndTheirAbsence) {
    struct Case {
        const char* name;
        std::uint32_t time;
        std::uint8_t shutterIndex;
        std::uint32_t fNumber;
        std::uint8_t apertureIndex;
        int storedValue; // twelfths of a stop, 511 missing
        double iso;
        bool shutter;
        bool aperture;
        const char* exposureValue;
    } cases[] = {
        // 12 twelfths = EV 1; sensitivity 100 halves three times to 12.5: EV 4.
        {"recorded", Rational(1, 125), 0, Rational(8, 1), 0, 12, 100.0, true, true, "EV: 4.0"},
        // 18 twelfths = 1.5; 13 is not above 13: nothing added.
        {"low sensitivity", Rational(1, 125), 0, Rational(8, 1), 0, 18, 13.0, true, true, "EV: 1.5"},
        // No rationals: the texts stay empty, also beside codes of the tables (a tethered
        // shot without body settings holds both codes as 0).
        {"missing", 0, 200, 0, 200, 511, 100.0, false, false, ""},
        {"codes only", 0, 0, 0, 0, 511, 100.0, false, false, ""},
    };
    for (const Case& c : cases) {
        CSourceInfo source = Capture(12, 3, 0);
        CRawCaptureInfo* capture = source.GetCaptureInfo();
        capture->m_exposureTime = c.time;
        capture->m_shutterIndex = c.shutterIndex;
        capture->m_aperture = c.fNumber;
        capture->m_apertureIndex = c.apertureIndex;
        capture->m_iso = c.iso;
        capture->m_cameraBlock[15] = static_cast<std::uint8_t>(c.storedValue & 0xFF);
        capture->m_cameraBlock[16] = static_cast<std::uint8_t>(c.storedValue >> 8);
        const CMetaCollection texts(&source, 10, 10);
        EXPECT_EQ(texts.m_Shutter.empty(), !c.shutter) << c.name << " " << texts.m_Shutter;
        if (c.shutter)
            EXPECT_EQ(texts.m_Shutter, ShutterText(c.time)) << c.name;
        EXPECT_EQ(texts.m_Aperture.empty(), !c.aperture) << c.name << " " << texts.m_Aperture;
        EXPECT_EQ(texts.m_ExposureValue, c.exposureValue) << c.name;
    }
}

// A card shot with the camera body's exposure report: the raw file's capture record stores
// the report in its 18-byte form, and the texts of the record read back from the file show
// what the body reported.
TEST(MetaCollectionTexts, BodyReportOfACardShotReadBackFromTheRawFile) {
    CK40_ImageData card;
    card.m_iso = 50;
    card.m_body.m_kind = 1;
    card.m_body.m_status = 0x82;               // focus mode 2
    card.m_body.m_flags = 0x80 | 2 << 3 | 3;   // flash fired, program code 2, spot metering
    card.m_body.m_value = 24;                  // 2 stops
    card.m_body.m_selectable = {127, 6};       // no compensation; +0.5 EV with flash
    CSourceInfo source(card);
    source.SetKind(1);
    CStreamDirectMemory file(nullptr, 4096);
    source.WriteToStream(&file);
    file.Seek(0);
    CSourceInfo stored;
    ASSERT_TRUE(stored.ReadFromStream(&file));
    const CRawCaptureInfo* capture = stored.GetCaptureInfo();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->m_cameraBlockKind, 1);
    EXPECT_EQ(capture->m_cameraBlockLength, 18);
    const CMetaCollection texts(&stored, 10, 10);
    EXPECT_EQ(texts.m_FocusMode, "AF");
    EXPECT_EQ(texts.m_Program, "Shutter");
    EXPECT_EQ(texts.m_Metering, "Spot +0.5 EV");
    EXPECT_EQ(texts.m_Flash, "Flash");
    EXPECT_EQ(texts.m_ExposureValue, "EV: 4.0"); // 2 + one stop for each halving of 50 above 13

    // A report that is not valid leaves the capture record without a block and the texts empty.
    CK40_ImageData plain;
    plain.m_body.m_kind = 0;
    plain.m_body.m_flags = 0xFF;
    CSourceInfo none(plain);
    none.SetKind(1);
    EXPECT_EQ(none.GetCaptureInfo()->m_cameraBlockKind, 0);
    const CMetaCollection empty(&none, 10, 10);
    EXPECT_EQ(empty.m_Program, "");
    EXPECT_EQ(empty.m_Flash, "");
}

TEST(MetaCollectionTexts, ScanTexts) {
    CSourceInfo scan;
    scan.SetKind(0);
    scan.SetDeviceModel(3);
    scan.SetResolution(4000);
    const CMetaCollection texts(&scan, 100, 50);
    EXPECT_EQ(texts.m_Camera, GetScannerModelName(3));
    EXPECT_FALSE(texts.m_Camera.empty());
    EXPECT_EQ(texts.m_Shutter, "");
    EXPECT_EQ(texts.m_Aperture, "");
    EXPECT_EQ(texts.m_Lens, "");
    EXPECT_EQ(texts.m_ScanNumber, "4000");
}

} // namespace
