// The process-wide table of remembered dialog folders: one folder per location id. Its
// owner is CLocationManager; it is used from the user-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

extern std::map<std::uint32_t, std::u16string> LocationFolders;
