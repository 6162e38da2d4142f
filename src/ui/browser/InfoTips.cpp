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

