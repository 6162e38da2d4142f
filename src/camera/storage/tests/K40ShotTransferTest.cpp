// Shots of a simulated back transferred into raw files: the exact reads of a memory transfer,
// a memory shot corrected as a direct shot is, the calibration fetched once per back id, a 16-shot series that fails part-way, a cancel in
// the data phase, card files (with the calibration they carry), an exported shot, the preview
// geometry and the decoder feed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "calibration/records/CalibrationWriter.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/K40Calibration.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/RawSensorCorrection.h"
#include "camera/storage/RawShotCorrection.h"
#include "camera/storage/ShotFileDevelop.h"
#include "camera/storage/tests/TransferCameraRig.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/StitchParams.h"
#include "pipeline/RawColorCorrection.h"
#include "pipeline/RawColorParams.h"
#include "settings/CorrectionSettings.h"
#include "testing/FilmPicture.h"
#include "testing/SimulatedHardware.h"
#include "tiff/ImageFileDirectory.h"
#include "tiff/Tag.h"

namespace k40_shot_transfer_test {

constexpr std::uint32_t kBack = 4321;

std::vector<std::uint8_t> ShotBytes(std::size_t count, unsigned seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) ^ (i >> 8));
    return bytes;
}

CK40_ImageData ShotRecord(std::uint16_t width, std::uint16_t height, std::uint32_t fileId, int kind = 1) {
    CK40_ImageData record;
    record.m_sequence = kind;
    record.m_imageID = fileId;
    record.m_backSN = kBack;
    record.m_ccd = 4;
    record.m_width = width;
    record.m_height = height;
    record.m_cropRight = width;
    record.m_cropBottom = height;
    record.m_shotIndex = 'A';
    record.SetImageName("SHOT0001");
    return record;
}

// The simulated back's shot record: its sensor's lines and its 4080 x 4080 active area.
CK40_ImageData SimulatedShotRecord(std::uint32_t fileId, std::uint32_t corrections) {
    CK40_ImageData record = ShotRecord(4134, 4128, fileId);
    record.m_cropLeft = 37;
    record.m_cropTop = 28;
    record.m_cropRight = 37 + 4080;
    record.m_cropBottom = 28 + 4080;
    record.m_corrections = corrections;
    return record;
}

