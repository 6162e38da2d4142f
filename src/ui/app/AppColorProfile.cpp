// The colour profile of the current device: the scanner driver's name of the device, the
// profiles associated with that name, and the association of a chosen profile with it.
#include <string>
#include <vector>

#include "color/DeviceColorProfileCache.h"
#include "color/ICMColorManager.h"
#include "core/AppState.h"
#include "platform/StringConversions.h"
#include "devices/Device.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "ui/app/App.h"
#include "ui/frame/DeviceRecordLinks.h"
#include "ui/app/IcmPoll.h"

namespace {

IDeviceRecordLinks* CurrentDeviceLinks(IPreviewWindowLink* preview) {
    return dynamic_cast<IDeviceRecordLinks*>(preview);
}

} // namespace

std::u16string CApp::GetDeviceIoctlName(CDevice* device) {
    auto* links = CurrentDeviceLinks(GetPreviewWindowLink());
    if (IsAppQuitting() || links == nullptr || device == nullptr)
        return {};
    // Only the driver's transport has an entry in its device table; the table is read
    // under its own lock, and the entry is held while its name is copied.
    const auto* transport = dynamic_cast<const CHWInterfaceIOCTLPC*>(device->GetInterface());
    if (transport == nullptr)
        return {};
    const CDeviceID id = transport->GetDeviceID();
    const IOCTLDeviceEntryPtr entry = FindIOCTLDevice(id.GetBus(), id.unit);
    return entry ? Utf8StringToWide(entry->deviceName) : std::u16string();
}

std::u16string CApp::GetCurrentDeviceIoctlName() {
    auto* links = CurrentDeviceLinks(GetPreviewWindowLink());
    if (IsAppQuitting() || links == nullptr)
        return {};
    return GetDeviceIoctlName(links->GetCurrentDevice());
}

bool CApp::AssociateProfileWithCurrentDevice(const std::u16string& profile) {
    CICMColorManager* manager = GetColorManager();
    const std::string device = WideToUtf8String(GetCurrentDeviceIoctlName());
    if (manager == nullptr || device.empty())
        return false;
    return AssociateProfileWithDevice(device, WideToUtf8String(profile));
}

std::u16string GetAssociateColorProfileFromCurrentDevice(bool countAsBusy) {
    CApp* app = CApp::GetApp();
    CICMColorManager* manager = app ? app->GetColorManager() : nullptr;
    if (manager == nullptr)
        return {};
    // A lookup counted as busy raises the manager's busy counter, which makes the device
    // profile lookup ask for the current associations instead of answering from its cache:
    // the monitor profile poll repeats this lookup to notice a changed association.
    struct CBusyMark {
        CICMColorManager* manager;
        ~CBusyMark() {
            if (manager != nullptr)
                manager->DecrementCacheBypass();
        }
    } busy{countAsBusy ? manager : nullptr};
    if (countAsBusy)
        manager->IncrementCacheBypass();
    std::vector<std::string> names;
    const std::string device = WideToUtf8String(app->GetCurrentDeviceIoctlName());
    if (!device.empty())
        DeviceToColorProfiles(manager, device, names);
    manager->SetLastDeviceProfileName(names.empty() ? std::string() : names.front());
    return names.empty() ? std::u16string() : Utf8StringToWide(names.front());
}

std::u16string CApp::GetAssociateColorProfileFromCurrentDevice(bool countAsBusy) {
    return ::GetAssociateColorProfileFromCurrentDevice(countAsBusy);
}

bool IsColorProfileLookupRunning() {
    CApp* app = CApp::GetApp();
    CICMColorManager* manager = app ? app->GetColorManager() : nullptr;
    return manager != nullptr && manager->IsCacheBypassed();
}
