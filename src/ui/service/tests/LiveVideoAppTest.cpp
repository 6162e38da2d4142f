// The live video windows inside the real application object: command 32799 through the
// application's toggle and idle round with the simulated back, the detail window opened by a
// click with its focus point and focus tone, and closing it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QMouseEvent>
#include <QProcess>

#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "camera/capture/ValueMenuHelpers.h"
#include "camera/commands/CameraHW.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToneGenerator.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/WaveOutput.h"
#include "ui/kit/CommandTarget.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ThemedButton.h"
#include "ui/service/FocusMeter.h"
#include "ui/service/LiveVideoDetailWindow.h"
#include "ui/service/LiveVideoView.h"
#include "ui/service/LiveVideoWindow.h"
#include "ui/service/ScanRuvoWindowFactory.h"
#include "ui/service/tests/LiveVideoRig.h"
#include "ui/service/tests/ServiceTestSupport.h"

namespace live_video_app_test {

// The manager's current device is a camera back known from its folder, the rig's camera.
class CLiveManager : public CDeviceManager {
public:
    explicit CLiveManager(IDeviceCamera* camera) : CDeviceManager(camera, nullptr) {}
    void EnumerateDeviceFolders(std::vector<std::string>& names) override { names = {"C KZ12345"}; }
    CHWInterface* CreateInterface(CDeviceID) override { return nullptr; }
    void CreateDeviceFolder(const CFileSpec&) override {}
};

class CLivePreviewWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return 1; }
    bool IsLiveVideoSupported() override { return true; }
    CDeviceManager* GetDeviceManager() override { return m_manager; }
    CDeviceManager* m_manager = nullptr;
};

class CLivePreviewView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    void RequestUpdate(int, int) override {}
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    CLivePreviewWindow m_window;
};

class CLiveApp : public CApp {
public:
    int GetPreferredCameraModel() override { return 3; }
};

// Keeps every block written to the sound output.
struct CKeptWaveOutput : IWaveOutput {
    explicit CKeptWaveOutput(std::vector<std::uint8_t>* samples, std::vector<std::string>* calls)
        : m_samples(samples), m_calls(calls) {}
    int Open(WindowHandle) override { return m_calls->push_back("open"), 0; }
    int Prepare(CWaveBlock&) override { return 0; }
    int Unprepare(CWaveBlock&) override { return 0; }
    int Write(CWaveBlock& block) override {
        m_calls->push_back("write");
        m_samples->insert(m_samples->end(), block.m_data, block.m_data + block.m_length);
        return 0;
    }
    int Reset() override { return m_calls->push_back("reset"), 0; }
    int Close() override { return m_calls->push_back("close"), 0; }
    std::vector<std::uint8_t>* m_samples;
    std::vector<std::string>* m_calls;
};

class LiveVideoAppTest : public LiveVideoRig {
protected:
    void SetUp() override {
        LiveVideoRig::SetUp();
        m_savedPreferences = GetAppPreferences();
        SetAppPreferences(&m_preferences);
        SetWaveOutputFactory([this] { return std::make_unique<CKeptWaveOutput>(&m_samples, &m_waveCalls); });
        CLiveVideoWindow::s_bBlackWhiteButton = CLiveVideoWindow::s_bBlackWhiteApplied = true;
        CLiveRigCamera& camera = LiveCamera();
        m_manager = std::make_unique<CLiveManager>(&camera);
        m_manager->AddFolderDevices();
        m_manager->Activate(0);
        m_view.m_window.m_manager = m_manager.get();
        m_app = std::make_unique<CLiveApp>();
        m_app->SetPreviewView(&m_view);
        m_app->SetToolWindowFactory(std::make_unique<CServiceToolWindowFactory>(nullptr, nullptr));
        m_app->CreateHistogramWindow(m_app->EnsureToolManager(), &m_view);
        m_app->CreateCameraWindows();
        m_app->CreateToneGenerator();
    }
    void TearDown() override {
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetWaveOutputFactory(nullptr);
        SetAppPreferences(m_savedPreferences);
        m_manager.reset();
        LiveVideoRig::TearDown();
    }
    CLiveVideoWindow* Live() { return dynamic_cast<CLiveVideoWindow*>(m_app->GetToolWindow(EToolWindow::eLiveVideo)); }
    CLiveVideoDetailWindow* Detail() {
        return dynamic_cast<CLiveVideoDetailWindow*>(m_app->GetToolWindow(EToolWindow::eLiveVideoDetail));
    }
    void Activate(QWidget* window) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        QApplication::processEvents();
    }

    CPreferencesPC m_preferences;
    CPreferencesPC* m_savedPreferences = nullptr;
    CServiceTestBoxes m_boxes;
    std::vector<std::uint8_t> m_samples;
    std::vector<std::string> m_waveCalls;
    std::unique_ptr<CLiveManager> m_manager;
    CLivePreviewView m_view;
    std::unique_ptr<CLiveApp> m_app;
};

