// The application's camera capture flow as the windows reach it through their link: a shot
// goes to the capture flow, whose refusal shows its catalogue message; the exit finds no
// task waiting without a task list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/capture/CameraPC.h"
#include "camera/capture/CaptureExportLinks.h"
#include "camera/capture/CaptureImageList.h"
#include "imagefiles/RawImageFile.h"
#include "pipeline/ImageDataPC.h"
#include "settings/MessageFactory.h"
#include "settings/Preferences.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/TaskServerReadCalibrations.h"
#include "tasks/tests/TaskTestSupport.h"
#include "testing/FolderThumbnailHandler.h"
#include "testing/ManualClock.h"
#include "ui/frame/AppCaptureFlow.h"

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
    bool AskYesNo(const std::string& text) override {
        asked.push_back(text);
        pollingWhileAsked.push_back(manager != nullptr && manager->IsPollingEnabled());
        return answer;
    }
    CProgress* CreateProgress() override { return nullptr; }
    std::vector<std::string> shown;
    std::vector<std::string> asked;
    std::vector<bool> pollingWhileAsked;
    CTaskManager* manager = nullptr;
    bool answer = false;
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

class CAskingAppFlow : public CAppCaptureFlow {
public:
    using CAppCaptureFlow::AskGroupQuestion;
    using CAppCaptureFlow::CAppCaptureFlow;
};

// The flow's questions are the catalogue's, found by the group's name (Confirm is section 4,
// SpecialCharacters 23 although it stands after FilmCurveMenu); an unknown group asks nothing.
TEST_F(AppCaptureFlowTest, AGroupQuestionIsTheCataloguesYesNoQuestion) {
    CAskingAppFlow flow(&m_data, nullptr, nullptr);
    for (const bool yes : {false, true}) {
        m_catalogue.answer = yes;
        m_catalogue.asked.clear();
        EXPECT_EQ(flow.AskGroupQuestion("Confirm", 17), yes);
        EXPECT_EQ(flow.AskGroupQuestion("SpecialCharacters", 2), yes);
        EXPECT_FALSE(flow.AskGroupQuestion("NoSuchGroup", 1));
        EXPECT_EQ(m_catalogue.asked, (std::vector<std::string>{"4:17", "23:2"}));
    }
}

// The exit's question goes to the flow's task manager: asked (4:16) with its polling held;
// no leaves the waiting task and polling as they were, yes cancels it.
TEST_F(AppCaptureFlowTest, TheExitsQuestionIsTheTaskManagersWithItsPollingHeld) {
    for (const bool yes : {false, true}) {
        CTaskManagerPC manager;
        auto* server = new CTaskServerReadCalibrations;
        ASSERT_NE(manager.AddServer(server), 0u);
        const std::uint32_t id = manager.AddTask(new CTaskContextCalibrations(nullptr, 7), "Read calibration");
        ASSERT_NE(id, 0u);
        CAppCaptureFlow flow(&m_data, nullptr, nullptr);
        flow.SetTaskManager(&manager);
        ICaptureFlowLink& link = flow;
        m_catalogue.manager = &manager;
        m_catalogue.answer = yes;
        m_catalogue.asked.clear();
        m_catalogue.pollingWhileAsked.clear();
        ASSERT_TRUE(link.HasPendingOrRunningTasks());
        EXPECT_EQ(link.ConfirmQuit(), yes);
        EXPECT_EQ(m_catalogue.asked, std::vector<std::string>{"4:16"}) << yes;
        EXPECT_EQ(m_catalogue.pollingWhileAsked, std::vector<bool>{false}) << yes;
        EXPECT_EQ(manager.IsPollingEnabled(), !yes);
        EXPECT_EQ(manager.FindTask(id)->fState, yes ? kTaskAborted : kTaskWaiting);
        m_catalogue.manager = nullptr;
        flow.SetTaskManager(nullptr);
    }
}

