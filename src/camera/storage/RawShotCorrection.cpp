// Life cycle, calibration loading and shot preparation of the shot correction state.
#include "camera/storage/RawShotCorrection.h"
#include "camera/storage/ShotCorrectionHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/K40Calibration.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "kernels/BitMap32Buffer.h"
#include "raw/corrections/ColumnCorrection.h"
#include "tasks/SupportInfo.h"

namespace {

constexpr int kRowScratchFactor = 50;
constexpr int kRepairCacheSize = 40;
// A black-only load leaves out the black top rows, the black frame, the dark row and the gain
// frame of the stored record.
constexpr std::uint32_t kBlackOnlySkip = 240;

int RaiseToEven(int value) { return value + (value & 1); }

// The stored record's tables that a usable record must hold.
bool HasRequiredTables(const CalibrationRecord& r) {
    return r.header.badColumnOffset != 0 && r.header.badColumnOffset < r.header.totalLength &&
           !r.blemishRows.empty();
}

// Debug files go to the firmware folder only; without a stream factory to name it they are
// skipped rather than written to the working folder.
std::FILE* OpenFirmwareFile(const char* name, const char* mode) {
    const char* path = gStreamFactory != nullptr ? gStreamFactory->GetFirmwarePath(name) : nullptr;
    return path != nullptr ? std::fopen(path, mode) : nullptr;
}

template <typename T>
void DumpRows(const char* name, const T* rows, std::size_t values) {
    if (std::FILE* file = OpenFirmwareFile(name, "wb")) {
        std::fwrite(rows, sizeof(T), values, file);
        std::fclose(file);
    }
}

} // namespace

CRawShotCorrection::CRawShotCorrection() = default;

CRawShotCorrection::~CRawShotCorrection() { Free(); }

void CRawShotCorrection::Init(CVectorMethods* kernels, bool croppedReadout) {
    Free();
    *this = CRawShotCorrection();
    m_kernels = kernels;
    m_cropped = croppedReadout;
    m_settings = ReadShotCorrectionSettings();
    Reset();
    m_correctionsEnabled = croppedReadout || !m_settings.correctionsDisabled;
}

void CRawShotCorrection::Free() {
    m_rowScratch = {};
    m_repairCache = {};
    if (m_rawDump != nullptr) {
        std::fclose(m_rawDump);
        m_rawDump = nullptr;
    }
    m_previewBins = {};
    m_filterRing = {};
    m_defectRing = {};
    if (m_ownsShot)
        delete m_shot;
    if (m_ownsShot || m_shot != nullptr)
        m_shot = nullptr;
    m_ownsShot = false;
    m_shotValid = false;
    m_crosstalkRows = {};
    m_knownColumns = {};
    m_columnValues = {};
    m_knownColumnHits = {};
    m_knownColumnsBuilt = false;
    m_toneTable = {};
    m_columnOffsets = {};
    m_columnReference = {};
    m_preImageLines = {};
    if (m_record) {
        FreeCalibrationRecord(m_record.get());
        m_record.reset();
    }
    m_gainSection.reset();
    // The frames pointed to came from the record or a back calibration: forget them.
    m_gainMap = nullptr;
    m_blackRows = nullptr;
    m_calibrationWidth = m_calibrationHeight = 0;
}

