#include "color/DeviceColorProfileCache.h"

#include <lcms2.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <atomic>

#include "color/ColorTrace.h"
#include "color/ICMColorManager.h"
#include "color/ProfileFiles.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/Registry.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "settings/MessageFactory.h"
#include "tables/SharedTexts.h"

namespace {


std::mutex g_storeMutex;
std::shared_ptr<CDeviceAssociationStore> g_store;
std::atomic<bool> g_firstQuery{true};
std::mutex g_deviceMutex;
std::string g_currentDevice;

std::string WithoutExtensions(const std::string& name) {
    std::string result = name;
    for (const char* extension : {".icm", ".icc", ".ICM", ".ICC"})
        for (std::size_t at = result.find(extension); at != std::string::npos; at = result.find(extension))
            result.erase(at, 4);
    return result;
}

// The key of a device: backslashes would split it into further keys.
std::string DeviceKey(const std::string& deviceName) {
    std::string key = deviceName;
    std::replace(key.begin(), key.end(), '\\', '_');
    return "Software\\Vantrel\\DeviceProfiles\\" + key;
}

unsigned long ThreadNumber() { return static_cast<unsigned long>(gettid()); }

}  // namespace

bool CDeviceAssociationStore::GetProfiles(const std::string& deviceName, std::vector<std::string>& names) {
    names.clear();
    std::u16string value;
    if (!ReadRegistryString(eRegistryCurrentUser, DeviceKey(deviceName), value, "Count"))
        return true;
    const int count = std::atoi(WideToUtf8String(value).c_str());
    for (int i = 0; i < count && i < 1000; ++i)
        if (ReadRegistryString(eRegistryCurrentUser, DeviceKey(deviceName), value, "Profile" + std::to_string(i)))
            names.push_back(WideToUtf8String(value));
    return true;
}

bool CDeviceAssociationStore::SetProfiles(const std::string& deviceName, const std::vector<std::string>& names) {
    const std::string key = DeviceKey(deviceName);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!WriteRegistryString(key, eRegistryCurrentUser, "Profile" + std::to_string(i), Utf8StringToWide(names[i])))
            return false;
    return WriteRegistryString(key, eRegistryCurrentUser, "Count", Utf8StringToWide(std::to_string(names.size())));
}

CDeviceAssociationStore& GetDeviceAssociationStore() {
    std::lock_guard<std::mutex> guard(g_storeMutex);
    if (!g_store)
        g_store = std::make_shared<CDeviceAssociationStore>();
    return *g_store;
}

void SetDeviceAssociationStore(std::shared_ptr<CDeviceAssociationStore> store) {
    std::lock_guard<std::mutex> guard(g_storeMutex);
    g_store = std::move(store);
}

void CDeviceColorProfileCache::Reset() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_map.clear();
    g_firstQuery = true;
}

CDeviceColorProfileCache& GetDeviceColorProfileCache() {
    static CDeviceColorProfileCache cache;
    return cache;
}

