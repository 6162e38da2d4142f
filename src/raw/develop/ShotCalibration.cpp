#include "raw/develop/ShotCalibration.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "calibration/records/BackCalibrationFiles.h"
#include "camera/storage/K40ColorCalibration.h"
#include "camera/storage/K40ShotRecord.h"
#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/XRect.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "raw/corrections/ColumnCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "settings/CameraPreferences.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint16_t kNeutralGain = 0x8000;
constexpr int kOutlierLimit = 5000;
constexpr int kLevelledLimit = 5500;
constexpr std::uint16_t kLevelledFlag = 4;
constexpr int kUsableGain = 4095;

std::size_t SampleCount(const CRawShotImage& image) {
    return static_cast<std::size_t>(std::max(image.GetWidth(), 0)) * static_cast<std::size_t>(std::max(image.GetHeight(), 0));
}

// The size rule of the back's calibration and black files: shorter ones count as missing.
bool PassesSizeRule(CStream& stream) {
    const int length = stream.GetLength();
    return length > 0 && backfiles::PassesType3SizeRule(static_cast<std::uint64_t>(length));
}

// Reports a fraction; false when the user cancelled.
bool ReportFraction(CProgress* progress, double fraction) {
    if (progress == nullptr)
        return true;
    progress->SetFraction(fraction);
    return !progress->IsCancelled();
}

bool ReadGainMap(CStream* stream, CRawShotImage& image) {
    std::uint16_t* gain = image.GetBuffer(CRawShotImage::eGainMap, 0);
    if (stream == nullptr || gain == nullptr || !PassesSizeRule(*stream))
        return false;
    stream->Seek(0);
    CK40ShotRecord record;
    InitShotRecord(record);
    record.samples = gain;
    record.sampleCapacity = SampleCount(image);
    // A record of another size than the frame is no gain map of this back.
    if (!ReadShotRecordFromStream(stream, record) || record.width != image.GetWidth() ||
        record.height != image.GetHeight())
        return false;
    image.SetProcessingFlag(0, static_cast<std::int16_t>(record.version));
    return true;
}

// Each active row less the mean of its five-row window over the columns of usable gain;
// results at +-5500 or beyond make the sample defective through its gain.
void LevelDarkFrame(CRawShotImage& image, CProgress* progress) {
    const int width = image.GetWidth();
    const int top = image.GetTopMargin(), end = image.GetHeight() - image.GetBottomMargin();
    const int left = image.GetLeftMargin(), right = width - image.GetRightMargin();
    if (end <= top || right <= left)
        return;
    std::uint16_t* dark = image.GetBuffer(CRawShotImage::eDarkFrame, 0);
    std::uint16_t* gain = image.GetBuffer(CRawShotImage::eGainMap, 0);
    std::vector<std::int64_t> sums(static_cast<std::size_t>(end - top), 0), counts(sums.size(), 0);
    for (int y = top; y < end; ++y)
        for (int x = left; x < right; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * width + x;
            if (gain[at] > kUsableGain) {
                sums[y - top] += static_cast<std::int16_t>(dark[at]);
                ++counts[y - top];
            }
        }
    const int rows = end - top;
    for (int y = top; y < end; ++y) {
        if (y % 100 == 0 && progress)
            progress->SetFraction(0.5 + 0.5 * y / image.GetHeight());
        const int first = std::clamp(y - top - 2, 0, std::max(rows - 5, 0));
        std::int64_t sum = 0, count = 0;
        for (int r = first; r < std::min(first + 5, rows); ++r)
            sum += sums[r], count += counts[r];
        const std::int64_t level = count > 0 ? sum / count : 0;
        for (int x = left; x < right; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * width + x;
            const std::int64_t value = static_cast<std::int16_t>(dark[at]) - level;
            if (value <= -kLevelledLimit || value >= kLevelledLimit)
                gain[at] = 0;
            dark[at] = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp<std::int64_t>(value, -32768, 32767)));
        }
    }
}

