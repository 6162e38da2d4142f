// The monitor profile of the manager: the profile of the monitor the main window is on
// (for the monitor and proof transforms) and the monitor profile specification that follows
// the preview window from monitor to monitor.
#include <lcms2.h>

#include <strings.h>

#include "color/ICMColorManager.h"
#include "color/MonitorInfo.h"
#include "color/ProfileFiles.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/XRect.h"

namespace {

int MonitorOfMainWindow() {
    if (IsAppShuttingDown())
        return -1;
    CMonitorEnvironment& environment = GetMonitorEnvironment();
    return environment.HasMainWindow() ? environment.GetMainWindowMonitor() : -1;
}

cmsHPROFILE OpenPath(const std::string& path) {
    return OpenProfileFile(path);
}

}  // namespace

CICMColorManager::ProfileHandle CICMColorManager::OpenMainWindowMonitorProfile() {
    m_lastMonitor = -1;
    const int monitor = MonitorOfMainWindow();
    if (monitor < 0)
        return nullptr;
    m_lastMonitor = monitor;
    return OpenPath(GetMonitorEnvironment().GetMonitorProfilePath(monitor));
}

CICMColorManager::ProfileHandle CICMColorManager::OpenDeviceContextProfile(const std::string* profilePath) {
    const std::string path = profilePath != nullptr ? *profilePath : GetMonitorEnvironment().GetScreenProfilePath();
    if (!path.empty() || profilePath != nullptr)
        return OpenPath(path);
    // A screen that publishes no profile of its own shows the standard colours, sRGB.
    return OpenProfile(GetStandardProfile(0), -1);
}

CICMColorManager::ProfileHandle CICMColorManager::OpenMonitorProfile() {
    ProfileHandle profile = OpenMainWindowMonitorProfile();
    return profile != nullptr ? profile : OpenDeviceContextProfile(nullptr);
}

bool CICMColorManager::HasMonitorChanged() { return MonitorOfMainWindow() != m_lastMonitor; }

bool CICMColorManager::UpdateMonitor(CXRect rect) {
    const std::int32_t x = (rect.m_left + rect.m_right) / 2;
    const std::int32_t y = (rect.m_top + rect.m_bottom) / 2;
    std::string name;
    for (const CMonitorInfo& monitor : GetMonitorList()) {
        const CXRect& r = monitor.GetRect();
        if (r.m_left <= x && x < r.m_right && r.m_top <= y && y < r.m_bottom) {
            name = monitor.GetName();
            break;
        }
    }
    if (name.empty())
        return false;
    const std::string current = GetMonitorProfile().GetFullPath();
    if (!current.empty() && strcasecmp(current.c_str(), name.c_str()) == 0)
        return false;
    CFileSpec spec;
    const std::size_t slash = name.rfind('/');
    spec.SetName(slash == std::string::npos ? name : name.substr(slash + 1));
    if (slash != std::string::npos)
        spec.SetPath(name.substr(0, slash + 1));
    std::string display;
    ValidateProfile(eKindRGB, spec, &display);
    return SetMonitorProfile(spec);
}

std::int16_t CICMColorManager::RebuildDisplayTransforms() {
    std::int16_t result = BuildTransform(eTargetMonitor, 2);
    if (result == 0)
        result = BuildTransform(eTargetMonitor, 3);
    return result;
}
