#include "core/WaitCursor.h"

#include <atomic>

namespace {

std::atomic<IWaitCursor*> gWaitCursor{nullptr};

} // namespace

void SetWaitCursor(IWaitCursor* cursor) {
    gWaitCursor.store(cursor);
}

IWaitCursor* GetWaitCursor() {
    return gWaitCursor.load();
}

// The scope ends the cursor it began, even when another one was installed meanwhile.
CWaitCursorScope::CWaitCursorScope() : m_cursor(gWaitCursor.load()) {
    if (m_cursor != nullptr)
        m_cursor->BeginWaitCursor();
}

CWaitCursorScope::~CWaitCursorScope() {
    if (m_cursor != nullptr)
        m_cursor->EndWaitCursor();
}
