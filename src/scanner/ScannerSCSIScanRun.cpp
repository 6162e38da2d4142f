// CScannerSCSI: running a scan: the preparation with the choice of the line step, the scan
// geometry, the calibration, the start with the ring of raw lines, the delivery of RGB lines
// through the resamplers, and the end of a scan.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/Rounding.h"
#include "devices/HWInterface.h"
#include "film/FilmRepair.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "kernels/Resize.h"
#include "scanner/CatalogueFormat.h"
#include "scanner/ReadBuffer.h"
#include "scanner/ScannerSCSI.h"
#include "settings/DebugManager.h"
#include "settings/ImageDescription.h"
#include "settings/Progress.h"

namespace {

constexpr std::int32_t kMaxInputLines = 65500;

} // namespace

void CScannerSCSI::ResetScanState() {
    fLineScale = 1.0;
    fInputLine = 0;
    fOutputLineCount = 0;
    fLineScaling = false;
    fFocusOffset = 0;
    if (!fKeepDrumOffset)
        fDrumOffset = 0;
    fInputEnded = false;
    fNeedInput = true;
}

bool CScannerSCSI::SkipsAutofocus() const {
    if (GetGeneration() != 2 || fModel == 13)
        return false;
    return ((fModel == 12 || fModel == 14 || fModel == 15) && fResolution < 3000.0f) || IsStripTransportActive();
}

bool CScannerSCSI::CheckStepThreshold(std::int16_t lineStep) {
    if (GetGeneration() != 2 || !UsesStepThresholds() || fOwnTypeFrame || lineStep < 1 || lineStep > 4)
        return true;
    const auto s = static_cast<std::size_t>(lineStep - 1);
    if (fStepProbes[s] == 0.0f || fResolution > fStepProbes[s] + 0.5f) {
        if (fInterface != nullptr)
            fInterface->ClearSenseCodes();
        PositionForScan(0);
        SetShutter(0, 0);
        SetScanMode(kModeWhiteCalibration, 3, true);
        if (fInterface != nullptr && (fInterface->HasSenseCode(0x0900) || fInterface->HasSenseCode(0x0902))) {
            fStepThresholds[s] = std::max(fStepThresholds[s], fResolution + 1.0f);
            fInterface->ClearSenseCodes();
        }
        fStepProbes[s] = fResolution;
    }
    return fResolution + 0.5f >= fStepThresholds[s];
}

std::uint16_t CScannerSCSI::PrepareScan(const CScanSpec* request) {
    ResetScanState();
    CImageDescription* description = fImageDescription;
    if (GetGeneration() == 2) {
        CalibrateBlackOffset(false);
        if (fModel != 11 && fModel != 13 && fInterface != nullptr) {
            fStatusPage.ReadCopy(fInterface, 1);
            const bool slip = !fStatusPage.IsLightTable() && fStatusPage.IsSlipSet() && fStatusPage.GetFeederKind() == 0;
            if (slip != (fModel == 10))
                return 12;
        }
        if (fStatusPage.GetFeederKind() != 0 && description != nullptr &&
            PositionFeeder(description->m_feederPosition) != 0)
            return 1;
    }
    CFrameManager* frames = GetFrameManager();
    // The frames are judged for this scanner: an opened file, made the current source, may
    // have left the frame manager judging them for the file.
    if (frames != nullptr && frames->GetScanner() != this) {
        frames->SetScanner(this);
        frames->MarkMenuStale();
    }
    if (description != nullptr && frames != nullptr) {
        const std::int32_t id = frames->ResolveFrameID(static_cast<std::int32_t>(description->m_frame),
                                                        description->m_framePosition);
        if (!frames->IsFrameAvailable(id)) {
            description->m_frame = static_cast<std::uint32_t>(frames->GetDefaultFrameID());
            description->m_framePosition = 255;
            return 10;
        }
        // A holder that does not suit the feeder or the slide table: the scanner goes home and
        // the message names what is wrong.
        if (const std::uint16_t state = CheckFrameAgainstFeeder(id); state > 0) {
            SetScanMode(kModeHome, 0, true);
            ShowCatalogueText(GetCatalogueMessage(kSectionScanner, state));
            return 1;
        }
    }
    const bool preview = fPreview && !fFullQualityPreview;
    for (int tries = 0; tries < 8; ++tries) {
        SetFocusForFrame(-1, -1, false);
        std::uint8_t d;
        if (!preview || request == nullptr) {
            d = GetStepDivisor(preview, description);
        } else {
            const std::int32_t frame = description != nullptr ? static_cast<std::int32_t>(description->m_frame) : 1;
            const std::int32_t aperture = description != nullptr ? description->m_framePosition : 255;
            const std::uint8_t count = GetStepCount(frame, aperture);
            const int k = fOwnTypeFrame ? count : GetStepsUsableAt(fResolution);
            int i = std::max(k - 1, 0);
            const std::uint32_t finest = static_cast<std::uint32_t>(GetDivisor(std::max(count - 1, 0))) * fMinPixels;
            for (; i > 0; --i)
                if (GetDivisor(i) != 0 && request->GetWidth() <= finest / GetDivisor(i))
                    break;
            d = std::max<std::uint8_t>(GetDivisor(i), 1);
        }
        if (!fOwnTypeFrame) {
            const int usable = GetStepsUsableAt(fResolution);
            const std::uint8_t coarsest = GetDivisor(std::max(usable - 1, 0));
            if (coarsest != 0)
                d = std::min(d, coarsest);
        }
        fLineStep = std::max<std::int16_t>(d, 1);
        if (d <= 1 || CheckStepThreshold(fLineStep))
            break;
    }
    if (IsStripTransportActive() && fInterface != nullptr) {
        for (;;) {
            bool waiting;
            if (GetGeneration() == 2) {
                fStatusPage.ReadCopy(fInterface, 1);
                waiting = !fStatusPage.IsPreparationReady();
            } else {
                InquireDevice();
                waiting = (fInquiry[80] & 0x04) != 0;
            }
            if (!waiting)
                break;
            if (fProgress == nullptr || !fProgress->Confirm("1"))
                return 1;
        }
    }
    return 0;
}

