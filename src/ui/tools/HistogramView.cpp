#include "ui/tools/HistogramView.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include "core/TraceLog.h"
#include "settings/ImageCorrection.h"
#include "settings/ToneCurves.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/MemDC.h"
#include "ui/kit/WindowGlobals.h"
#include "ui/tools/HistogramLevelField.h"
#include "ui/tools/HistogramLevels.h"

namespace {
inline int RectRight(const QRect& r) {
    return r.left() + r.width();
}
inline int RectBottom(const QRect& r) {
    return r.top() + r.height();
}
QRect FromEdges(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

// Clears the correction switches and the window's output and correction-UI flags for one
// rendering without corrections; every switch comes back on every path.
class CCutOffSwitches {
public:
    CCutOffSwitches(CImageCorrection& record, IHistogramViewOwner& window) : m_record(record), m_window(window) {
        m_saved[0] = record.m_applyHistogram;
        m_saved[1] = record.m_applyCurves;
        m_saved[2] = record.m_applySliders;
        m_saved[3] = record.m_applyCC;
        record.m_applyHistogram = record.m_applyCurves = record.m_applySliders = record.m_applyCC = 0;
        window.SetOutputAllowed(false);
        window.SetCorrectionUiFlag(false);
    }
    ~CCutOffSwitches() {
        m_record.m_applyHistogram = m_saved[0];
        m_record.m_applyCurves = m_saved[1];
        m_record.m_applySliders = m_saved[2];
        m_record.m_applyCC = m_saved[3];
        m_window.SetOutputAllowed(true);
        m_window.SetCorrectionUiFlag(true);
    }
    CCutOffSwitches(const CCutOffSwitches&) = delete;
    CCutOffSwitches& operator=(const CCutOffSwitches&) = delete;

private:
    CImageCorrection& m_record;
    IHistogramViewOwner& m_window;
    std::uint8_t m_saved[4];
};

const QColor kChannelPens[4] = {QColor(100, 100, 100), QColor(195, 0, 0), QColor(0, 195, 0), QColor(0, 0, 195)};
} // namespace

CHistogramView::CHistogramView(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

CHistogramView::~CHistogramView() = default;

void CHistogramView::Init(IHistogramViewOwner* window, int channel, CImageCorrection* correction, int shadowFieldId,
                          int midtoneFieldId, int highlightFieldId) {
    m_pWindow = window;
    m_Channel = channel;
    m_FieldIds[0] = shadowFieldId;
    m_FieldIds[1] = midtoneFieldId;
    m_FieldIds[2] = highlightFieldId;
    LayoutPlot();
    m_pCorrection = correction;
    if (channel == 0) {
        UpdateDotLabels(eMarkerShadowDot);
        UpdateDotLabels(eMarkerHighlightDot);
        m_pGammaCurve = std::make_unique<CGammaCurve>(correction);
    }
}

void CHistogramView::LayoutPlot() {
    const int width = this->width();
    const int inset = (width - 258) / 2;
    const int left = inset;
    const int top = 6;
    const int bottom = height() - 12;
    m_PlotRect = FromEdges(left, top, left + 258, bottom);
    m_OriginX = left + 1;
    m_Span = 255;
}

void CHistogramView::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    LayoutPlot();
}

bool CHistogramView::ApplyHistogramOn() const {
    return !m_pCorrection || m_pCorrection->m_applyHistogram != 0;
}

int CHistogramView::Shadow() const {
    return m_pCorrection ? StoredToLevel(m_pCorrection->m_shadow[m_Channel]) : 0;
}

int CHistogramView::Highlight() const {
    return m_pCorrection ? StoredToLevel(m_pCorrection->m_highlight[m_Channel]) : 255;
}

int CHistogramView::DotValue(int marker) const {
    if (!m_pCorrection)
        return 0;
    return m_pCorrection->m_dotColor[marker == eMarkerShadowDot ? 0 : 7];
}

void CHistogramView::SetDotValue(int marker, int value) {
    if (!m_pCorrection)
        return;
    const int first = marker == eMarkerShadowDot ? 0 : 7;
    for (int i = 0; i < 3; ++i)
        m_pCorrection->m_dotColor[first + i] = static_cast<std::uint8_t>(value);
}

int CHistogramView::FieldOf(int marker) const {
    return marker >= 0 && marker < 3 ? m_FieldIds[marker] : 0;
}

float CHistogramView::GetLevel(int marker) const {
    if (!m_pCorrection)
        return 0.0f;
    switch (marker) {
    case eMarkerShadow:
        return static_cast<float>(Shadow());
    case eMarkerHighlight:
        return static_cast<float>(Highlight());
    case eMarkerMidtone:
        return m_Channel == 0 ? m_pCorrection->m_gamma : static_cast<float>(m_pCorrection->m_gray[m_Channel]);
    default:
        return 0.0f;
    }
}

void CHistogramView::SetLevel(int marker, float value) {
    if (!m_pCorrection)
        return;
    const int level = static_cast<int>(value) & 255;
    switch (marker) {
    case eMarkerShadow:
        m_pCorrection->m_shadow[m_Channel] = LevelToStored(level);
        break;
    case eMarkerHighlight:
        m_pCorrection->m_highlight[m_Channel] = LevelToStored(level);
        break;
    case eMarkerMidtone:
        if (m_Channel == 0)
            m_pCorrection->m_gamma = value + 1.0f;
        else
            m_pCorrection->m_gray[m_Channel] = static_cast<std::uint16_t>(level);
        break;
    default:
        return;
    }
    UpdateFields();
    if (marker != eMarkerMidtone && m_pWindow)
        m_pWindow->EnforceLevelGap(FieldOf(marker));
}

void CHistogramView::UpdateFields() {
    if (!m_pWindow || !m_pCorrection)
        return;
    IHistogramStops* stops = m_Channel == 0 && m_bCameraMode && !m_bNoEVScale ? m_pWindow->GetStops() : nullptr;
    if (stops) {
        // The f-stop texts; a crossed level is shown as its extreme, the record keeps it.
        const int shadow = Shadow() == 255 ? 0 : Shadow();
        const int highlight = Highlight() == 0 ? 255 : Highlight();
        m_pWindow->SetFieldText(m_FieldIds[0], shadow == 0 ? kMinusInfinityText
                                                           : QString::asprintf("%4.1f", stops->LevelToStops(shadow / 255.0)));
        m_pWindow->SetFieldText(m_FieldIds[2], QString::asprintf("%4.1f", stops->LevelToStops(highlight / 255.0)));
    } else {
        m_pWindow->SetFieldText(m_FieldIds[0], QString::number(Shadow()));
        m_pWindow->SetFieldText(m_FieldIds[2], QString::number(Highlight()));
    }
    if (m_Channel == 0)
        m_pWindow->SetFieldText(m_FieldIds[1], QString::asprintf("%0.2f", m_pCorrection->m_gamma - 1.0));
    else
        m_pWindow->SetFieldText(m_FieldIds[1], QString::number(m_pCorrection->m_gray[m_Channel]));
    m_pWindow->EnforceLevelGap(m_FieldIds[0]);
    m_pWindow->EnforceLevelGap(m_FieldIds[2]);
}

void CHistogramView::UpdateDotLabels(int marker) {
    if (m_pWindow)
        m_pWindow->SetDotLabel(marker, QString::asprintf("%3d", DotValue(marker)));
}

QRect CHistogramView::MarkerRect(int marker) const {
    const int bottom = RectBottom(m_PlotRect);
    if (marker >= eMarkerShadow && marker <= eMarkerHighlight) {
        const int sh = Shadow(), hi = Highlight();
        int b = 0;
        if (marker == eMarkerShadow)
            b = sh;
        else if (marker == eMarkerHighlight)
            b = hi;
        else if (m_Channel != 0)
            b = static_cast<int>((hi - sh) * static_cast<double>(m_pCorrection ? m_pCorrection->m_gray[m_Channel] : 128) /
                                     255.0 +
                                 sh);
        else
            b = sh + GammaToMarkerPosition(m_pCorrection ? m_pCorrection->m_gamma : 2.0) * (hi - sh) / 255;
        return FromEdges(m_OriginX + b - 8, bottom + 1, m_OriginX + b + 8, bottom + 17);
    }
    if (marker == eMarkerShadowDot || marker == eMarkerHighlightDot) {
        const int top = m_PlotRect.top();
        const int y = bottom - (bottom - top - 1) * DotValue(marker) / 255;
        const int right = RectRight(m_PlotRect);
        return FromEdges(right + 1, y - 8, right + 17, y + 8);
    }
    return {};
}

void CHistogramView::ComputeLimits(int marker) {
    const SMarkerLimits limits =
        MarkerLimits(marker, Shadow(), Highlight(), DotValue(eMarkerShadowDot), DotValue(eMarkerHighlightDot));
    m_MinValue = limits.m_min;
    m_MaxValue = limits.m_max;
}

void CHistogramView::SelectMarker(int marker) {
    m_TrackIdx = static_cast<std::int16_t>(marker);
    update();
}

void CHistogramView::OnActivate(bool active) {
    if (active) {
        m_TrackIdx = m_SavedTrackIdx;
    } else {
        m_SavedTrackIdx = m_TrackIdx;
        m_TrackIdx = -1;
    }
    update();
}

void CHistogramView::PrepareFeedbackBase(int marker) {
    m_StartLevels[0] = static_cast<std::uint8_t>(Shadow());
    m_StartLevels[2] = static_cast<std::uint8_t>(Highlight());
    if (m_Channel == 0)
        m_StartLevels[1] = static_cast<std::uint8_t>(
            std::clamp(GammaToMarkerPosition(m_pCorrection ? m_pCorrection->m_gamma : 2.0), 0, 255));
    else
        m_StartLevels[1] = static_cast<std::uint8_t>(m_pCorrection ? m_pCorrection->m_gray[m_Channel] & 255 : 128);
    for (auto& curve : m_pMidCurves)
        curve.reset();
    if (marker != eMarkerMidtone || !m_pCorrection)
        return;
    if (m_Channel == 0) {
        m_pGammaCurve = std::make_unique<CGammaCurve>(m_pCorrection);
        m_pGammaCurve->Fill8(m_gammaStart.data());
        return;
    }
    const int grays[3] = {m_pCorrection->m_gray[1] & 255, m_pCorrection->m_gray[2] & 255,
                          m_pCorrection->m_gray[3] & 255};
    const float average = (grays[0] + grays[1] + grays[2]) / 3.0f;
    for (int c = 0; c < 3; ++c) {
        m_pMidCurves[c] = std::make_unique<CSinglePointCurve>(128.0f, 128.0f);
        m_pMidCurves[c]->SetKnee(static_cast<float>(grays[c]), average);
        m_pMidCurves[c]->Fill8(m_midStart[c].data());
    }
}

void CHistogramView::SendTables(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue) {
    if (!ApplyHistogramOn() || !m_pWindow)
        return;
    if (IPreviewViewLink* preview = m_pWindow->GetPreviewView())
        preview->ApplyRealTimeCurves(red, green, blue);
}

void CHistogramView::SetChannelMidtoneCurves(const int grays[3], std::uint8_t tables[3][256]) {
    const float average = (grays[0] + grays[1] + grays[2]) / 3.0f;
    for (int c = 0; c < 3; ++c) {
        if (!m_pMidCurves[c]) {
            for (int i = 0; i < 256; ++i)
                tables[c][i] = static_cast<std::uint8_t>(i);
            continue;
        }
        m_pMidCurves[c]->SetKnee(static_cast<float>(grays[c]), average);
        std::uint8_t now[256];
        m_pMidCurves[c]->Fill8(now);
        BuildDifferenceTable(now, m_midStart[c].data(), tables[c]);
    }
}

void CHistogramView::SendFeedback(float value) {
    if (!m_pCorrection)
        return;
    std::uint8_t tables[3][256];
    std::uint8_t identity[256];
    for (int i = 0; i < 256; ++i)
        identity[i] = static_cast<std::uint8_t>(i);
    if (m_TrackIdx == eMarkerMidtone) {
        if (m_Channel == 0) {
            m_pCorrection->m_gamma = value + 1.0f;
            UpdateFields();
            m_pGammaCurve = std::make_unique<CGammaCurve>(m_pCorrection);
            std::uint8_t now[256];
            m_pGammaCurve->Fill8(now);
            BuildDifferenceTable(now, m_gammaStart.data(), tables[0]);
            SendTables(tables[0], tables[0], tables[0]);
            return;
        }
        int grays[3] = {m_pCorrection->m_gray[1] & 255, m_pCorrection->m_gray[2] & 255,
                        m_pCorrection->m_gray[3] & 255};
        grays[m_Channel - 1] = static_cast<int>(value) & 255;
        SetChannelMidtoneCurves(grays, tables);
        SendTables(tables[0], tables[1], tables[2]);
        return;
    }
    if (m_bCutOffMode) {
        const int level = static_cast<int>(value);
        if (level != m_LastCutOffValue) {
            UpdateCutOffModeFeedback(level);
            m_LastCutOffValue = level;
        }
        return;
    }
    int s1 = Shadow(), h1 = Highlight();
    (m_TrackIdx == eMarkerShadow ? s1 : h1) = static_cast<int>(value);
    BuildLevelsFeedbackTable(m_StartLevels[0], m_StartLevels[2], s1, h1, tables[0]);
    if (m_Channel == 0) {
        SendTables(tables[0], tables[0], tables[0]);
        return;
    }
    const std::uint8_t* out[3] = {identity, identity, identity};
    out[m_Channel - 1] = tables[0];
    SendTables(out[0], out[1], out[2]);
}

void CHistogramView::UpdateCutOffModeFeedback(int newValue) {
    TraceLog(eTracePreview, "CHistogramView::UpdateCutOffModeFeedback nNewVal:%i m_TrackIdx:%i m_TrackIdx:%s", newValue,
             static_cast<int>(m_TrackIdx), m_TrackIdx == eMarkerShadow ? "kShadow" : "kHighlight");
    std::uint8_t table[256];
    BuildCutOffTable(m_TrackIdx == eMarkerShadow ? eMarkerShadow : eMarkerHighlight, newValue, table);
    SendTables(table, table, table);
}

void CHistogramView::StartCutOffMode(bool alt) {
    m_bCutOffMode = alt && m_Channel == 0 && m_TrackIdx != eMarkerMidtone;
    if (!m_bCutOffMode || !m_pWindow || !m_pCorrection || !ApplyHistogramOn())
        return;
    IPreviewViewLink* preview = m_pWindow->GetPreviewView();
    if (!preview)
        return;
    m_HiresWasOn = preview->IsHiresActive();
    if (m_HiresWasOn && m_pWindow->IsCropMaskShown()) {
        m_HiresWasOn = false;
    } else {
        if (m_HiresWasOn) {
            preview->SetHiresMode(false);
            preview->ResetBufferHandler(false);
        }
        CCutOffSwitches off(*m_pCorrection, *m_pWindow);
        m_pWindow->UpdatePreview(9999);
    }
    UpdateCutOffModeFeedback(m_TrackIdx == eMarkerShadow ? m_StartLevels[0] : m_StartLevels[2]);
}

void CHistogramView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractButton::mousePressEvent(event);
        return;
    }
    m_TrackIdx = -1;
    m_SavedTrackIdx = -1;
    IPreviewViewLink* preview = m_pWindow ? m_pWindow->GetPreviewView() : nullptr;
    if (preview)
        preview->PrepareRealTimeFeedback();
    const QPoint at = event->position().toPoint();
    if (m_Channel == 0 || !m_bCameraMode)
        for (int k = eMarkerShadow; k <= eMarkerHighlight; ++k)
            if (MarkerRect(k).contains(at))
                m_TrackIdx = static_cast<std::int16_t>(k);
    if (m_TrackIdx < 0 && m_Channel == 0)
        for (int k = eMarkerShadowDot; k <= eMarkerHighlightDot; ++k)
            if (MarkerRect(k).contains(at))
                m_TrackIdx = static_cast<std::int16_t>(k);
    m_DownPos = at;
    m_bMoved = false;
    if (m_TrackIdx >= eMarkerShadow && m_TrackIdx <= eMarkerHighlight) {
        PrepareFeedbackBase(m_TrackIdx);
        m_StartValue = m_Channel == 0 && m_TrackIdx == eMarkerMidtone ? m_StartLevels[1] : GetLevel(m_TrackIdx);
        m_LastX = at.x();
        ComputeLimits(m_TrackIdx);
        update();
        if (m_pWindow)
            m_pWindow->DeselectOtherViews(this);
        StartCutOffMode((event->modifiers() & Qt::AltModifier) != 0);
    } else if (m_TrackIdx >= eMarkerShadowDot) {
        m_LastY = at.y();
        m_StartValue = static_cast<float>(DotValue(m_TrackIdx));
        ComputeLimits(m_TrackIdx);
        update();
        if (m_pWindow)
            m_pWindow->DeselectOtherViews(this);
        if (preview)
            preview->KillUpdate();
    }
    m_bCaptured = true;
    setFocus();
}