bool ReadDarkFrame(CStream* stream, CRawShotImage& image, CProgress* progress) {
    std::uint16_t* dark = image.GetBuffer(CRawShotImage::eDarkFrame, 0);
    if (stream == nullptr || dark == nullptr || !PassesSizeRule(*stream))
        return false;
    stream->Seek(0);
    CK40ColorCalibrationRecord record;
    InitColorCalibrationRecord(record);
    record.samples = dark;
    record.sampleCapacity = SampleCount(image);
    if (!ReadColorCalibrationFromStream(stream, record) || record.width != image.GetWidth() ||
        record.height != image.GetHeight())
        return false;
    ReportFraction(progress, 0.5);
    SShotCalibrationSummary& summary = image.GetCalibrationSummary();
    std::copy(record.coefficients.begin(), record.coefficients.end(), summary.values.begin());
    summary.darkValue = record.sampleValues[0];
    if ((record.flags & kLevelledFlag) == 0)
        LevelDarkFrame(image, progress);
    image.SetProcessingFlag(1, static_cast<std::int16_t>(record.version));
    return true;
}

// The onset search's bands of dark rows.
constexpr int kOnsetBand = 100;
constexpr int kRingCount = 50;
constexpr std::uint16_t kColumnMarker = 0x7FFF;

// A column's dark level over the band of rows [first, first + 100) less its reference level,
// from the samples the defect map leaves; `count` says how many there were.
struct SBandDeviation {
    double value = 0.0;
    int count = 0;
};

SBandDeviation BandDeviation(const CRawShotImage& image, const std::uint16_t* dark, const std::int32_t* reference,
                             int column, int first) {
    SBandDeviation d;
    if (column < 0 || column >= image.GetWidth())
        return d;
    const int width = image.GetWidth();
    std::int64_t sum = 0;
    for (int y = std::max(first, 0); y < std::min(first + kOnsetBand, image.GetHeight()); ++y) {
        if (image.IsDefective(y, column))
            continue;
        sum += static_cast<std::int16_t>(dark[static_cast<std::size_t>(y) * width + column]);
        ++d.count;
    }
    if (d.count > 0)
        d.value = static_cast<double>(sum) / d.count - reference[column];
    return d;
}

// A whole defective column: walking up in bands while it still stands out, then marking its
// dark samples from the last band visited down to the last row.
void MarkColumnOnset(CRawShotImage& image, std::uint16_t* dark, const std::int32_t* reference, int column,
                     int bottomBand) {
    int start = bottomBand;
    for (int band = bottomBand - kOnsetBand; band >= image.GetTopMargin(); band -= kOnsetBand) {
        start = band;
        const SBandDeviation x = BandDeviation(image, dark, reference, column, band);
        const SBandDeviation l = BandDeviation(image, dark, reference, column - 2, band);
        const SBandDeviation r = BandDeviation(image, dark, reference, column + 2, band);
        if (x.count <= kRingCount || l.count <= kRingCount || r.count <= kRingCount)
            continue;
        if (x.value <= 40.0 + 0.5 * (l.value + r.value))
            break;
    }
    const int width = image.GetWidth();
    for (int y = start; y < image.GetHeight(); ++y)
        dark[static_cast<std::size_t>(y) * width + column] = kColumnMarker;
}

