#include "raw/develop/RawCropDevelopment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/RawColorCorrection.h"
#include "pipeline/ColorTempConversion.h"
#include "imagefiles/LensInfo.h"
#include "raw/corrections/RawDevelopRecord.h"
#include "raw/corrections/StitchCorrection.h"
#include "raw/develop/DevelopRawImage.h"
#include "settings/TaskQueues.h"

struct SCropDevelopmentJob {
    std::shared_ptr<const std::vector<std::uint16_t>> mosaic;
    std::vector<std::uint16_t> samples; // the data rectangle's copy the development works on
    std::unique_ptr<CRawColorCorrection> correction;
    std::unique_ptr<CLensInfo> lens; // the lens of the capture, for the lens corrections
    CRawDevelopRecord record;
    CRawImageFile* raw = nullptr;
    std::int32_t fullWidth = 0;
    std::int32_t fullHeight = 0;
    RawDevelopSettings settings;
};

namespace {

// Rows and columns beyond a job's area that the development reads: the demosaic's 8, or the
// gradient interpolation's tile margin (at most 60), which writes nothing closer than that to
// the edges of the samples it has.
constexpr int kRcdContext = 64;
constexpr int kRcdMaxThreads = 32;

// The stored samples of a capture: a one-shot capture's mosaic fills its buffer (one sample
// a pixel); a four-shot capture stores its composite of the active area, a sixteen-shot
// capture one of twice its width and height, both as RGB (three samples a pixel) in the
// developed (turned) orientation.
struct SRcdLayout {
    int shots = 1;
    std::int32_t width = 0;  // of the stored samples, in pixels
    std::int32_t height = 0;
    int samplesPerPixel = 1;
};

// The capture record of a capture whose stored samples fill its buffer layout; null
// otherwise (also for layouts other than one, four and sixteen shots).
CRawCaptureInfo* RcdCapture(CRawImageFile* raw, SRcdLayout& layout) {
    if (raw == nullptr)
        return nullptr;
    CSourceInfo* source = raw->GetSourceInfo();
    CRawCaptureInfo* capture = source != nullptr ? source->GetCaptureInfo() : nullptr;
    if (capture == nullptr)
        return nullptr;
    const CRawImageBufferInfo& b = capture->m_bufferInfo;
    if (b.m_width <= 0 || b.m_height <= 0)
        return nullptr;
    int top = 0, left = 0, bottom = 0, right = 0;
    capture->m_bufferInfo.GetActiveArea(&top, &left, &bottom, &right);
    if (left < 0 || top < 0 || right > b.m_width || bottom > b.m_height || left >= right || top >= bottom)
        return nullptr;
    if (b.m_sampleLayout <= 1 && raw->GetShotCount() <= 1) {
        layout = {1, b.m_width, b.m_height, 1};
    } else if (b.m_sampleLayout == 4 || b.m_sampleLayout == 16) {
        layout.shots = b.m_sampleLayout;
        layout.width = static_cast<std::int32_t>(capture->GetOutputWidth());
        layout.height = static_cast<std::int32_t>(capture->GetOutputHeight());
        layout.samplesPerPixel = 3;
    } else {
        return nullptr;
    }
    std::uint32_t count = 0;
    raw->ReadRawData(nullptr, &count);
    const std::uint64_t expected = static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height) *
                                   static_cast<std::uint64_t>(layout.samplesPerPixel);
    if (layout.width <= 0 || layout.height <= 0 || static_cast<std::uint64_t>(count) != expected)
        return nullptr;
    return capture;
}

int RcdRotation(const CRawCaptureInfo& capture) {
    const int r = static_cast<int>(std::lround(capture.m_rotation));
    return r == 90 || r == 180 || r == 270 ? r : 0;
}

} // namespace

