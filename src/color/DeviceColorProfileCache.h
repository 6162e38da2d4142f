// The profiles associated with imaging devices: the association store (kept in the user's
// key store), the process-wide cache of its answers shared by all colour managers, the
// lookup DeviceToColorProfiles and the association operations.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CICMColorManager;

// Where the associations live. The default keeps them in the user's key store under
// "Software\Vantrel\DeviceProfiles\<device>", values "Count" and "Profile<n>".
class CDeviceAssociationStore {
public:
    virtual ~CDeviceAssociationStore() = default;
    // The profile file names associated with the device, in association order; false
    // when the store cannot be read.
    virtual bool GetProfiles(const std::string& deviceName, std::vector<std::string>& names);
    virtual bool SetProfiles(const std::string& deviceName, const std::vector<std::string>& names);
};

CDeviceAssociationStore& GetDeviceAssociationStore();
void SetDeviceAssociationStore(std::shared_ptr<CDeviceAssociationStore> store);

class CDeviceColorProfileCache {
public:
    using Map = std::map<std::string, std::vector<std::string>>;

    CDeviceColorProfileCache() = default;
    CDeviceColorProfileCache(const CDeviceColorProfileCache&) = delete;
    CDeviceColorProfileCache& operator=(const CDeviceColorProfileCache&) = delete;
    virtual ~CDeviceColorProfileCache() = default;

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }
    Map::iterator Find(const std::string& deviceName) { return m_map.find(deviceName); }
    Map::iterator End() { return m_map.end(); }
    bool Erase(const std::string& deviceName) { return m_map.erase(deviceName) > 0; }
    std::size_t GetCount() const { return m_map.size(); }
    std::vector<std::string>& operator[](const std::string& deviceName) { return m_map[deviceName]; }
    // Empties the cache and sets the first-query flag again (program start).
    void Reset();

private:
    std::recursive_mutex m_lock;
    Map m_map;
};

CDeviceColorProfileCache& GetDeviceColorProfileCache();

// The profile names associated with the device; names must be empty on entry.
int DeviceToColorProfiles(CICMColorManager* manager, const std::string& deviceName, std::vector<std::string>& names);
std::string FirstDeviceProfile(const std::string& deviceName, CICMColorManager* manager);
bool IsProfileAssociated(const std::string& deviceName, CICMColorManager* manager, const std::string& profileName);
// An empty profile name removes every associated profile.
bool DisassociateDeviceProfiles(CICMColorManager* manager, const std::string& deviceName,
                                const std::string& profileName);
// Associates the profile file (a name or path of a profile in the colour folders); an
// empty path fails here, choosing a file belongs to the windows.
bool AssociateProfileWithDevice(const std::string& deviceName, const std::string& path);
// 0 success, 1 nothing to do or not found.
int SetDeviceProfileName(CICMColorManager* manager, const std::string& name);

// The name of the current device reached through the scanner driver, as the application
// reports it; empty without one.
std::string GetCurrentColorDeviceName();
void SetCurrentColorDeviceName(const std::string& name);