void CScannerSCSI::ComputeInputLines(std::uint16_t margin) {
    fFirstLine = static_cast<std::uint32_t>(std::max(RoundToInt(GetTopOffset() * fLineScale / fScale), 0));
    fInputLines = RoundToInt(fOutputLines * fLineScale / fScale);
    fTopMargin = 0;
    if (margin == 0)
        return;
    std::uint32_t m = margin;
    if (fLineScaling && !fPreview)
        m = static_cast<std::uint32_t>(RoundToInt(m * fLineScale));
    if (fFirstLine < m) {
        fTopMargin = fFirstLine;
        fInputLines += static_cast<std::int32_t>(fFirstLine + m);
        fFirstLine = 0;
    } else {
        fTopMargin = m;
        fFirstLine -= m;
        fInputLines += static_cast<std::int32_t>(2 * m);
    }
}

void CScannerSCSI::SetupResamplers() {
    fLineReduction = !fPreview && fLineScaling && (fWithMargins || fDamageRepair != nullptr);
    std::uint32_t lines = static_cast<std::uint32_t>(std::max(fInputLines, 0));
    if (fLineReduction) {
        const auto reduced = static_cast<std::uint32_t>(RoundToInt(lines / fLineScale));
        if (!fLineReducer)
            fLineReducer = std::make_unique<CResize>(fInputWidth, lines, fInputWidth, reduced, false);
        else
            fLineReducer->Init(fInputWidth, lines, fInputWidth, reduced, false);
        lines = reduced;
    }
    const auto width = static_cast<std::uint32_t>(std::max(fOutputWidth, 0));
    const auto height = static_cast<std::uint32_t>(std::max(fOutputLines, 0));
    // The base's resampler, owned by the scanner object.
    if (fResize == nullptr)
        fResize = new CResize(fInputWidth, lines, width, height, false);
    else
        fResize->Init(fInputWidth, lines, width, height, false);
}