// A listed column that stays below its neighbours: the rows and values of its ramp.
void MeasureFixedColumn(CRawShotImage& image, const std::uint16_t* dark, const std::int32_t* reference,
                        RampItem& item, int column, int bottomBand, const SBandDeviation ring[5]) {
    const auto height = static_cast<std::uint16_t>(image.GetHeight());
    item.startRow = item.endRow = height;
    item.startValue = item.endValue = 0;
    for (int k = 0; k < 5; ++k)
        if (ring[k].count < kRingCount)
            return;
    double x = ring[2].value, l = ring[0].value, r = ring[4].value;
    if (!(l > x && r > x && x < 0.5 * (l + r) - 40.0))
        return;
    const int last = bottomBand + kOnsetBand / 2;
    const int q = static_cast<int>(std::max(l, r) - x);
    item.endRow = static_cast<std::uint16_t>(last);
    item.endValue = static_cast<std::uint16_t>(q);
    int u = item.startRow;
    int v = 0;
    for (int band = bottomBand - kOnsetBand; band >= 0; band -= kOnsetBand) {
        const SBandDeviation bx = BandDeviation(image, dark, reference, column, band);
        const SBandDeviation bl = BandDeviation(image, dark, reference, column - 2, band);
        const SBandDeviation br = BandDeviation(image, dark, reference, column + 2, band);
        if (bx.count > kRingCount && bl.count > kRingCount && br.count > kRingCount) {
            x = bx.value;
            l = bl.value;
            r = br.value;
        }
        if (!(x < 0.5 * (l + r) - 10.0))
            break;
        u = band + kOnsetBand / 2;
        v = static_cast<int>(std::max(l, r) - x);
    }
    if (u > 0 && v != 0 && u < last) {
        const int p = last * (q - v) / (last - u);
        if (q - p >= 0) {
            v = q - p;
            u = 0;
        } else {
            u = last - last * (q - v) / q;
            v = 0;
        }
    }
    item.startRow = static_cast<std::uint16_t>(u);
    item.startValue = static_cast<std::uint16_t>(v);
}

} // namespace

bool LoadDarkFrame(CStream* stream, CRawShotImage& image, const SDarkCalibrationRecord* record, double progressLow,
                   double progressHigh, CProgress* progress) {
    std::uint16_t* dark = image.GetBuffer(CRawShotImage::eDarkFrame, 0);
    const std::size_t samples = SampleCount(image);
    if (stream == nullptr || dark == nullptr ||
        static_cast<std::int64_t>(stream->GetLength()) - stream->GetPosition() < static_cast<std::int64_t>(samples) * 2)
        return false;
    ReadShortArray(stream, reinterpret_cast<std::int16_t*>(dark), static_cast<unsigned>(samples));
    if (progress)
        progress->SetFraction(0.5 * (progressLow + progressHigh));
    RawCorrectionContext& context = image.GetSensorCorrection();
    std::uint16_t darkValue = 0;
    if (record != nullptr) {
        image.SetNoiseStatistics(record->noiseMean, record->noiseLevel);
        const int count = static_cast<int>(record->fixedColumns.size());
        std::vector<std::uint16_t> columns(record->fixedColumns.size());
        for (std::size_t i = 0; i < columns.size(); ++i)
            columns[i] = record->fixedColumns[i].column;
        InitColumnRamps(&context, count, columns.data());
        int kept = 0;
        RampItem* items = GetRampItems(&context, &kept);
        for (int i = 0; i < std::min(kept, count); ++i)
            items[i] = record->fixedColumns[static_cast<std::size_t>(i)];
        darkValue = record->darkValue;
    }
    SetCorrectionDarkFrame(&context, dark, static_cast<std::uint16_t>(image.GetNoiseMean()), image.GetNoiseLevel(),
                           darkValue);
    const CCameraPreferences* preferences = GetCameraPreferences();
    if (preferences != nullptr && preferences->fRowCorrectionType == 4) {
        std::int32_t words = 0;
        std::uint16_t* map = image.GetBufferInfo(CRawShotImage::eDefectMap, words);
        SetCorrectionGainFrame(&context, image.GetBuffer(CRawShotImage::eGainMap, 0));
        SetCorrectionDefectMask(&context, map, words);
    }
    if (progress)
        progress->SetFraction(progressHigh);
    return true;
}

