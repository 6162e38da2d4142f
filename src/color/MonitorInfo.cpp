#include "color/MonitorInfo.h"

#include <mutex>

namespace {
std::mutex g_mutex;
std::shared_ptr<CMonitorEnvironment> g_environment;
std::vector<CMonitorInfo> g_monitors;
}  // namespace

CMonitorEnvironment& GetMonitorEnvironment() {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (!g_environment)
        g_environment = std::make_shared<CMonitorEnvironment>();
    return *g_environment;
}

void SetMonitorEnvironment(std::shared_ptr<CMonitorEnvironment> environment) {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_environment = std::move(environment);
}

void RefreshMonitorList() {
    std::vector<CMonitorInfo> monitors = GetMonitorEnvironment().EnumerateMonitors();
    std::lock_guard<std::mutex> guard(g_mutex);
    g_monitors = std::move(monitors);
}

std::vector<CMonitorInfo> GetMonitorList() {
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_monitors;
}

void ClearMonitorList() {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_monitors.clear();
}