void CScannerSCSI::SetupGeometry(const CScanSpec* request, bool withMargins, std::uint16_t margin) {
    WaitUntilReady(false);
    CImageDescription* description = fImageDescription;
    const bool generation2 = GetGeneration() == 2;
    if (!fPreview) {
        fOutputLines = description != nullptr ? description->GetPixelHeight() : 0;
        fOutputWidth = description != nullptr ? description->GetPixelWidth() : 0;
        fScale = GetScaleFactor();
        if ((fModel == 10 || fModel == 14) && !fOwnTypeFrame) {
            fLineScaling = true;
            fLineScale = fModel == 10 ? 2.0 : 5.0 / 3.0;
        }
    } else if (request == nullptr) {
        fOutputLines = GetPreviewHeight();
        fOutputWidth = GetPreviewWidth();
        fScale = 1.0f;
    } else {
        fOutputLines = static_cast<std::int32_t>(request->GetHeight());
        fOutputWidth = static_cast<std::int32_t>(request->GetWidth());
        fScale = static_cast<float>(request->GetReference() /
                                    (static_cast<double>(fLineLength) / std::max<int>(fLineStep, 1)));
        if (generation2) {
            fLineScaling = true;
            fLineScale = fScale;
            if (IsStripTransportActive() && fResolution < 960.0f)
                fLineScale *= 2.0;
            const std::uint32_t v = fCalibrationRecord.integrationTime;
            if (fFullQualityPreview && v != 0) {
                fOutputLines = RoundToInt(GetFrameHeight() * fResolution * fScale / (fLineStep * 2.54));
                for (int i = 0; i < 32 && v * fResolution * fLineScale / fLineStep < 500000.0; ++i)
                    fLineScale *= 2.0;
            }
        }
    }
    fDrumScale = GetDrumGearing();
    std::uint32_t c = generation2 ? 0 : GetColourRowDistance() / static_cast<std::uint32_t>(std::max<int>(fLineStep, 1));
    CloseDebugLogs();
    if (fLineStep < 3 && (IsDebugKeySet("SaveDarkLevels") || IsDebugKeySet("SaveDarkTempFactor"))) {
        c = 0;
        const std::string path = DataFile("DarkLevels");
        if (!path.empty())
            fDarkLevelLog = std::fopen(path.c_str(), "a");
    }
    if (debugValue[30].load() != 0) {
        const std::string path = DataFile("Rawline");
        if (!path.empty())
            fRawlineLog = std::fopen(path.c_str(), "a");
    }
    double centreShift = 0.0;
    if (IsResizeLevel3(description) && fModel != 13 && description != nullptr) {
        const float exact = GetFrameWidth(true, description);
        const float width = GetFrameWidth(false, description);
        const int usable = GetStepsUsableAt(BaseResolution(static_cast<std::int32_t>(description->m_frame),
                                                           description->m_framePosition));
        const int divisor = std::max<int>(std::min<int>(GetDivisor(std::max(usable - 1, 0)),
                                                        GetStepDivisor(fPreview, description)), 1);
        if (exact > 0.0f)
            centreShift = static_cast<std::int16_t>(GetCCDCentre() * (exact - width) / exact / divisor);
    }
    const float scaleFactor = GetScaleFactor();
    fFirstColumn = static_cast<std::uint32_t>(
        std::max(RoundToInt(centreShift + c + GetLeftOffset() / (scaleFactor > 0.0f ? scaleFactor : 1.0f)), 0));
    fInputWidth = fScale > 0.0f ? static_cast<std::uint32_t>(fOutputWidth / fScale) : 0;
    fWithMargins = withMargins;
    fMargin = margin;
    fLeftMargin = 0;
    if (margin != 0) {
        fLeftMargin = std::min<std::uint32_t>(margin, fFirstColumn);
        fFirstColumn -= fLeftMargin;
        fInputWidth += margin + fLeftMargin;
    }
    ComputeInputLines(margin);
    SetupColourOffset();
    fDarkTrackingArmed = true;
    if (generation2) {
        fWindowStart = GetLeadInPixels();
    } else if (IsDarkTrackingActive()) {
        fWindowStart = fFirstColumn;
        fFirstColumn = 0;
    } else {
        fWindowStart = 0;
    }
    fScanPixels = fWindowStart + fInputWidth;
    const std::uint32_t limit = fLineLength + (generation2 ? 0 : fWindowStart);
    if (fScanPixels > limit) {
        fInputWidth -= std::min(fInputWidth, fScanPixels - limit);
        fScanPixels = fLineLength;
    }
    fCalibrationPixels = fScanPixels;
    SetupResamplers();
    PositionForScan(0);
    WaitUntilReady(false);
}