class ShotTransferTest : public TransferFolderTest {
protected:
    ShotTransferTest() : TransferFolderTest("vantrel-transfer-") {}
    // A type-3 back whose card directory lists the shots (file id, back id).
    static void ListShots(CTransferCameraRig& rig, const std::vector<std::uint32_t>& fileIds) {
        rig.SetCardDirectory();
        CK40_ImageDirectoryEntry* entries = rig.directory->CreateEntries(static_cast<std::uint32_t>(fileIds.size()));
        for (std::size_t i = 0; i < fileIds.size(); ++i) {
            entries[i].fileId = fileIds[i];
            entries[i].backId = kBack;
            entries[i].inUse = 1;
        }
        rig.directory->SetEntryCount(static_cast<std::uint32_t>(fileIds.size()));
        rig.directory->SetSlotCount(static_cast<std::uint32_t>(fileIds.size()));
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

TEST_F(ShotTransferTest, MemoryTransferReadsChunksOfTheLargestTransfer) {
    CTransferCameraRig rig(3);
    rig.maxTransfer = 2048000;
    ListShots(rig, {5});
    const std::size_t bytes = 2u * 4134 * 4128;
    rig.back->SetCardFile(kBack, 5, ShotBytes(bytes, 3));
    K40Transfer transfer(&rig);
    CK40_ImageData record = SimulatedShotRecord(5, 4);
    CRawImageFile file(Spec("memory.ruvr"));
    EXPECT_EQ(transfer.TransferShot(nullptr, &file, &record, 0), 0);

    std::vector<SSimCommand> reads = rig.back->CommandsWithOpcode(0x28);
    ASSERT_EQ(reads.size(), 17u);
    EXPECT_EQ(reads[0].cdb, (std::vector<std::uint8_t>{0x28, 0x00, 0x08, 0x00, 0x00, 0x00, 0x1F, 0x40, 0x00, 0x00}));
    const auto all = rig.Reads();
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_EQ(all[i][0], 9u);
    EXPECT_EQ(all.back()[2], 1363968u);
    EXPECT_EQ(rig.back->PageField(0x2B, 4, 4), kBack);
    EXPECT_EQ(rig.back->PageField(0x2B, 8, 4), 5u);
    EXPECT_EQ(rig.fetched, (std::vector<std::uint32_t>{kBack}));
}

TEST_F(ShotTransferTest, TwoShotsOfOneBackFetchTheCalibrationOnce) {
    CTransferCameraRig rig(3);
    rig.maxTransfer = 2048000;
    ListShots(rig, {5, 6});
    const std::size_t bytes = 2u * 4134 * 4128;
    rig.back->SetCardFile(kBack, 5, ShotBytes(bytes, 1));
    rig.back->SetCardFile(kBack, 6, ShotBytes(bytes, 2));
    K40Transfer transfer(&rig);
    CK40_ImageData record = SimulatedShotRecord(5, 4);
    const CFileSpec spec = Spec("first.ruvr");
    EXPECT_EQ(transfer.GetColorCorrection(), nullptr);
    {
        CRawImageFile file(spec);
        EXPECT_EQ(transfer.TransferShot(nullptr, &file, &record, 0), 0);
    }
    // The back's calibration brought the shot's colour correction with it.
    ASSERT_NE(transfer.GetColorCorrection(), nullptr);
    EXPECT_EQ(transfer.GetColorCorrection()->GetColorTemperature(), GetCameraFlashTemperature(4, 4));
    // The file carries the thumbnail and both previews.
    CRawImageFile reader(spec);
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> thumbnail(CRawImageFile::kThumbnailBufferBytes);
    EXPECT_EQ(reader.ReadThumbnail(&width, &height, thumbnail.data()), 0);
    EXPECT_EQ(width, 300u);

    // A second shot of the same back fetches no calibration. Without a black reference for
    // the calibration's detected columns it still lands, with result 2.
    CK40_ImageData second = SimulatedShotRecord(6, 4);
    CRawImageFile file2(Spec("second.ruvr"));
    rig.columnsCheckable = false;
    EXPECT_EQ(transfer.TransferShot(nullptr, &file2, &second, 0), 2);
    EXPECT_EQ(rig.fetched.size(), 1u);
    EXPECT_EQ(rig.loaded.size(), 1u);

    // Each shot joined the camera's support history under its own name, with the capture
    // data as the back sent it, and had the back's detected columns checked again.
    ASSERT_EQ(rig.supports.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const CSupportInfo& support = rig.supports[i];
        EXPECT_EQ(support.m_infoId, "K40Transfer::TransferShot");
        EXPECT_EQ(support.m_imageName, "SHOT0001");
        EXPECT_EQ(support.m_imageId, std::int32_t(5 + i));
        EXPECT_EQ(support.m_backSerial, std::int32_t(kBack));
        EXPECT_EQ(support.m_capture.m_width, 4134);
        EXPECT_EQ(support.m_capture.m_cropLeft, 37);
    }
    EXPECT_EQ(rig.rechecked, (std::vector<std::uint32_t>{kBack, kBack}));
}

// A shot loaded from the back's memory goes through the shot correction as a shot taken
// directly does: the stored samples are the rows the correction leaves (its geometry: the
// sensor's lines without their dropped words and lines) and the preview is the one it bins.
// Both byte orders of the back's words, as the record says (corrections bit 2).
TEST_F(ShotTransferTest, AMemoryShotComesOutAsADirectShot) {
    for (const std::uint32_t corrections : {4u, 0u}) {
        std::vector<std::uint8_t> mosaic = CSimulatedHardware::ShotMosaic(CFilmPicture::MakeTestPicture());
        if (corrections == 0)
            for (std::size_t i = 0; i + 1 < mosaic.size(); i += 2)
                std::swap(mosaic[i], mosaic[i + 1]);
        CTransferCameraRig rig(3);
        rig.maxTransfer = 2048000;
        ListShots(rig, {5});
        rig.back->SetCardFile(kBack, 5, mosaic);
        K40Transfer transfer(&rig);
        CK40_ImageData record = SimulatedShotRecord(5, corrections);
        const CFileSpec spec = Spec("direct" + std::to_string(corrections) + ".ruvr");
        {
            CRawImageFile file(spec);
            ASSERT_EQ(transfer.TransferShot(nullptr, &file, &record, 0), 0);
        }
        // The caller's record keeps the geometry the back sent.
        EXPECT_EQ(record.m_width, 4134);
        EXPECT_EQ(record.m_cropLeft, 37);

        // The direct road: the shot's words as they arrive, handed to a correction of its own.
        const std::size_t capacity = std::size_t{4134} * 4128;
        std::vector<std::uint16_t> pixels(capacity);
        CK40_ImageCaptureData shot(record);
        shot.m_imageBuffer = pixels.data();
        CRawShotCorrection correction;
        correction.Init(nullptr, false);
        ASSERT_TRUE(correction.PrepareShot(&shot, capacity));
        std::vector<std::uint16_t> binned(std::size_t{680} * 680 * 3);
        correction.SetPreview(6, nullptr, binned.data());
        std::vector<std::uint16_t> words(capacity);
        std::memcpy(words.data(), mosaic.data(), 2 * capacity);
        for (std::size_t at = 0; at < capacity; at += 1024000)
            correction.ReceiveShotData(words.data() + at, static_cast<int>(std::min<std::size_t>(1024000, capacity - at)),
                                       false);
        ASSERT_EQ(shot.m_width, 4090);

        const std::vector<std::uint16_t> samples = StoredSamples(spec);
        const std::size_t stored = std::size_t{shot.m_width} * shot.m_height;
        ASSERT_EQ(samples.size(), stored) << corrections;
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), pixels.begin())) << corrections;

        CRawImageFile reader(spec);
        std::uint32_t width = 4096, height = 4096;
        bool stored14 = false;
        ASSERT_EQ(reader.ReadPreviewImage16(nullptr, &width, &height, &stored14), 0);
        ASSERT_EQ(width, 680u);
        ASSERT_EQ(height, 680u);
        std::vector<std::uint16_t> preview(std::size_t(3) * width * height);
        ASSERT_EQ(reader.ReadPreviewImage16(preview.data(), &width, &height, &stored14), 0);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < preview.size(); ++i)
            differing += preview[i] != (binned[i] >> 2);
        EXPECT_EQ(differing, 0u) << corrections;
    }
}

