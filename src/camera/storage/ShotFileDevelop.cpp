// Shot files that become raw files: DNG and raw files a type-7 back wrote to its card, and
// the exported shot files of a card export.
#include "camera/storage/ShotFileDevelop.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/K40Calibration.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/K40TransferCamera.h"
#include "camera/storage/RawSensorCorrection.h"
#include "camera/storage/RawShotCorrection.h"
#include "camera/storage/ShotCorrectionSettings.h"
#include "core/AppState.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactory.h"
#include "core/ThreadMessage.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/LosslessJpeg.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/RawTiffReader.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/StitchParams.h"
#include "kernels/BitMap32Buffer.h"
#include "noise/BayerNoiseEngine.h"
#include "noise/BayerNoiseEngineFilter.h"
#include "platform/WorkerThread.h"
#include "raw/corrections/BayerPreviewBinner.h"
#include "raw/corrections/StitchCorrection.h"
#include "settings/CameraProcessingDebug.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"
#include "tasks/CameraWorkerTasks.h"
#include "tasks/TaskManager.h"

namespace {

constexpr int kNewModelFirst = 15;
constexpr int kNewModelLast = 27;
constexpr int kNewModelGeneration = 166;
constexpr int kOldModelGeneration = 224;
constexpr std::uint32_t kShotFileExportHeader = 64;
constexpr std::uint32_t kShotFileRound = 512;
constexpr std::uint32_t kShotFilePiece = 0x20000; // samples
constexpr int kShotFileDngType = 13;
constexpr std::uint32_t kShotFileHeldInMemory = 0x80;
constexpr std::uint32_t kShotFileLimit = 0x7FFFFFFFu;
constexpr const char* kDefaultCalibrationName = "VAZizave";
constexpr std::uint32_t kShotFileLayoutBits = 0x1800;
constexpr std::uint32_t kShotFileStitchBit = 0x20000;
constexpr std::uint32_t kShotFileNoLayoutFlag = 1;
constexpr std::uint32_t kShotFileLayoutMask = 0x7DFE;
constexpr std::int32_t kShotFileLayoutKey = 8192;
// The capture record's mode word of a shot file without a sensor layout (a DNG) and of one
// corrected with the calibration it carries.
constexpr std::uint8_t kShotFileCalibratedMode = 3;
constexpr const char* kNoCalibrationText = "Unable to locate calibration file. Using default.";
// The noise reduction of a corrected frame: the levels from which the level also names the
// mode, the mode below them, the rows each half reaches past the middle beyond the engine's
// margin, and the ISO value both halves filter with.
constexpr std::uint16_t kShotFileNoiseModeLevel = 98;
constexpr std::int32_t kShotFileNoiseMode = 2;
constexpr std::int32_t kShotFileNoiseOverlap = 10;
constexpr double kShotFileNoiseIso = 23.0;

bool ShotFileCancelled(CProgress* progress, double fraction) {
    if (progress == nullptr)
        return false;
    progress->SetFraction(fraction);
    return progress->IsCancelled();
}

std::uint32_t ShotFileRoundUp(std::uint64_t value, std::uint32_t unit) {
    return static_cast<std::uint32_t>((value + unit - 1) / unit * unit);
}

// The raw samples and preview of one shot file: entry 46275 of the destination, swapped to
// the file's order, and a Bayer preview binned on the way.
struct SShotFileOutput {
    CStream* tag = nullptr;
    bool swap = false;
    std::uint32_t capacity = 0;
    std::uint32_t written = 0;
    SK40PreviewSize previewSize;
    std::vector<std::uint16_t> preview;
    BayerPreviewBinner binner;
    bool binning = false;
    std::vector<std::uint16_t> staging;