bool CScannerSCSI::ApplyLineScaleAfterCalibration() {
    const std::uint32_t t = fCalibrationRecord.integrationTime;
    if (GetGeneration() != 2 || fOwnTypeFrame || t == 0 || fResolution <= 0.0f)
        return true;
    const double k = std::trunc(333333.0 / (fResolution * fLineScale * t / std::max<int>(fLineStep, 1)) + 0.99);
    if (k <= 1.0)
        return true;
    fLineScale *= k;
    fLineScaling = true;
    ComputeInputLines(fMargin);
    SetupResamplers();
    SetupColourOffset();
    if (!AllocateRing())
        return false;
    PositionForScan(0);
    return true;
}

std::int16_t CScannerSCSI::PositionForScan(std::int32_t light) {
    SetFocusForFrame(-1, -1, false);
    const std::int32_t frameType = fImageDescription != nullptr && GetFrameManager() != nullptr
                                       ? GetFrameManager()->GetFrameType(static_cast<std::int32_t>(fImageDescription->m_frame))
                                       : 0;
    const int d = std::max<int>(fLineStep, 1);
    if (light == 0) {
        if (GetGeneration() == 2) {
            if (frameType == 4 || frameType == 23)
                light = 39000 / d;
            else if (frameType == 5 || frameType == 22)
                light = 55000 / d;
            else if (frameType == 24)
                light = 36000 / d;
            if (light == 0 && fImageDescription != nullptr && fImageDescription->m_resizeLevel == 2 &&
                !(frameType == 20 && fPreview))
                light = 1050;
        } else if (fOpticsKind == 2 && frameType >= 22 && frameType <= 24) {
            light = fTableLight[static_cast<std::size_t>(frameType - 22)];
        }
    }
    const std::int16_t status =
        SetScanWindow(light, fFirstColumn, fFirstLine, fInputWidth, static_cast<std::uint32_t>(std::max(fInputLines, 0)),
                      fLineStep, HasExtendedCommands() ? 2 : 0, 0);
    WaitUntilReady(false);
    return status;
}

std::uint16_t CScannerSCSI::GetTopOffset() {
    CFrameManager* frames = GetFrameManager();
    if (fImageDescription == nullptr)
        return 0;
    const float offset = frames != nullptr ? frames->GetFrameOffset(static_cast<std::int32_t>(fImageDescription->m_frame),
                                                                     fImageDescription->m_framePosition)
                                           : 0.0f;
    if (fPreview)
        return static_cast<std::uint16_t>(std::trunc(offset * GetLowestResolution() / 2.54 + 0.5));
    return static_cast<std::uint16_t>(std::trunc(fImageDescription->m_resolution * fImageDescription->m_zoom / 100.0 *
                                                     (fImageDescription->m_cropTop + offset) / 2.54 +
                                                 0.5));
}

std::uint32_t CScannerSCSI::GetLineCount() {
    if (fWithMargins) {
        double lines = std::max(fInputLines, 0);
        if (fLineReduction)
            lines = std::round(lines / fLineScale);
        return static_cast<std::uint32_t>(lines);
    }
    return static_cast<std::uint32_t>(std::max(fOutputLines, 0));
}

std::uint16_t CScannerSCSI::CalibrateForScan(CImageDescription* description, CProgress* progress, int flags) {
    if (description != nullptr)
        fImageDescription = description;
    // The progress object is the calibration's while it runs: a calibration made on its own
    // leaves the scanner idle (its front button is polled again), one made inside a scan
    // leaves the scan's object in place.
    CProgress* const kept = fProgress;
    std::uint16_t result = 1;
    if (flags != 0) {
        // Asked for on its own (the manual mode of the scan-to-file window): the scanner is set
        // up for the description as at a scan's start, which stops after the calibration.
        const bool keptPrepareOnly = fPrepareOnly;
        fPrepareOnly = true;
        result = StartScan(fImageDescription, false, progress, 0, 0, nullptr, false, 0);
        fPrepareOnly = keptPrepareOnly;
    } else {
        fProgress = progress;
        try {
            result = Calibrate();
        } catch (const std::runtime_error&) {
            result = 1;
        }
    }
    fProgress = kept;
    return result;
}

