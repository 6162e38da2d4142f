#include "settings/ImageCorrection.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "tables/CoreRecordKeys.h"
#include "tables/ImageRecordKeys.h"

namespace {

// Placeholders until the user chooses profiles; the colour manager resolves them.
constexpr char kInputProfilePlaceholder[] = ".dp:";

// An old spelling of the maker's input profile that stored setups still carry.
constexpr char kOldInputProfileName[] = "SinDral Input";
constexpr char kInputProfileName[] = "Sindral Input";

// Reads a name and its zero byte, at most `maxBytes` bytes. A name that has no zero byte
// within them does not fit its field: it is refused rather than misread.
bool ReadProfileName(CStream* stream, int maxBytes, std::string& name) {
    name.clear();
    for (int i = 0; i < maxBytes; ++i) {
        const std::uint8_t c = ::ReadByte(stream);
        if (c == 0)
            return true;
        name.push_back(static_cast<char>(c));
    }
    return false;
}

void WriteProfileName(CStream* stream, const std::string& name, std::size_t maxLength) {
    // The setters keep names within the field; cut here too so a reader never loses sync.
    const std::size_t length = std::min(name.size(), maxLength);
    stream->Write(name.data(), static_cast<int>(length));
    ::WriteByte(stream, 0);
}

std::uint8_t Flag(std::uint8_t byte) {
    return byte != 0 ? 1 : 0;
}

// Two-call array read: the stored count, then at most `capacity` values.
unsigned ReadLongs(CKeyCoder* coder, const char* key, long* values, unsigned capacity) {
    unsigned stored = 0;
    coder->ReadLongArray(key, nullptr, &stored);
    unsigned count = std::min(stored, capacity);
    if (count == 0)
        return 0;
    coder->ReadLongArray(key, values, &count);
    return std::min(count, capacity);
}

template <typename T, std::size_t N>
void WriteLongs(CKeyCoder* coder, const char* key, const T (&values)[N], std::size_t count = N) {
    long longs[N];
    for (std::size_t i = 0; i < count; ++i)
        longs[i] = values[i];
    coder->WriteLongArray(key, longs, static_cast<int>(count));
}

// Copies the values present, each cut to the field's width; the rest keep their values.
template <typename T, std::size_t N>
void ReadInto(CKeyCoder* coder, const char* key, T (&values)[N], std::size_t count = N) {
    long longs[N];
    const unsigned read = ReadLongs(coder, key, longs, static_cast<unsigned>(count));
    for (unsigned i = 0; i < read; ++i)
        values[i] = static_cast<T>(longs[i]);
}

std::uint8_t ReadFlagOr(CKeyCoder* coder, const char* key, std::uint8_t fallback) {
    return coder->HasKey(key) ? (coder->ReadBool(key) ? 1 : 0) : fallback;
}

std::int32_t ReadLongOr(CKeyCoder* coder, const char* key, std::int32_t fallback) {
    return coder->HasKey(key) ? static_cast<std::int32_t>(coder->ReadLong(key)) : fallback;
}

// Reads a stored profile; one whose name would not fit the binary form is refused.
void ReadProfile(CKeyCoder* coder, const char* key, CFileSpec& profile, std::size_t maxLength) {
    CFileSpec read(profile);
    coder->ReadObject(key, &read);
    if (read.GetName().size() <= maxLength)
        profile = read;
}

} // namespace

CImageCorrection::CImageCorrection() : m_luminanceScratch(kLuminanceScratchSize) {
    for (int i = 4; i < kCurveCount; ++i)
        m_gradations[i].SetSubtractive(true);
    SetDefaults();
    m_colorTemperature = 0;
    m_tint = 0.0;
    m_ev = 1.0;
}

