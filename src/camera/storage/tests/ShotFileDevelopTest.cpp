// Shot files that become raw files: a foreign 16-bit CFA DNG made with libtiff (its samples
// checked against LibRaw's own extraction where the tools are installed), a DNG whose
// compressed data does not decode, exported shot files and their calibration folder.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "calibration/records/CalibrationWriter.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/RawSensorCorrection.h"
#include "camera/storage/RawShotCorrection.h"
#include "camera/storage/ShotFileDevelop.h"
#include "camera/storage/tests/ShotCorrectionFixture.h"
#include "camera/storage/tests/TransferCameraRig.h"
#include "core/AppState.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/StitchParams.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "noise/BayerNoiseEngineFilter.h"
#include "settings/CameraProcessingDebug.h"
#include "settings/CorrectionSettings.h"
#include "pipeline/RawColorCorrection.h"
#include "tasks/TaskManagerPC.h"
#include "settings/MessageFactory.h"
#include "testing/ShotHeaderTiff.h"

namespace shot_file_develop_test {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

std::uint16_t SampleAt(int row, int column) {
    return static_cast<std::uint16_t>(row * 700 + column * 13 + ((row & 1) ^ (column & 1)) * 4000);
}

// A DNG of one 16-bit CFA image; `compression` 7 marks the stored (uncompressed) bytes as
// lossless JPEG, which they are not.
void WriteDng(const std::string& path, int compression = 1) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    const std::uint16_t pattern[2] = {2, 2};
    const std::uint8_t cfa[4] = {0, 1, 1, 2};
    const std::uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, 32803);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(tiff, TIFFTAG_MAKE, "Foreign");
    TIFFSetField(tiff, TIFFTAG_MODEL, "Sensor");
    TIFFSetField(tiff, TIFFTAG_CFAREPEATPATTERNDIM, pattern);
    TIFFSetField(tiff, TIFFTAG_CFAPATTERN, 4, cfa);
    TIFFSetField(tiff, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tiff, TIFFTAG_UNIQUECAMERAMODEL, "Foreign Sensor");
    std::vector<std::uint16_t> samples(std::size_t(kWidth) * kHeight);
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c)
            samples[std::size_t(r) * kWidth + c] = SampleAt(r, c);
    if (compression == 1)
        TIFFWriteEncodedStrip(tiff, 0, samples.data(), static_cast<tmsize_t>(samples.size() * 2));
    else
        TIFFWriteRawStrip(tiff, 0, samples.data(), static_cast<tmsize_t>(samples.size() * 2));
    TIFFClose(tiff);
}

class CRecordingMessages : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t, int) override { return ""; }
    int ShowError(const std::string& text) override {
        errors.push_back(text);
        return 0;
    }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
    std::vector<std::string> errors;
};

class ShotFileDevelopTest : public TransferFolderTest {
protected:
    ShotFileDevelopTest() : TransferFolderTest("vantrel-shotfile-") {}
    static CK40_ImageData DngRecord() {
        CK40_ImageData record;
        record.m_sequence = 1;
        record.m_sourceKind = 13;
        record.m_width = kWidth;
        record.m_height = kHeight;
        record.m_cropRight = kWidth;
        record.m_cropBottom = kHeight;
        record.m_ccd = 7;
        return record;
    }
    static std::vector<std::uint16_t> StoredSamples(const CFileSpec& spec) {
        CRawImageFile reader(spec);
        std::uint32_t count = 0;
        reader.ReadRawData(nullptr, &count);
        std::vector<std::uint16_t> samples(count);
        reader.ReadRawData(samples.data(), &count);
        return samples;
    }

};