std::uint16_t CScannerSCSI::StartScan(CImageDescription* description, bool preview, CProgress* progress,
                                      std::int32_t /*secondOutput*/, std::int32_t /*secondWidth*/,
                                      void* previewRequest, bool withMargins, std::uint16_t margin) {
    const auto* request = static_cast<const CScanSpec*>(previewRequest);
    if (fConnected)
        RefreshIdentity();
    if (!fConnected)
        Reconnect();
    if (!fConnected)
        return kStatusUnavailable;
    ResetScanAbort();
    fImageDescription = description;
    fPreview = preview;
    fProgress = progress;
    fScanRunning = !fPrepareOnly;
    fFirstReadLine = true;
    auto fail = [this](std::uint16_t status) {
        fProgress = nullptr;
        return status;
    };
    try {
        if (const std::uint16_t status = PrepareScan(request); status != 0)
            return fail(status);
        SetupGeometry(request, withMargins, margin);
        if (fInputLines > kMaxInputLines)
            return fail(21);
        // A line scale the ring cannot hold is refused before the scanner moves.
        if (!AllocateRing())
            return fail(1);
        if (CheckStopButton() || (fProgress != nullptr && fProgress->IsCancelled()))
            return fail(1);
        bool calibrate = !CanReuseWhite();
        if (!calibrate)
            calibrate = !fPreview && !fOwnTypeFrame && GetGeneration() == 2 && fModel != 11 && fAutofocus &&
                        SkipsAutofocus();
        if (calibrate) {
            if (const std::uint16_t status = Calibrate(); status != 0)
                return fail(status);
        }
        if (!fOwnTypeFrame && !ApplyLineScaleAfterCalibration())
            return fail(1);
        if (fPrepareOnly)
            return 0;
        const std::uint16_t status = BeginScan();
        return status != 0 ? fail(status) : 0;
    } catch (const std::runtime_error&) {
        // The window's resolution was too low; the message has been shown.
        return fail(1);
    }
}

std::uint16_t CScannerSCSI::BeginScan() {
    StartFilmDetection();
    if (GetGeneration() == 2) {
        // The drum start search of the feeder models.
        bool position = false;
        if (!fKeepDrumOffset && HasCapability(kCapabilityFeeder) && fStatusPage.GetFeederKind() != 0) {
            if (const std::int16_t result = FindDrumStartOffset(); result != 0)
                return static_cast<std::uint16_t>(result);
            position = true;
        }
        // The autofocus of a scan; a sweep whose best line lies at its border fails the scan.
        if (!fPreview && !fOwnTypeFrame && fModel != 11 && fAutofocus && !SkipsAutofocus()) {
            std::int32_t correction = -1;
            if (RunAutoFocus(correction) != 0)
                return 1;
            if (correction == -1)
                return 8;
            fFocusOffset = correction;
            position = true;
        }
        if (position) {
            SetFocusForFrame(-1, -1, false);
            PositionForScan(static_cast<std::int32_t>(fCalibrationRecord.integrationTime));
        }
        StartScanCommand(1, fMarkedForHome ? 0 : 8);
        fMarkedForHome = false;
        if (CheckStopButton())
            return 1;
    } else {
        StartScanCommand(1, 0);
    }
    return StartLineReading();
}

std::uint16_t CScannerSCSI::StartLineReading() {
    if (IsDarkTrackingActive())
        ResetDarkTracking();
    fReadBuffer.reset();
    fReadOutstanding = false;
    fRawLine = fRing.data();
    const auto n = static_cast<std::uint32_t>(fRingLines);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint16_t* line = fRing.data() + static_cast<std::size_t>(i) * kRingLineSamples;
        ReadScanData(line, fScanPixels * 3, false, 0, 1, 1);
        if (IsScanAborted() || (fProgress != nullptr && fProgress->IsCancelled()))
            return 1;
        TrackDarkLine(line);
        SubtractDark(line, fScanPixels);
    }
    if (CheckStopButton())
        return 1;
    fLinesDelivered = 0;
    fComposed.assign(static_cast<std::size_t>(std::max(fInputWidth, static_cast<std::uint32_t>(fOutputWidth))) * 3, 0);
    fReduced.assign(fComposed.size(), 0);
    fRepaired.assign(fComposed.size(), 0);
    if (GetGeneration() == 2) {
        fReadBuffer = std::make_unique<CReadBuffer>(this, static_cast<std::uint32_t>(std::max(fInputLines, 0)), 20,
                                                    fScanPixels, 0, true);
        fReadOutstanding = true;
    }
    return IsScanAborted() ? 1 : 0;
}

