#include "calibration/driver/Blemish.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/ChargeTransferCheck.h"
#include "camera/commands/CameraHW.h"
#include "raw/corrections/BayerChannelMeans.h"
#include "raw/corrections/SensorGeometry.h"

namespace {

constexpr std::size_t kBlemishLogLimit = 32000;

void BlemishPut32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void BlemishPut16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void BlemishPutDouble(std::uint8_t* p, double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}
std::uint32_t BlemishGet32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
std::uint16_t BlemishGet16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
double BlemishGetDouble(const std::uint8_t* p) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= std::uint64_t{p[i]} << (8 * i);
    double v = 0.0;
    std::memcpy(&v, &bits, 8);
    return v;
}

// The header fields of the stored form: 32-bit values at their offsets.
struct BlemishIntField {
    std::size_t offset;
    std::int32_t BlemishStateRecord::*field;
};
constexpr BlemishIntField kBlemishIntFields[] = {
    {0, &BlemishStateRecord::version},
    {8, &BlemishStateRecord::wordsPerRow},
    {16, &BlemishStateRecord::pointWindow},
    {20, &BlemishStateRecord::columnWindow},
    {24, &BlemishStateRecord::pointBand},
    {28, &BlemishStateRecord::columnBand},
    {32, &BlemishStateRecord::pointsAbsoluteOver},
    {36, &BlemishStateRecord::pointsRelativeOver},
    {40, &BlemishStateRecord::pointsRelativeUnder},
    {44, &BlemishStateRecord::smallClusters},
    {48, &BlemishStateRecord::largeClusters},
    {52, &BlemishStateRecord::columnsFromAdjacentPoints},
    {56, &BlemishStateRecord::columnsAbsoluteOver},
    {60, &BlemishStateRecord::columnsAbsoluteUnder},
    {64, &BlemishStateRecord::columnsRelativeOver},
    {68, &BlemishStateRecord::columnsRelativeUnder},
    {72, &BlemishStateRecord::columnsDead},
    {76, &BlemishStateRecord::columnsSaturated},
    {80, &BlemishStateRecord::columnsWeak},
    {84, &BlemishStateRecord::columnLimit},
    {88, &BlemishStateRecord::weakColumnLimit},
    {136, &BlemishStateRecord::saturationLimit},
    {140, &BlemishStateRecord::clusterSizeLimit},
    {144, &BlemishStateRecord::adjacentPointsLimit},
    {148, &BlemishStateRecord::maxPoints},
    {152, &BlemishStateRecord::maxSmallClusters},
    {156, &BlemishStateRecord::maxLargeClusters},
    {160, &BlemishStateRecord::maxColumns},
};
struct BlemishDoubleField {
    std::size_t offset;
    double BlemishStateRecord::*field;
};
constexpr BlemishDoubleField kBlemishDoubleFields[] = {
    {96, &BlemishStateRecord::pointOverFactor},   {104, &BlemishStateRecord::pointUnderFactor},
    {112, &BlemishStateRecord::columnOverFactor}, {120, &BlemishStateRecord::columnUnderFactor},
    {128, &BlemishStateRecord::deadFactor},
};

void WriteBlemishHeader(const BlemishStateRecord& s, std::uint8_t* out) {
    std::memset(out, 0, kBlemishHeaderSize);
    for (const BlemishIntField& f : kBlemishIntFields)
        BlemishPut32(out + f.offset, static_cast<std::uint32_t>(s.*f.field));
    for (const BlemishDoubleField& f : kBlemishDoubleFields)
        BlemishPutDouble(out + f.offset, s.*f.field);
    BlemishPut16(out + 92, static_cast<std::uint16_t>(s.pointLimit));
    BlemishPut16(out + 94, static_cast<std::uint16_t>(s.reserved));
}

void ReadBlemishHeader(BlemishStateRecord& s, const std::uint8_t* in) {
    for (const BlemishIntField& f : kBlemishIntFields)
        s.*f.field = static_cast<std::int32_t>(BlemishGet32(in + f.offset));
    for (const BlemishDoubleField& f : kBlemishDoubleFields)
        s.*f.field = BlemishGetDouble(in + f.offset);
    s.pointLimit = static_cast<std::int16_t>(BlemishGet16(in + 92));
    s.reserved = static_cast<std::int16_t>(BlemishGet16(in + 94));
}