void CRawShotCorrection::Reset() {
    m_rowScratch = {};
    m_wordsReceived = 0;
    m_linePosition = 0;
    m_streamLine = 0;
    m_supportStatus = eSupportNone;
    if (m_rawDump != nullptr) {
        std::fclose(m_rawDump);
        m_rawDump = nullptr;
    }
    m_rowsReceived = 0;
    m_rowsCorrected = 0;
    m_regCount = m_regSumI = m_regSumLevel = m_regSumILevel = m_regSumI2 = m_regSumLevel2 = 0;
    m_darkStatisticsSet = false;
    m_noiseLevel = 0;
    m_postRepairDone = false;
    m_repairEnd = 0;
    m_passFrontier = 0;
    m_specialFrontier = 0;
    m_crosstalkEnd = 0;
    m_knownColumnEnd = 0;
    m_previewRowsDone = 0;
    m_knownColumnsPainted = false;
    m_passesStarted = false;
    m_preImageLines.clear();
    m_preImageDone = false;
    m_channelSums = {};
    m_channelCounts = {};
    m_frameWordsReceived = 0;
    m_frameLinesDone = 0;
    m_trackedLine = 0;
    m_frameAnalysed = false;
    m_frameResult = -1;
    if (!m_repairCache.empty())
        std::fill(m_repairCache.begin(), m_repairCache.end(), -1);
}

bool CRawShotCorrection::LoadCalibration(CStream* stream, bool blackOnly) {
    if (m_record) {
        FreeCalibrationRecord(m_record.get());
        m_record.reset();
    }
    if (stream == nullptr)
        return false;
    auto record = std::make_unique<CalibrationRecord>();
    const int position = stream->GetPosition();
    const int length = stream->GetLength() - position;
    if (length <= 0)
        return false;
    ReadCalibrationRecord(stream, *record, static_cast<std::uint32_t>(length), true, blackOnly ? kBlackOnlySkip : 0);
    return UseCalibrationRecord(std::move(record), blackOnly);
}

bool CRawShotCorrection::UseCalibrationRecord(std::unique_ptr<CalibrationRecord> record, bool blackOnly) {
    if (m_record)
        FreeCalibrationRecord(m_record.get());
    m_record = std::move(record);
    m_gainSection.reset();
    SetGainMap(nullptr, 0, 0);
    m_blackRows = nullptr;
    m_blackLeadingRows = 0;
    m_columnOffsets.clear();
    m_knownColumns.clear();
    m_knownColumnHits.clear();
    m_columnValues.clear();
    m_knownColumnsBuilt = false;
    if (!HasValidCalibration())
        return false;
    const CalibrationRecord& r = *m_record;
    const CalibrationHeader& h = r.header;
    if (blackOnly)
        return HasRequiredTables(r);
    // The tables must hold the geometry they claim.
    const int n = h.width, m = h.height, top = h.blackTopRowCount;
    const std::size_t pixels = std::size_t(n) * std::size_t(m);
    const bool fits = n > 0 && m > 0 && r.gainRows.size() >= pixels &&
                      r.blackRows.size() >= std::size_t(n) * std::size_t(m + top) &&
                      (r.gainRowStride == 0 || r.gainRowStride == n) &&
                      (r.blackRowStride == 0 || r.blackRowStride == n);
    const bool blackBlock = top > 0;
    if (!HasRequiredTables(r) || !fits || !blackBlock)
        return false;
    SetGainMap(const_cast<std::uint16_t*>(r.gainRows.data()), n, m);
    m_blackRows = r.blackRows.data();
    m_blackLeadingRows = top;
    // Channel factors on a 15-bit scale.
    const int depth = h.channelGainShift;
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t c = h.channelGain[i];
        const std::uint32_t f = depth < 15 ? c << (15 - depth) : depth > 15 ? c >> std::min(depth - 15, 31) : c;
        m_channelFactors[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(f, 0xFFFF));
    }
    m_firstDarkLine = int(h.sensorTop) - int(h.frameTop);
    m_firstDarkColumn = int(h.sensorLeft) - int(h.frameLeft);
    m_rowLength = n;
    m_rowCount = m;
    m_crosstalkShift = h.fixedShift;
    m_columnOffsets.assign(std::size_t(n), 0);
    if (!r.linearityPoints.empty()) {
        if (m_toneTable.empty())
            m_toneTable.assign(65536, 0);
        for (std::size_t i = 0; i < m_toneTable.size(); ++i)
            m_toneTable[i] = static_cast<std::uint16_t>(i);
        BuildLinearityLut(1, m_toneTable.data(), r.linearityPoints.data(), r.linearityPoints.size() / 2);
    } else if (!r.luts[0].empty() && r.luts[0].size() >= 65536) {
        m_toneTable.assign(r.luts[0].begin(), r.luts[0].begin() + 65536);
    }
    if (m_settings.dumpCalibrationRows) {
        DumpRows("DbgBlack.raw", r.blackRows.data() + std::size_t(top) * n, pixels);
        DumpRows("DbgGain.raw", r.gainRows.data(), pixels);
    }
    auto section = std::make_unique<SGainSection>();
    section->version = h.version;
    section->gainShift = h.channelGainShift;
    section->sensorType = h.ccdType;
    section->flags = static_cast<std::uint8_t>(h.statusFlags);
    section->channelGains.assign(h.channelGain.begin(), h.channelGain.end());
    m_gainSection = std::move(section);
    return true;
}