    ~SShotFileOutput() {
        if (binning)
            FreeBayerPreviewBinner(binner);
    }
    bool Begin(CRawImageFile& file, const CK40_ImageData& record, std::uint32_t samples, int originX, int originY,
               int angle, bool bin = true) {
        swap = file.GetRawByteOrder();
        tag = file.CreateRawData(samples);
        capacity = samples;
        staging.resize(64 * 1024);
        previewSize = ComputePreviewSize(record);
        if (previewSize.width <= 0 || previewSize.height <= 0)
            return tag != nullptr;
        preview.assign(std::size_t(previewSize.width) * previewSize.height * 3 + 1, 0);
        binning = bin && InitBayerPreviewBinner(binner, record.m_width, record.m_height, previewSize.width,
                                         previewSize.height, previewSize.bin, originX, originY, preview.data(), angle);
        return tag != nullptr;
    }
    void Put(const std::uint16_t* samples, std::uint32_t count) {
        Bin(samples, count);
        Store(samples, count);
    }
    void Bin(const std::uint16_t* samples, std::uint32_t count) {
        if (binning && count > 0)
            BinBayerPreviewPixels(binner, static_cast<int>(count), samples);
    }
    void Store(const std::uint16_t* samples, std::uint32_t count) {
        if (tag == nullptr)
            return;
        count = std::min(count, capacity - written);
        while (count > 0) {
            const auto n = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(staging.size()));
            for (std::uint32_t i = 0; i < n; ++i)
                staging[i] = swap ? static_cast<std::uint16_t>((samples[i] >> 8) | (samples[i] << 8)) : samples[i];
            tag->Write(staging.data(), static_cast<int>(2 * n));
            samples += n;
            count -= n;
            written += n;
        }
    }
};

int QuarterTurn(float degrees) {
    int angle = static_cast<int>(degrees);
    angle = ((angle % 360) + 360) % 360;
    return (angle + 45) / 90 * 90 % 360;
}

} // namespace

int GetFirmwareGeneration(const char* version, int modelCode) {
    if (version == nullptr)
        return 0;
    const char* at = version;
    if (modelCode >= kNewModelFirst && modelCode <= kNewModelLast) {
        while (*at >= 'A' && *at <= 'Z')
            ++at;
        int number = 0;
        while (std::isdigit(static_cast<unsigned char>(*at)) && number < 100000)
            number = number * 10 + (*at++ - '0');
        return number >= kNewModelGeneration ? 2 : 0;
    }
    while (*at != 0 && !std::isdigit(static_cast<unsigned char>(*at)))
        ++at;
    std::uint8_t number = 0;
    while (std::isdigit(static_cast<unsigned char>(*at)))
        number = static_cast<std::uint8_t>(number * 10 + (*at++ - '0'));
    return number >= kOldModelGeneration ? 2 : 0;
}

CFileSpec ExportedShotCalibrationFolder(std::uint32_t serial) {
    CFileSpec folder = GetPrefsFolderSpec();
    std::string name;
    if (CMessageFactory* messages = GetMessageFactory())
        name = messages->GetMessage(6, 1);
    if (serial == 0) {
        if (CMessageFactory* messages = GetMessageFactory())
            messages->ShowError(kNoCalibrationText);
        name += kDefaultCalibrationName;
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "C KZ%08ld", static_cast<long>(serial));
        name += text;
    }
    folder.AppendToName(name);
    return folder;
}

int ReadExportedShot(const CFileSpec& spec, const CK40_ImageData& record, CStream* rawData,
                     CRawShotCorrection* correction, const CK40_ImageCaptureData* corrected) {
    if (gStreamFactory == nullptr)
        return -1;
    std::unique_ptr<CStream> file(gStreamFactory->OpenStream(spec));
    if (!file || !file->IsOpen() || file->GetLength() < static_cast<int>(kShotFileExportHeader))
        return -1;
    file->Seek(0);
    CK40_CardFileHeader header;
    header.Read(file.get());
    const std::uint32_t smallLength = header.dataOffset;
    const std::uint32_t largeLength = header.dataLength & ~1u;
    const std::uint64_t imageBytes = std::uint64_t{record.m_width} * record.m_height * 2;
    const std::uint64_t end = std::uint64_t{kShotFileExportHeader} + smallLength + largeLength;
    if (end > static_cast<std::uint64_t>(file->GetLength()) || largeLength < imageBytes || imageBytes == 0)
        return -1;
    file->Seek(static_cast<int>(kShotFileExportHeader + smallLength));
    std::vector<std::uint16_t> words(static_cast<std::size_t>(imageBytes / 2));
    file->Read(words.data(), static_cast<int>(imageBytes));
    if (correction != nullptr && corrected != nullptr && corrected->m_imageBuffer != nullptr) {
        // The correction takes every word and leaves the corrected shot in the record's
        // image buffer, which is what the raw data holds.
        correction->ReceiveShotData(words.data(), static_cast<int>(words.size()), false);
        if (rawData != nullptr)
            WriteShortArray(rawData, reinterpret_cast<const std::int16_t*>(corrected->m_imageBuffer),
                            static_cast<unsigned>(std::size_t{corrected->m_width} * corrected->m_height));
        return 0;
    }
    if (rawData != nullptr)
        WriteShortArray(rawData, reinterpret_cast<const std::int16_t*>(words.data()),
                        static_cast<unsigned>(words.size()));
    return 0;
}

