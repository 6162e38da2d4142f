// The exposure window: after every refresh the shutter and aperture combos hold only "N/A"
// and stay disabled, the ISO combo lists the back's speeds, the remote getters, lists and
// setters work on the combos (a value not offered fails and stores nothing), and the level
// and hint follow the image data's statistics on both scales (the window's and the colour
// temperature panel's, which the preview window hands out).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "camera/capture/Camera.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "camera/commands/CameraHW.h"
#include "core/Mutex.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedCameraBack.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"
#include "ui/tools/CustomWhiteDialog.h"

#include "pipeline/ImageDataPC.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/ExposureView.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/ThemedButton.h"
#include "ui/tools/ExposureWindow.h"

namespace exposure_window_test {

class CFakeExposureCamera : public IExposureCamera {
public:
    bool HasCommandInterface() override { return true; }
    int GetBaseISO() override { return m_base; }
    float GetMaxISO() override { return m_max; }
    bool CanControlShutter() override { return false; }
    void SetExposureTime(std::uint32_t rational) override { m_calls.push_back("time " + std::to_string(rational)); }
    void SetAperture(std::uint32_t rational) override { m_calls.push_back("aperture " + std::to_string(rational)); }
    bool TakesISOSettings() override { return true; }
    void ApplyISO(float iso) override { m_calls.push_back("iso " + std::to_string(static_cast<int>(iso))); }
    bool IsBusy() override { return false; }
    void WriteCaptureSettings() override { m_calls.push_back("write"); }
    int GetBodyKind() override { return m_kind; }
    int GetBodyExposureMode() override { return m_mode; }
    int m_kind = 0;
    int m_mode = 255;
    int m_base = 100;
    float m_max = 800.0f;
    std::vector<std::string> m_calls;
};

class CExposurePreview : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return 1; }
    CImageData* GetImageData() override { return m_data; }
    bool UpdateSetupChangedIndicator() override { return ++m_indicator, false; }
    QWidget* GetColorTempExposureScale() const override { return m_panelScale; }
    CImageData* m_data = nullptr;
    QWidget* m_panelScale = nullptr;
    int m_indicator = 0;
};

// A widget that counts its paints.
class CPaintCounter : public QWidget {
public:
    int m_paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++m_paints; }
};

class CExposureLinkView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return m_widget; }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    void RequestUpdate(int kind, int) override { m_updates.push_back(kind); }
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    void UpdateHiresDestination() override { ++m_retargets; }
    CExposurePreview m_window;
    std::vector<int> m_updates;
    int m_retargets = 0;
    QWidget* m_widget = nullptr;
};

// The camera and the value store are the test's.
class CTestExposureWindow : public CExposureWindow {
public:
    using CExposureWindow::CExposureWindow;
    IExposureCamera* GetCamera() override { return m_camera; }
    bool HasCameraPreferences() const override { return m_preferences; }
    bool IsCaptureFlowLive() override { return m_live; }
    IExposureCamera* m_camera = nullptr;
    bool m_preferences = true;
    bool m_live = false;
};

// An image data whose statistics the test sets.
class CStatisticsData : public CImageDataPC {
public:
    void Set(float clipped, std::uint16_t peak) {
        m_topBinShare = clipped;
        m_peakLevel = peak;
    }
};

std::vector<std::string> Items(QComboBox* combo) {
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(combo->itemText(i).toStdString());
    return items;
}

class ExposureWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousPreferences = GetAppPreferences();
        SetAppPreferences(&m_preferences);
        m_preferences.SetCameraType(5);
        m_preferences.SetCaptureISO(200);
        m_description.m_iso = 100.0f;
        m_data.SetDescription(&m_description);
        m_view.m_window.m_data = &m_data;
        m_window = std::make_unique<CTestExposureWindow>(nullptr, &m_view);
        m_window->m_camera = &m_camera;
        ASSERT_TRUE(m_window->Create(188, nullptr));
    }
    void TearDown() override {
        m_window.reset();
        SetAppPreferences(m_previousPreferences);
    }

    CPreferencesPC* m_previousPreferences = nullptr;
    CPreferencesPC m_preferences;
    CImageDescription m_description;
    CStatisticsData m_data;
    CExposureLinkView m_view;
    CFakeExposureCamera m_camera;
    std::unique_ptr<CTestExposureWindow> m_window;
};

