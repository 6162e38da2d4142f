#include "camera/storage/K40Calibration.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "camera/storage/K40ColorCalibration.h"
#include "camera/storage/K40ShotRecord.h"
#include "camera/storage/ShotCorrectionHelpers.h"
#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"

namespace {

constexpr std::int32_t kResidualLimit = 5500;
constexpr int kResidualWindow = 64;

// Four-character codes whose first byte is zero: "ccd", "blk", "xml"; creator 'cQVR'.
constexpr std::uint32_t Code(char a, char b, char c, char d) {
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}
constexpr std::uint32_t kCreatorCode = Code('c', 'Q', 'V', 'R');

struct SGeometryRow {
    int width, height, left, top, right, bottom;
};

SGeometryRow GeometryOf(int backType, bool cropped) {
    switch (backType) {
    case 1:
    case 2:
        return {2060, 3120, 24, 6, 2036, 3114};
    case 3:
        return {4090, 4090, 3, 6, 4083, 4086};
    case 4: {
        const int width = cropped ? 3070 : 4090;
        return {width, 4090, 3, 6, width - 7, 4086};
    }
    case 6:
        return {5450, 4090, 3, 6, 5443, 4086};
    case 7:
        return {2592, 3884, 4, 4, 2588, 3880};
    default:
        return {0, 0, 0, 0, 0, 0};
    }
}


struct StreamCloser {
    void operator()(CStream* stream) const { delete stream; }
};
using StreamPtr = std::unique_ptr<CStream, StreamCloser>;

} // namespace

CK40Calibration::CK40Calibration(int backType, const CFileSpec& folder, bool cropped)
    : m_cropped(cropped), m_folder(folder) {
    const SGeometryRow g = GeometryOf(backType, cropped);
    m_geometry = CXPoint(g.width, g.height);
    m_active = CXRect(g.left, g.top, g.right, g.bottom);
}

CK40Calibration::~CK40Calibration() = default;

CStream* CK40Calibration::OpenCalibrationFile(int kind) const {
    if (gStreamFactory == nullptr)
        return nullptr;
    const char* extension = kind == eGainFrame ? "ccd" : kind == eBlackFrame ? "cvb" : "xml";
    const std::uint32_t type = kind == eGainFrame   ? Code(0, 'c', 'c', 'd')
                               : kind == eBlackFrame ? Code(0, 'b', 'l', 'k')
                                                     : Code(0, 'x', 'm', 'l');
    char name[32];
    std::snprintf(name, sizeof(name), "KZ%08d.%s", static_cast<int>(m_serial), extension);
    CFileSpec spec = m_folder;
    spec.AppendToName(name);
    spec.SetType(type);
    spec.SetCreator(kCreatorCode);
    // Reading only: a missing file must not be created.
    spec.SetReadOnly(true);
    return gStreamFactory->OpenStream(spec);
}

bool CK40Calibration::SetSerial(std::int32_t serial) {
    if (serial == m_serial)
        return false;
    m_serial = serial;
    const std::size_t pixels = std::size_t(std::max(m_geometry.m_x, 0)) * std::size_t(std::max(m_geometry.m_y, 0));
    m_blackFrame.assign(pixels, 0);
    m_gainFrame.assign(pixels, 0);
    m_spareFrame.clear();
    ReadGainFrame();
    ReadBlackFrame();
    ReadColumnCorrection();
    return true;
}

void CK40Calibration::ReadGainFrame() {
    bool ok = false;
    StreamPtr stream(OpenCalibrationFile(eGainFrame));
    if (stream && stream->GetLength() >= kMinimumFrameFileBytes && !m_gainFrame.empty()) {
        CK40ShotRecord record;
        InitShotRecord(record);
        record.samples = m_gainFrame.data();
        record.sampleCapacity = m_gainFrame.size();
        stream->Seek(0);
        // A frame of another size than the back's would be read into the wrong pixels.
        ok = ReadShotRecordFromStream(stream.get(), record) && record.width == m_geometry.m_x &&
             record.height == m_geometry.m_y;
        if (ok)
            m_gainFrameId = static_cast<std::int16_t>(record.totalSize);
    }
    if (!ok) {
        std::fill(m_gainFrame.begin(), m_gainFrame.end(), kUnityGain);
        m_gainFrameId = -1;
    }
}

