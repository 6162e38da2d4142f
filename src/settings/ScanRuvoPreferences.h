// The options of scanning straight to raw scan files: job folder and names, the three
// custom setups, frame finding and cropping, the feeder range and the output size. The
// preferences keep two of them (live and automatic mode) in their keyed form.
#pragma once

#include <cstdint>
#include <string>

#include "core/FileSpec.h"
#include "core/Streamable.h"
#include "tables/ScanRuvoKeys.h"

class CScanRuvoPreferences : public CStreamable {
public:
    static constexpr int kCustomSetupCount = kScanRuvoCustomSetupCount;

    // Names and custom setups empty; the owner calls SetDefaults for the rest.
    CScanRuvoPreferences() = default;
    CScanRuvoPreferences(const CScanRuvoPreferences&) = default;
    CScanRuvoPreferences& operator=(const CScanRuvoPreferences&) = default;
    ~CScanRuvoPreferences() override = default;

    // Keyed form without a version key; the binary form is the base's.
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    // Every default except the custom setup names; the job and file names only when the
    // message catalogue exists.
    void SetDefaults();

    std::string GetJobName() const;
    std::string GetFileName() const;
    void SetJobName(const std::string& name);
    void SetJobName(const std::u16string& name) { m_jobName = name; }
    void SetFileName(const std::string& name);
    void SetFileName(const std::u16string& name) { m_fileName = name; }
    std::u16string GetJobNameW() const { return m_jobName; }
    std::u16string GetFileNameW() const { return m_fileName; }

    // Index 0 to 2; another index gives an empty name and leaves the flag untouched.
    void GetCustomSetup(int index, std::u16string& name, bool& isUserDefined) const;
    void GetCustomSetup(int index, std::string& name, bool& isUserDefined) const;
    // Index 0 to 2; another index does nothing.
    void SetCustomSetup(int index, const std::u16string& name, bool isUserDefined);
    void SetCustomSetup(int index, const std::string& name, bool isUserDefined);
    bool GetUseCurrentSetup(int index) const;
    void SetUseCurrentSetup(int index, bool value);

    bool GetUseJobFolder() const { return m_useJobFolder; }
    void SetUseJobFolder(bool value) { m_useJobFolder = value; }
    const CFileSpec& GetJobFolder() const { return m_jobFolder; }
    void SetJobFolder(const CFileSpec& folder) { m_jobFolder = folder; }
    bool GetSaveFinal() const { return m_saveFinal; }
    void SetSaveFinal(bool value) { m_saveFinal = value; }
    bool GetAutoLevels() const { return m_autoLevels; }
    void SetAutoLevels(bool value) { m_autoLevels = value; }
    bool GetFrameRecognition() const { return m_frameRecognition; }
    void SetFrameRecognition(bool value) { m_frameRecognition = value; }
    std::int32_t GetFilmTypeOption() const { return m_filmTypeOption; }
    void SetFilmTypeOption(std::int32_t value) { m_filmTypeOption = value; }
    std::int32_t GetCropOption() const { return m_cropOption; }
    void SetCropOption(std::int32_t value) { m_cropOption = value; }
    std::int16_t GetBleed() const { return m_bleed; }
    void SetBleed(std::int16_t value) { m_bleed = value; }
    bool GetFeederStickToCurrentPosition() const { return m_feederStickToCurrentPosition; }
    void SetFeederStickToCurrentPosition(bool value) { m_feederStickToCurrentPosition = value; }
    std::uint8_t GetFeederFromPosition() const { return m_feederFromPosition; }
    void SetFeederFromPosition(std::uint8_t value) { m_feederFromPosition = value; }
    std::uint8_t GetFeederToPosition() const { return m_feederToPosition; }
    void SetFeederToPosition(std::uint8_t value) { m_feederToPosition = value; }
    std::int16_t GetOutputPPI() const { return m_outputPPI; }
    void SetOutputPPI(std::int16_t value) { m_outputPPI = value; }
    std::int32_t GetMaxSize() const { return m_maxSize; }
    void SetMaxSize(std::int32_t value) { m_maxSize = value; }
    std::int16_t GetPPIResize() const { return m_ppiResize; }
    void SetPPIResize(std::int16_t value) { m_ppiResize = value; }
    bool GetUseFormat() const { return m_useFormat; }
    void SetUseFormat(bool value) { m_useFormat = value; }
    std::int32_t GetFormatHeight() const { return m_formatHeight; }
    void SetFormatHeight(std::int32_t value) { m_formatHeight = value; }
    std::int32_t GetFormatWidth() const { return m_formatWidth; }
    void SetFormatWidth(std::int32_t value) { m_formatWidth = value; }

    friend bool EqualScanRuvoPreferences(const CScanRuvoPreferences& a, const CScanRuvoPreferences& b);

private:
    bool m_useJobFolder = false;
    CFileSpec m_jobFolder;
    std::u16string m_jobName;
    std::u16string m_fileName;
    std::u16string m_customSetups[kCustomSetupCount];
    bool m_customSetupIsUserDefined[kCustomSetupCount] = {false, false, false};
    bool m_useCurrentSetup[kCustomSetupCount] = {false, false, false};
    bool m_saveFinal = false;
    bool m_autoLevels = true;
    bool m_frameRecognition = true;
    std::int32_t m_filmTypeOption = 0;
    std::int32_t m_cropOption = 0;
    std::int16_t m_bleed = 0;
    bool m_feederStickToCurrentPosition = false;
    std::uint8_t m_feederFromPosition = 1;
    std::uint8_t m_feederToPosition = 0;
    std::int16_t m_outputPPI = 300;
    std::int32_t m_maxSize = 1000;
    std::int16_t m_ppiResize = 100;
    bool m_useFormat = false;
    std::int32_t m_formatHeight = 1772;
    std::int32_t m_formatWidth = 1181;
};

// Copies through an in-memory key document; nothing happens when none can be made.
void CopyScanRuvoPreferences(CScanRuvoPreferences* source, CScanRuvoPreferences* target);
// Every field equal; job folders by file-spec equality, names as exact wide texts.
bool EqualScanRuvoPreferences(const CScanRuvoPreferences& a, const CScanRuvoPreferences& b);