TEST_F(ExposureWindowTest, EveryRefreshLeavesShutterAndApertureDisabledWithOnlyNA) {
    for (int round = 0; round < 2; ++round) {
        m_window->UpdateControls();
        EXPECT_EQ(Items(m_window->GetShutterCombo()), std::vector<std::string>{"N/A"});
        EXPECT_EQ(Items(m_window->GetApertureCombo()), std::vector<std::string>{"N/A"});
        EXPECT_FALSE(m_window->GetShutterCombo()->isEnabled());
        EXPECT_FALSE(m_window->GetApertureCombo()->isEnabled());
        EXPECT_EQ(m_window->GetShutterCombo()->currentIndex(), 0);
    }
    std::vector<std::string> list{"stale"};
    m_window->GetShutterList(list);
    EXPECT_EQ(list, std::vector<std::string>{"0!N/A"});
    m_window->GetApertureList(list);
    EXPECT_EQ(list, std::vector<std::string>{"0!N/A"});
    EXPECT_EQ(m_window->GetShutterValue(), 0);
    EXPECT_EQ(m_window->GetApertureValue(), 0);
}

// The window's initialisation writes the range defaults into the menu record it hands the
// helpers: f/2.0 to f/22.0 (made with MakeRational), 1/8 s to 2 s, the further values 34 and 0,
// long exposure off and the fixed flag on. The ISO range follows the camera.
TEST_F(ExposureWindowTest, InitialisationWritesTheRangeDefaultsIntoTheMenuRecord) {
    const SExposureMenuParameters& record = m_window->GetMenuParameters();
    EXPECT_EQ(record.apertureLow, 0x00020001u);
    // 22 is not a divisor of 32768: the fraction is 32768/1489.
    EXPECT_EQ(record.apertureHigh, 0x800005D1u);
    EXPECT_EQ(record.shutterShortest, 0x00010008u);
    EXPECT_EQ(record.shutterLongest, 0x00020001u);
    EXPECT_EQ(record.value6, 34u);
    EXPECT_EQ(record.value7, 0u);
    EXPECT_FALSE(record.longExposure);
    EXPECT_FALSE(record.second);
    EXPECT_TRUE(record.fixed);
    EXPECT_EQ(record.isoMinimum, 100u);
    EXPECT_EQ(record.isoMaximum, 800u);
    const CBodyMenuValues expected{1, 0x800005D1, 0x00020001, 0x00010008, 0x00020001, 34, 0, 0, 0, 0x00010000, 0};
    EXPECT_EQ(record.BodyValues(), expected);
    // A refresh without a camera starts again from the defaults, ISO 50 to 400.
    m_window->m_camera = nullptr;
    m_window->UpdateControls();
    EXPECT_EQ(m_window->GetMenuParameters().isoMinimum, 50u);
    EXPECT_EQ(m_window->GetMenuParameters().isoMaximum, 400u);
    EXPECT_EQ(m_window->GetMenuParameters().BodyValues(), expected);
    // The ranges reach the helpers the right way round: without the fixed flag the record
    // offers f/22 down to f/2 and 1/8 s up to 2 s.
    SExposureMenuParameters open = m_window->GetMenuParameters();
    open.fixed = false;
    const CApertureMenuHelper apertures(open.BodyValues());
    const CExposureMenuHelper times(open.BodyValues());
    ASSERT_GT(apertures.GetCount(), 1);
    ASSERT_GT(times.GetCount(), 1);
    EXPECT_EQ(apertures.GetItemName(0), "22");
    EXPECT_EQ(apertures.GetItemName(apertures.GetCount() - 1), "2");
    EXPECT_EQ(times.GetItemName(0), "1/8");
    EXPECT_EQ(times.GetItemName(times.GetCount() - 1), "2.0");
}

