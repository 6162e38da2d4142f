#include "color/ColorManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int kMaxSample = 16383;
constexpr int kTableEntries = 16384;
constexpr int kSpareTableEntries = 16390;
// Chroma of a pixel without light: a third each.
constexpr int kNeutralChroma = 5461;

// A sample as a table index: values above the 14-bit scale count as its top.
inline int Sample(std::uint16_t value) {
    return value > kMaxSample ? kMaxSample : value;
}

inline int Clamp14(long long value) {
    return value < 0 ? 0 : (value > kMaxSample ? kMaxSample : static_cast<int>(value));
}

inline int Clamp14(double value) {
    // Truncation first, then the clamp; values far out of range are cut before converting.
    if (!(value > 0.0))
        return 0;
    if (value >= kMaxSample)
        return kMaxSample;
    return static_cast<int>(value);
}

// (intensity, red chroma, blue chroma) of the three linear samples.
inline void IntensityChroma(const std::uint16_t* square14, const std::uint16_t* pixel, int& intensity,
                            int& redChroma, int& blueChroma) {
    const int lr = square14[Sample(pixel[0])];
    const int lg = square14[Sample(pixel[1])];
    const int lb = square14[Sample(pixel[2])];
    const int s = lr + lg + lb;
    if (s == 0) {
        intensity = 0;
        redChroma = blueChroma = kNeutralChroma;
        return;
    }
    intensity = std::min(s / 3, kMaxSample);
    redChroma = std::min(lr * kMaxSample / s, kMaxSample);
    blueChroma = std::min(lb * kMaxSample / s, kMaxSample);
}

// RGB16 from an intensity and two chroma values.
inline void FromIntensityChroma(const std::uint16_t* sqrtTable, int intensity, int redChroma, int blueChroma,
                                std::uint16_t* pixel) {
    const long long t = 3LL * intensity;
    const int r = Clamp14(t * redChroma / kMaxSample);
    const int b = Clamp14(t * blueChroma / kMaxSample);
    const int g = Clamp14(t - r - b);
    pixel[0] = sqrtTable[r];
    pixel[1] = sqrtTable[g];
    pixel[2] = sqrtTable[b];
}
} // namespace

CColorManager::CColorManager()
    : m_sqrtTable(std::make_unique<std::uint16_t[]>(kTableEntries)),
      m_squareTable(std::make_unique<float[]>(kSpareTableEntries)),
      m_square14Table(std::make_unique<std::uint16_t[]>(kSpareTableEntries)),
      m_cubeRootTable(std::make_unique<float[]>(kSpareTableEntries)) {
    for (int i = 0; i < kTableEntries; ++i) {
        const double root = kMaxSample * std::sqrt(i / double(kMaxSample));
        m_sqrtTable[i] = static_cast<std::uint16_t>(std::min(root, double(kMaxSample)));
    }
    for (int i = 0; i < kSpareTableEntries; ++i) {
        const double x = i / double(kMaxSample);
        m_squareTable[i] = static_cast<float>(x * x);
        m_square14Table[i] = static_cast<std::uint16_t>(double(m_squareTable[i]) * kMaxSample);
        m_cubeRootTable[i] = static_cast<float>(std::cbrt(x));
    }
}

CColorManager::~CColorManager() = default;

void CColorManager::CopyRGB16(const std::uint16_t* source, std::uint16_t* destination, int count) {
    if (count > 0)
        std::memmove(destination, source, sizeof(std::uint16_t) * std::size_t(count));
}

void CColorManager::RGBToGray(const std::uint16_t* source, std::uint16_t* grey, int count) {
    for (int i = 0; i < count; ++i) {
        const long double value = 0.2125L * Sample(source[3 * i]) + 0.7154L * Sample(source[3 * i + 1]) +
                                  0.0721L * Sample(source[3 * i + 2]);
        grey[i] = static_cast<std::uint16_t>(std::min<long>(static_cast<long>(value), 16383));
    }
}

