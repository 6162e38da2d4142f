// CScannerSCSI: the film holders of generation 2 scanners. The holder code is read at the
// drum start and names the holder frame; multi-aperture holders are tested for film per
// aperture; a low-resolution prescan finds where the film lies in each aperture, and the
// frames found are autofocused one by one.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <span>
#include <stdexcept>

#include "core/AppState.h"
#include "devices/HWInterface.h"
#include "film/FilmDetector.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "film/HolderCode.h"
#include "scanner/CatalogueFormat.h"
#include "scanner/ScannerSCSI.h"
#include "settings/DebugManager.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

// Truncation toward zero that stays inside 32 bits for any input.
std::int32_t Truncate(double value) {
    if (!std::isfinite(value))
        return 0;
    return static_cast<std::int32_t>(std::clamp(value, -2.0e9, 2.0e9));
}

std::uint16_t ToLevel(std::int32_t value) {
    return static_cast<std::uint16_t>(std::clamp(value, 0, 65535));
}

// The quick calibration's white gain of a channel: the line's mean brought to 17406.
float QuickGain(std::int32_t whiteMean) {
    return whiteMean >= 1 ? static_cast<float>(1.7406e8 / whiteMean) : 10000.0f;
}

} // namespace

CFilmDetector& CScannerSCSI::GetFilmDetector() {
    if (!fFilmDetector)
        fFilmDetector = std::make_unique<CFilmDetector>(0, 1, 0, 1, 100.0f, 100.0f, true);
    // The detector's debug files go into the scanner's data folder (none without one).
    const std::string inFolder = DataFile("OnEdge");
    fFilmDetector->SetDebugFolder(inFolder.empty() ? std::string()
                                                   : std::filesystem::path(inFolder).parent_path().string());
    return *fFilmDetector;
}

bool CScannerSCSI::StopOrCancel() {
    return CheckStopButton() || CancelRequested();
}

void CScannerSCSI::NormaliseDetectorLines(std::size_t lineSamples, float exposureRatio) {
    CFilmDetector& detector = GetFilmDetector();
    // The last calibration's dark levels and white gains when they cover the line.
    if (fWhiteGains.size() >= lineSamples && fDarkLevels.size() >= lineSamples) {
        fDetectorGains.assign(fWhiteGains.begin(),
                              fWhiteGains.begin() + static_cast<std::ptrdiff_t>(lineSamples));
        detector.SetOffsetGainNormalization(nullptr, 0, 1.0f);
        detector.SetDarkGainNormalization(fDetectorGains.data(), fDarkLevels.data(), exposureRatio);
    } else {
        fDetectorChannelGains = {10000.0f, 10000.0f, 10000.0f};
        detector.SetDarkGainNormalization(nullptr, nullptr, 1.0f);
        detector.SetOffsetGainNormalization(fDetectorChannelGains.data(), 0, exposureRatio);
    }
}

// ---------------------------------------------------------------------------------------
// Holder codes

std::uint16_t CScannerSCSI::ReadHolderCodeFromLine(const std::uint16_t* line, std::uint32_t pixels,
                                                   float whiteLevel, bool& empty, bool& codeRead) const {
    empty = false;
    codeRead = false;
    const int step = std::max<int>(fLineStep, 1);
    const float pixelsPerInch = fResolution / static_cast<float>(step);
    if (line == nullptr || pixels == 0 || !(pixelsPerInch > 0.0f))
        return 0;
    const float lengthCm = static_cast<float>(pixels) * 2.54f / pixelsPerInch;
    const auto level = static_cast<std::uint16_t>(std::clamp(whiteLevel, 0.0f, 65535.0f));
    return ::ReadHolderCode(level, empty, codeRead,
                            std::span<const std::uint16_t>(line, 3 * std::size_t(pixels)), pixelsPerInch,
                            lengthCm);
}

