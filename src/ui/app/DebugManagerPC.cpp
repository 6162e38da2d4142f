#include "ui/app/DebugManagerPC.h"

#include "core/AppState.h"

CDebugManagerPC::~CDebugManagerPC() = default;

void CDebugManagerPC::AddLogLine(const std::u16string& line) {
    CDebugManager::AddLogLine(line);
    if (!IsAppQuitting() && m_notifyWindow != nullptr)
        PostWindowMessage(m_notifyWindow, kDebugWindowRefreshMessage);
}
