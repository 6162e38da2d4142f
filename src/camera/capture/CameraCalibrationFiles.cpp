// The calibration files of a camera back on the host: opening them with the right byte order
// and checks, loading them into the camera, keeping them in step with the back, the custom
// calibration, the calibration kept in a type-7 back with its update file, and the
// preparation of a newly connected back's calibrations.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calibration/records/BackCalibrationFiles.h"
#include "calibration/records/CastGainFold.h"
#include "camera/capture/Camera.h"
#include "camera/capture/CameraTransferLink.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/RawShotCorrection.h"
#include "core/AppState.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactory.h"
#include "core/WaitCursor.h"
#include "platform/XdgFolders.h"
#include "raw/corrections/ColumnCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/ShotCalibration.h"
#include "scanner/ModePage.h"
#include "settings/CameraPreferences.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"
#include "tasks/TaskManager.h"

namespace {

constexpr const char* kDevicesFolder = "Devices";
constexpr std::uint32_t kFlagSerialKnown = 0x2;
constexpr std::uint32_t kFlagBlackValid = 0x8;
constexpr std::uint32_t kFlagPrepared = 0x10;
constexpr std::size_t kStatusCalibrationByte = 502;
constexpr std::uint8_t kStatusPageCode = 0x21;
constexpr std::uint32_t kStoredCalibrationMargin = 140000;
constexpr const char* kUpdateQuestion = "Do you want to update back calibration info?";
constexpr const char* kUpdatingText = "Updating Calibration Data";
constexpr const char* kRebootingText = "Rebooting back";
constexpr const char* kUpdatedText = "Calibration data has been updated.";
constexpr const char* kUpdateFailedText = "The calibration data of the back could not be updated.";

constexpr std::int16_t kCameraProgressSection = 1;

std::string CatalogueMessage(std::int16_t section, int number, const char* fallback) {
    CMessageFactory* factory = GetMessageFactory();
    std::string text = factory != nullptr ? factory->GetMessage(section, number) : std::string();
    return text.empty() ? std::string(fallback) : text;
}

int CalibrationModeOfPreferences() {
    const CCameraPreferences* preferences = GetCameraPreferences();
    return preferences != nullptr ? preferences->fCalibrationMode : 0;
}

std::uint32_t FileTypeOfKind(int kind) {
    const std::string code = backfiles::BackFileTypeCode(kind);
    std::uint32_t type = 0;
    for (char c : code)
        type = (type << 8) | static_cast<std::uint8_t>(c);
    return type;
}

// Reads the connected back's sensor values again (its back information) and, when the back's
// sensor type is no longer the camera's, rebuilds the capture frame for the new sensor. Only
// the families whose back information holds sensor values are read: for the others a read
// would drop the information the connection took.
void RefreshSensorValues(CCamera& camera) {
    CCameraHW* hw = camera.GetHW();
    const int backType = hw->GetBackType();
    if (backType != kBackCalvex && backType != kBackLater)
        return;
    if (hw->ReadBackInfo() != kCamOK)
        return;
    if (hw->GetCCDType() != camera.GetSensorType())
        camera.RefreshBackIdentity(0);
}

bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// The file specification of a back file: its folder, its name, creator and type codes.
CFileSpec FileSpecOfPath(const std::string& path, int kind) {
    const std::filesystem::path file(path);
    CFileSpec spec;
    spec.SetPath(file.parent_path().string());
    spec.SetName(file.filename().string());
    spec.SetCreator(CCamera::kCreatorCode);
    spec.SetType(FileTypeOfKind(kind));
    return spec;
}

// Reads up to `count` bytes from the stream's start into `bytes`; the bytes the stream held.
std::size_t ReadHead(CStream* stream, std::uint8_t* bytes, std::size_t count) {
    const int length = stream->GetLength();
    const std::size_t have = length > 0 ? std::min<std::size_t>(count, static_cast<std::size_t>(length)) : 0;
    stream->Seek(0);
    if (have > 0)
        stream->Read(bytes, static_cast<int>(have));
    stream->Seek(0);
    return have;
}

void ShowProgressText(CProgress* progress, const char* text) {
    if (progress != nullptr)
        progress->SetText(text);
}

} // namespace

