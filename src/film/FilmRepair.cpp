#include "film/FilmRepair.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "film/FilmRepairDamage.h"
#include "film/FilmRepairDust2.h"
#include "settings/DebugManager.h"

namespace {

constexpr int kTableSize = 65536;
// Debug value whose bits switch extra marker colours.
constexpr int kDebugFilmRepair = 17;
constexpr int kShowWeakHairs = 4;
constexpr int kShowGrownSpotsRed = 2;

// The per-pixel rule of the spike filter on pixels a, b (centre), c: per-channel medians,
// unless b is a peak or a dip in two or more channels, which keeps b.
inline void SpikeRule(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c, std::uint16_t* out) {
    int peaks = 0;
    int dips = 0;
    std::uint16_t median[3];
    for (int ch = 0; ch < 3; ++ch) {
        const std::uint16_t va = a[ch], vb = b[ch], vc = c[ch];
        if (vb > va && vb >= vc)
            ++peaks;
        if (vb <= va && vb <= vc)
            ++dips;
        median[ch] = std::max(std::min(va, vb), std::min(std::max(va, vb), vc));
    }
    if (peaks >= 2 || dips >= 2) {
        out[0] = b[0];
        out[1] = b[1];
        out[2] = b[2];
    } else {
        out[0] = median[0];
        out[1] = median[1];
        out[2] = median[2];
    }
}

} // namespace

void CFilmRepairSettings::Reset(int filmType) {
    *this = CFilmRepairSettings();
    fFilmClass = filmType == 1 || filmType == 2 ? 1 : 0;
}

void CFilmRepairSettings::SetLineLevel(float level) {
    fLineLevel = std::clamp(level, 0.0f, 1.0f);
}

void CFilmRepairSettings::SetDustLevel(float level) {
    fDustLevel = std::clamp(level, 0.0f, 1.0f);
}

CFilmRepair::CFilmRepair(double gamma) : fGamma(gamma), fSettings(std::make_unique<CFilmRepairSettings>()) {}

CFilmRepair::~CFilmRepair() {
    Reset();
}

std::unique_ptr<std::uint8_t[]> CFilmRepair::AllocateBytes(std::size_t count) {
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[count]());
}

void CFilmRepair::BuildGammaTable(std::uint16_t* table, int fromBits, int toBits, double exponent) {
    const double fromMax = std::ldexp(1.0, fromBits) - 1.0;
    const double toMax = std::ldexp(1.0, toBits) - 1.0;
    for (int i = 0; i < kTableSize; ++i) {
        const double base = i / fromMax;
        double entry = toMax;
        if (base < 1.0)
            entry = std::clamp(std::floor(std::pow(base, exponent) * toMax + 0.5), 0.0, toMax);
        table[i] = static_cast<std::uint16_t>(entry);
    }
}

int CFilmRepair::Configure(int width, double resolution, double gamma, int filmType, int dustLevel, int lineLevel,
                           bool markRequested, bool markAllowed, bool spikeFilter) {
    fFilmType = filmType;
    fGamma = gamma;
    fResolution = resolution;
    fWidth = width;
    if (!fSettings)
        fSettings = std::make_unique<CFilmRepairSettings>();
    CFilmRepairSettings& s = *fSettings;
    s.Reset(filmType);
    s.SetDustLevel(static_cast<float>(dustLevel) / 100.0f);
    s.SetLineLevel(static_cast<float>(lineLevel) / 100.0f);
    const bool marking = markRequested && markAllowed;
    const int mode = marking ? 2 : 1;
    if (s.fScratchMode != 0)
        s.fScratchMode = mode;
    if (s.fDustMode != 0)
        s.fDustMode = mode;
    s.fMarkDefects = marking;
    s.fSpikeFilter = spikeFilter;
    return Prepare();
}