TEST_F(ShotFileDevelopTest, ForeignDngKeepsItsSamples) {
    const CFileSpec dng = Spec("foreign.dng");
    WriteDng(dng.GetFullPath());
    CTransferCameraRig rig(7);
    K40Transfer transfer(&rig);
    CK40_ImageData record = DngRecord();
    SK40ShotSource source;
    source.record = &record;
    source.kind = SK40ShotSource::kShotFile;
    source.spec = dng;
    const CFileSpec out = Spec("foreign.ruvr");
    {
        CRawImageFile destination(out);
        EXPECT_EQ(DevelopShotFile(transfer, source, &destination, nullptr), 0);
    }
    const auto samples = StoredSamples(out);
    ASSERT_EQ(samples.size(), std::size_t(kWidth) * kHeight);
    for (int r : {0, 1, 23, 47})
        for (int c : {0, 1, 40, 63})
            EXPECT_EQ(samples[std::size_t(r) * kWidth + c], SampleAt(r, c)) << r << "," << c;
    {
        // A file without a sensor layout: mode word 3, the shot record's flag word, no layout
        // bits in the flags word and no layout mark.
        CRawImageFile reader(out);
        ASSERT_TRUE(reader.ReadSourceInfo());
        ASSERT_NE(reader.GetSourceInfo(), nullptr);
        ASSERT_NE(reader.GetSourceInfo()->GetCaptureInfo(), nullptr);
        const CRawCaptureInfo& capture = *reader.GetSourceInfo()->GetCaptureInfo();
        EXPECT_EQ(capture.m_modeWord, 3);
        EXPECT_EQ(capture.m_captureFlags, 256);
        EXPECT_EQ(capture.m_settingMask, -1);
        EXPECT_EQ(capture.GetSettingValue(), 0);
    }

    // LibRaw's own extraction of the unprocessed samples (unprocessed_raw; the dcraw_emu of
    // this LibRaw has no -D), compared sample by sample.
    if (tifftest::HasTool("unprocessed_raw")) {
        const std::string copy = (m_folder / "copy.dng").string();
        std::filesystem::copy_file(dng.GetFullPath(), copy);
        tifftest::RunTool({"unprocessed_raw", "-T", copy});
        TIFF* tiff = TIFFOpen((copy + ".tiff").c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        std::uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        ASSERT_EQ(width, std::uint32_t(kWidth));
        ASSERT_EQ(height, std::uint32_t(kHeight));
        std::vector<std::uint16_t> line(kWidth);
        for (std::uint32_t r = 0; r < height; ++r) {
            ASSERT_EQ(TIFFReadScanline(tiff, line.data(), r, 0), 1);
            for (int c = 0; c < kWidth; ++c)
                ASSERT_EQ(samples[r * kWidth + c], line[c]) << r << "," << c;
        }
        TIFFClose(tiff);
    }
    if (tifftest::HasTool("raw-identify")) {
        const std::string text = tifftest::RunTool({"raw-identify", "-v", dng.GetFullPath()});
        EXPECT_NE(text.find("Image size:    64 x 48"), std::string::npos) << text;
    }
    if (tifftest::HasTool("exiftool")) {
        const std::string text = tifftest::RunTool({"exiftool", out.GetFullPath()});
        EXPECT_NE(text.find("Image Width"), std::string::npos) << text;
    }
}

TEST_F(ShotFileDevelopTest, UndecodableDngIsWrittenFromItsStoredData) {
    const CFileSpec dng = Spec("broken.dng");
    WriteDng(dng.GetFullPath(), 7);
    CTransferCameraRig rig(7);
    K40Transfer transfer(&rig);
    CK40_ImageData record = DngRecord();
    record.m_compressed = true;
    SK40ShotSource source;
    source.record = &record;
    source.spec = dng;
    const CFileSpec out = Spec("broken.ruvr");
    {
        CRawImageFile destination(out);
        EXPECT_EQ(DevelopShotFile(transfer, source, &destination, nullptr), 0);
    }
    const auto samples = StoredSamples(out);
    ASSERT_EQ(samples.size(), std::size_t(kWidth) * kHeight);
    EXPECT_EQ(samples[5 * kWidth + 9], SampleAt(5, 9));
}

// A back's DNG listed from a folder is developed from the card record its opening makes. The
// record of a sensor type above 7 takes its crop from the file (the raw directory's default
// crop, else the whole raw image); the development's previews follow that crop and give the
// raw file its main image, without which its directory tree cannot be written, and a file
// that cannot be written is a failed development, not a shot.
TEST_F(ShotFileDevelopTest, ABacksDngIsDevelopedFromTheCardRecordItsOpeningMakes) {
    namespace ts = testing_support;
    struct Case {
        const char* name;
        std::vector<ts::Field> raw;
        std::uint16_t left, top, right, bottom;
    } cases[] = {
        {"whole", {}, 0, 0, 64, 32},
        {"cropped", {ts::Shorts(50719, {4, 2}), ts::Shorts(50720, {56, 28})}, 4, 2, 60, 30},
    };
    CTransferCameraRig rig(7);
    K40Transfer transfer(&rig);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ts::Shot shot;
        shot.ifd0 = {ts::Rationals(50721, {1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1}, 10)};
        shot.maker = {ts::Longs(17, {8})};
        shot.raw = c.raw;
        const ts::Bytes bytes = ts::Build(shot);
        const CFileSpec dng = Spec(std::string(c.name) + ".dng");
        std::ofstream(dng.GetFullPath(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        CRawImageFile listed(dng);
        ASSERT_EQ(listed.GetFileKind(), CRawImageFile::eDngFile);
        ASSERT_NE(listed.GetCardRecord(), nullptr);
        CK40_ImageData record = *listed.GetCardRecord();
        EXPECT_EQ(record.m_ccd, 8);
        EXPECT_EQ(std::vector<int>({record.m_cropLeft, record.m_cropTop, record.m_cropRight, record.m_cropBottom}),
                  std::vector<int>({c.left, c.top, c.right, c.bottom}));
        SK40ShotSource source;
        source.record = &record;
        source.kind = SK40ShotSource::kShotFile;
        source.spec = dng;
        const CFileSpec out = Spec(std::string(c.name) + ".ruv");
        {
            CRawImageFile destination(out);
            EXPECT_EQ(DevelopShotFile(transfer, source, &destination, nullptr), 0);
        }
        // libtiff reads the raw file as a TIFF file with a main image.
        TIFF* tiff = TIFFOpen(out.GetFullPath().c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        std::uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFClose(tiff);
        EXPECT_GT(width, 0u);
        EXPECT_GT(height, 0u);
        EXPECT_EQ(StoredSamples(out).size(), std::size_t(64) * 32);
    }
    // A crop that leaves no picture gives no preview and no main image: the raw file cannot
    // be written, and the development says so.
    CRawImageFile listed(Spec("whole.dng"));
    ASSERT_NE(listed.GetCardRecord(), nullptr);
    CK40_ImageData record = *listed.GetCardRecord();
    record.m_cropRight = record.m_cropLeft;
    SK40ShotSource source;
    source.record = &record;
    source.kind = SK40ShotSource::kShotFile;
    source.spec = Spec("whole.dng");
    CRawImageFile destination(Spec("unwritable.ruv"));
    EXPECT_EQ(DevelopShotFile(transfer, source, &destination, nullptr), -1);
}

TEST_F(ShotFileDevelopTest, RefusalsAndMissingCalibration) {
    CTransferCameraRig rig(7);
    K40Transfer transfer(&rig);
    CK40_ImageData record = DngRecord();
    SK40ShotSource source;
    source.record = &record;
    source.spec = Spec("absent.dng");
    CRawImageFile destination(Spec("absent.ruvr"));
    record.m_errorCode = 1;
    EXPECT_EQ(DevelopShotFile(transfer, source, &destination, nullptr), -1);
    record.m_errorCode = 0;
    // A file of the back (its maker note gives its depth value, so it has a sensor layout),
    // no embedded calibration and no calibration file: -14. A plain DNG of that content
    // (no maker note) has no sensor layout and is written as it stands.
    testing_support::Shot shot;
    shot.rawWidth = kWidth;
    shot.rawHeight = kHeight;
    shot.rawAsIfd0 = true;
    shot.rawCompression = 1;
    shot.maker = {testing_support::Longs(18, {14})};
    const std::vector<std::uint8_t> own = testing_support::Build(shot);
    const CFileSpec layout = Spec("layout.tif");
    std::ofstream(layout.GetFullPath(), std::ios::binary).write(reinterpret_cast<const char*>(own.data()),
                                                                static_cast<std::streamsize>(own.size()));
    record.m_sourceKind = 2;
    source.spec = layout;
    EXPECT_EQ(DevelopShotFile(transfer, source, &destination, nullptr), -14);
    const CFileSpec dng = Spec("plain.dng");
    WriteDng(dng.GetFullPath());
    source.spec = dng;
    CRawImageFile written(Spec("plain-dng.ruvr"));
    EXPECT_EQ(DevelopShotFile(transfer, source, &written, nullptr), 0);
}

// A raw file of the back whose maker note points at the calibration block it carries (a
// black and a gain frame of the whole 64 x 48 sensor, appended after the file): developed as
// the capture folder's load does, its samples come out corrected with that calibration, the
// camera is asked for the back's custom cast gains and the lens's diffusion, and no camera
// calibration file is needed. The same file without its block and without the camera's file
// is refused with -14.
// A raw file of the back, `width` x `height` samples of 0x5555, whose maker note points at
// the calibration block appended to it: a black and a gain frame of the whole sensor.
struct SCarriedFile {
    std::vector<std::uint8_t> block;
    std::vector<std::uint8_t> bytes;
    std::uint32_t offset = 0;
};

// The file's header with the block's place in its maker note.
std::vector<std::uint8_t> CarriedHeader(int width, int height, std::uint32_t offset, std::uint32_t length) {
    testing_support::Shot shot;
    shot.rawWidth = width;
    shot.rawHeight = height;
    shot.rawAsIfd0 = true;
    shot.rawCompression = 1;
    // The maker note's depth value (tag 18) makes it one of the back's own files, which
    // carry a sensor layout; a file without it counts as a plain DNG.
    shot.maker = {testing_support::Longs(18, {14}), testing_support::Longs(25, {offset, length})};
    return testing_support::Build(shot);
}

SCarriedFile CarriedCalibrationFile(int width, int height) {
    CalibrationRecord c;
    InitCalibrationRecord(&c, 3);
    c.header.version = 14;
    c.header.frameLeft = c.header.sensorLeft = 0;
    c.header.frameTop = c.header.sensorTop = 0;
    c.header.width = static_cast<std::uint16_t>(width);
    c.header.height = static_cast<std::uint16_t>(height);
    c.header.blackTopRowCount = 2;
    c.header.blackTolerance = 1000;
    for (int k = 0; k < 2 * width; ++k)
        c.blackRows.push_back(static_cast<std::int16_t>(2048 + (k * 7) % 60 - 30));
    for (int k = 0; k < width * height; ++k) {
        c.blackRows.push_back(static_cast<std::int16_t>(k % 40 - 20));
        c.gainRows.push_back(static_cast<std::uint16_t>(12000 + 37 * (k % 200)));
    }
    SCarriedFile file;
    file.block.assign(1 << 20, 0);
    file.block.resize(WriteCalibrationRecord(&c, file.block.data(), file.block.size(), nullptr));
    EXPECT_FALSE(file.block.empty()) << c.lastError;
    file.offset = static_cast<std::uint32_t>(CarriedHeader(width, height, 1, 1).size());
    file.bytes = CarriedHeader(width, height, file.offset, static_cast<std::uint32_t>(file.block.size()));
    EXPECT_EQ(file.bytes.size(), file.offset);
    file.bytes.insert(file.bytes.end(), file.block.begin(), file.block.end());
    return file;
}

void SaveBytes(const CFileSpec& spec, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(spec.GetFullPath(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
}

// The record the capture folder's load makes for such a file.
CK40_ImageData CarriedRecord(int width, int height) {
    CK40_ImageData record;
    record.m_sequence = 1;
    record.m_sourceKind = 2;
    record.m_width = static_cast<std::uint16_t>(width);
    record.m_height = static_cast<std::uint16_t>(height);
    record.m_cropRight = static_cast<std::uint16_t>(width);
    record.m_cropBottom = static_cast<std::uint16_t>(height);
    record.m_ccd = 4;
    record.m_backSN = 4711;
    record.m_corrections = 0x1800;
    return record;
}

TEST_F(ShotFileDevelopTest, ARawFileIsCorrectedWithTheCalibrationItCarries) {
    const SCarriedFile carried = CarriedCalibrationFile(kWidth, kHeight);
    const std::vector<std::uint8_t>& block = carried.block;
    std::vector<std::uint8_t> file = carried.bytes;
    const std::uint32_t offset = carried.offset;
    const auto header = [](std::uint32_t at, std::uint32_t length) { return CarriedHeader(kWidth, kHeight, at, length); };
    const CFileSpec raw = Spec("carried.tif");
    SaveBytes(raw, file);

    // What the calibration makes of the file's samples (all 0x5555).
    const std::vector<std::uint16_t> stored(std::size_t(kWidth) * kHeight, 0x5555);
    CalibrationRecord expected;
    CStreamDirectMemory stream(const_cast<std::uint8_t*>(block.data()), static_cast<int>(block.size()));
    ReadCalibrationRecord(&stream, expected, static_cast<std::uint32_t>(block.size()), true, 0);
    std::vector<std::uint16_t> corrected(stored.size(), 0);
    ASSERT_EQ(ApplyRawSensorCorrections(stored.data(), kWidth, &expected, stored.size(), expected.darkRefColumn, true,
                                        corrected.data(), corrected.size()),
              kHeight);
    FreeCalibrationRecord(&expected);
    ASSERT_NE(corrected, stored);

    CTransferCameraRig rig(7);
    K40Transfer transfer(&rig);
    CK40_ImageData record = CarriedRecord(kWidth, kHeight);
    SK40ShotSource source;
    source.record = &record;
    source.spec = raw;
    const CFileSpec out = Spec("carried.ruvr");
    {
        CRawImageFile destination(out);
        EXPECT_EQ(transfer.GetColorCorrection(), nullptr);
        EXPECT_EQ(DevelopShotFile(transfer, source, &destination, nullptr), 0);
    }
    EXPECT_EQ(StoredSamples(out), corrected);
    // The shot's colour correction, made for its sensor, its tone curve built.
    ASSERT_NE(transfer.GetColorCorrection(), nullptr);
    EXPECT_GT(transfer.GetColorCorrection()->GetToneCurve()[65535], 0);
    {
        // A single-half sensor has no seam to measure: its stored stitch record says so.
        CRawImageFile reader(out);
        ASSERT_TRUE(reader.ReadSourceInfo());
        ASSERT_NE(reader.GetSourceInfo(), nullptr);
        ASSERT_NE(reader.GetSourceInfo()->GetCaptureInfo(), nullptr);
        const CRawCaptureInfo& capture = *reader.GetSourceInfo()->GetCaptureInfo();
        EXPECT_EQ(capture.m_stitchParameters.kind, kStitchNothing);
        // A file with a sensor layout: the flag table marks it, the flags word keeps the
        // sample-order bits the shot's layout flags hold (all of them here), and the mode
        // word is that of a shot corrected with the calibration it carries.
        EXPECT_EQ(capture.GetSettingValue(), 1);
        EXPECT_EQ(capture.m_settingMask, -1);
        EXPECT_EQ(capture.m_modeWord, 3);
    }
    // Layout flags without bit 12: the flags word clears it; with bit 0 there is no layout.
    for (const auto& [flags, mask, marked] : {std::tuple{0x0800u, ~0x1000u, 1}, std::tuple{0x1801u, ~0u, 0}}) {
        CK40_ImageData other = record;
        other.m_corrections = static_cast<std::uint16_t>(flags);
        SK40ShotSource again = source;
        again.record = &other;
        const CFileSpec flagged = Spec("flags.ruvr");
        {
            CRawImageFile destination(flagged);
            EXPECT_EQ(DevelopShotFile(transfer, again, &destination, nullptr), 0) << flags;
        }
        CRawImageFile reader(flagged);
        ASSERT_TRUE(reader.ReadSourceInfo());
        const CRawCaptureInfo& capture = *reader.GetSourceInfo()->GetCaptureInfo();
        EXPECT_EQ(static_cast<std::uint32_t>(capture.m_settingMask), mask) << flags;
        EXPECT_EQ(capture.GetSettingValue(), marked) << flags;
    }
    rig.castGainBacks.resize(1);
    rig.lensDiffusionCalls.resize(1);
    EXPECT_EQ(rig.castGainBacks, std::vector<std::uint32_t>{4711});
    EXPECT_EQ(rig.lensDiffusionCalls.size(), 1u);

    // The record's corrections are the user's choice, not every section it holds (its dark
    // row, its black top rows), and never a cast gain the record has no grid for.
    {
        const std::uint32_t saved = GetCorrectionSettingsWord();
        for (const std::uint32_t word : {kCorrGainFrame | kCorrBlackFrame | kCorrCastGain, kAllSensorCorrections}) {
            SetCorrectionSettingsWord(word);
            CRawImageFile destination(Spec("chosen.ruvr"));
            EXPECT_EQ(DevelopShotFile(transfer, source, &destination, nullptr), 0);
            ASSERT_FALSE(rig.lensDiffusionFlags.empty());
            EXPECT_EQ(rig.lensDiffusionFlags.back(),
                      word == kAllSensorCorrections ? 0xFDFEu & ~kCorrCastGain : kCorrGainFrame | kCorrBlackFrame)
                << word;
        }
        SetCorrectionSettingsWord(saved);
        rig.lensDiffusionCalls.resize(1);
        rig.castGainBacks.resize(1);
    }

    // With the calibration debug setting the camera's calibration file of the back corrects
    // the file instead of the block it carries; without that setting the camera's file is
    // not used for a file that carries its own.
    CRawShotCorrection cameraFile;
    cameraFile.Init(nullptr, false);
    rig.calibrationFile = &cameraFile;
    rig.calibrationFileSerial = 4711;
    {
        CRawImageFile destination(Spec("carried-again.ruvr"));
        EXPECT_EQ(DevelopShotFile(transfer, source, &destination, nullptr), 0);
    }
    EXPECT_EQ(StoredSamples(Spec("carried-again.ruvr")), corrected);
    EXPECT_EQ(rig.castGainBacks.size(), 2u);
    {
        shot_correction_fixture::CPreferencesScope preferences;
        preferences->fDumpCalibrationRows = 1;
        CRawImageFile destination(Spec("debug.ruvr"));
        DevelopShotFile(transfer, source, &destination, nullptr);
    }
    EXPECT_EQ(rig.castGainBacks.size(), 2u) << "the block was read although the camera's file was to be used";
    EXPECT_EQ(rig.lensDiffusionCalls.size(), 2u);
    EXPECT_NE(StoredSamples(Spec("debug.ruvr")), corrected);
    cameraFile.Free();
    rig.calibrationFile = nullptr;

    // Without the block, or with a block whose GAIN frame (16385 x 16384 at bytes 44 and 46)
    // is larger than any shot, the camera's calibration file is wanted; there is none.
    const auto developed = [&](const std::vector<std::uint8_t>& bytes, const std::string& name) {
        const CFileSpec spec = Spec(name + ".tif");
        SaveBytes(spec, bytes);
        source.spec = spec;
        CRawImageFile destination(Spec(name + ".ruvr"));
        return DevelopShotFile(transfer, source, &destination, nullptr);
    };
    EXPECT_EQ(developed(header(0, 0), "plain"), -14);
    std::memcpy(file.data() + offset + 44, "\x01\x40\x00\x40", 4);
    EXPECT_EQ(developed(file, "oversized"), -14);
    EXPECT_EQ(rig.castGainBacks.size(), 2u) << "the damaged block was taken";
}

// The camera-processing noise-reduction level filters the corrected frame once, after the
// corrections, exactly as the Bayer engine does: the whole frame on this thread, or, with a
// camera task manager of two workers, the upper half (to 30 rows past the middle) as a task
// and the lower half (from 30 rows above it) here, each half's own rows kept. Level 0 leaves
// the corrected frame; levels from 98 on name the mode (level - 98), lower ones mode 2.
TEST_F(ShotFileDevelopTest, TheNoiseReductionLevelFiltersTheCorrectedFrameAsTheEngineDoes) {
    class CWorkers : public CTaskManagerPC {
    public:
        int GetWorkerCount() override { return workers; }
        int LaunchTask(CTask* task) override {
            ++launched;
            return CTaskManagerPC::LaunchTask(task);
        }
        int workers = 1;
        int launched = 0;
    };
    const std::uint16_t saved = GetCameraProcessingDebugSettings().m_noiseReduction;
    CBayerNoiseEngineFilter engine;
    const auto filtered = [&engine](std::vector<std::uint16_t> rows, int height, int mode, double strength) {
        EXPECT_EQ(engine.RunBayerNoiseReduction(kWidth, height, rows.data(), kWidth, mode, strength, 23.0), 0);
        return rows;
    };
    struct Case {
        int height;
        std::uint16_t level;
        int workers;
        int mode;
    } cases[] = {{48, 60, 1, 2}, {160, 60, 1, 2}, {160, 99, 1, 1}, {160, 60, 2, 2}, {48, 100, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " rows, level " << c.level << ", " << c.workers << " workers");
        const CFileSpec raw = Spec("noisy-" + std::to_string(c.height) + ".tif");
        SaveBytes(raw, CarriedCalibrationFile(kWidth, c.height).bytes);
        CTransferCameraRig rig(7);
        CWorkers manager;
        manager.workers = c.workers;
        rig.taskManager = &manager;
        K40Transfer transfer(&rig);
        CK40_ImageData record = CarriedRecord(kWidth, c.height);
        SK40ShotSource source;
        source.record = &record;
        source.spec = raw;
        const auto develop = [&](std::uint16_t level, const std::string& name) {
            GetCameraProcessingDebugSettings().m_noiseReduction = level;
            const CFileSpec out = Spec(name + std::to_string(c.height) + ".ruvr");
            {
                CRawImageFile destination(out);
                EXPECT_EQ(DevelopShotFile(transfer, source, &destination, nullptr), 0);
            }
            return StoredSamples(out);
        };
        const std::vector<std::uint16_t> corrected = develop(0, "plain-");
        ASSERT_EQ(corrected.size(), std::size_t(kWidth) * c.height);
        const std::vector<std::uint16_t> reduced = develop(c.level, "reduced-");
        std::vector<std::uint16_t> expected;
        const auto rows = [&corrected](int first, int last) {
            return std::vector<std::uint16_t>(corrected.begin() + std::ptrdiff_t(first) * kWidth,
                                              corrected.begin() + std::ptrdiff_t(last) * kWidth);
        };
        if (c.workers < 2) {
            expected = filtered(corrected, c.height, c.mode, c.level);
            EXPECT_EQ(manager.launched, 0);
        } else {
            const int middle = c.height / 2;
            const std::vector<std::uint16_t> upper =
                filtered(rows(0, std::min(c.height, middle + 30)), std::min(c.height, middle + 30), c.mode, c.level);
            const int lowerFirst = std::max(0, middle - 30);
            const std::vector<std::uint16_t> lower = filtered(rows(lowerFirst, c.height), c.height - lowerFirst, c.mode, c.level);
            expected.assign(upper.begin(), upper.begin() + std::ptrdiff_t(middle) * kWidth);
            expected.insert(expected.end(), lower.begin() + std::ptrdiff_t(middle - lowerFirst) * kWidth, lower.end());
            EXPECT_EQ(manager.launched, 1);
        }
        EXPECT_NE(expected, corrected) << "the engine left the frame as it was";
        EXPECT_EQ(reduced, expected);
    }
    GetCameraProcessingDebugSettings().m_noiseReduction = saved;
}

TEST_F(ShotFileDevelopTest, ExportedShotOfSerialZeroUsesTheDefaultCalibration) {
    CRecordingMessages messages;
    CMessageFactory* previous = GetMessageFactory();
    SetMessageFactory(&messages);
    const CFileSpec folder = ExportedShotCalibrationFolder(0);
    EXPECT_EQ(messages.errors, (std::vector<std::string>{"Unable to locate calibration file. Using default."}));
    EXPECT_NE(folder.GetFullPath().find("VAZizave"), std::string::npos) << folder.GetFullPath();
    const CFileSpec named = ExportedShotCalibrationFolder(1234);
    EXPECT_NE(named.GetFullPath().find("C KZ00001234"), std::string::npos) << named.GetFullPath();
    EXPECT_EQ(messages.errors.size(), 1u);
    SetMessageFactory(previous);
}

TEST_F(ShotFileDevelopTest, ExportedShotWordsAreRead) {
    // Export header: seven big-endian values (small length 16, large length 2 x 8 x 4), 16 bytes of
    // record, then the words.
    std::vector<std::uint8_t> bytes(64 + 16 + 64);
    auto put = [&bytes](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put(16, 16);
    put(20, 64);
    for (std::size_t i = 80; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    const CFileSpec spec = Spec("shot.ibi");
    tifftest::SaveFile(spec.GetFullPath(), bytes);
    CK40_ImageData record;
    record.m_width = 8;
    record.m_height = 4;
    CStreamDirectMemory stream(nullptr, 256);
    EXPECT_EQ(ReadExportedShot(spec, record, &stream), 0);
    EXPECT_EQ(stream.GetPosition(), 64);
    std::uint8_t first[2];
    stream.Seek(0);
    stream.Read(first, 2);
    EXPECT_EQ(first[0], 80);
    EXPECT_EQ(first[1], 81);
    // An image larger than the words the file holds is refused.
    record.m_height = 5;
    EXPECT_EQ(ReadExportedShot(spec, record, &stream), -1);
    EXPECT_EQ(ReadExportedShot(Spec("none.ibi"), record, &stream), -1);
}

} // namespace shot_file_develop_test
