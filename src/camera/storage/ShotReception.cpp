// The streaming road of the shot correction: reception of a K40 shot's words by its line
// layout, the column check on the first lines, and the row correction of every row the
// moment it is complete.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "camera/storage/K40ColorCalibration.h"
#include "camera/storage/RawShotCorrection.h"
#include "camera/storage/ShotCorrectionHelpers.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/XRect.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "kernels/BitMap32Buffer.h"
#include "kernels/ShotRowCorrection.h"
#include "kernels/VectorMethods.h"
#include "raw/corrections/ColumnCorrection.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "tasks/SupportInfo.h"

namespace {

constexpr int kPreImageLines = 17;
constexpr int kPreImageLeft = 34;
constexpr int kManyCandidates = 200;
constexpr int kManyDetected = 50;

std::uint16_t Swapped(std::uint16_t v) { return static_cast<std::uint16_t>((v << 8) | (v >> 8)); }

// Copies the stream positions [from, to) of a line segment that starts at `position` into
// `destination` (position p goes to destination[p - shift]).
void CopySegment(std::uint16_t* destination, const std::uint16_t* data, int position, int count, int from, int to,
                 int shift, bool swap) {
    const int a = std::max(from, position);
    const int b = std::min(to, position + count);
    if (a >= b)
        return;
    const std::uint16_t* src = data + (a - position);
    std::uint16_t* dst = destination + (a - shift);
    if (swap)
        for (int i = 0; i < b - a; ++i)
            dst[i] = Swapped(src[i]);
    else
        std::copy(src, src + (b - a), dst);
}

} // namespace

int CRawShotCorrection::ReceiveShotData(const std::uint16_t* data, int count, bool special) {
    if (!m_shotValid || m_shot == nullptr || data == nullptr || count <= 0)
        return -1;
    if (m_rawDump != nullptr)
        std::fwrite(data, sizeof(std::uint16_t), std::size_t(count), m_rawDump);
    if (m_columnCorrection != nullptr && !m_preImageDone)
        RunPreImageColumnCheck(data, count);
    UnpackShotWords(count, data);
    m_wordsReceived += count;
    const int finished = CorrectRows(special);
    return m_rowsReceived < m_shot->m_height ? finished - 1 : m_rowsReceived;
}

int CRawShotCorrection::UnpackShotWords(int count, const std::uint16_t* data) {
    const int L = m_wordsPerLine;
    const int h = m_shot->m_height;
    const int topStart = m_leadingLinesDropped;
    const int topEnd = topStart + m_shot->m_cropTop;
    const int afterTop = topEnd + m_linesDroppedAfterTop;
    const bool swap = m_byteSwap != ((m_shot->m_corrections & kCorrSwapped) != 0);
    std::int64_t position = m_wordsReceived;
    int i = 0;
    while (i < count && m_rowsReceived < h) {
        const int line = static_cast<int>(position / L);
        const int inLine = static_cast<int>(position % L);
        const int n = std::min(count - i, L - inLine);
        const bool image = line >= topStart && (line < topEnd || line >= afterTop);
        if (image) {
            CopyLineWords(inLine, data + i, n, swap);
            if (inLine + n == L)
                ++m_rowsReceived;
        }
        i += n;
        position += n;
    }
    return m_rowsReceived;
}

int CRawShotCorrection::CopyLineWords(int position, const std::uint16_t* data, int count, bool swap) {
    const int e = m_leadingWordsDropped, f = m_wordsDroppedAfter4094;
    const int w = m_shot->m_width, right = m_shot->m_cropRight;
    std::uint16_t* row = m_shot->m_imageBuffer + std::size_t(m_rowsReceived) * std::size_t(w);
    CopySegment(row, data, position, count, e, e + right, e, swap);
    CopySegment(row, data, position, count, e + f + right, e + f + w, e + f, swap);
    return position + count;
}

int CRawShotCorrection::ColumnCheckStatus(int candidates, int detected) {
    if (detected >= kManyDetected)
        return eSupportTooManyColumns;
    return candidates > kManyCandidates ? eSupportTooManyCandidates : eSupportNone;
}