void CHistogramView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_bCaptured || m_TrackIdx < 0)
        return;
    const QPoint at = event->position().toPoint();
    if (m_TrackIdx >= eMarkerShadowDot) {
        if (at.y() == m_LastY)
            return;
        m_LastY = at.y();
        const int span = std::max(1, m_PlotRect.height() - 1);
        const float v = std::clamp(m_StartValue - static_cast<float>(at.y() - m_DownPos.y()) / span * 255.0f,
                                   m_MinValue, m_MaxValue);
        SetDotValue(m_TrackIdx, static_cast<int>(v));
        m_bMoved = true;
        update();
        UpdateDotLabels(m_TrackIdx);
        return;
    }
    if (at.x() == m_LastX)
        return;
    m_LastX = at.x();
    m_bMoved = true;
    float v = 0.0f;
    const int dx = at.x() - m_DownPos.x();
    if (m_TrackIdx == eMarkerMidtone)
        v = m_StartValue + static_cast<float>(dx) * 255.0f / std::max(1, m_StartLevels[2] - m_StartLevels[0]);
    else
        v = static_cast<float>(dx) + m_StartValue;
    v = std::clamp(v, m_MinValue, m_MaxValue);
    if (m_Channel == 0 && m_TrackIdx == eMarkerMidtone)
        v = static_cast<float>(MarkerPositionToGamma(static_cast<int>(v)) - 1.0);
    SetLevel(m_TrackIdx, v);
    update();
    UpdateFields();
    SendFeedback(v);
}

