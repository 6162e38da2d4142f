// CScannerSCSI: where the optic, CCD and drum motors stand for a scan: the focus table and its
// built-in defaults, the lens model fitted through four calibration entries, the focus set-up
// of a frame, the sharpness measure and the autofocus sweep before a scan.
#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/TraceLog.h"
#include "devices/HWInterface.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "scanner/CatalogueFormat.h"
#include "scanner/ScannerSCSI.h"
#include "settings/DebugManager.h"
#include "settings/ImageDescription.h"
#include "settings/Progress.h"

namespace {

struct SFocusRow {
    std::uint32_t mask;
    int frameClass;
    int entry;
    std::uint32_t resolution;
    std::int32_t ccd;
    std::int32_t optic;
    std::int32_t value;
};

// The built-in focus rows, visited in this order.
constexpr SFocusRow kFocusRows[] = {
    {0x0002, 0, 0, 4800, 242250, 1009850, 43000},   {0x0002, 0, 1, 2400, 460600, 869750, 25800},
    {0x0002, 0, 2, 1600, 439650, 729500, 25800},    {0x0002, 0, 3, 0, 242250, 1009850, 480000},
    {0x0002, 0, 4, 687, 13950, 167800, 18000},      {0x0002, 0, 5, 1600, 439650, 729500, 25800},
    {0x0002, 0, 6, 1200, 359350, 589000, 25800},    {0x0002, 0, 7, 0, 359350, 589000, 120000},
    {0x0002, 0, 15, 0, 0, 0, 3000},                 {0x0002, 0, 16, 0, 460600, 869750, 240000},
    {0x0002, 0, 18, 0, 13950, 167800, 68700},       {0x000C, 0, 1, 3200, 461200, 875800, 25800},
    {0x000C, 0, 2, 1800, 399600, 655700, 25800},    {0x000C, 0, 3, 0, 299500, 1000000, 576000},
    {0x000C, 0, 4, 960, 60000, 218000, 18000},      {0x000C, 0, 5, 1800, 399600, 655700, 25800},
    {0x000C, 0, 6, 1440, 316000, 530000, 25800},    {0x000C, 0, 7, 0, 316000, 530000, 144000},
    {0x000C, 0, 8, 5760, 299500, 1000000, 43000},   {0x000C, 0, 15, 0, 0, 0, 4000},
    {0x000C, 0, 16, 0, 466000, 834000, 280000},     {0x000C, 0, 18, 0, 60000, 218000, 96000},
    {0x7A10, 0, 1, 1, 0, 0, 15500},                 {0x7A10, 0, 3, 0, 289000, 980000, 576000},
    {0x7A10, 4, 4, 1, 0, 0, -7000},                 {0x7A10, 0, 7, 0, 309000, 514000, 144000},
    {0x7A10, 0, 15, 0, 0, 0, 4000},                 {0x7A10, 0, 16, 0, 458000, 816000, 280000},
    {0x7A10, 0, 18, 0, 51000, 203000, 96000},       {0x0020, 1, 0, 1, 0, 0, 14000},
    {0x0020, 0, 1, 1, 0, 0, 23000},                 {0x0400, 1, 0, 1, 0, 0, 20500},
    {0x0400, 0, 1, 1, 0, 0, 48500},                 {0x0420, 0, 15, 1, 0, 0, 4000},
    {0x01C0, 0, 3, 0, 131500, 713624, 576000},      {0x01C0, 0, 7, 0, 236400, 375200, 180000},
    {0x01C0, 5, 9, 0, 847800, 1146300, 320000},     {0x01C0, 5, 14, 0, 30000, 37700, 65000},
    {0x01C0, 0, 15, 0, 0, 0, 4000},                 {0x01C0, 0, 16, 0, 302000, 552500, 280000},
    {0x01C0, 5, 17, 0, 795700, 939100, 180000},     {0x01C0, 0, 18, 0, 154200, 252600, 144000},
    {0x01C0, 5, 19, 0, 415500, 454700, 92800},      {0x00C0, 0, 1, 3200, 294800, 588800, 67000},
    {0x00C0, 0, 2, 1800, 236400, 375200, 67000},    {0x00C0, 0, 6, 1440, 154200, 252600, 67000},
    {0x00C0, 0, 8, 5760, 131500, 713624, 85000},    {0x00C0, 5, 10, 3251, 847800, 1146300, 16500},
    {0x00C0, 5, 11, 1858, 795700, 939100, 16500},   {0x00C0, 5, 12, 928, 415500, 454700, 16500},
    {0x00C0, 5, 13, 650, 30000, 37700, 16500},      {0x0100, 0, 1, 1, 0, 0, 16000},
    {0x0100, 5, 10, 1, 0, 0, 0},
};

constexpr std::array<int, 4> kClassEntries = {3, 16, 7, 18};
constexpr std::array<int, 4> kStripEntries = {9, 17, 19, 14};

const std::array<int, 4>& CalibrationEntries(int frameClass) {
    return frameClass == 5 ? kStripEntries : kClassEntries;
}

bool IsDrumStartEntry(int entry) {
    return entry == 0 || entry == 1 || entry == 4 || entry == 10;
}

bool FitsPosition(double value) {
    return std::isfinite(value) && value >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
           value <= static_cast<double>(std::numeric_limits<std::int32_t>::max());
}

} // namespace

// ---------------------------------------------------------------------------------------
// The focus table

std::int32_t CScannerSCSI::DefaultEntryResolution(int entry) const {
    if (fModel == 6 || fModel == 11)
        return 3200;
    const std::uint32_t mask = GetModelMask();
    for (const SFocusRow& row : kFocusRows)
        if ((row.mask & mask) != 0 && row.entry == entry)
            return row.value / 100;
    return 0;
}

std::int32_t CScannerSCSI::NominalCCDCentre() const {
    const std::uint32_t mask = GetModelMask();
    for (const SFocusRow& row : kFocusRows)
        if ((row.mask & mask) != 0 && row.entry == 15)
            return row.value;
    return 4000;
}

void CScannerSCSI::LoadDefaultFocusTable(int frameClass) {
    const std::uint32_t mask = GetModelMask();
    const int k = fOpticsKind != 0 ? frameClass : 0;
    for (const SFocusRow& row : kFocusRows) {
        if ((row.mask & mask) == 0 || row.frameClass != frameClass || row.resolution == 0)
            continue;
        auto& entry = fFocusTable[static_cast<std::size_t>(row.entry)];
        std::int32_t ccd = 0, optic = 0;
        if (GetFocusPositions(k, static_cast<float>(row.resolution), ccd, optic)) {
            entry[0] = ccd;
            entry[1] = optic;
        }
        entry[2] = row.value;
        if (row.resolution == 3200)
            fFocus3200 = true;
    }
}

bool CScannerSCSI::CheckFocusDefaults() {
    const std::uint32_t mask = GetModelMask();
    for (const SFocusRow& row : kFocusRows) {
        if ((row.mask & mask) == 0)
            continue;
        const auto stored = static_cast<std::uint32_t>(fFocusTable[static_cast<std::size_t>(row.entry)][2]);
        const auto wanted = static_cast<std::uint32_t>(row.value);
        const std::uint32_t difference = stored > wanted ? stored - wanted : wanted - stored;
        if (row.resolution == 0) {
            if (10u * difference > wanted)
                return false;
        } else if (GetGeneration() != 2 && IsDrumStartEntry(row.entry) && (stored == 0 || stored > 100000u)) {
            // A row with a resolution checks only the drum starts, and not on generation 2,
            // whose stored set carries no drum starts of its own.
            return false;
        }
    }
    return true;
}