void CImageCorrection::SetDefaults() {
    m_inputProfile.SetName(kInputProfilePlaceholder);
    m_rgbProfile.SetName(kDefaultRGBProfileName);
    m_cmykProfile.SetName(kDefaultCMYKProfileName);
    m_grayProfile.SetName(kDefaultGrayProfileName);
    m_applyCC = 1;
    m_applyUSM = 1;
    m_applySliders = 1;
    m_applyCurves = 1;
    m_applyHistogram = 1;
    m_applyCNFilter = 1;
    m_endPoints[0] = 1;
    m_endPoints[1] = 1;
    std::fill(std::begin(m_usmColFactor), std::end(m_usmColFactor), 100);
    m_convert = 1;
    m_embedProfile = 0;
    m_softProof = 0;
    m_mode = 0;
    m_filmType = 0;
    m_enhancedShadow = 0;
    std::fill(std::begin(m_extraValue), std::end(m_extraValue), 50);
    m_extraFlag = 1;
    std::fill(std::begin(m_colorCorr), std::end(m_colorCorr), 0);
    m_autoHighlight = 0;
    m_autoShadow = 0;
    m_removeCastHighlight = 0;
    m_removeCastShadow = 0;
    m_lensCorrection = 7;
    m_vignetteAmount = 100;
    ResetCorrections();
}

void CImageCorrection::ResetCorrections() {
    ResetColorCorrection();
    ResetCurves();
    ResetLevels();
    m_usmRadius = 10;
    m_usmDarkLimit = 10;
    m_dustLevel = 50;
    m_secondDustLevel = 50;
    m_usmAmount = 0;
    m_usmNoiseLimit = 0;
    m_colorNoiseRadius = 0;
    m_strongDust = 0;
    m_dustExtra = 0;
    m_noiseFilterBias = 0;
    m_applyDust = 0;
    m_lightness = 0;
}

void CImageCorrection::ResetColorCorrection() {
    std::fill(std::begin(m_colorCorr), std::end(m_colorCorr), 0);
    m_saturation = 0;
    m_colorModel = 0;
    std::fill(m_sliderBytes, m_sliderBytes + 3, 0);
}

void CImageCorrection::ResetCurves() {
    m_threshold = 128;
    m_brightness = 0;
    m_contrast = 0;
    m_lightness = 0;
    ResetPointCurves();
    std::fill(std::begin(m_sliderBytes), std::end(m_sliderBytes), 0);
    m_filmCurve = 4;
}

void CImageCorrection::ResetPointCurves() {
    for (CPointCurve& curve : m_gradations)
        curve.Reset();
}

void CImageCorrection::ResetLevels() {
    const bool scanner = m_sourceKind == kSourceScanner;
    std::fill(std::begin(m_shadow), std::end(m_shadow), scanner ? 0 : 1024);
    std::fill(std::begin(m_gray), std::end(m_gray), 128);
    std::fill(std::begin(m_highlight), std::end(m_highlight), 16383);
    std::fill(m_dotColor, m_dotColor + 7, 0);
    std::fill(m_dotColor + 7, m_dotColor + 14, 255);
    m_gamma = scanner ? 2.2f : 2.0f;
}

bool CImageCorrection::SetInputProfile(const CFileSpec& profile) {
    if (profile.GetName().size() > kMaxProfileNameLength)
        return false;
    m_inputProfile = profile;
    return true;
}

bool CImageCorrection::SetRGBProfile(const CFileSpec& profile) {
    if (profile.GetName().size() > kMaxProfileNameLength)
        return false;
    m_rgbProfile = profile;
    return true;
}

bool CImageCorrection::SetCMYKProfile(const CFileSpec& profile) {
    if (profile.GetName().size() > kMaxProfileNameLength)
        return false;
    m_cmykProfile = profile;
    return true;
}

bool CImageCorrection::SetGrayProfile(const CFileSpec& profile) {
    if (profile.GetName().size() > kMaxGrayProfileNameLength)
        return false;
    m_grayProfile = profile;
    return true;
}

