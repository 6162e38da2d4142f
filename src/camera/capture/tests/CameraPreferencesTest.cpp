#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/CameraPixelCorrection.h"
#include "core/AppState.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "kernels/VectorMethods.h"
#include "settings/CameraPreferences.h"

namespace {

std::vector<std::uint8_t> Write(CCameraPreferences& prefs) {
    CStreamDirectMemory stream(nullptr, 4096);
    stream.SetBigEndian(true);
    prefs.WriteToStream(&stream);
    return std::vector<std::uint8_t>(stream.GetData(), stream.GetData() + stream.GetPosition());
}

void Read(CCameraPreferences& prefs, std::vector<std::uint8_t> bytes) {
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    stream.SetBigEndian(true);
    prefs.ReadFromStream(&stream);
}

// Head: version, int 1, 3 + 9 floats, gamma low, 9 + 3 floats, 4 bytes, 2 floats, 6 ints,
// 5 bytes.
constexpr std::size_t kHeadSize = 1 + 4 + 12 * 4 + 4 + 12 * 4 + 4 + 8 + 24 + 5;
// Tail: int, 8 bytes, 2 ints.
constexpr std::size_t kTailSize = 4 + 8 + 8;

} // namespace

TEST(CameraPreferences, DefaultsAndSquareRootTable) {
    CCameraPreferences prefs;
    EXPECT_EQ(prefs.GetClassTag(), 9);
    EXPECT_EQ(prefs.fDemosaicThreshold, 40);
    EXPECT_EQ(prefs.fBadColumnMethod, 5);
    EXPECT_EQ(prefs.fExtraMatrixCount, 3);
    EXPECT_FLOAT_EQ(prefs.fExtraMatrices[2][0], 0.981965f);
    EXPECT_FLOAT_EQ(prefs.fCameraMatrices[9][8], 1.5584f);
    EXPECT_EQ(prefs.fSqrtTable[2 * 1], 181);
    EXPECT_EQ(prefs.fSqrtTable[2 * 2], 256);
    EXPECT_EQ(prefs.fSqrtTable[2 * 1 + 1], 256 - 181);
    EXPECT_EQ(prefs.fChannelMask, -1);
}

TEST(CameraPreferences, BinaryFormRoundTripsAndHasItsFrame) {
    CCameraPreferences prefs;
    prefs.fDemosaicThreshold = 55;
    prefs.fFullRaw = 1;
    prefs.fColumnDetectLevel = 900;
    prefs.fCameraMatrices[4][4] = 2.5f;
    prefs.fExtraMatrixCount = 2;
    prefs.fBlackBoxTimes[5] = 7.0f;
    prefs.fValue3 = -9;
    const std::vector<std::uint8_t> bytes = Write(prefs);
    ASSERT_GE(bytes.size(), kHeadSize + kTailSize);
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 5)),
              (std::vector<std::uint8_t>{1, 0, 0, 0, 1}));
    EXPECT_EQ(bytes[kHeadSize], 1); // first group marker
    // The tail ends the record: column detect level as an int, then the flags.
    const std::size_t tail = bytes.size() - kTailSize;
    EXPECT_EQ(bytes[tail - 1], 0); // end marker
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + tail, bytes.begin() + tail + 4)),
              (std::vector<std::uint8_t>{0, 0, 0x03, 0x84}));

    CCameraPreferences copy;
    copy.fDemosaicThreshold = 1;
    Read(copy, bytes);
    EXPECT_TRUE(copy.EqualsStoredFields(prefs));
    EXPECT_EQ(copy.fDemosaicThreshold, 55);
    EXPECT_EQ(copy.fExtraMatrixCount, 2);
    EXPECT_FLOAT_EQ(copy.fCameraMatrices[4][4], 2.5f);
}

TEST(CameraPreferences, RowCorrectionSwitchesAreRunTimeOnly) {
    CCameraPreferences prefs;
    EXPECT_EQ(prefs.fRowCorrectionType, 4);
    EXPECT_TRUE(prefs.fChargeTransferCorrection);
    EXPECT_FALSE(prefs.fSkipRawCorrections);
    EXPECT_TRUE(prefs.fLevelGainCorrection);
    const std::vector<std::uint8_t> before = Write(prefs);
    prefs.fRowCorrectionType = 2;
    prefs.fChargeTransferCorrection = false;
    prefs.fSkipRawCorrections = true;
    prefs.fLevelGainCorrection = false;
    EXPECT_EQ(Write(prefs), before);
}