void CScannerSCSI::ApplyFocusDefaults(bool all) {
    const std::uint32_t mask = GetModelMask();
    std::array<bool, kStoredTriples> marked{};
    for (const SFocusRow& row : kFocusRows) {
        if ((row.mask & mask) == 0)
            continue;
        auto& entry = fFocusTable[static_cast<std::size_t>(row.entry)];
        const auto copyRow = [&] {
            entry = {row.ccd, row.optic, row.value};
            if (row.resolution == 3200)
                fFocus3200 = true;
        };
        if (all) {
            copyRow();
            continue;
        }
        const auto stored = static_cast<std::uint32_t>(entry[2]);
        const auto wanted = static_cast<std::uint32_t>(row.value);
        const std::uint32_t difference = stored > wanted ? stored - wanted : wanted - stored;
        if (row.resolution != 0 || 10u * difference <= wanted) {
            if (IsDrumStartEntry(row.entry) && (stored == 0 || stored > 100000u))
                entry[2] = row.value;
            continue;
        }
        if ((mask & 0x00CF) != 0 && row.entry >= 16 && row.entry <= 19) {
            entry[2] = row.value;
            marked[static_cast<std::size_t>(row.entry)] = true;
            continue;
        }
        copyRow();
    }
    for (int e = 16; e < 20; ++e) {
        if (!marked[static_cast<std::size_t>(e)])
            continue;
        const bool strip = e == 17 || e == 19;
        const int low = strip ? 14 : 7;
        const int high = strip ? 9 : 3;
        const auto x = static_cast<float>(static_cast<std::uint32_t>(fFocusTable[static_cast<std::size_t>(e)][2]) / 100u);
        fFocusTable[static_cast<std::size_t>(e)][0] = InterpolateCCDPosition(x, low, high);
        fFocusTable[static_cast<std::size_t>(e)][1] = InterpolateOpticPosition(x, low, high);
    }
    // The tenth character of the fourth identity text; in a shorter text it lies beyond the
    // text's end, among the flags the stored parameter block keeps there.
    std::string& text = fIdentityTexts[3];
    if (text.size() >= 10)
        text[9] = '1';
    else if (fParameterBlock.size() > 3 * kIdentityTextSize + 9)
        fParameterBlock[3 * kIdentityTextSize + 9] = '1';
}

// ---------------------------------------------------------------------------------------
// The lens model

bool CScannerSCSI::FitLensModel(int frameClass, LensModel& model) const {
    const std::array<int, 4>& e = CalibrationEntries(frameClass);
    const auto optic = [this](int i) {
        return static_cast<float>(static_cast<std::uint32_t>(fFocusTable[static_cast<std::size_t>(i)][1]));
    };
    const auto ccd = [this](int i) {
        return static_cast<float>(static_cast<std::uint32_t>(fFocusTable[static_cast<std::size_t>(i)][0]));
    };
    const auto refuse = [frameClass](const char* why) {
        TraceLog(kTraceAll, "Lens model of frame class %i refused: %s", frameClass, why);
        return false;
    };
    const float h = optic(e[1]), l = optic(e[0]), mm = ccd(e[1]), o = ccd(e[0]);
    if (mm - o == 0.0f)
        return refuse("zero denominator");
    const float r = (h - l) / (mm - o);
    const float u = (h * h - l * l) / (mm - o);
    const float w = (mm * h - o * l) / (mm - o);
    const float c = optic(e[2]), ee = ccd(e[2]);
    const float F = h - c - (mm - ee) * r;
    if (F == 0.0f)
        return refuse("zero denominator");
    const float D = (h * h - c * c - (mm - ee) * u) / F;
    const float G = u - r * D;
    const float Cc = (mm * h - c * ee - (mm - ee) * w) / F;
    const float B = w - r * Cc;
    const float H = optic(e[3]), I = ccd(e[3]);
    if (mm - I == 0.0f)
        return refuse("zero denominator");
    const float J = (h - H) / (mm - I);
    const float denominator = (h * h - H * H) / (mm - I) - D * J - G;
    if (denominator == 0.0f)
        return refuse("zero denominator");
    const float K0 = ((mm * h - I * H) / (mm - I) - Cc * J - B) / denominator;
    if (K0 == 0.0f)
        return refuse("zero denominator");
    const float K = Cc / K0;
    const float L = G * K0 - B;
    const float root = mm * (G - B / K0) + (h * (D - K) - h * h) + mm * h / K0 + L * L + G * D * K0 - Cc * G - D * B +
                       Cc * B / K0;
    if (!(root > 0.0f))
        return refuse("negative root");
    const float M = std::sqrt(root);
    const float M1 = 1.0f / M;
    LensModel fitted;
    fitted.OpticScale = 1.0f / M;
    fitted.CCDScale = M1 / K0;
    fitted.ObjectConstant = 1.0f - L * M1;
    fitted.TrackConstant = 2.0f - M1 * (D + 2.0f * L - K);
    if (!std::isfinite(fitted.OpticScale) || !std::isfinite(fitted.CCDScale) || !std::isfinite(fitted.ObjectConstant) ||
        !std::isfinite(fitted.TrackConstant) || fitted.CCDScale == 0.0f || fitted.OpticScale == 0.0f)
        return refuse("constant not finite");
    model = fitted;
    return true;
}

CScannerSCSI::LensModel CScannerSCSI::FitLensModel(int frameClass) const {
    LensModel model;
    FitLensModel(frameClass, model);
    return model;
}

bool CScannerSCSI::GetFocusPositions(int frameClass, float x, std::int32_t& ccd, std::int32_t& optic) const {
    LensModel model;
    if (!FitLensModel(frameClass, model))
        return false;
    const float m = GetPixelPitch() * x / 2.54f;
    const float ccdValue = (model.TrackConstant - 1.0f / m - m - 2.0f) / model.CCDScale;
    const float opticValue = (model.ObjectConstant - 1.0f / m - 1.0f) / model.OpticScale;
    if (!FitsPosition(ccdValue) || !FitsPosition(opticValue)) {
        TraceLog(kTraceAll, "Focus positions at %.1f dpi refused: not finite positions", static_cast<double>(x));
        return false;
    }
    ccd = static_cast<std::int32_t>(ccdValue);
    optic = static_cast<std::int32_t>(opticValue);
    return true;
}

std::int32_t CScannerSCSI::GetCCDFocusPosition(int frameClass, float x) const {
    std::int32_t ccd = 0, optic = 0;
    return GetFocusPositions(frameClass, x, ccd, optic) ? ccd : 0;
}

std::int32_t CScannerSCSI::GetOpticFocusPosition(int frameClass, float x) const {
    std::int32_t ccd = 0, optic = 0;
    return GetFocusPositions(frameClass, x, ccd, optic) ? optic : 0;
}