namespace {

// A stream that hands its samples to the shot file's output as they are written.
class CShotOutputStream : public CStream {
public:
    // Little-endian, the order Write reads its samples in: the shot's words keep their values.
    explicit CShotOutputStream(SShotFileOutput& output) : m_output(output) { SetBigEndian(false); }
    void Read(void*, int) override {}
    int Write(const void* source, int count) override {
        const auto* bytes = static_cast<const std::uint8_t*>(source);
        std::vector<std::uint16_t> samples(static_cast<std::size_t>(count / 2));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        m_output.Put(samples.data(), static_cast<std::uint32_t>(samples.size()));
        m_position += count;
        return 1;
    }
    void Seek(int position) override { m_position = position; }
    int GetPosition() override { return m_position; }
    void Flush() override {}
    int GetLength() override { return m_position; }
    void SetLength(int) override {}

private:
    SShotFileOutput& m_output;
    int m_position = 0;
};

std::unique_ptr<CSourceInfo> ShotSourceInfo(const CK40_ImageData& record, IK40TransferCamera* camera) {
    auto source = std::make_unique<CSourceInfo>(record);
    source->SetKind(1);
    if (camera != nullptr)
        source->SetSoftware(camera->GetSoftwareName());
    const CK40_Date& date = record.m_date;
    source->SetTime(CDateTime(static_cast<std::int16_t>(date.m_year), date.m_month, date.m_day, date.m_hour,
                              date.m_minute, date.m_second));
    return source;
}

} // namespace

