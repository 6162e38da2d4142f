// A camera on the test's clock for the shot buffer, transfer and poll tests: its slot 24
// hands out small stand-in blocks (nothing writes into shot buffers here) and records every
// size asked for, failing on demand; every turn of a wait moves the clock on, so that the
// camera's waits run without sleeping; slot 26 records what it is told.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "camera/commands/CameraHW.h"
#include "core/FileSpec.h"
#include "core/Mutex.h"
#include "devices/Device.h"
#include "settings/CameraPreferences.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedCameraBack.h"

class CFixtureCamera : public CClockedTestCamera {
public:
    explicit CFixtureCamera(CManualClock& clock, ICameraHostContext* context = nullptr)
        : CClockedTestCamera(clock, context) {}
    ~CFixtureCamera() override {
        // The base frees its buffers with its own Free, which fits the blocks handed out here.
    }
    void OnIdle() override {
        ++idleTurns;
        m_clock.Advance(idleStep);
    }
    bool IsExitWaiting() override { return exitWaiting; }

    std::uint8_t* Allocate(std::size_t bytes) override {
        requested.push_back(bytes);
        if (bytes >= failAtOrAbove)
            return nullptr;
        // Full size: the capture frame fills its shot buffers when it is built over them.
        auto* block = new std::uint8_t[bytes];
        live[block] = bytes;
        return block;
    }
    void Free(std::uint8_t* block) override {
        if (block == nullptr)
            return;
        live.erase(block);
        delete[] block;
    }
    void RegisterMemoryBlock(void* address, std::size_t bytes) override { announced.emplace_back(address, bytes); }
    // The program and logic images of an older back, as the test sets them (empty: none).
    bool LoadFirmwareImages(std::uint8_t*& code, std::uint32_t& codeLength, std::uint8_t*& logic,
                            std::uint32_t& logicLength, int) override {
        code = olderCode.empty() ? nullptr : olderCode.data();
        codeLength = static_cast<std::uint32_t>(olderCode.size());
        logic = olderLogic.empty() ? nullptr : olderLogic.data();
        logicLength = static_cast<std::uint32_t>(olderLogic.size());
        return code != nullptr && logic != nullptr;
    }

    // Bytes of the blocks handed out and not given back.
    std::vector<std::size_t> LiveSizes() const {
        std::vector<std::size_t> sizes;
        for (const auto& [block, bytes] : live)
            sizes.push_back(bytes);
        return sizes;
    }

    using CCamera::InstallCaptureFrame;
    using CCamera::ReplaceCommandLayer;
    using CCamera::SetCaptureFetcher;
    using CCamera::SetBusyByte;
    using CCamera::SetLiveVideoFlags;
    using CCamera::SetStoredFrameSize;

    std::vector<std::size_t> requested;
    std::vector<std::uint8_t> olderCode, olderLogic;
    std::map<std::uint8_t*, std::size_t> live;
    std::vector<std::pair<void*, std::size_t>> announced;
    std::size_t failAtOrAbove = static_cast<std::size_t>(-1);
    std::uint32_t idleStep = 10;
    int idleTurns = 0;
    bool exitWaiting = false;
};

class CameraFixture : public ::testing::Test {
protected:
    void SetUp() override { m_bus->Attach(CDeviceID(0, 1), m_back); m_transport->SetDeviceID(CDeviceID(0, 1)); }
    void TearDown() override {
        m_camera.reset();
        SetCameraPreferences(nullptr);
    }

    CFixtureCamera& MakeCamera(ICameraHostContext* context = nullptr) {
        m_camera = std::make_unique<CFixtureCamera>(m_clock, context);
        m_camera->GetHW()->SetClock(&m_clock);
        m_camera->GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        return *m_camera;
    }
    // A camera connected to the simulated back of a family.
    CFixtureCamera& ConnectedCamera(int family) {
        m_back->LoadFamily(family);
        CFixtureCamera& camera = MakeCamera();
        camera.Connect(m_transport.get(), false);
        return camera;
    }
    // Camera preferences with the full-raw, offline and calibration-mode choices.
    void UsePreferences(bool fullRaw, bool offline = false, std::uint8_t calibrationMode = 0) {
        m_preferences = std::make_unique<CCameraPreferences>();
        m_preferences->fFullRaw = fullRaw ? 1 : 0;
        m_preferences->fOfflineMode = offline ? 1 : 0;
        m_preferences->fCalibrationMode = calibrationMode;
        SetCameraPreferences(m_preferences.get());
    }

    CManualClock m_clock{1000};
    std::shared_ptr<CSimulatedCameraBack> m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
    std::shared_ptr<CSimulatedBus> m_bus = std::make_shared<CSimulatedBus>();
    std::unique_ptr<CRecordingTransport> m_transport = std::make_unique<CRecordingTransport>(m_bus);
    std::unique_ptr<CCameraPreferences> m_preferences;
    std::unique_ptr<CFixtureCamera> m_camera;
};