// The simulated back's stored shot loaded from its memory, its record as a back decodes it
// (its words high byte first): the raw samples hold the film's white bar under the lamp at
// the sensor's filter sites, and the preview binned from them shows it so.
TEST_F(ShotTransferTest, TheSimulatedBacksShotFromMemoryKeepsItsColours) {
    CTransferCameraRig rig(3);
    rig.maxTransfer = 2048000;
    ListShots(rig, {5});
    rig.back->SetCardFile(kBack, 5, CSimulatedHardware::ShotMosaic(CFilmPicture::MakeTestPicture()));
    K40Transfer transfer(&rig);
    CK40_ImageData record = SimulatedShotRecord(5, 4);
    const CFileSpec spec = Spec("simulated.ruvr");
    {
        CRawImageFile file(spec);
        ASSERT_EQ(transfer.TransferShot(nullptr, &file, &record, 0), 0);
    }
    // The white bar (235 of 255, 0.8308 in linear light) lit by the lamp (red 1, green 0.9077,
    // blue 0.7369 through the sensor's colours) at the shot's exposure (44000 counts for the lamp's red through white), over
    // the black level 1000: red, green and blue by the sensor's row and column parity.
    // The corrected shot keeps the sensor's parity: its active area starts at (3, 6).
    const std::vector<std::uint16_t> samples = StoredSamples(spec);
    ASSERT_EQ(samples.size(), 4090u * 4090);
    double sums[4] = {0, 0, 0, 0};
    int counts[4] = {0, 0, 0, 0};
    for (int y = 6 + 300; y < 6 + 700; ++y)
        for (int x = 3 + 100; x < 3 + 400; ++x) {
            sums[2 * (y & 1) + (x & 1)] += samples[std::size_t(y) * 4090 + x];
            ++counts[2 * (y & 1) + (x & 1)];
        }
    // The correction takes the black level (the sensor's dark rows) away.
    const double light = 0.83077 * 44000.0;
    EXPECT_NEAR(sums[0] / counts[0], light, 40);
    EXPECT_NEAR(sums[1] / counts[1], light * 0.9077, 40);
    EXPECT_NEAR(sums[2] / counts[2], light * 0.9077, 40);
    EXPECT_NEAR(sums[3] / counts[3], light * 0.7369, 40);
    // Near the bottom, where the sensor's charge has gone through some 3900 transfers, the
    // light-blue ground (150, 190, 230) keeps its colour at every site: the correction gives
    // back the charge the readout left behind, and no more. Its light (0.3050, 0.5149, 0.7913
    // in linear sRGB) reaches the sensor's colours as 0.4287, 0.5098 and 0.7595, each of which
    // sees some of the others' light.
    const double ground[4] = {0.42869 * 44000.0, 0.50984 * 0.9077 * 44000.0, 0.50984 * 0.9077 * 44000.0,
                              0.75952 * 0.7369 * 44000.0};
    double bottom[4] = {0, 0, 0, 0};
    int bottomCounts[4] = {0, 0, 0, 0};
    for (int y = 6 + 3800; y < 6 + 3900; ++y)
        for (int x = 3 + 100; x < 3 + 400; ++x) {
            bottom[2 * (y & 1) + (x & 1)] += samples[std::size_t(y) * 4090 + x];
            ++bottomCounts[2 * (y & 1) + (x & 1)];
        }
    for (int site = 0; site < 4; ++site)
        EXPECT_NEAR(bottom[site] / bottomCounts[site], ground[site], 25) << site;
    // The stored 16-bit preview (14-bit values) of the same bar.
    CRawImageFile reader(spec);
    std::uint32_t width = 4096, height = 4096;
    bool stored14 = false;
    ASSERT_EQ(reader.ReadPreviewImage16(nullptr, &width, &height, &stored14), 0);
    ASSERT_EQ(width, 680u);
    std::vector<std::uint16_t> preview(std::size_t(3) * width * height);
    ASSERT_EQ(reader.ReadPreviewImage16(preview.data(), &width, &height, &stored14), 0);
    double bar[3] = {0, 0, 0};
    int pixels = 0;
    for (std::uint32_t y = 60; y < 110; ++y)
        for (std::uint32_t x = 20; x < 60; ++x, ++pixels)
            for (int c = 0; c < 3; ++c)
                bar[c] += preview[3 * (std::size_t(y) * width + x) + std::size_t(c)];
    EXPECT_NEAR(bar[0] / bar[1], 1 / 0.9077, 0.02);
    EXPECT_NEAR(bar[2] / bar[1], 0.7369 / 0.9077, 0.02);
    EXPECT_NEAR(4 * bar[1] / pixels, light * 0.9077, 100);
}