int DeviceToColorProfiles(CICMColorManager* manager, const std::string& deviceName, std::vector<std::string>& names) {
    CDeviceColorProfileCache& cache = GetDeviceColorProfileCache();
    int count = 0;
    bool bypass = false;
    {
        CICMColorManager::CSetupCriticalSection section(manager);
        bypass = manager != nullptr && manager->IsCacheBypassed();
    }
    if (!bypass) {
        TraceLog(kTraceColor, "DeviceToColorProfiles(ThreadId:%lu) : NO caching! use the cached values",
                 ThreadNumber());
        bool ask = false;
        {
            CICMColorManager::CSetupCriticalSection section(manager);
            cache.Lock();
            if (cache.GetCount() > 0) {
                auto found = cache.Find(deviceName);
                if (found != cache.End()) {
                    names = found->second;
                    count = static_cast<int>(names.size());
                    TraceLog(kTraceColor,
                             "DeviceToColorProfiles(ThreadId:%lu) size:%u NO caching! 0a. found a candidate list",
                             ThreadNumber(), static_cast<unsigned>(count));
                } else {
                    // A device the cache does not know yet is looked up.
                    ask = true;
                }
            } else {
                ask = g_firstQuery.load();
            }
            cache.Unlock();
        }
        if (!ask)
            return count;
    }
    if (deviceName.empty())
        return 0;
    cache.Lock();
    cache.Erase(deviceName);
    g_firstQuery = false;
    std::vector<std::string> stored;
    const bool read = GetDeviceAssociationStore().GetProfiles(deviceName, stored);
    TraceLog(kTraceColor, "DeviceToColorProfiles(ThreadId:%lu) : 2.Second get the icm profile name(s) returned:%d",
             ThreadNumber(), read ? 1 : 0);
    names.clear();
    if (read && !stored.empty()) {
        std::string replacement;
        if (manager != nullptr && !manager->GetDeviceProfile().GetName().empty())
            replacement = WithoutExtensions(manager->GetDeviceProfile().GetName());
        for (std::string name : stored) {
            if (!replacement.empty() && strcasecmp(WithoutExtensions(name).c_str(), "Calvex Default") == 0) {
                for (std::size_t at = name.find("Calvex Default"); at != std::string::npos;
                     at = name.find("Calvex Default", at + replacement.size()))
                    name.replace(at, 14, replacement);
            }
            names.push_back(name);
        }
        if (!names.empty())
            cache[deviceName] = names;
    }
    cache.Unlock();
    return static_cast<int>(names.size());
}

std::string FirstDeviceProfile(const std::string& deviceName, CICMColorManager* manager) {
    if (deviceName.empty())
        return {};
    std::vector<std::string> names;
    DeviceToColorProfiles(manager, deviceName, names);
    for (const std::string& name : names)
        if (!name.empty())
            return name;
    return {};
}

bool IsProfileAssociated(const std::string& deviceName, CICMColorManager* manager, const std::string& profileName) {
    if (deviceName.empty() || profileName.empty())
        return false;
    std::vector<std::string> names;
    DeviceToColorProfiles(manager, deviceName, names);
    const std::string wanted = AsciiUpper(profileName);
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return AsciiUpper(name) == wanted; });
}

namespace {

// Removes one association from the store; false when it was not there.
bool RemoveAssociation(const std::string& deviceName, const std::string& name) {
    CDeviceAssociationStore& store = GetDeviceAssociationStore();
    std::vector<std::string> stored;
    if (!store.GetProfiles(deviceName, stored))
        return false;
    const auto found = std::find_if(stored.begin(), stored.end(),
                                    [&](const std::string& entry) { return AsciiUpper(entry) == AsciiUpper(name); });
    if (found == stored.end())
        return false;
    stored.erase(found);
    return store.SetProfiles(deviceName, stored);
}

}  // namespace

bool DisassociateDeviceProfiles(CICMColorManager* manager, const std::string& deviceName,
                                const std::string& profileName) {
    if (deviceName.empty())
        return false;
    std::vector<std::string> names;
    if (DeviceToColorProfiles(manager, deviceName, names) <= 0 || names.empty())
        return false;
    bool result = true;
    for (const std::string& name : names) {
        if (profileName.empty()) {
            if (!name.empty())
                result = RemoveAssociation(deviceName, name) && result;
        } else if (AsciiUpper(name) == AsciiUpper(profileName)) {
            result = RemoveAssociation(deviceName, name);
            break;
        }
    }
    return result;
}

namespace {

bool Associate(const std::string& deviceName, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string safe;
    if (!MakeProfileFileName(fileName, safe) || FindProfileFile(safe).empty())
        return false;
    CDeviceAssociationStore& store = GetDeviceAssociationStore();
    std::vector<std::string> stored;
    if (!store.GetProfiles(deviceName, stored))
        return false;
    if (std::none_of(stored.begin(), stored.end(), [&](const std::string& e) { return AsciiUpper(e) == AsciiUpper(safe); }))
        stored.push_back(safe);
    return store.SetProfiles(deviceName, stored);
}

}  // namespace

