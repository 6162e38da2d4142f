// K40Transfer::TransferShot: one shot from the back's image memory (or its folder copy), or
// from a DNG or raw card file, into a raw file of the program: capture information, the raw
// samples in private entry 46275, a binned RGB preview, thumbnail and previews.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/K40ImageDirectory.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/K40TransferCamera.h"
#include "camera/storage/RawSensorCorrection.h"
#include "camera/storage/RawShotCorrection.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactory.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/LosslessJpeg.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/StitchParams.h"
#include "kernels/BitMap32Buffer.h"
#include "raw/corrections/BayerPreviewBinner.h"
#include "raw/corrections/StitchCorrection.h"
#include "settings/Progress.h"
#include "tasks/SupportInfo.h"

namespace {

constexpr int kShotBackCalvex = 3;
constexpr int kShotBackLater = 7;
constexpr std::uint32_t kShotHeldInMemory = 0x80;
constexpr std::uint32_t kShotLayoutBits = 0x1800;
constexpr std::uint32_t kShotStitchBit = 0x20000;
constexpr std::int32_t kShotLayoutKey = 8192;
constexpr std::uint32_t kShotExportHeader = 64;
constexpr std::uint32_t kShotEmbeddedCalibrationMinimum = 2000;
// The capture record's mode word of a card file corrected with its own calibration.
constexpr std::uint8_t kShotEmbeddedCalibrationMode = 4;
// The lens kind of a record whose body report carries the lens's data.
constexpr std::uint8_t kShotLensReportKind = 2;
constexpr std::uint32_t kShotMemoryRound = 2048;
constexpr std::uint32_t kShotCardRound = 512;
constexpr std::uint32_t kShotChunkBusyWait = 5000;
constexpr std::uint8_t kShotMemoryBuffer = 0x49;
constexpr std::uint8_t kShotHeaderBuffer = 0x3E;

std::uint32_t ShotRoundUp(std::uint32_t value, std::uint32_t unit) {
    return static_cast<std::uint32_t>((std::uint64_t{value} + unit - 1) / unit * unit);
}

bool ShotCancelled(CProgress* progress, double fraction) {
    if (progress == nullptr)
        return false;
    progress->SetFraction(fraction);
    return progress->IsCancelled();
}

// Where the raw samples of one transfer go: entry 46275, swapped to the file's order, bounded
// by the entry's size.
struct SShotSink {
    CStream* stream = nullptr;
    bool swap = false;
    std::uint32_t capacity = 0; // samples
    std::uint32_t written = 0;
    std::vector<std::uint16_t> staging;

    void Write(const std::uint16_t* samples, std::uint32_t count) {
        if (stream == nullptr)
            return;
        count = std::min(count, capacity - written);
        while (count > 0) {
            const std::uint32_t n = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(staging.size()));
            if (swap) {
                for (std::uint32_t i = 0; i < n; ++i)
                    staging[i] = static_cast<std::uint16_t>((samples[i] >> 8) | (samples[i] << 8));
                stream->Write(staging.data(), static_cast<int>(2 * n));
            } else {
                stream->Write(samples, static_cast<int>(2 * n));
            }
            samples += n;
            count -= n;
            written += n;
        }
    }
};

// The state of one TransferShot call.
struct SShotRun {
    K40Transfer* transfer = nullptr;
    IK40TransferCamera* camera = nullptr;
    CProgress* progress = nullptr;
    CRawImageFile* file = nullptr;
    CK40_ImageData* record = nullptr;
    int mode = 0;
    CK40_ImageDirectory* directory = nullptr;
    std::int32_t fileIndex = -1;
    std::uint32_t fileSize = 0;
    int entryIndex = -1;
    bool duplicate = false;
    SK40PreviewSize previewSize;
    std::vector<std::uint16_t> preview;
    BayerPreviewBinner binner;
    bool binning = false;
    SShotSink sink;
    std::vector<std::uint8_t> headCopy;
    std::unique_ptr<CBitMap32Buffer> burnout;
    int pendingResult = 0;
    // Mode 0: the shot correction, the shot's capture data it corrects (in the corrected
    // geometry, with its pixels in `image`) and the rows of it already written.
    CRawShotCorrection* correction = nullptr;
    // Mode 0: the shot's support record; the correction adds the columns it finds.
    CSupportInfo support;
    std::unique_ptr<CK40_ImageCaptureData> capture;
    std::vector<std::uint16_t> image;
    int rowsWritten = 0;
    // Card modes: the calibration the file carries, read from its head, and the frame its
    // corrections build (the GAIN section's width x height); `calibrationRead` once the head
    // was looked at. The capture record takes what the calibration gives it.
    std::unique_ptr<CalibrationRecord> calibration;
    std::vector<std::uint16_t> frame;
    bool calibrationRead = false;
    bool firstCorrected = true;
    CRawCaptureInfo* captureInfo = nullptr;