TEST_F(ShotTransferTest, RefusalsAndCancel) {
    CTransferCameraRig rig(3);
    rig.maxTransfer = 2048000;
    ListShots(rig, {5});
    rig.back->SetCardFile(kBack, 5, ShotBytes(2u * 4134 * 4128, 1));
    K40Transfer transfer(&rig);
    CK40_ImageData record = SimulatedShotRecord(5, 4);
    CRawImageFile file(Spec("refused.ruvr"));
    record.m_errorCode = 2;
    EXPECT_EQ(transfer.TransferShot(nullptr, &file, &record, 0), -1);
    record.m_errorCode = 0;
    // A record whose size or crop cannot be right is refused before anything is read.
    CK40_ImageData huge = ShotRecord(65535, 65535, 5);
    EXPECT_EQ(transfer.TransferShot(nullptr, &file, &huge, 0), -1);
    CK40_ImageData crop = ShotRecord(100, 80, 5);
    crop.m_cropRight = 101;
    EXPECT_EQ(transfer.TransferShot(nullptr, &file, &crop, 0), -1);
    EXPECT_TRUE(rig.Reads().empty());
    rig.ready = false;
    EXPECT_EQ(transfer.TransferShot(nullptr, &file, &record, 0), -22);
    rig.ready = true;
    rig.fetchResult = -3;
    EXPECT_EQ(transfer.TransferShot(nullptr, &file, &record, 0), -14);
    rig.fetchResult = 0;
    // Lines shorter than the sensor's layout cannot be corrected: nothing is read.
    CK40_ImageData small = ShotRecord(100, 80, 5);
    EXPECT_EQ(transfer.TransferShot(nullptr, &file, &small, 0), -1);
    EXPECT_TRUE(rig.Reads().empty());
    // A cancel while the data come in: -2, not -6.
    CRigCancel cancel(4);
    EXPECT_EQ(transfer.TransferShot(&cancel, &file, &record, 0), -2);
    // No shot landed, so none joined the support history.
    EXPECT_TRUE(rig.supports.empty());
    EXPECT_TRUE(rig.rechecked.empty());
    // A camera that refuses to become busy.
    rig.stateWord = kCameraNoBusyBit;
    EXPECT_EQ(transfer.TransferImage(nullptr, &file, &record), -1);
}

// A transfer that ends while the back still reports a command waits for it, polling, and gives
// up about 5000 ms later; it then clears the camera's busy mark it set. An idle back ends it
// at once.
TEST_F(ShotTransferTest, TheDestructorGivesUpOnABackThatStaysBusy) {
    for (const bool busy : {true, false}) {
        CTransferCameraRig rig(3);
        rig.commandPending = busy;
        std::uint32_t start = 0;
        {
            K40Transfer transfer(&rig);
            ASSERT_TRUE(transfer.MarkCameraBusy());
            start = rig.clock.Now();
        }
        const std::uint32_t waited = rig.clock.Now() - start;
        if (busy) {
            EXPECT_GT(waited, 5000u);
            EXPECT_LE(waited, 5000u + K40Transfer::kPollInterval);
        } else {
            EXPECT_EQ(waited, 0u);
        }
        EXPECT_EQ(rig.busyMarks, (std::vector<bool>{true, false})) << busy;
    }
}

TEST_F(ShotTransferTest, SeriesFailingInPartThreeRestoresItsIds) {
    CTransferCameraRig rig(3);
    rig.maxTransfer = 2048000;
    ListShots(rig, {40, 41, 42});
    rig.back->SetCardFile(kBack, 40, ShotBytes(2u * 4134 * 4128, 1));
    rig.back->SetCardFile(kBack, 41, ShotBytes(2u * 4134 * 4128, 2));
    K40Transfer transfer(&rig);
    CK40_ImageData record = SimulatedShotRecord(40, 4);
    record.m_sequence = 4;
    CRawImageFile file(Spec("series.ruvr"));
    EXPECT_EQ(transfer.TransferImage(nullptr, &file, &record), -1);
    EXPECT_EQ(record.m_imageID, 40u);
    EXPECT_EQ(record.m_shotIndex, 'A');
    // Pieces 40 and 41 were transferred; the third fails its read.
    std::vector<std::uint32_t> selected;
    for (const SSimCommand& command : rig.back->CommandsWithOpcode(0x55))
        if (command.dataOutBytes.size() >= 20 && (command.dataOutBytes[8] & 0x3F) == 0x2B)
            selected.push_back(command.dataOutBytes[16]);
    EXPECT_EQ(selected, (std::vector<std::uint32_t>{40, 41, 42}));
    EXPECT_EQ(rig.busyMarks, (std::vector<bool>{true}));
}

