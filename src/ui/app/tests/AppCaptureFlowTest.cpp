// The application's camera capture flow as the windows reach it through their link: a shot
// goes to the capture flow, whose refusal shows its catalogue message; the exit finds no
// task waiting without a task list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/ImageDataPC.h"
#include "settings/MessageFactory.h"
#include "settings/Preferences.h"
#include "ui/app/AppCaptureFlow.h"

namespace {

class CRecordingCatalogue : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        return std::to_string(section) + ":" + std::to_string(number);
    }
    int ShowError(const std::string& text) override {
        shown.push_back(text);
        return 0;
    }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
    std::vector<std::string> shown;
};

class AppCaptureFlowTest : public testing::Test {
protected:
    void SetUp() override { SetMessageFactory(&m_catalogue); }
    void TearDown() override { SetMessageFactory(nullptr); }
    CRecordingCatalogue m_catalogue;
    CImageDataPC m_data;
    CPreferences m_preferences;
};

TEST_F(AppCaptureFlowTest, ShotThroughTheLinkReachesTheCaptureFlow) {
    CAppCaptureFlow flow(&m_data, nullptr, nullptr);
    flow.SetFlowPreferences(&m_preferences);
    ICaptureFlowLink& link = flow;
    // No camera type chosen: refused with message 9 of the capture errors (group 2).
    m_preferences.SetCameraType(99);
    EXPECT_EQ(link.CaptureShot(false), -17);
    EXPECT_EQ(m_catalogue.shown, std::vector<std::string>{"2:9"});
    EXPECT_FALSE(link.HasCurrentFile());
    EXPECT_EQ(link.GetSourceKind(), 2);

    // Without a task list nothing waits; a refusal is remembered.
    EXPECT_FALSE(link.HasPendingOrRunningTasks());
    link.RefuseTasks();
    EXPECT_TRUE(flow.IsTaskListRefused());
}

} // namespace
