// CScannerSCSI: the scan commands and the composition of scan lines: the scan window, the
// SCAN and READ(10) commands, the colour-row ring and the composition of an RGB line from
// its three sensor rows with the white gains, the buffer gauge and the end of a scan.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/TraceLog.h"
#include "devices/HWInterface.h"
#include "scanner/CatalogueFormat.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"

namespace {

void PutBig(std::uint8_t* p, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

void PutLittle(std::uint8_t* p, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t RoundUnsigned(double value) {
    return value <= 0.0 ? 0u : static_cast<std::uint32_t>(std::lround(value));
}

} // namespace

std::uint16_t CScannerSCSI::GetColourRowDistance() const { return fCCDSetting == 0 ? 8 : 12; }

void CScannerSCSI::SetupColourOffset() {
    const int step = std::max<int>(fLineStep, 1);
    double offset = static_cast<double>(GetColourRowDistance() / step);
    if (fLineScaling)
        offset = std::round(offset * fLineScale);
    fColourOffset = static_cast<std::int16_t>(offset);
    fRingLines = static_cast<std::int16_t>(2 * fColourOffset + 1);
}

bool CScannerSCSI::AllocateRing() {
    if (fRingLines < 1 || fRingLines > kRingBuffers)
        return false;
    if (fRing.empty())
        fRing.assign(static_cast<std::size_t>(kRingBuffers) * kRingLineSamples, 0);
    return true;
}

std::uint16_t* CScannerSCSI::GetRingLine(std::uint32_t line) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::max<std::int16_t>(fRingLines, 1));
    return fRing.data() + static_cast<std::size_t>(line % n) * kRingLineSamples;
}

std::vector<std::uint8_t> CScannerSCSI::BuildWindow(const SScanWindow& w) const {
    const bool generation2 = GetGeneration() == 2;
    std::int32_t lightMode = w.lightMode;
    double step = std::max<int>(w.lineStep, 1);
    if (generation2 && lightMode == 2)
        step = 1.0;
    std::uint32_t r = RoundUnsigned(static_cast<double>(w.resolution) * 10000.0 / step);
    r = RoundUnsigned(r * fDrumScale);
    if (fLineScaling)
        r = RoundUnsigned(r * fLineScale);
    if (lightMode == -1) {
        r = static_cast<std::uint32_t>(GetWhiteLineCount()) * 31750u;
        lightMode = 0;
    }
    const bool stripAdjust = w.strip && (!fStripLoaded || !w.ownType);
    auto adjust = [&](std::int32_t position) -> std::uint32_t {
        if (lightMode == 100)
            return 0;
        return static_cast<std::uint32_t>(position + (stripAdjust ? 17066 : 0));
    };
    if (generation2) {
        if (r < 100) {
            const std::string text = "SetWindow - dpi too low";
            if (CMessageFactory* messages = GetMessageFactory())
                messages->ShowError(text);
            TraceLog(kTraceAll, "%s", text.c_str());
            throw std::runtime_error(text);
        }
        std::vector<std::uint8_t> window(68, 0);
        PutLittle(&window[6], 60, 2);
        PutLittle(&window[10], r, 4);
        PutLittle(&window[14], w.firstPixel, 4);
        PutLittle(&window[18], w.firstLine, 4);
        PutLittle(&window[22], w.width, 4);
        PutLittle(&window[26], static_cast<std::uint32_t>(fRingLines) + 1 + w.lines, 4);
        window[48] = w.ownType ? 0 : 1;
        window[49] = static_cast<std::uint8_t>(w.lineStep);
        if (!(w.light == 0 && lightMode != 2))
            PutLittle(&window[50], lightMode == 2 && w.light == 0 ? 0 : GetLightExposure(w.light), 4);
        PutLittle(&window[54], adjust(w.sensorPosition), 4);
        PutLittle(&window[58], adjust(w.opticPosition), 4);
        PutLittle(&window[62], adjust(w.drumPosition), 4);
        window[66] = w.strip ? 1 : 0;
        return window;
    }
    const bool extended = (w.kind & 2) != 0;
    std::vector<std::uint8_t> window(extended ? 84 : 72, 0);
    PutBig(&window[6], static_cast<std::uint32_t>(window.size() - 8), 2);
    PutBig(&window[10], r, 4);
    PutBig(&window[14], w.firstPixel, 4);
    PutBig(&window[18], w.firstLine, 4);
    PutBig(&window[22], w.width, 4);
    PutBig(&window[26], w.lines, 4);
    window[49] = fOpticsKind == 1 ? 1 : (w.strip ? 1 : 0);
    PutBig(&window[50], static_cast<std::uint32_t>(w.lineStep), 2);
    PutBig(&window[52], lightMode == 0 ? static_cast<std::uint32_t>(GetWhiteLineCount() + fDarkLineCount) : 2u, 2);
    PutBig(&window[54], static_cast<std::uint32_t>(fColourOffset), 2);
    PutBig(&window[56], adjust(w.sensorPosition), 4);
    PutBig(&window[60], adjust(w.opticPosition), 4);
    PutBig(&window[64], adjust(w.drumPosition - (w.kind == 2 ? 1300 : 0)), 4);
    window[69] = w.ownType ? 1 : 0;
    PutBig(&window[70], static_cast<std::uint32_t>(w.kind), 2);
    if (extended) {
        window[72] = static_cast<std::uint8_t>(
            fImageDescription != nullptr ? std::min<int>(fImageDescription->m_adaptiveLight, 50) : 0);
        window[74] = fStoredLight[0];
        window[75] = fStoredLight[1];
        window[76] = static_cast<std::uint8_t>(lightMode == 0 ? (w.light != 0 ? w.light : 0) : fStoredLightLevel);
        window[77] = 1;
        PutBig(&window[82], static_cast<std::uint32_t>(fDarkLineCount), 2);
    }
    return window;
}