// ---- the back folder and its files ----

void CCamera::SetBackFolder(std::uint32_t serial) {
    CFileSpec folder = GetPrefsFolderSpec();
    if (!folder.GetFullPath().empty()) {
        folder.AppendToName(kDevicesFolder);
        folder.AppendToName(backfiles::BackFolderName(serial));
    }
    m_backFolder = folder;
}

std::string CCamera::BackFilePath(int kind, std::uint32_t serial) const {
    // Always the serial's own folder: a back folder left set for another serial (a shot
    // file's calibration) never receives this back's files.
    CFileSpec folder = GetPrefsFolderSpec();
    if (m_hw == nullptr || folder.GetFullPath().empty())
        return {};
    folder.AppendToName(kDevicesFolder);
    folder.AppendToName(backfiles::BackFolderName(serial));
    const bool type7 = m_hw->GetBackType() == kBackLater;
    std::string identity;
    if (type7) {
        std::string model;
        const_cast<CCamera*>(this)->GetBackIdentity(identity, model);
        // The identity names a file: nothing that leaves the back folder.
        if (identity.empty() || identity.find_first_of("/\\:") != std::string::npos || identity == "." ||
            identity == "..")
            return {};
    }
    const std::string name =
        backfiles::BackFileName(kind, type7, serial, m_hw->GetCCDSerialNumber(), identity);
    if (name.empty())
        return {};
    folder.AppendToName(name);
    return folder.GetFullPath();
}

CStream* CCamera::OpenBackFile(int kind, bool& created, bool check, std::int64_t serialIn) {
    created = false;
    if (m_hw == nullptr || gStreamFactory == nullptr)
        return nullptr;
    const std::uint32_t serial = serialIn < 0 ? m_hw->GetSerialNumber() : static_cast<std::uint32_t>(serialIn);
    const std::string path = BackFilePath(kind, serial);
    CStream* stream = IsRegularFile(path) ? gStreamFactory->OpenStream(FileSpecOfPath(path, kind)) : nullptr;
    if (stream == nullptr)
        return OfferStationFile(kind, created);
    const auto fileLength = static_cast<std::uint64_t>(std::max(stream->GetLength(), 0));
    bool usable = true;
    if (check && (kind == backfiles::kPixelMap || kind == backfiles::kStationCalibration)) {
        std::uint8_t header[backfiles::kStationHeaderSize] = {};
        const std::size_t have = ReadHead(stream, header, sizeof header);
        usable = backfiles::IsUsableStationFile(header, have, fileLength);
    } else if (check && kind == backfiles::kStationBlack) {
        std::uint8_t bytes[backfiles::kStationBlackHeaderSize] = {};
        const std::size_t have = ReadHead(stream, bytes, sizeof bytes);
        backfiles::SStationBlackHeader header;
        usable = m_captureFrame != nullptr && backfiles::ReadStationBlackHeader(bytes, have, header) &&
                 backfiles::IsUsableStationBlack(header, fileLength, static_cast<std::uint32_t>(m_captureFrame->GetWidth()),
                                                 static_cast<std::uint32_t>(m_captureFrame->GetHeight()), serial,
                                                 m_hw->GetCCDSerialNumber(), CalibrationModeOfPreferences());
    }
    if (!usable) {
        ReleaseStream(stream);
        return OfferStationFile(kind, created);
    }
    if (m_hw->GetBackType() == kBackLater &&
        (kind == backfiles::kCalibration || kind == backfiles::kState || kind == backfiles::kCustom))
        stream->SetBigEndian(false);
    return stream;
}

CStream* CCamera::OfferStationFile(int kind, bool& created) {
    CStream* offered = nullptr;
    bool taken = false;
    if (kind == backfiles::kPixelMap)
        taken = QueryOption5(offered);
    else if (kind == backfiles::kStationCalibration)
        taken = QueryOption4(offered);
    if (!taken || offered == nullptr)
        return nullptr;
    created = true;
    return offered;
}

