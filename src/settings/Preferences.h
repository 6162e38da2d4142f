// CPreferences: the program's persistent user preferences (window placements, setup name,
// scanner positions, default correction and description, icon and grid options, selected
// device, output profiles, neutral presets, capture defaults, scan-to-file options), with
// its keyed form (Pref.xml) and its older binary form (Pref.prf, version 37, every older
// version readable).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DeviceID.h"
#include "core/FileSpec.h"
#include "core/RGBPixel.h"
#include "core/Streamable.h"
#include "core/XRect.h"
#include "settings/Neutralization.h"
#include "settings/WindowState.h"
#include "tables/PreferenceKeys.h"

class CImageCorrection;
class CImageDescription;
class CScanRuvoPreferences;
class CStringListArray;

class CPreferences : public CStreamable {
public:
    static constexpr std::int8_t kVersion = kPreferencesVersion;
    static constexpr int kWindowCount = kPreferencesWindowStateCount;
    static constexpr int kPositionCount = kPreferencesPositionCount;
    static constexpr int kBodyCount = 25;
    // Icon file name, copyright and byline: the stored text and its terminator.
    static constexpr int kTextFieldSize = kPreferencesTextFieldMaxBytes + 1;
    static constexpr int kDefaultOutProfileCount = kPreferencesDefaultOutProfileCount;
    // The binary reader takes at most this many bytes of the setup name, terminator included.
    static constexpr int kBinarySetupNameBytes = 32;

    CPreferences();
    CPreferences(const CPreferences&) = delete;
    CPreferences& operator=(const CPreferences&) = delete;
    ~CPreferences() override;

    // Binary form. Reading answers false, with the rest of the record at its defaults,
    // when the embedded correction or description is not the object its place holds.
    bool ReadFromStream(CStream* stream) override;
    void WriteToStream(CStream* stream) override;
    std::int8_t GetVersion() override { return kVersion; }
    int GetClassTag() override { return eClassTagPreferences; }
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;
    virtual void Notify(int /*value*/) {}
    virtual void SetDefaults();
    virtual void SetDefaultSetupName();
    virtual void SetDefaultCopyright() {}
    virtual CFileSpec GetDefaultOutProfileSpec(int kind);

    // Reads a Pref.prf stream from its start: a first byte below 10 marks a file of the
    // little-endian era, and the stream is switched to that order before reading.
    bool ReadPrefsStream(CStream* stream);

    // Owned records. The Windows layer may take the correction and the description over
    // before the record is destroyed.
    CImageCorrection* GetImageCorrection() const { return m_imageCorrection.get(); }
    CImageDescription* GetImageDescription() const { return m_imageDescription.get(); }
    CImageCorrection* ReleaseImageCorrection() { return m_imageCorrection.release(); }
    CImageDescription* ReleaseImageDescription() { return m_imageDescription.release(); }

    // Windows.
    CWindowState GetWindowState(int index) const;
    void SetWindowState(int index, const CWindowState& state);

    // Current setup.
    void GetCurrentSetup(std::string& name, bool& isUserDefined) const;
    void SetCurrentSetup(const std::string& name, bool isUserDefined);
    const std::u16string& GetCurrentSetupW() const { return m_currentSetup; }

    // Linked application and icon folder.
    CFileSpec GetLinkToApp() const { return m_linkToApp; }
    void SetLinkToApp(const CFileSpec& spec) { m_linkToApp = spec; }
    bool GetUseLink() const { return m_useLink; }
    void SetUseLink(bool value) { m_useLink = value; }
    CFileSpec GetIconFolder() const { return m_iconFolder; }
    void SetIconFolder(const CFileSpec& spec) { m_iconFolder = spec; }

    // Scanner positions (index 0 to 19; others read 0 and are ignored).
    std::int32_t GetOpticPos(int index) const;
    std::int32_t GetCCDPos(int index) const;
    std::int32_t GetDrumPos(int index) const;
    void SetOpticPos(int index, std::int32_t value);
    void SetCCDPos(int index, std::int32_t value);
    void SetDrumPos(int index, std::int32_t value);

