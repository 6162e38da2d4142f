#include "ui/frame/SetupUndoCommands.h"

#include <algorithm>
#include <new>

#include "core/TraceLog.h"
#include "settings/ImageCorrection.h"

namespace {

ICameraNeutralHost* g_pNeutralHost = nullptr;

// The measuring radius of a neutral point.
constexpr int kNeutralSampleRadius = 3;

} // namespace

void SetCameraNeutralHost(ICameraNeutralHost* host) {
    g_pNeutralHost = host;
}

ICameraNeutralHost* GetCameraNeutralHost() {
    return g_pNeutralHost;
}

CCameraNeutralCommand::CCameraNeutralCommand(CImageCorrection* correction, CImageDescription* description,
                                             int setupIndex)
    : CUndoCommand(correction, description, setupIndex, kCameraNeutralKind) {
    m_bEnabled = false;
}

CCameraNeutralCommand::~CCameraNeutralCommand() = default;

bool CCameraNeutralCommand::CanUndo() const {
    return m_fPrevGainRed >= 0.0f && m_fPrevGainGreen >= 0.0f && m_fPrevGainBlue >= 0.0f;
}

void CCameraNeutralCommand::Invalidate() {
    m_fPrevGainRed = m_fPrevGainGreen = m_fPrevGainBlue = -1.0f;
}

void CCameraNeutralCommand::ResetNeutral() {
    m_dTintBefore = 0.0;
    m_dPointX = m_dPointY = -1.0;
    m_fPrevGainRed = m_fMultRed = m_fPrevGainGreen = m_fMultGreen = m_fPrevGainBlue = m_fMultBlue = -1.0f;
    m_bCameraFlag = false;
    m_nColorTempBefore = 0;
    m_bAltKey = false;
    m_nCameraValue = 0;
    m_bEnabled = false;
}

void CCameraNeutralCommand::Reset() {
    ResetNeutral();
}

void CCameraNeutralCommand::CopyNeutralFrom(const CCameraNeutralCommand& other) {
    if (&other == this)
        return;
    Reset();
    m_bEnabled = other.m_bEnabled;
    m_nKind = other.m_nKind;
    m_nSetupIndex = other.m_nSetupIndex;
    m_dTintBefore = other.m_dTintBefore;
    m_dPointX = other.m_dPointX;
    m_dPointY = other.m_dPointY;
    m_fPrevGainRed = other.m_fPrevGainRed;
    m_fMultRed = other.m_fMultRed;
    m_fPrevGainGreen = other.m_fPrevGainGreen;
    m_fMultGreen = other.m_fMultGreen;
    m_fPrevGainBlue = other.m_fPrevGainBlue;
    m_fMultBlue = other.m_fMultBlue;
    m_bCameraFlag = other.m_bCameraFlag;
    m_nColorTempBefore = other.m_nColorTempBefore;
    m_bAltKey = other.m_bAltKey;
    m_nCameraValue = other.m_nCameraValue;
}

void CCameraNeutralCommand::SetNeutralValues(double pointX, double pointY, float gainRed, float gainGreen,
                                             float gainBlue, float multiplierRed, float multiplierGreen,
                                             float multiplierBlue, bool cameraFlag) {
    m_dPointX = pointX;
    m_dPointY = pointY;
    m_fPrevGainRed = gainRed;
    m_fPrevGainGreen = gainGreen;
    m_fPrevGainBlue = gainBlue;
    m_fMultRed = multiplierRed;
    m_fMultGreen = multiplierGreen;
    m_fMultBlue = multiplierBlue;
    m_bCameraFlag = cameraFlag;
    ICameraNeutralHost* host = GetCameraNeutralHost();
    if (CImageCorrection* correction = host && host->CanNeutralize() ? host->GetCorrection() : nullptr) {
        m_nColorTempBefore = correction->m_colorTemperature;
        m_dTintBefore = correction->m_tint;
    }
}

