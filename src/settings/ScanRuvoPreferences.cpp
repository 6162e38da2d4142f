#include "settings/ScanRuvoPreferences.h"

#include <memory>

#include "core/KeyCoder.h"
#include "platform/StringConversions.h"
#include "settings/KeyFileAccess.h"
#include "settings/MessageFactory.h"
#include "tables/ScanRuvoKeys.h"

namespace {

// Catalogue section Prefixes and the messages of the default job and file names.
constexpr std::int16_t kRuvoPrefixesSection = 17;
constexpr int kDefaultJobNameMessage = 8;
constexpr int kDefaultFileNameMessage = 9;

bool ValidIndex(int index) {
    return index >= 0 && index < CScanRuvoPreferences::kCustomSetupCount;
}

} // namespace

void CScanRuvoPreferences::SetDefaults() {
    m_useJobFolder = false;
    m_jobFolder = CFileSpec();
    if (CMessageFactory* factory = GetMessageFactory()) {
        m_jobName = factory->GetMessageW(kRuvoPrefixesSection, kDefaultJobNameMessage);
        m_fileName = factory->GetMessageW(kRuvoPrefixesSection, kDefaultFileNameMessage);
    }
    for (int i = 0; i < kCustomSetupCount; ++i) {
        m_customSetupIsUserDefined[i] = false;
        m_useCurrentSetup[i] = false;
    }
    m_saveFinal = false;
    m_autoLevels = true;
    m_frameRecognition = true;
    m_filmTypeOption = 0;
    m_cropOption = 0;
    m_bleed = 0;
    m_feederStickToCurrentPosition = false;
    m_feederFromPosition = 1;
    m_feederToPosition = 0;
    m_outputPPI = 300;
    m_maxSize = 1000;
    m_ppiResize = 100;
    m_useFormat = false;
    m_formatHeight = 1772;
    m_formatWidth = 1181;
}

int CScanRuvoPreferences::Encode(CKeyCoder* coder) {
    coder->WriteBool(kScanRuvoPreferencesUseJobFolderKey, m_useJobFolder);
    coder->WriteObject(kScanRuvoPreferencesJobFolderKey, &m_jobFolder);
    coder->WriteWString(kScanRuvoPreferencesJobNameKey, m_jobName);
    coder->WriteWString(kScanRuvoPreferencesFileNameKey, m_fileName);
    coder->WriteWStringArray(kScanRuvoPreferencesCustomSetupKey, m_customSetups, kCustomSetupCount);
    coder->WriteBoolArray(kScanRuvoPreferencesCustomSetupIsUserDefinedKey, m_customSetupIsUserDefined,
                          kCustomSetupCount);
    coder->WriteBoolArray(kScanRuvoPreferencesUseCurrentSetupKey, m_useCurrentSetup, kCustomSetupCount);
    coder->WriteBool(kScanRuvoPreferencesSaveFinalKey, m_saveFinal);
    coder->WriteBool(kScanRuvoPreferencesAutoLevelsKey, m_autoLevels);
    coder->WriteBool(kScanRuvoPreferencesFrameRecognitionKey, m_frameRecognition);
    coder->WriteLong(kScanRuvoPreferencesCropOptionKey, m_cropOption);
    coder->WriteLong(kScanRuvoPreferencesFilmTypeOptionKey, m_filmTypeOption);
    coder->WriteLong(kScanRuvoPreferencesBleedKey, m_bleed);
    coder->WriteBool(kScanRuvoPreferencesFeederStickToCurrentPositionKey, m_feederStickToCurrentPosition);
    coder->WriteLong(kScanRuvoPreferencesFeederFromPositionKey, m_feederFromPosition);
    coder->WriteLong(kScanRuvoPreferencesFeederToPositionKey, m_feederToPosition);
    coder->WriteLong(kScanRuvoPreferencesOutputPPIKey, m_outputPPI);
    coder->WriteLong(kScanRuvoPreferencesPPIResizeKey, m_ppiResize);
    coder->WriteLong(kScanRuvoPreferencesMaxSizeKey, m_maxSize);
    coder->WriteBool(kScanRuvoPreferencesUseFormatKey, m_useFormat);
    coder->WriteLong(kScanRuvoPreferencesFormatHeightKey, m_formatHeight);
    coder->WriteLong(kScanRuvoPreferencesFormatWidthKey, m_formatWidth);
    return 0;
}