    SShotRun() = default;
    SShotRun(const SShotRun&) = delete;
    SShotRun& operator=(const SShotRun&) = delete;
    // The correction outlives the run: it lets go of the run's support record.
    ~SShotRun() {
        if (correction != nullptr)
            correction->SetSupportRecord(nullptr);
        if (calibration)
            FreeCalibrationRecord(calibration.get());
    }
};

// Mode 0: the correction is prepared from the shot's record; its corrected geometry (the
// sensor's line layout without its dropped words and lines) is what the raw file stores, so
// `stored` takes it. The caller's record keeps the geometry the back sent.
int ShotPrepareCorrection(SShotRun& run, CK40_ImageData& stored) {
    const CK40_ImageData& record = *run.record;
    const std::size_t pixels = std::size_t{record.m_width} * record.m_height;
    run.image.assign(pixels, 0);
    run.capture = std::make_unique<CK40_ImageCaptureData>(record);
    run.capture->m_imageBuffer = run.image.data();
    if (!run.correction->PrepareFromShotRecord(run.capture.get(), pixels))
        return kK40TransferFailed;
    const CK40_ImageCaptureData& corrected = *run.capture;
    stored.m_width = corrected.m_width;
    stored.m_height = corrected.m_height;
    stored.m_cropLeft = corrected.m_cropLeft;
    stored.m_cropTop = corrected.m_cropTop;
    stored.m_cropRight = corrected.m_cropRight;
    stored.m_cropBottom = corrected.m_cropBottom;
    return kK40TransferOK;
}

// Mode 0: the correction copies the capture data, marks burnt-out pixels in the map and bins
// the preview with unit gains while the rows arrive.
void ShotStartCorrection(SShotRun& run) {
    run.correction->PrepareTransferredShot(*run.capture);
    run.correction->SetBurnoutMap(run.burnout.get());
    run.correction->SetOrientation();
    const double gains[3] = {1.0, 1.0, 1.0};
    run.correction->SetPreview(run.previewSize.bin, gains, run.preview.data());
    run.rowsWritten = 0;
}

// Hands `count` words of the shot to the correction and writes the rows it completed.
void ShotCorrectWords(SShotRun& run, const std::uint16_t* words, std::uint32_t count) {
    if (count == 0)
        return;
    const int complete = std::min<int>(run.correction->ReceiveShotData(words, static_cast<int>(count), false),
                                       run.capture->m_height);
    if (complete <= run.rowsWritten)
        return;
    const std::size_t width = run.capture->m_width;
    run.sink.Write(run.image.data() + std::size_t(run.rowsWritten) * width,
                   static_cast<std::uint32_t>(std::size_t(complete - run.rowsWritten) * width));
    run.rowsWritten = complete;
}

void ShotBin(SShotRun& run, const std::uint16_t* samples, std::uint32_t count) {
    if (run.binning && count > 0)
        BinBayerPreviewPixels(run.binner, static_cast<int>(count), samples);
}

// Step 10b: the card file carries its calibration in its head when the block is larger than
// 2000 bytes and starts before the data.
bool ShotHasEmbeddedCalibration(const CK40_ImageData& record) {
    return record.m_calibrationLength > kShotEmbeddedCalibrationMinimum && record.m_calibrationOffset < record.m_dataStart;
}

