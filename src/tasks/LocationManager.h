// Remembered dialog folders: one folder per location number for the whole process, so that
// every file and folder dialog opens where the user last went for the same purpose. Only
// folders that exist are remembered or offered. Loading and saving the table with
// UserLinks.ini belongs here too and comes with the application's start-up and save.
#pragma once

#include <cstdint>
#include <string>

class CLocationManager {
public:
    virtual ~CLocationManager();

    // The folder remembered for the number: a stored text that does not look like a folder
    // keeps only its folder part. Empty when nothing is stored or the folder is gone.
    static std::u16string GetLocation(std::uint32_t location);
    // False for an empty path. Drops any entry of the number, then stores the folder (the
    // folder part of a path that does not look like one) when it exists.
    static bool SetLocation(std::uint32_t location, const std::u16string& path);
    // Empties the table.
    static void ClearLocations();
};
