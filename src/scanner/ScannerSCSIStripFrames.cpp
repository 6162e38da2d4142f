// CScannerSCSI: the frames of a film strip that the strip transport pulls past the drum.
// A section of the strip is prescanned at 300 lines per inch; the film detector finds the
// next frame in it, either from runs of picture lines or from the gaps between pictures; the
// strip is moved so that the frame lies where the scan expects it and the frame is focused.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/AppState.h"
#include "film/FilmDetector.h"
#include "film/FrameManager.h"
#include "scanner/CatalogueFormat.h"
#include "scanner/ScannerSCSI.h"
#include "settings/DebugManager.h"
#include "settings/ImageDescription.h"
#include "settings/Progress.h"

namespace {

constexpr double kStripLinesPerInch = 300.0;

std::int32_t TruncateToInt32(double value) {
    if (!std::isfinite(value))
        return 0;
    return static_cast<std::int32_t>(std::clamp(value, -2.0e9, 2.0e9));
}

float LinesToCm(double lines) {
    return static_cast<float>(lines * 2.54 / kStripLinesPerInch);
}

} // namespace

// The geometry both strip finders share.
struct CScannerSCSI::SStripPrescan {
    std::int32_t frame = 0;
    int step = 1;
    std::uint32_t width = 0;  // w: pixels of the window
    std::uint32_t leadIn = 0; // r: reference pixels in front of it
    std::int32_t lines = 0;   // V
    double perCm = 0.0;       // p: pixels per cm across the line
    std::uint32_t exposure = 0;
    std::uint32_t limited = 0; // L
    std::uint32_t start = 0;   // H: first pixel the detector looks at
    std::uint32_t count = 0;   // E
    float groupHeight = 0.0f;
};

void CScannerSCSI::StartFilmDetection() {
    if (!fDetectFilm || fOutputWidth <= 0)
        return;
    const auto width = static_cast<std::uint32_t>(fOutputWidth);
    const float dpi = fResolution * fScale / static_cast<float>(std::max<int>(fLineStep, 1));
    CFilmDetector& detector = GetFilmDetector();
    const std::uint32_t options =
        debugValue[13].load() == 0 ? CFilmDetector::eLineInformation : CFilmDetector::eDivisionTracking;
    detector.Setup(width, options, 0, width, dpi, dpi, false);
    detector.SetDarkGainNormalization(nullptr, nullptr, 1.0f);
    detector.SetOffsetGainNormalization(nullptr, 0, 1.0f);
    detector.fGapLength = fStripPitch;
    detector.fFrameLength = std::max(fStripPitch - fStripMargin, fStripMargin);
    detector.Reset();
}

void CScannerSCSI::FeedFilmDetection(const std::uint16_t* line, std::uint32_t pixels) {
    if (fDetectFilm && fFilmDetector != nullptr && fOutputWidth > 0 &&
        pixels == static_cast<std::uint32_t>(fOutputWidth))
        fFilmDetector->AddAndAnalyzeLine(line);
}

void CScannerSCSI::FinishFilmDetection() {
    if (fDetectFilm && fFilmDetector != nullptr)
        fFilmDetector->Evaluate();
}

std::uint16_t CScannerSCSI::FindStripFrame(std::int32_t& count, std::vector<FoundFrame>& found, std::int32_t frame,
                                           CProgress* progress) {
    // The search shows its text in, and is cancelled through, the scan flow's progress object.
    CProgress* const kept = fProgress;
    if (progress != nullptr)
        fProgress = progress;
    const std::uint16_t result =
        debugValue[13].load() != 0 ? FindStripFrameByRuns(count, found, frame) : FindStripFrameByGaps(found, count, frame);
    fProgress = kept;
    return result;
}

bool CScannerSCSI::HasFrameAhead() const {
    return fFilmDetector != nullptr && fFilmDetector->fMoreFilm;
}

bool CScannerSCSI::IsStripEnd() const {
    return fFilmDetector != nullptr && fFilmDetector->fFilmEnd;
}

float CScannerSCSI::GetStripPosition() {
    if (fFilmDetector == nullptr)
        return 0.0f;
    if (debugValue[13].load() != 0)
        return fFilmDetector->GetFrameStartFromDivisions();
    std::array<std::int32_t, 3> reference{};
    return fFilmDetector->GetFirstFrameStart(reference);
}