namespace {

// The lens model between two stored focus rows: the weights of the two rows at x (clamped to
// the rows' range), the model's constant K and the magnifications at x and at both rows.
// False when the rows give no model (equal or missing resolutions, x not positive).
struct LensSpan {
    float wl, wh, K, m, ml, mh;
};

bool MakeLensSpan(const std::array<std::int32_t, 3>& lo, const std::array<std::int32_t, 3>& hi, float p, float x,
                  LensSpan& span) {
    const float rl = static_cast<float>(static_cast<std::uint32_t>(lo[2])) / 100.0f;
    const float rh = static_cast<float>(static_cast<std::uint32_t>(hi[2])) / 100.0f;
    if (rh == rl || x <= 0.0f || rl <= 0.0f || rh <= 0.0f)
        return false;
    span.wh = (x - rl) / (rh - rl);
    span.wl = (rh - x) / (rh - rl);
    if (span.wh < 0.0f) {
        span.wh = 0.0f;
        span.wl = 1.0f;
    } else if (span.wl < 0.0f) {
        span.wl = 0.0f;
        span.wh = 1.0f;
    }
    const auto u = [](std::int32_t v) { return static_cast<float>(static_cast<std::uint32_t>(v)); };
    span.K = ((u(lo[0]) + u(hi[1]) - u(hi[0]) - u(lo[1])) * 2.54f / ((rh - rl) * p) +
              rl * rh * (u(hi[1]) - u(lo[1])) * p / ((rh - rl) * 2.54f)) /
             2.0f;
    span.m = p * x / 2.54f;
    span.ml = p * rl / 2.54f;
    span.mh = p * rh / 2.54f;
    return true;
}

float AsUnsigned(std::int32_t v) { return static_cast<float>(static_cast<std::uint32_t>(v)); }

} // namespace

std::int32_t CScannerSCSI::InterpolateCCDPosition(float x, int low, int high) const {
    const auto& lo = fFocusTable[static_cast<std::size_t>(low)];
    const auto& hi = fFocusTable[static_cast<std::size_t>(high)];
    LensSpan s;
    if (!MakeLensSpan(lo, hi, GetPixelPitch(), x, s))
        return lo[0];
    const double weighted = static_cast<double>(s.wl) * AsUnsigned(lo[0]) + static_cast<double>(s.wh) * AsUnsigned(hi[0]);
    const float correction = s.K * (s.m - s.wh * s.mh - s.wl * s.ml + 1.0f / s.m - s.wh / s.mh - s.wl / s.ml);
    const double value = weighted - correction;
    return FitsPosition(value) ? static_cast<std::int32_t>(value) : lo[0];
}

std::int32_t CScannerSCSI::InterpolateOpticPosition(float x, int low, int high) const {
    const auto& lo = fFocusTable[static_cast<std::size_t>(low)];
    const auto& hi = fFocusTable[static_cast<std::size_t>(high)];
    LensSpan s;
    if (!MakeLensSpan(lo, hi, GetPixelPitch(), x, s))
        return lo[1];
    const double weighted = static_cast<double>(s.wl) * AsUnsigned(lo[1]) + static_cast<double>(s.wh) * AsUnsigned(hi[1]);
    const float correction = s.K * (1.0f / s.m - s.wh / s.mh - s.wl / s.ml);
    const double value = weighted - correction;
    return FitsPosition(value) ? static_cast<std::int32_t>(value) : lo[1];
}

// ---------------------------------------------------------------------------------------
// The frame set-up

std::int32_t& CScannerSCSI::GetDrumStartEntry(int frameClass) {
    int entry = 1;
    if (fOpticsKind == 0 && frameClass == 4)
        entry = 4;
    else if (fOpticsKind == 2 && frameClass == 5)
        entry = 10;
    else if (fOpticsKind == 1 && frameClass == 1)
        entry = 0;
    return fFocusTable[static_cast<std::size_t>(entry)][2];
}

double CScannerSCSI::GetDrumGearing() const {
    if (fModel == 13)
        return 0.67;
    if (!IsDebugKeySet("DrumGearing"))
        return 1.0;
    const double value = GetDebugKeyDouble("DrumGearing");
    if (value > 0.4 && value < 2.0)
        return value;
    if (value < 0.1)
        return 1.2939;
    return 1.0;
}

void CScannerSCSI::ApplyDrumGearing() {
    const double a = fOpticsKind == 2 && fFrameClass == 5 ? 42000.0 : 30000.0;
    fDrumStart = static_cast<std::int32_t>(fDrumStart + a / GetDrumGearing());
}

std::int16_t CScannerSCSI::SetFocusForFrame(std::int32_t frame, std::int32_t variant, bool gearingOnly) {
    if (frame == -1) {
        frame = fImageDescription != nullptr ? static_cast<std::int32_t>(fImageDescription->m_frame) : 0;
        variant = fImageDescription != nullptr ? fImageDescription->m_framePosition : 255;
    }
    if (variant < 0)
        variant = 255;
    const CFrame* found = FindScanFrame(frame, variant);
    fOwnTypeFrame = IsOwnTypeFrame(found);
    fFrameClass = found != nullptr ? found->fFrameClass : 0;
    fDrumStart = GetDrumStartEntry(fFrameClass);
    if (gearingOnly)
        ApplyDrumGearing();
    else
        fDrumStart += fDrumOffset;
    fResolution = BaseResolution(frame, variant);
    const int k = fOpticsKind == 0 ? 0 : fFrameClass;
    std::int32_t ccd = fCCDPosition, optic = fOpticPosition;
    if (!GetFocusPositions(k, fResolution, ccd, optic))
        return 0; // the set-up keeps its previous positions
    fCCDPosition = ccd;
    fOpticPosition = optic;
    if (gearingOnly)
        return 0;
    if (found != nullptr && (found->fModel == 28 || found->fModel == 31 || found->fModel == 44 || found->fModel == 61)) {
        fCCDPosition -= 12000;
        fOpticPosition -= 12000;
    }
    ApplyDescreenCorrection();
    fCCDPosition += fFocusOffset;
    fOpticPosition += fFocusOffset;
    bool lower = false;
    if (!IsDebugKeySet("Focus")) {
        CFrameManager* frames = GetFrameManager();
        const std::int32_t id = frames != nullptr ? frames->ResolveFrameID(frame, static_cast<std::uint8_t>(variant)) : 0;
        lower = id == 0 || id == 9 || id == 10;
    } else {
        lower = fFrameClass == 0 && fResolution > 5500.0f;
    }
    if (lower && (serviceAccessBits.load() & 0x2) == 0) {
        fCCDPosition -= 1000;
        fOpticPosition -= 1000;
    }
    return 0;
}

void CScannerSCSI::ApplyDescreenCorrection() {
    const int d = fImageDescription != nullptr ? static_cast<std::uint8_t>(fImageDescription->m_descreen) : 0;
    if (d == 0)
        return;
    const double m = GetPixelPitch() * fResolution / 2.54;
    const double b = std::sqrt(1.0 + m * m * m * m);
    const double ccd = fCCDPosition + (1.0 + m * m) / b * d * 500.0;
    const double optic = fOpticPosition + m * m / b * d * 500.0;
    if (FitsPosition(ccd) && FitsPosition(optic)) {
        fCCDPosition = static_cast<std::int32_t>(ccd);
        fOpticPosition = static_cast<std::int32_t>(optic);
    }
}

// ---------------------------------------------------------------------------------------
// Sharpness and autofocus