TEST_F(ExposureWindowTest, ARefreshSendsALiveCameraTheShownValuesThatDifferFromTheStoredOnes) {
    m_preferences.SetCaptureShutter(0x10008);
    m_preferences.SetCaptureISO(300);
    m_camera.m_calls.clear();
    // Not live: the stored values stay and the camera hears nothing.
    m_window->UpdateControls();
    EXPECT_EQ(m_preferences.GetCaptureShutter(), 0x10008);
    EXPECT_EQ(m_preferences.GetCaptureISO(), 300);
    EXPECT_TRUE(m_camera.m_calls.empty());
    // Live: the shown "N/A" (0) and the nearest ISO 200 are stored and the ISO is applied.
    m_window->m_live = true;
    m_window->UpdateControls();
    EXPECT_EQ(m_preferences.GetCaptureShutter(), 0);
    EXPECT_EQ(m_preferences.GetCaptureISO(), 200);
    EXPECT_EQ(m_camera.m_calls, std::vector<std::string>{"iso 200"}) << "no time or aperture for N/A";
    // Nothing differs any more: a further refresh sends nothing.
    m_camera.m_calls.clear();
    m_window->UpdateControls();
    EXPECT_TRUE(m_camera.m_calls.empty());
}

// Only a body of kind 3 or 7 has an exposure mode: the mode row shows for those alone.
TEST_F(ExposureWindowTest, TheModeRowShowsOnlyForABodyOfKindThreeOrSeven) {
    m_window->show();
    m_camera.m_mode = 2;
    for (const auto& [kind, shown] : {std::pair{0, false}, std::pair{3, true}, std::pair{5, false}, std::pair{7, true}}) {
        SCOPED_TRACE(kind);
        m_camera.m_kind = kind;
        m_window->UpdateControls();
        EXPECT_EQ(m_window->GetModeCombo()->isVisible(), shown);
        EXPECT_EQ(m_window->GetControlCameraButton()->isVisible(), shown);
        if (shown) {
            EXPECT_EQ(m_window->GetModeCombo()->currentText().toStdString(), "S");
        }
    }
}

TEST_F(ExposureWindowTest, TheIsoListRunsFromTheBaseIsoDoublingToTheMaximum) {
    EXPECT_EQ(Items(m_window->GetIsoCombo()), (std::vector<std::string>{"100", "200", "400", "800"}));
    std::vector<std::string> list;
    m_window->GetISOList(list);
    // For a remote client: ISO times 100, then the ISO as the menu shows it.
    EXPECT_EQ(list, (std::vector<std::string>{"10000!100", "20000!200", "40000!400", "80000!800"}));
    // The preferences' 200 is selected.
    EXPECT_FLOAT_EQ(m_window->GetISOValue(), 200.0f);
    // Without a camera: 50 to 400.
    m_window->m_camera = nullptr;
    m_window->UpdateControls();
    EXPECT_EQ(Items(m_window->GetIsoCombo()), (std::vector<std::string>{"50", "100", "200", "400"}));
}

// The refill keeps each combo's selection while the item is still there, else selects item 0,
// and the restore reaches no handler.
TEST_F(ExposureWindowTest, TheRefillKeepsEachSelectionOrFallsBackToTheFirstItem) {
    m_camera.m_kind = 3;
    m_camera.m_mode = 0;
    m_window->UpdateControls();
    ASSERT_EQ(m_window->GetModeCombo()->count(), 5);
    m_window->GetIsoCombo()->setCurrentIndex(3);
    m_window->GetModeCombo()->setCurrentIndex(4);
    m_camera.m_calls.clear();
    m_window->RefillCombos(true);
    EXPECT_EQ(m_window->GetIsoCombo()->currentText().toStdString(), "800");
    EXPECT_EQ(m_window->GetModeCombo()->currentText().toStdString(), "Pv");
    // The body no longer takes modes: the remembered item 4 is beyond the single "N/A".
    m_window->RefillCombos(false);
    EXPECT_EQ(Items(m_window->GetModeCombo()), std::vector<std::string>{"N/A"});
    EXPECT_EQ(m_window->GetModeCombo()->currentIndex(), 0);
    EXPECT_EQ(m_window->GetIsoCombo()->currentIndex(), 3);
    EXPECT_TRUE(m_camera.m_calls.empty());
}

