// A camera for the shot transfer tests: the transfer's view of the camera over a command
// layer connected to a simulated back, with a card directory and disk table the test sets.
// Every turn of a wait moves the test clock on, so waits run without sleeping.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/commands/CameraHW.h"
#include "camera/commands/CameraHWOwner.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/K40ImageDirectory.h"
#include "camera/storage/K40TransferCamera.h"
#include "core/FileSpec.h"
#include "core/Mutex.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "settings/Progress.h"
#include "tasks/SupportInfo.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedCameraBack.h"

class CRigOwner : public ICameraHWOwner {
public:
    void SetCameraBusy(bool busy) override { marks.push_back(busy); }
    CFileSpec GetCameraFolder() override { return folder; }
    std::vector<bool> marks;
    CFileSpec folder;
};

class CTransferCameraRig : public IK40TransferCamera {
public:
    explicit CTransferCameraRig(int family) {
        back->LoadFamily(family);
        bus->Attach(CDeviceID(0, 1), back);
        transport = std::make_unique<CRecordingTransport>(bus);
        transport->SetDeviceID(CDeviceID(0, 1));
        hw.SetClock(&clock);
        hw.SetCommandLock(std::make_unique<CMutexPC>());
        hw.SetInterface(transport.get());
        hw.Connect(0, 0);
    }