int DevelopExportedShot(CProgress* progress, SK40ShotSource& source, K40Transfer& transfer,
                        CRawImageFile* destination) {
    if (source.record == nullptr || destination == nullptr)
        return -1;
    CK40_ImageData& record = *source.record;
    int result = 0;
    if ((record.m_corrections & kShotFileHeldInMemory) != 0 && gStreamFactory != nullptr) {
        std::unique_ptr<CStream> file(gStreamFactory->OpenStream(source.spec));
        if (file && file->GetLength() >= static_cast<int>(kShotFileExportHeader)) {
            file->Seek(0);
            source.header.Read(file.get());
            source.backSerial = source.header.exportedSerial;
            const std::uint32_t smallLength = source.header.dataOffset;
            if (smallLength > 0 && std::uint64_t{kShotFileExportHeader} + smallLength <= std::uint64_t(file->GetLength())) {
                std::vector<std::uint8_t> bytes(smallLength);
                file->Seek(static_cast<int>(kShotFileExportHeader));
                file->Read(bytes.data(), static_cast<int>(smallLength));
                record.DecodeSmallRecord(bytes.data(), bytes.size(), false, true);
            }
            source.kind = SK40ShotSource::kExportedShot;
        }
    }
    if ((record.m_errorCode & 7) != 0)
        result = -1;
    if (std::uint64_t{record.m_width} * record.m_height > kShotMaxSamples || record.m_cropRight > record.m_width ||
        record.m_cropBottom > record.m_height)
        return -1;
    // The back's calibration from its folder (the default one for an unknown back), handed to
    // the transfer's correction, which is prepared from the record: the raw file describes the
    // shot in the corrected geometry.
    CK40Calibration calibration(record.m_ccd, ExportedShotCalibrationFolder(source.backSerial));
    calibration.SetSerial(static_cast<std::int32_t>(record.m_backSN));
    CRawShotCorrection* correction = transfer.CreateCorrection();
    correction->Reset();
    correction->AttachBackCalibration(&calibration);
    const std::size_t pixels = std::size_t{record.m_width} * record.m_height;
    std::vector<std::uint16_t> image(pixels + 1, 0);
    CK40_ImageCaptureData shot(record);
    shot.m_imageBuffer = image.data();
    CK40_ImageData stored = record;
    const bool prepared = correction->PrepareFromShotRecord(&shot, pixels);
    if (prepared) {
        stored.m_width = shot.m_width;
        stored.m_height = shot.m_height;
        stored.m_cropLeft = shot.m_cropLeft;
        stored.m_cropTop = shot.m_cropTop;
        stored.m_cropRight = shot.m_cropRight;
        stored.m_cropBottom = shot.m_cropBottom;
    }
    transfer.SetCalibrationBackId(record.m_backSN);
    transfer.CreateColorCorrection(record.m_ccd, record, record.m_ccd);

    std::unique_ptr<CSourceInfo> info = ShotSourceInfo(stored, transfer.GetCamera());
    CRawImageFile::CTempOpen open(destination, false);
    std::uint32_t size = 0;
    CRawCaptureInfo* capture = info->GetCaptureInfo();
    if (prepared && capture != nullptr && capture->m_bufferInfo.GetBufferSize(&size, nullptr, nullptr, nullptr) &&
        destination->IsOpen()) {
        destination->SetImageSize(stored.m_width, stored.m_height);
        destination->WriteSourceInfo(info.get());
        // The correction bins the preview (unit gains) and marks the burnt-out pixels.
        SShotFileOutput output;
        output.Begin(*destination, stored, size / 2, 4, 4, 0, false);
        const double gains[3] = {1.0, 1.0, 1.0};
        correction->SetPreview(output.previewSize.bin, gains, output.preview.empty() ? nullptr : output.preview.data());
        correction->PrepareTransferredShot(shot);
        correction->MarkKnownBadColumns();
        CBitMap32Buffer burnout(record.m_cropRight - record.m_cropLeft, record.m_cropBottom - record.m_cropTop);
        correction->SetBurnoutMap(&burnout);
        correction->SetOrientation();
        CShotOutputStream stream(output);
        if (ReadExportedShot(source.spec, record, &stream, correction, &shot) != 0 && result == 0)
            result = -1;
        correction->SetBurnoutMap(nullptr);
        destination->WriteBurnoutBuffer(&burnout);
        if (!output.preview.empty()) {
            const int previews = WriteShotPreviews(progress, destination, output.preview.data(),
                                                   output.previewSize.width, output.previewSize.height);
            if (result == 0)
                result = previews;
        }
    } else if (!prepared && result == 0) {
        result = -1;
    }
    // The preview and the calibration are this development's own.
    correction->SetPreview(0, nullptr, nullptr);
    correction->AttachBackCalibration(nullptr);
    if ((open.GetResult() != 0 || open.Close() != 0) && result == 0)
        result = -1;
    return result;
}

namespace {

// Step 4: the source stream. Card files are read whole from the back into memory.
std::unique_ptr<CStream> OpenShotSource(K40Transfer& transfer, const SK40ShotSource& source,
                                        std::vector<std::uint8_t>& memory) {
    const CK40_ImageData& record = *source.record;
    if (source.kind != SK40ShotSource::kCardFile)
        return gStreamFactory != nullptr ? std::unique_ptr<CStream>(gStreamFactory->OpenStream(source.spec)) : nullptr;
    IK40TransferCamera* camera = transfer.GetCamera();
    const std::uint64_t wanted = std::uint64_t{record.m_dataStart} + record.GetDataLength();
    const std::uint32_t chunk = camera->GetMaxTransferSize();
    if (wanted == 0 || wanted > kShotFileLimit || chunk == 0 || record.m_fatIndex < 0)
        return nullptr;
    const std::uint32_t length = ShotFileRoundUp(wanted, kShotFileRound);
    memory.assign(length, 0);
    for (std::uint32_t at = 0; at < length;) {
        const std::uint32_t n = std::min(chunk, length - at);
        if (camera->ReadDataBuffer(static_cast<std::uint32_t>(record.m_fatIndex), at == 0 ? 8 : 9, memory.data() + at,
                                   n, false) != 0)
            return nullptr;
        at += n;
    }
    return std::make_unique<CStreamDirectMemory>(memory.data(), static_cast<int>(memory.size()));
}


// Step 10: what corrects a shot file with a sensor layout. The calibration block the file
// carries, read with the layout bits the record does not hold, its custom cast gains and
// its lens's diffusion; without a block (or with one that is no GAIN section) the camera's
// calibration file of the back serial. Neither: no calibration.
struct SShotFileCalibration {
    std::unique_ptr<CalibrationRecord> record;
    CRawShotCorrection* cameraCorrection = nullptr;
    std::vector<std::uint16_t> frame;
    bool first = true;
    int finished = -1;