// Binary form (version 11), in order; "vN" marks what came with version N:
//   version; 7 x (tag 3 as short, point curve); Contrast, Brightness; Gamma (float bits);
//   4 x (Shadow >> 6, Gray low byte, Highlight >> 6); ColorCorr (36 shorts); ApplyCC;
//   USMAmount, USMDarkLimit, USMRadius (shorts); AutoShadow, AutoHighlight,
//   RemoveCastShadow, RemoveCastHighlight; shadow end and highlight end as
//   (0, three DotColor bytes, EndPoints low byte); Convert; InputProfile and RGBProfile
//   names with zero bytes; SoftProof, FilmType, ApplyUSM;
//   v2 Mode, Saturation, Threshold; v3 USMNoiseLimit, USMColFactor (3 shorts);
//   v4 EnhancedShadow; v5 EmbedProfile, VRefNum and ParID of the input, RGB and CMYK
//   profiles, CMYK name; v6 Lightness; v7 SliderBytes (6); v8 ExtraValue (3 shorts);
//   v9 ExtraFlag; v10 ApplyDust, DustLevel (short); v11 GrayProfile name, VRefNum, ParID.
void CImageCorrection::WriteToStream(CStream* stream) {
    ::WriteByte(stream, static_cast<std::uint8_t>(GetVersion()));
    for (CPointCurve& curve : m_gradations) {
        ::WriteShort(stream, static_cast<std::int16_t>(curve.GetClassTag()));
        curve.WriteToStream(stream);
    }
    ::WriteByte(stream, static_cast<std::uint8_t>(m_contrast));
    ::WriteByte(stream, static_cast<std::uint8_t>(m_brightness));
    ::WriteFloat(stream, m_gamma);
    for (int i = 0; i < 4; ++i) {
        ::WriteByte(stream, static_cast<std::uint8_t>(m_shadow[i] >> 6));
        ::WriteByte(stream, static_cast<std::uint8_t>(m_gray[i]));
        ::WriteByte(stream, static_cast<std::uint8_t>(m_highlight[i] >> 6));
    }
    for (std::int16_t value : m_colorCorr)
        ::WriteShort(stream, value);
    ::WriteByte(stream, m_applyCC);
    ::WriteShort(stream, m_usmAmount);
    ::WriteShort(stream, m_usmDarkLimit);
    ::WriteShort(stream, m_usmRadius);
    ::WriteByte(stream, static_cast<std::uint8_t>(m_autoShadow));
    ::WriteByte(stream, static_cast<std::uint8_t>(m_autoHighlight));
    ::WriteByte(stream, m_removeCastShadow);
    ::WriteByte(stream, m_removeCastHighlight);
    for (int end = 0; end < 2; ++end) {
        ::WriteByte(stream, 0);
        for (int c = 0; c < 3; ++c)
            ::WriteByte(stream, m_dotColor[end * 7 + c]);
        ::WriteByte(stream, static_cast<std::uint8_t>(m_endPoints[end]));
    }
    ::WriteByte(stream, m_convert);
    WriteProfileName(stream, m_inputProfile.GetName(), kMaxProfileNameLength);
    WriteProfileName(stream, m_rgbProfile.GetName(), kMaxProfileNameLength);
    ::WriteByte(stream, m_softProof);
    ::WriteByte(stream, static_cast<std::uint8_t>(m_filmType));
    ::WriteByte(stream, m_applyUSM);
    ::WriteByte(stream, static_cast<std::uint8_t>(m_mode));
    ::WriteShort(stream, m_saturation);
    ::WriteShort(stream, static_cast<std::int16_t>(m_threshold));
    ::WriteByte(stream, m_usmNoiseLimit);
    for (std::uint16_t factor : m_usmColFactor)
        ::WriteShort(stream, static_cast<std::int16_t>(factor));
    ::WriteByte(stream, m_enhancedShadow);
    ::WriteByte(stream, m_embedProfile);
    for (const CFileSpec* profile : {&m_inputProfile, &m_rgbProfile, &m_cmykProfile}) {
        ::WriteShort(stream, profile->GetVRefNum());
        ::WriteLong(stream, profile->GetParID());
    }
    WriteProfileName(stream, m_cmykProfile.GetName(), kMaxProfileNameLength);
    ::WriteShort(stream, m_lightness);
    for (std::int8_t byte : m_sliderBytes)
        ::WriteByte(stream, static_cast<std::uint8_t>(byte));
    for (std::int16_t value : m_extraValue)
        ::WriteShort(stream, value);
    ::WriteByte(stream, m_extraFlag);
    ::WriteByte(stream, m_applyDust);
    ::WriteShort(stream, m_dustLevel);
    WriteProfileName(stream, m_grayProfile.GetName(), kMaxGrayProfileNameLength);
    ::WriteShort(stream, m_grayProfile.GetVRefNum());
    ::WriteLong(stream, m_grayProfile.GetParID());
}