std::int32_t CScannerSCSI::MeasureSharpness(const std::uint16_t* line, std::uint32_t start, std::uint32_t count,
                                            const std::int32_t* ranges, std::array<std::int32_t, 4>* result) const {
    if (count == 0) {
        const double perMm = fOpticsKind == 2 && fFrameClass == 5 ? 190.0 : 55.0;
        const auto n = static_cast<std::int64_t>(DefaultEntryResolution(fFocusEntry) * perMm / 25.4);
        const std::int64_t width = std::min<std::int64_t>(n, fLineLength) - 200;
        if (width <= 1)
            return 0;
        count = static_cast<std::uint32_t>(width);
        start = (fLineLength - count) / 2;
    }
    std::array<std::int32_t, 3> low{16384, 16384, 16384};
    std::array<std::int32_t, 3> high{};
    if (ranges != nullptr) {
        low = {ranges[0], ranges[1], ranges[2]};
        high = {ranges[3], ranges[4], ranges[5]};
    }
    std::array<double, 3> sums{};
    for (std::uint32_t i = start; i + 1 < start + count; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            const std::int32_t a = line[3 * static_cast<std::size_t>(i) + c];
            const std::int32_t b = line[3 * static_cast<std::size_t>(i + 1) + c];
            const std::int32_t d = (a - b) / 64;
            sums[c] += static_cast<double>(d) * d;
            if (ranges == nullptr) {
                low[c] = std::min(low[c], a);
                high[c] = std::max(high[c], a);
            }
        }
    }
    const float w = static_cast<float>(count) / (fResolution * 16777216.0f);
    std::array<std::int32_t, 3> s{};
    for (std::size_t c = 0; c < 3; ++c) {
        const double range = static_cast<double>(high[c] - low[c]);
        const double value = range > 0.0 && w > 0.0f ? sums[c] / (static_cast<double>(w) * range * range) : 0.0;
        s[c] = FitsPosition(value) ? static_cast<std::int32_t>(value) : 0;
    }
    const auto combined = static_cast<std::int32_t>(
        static_cast<std::int32_t>(static_cast<std::int32_t>(s[0] * 0.299) + s[1] * 0.587) + s[2] * 0.114);
    if (result != nullptr)
        *result = {s[0], s[1], s[2], combined};
    return combined;
}

std::int32_t CScannerSCSI::GetAutofocusSweepWidth() const {
    if (fResolution >= 800.0f)
        return 20000;
    const auto ccd = static_cast<std::uint32_t>(fCCDPosition - 5000);
    const auto optic = static_cast<std::uint32_t>(fOpticPosition - 5000);
    return static_cast<std::int32_t>(2 * std::min<std::uint32_t>(20000u, std::min(ccd, optic)));
}

std::int32_t CScannerSCSI::GetFocusRange() const {
    if (fCCDPosition <= 0 || fOpticPosition <= 0)
        return 20000;
    return 2 * (std::min(fCCDPosition, fOpticPosition) - 5000);
}

std::int16_t CScannerSCSI::RunAutoFocus(std::int32_t& correction) {
    correction = -1;
    if (GetGeneration() != 2 || fModel == 11 || fInputWidth < 81 || fInterface == nullptr)
        return 0;
    if (fProgress != nullptr)
        fProgress->SetText(GetCatalogueMessage(kSectionScannerProgress, 12).c_str());
    std::ofstream data;
    if (IsDebugKeySet("SaveAutofocusData")) {
        CFileSpec spec = fDataFolder;
        spec.AppendToName("AutoFocusData");
        data.open(spec.GetFullPath(), std::ios::app);
    }
    const double factor = fAutoPosition <= 0.01 ? 0.5 : fAutoPosition;
    double o = std::trunc(fFirstLine + std::max(fInputLines, 0) * factor);
    if (fLineScaling && fLineScale != 0.0)
        o /= fLineScale;
    fMotorConvPage.ReadCopy(fInterface, 1);
    const bool strip = fOpticsKind == 2 && fFrameClass == 5;
    const std::uint16_t t = fMotorConvPage.GetWord(strip ? 6 : 0);
    const std::uint16_t q = fMotorConvPage.GetWord(strip ? 7 : 1);
    const int k = t != 0 ? q / t : 0;
    const int step = std::max<int>(fLineStep, 1);
    const double drumTarget = o * (25.4 * step / fResolution) * (k / fDrumScale) + fDrumStart;
    const std::int32_t drum = FitsPosition(drumTarget) ? static_cast<std::int32_t>(drumTarget) : fDrumStart;

    const std::int32_t width = GetAutofocusSweepWidth();
    const std::uint32_t lines = static_cast<std::uint32_t>(width / 50);
    fMainboardPage.ReadCopy(fInterface, 1);
    const std::uint32_t integration = fMainboardPage.GetIntegrationTime();
    const std::uint32_t exposure = std::max<std::uint32_t>(integration, 2600);
    SScanWindow w;
    w.firstPixel = fFirstColumn;
    w.width = fInputWidth;
    w.lines = lines;
    w.lineStep = static_cast<std::int16_t>(step);
    w.drumPosition = drum;
    w.opticPosition = fOpticPosition + width / 2;
    w.sensorPosition = fCCDPosition + width / 2;
    w.resolution = 2167.4666f;
    w.ownType = fOwnTypeFrame;
    w.strip = strip;
    w.kind = 2;
    w.light = static_cast<std::int32_t>(exposure);
    // The sweep's window is neither drum-scaled nor line-scaled: its lines are CCD steps.
    const double drumScale = fDrumScale;
    const bool lineScaling = fLineScaling;
    fDrumScale = 1.0;
    fLineScaling = false;
    SetWindow(w);
    fDrumScale = drumScale;
    fLineScaling = lineScaling;
    StartScanCommand(6, 8);

    // Each line begins with the reference pixels.
    const std::uint32_t leadIn = GetLeadInPixels();
    std::vector<std::uint16_t> line(3 * static_cast<std::size_t>(fInputWidth + leadIn));
    std::int32_t best = -1;
    std::int32_t bestLine = 0;
    std::int16_t result = 0;
    char text[200];
    for (std::uint32_t n = 0; n < lines; ++n) {
        const std::int16_t status = ReadScanData(line.data(), 3 * (fInputWidth + leadIn), false, 0, 1, 1);
        if (status != 0 || IsScanAborted() || CancelRequested()) {
            result = 1;
            break;
        }
        const std::int32_t s = MeasureSharpness(line.data(), leadIn, fInputWidth, nullptr, nullptr);
        if (data) {
            std::snprintf(text, sizeof text, "%li\n", static_cast<long>(s));
            data << text;
        }
        if (s > best) {
            best = s;
            bestLine = static_cast<std::int32_t>(n);
        }
    }
    SendSimple(0xDB, 0, 0, nullptr);
    if (result == 0 && bestLine >= 2 && bestLine < static_cast<std::int32_t>(lines) - 2)
        correction = static_cast<std::int32_t>(lines / 2) * 50 - bestLine * 50;
    // The preview window's focus indicator shows what the last finished sweep found.
    if (result == 0)
        fLastFocus = correction;
    if (data) {
        std::snprintf(text, sizeof text, "Best index %li, best focus %li, drumPos %li - corr %li, take %i, autoPos %.4f\n",
                      static_cast<long>(bestLine), static_cast<long>(best), static_cast<long>(drum),
                      static_cast<long>(correction), step, factor);
        data << text;
    }
    if (exposure != integration)
        SetScanWindow(static_cast<std::int32_t>(integration), fFirstColumn, fFirstLine, fInputWidth,
                      static_cast<std::uint32_t>(std::max(fInputLines, 0)), static_cast<std::int16_t>(step),
                      HasExtendedCommands() ? 2 : 0, 0);
    WaitWhileBusy();
    return result;
}

