// The ICC profile files the program offers: the colour folders ($XDG_DATA_HOME/icc first,
// then the system folders), resolving a profile name to a file there, the display text of
// a profile (its "desc" tag), classifying profiles by device class and colour space, the
// program's own grey profiles, enumerating the installed profiles and the four
// installed-profile lists (file name, description) that name lookups use. Profile handles
// are the colour engine's (LittleCMS) handles, passed as void*.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// ICC four-character codes used here.
constexpr std::uint32_t kIccClassScanner = 0x73636E72;  // scnr
constexpr std::uint32_t kIccClassMonitor = 0x6D6E7472;  // mntr
constexpr std::uint32_t kIccClassPrinter = 0x70727472;  // prtr
constexpr std::uint32_t kIccSpaceRGB = 0x52474220;      // "RGB "
constexpr std::uint32_t kIccSpaceCMYK = 0x434D594B;     // CMYK
constexpr std::uint32_t kIccSpaceGray = 0x47524159;     // GRAY

// The folder where profiles are installed ($XDG_DATA_HOME/icc, else ~/.local/share/icc);
// empty when it does not exist.
std::string GetProfileFolder();
// The same folder, made first when it is missing (with its parents); empty when it cannot be.
std::string MakeProfileFolder();
// Every colour folder that exists: the installing folder first, then where a desktop keeps
// profiles besides: ~/.local/share/color/icc, ~/.color/icc, /usr/share/color/icc,
// /usr/local/share/color/icc and /var/lib/color/icc.
std::vector<std::string> GetProfileFolders();
// Replaces the folders after the installing one (tests; an empty list restores the defaults).
void SetSystemProfileFolders(const std::vector<std::string>& folders);

std::string GetIcmSearchPattern();
std::string GetIccSearchPattern();

// The file name a profile name stands for inside a colour folder: every '/' becomes '-';
// false (and nothing usable) for an empty name, one that starts with '/' or contains "..".
bool MakeProfileFileName(const std::string& name, std::string& fileName);
// The path of the file of that name in the folder, matched ignoring the case of ASCII
// letters (an exact match first); empty when there is none.
std::string FindFileIgnoringCase(const std::string& folder, const std::string& fileName);
// The path of the file in the first colour folder that holds it; empty when none does.
std::string FindProfileFile(const std::string& fileName);

// The full path of the named profile: the name as it stands, else with ".icm", else with
// ".icc" (each only when the name does not contain that extension already); the bare name
// when no such file exists; empty without a colour folder or for a refused name.
std::string GetColorProfilePath(const std::string& name);
// The display text of the profile file of that name; empty for an empty name, the none
// entry or a profile that cannot be opened.
std::string GetProfileDescription(const std::string& name);
// The ASCII text of a "desc" tag's raw bytes: from offset 12 up to the first zero, when
// the ASCII count's low byte is not 0 and the count lies inside the tag; else empty.
std::string DescriptionFromTagBytes(const std::uint8_t* bytes, std::size_t size);
// The display text of an open profile.
std::string GetProfileDisplayText(void* profile);

// The marker that profile lists put before a device's own profile ("Device: ").
std::string GetDeviceMarker();
std::string GetNoneProfileText();
std::string ProfileNameFromComboText(const std::string& text);
std::string GetOwnGrayProfileName(bool input);
bool IsOwnGrayProfile(const std::string& name);

// True when the bytes hold a whole ICC profile: a header with the "acsp" signature whose size
// lies within the bytes, and a tag table whose every tag lies within that size.
bool IsProfileDataSound(const std::uint8_t* bytes, std::size_t size);
// Opens the profile in a file after checking its data; null when it cannot be read or is
// damaged or truncated. The handle is closed with cmsCloseProfile.
void* OpenProfileFile(const std::string& path);
void* OpenProfileMemory(const std::uint8_t* bytes, std::size_t size);

// The profiles the colour engine builds itself, under the standard file name they stand for
// ("sRGB Profile.icc"): opened when no installed profile has that name, and offered in the
// profile lists then. Null for any other name.
void* OpenBuiltInProfile(const std::string& fileName);
extern const char* const kBuiltInRgbProfileName;

// The profile kind (0 input, 1 RGB, 2 CMYK, 3 grey) of a device class and colour space,
// -1 when such profiles are not offered.
int ClassifyProfile(std::uint32_t deviceClass, std::uint32_t colorSpace);

// Called with (profile, requested kind, file name, user data); non-zero counts the profile.
using ProfileEnumCallback = std::function<int(void* profile, int kind, const std::string& fileName, void* data)>;
// Every profile file of the colour folders with one of the extensions (empty: every file)
// whose class and space give the kind (-1: any offered kind) is opened and handed to the
// callback, then closed. True when a callback answered non-zero.
bool EnumerateColorProfiles(const std::vector<std::string>& extensions, int kind,
                            const ProfileEnumCallback& callback, void* data);
// Which of the wanted names (ignoring case) the installed profiles of the kind have as file
// name or, by description, as display text; found holds them in enumeration order.
bool ListColorProfiles(const std::vector<std::string>& wanted, int kind, std::vector<std::string>& found,
                       bool byDescription);

// One entry of a profile selection list: the display text and the file name.
struct CProfileListItem {
    std::string text;
    std::string fileName;
};
// The input (scanner-class, non-grey) profiles for the input profile list.
std::vector<CProfileListItem> GetInputProfileItems();
// The four selection lists (input, RGB, CMYK, grey), each headed by the none entry when
// asked for.
std::vector<std::vector<CProfileListItem>> GetProfileListItems(bool addNone);

// Copies a profile file (false for empty paths, a missing source, or an existing
// destination with failIfExists).
bool CopyProfileFile(const std::string& destination, const std::string& source, bool failIfExists);
// Renames a profile file (false for empty paths or names equal ignoring case).
bool RenameProfileFile(const std::string& newName, const std::string& oldName);
// Renames a file (a setup among them) from the old path to the new one: false for an empty
// path, paths equal ignoring case, or an old file that cannot be made writable; an existing
// file at the new path is made writable first.
bool RenameWritableFile(const std::string& newPath, const std::string& oldPath);

// --- the installed-profile lists (process-wide, one per kind 0..3) ---
void RefreshProfileLists();
void ClearProfileLists();
// The file name of the first entry of the kind's list whose description equals the display
// name ignoring case; empty otherwise.
std::string LookUpProfileFileName(int kind, const std::string& displayName);
int AddToProfileList(void* profile, int kind, const std::string& fileName, void* context);
const std::vector<std::pair<std::string, std::string>>& GetInstalledProfileList(int kind);
