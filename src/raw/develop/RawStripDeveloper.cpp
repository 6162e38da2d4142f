#include "raw/develop/RawStripDeveloper.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "raw/corrections/RawDevelopRecord.h"
#include "settings/TaskQueues.h"

namespace {

// Rows (or columns) of the shot a band reads beyond its own for the demosaic's context.
constexpr int kBandContext = 8;
// The progress range of a band.
constexpr std::uint16_t kBandProgressRange = 1000;

struct BandCopyFree {
    void operator()(void* p) const { std::free(p); }
};

// A band's progress channel: positions and cancel queries go to the development's own
// channel, one band at a time.
class CBandQueues : public CTaskQueues {
public:
    CBandQueues(CTaskQueues* parent, std::mutex& lock, bool reports) : m_parent(parent), m_lock(lock), m_reports(reports) {
        SetRange(kBandProgressRange);
    }
    bool IsCancelled() override {
        std::lock_guard guard(m_lock);
        return m_parent && m_parent->IsCancelled();
    }
    void ReportProgress(std::uint32_t packed) override {
        if (!m_reports || !m_parent)
            return;
        std::lock_guard guard(m_lock);
        m_parent->ReportProgress(packed);
    }

private:
    CTaskQueues* m_parent;
    std::mutex& m_lock;
    bool m_reports;
};

int FloorTo4(int v) {
    return v & ~3;
}

} // namespace

int CRawImageStripDeveloper::DevelopRawImage(const CDevelopStripArgs& args) {
    try {
        auto* record = static_cast<CRawDevelopRecord*>(const_cast<void*>(args.mosaic));
        if (!record)
            return 0;
        return DevelopRawImageWith(m_settings, static_cast<std::uint16_t*>(args.destination), *record,
                                   static_cast<const CLensInfo*>(args.lensInfo),
                                   static_cast<std::uint16_t>(args.value16), args.first, args.second, args.progress,
                                   static_cast<std::uint32_t>(args.third), args.fourth, args.fifth, args.raw,
                                   args.sixth)
                   ? 1
                   : 0;
    } catch (int) {
        // A green-mismatch map that should exist and does not ends this band only.
        return 0;
    }
}

CDevelopStripArgs MakeDevelopStripArgs(std::uint16_t* output, CRawDevelopRecord& record, const CLensInfo* lens,
                                       std::uint16_t noiseLevel, std::int32_t lineOption, std::int32_t margin,
                                       CTaskQueues* progress, std::uint32_t aberrationFlags, std::int32_t fullWidth,
                                       std::int32_t fullHeight, CRawImageFile* raw, std::int32_t illumination) {
    CDevelopStripArgs args;
    args.destination = output;
    args.mosaic = &record;
    args.lensInfo = lens;
    args.value16 = static_cast<std::int16_t>(noiseLevel);
    args.first = lineOption;
    args.second = margin;
    args.progress = progress;
    args.third = static_cast<std::int32_t>(aberrationFlags);
    args.fourth = fullWidth;
    args.fifth = fullHeight;
    args.raw = raw;
    args.sixth = illumination;
    return args;
}