void CScannerSCSI::SetCropFromFilmEdges(FoundFrame& record) {
    const int step = std::max<int>(fLineStep, 1);
    if (!(step * fResolution > 1.0f))
        return;
    const double p = fResolution / (step * 2.54);
    const double r = GetLeadInPixels();
    const double lineWidth = static_cast<double>(fLineLength / static_cast<std::uint32_t>(step)) + r;
    double right = (lineWidth - r) / p;
    if (fFilmRightEdge > 0 && fFilmRightEdge < lineWidth)
        right = (fFilmRightEdge - r) / p;
    double left = 0.0;
    if (fFilmLeftEdge > r)
        left = (fFilmLeftEdge - r) / p;
    if (right > left) {
        record.Left = static_cast<float>(left);
        record.Right = static_cast<float>(right);
    }
}

std::uint16_t CScannerSCSI::PrepareStripPrescan(std::vector<FoundFrame>& found, std::int32_t frame,
                                                SStripPrescan& prescan) {
    found.clear();
    CaptionProgressForScan();
    if (fProgress != nullptr)
        fProgress->SetText(GetCatalogueMessage(kSectionScannerProgress, 11).c_str());
    CFrameManager* frames = GetFrameManager();
    if (fImageDescription != nullptr) {
        fImageDescription->m_frame = static_cast<std::uint32_t>(frame);
        fImageDescription->m_framePosition = 1;
    }
    fFocusOffset = 0;
    SetFocusForFrame(frame, 1, false);
    const int step = std::max<int>(std::min<int>(std::max<int>(fLineStep, 1), GetModelStepDivisor()), 1);
    fLineStep = static_cast<std::int16_t>(step);
    prescan.frame = frame;
    prescan.step = step;
    prescan.width = fLineLength / static_cast<std::uint32_t>(step);
    prescan.leadIn = GetLeadInPixels();
    WaitWhileBusy();
    if (StopOrCancel())
        return 1;
    std::int32_t group = frames != nullptr ? frames->GetFrameGroup(frame) : -1;
    if (group < 0)
        group = frame;
    prescan.groupHeight = frames != nullptr ? frames->GetFrameHeight(group, 255) : 0.0f;
    prescan.lines = std::max(TruncateToInt32(prescan.groupHeight * kStripLinesPerInch / 2.54), 1);
    SetLineScale(step * kStripLinesPerInch / std::max(fResolution, 1.0f));
    prescan.perCm = fResolution / (step * 2.54);
    prescan.exposure = fCalibrationRecord.integrationTime != 0 ? fCalibrationRecord.integrationTime
                                                               : ReadIntegrationTime(false);
    prescan.limited = std::max<std::uint32_t>(std::min<std::uint32_t>(prescan.exposure, 9000), 1);
    if (prescan.exposure == 0)
        prescan.exposure = prescan.limited;
    // The detector looks at the frame's width in the middle of the line, within the film.
    const float frameWidth = frames != nullptr ? frames->GetFrameWidth(frame, 1) : 0.0f;
    std::uint32_t count = static_cast<std::uint32_t>(std::max(TruncateToInt32(frameWidth * prescan.perCm), 1));
    std::uint32_t start = prescan.leadIn;
    if (count < prescan.width)
        start += (prescan.width - count) / 2;
    else
        count = prescan.width;
    if (fFilmLeftEdge > start && fFilmLeftEdge < start + count) {
        count -= fFilmLeftEdge - start;
        start = fFilmLeftEdge;
    }
    if (fFilmRightEdge > start && start + count > fFilmRightEdge)
        count = fFilmRightEdge - start;
    prescan.start = start;
    prescan.count = std::max<std::uint32_t>(count, 1);
    return 0;
}

std::uint16_t CScannerSCSI::FocusStripFrame(FoundFrame& record, const SStripPrescan& prescan) {
    if (GetGeneration() != 2 || fModel == 11 || !fAutofocus || fOwnTypeFrame)
        return 0;
    SetLineScale(1.0);
    fFocusOffset = 0;
    SetAutoPosition(record.AutoPosition);
    const double p = fResolution / (std::max<int>(fLineStep, 1) * 2.54);
    fFirstLine = 0;
    fInputLines = TruncateToInt32(prescan.groupHeight * p);
    fFirstColumn = static_cast<std::uint32_t>(std::max(TruncateToInt32(p * record.Left), 0));
    fInputWidth = static_cast<std::uint32_t>(std::max(TruncateToInt32(p * (record.Right - record.Left)), 0));
    WaitWhileBusy();
    std::int32_t correction = 0;
    RunAutoFocus(correction);
    record.FocusCorrection = correction;
    return IsScanAborted() || CancelRequested() ? 1 : 0;
}

