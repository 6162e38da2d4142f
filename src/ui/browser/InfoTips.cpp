#include "ui/browser/InfoTips.h"

#include <QFontMetrics>
#include <QListWidgetItem>

#include "ui/browser/InfoLists.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/PPToolTip.h"

QString TipSourceText(QWidget* control, const QPoint& globalPoint, QRect& anchor) {
    anchor = QRect();
    if (!control)
        return {};
    if (auto* list = dynamic_cast<CKeywordList*>(control)) {
        QListWidgetItem* line = list->itemAt(list->viewport()->mapFromGlobal(globalPoint));
        const std::string* keyword = line ? list->GetItem(list->row(line)) : nullptr;
        if (!keyword)
            return {};
        const QRect rect = list->visualItemRect(line);
        anchor = QRect(list->viewport()->mapToGlobal(rect.topLeft()), rect.size());
        return list->GetKeywordText(list->row(line));
    }
    anchor = QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
    return GetWindowTextOf(control);
}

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
            tip.AddTool(control, QStringLiteral("This text will be changing dynamically"));
    }
}