TEST_F(ShotTransferTest, CardFileOfALaterBack) {
    CTransferCameraRig rig(7);
    rig.maxTransfer = 4096;
    rig.SetCardFiles({{"DCIM\\SHOT0001.TIF", 9}});
    // 300 header bytes, then 64 x 48 samples.
    std::vector<std::uint8_t> bytes = ShotBytes(300 + 2u * 64 * 48, 5);
    rig.back->SetIndexedCardFile(9, bytes);
    K40Transfer transfer(&rig);
    CK40_ImageData record = ShotRecord(64, 48, 1);
    record.m_dataStart = 300;
    const CFileSpec spec = Spec("card.ruvr");
    {
        CRawImageFile file(spec);
        EXPECT_EQ(transfer.TransferShot(nullptr, &file, &record, 2), 0);
    }
    const auto samples = StoredSamples(spec);
    ASSERT_EQ(samples.size(), 64u * 48);
    EXPECT_EQ(samples[0], bytes[300] | (bytes[301] << 8));
    EXPECT_EQ(samples[3071], bytes[300 + 6142] | (bytes[300 + 6143] << 8));
    // Without the file's size the reads end with the shot's data.
    EXPECT_NE(rig.Reads().back()[2], 0u);
    // The file's head is kept as its calibration block.
    CRawImageFile reader(spec);
    reader.Open(true);
    ASSERT_NE(reader.GetDirectory(), nullptr);
    const CTag* block = reader.GetDirectory()->FindTag(CRawImageFile::kTagCalibrationBlock);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetByteSize(), 300u);
    reader.Close();
    // A file that holds more after the shot's data: the back's transfer of it is ended with an
    // empty read of buffer 13.
    rig.directory->GetCardFiles()[0].value2 = 300 + 2u * 64 * 48 + 4096;
    {
        CRawImageFile file(Spec("longer.ruvr"));
        EXPECT_EQ(transfer.TransferShot(nullptr, &file, &record, 2), 0);
    }
    EXPECT_EQ(rig.Reads().back(), (std::array<std::uint32_t, 3>{13, 0, 0}));
    // Each card shot gets the colour correction of its sensor, its tone curve built: sensor
    // type 7 from the record's three channel factors (no colour temperature), other sensors
    // from their look-up table entry.
    struct ColourCase {
        int sensor;
        double temperature;
    } colourCases[] = {{7, 0.0}, {4, double(GetCameraFlashTemperature(4, 4))}, {7, 0.0}};
    for (const ColourCase& c : colourCases) {
        record.m_ccd = c.sensor;
        record.m_gains = {1.5f, 1.0f, 2.0f};
        CRawImageFile file(Spec("colour.ruvr"));
        EXPECT_EQ(transfer.TransferShot(nullptr, &file, &record, 2), 0);
        const CRawColorCorrection* colour = transfer.GetColorCorrection();
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour->GetColorTemperature(), c.temperature) << c.sensor;
        ASSERT_EQ(colour->GetToneCurveSize(), 65536u);
        EXPECT_GT(colour->GetToneCurve()[65535], colour->GetToneCurve()[0]) << c.sensor;
    }
    // A name that is not on the card.
    record.SetImageName("MISSING");
    CRawImageFile other(Spec("missing.ruvr"));
    EXPECT_EQ(transfer.TransferShot(nullptr, &other, &record, 2), -1);
}

// A calibration as a type-7 back stores it in its card files: a black and a gain frame for
// the whole 64 x 48 sensor.
std::vector<std::uint8_t> CardFileCalibration() {
    CalibrationRecord c;
    InitCalibrationRecord(&c, 3);
    c.header.version = 14;
    c.header.frameLeft = c.header.sensorLeft = 0;
    c.header.frameTop = c.header.sensorTop = 0;
    c.header.width = 64;
    c.header.height = 48;
    c.header.blackTopRowCount = 2;
    c.header.blackTolerance = 1000;
    for (int k = 0; k < 2 * 64; ++k)
        c.blackRows.push_back(static_cast<std::int16_t>(2048 + (k * 7) % 60 - 30));
    for (int k = 0; k < 64 * 48; ++k) {
        c.blackRows.push_back(static_cast<std::int16_t>(k % 40 - 20));
        c.gainRows.push_back(static_cast<std::uint16_t>(12000 + 37 * (k % 200)));
    }
    std::vector<std::uint8_t> bytes(1 << 20, 0);
    bytes.resize(WriteCalibrationRecord(&c, bytes.data(), bytes.size(), nullptr));
    EXPECT_FALSE(bytes.empty()) << c.lastError;
    return bytes;
}