bool CScannerSCSI::IsFocusSetupCurrent() {
    int c = 0;
    if (HasCapability(kCapabilityFeeder) && fStatusPage.GetFeederKind() == 2) {
        c = 3;
    } else if (HasCapability(kCapabilityHolderSensing)) {
        fStatusPage.ReadCopy(fInterface, 1);
        c = fStatusPage.IsSlipSet() ? 2 : 0;
    }
    const SScannerModelRow& row = GetScannerModelRow(fModel);
    if (c == fFrameClass && !fOwnTypeFrame && fResolution > row.minResolution[c] - 0.4f &&
        fResolution < row.maxResolution[c] + 0.4f && fResolution < 6300.4f)
        return true;
    std::int32_t frame = fImageDescription != nullptr ? static_cast<std::int32_t>(fImageDescription->m_frame) : 1;
    const CFrame* current = FindScanFrame(frame, 255);
    if (current == nullptr || current->fFrameClass != c)
        frame = c == 3 ? 44 : (c == 2 ? 31 : 1);
    if (frame == 32)
        frame = 0;
    else if (frame == 47)
        frame = 48;
    if (BaseResolution(frame, 255) > 6300.0f)
        frame = 0;
    const std::uint8_t resizeLevel = fImageDescription != nullptr ? fImageDescription->m_resizeLevel : 1;
    if (fImageDescription != nullptr)
        fImageDescription->m_resizeLevel = 1;
    SetFocusForFrame(frame, 255, false);
    if (fImageDescription != nullptr)
        fImageDescription->m_resizeLevel = resizeLevel;
    return false;
}

// ---------------------------------------------------------------------------------------
// The drum start

std::int16_t CScannerSCSI::SearchDrumStart(std::int32_t& offset, bool repeat) {
    // A repeated search after frame finding keeps the calibration that the frame finding made.
    SQuickCalibration calibration;
    if (repeat && HasFilmDetector()) {
        calibration.lineStep = std::max<std::int16_t>(fLineStep, 1);
        calibration.exposure = fCalibrationRecord.integrationTime;
        calibration.shutter = fShutterValue;
        calibration.darkReference = fDarkReferenceLevel;
        for (std::size_t c = 0; c < 3; ++c)
            calibration.whiteMeans[c] = static_cast<std::int32_t>(fWhiteMeans[c]);
    } else {
        calibration = QuickCalibrateForCheck();
        if (calibration.result != 0)
            return calibration.result;
    }
    fHolderCodeLevel = HolderCodeLevel(calibration);
    const int step = std::max<int>(calibration.lineStep, 1);
    fLineStep = static_cast<std::int16_t>(step);
    const std::uint32_t width = fLineLength / static_cast<std::uint32_t>(step);
    try {
        SetScanWindow(static_cast<std::int32_t>(calibration.exposure), 0, 0, width, 1, static_cast<std::int16_t>(step), 0, 0);
    } catch (const std::runtime_error&) {
        return 1;
    }
    WaitUntilReady(false);
    SetShutter(calibration.shutter, 0);
    SetScanMode(kModeFrameID, 0, true);
    const std::int32_t base = GetDrumPosition();
    const std::uint32_t pixels = width + 24 / static_cast<std::uint32_t>(step);
    std::vector<std::uint16_t> line(3 * static_cast<std::size_t>(pixels));
    bool edgeSeen = false;
    for (std::int32_t off = 0; off <= 10000;) {
        ReadScanData(line.data(), 3 * pixels, false, 0, 1, 1);
        if (HasCapability(kCapabilityScanButton) && fStatusPage.GetFeederKind() == 0 && IsScanButtonPressed()) {
            SetScanAbort();
            return 1;
        }
        if (CancelRequested() || IsScanAborted())
            return 1;
        const SHolderLineAnswer answer = ReadHolderCodeLine(line.data(), pixels, fResolution, static_cast<float>(fLineScale));
        if (answer.edge) {
            offset = off;
            edgeSeen = true;
            off += 200;
        } else if (answer.stop || edgeSeen || off > 5000) {
            break;
        } else {
            off += 2500;
        }
        if (off > 10000)
            break;
        MoveMotor(1, base + off, 3, 0);
        WaitWhileBusy();
    }
    return 0;
}