CStream* CCamera::CreateBackFile(int kind, std::uint32_t serial) {
    if (m_hw == nullptr || gStreamFactory == nullptr)
        return nullptr;
    const std::string path = BackFilePath(kind, serial);
    if (path.empty())
        return nullptr;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::filesystem::remove(path, error);
    CStream* stream = gStreamFactory->OpenStream(FileSpecOfPath(path, kind));
    if (stream == nullptr)
        return nullptr;
    stream->SetLength(0);
    stream->Seek(0);
    if (m_hw->GetBackType() == kBackLater &&
        (kind == backfiles::kCalibration || kind == backfiles::kState || kind == backfiles::kCustom))
        stream->SetBigEndian(false);
    return stream;
}

// ---- the calibration of a serial ----

CRawShotCorrection* CCamera::LoadCalibrationFile(std::uint32_t serial) {
    const bool loadedSerial = m_loadedSerial >= 0 && static_cast<std::uint32_t>(m_loadedSerial) == serial;
    const bool digitSix = serial == 0 && m_loadedSerial >= 0 && (m_loadedSerial / 10000000) % 10 >= 6;
    if ((loadedSerial || digitSix) && m_rawShotCorrection != nullptr)
        return m_rawShotCorrection.get();
    SetBackFolder(serial);
    bool created = false;
    CStream* stream = OpenBackFile(backfiles::kCalibration, created, false, serial);
    if (stream == nullptr)
        return nullptr;
    stream->SetBigEndian(false);
    auto correction = std::make_unique<CRawShotCorrection>();
    correction->Init(nullptr, false);
    const bool valid = correction->LoadCalibration(stream, false);
    ReleaseStream(stream);
    if (!valid)
        return nullptr;
    m_fileCalibration = std::move(correction);
    return m_fileCalibration.get();
}

int CCamera::LoadBackCalibration(std::uint32_t serial, CProgress* progress) {
    if (m_hw == nullptr || m_captureFrame == nullptr)
        return -1;
    if (m_loadedSerial < 0 || static_cast<std::uint32_t>(m_loadedSerial) != serial || m_backFolder.GetFullPath().empty())
        SetBackFolder(serial);
    const int type = m_hw->GetBackType();
    bool created = false;
    const int calibrationKind =
        serial != 0 && serial == m_customSerial ? backfiles::kCustom : backfiles::kCalibration;
    CStream* calibration = OpenBackFile(calibrationKind, created, true, serial);
    CStream* black = type == kBackCalvex ? OpenBackFile(backfiles::kBlack, created, true, serial) : nullptr;
    CStream* state = OpenBackFile(backfiles::kState, created, true, serial);
    if (type == kBackLater) {
        m_rawShotCorrection.reset();
        if (calibration != nullptr) {
            auto correction = std::make_unique<CRawShotCorrection>();
            correction->Init(nullptr, false);
            if (correction->LoadCalibration(calibration, false))
                m_rawShotCorrection = std::move(correction);
        }
        m_stateFlags |= kFlagBlackValid;
        m_storedCalibrationSerial = 0;
    } else {
        // The frame takes only files above the size rule; smaller ones count as missing.
        LoadShotCalibration(calibration, *m_captureFrame, black, calibrationKind, progress);
    }
    if (state != nullptr)
        LoadColumnCorrection(state, *m_captureFrame);
    // The camera's raw correction (its own, else the process-wide one of the loaded
    // calibration, as for the black band) takes the frame's column data; a later back's
    // correction, read from its record above, holds the record's pixel sections (bad columns,
    // blemishes) itself.
    if (type != kBackLater) {
        CRawShotCorrection* pixels =
            m_rawShotCorrection != nullptr ? m_rawShotCorrection.get() : GetCurrentRawShotCorrection();
        if (pixels != nullptr)
            pixels->SetColumnCorrection(&m_captureFrame->GetColumnCorrection());
    }
    ProcessBlackShot(nullptr, serial, state, false);
    for (CStream* stream : {calibration, black, state})
        if (stream != nullptr)
            ReleaseStream(stream);
    m_calibrationStateChanged = false;
    m_loadedSerial = serial;
    if ((m_stateFlags & kFlagPrepared) != 0 && serial != m_hw->GetSerialNumber())
        m_stateFlags &= ~kFlagPrepared;
    return 0;
}

