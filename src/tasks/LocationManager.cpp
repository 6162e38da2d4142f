#include "tasks/LocationManager.h"

#include <map>
#include <mutex>

#include "core/PathHelpers.h"

namespace {

std::mutex g_lock;
std::map<std::uint32_t, std::u16string>& Table() {
    static std::map<std::uint32_t, std::u16string> table;
    return table;
}

// A text that ends with a separator, or whose first dot (or pair of dots) ends it, names a
// folder; any other text names a file, whose folder part is kept.
std::u16string NormalizeFolder(const std::u16string& path) {
    if (path.empty() || path.back() == kPathSeparator)
        return path;
    const std::size_t dot = path.find(u'.');
    if (dot != std::u16string::npos) {
        if (dot + 1 == path.size())
            return path;
        if (path.compare(dot, 2, u"..") == 0 && dot + 2 == path.size())
            return path;
    }
    return GetFolderFromPath(path);
}

} // namespace

CLocationManager::~CLocationManager() {
    ClearLocations();
}

std::u16string CLocationManager::GetLocation(std::uint32_t location) {
    std::u16string stored;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = Table().find(location);
        if (it == Table().end())
            return {};
        stored = it->second;
    }
    std::u16string folder = NormalizeFolder(stored);
    return PathExists(folder, true) ? folder : std::u16string();
}

bool CLocationManager::SetLocation(std::uint32_t location, const std::u16string& path) {
    if (path.empty())
        return false;
    const std::u16string folder = NormalizeFolder(path);
    std::lock_guard<std::mutex> lock(g_lock);
    Table().erase(location);
    if (!PathExists(folder, true))
        return false;
    Table()[location] = folder;
    return true;
}

void CLocationManager::ClearLocations() {
    std::lock_guard<std::mutex> lock(g_lock);
    Table().clear();
}