void CRawShotCorrection::RunPreImageColumnCheck(const std::uint16_t* data, int count) {
    // The check reads the first 17 lines of the stream: gather them across chunks.
    const std::size_t wanted = std::size_t(kPreImageLines) * std::size_t(m_wordsPerLine);
    const std::size_t have = m_preImageLines.size();
    if (have < wanted)
        m_preImageLines.insert(m_preImageLines.end(), data, data + std::min<std::size_t>(count, wanted - have));
    if (m_preImageLines.size() < wanted)
        return;
    m_preImageDone = true;
    CK40_ImageCaptureData& shot = *m_shot;
    CColumnCorrection& columns = *m_columnCorrection;
    const int w = shot.m_width;
    columns.AllocateBuffers(std::max(columns.m_lineLength, w));
    columns.ResetBuffers();
    m_supportStatus = eSupportNone;
    const bool knownMode = shot.m_pfRate != shot.m_rRate && shot.m_pfRate != shot.m_fRate;
    if (m_byteSwap != ((shot.m_corrections & kCorrSwapped) != 0))
        for (std::uint16_t& v : m_preImageLines)
            v = Swapped(v);
    std::vector<std::uint16_t> mean(std::size_t(w), 0), detected(std::size_t(w), 0);
    std::uint16_t reference = 0, candidates = 0, found = 0;
    if (kPreImageLeft + w <= m_wordsPerLine)
        DetectBadColumns(m_preImageLines.data(), m_wordsPerLine, mean.data(), &reference, &candidates, &found,
                         CXRect(kPreImageLeft, 1, w + kPreImageLeft, kPreImageLines), detected.data());
    m_preImageLines = {};
    if (m_support != nullptr) {
        m_support->m_preImageVar = reference;
        m_support->m_preImageThreshold = candidates;
        m_support->m_preImageDetectCount = found;
    }
    m_supportStatus = ColumnCheckStatus(candidates, found);
    columns.m_level = static_cast<std::uint16_t>(std::min(2 * int(candidates), 400));
    if (m_supportStatus == eSupportNone && found != 0) {
        if (knownMode) {
            for (int i = 0; i < w; ++i) {
                if (detected[i] == 0 || !columns.HasColumn(i))
                    continue;
                m_supportStatus = eSupportKnownColumnRepaired;
                m_defectsClassified = false;
                for (int r = 0; r < shot.m_height; ++r)
                    MarkDefectivePixel(r, i);
            }
        } else {
            for (int i = 0; i < w; ++i) {
                if (!columns.SetColumnOffset(i, detected[i]))
                    continue;
                if (m_support != nullptr)
                    m_support->AddPreImageColumn(i, detected[i]);
                if (columns.AddDetectedColumn(i))
                    m_supportStatus = eSupportNewColumn;
            }
            const int backRate = SensorDefaultSecond(shot.m_ccd, int(shot.m_rRate));
            columns.ScaleColumnOffsets(static_cast<std::uint16_t>(shot.m_pfRate), static_cast<std::uint16_t>(backRate));
        }
    }
    if (debugValue[13].load() != 0) {
        const char* path = gStreamFactory != nullptr ? gStreamFactory->GetFirmwarePath("PreImageDump.txt")
                                                      : "PreImageDump.txt";
        if (std::FILE* file = path ? std::fopen(path, "w") : nullptr) {
            std::fputs("index\tMean row\tDetectedColumns\n", file);
            for (int i = 0; i < w - 1; ++i)
                std::fprintf(file, "%d\t%d\t%d\n", i, mean[i], detected[i]);
            std::fclose(file);
        }
    }
    if (m_support != nullptr)
        m_support->m_preImageStatus = m_supportStatus;
}

SShotCorrectionSwitches CRawShotCorrection::Switches(bool special) const {
    const std::uint32_t corrections = m_shot->m_corrections;
    const bool enabled = m_correctionsEnabled;
    SShotCorrectionSwitches on;
    on.dark = enabled && m_settings.subtractBlack;
    on.black = enabled && (corrections & kCorrNoBlackRows) == 0 && m_blackRows != nullptr && m_settings.subtractBlack;
    on.gain = m_gainMap != nullptr &&
              (m_cropped || (enabled && (corrections & kCorrNoGain) == 0 && m_settings.applyGain));
    on.chargeTransfer = enabled && (corrections & kCorrNoChargeTransfer) == 0 && m_settings.chargeTransfer;
    on.repair = enabled && (corrections & kCorrNoDefectRepair) == 0 && m_gainMap != nullptr &&
                m_settings.fixMethod != 0;
    int mask = enabled && on.black && special ? m_settings.specialMask : 0;
    if (m_settings.noiseFactor == 0 && (mask & 0x20) == 0)
        mask = 0;
    if (m_multiShot && (mask & 4) && (mask & 16))
        mask &= ~4;
    on.specialMask = mask;
    return on;
}