void CFilmRepair::Reset() {
    fRingPixels.reset();
    fForwardTable.reset();
    fBackTable.reset();
    fMarkers.reset();
    fSpikeRow.reset();
    fWorkMask.reset();
    fWorkMaskSize = 0;
    for (int i = fRepairCount - 1; i >= 0; --i)
        fRepairs[i].reset();
    fRepairCount = 0;
    fPutCount = fGetCount = fProcessedCount = 0;
    fActive = false;
    fInputEnded = false;
    fRingLines = 0;
    fMargin = 0;
    fValuesPerLine = 0;
    fDelay = 0;
    fMarkerLines = 0;
    fPaintedLine = 0;
}

int CFilmRepair::Prepare() {
    Reset();
    int status = kOk;
    // A width of 0 or one whose lines overflow is refused like any other invalid value.
    if (fBits < 1 || fBits > 16 || !(fGamma > 0.0) || fFilmType < 0 || fFilmType > 2 || !fSettings || fWidth <= 0 ||
        fWidth > (1 << 28))
        status = kInvalid;
    fRepairCount = 0;
    fRingLines = 1;
    fMargin = 0;
    fDelay = 0;
    bool marking = false;
    if (status == kOk) {
        const CFilmRepairSettings& s = *fSettings;
        if (s.fDustMode != 0 && s.fDustLevel > 0.0f) {
            auto dust = CFilmRepairDust2::Create(this, s.fDustMode == 2);
            if (!dust) {
                status = kNoMemory;
            } else {
                fRingLines = std::max(fRingLines, dust->GetWindowLines());
                fDelay = std::max(fDelay, dust->GetDelayLines());
                marking = dust->IsMarkOnly();
                fRepairs[fRepairCount++] = std::move(dust);
            }
        }
        if (s.fSpikeFilter) {
            fRingLines += 2;
            fDelay += 1;
        }
    }
    fDelay += 10;
    fRingLines += fDelay + fMargin;
    if (status == kOk) {
        fForwardTable.reset(new (std::nothrow) std::uint16_t[kTableSize]);
        fBackTable.reset(new (std::nothrow) std::uint16_t[kTableSize]);
        if (!fForwardTable || !fBackTable) {
            status = kRingFull;
        } else {
            BuildGammaTable(fForwardTable.get(), fBits, 16, fGamma);
            BuildGammaTable(fBackTable.get(), 16, fBits, 1.0 / fGamma);
        }
    }
    fValuesPerLine = 3 * fWidth;
    if (status == kOk) {
        fRingPixels.reset(new (std::nothrow) std::uint16_t[std::size_t(fRingLines) * std::size_t(fValuesPerLine)]());
        fSpikeRow.reset(new (std::nothrow) std::uint16_t[std::size_t(fValuesPerLine)]);
        if (!fRingPixels || !fSpikeRow)
            status = kNoMemory;
        if (status == kOk && marking) {
            fMarkerLines = fRingLines - fDelay - fMargin;
            fMarkers = AllocateBytes(std::size_t(fMarkerLines) * std::size_t(fWidth));
            if (!fMarkers)
                fMarkerLines = 0;
        }
    }
    fPutCount = fGetCount = fProcessedCount = 0;
    fInputEnded = false;
    fActive = true;
    if (status != kOk)
        Reset();
    return status;
}

int CFilmRepair::PutFilmRepairLine(const std::uint16_t* line) {
    if (!fActive)
        return kNotActive;
    if (fPutCount - fGetCount >= fRingLines || fPutCount - fProcessedCount >= fRingLines - fDelay)
        return kRingFull;
    std::uint16_t* row = GetRingLine(fPutCount);
    const std::uint16_t* table = fForwardTable.get();
    for (int i = 0; i < fValuesPerLine; ++i)
        row[i] = table[line[i]];
    ++fPutCount;
    if (fRepairCount > 0 && fRepairs[0]->WantsLineNotification()) {
        const int lag = fRepairs[0]->GetNotifyLag();
        if (fPutCount > 2 * lag)
            fRepairs[0]->LinesArrived(fPutCount - lag - 1);
    }
    return kOk;
}