bool MakeBandRecord(const CRawDevelopRecord& whole, int index, int count, CRawDevelopRecord& band,
                    std::uint16_t** samples, int* firstOutputRow) {
    const CXRect& o = whole.m_outputRect;
    const int height = o.m_bottom - o.m_top;
    const int y0 = static_cast<int>(static_cast<long long>(height) * index / count);
    const int y1 = static_cast<int>(static_cast<long long>(height) * (index + 1) / count);
    band = whole;
    CXRect image = whole.m_imageRect;
    switch (whole.m_rotation) {
    case 90:
        image.m_left = whole.m_imageRect.m_left + y0;
        image.m_right = whole.m_imageRect.m_left + y1;
        break;
    case 180:
        image.m_top = whole.m_imageRect.m_bottom - y1;
        image.m_bottom = whole.m_imageRect.m_bottom - y0;
        break;
    case 270:
        image.m_left = whole.m_imageRect.m_right - y1;
        image.m_right = whole.m_imageRect.m_right - y0;
        break;
    default:
        image.m_top = whole.m_imageRect.m_top + y0;
        image.m_bottom = whole.m_imageRect.m_top + y1;
        break;
    }
    const CXRect& d = whole.m_dataRect;
    CXRect data = d;
    if (whole.m_rotation == 90 || whole.m_rotation == 270) {
        data.m_left = FloorTo4(std::max(d.m_left, image.m_left - kBandContext));
        data.m_right = std::min(d.m_right, image.m_right + kBandContext);
    } else {
        data.m_top = FloorTo4(std::max(d.m_top, image.m_top - kBandContext));
        data.m_bottom = std::min(d.m_bottom, image.m_bottom + kBandContext);
    }
    const int spp = whole.m_samplesPerPixel;
    const int width = data.m_right - data.m_left, rows = data.m_bottom - data.m_top;
    auto* copy = static_cast<std::uint16_t*>(std::malloc(sizeof(std::uint16_t) * spp * static_cast<std::size_t>(width) * rows));
    if (!copy)
        return false;
    for (int r = 0; r < rows; ++r)
        std::memcpy(copy + static_cast<std::size_t>(r) * width * spp,
                    whole.m_samples + (static_cast<std::size_t>(data.m_top - d.m_top + r) * whole.m_bufferWidth +
                                       (data.m_left - d.m_left)) * spp,
                    sizeof(std::uint16_t) * spp * static_cast<std::size_t>(width));
    band.m_samples = copy;
    band.m_bufferWidth = width;
    band.m_dataRect = data;
    band.m_imageRect = image;
    band.m_outputRect = CXRect(o.m_left, 0, o.m_right, y1 - y0);
    if (whole.m_saturationMask)
        band.m_saturationMask = whole.m_saturationMask + static_cast<std::ptrdiff_t>(y0) * whole.m_maskWordsPerRow;
    band.m_ownsMask = 0;
    *samples = copy;
    *firstOutputRow = y0;
    return true;
}

bool DevelopRawImageInBands(int count, std::uint16_t* output, const CRawDevelopRecord& record,
                            std::uint16_t noiseLevel, std::int32_t lineOption, CTaskQueues* progress,
                            CRawImageFile* raw) {
    const CXRect& o = record.m_outputRect;
    const int width = o.m_right - o.m_left, height = o.m_bottom - o.m_top;
    if (!output || !IsDevelopRecordConsistent(record) || record.m_captureMode != 1)
        return false;
    count = std::clamp(count, 1, height);
    const RawDevelopSettings settings = ReadRawDevelopSettings();
    CRawImageStripDeveloper developer(settings);
    std::mutex lock;
    std::vector<CRawDevelopRecord> bands(static_cast<std::size_t>(count));
    std::vector<std::unique_ptr<std::uint16_t, BandCopyFree>> copies;
    std::vector<std::unique_ptr<CBandQueues>> queues;
    std::vector<std::unique_ptr<CTaskProcessCrop>> tasks;
    for (int b = 0; b < count; ++b) {
        std::uint16_t* copy = nullptr;
        int firstRow = 0;
        if (!MakeBandRecord(record, b, count, bands[b], &copy, &firstRow))
            return false;
        copies.emplace_back(copy);
        queues.push_back(std::make_unique<CBandQueues>(progress, lock, b == 0));
        tasks.push_back(std::make_unique<CTaskProcessCrop>(
            &developer, MakeDevelopStripArgs(output + static_cast<std::size_t>(firstRow) * width * 3, bands[b], nullptr,
                                             noiseLevel, lineOption, 0, progress ? queues.back().get() : nullptr, 0,
                                             width, height, raw, 0)));
    }
    std::vector<std::thread> threads;
    for (int b = 1; b < count; ++b)
        threads.emplace_back([task = tasks[b].get()] { task->Run(); });
    tasks[0]->Run();
    for (std::thread& thread : threads)
        thread.join();
    return std::all_of(tasks.begin(), tasks.end(), [](const auto& task) { return task->fWorkResult == 1; });
}