// A card file whose head carries the back's calibration (header, block at 512, data after
// it): the transfer the capture folder's load asks for corrects the samples with that
// calibration while they arrive, asks the camera for the back's custom cast gains and the
// lens's diffusion, and keeps the head as the file's calibration block; a block that is no
// GAIN section, or whose GAIN frame is larger than any shot, refuses the shot with -14 before
// any sample is read.
TEST_F(ShotTransferTest, ACardFileIsCorrectedWithTheCalibrationItCarries) {
    const std::vector<std::uint8_t> calibration = CardFileCalibration();
    ASSERT_GT(calibration.size(), 2000u);
    const std::uint32_t dataStart = (512 + static_cast<std::uint32_t>(calibration.size()) + 511) / 512 * 512;
    std::vector<std::uint8_t> bytes = ShotBytes(dataStart + 2u * 64 * 48, 9);
    std::copy(calibration.begin(), calibration.end(), bytes.begin() + 512);
    std::vector<std::uint16_t> raw(64 * 48);
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint16_t>((bytes[dataStart + 2 * i] | (bytes[dataStart + 2 * i + 1] << 8)) & 0x3FFF);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        bytes[dataStart + 2 * i] = static_cast<std::uint8_t>(raw[i]);
        bytes[dataStart + 2 * i + 1] = static_cast<std::uint8_t>(raw[i] >> 8);
    }
    const auto record = [&] {
        CK40_ImageData r = ShotRecord(64, 48, 1);
        r.m_dataStart = dataStart;
        r.m_calibrationOffset = 512;
        r.m_calibrationLength = static_cast<std::uint32_t>(calibration.size());
        r.m_corrections = 0x1800;
        return r;
    };
    // What the calibration makes of the samples.
    CalibrationRecord expected;
    std::vector<std::uint8_t> block(calibration);
    CStreamDirectMemory stream(block.data(), static_cast<int>(block.size()));
    ReadCalibrationRecord(&stream, expected, static_cast<std::uint32_t>(block.size()), true, 0);
    ASSERT_NE(GetCalibrationGainSection(expected), nullptr);
    std::vector<std::uint16_t> corrected(raw.size(), 0);
    ASSERT_EQ(ApplyRawSensorCorrections(raw.data(), 64, &expected, raw.size(), expected.darkRefColumn, true,
                                        corrected.data(), corrected.size()),
              48);
    FreeCalibrationRecord(&expected);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < raw.size(); ++i)
        changed += corrected[i] != raw[i];
    ASSERT_GT(changed, raw.size() / 2);

    {
        CTransferCameraRig rig(7);
        rig.maxTransfer = 4096;
        rig.SetCardFiles({{"DCIM\\SHOT0001.TIF", 9}});
        rig.back->SetIndexedCardFile(9, bytes);
        K40Transfer transfer(&rig);
        CK40_ImageData shot = record();
        const CFileSpec spec = Spec("calibrated.ruvr");
        {
            CRawImageFile file(spec);
            EXPECT_EQ(transfer.TransferImage(nullptr, &file, &shot), 0);
        }
        EXPECT_EQ(StoredSamples(spec), corrected);
        EXPECT_EQ(rig.castGainBacks, std::vector<std::uint32_t>{kBack});
        EXPECT_EQ(rig.lensDiffusionCalls, std::vector<bool>{false});
        CRawImageFile reader(spec);
        reader.Open(true);
        ASSERT_NE(reader.GetDirectory(), nullptr);
        const CTag* kept = reader.GetDirectory()->FindTag(CRawImageFile::kTagCalibrationBlock);
        ASSERT_NE(kept, nullptr);
        EXPECT_GT(kept->GetByteSize(), 512u + kCalibrationHeaderSize);
        reader.Close();
    }
    // A sensor read out through two outputs has its seam measured on the corrected frame
    // before the preview is binned; the file's stitch state then holds the measured record.
    for (const int ccd : {8, 4}) {
        SCOPED_TRACE(ccd);
        CTransferCameraRig rig(7);
        rig.maxTransfer = 4096;
        rig.SetCardFiles({{"DCIM\\SHOT0001.TIF", 9}});
        rig.back->SetIndexedCardFile(9, bytes);
        K40Transfer transfer(&rig);
        CK40_ImageData shot = record();
        shot.m_ccd = ccd;
        CRawImageFile file(Spec("seam.ruvr"));
        EXPECT_EQ(transfer.TransferImage(nullptr, &file, &shot), 0);
        const StitchParams* measured = file.GetStitchState().params;
        if (ccd == 8) {
            ASSERT_NE(measured, nullptr);
            EXPECT_NE(measured->kind, kStitchUnknown);
        } else {
            EXPECT_TRUE(measured == nullptr || measured->kind != kStitchOffsets);
        }
    }
    {
        // The record corrects with the user's choice of corrections, not with every section
        // it holds (dark row, black top rows), and drops a cast gain it has no grid for.
        const std::uint32_t saved = GetCorrectionSettingsWord();
        SetCorrectionSettingsWord(kCorrGainFrame | kCorrBlackFrame | kCorrCastGain);
        CTransferCameraRig rig(7);
        rig.maxTransfer = 4096;
        rig.SetCardFiles({{"DCIM\\SHOT0001.TIF", 9}});
        rig.back->SetIndexedCardFile(9, bytes);
        K40Transfer transfer(&rig);
        CK40_ImageData shot = record();
        CRawImageFile file(Spec("chosen.ruvr"));
        EXPECT_EQ(transfer.TransferImage(nullptr, &file, &shot), 0);
        SetCorrectionSettingsWord(saved);
        EXPECT_EQ(rig.lensDiffusionFlags, std::vector<std::uint32_t>{kCorrGainFrame | kCorrBlackFrame});
    }
    // A block that is no GAIN section, and one whose GAIN frame (16385 x 16384 at bytes 44 and
    // 46) is larger than any shot.
    for (const bool tag : {true, false}) {
        std::vector<std::uint8_t> damaged(bytes);
        if (tag)
            std::memcpy(damaged.data() + 512, "NIAG", 4);
        else
            std::memcpy(damaged.data() + 512 + 44, "\x01\x40\x00\x40", 4);
        CTransferCameraRig rig(7);
        rig.maxTransfer = 4096;
        rig.SetCardFiles({{"DCIM\\SHOT0001.TIF", 9}});
        rig.back->SetIndexedCardFile(9, damaged);
        K40Transfer transfer(&rig);
        CK40_ImageData shot = record();
        CRawImageFile file(Spec("refused.ruvr"));
        EXPECT_EQ(transfer.TransferImage(nullptr, &file, &shot), -14) << tag;
        // Reads up to the head only: the samples after it were never asked for.
        EXPECT_LE(rig.Reads().size(), (dataStart + 4095) / 4096) << tag;
        EXPECT_TRUE(rig.castGainBacks.empty()) << tag;
    }
}