TEST_F(LiveVideoAppTest, CommandShowsLiveVideoPulledByTheIdleRoundAndClosesItAgain) {
    CLiveVideoWindow* live = Live();
    ASSERT_NE(live, nullptr);
    ASSERT_NE(Detail(), nullptr);
    CToolWindow* histogram = m_app->GetToolWindow(EToolWindow::eHistogram);
    ASSERT_NE(histogram, nullptr);
    histogram->show();
    m_preferences.SetGridLines(3);
    m_preferences.SetGridColor(0, 0, 255);

    m_app->ToggleLiveVideo();
    ASSERT_TRUE(live->isVisible());
    EXPECT_FALSE(histogram->isVisible());
    EXPECT_TRUE(histogram->IsHiddenTemporarily());
    EXPECT_EQ(live->GetCamera(), m_rig.get());
    // The grid on, by its button.
    static_cast<QAbstractButton*>(GetDlgItem(live, CLiveVideoWindow::kGridId))->click();
    Activate(live);
    ASSERT_TRUE(live->isActiveWindow());

    CLiveVideoView* view = live->GetView();
    for (int i = 0; i < 20 && !view->HasFrame(); ++i)
        m_app->OnIdle(0);
    ASSERT_TRUE(view->HasFrame());
    EXPECT_TRUE(m_rig->IsLiveVideoRunning());
    EXPECT_TRUE(live->IsFitted());
    EXPECT_EQ(view->size(), QSize(400, 300));
    const QSize fitted = live->size();
    // The picture as painted: grid lines in the grid colour over a grey frame.
    const QImage shot = view->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(10, 75)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(shot.pixel(75, 10)), QColor(0, 0, 255));
    const QColor plain(shot.pixel(10, 10));
    EXPECT_EQ(plain.red(), plain.green());
    EXPECT_EQ(plain.green(), plain.blue());
    // Later frames do not fit the window again.
    live->resize(fitted.width() + 30, fitted.height());
    for (int i = 0; i < 6; ++i)
        m_app->OnIdle(0);
    EXPECT_EQ(live->width(), fitted.width() + 30);

    // A click opens the detail window around the point, 256 x 256 from the sensor.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(200, 150), QPointF(200, 150), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    CLiveVideoDetailWindow* detail = Detail();
    ASSERT_TRUE(detail->isVisible());
    EXPECT_EQ(detail->GetView()->size(), QSize(256, 256));
    EXPECT_EQ(view->GetLinkedView(), detail->GetView());
    EXPECT_EQ(m_rig->GetZoomLiveVideoSettings().extentFirst, 256);
    // The marker rectangle of the detail area is drawn into the main frame.
    EXPECT_TRUE(view->IsMarkerShown());
    // The detail window's idle round updates its picture, its focus meter and the pitch of
    // the tone (on by its button; a range above the generator's resting pitch).
    CToneGenerator* tone = m_app->GetToneGenerator();
    ASSERT_NE(tone, nullptr);
    detail->GetToneButton()->click();
    ASSERT_FALSE(tone->IsStopped());
    tone->SetFrequencyRange(1000, 2000);
    Activate(detail);
    bool detailFrame = false;
    for (int i = 0; i < 20 && !detailFrame; ++i) {
        m_app->OnIdle(0);
        detailFrame = detail->GetView()->HasFrame();
    }
    EXPECT_TRUE(detailFrame);
    EXPECT_GE(tone->GetFrequency(), 1000);
    EXPECT_EQ(tone->GetFrequency(), tone->FrequencyFor(detail->GetFocusMeter()->GetValue()));

    // 32799 again: live video stops and the hidden windows come back; the tone goes off.
    m_app->ToggleLiveVideo();
    EXPECT_FALSE(live->isVisible());
    EXPECT_FALSE(detail->isVisible());
    EXPECT_TRUE(tone->IsStopped());
    EXPECT_FALSE(m_rig->IsLiveVideoRunning());
    EXPECT_TRUE(histogram->isVisible());
}

