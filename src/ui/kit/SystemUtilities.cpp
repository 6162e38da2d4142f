#include "ui/kit/SystemUtilities.h"

#include <cstdint>

#include <QWidget>

#include "core/TraceLog.h"
#include "ui/kit/Rect.h"

namespace {

bool IsInvalidHandle(void* thread) {
    return thread == nullptr || thread == reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
}

} // namespace

bool SuspendThreadByHandle(void* thread) {
    if (IsInvalidHandle(thread))
        return false;
    TraceLog(0xFFFFFFFF, "SuspendThreadByHandle: threads cannot be suspended here");
    return false;
}

bool ResumeThreadByHandle(void* thread) {
    if (IsInvalidHandle(thread))
        return false;
    TraceLog(0xFFFFFFFF, "ResumeThreadByHandle: threads cannot be resumed here");
    return false;
}

void FitWindowToParent(QWidget* child, bool vertical, int horizontalMargin, int verticalMargin) {
    if (!child || !child->parentWidget())
        return;
    const CRect current(child->geometry());
    const QRect client = child->parentWidget()->rect();
    CRect wanted(0, current.top, client.width(), current.bottom);
    if (vertical) {
        wanted.top = 0;
        wanted.bottom = client.height();
    }
    wanted.left += horizontalMargin;
    wanted.right -= horizontalMargin;
    if (vertical) {
        wanted.top += verticalMargin;
        wanted.bottom -= verticalMargin;
    }
    if (wanted == current)
        return;
    child->setGeometry(wanted.ToQRect());
    child->update();
}
