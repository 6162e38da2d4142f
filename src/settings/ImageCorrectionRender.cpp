// The rendering operations of CImageCorrection: curve chains, channel tables, grey
// balance, luminance curve, selective colour and the enhanced shadow stage.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "settings/CorrectionColorLink.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ToneCurves.h"

namespace {

constexpr int kMax14 = 16383;
// A rising step of a channel table is limited to this much.
constexpr int kMaxRise = 64;
// Debug value that moves the upper point of the luminance curve.
constexpr int kLuminancePointDebugValue = 12;
constexpr int kDefaultLuminancePoint = 50;

// Knees of the negative curves in 8-bit units: master, then red, green and blue.
constexpr float kMasterNegativeKnee[2] = {158.7f, 100.6f};
constexpr float kChannelNegativeKnee[3][2] = {{107.5f, 145.1f}, {139.9f, 124.5f}, {146.7f, 90.4f}};

} // namespace

struct SCorrectionRender {
    explicit SCorrectionRender(CImageCorrection* record)
        : gamma(record), contrast(record),
          masterNegative(record, kMasterNegativeKnee[0], kMasterNegativeKnee[1]), inversion{{{record, 1},
                                                                                             {record, 2},
                                                                                             {record, 3}}},
          channelNegative{{{record, kChannelNegativeKnee[0][0], kChannelNegativeKnee[0][1]},
                           {record, kChannelNegativeKnee[1][0], kChannelNegativeKnee[1][1]},
                           {record, kChannelNegativeKnee[2][0], kChannelNegativeKnee[2][1]}}},
          level{{{record, 1, &chain[0]}, {record, 2, &chain[1]}, {record, 3, &chain[2]}}} {
        luminance.AddPoint(2, 2);
        luminance.AddPoint(100, 100);
        for (int c = 0; c < 3; ++c) {
            CAggregateCurve& inner = chain[c];
            inner.Add(&gamma, CAggregateCurve::eCompose);
            inner.Add(record->GetGradation(0), CAggregateCurve::eCompose);
            inner.Add(&masterNegative, CAggregateCurve::eCompose);
            inner.Add(&channelNegative[c], CAggregateCurve::eCompose);
            inner.Add(record->GetGradation(1 + c), CAggregateCurve::eAdd);
            inner.Add(record->GetGradation(4 + c), CAggregateCurve::eSubtract);
            inner.Add(&contrast, CAggregateCurve::eCompose);
            inner.Add(&grayPoint[c], CAggregateCurve::eCompose);
            finalChain[c].Add(&inversion[c], CAggregateCurve::eCompose);
            finalChain[c].Add(&level[c], CAggregateCurve::eCompose);
        }
    }

    CGammaCurve gamma;
    CContrastCurve contrast;
    CNegativeCurve masterNegative;
    CPointCurve luminance;
    std::array<CGammaNegCurve, 3> inversion;
    std::array<CNegativeCurve, 3> channelNegative;
    std::array<CSinglePointCurve, 3> grayPoint;
    std::array<CAggregateCurve, 3> chain;
    std::array<CHighShadowCurve, 3> level;
    std::array<CAggregateCurve, 3> finalChain;
    // Empty until BuildTables.
    std::vector<std::uint16_t> tables[3];
};

namespace {

std::recursive_mutex& CorrectionTablesLock() {
    static std::recursive_mutex lock;
    return lock;
}

} // namespace

CCorrectionTablesScope::CCorrectionTablesScope() {
    CorrectionTablesLock().lock();
}

CCorrectionTablesScope::~CCorrectionTablesScope() {
    CorrectionTablesLock().unlock();
}

CCorrectionRenderHolder::CCorrectionRenderHolder() = default;
CCorrectionRenderHolder::CCorrectionRenderHolder(const CCorrectionRenderHolder&) {}
CCorrectionRenderHolder& CCorrectionRenderHolder::operator=(const CCorrectionRenderHolder&) {
    CCorrectionTablesScope tables;
    m_render.reset();
    return *this;
}
CCorrectionRenderHolder::~CCorrectionRenderHolder() = default;

void CImageCorrection::CreateRenderCurves() {
    m_render.m_render = std::make_unique<SCorrectionRender>(this);
}

void CImageCorrection::ReleaseRenderCurves() {
    CCorrectionTablesScope tables;
    m_render.m_render.reset();
}