int CFilmRepair::GetFilmRepairLine(std::uint16_t* line) {
    if (!fActive)
        return kNotActive;
    if (fGetCount >= fPutCount)
        return fInputEnded ? kAllDelivered : kNothingWaiting;
    const bool smoothing = fSettings->fSpikeFilter && !fMarkers;
    const int lag = smoothing ? 2 : 0;
    if (fGetCount >= fProcessedCount - lag) {
        int status = kOk;
        if (fPutCount - fGetCount >= fRingLines - fDelay) {
            status = ProcessUpTo(fPutCount - fMargin - 1);
        } else if (fInputEnded && fProcessedCount < fPutCount) {
            const int target = std::min(fProcessedCount + fRingLines - fMargin, fPutCount - 1);
            const int before = fProcessedCount;
            status = ProcessUpTo(target);
            if (status == kOk && fProcessedCount == before)
                fProcessedCount = fPutCount;
        }
        // Without memory to process nothing can move: the caller must stop rather than
        // put more input for ever.
        if (status != kOk)
            return status;
        const int lag2 = smoothing && !fInputEnded ? 2 : 0;
        if (fGetCount >= fProcessedCount - lag2)
            return kNeedInput;
    }
    const std::uint16_t* back = fBackTable.get();
    if (smoothing && fGetCount > 0 && fGetCount < fPutCount - 2) {
        SpikeFilterLine(fGetCount, line);
        for (int i = 0; i < fValuesPerLine; ++i)
            line[i] = back[line[i]];
    } else {
        const std::uint16_t* row = GetRingLine(fGetCount);
        for (int i = 0; i < fValuesPerLine; ++i)
            line[i] = back[row[i]];
    }
    ++fGetCount;
    return kOk;
}

int CFilmRepair::PassLine(const std::uint16_t* line, bool inputEnded, std::uint16_t* out) {
    if (line != nullptr) {
        if (const int status = PutFilmRepairLine(line); status != kOk)
            return status;
    }
    if (inputEnded)
        fInputEnded = true;
    return GetFilmRepairLine(out);
}

int CFilmRepair::ProcessUpTo(int last) {
    // The work mask starts at the earliest line any object detects or repairs from.
    int base = fProcessedCount;
    for (int i = 0; i < fRepairCount; ++i) {
        CFilmRepairDamage& repair = *fRepairs[i];
        const int done = repair.GetDetectedLine();
        base = std::min(base, done > 0 ? done + 1 : 0);
        const int repaired = repair.GetRepairedLine();
        base = std::min(base, repaired > 0 ? repaired + 1 : 0);
    }
    const long long rows = std::max<long long>(1, (long long)fDelay + last + 1 - base);
    const std::size_t bytes = std::size_t(rows) * std::size_t(fWidth);
    if (bytes > fWorkMaskSize) {
        fWorkMask.reset();
        fWorkMaskSize = 0;
        fWorkMask = AllocateBytes(bytes);
        if (!fWorkMask)
            return kNoMemory;
        fWorkMaskSize = bytes;
    } else {
        std::memset(fWorkMask.get(), 0, bytes);
    }
    std::uint8_t* const work = fWorkMask.get();
    int line = last;
    for (int i = 0; i < fRepairCount; ++i) {
        CFilmRepairDamage& repair = *fRepairs[i];
        const int done = repair.GetDetectedLine();
        const int first = done > 0 ? done + 1 : 0;
        line = repair.Detect(work + std::size_t(first - base) * fWidth, line);
        if (fMarkers) {
            for (int n = first; n <= line; ++n) {
                const std::uint8_t* codes = work + std::size_t(n - base) * fWidth;
                std::uint8_t* marker = fMarkers.get() + std::size_t(n % fMarkerLines) * fWidth;
                for (int x = 0; x < fWidth; ++x) {
                    if (codes[x] != 0) {
                        if (i == 0 || marker[x] == 0)
                            marker[x] = codes[x];
                    } else if (i == 0) {
                        marker[x] = 0;
                    }
                }
            }
        }
        if (fMarkers && i == fRepairCount - 1)
            continue;
        const int repaired = repair.GetRepairedLine();
        const int start = repaired > 0 ? repaired + 1 : 0;
        if (repair.Repair(work + std::size_t(start - base) * fWidth, line) != kOk)
            return kNoMemory;
        line = repair.GetDoneLine();
    }
    if (fMarkers) {
        PaintMarkers(fPaintedLine, line);
        fPaintedLine = std::max(fPaintedLine, line + 1);
    }
    // Never move back: a window too short to finish anything leaves the count where it was.
    fProcessedCount = std::max(fProcessedCount, line + 1);
    return kOk;
}