bool CRawShotCorrection::HasValidCalibration() const {
    return m_record && m_record->header.tag == kCalibrationTag && m_record->header.version >= 6;
}

void CRawShotCorrection::SetDarkParameters(const SK40DarkParameters& p) {
    for (int i = 0; i < 9; ++i)
        m_crosstalk[i] = p.crosstalk[i];
    const double coefficient = p.further[1] * 16777216.0;
    m_chargeTransfer = coefficient > 0 && coefficient < 4294967295.0 ? static_cast<std::uint32_t>(coefficient) : 0;
    m_darkParameterValue = p.integrationTime;
}

void CRawShotCorrection::SetDarkIntegrationTime(std::int32_t value) {
    if (m_settings.integratedExposureScaling)
        m_darkTime = value;
    else
        m_darkTime = value > 1725 ? value - 1600 : 125;
}

void CRawShotCorrection::SetGainMap(std::uint16_t* map) {
    if (map != m_gainMap)
        m_defectsClassified = false;
    m_gainMap = map;
}

void CRawShotCorrection::SetGainMap(std::uint16_t* map, int width, int height) {
    SetGainMap(map);
    m_calibrationWidth = map != nullptr ? width : 0;
    m_calibrationHeight = map != nullptr ? height : 0;
}

void CRawShotCorrection::SetBlackRows(const std::int16_t* rows, int leadingRows) {
    m_blackRows = rows;
    m_blackLeadingRows = leadingRows;
}

void CRawShotCorrection::SetPerPixelBlackRows(const std::uint16_t* rows, std::size_t samples, bool valid) {
    m_perPixelBlack = rows;
    m_perPixelBlackSamples = rows != nullptr ? samples : 0;
    m_perPixelBlackValid = valid && rows != nullptr;
}

void CRawShotCorrection::AttachBackCalibration(CK40Calibration* calibration) {
    if (calibration == nullptr) {
        m_blackRows = nullptr;
        m_blackLeadingRows = 0;
        SetGainMap(nullptr, 0, 0);
        m_columnCorrection = nullptr;
        return;
    }
    m_columnCorrection = calibration->GetColumnCorrection();
    m_blackRows = calibration->GetBlackFrame();
    m_blackLeadingRows = 0;
    SetGainMap(calibration->GetGainFrame(), calibration->GetGeometry().m_x, calibration->GetGeometry().m_y);
    if (calibration->GetDarkParameters() != nullptr)
        SetDarkParameters(*calibration->GetDarkParameters());
}

void CRawShotCorrection::RewriteShotGeometry(CK40_ImageCaptureData* record) const {
    record->m_width = 4090;
    record->m_cropLeft = 3;
    record->m_cropTop = 6;
    record->m_cropRight = 4083;
    if (record->m_ccd == 6) {
        record->m_height = 5450;
        record->m_cropBottom = 5446;
    } else {
        record->m_height = m_cropped ? 3070 : 4090;
        record->m_cropBottom = static_cast<std::uint16_t>(record->m_height - 4);
    }
}