void CImageCorrection::UpdateCurveSwitches() {
    CCorrectionTablesScope tables;
    if (!m_render.m_render)
        CreateRenderCurves();
    SCorrectionRender& r = *m_render.m_render;
    for (CPointCurve& curve : m_gradations)
        curve.SetEnabled(m_applyCurves != 0);
    r.contrast.SetEnabled(m_applySliders != 0);
    r.gamma.SetEnabled(m_applyHistogram != 0);
    for (CSinglePointCurve& curve : r.grayPoint)
        curve.SetEnabled(m_applyHistogram != 0 && m_grayBalanceSuspended == 0);
}

void CImageCorrection::UpdateGrayBalance(ICorrectionColorLink* colorManager) {
    CCorrectionTablesScope tables;
    if (!m_render.m_render)
        CreateRenderCurves();
    const float mean = static_cast<float>((m_gray[1] + m_gray[2] + m_gray[3]) / 3.0);
    int target[3];
    for (int& t : target)
        t = static_cast<int>(mean);

    const bool allNeutral = m_gray[1] == 128 && m_gray[2] == 128 && m_gray[3] == 128;
    if (colorManager && (m_embedProfile || m_convert) && !allNeutral && m_filmType == 0) {
        // Where the colour manager shifts a neutral grey, move the grey points against it.
        const int g = static_cast<int>(mean * 64);
        std::uint16_t pixel[3] = {static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(g),
                                  static_cast<std::uint16_t>(g)};
        colorManager->ConvertLine(ICorrectionColorLink::kTargetMonitor, pixel, 1, 2);
        int shift[3];
        for (int c = 0; c < 3; ++c)
            shift[c] = pixel[c] - g;
        const int m = (shift[0] + shift[1] + shift[2]) / 3;
        for (int c = 0; c < 3; ++c)
            target[c] = static_cast<int>(mean - (shift[c] - m) / 64);
    }
    for (int c = 0; c < 3; ++c)
        m_render.m_render->grayPoint[c].SetKnee(static_cast<float>(m_gray[c + 1]),
                                                static_cast<float>(target[c]));
}

void CImageCorrection::UpdateLuminanceCurve() {
    CCorrectionTablesScope tables;
    if (!m_render.m_render)
        CreateRenderCurves();
    CPointCurve& curve = m_render.m_render->luminance;
    const int lift = 2 + m_lightness * 250 / 100;
    if (curve.GetPointCount() > 1)
        curve.SetPoint(1, 2, static_cast<std::uint8_t>(lift & 0xFF));
    const int debugPoint = debugValue[kLuminancePointDebugValue].load();
    const int k = debugPoint >= 1 && debugPoint <= 255 ? debugPoint : kDefaultLuminancePoint;
    if (curve.GetPointCount() > 2)
        curve.SetPoint(2, static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k));
    curve.Build14();
}

void CImageCorrection::BuildTables() {
    CCorrectionTablesScope tables;
    if (!m_render.m_render)
        CreateRenderCurves();
    SCorrectionRender& r = *m_render.m_render;
    UpdateCurveSwitches();
    UpdateLuminanceCurve();
    for (int c = 0; c < 3; ++c) {
        std::vector<std::uint16_t>& table = r.tables[c];
        table.resize(CCurve::kSize14);
        r.inversion[c].SetEnabled(true);
        r.finalChain[c].Build14();
        for (int v = 0; v <= kMax14; ++v)
            table[v] = r.finalChain[c].Map14(static_cast<std::uint16_t>(v));
        // Steep rises would show as posterised edges; falls are kept.
        for (int v = 1; v <= kMax14; ++v)
            if (table[v] > table[v - 1] + kMaxRise)
                table[v] = static_cast<std::uint16_t>(table[v - 1] + kMaxRise);
    }
    for (CPointCurve& curve : m_gradations)
        curve.SetEnabled(true);
}

void CImageCorrection::Build8BitTables(std::uint8_t* destination) {
    CCorrectionTablesScope tables;
    if (!m_render.m_render)
        CreateRenderCurves();
    SCorrectionRender& r = *m_render.m_render;
    UpdateCurveSwitches();
    for (int c = 0; c < 3; ++c) {
        r.inversion[c].SetEnabled(true);
        r.finalChain[c].Build8();
        for (int v = 0; v < CCurve::kSize8; ++v)
            destination[c * CCurve::kSize8 + v] = r.finalChain[c].Map8(static_cast<std::uint8_t>(v));
    }
    for (CPointCurve& curve : m_gradations)
        curve.SetEnabled(true);
}

const std::uint16_t* CImageCorrection::GetChannelTable(int channel) const {
    if (!m_render.m_render || channel < 0 || channel > 2 || m_render.m_render->tables[channel].empty())
        return nullptr;
    return m_render.m_render->tables[channel].data();
}