bool CScannerSCSI::ReadNextRawLine(std::uint16_t* slot) {
    const std::uint32_t samples = fScanPixels * 3;
    if (fReadBuffer) {
        std::uint32_t waits = 0;
        while (!fReadBuffer->IsLineReady("ReadLine")) {
            if (IsScanAborted() || !WaitForData() || ++waits > 100000)
                return false;
        }
        fRawLine = fReadBuffer->NextLine();
    } else {
        if (!fReadOutstanding) {
            ReadScanData(fRawLine, samples, true, 0, 1, 1);
            fReadOutstanding = true;
        }
        WaitForData();
        fReadOutstanding = false;
    }
    if (IsScanAborted())
        return false;
    std::copy(fRawLine, fRawLine + samples, slot);
    ScaleSamples(slot, samples);
    if (!fReadBuffer) {
        const std::uint32_t t = fInputLine;
        if (t >= 1 && (t - 1) % 30 == 0 && HasExtendedCommands())
            InquireDevice();
        if (t + 1 < static_cast<std::uint32_t>(std::max(fInputLines, 0))) {
            ReadScanData(fRawLine, samples, true, 0, 1, 1);
            fReadOutstanding = true;
        }
    }
    return true;
}

std::uint16_t CScannerSCSI::ReadLine(std::uint16_t* destination, std::uint32_t& sampleCount) {
    if (fFirstReadLine) {
        fFirstReadLine = false;
        fSkipWhite = IsDebugKeySet("SkipWhite");
        fSkipDark = IsDebugKeySet("SkipDark");
        fSaveDarkLevels = IsDebugKeySet("SaveDarkLevels");
    }
    if (fLinesDelivered >= GetLineCount()) {
        FinishFilmDetection();
        fReadOutstanding = fReadBuffer && fReadBuffer->IsReadPending();
        EndScan();
        return kEndOfData;
    }
    // A scanner detached during the scan delivers nothing more: the caller takes 0 as a line
    // written, so that answer would pass the buffer's old contents off as scanned lines. The
    // scan ends instead with the status of an unavailable scanner (3), whose text says so.
    if (!fConnected)
        return kStatusUnavailable;
    const bool copyLines = (fScale == 1.0f && (fLineScale == 1.0 || fLineReduction || (fModel != 10 && fModel != 14))) ||
                           fWithMargins;
    const auto inputLines = static_cast<std::uint32_t>(std::max(fInputLines, 0));
    // The lent repair engine stands between the composed (or reduced) lines and the output;
    // one prepared for lines of another width is bypassed.
    CFilmRepair* repair =
        !fWithMargins && fDamageRepair != nullptr && fDamageRepair->TakesLinesOf(fInputWidth) ? fDamageRepair : nullptr;
    bool stopped = false;
    bool produced = false;
    for (std::uint32_t guard = 0; !produced && !stopped; ++guard) {
        bool composed = false;
        if (fNeedInput && fInputLine < inputLines) {
            ComposeLine(fComposed.data());
            if (fFaultCorrection && fLineStep == 1)
                CorrectPixelFaults(fComposed.data(), fInputLine);
            composed = true;
        }
        const std::uint16_t* line = fComposed.data();
        bool lineReady = composed;
        // While the resampler still holds its line the second resampler gets nothing new.
        if (fLineReduction && fLineReducer && fNeedInput) {
            bool reducerNeeds = true;
            bool reduced = false;
            fLineReducer->ResizeLine(fComposed.data(), fReduced.data(), reducerNeeds, reduced);
            line = fReduced.data();
            lineReady = reduced;
        }
        if (fInputLine >= inputLines)
            fInputEnded = true;
        // Lines the output has yet to see: the repair keeps the last ones after the input.
        bool sourceEnded = fInputEnded;
        if (repair != nullptr) {
            std::uint16_t* repaired = fRepaired.data();
            if (fNeedInput) {
                const int status = repair->PassLine(lineReady ? line : nullptr, fInputEnded, repaired);
                lineReady = status == CFilmRepair::kOk;
                sourceEnded = status == CFilmRepair::kAllDelivered;
                // No memory to process, or a line the engine would not take: the scan stops.
                if (status != CFilmRepair::kOk && status != CFilmRepair::kNeedInput &&
                    status != CFilmRepair::kNothingWaiting && status != CFilmRepair::kAllDelivered) {
                    stopped = true;
                    break;
                }
            } else {
                lineReady = false;
                sourceEnded = false;
            }
            line = repaired;
        }
        if (copyLines) {
            if (lineReady) {
                std::copy(line, line + 3 * static_cast<std::size_t>(fInputWidth), destination);
                sampleCount += 3 * fInputWidth;
                produced = true;
                FeedFilmDetection(destination, fInputWidth);
            }
        } else if (lineReady || !fNeedInput || sourceEnded) {
            // A resampler that did not take its line (enlarging) is given it again.
            bool made = false;
            fResize->ResizeLine(line, destination, fNeedInput, made);
            if (made) {
                sampleCount += 3 * static_cast<std::uint32_t>(fOutputWidth);
                ++fOutputLineCount;
                produced = true;
                FeedFilmDetection(destination, static_cast<std::uint32_t>(fOutputWidth));
            }
            // Both flags false: the resampler has given its last line.
            if (!made && !fNeedInput && sourceEnded && guard > 0)
                stopped = true;
        }
        if (composed) {
            const std::uint32_t t = fInputLine;
            std::uint16_t* slot = GetRingLine(t);
            if (!ReadNextRawLine(slot)) {
                stopped = true;
                break;
            }
            if (fSaveDarkLevels && fDarkLevelLog != nullptr)
                std::fprintf(fDarkLevelLog, "DarkLevels %i\t%i\t%i\t%i\t%i\t%i\n", slot[0], slot[1], slot[2], slot[24],
                             slot[25], slot[26]);
            if (!fSkipDark) {
                TrackDarkLine(slot);
                SubtractDark(slot, fScanPixels);
            }
            ++fInputLine;
        } else if (sourceEnded && copyLines) {
            stopped = true;
        }
        // The front button stops the scan as the abort flag does; it is asked once per line.
        if (CheckStopButton())
            stopped = true;
    }
    if (produced)
        ++fLinesDelivered;
    return stopped ? 1 : 0;
}