bool CRawShotCorrection::SetReceptionGeometry(CK40_ImageCaptureData* record, std::size_t pixelCapacity,
                                              bool fromShotRecord) {
    m_wordsReceived = 0;
    m_wordsPerLine = record->m_width;
    m_lines = record->m_height;
    m_rowScratch.assign(std::size_t(kRowScratchFactor) * std::size_t(m_wordsPerLine), 0);
    m_leadingWordsDropped = RaiseToEven(int(record->m_cropLeft) - 3);
    m_wordsDroppedAfter4094 = m_wordsPerLine - m_leadingWordsDropped - 4094;
    m_linesDroppedAfterTop = m_cropped ? 520 : 10;
    m_leadingLinesDropped = fromShotRecord && m_cropped ? 12 : RaiseToEven(int(record->m_cropTop) - 16);
    RewriteShotGeometry(record);
    m_shotCapacity = pixelCapacity;
    m_shotValid = ShotFitsCalibration();
    return m_shotValid;
}

bool CRawShotCorrection::ShotFitsCalibration() const {
    const CK40_ImageCaptureData* s = m_shot;
    if (s == nullptr || s->m_imageBuffer == nullptr)
        return false;
    const int w = s->m_width, h = s->m_height;
    if (w <= 0 || h <= 0 || std::size_t(w) * std::size_t(h) > m_shotCapacity)
        return false;
    if (!(s->m_cropLeft < s->m_cropRight && s->m_cropRight <= w && s->m_cropTop < s->m_cropBottom &&
          s->m_cropBottom <= h))
        return false;
    // The line layout: dropped words, then the pixels, within each line.
    if (m_leadingWordsDropped < 0 || m_wordsDroppedAfter4094 < 0 || m_leadingLinesDropped < 0 ||
        m_wordsPerLine < m_leadingWordsDropped + m_wordsDroppedAfter4094 + w)
        return false;
    // The calibration frames are indexed by calibration row and shot column.
    if (m_gainMap != nullptr || m_blackRows != nullptr)
        if (m_calibrationWidth < w || CalibrationRow(h - 1) >= m_calibrationHeight)
            return false;
    // The per-pixel black has rows of the shot's width.
    if (m_perPixelBlackValid &&
        (std::size_t(CalibrationRow(h - 1)) + 1) * std::size_t(w) > m_perPixelBlackSamples)
        return false;
    return true;
}

bool CRawShotCorrection::PrepareShot(CK40_ImageCaptureData* record, std::size_t pixelCapacity) {
    m_sourceRecord = nullptr;
    if (m_ownsShot)
        delete m_shot;
    m_ownsShot = false;
    m_shot = record;
    Reset();
    if (record == nullptr)
        return m_shotValid = false;
    const bool ok = SetReceptionGeometry(record, pixelCapacity, false);
    SetDarkIntegrationTime(record->m_exposureTime);
    if (ok)
        ReportDefectiveColumns();
    return ok;
}

void CRawShotCorrection::ReportDefectiveColumns() {
    if (m_gainMap == nullptr || m_shot == nullptr || m_support == nullptr)
        return;
    const int top = m_shot->m_cropTop;
    for (int c = m_shot->m_cropLeft; c < m_shot->m_cropRight; ++c) {
        bool all = true;
        for (int r = top; r < top + 100 && all; ++r) {
            const int calibrationRow = CalibrationRow(r);
            all = calibrationRow < m_calibrationHeight &&
                  m_gainMap[std::size_t(calibrationRow) * m_calibrationWidth + c] < shotcorrection::kGoodGain;
        }
        if (all)
            m_support->AddCCDColumn(c);
    }
}

