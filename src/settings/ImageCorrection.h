// CImageCorrection: every colour and tone correction of one image (seven gradation
// curves, levels, sliders, selective colour, sharpening, dust and noise settings, raw
// development values, output mode and profiles), with its binary form (version 11, older
// versions readable) and its keyed form, which is stored in numbered key groups.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/FileSpec.h"
#include "core/Streamable.h"
#include "settings/PointCurve.h"

class ICorrectionColorLink;
class CCurve;
class CSinglePointCurve;
struct SCorrectionRender;

// While one exists on a thread, no other thread builds, rebuilds or drops render curves and
// tables: the preview's update thread, a render on the user-interface thread and the tools
// that measure through the curves may prepare one record at the same moment, and the first
// preparation allocates what the others would then fill or free. A thread may nest scopes.
class CCorrectionTablesScope {
public:
    CCorrectionTablesScope();
    ~CCorrectionTablesScope();
    CCorrectionTablesScope(const CCorrectionTablesScope&) = delete;
    CCorrectionTablesScope& operator=(const CCorrectionTablesScope&) = delete;
};

// Holds the render-time curves of a record. A copy starts without them (they point at
// their own record), and assigning a record drops them; the next rendering operation
// rebuilds them.
class CCorrectionRenderHolder {
public:
    CCorrectionRenderHolder();
    CCorrectionRenderHolder(const CCorrectionRenderHolder&);
    CCorrectionRenderHolder& operator=(const CCorrectionRenderHolder&);
    ~CCorrectionRenderHolder();

    std::unique_ptr<SCorrectionRender> m_render;
};

class CImageCorrection : public CStreamable {
public:
    static constexpr std::int8_t kVersion = 11;
    static constexpr int kCurveCount = 7;
    static constexpr int kLuminanceScratchSize = 8200;
    // Longest profile names the binary form can carry (the grey one has one byte less).
    static constexpr std::size_t kMaxProfileNameLength = 255;
    static constexpr std::size_t kMaxGrayProfileNameLength = 254;
    // Source kinds, which choose the level defaults.
    static constexpr std::int16_t kSourceScanner = 1;
    static constexpr std::int16_t kSourceImageFile = 2;

    CImageCorrection();
    CImageCorrection(const CImageCorrection&) = default;
    CImageCorrection& operator=(const CImageCorrection&) = default;
    ~CImageCorrection() override = default;

    // Reading keeps the record unchanged and returns false when the form is damaged: a
    // curve with more points than a curve holds, or a profile name longer than its field.
    bool ReadFromStream(CStream* stream) override;
    void WriteToStream(CStream* stream) override;
    std::int8_t GetVersion() override { return kVersion; }
    int GetClassTag() override { return eClassTagImageCorrection; }
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    // Key groups 0 to 12 (16 and 17 write group 5); see the key tables.
    void WriteKeyGroup(int group, CKeyCoder* coder);
    void ReadKeyGroup(int group, CKeyCoder* coder);

    void SetDefaults();
    void ResetCorrections();
    void ResetColorCorrection();
    void ResetCurves();
    void ResetPointCurves();
    void ResetLevels();

    CFileSpec GetInputProfile() const { return m_inputProfile; }
    CFileSpec GetRGBProfile() const { return m_rgbProfile; }
    CFileSpec GetCMYKProfile() const { return m_cmykProfile; }
    CFileSpec GetGrayProfile() const { return m_grayProfile; }
    // Refuse (false, profile unchanged) a name longer than the stored forms can carry.
    bool SetInputProfile(const CFileSpec& profile);
    bool SetRGBProfile(const CFileSpec& profile);
    bool SetCMYKProfile(const CFileSpec& profile);
    bool SetGrayProfile(const CFileSpec& profile);

    // Curve 0 applies to all channels, 1 to 3 are added to red, green and blue, 4 to 6
    // subtracted from them.
    CPointCurve* GetGradation(int index) { return &m_gradations[index]; }
    const CPointCurve& GetGradation(int index) const { return m_gradations[index]; }

    // Source kind (1 scanner, 2 image file) in force for SetDefaults and ResetLevels.
    std::int16_t GetSourceKind() const { return m_sourceKind; }
    void SetSourceKind(std::int16_t kind) { m_sourceKind = kind; }

    // Every stored field and the seven curves; run-time state does not count.
    bool operator==(const CImageCorrection& other) const;

    // Rendering: the render-time curve chains, the three 16384-entry channel tables and
    // the per-line stages of the line correction engine. Values are 14-bit, three
    // 16-bit words (red, green, blue) a pixel. The rendering operations create the curve
    // chains when they are missing.
    void CreateRenderCurves();
    // Deletes the chains and the channel tables (not the seven gradation curves).
    void ReleaseRenderCurves();
    bool HasRenderCurves() const { return m_render.m_render != nullptr; }
    // The gradation curves follow ApplyCurves, the contrast curve ApplySliders, the gamma
    // curve ApplyHistogram; the grey point curves are on with ApplyHistogram unless the
    // grey balance is suspended.
    void UpdateCurveSwitches();
    // Knees of the three grey point curves from Gray[1..3]; with a colour manager that
    // converts, the neutral grey is corrected for the manager's cast.
    void UpdateGrayBalance(ICorrectionColorLink* colorManager);
    void UpdateLuminanceCurve();
    // Fills the three channel tables (rising steps limited to 64).
    void BuildTables();
    // 256-entry red, green and blue tables one after the other (3 x 256 bytes).
    void Build8BitTables(std::uint8_t* destination);
    // Channel table 0 (red) to 2 (blue); null before BuildTables.
    const std::uint16_t* GetChannelTable(int channel) const;
    // The grey point curve of channel 1 to 3; null without the render curves.
    const CSinglePointCurve* GetGrayPointCurve(int channel) const;
    // The curve chain of channel 0 (red) to 2 (blue) inside its levels: what the input
    // histograms and the picker measure through; null without the render curves.
    CCurve* GetChannelChain(int channel);
    const CPointCurve* GetLuminanceCurve() const;

