// CCamera: the picture of one step of a type-7 shot script, read from the back in chunks of
// the largest transfer into the capture frame's raw frame, and the white balance of a raw
// shot header given to the frame. The back's geometry is untrusted: a picture that does not
// fit the frame is refused before anything is read, and no chunk is placed past the picture.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/capture/CameraPreviewSink.h"
#include "camera/capture/CaptureFetcher.h"
#include "camera/capture/LosslessReaderFetcher.h"
#include "camera/commands/CalibrationKeyFile.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawShotCorrection.h"
#include "core/Mutex.h"
#include "core/StreamDirectMemory.h"
#include "imagefiles/CaptureData.h"
#include "imagefiles/RawTiffReader.h"
#include "noise/AlignedScratchBlock.h"
#include "raw/corrections/BayerPreviewBinner.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotAssembly.h"
#include "raw/develop/ShotFrameCorrection.h"
#include "settings/DebugManager.h"
#include "settings/Progress.h"

namespace {

constexpr int kStepFailed = -1;
constexpr int kStepBadData = -2;
constexpr int kStepCancelled = -6;
// The back sent a new shot header before the chunk.
constexpr int kStepNewHeader = -9;
constexpr int kStepNewHeaderQueued = -15;
constexpr int kStepHeaderRetries = 4;
constexpr std::uint32_t kStepDumpHeaderBytes = 2048;
constexpr std::uint32_t kStepBackCorrections = 0x800 | 0x1000;
constexpr std::uint16_t kStepNewerRoadVersion = 20;
// The preview's bin when the camera's preview step is not an even size.
constexpr int kStepDefaultBin = 4;
// Transfer buffers start on the transport's 2048-byte units; a header size from the back
// above this is not believed.
constexpr std::size_t kStepBufferAlignment = 2048;
constexpr std::uint32_t kStepLargestHeader = 1u << 24;

// A capture of the capture fetcher that is still arriving is waited for in these steps; this
// long without a new byte ends the read.
constexpr std::uint32_t kFetchedWaitStep = 100;
constexpr std::uint32_t kFetchedWaitLimit = 30000;

// A transfer buffer in an aligned scratch block, released when the step ends or throws.
struct StepBuffer {
    AlignedScratchBlock scratch;
    std::uint16_t* words = nullptr;

    // False when the block cannot be had; the area is cleared.
    bool Make(std::uint32_t bytes) {
        scratch.alignment = static_cast<std::int32_t>(kStepBufferAlignment);
        const std::size_t size = (std::size_t{bytes} + 1) & ~std::size_t{1};
        try {
            words = static_cast<std::uint16_t*>(scratch.Allocate(size));
        } catch (const std::bad_alloc&) {
            words = nullptr;
            return false;
        }
        std::memset(words, 0, size);
        return true;
    }
    std::uint16_t* get() const { return words; }
};

bool StepCancelled(const CCamera::SProgressRange& range) {
    return range.progress != nullptr && range.progress->IsCancelled();
}

// The picture of a capture that the capture fetcher holds (or is still fetching), handed out
// in pieces: as received, or through the lossless reader for a compressed capture, which then
// delivers the decoded samples.
class CFetchedPicture {
public:
    CFetchedPicture(CCaptureFetcher& fetcher, std::uint32_t id, bool compressed, const CCamera::SProgressRange& range)
        : m_fetcher(fetcher), m_id(id), m_range(range) {
        if (compressed)
            m_reader = std::make_unique<CLosslessReaderFetcher>(&fetcher, id);
    }
    // Fills up to `bytes` (even) bytes; the count delivered, short only at the capture's end,
    // on a cancel or when nothing arrived for the wait limit.
    std::uint32_t Next(std::uint16_t* into, std::uint32_t bytes) {
        if (m_reader != nullptr) {
            if (m_reader->Decode(into, bytes / 2, bytes / 2) != 0)
                return 0;
            return static_cast<std::uint32_t>(m_reader->GetSamplesWritten() * 2);
        }
        auto* target = reinterpret_cast<std::uint8_t*>(into);
        std::uint32_t got = 0;
        std::uint32_t waited = 0;
        while (got < bytes && waited < kFetchedWaitLimit && !StepCancelled(m_range)) {
            const std::uint64_t seen = m_fetcher.GetDataGeneration();
            const std::uint32_t n = Received() ? m_fetcher.ReadImageBlock(m_id, target + got, bytes - got) : 0;
            got += n;
            if (n != 0) {
                waited = 0;
                continue;
            }
            if (Complete()) {
                // What arrived before the end was seen is still taken.
                const std::uint32_t last = Received() ? m_fetcher.ReadImageBlock(m_id, target + got, bytes - got) : 0;
                got += last;
                if (last == 0)
                    break;
                continue;
            }
            m_fetcher.WaitForData(seen, kFetchedWaitStep);
            waited += kFetchedWaitStep;
        }
        return got & ~1u;
    }

private:
    // True once the first bytes of the capture arrived.
    bool Received() {
        CMutexProtector guard(m_fetcher.GetLock());
        const CCaptureData* capture = m_fetcher.FindCapture(m_id);
        return capture != nullptr && capture->m_received != 0;
    }
    // True when the capture is gone or nothing more will come.
    bool Complete() {
        try {
            CMutexProtector guard(m_fetcher.GetLock());
            CCaptureData* capture = m_fetcher.FindCapture(m_id);
            return capture == nullptr || capture->m_complete || capture->GetRemaining() == 0;
        } catch (const std::exception&) {
            return true;
        }
    }