bool CImageCorrection::ReadFromStream(CStream* stream) {
    // Read into a copy so that a damaged form leaves this record as it was.
    CImageCorrection read(*this);
    if (!read.ReadBody(stream))
        return false;
    *this = read;
    return true;
}

bool CImageCorrection::ReadBody(CStream* stream) {
    m_storedVersion = static_cast<std::int8_t>(::ReadByte(stream));
    const std::int8_t version = std::min<std::int8_t>(m_storedVersion, kVersion);
    m_applySliders = 1;
    m_applyCurves = 1;
    m_applyHistogram = 1;

    for (CPointCurve& curve : m_gradations) {
        ::ReadShort(stream); // the class tag; the record knows its curves
        if (!curve.ReadFromStream(stream))
            return false;
    }
    m_contrast = static_cast<std::int8_t>(::ReadByte(stream));
    m_brightness = static_cast<std::int8_t>(::ReadByte(stream));
    m_gamma = ::ReadFloat(stream);
    for (int i = 0; i < 4; ++i) {
        m_shadow[i] = static_cast<std::uint16_t>(::ReadByte(stream) << 6);
        m_gray[i] = ::ReadByte(stream);
        m_highlight[i] = static_cast<std::uint16_t>(::ReadByte(stream) << 6);
    }
    for (std::int16_t& value : m_colorCorr)
        value = ::ReadShort(stream);
    m_applyCC = Flag(::ReadByte(stream));
    m_usmAmount = ::ReadShort(stream);
    m_usmDarkLimit = ::ReadShort(stream);
    m_usmRadius = ::ReadShort(stream);
    m_autoShadow = static_cast<std::int8_t>(::ReadByte(stream));
    m_autoHighlight = static_cast<std::int8_t>(::ReadByte(stream));
    m_removeCastShadow = Flag(::ReadByte(stream));
    m_removeCastHighlight = Flag(::ReadByte(stream));
    for (int end = 0; end < 2; ++end) {
        ::ReadByte(stream);
        for (int c = 0; c < 3; ++c)
            m_dotColor[end * 7 + c] = ::ReadByte(stream);
        m_endPoints[end] = ::ReadByte(stream);
    }
    m_convert = Flag(::ReadByte(stream));

    std::string name;
    if (!ReadProfileName(stream, kMaxProfileNameLength + 1, name))
        return false;
    m_inputProfile.SetName(name == kOldInputProfileName ? std::string(kInputProfileName) : name);
    if (!ReadProfileName(stream, kMaxProfileNameLength + 1, name))
        return false;
    m_rgbProfile.SetName(name);
    m_cmykProfile = m_rgbProfile;

    m_softProof = Flag(::ReadByte(stream));
    m_filmType = ::ReadByte(stream);
    m_applyUSM = Flag(::ReadByte(stream));
    if (version >= 2) {
        m_mode = ::ReadByte(stream);
        m_saturation = ::ReadShort(stream);
        m_threshold = static_cast<std::uint16_t>(::ReadShort(stream));
    }
    if (version >= 3) {
        m_usmNoiseLimit = ::ReadByte(stream);
        for (std::uint16_t& factor : m_usmColFactor)
            factor = static_cast<std::uint16_t>(::ReadShort(stream));
    } else {
        m_usmNoiseLimit = 0;
        m_usmRadius = 10;
    }
    m_enhancedShadow = version >= 4 ? Flag(::ReadByte(stream)) : 1;
    if (version >= 5) {
        m_embedProfile = Flag(::ReadByte(stream));
        for (CFileSpec* profile : {&m_inputProfile, &m_rgbProfile, &m_cmykProfile}) {
            profile->SetVRefNum(::ReadShort(stream));
            profile->SetParID(::ReadLong(stream));
        }
        if (!ReadProfileName(stream, kMaxProfileNameLength + 1, name))
            return false;
        m_cmykProfile.SetName(name);
    } else {
        m_embedProfile = 0;
        m_convert = m_mode == 4 ? 1 : 0;
    }
    m_lightness = version >= 6 ? ::ReadShort(stream) : 0;
    for (std::int8_t& byte : m_sliderBytes)
        byte = version >= 7 ? static_cast<std::int8_t>(::ReadByte(stream)) : 0;
    if (version >= 8) {
        for (std::int16_t& value : m_extraValue)
            value = ::ReadShort(stream);
    }
    m_extraFlag = version >= 9 ? Flag(::ReadByte(stream)) : 1;
    if (version >= 10) {
        m_applyDust = Flag(::ReadByte(stream));
        m_dustLevel = static_cast<std::uint8_t>(::ReadShort(stream));
    } else {
        m_applyDust = 0;
        m_dustLevel = 50;
    }
    if (version >= 11) {
        if (!ReadProfileName(stream, kMaxGrayProfileNameLength + 1, name))
            return false;
        m_grayProfile.SetName(name);
        m_grayProfile.SetVRefNum(::ReadShort(stream));
        m_grayProfile.SetParID(::ReadLong(stream));
    } else {
        m_grayProfile.SetName("");
        m_grayProfile.SetVRefNum(0);
        m_grayProfile.SetParID(0);
    }
    return true;
}