void CFilmRepair::PaintMarkers(int first, int last) {
    const int flags = debugValue[kDebugFilmRepair].load();
    const bool complement = fFilmType == 1;
    for (int n = std::max(first, 0); n <= last; ++n) {
        const std::uint8_t* marker = fMarkers.get() + std::size_t(n % fMarkerLines) * fWidth;
        std::uint16_t* pixel = GetRingLine(n);
        for (int x = 0; x < fWidth; ++x, pixel += 3) {
            // Colours as red, green, blue bits.
            int rgb = -1;
            switch (marker[x]) {
            case 1:
                if (flags & kShowWeakHairs)
                    rgb = 4;
                break;
            case 2:
            case 3:
            case 4:
            case 5:
            case 6:
            case 7:
                rgb = 6; // yellow
                break;
            case 8:
                rgb = 2; // green
                break;
            case 9:
                rgb = (flags & kShowGrownSpotsRed) ? 4 : 2;
                break;
            case 10:
            case 11:
                rgb = 3; // cyan
                break;
            case 12:
                rgb = 1; // blue
                break;
            default:
                break;
            }
            if (rgb < 0)
                continue;
            if (complement)
                rgb ^= 7;
            pixel[0] = (rgb & 4) ? 65535 : 0;
            pixel[1] = (rgb & 2) ? 65535 : 0;
            pixel[2] = (rgb & 1) ? 65535 : 0;
        }
    }
}

void CFilmRepair::SpikeFilterLine(int n, std::uint16_t* out) {
    const std::uint16_t* above = GetRingLine(n - 1);
    const std::uint16_t* centre = GetRingLine(n);
    const std::uint16_t* below = GetRingLine(n + 1);
    std::uint16_t* v = fSpikeRow.get();
    for (int i = 0; i < fValuesPerLine; i += 3)
        SpikeRule(above + i, centre + i, below + i, v + i);
    const int last = fValuesPerLine - 3;
    std::copy(v, v + 3, out);
    for (int i = 3; i < last; i += 3)
        SpikeRule(v + i - 3, v + i, v + i + 3, out + i);
    if (last > 0)
        std::copy(v + last, v + last + 3, out + last);
}

int CFilmRepair::GetScratchMargin() {
    if (fMargin == 0 && fSettings && fSettings->fScratchMode != 0) {
        CFilmRepairScratch scratch(this, fSettings->fScratchMode == 2);
        fMargin = scratch.GetMargin();
    }
    return fMargin;
}

CFilmRepairDamage::CFilmRepairDamage(CFilmRepair* engine, bool markOnly)
    : fEngine(engine), fMarkOnly(markOnly), fWidth(engine->GetWidth()) {}

int CFilmRepairDamage::GetDoneLine() {
    fDoneLine = std::min(fDoneLine, fRepairedLine);
    return fDoneLine;
}

int CFilmRepairScratch::GetMargin() {
    const double resolution = fEngine->GetResolution();
    const double widthMm = fEngine->GetSettings()->fScratchWidthMm;
    return std::min(16, static_cast<int>(resolution / 350.0)) + static_cast<int>(widthMm * resolution / 25.4 + 1.0);
}
