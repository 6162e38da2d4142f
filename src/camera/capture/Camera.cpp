// CCamera: construction and destruction with the support history file, the shared raw
// colour parameters and raw shot correction, connecting a back, the capture state and the
// capture pre-check, and the virtual operations of the base.
#include "camera/capture/Camera.h"

#include <cstdio>
#include <mutex>
#include <new>

#include "camera/capture/CameraHostContext.h"
#include "camera/capture/CaptureFetcher.h"
#include "camera/commands/BackParameterRecord.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/K40TransferCamera.h"
#include "camera/storage/RawShotCorrection.h"
#include "color/ColorManager.h"
#include "core/AppState.h"
#include "core/StreamFactory.h"
#include "devices/AsyncReadQueue.h"
#include "devices/BackModelName.h"
#include "devices/HWInterface.h"
#include "imagefiles/CameraBodyCodeLookup.h"
#include "imagefiles/K40Date.h"
#include "pipeline/LiveVideoProcessor.h"
#include "pipeline/RawColorParams.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotCalibration.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "settings/MessageFactory.h"
#include "tasks/StreamableXml.h"
#include "tasks/TaskManager.h"

namespace {

// The shared state of the cameras of the process. Every camera holds one use of it from
// its construction to its destruction: a second camera neither clears the raw shot
// correction the first one uses nor destroys the raw colour parameters while another
// camera is alive; the last camera to go destroys both.
std::mutex gSharedLock;
int gCameraCount = 0;
std::unique_ptr<CRawShotCorrection> gCurrentRawShotCorrection;

void AcquireSharedState() {
    std::lock_guard<std::mutex> guard(gSharedLock);
    if (gCameraCount++ == 0)
        gCurrentRawShotCorrection.reset();
    GetRawColorParams();
}

void ReleaseSharedState() {
    std::lock_guard<std::mutex> guard(gSharedLock);
    if (gCameraCount > 0 && --gCameraCount == 0) {
        gCurrentRawShotCorrection.reset();
        ReleaseRawColorParams();
    }
}

// The camera body table as the storage layer's body-code lookup.
std::int32_t LookupCameraBodyCode(const char* modelText) {
    return ParseCameraBodyName(modelText);
}

// The catalogue message, or empty without a message factory.
std::string CatalogueText(std::int16_t section, int number) {
    CMessageFactory* factory = GetMessageFactory();
    return factory != nullptr ? factory->GetMessage(section, number) : std::string();
}

std::string Format(const char* format, long value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The multi-shot code's calibration record of a camera: the record of the raw shot correction
// of the back whose calibration the camera loaded; none before any was loaded.
const CalibrationRecord* LoadedBackCalibrationRecord(CCamera* camera) {
    const std::int64_t serial = camera->GetLoadedSerial();
    if (serial < 0)
        return nullptr;
    const CRawShotCorrection* correction = camera->LoadCalibrationFile(static_cast<std::uint32_t>(serial));
    return correction != nullptr ? correction->GetCalibrationRecord() : nullptr;
}

} // namespace

CCamera::CCamera(ICameraHostContext* hostContext) : m_hostContext(hostContext) {
    m_blackReference.owner = this;
    AcquireSharedState();
    // The readers of shot files name bodies through the camera's body table from now on.
    SetCameraBodyCodeLookup(&LookupCameraBodyCode);
    // The multi-shot placement asks the camera for its back's calibration record.
    SetBackCalibrationSource(&LoadedBackCalibrationRecord);
    m_hw.reset(new (std::nothrow) CCameraHW(this));
    try {
        m_rawReadout = std::make_unique<CLiveVideoProcessor>(
            hostContext != nullptr ? hostContext->GetOutputPicture() : LiveVideoOutputPicture());
    } catch (const std::bad_alloc&) {
        m_rawReadout.reset();
    }
    // A new command layer is not connected, so live video is normally not possible yet and
    // the live-video window records stay as they are.
    if (IsLiveVideoPossible())
        SetupLiveVideoWindows();
    const std::string path = SupportFilePath();
    if (!path.empty()) {
        CFileSpec file(path);
        file.SetType(kXmlFileType);
        file.SetCreator(kCreatorCode);
        // A missing or damaged file leaves the history empty.
        if (!LoadStreamableFromXml(m_supportHistory, file))
            m_supportHistory.Clear();
    }
}

CCamera::~CCamera() {
    const std::string path = SupportFilePath();
    if (!path.empty()) {
        CFileSpec file(path);
        file.SetType(kXmlFileType);
        file.SetCreator(kCreatorCode);
        // A failure to write is ignored.
        SaveStreamableToXml(m_supportHistory, file);
    }
    DetachFrameColumnData();
    // The fetcher's task reads through the command layer: it goes first.
    m_fetcher.reset();
    CCamera::FreeFirmwareImages();
    // The card reader's ring ends its transfer through the command layer: before it goes.
    if (m_cardReaderRing != nullptr)
        m_cardReaderRing->CancelAll();
    m_cardReaderRing.reset();
    m_hw.reset();
    m_captureFrame.reset();
    for (std::uint8_t*& buffer : m_shotBuffers)
        FreeBuffer(buffer);
    FreeBuffer(m_ringBlock);
    m_rawShotCorrection.reset();
    FreeBuffer(m_workBuffer);
    ReleaseSharedState();
    m_rawReadout.reset();
    FreeBuffer(m_imageBuffer);
    FreeBuffer(m_multiShotBuffer);
    FreeBuffer(m_blackReference.bandBuffer);
    FreeBuffer(m_blackReference.frameBuffer);
}

std::string CCamera::SupportFilePath() const {
    CFileSpec folder = GetPrefsFolderSpec();
    if (folder.GetFullPath().empty())
        return {};
    folder.AppendToName(kSupportFolder);
    if (CStreamFactory* factory = gStreamFactory)
        factory->CreateFolder(folder);
    folder.AppendToName(kSupportFile);
    return folder.GetFullPath();
}

void CCamera::FreeBuffer(std::uint8_t*& block) {
    // The base's own Free: derived cameras allocate compatibly (slots 24 and 25).
    CCamera::Free(block);
    block = nullptr;
}

CRawShotCorrection* CCamera::GetCurrentRawShotCorrection() {
    std::lock_guard<std::mutex> guard(gSharedLock);
    return gCurrentRawShotCorrection.get();
}

void CCamera::SetCurrentRawShotCorrection(std::unique_ptr<CRawShotCorrection> correction) {
    std::lock_guard<std::mutex> guard(gSharedLock);
    gCurrentRawShotCorrection = std::move(correction);
}

// ---- virtual operations of the base ----

bool CCamera::LoadFirmwareImages(std::uint8_t*& code, std::uint32_t& codeLength, std::uint8_t*& logic,
                                 std::uint32_t& logicLength, int flags) {
    (void)code, (void)logic, (void)flags;
    codeLength = logicLength = 0;
    return false;
}

std::uint8_t* CCamera::GetFirmwareImage(int part) {
    if (part < 0 || part >= kFirmwareImageCount)
        return nullptr;
    return m_firmwareImages[static_cast<std::size_t>(part)];
}

void CCamera::FreeFirmwareImages() {
    for (std::uint8_t*& image : m_firmwareImages)
        FreeBuffer(image);
}

void CCamera::GetDateTime(std::int16_t& year, std::int16_t& month, std::int16_t& day, std::int16_t& hour,
                          std::int16_t& minute, std::int16_t& second) {
    year = 2000;
    month = 11;
    day = 27;
    hour = 12;
    minute = 13;
    second = 14;
}

std::uint8_t* CCamera::Allocate(std::size_t bytes) {
    return new (std::nothrow) std::uint8_t[bytes];
}

void CCamera::Free(std::uint8_t* block) {
    delete[] block;
}

// ---- connecting and the capture state ----

int CCamera::Connect(CHWInterface* hwInterface, bool full) {
    if (m_hw == nullptr)
        return kCamNotConnected;
    m_hw->SetInterface(hwInterface);
    const int mode = !full ? 0 : m_shootingTarget == 1 ? 2 : 1;
    const int result = m_hw->Connect(mode, 6000);
    // A back of a family that is not served is named by its type, also when the command
    // layer identified it but refused to open it, so that the device manager can tell it.
    if (m_hw->IsInterfaceConnected() && m_hw->IsUnsupportedBack())
        return m_hw->GetBackType();
    if (result != kCamOK)
        return result;
    m_backUpdateFlags = 0;

    if (m_connectHook != nullptr)
        full = false;
    m_busy = 1;
    if (full) {
        const CCameraHW::SDeviceIdentity& identity = m_hw->DeviceIdentity();
        if (m_hw->GetBackType() != kBackLater || !identity.invalidSerial)
            m_hw->AskCalibrationMode();
        m_hw->RefreshCardDirectory(this);
    }
    int answer = 0;
    if (m_connectHook != nullptr)
        answer = m_connectHook->OnConnected(*this);
    else
        answer = RegisterColorDevice(false);
    m_busy = 0;
    return answer;
}

int CCamera::GetCaptureState(bool refresh) {
    if (refresh && m_hw != nullptr)
        m_hw->IdentifyBack(true);
    if (m_hw == nullptr || m_hw->IsUnsupportedBack())
        return kCaptureNoBack;
    switch (m_hw->GetBackType()) {
    case kBackLeica:
    case kBackLater:
        return kCaptureReady;
    case kBackCalvex: {
        if (m_hw->IsConnected() == nullptr)
            return kCaptureNoBack;
        if (m_hw->GetBackInfo() == nullptr)
            return kCaptureBusy;
        if (!refresh)
            return kCaptureReady;
        std::uint32_t flags = 0;
        std::uint32_t reserved = 0;
        bool pictureReady = false;
        if (m_hw->GetStatusFlags(flags, reserved, pictureReady) != kCamOK)
            return kCaptureBusy;
        return (flags & 2) != 0 ? kCaptureReady : kCaptureBusy;
    }
    default:
        return m_hw->IsConnected() != nullptr && m_hw->GetBackInfo() != nullptr ? kCaptureReady : kCaptureNoBack;
    }
}

bool CCamera::IdentifyFromInquiry(const std::uint8_t* inquiry, CHWInterface* hwInterface, std::string& idText,
                                  std::string& modelName) {
    if (inquiry == nullptr)
        return false;
    const std::uint8_t vendor = CCameraHW::LookupVendor(inquiry);
    const std::uint8_t product = CCameraHW::LookupProduct(inquiry);
    const bool isBack = ((vendor == 0 || vendor == 5) && (product == 3 || product == 7)) || (vendor == 3 && product == 5);
    if (!isBack)
        return false;
    idText.clear();
    modelName.clear();
    if (m_hw == nullptr)
        return false;
    CHWInterface* previous = m_hw->GetInterface();
    const bool switched = hwInterface != previous;
    if (switched)
        Connect(hwInterface, false);
    GetBackIdentity(idText, modelName);
    const bool answer = (m_hw->IsInterfaceConnected() && m_hw->IsUnsupportedBack()) ||
                        (m_hw->IsConnected() != nullptr && m_hw->GetDeviceSerial() != 0);
    if (switched)
        Connect(previous, false);
    return answer;
}

bool CCamera::IsVirtual() const {
    if (m_hw == nullptr)
        return false;
    CHWInterface* hwInterface = m_hw->GetInterface();
    return hwInterface == nullptr || hwInterface->IsVirtual();
}

bool CCamera::IsCameraBusyLocked() {
    return (m_stateFlags & kCameraNoBusyBit) != 0;
}

bool CCamera::RefreshBackIdentity(int shotKind) {
    if (m_hw == nullptr || m_hw->IsConnected() == nullptr || m_hw->GetBackInfo() == nullptr)
        return false;
    m_colorVariant = m_hw->GetSensorVariant();
    const bool third = !m_hw->IsLegacyFirmware6022();
    const bool fitted = SetSensorType(m_hw->GetCCDType(), m_colorVariant, third);
    if (fitted)
        CanCapture(shotKind, false);
    return fitted;
}

bool CCamera::CanCapture(int shotKind, bool flag) {
    if (m_bodyCode == kBodyUnknown || m_bodyCode == 124 || m_bodyCode == 125)
        return shotKind == 0 && m_captureMode == 1;
    if ((m_captureMode == 1 || m_captureMode == 8) && shotKind == 0 && HasCardCaptures())
        return true;
    if (m_hw == nullptr || m_captureMode == 8) {
        const CCameraPreferences* preferences = GetCameraPreferences();
        return preferences != nullptr && preferences->fOfflineMode != 0;
    }

    const int ccd = m_hw->GetCCDType();
    std::uint64_t width = 3120;
    if (ccd == 3 || ccd == 4 || ccd == 6)
        width = 4090;
    else if (ccd == 7)
        width = 3884;
    else if (ccd == 8)
        width = 6542;
    else if (ccd == 9)
        width = 7262;
    const std::uint64_t height =
        static_cast<std::uint64_t>(CCameraHW::GetCCDPictureHeight(ccd, false, m_hw->IsShortSensor()));
    if (width * height > GetSensorPixelCount())
        return false;
    if (m_captureMode != 0 && m_captureMode != 1 && m_captureMode != 11)
        return false;
    if (!m_hw->CanCapture(flag, shotKind) || shotKind > 3)
        return false;

    const int type = m_hw->GetBackType();
    if (shotKind == 1 || shotKind == 2) {
        if (type == kBackLeica)
            return false;
        if (shotKind == 2 && ccd == 9 && !IsDebugKeySet("nvspa01"))
            return false;
        CBackParameterRecord record;
        if (type == kBackCalvex || type == kBackLater) {
            if (!m_hw->SupportsMultiShot() || m_hw->CountStoredShots(false) > 0 || !record.ReadEEPROMData(*m_hw, false))
                return false;
            const bool fullDiffer = record.fullEntries[0].a != record.fullEntries[1].a ||
                                    record.fullEntries[0].b != record.fullEntries[1].b;
            const bool reducedDiffer =
                record.entries[0].a != record.entries[1].a || record.entries[0].b != record.entries[1].b;
            if (shotKind == 1 ? !fullDiffer : !reducedDiffer)
                return false;
        } else if (!record.ReadEEPROMData(*m_hw, false) || record.fullEntries[0].a == 0) {
            return false;
        }
    }
    if (type == kBackLater && m_hw->StoresCalibrationInBack())
        return (m_stateFlags & 0x10) != 0;
    return true;
}

// ---- identity texts ----

int CCamera::GetBackIdText(std::string& text) {
    text.clear();
    if (m_hw == nullptr)
        return 0;
    const long serial = static_cast<long>(m_hw->GetDeviceSerial());
    switch (m_hw->GetBackType()) {
    case kBackCalvex:
        text = Format("KZ%08ld", serial);
        break;
    case kBackLeica:
        text = Format("LeicaDMR%08ld", serial);
        break;
    case kBackLater:
        text = FormatBackId(static_cast<std::int32_t>(serial), m_hw->GetModelCode());
        break;
    default:
        break;
    }
    return static_cast<int>(text.size());
}

void CCamera::GetBackIdentity(std::string& idText, std::string& modelName) {
    idText.clear();
    modelName.clear();
    if (m_hw == nullptr)
        return;
    const int type = m_hw->GetBackType();
    if (m_hw->IsUnsupportedBack()) {
        modelName = CatalogueText(0, 8);
        return;
    }
    switch (type) {
    case kBackLeica:
        GetBackIdText(idText);
        modelName = "LeicaDMR";
        return;
    case kBackCalvex:
        GetBackIdText(idText);
        modelName = m_hw->IsShortSensor() ? ::GetBackModelName(14, 0) : "Calvex";
        return;
    case kBackLater:
        GetBackIdText(idText);
        modelName = ::GetBackModelName(m_hw->GetModelCode(), 0);
        return;
    default:
        break;
    }
    if (const CCameraHW::SBackInfo* info = m_hw->GetBackInfo()) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%ld_%ld", static_cast<long>(info->serialNumber),
                      static_cast<long>(m_hw->GetCCDSerialNumber()));
        idText = buffer;
        modelName = ::GetBackModelName(m_hw->GetCCDType() == 3 ? 6 : 4, 0);
    } else if (m_hw->IsConnected() != nullptr) {
        modelName = CatalogueText(0, 7);
    }
}

