#include "camera/capture/CaptureDevelopment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "camera/capture/Camera.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/ThreadMessage.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "noise/BayerNoiseEngine.h"
#include "pipeline/Matrix3x3.h"
#include "pipeline/RawColorCorrection.h"
#include "platform/WorkerThread.h"
#include "settings/DebugManager.h"
#include "settings/Progress.h"
#include "settings/TaskQueues.h"
#include "tables/TiffTags.h"
#include "tasks/CameraWorkerTasks.h"
#include "tasks/TaskManager.h"
#include "tiff/ImageFileDirectory.h"

namespace {

constexpr std::int32_t kCdBandRows = 250;
constexpr int kCdMaxBands = 32;
constexpr unsigned kCdBlockUnit = 32768;
constexpr int kCdFilterDebugValue = 36;
// Payloads of the older capture record from this size on are not read.
constexpr std::uint64_t kCdOlderRecordLimit = 485;

// A 16-byte aligned sample buffer, its length rounded up to 8 samples, the added ones zeroed.
struct CdBufferFree {
    void operator()(std::uint16_t* p) const { std::free(p); }
};
using CdBuffer = std::unique_ptr<std::uint16_t, CdBufferFree>;

CdBuffer AllocateCdBuffer(std::size_t samples) {
    const std::size_t rounded = (samples + 7) & ~std::size_t{7};
    void* block = std::aligned_alloc(16, std::max<std::size_t>(rounded * 2, 16));
    if (block == nullptr)
        return nullptr;
    std::memset(static_cast<std::uint16_t*>(block) + samples, 0, (rounded - samples) * 2);
    return CdBuffer(static_cast<std::uint16_t*>(block));
}

// Sets the progress to a fraction of the current run's range.
class CCdRange {
public:
    explicit CCdRange(CProgress* progress) : m_progress(progress) {
        if (progress != nullptr) {
            m_lo = progress->GetSubRangeStart();
            m_hi = progress->GetSubRangeEnd();
        }
    }
    ~CCdRange() {
        if (m_progress != nullptr)
            m_progress->SetSubRange(m_lo, m_hi);
    }
    CCdRange(const CCdRange&) = delete;
    CCdRange& operator=(const CCdRange&) = delete;
    void Use(double from, double to) {
        if (m_progress != nullptr)
            m_progress->SetSubRange(m_lo + from * (m_hi - m_lo), m_lo + to * (m_hi - m_lo));
    }
    bool Cancelled() { return m_progress != nullptr && m_progress->IsCancelled(); }

private:
    CProgress* m_progress;
    double m_lo = 0.0;
    double m_hi = 1.0;
};

// The camera's task manager, whose threads develop the bands; none without a camera.
CTaskManager* CameraTasks(const SCropDevelopRequest& request) {
    return request.camera != nullptr ? request.camera->GetTaskManager() : nullptr;
}

struct CdPrepared {
    std::vector<SCaptureBand> bands;
    std::vector<SCropJob> jobs;
    CXRect crop;
    int kind = 0;
};

// Steps 1 to 4 of a development: the crop, the values, the bands and their jobs.
bool PrepareCdBands(CRawImageFile* raw, const SCropDevelopRequest& request, CCropDevelopment& development,
                    bool banded, CdPrepared& prepared) {
    std::int32_t width = 0, height = 0;
    std::uint32_t flags = 0;
    std::int32_t stored = 0;
    if (!development.GetImageInfo(raw, width, height, prepared.kind, flags, stored))
        return false;
    CXRect crop = request.crop;
    if (crop.m_left == crop.m_right)
        crop = CXRect(0, 0, width, height);
    // A crop must lie inside the raw image.
    if (crop.IsEmpty() || crop.m_left < 0 || crop.m_top < 0 || crop.m_right > width || crop.m_bottom > height)
        return false;
    prepared.crop = crop;
    const std::int32_t level = ComputeCaptureFilterLevel(debugValue[kCdFilterDebugValue] != 0, request.filterStrength);
    const std::int32_t strength = CaptureStrengthFromInfo(flags, stored);
    const std::int32_t rows = crop.m_bottom - crop.m_top;
    // The threads are those of the camera's task server; without a camera the development's.
    CTaskManager* tasks = CameraTasks(request);
    const int threads = tasks != nullptr ? tasks->GetWorkerCount() : development.GetThreadCount();
    prepared.bands = banded ? PlanCaptureBands(crop.m_top, rows, threads,
                                               GetCaptureBandMargin(), IsDebugKeySet("NoSmp"))
                            : PlanCaptureBands(crop.m_top, rows, 1, 0, true);
    prepared.jobs.resize(prepared.bands.size());
    for (std::size_t b = 0; b < prepared.bands.size(); ++b) {
        SCropJob& job = prepared.jobs[b];
        job.area = CXRect(crop.m_left, prepared.bands[b].first, crop.m_right, prepared.bands[b].last);
        job.filterLevel = level;
        job.strength = strength;
        job.request = &request;
        ScaleVector3(request.factor, job.colour, request.colour);
        if (!development.Prepare(raw, job)) {
            for (std::size_t k = 0; k < b; ++k)
                development.Release(prepared.jobs[k]);
            prepared.jobs.clear();
            return false;
        }
    }
    // Every band's correction takes the request's method override and film curve type, each
    // change followed by an update, so that all bands convert their colours alike.
    if (development.GetColorCorrection(prepared.jobs[0]) != nullptr)
        for (SCropJob& job : prepared.jobs)
            if (CRawColorCorrection* correction = development.GetColorCorrection(job)) {
                correction->m_override = request.valueA;
                correction->Update();
                correction->m_filmCurveType = request.valueB;
                correction->Update();
            }
    return true;
}

CDevelopStripArgs CdStripArgs(std::uint16_t* output, SCropJob& job, CTaskQueues* queues, CRawImageFile* raw) {
    CDevelopStripArgs args;
    args.destination = output;
    args.mosaic = &job;
    args.value16 = job.request != nullptr ? job.request->bandValue : 0;
    args.first = job.strength;
    args.second = job.request != nullptr ? job.request->developValue : 0;
    args.progress = queues;
    args.third = job.filterLevel;
    args.raw = raw;
    return args;
}

// Step 7: band 0 on this thread, each other band as a task on a registered thread of the
// camera's task manager, its end seen through the quit reply that carries its result; a band
// that cannot be launched (no manager, no queue) is developed here after band 0. True when
// every band developed.
bool RunCdBands(CdPrepared& prepared, std::vector<std::uint16_t*>& outputs, CRawImageFile* raw,
                CProgress* progress, CTaskManager* manager, CCropDevelopment& development) {
    const std::size_t n = prepared.bands.size();
    std::vector<std::unique_ptr<CTaskQueues>> queues;
    std::vector<std::unique_ptr<CTaskProcessCrop>> tasks;
    for (std::size_t b = 0; b < n; ++b) {
        queues.push_back(std::make_unique<CTaskQueues>(b == 0 ? progress : nullptr));
        tasks.push_back(std::make_unique<CTaskProcessCrop>(
            &development.GetStripDeveloper(), CdStripArgs(outputs[b], prepared.jobs[b], queues.back().get(), raw)));
    }
    std::vector<bool> launched(n, false);
    for (std::size_t b = 1; b < n && manager != nullptr; ++b) {
        CTaskProcessCrop& task = *tasks[b];
        task.fReplyQueue = manager->CreateQueue();
        launched[b] = task.fReplyQueue != nullptr && manager->LaunchTask(&task) == 0;
    }
    std::vector<int> results(n, 0);
    results[0] = tasks[0]->Run();
    for (std::size_t b = 1; b < n; ++b)
        if (!launched[b])
            results[b] = tasks[b]->Run();
    for (std::size_t b = 1; b < n; ++b) {
        if (!launched[b])
            continue;
        CThreadMessage reply;
        bool ended = false;
        while (!ended && tasks[b]->GetReply(&reply, true) && reply.GetCommand() != kThreadCommandNone)
            if (reply.GetCommand() == kThreadCommandQuit) {
                ended = true;
                results[b] = static_cast<int>(reply.GetData());
            }
        // Also when the queue failed: the task is deleted only after its thread has ended.
        tasks[b]->WaitForThreadEnd(kWaitInfinite);
        if (!ended)
            results[b] = 0;
    }
    return std::all_of(results.begin(), results.end(), [](int result) { return result == 1; });
}

} // namespace

