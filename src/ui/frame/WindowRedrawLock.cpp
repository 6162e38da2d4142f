#include "ui/frame/WindowRedrawLock.h"

CWindowRedrawLock::CWindowRedrawLock(QWidget* window) : m_pWindow(window) {
    if (m_pWindow) {
        m_pWindow->setUpdatesEnabled(false);
        m_nLockCount = 1;
    }
}

CWindowRedrawLock::~CWindowRedrawLock() { Unlock(); }

void CWindowRedrawLock::Unlock() {
    if (m_nLockCount <= 0)
        return;
    if (--m_nLockCount == 0 && m_pWindow) {
        m_pWindow->setUpdatesEnabled(true);
        m_pWindow->repaint();
    }
}