int CRawShotCorrection::CorrectRows(bool special) {
    if (!m_shotValid || m_shot == nullptr)
        return 0;
    const SShotCorrectionSwitches on = Switches(special);
    const int w = m_shot->m_width;
    // Through the preferences: the raw image stream they hold now (it is reopened per shot).
    if (CCameraPreferences* preferences = GetCameraPreferences();
        m_settings.saveRawImage && preferences != nullptr && m_rowsReceived > m_rowsCorrected)
        preferences->WriteRawImageData(m_shot->m_imageBuffer + std::size_t(m_rowsCorrected) * w,
                                       (m_rowsReceived - m_rowsCorrected) * w * 2);
    if (on.dark || on.black) {
        UpdateDarkStatistics(m_rowsReceived);
    } else if (!on.gain && !on.chargeTransfer && !on.repair) {
        m_rowsCorrected = m_rowsReceived;
        return m_rowsCorrected;
    }
    if (m_rowsCorrected == 0 && !m_passesStarted) {
        m_passesStarted = true;
        if (on.repair)
            ClassifyDefects();
        if (on.specialMask != 0)
            m_filterRing.assign(std::size_t(8) * w, 0);
    }
    const bool kernels = m_kernels != nullptr && m_columnCorrection != nullptr;
    // With charge transfer the last received row waits for the row it carries into, unless
    // the shot is complete: a chunk boundary must not drop that carry.
    const bool complete = m_rowsReceived >= m_shot->m_height;
    const int end = on.chargeTransfer && !complete ? m_rowsReceived - 1 : m_rowsReceived;
    for (int r = m_rowsCorrected; r < end; ++r) {
        CorrectOneRow(r, on, kernels);
        ++m_rowsCorrected;
        if (on.dark && m_rowsCorrected == m_lastDarkRow)
            UpdateDarkStatistics(m_rowsReceived);
        if (on.dark)
            m_darkLevel += m_darkSlope;
    }
    int finished = m_rowsCorrected;
    RunLaterPasses(on, special, complete && m_rowsCorrected >= m_shot->m_height, finished);
    return finished;
}

void CRawShotCorrection::CorrectOneRow(int r, const SShotCorrectionSwitches& on, bool kernels) {
    CK40_ImageCaptureData& shot = *m_shot;
    const int w = shot.m_width;
    std::uint16_t* row = shot.m_imageBuffer + std::size_t(r) * w;
    std::uint16_t* carry = r + 1 < shot.m_height ? row + w : nullptr;
    const int calibrationRow = CalibrationRow(r);
    const std::size_t calibrationOffset = std::size_t(calibrationRow) * std::size_t(m_calibrationWidth);
    const std::int16_t* black =
        on.black ? m_blackRows + std::size_t(m_blackLeadingRows + calibrationRow) * m_calibrationWidth : nullptr;
    const std::uint16_t* gain = on.gain ? m_gainMap + calibrationOffset : nullptr;
    const std::uint16_t* perPixel =
        m_perPixelBlackValid ? m_perPixelBlack + std::size_t(calibrationRow) * std::size_t(w) : nullptr;
    const std::uint32_t t = on.chargeTransfer ? static_cast<std::uint32_t>((std::uint64_t(r) * m_chargeTransfer) >> 8) : 0;
    const std::uint32_t dark =
        on.dark ? static_cast<std::uint32_t>(std::clamp(m_darkLevel, 0.0, 65535.0)) : 0;
    const bool activeRow = r >= shot.m_cropTop && r < shot.m_cropBottom;
    const int first = shot.m_cropLeft, count = shot.m_cropRight - shot.m_cropLeft;
    // With every correction on, the shared vector methods correct the row; their dark frames
    // are the column correction's offsets, which must reach the row's last pixel.
    const int lineLength = kernels ? m_columnCorrection->m_lineLength : 0;
    if (kernels && activeRow && on.dark && on.black && on.gain && on.chargeTransfer && perPixel == nullptr &&
        t <= 0xFFFF && (lineLength <= 0 || lineLength >= first + count)) {
        const SDarkFrames frames{lineLength > 0 ? m_columnCorrection->m_startMap.data() : nullptr,
                                 m_columnCorrection->m_scaledOffsets.data(), m_columnCorrection->m_rawOffsets.data()};
        SDarkCorrectionParameters parameters;
        m_kernels->SetDarkCorrectionParameters(&parameters, m_burnout, &frames, std::int32_t(m_blackScale),
                                               m_gainShift, shot.m_cropTop, first);
        m_kernels->ApplyDarkCorrection(&parameters, nullptr, row + first, std::uint16_t(t), std::uint16_t(dark),
                                       carry != nullptr ? carry + first : nullptr, black + first, gain + first, count,
                                       r - shot.m_cropTop);
        return;
    }
    SShotRowSetup setup;
    setup.burnout = m_burnout;
    if (m_columnCorrection != nullptr && m_columnCorrection->m_lineLength > 0) {
        setup.columnThreshold = m_columnCorrection->m_startMap.data();
        setup.upperOffset = m_columnCorrection->m_rawOffsets.data();
        setup.lowerOffset = m_columnCorrection->m_scaledOffsets.data();
        setup.columnCount = m_columnCorrection->m_lineLength;
    }
    setup.blackScale = m_blackScale;
    setup.gainShift = m_gainShift;
    setup.firstRow = shot.m_cropTop;
    setup.firstColumn = shot.m_cropLeft;
    setup.dark = on.dark;
    setup.black = on.black;
    setup.gain = on.gain;
    setup.chargeTransfer = on.chargeTransfer;
    CorrectShotRowPixels(setup, perPixel, row, t, dark, first, carry, black, gain, count, r - shot.m_cropTop,
                         activeRow);
}