TEST(CameraPreferences, RecordEndingAfterTheHeadIsReplacedByDefaults) {
    CCameraPreferences prefs;
    prefs.fDemosaicThreshold = 77; // in the head
    prefs.fMarkBadColumns = 1;     // in the tail
    std::vector<std::uint8_t> bytes = Write(prefs);
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + kHeadSize);
    cut.push_back(0); // the chain ends at once
    cut.insert(cut.end(), bytes.end() - kTailSize, bytes.end());

    CCameraPreferences copy;
    Read(copy, cut);
    EXPECT_EQ(copy.fDemosaicThreshold, 40); // settings version 0: all defaults
    EXPECT_FLOAT_EQ(copy.fGammaHigh, 4.1f);
    EXPECT_EQ(copy.fMarkBadColumns, 1); // the tail is read after the reset
}

TEST(CameraPreferences, RawImageStreamOpensTheFileAndReopeningFlushesIt) {
    SetFileSpecSeparator('/');
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp ? tmp : "/tmp") + "/rawXXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/raw.bin";
    SetStreamFactory(new CStreamFactoryPC());

    CCameraPreferences prefs;
    prefs.WriteRawImageData("lost", 4); // no stream open: nothing happens
    prefs.fRawImageFile.SetPath(folder);
    prefs.fRawImageFile.SetName("raw.bin");
    prefs.OpenRawImageStream();
    ASSERT_NE(prefs.fRawImageStream, nullptr);
    prefs.WriteRawImageData("RAW1", 4);
    // Opening again closes the first stream, so its bytes are in the file.
    prefs.OpenRawImageStream();
    ASSERT_NE(prefs.fRawImageStream, nullptr);
    std::ifstream file(path, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(content, "RAW1");
    // The second file lies beside its name while it is written; a shot cut off leaves the
    // first one as it was and nothing beside it.
    prefs.WriteRawImageData("RAW2", 4);
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++entries;
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "raw.bin" || name.rfind(".raw.bin.vantrel-partial-", 0) == 0) << name;
    }
    EXPECT_EQ(entries, 2u);
    prefs.CloseRawImageStream(false);
    EXPECT_EQ(prefs.fRawImageStream, nullptr);
    std::ifstream kept(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "RAW1");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

    SetStreamFactory(nullptr);
    std::filesystem::remove_all(folder);
}

TEST(CameraPixelCorrection, GainsExposureAndShift) {
    // Without the process-wide vector routines (a desktop camera installs them) the colour
    // correction passes the samples through, so only gains, exposure and shift act here.
    CVectorMethods* const installed = GetVectorMethods();
    SetVectorMethods(nullptr);
    struct SRestore {
        CVectorMethods* methods;
        ~SRestore() { SetVectorMethods(methods); }
    } restore{installed};
    CCameraPixelCorrection correction(0, 0);
    const std::uint16_t source[6] = {40000, 100, 65535, 4, 8, 12};
    std::uint16_t out[6];

    correction.SetFlag(0); // disabled: copied, not shifted
    correction.Apply(source, out, 2);
    EXPECT_EQ(std::memcmp(out, source, sizeof out), 0);

    correction.SetFlag(1);
    correction.SetGains(2.0, 1.0, 1.0);
    correction.Apply(source, out, 2);
    EXPECT_EQ(out[0], 65535 >> 2); // clipped before the shift
    EXPECT_EQ(out[1], 25);
    EXPECT_EQ(out[3], 2); // 4 x 2 = 8, shifted

    // Below an exposure of 1 the sample clips at full scale first, then is darkened.
    correction.SetGains(1.0, 1.0, 1.0);
    correction.SetExposure(0.5);
    correction.Apply(source, out, 2);
    EXPECT_EQ(out[0], 20000 >> 2);
    EXPECT_EQ(out[2], 32767 >> 2);
}