namespace {

// The film edges of the prescan widened by `widen` pixels on each side and made relative to
// the reference pixels (cm).
void PlaceAcross(FoundFrame& record, std::uint32_t leftEdge, std::uint32_t rightEdge, std::uint32_t leadIn,
                 std::uint32_t lineWidth, double perCm, double widen) {
    if (!(perCm > 0.0))
        return;
    const double left = leftEdge > leadIn ? std::max(leftEdge - widen, static_cast<double>(leadIn)) : leadIn;
    const double right = rightEdge > leadIn && rightEdge < lineWidth
                             ? std::min(rightEdge + widen, double(lineWidth))
                             : lineWidth;
    record.Left = static_cast<float>((left - leadIn) / perCm);
    record.Right = static_cast<float>((right - leadIn) / perCm);
}

void TakeEdgeLevels(const CFilmDetector& detector, FoundFrame& record) {
    std::int32_t low[3] = {0, 0, 0};
    std::int32_t high[3] = {16383, 16383, 16383};
    detector.GetPercentiles(low, 0);
    detector.GetPercentiles(high, 1000);
    for (std::size_t c = 0; c < 3; ++c) {
        record.EdgeLow[c] = static_cast<std::uint16_t>(std::clamp(low[c], 0, 65535));
        record.EdgeHigh[c] = static_cast<std::uint16_t>(std::clamp(high[c], 0, 65535));
    }
}

} // namespace