TEST_F(ExposureWindowTest, RemoteSettersTakeOnlyOfferedValues) {
    // A shutter time or aperture the window does not offer fails and stores nothing.
    m_preferences.SetCaptureShutter(77);
    m_preferences.SetCaptureAperture(78);
    EXPECT_NE(m_window->SetShutterValue(0x10008), 0);
    EXPECT_NE(m_window->SetApertureValue(0x80001), 0);
    EXPECT_EQ(m_preferences.GetCaptureShutter(), 77);
    EXPECT_EQ(m_preferences.GetCaptureAperture(), 78);
    EXPECT_EQ(m_window->SetShutterValue(0), 0); // the shown entry
    EXPECT_TRUE(m_camera.m_calls.empty());

    // ISO in the preferences: an offered value is stored and applied to the camera.
    EXPECT_EQ(m_window->SetISOValue(400.0f), 0);
    EXPECT_EQ(m_preferences.GetCaptureISO(), 400);
    EXPECT_EQ(m_window->GetIsoCombo()->currentText(), "400");
    EXPECT_EQ(m_camera.m_calls, std::vector<std::string>{"iso 400"});
    EXPECT_NE(m_window->SetISOValue(300.0f), 0);
    EXPECT_EQ(m_preferences.GetCaptureISO(), 400);
    EXPECT_EQ(m_window->GetIsoCombo()->currentText(), "400");
}

TEST_F(ExposureWindowTest, DescriptionModeRefusesAnIsoOfThirteenHundredthsAndKeepsTheOld) {
    m_window->m_preferences = false;
    m_window->m_camera = nullptr;
    m_window->UpdateControls();
    EXPECT_EQ(m_window->GetIsoCombo()->currentText(), "100"); // the description's
    EXPECT_NE(m_window->SetISOValue(130.0f), 0);
    EXPECT_EQ(m_window->GetIsoCombo()->currentText(), "100");
    EXPECT_FLOAT_EQ(m_description.m_iso, 100.0f);
    EXPECT_EQ(m_window->SetISOValue(100.05f), 0); // below 0.1 counts as the same
    EXPECT_EQ(m_view.m_window.m_indicator, 0);
    EXPECT_EQ(m_window->SetISOValue(200.0f), 0);
    EXPECT_FLOAT_EQ(m_description.m_iso, 200.0f);
    EXPECT_EQ(m_view.m_window.m_indicator, 1);
    EXPECT_FLOAT_EQ(m_window->GetISOValue(), 200.0f);
}

TEST_F(ExposureWindowTest, DescriptionModeStoresTheCodeOfTheShownCaption) {
    m_window->m_preferences = false;
    m_window->UpdateControls();
    // "N/A" is in no table: the description's codes stay and the camera hears nothing.
    m_window->OnShutterChosen();
    m_window->OnApertureChosen();
    EXPECT_EQ(m_description.m_exposure, 12);
    EXPECT_EQ(m_description.m_aperture, 9);
    EXPECT_TRUE(m_camera.m_calls.empty());
    EXPECT_EQ(m_view.m_window.m_indicator, 0);

    // A table caption: its index (shutter) or aperture code goes to the description and its
    // value to the camera.
    m_window->GetShutterCombo()->AddItem("1/125");
    m_window->GetShutterCombo()->setCurrentIndex(1);
    EXPECT_EQ(m_description.m_exposure, 18);
    m_window->GetApertureCombo()->AddItem("8");
    m_window->GetApertureCombo()->setCurrentIndex(1);
    EXPECT_EQ(m_description.m_aperture, 60);
    EXPECT_EQ(m_camera.m_calls, (std::vector<std::string>{"time 65661", "aperture 524289"}));
    EXPECT_EQ(m_view.m_window.m_indicator, 2);
}

// The refresh button retargets the hires rendering to the visible area and redraws the
// preview at once; it asks for no new rendering.
TEST_F(ExposureWindowTest, TheRefreshButtonRetargetsTheHiresRenderingAndRedrawsThePreviewAtOnce) {
    CPaintCounter preview;
    preview.resize(40, 30);
    preview.show();
    QCoreApplication::processEvents();
    m_view.m_widget = &preview;
    const int paints = preview.m_paints;
    auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(m_window.get(), CExposureWindow::eRefreshButton));
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(m_view.m_retargets, 1);
    EXPECT_EQ(preview.m_paints, paints + 1) << "painted before the click returns";
    EXPECT_TRUE(m_view.m_updates.empty());
    m_view.m_widget = nullptr;
}

