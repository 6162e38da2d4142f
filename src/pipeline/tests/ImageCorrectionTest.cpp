#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeKeyCoder.h"
#include "core/StreamDirectMemory.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/PointCurve.h"
#include "settings/TaggedStreamable.h"

namespace {

// A reader of the binary form written from the byte table, independent of the record.
struct ByteReader {
    const std::vector<std::uint8_t>& bytes;
    std::size_t at = 0;
    int U8() { return bytes.at(at++); }
    int S16() {
        const int v = bytes.at(at) << 8 | bytes.at(at + 1);
        at += 2;
        return static_cast<std::int16_t>(v);
    }
    std::int32_t S32() {
        const std::uint32_t v = std::uint32_t(bytes.at(at)) << 24 | std::uint32_t(bytes.at(at + 1)) << 16 |
                                std::uint32_t(bytes.at(at + 2)) << 8 | bytes.at(at + 3);
        at += 4;
        return static_cast<std::int32_t>(v);
    }
    std::string Name() {
        std::string s;
        while (int c = U8())
            s.push_back(static_cast<char>(c));
        return s;
    }
};

struct DecodedCorrection {
    int version = 0;
    std::vector<std::vector<int>> curvePoints; // x, y pairs
    int contrast = 0, brightness = 0;
    std::uint32_t gammaBits = 0;
    int shadow[4], gray[4], highlight[4];
    int colorCorr0 = 0, colorCorr35 = 0;
    int applyCC = 0, usmAmount = 0, usmDarkLimit = 0, usmRadius = 0;
    int endDot[2][4], endMode[2];
    int convert = 0;
    std::string inputName, rgbName, cmykName, grayName;
    int softProof = 0, filmType = 0, applyUSM = 0, mode = 0, saturation = 0, threshold = 0;
    int noiseLimit = 0, colFactor[3], enhancedShadow = 0, embedProfile = 0;
    int vRef[3];
    std::int32_t parID[3];
    int lightness = 0, sliders[6], extra[3], extraFlag = 0, applyDust = 0, dustLevel = 0;
    int grayVRef = 0;
    std::int32_t grayParID = 0;
    // Offsets where fields of later versions begin, to cut older forms.
    std::size_t endOfVersion[12] = {};
};

DecodedCorrection Decode(const std::vector<std::uint8_t>& bytes) {
    ByteReader r{bytes};
    DecodedCorrection d;
    d.version = r.U8();
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(r.S16(), 3); // class tag
        EXPECT_EQ(r.U8(), 1);  // curve version
        const int count = r.S16();
        std::vector<int> points;
        for (int i = 0; i < count; ++i) {
            points.push_back(r.U8());
            points.push_back(r.U8());
            r.S32(); // DY
        }
        r.S16(); // selected
        d.curvePoints.push_back(points);
    }
    d.contrast = static_cast<std::int8_t>(r.U8());
    d.brightness = static_cast<std::int8_t>(r.U8());
    d.gammaBits = static_cast<std::uint32_t>(r.S32());
    for (int i = 0; i < 4; ++i) {
        d.shadow[i] = r.U8();
        d.gray[i] = r.U8();
        d.highlight[i] = r.U8();
    }
    for (int i = 0; i < 36; ++i) {
        const int v = r.S16();
        if (i == 0)
            d.colorCorr0 = v;
        if (i == 35)
            d.colorCorr35 = v;
    }
    d.applyCC = r.U8();
    d.usmAmount = r.S16();
    d.usmDarkLimit = r.S16();
    d.usmRadius = r.S16();
    r.at += 4; // auto shadow/highlight, remove cast
    for (int end = 0; end < 2; ++end) {
        for (int i = 0; i < 4; ++i)
            d.endDot[end][i] = r.U8();
        d.endMode[end] = r.U8();
    }
    d.convert = r.U8();
    d.inputName = r.Name();
    d.rgbName = r.Name();
    d.softProof = r.U8();
    d.filmType = r.U8();
    d.applyUSM = r.U8();
    d.endOfVersion[1] = r.at;
    d.mode = r.U8();
    d.saturation = r.S16();
    d.threshold = r.S16();
    d.endOfVersion[2] = r.at;
    d.noiseLimit = r.U8();
    for (int& f : d.colFactor)
        f = r.S16();
    d.endOfVersion[3] = r.at;
    d.enhancedShadow = r.U8();
    d.endOfVersion[4] = r.at;
    d.embedProfile = r.U8();
    for (int i = 0; i < 3; ++i) {
        d.vRef[i] = r.S16();
        d.parID[i] = r.S32();
    }
    d.cmykName = r.Name();
    d.endOfVersion[5] = r.at;
    d.lightness = r.S16();
    d.endOfVersion[6] = r.at;
    for (int& s : d.sliders)
        s = static_cast<std::int8_t>(r.U8());
    d.endOfVersion[7] = r.at;
    for (int& e : d.extra)
        e = r.S16();
    d.endOfVersion[8] = r.at;
    d.extraFlag = r.U8();
    d.endOfVersion[9] = r.at;
    d.applyDust = r.U8();
    d.dustLevel = r.S16();
    d.endOfVersion[10] = r.at;
    d.grayName = r.Name();
    d.grayVRef = r.S16();
    d.grayParID = r.S32();
    d.endOfVersion[11] = r.at;
    EXPECT_EQ(r.at, bytes.size());
    return d;
}