const CSinglePointCurve* CImageCorrection::GetGrayPointCurve(int channel) const {
    if (!m_render.m_render || channel < 1 || channel > 3)
        return nullptr;
    return &m_render.m_render->grayPoint[channel - 1];
}

CCurve* CImageCorrection::GetChannelChain(int channel) {
    if (!m_render.m_render || channel < 0 || channel > 2)
        return nullptr;
    return &m_render.m_render->chain[channel];
}

const CPointCurve* CImageCorrection::GetLuminanceCurve() const {
    return m_render.m_render ? &m_render.m_render->luminance : nullptr;
}

void CImageCorrection::PrepareColorCorrection() {
    // Sectors and components in the order red, green, blue, cyan, magenta, yellow.
    const int s = m_saturation;
    for (int sector = 0; sector < 6; ++sector) {
        const std::int16_t* cc = &m_colorCorr[6 * sector];
        const bool redGetsS = sector == 1 || sector == 2 || sector == 3;
        const bool greenGetsS = sector == 0 || sector == 2 || sector == 4;
        const bool blueGetsS = sector == 0 || sector == 1 || sector == 5;
        m_selectiveCoefficients[0][sector] =
            static_cast<std::int16_t>(cc[1] + cc[2] + cc[3] + (redGetsS ? s : 0));
        m_selectiveCoefficients[1][sector] =
            static_cast<std::int16_t>(cc[0] + cc[2] + cc[4] + (greenGetsS ? s : 0));
        m_selectiveCoefficients[2][sector] =
            static_cast<std::int16_t>(cc[0] + cc[1] + cc[5] + (blueGetsS ? s : 0));
    }
}

bool CImageCorrection::IsColorCorrectionActive() const {
    return std::any_of(std::begin(m_colorCorr), std::end(m_colorCorr),
                       [this](std::int16_t value) { return value != -m_saturation; });
}

void CImageCorrection::ApplyColorCorrection(const std::uint16_t* source, int count,
                                            std::uint16_t* destination) const {
    if (!m_applyCC || !IsColorCorrectionActive())
        return;
    const int pixels = count / 3;
    for (int i = 0; i < pixels; ++i) {
        const int r = source[3 * i], g = source[3 * i + 1], b = source[3 * i + 2];
        const int excess[6] = {
            std::max(0, r - std::max(g, b)), std::max(0, g - std::max(r, b)), std::max(0, b - std::max(r, g)),
            std::max(0, std::min(g, b) - r), std::max(0, std::min(r, b) - g), std::max(0, std::min(r, g) - b),
        };
        const int in[3] = {r, g, b};
        for (int c = 0; c < 3; ++c) {
            double change = 0.0;
            for (int k = 0; k < 6; ++k)
                change += double(m_selectiveCoefficients[c][k]) * excess[k];
            // Clamped on the whole result: a large rise saturates instead of wrapping to black.
            const double value = std::trunc(in[c] - change / 100.0);
            destination[3 * i + c] = static_cast<std::uint16_t>(std::clamp(value, 0.0, double(kMax14)));
        }
    }
}

void CImageCorrection::ApplyLuminanceCurve(std::uint16_t* line, ICorrectionColorLink* colorManager, int count) {
    if (!m_render.m_render || m_lightness <= 0 || !m_applySliders || count <= 0)
        return;
    CPointCurve& curve = m_render.m_render->luminance;
    std::vector<std::uint16_t> temporary;
    std::uint16_t* luminance = m_luminanceScratch.data();
    if (count > static_cast<int>(m_luminanceScratch.size())) {
        temporary.resize(count);
        luminance = temporary.data();
    }
    const float weights[3] = {0.333f, 0.333f, 0.333f};
    if (colorManager) {
        colorManager->LineToLuminance(weights, line, luminance, count);
    } else {
        for (int i = 0; i < count; ++i)
            luminance[i] =
                static_cast<std::uint16_t>(333 * (line[3 * i] + line[3 * i + 1] + line[3 * i + 2]) / 1000);
    }
    for (int i = 0; i < count; ++i) {
        const int y = luminance[i];
        const int d = curve.Map14(static_cast<std::uint16_t>(y)) - y;
        for (int c = 0; c < 3; ++c)
            line[3 * i + c] = static_cast<std::uint16_t>(std::clamp(line[3 * i + c] + d, 0, kMax14));
    }
}

