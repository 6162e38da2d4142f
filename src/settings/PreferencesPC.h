// CPreferencesPC: the desktop preferences object. It loads itself from Pref.xml or, failing
// that, from the older binary Pref.prf, checks the stored version, writes FramesPref.prf,
// Pref.prf and Pref.xml when the application saves, fills the machine's defaults (copyright,
// default output profile names) and keeps the folder links and image locations of
// UserLinks.ini (UserLinks.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/Preferences.h"

class CStream;

// How the preferences reach the user during start-up: the beep and the status line of the
// splash screen. The user interface installs its own; the headless default writes a trace
// line and waits for nothing.
class CPreferencesFeedback {
public:
    virtual ~CPreferencesFeedback() = default;
    virtual void Beep();
    // Shows the text in the splash screen's status line (when there is one) for the time.
    virtual void ShowStartupStatus(const std::u16string& text, int milliseconds);
};
// Installs the feedback (not owned); null restores the headless default.
void SetPreferencesFeedback(CPreferencesFeedback* feedback);
CPreferencesFeedback* GetPreferencesFeedback();

class CPreferencesPC;

// The stored version against the version this program reads.
struct CPreferencesVersionCheck {
    CPreferencesPC* preferences = nullptr;
    std::u16string message;
    std::u16string storedVersionText;
    CStream* stream = nullptr;
    bool passed = false;
};

class CPreferencesPC : public CPreferences {
public:
    static constexpr std::size_t kMaxRecentLocations = 5;

    // Loads the preferences files of the preferences folder (GetPrefsFolderSpec) and
    // UserLinks.ini.
    CPreferencesPC();
    // Writes the folder links (reset to their defaults) and both pairs of location lists.
    ~CPreferencesPC() override;

    void SetDefaultCopyright() override;
    // Kinds 1 to 3; a placeholder name becomes the machine's profile name.
    CFileSpec GetDefaultOutProfileSpec(int kind) override;
    // Only tells whether the main window exists; there is none in the core.
    virtual bool CheckMainWindow() { return false; }

    // FramesPref.prf (when there is a frame manager), Pref.prf, Pref.xml, in this order.
    // Each file is replaced only by a completely written new one. Files left by a newer
    // program are not overwritten (see IsKeepingNewerFiles).
    void WritePreferenceFiles();
    // Defaults, the default setup name, and the reset correction and description.
    void ResetToDefaults();

    std::uint8_t SetPreviewDisplayFlag(std::uint8_t value);
    std::uint8_t GetPreviewDisplayFlag() const { return m_previewDisplayFlag; }
    void SetCropMaskTransparency(bool value) { m_cropMaskTransparency = value; }
    bool GetCropMaskTransparency() const { return m_cropMaskTransparency; }
    // The main window's vertical layout (off by default).
    bool GetVerticalMainWindow() const { return m_verticalMainWindow; }
    void SetVerticalMainWindow(bool value) { m_verticalMainWindow = value; }
    // The preview window's form shows its vertical scroll bar (the window writes it).
    bool GetPreviewScrollMode() const { return m_previewScrollMode; }
    void SetPreviewScrollMode(bool value) { m_previewScrollMode = value; }
    // True when this run's preferences were not read from Pref.xml.
    static bool IsFreshPreferences();
    // True when the files on disk were written by a newer program: this run uses the
    // defaults and leaves those files alone.
    bool IsKeepingNewerFiles() const { return m_keepNewerFiles; }

    static void CreateCameraPreferences();
    static void DeleteCameraPreferences();

    // --- Folder links and image locations (UserLinks.ini) ---
    bool EnsureUserLinks();
    void LoadLinks();
    void ResetLinks();
    void SaveLinks();
    void LoadLocations(bool hardware);
    void SaveLocations(bool hardware);
    bool AddRecentImageLocation(const std::string& folder, bool hardware);
    bool RemoveRecentImageLocation(const std::string& folder, bool hardware);
    bool IsRecentImageLocation(const std::string& folder, bool hardware) const;
    bool AddFavoriteImageLocation(const std::string& folder, bool hardware);
    bool RemoveFavoriteImageLocation(const std::string& folder, bool hardware);
    bool IsFavoriteImageLocation(const std::string& folder, bool hardware) const;
    std::vector<std::string> GetRecentImageLocations(bool hardware) const;
    std::vector<std::string> GetFavoriteImageLocations(bool hardware) const;
    int GetFavoriteImageLocationCount(bool hardware) const;
    int GetRecentHWImageLocationCount() const { return static_cast<int>(m_recentHWLocations.size()); }
    // Position of the folder in the list (ASCII letters without case), -1 when absent.
    static int FindImageLocation(const std::string& folder, const std::vector<std::string>& list);
    std::string GetDeviceRootFolder() const { return m_deviceRoot; }
    std::string SetDeviceRootFolder(const std::string& folder);
    CFileSpec GetDefaultHWImageLocationSpec() const;
    void SetDefaultHWImageLocation(const CFileSpec& spec);
    std::string GetPrefsRootFolder() const { return m_prefsRoot; }
    std::string GetSettingsRootFolder() const { return m_settingsRoot; }
    std::string GetBatchPresetsRootFolder() const { return m_batchPresetsRoot; }

private:
    void LoadPreferenceFiles();
    bool LoadKeyedFile();
    void LoadBinaryFile();
    void RunVersionCheck(CPreferencesVersionCheck& check);
    std::string GetPrefsFolderText() const;
    std::string ComputePrefsRoot() const;
    std::string DefaultBatchPresetsRoot() const;
    std::string DefaultDeviceRoot() const;
    std::string DefaultSettingsRoot() const;
    std::vector<std::string>& RecentList(bool hardware);
    std::vector<std::string>& FavoriteList(bool hardware);
    const std::vector<std::string>& RecentList(bool hardware) const;
    const std::vector<std::string>& FavoriteList(bool hardware) const;

    std::uint8_t m_previewDisplayFlag = 0;
    bool m_cropMaskTransparency = true;
    bool m_verticalMainWindow = false;
    bool m_previewScrollMode = false;
    std::string m_prefsRoot;
    std::string m_batchPresetsRoot;
    std::string m_deviceRoot;
    std::string m_settingsRoot;
    std::string m_defaultHWImageLocation;
    std::vector<std::string> m_recentLocations;
    std::vector<std::string> m_favoriteLocations;
    std::vector<std::string> m_recentHWLocations;
    std::vector<std::string> m_favoriteHWLocations;
    std::u16string m_versionMessage;
    bool m_keepNewerFiles = false;
};

// The preferences object that the application holds (null before it has one; not owned).
CPreferencesPC* GetAppPreferences();
void SetAppPreferences(CPreferencesPC* preferences);

// The preferences folder followed by "UserLinks.ini"; empty when the folder is not known.
std::string BuildUserLinksIniPath();
// BuildUserLinksIniPath once the application holds its preferences object, else empty.
std::string BuildUserLinksIniPathIfReady();

// The machine's Adobe RGB and sRGB profiles, looked up once per run in the colour profile
// folders and confirmed with the colour engine; true when one was found.
bool FindAdobeRgbProfile(CFileSpec* spec = nullptr);
bool FindSrgbProfile(CFileSpec* spec = nullptr);
// The folders searched (default: /usr/share/color/icc and the user's icc folder); setting
// them forgets the profiles found so far.
void SetColorProfileFolders(const std::vector<std::string>& folders);