    // Selective colour: coefficients from ColorCorr and Saturation, whether they do
    // anything, and the stage itself on `count` values (source and destination may be
    // the same line).
    void PrepareColorCorrection();
    bool IsColorCorrectionActive() const;
    void ApplyColorCorrection(const std::uint16_t* source, int count, std::uint16_t* destination) const;
    // Adds the luminance curve's change to every channel (shadow lightening).
    void ApplyLuminanceCurve(std::uint16_t* line, ICorrectionColorLink* colorManager, int count);
    // Neutralises deep shadows of a positive; `count` values, speed factor x.
    virtual void ApplyEnhancedShadow(std::uint16_t* line, int count, float speedFactor);
    // Whether ApplyEnhancedShadow changes anything (a positive with the switch on).
    bool IsEnhancedShadowActive() const { return m_enhancedShadow != 0 && m_filmType == 0; }
    // Output levels at the enhanced-shadow upper limit (the sharpening's dark floor).
    void GetShadowLimitOutput(ICorrectionColorLink* colorManager, float speedFactor, std::uint16_t* output);
    // Hue sector 1 (red) to 6 (yellow) of a colour given as (blue, green, red).
    static int GetDominantSector(std::uint16_t first, std::uint16_t second, std::uint16_t third);
    // Shadow and Highlight from a bright and a dark sample (three linear 14-bit values).
    void SetLevelsFromSamples(const std::uint16_t* bright, const std::uint16_t* dark);

    // Per output channel (red, green, blue), one coefficient per excess kind (red, green,
    // blue, cyan, magenta, yellow).
    std::int16_t m_selectiveCoefficients[3][6] = {};

    std::uint8_t m_applyCC;
    std::uint8_t m_applyUSM;
    std::uint8_t m_applyDust;
    std::int8_t m_autoHighlight;
    std::int8_t m_autoShadow;
    std::int8_t m_brightness;
    std::int16_t m_colorCorr[36]; // six hue sectors of six components, sector-major
    std::int16_t m_saturation;
    std::int8_t m_contrast;
    std::uint8_t m_dotColor[14]; // shadow end 0..6, highlight end 7..13
    std::int32_t m_endPoints[2];
    std::uint8_t m_enhancedShadow;
    std::int32_t m_filmType; // 0 positive, non-zero negative
    float m_gamma;
    std::int8_t m_sliderBytes[6]; // 0..2 are the gradation sliders
    std::uint16_t m_gray[4];
    std::uint16_t m_highlight[4];
    std::int16_t m_lightness;
    std::int32_t m_mode; // EColorMode
    std::uint8_t m_removeCastHighlight;
    std::uint8_t m_removeCastShadow;
    std::uint16_t m_shadow[4];
    std::uint8_t m_softProof;
    std::uint16_t m_threshold;
    std::int16_t m_usmAmount;
    std::uint16_t m_usmColFactor[3];
    std::int16_t m_usmDarkLimit;
    std::uint8_t m_usmNoiseLimit;
    std::int16_t m_usmRadius;
    std::uint8_t m_convert;
    std::uint8_t m_embedProfile;
    std::int16_t m_extraValue[3];
    std::uint8_t m_extraFlag;
    std::vector<std::uint16_t> m_luminanceScratch;
    std::uint8_t m_dustLevel;
    std::uint8_t m_secondDustLevel; // run-time
    std::uint8_t m_strongDust;      // run-time
    std::uint8_t m_dustExtra;       // run-time
    std::uint8_t m_applySliders;
    std::uint8_t m_applyCurves;
    std::uint8_t m_applyHistogram;
    std::uint8_t m_grayBalanceSuspended = 0; // run-time
    // Run-time: shots of the capture flow go to temporary files of the second kind (mode 2).
    std::uint8_t m_temporaryMode = 0;
    std::int32_t m_colorNoiseRadius;
    std::uint8_t m_applyCNFilter;
    std::int32_t m_colorTemperature;
    double m_tint;
    double m_ev;
    std::int32_t m_colorModel;
    std::int32_t m_filmCurve;
    std::int16_t m_noiseFilterBias;
    std::int32_t m_lensCorrection;
    std::int32_t m_vignetteAmount;

private:
    bool ReadBody(CStream* stream);

    std::array<CPointCurve, kCurveCount> m_gradations;
    CFileSpec m_cmykProfile;
    CFileSpec m_inputProfile;
    CFileSpec m_rgbProfile;
    CFileSpec m_grayProfile;
    std::int16_t m_sourceKind = kSourceScanner;
    CCorrectionRenderHolder m_render;
};

// One correction part by number, for the setup lists and image settings: parts 0 to 12,
// 16 and 17 (which are part 5); see WriteKeyGroup and ReadKeyGroup. Nothing without a
// record or a coder.
void EncodeCorrectionPart(CImageCorrection* correction, int part, CKeyCoder* coder);
void DecodeCorrectionPart(CImageCorrection* correction, int part, CKeyCoder* coder);