TEST_F(ExposureWindowTest, TheLevelAndHintFollowTheStatistics) {
    struct Case {
        float clipped;
        std::uint16_t peak;
        int level;
        const char* hint;
    };
    const Case cases[] = {
        {1.0f, 255, 100, "Decrease exposure level"},
        {0.0f, 200, 70, "Increase exposure level"},
        {0.01f, 255, 90, ""},
    };
    // The colour temperature panel's scale, which the preview window hands out (it is no
    // child of the preview window here), shows the same level.
    CExposureView panelScale;
    m_view.m_window.m_panelScale = &panelScale;
    for (const Case& c : cases) {
        m_data.Set(c.clipped, c.peak);
        m_window->UpdateExposureLevel();
        EXPECT_EQ(m_window->GetScale()->GetLevel(), c.level);
        EXPECT_EQ(panelScale.GetLevel(), c.level);
        EXPECT_EQ(m_window->GetHintText()->text().toStdString(), c.hint);
        EXPECT_EQ(m_window->GetHintIcon()->isVisibleTo(m_window.get()), *c.hint != 0);
    }
    // Without the panel's scale (or with one of another kind) only the window's scale moves.
    QWidget plain;
    m_view.m_window.m_panelScale = &plain;
    m_data.Set(0.0f, 200);
    m_window->UpdateExposureLevel();
    EXPECT_EQ(m_window->GetScale()->GetLevel(), 70);
    m_view.m_window.m_panelScale = nullptr;
}

// A language pack that has only the warning icon 171, at 32 x 32.
class CWarningIconSource : public IResourceImageSource {
public:
    QPixmap LoadBitmap(const QString&) override { return {}; }
    QPixmap LoadIcon(int id) override {
        if (id != CExposureWindow::kHintIconId)
            return {};
        QPixmap icon(32, 32);
        icon.fill(Qt::yellow);
        return icon;
    }
};

// The hint shows the pack's warning icon 171 at 16 x 16 beside its text, and only with a text.
TEST(ExposureWindowIcon, TheHintShowsThePacksWarningIconAtSixteenPixels) {
    CWarningIconSource icons;
    IResourceImageSource* previous = GetResourceImageSource();
    SetResourceImageSource(&icons);
    CStatisticsData data;
    CImageDescription description;
    data.SetDescription(&description);
    CExposureLinkView view;
    view.m_window.m_data = &data;
    CTestExposureWindow window(nullptr, &view);
    ASSERT_TRUE(window.Create(188, nullptr));
    SetResourceImageSource(previous);
    const QPixmap shown = window.GetHintIcon()->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(16, 16));
    EXPECT_EQ(shown.toImage().pixelColor(8, 8), QColor(Qt::yellow));
    EXPECT_FALSE(window.GetHintIcon()->isVisibleTo(&window));
    data.Set(0.0f, 100);
    window.UpdateExposureLevel();
    EXPECT_TRUE(window.GetHintIcon()->isVisibleTo(&window));
}

// The window over a real camera on a simulated later back whose body takes exposure modes:
// the mode combo shows the body's mode, and choosing one writes it to the body page.
class CCameraPreview : public CExposurePreview {
public:
    CCamera* GetCurrentCameraObject() override { return m_camera; }
    ICaptureFlowLink* GetCaptureFlow() override { return m_flow; }
    CCamera* m_camera = nullptr;
    ICaptureFlowLink* m_flow = nullptr;
};

// The capture flow's current file, as the test sets it.
class CCurrentFileFlow : public ICaptureFlowLink {
public:
    bool HasPendingOrRunningTasks() override { return false; }
    void RefuseTasks() override {}
    void CancelAndStopTasks() override {}
    bool HasCurrentFile() override { return !m_file.GetName().empty(); }
    CFileSpec GetCurrentFileSpec() override { return m_file; }
    CFileSpec m_file;
};

class CCameraLinkView : public CExposureLinkView {
public:
    IPreviewWindowLink* GetPreviewWindow() override { return &m_cameraWindow; }
    CCameraPreview m_cameraWindow;
};

class CRealCameraExposureWindow : public CExposureWindow {
public:
    using CExposureWindow::CExposureWindow;
    bool HasCameraPreferences() const override { return true; }
    bool IsCaptureFlowLive() override { return false; }
};

// A real camera connected to a simulated type-7 back on a scripted clock.
struct SSimulatedBackCamera {
    CManualClock clock{1000};
    std::shared_ptr<CSimulatedCameraBack> back = std::make_shared<CSimulatedCameraBack>(&clock);
    std::shared_ptr<CSimulatedBus> bus = std::make_shared<CSimulatedBus>();
    CRecordingTransport link{bus};
    CClockedTestCamera camera{clock};

