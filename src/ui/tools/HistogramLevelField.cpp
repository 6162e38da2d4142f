#include "ui/tools/HistogramLevelField.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>

#include "ui/kit/WindowGlobals.h"

CEditHistogramVal::CEditHistogramVal(QWidget* parent) : CEditUpDownArrow(parent) {
    SetStep(1.0 / m_dScale);
    SetDigitsOnly(true);
}

void CEditHistogramVal::SetShown(bool shown) {
    m_bShown = shown;
    if (!shown)
        hide();
}

double CEditHistogramVal::LevelToEV(double level) const {
    if (!m_pStops)
        return level;
    double stops = level == 0 ? kLowestStops : std::max(m_pStops->LevelToStops(level / 255.0), kLowestStops);
    const double scale = GetDecimals() > 0 ? m_dScale : 1.0;
    stops *= scale;
    return std::clamp(stops, kLowestStops * scale, 0.0);
}

double CEditHistogramVal::EVToLevel(double scaled) const {
    if (!m_pStops)
        return scaled;
    if (GetDecimals() > 0)
        scaled /= m_dScale;
    double level = scaled;
    if (IsMasterLevel()) {
        level = 255.0 * m_pStops->StopsToLevel(scaled);
        if (m_Kind == 0 && IsMinusInfinityText(text().trimmed()))
            level = 0;
    }
    return std::clamp(level, 0.0, 255.0);
}

QString CEditHistogramVal::FormatValue(double scaled) const {
    if (m_Channel == 0 && m_Kind == 0 && m_pStops && IsAtMinusInfinity(scaled, m_dScale))
        return kMinusInfinityText;
    return CEditUpDownArrow::FormatValue(scaled);
}

double CEditHistogramVal::ParseValue() {
    double value = 0;
    // "-oo" is level 0 in either form: -16.1 stops in the f-stop form, which the conversion
    // turns into 0, and 0 itself among plain levels (-16.1 there would be taken as a level
    // and wrap round to 240 when written).
    if (m_Channel == 0 && m_Kind == 0 && IsMinusInfinityText(text().trimmed()))
        value = m_pStops ? kLowestStops * (GetDecimals() > 0 ? m_dScale : 1.0) : 0.0;
    else
        value = CEditUpDownArrow::ParseValue();
    if (m_Channel == 0 && m_Kind == 1)
        return value;
    return EVToLevel(value);
}

double CEditHistogramVal::GetValue() {
    const double parsed = ParseValue();
    if (m_Channel == 0 && m_Kind == 1)
        return GetDecimals() > 0 ? parsed / m_dScale : parsed;
    return parsed;
}

bool CEditHistogramVal::OnBadCharacter(const QString& text) {
    if (m_Kind == 0 && IsMinusInfinityText(QStringLiteral("-") + text))
        return true;
    return CEditUpDownArrow::OnBadCharacter(text);
}

int CEditHistogramVal::Step(bool up) {
    const double steps = (GetEventModifiers() & Qt::ShiftModifier) ? 10.0 : 1.0;
    const double scale = GetDecimals() > 0 ? m_dScale : 1.0;
    // "-oo" is the lowest stop value; the base parse cannot read it and would step from the
    // value it read last.
    const bool lowest = m_Kind == 0 && IsMinusInfinityText(text().trimmed());
    const double typed = lowest ? kLowestStops * scale : CEditUpDownArrow::ParseValue();
    const double value = (typed + (up ? 1.0 : -1.0) * GetStep() * steps) / scale;
    return (up ? StepUp(value) : StepDown(value)) ? 1 : 0;
}

int CEditHistogramVal::OnCtrlUp() {
    if (IsMasterLevel() && m_pStops)
        return Step(true);
    return CEditUpDownArrow::OnCtrlUp();
}

int CEditHistogramVal::OnCtrlDown() {
    if (IsMasterLevel() && m_pStops)
        return Step(false);
    return CEditUpDownArrow::OnCtrlDown();
}

void CEditHistogramVal::OnKeyDown(QKeyEvent* event) {
    if (m_Channel == 0 && m_Kind == 0 && m_pStops && event->text().compare(QStringLiteral("o"), Qt::CaseInsensitive) == 0) {
        const QString current = text();
        const int start = hasSelectedText() ? selectionStart() : cursorPosition();
        const int end = hasSelectedText() ? selectionEnd() : start;
        const QString result = current.left(start) + event->text() + current.mid(end);
        if (kMinusInfinityText.startsWith(result, Qt::CaseInsensitive)) {
            CAccelAwareEdit::OnKeyDown(event);
            return;
        }
    }
    CEditUpDownArrow::OnKeyDown(event);
}

void CEditHistogramVal::focusOutEvent(QFocusEvent* event) {
    CEditUpDownArrow::focusOutEvent(event);
    if (!m_bBusy && m_pOwner)
        m_pOwner->OnFieldKillFocus(this);
}
