// The user's folders: the application data folder (root of the program's per-user files),
// the pictures folder with the scratchpad below it, the startup folders, and the few
// facts the program reads from the key store (company name, image host, appearance).
//
// Shell folders are the XDG folders: a value in the user's key store under
// "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders" names a folder when it
// exists; otherwise the XDG folder of the name is used. All paths end without a separator
// unless said otherwise; every failure gives an empty text or false.
#pragma once

#include <string>

// A shell folder by its value name ("My Pictures", "Personal", "Desktop", "My Music",
// "My Video", "AppData", "Local AppData", "Startup", "Templates"): the key store's value
// when that folder exists, else the store's "User Shell Folders" value with its %NAME%
// environment variables expanded when that folder exists, else the XDG folder of the name
// when it exists, else empty.
std::u16string GetShellFolder(const std::u16string& name);
// The application data folder: the key store's "AppData" value when set, else
// $XDG_DATA_HOME, else $HOME/.local/share. An empty stored value is repaired with the
// folder found below the home folder.
std::u16string GetAppDataFolder();
// The user's autostart folder: the key store's "Startup" value, else
// $XDG_CONFIG_HOME/autostart.
std::u16string GetStartupFolder();
// All users' autostart folder: the machine store's "Common Startup" value, else
// /etc/xdg/autostart.
std::u16string GetCommonStartupFolder();
// The pictures folder followed by "/Scratchpad/"; the home folder followed by
// "/Scratchpad/" when the pictures folder is unknown.
std::u16string GetScratchpadFolder();
// The stored company name of the installation ("quorax a/s" in any case reads as
// "Torvenmark A/S"); true when it was read.
bool GetDefaultCompanyName(std::u16string& name);
// The image host's program path from the machine store; empty when not recorded.
std::u16string GetImageHostPath();
bool IsImageHostInstalled();
// The system folder: this system has none, so it is empty unless a test gives one.
void SetSystemFolder(const std::u16string& folder);
std::u16string GetSystemFolder();
// The system folder followed by "Drivers" and a separator; empty while the system folder is.
std::u16string GetDriversFolder();
// True when the system folder holds a "QuickTime" folder.
bool IsQuickTimeInstalled();
// True when the user's appearance scheme is not "Windows Standard"; once true, stays true.
bool IsCustomAppearanceScheme();