bool CCamera::GetBackVersionTexts(std::string& revision, std::string& serial, std::string& third) {
    if (m_hw == nullptr)
        return false;
    const bool read = m_hw->IsConnected() != nullptr;
    const CCameraHW::SDeviceIdentity& identity = m_hw->DeviceIdentity();
    const long revisionValue = read ? static_cast<long>(identity.firmwareVersion) : 0;
    const long serialValue = read ? static_cast<long>(identity.serialNumber) : 0;
    const long thirdValue = read ? static_cast<long>(identity.controllerType) : 0;
    switch (m_hw->GetBackType()) {
    case kBackLeica:
        revision = "Rxxxx";
        serial = Format("KZ%08ld", serialValue);
        break;
    case kBackCalvex: {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "R%ld V%ld", revisionValue,
                      read ? static_cast<long>(identity.versionWords[0]) : 0L);
        revision = buffer;
        serial = Format("KZ%08ld", serialValue);
        break;
    }
    default:
        revision = Format("%ld", revisionValue);
        serial = Format("%ld", serialValue);
        break;
    }
    third = Format("%ld", thirdValue);
    return true;
}

bool CCamera::GetBackInfoTexts(std::string& idText, std::string& versionText, std::string& typeText,
                               std::string& revisionText, int& sensorType) {
    if (m_hw == nullptr)
        return false;
    const int type = m_hw->GetBackType();
    const long serial = static_cast<long>(m_hw->GetSerialNumber());
    const CCameraHW::SBackInfo* info = m_hw->GetBackInfo();
    const long revision = info != nullptr ? static_cast<long>(info->firmwareValue) : 0;
    const bool read = m_hw->IsConnected() != nullptr;
    const CCameraHW::SDeviceIdentity& identity = m_hw->DeviceIdentity();
    const auto word = [&](std::size_t i) { return read ? static_cast<unsigned>(identity.versionWords[i]) : 0u; };
    switch (type) {
    case kBackCalvex: {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%X %X", word(1), word(2));
        versionText = buffer;
        idText = Format("KZ%08ld", serial);
        break;
    }
    case kBackLeica:
        versionText = "xxxX";
        idText = Format("KZ%08ld", serial);
        break;
    case kBackLater:
        versionText = Format("%ld", static_cast<long>(word(2)));
        idText = FormatBackId(static_cast<std::int32_t>(serial), m_hw->GetModelCode());
        break;
    default:
        versionText = Format("%ld", revision);
        idText = Format("%ld", serial);
        break;
    }
    typeText = Format("%ld", static_cast<long>(type));
    revisionText = Format("%ld", static_cast<long>(m_hw->GetCCDSerialNumber()));
    sensorType = m_hw->GetCCDType();
    return true;
}