std::vector<std::uint8_t> Write(CImageCorrection& record) {
    CStreamDirectMemory stream(nullptr, 256);
    stream.SetBigEndian(true);
    record.WriteToStream(&stream);
    return std::vector<std::uint8_t>(stream.GetData(), stream.GetData() + stream.GetPosition());
}

bool Read(CImageCorrection& record, std::vector<std::uint8_t> bytes) {
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    stream.SetBigEndian(true);
    return record.ReadFromStream(&stream);
}

// An older form: the version-11 bytes cut after the fields of `version`.
std::vector<std::uint8_t> OlderForm(CImageCorrection& record, int version) {
    std::vector<std::uint8_t> bytes = Write(record);
    bytes.resize(Decode(bytes).endOfVersion[version]);
    bytes[0] = static_cast<std::uint8_t>(version);
    return bytes;
}

} // namespace

TEST(ImageCorrectionTest, DefaultsFollowTheSourceKind) {
    CImageCorrection record;
    EXPECT_EQ(record.GetSourceKind(), 1);
    EXPECT_EQ(record.m_shadow[0], 0);
    EXPECT_EQ(record.m_gamma, 2.2f);
    EXPECT_EQ(record.m_highlight[3], 16383);
    EXPECT_EQ(record.m_gray[2], 128);
    EXPECT_EQ(record.m_dotColor[6], 0);
    EXPECT_EQ(record.m_dotColor[7], 255);
    EXPECT_EQ(record.m_ev, 1.0);
    EXPECT_EQ(record.m_lensCorrection, 7);
    EXPECT_EQ(record.m_vignetteAmount, 100);
    EXPECT_EQ(record.m_filmCurve, 4);
    EXPECT_EQ(record.GetInputProfile().GetName(), ".dp:");
    EXPECT_EQ(record.GetCMYKProfile().GetName(), ".dfC:");
    EXPECT_EQ(record.GetGrayProfile().GetName(), ".dfG:");
    EXPECT_EQ(record.m_luminanceScratch.size(), 8200u);
    EXPECT_FALSE(record.GetGradation(3)->IsSubtractive());
    EXPECT_TRUE(record.GetGradation(4)->IsSubtractive());

    record.SetSourceKind(CImageCorrection::kSourceImageFile);
    record.m_ev = 3.0;
    record.m_usmAmount = 77;
    record.SetDefaults();
    EXPECT_EQ(record.m_shadow[1], 1024);
    EXPECT_EQ(record.m_gamma, 2.0f);
    EXPECT_EQ(record.m_usmAmount, 0);
    EXPECT_EQ(record.m_ev, 3.0); // not a default of SetDefaults

    CImageCorrection copy(record);
    EXPECT_TRUE(copy == record);
    copy.GetGradation(2)->AddPoint(9, 9);
    EXPECT_FALSE(copy == record);
    EXPECT_EQ(record.GetGradation(2)->GetPointCount(), 2); // the copy owns its curves
}