void CImageCorrection::WriteKeyGroup(int group, CKeyCoder* coder) {
    switch (group) {
    case 0:
        coder->WriteLong(kImageCorrectionContrastKey, m_contrast);
        coder->WriteLong(kImageCorrectionBrightnessKey, m_brightness);
        coder->WriteDouble(kImageCorrectionGammaKey, m_gamma);
        coder->WriteLong(kImageCorrectionLightnessKey, m_lightness);
        coder->WriteBool(kImageCorrectionApplySlidersKey, m_applySliders != 0);
        break;
    case 1: {
        CStreamable* curves[kCurveCount];
        for (int i = 0; i < kCurveCount; ++i)
            curves[i] = &m_gradations[i];
        coder->WriteObjectList(kImageCorrectionGradationsKey, curves, kCurveCount);
        coder->WriteLong(kImageCorrectionThresholdKey, m_threshold);
        coder->WriteBool(kImageCorrectionApplyCurvesKey, m_applyCurves != 0);
        coder->WriteLong(kImageCorrectionFilmCurveKey, m_filmCurve);
        break;
    }
    case 2:
        WriteLongs(coder, kImageCorrectionShadowKey, m_shadow);
        WriteLongs(coder, kImageCorrectionGrayKey, m_gray);
        WriteLongs(coder, kImageCorrectionHighlightKey, m_highlight);
        WriteLongs(coder, kImageCorrectionDotColorKey, m_dotColor);
        WriteLongs(coder, kImageCorrectionEndPointsKey, m_endPoints);
        coder->WriteBool(kImageCorrectionApplyHistogramKey, m_applyHistogram != 0);
        coder->WriteDouble(kImageCorrectionGammaKey, m_gamma);
        break;
    case 3:
        WriteLongs(coder, kImageCorrectionColorCorrKey, m_colorCorr);
        coder->WriteLong(kImageCorrectionSaturationKey, m_saturation);
        WriteLongs(coder, kImageCorrectionGradationSlidersKey, m_sliderBytes, 3);
        coder->WriteBool(kImageCorrectionApplyCCKey, m_applyCC != 0);
        coder->WriteLong(kImageCorrectionColorModelKey, m_colorModel);
        break;
    case 4:
        coder->WriteLong(kImageCorrectionUSMAmountKey, m_usmAmount);
        coder->WriteLong(kImageCorrectionUSMDarkLimitKey, m_usmDarkLimit);
        coder->WriteLong(kImageCorrectionUSMRadiusKey, m_usmRadius);
        coder->WriteLong(kImageCorrectionUSMNoiseLimitKey, m_usmNoiseLimit);
        WriteLongs(coder, kImageCorrectionUSMColFactorKey, m_usmColFactor);
        coder->WriteBool(kImageCorrectionApplyUSMKey, m_applyUSM != 0);
        break;
    case 5:
    case 16:
    case 17:
        coder->WriteLong(kImageCorrectionNoiseFilterBiasKey, m_noiseFilterBias);
        coder->WriteLong(kImageCorrectionDustLevelKey, m_dustLevel);
        coder->WriteBool(kImageCorrectionApplyDustKey, m_applyDust != 0);
        break;
    case 6:
        coder->WriteLong(kImageCorrectionColorNoiseRadiusKey, m_colorNoiseRadius);
        coder->WriteBool(kImageCorrectionApplyCNFilterKey, m_applyCNFilter != 0);
        coder->WriteBool(kImageCorrectionEnhancedShadowKey, m_enhancedShadow != 0);
        break;
    case 7:
        coder->WriteLong(kImageCorrectionLensCorrectionKey, m_lensCorrection);
        coder->WriteLong(kImageCorrectionVignetteAmountKey, m_vignetteAmount);
        break;
    case 8:
        coder->WriteLong(kImageCorrectionColorTemperatureKey, m_colorTemperature);
        coder->WriteDouble(kImageCorrectionTintKey, m_tint);
        break;
    case 9:
        coder->WriteDouble(kImageCorrectionEVKey, m_ev);
        break;
    case 10:
        coder->WriteLong(kImageCorrectionModeKey, m_mode);
        break;
    case 11:
        coder->WriteBool(kImageCorrectionConvertKey, m_convert != 0);
        coder->WriteBool(kImageCorrectionSoftProofKey, m_softProof != 0);
        coder->WriteBool(kImageCorrectionEmbedProfileKey, m_embedProfile != 0);
        coder->WriteObject(kImageCorrectionInputProfileKey, &m_inputProfile);
        coder->WriteObject(kImageCorrectionRGBProfileKey, &m_rgbProfile);
        coder->WriteObject(kImageCorrectionCMYKProfileKey, &m_cmykProfile);
        coder->WriteObject(kImageCorrectionGrayProfileKey, &m_grayProfile);
        break;
    case 12:
        coder->WriteLong(kImageCorrectionFilmTypeKey, m_filmType);
        break;
    default:
        break;
    }
}