void DetectColumnOnsets(CRawShotImage& image) {
    std::uint16_t* dark = image.GetBuffer(CRawShotImage::eDarkFrame, 0);
    const int width = image.GetWidth();
    const int bottomBand = image.GetHeight() - image.GetBottomMargin() - kOnsetBand;
    if (dark == nullptr || image.GetActiveHeight() < kOnsetBand || width <= 0)
        return;
    RawCorrectionContext& context = image.GetSensorCorrection();
    // The reference levels leave out the samples of the image's defect map.
    const std::uint16_t* keptMask = context.defectMask;
    const int keptStride = context.defectMaskStride;
    const std::uint16_t* keptDark = context.darkFrame;
    std::int32_t words = 0;
    const std::uint16_t* map = image.GetBufferInfo(CRawShotImage::eDefectMap, words);
    SetCorrectionDefectMask(&context, map, words);
    context.darkFrame = dark;
    ComputeColumnReference(&context);
    SetCorrectionDefectMask(&context, keptMask, keptStride);
    context.darkFrame = keptDark;
    const std::int32_t* reference = context.columnReference.get();
    if (reference == nullptr)
        return;

    int itemCount = 0;
    RampItem* items = GetRampItems(&context, &itemCount);
    int nextItem = 0;
    const int right = image.GetRightMargin();
    // The five columns x - 2 .. x + 2, the newest entering on the right.
    SBandDeviation ring[5];
    for (int k = 0; k < 4; ++k)
        ring[k + 1] = BandDeviation(image, dark, reference, right - 4 + k, bottomBand);
    for (int x = right - 2; x <= width - right - 3; ++x) {
        for (int k = 0; k < 4; ++k)
            ring[k] = ring[k + 1];
        ring[4] = BandDeviation(image, dark, reference, x + 2, bottomBand);
        bool counted = true;
        for (const SBandDeviation& d : ring)
            counted = counted && d.count >= kRingCount;
        while (nextItem < itemCount && items[nextItem].column < x)
            ++nextItem;
        if (nextItem < itemCount && items[nextItem].column == x) {
            MeasureFixedColumn(image, dark, reference, items[nextItem], x, bottomBand, ring);
            ++nextItem;
        }
        if (counted && ring[2].value > ring[0].value + 50.0 && ring[2].value > ring[4].value + 50.0)
            MarkColumnOnset(image, dark, reference, x, bottomBand);
    }
}

void InitLevelStatistics(SLevelStatistics& record, std::int32_t value) {
    record.value = value;
    record.counters[0] = record.counters[1] = 0;
    record.minimum = std::numeric_limits<std::int32_t>::max();
    record.maximum = -1;
    std::fill(std::begin(record.histogram), std::end(record.histogram), std::uint8_t{0});
}

void FinishMeans(SLevelMeans& record) {
    if (record.count <= 0)
        return;
    record.mean1 = record.sum1 / static_cast<double>(record.count);
    record.mean2 = record.sum2 / static_cast<double>(record.count);
}

void BuildDefectMapFromGain(CRawShotImage& image) {
    std::int32_t words = 0;
    std::uint16_t* map = image.GetBufferInfo(CRawShotImage::eDefectMap, words);
    const std::uint16_t* gain = image.GetBuffer(CRawShotImage::eGainMap, 0);
    if (map == nullptr)
        return;
    std::fill_n(map, static_cast<std::size_t>(words) * std::max(image.GetHeight(), 0), std::uint16_t{0});
    if (gain == nullptr)
        return;
    const int width = image.GetWidth();
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < width; ++x)
            if (gain[static_cast<std::size_t>(y) * width + x] == 0)
                image.MarkDefective(y, x);
}

int MarkDarkOutliers(CRawShotImage& image) {
    const std::uint16_t* dark = image.GetBuffer(CRawShotImage::eDarkFrame, 0);
    if (dark == nullptr)
        return 0;
    const int width = image.GetWidth();
    int marked = 0;
    for (int y = 3; y < image.GetHeight(); ++y)
        for (int x = 0; x < width; ++x) {
            const int value = static_cast<std::int16_t>(dark[static_cast<std::size_t>(y) * width + x]);
            if ((value > kOutlierLimit || value < -kOutlierLimit) && !image.IsDefective(y, x)) {
                image.MarkDefective(y, x);
                ++marked;
            }
        }
    return marked;
}

