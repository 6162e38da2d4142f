// The preview window's capture flow hands a shot to the application's camera capture flow,
// whose refusal shows its catalogue message; without one a shot is refused as unsupported.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/MessageFactory.h"
#include "settings/Preferences.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"

namespace camera_capture_link_test {

class CShownMessages : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        return std::to_string(section) + ":" + std::to_string(number);
    }
    int ShowError(const std::string& text) override {
        m_shown.push_back(text);
        return 0;
    }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
    std::vector<std::string> m_shown;
};

TEST(CameraCaptureLinkTest, AShotOfThePreviewFlowGoesToTheApplicationsCameraCaptureFlow) {
    CWindowRig rig;
    CShownMessages catalogue;
    CMessageFactory* previous = GetMessageFactory();
    SetMessageFactory(&catalogue);
    auto window = rig.MakeWindow();
    IPreviewCaptureFlow* flow = window->GetPreviewCaptureFlow();
    ASSERT_NE(flow, nullptr);
    // No camera road: refused, nothing shown.
    catalogue.m_shown.clear();
    const int unsupported = flow->CaptureShot(false);
    EXPECT_LT(unsupported, 0);
    EXPECT_TRUE(catalogue.m_shown.empty());

    CPreferences preferences;
    auto appFlow = std::make_unique<CAppCaptureFlow>(&rig.m_data, nullptr, nullptr);
    appFlow->SetFlowPreferences(&preferences);
    CAppCaptureFlow* installed = appFlow.get();
    rig.m_app.SetCameraCaptureFlow(std::move(appFlow));
    EXPECT_EQ(window->GetCaptureFlow(), static_cast<ICaptureFlowLink*>(installed));
    // No camera type chosen: the application's flow refuses with message 9 of its errors.
    preferences.SetCameraType(99);
    catalogue.m_shown.clear();
    EXPECT_EQ(flow->CaptureShot(false), -17);
    EXPECT_NE(-17, unsupported);
    EXPECT_EQ(catalogue.m_shown, std::vector<std::string>{"2:9"});

    rig.m_app.SetCameraCaptureFlow(nullptr);
    window.reset();
    SetMessageFactory(previous);
}

} // namespace camera_capture_link_test