void CCamera::DetachFrameColumnData() {
    if (m_captureFrame == nullptr)
        return;
    const CColumnCorrection* columns = &m_captureFrame->GetColumnCorrection();
    for (CRawShotCorrection* correction : {m_rawShotCorrection.get(), GetCurrentRawShotCorrection()})
        if (correction != nullptr && correction->GetColumnCorrection() == columns)
            correction->SetColumnCorrection(nullptr);
}

bool CCamera::PrepareCalibrations(std::int32_t serial, CProgress* progress) {
    if (serial < 0) {
        if (m_hw == nullptr)
            return false;
        serial = static_cast<std::int32_t>(m_hw->GetSerialNumber());
    }
    return LoadBackCalibration(static_cast<std::uint32_t>(serial), progress) == 0;
}

int CCamera::SyncCalibrationFiles(std::uint32_t serial, CProgress* progress) {
    if (m_hw == nullptr || m_hw->IsConnected() == nullptr)
        return -1;
    const int type = m_hw->GetBackType();
    // Type 3 runs to half-way: the frame's loading takes the rest.
    const double end = type == kBackCalvex ? 0.5 : 1.0;
    bool told = false;
    int result = 0;
    CCameraTransferLink link(*this);
    K40Transfer transfer(&link);
    const int calibrationKind =
        serial != 0 && serial == m_customSerial ? backfiles::kCustom : backfiles::kCalibration;
    std::vector<int> kinds{calibrationKind};
    if (type == kBackCalvex)
        kinds.push_back(backfiles::kBlack);
    for (const int kind : kinds) {
        bool created = false;
        CStream* stream = OpenBackFile(kind, created, false, serial);
        const int bufferKind = kind == backfiles::kBlack ? 4 : 3;
        if (stream != nullptr && transfer.IsCalibrationStreamCurrent(stream, static_cast<std::int32_t>(serial), bufferKind)) {
            ReleaseStream(stream);
            continue;
        }
        if (!told && progress != nullptr) {
            progress->SetText(CatalogueMessage(kCameraProgressSection, 9, "Reading calibration data").c_str());
            told = true;
        }
        if (stream != nullptr)
            ReleaseStream(stream);
        stream = CreateBackFile(kind, serial);
        if (stream == nullptr) {
            result = -1;
            continue;
        }
        if (type == kBackLater) {
            std::uint64_t pixels = 0;
            if (m_captureFrame != nullptr)
                pixels = std::uint64_t{static_cast<std::uint32_t>(m_captureFrame->GetWidth())} *
                         static_cast<std::uint32_t>(m_captureFrame->GetHeight());
            const std::uint64_t room = std::min<std::uint64_t>(4 * pixels + kStoredCalibrationBytes, 0x7FFFFFFF);
            std::vector<std::uint8_t> buffer(room);
            std::uint32_t size = static_cast<std::uint32_t>(room);
            if (m_hw->ReadStoredCalibration(buffer.data(), size, 0, progress) != 0 || size == 0 ||
                size >= room - std::min<std::uint64_t>(room, kStoredCalibrationMargin)) {
                result = -1;
            } else {
                stream->Write(buffer.data(), static_cast<int>(size));
                stream->Flush();
                if (stream->GetLength() != static_cast<int>(size))
                    result = -1;
            }
        } else if (transfer.ReadCalibrationData(nullptr, progress, stream, bufferKind, static_cast<std::int32_t>(serial)) !=
                   kK40CalibrationOK) {
            result = -1;
        }
        stream->Flush();
        const bool empty = stream->GetLength() == 0;
        ReleaseStream(stream);
        // A file that could not be filled is no calibration: none is left behind.
        if (result != 0 || empty) {
            std::error_code error;
            std::filesystem::remove(BackFilePath(kind, serial), error);
            result = -1;
        }
    }
    if (progress != nullptr)
        progress->SetFraction(end);
    return result;
}