bool CCameraNeutralCommand::DoIt() {
    ICameraNeutralHost* host = GetCameraNeutralHost();
    if (!host || !host->CanNeutralize() || !CanUndo())
        return false;
    Trace("0.CCameraNeutralCommand::DoIt");
    const bool point = m_dPointX >= 0.0 && m_dPointY >= 0.0;
    if (!point && !m_bEnabled) {
        Trace("2.CCameraNeutralCommand::DoIt");
        const bool undone = Undo();
        Trace("3.CCameraNeutralCommand::DoIt");
        return undone;
    }
    if (!host->AreGainsApplied() || host->IsAltKeyDown()) {
        float fileGains[3] = {1.0f, 1.0f, 1.0f};
        if (host->GetCurrentFileNeutral(fileGains)) {
            float previous[3] = {m_fPrevGainRed, m_fPrevGainGreen, m_fPrevGainBlue};
            host->SetCameraGain(fileGains, previous);
            m_fPrevGainRed = previous[0];
            m_fPrevGainGreen = previous[1];
            m_fPrevGainBlue = previous[2];
        }
    }
    bool converted = false;
    if (host->HasColorTempConverter()) {
        bool usable = true;
        if (m_fMultRed == 0.0f) {
            std::uint16_t rgb[3] = {0, 0, 0};
            host->SamplePreview(m_dPointX, m_dPointY, kNeutralSampleRadius, rgb);
            // A channel without light has no multiplier: the pick is refused rather than
            // handing a division by zero on to the conversion, the preferences or the camera.
            if (rgb[0] == 0 || rgb[1] == 0 || rgb[2] == 0) {
                TraceLog(eTracePreview, "CCameraNeutralCommand::DoIt: a sampled channel is 0 (%u %u %u), no neutral",
                         rgb[0], rgb[1], rgb[2]);
                usable = false;
            } else {
                const float m = std::max({rgb[0], rgb[1], rgb[2]});
                m_fMultRed = m / rgb[0];
                m_fMultGreen = m / rgb[1];
                m_fMultBlue = m / rgb[2];
            }
        }
        if (usable && !(m_fMultRed > 0.0f && m_fMultGreen > 0.0f && m_fMultBlue > 0.0f)) {
            TraceLog(eTracePreview, "CCameraNeutralCommand::DoIt: multipliers not positive, no neutral");
            usable = false;
        }
        if (!usable)
            return false;
        const double gains[3] = {m_fMultRed, m_fMultGreen, m_fMultBlue};
        std::int32_t kelvin = 0;
        double tint = 0.0;
        host->GainsToColorTemp(gains, kelvin, tint);
        if (CImageCorrection* correction = host->GetCorrection()) {
            correction->m_colorTemperature = kelvin;
            correction->m_tint = tint;
        }
        host->RefreshColorTempPanel();
        converted = true;
    }
    if (m_bCameraFlag && m_fMultRed > 0.0f && m_fMultGreen > 0.0f && m_fMultBlue > 0.0f) {
        float previous[3] = {1.0f, 1.0f, 1.0f};
        host->GetPreferenceGains(previous);
        m_fPrevGainRed = previous[0];
        m_fPrevGainGreen = previous[1];
        m_fPrevGainBlue = previous[2];
        const float multipliers[3] = {m_fMultRed, m_fMultGreen, m_fMultBlue};
        host->SetPreferenceGains(multipliers);
        host->SetCameraNeutral(multipliers);
    }
    host->UpdateSetupControls();
    if (converted)
        host->RequestUnrecordedUpdate();
    return true;
}

bool CCameraNeutralCommand::Undo() {
    ICameraNeutralHost* host = GetCameraNeutralHost();
    if (!host || !host->CanNeutralize() || !CanUndo())
        return false;
    if (CImageCorrection* correction = host->GetCorrection()) {
        correction->m_colorTemperature = m_nColorTempBefore;
        correction->m_tint = m_dTintBefore;
    }
    host->RefreshColorTempPanel();
    host->RaisePendingUpdate();
    if (m_bCameraFlag) {
        const float previous[3] = {m_fPrevGainRed, m_fPrevGainGreen, m_fPrevGainBlue};
        host->SetPreferenceGains(previous);
        host->SetCameraNeutral(previous);
    }
    return true;
}

std::unique_ptr<CUndoCommand> CreateSetupUndoCommand(int kind, CImageCorrection* correction,
                                                     CImageDescription* description, int setupIndex) {
    try {
        if (kind >= 2 && kind <= 4)
            return std::make_unique<CChangedSetupCommand>(correction, description, setupIndex, kind);
        return std::make_unique<CCameraNeutralCommand>(correction, description, setupIndex);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