    // A card directory of card files (types 5 and 7): (name, FAT index).
    void SetCardFiles(const std::vector<std::pair<std::string, std::uint32_t>>& files) {
        directory = std::make_unique<CK40_ImageDirectory>(nullptr);
        CK40_CardFile* cards = directory->CreateCardFiles(static_cast<std::uint32_t>(files.size()));
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::copy_n(files[i].first.begin(), std::min<std::size_t>(files[i].first.size(), 28), cards[i].name.begin());
            cards[i].fatIndex = files[i].second;
        }
        directory->SetEntryCount(static_cast<std::uint32_t>(files.size()));
    }
    // An empty directory of the back's own card (type 3).
    void SetCardDirectory() { directory = std::make_unique<CK40_ImageDirectory>(nullptr); }

    // (buffer id, offset, length) of each READ(10), in order.
    std::vector<std::array<std::uint32_t, 3>> Reads() const {
        std::vector<std::array<std::uint32_t, 3>> reads;
        for (const SSimCommand& command : back->CommandsWithOpcode(0x28)) {
            const auto& c = command.cdb;
            const std::uint32_t offset =
                (std::uint32_t{c[1] & 0x1Fu} << 24) | (std::uint32_t{c[3]} << 16) | (std::uint32_t{c[4]} << 8) | c[5];
            const std::uint32_t length = (std::uint32_t{c[6]} << 16) | (std::uint32_t{c[7]} << 8) | c[8];
            reads.push_back({c[2], offset, length});
        }
        return reads;
    }

    // ---- IK40TransferCamera ----
    std::uint32_t GetTickCount() override { return clock.Now(); }
    void OnIdle() override { clock.Advance(5); }
    std::uint32_t GetStateWord() override { return stateWord; }
    void SetCameraBusy(bool busy) override { busyMarks.push_back(busy); }
    int GetSensorType() override { return sensorType; }
    bool SetSensorType(int type, int parameter) override {
        (void)parameter;
        sensorType = type;
        sensorTypes.push_back(type);
        return true;
    }
    std::uint32_t GetSensorPixelCount() override { return pixelCount; }
    std::string GetSoftwareName() override { return "Vantrel test"; }
    bool WaitCalibrationTask(std::uint32_t serial) override { return heldSerial == serial; }
    int SyncCalibrationFiles(std::uint32_t serial, CProgress*) override {
        fetched.push_back(serial);
        return fetchResult;
    }
    int LoadBackCalibration(std::uint32_t serial, CProgress*) override {
        loaded.push_back(serial);
        return 0;
    }
    CRawShotCorrection* LoadCalibrationFile(std::uint32_t serial) override {
        return calibrationFileSerial == serial ? calibrationFile : nullptr;
    }
    CTaskManager* GetTaskManager() override { return taskManager; }
    bool HasCommandLayer() override { return true; }
    int GetBackType() override { return hw.GetBackType(); }
    bool IsBackConnected() override { return hw.IsConnected() != nullptr; }
    std::uint32_t GetBackSerial() override { return hw.GetSerialNumber(); }
    std::uint32_t GetFirmwareVersion() override { return hw.GetFirmwareVersion(); }
    std::uint32_t GetMaxTransferSize() override { return maxTransfer != 0 ? maxTransfer : hw.GetMaxTransferSize(); }
    int ReadDataBuffer(std::uint32_t offset, std::uint8_t id, void* data, std::uint32_t length, bool async) override {
        return hw.ReadDataBuffer(offset, id, data, length, async);
    }
    int ReadAppendBuffer(std::uint32_t position) override { return hw.ReadAppendBuffer(position); }
    int WriteDataSelection(std::uint32_t fileId, std::uint32_t backId) override {
        return hw.WriteDataSelection(fileId, backId);
    }
    bool IsCommandPending() override { return commandPending || hw.PollStatus(); }
    bool IsReadyForTransfer() override { return ready; }
    bool LookupDiskTable(std::uint32_t key, std::uint32_t& size, const void*& pointer) override {
        return hw.LookupDiskTable(key, size, pointer);
    }
    bool HasCardDirectory() override { return directory != nullptr && hw.GetBackType() == 3; }
    CK40_ImageDirectory* GetImageDirectory() override { return directory.get(); }
    SK40MemoryGeometry GetMemoryGeometry() override { return geometry; }
    void AddSupportInfo(const CSupportInfo& support) override { supports.push_back(support); }
    bool RecheckDetectedColumns(std::uint32_t serial, CSupportInfo&) override {
        rechecked.push_back(serial);
        return columnsCheckable;
    }
    bool ReadCustomCastGains(std::uint32_t backId, CalibrationRecord&) override {
        castGainBacks.push_back(backId);
        return false;
    }
    void SetLensDiffusionLevels(const std::uint8_t* lensData, CalibrationRecord& record) override {
        lensDiffusionCalls.push_back(lensData != nullptr);
        lensDiffusionFlags.push_back(record.correctionFlags);
    }

    CManualClock clock{1000};
    std::shared_ptr<CSimulatedCameraBack> back = std::make_shared<CSimulatedCameraBack>(&clock);
    std::shared_ptr<CSimulatedBus> bus = std::make_shared<CSimulatedBus>();
    std::unique_ptr<CRecordingTransport> transport;
    CRigOwner owner;
    CCameraHW hw{&owner};
    std::unique_ptr<CK40_ImageDirectory> directory;
    SK40MemoryGeometry geometry;
    std::uint32_t stateWord = 0;
    std::vector<bool> busyMarks;
    int sensorType = 4;
    std::vector<int> sensorTypes;
    std::uint32_t pixelCount = 50000000;
    std::uint32_t heldSerial = 0xFFFFFFFF;
    std::uint32_t calibrationFileSerial = 0xFFFFFFFF;
    CRawShotCorrection* calibrationFile = nullptr;
    CTaskManager* taskManager = nullptr;
    int fetchResult = 0;
    std::vector<std::uint32_t> fetched;
    std::vector<std::uint32_t> loaded;
    std::uint32_t maxTransfer = 0;
    bool commandPending = false;
    bool ready = true;
    // The camera's support history and the backs whose detected columns were checked again.
    std::vector<CSupportInfo> supports;
    std::vector<std::uint32_t> rechecked;
    bool columnsCheckable = true;
    // A card file's own calibration: the backs whose custom cast gains were asked for, and
    // per lens diffusion set-up whether lens bytes were given.
    std::vector<std::uint32_t> castGainBacks;
    std::vector<bool> lensDiffusionCalls;
    // The record's correction flags when its lens diffusion levels were set.
    std::vector<std::uint32_t> lensDiffusionFlags;
};

// A progress that answers a cancel from its n-th question on (0: never).
class CRigCancel : public CProgress {
public:
    explicit CRigCancel(int from = 0) : m_from(from) {}
    bool IsCancelled() override { return m_from != 0 && ++m_asked >= m_from; }

private:
    int m_from;
    int m_asked = 0;
};

// A test with the file stream factory and its own scratch folder "<prefix><process id>" in the
// temporary folder, removed afterwards; Spec names a file in it.
class TransferFolderTest : public ::testing::Test {
protected:
    explicit TransferFolderTest(const char* prefix) : m_prefix(prefix) {}
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC());
        m_folder = std::filesystem::temp_directory_path() / (m_prefix + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        SetStreamFactory(nullptr);
        std::filesystem::remove_all(m_folder);
    }
    CFileSpec Spec(const std::string& name) const {
        CFileSpec spec(name);
        spec.SetPath(m_folder.string());
        return spec;
    }
    std::string m_prefix;
    std::filesystem::path m_folder;
};
