// CSetupHandlerPart: a setup list with the categories "Standard" (program folder) and
// "User defined" (preferences folder) below "Settings" in the scanner or the camera tree.
// It keeps one list per family and switches between them. The preset menus of the
// correction tools own one each (its sub-folder names the correction part); it is also
// the base of the store of complete setups.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "settings/SetupListHandler.h"

class CImageCorrection;

class CSetupHandlerPart : public CSetupListHandler {
public:
    static constexpr std::uint8_t kScannerFamily = 0;
    static constexpr std::uint8_t kCameraFamily = 1;
    // Catalogue group of the category titles.
    static constexpr std::int16_t kSetupTitleGroup = 14;

    explicit CSetupHandlerPart(const std::string& subFolder);
    ~CSetupHandlerPart() override;

    std::string GetUserCategoryName() override;
    std::string GetCategoryTitle(std::int16_t category, bool forMenu) override;
    std::int16_t GetCategoryGroup(std::int16_t category) override;
    bool GetSetupFolder(std::int16_t category, CFileSpec& spec, const std::string& fileName,
                        bool create) override;
    bool GetNewSetupSpec(CFileSpec& spec, const std::string& fileName) override;
    std::int16_t GetUserCategory() override { return 1; }
    bool CheckEntryFile(SetupEntry& entry) override;
    bool IsSetupFileName(const CFileSpec& spec, std::string& extension) override;
    // Reads correction part `part` of the setup into the record: 0 when read, else -1.
    virtual std::int16_t ReadEntryPart(std::int32_t id, int part, CImageCorrection* correction,
                                       bool forReading);

    // Keeps the current list for the current family and takes the new family's list (which
    // may be absent until LoadList builds it).
    void SelectSetupFamily(std::uint8_t family);
    std::uint8_t GetSetupFamily() const { return m_family; }

    // Writes one correction part as a new preset named `name` (UTF-8) in the user folder and
    // adds its entry: 0 with the new entry id, or -1 when the file cannot be written.
    std::int16_t SaveCorrectionPartAs(const std::string& name, std::int32_t& newId, int part,
                                      CImageCorrection* correction);

protected:
    // The category folder below root, "Settings" and the family folder, then the
    // sub-folder; the file specification carries the list's codes.
    bool BuildSetupFolder(bool userRoot, const std::string& folderName, CFileSpec& spec,
                          const std::string& fileName, bool create);
    // Catalogue group 14 with its English text.
    static std::string SetupTitle(int message, const char* english);

    std::array<std::unique_ptr<EntryList>, 2> m_familyLists;
    std::uint8_t m_family = kScannerFamily;
    std::string m_subFolder;
};