TEST(ImageCorrectionTest, BinaryFormMatchesTheByteTable) {
    CImageCorrection record;
    record.SetSourceKind(CImageCorrection::kSourceImageFile);
    record.SetDefaults();
    record.GetGradation(1)->AddPoint(100, 120);
    record.m_contrast = -5;
    record.m_gray[0] = 300; // only the low byte is stored
    record.m_colorCorr[35] = -1234;
    record.m_dotColor[8] = 17;
    record.m_endPoints[1] = 2;
    record.m_mode = 4;
    record.m_threshold = 200;
    record.m_usmColFactor[2] = 90;
    record.m_lightness = -40;
    record.m_sliderBytes[4] = -3;
    record.m_applyDust = 1;
    record.m_dustLevel = 70;
    CFileSpec rgb("sRGB.icc", -2, 4711);
    ASSERT_TRUE(record.SetRGBProfile(rgb));

    const std::vector<std::uint8_t> bytes = Write(record);
    const DecodedCorrection d = Decode(bytes);
    EXPECT_EQ(d.version, 11);
    EXPECT_EQ(d.curvePoints[1], (std::vector<int>{0, 0, 100, 120, 255, 255}));
    EXPECT_EQ(d.contrast, -5);
    EXPECT_EQ(d.gammaBits, 0x40000000u); // 2.0f
    EXPECT_EQ(d.shadow[0], 1024 >> 6);
    EXPECT_EQ(d.gray[0], 300 & 0xFF);
    EXPECT_EQ(d.highlight[3], 255);
    EXPECT_EQ(d.colorCorr35, -1234);
    EXPECT_EQ(d.usmRadius, 10);
    EXPECT_EQ(d.endDot[0][0], 0); // the zero byte of each end
    EXPECT_EQ(d.endDot[1][0], 0);
    EXPECT_EQ(d.endDot[1][2], 17);
    EXPECT_EQ(d.endMode[0], 1);
    EXPECT_EQ(d.endMode[1], 2);
    EXPECT_EQ(d.inputName, ".dp:");
    EXPECT_EQ(d.rgbName, "sRGB.icc");
    EXPECT_EQ(d.mode, 4);
    EXPECT_EQ(d.threshold, 200);
    EXPECT_EQ(d.colFactor[2], 90);
    EXPECT_EQ(d.vRef[1], -2);
    EXPECT_EQ(d.parID[1], 4711);
    EXPECT_EQ(d.cmykName, ".dfC:");
    EXPECT_EQ(d.lightness, -40);
    EXPECT_EQ(d.sliders[4], -3);
    EXPECT_EQ(d.extra[1], 50);
    EXPECT_EQ(d.extraFlag, 1);
    EXPECT_EQ(d.dustLevel, 70);
    EXPECT_EQ(d.grayName, ".dfG:");

    CImageCorrection back;
    ASSERT_TRUE(Read(back, bytes));
    EXPECT_EQ(back.GetStoredVersion(), 11);
    EXPECT_EQ(back.m_highlight[0], 16320); // 14-bit values keep their top 8 bits
    EXPECT_EQ(back.m_shadow[0], 1024);
    EXPECT_EQ(back.m_gray[0], 300 & 0xFF);
    EXPECT_EQ(back.GetRGBProfile().GetParID(), 4711);
    back.m_gray[0] = 300;
    std::fill(std::begin(back.m_highlight), std::end(back.m_highlight), 16383);
    EXPECT_TRUE(back == record);
}