int CCamera::SaveCalibrationState(std::uint32_t serial, bool force) {
    if (serial < 1 || m_captureFrame == nullptr)
        return -1;
    if (!m_calibrationStateChanged && !force)
        return 0;
    CStream* stream = CreateBackFile(backfiles::kState, serial);
    if (stream == nullptr)
        return -1;
    const bool saved = SaveColumnCorrection(stream, *m_captureFrame);
    stream->Flush();
    ReleaseStream(stream);
    m_calibrationStateChanged = false;
    return saved ? 0 : -1;
}

bool CCamera::RecheckDetectedColumns(std::uint32_t serial, CSupportInfo& support) {
    if (m_captureFrame == nullptr)
        return true;
    bool detected = false, possible = true;
    if (m_captureFrame->GetColumnCorrection().HasDetectedColumns()) {
        possible = m_blackReference.HasFrame();
        if (possible) {
            DetectCaptureColumnDefects(m_blackReference.header, *m_captureFrame,
                                       reinterpret_cast<const std::uint16_t*>(m_blackReference.frameBuffer), &support);
            detected = true;
        }
    }
    SaveCalibrationState(serial, detected);
    return possible;
}

bool CCamera::ApplyCustomCalibration(std::uint32_t serial) {
    if (m_hw == nullptr || serial == 0 || serial != m_customSerial)
        return false;
    bool created = false;
    CStream* stream = OpenBackFile(backfiles::kCustom, created, false, serial);
    if (stream == nullptr)
        return false;
    // The custom record stands in for the loaded one until it is removed.
    auto correction = std::make_unique<CRawShotCorrection>();
    correction->Init(nullptr, false);
    const bool valid = correction->LoadCalibration(stream, false);
    ReleaseStream(stream);
    if (!valid)
        return false;
    m_rawShotCorrection = std::move(correction);
    return true;
}

bool CCamera::ReadCustomCastGains(std::uint32_t backId, CalibrationRecord& record) {
    if (m_hw == nullptr || m_loadedSerial < 0 || static_cast<std::uint32_t>(m_loadedSerial) != backId)
        return false;
    bool created = false;
    CStream* stream = OpenBackFile(backfiles::kCustom, created, false, backId);
    if (stream == nullptr)
        return false;
    stream->Seek(0);
    const bool read = ReadCastGainBlock(&record, stream);
    ReleaseStream(stream);
    return read;
}

bool CCamera::WaitCalibrationTask(std::uint32_t serial) {
    if (m_loadedSerial < 0) {
        WaitForPendingTask();
        return m_loadedSerial >= 0 && static_cast<std::uint32_t>(m_loadedSerial) == serial;
    }
    if (static_cast<std::uint32_t>(m_loadedSerial) == serial) {
        WaitForPendingTask();
        return true;
    }
    if (m_pendingTask != -1 && m_taskManager != nullptr)
        m_taskManager->CancelTask(static_cast<std::uint32_t>(m_pendingTask), true);
    m_pendingTask = -1;
    m_stateFlags &= ~kFlagPrepared;
    return false;
}

// ---- the update file and the calibration kept in a type-7 back ----

std::string CCamera::ProgramDataPath(const char* name) {
    const std::string data = GetXdgDataHome();
    if (data.empty() || name == nullptr || *name == '\0')
        return {};
    const std::string folder = data + "/Vantrel/Firmware";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder + "/" + name;
}

std::string CCamera::FindUpdateFile() {
    const std::string path = ProgramDataPath(backfiles::kUpdateFileName);
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0)
        return {};
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return {};
    return path;
}