// ---- colour device ----

std::string CCamera::GetModeText(int flag, const std::string& modelName, const std::string& serialText) {
    if (modelName.empty() || serialText.empty())
        return {};
    if (serialText == CatalogueText(7, 12) || modelName.rfind("In Boot Mode", 0) == 0)
        return {};
    return std::string(flag != 0 ? "Cb" : "Cc") + modelName + " " + serialText;
}

std::uint32_t CCamera::ColorDeviceSerial() const {
    const int type = m_hw->GetBackType();
    if (type == kBackLeica || type == kBackLater)
        return m_hw->GetDeviceSerial();
    const CCameraHW::SBackInfo* info = m_hw->GetBackInfo();
    return info != nullptr ? static_cast<std::uint32_t>(info->serialNumber) : 0;
}

std::string CCamera::GetColorDeviceText() {
    if (m_hw == nullptr)
        return {};
    std::string idText;
    std::string modelName;
    GetBackIdentity(idText, modelName);
    const std::uint32_t serial = ColorDeviceSerial();
    if (serial == 0)
        return {};
    char serialText[16];
    std::snprintf(serialText, sizeof serialText, "%.8i", static_cast<int>(serial));
    return GetModeText(1, modelName, serialText);
}

int CCamera::RegisterColorDevice(bool force) {
    if (m_hw == nullptr || ColorDeviceSerial() == 0)
        return 0;
    SelectColorDevice(GetColorDeviceText(), force);
    return 0;
}

