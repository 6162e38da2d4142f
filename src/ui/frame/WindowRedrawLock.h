// CWindowRedrawLock: switches a window's drawing off for the life of the lock (or until
// Unlock) and on again with an immediate repaint. The count belongs to the lock object, not
// to the window: two locks on one window each switch drawing off, and the first of them to
// end already switches it on again. A lock on a missing window does nothing.
// User-interface thread only.
#pragma once

#include <QPointer>
#include <QWidget>

class CWindowRedrawLock {
public:
    explicit CWindowRedrawLock(QWidget* window);
    virtual ~CWindowRedrawLock();
    CWindowRedrawLock(const CWindowRedrawLock&) = delete;
    CWindowRedrawLock& operator=(const CWindowRedrawLock&) = delete;

    // Lowers a positive count; at 0 drawing is switched on and the window repainted at once.
    void Unlock();
    int GetLockCount() const { return m_nLockCount; }

private:
    QPointer<QWidget> m_pWindow;
    int m_nLockCount = 0;
};