// A shot of the card exported into a folder ("ibi": the 64-byte export header, the small
// record, the back's words) and loaded from there: the words go through the shot correction
// with the back's calibration of its folder, so the raw file holds the corrected shot in its
// corrected geometry (4090 wide), with its values (not byte-swapped), and a 680-pixel preview.
TEST_F(ShotTransferTest, AnExportedShotIsCorrectedWithTheBacksFolderCalibration) {
    const std::vector<std::uint8_t> mosaic = CSimulatedHardware::ShotMosaic(CFilmPicture::MakeTestPicture());
    const std::size_t capacity = std::size_t{4134} * 4128;
    ASSERT_GE(mosaic.size(), 2 * capacity);
    std::vector<std::uint8_t> bytes(64 + 16, 0);
    const auto put = [&bytes](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put(16, 16);
    put(20, static_cast<std::uint32_t>(mosaic.size()));
    put(24, kBack);
    bytes.insert(bytes.end(), mosaic.begin(), mosaic.end());
    const CFileSpec exported = Spec("SHOT0001.ibi");
    {
        std::FILE* file = std::fopen(exported.GetFullPath().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
    }
    CTransferCameraRig rig(3);
    K40Transfer transfer(&rig);
    CK40_ImageData record = SimulatedShotRecord(5, 4);
    SK40ShotSource source;
    source.record = &record;
    source.kind = SK40ShotSource::kExportedShot;
    source.spec = exported;
    source.backSerial = kBack;
    const CFileSpec spec = Spec("exported.ruvr");
    {
        CRawImageFile file(spec);
        ASSERT_EQ(DevelopShotFile(transfer, source, &file, nullptr), 0);
    }
    EXPECT_NE(transfer.GetColorCorrection(), nullptr);

    // The direct road: the shot's words handed to a correction of its own, with the back's
    // calibration of its folder (none is stored there).
    std::vector<std::uint16_t> pixels(capacity);
    CK40_ImageCaptureData shot(record);
    shot.m_imageBuffer = pixels.data();
    CRawShotCorrection correction;
    correction.Init(nullptr, false);
    CK40Calibration calibration(record.m_ccd, ExportedShotCalibrationFolder(kBack));
    calibration.SetSerial(static_cast<std::int32_t>(kBack));
    correction.AttachBackCalibration(&calibration);
    ASSERT_TRUE(correction.PrepareShot(&shot, capacity));
    correction.MarkKnownBadColumns();
    std::vector<std::uint16_t> words(capacity);
    std::memcpy(words.data(), mosaic.data(), 2 * capacity);
    correction.ReceiveShotData(words.data(), static_cast<int>(capacity), false);
    ASSERT_EQ(shot.m_width, 4090);

    const std::vector<std::uint16_t> samples = StoredSamples(spec);
    ASSERT_EQ(samples.size(), std::size_t{shot.m_width} * shot.m_height);
    std::size_t differing = 0, first = samples.size();
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != pixels[i]) {
            ++differing;
            first = std::min(first, i);
        }
    EXPECT_EQ(differing, 0u) << "first at " << first << ": " << (first < samples.size() ? samples[first] : 0) << " for "
                             << (first < samples.size() ? pixels[first] : 0);
    CRawImageFile reader(spec);
    std::uint32_t width = 4096, height = 4096;
    bool stored14 = false;
    ASSERT_EQ(reader.ReadPreviewImage16(nullptr, &width, &height, &stored14), 0);
    EXPECT_EQ(width, 680u);
    EXPECT_EQ(height, 680u);
}

TEST(ShotPreviewGeometry, BinAndSize) {
    struct Case {
        int width, height;
        float angle;
        int bin, previewWidth, previewHeight;
    };
    for (const Case c : {Case{7000, 3000, 0.0f, 8, 875, 375}, Case{7000, 3000, 90.0f, 6, 500, 1166},
                         Case{4134, 4128, 0.0f, 6, 689, 688}, Case{1200, 900, -90.0f, 2, 450, 600}}) {
        CK40_ImageData record;
        record.m_cropRight = static_cast<std::uint16_t>(c.width);
        record.m_cropBottom = static_cast<std::uint16_t>(c.height);
        record.m_orientation = c.angle;
        const SK40PreviewSize size = ComputePreviewSize(record);
        EXPECT_EQ(size.bin, c.bin) << c.width << " " << c.angle;
        EXPECT_EQ(size.width, c.previewWidth) << c.width << " " << c.angle;
        EXPECT_EQ(size.height, c.previewHeight) << c.width << " " << c.angle;
    }
    EXPECT_TRUE(IsTurnedShot(-134.0f));
    EXPECT_TRUE(IsTurnedShot(-46.0f));
    EXPECT_FALSE(IsTurnedShot(-45.0f));
    EXPECT_FALSE(IsTurnedShot(135.0f));
}

TEST(FirmwareGeneration, ByModelCode) {
    struct Case {
        const char* text;
        int model;
        int generation;
    };
    for (const Case c : {Case{"A165", 16, 0}, Case{"A166", 16, 2}, Case{"V223", 5, 0}, Case{"V480", 5, 2},
                         Case{"V224", 5, 2}, Case{nullptr, 16, 0}, Case{"", 5, 0}, Case{"AB9999", 27, 2}}) {
        EXPECT_EQ(GetFirmwareGeneration(c.text, c.model), c.generation) << (c.text ? c.text : "null") << c.model;
    }
}

// Serves the bytes of one file in the back's chunks for a decoder feed.
class CFeedCamera : public CTransferCameraRig {
public:
    explicit CFeedCamera(std::vector<std::uint8_t> file) : CTransferCameraRig(7), bytes(std::move(file)) {}
    int ReadDataBuffer(std::uint32_t, std::uint8_t, void* data, std::uint32_t length, bool) override {
        const std::size_t n = std::min<std::size_t>(length, bytes.size() - std::min(served, bytes.size()));
        std::memcpy(data, bytes.data() + served, n);
        served += length;
        return 1;
    }
    bool IsCommandPending() override { return false; }
    std::vector<std::uint8_t> bytes;
    std::size_t served = 0;
};

TEST(DecoderFeed, TwoFeedsAtOnceKeepTheirOwnData) {
    const std::uint32_t chunk = 1024;
    std::vector<std::uint8_t> files[2] = {ShotBytes(5000, 1), ShotBytes(5000, 2)};
    CFeedCamera cameras[2] = {CFeedCamera(files[0]), CFeedCamera(files[1])};
    std::vector<std::uint8_t> rings[2][3];
    SK40DecoderFeed feeds[2];
    for (int f = 0; f < 2; ++f) {
        SK40DecoderFeed& feed = feeds[f];
        feed.chunk = chunk;
        feed.end = 5120;
        feed.camera = &cameras[f];
        for (int i = 0; i < 3; ++i) {
            rings[f][i].resize(chunk);
            feed.buffers[i] = rings[f][i].data();
        }
        // The first chunk is buffered already; the next one is to be filled.
        cameras[f].ReadDataBuffer(0, 8, feed.buffers[0], chunk, false);
        feed.issued = chunk;
        feed.fill = 1;
        feed.drain = 0;
        feed.position = 100;
    }
    std::vector<std::uint8_t> out[2];
    std::uint8_t piece[700];
    for (int round = 0; round < 8; ++round)
        for (int f = 0; f < 2; ++f) {
            const int n = FeedLosslessDecoder(&feeds[f], piece, sizeof piece);
            ASSERT_GE(n, 0);
            out[f].insert(out[f].end(), piece, piece + n);
        }
    for (int f = 0; f < 2; ++f) {
        // The feed runs to the end rounded up to 512: 5120 - 100 bytes, the last 120 zero.
        ASSERT_EQ(out[f].size(), 5020u) << f;
        EXPECT_TRUE(std::equal(out[f].begin(), out[f].begin() + 4900, files[f].begin() + 100)) << f;
    }
}


// On a new file the 16-bit preview has no place before the 8-bit one exists: both previews
// and the calibration block still end up in the file, and the result tells success.
TEST(ShotPreviews, BothPreviewsAndTheBlockOnANewFile) {
    CFileSpec::SetWindowsSeparator();
    SetStreamFactory(new CStreamFactoryPC());
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vantrel-previews-" + std::to_string(::getpid()) + ".ruvr");
    std::filesystem::remove(path);
    CFileSpec spec(path.filename().string());
    spec.SetPath(path.parent_path().string());
    std::vector<std::uint16_t> preview(40 * 30 * 3);
    for (std::size_t i = 0; i < preview.size(); ++i)
        preview[i] = static_cast<std::uint16_t>(i * 37);
    const std::vector<std::uint8_t> block(600, 0x42);
    {
        // A capture file as the transfer leaves it before its previews: source information
        // and raw samples.
        CRawImageFile file(spec);
        CRawImageFile::CTempOpen open(&file, false);
        CK40_ImageData record = ShotRecord(40, 30, 1);
        CSourceInfo source(record);
        source.SetKind(1);
        file.WriteSourceInfo(&source);
        std::vector<std::uint16_t> raw(40 * 30, 7);
        file.WriteRawData(raw.data(), static_cast<std::uint32_t>(raw.size()));
        EXPECT_EQ(WriteShotPreviews(nullptr, &file, preview.data(), 40, 30, &block), 0);
    }
    CRawImageFile reader(spec);
    std::uint32_t width = 1000, height = 1000;
    bool stored14 = false;
    std::vector<std::uint16_t> back(40 * 30 * 3);
    EXPECT_EQ(reader.ReadPreviewImage16(back.data(), &width, &height, &stored14), 0);
    EXPECT_EQ(width, 40u);
    EXPECT_EQ(height, 30u);
    EXPECT_EQ(back[5], preview[5] >> 2);
    reader.Open(true);
    const CTag* tag = reader.GetDirectory()->FindTag(CRawImageFile::kTagCalibrationBlock);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->GetByteSize(), 600u);
    reader.Close();
    std::filesystem::remove(path);
    SetStreamFactory(nullptr);
}

} // namespace k40_shot_transfer_test