bool AssociateProfileWithDevice(const std::string& deviceName, const std::string& path) {
    if (deviceName.empty() || path.empty())
        return false;
    std::string name = path;
    const std::string lower = AsciiLower(name);
    const bool hasExtension = lower.ends_with(".icm") || lower.ends_with(".icc");
    if (!hasExtension) {
        if (lower == kAdobeRGB1998NameUtf8) {
            name = CColorManager().GetStandardProfile(1).GetName();
            const std::string replaced = AsciiLower(name);
            if (!replaced.ends_with(".icm") && !replaced.ends_with(".icc"))
                name += ".icm";
        } else {
            name += ".icm";
        }
    }
    bool ok = Associate(deviceName, AsciiLower(name));
    if (!ok && !hasExtension)
        ok = Associate(deviceName, AsciiLower(path + ".icc"));
    return ok;
}

int SetDeviceProfileName(CICMColorManager* manager, const std::string& name) {
    if (manager == nullptr || name.empty())
        return 1;
    CFileSpec spec;
    spec.SetName(name);
    CICMColorManager::ProfileHandle profile = manager->OpenProfile(spec, 0);
    if (profile == nullptr)
        return 1;
    CFileSpec device = manager->GetDeviceProfile();
    device.SetVRefNum(0);
    device.SetParID(0);
    device.SetName(std::string());
    manager->SetDeviceProfileSpec(device);
    const bool valid = cmsGetColorSpace(profile) != 0 && cmsGetDeviceClass(profile) != 0;
    CICMColorManager::CloseProfile(profile);
    if (!valid)
        return EINVAL;
    device.SetName(name);
    manager->SetDeviceProfileSpec(device);
    return 0;
}

std::string GetCurrentColorDeviceName() {
    std::lock_guard<std::mutex> guard(g_deviceMutex);
    return g_currentDevice;
}

void SetCurrentColorDeviceName(const std::string& name) {
    std::lock_guard<std::mutex> guard(g_deviceMutex);
    g_currentDevice = name;
}

// --- the manager's device profile operations ---

bool CICMColorManager::IsValidDeviceName(const char* name) {
    if (name == nullptr)
        return false;
    return strncasecmp(name, "Sc", 2) == 0 || strncasecmp(name, "Cc", 2) == 0 || strncasecmp(name, "Cb", 2) == 0;
}

bool CICMColorManager::IsDeviceProfileName(const char* name) {
    if (name == nullptr || name[0] == '\0')
        return false;
    return AsciiUpper(name).find(AsciiUpper(GetDeviceMarker())) != std::string::npos;
}

void CICMColorManager::OpenScannersAndCamerasPanel() {
    // The device profile associations are chosen in the program's own colour page here;
    // there is no system panel to start.
    TraceLog(kTraceColor, "OpenScannersAndCamerasPanel: no system panel\n");
}

int CICMColorManager::FetchDeviceProfileName(std::string* buffer, int) {
    if (buffer == nullptr)
        return 1;
    GetDeviceProfileName(*buffer);
    m_lastDeviceProfileName = *buffer;
    return 0;
}

int CICMColorManager::AssociateDeviceProfile(const std::string& profileName) {
    if (profileName.empty() || IsAppShuttingDown())
        return 1;
    const std::string device = GetCurrentColorDeviceName();
    if (device.empty())
        return 1;
    if (IsProfileAssociated(device, this, profileName))
        return 0;
    const std::string path = GetColorProfilePath(profileName);
    if (AssociateProfileWithDevice(device, path)) {
        m_lastDeviceProfileName = path;
        return 0;
    }
    if (CMessageFactory* messages = GetMessageFactory()) {
        std::string text = profileName + messages->GetMessage(3, 1);
        if (text.size() > kMaxMessageText)
            text.resize(kMaxMessageText);
        messages->ShowError(text);
    }
    return 1;
}
