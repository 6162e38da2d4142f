// CDebugManagerPC: the debug manager of the desktop program. Every log line it keeps is
// announced to the window to notify (the main frame, from the end of start-up on) with
// message 30342, which refreshes the debug console there.
#pragma once

#include <string>

#include "core/WindowMessagePoster.h"
#include "settings/DebugManager.h"
#include "ui/frame/MainFrame.h"

class CDebugManagerPC : public CDebugManager {
public:
    CDebugManagerPC() = default;
    ~CDebugManagerPC() override;

    void AddLogLine(const std::u16string& line) override;
    void SetNotifyWindow(WindowHandle window) { m_notifyWindow = window; }
    WindowHandle GetNotifyWindow() const { return m_notifyWindow; }

private:
    WindowHandle m_notifyWindow = nullptr;
};