std::int16_t CScannerSCSI::SetWindow(const SScanWindow& window) {
    const std::vector<std::uint8_t> bytes = BuildWindow(window);
    std::vector<std::uint8_t> data = bytes;
    const std::int16_t status =
        SendSimple(0x24, static_cast<std::uint32_t>(data.size()), 0, data.data());
    return status;
}

void CScannerSCSI::SendEmptyWindow() {
    SScanWindow empty;
    empty.kind = HasExtendedCommands() ? 2 : 0;
    try {
        SetWindow(empty);
    } catch (const std::runtime_error&) {
    }
}

std::int16_t CScannerSCSI::SetScanWindow(std::int32_t light, std::uint32_t firstPixel, std::uint32_t firstLine,
                                         std::uint32_t width, std::uint32_t lines, std::int16_t lineStep,
                                         std::int16_t kind, std::int32_t lightMode) {
    SScanWindow w;
    w.firstPixel = firstPixel;
    w.firstLine = firstLine;
    w.width = width;
    w.lines = lines;
    w.lineStep = lineStep;
    w.drumPosition = fDrumStart;
    w.opticPosition = fOpticPosition;
    w.sensorPosition = fCCDPosition;
    w.resolution = fResolution;
    w.ownType = fOwnTypeFrame;
    w.strip = IsStripTransportActive();
    w.kind = kind;
    w.lightMode = lightMode;
    w.light = light;
    return SetWindow(w);
}

std::int16_t CScannerSCSI::StartScanCommand(std::uint8_t motor, std::uint8_t flags) {
    if (motor == 1 && IsStripTransportActive())
        motor = 8;
    // The block carries the flags and the motor itself (the standard builder has no room for
    // both in a 6-byte block); two zero data bytes follow.
    std::uint8_t data[2] = {0, 0};
    const std::uint8_t cdb[6] = {0x1B, 0, flags, motor, 1, 0};
    const std::int16_t status = Send(cdb, sizeof data, data);
    WaitUntilReady(false);
    return status;
}