void CImageCorrection::ReadKeyGroup(int group, CKeyCoder* coder) {
    if (group >= 13 && group <= 15)
        return;
    if (group < 0 || group > 15)
        group = 5;
    switch (group) {
    case 0:
        m_contrast = static_cast<std::int8_t>(coder->ReadLong(kImageCorrectionContrastKey));
        m_brightness = static_cast<std::int8_t>(coder->ReadLong(kImageCorrectionBrightnessKey));
        m_lightness = static_cast<std::int16_t>(coder->ReadLong(kImageCorrectionLightnessKey));
        m_applySliders = ReadFlagOr(coder, kImageCorrectionApplySlidersKey, 1);
        break;
    case 1: {
        unsigned stored = 0;
        coder->ReadObjectList(kImageCorrectionGradationsKey, nullptr, &stored);
        unsigned count = std::min<unsigned>(stored, kCurveCount);
        if (count > 0) {
            CStreamable* curves[kCurveCount];
            for (int i = 0; i < kCurveCount; ++i)
                curves[i] = &m_gradations[i];
            coder->ReadObjectList(kImageCorrectionGradationsKey, curves, &count);
        }
        m_threshold = static_cast<std::uint16_t>(coder->ReadLong(kImageCorrectionThresholdKey));
        m_applyCurves = ReadFlagOr(coder, kImageCorrectionApplyCurvesKey, 1);
        m_filmCurve = ReadLongOr(coder, kImageCorrectionFilmCurveKey, 4);
        break;
    }
    case 2:
        ReadInto(coder, kImageCorrectionShadowKey, m_shadow);
        ReadInto(coder, kImageCorrectionGrayKey, m_gray);
        ReadInto(coder, kImageCorrectionHighlightKey, m_highlight);
        m_gamma = static_cast<float>(coder->ReadDouble(kImageCorrectionGammaKey));
        ReadInto(coder, kImageCorrectionDotColorKey, m_dotColor);
        if (coder->HasKey(kImageCorrectionEndPointsKey)) {
            ReadInto(coder, kImageCorrectionEndPointsKey, m_endPoints);
        } else {
            m_endPoints[0] = 1;
            m_endPoints[1] = 1;
        }
        m_applyHistogram = ReadFlagOr(coder, kImageCorrectionApplyHistogramKey, 1);
        break;
    case 3:
        ReadInto(coder, kImageCorrectionColorCorrKey, m_colorCorr);
        m_saturation = static_cast<std::int16_t>(coder->ReadLong(kImageCorrectionSaturationKey));
        std::fill(m_sliderBytes, m_sliderBytes + 3, 0);
        ReadInto(coder, kImageCorrectionGradationSlidersKey, m_sliderBytes, 3);
        m_applyCC = ReadFlagOr(coder, kImageCorrectionApplyCCKey, 1);
        m_colorModel = static_cast<std::int32_t>(coder->ReadLong(kImageCorrectionColorModelKey));
        break;
    case 4:
        m_usmAmount = static_cast<std::int16_t>(coder->ReadLong(kImageCorrectionUSMAmountKey));
        m_usmDarkLimit = static_cast<std::int16_t>(coder->ReadLong(kImageCorrectionUSMDarkLimitKey));
        m_usmRadius = static_cast<std::int16_t>(coder->ReadLong(kImageCorrectionUSMRadiusKey));
        m_usmNoiseLimit = static_cast<std::uint8_t>(coder->ReadLong(kImageCorrectionUSMNoiseLimitKey));
        ReadInto(coder, kImageCorrectionUSMColFactorKey, m_usmColFactor);
        m_applyUSM = ReadFlagOr(coder, kImageCorrectionApplyUSMKey, 1);
        break;
    case 5:
        m_noiseFilterBias = static_cast<std::int16_t>(coder->ReadLong(kImageCorrectionNoiseFilterBiasKey));
        m_dustLevel = static_cast<std::uint8_t>(coder->ReadLong(kImageCorrectionDustLevelKey));
        m_applyDust = ReadFlagOr(coder, kImageCorrectionApplyDustKey, 1);
        break;
    case 6:
        m_colorNoiseRadius = static_cast<std::int32_t>(coder->ReadLong(kImageCorrectionColorNoiseRadiusKey));
        m_applyCNFilter = ReadFlagOr(coder, kImageCorrectionApplyCNFilterKey, 1);
        m_enhancedShadow = coder->ReadBool(kImageCorrectionEnhancedShadowKey) ? 1 : 0;
        break;
    case 7:
        m_lensCorrection = ReadLongOr(coder, kImageCorrectionLensCorrectionKey, 7);
        m_vignetteAmount = ReadLongOr(coder, kImageCorrectionVignetteAmountKey, 100);
        break;
    case 8:
        m_colorTemperature = ReadLongOr(coder, kImageCorrectionColorTemperatureKey, 0);
        m_tint = coder->ReadDouble(kImageCorrectionTintKey);
        break;
    case 9:
        m_ev = coder->ReadDouble(kImageCorrectionEVKey);
        if (m_ev == 0.0)
            m_ev = 1.0;
        break;
    case 10:
        m_mode = static_cast<std::int32_t>(coder->ReadLong(kImageCorrectionModeKey));
        break;
    case 11:
        m_convert = coder->ReadBool(kImageCorrectionConvertKey) ? 1 : 0;
        m_softProof = coder->ReadBool(kImageCorrectionSoftProofKey) ? 1 : 0;
        m_embedProfile = coder->ReadBool(kImageCorrectionEmbedProfileKey) ? 1 : 0;
        ReadProfile(coder, kImageCorrectionInputProfileKey, m_inputProfile, kMaxProfileNameLength);
        ReadProfile(coder, kImageCorrectionRGBProfileKey, m_rgbProfile, kMaxProfileNameLength);
        ReadProfile(coder, kImageCorrectionCMYKProfileKey, m_cmykProfile, kMaxProfileNameLength);
        ReadProfile(coder, kImageCorrectionGrayProfileKey, m_grayProfile, kMaxGrayProfileNameLength);
        break;
    case 12:
        m_filmType = static_cast<std::int32_t>(coder->ReadLong(kImageCorrectionFilmTypeKey));
        break;
    default:
        break;
    }
}

