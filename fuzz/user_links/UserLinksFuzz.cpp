// UserLinks.ini as the preferences read it: the folder links and the four location lists.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "../common/FuzzSupport.h"
#include "settings/PreferencesPC.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<CPreferencesPC> preferences = [] {
        fuzz::SetUpProcess();
        return std::make_unique<CPreferencesPC>();
    }();
    fuzz::WriteScratchFile("UserLinks.ini", data, size);
    preferences->LoadLinks();
    preferences->LoadLocations(false);
    preferences->LoadLocations(true);
    preferences->AddRecentImageLocation(fuzz::ScratchFolder() + "/", false);
    return 0;
}