std::int16_t CScannerSCSI::FindDrumStartOffset() {
    fDrumOffset = 0;
    // The quick calibration of the search sets its own line and window; the scan's come back.
    const std::int16_t lineStep = fLineStep;
    const std::uint32_t width = fInputWidth;
    const std::uint32_t firstColumn = fFirstColumn;
    const std::uint32_t windowStart = fWindowStart;
    const std::uint32_t scanPixels = fScanPixels;
    const std::uint32_t calibrationPixels = fCalibrationPixels;
    auto restore = [&] {
        fLineStep = lineStep;
        fInputWidth = width;
        fFirstColumn = firstColumn;
        fWindowStart = windowStart;
        fScanPixels = scanPixels;
        fCalibrationPixels = calibrationPixels;
    };
    const bool wasCurrent = IsFocusSetupCurrent();
    std::int32_t offset = 0;
    const std::int16_t result = SearchDrumStart(offset, true);
    restore();
    if (result != 0)
        return result;
    if (!wasCurrent) {
        SetFocusForFrame(-1, -1, false);
        PositionForScan(0);
    }
    if (offset >= 1 && offset <= 9999)
        fDrumOffset = offset - 2835;
    if (IsDebugKeySet("ShowDrumStartOffset") && fProgress != nullptr) {
        char text[40];
        std::snprintf(text, sizeof text, "Drum offset: %li", static_cast<long>(fDrumOffset));
        fProgress->SetText(text);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Focus calibration and evaluation

void CScannerSCSI::BeginFocusCalibration() {
    fFocusCalibrationPrepared = false;
    fScanRunning = true;
    // A scan stopped before the calibration leaves no home move for the next scan's start.
    fMarkedForHome = false;
    fShutterValue = 0;
    SetShutter(0, 0);
    fPointShutter = {0, 0, 0, 0};
}

std::int16_t CScannerSCSI::EvaluateFocusPoint(int position, CProgress* progress, std::int32_t& resolution,
                                              int frameClass, std::array<std::int32_t, 5>& means) {
    if (position < 0 || position > 3)
        return 1;
    const int entry = CalibrationEntries(frameClass)[static_cast<std::size_t>(position)];
    fFocusEntry = entry;
    const auto value = static_cast<std::uint32_t>(fFocusTable[static_cast<std::size_t>(entry)][2]);
    resolution = static_cast<std::int32_t>(value / 100.0 + 0.5);
    fShutterValue = fPointShutter[static_cast<std::size_t>(position)];
    return EvaluateFocus(progress, static_cast<float>(value / 100.0), frameClass, means);
}

std::int16_t CScannerSCSI::EvaluateFocus(CProgress* progress, float x, int frameClass,
                                         std::array<std::int32_t, 5>& means) {
    means.fill(0);
    if (fConnected)
        RefreshIdentity();
    if (!fConnected)
        Reconnect();
    if (!fConnected)
        return 3;
    ResetScanAbort();
    fProgress = progress;
    fPreview = false;
    auto finish = [&](std::int16_t result) {
        EndScan();
        ReportSenseCodes();
        fProgress = nullptr;
        return result;
    };
    if (GetGeneration() == 2)
        CalibrateBlackOffset(false);
    ResetScanState();
    fLineStep = 1;
    fFrameClass = frameClass;
    fDrumStart = GetDrumStartEntry(frameClass) + fDrumOffset;

    // The width: 4.5 cm of film at x, within the sensor around its centre, a multiple of 4.
    std::int64_t centre = fFocusTable[15][2];
    if (fModel == 6 && (centre < 3900 || centre > 4100))
        centre = 4000;
    std::int64_t n = std::llround(x * 4.5 / 2.54);
    n = std::min({n, 2 * centre - 100, 2 * static_cast<std::int64_t>(fLineLength) - 2 * centre - 100});
    n -= n % 4;
    if (n < 4 || x <= 0.0f)
        return finish(1);
    const std::int64_t start = centre - (n / 4) * 2;
    fResolution = x;
    std::int32_t ccd = 0, optic = 0;
    if (!GetFocusPositions(fOpticsKind == 0 ? 0 : frameClass, x, ccd, optic))
        return finish(1);
    fCCDPosition = ccd;
    fOpticPosition = optic;
    ApplyDescreenCorrection();
    if (progress != nullptr) {
        progress->SetText(GetCatalogueMessage(kSectionScannerProgress, 17).c_str());
        const int descreen = fImageDescription != nullptr ? static_cast<std::uint8_t>(fImageDescription->m_descreen) : 0;
        if (descreen != 0)
            progress->SetText(GetCatalogueMessage(kSectionScannerProgress, 16, {descreen}).c_str());
    }

    // A scan of the window with the dark and white preparation.
    fFirstColumn = static_cast<std::uint32_t>(start);
    fInputWidth = static_cast<std::uint32_t>(n);
    fOutputWidth = static_cast<std::int32_t>(n);
    fInputLines = static_cast<std::int32_t>(kEvaluationLines);
    fOutputLines = fInputLines;
    fScale = 1.0f;
    fFirstLine = 0;
    fWindowStart = GetLeadInPixels();
    fScanPixels = fWindowStart + fInputWidth;
    fCalibrationPixels = fScanPixels;
    SetupColourOffset();
    if (!AllocateRing())
        return finish(1);
    SetupResamplers();
    fScanRunning = true;
    fFirstReadLine = true;
    try {
        PositionForScan(0);
        if (Calibrate() != 0 || BeginScan() != 0)
            return finish(1);
    } catch (const std::runtime_error&) {
        return finish(1);
    }
    std::vector<std::uint16_t> line(3 * static_cast<std::size_t>(n));
    std::array<std::int64_t, 5> sums{};
    std::uint32_t lines = 0;
    for (std::uint32_t guard = 0; guard <= 4 * kEvaluationLines; ++guard) {
        std::uint32_t count = 0;
        const std::uint16_t status = ReadLine(line.data(), count);
        if (status == kEndOfData)
            break;
        if (IsScanAborted() || CancelRequested())
            return finish(1);
        if (count == 0)
            continue;
        if (++lines <= 50)
            continue;
        const auto width = static_cast<std::uint32_t>(n);
        const std::uint32_t starts[5] = {0, 0, width / 4, width / 2, 3 * width / 4};
        const std::uint32_t widths[5] = {width, width / 4, width / 4, width / 4, width / 4};
        for (std::size_t w = 0; w < 5; ++w) {
            std::array<std::int32_t, 4> measure{};
            MeasureSharpness(line.data(), starts[w], widths[w], nullptr, &measure);
            sums[w] += (static_cast<std::int64_t>(measure[3]) + 128) / 256;
        }
    }
    if (lines > 50)
        for (std::size_t w = 0; w < 5; ++w)
            means[w] = static_cast<std::int32_t>(sums[w] / (lines - 50));

    CFileSpec spec = GetPrefsFolderSpec();
    if (!spec.GetPath().empty() || !spec.GetName().empty()) {
        spec.AppendToName("Firmware");
        std::error_code error;
        std::filesystem::create_directories(spec.GetFullPath(), error);
        spec.AppendToName("Focus evaluation");
        if (std::FILE* file = std::fopen(spec.GetFullPath().c_str(), "a")) {
            const int descreen = fImageDescription != nullptr ? static_cast<std::uint8_t>(fImageDescription->m_descreen) : 0;
            std::fprintf(file, "%s\t%li\t%i\t%li\t%li\t%li\t%li\t%li\t%li\t%li\n", fIdentityTexts[5].c_str(),
                         static_cast<long>(std::lround(x)), descreen, static_cast<long>(fCCDPosition),
                         static_cast<long>(fOpticPosition), static_cast<long>(means[0]), static_cast<long>(means[1]),
                         static_cast<long>(means[2]), static_cast<long>(means[3]), static_cast<long>(means[4]));
            std::fclose(file);
        }
    }
    return finish(0);
}

// ---------------------------------------------------------------------------------------
// Focus calibration against the calibration target

namespace {

struct SRun {
    int kind = 0; // -1 dark, 0 middle, 1 bright
    std::int32_t start = 0;
    std::int32_t width = 0;
};

bool Within(double value, double low, double high) {
    return value >= low && value <= high;
}

} // namespace

std::int32_t CScannerSCSI::MeasureTargetSize(const std::uint16_t* line, std::uint32_t pixels, std::int32_t& centre) const {
    return MeasureTargetSizeAt(line, pixels, DefaultEntryResolution(fFocusEntry), centre);
}

std::uint32_t CScannerSCSI::MeasureResolution(const std::uint16_t* line, std::uint32_t pixels, double resolution) const {
    if (!(resolution > 0.0) || !std::isfinite(resolution))
        return 0;
    std::int32_t centre = 0;
    return static_cast<std::uint32_t>(std::max(MeasureTargetSizeAt(line, pixels, resolution, centre), 0));
}

std::int32_t CScannerSCSI::MeasureTargetSizeAt(const std::uint16_t* line, std::uint32_t pixels, double r,
                                               std::int32_t& centre) const {
    centre = 0;
    const std::uint32_t first = 100;
    const std::uint32_t end = std::min(pixels, fLineLength > 100 ? fLineLength - 100 : 0);
    if (line == nullptr || end <= first + 1)
        return 0;
    std::int32_t low = 16384, high = 0;
    std::int64_t sum = 0;
    for (std::uint32_t i = first; i < end; ++i) {
        const std::int32_t v = line[3 * static_cast<std::size_t>(i) + 1];
        low = std::min(low, v);
        high = std::max(high, v);
        sum += v;
    }
    const auto mean = static_cast<std::int32_t>(sum / (end - first));
    const std::int32_t darkBelow = (low + mean) / 2;
    const std::int32_t brightAbove = (mean + high) / 2;
    // Runs of one class; a middle run shorter than 3 pixels joins the run before it.
    std::vector<SRun> runs;
    SRun current;
    auto close = [&] {
        if (current.width == 0)
            return;
        if (current.kind == 0 && current.width < 3 && !runs.empty() && runs.back().start + runs.back().width == current.start)
            runs.back().width += current.width;
        else
            runs.push_back(current);
    };
    for (std::uint32_t i = first; i < end; ++i) {
        const std::int32_t v = line[3 * static_cast<std::size_t>(i) + 1];
        const int kind = v < darkBelow ? -1 : (v > brightAbove ? 1 : 0);
        if (current.width != 0 && kind == current.kind) {
            ++current.width;
            continue;
        }
        close();
        current = {kind, static_cast<std::int32_t>(i), 1};
    }
    close();
    // Joined neighbours of one class become one run; only runs longer than 15 pixels count.
    std::vector<SRun> kept;
    for (const SRun& run : runs) {
        if (!kept.empty() && kept.back().kind == run.kind && kept.back().start + kept.back().width == run.start)
            kept.back().width += run.width;
        else
            kept.push_back(run);
    }
    std::erase_if(kept, [](const SRun& run) { return run.width <= 15; });

    const double d = 0.75 * r / 2.54;
    const double dm = 0.05 * r / 2.54;
    for (std::size_t k = 0; k + 2 < kept.size(); ++k) {
        const SRun& a = kept[k];
        const SRun& b = kept[k + 1];
        const SRun& c = kept[k + 2];
        if (a.kind == 1 && b.kind == -1 && c.kind == 1 && Within(b.width, d, 5.0 * d / 3.0)) {
            centre = b.start;
            return static_cast<std::int32_t>(b.width / 0.75);
        }
        if (fFrameClass != 5 && a.kind == -1 && b.kind == 1 && c.kind == -1 && Within(a.width, dm, 5.0 * dm / 3.0) &&
            Within(b.width, dm, 5.0 * dm / 3.0) && Within(c.width, dm, 5.0 * dm / 3.0)) {
            centre = b.start;
            return static_cast<std::int32_t>(b.width / 0.05);
        }
    }
    if (kept.size() < 6)
        return 0;
    double e = 2.0 * (kept[1].start - kept[0].start);
    if (Within(e, 1.6 * r, 2.4 * r))
        e /= 2.0;
    else if (Within(e, 2.4 * r, 3.6 * r))
        e /= 3.0;
    const std::int32_t nominal = NominalCCDCentre();
    centre = kept.front().start;
    for (const SRun& run : kept)
        if (std::abs(run.start - nominal) < std::abs(centre - nominal))
            centre = run.start;
    return static_cast<std::int32_t>(e / 2.54);
}

std::int16_t CScannerSCSI::FocusSweep(std::int32_t& size, std::int32_t start, std::int32_t width, std::int32_t step,
                                      std::int32_t& best) {
    size = 0;
    step = std::max(step, 1);
    const std::int32_t h = width / 2;
    const std::int32_t s0 = start + h > fOpticPosition ? fOpticPosition - h : start;
    const std::int32_t lines = std::max(width / step, 1);
    const bool generation2 = GetGeneration() == 2;
    const std::uint32_t leadIn = GetLeadInPixels();
    const std::uint32_t pixels = fLineLength + leadIn;
    std::vector<std::uint16_t> line(3 * static_cast<std::size_t>(pixels));
    auto position = [&](std::int32_t k) { return std::clamp(s0 + h - k * step, 1000, std::max(fOpticPosition, 1000)); };
    std::FILE* log = nullptr;
    if (!fDataFolder.GetPath().empty() || !fDataFolder.GetName().empty()) {
        CFileSpec spec = fDataFolder;
        spec.AppendToName("Calibration");
        log = std::fopen(spec.GetFullPath().c_str(), "a");
    }
    if (generation2) {
        fCCDPosition = s0 + h;
        SetScanWindow(0, 0, 0, fLineLength, static_cast<std::uint32_t>(lines), 1, HasExtendedCommands() ? 2 : 0, 0);
        SetScanMode(kModeScanStart, 0, true);
        std::uint32_t exposure = 0;
        MeasureLight(exposure, true, 1, false);
        const float resolution = fResolution;
        fResolution = 325120.0f / (3.0f * static_cast<float>(step));
        SetScanWindow(static_cast<std::int32_t>(exposure), 0, 0, fLineLength, static_cast<std::uint32_t>(lines), 1,
                      HasExtendedCommands() ? 2 : 0, 0);
        fResolution = resolution;
        StartScanCommand(1, 0);
    }
    std::int32_t bestSharpness = 0;
    std::int32_t bestLine = -1;
    std::int32_t bestCentre = 0;
    std::int16_t result = 0;
    bool measuring = true;
    for (std::int32_t k = 0; k < lines; ++k) {
        const std::int32_t at = position(k);
        if (!measuring) {
            // The older scanners stop measuring once past the peak.
            if (log != nullptr)
                std::fprintf(log, "%li\t%i\n", static_cast<long>(at), 0);
            continue;
        }
        if (!generation2) {
            MoveMotor(4, at, 3, 0);
            fCCDPosition = at;
            SetScanWindow(0, 0, 0, fLineLength, 1, 1, HasExtendedCommands() ? 2 : 0, 0);
            StartScanCommand(1, 0);
        }
        if (ReadScanData(line.data(), 3 * pixels, false, 0, 1, 1) != 0 || CheckStopButton() || CancelRequested()) {
            result = 1;
            break;
        }
        std::array<std::int32_t, 4> measure{};
        const std::int32_t sharpness = MeasureSharpness(line.data() + 3 * static_cast<std::size_t>(leadIn), 0, 0, nullptr, &measure);
        if (log != nullptr)
            std::fprintf(log, "%li\t%li\t%li\t%li\t%li\n", static_cast<long>(at), static_cast<long>(sharpness),
                         static_cast<long>(measure[0]), static_cast<long>(measure[1]), static_cast<long>(measure[2]));
        if (!generation2 && bestSharpness > 25000 && sharpness < bestSharpness / 2 && at < s0)
            measuring = false;
        if (sharpness > bestSharpness && sharpness >= 2001) {
            bestSharpness = sharpness;
            bestLine = k;
            size = MeasureTargetSize(line.data() + 3 * static_cast<std::size_t>(leadIn), fLineLength, bestCentre);
        }
        if (fProgress != nullptr) {
            char text[120];
            std::snprintf(text, sizeof text, "%li/%li/%li/%li/%.1f", static_cast<long>(start),
                          static_cast<long>(bestLine >= 0 ? position(bestLine) : 0), static_cast<long>(bestSharpness),
                          static_cast<long>(sharpness), static_cast<double>(size));
            fProgress->SetText(text);
        }
    }
    if (generation2)
        SendSimple(0xDB, 0, 0, nullptr);
    if (result == 1) {
        MoveMotor(4, start, 3, 0);
        fCCDPosition = start;
    } else {
        if (log != nullptr)
            std::fprintf(log, "Best:\t%li\tSize:\t%li\n", static_cast<long>(bestLine >= 0 ? position(bestLine) : 0),
                         static_cast<long>(size));
        if (bestLine < lines / 10 || bestLine > lines * 9 / 10) {
            result = 2;
        } else {
            best = position(bestLine);
            fCCDPosition = best;
            if ((fFocusEntry == 3 || fFocusEntry == 7) && bestCentre > 0 && size > 0)
                fCentreMeasures[fFocusEntry == 3 ? 0 : 1] = {bestCentre, size};
        }
        if (generation2 && fOpticPosition < s0 + width + 12800)
            MoveMotor(2, fOpticPosition - 500 + (fOpticsKind == 2 && fFrameClass == 5 ? 17066 : 0), 3, 0);
    }
    if (log != nullptr)
        std::fclose(log);
    ReportSenseCodes();
    return result;
}

// The two centres lie where the target's marks start at two magnifications; the target's
// size grows with the magnification, so the pixel that stays put (the optical centre) is where
// the sizes, taken along the positions, run out to nothing.
void CScannerSCSI::ChooseCCDCentreFromMeasures() {
    SCentreMeasure first = fCentreMeasures[0];
    SCentreMeasure second = fCentreMeasures[1];
    if (first.position <= 0 || second.position <= 0)
        return;
    if (second.position < first.position)
        std::swap(first, second);
    ComputeCCDCentre(first.position, first.size, second.position, second.size);
    fCentreMeasures = {};
}

std::int16_t CScannerSCSI::CalibrateFocusPoint(CProgress* progress, int frameClass, int entry) {
    if (entry < 0 || entry >= kStoredTriples)
        return 1;
    auto& point = fFocusTable[static_cast<std::size_t>(entry)];
    ResetScanState();
    fProgress = progress;
    fFocusEntry = entry;
    fLineStep = 1;
    fFrameClass = frameClass;
    fOpticPosition = point[1];
    fCCDPosition = point[0];
    fResolution = static_cast<float>(static_cast<std::uint32_t>(point[2]) / 100u);
    fDrumStart = GetDrumStartEntry(frameClass);
    ApplyDrumGearing();
    std::FILE* log = nullptr;
    if (!fDataFolder.GetPath().empty() || !fDataFolder.GetName().empty()) {
        CFileSpec spec = fDataFolder;
        spec.AppendToName("Calibration");
        log = std::fopen(spec.GetFullPath().c_str(), "a");
    }
    auto finish = [&](std::int16_t result) {
        if (log != nullptr) {
            std::fputs("--------------------------------------------\n", log);
            std::fclose(log);
        }
        fProgress = nullptr;
        fResolution = 0.0f;
        return result;
    };
    if (!fFocusCalibrationPrepared) {
        if (fConnected)
            RefreshIdentity();
        if (!fConnected)
            Reconnect();
        if (!fConnected)
            return finish(3);
        try {
            if (GetGeneration() == 2) {
                SetScanWindow(0, 0, 0, 0, 0, fLineStep, HasExtendedCommands() ? 2 : 0, 0);
                WaitUntilReady(false);
                CalibrateBlackOffset(true);
                if (fImageDescription != nullptr && fStatusPage.GetFeederKind() != 0)
                    PositionFeeder(fImageDescription->m_feederPosition);
            } else {
                if (fOpticsKind == 0) {
                    SetScanWindow(0, 0, 0, 10, 10, 1, 0, 0);
                    WaitUntilReady(false);
                    SetScanWindow(0, 0, 0, 0, 0, 1, 0, 0);
                    SetScanWindow(0, 0, 0, 0, 0, 1, 0, 0);
                }
                GoHome();
                PrimeSensor();
            }
        } catch (const std::runtime_error&) {
            return finish(1);
        }
        fFocusCalibrationPrepared = true;
    }
    const double pitch = GetPixelPitch();
    const double nominal = DefaultEntryResolution(entry);
    if (nominal <= 0.0)
        return finish(1);
    const double target = 2.54 / (nominal * pitch);
    const double tw = (target + 1.0) * 75.0;
    const double tr = tw / target;
    std::int32_t width = point[0] < 75000 ? 10000 : 40000;
    std::int32_t step = point[0] < 75000 ? 50 : 100;
    std::int32_t opticStep = std::max(fOpticPosition / 200, 1);
    if (log != nullptr) {
        std::fputs("--------------------------------------------\n", log);
        std::fprintf(log, "Format:\t%i\tT\n", static_cast<int>(nominal));
        std::fprintf(log, "Flash: \t%s\t%s\t%s\t%s\t%s\t%s\n", fIdentityTexts[0].c_str(), fIdentityTexts[1].c_str(),
                     fIdentityTexts[2].c_str(), fIdentityTexts[3].c_str(), fIdentityTexts[4].c_str(),
                     fIdentityTexts[5].c_str());
        std::fflush(log);
    }
    std::int32_t size = 0;
    std::int32_t best = fCCDPosition;
    bool firstMiss = true;
    bool done = false;
    int lastDirection = 0;
    std::int32_t previousOptic = fOpticPosition;
    for (int sweep = 1; !done; ++sweep) {
        if (sweep > kMaxFocusSweeps) {
            TraceLog(kTraceAll, "Focus calibration of entry %i: no size within %i sweeps", entry, kMaxFocusSweeps);
            return finish(1);
        }
        if (progress != nullptr) {
            char text[32];
            std::snprintf(text, sizeof text, "%i", sweep);
            progress->SetText(text);
        }
        if (log != nullptr) {
            std::fprintf(log, "Sweep %i\n", sweep);
            std::fflush(log);
        }
        const std::int16_t result = FocusSweep(size, fCCDPosition, width, step, best);
        if (result == 1 || IsScanAborted())
            return finish(1);
        if (result == 2) {
            width = std::min(2 * width, std::max(fOpticPosition, 1));
            step *= 2;
            continue;
        }
        if (size == 0) {
            if (progress == nullptr || !progress->Confirm("No target"))
                return finish(1);
            size = static_cast<std::int32_t>(nominal / 2.54);
            break;
        }
        const double actual = 1.0 / (pitch * size);
        if (log != nullptr)
            std::fprintf(log, "Magnification\tActual\t%f\tTarget\t%f\n", actual, target);
        if (std::abs(target - actual) / target < 0.05) {
            done = true;
            break;
        }
        std::int32_t optic = fOpticPosition;
        std::int32_t ccd = fCCDPosition;
        if (firstMiss) {
            firstMiss = false;
            constexpr double g = 3.0;
            const double a75 = (actual + 1.0) * 75.0;
            optic = static_cast<std::int32_t>((a75 - tw) * 12800.0 / g + optic);
            ccd = static_cast<std::int32_t>(12800.0 * (a75 + a75 / actual - (tw + tr)) / g + ccd);
        } else {
            const int direction = actual > target ? 1 : -1;
            if (lastDirection != 0 && direction != lastDirection)
                opticStep = std::abs(optic - previousOptic) / 2;
            lastDirection = direction;
            if (opticStep < 3)
                break;
            previousOptic = optic;
            optic += direction * opticStep;
        }
        fOpticPosition = std::clamp(optic, 2000, 1300000);
        fCCDPosition = std::clamp(ccd, 1000, fOpticPosition - 1000);
    }
    point = {best, fOpticPosition, size * 254};
    static constexpr std::array<int, 4> kPoints = {3, 16, 7, 18};
    for (std::size_t i = 0; i < kPoints.size(); ++i)
        if (kPoints[i] == entry)
            fPointShutter[i] = fShutterValue;
    if (entry == 7)
        ChooseCCDCentreFromMeasures();
    if (done && log != nullptr)
        std::fputs("Size OK!\n", log);
    return finish(0);
}