std::vector<SCaptureBand> PlanCaptureBands(std::int32_t top, std::int32_t rows, int threads, std::int32_t margin,
                                           bool noSmp) {
    std::vector<SCaptureBand> bands;
    if (rows <= 0)
        return bands;
    int n = 1;
    if (threads >= 2 && rows > kCdBandRows && !noSmp)
        n = std::min({threads, rows / kCdBandRows + 1, kCdMaxBands});
    if (n == 1) {
        bands.push_back({top, top + rows, 0, rows});
        return bands;
    }
    const std::int32_t l = rows / n;
    const std::int32_t g = std::max(margin, 0);
    const std::int32_t bottom = top + rows;
    for (int k = 0; k < n; ++k) {
        SCaptureBand band;
        const std::int32_t start = top + k * l;
        const std::int32_t end = k == n - 1 ? bottom : start + l;
        band.first = std::max(top, start - g);
        band.last = std::min(bottom, end + g);
        band.skip = start - band.first;
        band.keep = end - start;
        bands.push_back(band);
    }
    return bands;
}

std::int32_t GetCaptureBandMargin() {
    BayerNoiseReductionState state;
    ClearBayerNoiseReduction(&state);
    const std::int32_t margin = GetBayerNoiseReductionMargin(2, &state);
    FreeBayerNoiseReduction(&state);
    return margin;
}