void CHistogramView::mouseReleaseEvent(QMouseEvent* event) {
    m_LastCutOffValue = -1;
    if (m_bCaptured) {
        m_bCaptured = false;
        if (m_pWindow) {
            m_pWindow->SyncMasterLevels(m_Channel == 0);
            if (m_TrackIdx >= 0 && m_TrackIdx < 3)
                m_pWindow->MarkFieldApplied(FieldOf(m_TrackIdx));
            if ((m_bMoved || m_bCutOffMode) && ApplyHistogramOn())
                m_pWindow->UpdatePreview(0);
        }
        IPreviewViewLink* preview = m_pWindow ? m_pWindow->GetPreviewView() : nullptr;
        if (m_bCutOffMode && m_HiresWasOn && preview) {
            preview->SetHiresMode(true);
            if (preview->IsHiresActive())
                preview->ResetBufferHandler(true);
        }
    }
    m_bCutOffMode = false;
    m_HiresWasOn = false;
    QAbstractButton::mouseReleaseEvent(event);
}

bool CHistogramView::StepSelected(int key, bool ctrl) {
    if (!m_pCorrection || m_TrackIdx < 0)
        return false;
    IPreviewViewLink* preview = m_pWindow ? m_pWindow->GetPreviewView() : nullptr;
    const int k = m_TrackIdx;
    if (k <= eMarkerHighlight) {
        if (key != Qt::Key_Left && key != Qt::Key_Right)
            return false;
        const bool masterMid = m_Channel == 0 && k == eMarkerMidtone;
        float step = (key == Qt::Key_Left ? -1.0f : 1.0f) * (ctrl ? 5.0f : 1.0f);
        if (masterMid)
            step = -step * 0.01f;
        if (m_KeyRepeat == 0)
            PrepareFeedbackBase(k);
        ComputeLimits(k);
        const float current = GetLevel(k);
        float n = current + step;
        float written = n;
        if (masterMid) {
            n = std::clamp(n, static_cast<float>(MarkerPositionToGamma(static_cast<int>(m_MaxValue))),
                           static_cast<float>(MarkerPositionToGamma(static_cast<int>(m_MinValue))));
            if (std::fabs(n - current) < 0.009f)
                return true; // absorbed at the limit
            written = n - 1.0f;
        } else {
            n = std::clamp(n, m_MinValue, m_MaxValue);
            if (std::fabs(n - current) < 1.0f)
                return false;
            written = n;
        }
        if (preview)
            preview->KillUpdate();
        SetLevel(k, written);
        update();
        UpdateFields();
        if (ApplyHistogramOn())
            SendFeedback(written);
        return true;
    }
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return false;
    ComputeLimits(k);
    const int current = DotValue(k);
    const int n = static_cast<int>(std::clamp(
        static_cast<float>(current + (key == Qt::Key_Down ? -1 : 1) * (ctrl ? 5 : 1)), m_MinValue, m_MaxValue));
    if (n == current)
        return false;
    if (preview)
        preview->KillUpdate();
    SetDotValue(k, n);
    update();
    UpdateDotLabels(k);
    return true;
}

