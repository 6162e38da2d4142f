#include "ui/frame/AppWaitCursor.h"

#include <QApplication>
#include <QCursor>

namespace {

int gWaitCursorDepth = 0;

} // namespace

void BeginAppWaitCursor() {
    ++gWaitCursorDepth;
    if (qApp)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void EndAppWaitCursor() {
    if (gWaitCursorDepth == 0)
        return;
    --gWaitCursorDepth;
    if (qApp)
        QApplication::restoreOverrideCursor();
}

int GetAppWaitCursorDepth() {
    return gWaitCursorDepth;
}