TEST(ImageCorrectionTest, ReadsOlderVersions) {
    CImageCorrection source;
    source.m_mode = 4;
    source.m_convert = 0;
    source.m_lightness = 12;
    source.m_applyDust = 1;
    source.m_dustLevel = 9;
    source.m_embedProfile = 1;
    CFileSpec rgb("rgb.icc", 3, 8);
    source.SetRGBProfile(rgb);
    source.SetCMYKProfile(CFileSpec("cmyk.icc"));

    CImageCorrection v4;
    v4.m_lightness = 5;
    ASSERT_TRUE(Read(v4, OlderForm(source, 4)));
    EXPECT_EQ(v4.m_embedProfile, 0);
    EXPECT_EQ(v4.m_convert, 1); // because the mode is CMYK
    EXPECT_EQ(v4.m_lightness, 0);
    EXPECT_EQ(v4.m_applyDust, 0);
    EXPECT_EQ(v4.m_dustLevel, 50);
    EXPECT_EQ(v4.GetGrayProfile().GetName(), "");
    EXPECT_EQ(v4.GetGrayProfile().GetVRefNum(), 0);
    EXPECT_EQ(v4.GetCMYKProfile().GetName(), "rgb.icc"); // the RGB profile stands in
    EXPECT_EQ(v4.m_extraFlag, 1);

    source.m_mode = 1;
    CImageCorrection v4rgb;
    ASSERT_TRUE(Read(v4rgb, OlderForm(source, 4)));
    EXPECT_EQ(v4rgb.m_convert, 0);

    CImageCorrection v1;
    v1.m_mode = 2;
    v1.m_saturation = 33;
    v1.m_threshold = 99;
    v1.m_enhancedShadow = 0;
    v1.m_usmRadius = 40;
    ASSERT_TRUE(Read(v1, OlderForm(source, 1)));
    EXPECT_EQ(v1.GetStoredVersion(), 1);
    EXPECT_EQ(v1.m_mode, 2);
    EXPECT_EQ(v1.m_saturation, 33);
    EXPECT_EQ(v1.m_threshold, 99);
    EXPECT_EQ(v1.m_enhancedShadow, 1);
    EXPECT_EQ(v1.m_usmRadius, 10);

    // A newer version reads as version 11.
    std::vector<std::uint8_t> newer = Write(source);
    newer[0] = 12;
    CImageCorrection fromNewer;
    ASSERT_TRUE(Read(fromNewer, newer));
    EXPECT_EQ(fromNewer.GetStoredVersion(), 12);
    EXPECT_EQ(fromNewer.m_dustLevel, 9);
}

TEST(ImageCorrectionTest, ProfileNames) {
    CImageCorrection source;
    source.SetInputProfile(CFileSpec("SinDral Input"));
    CImageCorrection back;
    ASSERT_TRUE(Read(back, Write(source)));
    EXPECT_EQ(back.GetInputProfile().GetName(), "Sindral Input");
    source.SetInputProfile(CFileSpec("SinDral Input 2"));
    ASSERT_TRUE(Read(back, Write(source)));
    EXPECT_EQ(back.GetInputProfile().GetName(), "SinDral Input 2");

    // Names longer than the binary field are refused by the setters ...
    CFileSpec longName(std::string(256, 'n'));
    ASSERT_EQ(longName.GetName().size(), 256u);
    EXPECT_FALSE(back.SetRGBProfile(longName));
    EXPECT_TRUE(back.SetRGBProfile(CFileSpec(std::string(255, 'n'))));
    EXPECT_EQ(Read(back, Write(back)), true);
    EXPECT_EQ(back.GetRGBProfile().GetName().size(), 255u);

    // ... and by the keyed form, which keeps the profile it had.
    CImageCorrection keyed;
    CFakeKeyCoder coder;
    keyed.Encode(&coder);
    CFakeKeyCoder* gray = coder.Child("GrayProfile");
    ASSERT_NE(gray, nullptr);
    gray->Find("Name")->text = std::string(255, 'g'); // one more than the grey field holds
    coder.Child("RGBProfile")->Find("Name")->text = "AdobeRGB";
    keyed.Decode(&coder);
    EXPECT_EQ(keyed.GetGrayProfile().GetName(), ".dfG:");
    EXPECT_EQ(keyed.GetRGBProfile().GetName(), "AdobeRGB");
}

TEST(ImageCorrectionTest, DamagedBinaryFormsAreRefused) {
    CImageCorrection source;
    source.m_contrast = 9;
    const std::vector<std::uint8_t> good = Write(source);

    // A curve that declares eleven points.
    std::vector<std::uint8_t> tooManyPoints = good;
    tooManyPoints[4] = 0;
    tooManyPoints[5] = 11;
    // An input profile name with no zero byte within 256 bytes.
    std::vector<std::uint8_t> longName(good.begin(),
                                       good.begin() + static_cast<long>(Decode(good).endOfVersion[1]));
    const std::size_t nameStart = longName.size() - 3 - 5 - 6; // softproof.., rgb ".dfR:\0", ".dp:\0"
    longName.resize(nameStart);
    longName.insert(longName.end(), 300, 'x');

    for (const auto& bytes : {tooManyPoints, longName}) {
        CImageCorrection target;
        target.m_contrast = -1;
        EXPECT_FALSE(Read(target, bytes));
        EXPECT_EQ(target.m_contrast, -1); // unchanged
        EXPECT_EQ(target.GetStoredVersion(), 0);
    }
}