std::int16_t CScannerSCSI::ReadScanData(void* destination, std::uint32_t sampleCount, bool asynchronous,
                                        std::uint8_t readFlag, int unit, std::uint32_t lines) {
    const std::uint32_t bytes = unit == 1 ? sampleCount * 2 : sampleCount;
    const bool extended = HasExtendedCommands();
    sLastReadExtended = extended;
    ResetScanAbort();
    std::uint32_t address;
    if (GetGeneration() == 2)
        address = (static_cast<std::uint32_t>(unit) << 24) + (lines << 8) + (readFlag == 0 ? 1u : 0u);
    else
        address = static_cast<std::uint32_t>(GetHostCode()) << 8;
    if (fInterface == nullptr)
        return -1;
    std::uint8_t cdb[10] = {0x28, 0};
    PutBig(&cdb[2], address, 4);
    PutBig(&cdb[6], bytes, 3);
    if (asynchronous) {
        fMainboardPage.ReadCopy(fInterface, 1);
        return Send(cdb, bytes, destination, true);
    }
    // A scanner that stays busy (or keeps failing on old firmware) is given the transport's
    // time-out, counted in waits of 2 ticks, or until the user cancels.
    const std::uint32_t limit =
        static_cast<std::uint32_t>(std::max(fInterface->GetTimeout(), 0)) / (2 * kTickMilliseconds) + 1;
    std::int16_t status = Send(cdb, bytes, destination);
    for (std::uint32_t tries = 0;; ++tries) {
        const std::int16_t last = fInterface->GetLastStatus();
        const bool retry = last == kHwiStatusBusy || (last == kHwiStatusCheckCondition && !extended);
        if (!retry)
            break;
        if (tries >= limit || CancelRequested()) {
            SetScanAbort();
            return status != 0 ? status : -1;
        }
        if (last == kHwiStatusBusy)
            Delay(2, true);
        status = Send(cdb, bytes, destination);
    }
    if (extended && fInterface->GetLastStatus() == kHwiStatusCheckCondition)
        SetScanAbort();
    if (unit == 1 && status == 0)
        ScaleSamples(static_cast<std::uint16_t*>(destination), sampleCount);
    return status;
}

bool CScannerSCSI::IsReadDone(bool& resent) { return CheckAsyncData(resent); }

void CScannerSCSI::ComposeLine(std::uint16_t* destination) const {
    const std::uint32_t t = fInputLine;
    const auto n = static_cast<std::uint32_t>(std::max<std::int16_t>(fRingLines, 1));
    const auto o = static_cast<std::uint32_t>(fColourOffset);
    std::uint32_t redLine = (t + 2 * o) % n;
    std::uint32_t blueLine = t % n;
    if (IsStripTransportActive())
        std::swap(redLine, blueLine);
    const std::uint16_t* rows[3] = {
        fRing.data() + static_cast<std::size_t>(redLine) * kRingLineSamples,
        fRing.data() + static_cast<std::size_t>((t + o) % n) * kRingLineSamples,
        fRing.data() + static_cast<std::size_t>(blueLine) * kRingLineSamples,
    };
    const std::uint32_t end = 3 * fInputWidth;
    const std::uint32_t gainShift = GetGeneration() == 2 ? 3 * fFirstColumn : 0;
    const bool reversed = fOpticsKind == 1;
    if (fSkipWhite) {
        for (std::uint32_t j = 0; j < end; j += 3) {
            const std::uint32_t s = reversed ? 3 * fScanPixels - j - 3 : j + 3 * fWindowStart;
            for (std::uint32_t c = 0; c < 3; ++c)
                destination[j + c] = rows[c][s + c];
        }
        return;
    }
    const std::int64_t darkOffset = fDarkOffset;
    const std::int32_t* gains = fWhiteGains.data();
    const std::size_t gainCount = fWhiteGains.size();
    // The highest gain index the line reads; lines beyond the gains take unity gain.
    const std::size_t lastGain =
        (reversed ? static_cast<std::size_t>(3) * fScanPixels : static_cast<std::size_t>(end) + 3 * fWindowStart) +
        gainShift;
    // 64-bit products: a gain of up to 2^31 times a 16-bit sample never overflows.
    auto calibrate = [darkOffset](std::uint64_t gain, std::uint32_t raw) -> std::uint16_t {
        const std::int64_t value =
            static_cast<std::int64_t>(gain * raw / static_cast<std::uint64_t>(kUnityGain)) + darkOffset;
        return static_cast<std::uint16_t>(value > 16382 ? 16383 : (value < 0 ? 0 : value));
    };
    if (lastGain <= gainCount && end > 0) {
        const std::int32_t* g = gains + gainShift;
        if (!reversed) {
            const std::uint32_t first = 3 * fWindowStart;
            const std::uint16_t* r = rows[0] + first;
            const std::uint16_t* gr = rows[1] + first + 1;
            const std::uint16_t* b = rows[2] + first + 2;
            const std::int32_t* gg = g + first;
            for (std::uint32_t j = 0; j < end; j += 3) {
                destination[j] = calibrate(static_cast<std::uint32_t>(gg[j]), r[j]);
                destination[j + 1] = calibrate(static_cast<std::uint32_t>(gg[j + 1]), gr[j]);
                destination[j + 2] = calibrate(static_cast<std::uint32_t>(gg[j + 2]), b[j]);
            }
            return;
        }
        for (std::uint32_t j = 0; j < end; j += 3) {
            const std::uint32_t s = 3 * fScanPixels - j - 3;
            destination[j] = calibrate(static_cast<std::uint32_t>(g[s]), rows[0][s]);
            destination[j + 1] = calibrate(static_cast<std::uint32_t>(g[s + 1]), rows[1][s + 1]);
            destination[j + 2] = calibrate(static_cast<std::uint32_t>(g[s + 2]), rows[2][s + 2]);
        }
        return;
    }
    for (std::uint32_t j = 0; j < end; j += 3) {
        const std::uint32_t s = reversed ? 3 * fScanPixels - j - 3 : j + 3 * fWindowStart;
        for (std::uint32_t c = 0; c < 3; ++c) {
            const std::size_t gi = s + c + gainShift;
            const std::uint64_t gain = gi < gainCount ? static_cast<std::uint32_t>(std::max(gains[gi], 0)) : kUnityGain;
            destination[j + c] = calibrate(gain, rows[c][s + c]);
        }
    }
}

