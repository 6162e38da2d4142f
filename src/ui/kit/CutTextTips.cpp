#include "ui/kit/CutTextTips.h"

#include <QFontMetrics>
#include <QWidget>

#include "ui/kit/DialogHelpers.h"
#include "ui/kit/PPToolTip.h"

QString CutTextTip(QWidget* control, const QString& text, const QRect& anchor) {
    if (!control || text.isEmpty())
        return {};
    return control->fontMetrics().horizontalAdvance(text) >= anchor.width() ? text : QString();
}

CPPToolTipDisplay* TipRequestOf(std::intptr_t lParam) {
    auto* header = reinterpret_cast<CNotifyHeader*>(lParam);
    if (!header || header->m_nCode != kPPToolTipDisplayCode)
        return nullptr;
    return reinterpret_cast<CPPToolTipDisplay*>(lParam);
}

void AnswerTipRequest(CPPToolTipDisplay* request, const QString& tip, const QRect& anchor, bool bottomRight) {
    if (!request || !request->ti)
        return;
    request->ti->m_sTooltip = tip;
    if (!tip.isEmpty() && request->pt)
        *request->pt = bottomRight ? anchor.bottomRight() : anchor.topLeft();
}

void SetupCutTextTips(CPPToolTip& tip, QWidget* owner, std::initializer_list<int> ids) {
    tip.Create(owner);
    tip.SetBehaviour(CPPToolTip::kShowEveryTime);
    tip.SetColorBk(0xFFFFFF, 0xFFF7F0, 0xD0C0C0);
    for (int id : ids) {
        if (QWidget* control = GetDlgItem(owner, id))
            tip.AddTool(control, QString::fromLatin1(kDynamicTipPlaceholder));
    }
}

bool AnswerCutTextTip(QWidget* owner, std::intptr_t lParam, std::initializer_list<int> ids) {
    CPPToolTipDisplay* request = TipRequestOf(lParam);
    if (!request || !request->ti)
        return false;
    QWidget* control = request->ti->m_hWnd;
    bool listed = false;
    for (int id : ids)
        listed = listed || (control && control == GetDlgItem(owner, id));
    if (!listed) {
        request->ti->m_sTooltip.clear();
        return true;
    }
    const QRect anchor(control->mapToGlobal(QPoint(0, 0)), control->contentsRect().size());
    AnswerTipRequest(request, CutTextTip(control, GetWindowTextOf(control), anchor), anchor, false);
    return true;
}
