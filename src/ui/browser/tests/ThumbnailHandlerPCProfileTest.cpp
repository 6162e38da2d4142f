// The desktop list's input profile for a card shot: the number handed in is not used; the
// camera's colour manager is asked for the profile of the back's colour device text (the one
// the camera registers) under the camera's colour device name, over a simulated type-7 back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/K40ImageDirectory.h"
#include "color/ColorManager.h"
#include "core/Mutex.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedCameraBack.h"
#include "testing/TempPrefsFolder.h"
#include "ui/browser/ThumbnailHandlerPC.h"

namespace {

class CProfileAskingColorManager : public CColorManager {
public:
    void SelectCameraDevice(const std::string&, const std::string&, bool) override {}
    void GetDeviceProfileFor(CFileSpec& result, const std::string& profileName, const char* deviceId) override {
        asked.emplace_back(profileName, deviceId ? deviceId : "(none)");
        result = CFileSpec(profileName + " for " + (deviceId ? deviceId : ""));
    }
    std::vector<std::pair<std::string, std::string>> asked;
};

class ThumbnailHandlerPCProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetStreamFactory(new CStreamFactoryPC);
        m_bus->Attach(CDeviceID(0, 1), m_back);
        m_transport = std::make_unique<CRecordingTransport>(m_bus);
        m_transport->SetDeviceID(CDeviceID(0, 1));
    }
    void TearDown() override { SetStreamFactory(nullptr); }
    // A type-7 back of the serial, model number 21 and CCD type 4.
    std::unique_ptr<CClockedTestCamera> ConnectedCamera(std::uint32_t serial) {
        m_back->LoadFamily(7);
        m_back->SetPageField(0x20, 8, serial, 4);
        m_back->SetPageField(0x24, 15, 21, 1);
        m_back->SetPageField(0x24, 20, 4, 1);
        auto camera = std::make_unique<CClockedTestCamera>(m_clock);
        camera->GetHW()->SetClock(&m_clock);
        camera->GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        camera->SetColorManager(&m_colors);
        EXPECT_EQ(camera->Connect(m_transport.get(), true), 0);
        return camera;
    }

    CTempPrefsFolder m_prefs{"listprofile"};
    CManualClock m_clock{1000};
    std::shared_ptr<CSimulatedCameraBack> m_back = std::make_shared<CSimulatedCameraBack>(&m_clock);
    std::shared_ptr<CSimulatedBus> m_bus = std::make_shared<CSimulatedBus>();
    std::unique_ptr<CRecordingTransport> m_transport;
    CProfileAskingColorManager m_colors;
};

} // namespace

TEST_F(ThumbnailHandlerPCProfileTest, TheCamerasCurrentModeNamesTheProfileWhateverTheNumber) {
    std::unique_ptr<CClockedTestCamera> camera = ConnectedCamera(1234);
    EXPECT_EQ(camera->GetColorDeviceText(), "CbTorvenmark Q3D 00001234");
    CThumbnailHandlerPC list(nullptr);
    list.SetCamera(camera.get());
    for (std::int32_t number : {0, 1234, 98765}) {
        CFileSpec spec("Calvex Default");
        m_colors.asked.clear();
        list.MakeInputProfileSpec(&spec, number);
        ASSERT_EQ(m_colors.asked.size(), 1u) << number;
        EXPECT_EQ(m_colors.asked[0], std::make_pair(std::string("Torvenmark RGB"),
                                                    std::string("CbTorvenmark Q3D 00001234")));
        EXPECT_EQ(spec.GetName(), "Torvenmark RGB for CbTorvenmark Q3D 00001234") << number;
    }
}

TEST_F(ThumbnailHandlerPCProfileTest, WithoutACameraOrABackSerialTheSpecStays) {
    CThumbnailHandlerPC none(nullptr);
    CFileSpec spec("Calvex Default");
    none.MakeInputProfileSpec(&spec, 1234);
    EXPECT_EQ(spec.GetName(), "Calvex Default");

    std::unique_ptr<CClockedTestCamera> camera = ConnectedCamera(0);
    EXPECT_EQ(camera->GetColorDeviceText(), "");
    CThumbnailHandlerPC list(nullptr);
    list.SetCamera(camera.get());
    m_colors.asked.clear();
    list.MakeInputProfileSpec(&spec, 1234);
    EXPECT_EQ(spec.GetName(), "Calvex Default");
    EXPECT_TRUE(m_colors.asked.empty());
}

TEST_F(ThumbnailHandlerPCProfileTest, CardCaptureIsActiveOnlyForTheCardWindowsListOfACardWithItsCamera) {
    std::unique_ptr<CClockedTestCamera> camera = ConnectedCamera(1234);
    CK40_ImageDirectory card(nullptr, CFileSpec());
    struct Case {
        bool cardWindow, withCard, withCamera, active;
    };
    const Case cases[] = {
        {true, true, true, true},
        {false, true, true, false},
        {true, false, true, false},
        {true, true, false, false},
    };
    for (const Case& c : cases) {
        CThumbnailHandlerPC list(nullptr);
        list.SetCardList(c.cardWindow);
        list.SetCardDirectory(c.withCard ? &card : nullptr);
        list.SetCamera(c.withCamera ? camera.get() : nullptr);
        EXPECT_EQ(list.IsCardCaptureActive(), c.active) << c.cardWindow << c.withCard << c.withCamera;
        list.SetCardDirectory(nullptr);
    }
}