bool CHistogramView::event(QEvent* event) {
    // Ctrl+Tab cycles the selection 0 -> 1 -> 2 -> 0 and 3 <-> 4 instead of moving the focus.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (key->modifiers() & Qt::ControlModifier) &&
            m_TrackIdx >= eMarkerShadow && m_TrackIdx <= eMarkerHighlightDot) {
            const int next = m_TrackIdx <= eMarkerHighlight ? (m_TrackIdx + 1) % 3
                             : m_TrackIdx == eMarkerShadowDot ? eMarkerHighlightDot
                                                              : eMarkerShadowDot;
            SelectMarker(next);
            return true;
        }
    }
    return QAbstractButton::event(event);
}

void CHistogramView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
        if (m_KeyRepeat == 0 && m_pWindow)
            if (IPreviewViewLink* preview = m_pWindow->GetPreviewView())
                preview->PrepareRealTimeFeedback();
        if (StepSelected(key, (event->modifiers() & Qt::ControlModifier) != 0))
            ++m_KeyRepeat;
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CHistogramView::keyReleaseEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    if (arrow && !event->isAutoRepeat() && m_KeyRepeat > 0) {
        if (m_pWindow) {
            m_pWindow->SyncMasterLevels(m_Channel == 0);
            if (ApplyHistogramOn())
                m_pWindow->UpdatePreview(0);
        }
        m_KeyRepeat = 0;
        event->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void CHistogramView::ShowCursorLevel(std::uint16_t value) {
    const int level = value >> 6;
    if (level == m_CursorLevel)
        return;
    m_CursorLevel = static_cast<std::uint8_t>(level);
    update();
}

void CHistogramView::paintEvent(QPaintEvent*) {
    // Drawn off screen and put onto the window in one piece, so it never flickers.
    QPainter target(this);
    CMemDC memory(&target, rect(), false);
    QPainter& painter = *memory.GetPainter();
    painter.fillRect(rect(), palette().button());
    painter.fillRect(m_PlotRect, Qt::white);
    painter.setPen(Qt::black);
    painter.drawRect(m_PlotRect.adjusted(0, 0, -1, -1));
    const int top = m_PlotRect.top();
    const int height = m_PlotRect.height();
    const int bottom = RectBottom(m_PlotRect);
    const int scale = HistogramFullScale(m_Counts.data(), height);
    painter.setPen(kChannelPens[std::clamp(m_Channel, 0, 3)]);
    QPolygon tops;
    for (int i = 0; i < 256; ++i) {
        const int x = m_OriginX + m_Span * i / 255;
        const int y = HistogramBarTop(m_Counts[i], scale, top, height);
        if (y < 0) {
            tops << QPoint(x, bottom - 1);
            continue;
        }
        painter.drawLine(x, bottom - 2, x, y);
        tops << QPoint(x, y);
    }
    if (m_Channel != 0) {
        painter.setPen(QColor(100, 100, 100));
        painter.drawPolyline(tops.constData(), 255);
    }
    // While the window shows the output histogram the three input markers have their output
    // pictures: drawn a pixel up and left, standing on a bar, with the selection tick moved
    // with them.
    const bool output = m_pWindow && m_pWindow->ShowsOutputHistogram();
    const auto drawMarker = [&](int k, const QColor& fill) {
        const QRect r = MarkerRect(k);
        QPolygon triangle;
        const bool input = k <= eMarkerHighlight;
        const int shift = input && output ? -1 : 0;
        if (input)
            triangle << QPoint(r.left() + 8, r.top()) << QPoint(r.left() + 2, r.top() + 10)
                     << QPoint(r.left() + 14, r.top() + 10);
        else
            triangle << QPoint(r.left(), r.top() + 8) << QPoint(r.left() + 10, r.top() + 2)
                     << QPoint(r.left() + 10, r.top() + 14);
        triangle.translate(shift, shift);
        painter.setPen(Qt::black);
        painter.setBrush(fill);
        painter.drawPolygon(triangle);
        if (input && output)
            painter.drawLine(r.left() + 1, r.top() + 11, r.left() + 13, r.top() + 11);
        if (k == m_TrackIdx) {
            painter.setPen(k == eMarkerShadow || k == eMarkerShadowDot ? Qt::white : Qt::black);
            if (input)
                painter.drawLine(r.left() + 8 + shift, r.top() + 5 + shift, r.left() + 9 + shift, r.top() + 6 + shift);
            else
                painter.drawLine(r.left() + 4, r.top() + 7, r.left() + 5, r.top() + 8);
        }
    };
    if (m_Channel == 0 || !m_bCameraMode) {
        drawMarker(eMarkerShadow, Qt::black);
        drawMarker(eMarkerMidtone, QColor(128, 128, 128));
        drawMarker(eMarkerHighlight, Qt::white);
    }
    if (m_Channel == 0) {
        // Each dot with its label (a label changes only when its text does).
        drawMarker(eMarkerShadowDot, Qt::black);
        UpdateDotLabels(eMarkerShadowDot);
        drawMarker(eMarkerHighlightDot, Qt::white);
        UpdateDotLabels(eMarkerHighlightDot);
    }
    IHistogramStops* stops = m_bCameraMode && !m_bNoEVScale && m_pWindow ? m_pWindow->GetStops() : nullptr;
    if (stops && m_Channel == 0) {
        // The f-stop scale under the plot: a tick and its number for -7..7 stops.
        QFont font(QStringLiteral("MS Sans Serif"));
        font.setPointSize(8);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        const int textHeight = QFontMetrics(font).height();
        for (int t = -7; t <= 7; ++t) {
            const int x = m_PlotRect.left() + static_cast<int>(256.0 * stops->StopsToLevel(t));
            painter.drawLine(x, bottom, x, bottom + 5);
            painter.drawText(QRect(x, bottom, 24, textHeight), Qt::AlignLeft | Qt::AlignTop, QString::number(t));
        }
    }
    // The level under the preview's cursor, while the preview's image-present option is on
    // (the flag its off-screen parameter window shows and switches): its line and its label
    // in the top right corner.
    IPreviewViewLink* preview = m_pWindow ? m_pWindow->GetPreviewView() : nullptr;
    if (m_CursorLevel < 255 && preview && preview->ShowsImage()) {
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(8);
        painter.setFont(font);
        QString label = QString::number(m_CursorLevel);
        if (stops && m_Channel == 0)
            label = m_CursorLevel == 0 ? kMinusInfinityText : QString::asprintf("%4.1f", stops->LevelToStops(m_CursorLevel / 255.0));
        const QFontMetrics metrics(font);
        const int boxWidth = std::max(metrics.horizontalAdvance(label), metrics.horizontalAdvance(QStringLiteral("255")));
        const QRect box(RectRight(m_PlotRect) - boxWidth - 2, top + 1, boxWidth, metrics.height());
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignRight | Qt::AlignTop, label);
        painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        painter.setPen(QColor(100, 100, 100));
        const int x = std::min(RectRight(m_PlotRect),
                               static_cast<int>(m_PlotRect.width() * m_CursorLevel / 255.0 + m_PlotRect.left() + 0.5));
        painter.drawLine(x, bottom - 2, x, top);
    }
}