bool CCamera::WriteUpdateIntoBack(const std::uint8_t* data, std::uint32_t length, CProgress* progress,
                                  const char* rebootText) {
    if (m_hw->WriteStoredCalibration(data, length, nullptr) != 0)
        return false;
    if (progress != nullptr)
        progress->SetFraction(0.7);
    ShowProgressText(progress, rebootText != nullptr ? rebootText : kRebootingText);
    if (m_hw->RebootAndReconnect(true) < 0)
        return false;
    const std::uint32_t started = GetTickCount();
    for (;;) {
        const std::uint32_t elapsed = GetTickCount() - started;
        if (elapsed >= kCalibrationRebootWait)
            break;
        if (progress != nullptr)
            progress->SetFraction(0.7 + 0.3 * elapsed / kCalibrationRebootWait);
        OnIdle();
    }
    if (progress != nullptr)
        progress->SetFraction(1.0);
    return m_hw->RebootAndReconnect(false) == 0;
}

bool CCamera::LoadStoredCalibration(std::uint8_t* buffer, std::uint32_t bufferBytes, CProgress* progress,
                                    CStream* updateFile) {
    if (m_hw == nullptr || m_hw->GetBackType() != kBackLater)
        return false;
    const std::uint8_t previousBusy = m_busy;
    m_busy = 1;
    m_rawShotCorrection.reset();
    std::vector<std::uint8_t> own;
    if (buffer == nullptr || bufferBytes == 0) {
        own.assign(kStoredCalibrationBytes, 0);
        buffer = own.data();
        bufferBytes = kStoredCalibrationBytes;
    }
    std::uint32_t size = bufferBytes;
    int read = m_hw->ReadStoredCalibration(buffer, size, 0, nullptr);
    const std::uint32_t serial = m_hw->GetSerialNumber();
    bool updateFailed = false;
    if (read == 0 && size > backfiles::kUpdateHeaderSize && updateFile != nullptr) {
        std::uint8_t header[backfiles::kUpdateHeaderSize] = {};
        const std::size_t have = ReadHead(updateFile, header, sizeof header);
        const auto fileLength = static_cast<std::uint64_t>(std::max(updateFile->GetLength(), 0));
        if (backfiles::IsUsableUpdateFile(header, have, fileLength, serial) &&
            !backfiles::BackHoldsUpdate(header, buffer)) {
            CMessageFactory* factory = GetMessageFactory();
            if (factory != nullptr && factory->AskYesNo(kUpdateQuestion)) {
                std::unique_ptr<CProgress> ownProgress;
                if (progress == nullptr) {
                    ownProgress.reset(factory->CreateProgress());
                    if (ownProgress != nullptr)
                        ownProgress->Begin(1000, kUpdatingText);
                }
                CProgress* shown = progress != nullptr ? progress : ownProgress.get();
                const std::uint32_t length = backfiles::UpdateFileDataLength(header);
                std::vector<std::uint8_t> data(length);
                updateFile->Seek(0);
                updateFile->Read(data.data(), static_cast<int>(length));
                if (shown != nullptr)
                    shown->SetFraction(0.0);
                // Told only once the back holds the data and is back; otherwise the back's
                // previous calibration is read again below.
                if (WriteUpdateIntoBack(data.data(), length, shown)) {
                    factory->ShowError(kUpdatedText);
                    size = bufferBytes;
                    read = m_hw->ReadStoredCalibration(buffer, size, 0, nullptr);
                } else {
                    // The data read before the update stay the loaded calibration.
                    updateFailed = true;
                    factory->ShowError(kUpdateFailedText);
                }
            }
        }
    }
    bool loaded = false;
    if (read == 0 && size > 0) {
        CStreamDirectMemory stream(buffer, static_cast<int>(size));
        stream.SetBigEndian(false);
        auto correction = std::make_unique<CRawShotCorrection>();
        correction->Init(nullptr, false);
        if (correction->LoadCalibration(&stream, false)) {
            m_rawShotCorrection = std::move(correction);
            loaded = true;
        }
    }
    if (loaded) {
        ApplyCustomCalibration(serial);
        m_hw->SetShootingTarget(m_shootingTarget == 1 ? 1 : 0, false);
        m_storedCalibrationSerial = serial;
    }
    m_busy = previousBusy;
    return loaded && !updateFailed;
}