void CColorManager::RGB16ToCMYK8(int /*target*/, const std::uint16_t* source, std::uint8_t* cmyk, int count) {
    for (int i = 0; i < count; ++i) {
        int c = (kMaxSample - Sample(source[3 * i])) / 64;
        int m = (kMaxSample - Sample(source[3 * i + 1])) / 64;
        int y = (kMaxSample - Sample(source[3 * i + 2])) / 64;
        const int k = std::min({c, m, y});
        c -= k / 20;
        m -= k / 20;
        y -= k / 20;
        cmyk[4 * i] = static_cast<std::uint8_t>(c);
        cmyk[4 * i + 1] = static_cast<std::uint8_t>(m);
        cmyk[4 * i + 2] = static_cast<std::uint8_t>(y);
        cmyk[4 * i + 3] = static_cast<std::uint8_t>(k);
    }
}

void CColorManager::LineToLuminance(const float* weights, const std::uint16_t* source,
                                    std::uint16_t* destination, int count) {
    std::array<float, 3> w{};
    if (weights)
        std::copy(weights, weights + 3, w.begin());
    else
        w = GetLuminanceWeights();
    const auto wr = static_cast<std::int64_t>(double(w[0]) * 1000.0);
    const auto wg = static_cast<std::int64_t>(double(w[1]) * 1000.0);
    const auto wb = static_cast<std::int64_t>(double(w[2]) * 1000.0);
    for (int i = 0; i < count; ++i) {
        const std::int64_t sum =
            wr * Sample(source[3 * i]) + wg * Sample(source[3 * i + 1]) + wb * Sample(source[3 * i + 2]);
        destination[i] = static_cast<std::uint16_t>(sum / 1000);
    }
}

void CColorManager::SplitChannels(const std::uint16_t* source, std::uint16_t* red, std::uint16_t* green,
                                  std::uint16_t* blue, int count) {
    for (int i = 0; i < count; ++i) {
        red[i] = source[3 * i];
        green[i] = source[3 * i + 1];
        blue[i] = source[3 * i + 2];
    }
}

void CColorManager::GrayToRGB16(int /*target*/, const std::uint16_t* grey, std::uint16_t* destination,
                                int count) {
    // Backwards, so that the grey values may sit at the start of the destination line.
    for (int i = count - 1; i >= 0; --i) {
        const std::uint16_t value = grey[i];
        destination[3 * i] = destination[3 * i + 1] = destination[3 * i + 2] = value;
    }
}

void CColorManager::CMYK16ToRGB16(const std::uint16_t* source, std::uint16_t* destination, int count) {
    for (int i = 0; i < count; ++i) {
        destination[3 * i] = static_cast<std::uint16_t>(kMaxSample - source[4 * i]);
        destination[3 * i + 1] = static_cast<std::uint16_t>(kMaxSample - source[4 * i + 1]);
        destination[3 * i + 2] = static_cast<std::uint16_t>(kMaxSample - source[4 * i + 2]);
    }
}

void CColorManager::RGB16ToOpponent(int /*unused*/, const std::uint16_t* source, std::int16_t* records,
                                    int count) {
    const std::uint16_t* square = m_square14Table.get();
    for (int i = 0; i < count; ++i) {
        const double r = square[Sample(source[3 * i])];
        const double g = square[Sample(source[3 * i + 1])];
        const double b = square[Sample(source[3 * i + 2])];
        records[3 * i] = static_cast<std::int16_t>(static_cast<int>(0.316 * r + 0.7593 * g - 0.0753 * b));
        records[3 * i + 1] = static_cast<std::int16_t>(static_cast<int>(0.3869 * r - 0.49 * g + 0.0703 * b));
        records[3 * i + 2] = static_cast<std::int16_t>(static_cast<int>(0.4434 * r + 0.8738 * g - 1.1423 * b));
    }
}

