// The keys pressed on the real preview view reach the real preview window that owns it: the
// capture keys set the capture type, the capture-now flag and run the final scan when the
// device is ready; Ctrl+Alt+0 zooms to 100 %; the view's high-resolution switch refreshes the
// window's zoom readout and an undone setup change its setup controls; on a camera back the
// capture keys choose the capture-type line and F11 takes the back's black reference in the
// diagnostic debug mode.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include "core/DebugSettings.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "pipeline/ImageData.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/SetupUndoCommands.h"
#include "ui/preview/Preview.h"
#include "ui/preview/SetupStateList.h"
#include "testing/SimulatedCameraBack.h"
#include "ui/previewwindow/tests/ScannerRoadRig.h"
#include "ui/previewwindow/tests/SteppedCameraParts.h"
#include "ui/tools/SetupPage.h"
#include "ui/tools/SetupPageGeneral.h"

namespace view_controls_test {

class ViewControlsTest : public testing::Test {
protected:
    void SetUp() override {
        m_preview = m_road.m_window->GetPreview();
        ASSERT_NE(m_preview, nullptr);
        m_preview->SetHasImage(true);
        m_road.m_window->m_saveScanToFile = [this] { return ++m_saves, 0; };
    }
    CImageDescription* Description() { return m_road.m_data->GetDescription(); }
    QString ZoomLabel() {
        auto* label = dynamic_cast<QLabel*>(m_road.m_window->GetControl(2027));
        return label ? label->text() : QString();
    }
    CScannerRoadRig m_road;
    CPreview* m_preview = nullptr;
    int m_saves = 0;
};

TEST_F(ViewControlsTest, TheCaptureKeysSetTheTypeAndTheCaptureNowFlagAndScanOnlyForF5AndF9) {
    struct Case {
        Qt::Key key;
        std::uint32_t typeBefore;
        std::uint32_t typeAfter;
        bool captureNow;
        int saves;
    };
    for (const Case c : {Case{Qt::Key_F5, 2, 0, true, 1}, Case{Qt::Key_F6, 2, 0, false, 0},
                         Case{Qt::Key_F7, 0, 1, false, 0}, Case{Qt::Key_F8, 0, 2, false, 0},
                         Case{Qt::Key_F9, 2, 2, false, 1}}) {
        SCOPED_TRACE(c.key);
        m_saves = 0;
        m_road.m_window->SetCaptureNow(false);
        Description()->m_captureType = c.typeBefore;
        // The refresh of the setup controls shows the description's resolution afresh.
        Description()->m_resolution = 1234;
        QTest::keyClick(m_preview, c.key);
        EXPECT_EQ(Description()->m_captureType, c.typeAfter);
        EXPECT_EQ(m_road.m_window->GetCaptureNow(), c.captureNow);
        EXPECT_EQ(m_saves, c.saves);
        auto* resolution = dynamic_cast<QComboBox*>(m_road.m_window->GetControl(kResolutionCombo));
        ASSERT_NE(resolution, nullptr);
        EXPECT_EQ(resolution->currentText(), "1234");
    }
}

TEST_F(ViewControlsTest, ABusyScannerTakesNoCaptureAndTheCaptureNowFlagGetsBackItsValue) {
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before);
        m_road.m_window->SetCaptureNow(before);
        m_road.m_window->m_bBusy = true;
        QTest::keyClick(m_preview, Qt::Key_F5);
        m_road.m_window->m_bBusy = false;
        EXPECT_EQ(m_saves, 0);
        EXPECT_EQ(m_road.m_window->GetCaptureNow(), before);
    }
}