// ---- preparing a connected back ----

bool CCamera::PrepareCalibrations(CProgress* progress) {
    if ((m_stateFlags & kFlagPrepared) != 0)
        return true;
    if (m_hw == nullptr || m_captureFrame == nullptr || (m_captureMode != 0 && m_captureMode != 11))
        return false;
    const CWaitCursorScope waitCursor;
    if (NeedsFullRawBuffers()) {
        std::uint32_t serial = m_hw->GetSerialNumber();
        if (m_hw->GetBackType() == kBackCalvex && (m_stateFlags & kFlagSerialKnown) == 0) {
            if (serial != 0) {
                m_lastMemorySlot = -1;
                RefreshSensorValues(*this);
                UpdateBackSettings();
                SetCalibrationSyncResult(SyncCalibrationFiles(serial, progress));
            }
            m_stateFlags |= kFlagSerialKnown;
        }
        if (serial != 0) {
            RefreshSensorValues(*this);
            // The poll takes a picture event of this serial for one of the prepared back.
            m_lastBackSerial = static_cast<std::int32_t>(serial);
            std::uint32_t task = 0;
            if (m_taskManager != nullptr)
                task = m_taskManager->AddTask(new CTaskContextCalibrations(this, static_cast<std::int32_t>(serial)),
                                              "Prepare calibrations");
            if (task != 0)
                m_pendingTask = static_cast<std::int32_t>(task);
            else
                LoadBackCalibration(serial, progress);
            if (CalibrationModeOfPreferences() != 10)
                m_stateFlags |= kFlagBlackValid;
        }
        m_stateFlags |= kFlagPrepared;
        m_hw->State().captureState = 0;
        return true;
    }
    m_stateFlags |= kFlagBlackValid;
    if (!m_hw->StoresCalibrationInBack()) {
        m_rawShotCorrection.reset();
        m_storedCalibrationSerial = 0;
        m_stateFlags |= kFlagPrepared;
        return true;
    }
    const std::uint32_t serial = m_hw->GetSerialNumber();
    if (serial != 0)
        m_lastBackSerial = static_cast<std::int32_t>(serial);
    if (m_hw->GetBackType() != kBackLater || serial == 0) {
        m_stateFlags |= kFlagPrepared;
        return true;
    }
    // The calibration byte of the back's whole status record (the capture poll reads only its
    // head); a record too short to hold it counts as clear.
    CModePage status(kStatusPageCode, 0);
    const bool calibrationSet = m_hw->ReadModePage(status, kStatusPageCode) == 0 &&
                                status.Holds(kStatusCalibrationByte, 1) &&
                                status.GetData()[CModePage::kHeaderSize + kStatusCalibrationByte] != 0;
    const std::string updatePath = FindUpdateFile();
    CStream* update = nullptr;
    if (!updatePath.empty() && gStreamFactory != nullptr) {
        CFileSpec spec = FileSpecOfPath(updatePath, backfiles::kCalibration);
        spec.SetReadOnly(true);
        update = gStreamFactory->OpenStream(spec);
        if (update != nullptr)
            update->SetBigEndian(false);
    }
    if (calibrationSet) {
        LoadStoredCalibration(nullptr, 0, progress, update);
        m_stateFlags |= kFlagPrepared;
    } else if (update != nullptr) {
        const std::uint32_t now = GetTickCount();
        if (m_updateSeenSerial == serial && now - m_updateSeenTime >= kUpdateRetryDelay) {
            LoadStoredCalibration(nullptr, 0, progress, update);
        } else if (m_updateSeenSerial != serial) {
            m_updateSeenSerial = serial;
            m_updateSeenTime = now;
        }
    }
    if (update != nullptr)
        ReleaseStream(update);
    return (m_stateFlags & kFlagPrepared) != 0;
}