int CScanRuvoPreferences::Decode(CKeyCoder* coder) {
    m_useJobFolder = coder->ReadBool(kScanRuvoPreferencesUseJobFolderKey);
    if (coder->HasKey(kScanRuvoPreferencesJobFolderKey))
        coder->ReadObject(kScanRuvoPreferencesJobFolderKey, &m_jobFolder);
    if (coder->HasKey(kScanRuvoPreferencesJobNameKey))
        m_jobName = coder->ReadWString(kScanRuvoPreferencesJobNameKey);
    if (coder->HasKey(kScanRuvoPreferencesFileNameKey))
        m_fileName = coder->ReadWString(kScanRuvoPreferencesFileNameKey);

    // One count serves the three lists in turn, so a flag list reads at most as many
    // entries as the list before it yielded.
    unsigned count = kCustomSetupCount;
    coder->ReadWStringArray(kScanRuvoPreferencesCustomSetupKey, m_customSetups, &count);
    coder->ReadBoolArray(kScanRuvoPreferencesCustomSetupIsUserDefinedKey, m_customSetupIsUserDefined, &count);
    coder->ReadBoolArray(kScanRuvoPreferencesUseCurrentSetupKey, m_useCurrentSetup, &count);

    m_saveFinal = coder->ReadBool(kScanRuvoPreferencesSaveFinalKey);
    m_autoLevels = coder->ReadBool(kScanRuvoPreferencesAutoLevelsKey);
    m_frameRecognition = coder->ReadBool(kScanRuvoPreferencesFrameRecognitionKey);
    m_cropOption = static_cast<std::int32_t>(coder->ReadLong(kScanRuvoPreferencesCropOptionKey));
    m_filmTypeOption = static_cast<std::int32_t>(coder->ReadLong(kScanRuvoPreferencesFilmTypeOptionKey));
    m_bleed = static_cast<std::int16_t>(coder->ReadLong(kScanRuvoPreferencesBleedKey));
    m_feederStickToCurrentPosition = coder->ReadBool(kScanRuvoPreferencesFeederStickToCurrentPositionKey);
    m_feederFromPosition =
        static_cast<std::uint8_t>(coder->ReadLong(kScanRuvoPreferencesFeederFromPositionKey));
    m_feederToPosition = static_cast<std::uint8_t>(coder->ReadLong(kScanRuvoPreferencesFeederToPositionKey));
    if (coder->HasKey(kScanRuvoPreferencesOutputPPIKey))
        m_outputPPI = static_cast<std::int16_t>(coder->ReadLong(kScanRuvoPreferencesOutputPPIKey));
    if (coder->HasKey(kScanRuvoPreferencesMaxSizeKey))
        m_maxSize = static_cast<std::int32_t>(coder->ReadLong(kScanRuvoPreferencesMaxSizeKey));
    if (coder->HasKey(kScanRuvoPreferencesPPIResizeKey))
        m_ppiResize = static_cast<std::int16_t>(coder->ReadLong(kScanRuvoPreferencesPPIResizeKey));
    m_useFormat = coder->ReadBool(kScanRuvoPreferencesUseFormatKey);
    if (coder->HasKey(kScanRuvoPreferencesFormatHeightKey))
        m_formatHeight = static_cast<std::int32_t>(coder->ReadLong(kScanRuvoPreferencesFormatHeightKey));
    if (coder->HasKey(kScanRuvoPreferencesFormatWidthKey))
        m_formatWidth = static_cast<std::int32_t>(coder->ReadLong(kScanRuvoPreferencesFormatWidthKey));
    return 0;
}