void CK40Calibration::ReadBlackFrame() {
    m_darkParameters = std::make_unique<SK40DarkParameters>();
    m_darkParameters->serial = m_serial;
    bool ok = false;
    StreamPtr stream(OpenCalibrationFile(eBlackFrame));
    CK40ColorCalibrationRecord record;
    if (stream && stream->GetLength() >= kMinimumFrameFileBytes && !m_blackFrame.empty()) {
        InitColorCalibrationRecord(record);
        record.samples = reinterpret_cast<std::uint16_t*>(m_blackFrame.data());
        record.sampleCapacity = m_blackFrame.size();
        stream->Seek(0);
        ok = ReadColorCalibrationFromStream(stream.get(), record) && record.width == m_geometry.m_x &&
             record.height == m_geometry.m_y && (record.flags & CK40ColorCalibrationRecord::kPackedFlag) == 0;
    }
    if (!ok) {
        std::fill(m_blackFrame.begin(), m_blackFrame.end(), std::int16_t{0});
        m_blackFrameId = -1;
        return;
    }
    // The thirteen coefficients: the first four (the charge transfer among them) and the nine
    // crosstalk coefficients.
    for (int i = 0; i < 4; ++i)
        m_darkParameters->further[i] = record.coefficients[i];
    for (int i = 0; i < 9; ++i)
        m_darkParameters->crosstalk[i] = record.coefficients[4 + i];
    m_darkParameters->integrationTime = record.parameter;
    if ((record.flags & 4) == 0)
        MakeBlackResidual(m_blackFrame.data(), m_gainFrame.data());
    m_blackFrameId = static_cast<std::int16_t>(record.totalSize);
}

void CK40Calibration::MakeBlackResidual(std::int16_t* black, std::uint16_t* gain) const {
    const int w = m_geometry.m_x;
    const int first = m_active.m_top, end = m_active.m_bottom;
    const int left = m_active.m_left, right = m_active.m_right;
    if (w <= 0 || first < 1 || end >= m_geometry.m_y || end - first < 5 || left < 1 || right >= w ||
        right - left < kResidualWindow + 2)
        return;
    const auto at = [&](int r, int c) -> std::int16_t& { return black[std::size_t(r) * w + c]; };
    // Column means of vertical medians.
    std::vector<std::int32_t> columnMean(w, 0);
    for (int c = left; c < right; ++c) {
        std::int64_t sum = 0;
        for (int r = first; r < end; ++r)
            sum += shotcorrection::Median3(at(r - 1, c), at(r, c), at(r + 1, c));
        columnMean[c] = static_cast<std::int32_t>(sum / (end - first));
    }
    // Column residual against a 64-column running mean of horizontal medians.
    std::vector<std::int32_t> median(w, 0);
    for (int c = left; c < right; ++c)
        median[c] = shotcorrection::Median3(columnMean[c > left ? c - 1 : c], columnMean[c], columnMean[c + 1 < right ? c + 1 : c]);
    std::vector<std::int32_t> residual(w, 0);
    std::int64_t window = 0;
    for (int c = left; c < left + kResidualWindow; ++c)
        window += median[c];
    int c = left;
    for (; c < right - kResidualWindow; ++c) {
        residual[c] = std::max<std::int32_t>(columnMean[c] - static_cast<std::int32_t>(window >> 6), 0);
        window += median[c + kResidualWindow] - median[c];
    }
    for (; c < right; ++c)
        residual[c] = std::max<std::int32_t>(columnMean[c] - static_cast<std::int32_t>(window >> 6), 0);
    // Row levels from five rolling row accumulators of pixels with a good gain.
    std::array<std::int64_t, 5> sums{};
    std::array<std::int64_t, 5> counts{};
    const auto fill = [&](int r) {
        const int slot = r % 5;
        sums[slot] = 0;
        counts[slot] = 0;
        for (int k = left; k < right; ++k)
            if (gain[std::size_t(r) * w + k] >= shotcorrection::kGoodGain) {
                sums[slot] += at(r, k);
                ++counts[slot];
            }
    };
    for (int r = first; r < first + 5; ++r)
        fill(r);
    for (int r = first; r < end; ++r) {
        if (r + 2 > first + 5 && r + 2 < end)
            fill(r + 2);
        std::int64_t sum = 0, count = 0;
        for (int i = 0; i < 5; ++i) {
            sum += sums[i];
            count += counts[i];
        }
        // A row band without a counted pixel has level 0.
        const std::int64_t level = count > 0 ? sum / count : 0;
        for (int k = left; k < right; ++k) {
            const std::int64_t v = at(r, k) - level - residual[k];
            std::uint16_t& g = gain[std::size_t(r) * w + k];
            if (v <= -kResidualLimit) {
                at(r, k) = static_cast<std::int16_t>(std::max<std::int64_t>(v, -32768));
                g = 0;
            } else if (v >= kResidualLimit) {
                at(r, k) = static_cast<std::int16_t>(std::min<std::int64_t>(v, 32767));
                g = 0;
            } else {
                at(r, k) = static_cast<std::int16_t>(v);
            }
        }
    }
}

void CK40Calibration::ReadColumnCorrection() {
    m_columnCorrection.Clear();
    m_columnCorrection.AllocateBuffers(m_geometry.m_x);
    StreamPtr stream(OpenCalibrationFile(eColumnCorrection));
    if (!stream || gStreamFactory == nullptr || stream->GetLength() <= 0)
        return;
    const std::unique_ptr<CKeyCoder> coder(gStreamFactory->CreateKeyCoder(stream.get(), stream->GetLength()));
    if (coder && m_columnCorrection.Decode(coder.get()) == 0)
        m_columnCorrection.ResetBuffers();
}
