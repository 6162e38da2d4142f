// The neutral of camera files, neutralisation presets made from it, and the automatic colour
// temperature of the current camera shot.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "imagefiles/ExposureCodes.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "kernels/Resize.h"
#include "noise/AutoWhiteBalance.h"
#include "pipeline/ImageData.h"
#include "pipeline/ColorTempConversion.h"
#include "settings/Neutralization.h"
#include "settings/Preferences.h"

namespace {

constexpr std::int32_t kEstimateScale = 4096;
// The sensor type whose shots use the estimator's first reference gain set.
constexpr std::int32_t kFirstGainSetSensor = 7;

// The flow's masks mark pixel i in bit i % 8; the estimator reads the most significant bit
// of each byte first.
void ReverseMaskBits(std::vector<std::uint8_t>& mask) {
    for (std::uint8_t& byte : mask) {
        std::uint8_t reversed = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (byte & (1u << bit))
                reversed = static_cast<std::uint8_t>(reversed | (0x80u >> bit));
        byte = reversed;
    }
}

} // namespace

bool CCaptureFlow::ReadFileNeutral(CRawImageFile* raw, float gains[3]) {
    if (raw == nullptr || !raw->IsRaw())
        return false;
    CSourceInfo* source = raw->GetSourceInfo();
    bool camera = source != nullptr && source->GetKind() == 1;
    if (camera)
        raw->GetWhiteBalanceGains(gains);
    if (raw->IsOpen())
        raw->Close();
    return camera;
}

bool CCaptureFlow::GetCurrentFileNeutral(float gains[3]) {
    if (m_currentFile.GetName().empty() || m_sourceKind != kSourceCamera)
        return false;
    auto raw = std::make_unique<CRawImageFile>(m_currentFile);
    return ReadFileNeutral(raw.get(), gains);
}

bool CCaptureFlow::SaveNeutralizationPreset(CRawImageFile* raw) {
    float gains[3] = {1, 1, 1};
    if (!ReadFileNeutral(raw, gains))
        return false;
    const std::string name = AskPresetName(raw->GetBaseName());
    if (name.empty() || m_preferences == nullptr)
        return false;
    m_preferences->AddNeutralization(CNeutralization(gains[0], gains[1], gains[2], name.c_str(), false));
    UpdateNeutralizationPresets();
    return true;
}

std::int32_t CCaptureFlow::GetWhiteBalanceBrightness(std::int32_t bodyCode, std::int32_t shutterIndex,
                                                     std::int32_t apertureIndex) {
    if ((bodyCode != 128 && bodyCode != 135) || shutterIndex < 0 || shutterIndex > 46 || apertureIndex < 0 ||
        apertureIndex > 34)
        return 0;
    const double fNumber = ApertureCodeToFNumber(ApertureIndexToCode(apertureIndex));
    const double seconds = ShutterCodeToMicroseconds(ShutterIndexToCode(shutterIndex)) / 1e6;
    if (!(fNumber > 0) || !(seconds > 0))
        return 0;
    return static_cast<std::int32_t>(std::log2(fNumber * fNumber / seconds) * kEstimateScale);
}

std::int32_t CCaptureFlow::ComputeAutoColorTemperature() {
    if (m_currentFile.GetName().empty() || m_sourceKind != kSourceCamera || m_imageData == nullptr)
        return 0;
    const std::uint16_t* preview = m_imageData->GetPreviewPixels(true);
    const std::int32_t a = GetPreviewWidth();
    const std::int32_t b = GetPreviewHeight();
    if (preview == nullptr || a <= 0 || b <= 0)
        return 0;
    const std::int32_t c = GetWhiteBalanceReduction(a, b);
    const std::int32_t w = a / c;
    const std::int32_t h = b / c;
    if (w <= 0 || h <= 0)
        return 0;
    // The two-stage resampler, line by line, over the whole 16-bit range.
    std::vector<std::uint16_t> reduced(static_cast<std::size_t>(w) * h * 3);
    CResize resize(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(w),
                   static_cast<std::uint32_t>(h), true);
    std::int32_t sourceLine = 0;
    for (std::int32_t y = 0; y < h;) {
        bool needInput = false;
        bool produced = false;
        const std::uint16_t* line = preview + static_cast<std::size_t>(std::min(sourceLine, b - 1)) * a * 3;
        resize.ResizeLine(line, reduced.data() + static_cast<std::size_t>(y) * w * 3, needInput, produced);
        if (needInput)
            ++sourceLine;
        if (produced)
            ++y;
        else if (!needInput)
            break;
    }
    std::vector<std::uint8_t> mask((static_cast<std::size_t>(w) * h + 7) / 8);
    MakeWhiteBalanceMask(reduced.data(), static_cast<std::int64_t>(w) * h, mask.data());
    ReverseMaskBits(mask);

    std::int32_t brightness = 0;
    const CRawCaptureInfo* capture = m_sourceInfoCopy != nullptr ? m_sourceInfoCopy->GetCaptureInfo() : nullptr;
    if (capture != nullptr)
        brightness = GetWhiteBalanceBrightness(capture->m_bodyCode, capture->m_shutterIndex, capture->m_apertureIndex);
    std::int32_t red = kEstimateScale, blue = kEstimateScale;
    const std::int32_t result = EstimateAutoWhiteBalance(reduced.data(), mask.data(), w, h, brightness,
                                                         m_sensorType != kFirstGainSetSensor ? 1 : 0, &red, &blue);
    if (result != kAutoWhiteBalanceOk)
        return result;
    const double gains[3] = {static_cast<double>(red) / kEstimateScale, 1.0, static_cast<double>(blue) / kEstimateScale};
    CColorTempConversion conversion(m_sensorType, m_sensorSubType);
    std::int32_t kelvin = 0;
    double duv = 0;
    conversion.GainsToColorTemp(gains, true, &kelvin, &duv);
    m_autoTemperature = kelvin;
    m_autoTint = ConvertDuvToTint(duv);
    return result;
}

void CCaptureFlow::GetAutoColorTemperature(std::int32_t& temperature, std::int32_t& tint) {
    if (m_sourceKind == kSourceCamera && m_autoTemperature == 0)
        ComputeAutoColorTemperature();
    temperature = m_sourceKind == kSourceCamera ? m_autoTemperature : 0;
    tint = m_sourceKind == kSourceCamera ? m_autoTint : 0;
}