// Step 10b: the calibration block of the head parsed once the head is in. Without a GAIN
// section the transfer ends with -14 and writes no data (false); with one, the file's custom
// cast gains join it, its frame is allocated, the reference area and the lens's diffusion
// go into it and the capture record takes its mode word and gain factor.
bool ShotReadEmbeddedCalibration(SShotRun& run) {
    run.calibrationRead = true;
    const CK40_ImageData& record = *run.record;
    if (!ShotHasEmbeddedCalibration(record))
        return true;
    const std::uint32_t offset = record.m_calibrationOffset;
    if (run.headCopy.size() <= offset) {
        run.pendingResult = kK40TransferNoCalibration;
        return false;
    }
    const auto length = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(record.m_calibrationLength, run.headCopy.size() - offset));
    const std::uint32_t layout = (record.m_corrections & kShotLayoutBits) ^ kShotLayoutBits;
    auto calibration = std::make_unique<CalibrationRecord>();
    CStreamDirectMemory block(run.headCopy.data() + offset, static_cast<int>(length));
    ReadCalibrationRecord(&block, *calibration, length, true, layout);
    const CalibrationHeader* gain = GetCalibrationGainSection(*calibration);
    // The frame the corrections build is the GAIN section's: one larger than the largest shot
    // belongs to a damaged block, as one without a GAIN section does.
    if (gain == nullptr || gain->width == 0 || gain->height == 0 ||
        std::uint64_t{gain->width} * gain->height > kShotMaxSamples) {
        FreeCalibrationRecord(calibration.get());
        run.pendingResult = kK40TransferNoCalibration;
        return false;
    }
    run.camera->ReadCustomCastGains(record.m_backSN, *calibration);
    // The corrections the user chose, as far as the record has their data.
    SelectCalibrationCorrections(layout, calibration.get());
    // The GAIN section's frame; corrections that work on whole readout rows keep the readout
    // in it, which is the file's own layout.
    run.frame.assign(std::max(std::size_t{gain->width} * gain->height, std::size_t{record.m_width} * record.m_height), 0);
    SetPreamble(calibration.get(), record.m_referenceHeight, record.m_referenceWidth);
    run.camera->SetLensDiffusionLevels(
        record.m_bodyReportFlag == kShotLensReportKind ? record.m_bodyReport.data() : nullptr, *calibration);
    if (run.captureInfo != nullptr) {
        run.captureInfo->m_modeWord = kShotEmbeddedCalibrationMode;
        run.captureInfo->m_gainScale = static_cast<float>(GetReferenceLevel(*calibration));
    }
    run.calibration = std::move(calibration);
    return true;
}

// Steps 10c and 10d with a calibration: samples of the file (the reference area first) go
// through the raw sensor corrections, which build the corrected frame.
void ShotCorrectSamples(SShotRun& run, const std::uint16_t* samples, std::uint32_t count) {
    if (count == 0)
        return;
    ApplyRawSensorCorrections(samples, run.record->m_width, run.calibration.get(), count,
                              run.calibration->darkRefColumn, run.firstCorrected, run.frame.data(), run.frame.size());
    run.firstCorrected = false;
}

// Step 10e: the corrected frame binned into the preview (the two halves of sensor types 8 and
// 9 stitched on a copy first) and written to entry 46275.
void ShotFinishCorrectedFrame(SShotRun& run) {
    if (!run.calibration || run.frame.empty())
        return;
    // The frame is whole once the corrections have flushed their last rows.
    ApplyRawSensorCorrections(nullptr, run.record->m_width, run.calibration.get(), 0, run.calibration->darkRefColumn,
                              false, run.frame.data(), run.frame.size());
    const CalibrationHeader& gain = run.calibration->header;
    const int ccd = run.record->m_ccd;
    if (ccd == 8 || ccd == 9) {
        std::vector<std::uint16_t> stitched(run.frame);
        ApplyStitchCorrection(0, stitched.data(), &run.file->GetStitchState(), gain.width, gain.height,
                              gain.width / 2, 1.0, ccd);
        ShotBin(run, stitched.data(), static_cast<std::uint32_t>(stitched.size()));
    } else {
        ShotBin(run, run.frame.data(), static_cast<std::uint32_t>(run.frame.size()));
    }
    run.sink.Write(run.frame.data(), static_cast<std::uint32_t>(run.frame.size()));
}

// Waits after a chunk while the back still works on it: false after `limit` ms.
bool ShotWaitForBack(SShotRun& run, std::uint32_t limit) {
    return run.transfer->WaitWhileBackBusy(limit, run.progress);
}

int ShotFindCardFile(SShotRun& run) {
    run.directory = run.camera->GetImageDirectory();
    if (run.directory == nullptr)
        return kK40TransferFailed;
    std::string name = run.record->GetImageName();
    const bool appended = run.mode == 1 && name.find(".DNG") == std::string::npos;
    if (appended)
        name += ".DNG";
    int index = run.directory->FindCardFileByName(name.c_str());
    if (index < 0) {
        if (appended)
            name.resize(name.size() - 4);
        name += ".TIF";
        index = run.directory->FindCardFileByName(name.c_str());
    }
    if (index < 0)
        return kK40TransferFailed;
    const SK40CardFileInfo info = run.directory->GetCardFileInfo(index);
    run.fileIndex = info.fatIndex;
    run.fileSize = info.value2;
    return kK40TransferOK;
}