bool PrepareCropDevelopment(CRawImageFile* raw, SCropJob& job,
                            std::shared_ptr<const std::vector<std::uint16_t>>& mosaic) {
    SRcdLayout layout;
    CRawCaptureInfo* capture = RcdCapture(raw, layout);
    if (capture == nullptr)
        return false;
    const std::int32_t fullWidth = static_cast<std::int32_t>(capture->GetOutputWidth());
    const std::int32_t fullHeight = static_cast<std::int32_t>(capture->GetOutputHeight());
    const CXRect& a = job.area;
    if (a.m_left < 0 || a.m_top < 0 || a.m_right > fullWidth || a.m_bottom > fullHeight || a.m_left >= a.m_right ||
        a.m_top >= a.m_bottom)
        return false;
    const std::size_t spp = static_cast<std::size_t>(layout.samplesPerPixel);
    if (!mosaic) {
        auto samples = std::make_shared<std::vector<std::uint16_t>>();
        std::uint32_t count =
            static_cast<std::uint32_t>(layout.width) * static_cast<std::uint32_t>(layout.height) * layout.samplesPerPixel;
        try {
            samples->resize(count);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (raw->ReadRawData(samples->data(), &count) != samples->size())
            return false;
        mosaic = std::move(samples);
    }
    // The area on the sensor (a multi-shot composite is stored as developed: the area
    // itself), and the data rectangle around it with the development's context.
    CXRect image = a;
    if (layout.shots == 1) {
        const int rect[4] = {a.m_left, a.m_top, a.m_right, a.m_bottom};
        const int border[4] = {0, 0, 0, 0};
        int sensor[4] = {0, 0, 0, 0};
        capture->MapRectToSensor(rect, border, sensor);
        image = CXRect(sensor[0], sensor[1], sensor[2], sensor[3]);
    }
    if (image.m_left < 0 || image.m_top < 0 || image.m_right > layout.width || image.m_bottom > layout.height ||
        image.m_left >= image.m_right || image.m_top >= image.m_bottom)
        return false;
    const CXRect data(std::max(image.m_left - kRcdContext, 0) & ~3, std::max(image.m_top - kRcdContext, 0) & ~3,
                      std::min(image.m_right + kRcdContext, layout.width),
                      std::min(image.m_bottom + kRcdContext, layout.height));
    auto prepared = std::make_unique<SCropDevelopmentJob>();
    const std::size_t width = static_cast<std::size_t>(data.m_right - data.m_left);
    const std::size_t rows = static_cast<std::size_t>(data.m_bottom - data.m_top);
    try {
        prepared->samples.resize(width * rows * spp);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t r = 0; r < rows; ++r)
        std::memcpy(prepared->samples.data() + r * width * spp,
                    mosaic->data() + ((static_cast<std::size_t>(data.m_top) + r) * static_cast<std::size_t>(layout.width) +
                                      static_cast<std::size_t>(data.m_left)) * spp,
                    width * spp * sizeof(std::uint16_t));
    const int rotation = RcdRotation(*capture);
    // A composite is already turned: its record develops it as it stands.
    const int recordRotation = layout.shots == 1 ? rotation : 0;
    CRawDevelopRecord& record = prepared->record;
    record.m_samples = prepared->samples.data();
    record.m_samplesPerPixel = layout.samplesPerPixel;
    record.m_bufferWidth = static_cast<std::int32_t>(width);
    record.m_dataRect = data;
    record.m_imageRect = image;
    record.m_rotation = static_cast<std::uint16_t>(recordRotation);
    const bool turned = recordRotation == 90 || recordRotation == 270;
    const std::int32_t w = image.m_right - image.m_left, h = image.m_bottom - image.m_top;
    // The crop's place in the developed picture: the lens corrections of a band work on the
    // whole picture's geometry and find the band's pixels by it.
    record.m_outputRect = CXRect(a.m_left, a.m_top, a.m_left + (turned ? h : w), a.m_top + (turned ? w : h));
    record.m_cameraType = capture->m_ccdType;
    record.m_captureMode = static_cast<std::int16_t>(layout.shots);
    record.m_sensitivity = capture->m_iso > 0 ? capture->m_iso : 100.0;
    // The colour vector times the factor, as white balance of the record; a vector that is
    // not a set of positive gains leaves the colours as read.
    for (int c = 0; c < 3; ++c)
        record.m_whiteBalance[c] = std::isfinite(job.colour[c]) && job.colour[c] > 0.0 ? job.colour[c] : 1.0;
    // The scaled colour vector is also the correction's colour value (its temperature).
    if (const double kelvin = ColourValueFromGains(record.m_cameraType, record.m_whiteBalance); kelvin > 0.0)
        record.m_colorTemperature = kelvin;
    prepared->correction = CRawColorCorrection::Create(record.m_cameraType, 0, record.m_colorTemperature, 50);
    if (!prepared->correction)
        return false;
    prepared->correction->Update();
    record.m_colorCorrection = prepared->correction.get();
    if (!IsDevelopRecordConsistent(record))
        return false;
    try {
        prepared->lens = std::make_unique<CLensInfo>(raw, static_cast<int>(std::lround(record.m_colorTemperature)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    prepared->mosaic = mosaic;
    prepared->raw = raw;
    prepared->fullWidth = fullWidth;
    prepared->fullHeight = fullHeight;
    prepared->settings = ReadRawDevelopSettings();
    job.rotation = rotation;
    job.handle = prepared.release();
    return true;
}

void ReleaseCropDevelopment(SCropJob& job) {
    delete static_cast<SCropDevelopmentJob*>(job.handle);
    job.handle = nullptr;
}

CRawCropDevelopment::CRawCropDevelopment(int threads) : m_threads(threads) {}

int CRawCropDevelopment::GetThreadCount() {
    if (m_threads > 0)
        return std::min(m_threads, kRcdMaxThreads);
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kRcdMaxThreads);
}

bool CRawCropDevelopment::GetImageInfo(CRawImageFile* raw, std::int32_t& width, std::int32_t& height, int& kind,
                                       std::uint32_t& flags, std::int32_t& storedStrength) {
    width = height = 0;
    kind = 1;
    flags = 0;
    storedStrength = 0;
    SRcdLayout layout;
    CRawCaptureInfo* capture = RcdCapture(raw, layout);
    if (capture == nullptr)
        return false;
    width = static_cast<std::int32_t>(capture->GetOutputWidth());
    height = static_cast<std::int32_t>(capture->GetOutputHeight());
    kind = layout.shots;
    // The capture record's recorded-settings mask and the strength stored with the buffer.
    flags = static_cast<std::uint32_t>(capture->m_settingMask);
    storedStrength = capture->m_bufferInfo.m_auxValueA;
    return width > 0 && height > 0;
}

bool CRawCropDevelopment::Prepare(CRawImageFile* raw, SCropJob& job) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<const std::vector<std::uint16_t>> mosaic;
    if (raw == m_mosaicFile)
        mosaic = m_mosaic.lock();
    if (!PrepareCropDevelopment(raw, job, mosaic))
        return false;
    m_mosaicFile = raw;
    m_mosaic = mosaic;
    return true;
}

void CRawCropDevelopment::Release(SCropJob& job) { ReleaseCropDevelopment(job); }

CRawColorCorrection* CRawCropDevelopment::GetColorCorrection(SCropJob& job) {
    auto* prepared = static_cast<SCropDevelopmentJob*>(job.handle);
    return prepared != nullptr ? prepared->correction.get() : nullptr;
}

void CRawCropDevelopment::CorrectStitch(SCropJob& job, std::int32_t column, std::int32_t value) {
    auto* prepared = static_cast<SCropDevelopmentJob*>(job.handle);
    // The seam lies between the halves of a one-shot mosaic; a composite has none left.
    if (prepared == nullptr || prepared->raw == nullptr || prepared->record.m_captureMode != 1)
        return;
    // The preview builder stores what it measures: later developments of the file reuse it.
    ApplyStitchCorrectionToRawImage(prepared->raw, &prepared->raw->GetStitchState(), prepared->record, column,
                                    static_cast<std::uint16_t>(std::clamp(value, 0, 65535)), true);
}

bool CRawCropDevelopment::FillReduced(SCropJob& job, int factor, std::uint16_t* output) {
    auto* prepared = static_cast<SCropDevelopmentJob*>(job.handle);
    if (prepared == nullptr || output == nullptr || factor <= 0)
        return false;
    BinDevelopRecord(output, factor, prepared->record);
    return true;
}

int CRawCropDevelopment::CJobDeveloper::DevelopRawImage(const CDevelopStripArgs& args) {
    const auto* job = static_cast<const SCropJob*>(args.mosaic);
    auto* prepared = job != nullptr ? static_cast<SCropDevelopmentJob*>(job->handle) : nullptr;
    if (prepared == nullptr || args.destination == nullptr)
        return 0;
    try {
        const SCropDevelopRequest* request = job->request;
        const auto aberrationFlags =
            request != nullptr ? static_cast<std::uint32_t>(static_cast<std::uint16_t>(request->bandValue)) : 0u;
        const std::int32_t illumination = request != nullptr ? request->developValue : 0;
        return DevelopRawImageWith(prepared->settings, static_cast<std::uint16_t*>(args.destination),
                                   prepared->record, prepared->lens.get(),
                                   static_cast<std::uint16_t>(std::clamp(job->strength, 0, 65535)), 0,
                                   std::max(job->filterLevel, 0), args.progress, aberrationFlags, prepared->fullWidth,
                                   prepared->fullHeight, prepared->raw, illumination)
                   ? 1
                   : 0;
    } catch (int) {
        return 0;
    }
}