    std::uint16_t GetPowerOff() const { return m_powerOff; }
    void SetPowerOff(std::uint16_t value) { m_powerOff = value; }
    std::uint16_t GetLightOff() const { return m_lightOff; }
    void SetLightOff(std::uint16_t value) { m_lightOff = value; }
    bool GetPreviewBatch() const { return m_previewBatch; }
    void SetPreviewBatch(bool value) { m_previewBatch = value; }
    std::uint8_t GetScannerOption() const { return m_scannerOption; }
    void SetScannerOption(std::uint8_t value) { m_scannerOption = value; }
    std::uint8_t GetScannerCheck() const { return m_scannerCheck; }
    void SetScannerCheck(std::uint8_t value) { m_scannerCheck = value; }
    std::int8_t GetPickerSize() const { return m_pickerSize; }
    void SetPickerSize(std::int8_t value) { m_pickerSize = value; }
    bool GetAutoAuto() const { return m_autoAuto; }
    void SetAutoAuto(bool value) { m_autoAuto = value; }
    std::int32_t GetScannerValue() const { return m_scannerValue; }
    void SetScannerValue(std::int32_t value) { m_scannerValue = value; }
    std::int32_t GetCameraType() const { return m_cameraType; }
    void SetCameraType(std::int32_t value) { m_cameraType = value; }
    std::int16_t GetFlashDelay() const { return m_flashDelay; }
    void SetFlashDelay(std::int16_t value) { m_flashDelay = value; }

    // Body table: ids 99 to 123 (and 255 for entry 0); 124 and above read 150.
    std::int16_t GetBodySetting(int bodyId) const;
    void SetBodySetting(int bodyId, std::int16_t value);
    std::int16_t GetCurrentBodySetting() const { return GetBodySetting(m_cameraType); }

    void SetCameraGains(float red, float green, float blue);
    void GetCameraGains(float& red, float& green, float& blue) const;

    std::int32_t GetIconSize() const { return m_iconSize; }
    void SetIconSize(std::int32_t value) { m_iconSize = value; }
    std::int32_t GetHWIconSize() const { return m_hwIconSize; }
    void SetHWIconSize(std::int32_t value) { m_hwIconSize = value; }
    std::int32_t GetIconOrdering() const { return m_iconOrdering; }
    void SetIconOrdering(std::int32_t value) { m_iconOrdering = value; }
    std::int32_t GetHWIconOrdering() const { return m_hwIconOrdering; }
    void SetHWIconOrdering(std::int32_t value) { m_hwIconOrdering = value; }
    // Texts longer than 255 bytes are cut at a character boundary.
    const char* GetIconFileName() const { return m_iconFileName; }
    void SetIconFileName(const std::string& text);
    const char* GetCopyright() const { return m_copyright; }
    void SetCopyright(const std::string& text);
    const char* GetByline() const { return m_byline; }
    void SetByline(const std::string& text);

    CDeviceID GetSelectedDevice() const { return m_selectedDevice; }
    void SetSelectedDevice(std::int32_t bus, std::int32_t unit, std::int32_t aux);

    CRGBPixel GetGridColor() const { return m_gridColor; }
    void SetGridColor(std::uint16_t red, std::uint16_t green, std::uint16_t blue);
    CRGBPixel GetCropMaskColor() const { return m_cropMaskColor; }
    void SetCropMaskColor(std::int8_t version, std::uint16_t red, std::uint16_t green, std::uint16_t blue);
    std::int16_t GetGridLines() const { return m_gridLines; }
    void SetGridLines(std::int16_t value) { m_gridLines = value; }

    std::int32_t GetProcessWorkflow() const { return m_processWorkflow; }
    void SetProcessWorkflow(std::int32_t value) { m_processWorkflow = value; }
    std::int32_t GetSpareWord() const { return m_spareWord; }
    void SetSpareWord(std::int32_t value) { m_spareWord = value; }
    bool GetSortByApproval() const { return m_sortByApproval; }
    void SetSortByApproval(bool value) { m_sortByApproval = value; }
    bool GetHWSortByApproval() const { return m_hwSortByApproval; }
    void SetHWSortByApproval(bool value) { m_hwSortByApproval = value; }
    bool GetHWIncludeTransferred() const { return m_hwIncludeTransferred; }
    void SetHWIncludeTransferred(bool value) { m_hwIncludeTransferred = value; }
    bool GetAutoFrame() const { return m_autoFrame; }
    void SetAutoFrame(bool value) { m_autoFrame = value; }
    bool GetUseMonitorFeedback() const { return m_useMonitorFeedback; }
    void SetUseMonitorFeedback(bool value) { m_useMonitorFeedback = value; }
    std::int16_t GetColorTemperature() const { return m_colorTemperature; }
    void SetColorTemperature(std::int16_t value) { m_colorTemperature = value; }
    std::int32_t GetLiveVideoAperture() const { return m_liveVideoAperture; }
    void SetLiveVideoAperture(std::int32_t value) { m_liveVideoAperture = value; }