    SShotFileCalibration() = default;
    SShotFileCalibration(const SShotFileCalibration&) = delete;
    SShotFileCalibration& operator=(const SShotFileCalibration&) = delete;
    ~SShotFileCalibration() {
        if (record)
            FreeCalibrationRecord(record.get());
    }
    bool Any() const { return record != nullptr || cameraCorrection != nullptr; }
};

// The camera's calibration file of the back serial as the shot's correction, reset for it;
// false when the file yields no calibration.
bool UseCameraCalibrationFile(SShotFileCalibration& chosen, IK40TransferCamera& camera, const CK40_ImageData& shot) {
    chosen.cameraCorrection = camera.LoadCalibrationFile(shot.m_backSN);
    if (chosen.cameraCorrection == nullptr)
        return false;
    chosen.cameraCorrection->Reset();
    chosen.frame.assign(std::max(chosen.cameraCorrection->FullFrameWords(), std::size_t{shot.m_width} * shot.m_height),
                        0);
    return true;
}

bool ChooseShotFileCalibration(SShotFileCalibration& chosen, IK40TransferCamera& camera, const CK40_ImageData& shot,
                               const RawTiffInfo& tiff, std::vector<std::uint8_t>& head, CRawCaptureInfo* capture) {
    const std::uint64_t blockEnd = std::uint64_t{tiff.calibrationOffset} + tiff.calibrationLength;
    const bool carried = tiff.calibrationOffset != 0 && tiff.calibrationLength != 0 && blockEnd <= head.size();
    // The calibration debug setting (the one that dumps the calibration rows) corrects a file
    // that carries its calibration with the camera's file of the back instead, when it has one.
    if (carried && ReadShotCorrectionSettings().dumpCalibrationRows && UseCameraCalibrationFile(chosen, camera, shot))
        return true;
    if (carried) {
        auto record = std::make_unique<CalibrationRecord>();
        CStreamDirectMemory block(head.data() + tiff.calibrationOffset, static_cast<int>(tiff.calibrationLength));
        const std::uint32_t skip = (shot.m_corrections & kShotFileLayoutBits) ^ kShotFileLayoutBits;
        ReadCalibrationRecord(&block, *record, tiff.calibrationLength, true, skip);
        const CalibrationHeader* gain = GetCalibrationGainSection(*record);
        // A GAIN section whose frame is larger than the largest shot belongs to a damaged
        // block, which is passed over as one without a GAIN section is.
        if (gain != nullptr && gain->width != 0 && gain->height != 0 &&
            std::uint64_t{gain->width} * gain->height <= kShotMaxSamples) {
            camera.ReadCustomCastGains(shot.m_backSN, *record);
            // The corrections the user chose, as far as the record has their data.
            SelectCalibrationCorrections(skip, record.get());
            if (capture != nullptr) {
                capture->m_gainScale = static_cast<float>(GetReferenceLevel(*record));
                capture->m_modeWord = kShotFileCalibratedMode;
            }
            // The GAIN section's frame; corrections that work on whole readout rows keep the
            // readout, the file's own layout, in it.
            chosen.frame.assign(std::max(std::size_t{gain->width} * gain->height,
                                         std::size_t{shot.m_width} * shot.m_height),
                                0);
            SetPreamble(record.get(), tiff.referenceHeight, tiff.referenceWidth);
            camera.SetLensDiffusionLevels(tiff.capture.hasLensData ? tiff.capture.lensDataBytes.data() : nullptr,
                                          *record);
            chosen.record = std::move(record);
            return true;
        }
        FreeCalibrationRecord(record.get());
    }
    return UseCameraCalibrationFile(chosen, camera, shot);
}

// Step 11: one piece of the file's samples (the reference area first) through the chosen
// corrections, which build the corrected frame.
void CorrectShotFilePiece(SShotFileCalibration& chosen, const CK40_ImageData& shot, const std::uint16_t* samples,
                          std::uint32_t count) {
    if (count == 0)
        return;
    if (chosen.record)
        chosen.finished = ApplyRawSensorCorrections(samples, shot.m_width, chosen.record.get(), count,
                                                    chosen.record->darkRefColumn, chosen.first, chosen.frame.data(),
                                                    chosen.frame.size());
    else
        chosen.finished = chosen.cameraCorrection->CorrectFullFrame(samples, chosen.frame.data(),
                                                                    static_cast<int>(count), 0xFFFFFFFFu);
    chosen.first = false;
}

// Step 12: the Bayer noise reduction of the corrected picture (`height` rows of `width`
// samples). With a task manager of two or more workers the upper half, reaching the engine's
// margin and a few rows past the middle, is filtered on a copy as a task on one of its
// threads while this thread filters the lower half, reaching as far above the middle, in
// place; each half's own rows are kept. Otherwise the whole picture is filtered here.
void ReduceShotFileNoise(std::uint16_t* picture, std::int32_t width, std::int32_t height, std::uint16_t level,
                         CTaskManager* manager) {
    const std::int32_t mode = level >= kShotFileNoiseModeLevel ? level - kShotFileNoiseModeLevel : kShotFileNoiseMode;
    const double strength = level;
    CBayerNoiseEngineFilter filter;
    if (manager == nullptr || manager->GetWorkerCount() < 2) {
        filter.RunBayerNoiseReduction(width, height, picture, width, mode, strength, kShotFileNoiseIso);
        return;
    }
    BayerNoiseReductionState state;
    ClearBayerNoiseReduction(&state);
    // Whole row pairs: both halves keep the picture's Bayer phase and an even height.
    const std::int32_t overlap =
        (GetBayerNoiseReductionMargin(kShotFileNoiseMode, &state) + kShotFileNoiseOverlap + 1) & ~1;
    FreeBayerNoiseReduction(&state);
    const std::int32_t middle = height / 2 & ~1;
    const std::int32_t upperRows = std::min(height, middle + overlap);
    const std::int32_t lowerFirst = std::max(0, middle - overlap);
    const std::size_t rowSamples = static_cast<std::size_t>(width);
    std::vector<std::uint16_t> upper(picture, picture + rowSamples * static_cast<std::size_t>(upperRows));
    CTaskNoiseReduction half(&filter, upper.data(), width, upperRows, mode, strength, kShotFileNoiseIso);
    half.fReplyQueue = manager->CreateQueue();
    const bool launched = half.fReplyQueue != nullptr && manager->LaunchTask(&half) == 0;
    filter.RunBayerNoiseReduction(width, height - lowerFirst, picture + rowSamples * static_cast<std::size_t>(lowerFirst),
                                  width, mode, strength, kShotFileNoiseIso);
    if (launched) {
        CThreadMessage reply;
        while (half.GetReply(&reply, true) && reply.GetCommand() != kThreadCommandNone &&
               reply.GetCommand() != kThreadCommandQuit) {
        }
        // The copy is read back only after the task's thread has ended.
        half.WaitForThreadEnd(kWaitInfinite);
    } else {
        half.Run();
    }
    std::copy(upper.begin(), upper.begin() + static_cast<std::ptrdiff_t>(rowSamples * middle), picture);
}

// The corrected frame (its picture at the start, the file's layout) binned into the preview
// (the two halves of sensor types 8 and 9 stitched on a copy first), its noise reduced at a
// level that is not 0, and written.
void FinishShotFileFrame(SShotFileCalibration& chosen, const CK40_ImageData& shot, CRawImageFile& destination,
                         SShotFileOutput& output, std::uint16_t noiseLevel, CTaskManager* manager) {
    if (chosen.cameraCorrection != nullptr &&
        (chosen.finished < 0 || !chosen.cameraCorrection->PackFullFramePicture(chosen.frame.data(), chosen.frame.size())))
        return;
    const std::size_t samples = std::min(chosen.frame.size(), std::size_t{shot.m_width} * shot.m_height);
    if (shot.m_ccd == 8 || shot.m_ccd == 9) {
        std::vector<std::uint16_t> stitched(chosen.frame.begin(), chosen.frame.begin() + static_cast<std::ptrdiff_t>(samples));
        ApplyStitchCorrection(0, stitched.data(), &destination.GetStitchState(), shot.m_width, shot.m_height,
                              shot.m_width / 2, 1.0, shot.m_ccd);
        output.Bin(stitched.data(), static_cast<std::uint32_t>(samples));
    } else {
        output.Bin(chosen.frame.data(), static_cast<std::uint32_t>(samples));
    }
    if (noiseLevel != 0 && samples == std::size_t{shot.m_width} * shot.m_height)
        ReduceShotFileNoise(chosen.frame.data(), shot.m_width, shot.m_height, noiseLevel, manager);
    output.Store(chosen.frame.data(), static_cast<std::uint32_t>(samples));
}
} // namespace