TEST_F(ViewControlsTest, AnUndoneSetupChangeRefreshesTheWindowsSetupControls) {
    // A current setup, whose changes the view records.
    m_preview->SetHasImage(false);
    m_road.m_data->SetCurrentSetup(m_road.m_data->GetCorrection(), 0, Description());
    ASSERT_GE(m_road.m_data->GetCurrentSetupIndex(), 0);
    Description()->m_resolution = 300;
    m_preview->RecordSetupChange(2);
    Description()->m_resolution = 600;
    m_preview->RecordSetupChange(2);
    auto* resolution = dynamic_cast<QComboBox*>(m_road.m_window->GetControl(kResolutionCombo));
    ASSERT_NE(resolution, nullptr);
    m_road.m_window->UpdateSetupControls(true, 0);
    ASSERT_EQ(resolution->currentText(), "600");
    m_preview->Undo();
    EXPECT_EQ(Description()->m_resolution, 300);
    EXPECT_EQ(resolution->currentText(), "300");
}

// Start-up fits the view to the window and the readout shows that scale before any zoom
// command; the end of a size change (the main frame posts it) fits the view again and the
// readout follows.
TEST_F(ViewControlsTest, TheZoomReadoutShowsTheFittedScaleFromTheStartAndAfterASizeChange) {
    auto shown = [this] { return QString::asprintf("%d%%", static_cast<int>(m_preview->GetZoomFactor() * 100.0f)); };
    EXPECT_EQ(ZoomLabel(), shown());
    m_preview->SetZoom(3000u);
    ASSERT_EQ(shown(), "300%");
    IPreviewWindowLink* link = m_road.m_window.get();
    link->PostMessage(kWmExitSizeMove, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_NE(shown(), "300%");
    EXPECT_EQ(ZoomLabel(), shown());
}

TEST_F(ViewControlsTest, CtrlAltZeroZoomsTheViewTo100PercentAndTheReadoutFollows) {
    m_preview->SetZoom(500u);
    m_road.m_window->UpdateZoomLabel();
    ASSERT_EQ(ZoomLabel(), "50%");
    QTest::keyClick(m_preview, Qt::Key_0, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FLOAT_EQ(m_preview->GetZoomFactor(), 1.0f);
    EXPECT_EQ(ZoomLabel(), "100%");
}

TEST_F(ViewControlsTest, TheViewsHighResolutionSwitchRefreshesTheWindowsZoomReadout) {
    m_preview->SetZoom(2000u);
    ASSERT_NE(ZoomLabel(), "200%");
    m_preview->SetHiresMode(true);
    ASSERT_TRUE(m_preview->IsHiresMode());
    EXPECT_EQ(ZoomLabel(), "200%");
    m_preview->SetZoom(1000u);
    m_preview->SetHiresMode(false);
    EXPECT_EQ(ZoomLabel(), "100%");
}

// A type-3 back that asks for a black reference, at the preferred address.
class ViewControlsCameraTest : public testing::Test {
protected:
    void SetUp() override {
        if (!gStreamFactory) {
            SetStreamFactory(new CStreamFactoryPC);
            m_ownsStreamFactory = true;
        }
        m_rig.Preferences().SetCameraType(3);
        m_rig.Preferences().SetSelectedDevice(0, 1, 0);
        m_back = std::make_shared<CSimulatedCameraBack>(&m_parts.m_clock);
        m_back->LoadFamily(3, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 140);
        m_back->SetMemory3(4096, 0, 34187264, {});
        m_back->SetStatusTimeline({{0, 1, 3, 0x2}});
        m_parts.m_bus->Attach(CDeviceID(0, 1), m_back);
        m_window = m_rig.MakeWindow();
        CDeviceSearchScope startUp;
        m_window->InitializeHardware();
        m_preview = m_window->GetPreview();
        // The back as a shot finds it: sensor, body and mode.
        CSteppedCamera* camera = m_parts.m_desktopCamera;
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(camera->SetSensorType(3, 0, false));
        camera->SetCameraBodyCode(127);
        camera->SetCaptureMode(0);
        camera->SetStateFlags(camera->GetStateFlags() | 0x10);
    }
    void TearDown() override {
        m_window.reset();
        GetDebugSettings()->m_HardCoreDebugging = false;
        if (m_ownsStreamFactory)
            SetStreamFactory(nullptr);
    }
    CWindowRig m_rig;
    CSteppedCameraParts m_parts;
    std::shared_ptr<CSimulatedCameraBack> m_back;
    std::unique_ptr<CPreviewWindow> m_window;
    CPreview* m_preview = nullptr;
    bool m_ownsStreamFactory = false;
};

TEST_F(ViewControlsCameraTest, TheCaptureKeysChooseTheCaptureTypeLineOfTheFrameCombo) {
    ASSERT_TRUE(m_window->IsCameraMode());
    auto* frames = dynamic_cast<QComboBox*>(m_window->GetControl(kFrameFormatCombo));
    ASSERT_NE(frames, nullptr);
    m_window->FillCaptureTypeCombo(frames, false);
    m_window->SetCaptureTypeMode(false);
    for (const auto& [key, line] : {std::pair{Qt::Key_F7, 2}, std::pair{Qt::Key_F8, 3}, std::pair{Qt::Key_F6, 1}}) {
        SCOPED_TRACE(key);
        QTest::keyClick(m_preview, key);
        EXPECT_EQ(frames->currentIndex(), line);
    }
}

TEST_F(ViewControlsCameraTest, F11TakesTheBlackReferenceOnlyInTheDiagnosticDebugMode) {
    ASSERT_EQ(m_window->GetCurrentCameraBackType(), 3);
    const int before = m_back->ExposureStarts();
    QTest::keyClick(m_preview, Qt::Key_F11);
    EXPECT_EQ(m_back->ExposureStarts(), before);
    GetDebugSettings()->m_HardCoreDebugging = true;
    QTest::keyClick(m_preview, Qt::Key_F11);
    EXPECT_EQ(m_back->ExposureStarts(), before + 1);
}

// A white balance given on the view is recorded with the body code the back uses.
TEST_F(ViewControlsCameraTest, AWhiteBalanceOnTheViewRecordsTheBodyCodeOfTheBack) {
    ASSERT_TRUE(m_window->IsCameraMode());
    CImageData* data = m_preview->GetImageData();
    ASSERT_NE(data, nullptr);
    data->SetCurrentSetup(data->GetCorrection(), 0, data->GetDescription());
    const int before = m_preview->GetUndoCount();
    m_preview->NeutralizeCamera(2.0f, 1.0f, 0.5f);
    ASSERT_EQ(m_preview->GetUndoCount(), before + 2);
    for (int i : {0, 1}) {
        auto* command =
            dynamic_cast<CCameraNeutralCommand*>(m_preview->m_SetupStateList.GetUndoEntry(i)->GetCommand());
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->m_nCameraValue, 127);
        EXPECT_EQ(command->m_fMultBlue, 0.5f);
    }
}

} // namespace view_controls_test