void CScannerSCSI::CloseDebugLogs() {
    if (fDarkLevelLog != nullptr) {
        std::fputs("End of scan\n", fDarkLevelLog);
        std::fclose(fDarkLevelLog);
        fDarkLevelLog = nullptr;
    }
    if (fRawlineLog != nullptr) {
        std::fclose(fRawlineLog);
        fRawlineLog = nullptr;
    }
}

void CScannerSCSI::EndScan() {
    if (fScanRunning) {
        fScanRunning = false;
        // The read buffer's next chunk may still be out (a cancel or stop between reads): it
        // is collected first, or the transport would refuse the stop and the home move, and
        // the waits for them would run to the transport's time-out.
        if (fReadBuffer)
            fReadOutstanding = fReadBuffer->IsReadPending();
        if (fReadOutstanding)
            WaitForData();
        fReadOutstanding = false;
        CloseDebugLogs();
        if (GetGeneration() == 2) {
            if (fInterface != nullptr) {
                SendSimple(0xDB, 0, 0, nullptr);
                WaitUntilReady(false);
            }
        } else {
            SendEmptyWindow();
            SendEmptyWindow();
        }
        if (fSmoothnessFailure) {
            ShowMessage(6);
            fSmoothnessFailure = false;
        }
        ReportSenseCodes();
        fAutoPosition = 0.0;
        if (!fPreview && !fKeepDrumOffset && GetFeederType() != 0)
            MoveFeederTo(0, 0);
        fPreview = false;
        fLineScaling = false;
        if (fLineReduction) {
            fInputLines = RoundToInt(fInputLines / fLineScale);
            fTopMargin = static_cast<std::uint32_t>(RoundToInt(fTopMargin / fLineScale));
        }
        fLineScale = 1.0;
        fDrumScale = 1.0;
        fLineReduction = false;
        fProgress = nullptr;
        fDamageRepair = nullptr;
        fWithMargins = false;
        fMargin = 0;
        fReadBuffer.reset();
        fRawLine = fRing.empty() ? nullptr : fRing.data();
    }
    fDarkTrackingArmed = false;
    IsScanButtonPressed();
}

void CScannerSCSI::AbortScan() {
    fMarkedForHome = true;
    EndScan();
    GoHome();
    if (fShutterValue != 0)
        SetShutter(0, 0);
}
