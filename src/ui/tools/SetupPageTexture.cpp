#include <cmath>

#include <QCheckBox>
#include <QLineEdit>

#include "settings/ImageCorrection.h"
#include "ui/tools/SetupPageCorrections.h"

namespace {

// The dust controls (scanners only) and the colour-noise controls (cameras only).
constexpr int kDustControls[] = {1025, 1039, 1128};
constexpr int kColorNoiseControls[] = {1040, 1026, 1129};

} // namespace

CSetupPageTexture::CSetupPageTexture(CSetupPageScratch* scratch, const CSetupSheetContext& context)
    : CSetupPage(105, PageText("Texture", 0), scratch, context) {
    AddCheckRow(PageText("Sharpening", 0), 1127);
    AddNumberRow(PageText("Amount", 0), 1018, 1032, -200, 999);
    AddNumberRow(PageText("Radius", 0), 1020, 1034, 1, 10);
    AddNumberRow(PageText("Dark limit", 0), 1019, 1033, 0, 245);
    AddNumberRow(PageText("Noise limit", 0), 1021, 1035, 0, 245);
    AddNumberRow(PageText("Colour factor 1", 0), 1022, 1036, 0, 100);
    AddNumberRow(PageText("Colour factor 2", 0), 1023, 1037, 0, 100);
    AddNumberRow(PageText("Colour factor 3", 0), 1024, 1038, 0, 100);
    AddCheckRow(PageText("Dust removal", 0), 1128);
    AddNumberRow(PageText("Dust level", 0), 1025, 1039, 0, 100);
    AddCheckRow(PageText("Colour noise filter", 0), 1129);
    AddNumberRow(PageText("Colour noise radius", 0), 1026, 1040, 0, 50);
    Spin(1034)->m_onDelta = [this](int delta) { OnRadiusSpin(delta); };
}

void CSetupPageTexture::SetFromRecord(CImageCorrection* correction, CImageDescription* description) {
    m_values.amount = correction->m_usmAmount;
    m_values.darkLimit = correction->m_usmDarkLimit;
    m_values.noiseLimit = correction->m_usmNoiseLimit;
    for (int i = 0; i < 3; ++i)
        m_values.colFactor[i] = correction->m_usmColFactor[i];
    m_values.radius = static_cast<float>(correction->m_usmRadius) / 10.0f;
    m_values.applyUSM = correction->m_applyUSM != 0;
    m_values.dustLevel = correction->m_dustLevel;
    m_values.colorNoiseRadius = correction->m_colorNoiseRadius;
    m_values.applyDust = correction->m_applyDust != 0;
    m_values.applyCNFilter = correction->m_applyCNFilter != 0;
    TakeInitialValues(description, correction);
}

void CSetupPageTexture::StoreToRecord(CImageCorrection* correction) {
    correction->m_usmAmount = static_cast<std::int16_t>(m_values.amount);
    correction->m_usmDarkLimit = static_cast<std::int16_t>(m_values.darkLimit);
    correction->m_usmNoiseLimit = static_cast<std::uint8_t>(m_values.noiseLimit);
    for (int i = 0; i < 3; ++i)
        correction->m_usmColFactor[i] = static_cast<std::uint16_t>(m_values.colFactor[i]);
    // Tenths, rounded half away from zero.
    correction->m_usmRadius = static_cast<std::int16_t>(std::lround(m_values.radius * 10.0f));
    correction->m_applyUSM = m_values.applyUSM ? 1 : 0;
    correction->m_dustLevel = static_cast<std::uint8_t>(m_values.dustLevel);
    correction->m_colorNoiseRadius = m_values.colorNoiseRadius;
    correction->m_applyDust = m_values.applyDust ? 1 : 0;
    correction->m_applyCNFilter = m_values.applyCNFilter ? 1 : 0;
    UpdateChangedFlag();
}

bool CSetupPageTexture::DoDataExchange(bool save) {
    if (!save) {
        m_bCamera = m_context.IsCameraMode();
        EnableSourceControls();
    }
    Values& v = m_values;
    bool ok = ExchangeInt(save, 1018, v.amount, -200, 999) && ExchangeInt(save, 1019, v.darkLimit, 0, 245) &&
              ExchangeInt(save, 1021, v.noiseLimit, 0, 245);
    for (int i = 0; ok && i < 3; ++i)
        ok = ExchangeInt(save, 1022 + i, v.colFactor[i], 0, 100);
    ok = ok && ExchangeFloat(save, 1020, v.radius, 0.1, 5.0, "%.1f") && ExchangeInt(save, 1025, v.dustLevel, 0, 100) &&
         ExchangeInt(save, 1026, v.colorNoiseRadius, 0, 50);
    if (!ok)
        return false;
    ExchangeCheck(save, 1127, v.applyUSM);
    ExchangeCheck(save, 1128, v.applyDust);
    ExchangeCheck(save, 1129, v.applyCNFilter);
    return true;
}

void CSetupPageTexture::OnInitDialog() {
    CSetupPage::OnInitDialog();
    EnableSourceControls();
}

void CSetupPageTexture::EnableSourceControls() {
    for (int id : kDustControls)
        EnableDlgItem(id, this, !m_bCamera);
    for (int id : kColorNoiseControls)
        EnableDlgItem(id, this, m_bCamera);
}

void CSetupPageTexture::RememberValues() { m_old = m_values; }

// Every value counts, the radius's fraction and the dust and colour-noise switches included.
void CSetupPageTexture::CheckModified() { m_bChanged = !(m_values == m_old); }

void CSetupPageTexture::OnRadiusSpin(int delta) { StepFloatEdit(1020, delta / 10.0, 0.1, 5.0, "%.1f"); }