std::int32_t BlemishMedian3(std::int32_t a, std::int32_t b, std::int32_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

} // namespace

bool IsDefectColumnType(int type) {
    return type == 1 || type == 2 || type == 3 || type == 5 || type == 7;
}
bool IsWeakColumnType(int type) {
    return type == 4 || type == 6;
}

std::size_t GetBlemishHeaderSize() {
    return kBlemishHeaderSize;
}

void InitBlemishState(BlemishStateRecord* state) {
    *state = BlemishStateRecord{};
    state->version = 1;
    state->hcteStatus = -1;
}

void FreeBlemishColumns(BlemishStateRecord* state) {
    state->columns.reset();
    state->columnCount = 0;
}

std::size_t BlemishStoredSize(int width, int height) {
    if (width < 0 || height < 0)
        return 0;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    return kBlemishHeaderSize + 4 * (2 * w + h * ((w + 31) / 32));
}

int ClassifyBlemishLight(const std::uint16_t centre[4], const std::uint16_t dark[4]) {
    int signal[4];
    int bits = 0;
    for (int i = 0; i < 4; ++i) {
        signal[i] = std::max(0, int{centre[i]} - int{dark[i]});
        if (signal[i] >= 201)
            bits |= 1 << i;
    }
    const int red = signal[0], green1 = signal[1], green2 = signal[2], blue = signal[3];
    if ((bits & 6) == 6 && 23 * (red + blue) < 10 * (green1 + green2))
        return kLightGreenOnly;
    if ((bits & 1) && 2 * green1 < red && 2 * green2 < red && 3 * blue < red)
        return kLightRedOnly;
    return bits;
}

bool CheckMaximum(const BlemishStateRecord& state, int sensorHeight, std::int64_t* pointsTotal,
                  std::string* log) {
    std::int64_t total = state.PointTotal();
    if (total > state.maxPoints) {
        char line[128];
        if (log != nullptr) {
            std::snprintf(line, sizeof line, "CheckMaximum() pixTot=%lld(%d) 0x%x\n",
                          static_cast<long long>(total), state.maxPoints,
                          static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(state.badPixelMap)));
            *log += line;
        }
        const std::uint32_t* map = state.badPixelMap;
        const int words = state.wordsPerRow;
        if (map != nullptr && words > 0) {
            const int width = words * 32;
            auto bit = [&](int x, int y) {
                return ((map[static_cast<std::size_t>(y) * words + static_cast<std::size_t>(x >> 5)] >>
                         (31 - (x & 31))) &
                        1u) != 0;
            };
            for (int y = 0; y < sensorHeight; ++y)
                for (int w = 0; w < words; ++w) {
                    const std::uint32_t word = map[static_cast<std::size_t>(y) * words + w];
                    if (word == 0)
                        continue;
                    for (int b = 0; b < 32; ++b) {
                        if (((word >> (31 - b)) & 1u) == 0)
                            continue;
                        const int x = w * 32 + b;
                        bool alone = true;
                        for (int dy = -5; dy <= 5 && alone; ++dy)
                            for (int dx = -5; dx <= 5; ++dx) {
                                if ((dx == 0 && dy == 0) || dx * dx + dy * dy > 25)
                                    continue;
                                const int nx = x + dx, ny = y + dy;
                                if (nx < 0 || ny < 0 || nx >= width || ny >= sensorHeight)
                                    continue;
                                if (bit(nx, ny)) {
                                    alone = false;
                                    break;
                                }
                            }
                        if (alone)
                            --total;
                    }
                }
        }
        if (log != nullptr) {
            std::snprintf(line, sizeof line, "pixTot=%lld\n", static_cast<long long>(total));
            *log += line;
        }
    }
    if (pointsTotal != nullptr)
        *pointsTotal = total;
    // The column total meets the maximum columns, the limit the report prints beside it.
    return total <= state.maxPoints && state.smallClusters <= state.maxSmallClusters &&
           state.largeClusters <= state.maxLargeClusters && state.ColumnTotal() <= state.maxColumns;
}