// Mode 0: the directory entry, and the shot's header read again when it is held in memory.
int ShotFindMemoryEntry(SShotRun& run) {
    run.directory = run.camera->GetImageDirectory();
    if (run.directory == nullptr)
        return kK40TransferFailed;
    run.entryIndex = run.directory->FindEntry(run.record->m_imageID, run.record->m_backSN, nullptr, &run.duplicate);
    if (run.entryIndex < 0)
        return kK40TransferFailed;
    if ((run.record->m_corrections & kShotHeldInMemory) != 0 && !run.directory->IsFromFolder()) {
        const SK40MemoryGeometry geometry = run.camera->GetMemoryGeometry();
        const std::uint32_t length = geometry.bytesPerBlock * geometry.blocksPerSlot;
        if (length == 0 || length > (64u << 20))
            return kK40TransferFailed;
        std::vector<std::uint8_t> header(length);
        const CK40_ImageDirectoryEntry entry = run.directory->GetEntry(run.entryIndex);
        if (run.camera->ReadDataBuffer(entry.smallLocation, kShotHeaderBuffer, header.data(), length, false) != 0 ||
            !run.record->DecodeSmallRecord(header.data(), header.size(), false, true))
            return kK40TransferFailed;
    }
    return kK40TransferOK;
}

// Mode 0: the calibration of the shot's back, fetched and loaded once per back id.
int ShotPrepareCalibration(SShotRun& run) {
    CK40_ImageData& record = *run.record;
    run.correction = run.transfer->CreateCorrection();
    run.correction->Reset();
    if (record.m_backSN != run.transfer->GetCalibrationBackId()) {
        if (!run.camera->WaitCalibrationTask(record.m_backSN)) {
            double start = 0.0;
            double end = 1.0;
            if (run.progress != nullptr) {
                start = run.progress->GetSubRangeStart();
                end = run.progress->GetSubRangeEnd();
            }
            const double first = start + 0.35 * (end - start);
            const double second = start + 0.7 * (end - start);
            if (run.camera->GetSensorType() != record.m_ccd)
                run.camera->SetSensorType(record.m_ccd, record.m_ccd);
            if (run.progress != nullptr)
                run.progress->SetSubRange(start, first);
            const int fetched = run.camera->SyncCalibrationFiles(record.m_backSN, run.progress);
            const bool cancelled = run.progress != nullptr && run.progress->IsCancelled();
            if (fetched != 0 || cancelled) {
                if (run.progress != nullptr)
                    run.progress->SetSubRange(start, end);
                return cancelled ? kK40TransferCancelled : kK40TransferNoCalibration;
            }
            if (run.progress != nullptr)
                run.progress->SetSubRange(first, second);
            run.camera->LoadBackCalibration(record.m_backSN, run.progress);
            const bool cancelledLoad = run.progress != nullptr && run.progress->IsCancelled();
            if (run.progress != nullptr)
                run.progress->SetSubRange(start, end);
            if (cancelledLoad)
                return kK40TransferCancelled;
        }
        run.camera->AttachShotCalibration(*run.correction);
        run.camera->SetSensorType(record.m_ccd, record.m_ccd);
        run.transfer->SetCalibrationBackId(record.m_backSN);
        run.transfer->CreateColorCorrection(record.m_ccd, record, record.m_ccd);
    }
    // Every shot gets its own support record (not only the first of a back), so that each
    // entry of the history names its shot.
    run.support.Reset("K40Transfer::TransferShot", static_cast<std::int32_t>(record.m_backSN),
                      static_cast<std::int32_t>(record.m_imageID), record.GetImageName());
    const CK40_ImageCaptureData capture(record);
    run.support.SetCapture(&capture);
    run.correction->SetSupportRecord(&run.support);
    if (run.camera->WriteDataSelection(record.m_imageID, record.m_backSN) != 0)
        return kK40TransferFailed;
    return kK40TransferOK;
}

void ShotSetupBinner(SShotRun& run) {
    const CK40_ImageData& record = *run.record;
    const int originX = record.m_ccd >= 8 ? record.m_cropLeft : 4;
    const int originY = record.m_ccd >= 8 ? record.m_cropTop : 4;
    int angle = 0;
    if (run.mode == 2) {
        angle = static_cast<int>(record.m_orientation);
        angle = ((angle % 360) + 360) % 360;
        angle = (angle + 45) / 90 * 90 % 360;
    }
    run.binning = InitBayerPreviewBinner(run.binner, record.m_width, record.m_height, run.previewSize.width,
                                         run.previewSize.height, run.previewSize.bin, originX, originY,
                                         run.preview.data(), angle);
    if (run.binning && record.m_whiteLevel > 0)
        ScalePreviewGains(run.binner, static_cast<double>(static_cast<int>(65535.0 / record.m_whiteLevel + 0.5)));
}

