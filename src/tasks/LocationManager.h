// Remembered dialog folders: each file or folder dialog passes its location id and opens
// in the folder last chosen for that id. The folders are kept in the process-wide table
// LocationFolders and, from one run to the next, in the section
// "BrowserDialogLocationsSection" of UserLinks.ini. Used from the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

class CLocationManager {
public:
    CLocationManager() = default;
    CLocationManager(const CLocationManager&) = delete;
    CLocationManager& operator=(const CLocationManager&) = delete;
    // Empties the table.
    virtual ~CLocationManager();

    // The folder remembered for the id, when it still exists; else empty. A stored path
    // that does not look like a folder gives its folder part.
    std::u16string GetLocation(std::uint32_t id) const;
    // Forgets the id's folder, then remembers the folder of the path when it exists
    // (true). An empty path answers false and changes nothing.
    bool SetLocation(std::uint32_t id, const std::u16string& path);
    // Writes each remembered folder that still exists into UserLinks.ini, key = the id in
    // decimal. Only when the preferences folder is set and something is remembered (else
    // false, and the file is not touched). Keys of ids no longer remembered stay.
    bool SaveLocations() const;
    // Replaces the table with the existing folders of UserLinks.ini; of two keys that
    // name one id ("7" and "07") the first in the file counts. A file without keys in the
    // section keeps the table as it is. Only when the preferences folder is set; false
    // when the file cannot be read.
    bool LoadLocations();
};

// The ini section of the remembered folders.
inline constexpr char kBrowserDialogLocationsSection[] = "BrowserDialogLocationsSection";

// The folder a stored path stands for: the path itself when it ends with a separator or
// with its first full stop or first pair of full stops ("dir/." and "dir/.."); else its
// folder part.
std::u16string NormaliseLocationPath(const std::u16string& path);