TEST(ImageCorrectionTest, KeyedFormOrder) {
    CImageCorrection record;
    CFakeKeyCoder coder;
    record.Encode(&coder);
    const std::vector<std::string> expected = {"streamableVersion",
                                               "Contrast",
                                               "Brightness",
                                               "Gamma",
                                               "Lightness",
                                               "ApplySliders",
                                               "Gradations",
                                               "Threshold",
                                               "ApplyCurves",
                                               "FilmCurve",
                                               "Shadow",
                                               "Gray",
                                               "Highlight",
                                               "DotColor",
                                               "EndPoints",
                                               "ApplyHistogram",
                                               "Gamma",
                                               "ColorCorr",
                                               "Saturation",
                                               "GradationSliders",
                                               "ApplyCC",
                                               "ColorModel",
                                               "USMAmount",
                                               "USMDarkLimit",
                                               "USMRadius",
                                               "USMNoiseLimit",
                                               "USMColFactor",
                                               "ApplyUSM",
                                               "NoiseFilterBias",
                                               "DustLevel",
                                               "ApplyDust",
                                               "ColorNoiseRadius",
                                               "ApplyCNFilter",
                                               "EnhancedShadow",
                                               "ColorTemperature",
                                               "Tint",
                                               "EV",
                                               "Convert",
                                               "SoftProof",
                                               "EmbedProfile",
                                               "InputProfile",
                                               "RGBProfile",
                                               "CMYKProfile",
                                               "GrayProfile",
                                               "Mode",
                                               "FilmType",
                                               "LensCorrection",
                                               "VignetteAmount",
                                               "AutoShadow",
                                               "AutoHighlight",
                                               "RemoveCastShadow",
                                               "RemoveCastHighlight"};
    EXPECT_EQ(coder.KeyOrder(), expected);
    EXPECT_EQ(coder.Find("streamableVersion")->longValue, 11);
    EXPECT_EQ(coder.Find("DotColor")->longs.size(), 14u);
    EXPECT_EQ(coder.Find("GradationSliders")->longs.size(), 3u);
    EXPECT_EQ(coder.Find("Gradations")->objects.size(), 7u);
    EXPECT_EQ(coder.Find("Tint")->kind, CFakeKeyCoder::eDouble);

    record.m_colorCorr[5] = -7;
    record.m_dotColor[13] = 200;
    record.GetGradation(6)->AddPoint(10, 20);
    record.m_colorTemperature = 5000;
    record.m_ev = 0.5;
    CFakeKeyCoder again;
    record.Encode(&again);
    CImageCorrection back;
    back.Decode(&again);
    EXPECT_EQ(back.GetStoredVersion(), 11);
    EXPECT_TRUE(back == record);
}

TEST(ImageCorrectionTest, MissingKeysTakeTheirDefaults) {
    CImageCorrection record;
    record.m_endPoints[0] = 2;
    record.m_applyHistogram = 0;
    record.m_applyCC = 0;
    record.m_applyUSM = 0;
    record.m_applyDust = 0;
    record.m_applyCNFilter = 0;
    record.m_lensCorrection = 1;
    record.m_vignetteAmount = 5;
    record.m_filmCurve = 1;
    record.m_ev = 2.0;
    record.m_shadow[2] = 333;
    CFakeKeyCoder coder;
    record.Encode(&coder);
    for (const char* key : {"EndPoints", "ApplyHistogram", "ApplyCC", "ApplyUSM", "ApplyDust",
                            "ApplyCNFilter", "LensCorrection", "VignetteAmount", "FilmCurve", "EV", "Shadow"})
        coder.Remove(key);
    CImageCorrection back(record);
    back.Decode(&coder);
    EXPECT_EQ(back.m_endPoints[0], 1);
    EXPECT_EQ(back.m_endPoints[1], 1);
    EXPECT_EQ(back.m_applyHistogram, 1);
    EXPECT_EQ(back.m_applyCC, 1);
    EXPECT_EQ(back.m_applyUSM, 1);
    EXPECT_EQ(back.m_applyDust, 1);
    EXPECT_EQ(back.m_applyCNFilter, 1);
    EXPECT_EQ(back.m_lensCorrection, 7);
    EXPECT_EQ(back.m_vignetteAmount, 100);
    EXPECT_EQ(back.m_filmCurve, 4);
    EXPECT_EQ(back.m_ev, 1.0);
    EXPECT_EQ(back.m_shadow[2], 333); // arrays keep their values

    CFakeKeyCoder zeroEV;
    zeroEV.WriteDouble("EV", 0.0);
    back.m_ev = 4.0;
    back.ReadKeyGroup(9, &zeroEV);
    EXPECT_EQ(back.m_ev, 1.0);

    // A short array copies what is there; the rest keeps its values; values are cut to width.
    CFakeKeyCoder shortArray;
    const long gray[] = {0x10081};
    shortArray.WriteLongArray("Gray", gray, 1);
    back.m_gray[1] = 99;
    back.ReadKeyGroup(2, &shortArray);
    EXPECT_EQ(back.m_gray[0], 0x81);
    EXPECT_EQ(back.m_gray[1], 99);
}