    CCaptureFetcher& m_fetcher;
    std::uint32_t m_id;
    const CCamera::SProgressRange& m_range;
    std::unique_ptr<CLosslessReaderFetcher> m_reader;
};

// Places `count` samples of a picture `width` samples wide, from sample `position` on, into
// the frame's raw frame.
void PlaceStepSamples(const CCaptureFrame& frame, std::int32_t width, std::uint64_t position,
                      const std::uint16_t* samples, std::uint64_t count) {
    while (count > 0) {
        const auto row = static_cast<std::int32_t>(position / static_cast<std::uint64_t>(width));
        const auto column = static_cast<std::int32_t>(position % static_cast<std::uint64_t>(width));
        const std::uint64_t run = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(width - column));
        std::uint16_t* into = frame.GetBuffer(CCaptureFrame::eRawFrame, row);
        if (into == nullptr)
            return;
        std::memcpy(into + column, samples, static_cast<std::size_t>(run) * 2);
        samples += run;
        position += run;
        count -= run;
    }
}

} // namespace

CRawShotCorrection* CCamera::FullFrameCorrectionOf(const SStepPicture& step) {
    CRawShotCorrection* correction = step.calibration;
    if (correction == nullptr || !correction->HasValidCalibration())
        return nullptr;
    // Records of the newer kind have lines of another length.
    const int line = correction->GetCalibrationRecord()->header.version >= kStepNewerRoadVersion
                         ? CRawShotCorrection::kNewerFrameLineWords
                         : CRawShotCorrection::kFrameLineWords;
    if (step.width != line)
        return nullptr;
    return correction->FullFrameWords() > 0 ? correction : nullptr;
}

bool CCamera::ApplyHeaderWhiteBalance(const std::uint8_t* header, std::uint32_t bytes) {
    if (m_captureFrame == nullptr || header == nullptr || bytes == 0 || bytes > 0x7FFFFFFF)
        return false;
    CStreamDirectMemory stream(const_cast<std::uint8_t*>(header), static_cast<int>(bytes));
    stream.SetBigEndian(false);
    RawTiffInfo raw;
    InitRawTiffInfo(&stream, &raw);
    const bool parsed = ParseRawTiffInfo(&raw);
    if (parsed)
        ApplyRawWhiteBalance(raw);
    FreeRawTiffInfo(&raw);
    return parsed;
}

void CCamera::ApplyRawWhiteBalance(const RawTiffInfo& raw) {
    double overall = GetCalibrationGain(-1);
    if (overall < 0.5)
        overall = 1.0;
    std::array<float, 3> gains{};
    for (int channel = 0; channel < 3; ++channel)
        gains[static_cast<std::size_t>(channel)] =
            static_cast<float>(raw.capture.whiteBalance[static_cast<std::size_t>(channel)] *
                               GetCalibrationGain(channel) / overall);
    SetFrameNeutral(gains[0], gains[1], gains[2]);
}

