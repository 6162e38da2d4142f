#include "ui/frame/AppWaitCursor.h"

#include <QApplication>
#include <QCursor>
#include <QThread>

#include "core/WaitCursor.h"

namespace {

int gWaitCursorDepth = 0;

bool OnUserInterfaceThread() {
    return qApp != nullptr && QThread::currentThread() == qApp->thread();
}

class CAppWaitCursor : public IWaitCursor {
public:
    void BeginWaitCursor() override {
        if (OnUserInterfaceThread())
            BeginAppWaitCursor();
    }
    void EndWaitCursor() override {
        if (OnUserInterfaceThread())
            EndAppWaitCursor();
    }
};

CAppWaitCursor gAppWaitCursor;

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

CAppWaitCursorPause::CAppWaitCursorPause() : m_depth(gWaitCursorDepth) {
    while (gWaitCursorDepth > 0)
        EndAppWaitCursor();
}

CAppWaitCursorPause::~CAppWaitCursorPause() {
    while (gWaitCursorDepth < m_depth)
        BeginAppWaitCursor();
}

void InstallAppWaitCursor(bool install) {
    if (install)
        SetWaitCursor(&gAppWaitCursor);
    else if (GetWaitCursor() == &gAppWaitCursor)
        SetWaitCursor(nullptr);
}