TEST(ImageCorrectionTest, KeyGroups) {
    CImageCorrection record;
    record.m_noiseFilterBias = -4;
    record.m_dustLevel = 60;
    for (int group : {5, 16, 17}) {
        CFakeKeyCoder coder;
        record.WriteKeyGroup(group, &coder);
        EXPECT_EQ(coder.KeyOrder(), (std::vector<std::string>{"NoiseFilterBias", "DustLevel", "ApplyDust"}));
        CImageCorrection back;
        back.ReadKeyGroup(group, &coder);
        EXPECT_EQ(back.m_noiseFilterBias, -4);
        EXPECT_EQ(back.m_dustLevel, 60);
    }
    CFakeKeyCoder whole;
    record.Encode(&whole);
    for (int group : {13, 14, 15}) {
        CFakeKeyCoder coder;
        record.WriteKeyGroup(group, &coder);
        EXPECT_TRUE(coder.m_entries.empty());
        CImageCorrection back;
        back.ReadKeyGroup(group, &whole);
        EXPECT_EQ(back.m_noiseFilterBias, 0);
    }
    CImageCorrection other;
    other.ReadKeyGroup(42, &whole); // any number outside 0..15 reads group 5
    EXPECT_EQ(other.m_dustLevel, 60);
    CFakeKeyCoder none;
    record.WriteKeyGroup(42, &none);
    EXPECT_TRUE(none.m_entries.empty());
}

TEST(TaggedStreamableTest, CreatesTheTaggedClasses) {
    CStreamDirectMemory stream(nullptr, 1024);
    stream.SetBigEndian(true);
    CImageDescription description;
    description.m_resolution = 600;
    CImageCorrection correction;
    correction.m_contrast = 12;
    CPointCurve curve;
    curve.AddPoint(50, 60);
    WriteTaggedStreamable(&stream, &description);
    WriteTaggedStreamable(&stream, &correction);
    WriteTaggedStreamable(&stream, &curve);
    const std::uint8_t other[] = {0x00, 0x04, 0x01};
    stream.Write(other, 3);
    stream.Seek(0);

    std::unique_ptr<CStreamable> first(ReadTaggedStreamable(&stream));
    auto* readDescription = dynamic_cast<CImageDescription*>(first.get());
    ASSERT_NE(readDescription, nullptr);
    EXPECT_EQ(readDescription->m_resolution, 600);
    std::unique_ptr<CStreamable> second(ReadTaggedStreamable(&stream));
    auto* readCorrection = dynamic_cast<CImageCorrection*>(second.get());
    ASSERT_NE(readCorrection, nullptr);
    EXPECT_EQ(readCorrection->m_contrast, 12);
    std::unique_ptr<CStreamable> third(ReadTaggedStreamable(&stream));
    auto* readCurve = dynamic_cast<CPointCurve*>(third.get());
    ASSERT_NE(readCurve, nullptr);
    EXPECT_EQ(readCurve->GetPointCount(), 3);

    const int before = stream.GetPosition();
    EXPECT_EQ(ReadTaggedStreamable(&stream), nullptr);
    EXPECT_EQ(stream.GetPosition(), before + 2); // only the tag

    // A damaged object gives none.
    std::uint8_t damaged[] = {0x00, 0x03, 0x01, 0x00, 0x0B};
    CStreamDirectMemory bad(damaged, sizeof damaged);
    bad.SetBigEndian(true);
    EXPECT_EQ(ReadTaggedStreamable(&bad), nullptr);
}