CBlemish::CBlemish(CCameraCalibration* calibration) : m_calibration(calibration) {}

CBlemish::~CBlemish() = default;

const SensorGeometry& CBlemish::Geometry() const {
    return m_calibration->sensorGeometry;
}

void CBlemish::AppendLog(std::string* log, const char* format, ...) const {
    if (log == nullptr || log->size() >= kBlemishLogLimit)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *log += text;
}

BlemishBackFigures CBlemish::ReadBackFigures() const {
    BlemishBackFigures figures;
    const CCameraHW* hw = m_calibration != nullptr ? m_calibration->backHW : nullptr;
    if (hw != nullptr) {
        figures.voltsPerCount = hw->GetPixelValueScale();
        figures.backType = hw->GetBackType();
        figures.backInfoPresent = !hw->HasNoBackInfo();
        figures.ccdType = hw->GetCCDType();
    }
    return figures;
}

void CBlemish::InitState(bool reduced, std::string* log) {
    InitStateFor(ReadBackFigures(), reduced, log);
}

void CBlemish::InitStateFor(const BlemishBackFigures& back, bool reduced, std::string* log) {
    m_state.reset();
    if (m_calibration == nullptr)
        return;
    auto state = std::make_unique<BlemishStateRecord>();
    InitBlemishState(state.get());
    const SensorGeometry& g = Geometry();
    state->badPixelMap = m_calibration->badPixelMap.get();
    state->wordsPerRow = m_calibration->bitmapWords;
    state->columnCount = std::max(0, g.width);
    state->columns = std::make_unique<BlemishColumnRecord[]>(static_cast<std::size_t>(state->columnCount));
    for (int x = 0; x < state->columnCount; ++x)
        state->columns[x].column = static_cast<std::uint16_t>(x);
    const bool wide = (back.backType == 3 || back.backType == 7) && back.backInfoPresent &&
                      (back.ccdType == 8 || back.ccdType == 9);
    state->pointWindow = wide ? 146 : 110;
    state->columnWindow = wide ? 40 : 24;
    state->pointBand = wide ? 146 : 110;
    state->columnBand = 200;
    state->adjacentPointsLimit = wide ? 10 : 25;
    const double mv = back.voltsPerCount > 0.0 ? 0.001 / back.voltsPerCount : 0.0;
    state->columnLimit = static_cast<std::int32_t>(mv * 0.9 * state->columnBand);
    state->weakColumnLimit = state->columnLimit / 4;
    state->pointLimit = static_cast<std::int16_t>(mv * 9.0);
    state->saturationLimit = static_cast<std::int32_t>(mv * 100.0 * state->columnBand);
    if (reduced) {
        state->pointLimit = static_cast<std::int16_t>(state->pointLimit * 2 / 3);
        state->columnLimit = state->columnLimit * 2 / 3;
        auto closer = [](double f) { return 1.0 + (f - 1.0) * 0.67; };
        state->pointOverFactor = closer(state->pointOverFactor);
        state->pointUnderFactor = closer(state->pointUnderFactor);
        state->columnOverFactor = closer(state->columnOverFactor);
        state->columnUnderFactor = closer(state->columnUnderFactor);
    }
    m_state = std::move(state);
    AppendLog(log, "CBlemish::InitState() 1mV = %.1f", mv);
}