void CImageCorrection::ApplyEnhancedShadow(std::uint16_t* line, int count, float speedFactor) {
    if (!m_enhancedShadow || m_filmType != 0)
        return;
    int s[3];
    for (int c = 0; c < 3; ++c)
        s[c] = int(m_shadow[c + 1]) * m_shadow[c + 1] / kMax14;
    const int mean = (s[0] + s[1] + s[2]) / 3;
    const float x = std::min(speedFactor, 10.0f);
    const float product = 3.0f * std::sqrt(std::max(x, 0.0f));
    const float h = 10.0f + product;
    const auto low = static_cast<std::int16_t>(mean + static_cast<int>(h));
    const auto high = static_cast<std::int16_t>(mean + static_cast<int>(4.0f * h));
    // Whole pixels only: a count that is not a multiple of three never reaches past the line.
    const int pixels = count / 3;
    for (int i = 0; i < pixels; ++i) {
        std::uint16_t* p = line + 3 * i;
        const int d = (p[0] + p[1] + p[2]) / 3;
        const int f = ((p[0] - s[0]) + (p[1] - s[1]) + (p[2] - s[2])) / 3;
        float t = 0.0f;
        if (d >= high)
            continue;
        if (d >= low) {
            t = static_cast<float>(d - low) / static_cast<float>(high - low);
            if (t >= 1.0f)
                continue;
        }
        for (int c = 0; c < 3; ++c) {
            const float value = s[c] + t * (p[c] - s[c]) + (1.0f - t) * f;
            p[c] = value <= 0.0f ? 0 : static_cast<std::uint16_t>(std::min(value, float(kMax14)));
        }
    }
}

void CImageCorrection::GetShadowLimitOutput(ICorrectionColorLink* colorManager, float speedFactor,
                                            std::uint16_t* output) {
    output[0] = output[1] = output[2] = 0;
    if (!GetChannelTable(0))
        return;
    if (m_filmType == 0) {
        const float x = std::min(speedFactor, 10.0f);
        const float k = 4.0f * (10.0f + 3.0f * std::sqrt(std::max(x, 0.0f)));
        for (int c = 0; c < 3; ++c) {
            const double position = double(m_shadow[c + 1]) * m_shadow[c + 1] / kMax14 + k;
            const int index = std::min(static_cast<int>(position), kMax14);
            output[c] = m_render.m_render->tables[c][index];
        }
    }
    ApplyLuminanceCurve(output, colorManager, 1);
}

int CImageCorrection::GetDominantSector(std::uint16_t first, std::uint16_t second, std::uint16_t third) {
    const int a = first, b = second, c = third;
    const int e[6] = {c - std::max(a, b), b - std::max(a, c), a - std::max(b, c),
                      std::min(a, b) - c, std::min(a, c) - b, std::min(b, c) - a};
    int sector = 1;
    int best = 0;
    for (int i = 0; i < 6; ++i) {
        if (e[i] > best) {
            best = e[i];
            sector = i + 1;
        }
    }
    return sector;
}

void CImageCorrection::SetLevelsFromSamples(const std::uint16_t* brightSample,
                                            const std::uint16_t* darkSample) {
    const bool negative = m_filmType != 0;
    if (negative)
        std::swap(brightSample, darkSample);
    auto toLevel = [negative](std::uint16_t v) {
        const double ratio = v / double(kMax14);
        const double level = negative ? kMax14 * std::pow(1.0 - ratio, 5.0) : kMax14 * std::sqrt(ratio);
        return static_cast<int>(std::clamp(level, 0.0, double(kMax14)));
    };
    int bright[3], dark[3];
    for (int c = 0; c < 3; ++c) {
        bright[c] = toLevel(brightSample[c]);
        dark[c] = toLevel(darkSample[c]);
    }
    const int a = std::min<int>(m_autoHighlight, 100);
    const int b = std::min<int>(m_autoShadow, 100);
    if (a > 0 || b > 0) {
        for (int c = 0; c < 3; ++c) {
            const int d = bright[c] - dark[c];
            if (a > 0)
                bright[c] -= d * a / 100;
            if (b > 0)
                dark[c] += d * b / 100;
        }
    }
    const int hi = std::max({bright[0], bright[1], bright[2]});
    const int lo = std::min({dark[0], dark[1], dark[2]});
    for (int c = 0; c < 3; ++c) {
        if (!m_removeCastHighlight)
            bright[c] = hi;
        if (!m_removeCastShadow)
            dark[c] = lo;
    }
    m_shadow[0] = static_cast<std::uint16_t>(lo);
    m_highlight[0] = static_cast<std::uint16_t>(hi);
    for (int c = 0; c < 3; ++c) {
        m_highlight[c + 1] = static_cast<std::uint16_t>(bright[c]);
        m_shadow[c + 1] = static_cast<std::uint16_t>(dark[c]);
    }
}
