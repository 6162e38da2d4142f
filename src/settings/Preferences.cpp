#include "settings/Preferences.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "platform/StringConversions.h"
#include "core/StringListArray.h"
#include "settings/ColorTemperature.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/ScanRuvoPreferences.h"
#include "settings/TaggedStreamable.h"
#include "tables/CoreRecordKeys.h"
#include "tables/PreferenceKeys.h"

namespace {

constexpr std::int16_t kPrefixesSection = 17; // catalogue section "Prefixes"
constexpr int kPrefixesSetupName = 6;
constexpr int kPrefixesIconFileName = 9;
constexpr char kInitialSetupName[] = "Initial setup";
constexpr int kFileNameBytes = 256; // names of file specs in the binary form
constexpr int kShortTextBytes = 31; // dropped texts of the older layouts
constexpr int kLittleEndianEraVersion = 10;

void CopyTextField(char (&field)[CPreferences::kTextFieldSize], const std::string& text) {
    const std::string cut = CutUtf8(text.substr(0, text.find('\0')), CPreferences::kTextFieldSize - 1);
    std::memcpy(field, cut.data(), cut.size());
    field[cut.size()] = '\0';
}

std::string CatalogueText(int number) {
    CMessageFactory* factory = GetMessageFactory();
    return factory != nullptr ? factory->GetMessage(kPrefixesSection, number) : std::string();
}

std::string ReadText(CStream* stream, int maxBytes) {
    std::string buffer(static_cast<std::size_t>(maxBytes), '\0');
    ReadCString(stream, buffer.data(), static_cast<std::int16_t>(maxBytes));
    return std::string(buffer.c_str());
}

// Window edges and sizes come from files: they are added and subtracted in 64 bits and
// held in the 32-bit range, so that a placement far off every screen stays a placement
// (the window code moves it back onto a screen) instead of wrapping around.
std::int32_t ClampToLong(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

void WriteWindow(CStream* stream, const CWindowState& state) {
    WriteByte(stream, state.m_visible);
    WriteLong(stream, state.m_left);
    WriteLong(stream, state.m_top);
    WriteLong(stream, ClampToLong(std::int64_t{state.m_right} - state.m_left));
    WriteLong(stream, ClampToLong(std::int64_t{state.m_bottom} - state.m_top));
}

void ReadWindow(CStream* stream, CWindowState& state) {
    state.m_visible = ReadByte(stream) != 0 ? 1 : 0;
    state.m_left = ReadLong(stream);
    state.m_top = ReadLong(stream);
    state.m_right = ClampToLong(std::int64_t{state.m_left} + ReadLong(stream));
    state.m_bottom = ClampToLong(std::int64_t{state.m_top} + ReadLong(stream));
}

void WriteSpecParts(CStream* stream, const CFileSpec& spec) {
    WriteShort(stream, spec.GetVRefNum());
    WriteLong(stream, spec.GetParID());
    WriteCString(stream, CutUtf8(spec.GetName(), kFileNameBytes - 1).c_str());
}

void ReadSpecParts(CStream* stream, CFileSpec& spec) {
    spec.SetVRefNum(ReadShort(stream));
    spec.SetParID(ReadLong(stream));
    spec.SetName(ReadText(stream, kFileNameBytes));
}

void WritePositions(CStream* stream, const std::int32_t* ccd, const std::int32_t* optic,
                    const std::int32_t* drum, int first, int last) {
    for (int i = first; i <= last; ++i) {
        WriteLong(stream, ccd[i]);
        WriteLong(stream, optic[i]);
        WriteLong(stream, drum[i]);
    }
}

void ReadPositions(CStream* stream, std::int32_t* ccd, std::int32_t* optic, std::int32_t* drum, int first,
                   int last) {
    for (int i = first; i <= last; ++i) {
        ccd[i] = ReadLong(stream);
        optic[i] = ReadLong(stream);
        drum[i] = ReadLong(stream);
    }
}

void WriteColor(CStream* stream, const CRGBPixel& color) {
    WriteLong(stream, color.m_red);
    WriteLong(stream, color.m_green);
    WriteLong(stream, color.m_blue);
}

void ReadColor(CStream* stream, CRGBPixel& color) {
    color.m_red = static_cast<std::uint16_t>(ReadLong(stream));
    color.m_green = static_cast<std::uint16_t>(ReadLong(stream));
    color.m_blue = static_cast<std::uint16_t>(ReadLong(stream));
}

// Reads a tagged object and keeps it only when it is of the expected class.
template <typename T>
std::unique_ptr<T> ReadTaggedAs(CStream* stream, int classTag) {
    std::unique_ptr<CStreamable> object(ReadTaggedStreamable(stream));
    if (!object || object->GetClassTag() != classTag)
        return nullptr;
    return std::unique_ptr<T>(static_cast<T*>(object.release()));
}

bool IsNewerThanSupported(CStreamable* object) {
    return object->GetStoredVersion() > object->GetVersion();
}

long ReadLowBits16(CKeyCoder* coder, const char* key) {
    return static_cast<std::int16_t>(coder->ReadLong(key));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Construction and defaults

CPreferences::CPreferences() {
    // A failed allocation leaves that member null; the record stays usable.
    try {
        m_imageCorrection = std::make_unique<CImageCorrection>();
    } catch (const std::bad_alloc&) {
    }
    try {
        m_imageDescription = std::make_unique<CImageDescription>();
    } catch (const std::bad_alloc&) {
    }
    try {
        m_cameraSetupMenu = std::make_unique<CStringListArray>();
        m_scannerSetupMenu = std::make_unique<CStringListArray>();
    } catch (const std::bad_alloc&) {
    }
    try {
        m_liveScanRuvo = std::make_unique<CScanRuvoPreferences>();
        m_autoScanRuvo = std::make_unique<CScanRuvoPreferences>();
    } catch (const std::bad_alloc&) {
    }
    m_currentScanRuvo = m_liveScanRuvo.get();
    SetDefaults();
}

CPreferences::~CPreferences() = default;

void CPreferences::SetDefaults() {
    m_linkToApp.SetName("");
    m_linkToApp.SetVRefNum(0);
    m_linkToApp.SetParID(0);
    m_useLink = false;
    for (CWindowState& state : m_windowStates) {
        state.m_left = state.m_top = state.m_right = state.m_bottom = 0;
        state.m_visible = 0;
    }
    SetDefaultSetupName();
    std::fill(std::begin(m_opticPos), std::end(m_opticPos), 0);
    std::fill(std::begin(m_ccdPos), std::end(m_ccdPos), 0);
    std::fill(std::begin(m_drumPos), std::end(m_drumPos), 0);

    m_powerOff = 0;
    m_lightOff = 0;
    m_spare = 0;
    m_previewBatch = false;
    m_scannerOption = 1;
    m_scannerCheck = 1;
    m_pickerSize = 2;
    m_autoAuto = false;
    m_scannerValue = 0;
    m_cameraType = 99;
    m_flashDelay = 5;
    std::fill(std::begin(m_bodyTable), std::end(m_bodyTable), static_cast<std::int16_t>(-1));
    m_cameraGains[0] = m_cameraGains[1] = m_cameraGains[2] = 0.0f;
    m_iconSize = 0;
    m_hwIconSize = 0;
    m_iconOrdering = 0;
    m_hwIconOrdering = 0;
    m_gridLines = 8;
    m_processWorkflow = 1;
    m_spareWord = 1;
    m_sortByApproval = false;
    m_hwSortByApproval = false;
    m_hwIncludeTransferred = true;
    m_autoFrame = true;
    m_useMonitorFeedback = false;
    m_colorTemperature = -1;
    m_liveVideoAperture = 9;
    m_spareFlag = 0;
    m_measureUnit = 0;
    m_controlCamera = true;
    m_saveProcessedData = false;
    m_lastRecent = -1;
    m_lastRecentImport = -1;
    m_autoFocus = true;
    m_gradationLines = 4;
    m_showAllOutputProfiles = false;
    m_jpegQuality = -1;
    m_showAsFStops = false;
    m_defaultApprovalLevel = 0;
    m_vorlaneJobID = 0;
    m_detailViewLayout = 0;
    m_useLensCorrection = true;
    m_captureShutter = 0;
    m_captureAperture = 0;
    m_captureISO = 50;

    CopyTextField(m_iconFileName, CatalogueText(kPrefixesIconFileName));
    m_gridColor = CRGBPixel(3200, 3200, 3200);
    m_cropMaskColor = CRGBPixel(63736, 63736, 63736);
    m_selectedDevice = CDeviceID(0, 0, 0);
    m_copyright[0] = '\0';
    m_byline[0] = '\0';
    SetDefaultCopyright();
    SetDefaultOutProfileNames();
    m_neutralizations.clear();

    for (int i = 0; i < kWindowCount; ++i) {
        const WindowStateDefault& placement = kDefaultWindowStates[static_cast<std::size_t>(i)];
        CWindowState& state = m_windowStates[static_cast<std::size_t>(i)];
        state.m_left = placement.left;
        state.m_top = placement.top;
        state.m_right = placement.right;
        state.m_bottom = placement.bottom;
        state.m_visible = placement.open ? 1 : 0;
    }
    if (m_liveScanRuvo)
        m_liveScanRuvo->SetDefaults();
    if (m_autoScanRuvo)
        m_autoScanRuvo->SetDefaults();
}

void CPreferences::SetDefaultSetupName() {
    const std::string name =
        GetMessageFactory() != nullptr ? CatalogueText(kPrefixesSetupName) : kInitialSetupName;
    m_currentSetup = Utf8StringToWide(name);
    m_currentSetupIsUserDefined = false;
}

CFileSpec CPreferences::GetDefaultOutProfileSpec(int kind) {
    return GetDefaultOutProfile(kind);
}

// ---------------------------------------------------------------------------------------
// Accessors

CWindowState CPreferences::GetWindowState(int index) const {
    if (index < 0 || index >= kWindowCount)
        return CWindowState();
    return m_windowStates[static_cast<std::size_t>(index)];
}

void CPreferences::SetWindowState(int index, const CWindowState& state) {
    if (index >= 0 && index < kWindowCount)
        m_windowStates[static_cast<std::size_t>(index)] = state;
}

void CPreferences::GetCurrentSetup(std::string& name, bool& isUserDefined) const {
    name = WideToUtf8String(m_currentSetup);
    isUserDefined = m_currentSetupIsUserDefined;
}

void CPreferences::SetCurrentSetup(const std::string& name, bool isUserDefined) {
    m_currentSetup = Utf8StringToWide(name);
    m_currentSetupIsUserDefined = isUserDefined;
}

std::int32_t CPreferences::GetOpticPos(int index) const {
    return index >= 0 && index < kPositionCount ? m_opticPos[index] : 0;
}

std::int32_t CPreferences::GetCCDPos(int index) const {
    return index >= 0 && index < kPositionCount ? m_ccdPos[index] : 0;
}

std::int32_t CPreferences::GetDrumPos(int index) const {
    return index >= 0 && index < kPositionCount ? m_drumPos[index] : 0;
}

void CPreferences::SetOpticPos(int index, std::int32_t value) {
    if (index >= 0 && index < kPositionCount)
        m_opticPos[index] = value;
}

void CPreferences::SetCCDPos(int index, std::int32_t value) {
    if (index >= 0 && index < kPositionCount)
        m_ccdPos[index] = value;
}

void CPreferences::SetDrumPos(int index, std::int32_t value) {
    if (index >= 0 && index < kPositionCount)
        m_drumPos[index] = value;
}

std::int16_t CPreferences::GetBodySetting(int bodyId) const {
    if (bodyId == 255)
        return m_bodyTable[0];
    if (bodyId >= 124)
        return 150;
    if (bodyId >= 99)
        return m_bodyTable[bodyId - 99];
    return -1; // below the table: not set, the caller asks the camera
}

void CPreferences::SetBodySetting(int bodyId, std::int16_t value) {
    if (bodyId == 255)
        m_bodyTable[0] = value;
    else if (bodyId >= 99 && bodyId <= 123)
        m_bodyTable[bodyId - 99] = value;
}

void CPreferences::SetCameraGains(float red, float green, float blue) {
    m_cameraGains[0] = red;
    m_cameraGains[1] = green;
    m_cameraGains[2] = blue;
}

void CPreferences::GetCameraGains(float& red, float& green, float& blue) const {
    red = m_cameraGains[0];
    green = m_cameraGains[1];
    blue = m_cameraGains[2];
}

void CPreferences::SetIconFileName(const std::string& text) {
    CopyTextField(m_iconFileName, text);
}

void CPreferences::SetCopyright(const std::string& text) {
    CopyTextField(m_copyright, text);
}

void CPreferences::SetByline(const std::string& text) {
    CopyTextField(m_byline, text);
}

void CPreferences::SetSelectedDevice(std::int32_t bus, std::int32_t unit, std::int32_t aux) {
    m_selectedDevice = CDeviceID(bus, unit, aux);
}

void CPreferences::SetGridColor(std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
    m_gridColor.m_red = red;
    m_gridColor.m_green = green;
    m_gridColor.m_blue = blue;
}

void CPreferences::SetCropMaskColor(std::int8_t version, std::uint16_t red, std::uint16_t green,
                                    std::uint16_t blue) {
    // The version byte travels with the colour: a copy made through the binary reader
    // carries it, so it is stored as given.
    CRGBPixel color(red, green, blue);
    color.SetStoredVersion(version);
    m_cropMaskColor = color;
}

CFileSpec CPreferences::GetDefaultOutProfile(int kind) const {
    if (kind < 1 || kind > 3)
        return CFileSpec();
    return m_defaultOutProfiles[static_cast<std::size_t>(kind - 1)];
}

void CPreferences::SetDefaultOutProfile(int kind, const CFileSpec& spec) {
    if (kind >= 1 && kind <= 3)
        m_defaultOutProfiles[static_cast<std::size_t>(kind - 1)] = spec;
}

void CPreferences::SetDefaultOutProfileNames() {
    static constexpr const char* kPlaceholders[kDefaultOutProfileCount] = {kDefaultRGBProfileName, kDefaultCMYKProfileName, kDefaultGrayProfileName};
    for (std::size_t i = 0; i < m_defaultOutProfiles.size(); ++i) {
        m_defaultOutProfiles[i] = CFileSpec();
        m_defaultOutProfiles[i].SetName(kPlaceholders[i]);
    }
}

CNeutralization* CPreferences::GetNeutralization(int index) {
    if (index < 0 || index >= GetNeutralizationCount())
        return nullptr;
    return &m_neutralizations[static_cast<std::size_t>(index)];
}

void CPreferences::AddNeutralization(const CNeutralization& neutralization) {
    m_neutralizations.push_back(neutralization);
}

void CPreferences::RemoveNeutralization(int index) {
    if (index >= 0 && index < GetNeutralizationCount())
        m_neutralizations.erase(m_neutralizations.begin() + index);
}

void CPreferences::SetVorlaneFolder(const CFileSpec& folder) {
    m_vorlaneFolder = std::make_unique<CFileSpec>(folder);
}

CStringListArray* CPreferences::GetSetupMenu(bool isCamera) const {
    return isCamera ? m_cameraSetupMenu.get() : m_scannerSetupMenu.get();
}

void CPreferences::SelectScanRuvoPreferences(int kind) {
    m_currentScanRuvo = kind == 1 ? m_autoScanRuvo.get() : m_liveScanRuvo.get();
}

// ---------------------------------------------------------------------------------------
// Keyed form

int CPreferences::Encode(CKeyCoder* coder) {
    CStreamable::Encode(coder);
    coder->WriteObject(kPreferencesLinkToAppKey, &m_linkToApp);
    coder->WriteBool(kPreferencesUseLinkKey, m_useLink);
    CStreamable* windows[kWindowCount];
    for (int i = 0; i < kWindowCount; ++i)
        windows[i] = &m_windowStates[static_cast<std::size_t>(i)];
    coder->WriteObjectList(kPreferencesWindowStatesKey, windows, kWindowCount);
    coder->WriteWString(kPreferencesCurrentSetupKey, m_currentSetup);
    coder->WriteBool(kPreferencesCurrentSetupIsUserDefinedKey, m_currentSetupIsUserDefined);
    long positions[kPositionCount];
    std::copy(std::begin(m_opticPos), std::end(m_opticPos), positions);
    coder->WriteLongArray(kPreferencesOpticPosKey, positions, kPositionCount);
    std::copy(std::begin(m_ccdPos), std::end(m_ccdPos), positions);
    coder->WriteLongArray(kPreferencesCCDPosKey, positions, kPositionCount);
    std::copy(std::begin(m_drumPos), std::end(m_drumPos), positions);
    coder->WriteLongArray(kPreferencesDrumPosKey, positions, kPositionCount);
    if (m_imageCorrection)
        coder->WriteObject(kPreferencesImageCorrectionKey, m_imageCorrection.get());
    if (m_imageDescription)
        coder->WriteObject(kPreferencesImageDescriptionKey, m_imageDescription.get());
    coder->WriteLong(kPreferencesPowerOffKey, m_powerOff);
    coder->WriteLong(kPreferencesLightOffKey, m_lightOff);
    coder->WriteBool(kPreferencesPreviewBatchKey, m_previewBatch);
    coder->WriteLong(kPreferencesPickerSizeKey, m_pickerSize);
    coder->WriteBool(kPreferencesAutoAutoKey, m_autoAuto);
    coder->WriteLong(kPreferencesCameraTypeKey, m_cameraType);
    coder->WriteLong(kPreferencesFlashDelayKey, m_flashDelay);
    coder->WriteDouble(kPreferencesCameraGainRedKey, m_cameraGains[0]);
    coder->WriteDouble(kPreferencesCameraGainGreenKey, m_cameraGains[1]);
    coder->WriteDouble(kPreferencesCameraGainBlueKey, m_cameraGains[2]);
    coder->WriteLong(kPreferencesIconSizeKey, m_iconSize);
    coder->WriteLong(kPreferencesIconOrderingKey, m_iconOrdering);
    coder->WriteString(kPreferencesIconFileNameKey, m_iconFileName);
    coder->WriteObject(kPreferencesIconFolderKey, &m_iconFolder);
    coder->WriteLong(kPreferencesGridLinesKey, m_gridLines);
    coder->WriteObject(kPreferencesGridColorKey, &m_gridColor);
    coder->WriteLong(kPreferencesSelectedBusKey, m_selectedDevice.GetBus());
    coder->WriteLong(kPreferencesSelectedUnitKey, m_selectedDevice.GetUnit());
    coder->WriteLong(kPreferencesProcessWorkflowKey, m_processWorkflow);
    coder->WriteBool(kPreferencesSortByApprovalKey, m_sortByApproval);
    coder->WriteBool(kPreferencesAutoFrameKey, m_autoFrame);
    coder->WriteLong(kPreferencesColorTemperatureKey, m_colorTemperature);
    coder->WriteString(kPreferencesBylineKey, m_byline);
    coder->WriteString(kPreferencesCopyrightKey, m_copyright);
    coder->WriteLong(kPreferencesLiveVideoApertureKey, m_liveVideoAperture);
    coder->WriteObject(kPreferencesCropMaskColorKey, &m_cropMaskColor);
    coder->WriteBool(kPreferencesUseMonitorFeedbackKey, m_useMonitorFeedback);
    coder->WriteLong(kPreferencesMeasureUnitKey, m_measureUnit);
    coder->WriteLong(kPreferencesHWIconSizeKey, m_hwIconSize);
    coder->WriteLong(kPreferencesHWIconOrderingKey, m_hwIconOrdering);
    coder->WriteBool(kPreferencesHWSortByApprovalKey, m_hwSortByApproval);
    coder->WriteBool(kPreferencesControlCameraKey, m_controlCamera);
    CStreamable* profiles[kDefaultOutProfileCount] = {&m_defaultOutProfiles[0], &m_defaultOutProfiles[1], &m_defaultOutProfiles[2]};
    coder->WriteObjectList(kPreferencesDefaultOutProfilesKey, profiles, kDefaultOutProfileCount);
    coder->WriteBool(kPreferencesSaveProcessedDataKey, m_saveProcessedData);
    if (!m_neutralizations.empty()) {
        std::vector<CStreamable*> list;
        for (CNeutralization& neutralization : m_neutralizations)
            list.push_back(&neutralization);
        coder->WriteObjectList(kPreferencesNeutralizationsKey, list.data(), static_cast<int>(list.size()));
    }
    coder->WriteLong(kPreferencesLastRecentKey, m_lastRecent);
    coder->WriteLong(kPreferencesLastRecentImportKey, m_lastRecentImport);
    coder->WriteLong(kPreferencesGradationLinesKey, m_gradationLines);
    coder->WriteBool(kPreferencesAutoFocusKey, m_autoFocus);
    coder->WriteBool(kPreferencesShowAllOutputProfilesKey, m_showAllOutputProfiles);
    coder->WriteLong(kPreferencesJPEGQualityKey, m_jpegQuality);
    coder->WriteString(kPreferencesVorlaneCustomerIDKey, m_vorlaneCustomerID);
    coder->WriteLong(kPreferencesVorlaneJobIDKey, m_vorlaneJobID);
    coder->WriteBool(kPreferencesShowAsFStopsKey, m_showAsFStops);
    coder->WriteLong(kPreferencesDefaultApprovalLevelKey, m_defaultApprovalLevel);
    coder->WriteLong(kPreferencesDetailViewLayoutKey, m_detailViewLayout);
    coder->WriteBool(kPreferencesUseLensCorrectionKey, m_useLensCorrection);
    if (m_cameraSetupMenu && m_cameraSetupMenu->GetCount() >= 1)
        coder->WriteObject(kPreferencesCameraSetupMenuKey, m_cameraSetupMenu.get());
    if (m_scannerSetupMenu && m_scannerSetupMenu->GetCount() >= 1)
        coder->WriteObject(kPreferencesScannerSetupMenuKey, m_scannerSetupMenu.get());
    coder->WriteLong(kPreferencesCaptureShutterKey, m_captureShutter);
    coder->WriteLong(kPreferencesCaptureApertureKey, m_captureAperture);
    coder->WriteLong(kPreferencesCaptureISOKey, m_captureISO);
    coder->WriteBool(kPreferencesHWIncludeTransferredKey, m_hwIncludeTransferred);
    // The CCD imprint switch, so that a keyed file keeps it as the binary record does.
    coder->WriteLong(kPreferencesScannerOptionKey, m_scannerOption);
    if (m_liveScanRuvo)
        coder->WriteObject(kPreferencesScanRuvoLivePreferencesKey, m_liveScanRuvo.get());
    if (m_autoScanRuvo)
        coder->WriteObject(kPreferencesScanRuvoAutoPreferencesKey, m_autoScanRuvo.get());
    return 0;
}

int CPreferences::Decode(CKeyCoder* coder) {
    SetDefaults();
    m_storedVersion = static_cast<std::int8_t>(coder->ReadLong(kStreamableVersionKey) & 0xFF);

    // Read without a presence test: an absent key gives 0, false or an empty text.
    m_useLink = coder->ReadBool(kPreferencesUseLinkKey);
    m_currentSetup = coder->ReadWString(kPreferencesCurrentSetupKey);
    m_currentSetupIsUserDefined = coder->ReadBool(kPreferencesCurrentSetupIsUserDefinedKey);
    m_pickerSize = static_cast<std::int8_t>(coder->ReadLong(kPreferencesPickerSizeKey));
    coder->ReadObject(kPreferencesLinkToAppKey, &m_linkToApp);
    CStreamable* windows[kWindowCount];
    for (int i = 0; i < kWindowCount; ++i)
        windows[i] = &m_windowStates[static_cast<std::size_t>(i)];
    unsigned count = kWindowCount;
    coder->ReadObjectList(kPreferencesWindowStatesKey, windows, &count);

    const auto readPositions = [coder](const char* key, std::int32_t* target) {
        long values[kPositionCount] = {};
        unsigned stored = kPositionCount;
        coder->ReadLongArray(key, values, &stored);
        for (int i = 0; i < kPositionCount; ++i)
            target[i] = static_cast<std::int32_t>(values[i]);
    };
    readPositions(kPreferencesOpticPosKey, m_opticPos);
    readPositions(kPreferencesCCDPosKey, m_ccdPos);
    readPositions(kPreferencesDrumPosKey, m_drumPos);
    if (m_imageCorrection)
        coder->ReadObject(kPreferencesImageCorrectionKey, m_imageCorrection.get());
    if (m_imageDescription)
        coder->ReadObject(kPreferencesImageDescriptionKey, m_imageDescription.get());
    m_powerOff = static_cast<std::uint16_t>(coder->ReadLong(kPreferencesPowerOffKey));
    m_lightOff = static_cast<std::uint16_t>(coder->ReadLong(kPreferencesLightOffKey));
    m_previewBatch = coder->ReadBool(kPreferencesPreviewBatchKey);
    m_autoAuto = coder->ReadBool(kPreferencesAutoAutoKey);
    m_cameraType = static_cast<std::int32_t>(coder->ReadLong(kPreferencesCameraTypeKey));
    m_flashDelay = static_cast<std::int16_t>(ReadLowBits16(coder, kPreferencesFlashDelayKey));
    m_cameraGains[0] = static_cast<float>(coder->ReadDouble(kPreferencesCameraGainRedKey));
    m_cameraGains[1] = static_cast<float>(coder->ReadDouble(kPreferencesCameraGainGreenKey));
    m_cameraGains[2] = static_cast<float>(coder->ReadDouble(kPreferencesCameraGainBlueKey));
    m_iconSize = static_cast<std::int32_t>(coder->ReadLong(kPreferencesIconSizeKey));
    m_iconOrdering = static_cast<std::int32_t>(coder->ReadLong(kPreferencesIconOrderingKey));
    // The fixed text fields take at most 255 bytes of a stored text.
    ReadStringInto(coder, kPreferencesIconFileNameKey, m_iconFileName, kTextFieldSize);
    coder->ReadObject(kPreferencesIconFolderKey, &m_iconFolder);
    m_gridLines = static_cast<std::int16_t>(ReadLowBits16(coder, kPreferencesGridLinesKey));
    coder->ReadObject(kPreferencesGridColorKey, &m_gridColor);
    m_selectedDevice.SetBus(static_cast<std::int32_t>(coder->ReadLong(kPreferencesSelectedBusKey)));
    m_selectedDevice.SetUnit(static_cast<std::int32_t>(coder->ReadLong(kPreferencesSelectedUnitKey)));
    m_processWorkflow = static_cast<std::int32_t>(coder->ReadLong(kPreferencesProcessWorkflowKey));
    m_sortByApproval = coder->ReadBool(kPreferencesSortByApprovalKey);
    m_autoFrame = coder->ReadBool(kPreferencesAutoFrameKey);
    m_colorTemperature = static_cast<std::int16_t>(ReadLowBits16(coder, kPreferencesColorTemperatureKey));
    ReadStringInto(coder, kPreferencesBylineKey, m_byline, kTextFieldSize);
    ReadStringInto(coder, kPreferencesCopyrightKey, m_copyright, kTextFieldSize);
    m_liveVideoAperture = static_cast<std::int32_t>(coder->ReadLong(kPreferencesLiveVideoApertureKey));
    coder->ReadObject(kPreferencesCropMaskColorKey, &m_cropMaskColor);
    m_useMonitorFeedback = coder->ReadBool(kPreferencesUseMonitorFeedbackKey);
    m_measureUnit = static_cast<std::int32_t>(coder->ReadLong(kPreferencesMeasureUnitKey));
    m_hwIconSize = static_cast<std::int32_t>(coder->ReadLong(kPreferencesHWIconSizeKey));
    m_hwIconOrdering = static_cast<std::int32_t>(coder->ReadLong(kPreferencesHWIconOrderingKey));
    m_hwSortByApproval = coder->ReadBool(kPreferencesHWSortByApprovalKey);
    m_controlCamera = coder->ReadBool(kPreferencesControlCameraKey);
    m_hwIncludeTransferred = coder->ReadBool(kPreferencesHWIncludeTransferredKey);
    CStreamable* profiles[kDefaultOutProfileCount] = {&m_defaultOutProfiles[0], &m_defaultOutProfiles[1], &m_defaultOutProfiles[2]};
    count = kDefaultOutProfileCount;
    coder->ReadObjectList(kPreferencesDefaultOutProfilesKey, profiles, &count);
    m_lastRecent = static_cast<std::int16_t>(ReadLowBits16(coder, kPreferencesLastRecentKey));
    m_lastRecentImport = static_cast<std::int16_t>(ReadLowBits16(coder, kPreferencesLastRecentImportKey));
    m_gradationLines = static_cast<std::int16_t>(ReadLowBits16(coder, kPreferencesGradationLinesKey));
    m_vorlaneCustomerID = coder->ReadString(kPreferencesVorlaneCustomerIDKey);
    m_vorlaneJobID = static_cast<std::int32_t>(coder->ReadLong(kPreferencesVorlaneJobIDKey));
    m_showAsFStops = coder->ReadBool(kPreferencesShowAsFStopsKey);
    m_defaultApprovalLevel =
        static_cast<std::int16_t>(ReadLowBits16(coder, kPreferencesDefaultApprovalLevelKey));
    m_detailViewLayout = static_cast<std::int32_t>(coder->ReadLong(kPreferencesDetailViewLayoutKey));
    m_useLensCorrection = coder->ReadBool(kPreferencesUseLensCorrectionKey);
    if (m_cameraSetupMenu)
        coder->ReadObject(kPreferencesCameraSetupMenuKey, m_cameraSetupMenu.get());
    if (m_scannerSetupMenu)
        coder->ReadObject(kPreferencesScannerSetupMenuKey, m_scannerSetupMenu.get());
    m_captureShutter = static_cast<std::int32_t>(coder->ReadLong(kPreferencesCaptureShutterKey));
    m_captureAperture = static_cast<std::int32_t>(coder->ReadLong(kPreferencesCaptureApertureKey));

    // Read only when present; the default stays otherwise.
    if (coder->HasKey(kPreferencesSaveProcessedDataKey))
        m_saveProcessedData = coder->ReadBool(kPreferencesSaveProcessedDataKey);
    if (coder->HasKey(kPreferencesAutoFocusKey))
        m_autoFocus = coder->ReadBool(kPreferencesAutoFocusKey);
    if (coder->HasKey(kPreferencesShowAllOutputProfilesKey))
        m_showAllOutputProfiles = coder->ReadBool(kPreferencesShowAllOutputProfilesKey);
    if (coder->HasKey(kPreferencesJPEGQualityKey))
        m_jpegQuality = static_cast<std::int16_t>(ReadLowBits16(coder, kPreferencesJPEGQualityKey));
    if (coder->HasKey(kPreferencesCaptureISOKey))
        m_captureISO = static_cast<std::int32_t>(coder->ReadLong(kPreferencesCaptureISOKey));
    if (coder->HasKey(kPreferencesScannerOptionKey))
        m_scannerOption = static_cast<std::uint8_t>(coder->ReadLong(kPreferencesScannerOptionKey) != 0 ? 1 : 0);
    if (m_autoScanRuvo && coder->HasKey(kPreferencesScanRuvoAutoPreferencesKey))
        coder->ReadObject(kPreferencesScanRuvoAutoPreferencesKey, m_autoScanRuvo.get());

    if (m_gradationLines != 4 && m_gradationLines != 10)
        m_gradationLines = 4;

    unsigned neutralCount = 0;
    coder->ReadObjectList(kPreferencesNeutralizationsKey, nullptr, &neutralCount);
    m_neutralizations.assign(neutralCount, CNeutralization());
    if (neutralCount != 0) {
        std::vector<CStreamable*> list;
        for (CNeutralization& neutralization : m_neutralizations)
            list.push_back(&neutralization);
        coder->ReadObjectList(kPreferencesNeutralizationsKey, list.data(), &neutralCount);
    }
    NormalizeNeutralizations();

    if (m_liveScanRuvo) {
        if (coder->HasKey(kPreferencesScanRuvoLivePreferencesKey))
            coder->ReadObject(kPreferencesScanRuvoLivePreferencesKey, m_liveScanRuvo.get());
        else
            DecodeLegacyScanRuvo(coder);
    }
    return 0;
}

void CPreferences::NormalizeNeutralizations() {
    // A preset stored by gains only gets its temperature and tint from the gains, taken as
    // XYZ responses (the identity matrix).
    for (CNeutralization& neutralization : m_neutralizations) {
        if (neutralization.GetTemperature() != 0)
            continue;
        const double* gains = neutralization.GetGains();
        // Gains from a damaged file that are not finite and positive give no temperature:
        // the preset stays as it was read.
        if (!std::all_of(gains, gains + 3, [](double gain) { return std::isfinite(gain) && gain > 0.0; }))
            continue;
        double responses[3];
        GainsToResponses(gains, responses);
        std::int32_t kelvin = 0;
        double duv = 0.0;
        XyzToColorTemp(responses, true, &kelvin, &duv);
        CNeutralization converted(kelvin, ConvertDuvToTint(duv), neutralization.GetName().c_str());
        converted.SetGains(gains[0], gains[1], gains[2]);
        neutralization = converted; // marked normalized
    }
}

void CPreferences::DecodeLegacyScanRuvo(CKeyCoder* coder) {
    CScanRuvoPreferences& ruvo = *m_liveScanRuvo;
    ruvo.SetUseJobFolder(coder->ReadBool(kPreferencesRuvoUseJobFolderKey));
    if (coder->HasKey(kPreferencesRuvoJobFolderKey)) {
        CFileSpec folder = ruvo.GetJobFolder();
        coder->ReadObject(kPreferencesRuvoJobFolderKey, &folder);
        ruvo.SetJobFolder(folder);
    }
    if (coder->HasKey(kPreferencesRuvoJobNameKey))
        ruvo.SetJobName(coder->ReadWString(kPreferencesRuvoJobNameKey));
    if (coder->HasKey(kPreferencesRuvoFileNameKey))
        ruvo.SetFileName(coder->ReadWString(kPreferencesRuvoFileNameKey));

    // Entry 0 of the old lists was the current setup, entries 1 to 3 the custom setups.
    std::u16string setups[4];
    bool userDefined[4] = {false, false, false, false};
    unsigned setupCount = 4;
    coder->ReadWStringArray(kPreferencesCustomSetupsKey, setups, &setupCount);
    // The flags go with the names: no more flags are taken than names were stored.
    unsigned flagCount = setupCount;
    coder->ReadBoolArray(kPreferencesCustomSetupIsUserDefinedKey, userDefined, &flagCount);
    // A file without the list keeps the current setup it names itself; a shorter list
    // leaves the missing custom setups empty and not user defined.
    if (setupCount > 0) {
        m_currentSetup = setups[0];
        m_currentSetupIsUserDefined = userDefined[0];
        for (int i = 1; i < 4; ++i)
            ruvo.SetCustomSetup(i - 1, setups[i], userDefined[i]);
    }
    if (coder->HasKey(kPreferencesUseCurrentSetupForRuvoKey)) {
        const long which = coder->ReadLong(kPreferencesUseCurrentSetupForRuvoKey);
        if (which == 1 || which == 2)
            ruvo.SetUseCurrentSetup(static_cast<int>(which - 1), true);
    }
    ruvo.SetSaveFinal(coder->ReadBool(kPreferencesRuvoSaveFinalKey));
    ruvo.SetAutoLevels(coder->ReadBool(kPreferencesAutoLevelsKey));
    ruvo.SetFrameRecognition(m_autoFrame);
    ruvo.SetFilmTypeOption(static_cast<std::int32_t>(coder->ReadLong(kPreferencesFilmTypeOptionKey)));
    ruvo.SetCropOption(static_cast<std::int32_t>(coder->ReadLong(kPreferencesCropOptionKey)));
    ruvo.SetBleed(static_cast<std::int16_t>(ReadLowBits16(coder, kPreferencesRuvoBleedKey)));
    ruvo.SetFeederStickToCurrentPosition(coder->ReadBool(kPreferencesFeederStickToCurrPosKey));
    ruvo.SetFeederFromPosition(static_cast<std::uint8_t>(coder->ReadLong(kPreferencesFeederFromPositionKey)));
    ruvo.SetFeederToPosition(static_cast<std::uint8_t>(coder->ReadLong(kPreferencesFeederToPositionKey)));
    if (coder->HasKey(kPreferencesRuvoOutputPPIKey))
        ruvo.SetOutputPPI(static_cast<std::int16_t>(ReadLowBits16(coder, kPreferencesRuvoOutputPPIKey)));
    if (coder->HasKey(kPreferencesRuvoMaxSizeKey))
        ruvo.SetMaxSize(static_cast<std::int32_t>(coder->ReadLong(kPreferencesRuvoMaxSizeKey)));
    if (coder->HasKey(kPreferencesRuvoDPIResizeKey))
        ruvo.SetPPIResize(static_cast<std::int16_t>(ReadLowBits16(coder, kPreferencesRuvoDPIResizeKey)));
    ruvo.SetUseFormat(coder->ReadBool(kPreferencesRuvoUseFormatKey));
    if (coder->HasKey(kPreferencesRuvoFormatHeightKey))
        ruvo.SetFormatHeight(static_cast<std::int32_t>(coder->ReadLong(kPreferencesRuvoFormatHeightKey)));
    if (coder->HasKey(kPreferencesRuvoFormatWidthKey))
        ruvo.SetFormatWidth(static_cast<std::int32_t>(coder->ReadLong(kPreferencesRuvoFormatWidthKey)));
}

// ---------------------------------------------------------------------------------------
// Binary form

void CPreferences::WriteToStream(CStream* stream) {
    WriteByte(stream, static_cast<std::uint8_t>(GetVersion())); // 1
    WriteSpecParts(stream, CFileSpec(m_linkToApp.GetName(), m_linkToApp.GetVRefNum(),
                                     m_linkToApp.GetParID())); // 2
    WriteByte(stream, m_useLink ? 1 : 0);                      // 3
    for (int i = 0; i <= 6; ++i)                               // 4
        WriteWindow(stream, m_windowStates[static_cast<std::size_t>(i)]);
    // 5: the reader takes at most 32 bytes with the terminator, so a longer name is cut
    // at a character boundary instead of misaligning everything after it.
    WriteCString(stream, CutUtf8(WideToUtf8String(m_currentSetup), kBinarySetupNameBytes - 1).c_str());
    CImageCorrection defaultCorrection;
    CImageDescription defaultDescription;
    WriteTaggedStreamable(stream, m_imageCorrection ? static_cast<CStreamable*>(m_imageCorrection.get())
                                                    : &defaultCorrection); // 6
    WriteTaggedStreamable(stream, m_imageDescription ? static_cast<CStreamable*>(m_imageDescription.get())
                                                     : &defaultDescription); // 7
    WritePositions(stream, m_ccdPos, m_opticPos, m_drumPos, 0, 5);           // 8
    WriteShort(stream, static_cast<std::int16_t>(m_powerOff));               // 9
    WriteShort(stream, static_cast<std::int16_t>(m_lightOff));
    WriteByte(stream, m_previewBatch ? 1 : 0); // 10
    for (int i = 0; i < 4; ++i) {              // 11
        WriteByte(stream, 0);
        WriteCString(stream, "");
        WriteShort(stream, 0);
    }
    WriteByte(stream, m_scannerOption);                              // 12
    WritePositions(stream, m_ccdPos, m_opticPos, m_drumPos, 6, 9);   // 13
    WriteByte(stream, static_cast<std::uint8_t>(m_pickerSize));      // 14
    WritePositions(stream, m_ccdPos, m_opticPos, m_drumPos, 10, 19); // 15
    WriteByte(stream, m_autoAuto ? 1 : 0);                           // 16
    WriteByte(stream, m_scannerCheck);                               // 17
    WriteShort(stream, static_cast<std::int16_t>(m_scannerValue));   // 18
    WriteShort(stream, static_cast<std::int16_t>(m_cameraType));     // 19
    WriteShort(stream, m_flashDelay);
    WriteWindow(stream, m_windowStates[7]); // 20
    WriteWindow(stream, m_windowStates[8]);
    for (float gain : m_cameraGains) // 21
        WriteLong(stream, std::bit_cast<std::int32_t>(gain));
    WriteShort(stream, static_cast<std::int16_t>(m_iconSize)); // 22
    WriteShort(stream, static_cast<std::int16_t>(m_iconOrdering));
    WriteCString(stream, m_iconFileName);
    WriteSpecParts(stream, m_iconFolder);
    WriteByte(stream, 0);
    WriteWindow(stream, m_windowStates[9]); // 23
    for (std::int16_t entry : m_bodyTable)  // 24
        WriteShort(stream, entry);
    WriteShort(stream, 0);           // 25
    WriteShort(stream, m_gridLines); // 26
    WriteColor(stream, m_gridColor);
    WriteLong(stream, m_selectedDevice.GetBus());
    WriteLong(stream, m_selectedDevice.GetUnit());
    WriteShort(stream, static_cast<std::int16_t>(m_processWorkflow)); // 27
    WriteByte(stream, m_sortByApproval ? 1 : 0);
    WriteByte(stream, m_autoFrame ? 1 : 0);  // 28
    WriteShort(stream, m_colorTemperature);  // 29
    WriteWindow(stream, m_windowStates[9]);  // 30
    WriteWindow(stream, m_windowStates[10]); // 31
    WriteWindow(stream, m_windowStates[11]);
    WriteShort(stream, 100); // 32
    WriteLong(stream, 1000);
    WriteCString(stream, m_byline); // 33
    WriteCString(stream, m_copyright);
    WriteShort(stream, static_cast<std::int16_t>(m_liveVideoAperture)); // 34
    WriteColor(stream, m_cropMaskColor);                                // 35
    WriteLong(stream, 0);                                               // 36
    WriteByte(stream, m_useMonitorFeedback ? 1 : 0);                    // 37
    for (int i = 12; i <= 21; ++i)                                      // 38
        WriteWindow(stream, m_windowStates[static_cast<std::size_t>(i)]);
    WriteShort(stream, static_cast<std::int16_t>(m_measureUnit)); // 39
    WriteShort(stream, static_cast<std::int16_t>(m_hwIconSize));  // 40
    WriteShort(stream, static_cast<std::int16_t>(m_hwIconOrdering));
    WriteShort(stream, static_cast<std::int16_t>(m_spareWord));
    WriteByte(stream, m_hwSortByApproval ? 1 : 0);
    WriteByte(stream, m_controlCamera ? 1 : 0); // 41
    WriteByte(stream, 0);                       // 42
    for (const CFileSpec& profile : m_defaultOutProfiles) {
        WriteCString(stream, CutUtf8(profile.GetName(), kFileNameBytes - 1).c_str());
        WriteShort(stream, profile.GetVRefNum());
        WriteLong(stream, profile.GetParID());
    }
    WriteByte(stream, m_hwIncludeTransferred ? 1 : 0); // 43
}

bool CPreferences::ReadFromStream(CStream* stream) {
    m_storedVersion = static_cast<std::int8_t>(ReadByte(stream));
    const int version = static_cast<std::uint8_t>(m_storedVersion);
    SetDefaults();

    ReadSpecParts(stream, m_linkToApp);
    m_useLink = ReadByte(stream) != 0;
    for (int i = 0; i <= 6; ++i)
        ReadWindow(stream, m_windowStates[static_cast<std::size_t>(i)]);
    SetCurrentSetup(ReadText(stream, kBinarySetupNameBytes), false);

    // A place that holds another class, or a damaged object, ends the read: the record
    // keeps its own objects and the rest of its defaults.
    auto correction = ReadTaggedAs<CImageCorrection>(stream, eClassTagImageCorrection);
    if (!correction)
        return false;
    m_imageCorrection = std::move(correction);
    if (IsNewerThanSupported(m_imageCorrection.get())) {
        m_imageDescription = std::make_unique<CImageDescription>();
        return true;
    }
    auto description = ReadTaggedAs<CImageDescription>(stream, eClassTagImageDescription);
    if (!description)
        return false;
    m_imageDescription = std::move(description);
    if (IsNewerThanSupported(m_imageDescription.get()))
        return true;
    if (m_imageCorrection->GetStoredVersion() < 2)
        m_imageCorrection->m_mode = m_imageDescription->m_legacyFrameWord;
    m_imageDescription->m_cropLeft = 0.0f;
    m_imageDescription->m_cropRight = 0.0f;
    m_imageDescription->m_cropTop = 0.0f;
    m_imageDescription->m_cropBottom = 0.0f;

    ReadPositions(stream, m_ccdPos, m_opticPos, m_drumPos, 0, 5);
    m_powerOff = static_cast<std::uint16_t>(ReadShort(stream));
    m_lightOff = static_cast<std::uint16_t>(ReadShort(stream));
    if (version >= 2)
        m_previewBatch = ReadByte(stream) != 0;
    if (version >= 3) {
        for (int i = 0; i < 4; ++i) {
            ReadByte(stream);
            ReadText(stream, kShortTextBytes);
            ReadShort(stream);
        }
    }
    if (version >= 4)
        m_scannerOption = ReadByte(stream);
    if (version >= 5)
        ReadPositions(stream, m_ccdPos, m_opticPos, m_drumPos, 6, 9);
    if (version >= 6)
        m_pickerSize = static_cast<std::int8_t>(ReadByte(stream));
    if (version >= 7)
        ReadPositions(stream, m_ccdPos, m_opticPos, m_drumPos, 10, 19);
    if (version >= 8)
        m_autoAuto = ReadByte(stream) != 0;
    if (version >= 9)
        m_scannerCheck = ReadByte(stream);
    if (version >= 10)
        m_scannerValue = ReadShort(stream);
    if (version >= 11) {
        m_cameraType = ReadShort(stream);
        m_flashDelay = ReadShort(stream);
    } else {
        m_cameraType = 99;
        m_flashDelay = 10;
    }
    if (version >= 12) {
        ReadWindow(stream, m_windowStates[7]);
        ReadWindow(stream, m_windowStates[8]);
    }
    if (version >= 13)
        for (float& gain : m_cameraGains)
            gain = std::bit_cast<float>(ReadLong(stream));
    if (version >= 14) {
        m_iconSize = ReadShort(stream);
        m_iconOrdering = ReadShort(stream);
        CopyTextField(m_iconFileName, ReadText(stream, kFileNameBytes));
        ReadSpecParts(stream, m_iconFolder);
        ReadByte(stream);
    }
    if (version >= 15)
        ReadWindow(stream, m_windowStates[9]);
    if (version >= 16)
        m_bodyTable[0] = ReadShort(stream);
    if (version >= 17)
        for (int i = 1; i < kBodyCount; ++i)
            m_bodyTable[i] = ReadShort(stream);
    if (version >= 18) {
        const int dropped = static_cast<std::uint16_t>(ReadShort(stream));
        for (int i = 0; i < dropped && stream->GetPosition() < stream->GetLength(); ++i) {
            ReadShort(stream);
            for (int j = 0; j < 4; ++j)
                ReadLong(stream);
            ReadShort(stream);
            ReadText(stream, kShortTextBytes);
        }
    }
    if (version >= 19) {
        m_gridLines = ReadShort(stream);
        ReadColor(stream, m_gridColor);
        const std::int32_t bus = ReadLong(stream);
        const std::int32_t unit = ReadLong(stream);
        m_selectedDevice = CDeviceID(bus, unit, 0);
    }
    if (version >= 20) {
        m_processWorkflow = ReadShort(stream);
        m_sortByApproval = ReadByte(stream) != 0;
    }
    if (version >= 21)
        m_autoFrame = ReadByte(stream) != 0;
    if (version >= 22)
        m_colorTemperature = ReadShort(stream);
    if (version >= 23)
        ReadWindow(stream, m_windowStates[9]);
    if (version >= 24) {
        ReadWindow(stream, m_windowStates[10]);
        ReadWindow(stream, m_windowStates[11]);
    }
    if (version >= 25) {
        ReadShort(stream);
        ReadLong(stream);
    }
    if (version >= 26) {
        CopyTextField(m_byline, ReadText(stream, kFileNameBytes));
        CopyTextField(m_copyright, ReadText(stream, kFileNameBytes));
    }
    if (version >= 27)
        m_liveVideoAperture = ReadShort(stream);
    if (version >= 28)
        ReadColor(stream, m_cropMaskColor);
    if (version >= 29)
        ReadLong(stream);
    if (version >= 30)
        m_useMonitorFeedback = ReadByte(stream) != 0;
    if (version >= 31)
        for (int i = 12; i <= 21; ++i)
            ReadWindow(stream, m_windowStates[static_cast<std::size_t>(i)]);
    if (version >= 32)
        m_measureUnit = ReadShort(stream);
    if (version >= 33) {
        m_hwIconSize = ReadShort(stream);
        m_hwIconOrdering = ReadShort(stream);
        m_spareWord = ReadShort(stream);
        m_hwSortByApproval = ReadByte(stream) != 0;
    }
    if (version >= 34)
        m_controlCamera = ReadByte(stream) != 0;
    if (version >= 35) {
        m_spareFlag = 0;
        ReadByte(stream);
        for (CFileSpec& profile : m_defaultOutProfiles) {
            profile.SetName(ReadText(stream, kFileNameBytes));
            profile.SetVRefNum(ReadShort(stream));
            profile.SetParID(ReadLong(stream));
        }
    }
    if (version >= 37)
        m_hwIncludeTransferred = ReadByte(stream) != 0;
    return true;
}

bool CPreferences::ReadPrefsStream(CStream* stream) {
    stream->Seek(0);
    const std::uint8_t first = ReadByte(stream);
    if (first < kLittleEndianEraVersion)
        stream->SetBigEndian(false);
    stream->Seek(0);
    return ReadFromStream(stream);
}