bool LoadShotCalibration(CStream* gainStream, CRawShotImage& image, CStream* darkStream, int calibrationKind,
                         CProgress* progress) {
    SShotCalibrationSummary& summary = image.GetCalibrationSummary();
    summary = SShotCalibrationSummary{};
    summary.kind = static_cast<std::uint16_t>(calibrationKind);
    bool gainLoaded = ReadGainMap(gainStream, image);
    if (!gainLoaded) {
        if (std::uint16_t* gain = image.GetBuffer(CRawShotImage::eGainMap, 0))
            std::fill_n(gain, SampleCount(image), kNeutralGain);
        image.SetProcessingFlag(0, -1);
    }
    gainLoaded = ReportFraction(progress, 0.2) && gainLoaded;
    BuildDefectMapFromGain(image);
    gainLoaded = ReportFraction(progress, 0.25) && gainLoaded;
    const bool darkLoaded = ReadDarkFrame(darkStream, image, progress);
    if (!darkLoaded) {
        image.SetProcessingFlag(1, -1);
        if (std::uint16_t* dark = image.GetBuffer(CRawShotImage::eDarkFrame, 0))
            std::fill_n(dark, SampleCount(image), std::uint16_t{0});
    }
    const bool kept = ReportFraction(progress, 1.0);
    return gainLoaded && darkLoaded && kept;
}

CXRect CaptureColumnBand(const CK40_ImageCaptureData& record) {
    const int leftEdge = record.m_cropLeft;
    const int left = (leftEdge & 1) == 0 ? leftEdge - 2 : leftEdge - 3;
    const int top = record.m_cropTop - 6 + (IsModelThreeSerial(record) ? 510 : 0);
    return CXRect(left, top, left + 4090, record.m_cropBottom + 4);
}

int DetectCaptureColumnDefects(const CK40_ImageCaptureData& record, CRawShotImage& image,
                               const std::uint16_t* samples, CSupportInfo* support) {
    // The band is kept inside the frame the samples cover.
    CXRect band = CaptureColumnBand(record);
    band.m_left = std::clamp(band.m_left, 0, image.GetWidth());
    band.m_right = std::clamp(band.m_right, band.m_left, image.GetWidth());
    band.m_top = std::clamp(band.m_top, 0, image.GetHeight());
    band.m_bottom = std::clamp(band.m_bottom, band.m_top, image.GetHeight());
    if (samples == nullptr)
        return 0;
    return image.GetColumnCorrection().UpdateFromCapture(samples, image.GetWidth(), support, band);
}

bool LoadColumnCorrection(CStream* stream, CRawShotImage& image) {
    try {
        if (stream == nullptr || stream->GetLength() == 0)
            return false;
        const int length = stream->GetLength();
        std::unique_ptr<CKeyCoder> coder(gStreamFactory ? gStreamFactory->CreateKeyCoder(stream, length)
                                                        : new CKeyCoderPC(stream, length));
        if (!coder || image.GetColumnCorrection().Decode(coder.get()) != 0)
            return false;
        coder.reset();
        if (const std::uint16_t* gain = image.GetBuffer(CRawShotImage::eGainMap, 0))
            image.GetColumnCorrection().AddColumnsFromMap(gain, image.GetWidth(),
                                                          CXRect(0, 0, image.GetWidth(), image.GetHeight()));
        return true;
    } catch (...) {
        return false;
    }
}

bool SaveColumnCorrection(CStream* stream, CRawShotImage& image) {
    if (stream == nullptr)
        return false;
    std::unique_ptr<CKeyCoder> coder(gStreamFactory ? gStreamFactory->CreateKeyCoder(nullptr, 0)
                                                    : new CKeyCoderPC(std::string(), true));
    if (!coder)
        return false;
    image.GetColumnCorrection().Encode(coder.get());
    stream->SetLength(0);
    coder->WriteDocument(stream, false);
    return true;
}