namespace view_controls_test {

// The setup sheet's General page asks the window for the back's ISO range: the list holds the
// steps from the back's base ISO (50) up to its highest ISO, here cut to 200 by the debug key
// "maxiso" (a page without the window's answer lists 50 to 400).
TEST_F(ViewControlsCameraTest, TheSetupSheetsGeneralPageListsTheIsoStepsOfTheBack) {
    CDebugManager debug;
    debug.SetKey(u"maxiso", 200, false);
    CDebugManager* before = GetDebugManager();
    SetDebugManager(&debug);
    CSetupPageScratch scratch;
    CSetupSheetContext context;
    context.preview = m_window.get();
    CImageCorrection correction;
    CImageDescription description;
    description.m_iso = 100.0f;
    CSetupPageGeneral page(&scratch, context);
    page.SetFromRecord(&correction, &description);
    page.OnInitDialog();
    SetDebugManager(before);
    auto* iso = page.Item<QComboBox>(1072);
    ASSERT_NE(iso, nullptr);
    QStringList shown;
    for (int i = 0; i < iso->count(); ++i)
        shown << iso->itemText(i);
    EXPECT_EQ(shown, QStringList({"50", "100", "200"}));
    EXPECT_EQ(iso->currentText(), "100");
}

} // namespace view_controls_test
