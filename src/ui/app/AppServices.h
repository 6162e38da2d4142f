// Start-up services of the application that stand apart from the application object: the
// program folder check, the preload of listed libraries and the release of the host's
// address reservation, and the newest camera folder of a medium. The helpers the windows
// share are in ui/frame/WindowServices.h.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CPreferences;
class CPreferencesPC;
class QWidget;

// The sub-folders the program reads from; missing ones are reported in one warning (48).
void CheckProgramFolders();
// The sub-folders, in the order they are checked and listed.
const std::vector<std::string>& GetCheckedProgramFolders();

// The system libraries have no counterpart here: the listed libraries of "PreloadDLLS"
// in the ini file and the libraries registered for the shell handlers are opened.
void PreloadSystemLibraries(const std::string& iniPath);
// Opens each "PreloadDLLS" entry whose value is a non-zero integer and whose file exists,
// except the language library and the shell handler libraries; the paths opened, in order.
std::vector<std::string> PreloadListedLibraries(const std::string& iniPath);
// The library registered in the classes root for the shell handler of that library name
// (letter case ignored); empty when unknown.
std::string GetShellHandlerServerPath(const std::string& libraryName);
// Forgets the host's reservation base (nothing is reserved here, so nothing is unmapped).
void ReleaseHostReservation();

// Takes over the scratchpad folder proposed in the ini file's "ScratchpadInstall" section when
// its "Inited" is 0 or the preferences are fresh; true when the preferences' scratchpad
// folder is that folder now. "Inited" 0 becomes 1.
bool InstallScratchpadFolderFrom(CPreferencesPC* preferences, const std::string& iniPath, bool freshPreferences);

// The folder of the newest file below the folder whose path holds "dcim" after its first
// character, among the files whose extension (lower case) is one of the map's keys; empty
// when there is none.
std::u16string FindNewestCameraFolder(const std::u16string& folder, const std::map<std::string, int>& extensions);

// Empties the neutralisation presets menu after its first two items and appends an item for
// each named preset under the next free command from 13525 up; the first command given, 0
// when none, -1 without a menu or preferences.
int RebuildNeutralizationMenuIn(QWidget* menu, CPreferences* preferences);

// The progress callback of the browsers and the image data: on to the batch scan window.
void BatchProgressCallback(std::int32_t position, std::int32_t minimum, std::int32_t maximum);
// True when the scanner driver's control interface was found and the system version offers it.
bool IsIoctlTransportPossible(bool driverFound);
