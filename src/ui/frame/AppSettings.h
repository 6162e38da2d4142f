// The application settings keys of the user ini (UserLinks.ini) that start-up reads and
// exit writes back, and the start-up checks of the screen and the memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class OzkIniFile;

// Section and key names of UserLinks.ini.
inline constexpr const char* kApplicationVersionSection = "kApplicationVersionSection";
inline constexpr const char* kApplicationVersionKey = "kApplicationVersionKey";
inline constexpr const char* kDeviceListTimerSection = "kDeviceListTimerSection";
inline constexpr const char* kDeviceListTimerSectionKey = "kDeviceListTimerSectionKey";
// The live-video mark of the preview window's capture type list.
inline constexpr const char* kCaptureTypeSection = "CaptureType";
inline constexpr const char* kLiveVideoSelectedKey = "LiveVideoSelected";
inline constexpr const char* kScannerOnlySchemeSection = "kScannerOnlySchemeSection";
inline constexpr const char* kScannerOnlySchemeKey = "kScannerOnlySchemeKey";
inline constexpr const char* kMenuColorThemeSection = "kMenuColorThemeSection";
inline constexpr const char* kMenuColorThemeKey = "kMenuColorThemeKey";
inline constexpr const char* kMenuCustomColorBackgroundKey = "kMenuCustomColorBackgroundKey";
inline constexpr const char* kMenuCustomColorEnableKey = "kMenuCustomColorEnableKey";
inline constexpr const char* kMenuCustomColorSelectionKey = "kMenuCustomColorSelectionKey";
inline constexpr const char* kMenuCustomColorDisableKey = "kMenuCustomColorDisableKey";
inline constexpr const char* kDLLLoadCheckSection = "kDLLLoadCheckSection";
inline constexpr const char* kDLLLoadCheckSectionKey = "kDLLLoadCheckSectionKey";
inline constexpr const char* kShellOpenBroadcastMsgIDSection = "kShellOpenBroadcastMsgIDSection";
inline constexpr const char* kShellOpenBroadcastMsgIDSectionKey = "kShellOpenBroadcastMsgIDSectionKey";
inline constexpr const char* kShellOpenSection = "kShellOpenSection";
inline constexpr const char* kShellOpenSectionKey = "kShellOpenSectionKey";

// The installer's marker of a scanner-only installation in the preferences folder.
inline constexpr const char* kScannerOnlyMarkerFile = "qvinstyp.txt";

// Loads the user ini; false when it is missing or unreadable (reads keep their defaults,
// writes are skipped).
bool LoadUserIni(OzkIniFile& ini);

// The device list refresh period in milliseconds: 2000 or less becomes 2000, above 9999
// becomes 10000.
int ClampDeviceListPeriod(int milliseconds);
int GetDeviceListPeriod();
void SetDeviceListPeriod(int milliseconds);
// Reads the period from the user ini (the current period when absent); writes it back.
void ReadDeviceListTimerKey();
void WriteDeviceListTimerKey();
// Whether the capture type list's live-video entry was the user's choice, kept in the user
// ini for the next start (the image description keeps the capture type itself, and live video
// is its type 0 as the single shot is); `fallback` when nothing is stored.
bool ReadLiveVideoSelectedKey(bool fallback);
void WriteLiveVideoSelectedKey(bool selected);
// The DLL load check option (initially 1), written at exit.
int GetDllLoadCheck();
void SetDllLoadCheck(int value);
void WriteDllLoadCheckKey();
// The scanner-only scheme (process-wide, off at first).
bool IsScannerOnlyScheme();
void SetScannerOnlyScheme(bool on);

// Creates an empty UserLinks.ini when none exists yet; false when its path is unknown or it
// could not be made.
bool EnsureUserLinksIni();

// The screen's colour depth in bits per pixel (replaceable for tests; the primary screen's
// by default, 0 when there is none).
using ScreenDepthSource = std::function<int()>;
void SetScreenDepthSource(ScreenDepthSource source);
// Asks 41750 with OK and Cancel when the screen has fewer than 24 bits per pixel; false
// only when the user cancels.
bool CheckColourDepth();

// The scanner driver check of the old system family (or with SimulateWin98SE): true to go
// on. False when the driver is missing (all three numbers 0) or older than 5.0.2134 (the
// found numbers). A driver whose version cannot be read passes.
bool CheckScannerDriverVersion(int& major, int& minor, int& build);
// 5.0.2134 and later pass.
bool IsScannerDriverVersionAccepted(int major, int minor, int build);
// The message of a failed driver check: the "requires the driver" form when all three
// numbers are 0, else the found and the required version.
std::u16string ComposeScannerDriverMessage(int major, int minor, int build);

// /proc/meminfo's path (replaceable for tests; empty restores the system's).
void SetMemInfoPath(const std::string& path);
// Warns (information box, then the log file) when available physical plus swap memory is
// below 235520 KiB. Nothing when the figures cannot be read.
void CheckMemoryConfiguration(const std::string& versionText);