int CBlemish::Illuminated(const std::uint16_t* samples, int rowLength, std::string* log) const {
    const SensorGeometry& g = Geometry();
    std::uint16_t dark[4] = {0, 0, 0, 0}, centre[4] = {0, 0, 0, 0};
    const int height = g.height;
    auto clampRect = [&](int& r0, int& c0, int& r1, int& c1) {
        r0 = std::clamp(r0, 0, height);
        r1 = std::clamp(r1, r0, height);
        c0 = std::clamp(c0, 0, rowLength);
        c1 = std::clamp(c1, c0, rowLength);
    };
    int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
    GetSensorAreaRect(g, 12, &r0, &c0, &r1, &c1, true);
    clampRect(r0, c0, r1, c1);
    MeasureBayerChannelMeans(dark, r0, c0, r1, c1, nullptr, samples, rowLength);
    GetSensorAreaRect(g, -1, &r0, &c0, &r1, &c1, true);
    const int cy = (r0 + r1) / 2, cx = (c0 + c1) / 2;
    r0 = cy - 50, r1 = cy + 50, c0 = cx - 50, c1 = cx + 50;
    clampRect(r0, c0, r1, c1);
    MeasureBayerChannelMeans(centre, r0, c0, r1, c1, nullptr, samples, rowLength);
    AppendLog(log, "Illuminated() center=[%d %d %d %d] dark=[%d %d %d %d]\n", centre[0], centre[1], centre[2],
              centre[3], dark[0], dark[1], dark[2], dark[3]);
    return ClassifyBlemishLight(centre, dark);
}

void CBlemish::ComputeDynamicColumnLevel(const std::uint16_t* samples, int rowLength) {
    const SensorGeometry& g = Geometry();
    const int width = std::max(0, g.width);
    fDynamicColumnLevel = std::make_unique<std::int16_t[]>(static_cast<std::size_t>(width));
    int top = 0, unused0 = 0, unused1 = 0, unused2 = 0, c0 = 0, c1 = 0;
    GetSensorAreaRect(g, 0, &top, &unused0, &unused1, &unused2, true);
    GetSensorAreaRect(g, 1, &unused0, &c0, &unused1, &unused2, true);
    GetSensorAreaRect(g, 2, &unused0, &unused1, &unused2, &c1, true);
    top = std::max(top, 10);
    c0 = std::clamp(c0, 0, std::min(width, rowLength));
    c1 = std::clamp(c1, c0, std::min(width, rowLength));
    const int groups = std::clamp((g.height - top) / 3, 0, 167);
    if (c1 <= c0 || groups == 0)
        return;
    const int n = c1 - c0;
    std::vector<std::int32_t> raw(static_cast<std::size_t>(n));
    std::vector<std::int32_t> medians(static_cast<std::size_t>(groups));
    for (int x = c0; x < c1; ++x) {
        for (int k = 0; k < groups; ++k) {
            const std::uint16_t* p = samples + static_cast<std::size_t>(top + 3 * k) * rowLength + x;
            medians[static_cast<std::size_t>(k)] = BlemishMedian3(p[0], p[rowLength], p[2 * rowLength]);
        }
        // Medians of every five group medians: the 167 groups give 33 runs of five, the two
        // left over count for nothing (a frame of fewer than five groups takes one run over
        // what it has).
        std::int64_t sum = 0;
        int count = 0;
        const int runs = std::max(1, groups / 5);
        for (int k = 0; k < 5 * runs; k += 5) {
            const int m = std::min(5, groups - k);
            std::int32_t v[5];
            std::copy(medians.begin() + k, medians.begin() + k + m, v);
            std::nth_element(v, v + m / 2, v + m);
            sum += v[m / 2];
            ++count;
        }
        raw[static_cast<std::size_t>(x - c0)] = static_cast<std::int32_t>(sum * 100 / count);
    }
    // Three-column medians, then their mean over about 31 columns around each column.
    std::vector<std::int64_t> prefix(static_cast<std::size_t>(n) + 1, 0);
    std::vector<std::int32_t> med(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const std::int32_t a = raw[static_cast<std::size_t>(std::max(0, i - 1))];
        const std::int32_t c = raw[static_cast<std::size_t>(std::min(n - 1, i + 1))];
        med[static_cast<std::size_t>(i)] = BlemishMedian3(a, raw[static_cast<std::size_t>(i)], c);
        prefix[static_cast<std::size_t>(i) + 1] =
            prefix[static_cast<std::size_t>(i)] + med[static_cast<std::size_t>(i)];
    }
    int rowStart = 0, colStart = 0, rowEnd = 0, colEnd = 0;
    GetSensorAreaRect(g, -1, &rowStart, &colStart, &rowEnd, &colEnd, true);
    for (int i = 0; i < n; ++i) {
        int lo = 1, hi = 32; // the 31 columns right of the first
        if (i > 15 && n - 1 - i > 15)
            lo = i - 15, hi = i + 16;
        else if (i > 15)
            lo = n - 31, hi = n;
        lo = std::clamp(lo, 0, n);
        hi = std::clamp(hi, lo, n);
        std::int64_t sum = prefix[static_cast<std::size_t>(hi)] - prefix[static_cast<std::size_t>(lo)];
        int count = hi - lo;
        if (i >= lo && i < hi) {
            sum -= med[static_cast<std::size_t>(i)];
            --count;
        }
        const double average =
            count > 0 ? static_cast<double>(sum) / count : raw[static_cast<std::size_t>(i)];
        double level = (raw[static_cast<std::size_t>(i)] - average) / 100.0;
        double tolerance = 1.0;
        if (GetEdgeTolerance(c0 + i, rowStart + 250, false, &tolerance) && tolerance > 0.0)
            level /= tolerance;
        fDynamicColumnLevel[static_cast<std::size_t>(c0 + i)] =
            static_cast<std::int16_t>(std::clamp(std::trunc(level), -32768.0, 32767.0));
    }
}