TEST_F(LiveVideoAppTest, FocusPointAndTheToneFollowTheDetailMarker) {
    CLiveVideoView main;
    main.resize(400, 300);
    main.Attach(m_rig.get(), 1);
    main.SetMarker(QPoint(100, 60));
    CLiveVideoDetailWindow* detail = Detail();
    detail->setEnabled(true);
    detail->ShowDetail(m_rig.get());
    CLiveVideoView* view = detail->GetView();
    view->SetLinkedView(&main);
    ASSERT_EQ(view->size(), QSize(256, 256));
    view->SetMarker(QPoint(128, 128));
    m_rig->InstallCaptureFrame(std::make_unique<CCaptureFrame>(4000, 3000));
    SLiveVideoWindow* normal = m_rig->GetLiveFrames().normal;
    normal->binningFirst = normal->binningSecond = 2;
    normal->rotation = 0;
    EXPECT_EQ(view->ComputeFocusPoint(), QPoint(200, 120));
    normal->rotation = 90;
    EXPECT_EQ(view->ComputeFocusPoint(), QPoint(120, 2800));
    main.SetLinkedView(nullptr);
    view->SetLinkedView(nullptr);

    // The tone: on by its button, its pitch from the meter's value.
    CToneGenerator* tone = m_app->GetToneGenerator();
    ASSERT_NE(tone, nullptr);
    ASSERT_TRUE(detail->GetToneButton()->isEnabled());
    detail->GetToneButton()->click();
    ASSERT_FALSE(tone->IsStopped());
    tone->SetFrequencyRange(200, 2000);
    detail->GetFocusMeter()->SetValue(0.25);
    detail->UpdateTone();
    EXPECT_EQ(tone->GetFrequency(), 650);
    m_samples.clear();
    tone->HandleMessage(kWaveOpenMessage, 0, 0);
    ASSERT_EQ(m_samples.size(), 2u * CToneGenerator::kBlockSize);
    // The pitch as an independent FFT finds it in the samples.
    if (std::filesystem::exists("/usr/bin/python3")) {
        const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                           ("tone" + std::to_string(::getpid()) + ".raw");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(m_samples.data()), static_cast<std::streamsize>(m_samples.size()));
        QProcess python;
        python.start("/usr/bin/python3",
                     {"-c",
                      "import sys, numpy as n\n"
                      "s=n.fromfile(sys.argv[1],dtype=n.uint8).astype(float)-127.5\n"
                      "f=n.abs(n.fft.rfft(s*n.hanning(len(s))))\n"
                      "print(n.argmax(f)*11025.0/len(s))",
                      QString::fromStdString(file.string())});
        ASSERT_TRUE(python.waitForFinished(20000));
        std::filesystem::remove(file);
        if (python.exitCode() == 0) {
            const double peak = QString::fromUtf8(python.readAllStandardOutput()).trimmed().toDouble();
            EXPECT_NEAR(peak, 650.0, 3.0);
        }
    }
    // Closing the detail window switches the tone off.
    detail->show();
    detail->close();
    EXPECT_TRUE(tone->IsStopped());
    EXPECT_EQ(m_waveCalls.back(), "reset");
    EXPECT_FALSE(detail->isVisible());
}

TEST_F(LiveVideoAppTest, WithoutASoundOutputTheToneButtonIsDisabled) {
    CLiveVideoDetailWindow::s_bHasWaveOutput = false;
    CLiveVideoDetailWindow* detail = Detail();
    detail->ShowDetail(m_rig.get());
    EXPECT_FALSE(detail->GetToneButton()->isEnabledTo(detail));
    CLiveVideoDetailWindow::s_bHasWaveOutput = true;
    detail->ShowDetail(m_rig.get());
    EXPECT_TRUE(detail->GetToneButton()->isEnabledTo(detail));
}