    // Kinds 1 (RGB), 2 (CMYK), 3 (grey); any other kind gives an empty spec or is ignored.
    CFileSpec GetDefaultOutProfile(int kind) const;
    void SetDefaultOutProfile(int kind, const CFileSpec& spec);
    void SetDefaultOutProfileNames();

    std::int32_t GetMeasureUnit() const { return m_measureUnit; }
    void SetMeasureUnit(std::int32_t value) { m_measureUnit = value; }
    double GetMeasureFactor() const { return m_measureUnit != 0 ? 2.54 : 1.0; }
    bool GetControlCamera() const { return m_controlCamera; }
    void SetControlCamera(bool value) { m_controlCamera = value; }
    bool GetSaveProcessedData() const { return m_saveProcessedData; }
    void SetSaveProcessedData(bool value) { m_saveProcessedData = value; }

    int GetNeutralizationCount() const { return static_cast<int>(m_neutralizations.size()); }
    CNeutralization* GetNeutralization(int index);
    void AddNeutralization(const CNeutralization& neutralization);
    void RemoveNeutralization(int index);

    std::int16_t GetLastRecent() const { return m_lastRecent; }
    void SetLastRecent(std::int16_t value) { m_lastRecent = value; }
    std::int16_t GetLastRecentImport() const { return m_lastRecentImport; }
    void SetLastRecentImport(std::int16_t value) { m_lastRecentImport = value; }
    bool GetAutoFocus() const { return m_autoFocus; }
    void SetAutoFocus(bool value) { m_autoFocus = value; }
    std::int16_t GetGradationLines() const { return m_gradationLines; }
    void SetGradationLines(std::int16_t value) { m_gradationLines = value; }
    bool GetShowAllOutputProfiles() const { return m_showAllOutputProfiles; }
    void SetShowAllOutputProfiles(bool value) { m_showAllOutputProfiles = value; }
    std::int16_t GetJPEGQuality() const { return m_jpegQuality; }
    void SetJPEGQuality(std::int16_t value) { m_jpegQuality = value; }
    bool GetShowAsFStops() const { return m_showAsFStops; }
    void SetShowAsFStops(bool value) { m_showAsFStops = value; }
    std::int16_t GetDefaultApprovalLevel() const { return m_defaultApprovalLevel; }
    void SetDefaultApprovalLevel(std::int16_t value) { m_defaultApprovalLevel = value; }

    std::int32_t GetVorlaneJobID() const { return m_vorlaneJobID; }
    void SetVorlaneJobID(std::int32_t id) { m_vorlaneJobID = id; }
    const std::string& GetVorlaneCustomerID() const { return m_vorlaneCustomerID; }
    void SetVorlaneCustomerID(const std::string& id) { m_vorlaneCustomerID = id; }
    // The export folder; owned, never stored; null when none.
    CFileSpec* GetVorlaneFolder() const { return m_vorlaneFolder.get(); }
    void SetVorlaneFolder(const CFileSpec& folder);

    std::int32_t GetDetailViewLayout() const { return m_detailViewLayout; }
    void SetDetailViewLayout(std::int32_t value) { m_detailViewLayout = value; }
    bool GetUseLensCorrection() const { return m_useLensCorrection; }
    void SetUseLensCorrection(bool value) { m_useLensCorrection = value; }
    // The scanner page flag of the preferences sheet (on by default; kept for the run).
    bool GetScannerPageFlag() const { return m_scannerPageFlag; }
    void SetScannerPageFlag(bool value) { m_scannerPageFlag = value; }
    CStringListArray* GetSetupMenu(bool isCamera) const;

    std::int32_t GetCaptureShutter() const { return m_captureShutter; }
    void SetCaptureShutter(std::int32_t value) { m_captureShutter = value; }
    std::int32_t GetCaptureAperture() const { return m_captureAperture; }
    void SetCaptureAperture(std::int32_t value) { m_captureAperture = value; }
    std::int32_t GetCaptureISO() const { return m_captureISO; }
    void SetCaptureISO(std::int32_t value) { m_captureISO = value; }