void CColorManager::OpponentToRGB16(int /*unused*/, const std::int16_t* records, std::uint16_t* destination,
                                    int count) {
    const std::uint16_t* root = m_sqrtTable.get();
    for (int i = 0; i < count; ++i) {
        const double a = records[3 * i];
        const double b = records[3 * i + 1];
        const double c = records[3 * i + 2];
        destination[3 * i] = root[Clamp14(1.054 * a + 1.6846 * b + 0.0342 * c)];
        destination[3 * i + 1] = root[Clamp14(0.9944 * a - 0.6885 * b - 0.1079 * c)];
        destination[3 * i + 2] = root[Clamp14(1.1698 * a + 0.1273 * b - 0.9447 * c)];
    }
}

void CColorManager::RGB16ToLab(const std::uint16_t* source, std::int16_t* records, int count) {
    const float* square = m_squareTable.get();
    const float* cubeRoot = m_cubeRootTable.get();
    const auto f = [cubeRoot](float t) -> float {
        if (t < 0.008856f)
            return 7.787f * t + 0.13793103f;
        const int index = std::min(static_cast<int>(kMaxSample * t), kSpareTableEntries - 1);
        return cubeRoot[index];
    };
    for (int i = 0; i < count; ++i) {
        const float r = square[Sample(source[3 * i])];
        const float g = square[Sample(source[3 * i + 1])];
        const float b = square[Sample(source[3 * i + 2])];
        const float x = 0.4582f * r + 0.3489f * g + 0.1303f * b;
        const float y = 0.2502f * r + 0.6977f * g + 0.0521f * b;
        const float z = 0.0227f * r + 0.1163f * g + 0.6861f * b;
        const float fx = f(x);
        const float fy = f(y);
        const float fz = f(z);
        const float l = y < 0.008856f ? 903.3f * y : 116.0f * fy - 16.0f;
        records[3 * i] = static_cast<std::int16_t>(Clamp14(double(l * 163.84f)));
        records[3 * i + 1] = static_cast<std::int16_t>(Clamp14(double(64.0f * (500.0f * (fx - fy) + 128.0f))));
        records[3 * i + 2] = static_cast<std::int16_t>(Clamp14(double(64.0f * (200.0f * (fy - fz) + 128.0f))));
    }
}

void CColorManager::LabToRGB16(const std::int16_t* records, std::uint16_t* destination, int count) {
    const std::uint16_t* root = m_sqrtTable.get();
    const auto inverse = [](double f) {
        const double cube = f * f * f;
        return cube > 0.008856 ? cube : (116.0 * f - 16.0) / 903.3;
    };
    for (int i = 0; i < count; ++i) {
        const double l = records[3 * i] * 0.006103515625;
        const double a = (records[3 * i + 1] - 8192) / 64.0;
        const double b = (records[3 * i + 2] - 8192) / 64.0;
        double fy = (l + 16.0) / 116.0;
        const double y = l > 7.999625 ? fy * fy * fy : l / 903.3;
        if (y <= 0.008856)
            fy = (903.3 * y + 16.0) / 116.0;
        const double x = inverse(fy + a / 500.0);
        const double z = inverse(fy - b / 200.0);
        const double red = 2.976 * x - 1.412 * y - 0.458 * z;
        const double green = -1.073 * x + 1.961 * y + 0.055 * z;
        const double blue = 0.084 * x - 0.286 * y + 1.464 * z;
        destination[3 * i] = root[Clamp14(kMaxSample * red)];
        destination[3 * i + 1] = root[Clamp14(kMaxSample * green)];
        destination[3 * i + 2] = root[Clamp14(kMaxSample * blue)];
    }
}

void CColorManager::RGB16ToIntensityChroma(const std::uint16_t* source, std::int16_t* records, int count) {
    for (int i = 0; i < count; ++i) {
        int intensity = 0;
        int red = 0;
        int blue = 0;
        IntensityChroma(m_square14Table.get(), source + 3 * i, intensity, red, blue);
        records[3 * i] = static_cast<std::int16_t>(intensity);
        records[3 * i + 1] = static_cast<std::int16_t>(red);
        records[3 * i + 2] = static_cast<std::int16_t>(blue);
    }
}

