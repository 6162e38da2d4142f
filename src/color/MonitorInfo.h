// The monitors the picture can be shown on: CMonitorInfo (one monitor's rectangle and the
// path of its profile), the process-wide monitor list, and the environment that the user
// interface installs to answer which monitor the main window is on and which profile a
// monitor has. Without one (headless) there is one monitor without a profile and no main
// window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/XRect.h"

class CMonitorInfo {
public:
    CMonitorInfo() = default;
    CMonitorInfo(const CXRect& rect, const std::string& name) : m_rect(rect), m_name(name) {}
    CMonitorInfo(const CMonitorInfo&) = default;
    CMonitorInfo& operator=(const CMonitorInfo&) = default;
    virtual ~CMonitorInfo() = default;

    const CXRect& GetRect() const { return m_rect; }
    const std::string& GetName() const { return m_name; }

private:
    CXRect m_rect;
    std::string m_name;
};

class CMonitorEnvironment {
public:
    virtual ~CMonitorEnvironment() = default;
    virtual bool HasMainWindow() { return false; }
    // The monitor the main window is nearest to; -1 without a main window.
    virtual int GetMainWindowMonitor() { return -1; }
    // The profile path of a monitor; empty when it has none.
    virtual std::string GetMonitorProfilePath(int /*monitor*/) { return {}; }
    // The profile path of the whole screen; empty when it has none.
    virtual std::string GetScreenProfilePath() { return {}; }
    virtual std::vector<CMonitorInfo> EnumerateMonitors() { return {CMonitorInfo(CXRect(0, 0, 1920, 1080), {})}; }
};

// The installed environment (a headless one until the user interface sets its own).
CMonitorEnvironment& GetMonitorEnvironment();
void SetMonitorEnvironment(std::shared_ptr<CMonitorEnvironment> environment);

// Refills the monitor list from the environment.
void RefreshMonitorList();
std::vector<CMonitorInfo> GetMonitorList();
// Empties the monitor list.
void ClearMonitorList();
