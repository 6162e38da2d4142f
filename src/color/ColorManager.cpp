#include "color/ColorManager.h"

#include <algorithm>
#include <cstring>

void CColorManager::CopyRGB16(const std::uint16_t* source, std::uint16_t* destination, int count) {
    if (count > 0)
        std::memmove(destination, source, sizeof(std::uint16_t) * std::size_t(count));
}

void CColorManager::RGBToGray(const std::uint16_t* source, std::uint16_t* grey, int count) {
    for (int i = 0; i < count; ++i) {
        const long double value =
            0.2125L * source[3 * i] + 0.7154L * source[3 * i + 1] + 0.0721L * source[3 * i + 2];
        grey[i] = static_cast<std::uint16_t>(std::min<long>(static_cast<long>(value), 16383));
    }
}

void CColorManager::RGB16ToCMYK8(int /*target*/, const std::uint16_t* source, std::uint8_t* cmyk, int count) {
    for (int i = 0; i < count; ++i) {
        int c = (16383 - source[3 * i]) / 64;
        int m = (16383 - source[3 * i + 1]) / 64;
        int y = (16383 - source[3 * i + 2]) / 64;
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
        const std::int64_t sum = wr * source[3 * i] + wg * source[3 * i + 1] + wb * source[3 * i + 2];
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

void ConvertToLineArt(CColorManager* colorManager, const std::uint16_t* pixels, std::uint8_t* bits,
                      int count, std::uint16_t threshold) {
    if (count <= 0)
        return;
    std::memset(bits, 0, static_cast<std::size_t>((count + 7) / 8));
    for (int i = 0; i < count; ++i) {
        std::uint16_t grey = 0;
        colorManager->RGBToGray(pixels + 3 * i, &grey, 1);
        if ((grey >> 6) > threshold)
            bits[i / 8] = static_cast<std::uint8_t>(bits[i / 8] | (0x80 >> (i % 8)));
    }
}
