#include <QCheckBox>
#include <QLineEdit>

#include "settings/ImageCorrection.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/tools/SetupPageCorrections.h"

namespace {

// The dot page's edits and spins: shadow red, green, blue, then highlight red, green, blue.
constexpr int kDotEdits[] = {1141, 1142, 1143, 1138, 1139, 1140};
constexpr int kDotSpins[] = {1047, 1079, 1080, 1050, 1146, 1147};
// DotColor bytes of the six edits.
constexpr int kDotBytes[] = {0, 1, 2, 7, 8, 9};
// The entries of the end-point combos (the choices EndPoints holds).
constexpr int kEndPointChoices = 3;

} // namespace

CSetupPageAuto::CSetupPageAuto(CSetupPageScratch* scratch, const CSetupSheetContext& context)
    : CSetupPage(107, PageText("Auto", 0), scratch, context) {
    AddNumberRow(PageText("Highlight", 0), 1135, 1035, -50, 95);
    AddNumberRow(PageText("Shadow", 0), 1134, 1036, -50, 95);
    AddCheckRow(PageText("Remove cast in the highlights", 0), 1137);
    AddCheckRow(PageText("Remove cast in the shadows", 0), 1136);
}

void CSetupPageAuto::SetFromRecord(CImageCorrection* correction, CImageDescription* description) {
    m_highlight = correction->m_autoHighlight;
    m_shadow = correction->m_autoShadow;
    m_castHighlight = correction->m_removeCastHighlight != 0;
    m_castShadow = correction->m_removeCastShadow != 0;
    TakeInitialValues(description, correction);
}

void CSetupPageAuto::StoreToRecord(CImageCorrection* correction) {
    correction->m_autoHighlight = static_cast<std::int8_t>(m_highlight);
    correction->m_autoShadow = static_cast<std::int8_t>(m_shadow);
    correction->m_removeCastHighlight = m_castHighlight ? 1 : 0;
    correction->m_removeCastShadow = m_castShadow ? 1 : 0;
    UpdateChangedFlag();
}

bool CSetupPageAuto::DoDataExchange(bool save) {
    if (!ExchangeInt(save, 1135, m_highlight, -50, 95) || !ExchangeInt(save, 1134, m_shadow, -50, 95))
        return false;
    ExchangeCheck(save, 1137, m_castHighlight);
    ExchangeCheck(save, 1136, m_castShadow);
    return true;
}

void CSetupPageAuto::RememberValues() {
    m_oldHighlight = m_highlight;
    m_oldShadow = m_shadow;
    m_oldCastHighlight = m_castHighlight;
    m_oldCastShadow = m_castShadow;
}

void CSetupPageAuto::CheckModified() {
    m_bChanged = m_highlight != m_oldHighlight || m_shadow != m_oldShadow || m_castHighlight != m_oldCastHighlight ||
                 m_castShadow != m_oldCastShadow;
}

CSetupPageDot::CSetupPageDot(CSetupPageScratch* scratch, const CSetupSheetContext& context)
    : CSetupPage(108, PageText("Dot", 0), scratch, context) {
    for (int id : {1144, 1145}) {
        CThemeComboBox* combo = AddComboRow(PageText(id == 1144 ? "Shadow end point" : "Highlight end point", 0), id);
        for (int choice = 0; choice < kEndPointChoices; ++choice)
            combo->AddItem(QString::number(choice));
    }
    const char* const labels[] = {"Shadow red", "Shadow green", "Shadow blue",
                                  "Highlight red", "Highlight green", "Highlight blue"};
    for (int i = 0; i < 6; ++i)
        AddNumberRow(PageText(labels[i], 0), kDotEdits[i], kDotSpins[i], 0, 255);
}

void CSetupPageDot::SetFromRecord(CImageCorrection* correction, CImageDescription* description) {
    m_values[0] = correction->m_endPoints[0];
    m_values[1] = correction->m_endPoints[1];
    for (int i = 0; i < 6; ++i)
        m_values[static_cast<std::size_t>(2 + i)] = correction->m_dotColor[kDotBytes[i]];
    TakeInitialValues(description, correction);
}

void CSetupPageDot::StoreToRecord(CImageCorrection* correction) {
    correction->m_endPoints[0] = m_values[0];
    correction->m_endPoints[1] = m_values[1];
    for (int i = 0; i < 6; ++i)
        correction->m_dotColor[kDotBytes[i]] = static_cast<std::uint8_t>(m_values[static_cast<std::size_t>(2 + i)]);
    UpdateChangedFlag();
}

bool CSetupPageDot::DoDataExchange(bool save) {
    ExchangeCombo(save, 1144, m_values[0]);
    ExchangeCombo(save, 1145, m_values[1]);
    for (int i = 0; i < 6; ++i)
        if (!ExchangeInt(save, kDotEdits[i], m_values[static_cast<std::size_t>(2 + i)], 0, 255))
            return false;
    return true;
}

void CSetupPageDot::RememberValues() { m_old = m_values; }

void CSetupPageDot::CheckModified() { m_bChanged = m_values != m_old; }