    // Kind 1 makes the auto record current, any other kind the live one.
    void SelectScanRuvoPreferences(int kind);
    CScanRuvoPreferences* GetScanRuvoPreferences() const { return m_currentScanRuvo; }
    CScanRuvoPreferences* GetLiveScanRuvoPreferences() const { return m_liveScanRuvo.get(); }
    CScanRuvoPreferences* GetAutoScanRuvoPreferences() const { return m_autoScanRuvo.get(); }

private:
    void DecodeLegacyScanRuvo(CKeyCoder* coder);
    void NormalizeNeutralizations();

    std::array<CWindowState, kWindowCount> m_windowStates;
    std::unique_ptr<CImageCorrection> m_imageCorrection;
    std::unique_ptr<CImageDescription> m_imageDescription;
    CFileSpec m_linkToApp;
    bool m_useLink = false;
    std::int32_t m_opticPos[kPositionCount] = {};
    std::int32_t m_ccdPos[kPositionCount] = {};
    std::int32_t m_drumPos[kPositionCount] = {};
    std::uint16_t m_powerOff = 0;
    std::uint16_t m_lightOff = 0;
    std::int32_t m_spare = 0;
    bool m_previewBatch = false;
    std::uint8_t m_scannerOption = 1;
    std::uint8_t m_scannerCheck = 1;
    std::int8_t m_pickerSize = 2;
    bool m_autoAuto = false;
    std::int32_t m_scannerValue = 0;
    std::int32_t m_cameraType = 99;
    std::int16_t m_flashDelay = 5;
    std::int16_t m_bodyTable[kBodyCount] = {};
    float m_cameraGains[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t m_iconSize = 0;
    std::int32_t m_hwIconSize = 0;
    std::int32_t m_iconOrdering = 0;
    std::int32_t m_hwIconOrdering = 0;
    char m_iconFileName[kTextFieldSize] = {};
    CFileSpec m_iconFolder;
    CDeviceID m_selectedDevice;
    CRGBPixel m_gridColor;
    CRGBPixel m_cropMaskColor;
    std::int16_t m_gridLines = 8;
    std::int32_t m_processWorkflow = 1;
    std::int32_t m_spareWord = 1;
    bool m_sortByApproval = false;
    bool m_hwSortByApproval = false;
    bool m_hwIncludeTransferred = true;
    bool m_autoFrame = true;
    bool m_useMonitorFeedback = false;
    std::int16_t m_colorTemperature = -1;
    char m_copyright[kTextFieldSize] = {};
    char m_byline[kTextFieldSize] = {};
    std::int32_t m_liveVideoAperture = 9;
    std::array<CFileSpec, kDefaultOutProfileCount> m_defaultOutProfiles;
    std::uint8_t m_spareFlag = 0;
    std::int32_t m_measureUnit = 0;
    bool m_controlCamera = true;
    bool m_saveProcessedData = false;
    std::vector<CNeutralization> m_neutralizations;
    std::int16_t m_lastRecent = -1;
    std::int16_t m_lastRecentImport = -1;
    bool m_autoFocus = true;
    std::int16_t m_gradationLines = 4;
    bool m_showAllOutputProfiles = false;
    std::int16_t m_jpegQuality = -1;
    bool m_showAsFStops = false;
    std::int16_t m_defaultApprovalLevel = 0;
    std::int32_t m_vorlaneJobID = 0;
    std::string m_vorlaneCustomerID;
    std::unique_ptr<CFileSpec> m_vorlaneFolder;
    std::int32_t m_detailViewLayout = 0;
    bool m_useLensCorrection = true;
    bool m_scannerPageFlag = true;
    std::unique_ptr<CStringListArray> m_cameraSetupMenu;
    std::unique_ptr<CStringListArray> m_scannerSetupMenu;
    std::int32_t m_captureShutter = 0;
    std::int32_t m_captureAperture = 0;
    std::int32_t m_captureISO = 50;
    std::u16string m_currentSetup;
    bool m_currentSetupIsUserDefined = false;
    CScanRuvoPreferences* m_currentScanRuvo = nullptr;
    std::unique_ptr<CScanRuvoPreferences> m_liveScanRuvo;
    std::unique_ptr<CScanRuvoPreferences> m_autoScanRuvo;
};