std::uint16_t CScannerSCSI::FindStripFrameByRuns(std::int32_t& count, std::vector<FoundFrame>& found,
                                                 std::int32_t frame) {
    count = 0;
    SStripPrescan prescan;
    if (PrepareStripPrescan(found, frame, prescan) != 0)
        return 1;
    const std::int32_t V = prescan.lines;
    const std::uint32_t lineWidth = prescan.width + prescan.leadIn;
    CFilmDetector& detector = GetFilmDetector();
    const float ratio = static_cast<float>(prescan.exposure) / static_cast<float>(prescan.limited);
    auto setUp = [&](std::uint32_t options) {
        detector.Setup(lineWidth, options, prescan.start, prescan.count,
                       static_cast<float>(prescan.perCm * 2.54), static_cast<float>(kStripLinesPerInch),
                       true);
        NormaliseDetectorLines(3 * std::size_t(lineWidth), ratio);
        detector.Reset();
    };
    auto startScan = [&]() -> bool {
        try {
            SetScanWindow(static_cast<std::int32_t>(prescan.limited), 0, 0, prescan.width,
                          static_cast<std::uint32_t>(V), static_cast<std::int16_t>(prescan.step), 0, 0);
        } catch (const std::runtime_error&) {
            return false;
        }
        WaitUntilReady(false);
        SetShutter(fShutterValue, static_cast<std::int16_t>(prescan.step));
        StartScanCommand(1, 8);
        return true;
    };
    setUp(0);
    if (!startScan()) {
        SetLineScale(1.0);
        return 1;
    }

    const auto closing = TruncateToInt32(fStripMargin * kStripLinesPerInch * 0.25 * 2.54);
    std::vector<std::uint16_t> samples(3 * std::size_t(lineWidth));
    std::array<std::int32_t, 3> means{};
    bool positioned = false;
    bool stopped = false;
    bool inFrame = false;
    bool filmContinues = false;
    std::int32_t run = 0;
    bool lastEdge = true;
    std::int32_t top = 0;
    std::int32_t length = 0;
    std::int32_t edgeRun = 0;
    for (std::int32_t i = 1; i <= V && found.size() < 2; ++i) {
        const std::int16_t status = ReadScanData(samples.data(), 3 * lineWidth, false, 0, 1, 1);
        if (status != 0 || StopOrCancel()) {
            stopped = true;
            break;
        }
        detector.AddAndAnalyzeLine(samples.data());
        const bool edge = detector.IsEdgeLine(means, false);
        bool closed = false;
        std::int32_t bottom = 0;
        if (!inFrame) {
            run = edge != lastEdge ? 1 : run + 1;
            lastEdge = edge;
            if (!edge && run >= 4) {
                inFrame = true;
                top = i - 4;
                length = 0;
                edgeRun = 0;
                detector.Reset();
            }
        } else if (edge) {
            if (++edgeRun > closing) {
                closed = true;
                bottom = i - edgeRun;
            }
        } else {
            ++length;
            edgeRun = 0;
        }
        if (i == V - 50)
            filmContinues = std::max({means[0], means[1], means[2]}) < 15000;
        bool cutOff = false;
        if (i == V && inFrame && !closed) {
            cutOff = true;
            bottom = V;
        }
        if (!closed && !cutOff)
            continue;
        inFrame = false;
        run = 0;
        lastEdge = true;
        detector.Evaluate();
        const bool reachesEnd = bottom >= V - 30;
        const bool accepted = length * 4 >= 300 && detector.fColourValid;
        const bool takenCutOff = found.empty() && filmContinues && reachesEnd;
        if (!accepted && !takenCutOff) {
            detector.Reset();
            continue;
        }
        if (found.empty() && !positioned && (fAutofocus || top <= V - 100)) {
            // The first frame of the section: bring it to the start and read the section again.
            positioned = true;
            // A frame cut off at the section's end: the strip moves on by the section (by
            // 3.5 cm on the 35 mm strip).
            const double c = closed ? LinesToCm(top) : (frame == 45 ? 3.5 : LinesToCm(V));
            SendSimple(0xDB, 0, 0, nullptr);
            SetScanMode(kModeHome, 0, true);
            if (c > 0.1)
                MoveToOffset(static_cast<float>(c - 0.1));
            setUp(fAutofocus ? std::uint32_t{CFilmDetector::eLineVariance} : 0u);
            if (!startScan()) {
                stopped = true;
                break;
            }
            i = 0;
            filmContinues = false;
            continue;
        }
        if (!closed)
            continue;
        FoundFrame record;
        record.Index = static_cast<std::uint8_t>(found.size() + 1);
        record.FrameID = frame;
        record.DetectedLine = static_cast<std::int16_t>(std::clamp(detector.fFocusLine, -1, 32767));
        if (fAutofocus)
            record.AutoPosition = static_cast<float>(
                detector.fFocusLine >= 0 ? (top + 4.0 + detector.fFocusLine) / V : (top + length / 2.0) / V);
        TakeEdgeLevels(detector, record);
        // The line-run finder widens the film edges by a twentieth of the pixels per cm.
        PlaceAcross(record, fFilmLeftEdge, fFilmRightEdge, prescan.leadIn, lineWidth, prescan.perCm,
                    prescan.perCm / 20.0);
        record.Top = LinesToCm(top);
        record.Bottom = LinesToCm(bottom - 1);
        found.push_back(record);
        detector.Reset();
    }
    count = static_cast<std::int32_t>(found.size());
    // The scan that follows does not feed its lines to the detector.
    SetDetectFilm(false);
    SendSimple(0xDB, 0, 0, nullptr);
    SetLineScale(1.0);
    if (!stopped && !found.empty() && GetGeneration() == 2 && fModel != 11 && fAutofocus && !fOwnTypeFrame)
        stopped = FocusStripFrame(found.front(), prescan) != 0;
    SetScanMode(kModeHome, 0, true);
    WaitWhileBusy();
    return stopped ? 1 : 0;
}