int CCamera::SelectColorDevice(const std::string& deviceText, bool force) {
    if (m_colorManager != nullptr)
        m_colorManager->SelectCameraDevice(deviceText, GetColorDeviceName(0), force || m_forceColorDevice != 0);
    return 0;
}

std::string CCamera::GetColorDeviceName(int sensorType) {
    if (sensorType == 0)
        sensorType = m_hw != nullptr ? m_hw->GetCCDType() : 0;
    switch (sensorType) {
    case 4:
    case 6:
    case 8:
    case 9:
        return "Torvenmark RGB";
    case 7:
        return "Leica DMR";
    case 1:
    case 2:
    case 3:
    case 5:
        return "Gantrel default";
    default:
        return {};
    }
}

// ---- shot buffers and card captures ----

void CCamera::WaitForPendingTask() {
    if (m_pendingTask == -1)
        return;
    if (m_taskManager != nullptr)
        m_taskManager->WaitForTask(static_cast<std::uint32_t>(m_pendingTask));
    m_pendingTask = -1;
}

// ---- the device manager's and the command layer's views ----

CHWInterface* CCamera::GetCommandInterface() {
    return m_hw != nullptr ? m_hw->GetInterface() : nullptr;
}

std::string CCamera::GetBackModelName(int modelCode) {
    return ::GetBackModelName(modelCode, 0);
}

void CCamera::OnInterfaceAttached() {
    StartHostShooting();
}

void CCamera::OnInterfaceReleased() {
    StopHostShooting();
}

ICameraTransferHW* CCamera::GetCommandLayer() {
    return m_hw.get();
}

std::string CCamera::GetBackNameText() {
    std::string text;
    GetBackIdText(text);
    return text;
}

void CCamera::GetDateTime(CK40_Date& date) {
    std::int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    GetDateTime(year, month, day, hour, minute, second);
    date.Set(static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day),
             static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second));
}