void CRawShotCorrection::PrepareTransferredShot(const CK40_ImageCaptureData& record) {
    m_sourceRecord = &record;
    if (m_ownsShot)
        delete m_shot;
    m_shot = new CK40_ImageCaptureData(record);
    m_ownsShot = true;
    m_rowsCorrected = 0;
    m_rowsReceived = 0;
    m_wordsReceived = 0;
    SetDarkIntegrationTime(record.m_exposureTime);
    const double sensitivity = record.m_body.m_value;
    const double shift = sensitivity > 0 ? std::log10(sensitivity / 50.0) / std::log10(2.0) + 0.5 : 0.0;
    m_gainShift = static_cast<std::int16_t>(std::clamp(shift, 0.0, 15.0));
    if (m_burnout != nullptr)
        m_burnout->Clear();
}

bool CRawShotCorrection::PrepareFromShotRecord(CK40_ImageCaptureData* record, std::size_t pixelCapacity) {
    if (record == nullptr)
        return m_shotValid = false;
    if (m_shot != record) {
        if (m_ownsShot)
            delete m_shot;
        m_ownsShot = false;
        m_shot = record;
    }
    const bool ok = SetReceptionGeometry(record, pixelCapacity, true);
    record->m_corrections |= kCorrFromShotRecord;
    return ok;
}

void CRawShotCorrection::SetPreview(int reduction, const double* multipliers, std::uint16_t* target) {
    if (reduction <= 0 || (reduction & 1) != 0) {
        m_previewReduction = 6;
        m_previewTarget = nullptr;
    } else {
        m_previewReduction = reduction;
        m_previewTarget = target;
    }
    for (int i = 0; i < 3; ++i)
        m_previewMultipliers[i] = multipliers != nullptr ? multipliers[i] : 1.0;
    m_previewBins = {};
}

void CRawShotCorrection::SetOrientation() {
    if (m_shot == nullptr || m_burnout == nullptr)
        return;
    // Angles outside -45..315 are first brought into that range.
    double a = std::isfinite(m_shot->m_orientation) ? m_shot->m_orientation : 0.0;
    a = std::fmod(a + 45.0, 360.0);
    if (a < 0)
        a += 360.0;
    a -= 45.0;
    const int rotation = a < 45 ? 0 : a < 135 ? 90 : a < 225 ? 180 : 270;
    int w = m_shot->m_cropRight - m_shot->m_cropLeft;
    int h = m_shot->m_cropBottom - m_shot->m_cropTop;
    if (rotation == 90 || rotation == 270)
        std::swap(w, h);
    m_burnout->Resize(std::max(w, 0), std::max(h, 0), true);
    m_burnout->Clear();
    m_burnout->SetRotation(rotation);
    m_rotation = rotation;
}

void CRawShotCorrection::MarkDefectivePixel(int row, int column) {
    if (m_shot == nullptr || m_gainMap == nullptr || row < 0 || row >= m_shot->m_height || column < 0 ||
        column >= m_calibrationWidth)
        return;
    const int r = CalibrationRow(row);
    if (r >= m_calibrationHeight)
        return;
    m_gainMap[std::size_t(r) * m_calibrationWidth + column] = 0;
    m_defectsClassified = false;
}

void CRawShotCorrection::MarkKnownBadColumns() {
    if (m_columnCorrection == nullptr || m_gainMap == nullptr)
        return;
    for (const CColumnInfo& entry : m_columnCorrection->GetColumns()) {
        if (entry.column == 0)
            continue;
        for (int r = std::max(entry.pixel - 8, 0); r <= entry.pixel + 2; ++r)
            MarkDefectivePixel(r, entry.column);
    }
    m_defectsClassified = false;
}

void CRawShotCorrection::SetFrameState(std::int32_t trackedLevel, double darkOffset, std::uint32_t blackScale) {
    m_trackedLevel = trackedLevel;
    m_darkOffset = darkOffset;
    m_blackScale = blackScale;
}

void CRawShotCorrection::OpenFirmwareDump(const char* name) {
    if (m_rawDump == nullptr)
        m_rawDump = OpenFirmwareFile(name, "wb");
}
