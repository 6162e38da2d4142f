// A camera back for the live video window tests: the real CCamera on the simulated back of
// a family, on the camera's manual clock, whose live-video page answers frames of 400 x 300
// displayed pixels (a 4010 x 3010 sensor read at factor 10) delivered in one chunk.
#pragma once

#include <memory>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/capture/tests/CameraFixture.h"
#include "camera/commands/CameraHW.h"
#include "raw/develop/CaptureFrame.h"

class CLiveRigCamera : public CFixtureCamera {
public:
    using CFixtureCamera::CFixtureCamera;
    using CCamera::InstallCaptureFrame;
};

class LiveVideoRig : public CameraFixture {
protected:
    static constexpr int kSensorWidth = 4010;
    static constexpr int kSensorHeight = 3010;
    static constexpr int kFactor = 10;

    // orientation: the back's orientation code (2: 0 degrees, 3: 90, 4: 180, 1: 270).
    CLiveRigCamera& LiveCamera(int family = 3, int orientation = 2) {
        m_back->LoadFamily(family);
        std::vector<std::uint8_t> page(28, 0);
        page[0] = 0x26;
        page[1] = 26;
        m_back->SetPage(0x26, page);
        m_back->SetPageField(0x26, 18, 400 * 300 * 2, 4);
        m_transport->SetMaxTransferSize(1048576);
        m_rig = std::make_unique<CLiveRigCamera>(m_clock);
        m_rig->GetHW()->SetClock(&m_clock);
        m_rig->GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        m_rig->Connect(m_transport.get(), false);
        m_rig->GetHW()->BackInfo().orientation = static_cast<std::uint16_t>(orientation);
        m_rig->GetHW()->BackInfo().orientationStep = static_cast<std::uint8_t>(orientation);
        m_rig->InstallCaptureFrame(std::make_unique<CCaptureFrame>(kSensorWidth, kSensorHeight));
        UsePreferences(true);
        m_rig->AllocateImageBuffer();
        // The whole sensor at the factor, and a 256 x 256 detail window.
        m_rig->SetLiveVideoMode(false, kFactor, 0, 0, 1, 1);
        m_rig->SetLiveVideoMode(true, 1, 0, 0, 256, 256);
        // A frame is always ready.
        m_back->SetStatusTimeline({{0, 1, 2, 0x20}});
        return *m_rig;
    }
    void TearDown() override {
        m_rig.reset();
        CameraFixture::TearDown();
    }
    std::unique_ptr<CLiveRigCamera> m_rig;
};