int CCamera::ReadAndCorrectPicture(const SStepPicture& step) {
    if (m_hw == nullptr || m_captureFrame == nullptr)
        return kStepFailed;
    if (step.width <= 0 || step.height <= 0)
        return kStepBadData;
    const std::uint64_t pictureBytes =
        std::uint64_t{static_cast<std::uint32_t>(step.width)} * static_cast<std::uint32_t>(step.height) * 2;
    // A raw frame of the calibration's line layout (its dark lines above the picture, the
    // overscan at the right; 4192-word lines, 7680 for records of version 20 or more) goes
    // through the full-frame correction, which leaves the record's picture of width x height
    // samples; other data are the picture as it is.
    CRawShotCorrection* const correction = FullFrameCorrectionOf(step);
    std::vector<std::uint16_t> corrected;
    std::int32_t width = step.width;
    std::int32_t height = step.height;
    if (correction != nullptr) {
        const CalibrationHeader& header = correction->GetCalibrationRecord()->header;
        width = header.width;
        height = header.height;
        if (correction->FullFrameWords() > pictureBytes / 2)
            return kStepBadData;
        corrected.resize(correction->FullFrameWords());
        correction->Reset();
    }
    if (width > m_captureFrame->GetWidth() || height > m_captureFrame->GetHeight())
        return kStepBadData;
    PrepareStepTargets(step);

    // The preview binned from the picture as it arrives, brightened by the step's exposure
    // value when the frame's white balance is neutral (its three gains equal).
    const std::array<double, 3>& neutral = m_captureFrame->GetNeutralGains();
    const double commonGain = neutral[0] == neutral[1] && neutral[1] == neutral[2] ? step.exposureValue : 1.0;
    const int bin = m_previewStep >= 2 && m_previewStep % 2 == 0 ? m_previewStep : kStepDefaultBin;
    int previewColumns = width / bin;
    int previewRows = height / bin;
    // The header's two preview values are its preview's width and height: the binned preview
    // takes them when they fit what the step's bins give (ours: a larger one is not made up);
    // without a preview sink nothing is binned, so the header is not read for them.
    if (m_previewSink != nullptr && step.header != nullptr && step.headerBytes != 0 &&
        step.headerBytes <= 0x7FFFFFFF) {
        CStreamDirectMemory stream(const_cast<std::uint8_t*>(step.header), static_cast<int>(step.headerBytes));
        stream.SetBigEndian(false);
        RawTiffInfo raw;
        InitRawTiffInfo(&stream, &raw);
        if (ParseRawTiffInfo(&raw) && raw.previewWidth > 0 && raw.previewHeight > 0 &&
            std::int64_t{raw.previewWidth} <= previewColumns && std::int64_t{raw.previewHeight} <= previewRows) {
            previewColumns = raw.previewWidth;
            previewRows = raw.previewHeight;
        }
        FreeRawTiffInfo(&raw);
    }
    // A sensor read out through two outputs has the working copy of the picture: its seam is
    // corrected there once the picture is whole, and the preview binned from the copy.
    const std::size_t pictureSamples = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const bool stitchCopy = m_stepStitch.GetCopy() != nullptr && m_stepStitch.GetCopySamples() == pictureSamples;
    std::vector<std::uint16_t> preview;
    BayerPreviewBinner binner;
    bool binning = false;
    if (m_previewSink != nullptr && previewColumns > 0 && previewRows > 0) {
        preview.resize(static_cast<std::size_t>(previewColumns) * static_cast<std::size_t>(previewRows) * 3);
        binning = InitBayerPreviewBinner(binner, width, height, previewColumns, previewRows, bin, 0, 0,
                                         preview.data(), 0);
        if (binning)
            ScalePreviewGains(binner, commonGain);
    }

    // The correction flags: with the full raw correction asked for, the step's flags go
    // unchanged and the back corrects nothing; otherwise the back's own corrections are added
    // and the program leaves them out. Declining calibration mode switches the key off.
    std::uint32_t backDone = step.flags;
    if (!m_hw->IsCalibrationDeclined() && LookupCalibrationKey("FULLRAWCORRECTION")) {
        m_correctionFlags = 0;
    } else {
        m_correctionFlags = kStepBackCorrections & ~step.flags;
        backDone |= kStepBackCorrections;
    }
    // The raw correction's white balance: the camera's stored one in white-balance mode 2
    // (its red, green and blue gains; one never set counts as neutral), else neutral.
    if (correction != nullptr) {
        std::array<double, 3> balance{1.0, 1.0, 1.0};
        if (m_whiteBalanceMode == 2)
            for (std::size_t channel = 0; channel < 3; ++channel)
                if (m_neutralGains[channel] > 0.0)
                    balance[channel] = m_neutralGains[channel];
        correction->SetWhiteBalance(balance);
    }

    // The picture comes from the capture fetcher when the camera holds card captures and
    // pictures are waiting (capture mode 1); else from the back, chunk by chunk.
    std::unique_ptr<CFetchedPicture> fetched;
    std::uint32_t fetchedId = 0;
    if (m_captureMode == 1 && HasCardCaptures()) {
        const std::int64_t id = m_fetcher->NextReadyCapture(false);
        if (id < 0)
            return kStepFailed;
        fetchedId = static_cast<std::uint32_t>(id);
        bool compressed = false;
        {
            CMutexProtector guard(m_fetcher->GetLock());
            const CCaptureData* capture = m_fetcher->FindCapture(fetchedId);
            if (capture == nullptr || capture->GetHeader() == nullptr)
                return kStepFailed;
            compressed = capture->GetHeader()->compressed;
        }
        fetched = std::make_unique<CFetchedPicture>(*m_fetcher, fetchedId, compressed, step.range);
    }

    // A picture that is the frame's whole raw frame is corrected by the frame as its rows
    // arrive, its binned preview going to the frame's own preview callback.
    const bool frameCorrects = correction == nullptr && step.width == m_captureFrame->GetWidth() &&
                               step.height == m_captureFrame->GetHeight();
    if (frameCorrects) {
        m_captureFrame->BeginShot(0, m_captureFrame->GetSeriesPurpose());
        // A new shot's clipping mask starts empty, at the developed size.
        PrepareShotAssembly(*m_captureFrame);
    }

    std::FILE* dump = nullptr;
    if (LookupCalibrationKey("DUMPBACKDATA")) {
        const std::string path = ProgramDataPath(NextBackDataDumpName().c_str());
        dump = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
        if (dump != nullptr) {
            std::array<std::uint8_t, kStepDumpHeaderBytes> first{};
            if (step.header != nullptr)
                std::memcpy(first.data(), step.header, std::min(step.headerBytes, kStepDumpHeaderBytes));
            std::fwrite(first.data(), 1, first.size(), dump);
        }
    }

    // Two transfer buffers, each of the larger of the largest transfer and the back's header
    // size (a new header can arrive in place of a chunk), aligned for the transport. Chunks
    // are whole 512-byte units of the largest transfer; while one buffer's chunk is corrected
    // the other takes the next chunk asynchronously.
    const std::uint32_t chunk = std::max<std::uint32_t>(m_hw->GetMaxTransferSize() & ~511u, 512);
    const std::uint32_t headerSize = std::min(m_hw->GetShotHeaderSize(), kStepLargestHeader);
    const std::uint32_t bufferBytes = std::max({chunk, m_hw->GetMaxTransferSize(), (headerSize + 3) & ~3u});
    std::array<StepBuffer, 2> buffers;
    if (!buffers[0].Make(bufferBytes) || !buffers[1].Make(bufferBytes)) {
        if (dump != nullptr)
            std::fclose(dump);
        return kStepFailed;
    }

    // Asks for the chunk that starts at byte `at` of the picture: the answer of the back
    // (0 read, 1 pending) with `length` its bytes, or a failure. A new shot header sent first
    // gives its white balance and the chunk is asked again.
    auto issue = [&](std::uint16_t* into, std::uint64_t at, bool async, std::uint32_t& length) -> int {
        const std::uint64_t remaining = pictureBytes - at;
        if (fetched != nullptr) {
            length = fetched->Next(into, static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, remaining)));
            return 0;
        }
        for (int retries = 0;; ++retries) {
            bool end = remaining <= chunk;
            length = end ? static_cast<std::uint32_t>((remaining + 511) & ~std::uint64_t{511}) : chunk;
            const std::uint32_t asked = length;
            const int answer = m_hw->ReadImageChunk(end, into, length, at == 0, at != 0 && async, 0, false);
            if (answer != kStepNewHeader && answer != kStepNewHeaderQueued)
                return answer;
            ApplyHeaderWhiteBalance(reinterpret_cast<const std::uint8_t*>(into), std::min(asked, headerSize));
            if (retries >= kStepHeaderRetries)
                return kStepFailed;
        }
    };
    // Waits for the pending chunk; it is never left in flight, as its buffer is ours. A read
    // the back never ends is ended by the transport's own command time-out.
    auto complete = [&]() -> int {
        while (m_hw->PollStatus())
            OnIdle();
        return m_hw->TakeLastCommandStatus() == 0 ? 0 : kStepFailed;
    };

    const std::int64_t span = std::int64_t{step.range.to} - step.range.from;
    std::uint64_t done = 0;
    int finished = -1;
    int which = 0;
    int status = 0;
    std::uint32_t length = 0;
    {
        const int answer = issue(buffers[0].get(), 0, false, length);
        if (answer != 0 && answer != 1)
            status = kStepFailed;
        else if (answer == 1)
            status = complete();
    }
    while (status == 0 && done < pictureBytes) {
        std::uint16_t* const current = buffers[static_cast<std::size_t>(which)].get();
        if (length == 0) {
            status = kStepBadData;
            break;
        }
        const std::uint64_t taken = std::min<std::uint64_t>(std::min(length, chunk), pictureBytes - done);
        // The next chunk into the other buffer while this one is corrected.
        bool pending = false;
        std::uint32_t nextLength = 0;
        if (done + taken < pictureBytes) {
            const int answer = issue(buffers[static_cast<std::size_t>(which ^ 1)].get(), done + taken, true, nextLength);
            if (answer != 0 && answer != 1)
                status = kStepFailed;
            pending = answer == 1;
        }
        if (dump != nullptr)
            std::fwrite(current, 1, static_cast<std::size_t>(taken), dump);
        if (correction != nullptr)
            finished = correction->CorrectFullFrame(current, corrected.data(), static_cast<int>(taken / 2), ~backDone);
        else
            PlaceStepSamples(*m_captureFrame, step.width, done / 2, current, taken / 2);
        if (binning && correction == nullptr && !stitchCopy)
            BinBayerPreviewPixels(binner, static_cast<int>(taken / 2), current);
        done += taken;
        if (frameCorrects)
            CorrectShotFrame(static_cast<std::uint32_t>(done), *m_captureFrame, done == pictureBytes);
        if (step.range.progress != nullptr)
            step.range.progress->SetPosition(static_cast<std::uint32_t>(
                std::max<std::int64_t>(step.range.base + step.range.from +
                                           span * static_cast<std::int64_t>(done) / static_cast<std::int64_t>(pictureBytes),
                                       0)));
        if (pending) {
            const int result = complete();
            if (status == 0)
                status = result;
        }
        if (status == 0 && StepCancelled(step.range))
            status = kStepCancelled;
        which ^= 1;
        length = nextLength;
    }
    // A calibration whose tables do not fit its geometry corrects nothing: no line finished.
    if (status == 0 && correction != nullptr &&
        (finished < 0 || !correction->PackFullFramePicture(corrected.data(), corrected.size())))
        status = kStepBadData;
    if (status == 0 && correction != nullptr) {
        // Every line is finished once the last one is in: the record's picture lies at the
        // start of the output, a row of width samples after another.
        const std::uint64_t samples = std::uint64_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(height);
        PlaceStepSamples(*m_captureFrame, width, 0, corrected.data(), samples);
        if (binning && !stitchCopy)
            BinBayerPreviewPixels(binner, static_cast<int>(samples), corrected.data());
    }
    if (status == 0 && stitchCopy) {
        // The picture as the frame holds it (the corrected record picture, or the samples as
        // they came), a row of width samples after another.
        std::uint16_t* copy = m_stepStitch.GetCopy();
        bool whole = true;
        if (correction != nullptr) {
            std::memcpy(copy, corrected.data(), pictureSamples * sizeof(std::uint16_t));
        } else {
            for (std::int32_t row = 0; row < height && whole; ++row) {
                const std::uint16_t* samples = m_captureFrame->GetBuffer(CCaptureFrame::eRawFrame, row);
                whole = samples != nullptr;
                if (whole)
                    std::memcpy(copy + static_cast<std::size_t>(row) * static_cast<std::size_t>(width), samples,
                                static_cast<std::size_t>(width) * sizeof(std::uint16_t));
            }
        }
        if (whole) {
            const auto noise = static_cast<std::uint16_t>(std::clamp<std::int32_t>(m_noiseLevel, 0, 65535));
            m_stepStitch.CorrectCopy(m_hw->GetCCDType(), noise, 1.0, width, height);
            if (binning)
                BinBayerPreviewPixels(binner, static_cast<int>(pictureSamples), copy);
        }
    }
    if (binning) {
        if (status == 0) {
            m_previewSink->OnPreviewRows(0, previewRows, previewColumns, preview.data());
            m_previewSink->OnPreviewRows(previewRows, 0, previewColumns, nullptr);
        }
        FreeBayerPreviewBinner(binner);
    }
    if (fetched != nullptr) {
        // With the debug key "dumpcf" the capture's file as the fetcher holds it is written
        // once its picture is read (it is whole by then).
        if (status == 0 && IsDebugKeySet("dumpcf")) {
            CMutexProtector guard(m_fetcher->GetLock());
            if (const CCaptureData* capture = m_fetcher->FindCapture(fetchedId); capture != nullptr) {
                char name[24];
                std::snprintf(name, sizeof name, "IM%u", fetchedId);
                const std::string base = ProgramDataPath(name);
                if (!base.empty())
                    capture->Dump(base);
            }
        }
    } else if (status == 0) {
        // The empty read with the end flag releases the shot on the back.
        bool end = true;
        std::uint32_t endLength = 0;
        m_hw->ReadImageChunk(end, buffers[0].get(), endLength, false, false, 0, false);
    }
    if (dump != nullptr)
        std::fclose(dump);
    return status;
}
