// UserLinks.ini as the preferences read it: the folder links and the four location lists.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "../FuzzScratch.h"
#include "settings/PreferencesPC.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<CPreferencesPC> preferences = [] {
        FuzzScratchFolder();
        return std::make_unique<CPreferencesPC>();
    }();
    WriteFuzzFile("UserLinks.ini", data, size);
    preferences->LoadLinks();
    preferences->LoadLocations(false);
    preferences->LoadLocations(true);
    preferences->AddRecentImageLocation(FuzzScratchFolder(), false);
    return 0;
}