int CScannerSCSI::GetBufferFree() {
    if (!HasExtendedCommands())
        return 100;
    if (GetGeneration() == 2) {
        const std::int64_t scanned = fMainboardPage.GetScannedLines();
        const std::int64_t used = scanned - static_cast<std::int64_t>(fInputLine);
        const std::int64_t memory = (fModel == 12 || fModel == 13 || fModel == 15) ? 500000000 : 240000000;
        const std::int64_t lineBytes = static_cast<std::int64_t>(std::max<std::uint32_t>(fScanPixels, 1)) * 6;
        const std::int64_t capacity = std::max<std::int64_t>(memory / lineBytes, 1);
        return static_cast<int>(std::clamp<std::int64_t>(100 - used * 100 / capacity, 0, 100));
    }
    auto le24 = [this](int at) {
        return static_cast<std::int32_t>(fInquiry[static_cast<std::size_t>(at)] |
                                         (fInquiry[static_cast<std::size_t>(at + 1)] << 8) |
                                         (fInquiry[static_cast<std::size_t>(at + 2)] << 16));
    };
    const std::int32_t used = le24(37) - le24(41);
    const std::int32_t capacity = std::max(3670016 / std::max(48144 / std::max<int>(fLineStep, 1), 1), 1);
    // Counters that claim more lines than the buffer holds (or more read than scanned) are
    // a damaged answer: the gauge stays a percentage instead of wrapping round as a byte.
    return std::clamp(100 - used * 100 / capacity, 0, 100);
}

std::string CScannerSCSI::GetErrorText(int code) {
    std::string text = CScanner::GetErrorText(code);
    if (code != 21)
        return text;
    const std::uint32_t lines = GetInputLineEstimate();
    const std::uint32_t limit = fModel == 10 ? 32750 : 65500;
    const auto percent = static_cast<std::uint16_t>(lines > limit ? (lines - limit) * 100 / lines + 1 : 1);
    return text + "\n" + GetCatalogueMessage(kSectionScanner, 37, {static_cast<long long>(percent)});
}
