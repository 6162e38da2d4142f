#include <cmath>

#include <QLineEdit>

#include "settings/ImageCorrection.h"
#include "ui/tools/SetupPageCorrections.h"

CSetupPageContrast::CSetupPageContrast(CSetupPageScratch* scratch, const CSetupSheetContext& context)
    : CSetupPage(104, PageText("Contrast", 0), scratch, context) {
    AddNumberRow(PageText("Brightness", 0), 1050, 1029, -50, 50);
    AddNumberRow(PageText("Contrast", 0), 1049, 1030, -50, 50);
    AddNumberRow(PageText("Gamma", 0), 1051, 1031, 1, 3);
    AddNumberRow(PageText("Lightness", 0), 1052, 1032, 0, 100);
    Spin(1031)->m_onDelta = [this](int delta) { OnGammaSpin(delta); };
}

void CSetupPageContrast::SetFromRecord(CImageCorrection* correction, CImageDescription* description) {
    m_brightness = correction->m_brightness;
    m_contrast = correction->m_contrast;
    m_lightness = correction->m_lightness;
    m_gamma = correction->m_gamma - 1.0f;
    TakeInitialValues(description, correction);
}

void CSetupPageContrast::StoreToRecord(CImageCorrection* correction) {
    correction->m_brightness = static_cast<std::int8_t>(m_brightness);
    correction->m_contrast = static_cast<std::int8_t>(m_contrast);
    correction->m_lightness = static_cast<std::int16_t>(m_lightness);
    // A record with its render curves moves its luminance curve to the new lightness.
    if (correction->GetLuminanceCurve())
        correction->UpdateLuminanceCurve();
    correction->m_gamma = m_gamma + 1.0f;
    UpdateChangedFlag();
}

bool CSetupPageContrast::DoDataExchange(bool save) {
    return ExchangeInt(save, 1050, m_brightness, -50, 50) && ExchangeInt(save, 1049, m_contrast, -50, 50) &&
           ExchangeFloat(save, 1051, m_gamma, 0.0, 3.0, "%.2f") && ExchangeInt(save, 1052, m_lightness, 0, 100);
}

void CSetupPageContrast::RememberValues() {
    m_oldBrightness = m_brightness;
    m_oldContrast = m_contrast;
    m_oldLightness = m_lightness;
    m_oldGamma = m_gamma;
}

// The whole gamma counts, its fraction included: a gamma typed from 1.2 to 1.5 is an edit.
void CSetupPageContrast::CheckModified() {
    m_bChanged = m_brightness != m_oldBrightness || m_contrast != m_oldContrast || m_lightness != m_oldLightness ||
                 m_gamma != m_oldGamma;
}

void CSetupPageContrast::OnGammaSpin(int delta) { StepFloatEdit(1051, delta / 100.0, 0.0, 3.0, "%.2f"); }