std::uint16_t CScannerSCSI::FindStripFrameByGaps(std::vector<FoundFrame>& found, std::int32_t& foundCount,
                                                 std::int32_t frame) {
    foundCount = 0;
    SStripPrescan prescan;
    if (PrepareStripPrescan(found, frame, prescan) != 0)
        return 1;
    const std::int32_t V = prescan.lines;
    const std::uint32_t lineWidth = prescan.width + prescan.leadIn;
    CFilmDetector& detector = GetFilmDetector();
    const float ratio = static_cast<float>(prescan.exposure) / static_cast<float>(prescan.limited);
    auto setUp = [&]() {
        detector.Setup(lineWidth, fAutofocus ? 18 : 16, prescan.start, prescan.count,
                       static_cast<float>(prescan.perCm * 2.54), static_cast<float>(kStripLinesPerInch), true);
        NormaliseDetectorLines(3 * std::size_t(lineWidth), ratio);
        // The detector measures gaps one pitch apart around pictures of the pitch less the margin.
        detector.fGapLength = fStripPitch;
        detector.fFrameLength = std::max(fStripPitch - fStripMargin, fStripMargin);
    };
    setUp();
    fStripGapPositions = {0, 0};

    const std::int32_t a = TruncateToInt32(kStripLinesPerInch * fStripMargin / 5.08);
    const double pitchLines = kStripLinesPerInch * fStripPitch / 2.54;
    std::vector<std::uint16_t> samples(3 * std::size_t(lineWidth));
    bool stopped = false;
    bool isFound = false;
    std::int32_t start = 0;
    std::int32_t end = 0;
    for (int attempt = 0; attempt < 5 && !isFound && !stopped; ++attempt) {
        detector.Reset();
        WaitWhileBusy();
        try {
            SetScanWindow(static_cast<std::int32_t>(prescan.limited), 0, 0, prescan.width,
                          static_cast<std::uint32_t>(V), static_cast<std::int16_t>(prescan.step), 0, 0);
        } catch (const std::runtime_error&) {
            stopped = true;
            break;
        }
        SetShutter(fShutterValue, static_cast<std::int16_t>(prescan.step));
        StartScanCommand(1, 8);
        for (std::int32_t i = 1; i <= V; ++i) {
            const std::int16_t status = ReadScanData(samples.data(), 3 * lineWidth, false, 0, 1, 1);
            if (status != 0 || StopOrCancel()) {
                stopped = true;
                break;
            }
            detector.AddAndAnalyzeLine(samples.data());
        }
        SendSimple(0xDB, 0, 0, nullptr);
        if (stopped)
            break;
        detector.Evaluate();
        std::int32_t filmStart = -1;
        std::int32_t filmEnd = -1;
        std::vector<CFilmDetector::SDivision> divisions;
        const int gaps = detector.FindPictureDivisions(filmStart, filmEnd, divisions, {0, 0, 0});
        // No gap at all: nothing to go by, the strip stays where it is.
        if (gaps <= 0)
            break;
        const std::int32_t g = divisions.front().bottom; // the line where the first gap ends
        const int further = gaps - 1;
        CFilmDetector::SDivision first;
        CFilmDetector::SDivision second;
        const bool fit = detector.ChooseDivision(first, divisions, second);
        double moveTo = -1.0;
        if (further >= 1 && fit) {
            isFound = true;
            start = first.bottom;
            end = second.top;
            fStripGapPositions = {first.top, second.top};
        } else if (further >= 1) {
            if (g > 1.5 * a) {
                if (std::abs(first.top - g) > pitchLines * 0.25 && first.top > g) {
                    isFound = true;
                    start = g;
                    end = first.top;
                } else {
                    moveTo = LinesToCm(g);
                }
            } else if (g >= 1) {
                isFound = true;
                start = g;
                end = 0;
            }
        } else if (g <= 1.5 * a) {
            isFound = true;
            start = g;
            end = 0;
        } else {
            moveTo = LinesToCm(g);
        }
        if (isFound && end <= start)
            end = std::min(TruncateToInt32(start + pitchLines), V - a);
        if (isFound && end <= start)
            isFound = false;
        if (!isFound && moveTo > 0.0 && attempt < 4) {
            SetScanMode(kModeHome, 0, true);
            MoveToOffset(static_cast<float>(moveTo - fStripMargin / 2.0));
            setUp();
        } else if (!isFound) {
            break;
        }
    }
    SetLineScale(1.0);
    if (isFound && !stopped) {
        FoundFrame record;
        record.Index = 1;
        record.FrameID = frame;
        record.Top = LinesToCm(start);
        record.Bottom = LinesToCm(end);
        // The gap finder takes the film edges as they are.
        SetCropFromFilmEdges(record);
        TakeEdgeLevels(detector, record);
        record.DetectedLine = static_cast<std::int16_t>(std::clamp(detector.fFocusLine, -1, 32767));
        if (fAutofocus && detector.fFocusLine >= 0)
            record.AutoPosition =
                static_cast<float>(static_cast<double>(detector.fFocusLine - start) / (end - start));
        found.push_back(record);
        foundCount = 1;
        if (GetGeneration() == 2 && fModel != 11 && fAutofocus && !fOwnTypeFrame)
            stopped = FocusStripFrame(found.front(), prescan) != 0;
    }
    SetScanMode(kModeHome, 0, true);
    WaitWhileBusy();
    return stopped ? 1 : 0;
}