int CImageCorrection::Encode(CKeyCoder* coder) {
    coder->WriteLong(kStreamableVersionKey, GetVersion());
    for (int group : kImageCorrectionPartWriteOrder)
        WriteKeyGroup(group, coder);
    coder->WriteLong(kImageCorrectionAutoShadowKey, m_autoShadow);
    coder->WriteLong(kImageCorrectionAutoHighlightKey, m_autoHighlight);
    coder->WriteBool(kImageCorrectionRemoveCastShadowKey, m_removeCastShadow != 0);
    coder->WriteBool(kImageCorrectionRemoveCastHighlightKey, m_removeCastHighlight != 0);
    return 0;
}

int CImageCorrection::Decode(CKeyCoder* coder) {
    m_storedVersion = static_cast<std::int8_t>(coder->ReadLong(kStreamableVersionKey));
    for (int group : kImageCorrectionPartReadOrder)
        ReadKeyGroup(group, coder);
    m_autoShadow = static_cast<std::int8_t>(coder->ReadLong(kImageCorrectionAutoShadowKey));
    m_autoHighlight = static_cast<std::int8_t>(coder->ReadLong(kImageCorrectionAutoHighlightKey));
    m_removeCastShadow = coder->ReadBool(kImageCorrectionRemoveCastShadowKey) ? 1 : 0;
    m_removeCastHighlight = coder->ReadBool(kImageCorrectionRemoveCastHighlightKey) ? 1 : 0;
    return 0;
}

