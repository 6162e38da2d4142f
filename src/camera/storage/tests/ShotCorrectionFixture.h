// What the shot correction tests share: the test access to the correction state, a scope that
// installs fresh camera preferences and clears the debug values, and a small hand-built shot
// with its calibration frames.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/K40Calibration.h"
#include "camera/storage/RawShotCorrection.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "kernels/BitMap32Buffer.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"

// Reaches the state's reception geometry and statistics so that tests can use small shots.
struct SShotCorrectionAccess {
    static bool SetLayout(CRawShotCorrection& s, CK40_ImageCaptureData* shot, std::size_t capacity, int wordsPerLine,
                          int leadingLines, int droppedAfterTop, int leadingWords, int droppedWords) {
        s.m_shot = shot;
        s.m_ownsShot = false;
        s.Reset();
        s.m_shotCapacity = capacity;
        s.m_wordsPerLine = wordsPerLine;
        s.m_lines = leadingLines + droppedAfterTop + shot->m_height;
        s.m_leadingLinesDropped = leadingLines;
        s.m_linesDroppedAfterTop = droppedAfterTop;
        s.m_leadingWordsDropped = leadingWords;
        s.m_wordsDroppedAfter4094 = droppedWords;
        s.m_shotValid = s.ShotFitsCalibration();
        return s.m_shotValid;
    }
    static void SetChargeTransfer(CRawShotCorrection& s, std::uint32_t coefficient) { s.m_chargeTransfer = coefficient; }
    static void SetCrosstalk(CRawShotCorrection& s, const std::array<double, 9>& d) { s.m_crosstalk = d; }
    static void SetBlackTime(CRawShotCorrection& s, std::int32_t blackTime) { s.m_darkParameterValue = blackTime; }
    static void SetNoiseLevel(CRawShotCorrection& s, std::uint16_t level) { s.m_noiseLevel = level; }
    static void StartFrame(CRawShotCorrection& s, const std::uint16_t* frame, std::uint32_t mask) {
        s.StartFullFrame(frame, mask);
    }
    static void ApplyDetectedColumns(CRawShotCorrection& s, const std::vector<std::uint16_t>& detected, int c, int n) {
        s.ApplyDetectedColumns(detected.data(), c, n);
    }
    static void SetKnownColumns(CRawShotCorrection& s, std::vector<std::uint16_t> columns) {
        s.m_knownColumnHits.assign(columns.size(), 0);
        s.m_knownColumns = std::move(columns);
        s.m_knownColumnsBuilt = true;
    }
    static void SetFrameFlags(CRawShotCorrection& s, std::uint32_t flags) { s.m_frameFlags = flags; }
    static void SetColumnRepairThreshold(CRawShotCorrection& s, std::uint16_t t) { s.m_columnRepairThreshold = t; }
    static void RepairKnownColumns(CRawShotCorrection& s, std::uint16_t* output, int line) {
        s.RepairKnownColumns(output, line);
    }
    static void TrackOverscan(CRawShotCorrection& s, const std::uint16_t* line) { s.TrackOverscan(line); }
    static void CrosstalkPass(CRawShotCorrection& s, int first, int end) { s.CrosstalkPass(first, end); }
    static void HotPixelPass(CRawShotCorrection& s, int first, int end) { s.HotPixelPass(first, end); }
    static void RepairRows(CRawShotCorrection& s, int first, int end, int method) { s.RepairRows(first, end, method); }
    static int RunLaterPasses(CRawShotCorrection& s, const SShotCorrectionSwitches& on, bool allRows) {
        int finished = 0;
        s.RunLaterPasses(on, false, allRows, finished);
        return finished;
    }
    static void SetRowsCorrected(CRawShotCorrection& s, int rows) {
        s.m_rowsCorrected = rows;
        s.m_rowsReceived = rows;
    }
};

namespace shot_correction_fixture {

// Fresh camera preferences for one test, the process-wide debug values cleared; both put back
// afterwards.
class CPreferencesScope {
public:
    CPreferencesScope() : m_saved(GetCameraPreferences()) {
        SetCameraPreferences(&m_preferences);
        for (auto& v : debugValue)
            v = 0;
    }
    ~CPreferencesScope() {
        SetCameraPreferences(m_saved);
        for (auto& v : debugValue)
            v = 0;
        debugValue[36] = 1;
    }
    CPreferencesScope(const CPreferencesScope&) = delete;
    CPreferencesScope& operator=(const CPreferencesScope&) = delete;
    CCameraPreferences& operator*() { return m_preferences; }
    CCameraPreferences* operator->() { return &m_preferences; }

private:
    CCameraPreferences m_preferences;
    CCameraPreferences* m_saved;
};

// A shot of W x H pixels with its capture record and calibration frames of the same size: an
// active rectangle (4, 6) .. (W - 4, H - 4), lines of W + 4 words (2 dropped before the row
// and 2 after the first CropRight pixels), no leading lines, 2 lines dropped after the top.
struct SSmallShot {
    int w, h;
    std::vector<std::uint16_t> pixels;
    std::vector<std::uint16_t> gain;
    std::vector<std::int16_t> black;
    CK40_ImageCaptureData record;
    CBitMap32Buffer burnout;

    SSmallShot(int width, int height)
        : w(width), h(height), pixels(std::size_t(width) * height, 1000), gain(std::size_t(width) * height, 32768),
          black(std::size_t(width) * height, 0), burnout(width, width > height ? width : height) {
        burnout.Resize(width - 8, height - 10, true);
        record.m_imageBuffer = pixels.data();
        record.m_width = static_cast<std::uint16_t>(w);
        record.m_height = static_cast<std::uint16_t>(h);
        record.m_cropLeft = 4;
        record.m_cropTop = 6;
        record.m_cropRight = static_cast<std::uint16_t>(w - 4);
        record.m_cropBottom = static_cast<std::uint16_t>(h - 4);
        record.m_fRate = 20000;
    }
    int Line() const { return w + 4; }
    // The stream the back would send for `image` (one line per row, top rows first, then the
    // two dropped lines).
    std::vector<std::uint16_t> Stream(const std::vector<std::uint16_t>& image) const {
        std::vector<std::uint16_t> out;
        const int right = record.m_cropRight;
        for (int r = 0; r < h; ++r) {
            if (r == record.m_cropTop)
                out.insert(out.end(), std::size_t(2) * Line(), 0xBEEF);
            const std::uint16_t* row = image.data() + std::size_t(r) * w;
            out.push_back(0xDEAD);
            out.push_back(0xDEAD);
            out.insert(out.end(), row, row + right);
            out.push_back(0xDEAD);
            out.push_back(0xDEAD);
            out.insert(out.end(), row + right, row + w);
        }
        return out;
    }
    // Attaches the frames and the layout to a state initialised for this test.
    bool Attach(CRawShotCorrection& s) {
        s.SetGainMap(gain.data(), w, h);
        s.SetBlackRows(black.data(), 0);
        s.SetBurnoutMap(&burnout);
        return SShotCorrectionAccess::SetLayout(s, &record, pixels.size(), Line(), 0, 2, 2, 2);
    }
    std::uint16_t& At(int r, int c) { return pixels[std::size_t(r) * w + c]; }
};

} // namespace shot_correction_fixture