// Steps 10a, 10b and 10d: a card file read chunk by chunk; the part of each chunk beyond the
// data start is binned into the preview and written to entry 46275.
int ShotTransferCardData(SShotRun& run) {
    CK40_ImageData& record = *run.record;
    const std::uint32_t chunk = run.camera->GetMaxTransferSize() & ~(kShotCardRound - 1);
    if (chunk == 0)
        return kK40TransferFailed;
    const std::uint8_t continuation = run.camera->GetBackType() == kShotBackLater ? 13 : 9;
    const std::uint32_t dataStart = record.m_dataStart;
    const std::uint32_t imageBytes = record.GetImageBytes();
    const std::uint64_t endLong = std::uint64_t{dataStart} + imageBytes;
    if (endLong > 0x7FFFFFFFu || (run.fileSize != 0 && endLong > ShotRoundUp(run.fileSize, kShotCardRound)))
        return kK40TransferFailed;
    const auto end = ShotRoundUp(static_cast<std::uint32_t>(endLong), kShotCardRound);
    // The file's head (header and embedded calibration block) is kept for the raw file.
    std::uint32_t headBytes = std::min(chunk, dataStart);
    if (ShotHasEmbeddedCalibration(record))
        headBytes = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{record.m_calibrationOffset} + record.m_calibrationLength, dataStart));
    run.headCopy.reserve(headBytes);
    // With a calibration, the corrections take the reference area (just before the data)
    // first, as they do for compressed data.
    const std::uint32_t correctedStart =
        ShotHasEmbeddedCalibration(record) ? record.GetCalibrationFreeDataStart() : dataStart;

    std::vector<std::uint8_t> buffers[2] = {std::vector<std::uint8_t>(chunk + 2), std::vector<std::uint8_t>(chunk + 2)};
    std::uint32_t position = 0;
    int which = 0;
    std::uint32_t odd = 0; // a byte of a sample split across chunks
    bool haveOdd = false;
    std::vector<std::uint16_t> samples(chunk / 2 + 1);
    while (position < end) {
        const std::uint32_t n = std::min(chunk, end - position);
        const std::uint8_t id = position == 0 ? 8 : continuation;
        std::uint8_t* bytes = buffers[which].data();
        if (run.camera->ReadDataBuffer(static_cast<std::uint32_t>(run.fileIndex), id, bytes, n, position != 0) < 0)
            return kK40TransferFailed;
        if (!ShotWaitForBack(run, K40Transfer::kChunkWait))
            return kK40TransferBackBusy;
        // The head copy.
        if (run.headCopy.size() < headBytes) {
            const std::uint32_t take = std::min<std::uint32_t>(n, headBytes - static_cast<std::uint32_t>(run.headCopy.size()));
            run.headCopy.insert(run.headCopy.end(), bytes, bytes + take);
        }
        // The calibration block is parsed as soon as the head is in, before any sample.
        if (!run.calibrationRead && (run.headCopy.size() >= headBytes || position + n > correctedStart) &&
            !ShotReadEmbeddedCalibration(run))
            return kK40TransferOK;
        // The samples beyond the data start (the reference area too with a calibration), in
        // the file's little-endian order.
        const std::uint32_t sampleStart = run.calibration ? correctedStart : dataStart;
        const std::uint32_t from = position < sampleStart ? std::min(n, sampleStart - position) : 0;
        const std::uint32_t to = std::min<std::uint64_t>(n, endLong - position) > from
                                     ? static_cast<std::uint32_t>(std::min<std::uint64_t>(n, endLong - position))
                                     : from;
        std::uint32_t count = 0;
        std::uint32_t at = from;
        if (haveOdd && at < to) {
            samples[count++] = static_cast<std::uint16_t>(odd | (bytes[at++] << 8));
            haveOdd = false;
        }
        for (; at + 1 < to; at += 2)
            samples[count++] = static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
        if (at < to) {
            odd = bytes[at];
            haveOdd = true;
        }
        if (run.calibration) {
            ShotCorrectSamples(run, samples.data(), count);
        } else {
            ShotBin(run, samples.data(), count);
            run.sink.Write(samples.data(), count);
        }
        position += n;
        which ^= 1;
        if (ShotCancelled(run.progress, 0.1 + 0.5 * position / end))
            return kK40TransferDataCancelled;
    }
    ShotFinishCorrectedFrame(run);
    return kK40TransferOK;
}