bool CBlemish::DetectBlemishes(std::string* log, const std::uint16_t* samples, int rowLength, bool reduced,
                               int* newPoints) {
    if (m_calibration == nullptr || samples == nullptr)
        return false;
    if (!m_state)
        InitState(reduced, log);
    if (!m_state)
        return false;
    const std::int64_t before = m_state->PointTotal();
    const int light = Illuminated(samples, rowLength, log);
    bool result = false;
    if (light != kLightDark && !fDynamicColumnLevel) {
        AppendLog(log, "Illuminated image but no fDynamicColumnLevel\n");
    } else {
        if (light == kLightDark && !fDynamicColumnLevel)
            ComputeDynamicColumnLevel(samples, rowLength);
        if (light == kLightRedOnly) {
            result = DetectBadHCTE(log, this, samples, rowLength);
            m_state->hcteStatus = result ? 1 : 0;
        } else {
            result = DetectDefects(kPassNormal, samples, rowLength, light != kLightDark, true,
                                   light == kLightGreenOnly, reduced, log);
            if (result && !reduced && light != kLightGreenOnly) {
                m_collectionMap.reset();
                result = DetectDefects(kPassNormal, samples, rowLength, light != kLightDark, false, false,
                                       false, log);
            }
        }
    }
    m_verdict = 255;
    if (newPoints != nullptr)
        *newPoints = static_cast<int>(m_state->PointTotal() - before);
    return result;
}

bool CBlemish::ConfirmCollectedPoints(const std::uint16_t* samples, int rowLength, std::string* log,
                                      int* newPoints) {
    if (!m_state || !m_collectionMap)
        return false;
    const std::int64_t before = m_state->PointTotal();
    const bool result =
        DetectDefects(kPassConfirm, samples, rowLength, Illuminated(samples, rowLength, nullptr) != 0, false,
                      false, false, log);
    if (newPoints != nullptr)
        *newPoints = static_cast<int>(m_state->PointTotal() - before);
    return result;
}

