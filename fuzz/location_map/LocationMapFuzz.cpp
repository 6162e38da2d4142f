// The remembered dialog folders of UserLinks.ini: any bytes are written as the file in a
// scratch preferences folder and loaded; every id found is then asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "tables/LocationFolders.h"
#include "tasks/LocationManager.h"

namespace {

std::string& PrefsFolder() {
    static std::string folder = [] {
        std::string pattern = "/tmp/vantrel-location-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern.data());
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16))
        return 0;
    CFileSpec::SetWindowsSeparator();
    CFileSpec prefs;
    prefs.SetPath(PrefsFolder());
    SetPrefsFolderSpec(prefs);
    {
        std::ofstream out(PrefsFolder() + "/UserLinks.ini", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CLocationManager manager;
    manager.LoadLocations();
    const auto loaded = LocationFolders;
    for (const auto& [id, folder] : loaded)
        manager.GetLocation(id);
    return 0;
}