// Step 10c: compressed card data, decoded through this transfer's own decoder feed.
int ShotTransferCompressedData(SShotRun& run) {
    CK40_ImageData& record = *run.record;
    const std::uint32_t chunk = run.camera->GetMaxTransferSize() & ~(kShotCardRound - 1);
    if (chunk == 0 || record.m_dataStart == 0)
        return kK40TransferFailed;
    const std::uint64_t dataEnd = run.fileSize != 0 ? run.fileSize : std::uint64_t{record.m_dataStart} + record.GetDataLength();
    if (dataEnd > 0x7FFFFFFFu || dataEnd <= record.m_dataStart)
        return kK40TransferFailed;
    std::vector<std::uint8_t> ring[3] = {std::vector<std::uint8_t>(chunk), std::vector<std::uint8_t>(chunk),
                                         std::vector<std::uint8_t>(chunk)};
    SK40DecoderFeed feed;
    feed.position = record.m_dataStart;
    feed.chunk = chunk;
    feed.end = ShotRoundUp(static_cast<std::uint32_t>(dataEnd), kShotCardRound);
    feed.fileIndex = static_cast<std::uint32_t>(run.fileIndex);
    for (int i = 0; i < 3; ++i)
        feed.buffers[i] = ring[i].data();
    feed.camera = run.camera;
    feed.progress = run.progress;
    feed.continuationId = run.camera->GetBackType() == kShotBackLater ? 13 : 9;
    // Read forward until the data start is buffered; the head goes to the head copy.
    while (feed.issued <= record.m_dataStart && feed.issued < feed.end) {
        const std::uint32_t n = std::min(chunk, feed.end - feed.issued);
        const std::uint8_t id = feed.issued == 0 ? 8 : feed.continuationId;
        if (run.camera->ReadDataBuffer(feed.fileIndex, id, feed.buffers[feed.fill], n, false) < 0)
            return kK40TransferFailed;
        if (feed.issued < record.m_dataStart) {
            const std::uint32_t take = std::min(n, record.m_dataStart - feed.issued);
            run.headCopy.insert(run.headCopy.end(), feed.buffers[feed.fill], feed.buffers[feed.fill] + take);
        }
        feed.issued += n;
        if (feed.issued <= record.m_dataStart) {
            // The chunk held only header bytes: it is used up.
            continue;
        }
        feed.fill = static_cast<std::int16_t>((feed.fill + 1) % 3);
    }
    feed.drain = static_cast<std::int16_t>((feed.fill + 2) % 3);
    if (!ShotReadEmbeddedCalibration(run))
        return kK40TransferOK;
    const std::size_t width = record.m_width;
    const std::size_t height = record.m_height;
    // The reference area (its samples lie just before the data) goes to the corrections
    // first.
    const std::size_t reference = std::size_t{record.m_referenceWidth} * record.m_referenceHeight;
    if (run.calibration && reference > 0) {
        const std::uint32_t start = record.GetCalibrationFreeDataStart();
        std::vector<std::uint16_t> area(reference, 0);
        for (std::size_t i = 0; i < reference && start + 2 * i + 1 < run.headCopy.size(); ++i)
            area[i] = static_cast<std::uint16_t>(run.headCopy[start + 2 * i] | (run.headCopy[start + 2 * i + 1] << 8));
        ShotCorrectSamples(run, area.data(), static_cast<std::uint32_t>(reference));
    }
    std::vector<std::uint16_t> image(width * height + 1);
    // The callbacks are set right before the call: the shot's bytes in, nothing out.
    SetJpegCallbacks([&feed](std::uint8_t* into, int length) { return FeedLosslessDecoder(&feed, into, length); },
                     [](const std::uint8_t*, int) {});
    if (DecodeLosslessJpeg(image.data(), width * height * 2) != 0)
        return kK40TransferCancelled;
    if (feed.readState == 1 && !run.transfer->WaitWhileBackBusy(K40Transfer::kChunkWait, run.progress))
        return kK40TransferBackBusy;
    constexpr std::size_t kBand = 200;
    for (std::size_t row = 0; row < height; row += kBand) {
        const std::size_t rows = std::min(kBand, height - row);
        const std::uint16_t* band = image.data() + row * width;
        if (run.calibration) {
            ShotCorrectSamples(run, band, static_cast<std::uint32_t>(rows * width));
        } else {
            ShotBin(run, band, static_cast<std::uint32_t>(rows * width));
            run.sink.Write(band, static_cast<std::uint32_t>(rows * width));
        }
        if (ShotCancelled(run.progress, 0.5 + 0.1 * double(row + rows) / double(height)))
            return kK40TransferDataCancelled;
    }
    ShotFinishCorrectedFrame(run);
    return kK40TransferOK;
}