CScannerSCSI::SHolderLineAnswer CScannerSCSI::ReadHolderCodeLine(const std::uint16_t* line,
                                                                 std::uint32_t pixels, float /*resolution*/,
                                                                 float /*scale*/) {
    const std::uint32_t leadIn = std::min(GetLeadInPixels(), pixels);
    bool empty = false;
    bool codeRead = false;
    ReadHolderCodeFromLine(line + 3 * std::size_t(leadIn), pixels - leadIn, fHolderCodeLevel, empty,
                           codeRead);
    return {codeRead, empty};
}

float CScannerSCSI::HolderCodeLevel(const SQuickCalibration& calibration) {
    const double green = calibration.whiteMeans[1];
    const std::uint32_t recorded = fCalibrationRecord.integrationTime;
    const std::uint32_t now = recorded != 0 ? ReadIntegrationTime(false) : 0;
    if (recorded == 0 || now == 0)
        return static_cast<float>(green);
    return static_cast<float>(now * green / recorded);
}

std::int16_t CScannerSCSI::ReadHolderCode(bool& empty, bool& codeRead, std::uint16_t& code) {
    empty = false;
    codeRead = false;
    code = 0;
    if (GetGeneration() != 2)
        return 0;
    if (GetFeederType() != 0 && fImageDescription != nullptr)
        PositionFeeder(fImageDescription->m_feederPosition);
    CaptionProgressForScan();
    const SQuickCalibration calibration = QuickCalibrateForCheck();
    if (calibration.result != 0)
        return calibration.result;
    fHolderCalibration = calibration;
    if (fProgress != nullptr)
        fProgress->SetText(GetCatalogueMessage(kSectionScannerProgress, 10).c_str());
    if (CancelRequested())
        return 1;
    const int step = std::max<int>(calibration.lineStep, 1);
    fLineStep = static_cast<std::int16_t>(step);
    const std::uint32_t width = fLineLength / static_cast<std::uint32_t>(step);
    try {
        SetScanWindow(static_cast<std::int32_t>(calibration.exposure), 0, 0, width, 1,
                      static_cast<std::int16_t>(step), 0, 0);
    } catch (const std::runtime_error&) {
        return 1;
    }
    SetShutter(calibration.shutter, 0);
    SetScanMode(kModeFrameID, 0, true);
    WaitWhileBusy();
    const std::int32_t base = GetDrumPosition();
    const float level = HolderCodeLevel(calibration);
    const std::uint32_t leadIn = GetLeadInPixels();
    std::vector<std::uint16_t> line(3 * std::size_t(width + leadIn));
    for (std::int32_t offset = 0; offset <= 7500; offset += 2500) {
        const std::int16_t status = ReadScanData(line.data(), 3 * (width + leadIn), false, 0, 1, 1);
        if (StopOrCancel())
            return 1;
        if (status == 0)
            code =
                ReadHolderCodeFromLine(line.data() + 3 * std::size_t(leadIn), width, level, empty, codeRead);
        if (empty || codeRead)
            break;
        MoveMotor(1, base + offset + 2500, 3, 0);
        WaitWhileBusy();
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Identification

std::uint16_t CScannerSCSI::CheckFrameAgainstFeeder(std::int32_t frame) {
    CFrameManager* frames = GetFrameManager();
    const std::int32_t model = frames != nullptr ? frames->GetFrameModel(frame) : -1;
    if ((HasCapability(kCapabilityFeeder) || HasCapability(kCapabilityHolderSensing)) &&
        fInterface != nullptr && GetGeneration() == 2)
        fStatusPage.ReadCopy(fInterface, 1);
    const int s = HasCapability(kCapabilityFeeder) ? fStatusPage.GetFeederKind() : 0;
    const bool slideFeederFrame = HasCapability(kCapabilitySlideFeederFrame) && model == 44;
    if ((s == 2) != slideFeederFrame)
        return slideFeederFrame ? 7 : 6;
    if (s != 0)
        return 0;
    const bool tableIn = HasCapability(kCapabilityHolderSensing) && fStatusPage.IsSlipSet();
    const CFrame* found = FindScanFrame(frame, 255);
    const bool tableFrame =
        HasCapability(kCapabilityHolderSensing) && found != nullptr && found->fFrameClass == 2;
    if (tableIn == tableFrame)
        return 0;
    return tableIn ? 4 : 3;
}

std::uint16_t CScannerSCSI::IdentifyHolder(std::int32_t& frame, bool testApertures) {
    if (fConnected)
        RefreshIdentity();
    if (!fConnected)
        Reconnect();
    if (!fConnected) {
        frame = fImageDescription != nullptr ? static_cast<std::int32_t>(fImageDescription->m_frame) : -1;
        return 3;
    }
    CFrameManager* frames = GetFrameManager();
    if (fModel == 9 && fOpticsKind == 2 && fFrameClass == 5) {
        const CFrame* given = FindScanFrame(frame, 255);
        if (given == nullptr || given->fFrameClass != 5)
            SetFocusForFrame(frame, 255, false);
    }
    frame = -2;
    if (StopOrCancel())
        return 1;
    if (GetGeneration() != 2 || fModel == 11 || (fOpticsKind == 2 && fFrameClass == 5) || frames == nullptr) {
        frame = fImageDescription != nullptr ? static_cast<std::int32_t>(fImageDescription->m_frame) : -2;
        return 0;
    }
    std::uint16_t code = 0;
    for (;;) {
        bool empty = false;
        bool codeRead = false;
        if (const std::int16_t result = ReadHolderCode(empty, codeRead, code); result != 0)
            return static_cast<std::uint16_t>(result);
        if (empty) {
            frame = -1;
            return 0;
        }
        if (!codeRead) {
            frame = -2;
            return 0;
        }
        if (code == 0)
            break;
        frame = frames->FindHolderFrame(code);
        if (frame == -3)
            frames->ApplyCourtesy(code, frame);
        if (CheckFrameAgainstFeeder(frame) == 0)
            break;
        // The slide feeder's holder: the user changes the feeder state and the code is read
        // again; without anyone to ask, or when the user cancels, the holder stays refused.
        CMessageFactory* messages = GetMessageFactory();
        if (frame != 44 || messages == nullptr ||
            !messages->AskYesNo(GetCatalogueMessage(kSectionScanner, 8)))
            return kHolderNotForFeeder;
    }
    if (frame < 0)
        return 0;
    float offset = 0.0f;
    frame = frames->GetHolderFrame(code, offset);
    std::uint8_t aperture = 255;
    if (testApertures && (frame == 33 || frame == 40 || frame == 41 || frame == 55)) {
        std::uint8_t lowest = 1;
        std::uint8_t highest = 1;
        const int apertures = frames->GetApertureRange(frame, lowest, highest);
        int first = 0;
        int last = 0;
        for (int i = 1; i <= apertures && i <= highest; ++i) {
            bool found = false;
            std::int32_t line = -1;
            const std::uint16_t result =
                TestApertureForFilm(frame, static_cast<std::uint8_t>(i), found, line);
            if (result != 0)
                return result;
            if (StopOrCancel())
                return 1;
            if (!found)
                continue;
            if (first == 0)
                first = i;
            last = i;
            if (first != last)
                break;
        }
        const bool onlyFirst = first == 1 && last == 1;
        if ((frame == 40 || frame == 33) && onlyFirst)
            aperture = 1;
        else if ((frame == 41 || frame == 55) && first != 0 && first == last)
            aperture = static_cast<std::uint8_t>(first);
    }
    frame = frames->ResolveFrameID(frame, aperture);
    return 0;
}

std::uint16_t CScannerSCSI::TestApertureForFilm(std::int32_t holderFrame, std::uint8_t aperture, bool& found,
                                                std::int32_t& line) {
    found = true;
    line = -1;
    CFrameManager* frames = GetFrameManager();
    const CFrame* tested = FindScanFrame(holderFrame, aperture);
    if (GetGeneration() != 2 || frames == nullptr || tested == nullptr || IsOwnTypeFrame(tested) ||
        !(tested->fFrameClass == 0 || tested->fFrameClass == 2 || tested->fFrameClass == 3))
        return 0;
    found = false;
    if (fImageDescription != nullptr)
        PositionFeeder(fImageDescription->m_feederPosition);
    const SQuickCalibration calibration = QuickCalibrateForCheck();
    if (calibration.result != 0)
        return static_cast<std::uint16_t>(calibration.result);
    if (fProgress != nullptr)
        fProgress->SetText(GetCatalogueMessage(kSectionScannerProgress, 11).c_str());
    if (CancelRequested())
        return 1;

    // The prescan covers the aperture's middle eight tenths along and across.
    const int s = std::max<int>(calibration.lineStep, 1);
    fLineStep = static_cast<std::int16_t>(s);
    const double r = fResolution;
    const std::uint32_t w = fLineLength / static_cast<std::uint32_t>(s);
    const double perCm = r / (s * 2.54);
    const double apertureWidth = frames->GetFrameWidth(holderFrame, aperture);
    const double height = frames->GetFrameHeight(holderFrame, aperture);
    const double offset = frames->GetFrameOffset(holderFrame, aperture);
    const std::int32_t margin = std::max(Truncate((w - 0.8 * apertureWidth * perCm) / 2.0), 0);
    const double D = height * perCm;
    // An exposure of 0 (no calibration to go by) takes the longest, so the fewest lines.
    const std::uint32_t K =
        calibration.exposure == 0 ? 9000 : std::min<std::uint32_t>(calibration.exposure, 9000);
    const auto n = static_cast<std::uint32_t>(std::max(Truncate(height * 160000.0 / K), 1));
    const double scale = D > 0.0 ? n / (0.8 * D) : 1.0;
    const auto startLine =
        static_cast<std::uint32_t>(std::max(Truncate(scale * (offset * perCm + D / 10.0)), 0));
    SetLineScale(scale);
    try {
        SetScanWindow(static_cast<std::int32_t>(K), 0, startLine, w, n, static_cast<std::int16_t>(s), 0, 0);
    } catch (const std::runtime_error&) {
        SetLineScale(1.0);
        return 1;
    }
    WaitUntilReady(false);
    SetShutter(calibration.shutter, static_cast<std::int16_t>(s));
    SetScanMode(kModeScanStart, 0, false);

    const std::uint32_t leadIn = GetLeadInPixels();
    const std::uint32_t count = w > 2 * static_cast<std::uint32_t>(margin) ? w - 2 * margin : w;
    CFilmDetector& detector = GetFilmDetector();
    detector.Setup(w + leadIn, 0, leadIn + (count == w ? 0 : margin), count, static_cast<float>(r / s),
                   static_cast<float>(r / s * scale), true);
    fDetectorChannelGains = {QuickGain(calibration.whiteMeans[0]), QuickGain(calibration.whiteMeans[1]),
                             QuickGain(calibration.whiteMeans[2])};
    detector.SetDarkGainNormalization(nullptr, nullptr, 1.0f);
    detector.SetOffsetGainNormalization(fDetectorChannelGains.data(), calibration.darkReference, 1.0f);
    detector.Reset();
    WaitWhileBusy();
    StartScanCommand(1, 1);

    std::vector<std::uint16_t> samples(3 * std::size_t(w + leadIn));
    std::uint16_t result = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::int16_t status = ReadScanData(samples.data(), 3 * (w + leadIn), false, 0, 1, 1);
        if (status != 0 || StopOrCancel()) {
            result = 1;
            break;
        }
        detector.AddAndAnalyzeLine(samples.data());
    }
    SendSimple(0xDB, 0, 0, nullptr);
    SetLineScale(1.0);
    if (result != 0)
        return result;
    detector.Evaluate();
    found = detector.fColourValid;
    line = detector.fFocusLine >= 0 ? detector.fFocusLine : -1;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Frame finding

std::uint16_t CScannerSCSI::FindFramesInHolder(std::int32_t frame, std::int32_t& count,
                                               std::vector<FoundFrame>& found, std::int32_t apertureTarget,
                                               int mode, const SRelativeCrop& crop, bool detect) {
    count = 0;
    CFrameManager* frames = GetFrameManager();
    if (frames == nullptr)
        return 0;
    std::vector<CFrameManager::SFrameAperture> apertures;
    const bool ownType = IsOwnTypeFrame(FindScanFrame(frame, 255));
    if (GetGeneration() != 2 || ownType || !detect) {
        frames->CollectApertures(apertures, frame, apertureTarget, mode);
        for (const auto& [holderFrame, number] : apertures) {
            FoundFrame record;
            record.Index = static_cast<std::uint8_t>(found.size() + 1);
            record.Aperture = number;
            record.FrameID = frame;
            const float width = frames->GetFrameWidth(holderFrame, number);
            const float height = frames->GetFrameHeight(holderFrame, number);
            record.Left = width * crop.left;
            record.Right = width * crop.right;
            record.Top = height * crop.top;
            record.Bottom = height * crop.bottom;
            found.push_back(record);
        }
        count = static_cast<std::int32_t>(found.size());
        return 0;
    }

    found.clear();
    if (CheckFrameAgainstFeeder(frame) > 0)
        return kHolderNotForFeeder;
    CaptionProgressForScan();
    if (fProgress != nullptr)
        fProgress->SetText(GetCatalogueMessage(kSectionScannerProgress, 11).c_str());
    if (fImageDescription != nullptr)
        PositionFeeder(fImageDescription->m_feederPosition);

    const int firstNumber = frames->GetFirstApertureNo(frame);
    const auto firstAperture = static_cast<std::uint8_t>(firstNumber < 0 ? 255 : firstNumber);
    if (fImageDescription != nullptr) {
        fImageDescription->m_frame = static_cast<std::uint32_t>(frame);
        fImageDescription->m_framePosition = firstAperture;
        fImageDescription->m_resizeLevel = 1;
    }
    fFocusOffset = 0;
    SetFocusForFrame(frame, firstAperture, false);
    int step = std::max<int>(std::min<int>(std::max<int>(fLineStep, 1), GetModelStepDivisor()), 1);
    if (fModel == 11 && (step == 1 || (step == 2 && fFrameClass == 1)))
        step = 4;
    fLineStep = static_cast<std::int16_t>(step);
    const std::uint32_t width = fLineLength / static_cast<std::uint32_t>(step);
    if (!CanReuseWhite()) {
        ReportSenseCodes();
        CalibrateForFrame(frame, firstAperture);
        if (fInterface != nullptr)
            fInterface->ClearSenseCodes();
    }
    fLineStep = static_cast<std::int16_t>(step);
    WaitWhileBusy();
    if (StopOrCancel())
        return 1;
    if (frames->CollectApertures(apertures, frame, apertureTarget, mode) == 0)
        return 0;

    // The prescan of the whole holder at m lines per inch.
    const double m = fModel == 12 || fModel == 13 || fModel == 15 ? 200.0 : 100.0;
    ResetScanState();
    SetLineScale(m * step / fResolution);
    const double perCm = fResolution / (step * 2.54);
    const float frameHeight = frames->GetFrameHeight(frame, 255);
    std::int32_t V = Truncate(frameHeight * m / 2.54);
    std::int32_t T = Truncate(Truncate(frames->GetFrameOffset(frame, 255) * perCm) * fLineScale);
    const bool cropped = mode == 2 && apertures.size() == 1 && fImageDescription != nullptr &&
                         apertures[0].aperture == fImageDescription->m_framePosition;
    if (cropped) {
        const double height = frames->GetFrameHeight(frame, apertures[0].aperture);
        const double apertureOffset = frames->GetFrameOffset(frame, apertures[0].aperture);
        T = Truncate((height * crop.top + apertureOffset) * m / 2.54);
        V = Truncate(height * (crop.bottom - crop.top) * m / 2.54);
    }
    V = std::max(V, 1);
    T = std::max(T, 0);
    std::uint32_t exposure = fCalibrationRecord.integrationTime != 0 ? fCalibrationRecord.integrationTime
                                                                     : ReadIntegrationTime(false);
    const std::uint32_t L = std::max<std::uint32_t>(std::min<std::uint32_t>(exposure, 9000), 1);
    if (exposure == 0)
        exposure = L;
    try {
        SetScanWindow(static_cast<std::int32_t>(L), 0, static_cast<std::uint32_t>(T), width,
                      static_cast<std::uint32_t>(V), static_cast<std::int16_t>(step), 0, 0);
    } catch (const std::runtime_error&) {
        SetLineScale(1.0);
        return 1;
    }
    WaitUntilReady(false);
    SetShutter(fShutterValue, static_cast<std::int16_t>(step));

    const std::uint32_t leadIn = GetLeadInPixels();
    const std::size_t lineSamples = 3 * std::size_t(width + leadIn);
    // Per-sample normalisation with the frame calibration's levels when they fit the line.
    CFilmDetector& detector = GetFilmDetector();
    struct SApertureLines {
        std::int32_t start = 0;
        std::int32_t end = 0;
    };
    auto setUp = [&](std::size_t k) {
        const std::uint8_t number = apertures[k].aperture;
        SApertureLines lines;
        if (cropped) {
            lines.end = V;
        } else {
            const double apertureStart =
                number == 255 ? 0.0 : frames->GetFrameOffset(frame, number) * m / 2.54;
            lines.start = std::max(Truncate(apertureStart) - T, 0);
            lines.end = lines.start + Truncate(frames->GetFrameHeight(frame, number) * m / 2.54);
        }
        auto N =
            static_cast<std::uint32_t>(std::max(Truncate(frames->GetFrameWidth(frame, number) * perCm), 1));
        std::uint32_t first = leadIn;
        if (N < width)
            first += (width - N) / 2;
        else
            N = width;
        detector.Setup(width + leadIn, CFilmDetector::eLineVariance, first, N,
                       static_cast<float>(fResolution / step), static_cast<float>(m), true);
        NormaliseDetectorLines(lineSamples, static_cast<float>(exposure) / static_cast<float>(L));
        detector.Reset();
        return lines;
    };

    std::size_t current = 0;
    SApertureLines lines = setUp(current);
    StartScanCommand(1, 8);
    std::vector<std::uint16_t> samples(lineSamples);
    const bool inCentre = IsDebugKeySet("AutoFocusInCenter");
    for (std::int32_t i = 1; i <= V && current < apertures.size(); ++i) {
        const std::int16_t status =
            ReadScanData(samples.data(), static_cast<std::uint32_t>(lineSamples), false, 0, 1, 1);
        if (status != 0 || StopOrCancel()) {
            SendSimple(0xDB, 0, 0, nullptr);
            SetLineScale(1.0);
            return 1;
        }
        if (i > lines.start)
            detector.AddAndAnalyzeLine(samples.data());
        if (i < lines.end && i < V)
            continue;
        detector.Evaluate();
        if (detector.fColourValid) {
            const std::uint8_t number = apertures[current].aperture;
            FoundFrame record;
            record.Index = static_cast<std::uint8_t>(found.size() + 1);
            record.Aperture = number;
            record.FrameID = frame;
            record.DetectedLine = static_cast<std::int16_t>(std::clamp(detector.fFocusLine, -1, 32767));
            std::int32_t low[3] = {0, 0, 0};
            std::int32_t high[3] = {16383, 16383, 16383};
            detector.GetPercentiles(low, 0);
            detector.GetPercentiles(high, 1000);
            for (std::size_t c = 0; c < 3; ++c) {
                record.EdgeLow[c] = ToLevel(low[c]);
                record.EdgeHigh[c] = ToLevel(high[c]);
            }
            const double p = detector.fFocusLine;
            double h = -1.0;
            if (p >= 0.0) {
                if (cropped) {
                    // The frame line as a fraction of the whole aperture, counted from its start.
                    const double length = frames->GetFrameHeight(frame, number) * m / 2.54;
                    const double apertureStart = frames->GetFrameOffset(frame, number) * m / 2.54;
                    h = length > 0.0 ? (p + T - apertureStart) / length : -1.0;
                } else if (lines.end > lines.start) {
                    h = p / (lines.end - lines.start);
                }
            }
            if (inCentre || h < 0.05 || h > 0.95 || h < crop.top || h > crop.bottom)
                h = (crop.top + crop.bottom) / 2.0;
            record.AutoPosition = static_cast<float>(h);
            const float apertureWidth = frames->GetFrameWidth(frame, number);
            const float apertureHeight = frames->GetFrameHeight(frame, number);
            record.Left = apertureWidth * crop.left;
            record.Right = apertureWidth * crop.right;
            record.Top = apertureHeight * crop.top;
            record.Bottom = apertureHeight * crop.bottom;
            found.push_back(record);
        }
        if (++current < apertures.size())
            lines = setUp(current);
    }
    count = static_cast<std::int32_t>(found.size());
    // The scan that follows does not feed its lines to the detector.
    SetDetectFilm(false);
    detector.Setup(width + leadIn, 0, leadIn, width, static_cast<float>(fResolution / step),
                   static_cast<float>(m), true);
    SetLineScale(1.0);
    try {
        SetScanWindow(static_cast<std::int32_t>(L), 0, 0, width, 1, static_cast<std::int16_t>(step), 0, 0);
    } catch (const std::runtime_error&) {
    }
    SendSimple(0xDB, 0, 0, nullptr);
    return 0;
}

// ---------------------------------------------------------------------------------------
// The autofocus pass

float CalculateScanScale(std::int32_t height, const CScannerSCSI* scanner, std::int32_t frame, double width,
                         std::int32_t formatWidth, int cropClass, std::uint8_t aperture) {
    CFrameManager* frames = GetFrameManager();
    if (frames == nullptr || scanner == nullptr)
        return 0.0f;
    const double frameWidth = frames->GetFrameWidth(frame, aperture);
    const double frameHeight = frames->GetFrameHeight(frame, aperture);
    std::int64_t a = std::max(height, 1);
    std::int64_t c = std::max(formatWidth, 0);
    const double x = width;
    if (!(x > 0.0) || !(frameHeight > 0.0) || !(frameWidth > 0.0))
        return 0.0f;
    if (cropClass != 1 && c > 0) {
        const double aspect = x / frameHeight;
        const double asked = static_cast<double>(c / a);
        const bool apart = aspect < 0.8 * asked || asked < 0.8 * aspect;
        if (apart && (aspect < 1.0) != (asked < 1.0))
            std::swap(a, c);
    }
    double g = std::max(std::round(x * static_cast<double>(a) / frameHeight), static_cast<double>(c));
    if (cropClass == 0 || scanner->GetModel() == 13)
        g *= 1.2;
    double l = scanner->GetLineLength() * x / frameWidth;
    l = std::min(l, std::max(l / 10.0, g));
    return static_cast<float>(l * 2.54 / x);
}

float CScannerSCSI::FrameScanResolution(std::int32_t frame, std::uint8_t aperture, const FoundFrame& record,
                                        const SFrameScanSettings& settings) {
    CFrameManager* frames = GetFrameManager();
    if (frames == nullptr)
        return fResolution;
    const double frameWidth = frames->GetFrameWidth(frame, aperture);
    const double limitedWidth = frames->GetLimitedFrameWidth(frame, aperture);
    const int d = settings.sizeMode;
    if (settings.fixedSize) {
        const double x =
            d == 0 ? limitedWidth : (d == 1 ? static_cast<double>(record.Right - record.Left) : frameWidth);
        const float scale = CalculateScanScale(settings.targetPixels, this, frame, x, settings.minimumPixels, d,
                                               aperture);
        return scale > 0.0f ? scale : fResolution;
    }
    double resolution = fResolution * settings.percentage / 100.0;
    if (d != 1 && settings.sizeLimitMiB > 0.0f && fImageDescription != nullptr) {
        const double zoom = fImageDescription->m_zoom > 0.0f ? fImageDescription->m_zoom : 100.0;
        const double w = (record.Right - record.Left) * resolution * zoom / 254.0;
        const double h = (record.Bottom - record.Top) * resolution * zoom / 254.0;
        const double share = d == 0 && frameWidth > 0.0 ? limitedWidth / frameWidth : 1.0;
        const double size = 2.0 * (3.0 * w) * h * share / 1048576.0;
        if (size > settings.sizeLimitMiB)
            resolution /= std::sqrt(size / settings.sizeLimitMiB);
    }
    return static_cast<float>(resolution);
}

std::uint16_t CScannerSCSI::AutoFocusFrames(std::vector<FoundFrame>& found, std::int32_t& count,
                                            const SFrameScanSettings& settings) {
    count = static_cast<std::int32_t>(found.size());
    CFrameManager* frames = GetFrameManager();
    if (found.empty() || frames == nullptr || fImageDescription == nullptr || GetGeneration() != 2 ||
        fModel == 11 || !fAutofocus ||
        IsOwnTypeFrame(FindScanFrame(found.front().FrameID, found.front().Aperture)))
        return 0;
    GoHome();
    CaptionProgressForScan();
    SetLineScale(1.0);
    fFocusOffset = 0;
    for (FoundFrame& record : found) {
        CImageDescription& description = *fImageDescription;
        description.m_frame = static_cast<std::uint32_t>(record.FrameID);
        description.m_framePosition = record.Aperture;
        description.m_cropLeft = record.Left;
        description.m_cropTop = record.Top;
        description.m_cropRight = record.Right;
        description.m_cropBottom = record.Bottom;
        description.m_resizeLevel = 1;
        description.m_zoom = 100.0f;
        const float resolution = FrameScanResolution(record.FrameID, record.Aperture, record, settings);
        description.m_resolution = static_cast<std::uint16_t>(std::clamp(resolution, 0.0f, 65535.0f));
        if (GetScannerModelRow(fModel).widthVariant == 1)
            description.m_resizeLevel = 3;
        SetFocusForFrame(record.FrameID, record.Aperture, false);
        SetAutoPosition(record.AutoPosition);
        const int step = std::max<int>(fLineStep, 1);
        const double perCm = fResolution / (step * 2.54);
        fFirstColumn = static_cast<std::uint32_t>(std::max(Truncate(perCm * record.Left), 0));
        fFirstLine = static_cast<std::uint32_t>(
            std::max(Truncate(frames->GetFrameOffset(record.FrameID, record.Aperture) * perCm), 0));
        fInputLines = Truncate(frames->GetFrameHeight(record.FrameID, record.Aperture) * perCm);
        fInputWidth = static_cast<std::uint32_t>(std::max(Truncate(perCm * (record.Right - record.Left)), 0));
        WaitWhileBusy();
        std::int32_t correction = 0;
        RunAutoFocus(correction);
        record.FocusCorrection = correction;
        if (IsScanAborted() || CancelRequested())
            return 1;
    }
    return 0;
}
