#include <gtest/gtest.h>

#include <string>

#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/SetupStream.h"

namespace {

void Customise(CImageCorrection& correction, CImageDescription& description) {
    correction.GetGradation(2)->AddPoint(100, 140);
    correction.m_mode = 5;
    correction.m_highlight[3] = 15000;
    correction.m_dotColor[8] = 200;
    correction.m_ev = 1.75;
    correction.m_lensCorrection = 2;
    correction.m_autoShadow = -3;
    correction.SetRGBProfile(CFileSpec(std::string("Wide Gamut"), 3, 77));
    description.m_cropRight = 10.16f;
    description.m_cropBottom = 5.08f;
    description.m_rotation = 270;
    description.m_iso = 400.0f;
    description.m_feederPosition = -2;
}

} // namespace

TEST(SetupStreamTest, CopiesBothRecordsThroughOneLengthPrefixedDocument) {
    CImageCorrection correction;
    CImageDescription description;
    Customise(correction, description);

    CStreamDirectMemory stream(nullptr, 1024);
    ::WriteLong(&stream, 0x12345678); // earlier content is written over from the start
    WriteSetupToStream(&stream, &correction, &description);

    // The stream starts with the document's byte count, then the document, which holds
    // the correction record before the description.
    stream.Seek(0);
    const std::int32_t length = ::ReadLong(&stream);
    ASSERT_GT(length, 0);
    ASSERT_LE(length + 4, stream.GetLength());
    const std::string text(reinterpret_cast<const char*>(stream.GetData()) + 4,
                           static_cast<std::size_t>(length));
    const auto correctionAt = text.find("<key>ImageCorrection</key>");
    const auto descriptionAt = text.find("<key>ImageDescription</key>");
    ASSERT_NE(correctionAt, std::string::npos);
    ASSERT_NE(descriptionAt, std::string::npos);
    EXPECT_LT(correctionAt, descriptionAt);
    EXPECT_EQ(text.rfind("</plist>"), text.size() - std::string("</plist>").size() - (text.back() == '\n'));

    CImageCorrection correctionCopy;
    CImageDescription descriptionCopy;
    ReadSetupFromStream(&stream, &correctionCopy, &descriptionCopy);
    EXPECT_TRUE(correctionCopy == correction);
    EXPECT_TRUE(descriptionCopy == description);
    EXPECT_EQ(correctionCopy.GetGradation(2)->GetPointCount(), 3);
    EXPECT_EQ(correctionCopy.GetRGBProfile().GetVRefNum(), 3);
}

TEST(SetupStreamTest, NullArgumentsAndDamagedStreamsChangeNothing) {
    CImageCorrection correction;
    CImageDescription description;
    Customise(correction, description);
    CStreamDirectMemory stream(nullptr, 64);
    WriteSetupToStream(&stream, nullptr, &description);
    WriteSetupToStream(&stream, &correction, nullptr);
    WriteSetupToStream(nullptr, &correction, &description);
    EXPECT_EQ(stream.GetPosition(), 0);

    // An empty stream and one whose length prefix promises more than it holds.
    CImageCorrection untouched;
    CImageDescription untouchedDescription;
    const CImageCorrection freshCorrection;
    const CImageDescription freshDescription;
    ReadSetupFromStream(&stream, &untouched, &untouchedDescription);
    ::WriteLong(&stream, 5000);
    stream.Write("<?xml", 5);
    EXPECT_NO_THROW(ReadSetupFromStream(&stream, &untouched, &untouchedDescription));
    EXPECT_TRUE(untouched == freshCorrection);
    EXPECT_TRUE(untouchedDescription == freshDescription);
    ReadSetupFromStream(&stream, nullptr, &untouchedDescription);
}

TEST(CorrectionPartTest, OnePartTravelsAlone) {
    CImageCorrection source;
    source.m_lensCorrection = 2;
    source.m_vignetteAmount = 55;
    source.m_dustLevel = 9;
    source.m_mode = 4;
    CKeyCoderPC coder(std::string(), true);
    EncodeCorrectionPart(&source, 7, &coder);
    EncodeCorrectionPart(&source, 17, &coder); // the dust part
    EncodeCorrectionPart(&source, 18, &coder); // no such part: nothing
    EncodeCorrectionPart(nullptr, 10, &coder);
    std::vector<std::string> expected = {"LensCorrection", "VignetteAmount", "NoiseFilterBias", "DustLevel",
                                         "ApplyDust"};
    EXPECT_EQ(coder.GetKeys(), expected);

    CImageCorrection target;
    DecodeCorrectionPart(&target, 7, &coder);
    EXPECT_EQ(target.m_lensCorrection, 2);
    EXPECT_EQ(target.m_vignetteAmount, 55);
    EXPECT_EQ(target.m_dustLevel, 50); // part 5 not read yet
    EXPECT_EQ(target.m_mode, 0);
    DecodeCorrectionPart(&target, 16, &coder);
    EXPECT_EQ(target.m_dustLevel, 9);
    DecodeCorrectionPart(&target, 5, nullptr);
}