TEST_F(LiveVideoAppTest, ToneMessageAndCloseCommandOfTheDetailWindow) {
    CLiveVideoDetailWindow* detail = Detail();
    detail->ShowDetail(m_rig.get());
    detail->show();
    CToneGenerator* tone = m_app->GetToneGenerator();
    ASSERT_NE(tone, nullptr);
    auto command = [detail](std::uintptr_t id) {
        CWindowMessageEvent message(kWmCommand, id, 0);
        QCoreApplication::sendEvent(detail, &message);
    };
    // The button's message switches the tone to the button's check, and only when they differ.
    command(CLiveVideoDetailWindow::kToneId);
    EXPECT_TRUE(tone->IsStopped());
    detail->GetToneButton()->SetCheck(1);
    command(CLiveVideoDetailWindow::kToneId);
    ASSERT_FALSE(tone->IsStopped());
    EXPECT_EQ(tone->GetOwner(), detail);
    m_waveCalls.clear();
    command(CLiveVideoDetailWindow::kToneId);
    EXPECT_TRUE(m_waveCalls.empty());
    // Close window: posted, so the window is still up inside the command; then closed, tone off.
    command(CLiveVideoDetailWindow::kCloseCommand);
    EXPECT_TRUE(detail->isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(detail->isVisible());
    EXPECT_TRUE(tone->IsStopped());
    EXPECT_FALSE(detail->GetToneButton()->isChecked());
    ASSERT_FALSE(m_waveCalls.empty());
    EXPECT_EQ(m_waveCalls.back(), "reset");
}

} // namespace live_video_app_test

namespace live_video_app_test {

// An exposure window that offers only its aperture menu.
class CMenuExposureWindow : public CToolWindow, public IExposureWindowLink {
public:
    CMenuExposureWindow(CToolManager* manager, IPreviewViewLink* view)
        : CToolWindow(manager, view, 8), m_menu(CBodyMenuValues{}) {}
    void UpdateExposureLevel() override {}
    int GetShutterValue() override { return 0; }
    int GetApertureValue() override { return 0; }
    float GetISOValue() override { return 50.0f; }
    void GetShutterList(std::vector<std::string>&) override {}
    void GetApertureList(std::vector<std::string>&) override {}
    void GetISOList(std::vector<std::string>&) override {}
    int SetShutterValue(int) override { return 1; }
    int SetApertureValue(int) override { return 1; }
    int SetISOValue(float) override { return 1; }
    CRationalMenuHelper* GetApertureMenu() override { return &m_menu; }
    CApertureMenuHelper m_menu;
};

class CExposureOnlyFactory : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection*) override {
        return spec.m_kind == EToolWindow::eExposure ? new CMenuExposureWindow(manager, view) : nullptr;
    }
};

TEST_F(LiveVideoAppTest, TheLiveVideoWindowTakesTheExposureWindowsApertureMenu) {
    m_app.reset();
    m_app = std::make_unique<CLiveApp>();
    m_app->SetPreviewView(&m_view);
    m_app->SetToolWindowFactory(
        std::make_unique<CServiceToolWindowFactory>(std::make_unique<CExposureOnlyFactory>(), nullptr));
    m_app->CreateExposureWindow(m_app->EnsureToolManager(), &m_view);
    m_app->CreateCameraWindows();
    auto* exposure = dynamic_cast<CMenuExposureWindow*>(m_app->GetToolWindow(EToolWindow::eExposure));
    ASSERT_NE(exposure, nullptr);
    CLiveVideoWindow* live = Live();
    ASSERT_NE(live, nullptr);
    m_app->ToggleLiveVideo();
    ASSERT_TRUE(live->isVisible());
    const bool ownMenu = m_rig->GetHW() != nullptr && m_rig->GetHW()->CanAdjustDuringLiveVideo();
    if (ownMenu) {
        // Built from the exposure window's menu: its items, then "Auto".
        ASSERT_NE(live->GetApertureMenu(), nullptr);
        EXPECT_NE(live->GetApertureMenu(), &exposure->m_menu);
        EXPECT_EQ(live->GetApertureMenu()->GetCount(), exposure->m_menu.GetCount() + 1);
    } else {
        EXPECT_EQ(live->GetApertureMenu(), &exposure->m_menu) << "the caller's menu is used as it is";
    }
    m_app->ToggleLiveVideo();
}

} // namespace
