// The checks around the scan roads: the device's readiness (the scanner reconnected, the
// camera back asked), the setup history emptied and the wait cursor balanced by a preview,
// the final scan's framework exceptions, and Ctrl+Shift opening the scanner monitor window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DebugSettings.h"
#include "core/KeyStateSource.h"
#include "core/ServiceLevel.h"
#include "platform/FrameworkException.h"
#include "scanner/ScannerSCSI.h"
#include "ui/frame/AppWaitCursor.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/PrefsDevices.h"
#include "ui/frame/ServiceCommandLinks.h"
#include "ui/frame/UndoCommand.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/tests/ScannerRoadRig.h"

namespace scan_road_checks_test {

class CHeldKeys : public IKeyStateSource {
public:
    explicit CHeldKeys(std::vector<int> keys) : m_keys(std::move(keys)) {}
    bool IsKeyHeld(int key) override {
        for (int held : m_keys)
            if (held == key)
                return true;
        return false;
    }

private:
    std::vector<int> m_keys;
};

class CRecordingServiceWindows : public IServiceWindows {
public:
    void RunMonitorWindow(CImageData* data) override { m_monitors.push_back(data); }
    void RunMotorPositionsDialog(CScannerSCSI*) override {}
    void RunServicePositionDialog(CScannerSCSI*, bool) override {}
    void RunScannerInfoDialog(CScannerSCSI*) override {}
    void ShowPreventiveMaintenanceWindow(CScannerSCSI*) override {}
    void RunFeederMaintenanceWindow(CScannerSCSI*) override {}
    std::vector<CImageData*> m_monitors;
};

// A flow for the camera road's readiness and for watching the preview while it runs.
class CWatchingFlow : public IPreviewCaptureFlow {
public:
    int GetFileKind() override { return kCaptureFileScan; }
    void SetFileKind(int) override {}
    int RunScannerPreview(int) override {
        m_cursorWhileRunning = GetAppWaitCursorDepth();
        return 0;
    }
    int CaptureShot(bool) override { return 0; }
    bool IsBackConnected() override { return m_backConnected; }
    bool m_backConnected = true;
    int m_cursorWhileRunning = -1;
};

class ScanRoadChecksTest : public testing::Test {
protected:
    void TearDown() override {
        SetKeyStateSource(nullptr);
        SetDebugMode(false);
        if (CDebugSettings* settings = GetDebugSettings())
            settings->m_LoopFlags = 0;
    }
    CScannerSCSI* Scanner() { return dynamic_cast<CScannerSCSI*>(m_road.m_data->GetDeviceScanner()); }
    CScannerRoadRig m_road;
};

TEST_F(ScanRoadChecksTest, AScannerThatLostItsConnectionIsReconnectedOrReported) {
    CScannerSCSI* scanner = Scanner();
    ASSERT_NE(scanner, nullptr);
    ASSERT_TRUE(scanner->IsConnected());
    EXPECT_TRUE(m_road.m_window->CheckDeviceReady());

    // Marked lost while still answering: the reconnect brings it back.
    scanner->MarkDisconnected();
    EXPECT_TRUE(m_road.m_window->CheckDeviceReady());
    EXPECT_TRUE(scanner->IsConnected());
    EXPECT_TRUE(m_road.m_shown.empty());

    // Gone from the bus: the scanner errors' message 3, and no preview.
    m_road.m_scsi.m_nodes.RefuseOpcode("/dev/sg2", 0x12); // INQUIRY
    scanner->MarkDisconnected();
    EXPECT_FALSE(m_road.m_window->CheckDeviceReady());
    ASSERT_EQ(m_road.m_shown.size(), 1u);
    m_road.m_shown.clear();
    m_road.m_window->RunCommand(kScanPreviewButton);
    EXPECT_FALSE(m_road.m_window->GetPreview()->ShowsImage());
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
}

TEST_F(ScanRoadChecksTest, APreviewEmptiesTheSetupHistoryAndBalancesTheWaitCursor) {
    auto flow = std::make_unique<CWatchingFlow>();
    CWatchingFlow* watching = flow.get();
    m_road.m_window->SetCaptureFlow(std::move(flow));
    CPreview* preview = m_road.m_window->GetPreview();
    preview->AddSetupState(std::make_unique<CUndoCommand>());
    preview->AddSetupState(std::make_unique<CUndoCommand>());
    preview->Undo();
    ASSERT_GT(preview->GetUndoCount() + preview->GetRedoCount(), 0);
    m_road.m_window->RunCommand(kScanPreviewButton);
    EXPECT_EQ(preview->GetUndoCount(), 0);
    EXPECT_EQ(preview->GetRedoCount(), 0);
    EXPECT_EQ(watching->m_cursorWhileRunning, 1);
    EXPECT_EQ(GetAppWaitCursorDepth(), 0);
}

TEST_F(ScanRoadChecksTest, FrameworkExceptionsOfTheFinalScanAreShownAndTheScanCountsAsEnded) {
    const std::string outOfMemory = "Out of memory !. You should properly quit Vantrel asap.";
    const struct {
        std::function<void()> raise;
        std::string box;
    } cases[] = {
        {[] { throw CMemoryException(); }, outOfMemory},
        {[] { throw CFileException(); }, "A file read/write operation failed!."},
        {[] { throw CFileException(std::string("The card is write protected.")); }, "The card is write protected."},
        {[] { throw CFrameworkException(); }, outOfMemory},
    };
    m_road.m_window->GetPreview()->SetHasImage(true);
    for (const auto& c : cases) {
        GetDebugSettings()->m_LoopFlags = kLoopFinalScanBit;
        int saves = 0;
        m_road.m_window->m_saveScanToFile = [&] {
            ++saves;
            c.raise();
            return 0;
        };
        m_road.m_shown.clear();
        EXPECT_NO_THROW(m_road.m_window->RunCommand(kScanFinalButton));
        EXPECT_EQ(saves, 1) << c.box;
        ASSERT_EQ(m_road.m_shown.size(), 1u) << c.box;
        EXPECT_EQ(m_road.m_shown.front(), c.box);
        EXPECT_EQ(GetDebugSettings()->m_LoopFlags & kLoopFinalScanBit, 0);
        EXPECT_FALSE(m_road.m_window->m_bBusy);
        EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    }
}

TEST_F(ScanRoadChecksTest, CtrlShiftOpensTheMonitorWindowOnlyInTheDebugMode) {
    auto windows = std::make_unique<CRecordingServiceWindows>();
    CRecordingServiceWindows* recording = windows.get();
    m_road.m_rig.m_app.SetServiceWindows(std::move(windows));
    m_road.m_window->GetPreview()->SetHasImage(true);
    int saves = 0;
    m_road.m_window->m_saveScanToFile = [&] { return ++saves, 0; };
    CHeldKeys keys({eHeldKeyCtrl, eHeldKeyShift});
    SetKeyStateSource(&keys);
    m_road.m_window->RunCommand(kScanFinalButton);
    EXPECT_TRUE(recording->m_monitors.empty());
    SetDebugMode(true);
    m_road.m_window->RunCommand(kScanFinalButton);
    ASSERT_EQ(recording->m_monitors.size(), 1u);
    EXPECT_EQ(recording->m_monitors.front(), m_road.m_data);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    m_road.m_rig.m_app.SetServiceWindows(nullptr);
}

TEST(ScanRoadCameraCheckTest, ACameraPreviewNeedsAConnectedBack) {
    CWindowRig rig;
    rig.m_parts.m_withCamera = true;
    rig.m_parts.AddCameraBack(0, 1);
    auto window = rig.MakeWindow();
    std::vector<std::string> shown;
    window->m_showMessage = [&](const QString& text) { shown.push_back(text.toStdString()); };
    {
        CDeviceSearchScope startUp;
        window->InitializeHardware();
    }
    ASSERT_TRUE(window->IsCameraDeviceSelected());
    auto flow = std::make_unique<CWatchingFlow>();
    CWatchingFlow* watching = flow.get();
    window->SetCaptureFlow(std::move(flow));
    shown.clear();
    EXPECT_TRUE(window->CheckDeviceReady());
    EXPECT_TRUE(shown.empty());
    watching->m_backConnected = false;
    EXPECT_FALSE(window->CheckDeviceReady());
    ASSERT_EQ(shown.size(), 1u);
}

} // namespace scan_road_checks_test