// Step 11 from the folder copy of the card.
int ShotTransferFromFolder(SShotRun& run) {
    const CK40_ImageDirectoryEntry entry = run.directory->GetEntry(run.entryIndex);
    const std::uint64_t bytes = std::uint64_t{run.record->m_width} * run.record->m_height * 2;
    if (gStreamFactory == nullptr || entry.dataEnd < entry.dataStart || entry.dataEnd - entry.dataStart < bytes)
        return kK40TransferFailed;
    std::unique_ptr<CStream> shot(gStreamFactory->OpenStream(K40FileSpecFromPath(entry.name)));
    if (!shot || std::uint64_t(shot->GetLength()) < kShotExportHeader + entry.dataStart + bytes)
        return kK40TransferFailed;
    shot->Seek(static_cast<int>(entry.dataStart + kShotExportHeader));
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(bytes / 2));
    shot->Read(samples.data(), static_cast<int>(bytes));
    ShotCorrectWords(run, samples.data(), static_cast<std::uint32_t>(samples.size()));
    return run.rowsWritten == run.capture->m_height ? kK40TransferOK : kK40TransferFailed;
}

// Step 11 from the back's image memory: chunks of the largest transfer, the last rounded up
// to 2048 bytes, each handed to the correction; its rows go to entry 46275 as it completes
// them.
int ShotTransferFromMemory(SShotRun& run) {
    CK40_ImageData& record = *run.record;
    const std::uint32_t chunk = run.camera->GetMaxTransferSize();
    const std::uint64_t total = std::uint64_t{record.m_width} * record.m_height * 2;
    if (chunk == 0 || chunk % kShotMemoryRound != 0 || total == 0 || total > 0x7FFFFFFFu)
        return kK40TransferFailed;
    const auto chunks = static_cast<std::uint32_t>((total + chunk - 1) / chunk);
    std::uint32_t block = 0;
    const bool byBlock = run.duplicate;
    if (byBlock)
        block = run.directory->GetEntry(run.entryIndex).largeLocation;
    // Words, so that the correction reads the chunk in place.
    std::vector<std::uint16_t> buffers[2] = {std::vector<std::uint16_t>(chunk / 2), std::vector<std::uint16_t>(chunk / 2)};
    std::uint64_t received = 0;
    for (std::uint32_t i = 0; i < chunks; ++i) {
        const auto left = static_cast<std::uint32_t>(total - received);
        const std::uint32_t n = i + 1 == chunks ? ShotRoundUp(left, kShotMemoryRound) : chunk;
        const std::uint8_t id = byBlock ? kShotMemoryBuffer : (i == 0 ? 8 : 9);
        const std::uint32_t offset = byBlock ? block : 0;
        std::uint16_t* words = buffers[i % 2].data();
        if (run.camera->ReadDataBuffer(offset, id, words, n, i != 0) < 0)
            return kK40TransferFailed;
        if (byBlock)
            block += chunk / 512;
        if (!ShotWaitForBack(run, kShotChunkBusyWait))
            return kK40TransferBackBusy;
        // The data of the shot: what is left of it in this chunk.
        const std::uint32_t used = std::min<std::uint32_t>(n, left);
        received += used;
        ShotCorrectWords(run, words, used / 2);
        if (ShotCancelled(run.progress, 0.1 + 0.5 * double(i + 1) / chunks))
            return kK40TransferDataCancelled;
    }
    return run.rowsWritten == run.capture->m_height ? kK40TransferOK : kK40TransferFailed;
}

// Steps 12 and 13: capture record, burnout map and previews.
int ShotFinish(SShotRun& run, CSourceInfo& source, int dataResult) {
    if (CRawCaptureInfo* capture = source.GetCaptureInfo()) {
        const std::uint32_t layout = run.mode == 0 ? kShotLayoutBits : (run.record->m_corrections & kShotLayoutBits);
        std::uint32_t flags = ~layout;
        if (IsStitchCorrectionSkipped(run.file->GetStitchState()))
            flags &= ~kShotStitchBit;
        capture->m_settingMask = static_cast<std::int32_t>(flags);
        if (layout != 0 && run.camera->GetBackType() == kShotBackLater)
            capture->m_settingValues[kShotLayoutKey] = 1;
    }
    run.file->WriteSourceInfo(&source);
    const bool cancelled = ShotCancelled(run.progress, 0.6);
    if (cancelled && dataResult == 0)
        dataResult = kK40TransferDataCancelled;
    if (run.burnout && dataResult == 0)
        run.file->WriteBurnoutBuffer(run.burnout.get());
    run.burnout.reset();
    int result = kK40TransferOK;
    if (dataResult == kK40TransferDataCancelled)
        result = kK40TransferCancelled;
    else if (dataResult == kK40TransferCancelled)
        result = kK40TransferCancelled;
    else if (dataResult != 0)
        result = kK40TransferFailed;
    else
        result = run.pendingResult;
    if (ShotCancelled(run.progress, 0.7) && result == 0)
        result = kK40TransferCancelled;
    if (result == 0 && !run.preview.empty() && run.previewSize.width > 0 && run.previewSize.height > 0)
        result = WriteShotPreviews(run.progress, run.file, run.preview.data(), run.previewSize.width,
                                   run.previewSize.height, run.headCopy.empty() ? nullptr : &run.headCopy,
                                   run.record->m_calibrationOffset);
    return result;
}

} // namespace