bool CBlemish::EvaluateBlemishes(std::string* report) {
    if (!m_state)
        return false;
    BlemishStateRecord& s = *m_state;
    if (m_verdict == 255)
        m_verdict = ClassifyPoints(nullptr) ? 1 : 0;
    bool spacingFailed = false;
    if (m_verdict == 1) {
        int previous = -1000;
        for (int x = 0; x < s.columnCount && !spacingFailed; ++x) {
            if (!IsDefectColumnType(s.columns[x].type))
                continue;
            if (x - previous <= 4) {
                spacingFailed = true;
                AppendLog(report, "Column %d and %d are too close\n", previous, x);
            }
            previous = x;
        }
        const int meeting = Geometry().columnMarkA;
        if (!spacingFailed && meeting > 0) {
            for (int x = std::max(0, meeting - 4); x <= meeting + 4 && x < s.columnCount; ++x)
                if (IsDefectColumnType(s.columns[x].type)) {
                    spacingFailed = true;
                    AppendLog(report, "Column %d is too close to the center\n", x);
                    break;
                }
        }
    }
    std::int64_t pointsTotal = 0;
    const bool withinLimits = CheckMaximum(s, Geometry().height, &pointsTotal, report);
    const bool passed = !spacingFailed && m_verdict == 1 && withinLimits && s.hcteStatus != 0;
    if (report != nullptr) {
        std::string& r = *report;
        char line[160];
        r += "Bad columns:";
        for (int x = 0; x < s.columnCount; ++x) {
            const BlemishColumnRecord& c = s.columns[x];
            if (c.type == 0)
                continue;
            std::snprintf(line, sizeof line, "  %d(%d, %d, %d)", c.column, c.startRow, c.type, c.level);
            r += line;
        }
        r += "\n";
        const struct {
            const char* format;
            long long value;
            int maximum;
        } lines[] = {
            {"PointsAbsoluteOver:         %lld (Max: %d)\n", s.pointsAbsoluteOver, s.maxPoints},
            {"PointsRelativeOver:         %lld (Max: %d)\n", s.pointsRelativeOver, s.maxPoints},
            {"PointsRelativeUnder:        %lld (Max: %d)\n", s.pointsRelativeUnder, s.maxPoints},
            {"SmallClusters:              %lld (Max: %d)\n", s.smallClusters, s.maxSmallClusters},
            {"LargeClusters:              %lld (Max: %d)\n", s.largeClusters, s.maxLargeClusters},
            {"ColumnsFromAdjacentPoints:  %lld (Max: %d)\n", s.columnsFromAdjacentPoints, s.maxColumns},
            {"ColumnsAbsoluteOver:        %lld (Max: %d)\n", s.columnsAbsoluteOver, s.maxColumns},
            {"ColumnsAbsoluteUnder:       %lld (Max: %d)\n", s.columnsAbsoluteUnder, s.maxColumns},
            {"ColumnsRelativeOver:        %lld (Max: %d)\n", s.columnsRelativeOver, s.maxColumns},
            {"ColumnsRelativeUnder:       %lld (Max: %d)\n", s.columnsRelativeUnder, s.maxColumns},
            {"ColumnsDead:                %lld (Max: %d)\n", s.columnsDead, s.maxColumns},
            {"ColumnsSaturated:           %lld (Max: %d)\n", s.columnsSaturated, s.maxColumns},
            {"Points Total:               %lld (Max: %d)\n", pointsTotal, s.maxPoints},
            {"ColumnsWeak(over or under): %lld (Max: %d)\n", s.columnsWeak, s.maxColumns},
            {"Columns Total:              %lld (Max: %d)\n", s.ColumnTotal(), s.maxColumns},
        };
        for (const auto& l : lines) {
            std::snprintf(line, sizeof line, l.format, l.value, l.maximum);
            r += line;
        }
        std::snprintf(line, sizeof line, "HCTE status:                %d\n", s.hcteStatus);
        r += line;
    }
    return passed;
}