    SSimulatedBackCamera() {
        bus->Attach(CDeviceID(0, 1), back);
        back->LoadFamily(7, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 212);
        link.SetDeviceID(CDeviceID(0, 1));
        camera.GetHW()->SetClock(&clock);
        camera.GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        camera.GetHW()->SetInterface(&link);
    }
};

TEST(ExposureWindowBody, ModeComboFollowsTheSimulatedBodyAndWritesTheChosenMode) {
    CPreferencesPC* previous = GetAppPreferences();
    CPreferencesPC preferences;
    SetAppPreferences(&preferences);
    SSimulatedBackCamera rig;
    auto back = rig.back;
    CClockedTestCamera& camera = rig.camera;
    ASSERT_EQ(camera.GetHW()->Connect(0, 0), kCamOK);
    ASSERT_EQ(camera.GetHW()->GetBodyKind(), 7);

    CCameraLinkView view;
    view.m_cameraWindow.m_camera = &camera;
    CRealCameraExposureWindow window(nullptr, &view);
    ASSERT_TRUE(window.Create(188, nullptr));
    // A body that takes no mode: the mode row and the control button stay hidden.
    EXPECT_TRUE(window.GetModeCombo()->isHidden());
    EXPECT_TRUE(window.GetControlCameraButton()->isHidden());

    CCameraHW& hw = *camera.GetHW();
    hw.State().bodyCode = 143;
    hw.BodyExposure().model = 140;
    hw.BodyExposure().firmwareValue = 0x10100;
    std::vector<std::uint8_t> page = back->Page(0x25);
    ASSERT_EQ(page.size(), 140u);
    page[96] = 1; // aperture priority
    back->SetPage(0x25, page);
    window.UpdateControls();
    window.show();
    QComboBox* mode = window.GetModeCombo();
    EXPECT_FALSE(mode->isHidden());
    EXPECT_FALSE(window.GetControlCameraButton()->isHidden());
    EXPECT_EQ(Items(mode), (std::vector<std::string>{"M", "A", "S", "P", "Pv"}));
    EXPECT_EQ(mode->currentText().toStdString(), "A");

    // What a person sees: the mode combo's picture changes when the body's mode does.
    const QImage shownA = mode->grab().toImage();
    mode->setCurrentIndex(3); // "P"
    EXPECT_EQ(back->Page(0x25)[96], 3);
    EXPECT_EQ(hw.GetBodyExposureMode(), 3);
    const QImage shownP = mode->grab().toImage();
    EXPECT_NE(shownA, shownP);
    // The shutter and aperture stay on their single disabled entry.
    EXPECT_FALSE(window.GetShutterCombo()->isEnabled());
    EXPECT_EQ(window.GetShutterCombo()->currentText().toStdString(), "N/A");

    // A refresh reads the mode back from the body.
    page[96] = 2;
    back->SetPage(0x25, page);
    window.UpdateControls();
    EXPECT_EQ(mode->currentText().toStdString(), "S");
    SetAppPreferences(previous);
}