std::string CScanRuvoPreferences::GetJobName() const {
    return WideToUtf8String(m_jobName);
}

std::string CScanRuvoPreferences::GetFileName() const {
    return WideToUtf8String(m_fileName);
}

void CScanRuvoPreferences::SetJobName(const std::string& name) {
    m_jobName = Utf8StringToWide(name);
}

void CScanRuvoPreferences::SetFileName(const std::string& name) {
    m_fileName = Utf8StringToWide(name);
}

void CScanRuvoPreferences::GetCustomSetup(int index, std::u16string& name, bool& isUserDefined) const {
    if (!ValidIndex(index)) {
        name.clear();
        return;
    }
    name = m_customSetups[index];
    isUserDefined = m_customSetupIsUserDefined[index];
}

void CScanRuvoPreferences::GetCustomSetup(int index, std::string& name, bool& isUserDefined) const {
    std::u16string wide;
    GetCustomSetup(index, wide, isUserDefined);
    name = WideToUtf8String(wide);
}

void CScanRuvoPreferences::SetCustomSetup(int index, const std::u16string& name, bool isUserDefined) {
    if (!ValidIndex(index))
        return;
    m_customSetups[index] = name;
    m_customSetupIsUserDefined[index] = isUserDefined;
}

void CScanRuvoPreferences::SetCustomSetup(int index, const std::string& name, bool isUserDefined) {
    SetCustomSetup(index, Utf8StringToWide(name), isUserDefined);
}

bool CScanRuvoPreferences::GetUseCurrentSetup(int index) const {
    return ValidIndex(index) && m_useCurrentSetup[index];
}

void CScanRuvoPreferences::SetUseCurrentSetup(int index, bool value) {
    if (ValidIndex(index))
        m_useCurrentSetup[index] = value;
}

void CopyScanRuvoPreferences(CScanRuvoPreferences* source, CScanRuvoPreferences* target) {
    if (source == nullptr || target == nullptr)
        return;
    std::unique_ptr<CKeyCoder> document = CreateKeyDocument();
    if (!document)
        return;
    source->Encode(document.get());
    target->Decode(document.get());
}

bool EqualScanRuvoPreferences(const CScanRuvoPreferences& a, const CScanRuvoPreferences& b) {
    for (int i = 0; i < CScanRuvoPreferences::kCustomSetupCount; ++i) {
        if (a.m_customSetups[i] != b.m_customSetups[i] ||
            a.m_customSetupIsUserDefined[i] != b.m_customSetupIsUserDefined[i] ||
            a.m_useCurrentSetup[i] != b.m_useCurrentSetup[i])
            return false;
    }
    return a.m_useJobFolder == b.m_useJobFolder && a.m_jobFolder == b.m_jobFolder &&
           a.GetJobNameW() == b.m_jobName && a.GetFileNameW() == b.m_fileName && a.m_saveFinal == b.m_saveFinal &&
           a.m_autoLevels == b.m_autoLevels && a.m_frameRecognition == b.m_frameRecognition &&
           a.m_filmTypeOption == b.m_filmTypeOption && a.m_cropOption == b.m_cropOption &&
           a.m_bleed == b.m_bleed && a.m_feederStickToCurrentPosition == b.m_feederStickToCurrentPosition &&
           a.m_feederFromPosition == b.m_feederFromPosition && a.m_feederToPosition == b.m_feederToPosition &&
           a.m_outputPPI == b.m_outputPPI && a.m_maxSize == b.m_maxSize && a.m_ppiResize == b.m_ppiResize &&
           a.m_useFormat == b.m_useFormat && a.m_formatHeight == b.m_formatHeight &&
           a.m_formatWidth == b.m_formatWidth;
}