namespace scan_road_checks_test {

// The scanner preview is the capture flow's: on a model with a front button and no holder it
// lights the button's lamp (control line 7) for the run and gives the line back after it,
// and the preview is drawn into the view.
TEST(ScanRoadFlowPreviewTest, AScannerPreviewLightsTheButtonLampForItsRunAndDrawsTheView) {
    CScannerRoadRig road("Sindral N1");
    CScannerSCSI* scanner = dynamic_cast<CScannerSCSI*>(road.m_data->GetDeviceScanner());
    ASSERT_NE(scanner, nullptr);
    ASSERT_TRUE(scanner->HasFrontButton());
    road.m_sim->controlLines.clear();
    road.m_window->RunCommand(kScanPreviewButton);
    EXPECT_TRUE(road.m_shown.empty()) << road.m_shown.front();
    EXPECT_TRUE(road.m_window->GetPreview()->ShowsImage());
    EXPECT_EQ(road.m_window->m_PendingStatusCode, 0);
    // On the wire: the value, then line 7's bit.
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> lamp = {{1, 0x80}, {2, 0x80}};
    EXPECT_EQ(road.m_sim->controlLines, lamp);
}

} // namespace scan_road_checks_test

namespace scan_road_checks_test {

// The window follows the stages of a scanner preview: when the scanner changed its scan mode
// on its own the capture flow announces the frame as a begun scan, and the window paints its
// preview grey before the new lines come (the last preview's image is not left standing).
TEST(ScanRoadFlowPreviewTest, APreviewOfAScannerThatChangedItsModeRepaintsThePreviewGreyFirst) {
    CScannerRoadRig road("Sindral 530", true);
    road.SetSmallCrop();
    road.m_window->RunCommand(kScanPreviewButton);
    ASSERT_TRUE(road.m_shown.empty()) << road.m_shown.front();
    CPreviewImageDIB& dib = road.m_window->GetPreview()->GetImageDIB();
    const auto allGrey = [&dib] {
        const std::uint8_t* pixels = dib.GetPixels();
        const std::size_t bytes = static_cast<std::size_t>(dib.GetRowBytes()) * static_cast<std::size_t>(dib.GetHeight());
        if (pixels == nullptr || bytes == 0)
            return false;
        for (std::size_t i = 0; i < bytes; ++i)
            if (pixels[i] != CImageDIB::kNewPixelByte)
                return false;
        return true;
    };
    ASSERT_FALSE(allGrey()) << "the first preview drew its image";
    const struct {
        const char* name;
        int mode; // the scanner's own change before the preview; -1 none
        bool greyAtFirstLine;
    } cases[] = {
        {"unchanged mode: the last image stays until the lines come", -1, false},
        {"mode changed behind the program's back: grey first", 9, true},
    };
    for (const auto& c : cases) {
        if (c.mode >= 0)
            road.m_sim->currentScanMode = static_cast<std::uint8_t>(c.mode);
        bool sampled = false;
        bool grey = false;
        auto film = road.m_sim->filmLevel;
        road.m_sim->filmLevel = [&, film](std::uint32_t x, std::uint32_t y) {
            if (!sampled) {
                sampled = true;
                grey = allGrey();
            }
            if (film)
                return film(x, y);
            if (road.m_sim->filmConstant)
                return *road.m_sim->filmConstant;
            return static_cast<std::uint16_t>(3000 + (x * 7 + y * 13) % 6000);
        };
        road.m_window->RunCommand(kScanPreviewButton);
        road.m_sim->filmLevel = film;
        EXPECT_TRUE(road.m_shown.empty()) << c.name;
        ASSERT_TRUE(sampled) << c.name;
        EXPECT_EQ(grey, c.greyAtFirstLine) << c.name;
        EXPECT_FALSE(allGrey()) << c.name << ": the preview drew its new image";
    }
}

} // namespace scan_road_checks_test

// OK in the preferences sheet hands the idle timers to a timing-class-2 scanner through the
// window's device adapter: the page holds the light-off time in seconds and the power-off value.
TEST(ScanRoadPreferencesTest, TheSheetsApplyWritesNewIdleTimersIntoTheScannersTimingPage) {
    CScannerRoadRig road("Sindral 540");
    auto page = CSimulatedFilmScanner::Page(0x28, 21);
    page[3] = 600 & 0xFF;
    page[4] = 600 >> 8;
    page[5] = 60;
    road.m_sim->pages[{0x28, 1}] = page;
    CPreferencesPC* preferences = GetAppPreferences();
    ASSERT_NE(preferences, nullptr);
    preferences->SetLightOff(40);
    preferences->SetPowerOff(70);
    IPrefsDevices* devices = road.m_window->GetPrefsDevices();
    ASSERT_NE(devices, nullptr);
    devices->ApplyPreferences();
    const auto& written = road.m_sim->pages[{0x28, 1}];
    ASSERT_GE(written.size(), 7u);
    EXPECT_EQ(written[3] | written[4] << 8, 2400);
    EXPECT_EQ(written[5], 70);
}