int K40Transfer::TransferShot(CProgress* progress, CRawImageFile* file, CK40_ImageData* record, int mode) {
    if (m_camera == nullptr || record == nullptr || file == nullptr)
        return kK40TransferFailed;
    if ((record->m_errorCode & 7) != 0 || std::uint64_t{record->m_width} * record->m_height > kShotMaxSamples ||
        record->m_cropRight > record->m_width || record->m_cropBottom > record->m_height ||
        record->m_cropLeft > record->m_cropRight || record->m_cropTop > record->m_cropBottom)
        return kK40TransferFailed;
    if (!m_camera->IsReadyForTransfer())
        return kK40TransferNotReady;
    SShotRun run;
    run.transfer = this;
    run.camera = m_camera;
    run.progress = progress;
    run.file = file;
    run.record = record;
    run.mode = mode;
    int result = mode == 0 ? ShotFindMemoryEntry(run) : ShotFindCardFile(run);
    if (result != 0)
        return result;
    if (mode == 0) {
        result = ShotPrepareCalibration(run);
        if (result != 0)
            return result;
    } else {
        m_camera->SetSensorType(record->m_ccd, record->m_ccd);
        m_calibrationBackId = record->m_backSN;
        CreateColorCorrection(record->m_ccd, *record, record->m_ccd);
    }

    CRawImageFile::CTempOpen open(file, false);
    if (ShotCancelled(progress, 0.05))
        return kK40TransferCancelled;
    // What the raw file describes: the record, in the corrected geometry in mode 0.
    CK40_ImageData stored = *record;
    if (mode == 0) {
        result = ShotPrepareCorrection(run, stored);
        if (result != 0)
            return result;
    }
    CSourceInfo source(stored);
    source.SetSoftware(m_camera->GetSoftwareName());
    source.SetKind(1);
    const CK40_Date& date = record->m_date;
    source.SetTime(CDateTime(static_cast<std::int16_t>(date.m_year), date.m_month, date.m_day, date.m_hour,
                             date.m_minute, date.m_second));
    if (ShotCancelled(progress, 0.1))
        return kK40TransferCancelled;

    std::uint32_t size = 0;
    CRawCaptureInfo* capture = source.GetCaptureInfo();
    if (capture == nullptr || !capture->m_bufferInfo.GetBufferSize(&size, nullptr, nullptr, nullptr) ||
        !file->IsOpen()) {
        file->WriteSourceInfo(&source);
        return kK40TransferFailed;
    }
    run.captureInfo = capture;
    run.sink.swap = file->GetRawByteOrder();
    run.sink.capacity = size / 2;
    run.sink.stream = file->CreateRawData(size / 2);
    run.sink.staging.resize(64 * 1024);
    run.previewSize = ComputePreviewSize(stored);
    run.preview.assign(std::size_t(run.previewSize.width) * run.previewSize.height * 3 + 1, 0);
    if (mode != 0)
        ShotSetupBinner(run);

    int dataResult = kK40TransferOK;
    if (mode == 0) {
        const int width = record->m_cropRight - record->m_cropLeft;
        const int height = record->m_cropBottom - record->m_cropTop;
        run.burnout = std::make_unique<CBitMap32Buffer>(width, height);
        ShotStartCorrection(run);
        dataResult = run.directory->IsFromFolder() ? ShotTransferFromFolder(run) : ShotTransferFromMemory(run);
        run.correction->SetBurnoutMap(nullptr);
    } else {
        dataResult = record->m_compressed ? ShotTransferCompressedData(run) : ShotTransferCardData(run);
        // A type-7 back's file read only up to the shot's data is ended with an empty read.
        if (dataResult == kK40TransferOK && m_camera->GetBackType() == kShotBackLater && run.fileSize != 0)
            m_camera->ReadAppendBuffer(run.fileSize);
    }
    if (run.binning)
        FreeBayerPreviewBinner(run.binner);
    result = ShotFinish(run, source, dataResult);
    if (mode == 0 && result == kK40TransferOK) {
        m_camera->AddSupportInfo(run.support);
        if (!m_camera->RecheckDetectedColumns(m_calibrationBackId, run.support))
            result = kK40TransferColumns;
    }
    // The shot is in the raw file once its directory tree is written back.
    if (open.Close() != 0 && (result == kK40TransferOK || result == kK40TransferColumns))
        result = kK40TransferFailed;
    if (progress != nullptr)
        progress->SetFraction(1.0);
    return result;
}