void CColorManager::IntensityChromaToRGB16(const std::int16_t* records, std::uint16_t* destination,
                                           int count) {
    for (int i = 0; i < count; ++i)
        FromIntensityChroma(m_sqrtTable.get(), records[3 * i], records[3 * i + 1], records[3 * i + 2],
                            destination + 3 * i);
}

bool CColorManager::Store(CFileSpec& held, const CFileSpec& spec) {
    if (held == spec)
        return false;
    held = spec;
    return true;
}

bool CColorManager::SetInputProfile(CFileSpec spec) {
    if (!Store(m_inputProfile, spec))
        return false;
    m_usedDeviceProfile.SetName("");
    return true;
}

bool CColorManager::SetRGBProfile(CFileSpec spec) {
    return Store(m_rgbProfile, spec);
}

bool CColorManager::SetCMYKProfile(CFileSpec spec) {
    return Store(m_cmykProfile, spec);
}

bool CColorManager::SetGrayProfile(CFileSpec spec) {
    return Store(m_grayProfile, spec);
}

bool CColorManager::SetMonitorProfile(CFileSpec spec) {
    return Store(m_monitorProfile, spec);
}

CFileSpec CColorManager::GetRawProfileSpec(int kind) const {
    switch (kind) {
    case eKindInput:
        return m_inputProfile;
    case eKindRGB:
        return m_rgbProfile;
    case eKindCMYK:
        return m_cmykProfile;
    case eKindGray:
        return m_grayProfile;
    default:
        return {};
    }
}

void RGB16ToLineArt(CColorManager* colorManager, const std::uint16_t* source, std::uint8_t* bits, int count,
                    std::uint16_t threshold) {
    for (int i = 0; i < count; ++i) {
        std::uint16_t grey = 0;
        colorManager->RGBToGray(source + 3 * i, &grey, 1);
        const auto mask = static_cast<std::uint8_t>(0x80 >> (i % 8));
        if ((grey >> 6) > threshold)
            bits[i / 8] = static_cast<std::uint8_t>(bits[i / 8] | mask);
        else
            bits[i / 8] = static_cast<std::uint8_t>(bits[i / 8] & ~mask);
    }
}

void SplitLumaChroma(const CColorManager* colorManager, int count, const std::uint16_t* source,
                     std::int16_t* records, std::uint16_t* intensity) {
    const std::uint16_t* square = colorManager->GetSquare14Table();
    for (int i = 0; i < count; ++i) {
        const std::uint16_t* pixel = source + 3 * i;
        int level = 0;
        int red = 0;
        int blue = 0;
        IntensityChroma(square, pixel, level, red, blue);
        intensity[i] = static_cast<std::uint16_t>(level);
        records[3 * i] = static_cast<std::int16_t>(
            (299 * Sample(pixel[0]) + 587 * Sample(pixel[1]) + 114 * Sample(pixel[2])) / 1000);
        records[3 * i + 1] = static_cast<std::int16_t>(red);
        records[3 * i + 2] = static_cast<std::int16_t>(blue);
    }
}

void MergeLumaChroma(const CColorManager* colorManager, int count, const std::uint16_t* intensity,
                     const std::int16_t* records, std::uint16_t* destination) {
    const std::uint16_t* root = colorManager->GetSqrtTable();
    for (int i = 0; i < count; ++i)
        FromIntensityChroma(root, intensity[i], records[3 * i + 1], records[3 * i + 2], destination + 3 * i);
}

void CColorManager::SelectCameraDevice(const std::string& deviceText, const std::string& /*defaultDeviceName*/,
                                       bool force) {
    if (force || deviceText != m_colorDeviceText)
        m_colorDeviceText = deviceText;
}