int DevelopShotFile(K40Transfer& transfer, SK40ShotSource& source, CRawImageFile* destination, CProgress* progress) {
    if (source.record == nullptr || destination == nullptr || transfer.GetCamera() == nullptr)
        return -1;
    if (source.kind == SK40ShotSource::kExportedShot && source.spec.GetName().find(".ibi") != std::string::npos)
        return DevelopExportedShot(progress, source, transfer, destination);
    IK40TransferCamera& camera = *transfer.GetCamera();
    if (!transfer.IsBusyMarked() && !transfer.MarkCameraBusy())
        return -1;
    CK40_ImageData& record = *source.record;
    if ((record.m_errorCode & 7) != 0 || std::uint64_t{record.m_width} * record.m_height > kShotMaxSamples ||
        record.m_cropRight > record.m_width || record.m_cropBottom > record.m_height)
        return -1;
    camera.SetSensorType(record.m_ccd, record.m_ccd);
    transfer.SetCalibrationBackId(record.m_backSN);
    transfer.CreateColorCorrection(record.m_ccd, record, record.m_ccd);
    std::unique_ptr<CSourceInfo> info = ShotSourceInfo(record, &camera);
    if (ShotFileCancelled(progress, 0.1))
        return -2;

    std::vector<std::uint8_t> memory;
    std::unique_ptr<CStream> stream = OpenShotSource(transfer, source, memory);
    if (!stream)
        return -1;
    RawTiffInfo tiff;
    InitRawTiffInfo(&tiff);
    ParseRawTiffInfo(&tiff, stream.get());
    // The file's head: up to the raw data or the end of the calibration block.
    const std::uint64_t headEnd = std::max<std::uint64_t>(
        tiff.dataOffset, std::uint64_t{tiff.calibrationOffset} + tiff.calibrationLength);
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(headEnd, std::uint64_t(stream->GetLength()))));
    if (!head.empty()) {
        const int position = stream->GetPosition();
        stream->Seek(0);
        stream->Read(head.data(), static_cast<int>(head.size()));
        stream->Seek(position);
    }

    const std::uint32_t samples = std::uint32_t{record.m_width} * record.m_height;
    bool located = tiff.valid && SeekRawTiffData(&tiff, stream.get());
    // Compressed data: decoded through this file's own feed; on failure the data are taken
    // from the file as stored.
    // The reference area of an embedded calibration precedes the image samples.
    const std::uint32_t reference = tiff.calibrationLength != 0 ? std::uint32_t{tiff.referenceWidth} * tiff.referenceHeight : 0;
    std::vector<std::uint16_t> decoded;
    if (located && tiff.compressed && samples != 0) {
        decoded.assign(std::size_t{reference} + samples + 1, 0);
        if (reference > 0)
            ReadShortArray(stream.get(), reinterpret_cast<std::int16_t*>(decoded.data()), reference);
        SK40DecoderFeed feed;
        feed.stream = stream.get();
        SetJpegCallbacks([&feed](std::uint8_t* into, int n) { return FeedLosslessDecoder(&feed, into, n); },
                         [](const std::uint8_t*, int) {});
        if (DecodeLosslessJpeg(decoded.data() + reference, std::size_t(samples) * 2) != 0) {
            decoded.clear();
            located = SeekRawTiffData(&tiff, stream.get());
        }
    }

    CRawImageFile::CTempOpen open(destination, false);
    destination->SetImageSize(record.m_width, record.m_height);
    const bool withLayout = record.m_sourceKind != kShotFileDngType && tiff.fileKind != kShotFileDngType;
    if (withLayout) {
        // The stitch mode of the shot's sensor goes into the capture record the file keeps
        // (not measured for the two-half sensors, nothing to correct for the others).
        StitchState& stitch = destination->GetStitchState();
        stitch.file = destination;
        SetupStitchForSensor(stitch, record.m_ccd, info.get());
        stitch.file = nullptr;
    }
    // The capture record's flags word clears the layout's sample-order bits (those the shot's
    // layout flags do not hold) and the stitch bit when the file's stitch is not corrected; a
    // file with a layout is also marked in the record's flag table. A file without a layout
    // (a DNG, or layout flag bit 0) has none.
    if (CRawCaptureInfo* flagged = info->GetCaptureInfo(); flagged != nullptr) {
        const std::uint32_t layoutFlags = record.m_corrections;
        const std::uint32_t layout =
            withLayout && (layoutFlags & kShotFileNoLayoutFlag) == 0 ? ~layoutFlags & kShotFileLayoutMask : 0;
        std::uint32_t flags = ~(layout & kShotFileLayoutBits);
        if (IsStitchCorrectionSkipped(destination->GetStitchState()))
            flags &= ~kShotFileStitchBit;
        flagged->m_settingMask = static_cast<std::int32_t>(flags);
        if (layout != 0)
            flagged->m_settingValues[kShotFileLayoutKey] = 1;
    }
    int result = 0;
    std::uint32_t size = 0;
    CRawCaptureInfo* capture = info->GetCaptureInfo();
    const bool layoutValid = capture != nullptr && capture->m_bufferInfo.GetBufferSize(&size, nullptr, nullptr, nullptr);
    SShotFileOutput output;
    if ((located || !decoded.empty()) && layoutValid && destination->IsOpen()) {
        // The colour correction again, for the sensor the capture record names.
        transfer.CreateColorCorrection(capture->m_ccdType, record, record.m_ccd);
        SShotFileCalibration calibration;
        if (withLayout && !ChooseShotFileCalibration(calibration, camera, record, tiff, head, capture)) {
            // No embedded calibration and none of the camera's for the back.
            result = -14;
            ShotFileCancelled(progress, 0.6);
        } else {
            if (!withLayout)
                capture->m_modeWord = kShotFileCalibratedMode;
            output.Begin(*destination, record, size / 2, 4, 4, withLayout ? QuarterTurn(record.m_orientation) : 0);
            // With a calibration the reference area goes to the corrections first; without
            // one the image samples are stored as they are.
            const bool corrects = calibration.Any();
            const std::uint32_t skipped = corrects ? 0 : reference;
            const std::uint32_t total = samples + (corrects ? reference : 0);
            if (!decoded.empty()) {
                if (corrects)
                    CorrectShotFilePiece(calibration, record, decoded.data(), total);
                else
                    output.Put(decoded.data() + skipped, samples);
            } else {
                std::vector<std::uint16_t> piece(kShotFilePiece);
                if (skipped > 0)
                    stream->Seek(stream->GetPosition() + static_cast<int>(2 * skipped));
                for (std::uint32_t done = 0; done < total;) {
                    const std::uint32_t n = std::min(kShotFilePiece, total - done);
                    const int available = (stream->GetLength() - stream->GetPosition()) / 2;
                    if (available <= 0)
                        break;
                    const auto take = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(available));
                    ReadShortArray(stream.get(), reinterpret_cast<std::int16_t*>(piece.data()), take);
                    if (corrects)
                        CorrectShotFilePiece(calibration, record, piece.data(), take);
                    else
                        output.Put(piece.data(), take);
                    done += take;
                    if (ShotFileCancelled(progress, 0.1 + 0.5 * double(done) / total)) {
                        result = -2;
                        break;
                    }
                }
            }
            if (corrects && result == 0)
                FinishShotFileFrame(calibration, record, *destination, output,
                                    GetCameraProcessingDebugSettings().m_noiseReduction, camera.GetTaskManager());
            ShotFileCancelled(progress, 0.6);
        }
    }
    destination->WriteSourceInfo(info.get());
    if (ShotFileCancelled(progress, 0.7) && result == 0)
        result = -2;
    if (result == 0 && !output.preview.empty())
        result = WriteShotPreviews(progress, destination, output.preview.data(), output.previewSize.width,
                                   output.previewSize.height, head.empty() ? nullptr : &head, tiff.calibrationOffset);
    // The raw file is written when its directory tree is: a file that could not be opened or
    // written back is a failed development, not a shot.
    if ((open.GetResult() != 0 || open.Close() != 0) && result == 0)
        result = -1;
    return result;
}