// The custom white button over a real camera on the simulated back: the dialog's OK takes the
// white from the capture flow's raw file into the camera (mode 2), the state control 1994
// shows it; without a file and without image data the computation fails and the control is
// disabled; the dialog's reset restores the camera and hides the control; Cancel does nothing.
TEST(ExposureWindowCustomWhite, TheDialogComputesFromTheOpenRawFileAndResets) {
    CPreferencesPC* previous = GetAppPreferences();
    CPreferencesPC preferences;
    SetAppPreferences(&preferences);
    const bool ownFactory = gStreamFactory == nullptr;
    if (ownFactory)
        SetStreamFactory(new CStreamFactoryPC());
    CFileSpec::SetWindowsSeparator();
    SSimulatedBackCamera rig;
    CClockedTestCamera& camera = rig.camera;
    ASSERT_EQ(camera.GetHW()->Connect(0, 0), kCamOK);
    camera.SetNeutral(1.25f, 1.0f, 1.5f);
    const std::int32_t mode = camera.GetWhiteBalanceMode();

    // A shot of a grey card under a warm light, stored by the program's raw file writer:
    // red 10000, green 20000, blue 5000 in the colour filter pattern.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vantrel-exposure-white";
    std::filesystem::create_directories(folder);
    std::remove((folder / "card.ruvr").c_str());
    CFileSpec spec("card.ruvr");
    spec.SetPath(folder.string());
    {
        constexpr int kWidth = 32, kHeight = 24;
        CRawImageFile file(spec);
        ASSERT_EQ(file.Open(false), 0);
        CSourceInfo source;
        source.SetKind(1);
        auto* capture = new CRawCaptureInfo();
        capture->m_format = CRawCaptureInfo::kCurrentFormat;
        capture->m_ccdType = 4;
        capture->m_bufferInfo.m_format = 3;
        capture->m_bufferInfo.m_width = kWidth;
        capture->m_bufferInfo.m_height = kHeight;
        source.SetCaptureInfo(capture);
        file.WriteSourceInfo(&source);
        std::vector<std::uint16_t> samples(std::size_t(kWidth) * kHeight);
        for (int row = 0; row < kHeight; ++row)
            for (int column = 0; column < kWidth; ++column)
                samples[std::size_t(row) * kWidth + column] =
                    (row & 1) == 0 ? ((column & 1) == 0 ? 10000 : 20000) : ((column & 1) == 0 ? 20000 : 5000);
        file.WriteRawData(samples.data(), static_cast<std::uint32_t>(samples.size()));
        file.SetWidth(kWidth);
        file.SetHeight(kHeight);
        ASSERT_EQ(file.Save(), 0);
        file.Close();
    }

    CCurrentFileFlow flow;
    flow.m_file = spec;
    CCameraLinkView view;
    view.m_cameraWindow.m_camera = &camera;
    view.m_cameraWindow.m_flow = &flow;
    CRealCameraExposureWindow window(nullptr, &view);
    ASSERT_TRUE(window.Create(188, nullptr));
    window.show();
    QLabel* state = window.GetCustomWhiteState();
    ASSERT_EQ(GetDlgItem(&window, CExposureWindow::eCustomWhiteState), state);
    EXPECT_TRUE(state->isHidden());

    // Clicks the custom white button and answers the dialog with the given button.
    const auto answer = [&window](int button) {
        bool answered = false;
        QTimer::singleShot(0, &window, [button, &answered] {
            auto* dialog = dynamic_cast<CCustomWhiteDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->GetResetButton()->isEnabled());
            EXPECT_TRUE(dialog->isEnabled());
            auto* pushed = dynamic_cast<QPushButton*>(GetDlgItem(dialog, button));
            ASSERT_NE(pushed, nullptr);
            // A person can press only what is enabled (a disabled dialog would never end).
            if (!pushed->isEnabled() || !dialog->isEnabled())
                return dialog->done(-2);
            pushed->click();
            answered = true;
        });
        window.GetCustomWhiteButton()->click();
        EXPECT_TRUE(answered);
    };

    answer(kIdOk);
    EXPECT_EQ(camera.GetNeutral(), (std::array<double, 3>{2.0, 1.0, 4.0}));
    EXPECT_EQ(camera.GetWhiteBalanceMode(), 2);
    EXPECT_FALSE(state->isHidden());
    EXPECT_TRUE(state->isEnabled());

    // Cancel leaves everything as it is.
    answer(kIdCancel);
    EXPECT_EQ(camera.GetWhiteBalanceMode(), 2);
    EXPECT_TRUE(state->isEnabled());

    // No file, and no raw frame in the camera: nothing to compute from.
    flow.m_file = CFileSpec();
    answer(kIdOk);
    EXPECT_FALSE(state->isEnabled());
    EXPECT_EQ(camera.GetNeutral(), (std::array<double, 3>{2.0, 1.0, 4.0}));

    answer(CCustomWhiteDialog::kResetButtonId);
    EXPECT_TRUE(state->isHidden());
    EXPECT_EQ(camera.GetWhiteBalanceMode(), mode);
    EXPECT_EQ(camera.GetNeutral(), (std::array<double, 3>{1.25, 1.0, 1.5}));
    EXPECT_FALSE(camera.HasCustomWhite());

    window.hide();
    std::filesystem::remove_all(folder);
    if (ownFactory)
        SetStreamFactory(nullptr);
    SetAppPreferences(previous);
}

} // namespace exposure_window_test