std::int32_t ComputeCaptureFilterLevel(bool settingOn, std::int32_t strength) {
    if (!settingOn)
        return 5;
    if (strength == 0)
        return 16;
    return 16 + std::clamp(strength + 4, 14, 44);
}

std::int32_t CaptureStrengthFromInfo(std::uint32_t flags, std::int32_t stored) {
    if ((flags & 0x1000) != 0)
        return 0;
    return stored != 0 ? stored : 20;
}

double ExposureFactorOf(double ev) {
    return std::isfinite(ev) && ev > 0.0 ? ev : 1.0;
}

bool DevelopCaptureCrop(CStream* output, CRawImageFile* rawImage, const SCropDevelopRequest& request,
                        CCropDevelopment& development) {
    CCdRange range(request.progress);
    range.Use(0.0, 0.1);
    CdPrepared prepared;
    if (!PrepareCdBands(rawImage, request, development, true, prepared))
        return false;
    bool ok = !range.Cancelled();
    const std::size_t n = prepared.bands.size();
    const std::size_t width = static_cast<std::size_t>(prepared.crop.m_right - prepared.crop.m_left);
    std::vector<CdBuffer> buffers(n);
    std::vector<std::uint16_t*> outputs(n, nullptr);
    for (std::size_t b = 0; ok && b < n; ++b) {
        const std::size_t rows = static_cast<std::size_t>(prepared.bands[b].last - prepared.bands[b].first);
        if (b == 0 && prepared.kind >= 2 && prepared.jobs[0].ownBuffer != nullptr) {
            outputs[0] = prepared.jobs[0].ownBuffer;
            continue;
        }
        buffers[b] = AllocateCdBuffer(rows * width * 3);
        outputs[b] = buffers[b].get();
        ok = outputs[b] != nullptr;
    }
    if (ok) {
        range.Use(0.1, 0.9);
        ok = RunCdBands(prepared, outputs, rawImage, request.progress, CameraTasks(request), development) &&
             !range.Cancelled();
    }
    if (ok && output != nullptr) {
        range.Use(0.9, 1.0);
        const std::size_t firstSamples =
            static_cast<std::size_t>(prepared.bands[0].last - prepared.bands[0].first) * width * 3;
        std::size_t block = (firstSamples / 20 + kCdBlockUnit - 1) / kCdBlockUnit * kCdBlockUnit;
        block = std::max<std::size_t>(block, kCdBlockUnit);
        std::size_t total = 0;
        for (const SCaptureBand& band : prepared.bands)
            total += static_cast<std::size_t>(band.keep) * width * 3;
        std::size_t written = 0;
        for (std::size_t b = 0; ok && b < n; ++b) {
            const std::uint16_t* from = outputs[b] + static_cast<std::size_t>(prepared.bands[b].skip) * width * 3;
            std::size_t left = static_cast<std::size_t>(prepared.bands[b].keep) * width * 3;
            while (ok && left > 0) {
                const std::size_t count = std::min(left, block);
                if (request.progress != nullptr) {
                    request.progress->SetFraction(static_cast<double>(written) / static_cast<double>(total));
                    if (request.progress->IsCancelled()) {
                        ok = false;
                        break;
                    }
                }
                ok = WriteShortArray(output, reinterpret_cast<const std::int16_t*>(from),
                                     static_cast<unsigned>(count)) == count;
                from += count;
                left -= count;
                written += count;
            }
        }
    }
    for (SCropJob& job : prepared.jobs)
        development.Release(job);
    return ok;
}

bool DevelopCaptureCropSingle(std::uint16_t* destination, CRawImageFile* rawImage,
                              const SCropDevelopRequest& request, CCropDevelopment& development) {
    if (destination == nullptr)
        return false;
    CdPrepared prepared;
    if (!PrepareCdBands(rawImage, request, development, false, prepared))
        return false;
    std::vector<std::uint16_t*> outputs{destination};
    const bool ok = RunCdBands(prepared, outputs, rawImage, request.progress, CameraTasks(request), development);
    for (SCropJob& job : prepared.jobs)
        development.Release(job);
    return ok;
}