bool CBlemish::GetBlemishCounts(int* points, int* columns, int* clusters) {
    if (!m_state) {
        if (points)
            *points = 0;
        if (columns)
            *columns = 0;
        if (clusters)
            *clusters = 0;
        return false;
    }
    auto narrow = [](std::int64_t v) {
        return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    if (points)
        *points = narrow(m_state->PointTotal());
    if (columns)
        *columns = narrow(m_state->ColumnTotal());
    if (clusters)
        *clusters = narrow(std::int64_t{m_state->smallClusters} + m_state->largeClusters);
    return EvaluateBlemishes(nullptr);
}

const std::uint32_t* CBlemish::GetBadPixelMap(int* wordsPerRow) const {
    if (!m_state)
        return nullptr;
    if (wordsPerRow != nullptr)
        *wordsPerRow = m_state->wordsPerRow;
    return m_state->badPixelMap;
}

bool CBlemish::GetColumnRecord(int column, BlemishColumnRecord* record) const {
    if (!m_state || column < 0 || column >= m_state->columnCount)
        return false;
    const BlemishColumnRecord& c = m_state->columns[column];
    if (c.type == 0)
        return false;
    if (record != nullptr)
        *record = c;
    return true;
}

int CBlemish::CountDefectColumns(bool defectsOnly) const {
    if (!m_state)
        return 0;
    int n = 0;
    for (int x = 0; x < m_state->columnCount; ++x) {
        const int type = m_state->columns[x].type;
        n += defectsOnly ? IsDefectColumnType(type) : type != 0;
    }
    return n;
}

std::unique_ptr<std::uint8_t[]> CBlemish::Serialize(std::size_t* size) const {
    if (size != nullptr)
        *size = 0;
    if (!m_state || m_calibration == nullptr)
        return nullptr;
    const SensorGeometry& g = Geometry();
    const std::size_t total = BlemishStoredSize(g.width, g.height);
    auto out = std::make_unique<std::uint8_t[]>(total);
    WriteBlemishHeader(*m_state, out.get());
    std::uint8_t* p = out.get() + kBlemishHeaderSize;
    for (int x = 0; x < g.width; ++x, p += 8) {
        const BlemishColumnRecord c = x < m_state->columnCount ? m_state->columns[x] : BlemishColumnRecord{};
        BlemishPut16(p, c.column);
        BlemishPut16(p + 2, c.type);
        BlemishPut16(p + 4, c.startRow);
        BlemishPut16(p + 6, static_cast<std::uint16_t>(c.level));
    }
    const int storedWords = (g.width + 31) / 32;
    const std::uint32_t* map = m_state->badPixelMap;
    const int words = m_state->wordsPerRow;
    for (int y = 0; y < g.height; ++y)
        for (int w = 0; w < storedWords; ++w, p += 4)
            BlemishPut32(p, map != nullptr && w < words ? map[static_cast<std::size_t>(y) * words + w] : 0u);
    if (size != nullptr)
        *size = total;
    return out;
}

bool CBlemish::GetSerializedSize(std::size_t* size, const std::uint8_t* data) {
    if (m_calibration == nullptr || size == nullptr)
        return false;
    if (!m_state)
        InitState(false, nullptr);
    if (*size < kBlemishHeaderSize || data == nullptr || BlemishGet32(data) != 1)
        return false;
    *size = BlemishStoredSize(Geometry().width, Geometry().height);
    return true;
}

bool CBlemish::LoadSerialized(std::uint32_t* map, int wordsPerRow, std::uint8_t* defectFlags,
                              std::int16_t* dynamicLevels, const std::uint8_t* data, std::size_t length) {
    if (m_calibration == nullptr || data == nullptr || length < kBlemishHeaderSize)
        return false;
    const SensorGeometry& g = Geometry();
    if (BlemishGet32(data) != 1 || length < BlemishStoredSize(g.width, g.height))
        return false;
    if (!m_state)
        InitState(false, nullptr);
    if (!m_state)
        return false;
    BlemishStateRecord& s = *m_state;
    std::uint32_t* ownMap = s.badPixelMap;
    const int ownWords = s.wordsPerRow;
    ReadBlemishHeader(s, data);
    // The memory references stay the state's own.
    s.badPixelMap = ownMap;
    s.wordsPerRow = ownWords;
    const std::uint8_t* p = data + kBlemishHeaderSize;
    for (int x = 0; x < g.width; ++x, p += 8) {
        BlemishColumnRecord c;
        c.column = BlemishGet16(p);
        c.type = BlemishGet16(p + 2);
        c.startRow = BlemishGet16(p + 4);
        c.level = static_cast<std::int16_t>(BlemishGet16(p + 6));
        if (x < s.columnCount)
            s.columns[x] = c;
        if (defectFlags != nullptr)
            defectFlags[x] = c.type != 0 && c.type != kColumnDynamic ? 1 : 0;
        if (dynamicLevels != nullptr)
            dynamicLevels[x] = c.type == kColumnDynamic ? c.level : 0;
    }
    const int storedWords = (g.width + 31) / 32;
    for (int y = 0; y < g.height; ++y)
        for (int w = 0; w < storedWords; ++w, p += 4)
            if (map != nullptr && w < wordsPerRow)
                map[static_cast<std::size_t>(y) * wordsPerRow + w] = BlemishGet32(p);
    m_verdict = 255;
    return true;
}