TEST_F(AppCaptureFlowTest, TheCaptureFolderListIsLinkedBothWaysAndLetGo) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("vantrel-app-flow-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto list = std::make_unique<CFolderThumbnailHandler>(folder);
    CManualClock clock(1000);
    CCameraPC camera(nullptr, nullptr, &clock);
    {
        CAppCaptureFlow flow(&m_data, &camera, nullptr);
        flow.SetFlowPreferences(&m_preferences);
        // Without a capture folder a shot is refused before a file is named (no space).
        m_preferences.SetCameraType(3);
        EXPECT_EQ(flow.CaptureShot(false), -9);
        EXPECT_TRUE(fs::is_empty(folder));

        flow.LinkCaptureFolderList(list.get());
        EXPECT_EQ(flow.GetThumbnailHandler(), list.get());
        EXPECT_EQ(list->GetFlow(), &flow);
        // A folder list with the camera would be a card list: its browser would import
        // instead of open, and its folder watch would ignore the scan files.
        EXPECT_EQ(list->GetCamera(), nullptr);
        EXPECT_FALSE(list->IsCardList());
        EXPECT_EQ(flow.GetCaptureFolder().GetPath(), folder.string() + "/");
        ICaptureImageList* answers = flow.GetImageList();
        ASSERT_NE(answers, nullptr);
        EXPECT_GT(answers->GetFreeSpaceKB(), 0) << "the free space of the list's folder's volume";

        // A list without a folder takes the flow's capture folder.
        CFolderThumbnailHandler second(folder / "other");
        second.SetFolder(CFileSpec());
        flow.LinkCaptureFolderList(&second);
        EXPECT_EQ(list->GetFlow(), nullptr) << "the list linked before is let go";
        EXPECT_EQ(second.GetFolder().GetPath(), folder.string() + "/");
        flow.UnlinkCaptureFolderList(list.get());
        EXPECT_EQ(flow.GetThumbnailHandler(), &second) << "only the linked list is let go";
        flow.LinkCaptureFolderList(list.get());
    }
    // The flow went: its list keeps no pointer to it.
    EXPECT_EQ(list->GetFlow(), nullptr);
    list.reset();
    fs::remove_all(folder);
}

// The flow's tasks end before any part of the flow goes: a job that runs until it is stopped
// still finds the flow whole then (its camera, its development side, the export camera's).
TEST_F(AppCaptureFlowTest, DestroyingTheFlowEndsItsTasksBeforeAnyPartOfItGoes) {
    CManualClock clock(1000);
    CCameraPC camera(nullptr, nullptr, &clock);
    auto flow = std::make_unique<CAppCaptureFlow>(&m_data, &camera, nullptr);
    CAppCaptureFlow* whole = flow.get();
    flow->CreateTaskServer();
    CTaskManager* manager = flow->GetTaskManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(camera.GetTaskManager(), manager);
    CLatch inJob;
    bool cameraSeen = false;
    bool developmentSeen = false;
    auto* server = new CTestServer(kTaskContextRawCorrection, [&](CTestServer& self) {
        inJob.Open();
        while (!self.IsCancelled())
            std::this_thread::yield();
        cameraSeen = whole->GetCamera() == &camera;
        developmentSeen = whole->GetCropDevelopment() != nullptr &&
                          whole->GetCropDevelopment() == whole->GetExportCamera()->GetDevelopment();
        self.SignalTaskDone(1);
    });
    ASSERT_NE(manager->AddServer(server), 0u);
    ASSERT_NE(manager->AddTask(new CTestContext(kTaskContextRawCorrection), "Correction"), 0u);
    manager->PollTasks();
    ASSERT_TRUE(inJob.Wait());

    flow.reset();
    EXPECT_TRUE(cameraSeen);
    EXPECT_TRUE(developmentSeen);
    EXPECT_EQ(camera.GetTaskManager(), nullptr) << "the camera keeps no pointer to the manager";
}

// The preview's zoom-in limit reads the open shot's raw size through the link: only while
// the capture folder's list holds the open file.
TEST_F(AppCaptureFlowTest, TheOpenShotsRawSizeComesFromTheCaptureFolderList) {
    CFolderThumbnailHandler list(std::filesystem::temp_directory_path());
    CAppCaptureFlow flow(&m_data, nullptr, nullptr);
    ICaptureFlowLink& link = flow;
    int width = -1, height = -1;
    EXPECT_FALSE(link.GetCurrentRawImageSize(width, height)) << "no list";
    flow.LinkCaptureFolderList(&list);
    const CFileSpec shot("Image 001.ruv", 0, 0);
    auto* raw = new CRawImageFile;
    raw->SetFileSpec(shot);
    raw->SetWidth(4134);
    raw->SetHeight(4128);
    list.AddImage(raw);
    EXPECT_FALSE(link.GetCurrentRawImageSize(width, height)) << "no open file";
    flow.SetCurrentFile(CFileSpec("Image 002.ruv", 0, 0));
    EXPECT_FALSE(link.GetCurrentRawImageSize(width, height)) << "a file the list does not hold";
    flow.SetCurrentFile(shot);
    ASSERT_TRUE(link.GetCurrentRawImageSize(width, height));
    EXPECT_EQ(width, 4134);
    EXPECT_EQ(height, 4128);
    flow.UnlinkCaptureFolderList(&list);
}

} // namespace