int ChooseCapturePreviewFactor(std::int32_t width, std::int32_t height, int rotation, int kind,
                               std::int32_t requestedWidth, std::int32_t requestedHeight) {
    if (requestedWidth >= 1 && requestedWidth <= 1999 && requestedHeight >= 1 && requestedHeight <= 1999) {
        const std::int32_t a = width / requestedWidth;
        const std::int32_t b = height / requestedHeight;
        if (a == b && a >= 1 && a <= 20)
            return a;
    }
    const std::int32_t larger = std::max(width, height);
    int factor = 6;
    if (larger >= 6400)
        factor = (rotation == 90 || rotation == 270) ? 8 : 10;
    else if (larger >= 5440)
        factor = 8;
    if (kind >= 16)
        factor *= 2;
    return factor;
}

std::unique_ptr<std::uint16_t[]> MakeCapturePreview(CCamera& camera, CRawImageFile* rawImage, std::int32_t& width,
                                                    std::int32_t& height, bool applyStitch, std::int32_t stitchValue,
                                                    CCropDevelopment& development) {
    return MakeCapturePreview(camera.GetSensorType(), rawImage, width, height, applyStitch, stitchValue,
                              development);
}

std::unique_ptr<std::uint16_t[]> MakeCapturePreview(int sensorType, CRawImageFile* rawImage, std::int32_t& width,
                                                    std::int32_t& height, bool applyStitch, std::int32_t stitchValue,
                                                    CCropDevelopment& development) {
    std::int32_t imageWidth = 0, imageHeight = 0, stored = 0;
    int kind = 0;
    std::uint32_t flags = 0;
    if (!development.GetImageInfo(rawImage, imageWidth, imageHeight, kind, flags, stored) || imageWidth <= 0 ||
        imageHeight <= 0)
        return nullptr;
    SCropJob job;
    job.area = CXRect(0, 0, imageWidth, imageHeight);
    if (!development.Prepare(rawImage, job))
        return nullptr;
    if (applyStitch)
        development.CorrectStitch(job, sensorType == 8 ? 3271 : sensorType == 9 ? 3631 : -1, stitchValue);
    const int factor = ChooseCapturePreviewFactor(imageWidth, imageHeight, job.rotation, kind, width, height);
    width = imageWidth / factor;
    height = imageHeight / factor;
    std::unique_ptr<std::uint16_t[]> preview(
        new (std::nothrow) std::uint16_t[static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3]);
    if (preview != nullptr && !development.FillReduced(job, factor, preview.get()))
        preview.reset();
    development.Release(job);
    return preview;
}

CXRect ReadCaptureCropRect(CRawImageFile* rawFile) {
    if (rawFile == nullptr)
        return CXRect();
    CRawImageFile::CTempOpen open(rawFile, true);
    CImageFileDirectory* directory = rawFile->IsOpen() ? rawFile->GetDirectory() : nullptr;
    std::uint64_t size = 0;
    CStream* stream = directory != nullptr ? directory->GetTagData(kRawDataHeader, &size) : nullptr;
    if (stream == nullptr || size == 0 || size >= kCdOlderRecordLimit)
        return CXRect();
    // The record is read from a copy of its payload: a short or damaged one reads zeros past
    // its end, never the file's next bytes.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    stream->Read(bytes.data(), static_cast<int>(size));
    bytes.resize(kCdOlderRecordLimit, 0);
    CStreamDirectMemory payload(bytes.data(), static_cast<int>(bytes.size()));
    payload.SetBigEndian(stream->IsBigEndian());
    CRawCaptureInfo capture;
    try {
        if (!capture.ReadBody(&payload, true))
            return CXRect();
    } catch (...) {
        // A record that reads past its padded end describes no crop.
        return CXRect();
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    capture.m_bufferInfo.GetActiveArea(&top, &left, &bottom, &right);
    if (left < 0 || top < 0 || right <= left || bottom <= top)
        return CXRect();
    return CXRect(left, top, right, bottom);
}

bool IsCropWithinSensor(const CCamera& camera, CRawImageFile* rawFile) {
    const CXRect crop = ReadCaptureCropRect(rawFile);
    if (crop.IsEmpty())
        return false;
    const std::uint64_t area = static_cast<std::uint64_t>(crop.m_right - crop.m_left) *
                               static_cast<std::uint64_t>(crop.m_bottom - crop.m_top);
    return area <= camera.GetSensorPixelCount();
}

SPreviewRegion SetPreviewRegion(CCamera& camera, ICameraPreviewSink* sink, std::int32_t step, const CXRect& region) {
    SPreviewRegion answer;
    answer.sink = sink;
    answer.region = region;
    answer.step = std::max(2, (step + 1) & ~1);
    answer.reducedWidth = std::max(region.m_right - region.m_left, 0) / answer.step;
    answer.reducedHeight = std::max(region.m_bottom - region.m_top, 0) / answer.step;
    camera.SetPreviewParameters(sink, answer.step, region.m_left, region.m_top, region.m_right - region.m_left,
                                region.m_bottom - region.m_top);
    return answer;
}