bool CImageCorrection::operator==(const CImageCorrection& o) const {
    auto same = [](const auto& a, const auto& b) {
        return std::equal(std::begin(a), std::end(a), std::begin(b));
    };
    return m_gradations == o.m_gradations && m_applyCC == o.m_applyCC && m_applyUSM == o.m_applyUSM &&
           m_applyDust == o.m_applyDust && m_autoHighlight == o.m_autoHighlight &&
           m_autoShadow == o.m_autoShadow && m_brightness == o.m_brightness &&
           same(m_colorCorr, o.m_colorCorr) && m_saturation == o.m_saturation && m_contrast == o.m_contrast &&
           same(m_dotColor, o.m_dotColor) && same(m_endPoints, o.m_endPoints) &&
           m_enhancedShadow == o.m_enhancedShadow && m_filmType == o.m_filmType && m_gamma == o.m_gamma &&
           same(m_sliderBytes, o.m_sliderBytes) && same(m_gray, o.m_gray) &&
           same(m_highlight, o.m_highlight) && m_lightness == o.m_lightness && m_mode == o.m_mode &&
           m_removeCastHighlight == o.m_removeCastHighlight && m_removeCastShadow == o.m_removeCastShadow &&
           same(m_shadow, o.m_shadow) && m_softProof == o.m_softProof && m_threshold == o.m_threshold &&
           m_usmAmount == o.m_usmAmount && same(m_usmColFactor, o.m_usmColFactor) &&
           m_usmDarkLimit == o.m_usmDarkLimit && m_usmNoiseLimit == o.m_usmNoiseLimit &&
           m_usmRadius == o.m_usmRadius && m_convert == o.m_convert && m_embedProfile == o.m_embedProfile &&
           same(m_extraValue, o.m_extraValue) && m_extraFlag == o.m_extraFlag &&
           m_dustLevel == o.m_dustLevel && m_applySliders == o.m_applySliders &&
           m_applyCurves == o.m_applyCurves && m_applyHistogram == o.m_applyHistogram &&
           m_colorNoiseRadius == o.m_colorNoiseRadius && m_applyCNFilter == o.m_applyCNFilter &&
           m_colorTemperature == o.m_colorTemperature && m_tint == o.m_tint && m_ev == o.m_ev &&
           m_colorModel == o.m_colorModel && m_filmCurve == o.m_filmCurve &&
           m_noiseFilterBias == o.m_noiseFilterBias && m_lensCorrection == o.m_lensCorrection &&
           m_vignetteAmount == o.m_vignetteAmount && m_inputProfile == o.m_inputProfile &&
           m_rgbProfile == o.m_rgbProfile && m_cmykProfile == o.m_cmykProfile &&
           m_grayProfile == o.m_grayProfile;
}

void EncodeCorrectionPart(CImageCorrection* correction, int part, CKeyCoder* coder) {
    if (correction != nullptr && coder != nullptr)
        correction->WriteKeyGroup(part, coder);
}

void DecodeCorrectionPart(CImageCorrection* correction, int part, CKeyCoder* coder) {
    if (correction != nullptr && coder != nullptr)
        correction->ReadKeyGroup(part, coder);
}
