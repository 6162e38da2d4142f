// CSetupHandler: the program's store of complete setups. A setup file holds a correction
// record and an image description; the scanner family has the categories Standard,
// Standard Negative, Film Specific and User defined, the camera family Standard and User
// defined. Ids from 500 up name the settings stored in the capture file that is open.
// The menu answers (default setup, chosen setups kept in the preferences, the capture-file
// block) are in SetupHandlerMenu.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "settings/SetupHandlerPart.h"

class ICaptureSettingsSource;
class CImageDescription;
class CImageSetting;
class CPreferences;
class CStringListArray;

class CSetupHandler : public CSetupHandlerPart {
public:
    static constexpr std::int32_t kFirstCaptureSettingId = 500;
    static constexpr int kFilmListSize = 18;

    // The capture flow supplies the capture file's settings (not owned, may be null); the
    // preferences keep the chosen setups (null: the application's preferences).
    explicit CSetupHandler(ICaptureSettingsSource* captureFlow, CPreferences* preferences = nullptr);
    ~CSetupHandler() override;

    // Files.
    bool AcceptsEntry(std::int16_t category, const std::string& name) override;
    std::string GetCategoryTitle(std::int16_t category, bool forMenu) override;
    std::int16_t GetCategoryGroup(std::int16_t category) override;
    bool GetSetupFolder(std::int16_t category, CFileSpec& spec, const std::string& fileName,
                        bool create) override;
    bool GetNewSetupSpec(CFileSpec& spec, const std::string& fileName) override;
    bool SearchesSubfolders(std::int16_t category) override;
    std::int16_t GetUserCategory() override;
    bool CheckEntryFile(SetupEntry& entry) override;
    bool IsSetupFileName(const CFileSpec& spec, std::string& extension) override;
    std::int16_t ReadEntryPart(std::int32_t id, int part, CImageCorrection* correction,
                               bool forReading) override;

    // Menus.
    std::int32_t GetDefaultSetupId() override;
    bool GetMenuItem(int line, std::int32_t& id, std::string& name, bool& userDefined, bool listedOnly,
                     std::int16_t filmType) override;
    bool GetEntryInfo(std::int32_t id, std::string& name, bool& userDefined) override;
    std::string GetEntryName(std::int32_t id) override;
    bool IsEntryListed(std::int32_t id) override;
    std::int16_t CountMenuItems(bool listedOnly, std::int16_t filmType) override;
    bool IsUserDefined(std::int32_t id) override;
    void SaveMenuSelection() override;
    void ApplyMenuSelection() override;

    // Reads a setup file into the records: 0, or -1 (records unchanged) when it cannot be read.
    std::int16_t ReadSetupFile(const CFileSpec& spec, CImageCorrection* correction,
                               CImageDescription* description, bool forReading);
    // A listed setup or (from 500 up) a capture-file setting into the records: 0 or -1.
    std::int16_t LoadSetup(std::int32_t id, CImageCorrection* correction, CImageDescription* description,
                           bool forReading);
    // A new setting owning deep copies of both records; null without a description.
    static std::unique_ptr<CImageSetting> MakeImageSetting(CImageCorrection* correction,
                                                           CImageDescription* description);
    // Writes a user setup (an older binary one becomes a key document): 0 or -1.
    std::int16_t SaveSetup(std::int32_t id, CImageCorrection* correction, CImageDescription* description);
    // A new user setup named `name`: 0 or -1; the new entry's id goes to `newId`.
    std::int16_t SaveSetupAs(const std::string& name, CImageCorrection* correction,
                             CImageDescription* description, std::int32_t& newId);
    static std::int32_t CaptureSettingIndex(std::int32_t id) {
        return id >= kFirstCaptureSettingId ? id - kFirstCaptureSettingId : -1;
    }
    static std::int32_t CaptureSettingId(std::int32_t index) { return index + kFirstCaptureSettingId; }

    std::int16_t CountCaptureSettingLines(std::int16_t filmType);
    bool GetCaptureSettingMenuItem(int line, std::int32_t& id, std::string& name, std::int16_t filmType);
    std::int32_t GetDefaultSetupForFilmType(std::int16_t filmType);
    bool IsScannerSetupUserDefined(std::int32_t id);
    std::string GetScannerSetupName(std::int32_t id);

    ICaptureSettingsSource* GetCaptureFlow() const { return m_captureFlow; }

private:
    CImageSetting* GetCaptureSetting(std::int32_t index) const;
    CStringListArray* GetMenuSelection() const;

    ICaptureSettingsSource* m_captureFlow;
    CPreferences* m_preferences;
};

// The film names that the scanner's Film Specific setups are listed under.
bool IsFilmListName(const std::string& name);
