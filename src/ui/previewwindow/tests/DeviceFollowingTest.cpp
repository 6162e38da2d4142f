// The preview window following its device: the output controls refresh with the colour-mode
// and capture-type or frame combos, the reconfiguration with the setup swap between scanner
// and camera, device selection, the status poll with its texts, the front button and the
// remote raw capture, over the simulated bus, a recording camera status and recording
// neighbour windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <QAbstractButton>
#include <QGridLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QTest>
#include <QSet>
#include <QScreen>
#include <QImage>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>

#include "core/DebugSettings.h"
#include "core/WindowsVersion.h"
#include "ui/frame/PrefsDevices.h"
#include "core/TraceLog.h"
#include "core/XRect.h"
#include "core/MessageBox.h"
#include "core/UIMessage.h"
#include "core/ResourceText.h"
#include "color/ColorManager.h"
#include "color/ICMColorManager.h"
#include "devices/Device.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "devices/StillImageManager.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "film/FrameScanner.h"
#include "remote/CameraSetupEvents.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerModels.h"
#include "scanner/ScannerSCSI.h"
#include "settings/DebugManager.h"
#include "settings/MessageFactory.h"
#include "settings/ScanRuvoPreferences.h"
#include "testing/DriverNodes.h"
#include "testing/ManualClock.h"
#include "testing/SimulatedFilmScanner.h"
#include "testing/SimulatedScsiScanner.h"
#include "platform/FrameworkException.h"
#include "ui/frame/AppWaitCursor.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/RemoteDispatch.h"
#include "ui/frame/SbEx.h"
#include "ui/frame/ModeButton.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/service/ColorTempPanel.h"
#include "ui/service/CorrectionHost.h"
#include "ui/preview/BufferHandlerPC.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNeighbours.h"
#include "ui/preview/PreviewPickTools.h"
#include "ui/kit/ThemedButton.h"
#include "ui/previewwindow/PreviewCameraStatus.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/frame/PreviewBrowserLinks.h"
#include "ui/frame/PreviewDeviceNeighbours.h"
#include "ui/previewwindow/PreviewWindowControls.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"

namespace device_following_test {

// The camera interface with a scripted camera status.
class CStatusCamera : public CRecordingCameraInterface, public IPreviewCameraStatus {
public:
    bool HasBack() override { return m_hasBack; }
    bool IsBackConnected() override { return m_connected; }
    int GetBackType() override { return m_backType; }
    int GetCameraModelCode() override { return m_model; }
    int GetCaptureState(bool) override { return m_captureState; }
    bool IsBusy() override { return m_busy; }
    bool ReconnectTransport() override { return ++m_reconnects, true; }
    bool SupportsCaptureType(int type) override { return m_supported.count(type) != 0; }
    int PollCaptureStatus() override { return m_pollStatus; }
    bool IsOpenFileConnected() override { return m_fileConnected; }
    void StopHostShooting() override { ++m_hostStops; }
    bool SetRemoteCapture(bool on, RemoteCaptureCallback callback, void* userData) override {
        if (m_queued > 0)
            return false;
        m_remote = on;
        m_callback = callback;
        m_userData = userData;
        return true;
    }
    bool IsRemoteCaptureMode() override { return m_remote; }
    bool DeliverQueuedRemoteCapture() override {
        if (m_queued == 0 || !m_callback)
            return false;
        --m_queued;
        m_callback(m_capturedFile, m_userData);
        return true;
    }
    int GetQueuedCaptureCount() override { return m_queued; }
    bool IsUnsupportedBack() override { return m_unsupported; }
    int WriteCaptureModePage(bool useTimeout) override {
        m_pageTimeouts.push_back(useTimeout);
        return m_pageResult;
    }

    bool m_hasBack = true;
    bool m_connected = true;
    bool m_fileConnected = true;
    int m_backType = 7;
    int m_model = 142;
    int m_captureState = 2;
    bool m_busy = false;
    int m_reconnects = 0;
    std::set<int> m_supported{0, 1, 2, 3};
    int m_pollStatus = 0;
    int m_hostStops = 0;
    bool m_remote = false;
    RemoteCaptureCallback m_callback = nullptr;
    void* m_userData = nullptr;
    int m_queued = 0;
    CFileSpec m_capturedFile;
    int m_pageResult = 0;
    std::vector<bool> m_pageTimeouts;
    bool m_unsupported = false;
};

// The parts with the program's choice-list classes for combos 1006 and 1004 and the
// scripted camera.
class CFollowParts : public CTestParts {
public:
    QComboBox* CreateComboBox(int id, QWidget* parent) override {
        if (id == kFrameFormatCombo)
            return new CFrameComboBox(parent);
        if (id == kColorModeCombo) {
            auto* combo = new CSeparatorComboBox(kComboSeparatorMarker, parent);
            for (const char* text : {"RGB", "RGB 16 bit", "Grey", "Grey 16 bit", "Line art", "CMYK"})
                combo->addItem(QString::fromUtf8(text));
            return combo;
        }
        return CTestParts::CreateComboBox(id, parent);
    }
    std::unique_ptr<IPreviewCameraInterface> CreateCameraInterface() override {
        if (!m_withCamera)
            return nullptr;
        auto camera = std::make_unique<CStatusCamera>();
        m_statusCamera = camera.get();
        m_camera = camera.get();
        return camera;
    }
    CStatusCamera* m_statusCamera = nullptr;
};

// What the window did to its neighbour windows; the device list dialog runs the script.
class CRecordingNeighbours : public IPreviewDeviceNeighbours {
public:
    bool RunDeviceListDialog(CDeviceManager& manager, const std::function<void(QWidget*)>& shown) override {
        ++m_dialogs;
        shown(&m_dialog);
        if (m_pick)
            m_pick(manager);
        shown(nullptr);
        return m_ok;
    }
    bool IsCaptureFolderWindowShown() override { return m_captureFolderShown; }
    void HideCaptureFolderWindow() override { m_captureFolderShown = false; }
    void SetToolWindowsSourceMode(bool camera) override { m_modes.push_back(camera); }
    void HideCustomFrameWindow() override { ++m_customFrameHides; }
    void OpenCustomFrameWindow() override { ++m_customFrameOpens; }
    void SelectCustomFrame(int frameId) override { m_selectedFrames.push_back(frameId); }
    void RefreshCustomFrameWindow(int frameId) override { m_refreshedFrames.push_back(frameId); }
    void EmptyShownBrowserFolder() override { ++m_browserEmptied; }
    void RefreshBatchScanWindow() override { ++m_batchRefreshes; }
    void RunCameraSystemUpdate(CCamera* camera, QWidget* parent) override {
        ++m_systemUpdates;
        m_updateCamera = camera;
        m_updateParent = parent;
        m_updateRunningSeen = m_window && m_window->IsCameraSystemUpdateEnabled();
    }

    std::function<void(CDeviceManager&)> m_pick;
    QWidget m_dialog;
    CPreviewWindow* m_window = nullptr;
    int m_systemUpdates = 0;
    CCamera* m_updateCamera = nullptr;
    QWidget* m_updateParent = nullptr;
    bool m_updateRunningSeen = false;
    bool m_ok = true;
    int m_dialogs = 0;
    bool m_captureFolderShown = false;
    std::vector<bool> m_modes;
    int m_customFrameHides = 0;
    int m_customFrameOpens = 0;
    std::vector<int> m_selectedFrames;
    std::vector<int> m_refreshedFrames;
    int m_browserEmptied = 0;
    int m_batchRefreshes = 0;
};

// A capture flow that records the shots.
class CShotFlow : public IPreviewCaptureFlow {
public:
    int GetFileKind() override { return m_kind; }
    void SetFileKind(int kind) override { m_kind = kind; }
    bool HasCurrentFile() override { return m_hasFile; }
    void CloseCurrentFile() override {
        m_hasFile = false;
        m_kind = kCaptureFileNone;
    }
    int RunScannerPreview(int) override { return ++m_runs, 0; }
    int CaptureShot(bool) override { return ++m_runs, 0; }
    CFileSpec GetCurrentFileSpec() override { return m_current; }
    bool GetCaptureProgress(float& fraction) override {
        fraction = m_progress;
        return m_progress >= 0.0f;
    }
    int m_kind = kCaptureFileNone;
    bool m_hasFile = false;
    int m_runs = 0;
    CFileSpec m_current;
    float m_progress = -1.0f; // negative: no capture of the current file develops
};

// The server link that records the answers.
class CRecordingServer : public IRemoteServerLink {
public:
    void AddTQRPLogLine(const std::string&) override {}
    void DeliverRemoteResponse(CEventHeader& response) override {
        m_answers.push_back(response.Serialize());
    }
    std::vector<std::vector<std::uint8_t>> m_answers;
};

// Every catalogue message is "section:number".
class CNumberedCatalogue : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        return std::to_string(section) + ":" + std::to_string(number);
    }
    std::u16string GetMessageW(std::int16_t section, int number) override {
        const std::string text = GetMessage(section, number);
        return std::u16string(text.begin(), text.end());
    }
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
};

// A colour manager that takes every profile name as a profile.
class CNamedProfiles : public CICMColorManager {
public:
    std::int16_t ValidateProfile(int, CFileSpec& spec, std::string* displayName) override {
        if (displayName)
            *displayName = spec.GetName();
        return 1;
    }
};

class DeviceFollowingTest : public testing::Test {
protected:
    // The frame list over an empty folder of the rig's, its names from the numbered catalogue:
    // both are the process's own while it lives, also when an assertion ends the test early.
    struct SRigFrames {
        explicit SRigFrames(const std::string& rigFolder) : frames(CFileSpec(Prepare(rigFolder, catalogue))) {
            SetFrameManager(&frames);
        }
        ~SRigFrames() {
            frames.SetScanner(nullptr);
            SetFrameManager(nullptr);
            SetMessageFactory(nullptr);
        }
        static std::string Prepare(const std::string& rigFolder, CNumberedCatalogue& names) {
            SetMessageFactory(&names);
            const std::filesystem::path folder = std::filesystem::path(rigFolder) / "frames";
            std::filesystem::create_directories(folder);
            return folder.string() + "/";
        }
        CNumberedCatalogue catalogue;
        CFrameManager frames;
    };

    std::unique_ptr<CPreviewWindow> Start() {
        auto window = m_rig.MakeWindow();
        window->m_askYesNo = [](const QString&) { return false; };
        window->m_showMessage = [this](const QString& text) { m_shown.push_back(text.toStdString()); };
        window->SetDeviceNeighbours(&m_neighbours);
        CDeviceSearchScope startUp;
        window->InitializeHardware();
        m_shown.clear();
        auto flow = std::make_unique<CShotFlow>();
        m_flow = flow.get();
        window->SetCaptureFlow(std::move(flow));
        return window;
    }
    // A scanner at unit 2 and a camera back at unit 1; the window starts on the scanner.
    std::unique_ptr<CPreviewWindow> StartOnScannerWithBack() {
        m_parts.m_withCamera = true;
        m_parts.AddScanner(0, 2);
        m_parts.AddCameraBack(0, 1);
        auto window = Start();
        Select(*window, kDeviceTypeScanner);
        window->ConfigureForCurrentDevice(true);
        return window;
    }
    static QComboBox* Combo(CPreviewWindow& window, int id) { return dynamic_cast<QComboBox*>(window.GetControl(id)); }
    static std::vector<std::string> Lines(QComboBox* combo) {
        std::vector<std::string> lines;
        for (int i = 0; i < combo->count(); ++i)
            lines.push_back(combo->itemText(i).toStdString());
        return lines;
    }
    static std::string Text(const char* english, unsigned id) {
        return QString::fromStdU16String(LoadResourceText(english, id)).toStdString();
    }
    // Makes the device of the type current.
    static void Select(CPreviewWindow& window, std::int32_t type) {
        CDeviceManager* manager = window.GetDeviceManager();
        for (int round = 0; round < 2; ++round) {
            for (std::size_t i = 0; i < manager->GetDeviceCount(); ++i)
                if (CDevice* device = manager->GetDevice(static_cast<int>(i)); device->GetType() == type && device->GetInterface()) {
                    manager->Activate(static_cast<std::int16_t>(i));
                    return;
                }
            // The start-up found only the preferred device: the whole bus is searched.
            manager->Rescan(false, nullptr);
        }
        FAIL() << "no device of type " << type;
    }
    void TearDown() override {
        SetMessageBoxesSuppressed(false);
        CColorManager::SetOptionMask(0);
    }

    CWindowRig m_rig;
    CFollowParts m_parts;
    CRecordingNeighbours m_neighbours;
    CShotFlow* m_flow = nullptr;
    std::vector<std::string> m_shown;
};

TEST_F(DeviceFollowingTest, ColorModeLinesGiveTheirModesAndLineArtWithoutImageRecordsAnUndoState) {
    m_parts.AddScanner(0, 2);
    auto window = Start();
    QComboBox* combo = Combo(*window, kColorModeCombo);
    ASSERT_NE(combo, nullptr);
    window->UpdateSetupControls(true, '/');
    const int modes[] = {0, 1, 2, 5, 3};
    for (int line = 0; line < 5; ++line) {
        combo->setCurrentIndex(line);
        window->OnColorModeSelChange();
        EXPECT_EQ(m_rig.m_correction.m_mode, modes[line]) << line;
        EXPECT_EQ(window->m_ColorModeSelection, line);
    }
    // Line art without an image: an undo state of kind 4, no update.
    ASSERT_FALSE(window->HasPreviewImage());
    m_rig.m_data.SetCurrentSetup(&m_rig.m_correction, 0, &m_rig.m_description);
    const int undos = window->GetPreview()->GetUndoCount();
    combo->setCurrentIndex(4);
    window->OnColorModeSelChange();
    EXPECT_EQ(window->GetPreview()->GetUndoCount(), undos + 1);
    ASSERT_NE(window->GetPreview()->m_SetupStateList.GetHead(), nullptr);
    EXPECT_EQ(window->GetPreview()->m_SetupStateList.GetHead()->GetKind(), 4);
}

TEST_F(DeviceFollowingTest, CmykLineFollowsColourManagementAndFallsBackToTheLastValidLine) {
    m_parts.AddScanner(0, 2);
    auto window = Start();
    QComboBox* combo = Combo(*window, kColorModeCombo);
    CColorManager::SetOptionMask(CColorManager::kOptionNoColorManagement);
    // RGB 16 bit is the last valid line; a stored setup brings CMYK while management is off.
    m_rig.m_correction.m_mode = 1;
    window->UpdateSetupControls(true, '/');
    EXPECT_EQ(window->m_ColorModeSelection, 1);
    EXPECT_TRUE(combo->itemText(5).startsWith(kDisabledItemMarker));
    m_rig.m_correction.m_mode = 4;
    window->UpdateSetupControls(true, '/');
    EXPECT_EQ(m_rig.m_correction.m_mode, 1);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_TRUE(combo->itemText(5).startsWith(kDisabledItemMarker));
    // The CMYK line picked by the user is refused: the selection goes back.
    combo->setCurrentIndex(5);
    window->OnColorModeSelChange();
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(m_rig.m_correction.m_mode, 1);

    // Management on with a CMYK profile and conversion on: the line is enabled and chosen.
    CColorManager::SetOptionMask(0);
    CNamedProfiles manager;
    m_rig.m_data.SetColorManager(&manager);
    manager.SetOutputProfilesOn(true);
    manager.SetProfileByName(CColorManager::eKindInput, "input.icc");
    manager.SetProfileByName(CColorManager::eKindCMYK, "press.icc");
    ASSERT_TRUE(manager.CanConvertToCMYK());
    m_rig.m_correction.m_convert = 0;
    window->UpdateSetupControls(true, '/');
    EXPECT_TRUE(combo->itemText(5).startsWith(kDisabledItemMarker));
    m_rig.m_correction.m_convert = 1;
    window->UpdateSetupControls(true, '/');
    EXPECT_FALSE(combo->itemText(5).startsWith(kDisabledItemMarker));
    combo->setCurrentIndex(5);
    window->OnColorModeSelChange();
    EXPECT_EQ(m_rig.m_correction.m_mode, 4);
    // A CMYK mode keeps its line even when conversion goes off.
    m_rig.m_correction.m_convert = 0;
    window->UpdateSetupControls(true, '/');
    EXPECT_EQ(m_rig.m_correction.m_mode, 4);
    EXPECT_EQ(combo->currentIndex(), 5);
    m_rig.m_data.SetColorManager(&m_rig.m_colorManager);
}

// After the Setup sheet the window hands the record's profiles and its Convert switch to the
// colour manager: a scan then embeds the chosen output profile.
TEST_F(DeviceFollowingTest, TheWindowHandsTheRecordsProfilesToTheColourManager) {
    m_parts.AddScanner(0, 2);
    auto window = Start();
    CNamedProfiles manager;
    m_rig.m_data.SetColorManager(&manager);
    m_rig.m_correction.SetInputProfile(CFileSpec("scanner.icc"));
    m_rig.m_correction.SetRGBProfile(CFileSpec("output.icc"));
    m_rig.m_correction.m_convert = 1;
    IPreviewWindowLink* link = window.get();
    link->ApplyProfiles();
    EXPECT_EQ(manager.GetRawProfileSpec(CColorManager::eKindInput).GetName(), "scanner.icc");
    EXPECT_EQ(manager.GetRawProfileSpec(CColorManager::eKindRGB).GetName(), "output.icc");
    EXPECT_TRUE(manager.GetOutputProfilesOn());
    m_rig.m_data.SetColorManager(&m_rig.m_colorManager);
}

// What the Setup sheet's OK asks of the window: the input profile name is tested again (one
// no longer installed goes; an installed file and the device placeholder stay), the view keeps its zoom while asked, the crop edges follow a
// resolution change only while the device scanner is the source, and the seven curves are
// calculated again.
TEST_F(DeviceFollowingTest, TheSetupRoadChecksTheInputProfileKeepsTheZoomAndRecalculatesTheCurves) {
    m_parts.AddScanner(0, 2);
    auto window = Start();
    IPreviewWindowLink* link = window.get();
    const struct {
        const char* name;
        const char* after;
    } profiles[] = {{"No Such Scanner.icc", ""}, {"sRGB.icc", "sRGB.icc"}, {".dp:", ".dp:"}, {"", ""}};
    for (const auto& c : profiles) {
        SCOPED_TRACE(c.name);
        m_rig.m_correction.SetInputProfile(CFileSpec(c.name));
        link->ApplyProfiles();
        EXPECT_EQ(m_rig.m_correction.GetInputProfile().GetName(), c.after);
    }

    CPreview* view = window->GetPreview();
    ASSERT_NE(view, nullptr);
    link->SetKeepZoom(true);
    EXPECT_TRUE(view->m_bKeepZoom);
    link->SetKeepZoom(false);
    EXPECT_FALSE(view->m_bKeepZoom);

    ASSERT_NE(m_rig.m_data.GetDeviceScanner(), nullptr);
    EXPECT_EQ(link->HaveSameSources(), m_rig.m_data.GetCurrentSource() == m_rig.m_data.GetDeviceScanner());
    m_rig.m_data.SetSource(CImageData::kSourceDevice);
    EXPECT_TRUE(link->HaveSameSources());
    m_rig.m_data.SetSource(CImageData::kSourceFile);
    EXPECT_FALSE(link->HaveSameSources()) << "a file's crop keeps its edges";
    m_rig.m_data.SetSource(CImageData::kSourceDevice);

    CPointCurve* curve = m_rig.m_correction.GetGradation(2);
    curve->AddPoint(128, 200);
    ASSERT_FALSE(curve->IsValid8());
    link->RecalcCurves();
    for (int i = 0; i < CImageCorrection::kCurveCount; ++i)
        EXPECT_TRUE(m_rig.m_correction.GetGradation(i)->IsValid8() && m_rig.m_correction.GetGradation(i)->IsValid14());
    // (0, 0), (128, 200), (255, 255) as the control points of one Bezier: 164 at 128.
    EXPECT_EQ(curve->GetTable8()[128], 164);
}

TEST_F(DeviceFollowingTest, CaptureTypeComboShowsWhatTheConnectedCameraSupports) {
    m_parts.m_withCamera = true;
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    ASSERT_TRUE(window->IsCameraDeviceSelected());
    CStatusCamera* camera = m_parts.m_statusCamera;
    camera->m_supported = {0, 3};
    QComboBox* combo = Combo(*window, kFrameFormatCombo);
    window->FillCaptureTypeCombo(combo, false);
    const std::string disabled = kDisabledItemMarker.toStdString();
    EXPECT_EQ(Lines(combo), (std::vector<std::string>{Text("Live video", 41474), Text("Single shot", 41475),
                                                      disabled + Text("Four shot", 41476),
                                                      disabled + Text("Sixteen shot", 41477)}));
    EXPECT_TRUE(window->IsCaptureTypeComboCurrent());
    camera->m_supported = {0, 1, 3};
    EXPECT_FALSE(window->IsCaptureTypeComboCurrent());

    // Capture type 1 on a back of type 3 that cannot take it: live video and type 0.
    camera->m_supported = {0, 3};
    camera->m_backType = 3;
    m_rig.m_description.m_captureType = 1;
    window->m_bLiveVideoSelected = false;
    combo->setCurrentIndex(2);
    window->FillCaptureTypeCombo(combo, false);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(window->m_bLiveVideoSelected);
    EXPECT_EQ(m_rig.m_description.m_captureType, 0u);
}

// A browser whose viewer shows a current image and records that it was told to forget it.
class CCurrentImageBrowser : public IPreviewImageBrowser {
public:
    class CViewer : public IPreviewBrowserViewer {
    public:
        bool HasCurrentImage() override { return m_hasCurrent; }
        bool IsSelected(const CFileSpec&) override { return false; }
        bool DeleteFiles(const std::vector<CFileSpec>&) override { return false; }
        bool DeleteSelected() override { return false; }
        int RemoveSelected() override { return 0; }
        void RefreshHandler() override {}
        void RecalcLayout() override {}
        void ClearCurrentImage() override {
            m_hasCurrent = false;
            ++m_clears;
        }
        bool m_hasCurrent = true;
        int m_clears = 0;
    };
    bool IsCameraFile(const CFileSpec&) override { return false; }
    bool GetCurrentImage(CFileSpec&) override { return false; }
    IPreviewBrowserViewer* GetViewer() override { return &m_viewer; }
    CViewer m_viewer;
};

// Choosing another frame in the frame box (the user's activation of the line) sets the frame,
// closes the open file keeping its kind, makes the browser's viewer forget its current image,
// brings a zoom above the frame's maximum down to it and fills the resolution list again;
// choosing the frame that is already current refills nothing.
TEST_F(DeviceFollowingTest, ChoosingAnotherFrameRefillsTheResolutionsAndClampsTheZoom) {
    m_parts.AddScanner(0, 2);
    SRigFrames rigFrames(m_parts.m_folder);
    CFrameManager& frames = rigFrames.frames;
    auto window = Start();
    CCurrentImageBrowser browser;
    window->SetImageBrowser(&browser);
    QComboBox* combo = Combo(*window, kFrameFormatCombo);
    QComboBox* resolutions = Combo(*window, kResolutionCombo);
    ASSERT_NE(resolutions, nullptr);
    frames.MarkMenuStale();
    window->FillCaptureTypeCombo(combo, true);
    std::vector<int> frameLines;
    for (int line = 2; line < combo->count(); ++line)
        if (combo->itemText(line) != kComboSeparatorMarker &&
            static_cast<std::uint32_t>(combo->itemData(line).toInt()) != m_rig.m_description.m_frame)
            frameLines.push_back(line);
    ASSERT_GE(frameLines.size(), 2u) << testing::PrintToString(Lines(combo));
    const auto choose = [combo](int line) {
        combo->setCurrentIndex(line);
        emit combo->activated(line);
    };
    const auto plantStaleResolution = [resolutions] {
        resolutions->clear();
        resolutions->addItem("77777");
    };
    const auto listsStale = [resolutions] { return resolutions->findText("77777") >= 0; };

    struct Case {
        const char* name;
        int line;
        float zoom; // above every frame's maximum: brought down to it
        bool refilled;
    };
    const Case cases[] = {
        {"another frame", frameLines[0], 100.0f, true},
        {"the same frame again", frameLines[0], 100.0f, false},
        {"a third frame with a zoom above its maximum", frameLines[1], 100000.0f, true},
    };
    for (const Case& c : cases) {
        const bool changes = static_cast<std::uint32_t>(combo->itemData(c.line).toInt()) != m_rig.m_description.m_frame;
        m_flow->m_hasFile = true;
        m_flow->m_kind = kCaptureFileScan;
        browser.m_viewer.m_hasCurrent = true;
        const int clears = browser.m_viewer.m_clears;
        m_rig.m_description.m_zoom = c.zoom;
        // The fields show the zoom as it is: only the choice of the frame may refill the list.
        window->UpdateOutputSize(false);
        plantStaleResolution();
        choose(c.line);
        EXPECT_EQ(m_rig.m_description.m_frame, static_cast<std::uint32_t>(combo->itemData(c.line).toInt())) << c.name;
        EXPECT_EQ(window->m_FrameComboSelection, c.line) << c.name;
        EXPECT_EQ(listsStale(), !c.refilled) << c.name;
        if (c.refilled) {
            EXPECT_GT(resolutions->count(), 0) << c.name;
        }
        if (changes) {
            if (c.zoom > 10000.0f) {
                EXPECT_LT(m_rig.m_description.m_zoom, c.zoom) << c.name << ": the zoom is brought down to the frame's maximum";
            }
            EXPECT_FALSE(m_flow->m_hasFile) << c.name;
            EXPECT_EQ(m_flow->m_kind, kCaptureFileScan) << c.name << ": the file kind is kept across the close";
            EXPECT_EQ(browser.m_viewer.m_clears, clears + 1) << c.name;
        } else {
            EXPECT_TRUE(m_flow->m_hasFile) << c.name;
            EXPECT_EQ(browser.m_viewer.m_clears, clears) << c.name;
        }
    }
    window->SetImageBrowser(nullptr);
}

TEST_F(DeviceFollowingTest, FrameComboKeepsThePickedFrameByTextAndCustomizeOpensTheFrameWindow) {
    m_parts.AddScanner(0, 2);
    SRigFrames rigFrames(m_parts.m_folder);
    CFrameManager& frames = rigFrames.frames;
    auto window = Start();
    QComboBox* combo = Combo(*window, kFrameFormatCombo);
    frames.MarkMenuStale();
    window->FillCaptureTypeCombo(combo, true);
    ASSERT_GT(combo->count(), 5) << testing::PrintToString(Lines(combo)) << " model " << dynamic_cast<CScanner*>(window->GetCurrentDevice()->GetScanner())->GetModel();
    EXPECT_EQ(combo->itemData(0).toInt(), -1);
    EXPECT_EQ(combo->itemText(1), kComboSeparatorMarker);
    // The third frame of the list is picked.
    int third = -1;
    for (int line = 2, frameCount = 0; line < combo->count(); ++line)
        if (combo->itemText(line) != kComboSeparatorMarker && ++frameCount == 3) {
            third = line;
            break;
        }
    ASSERT_GT(third, 0);
    const QString picked = combo->itemText(third);
    combo->setCurrentIndex(third);
    window->OnFrameSelChange();
    EXPECT_EQ(m_rig.m_description.m_frame, static_cast<std::uint32_t>(combo->itemData(third).toInt()));
    // The first frame leaves the menu: the refill finds the picked one by its text.
    frames.SetFrameInMenu(combo->itemData(2).toInt(), false);
    frames.MarkMenuStale();
    window->FillCaptureTypeCombo(combo, true);
    EXPECT_EQ(combo->currentText(), picked);
    EXPECT_NE(combo->currentIndex(), third);
    // "Customize..." leaves the frame selected and opens the custom frame window.
    const int selected = combo->currentIndex();
    combo->setCurrentIndex(0);
    window->OnFrameSelChange();
    EXPECT_EQ(combo->currentIndex(), selected);
    EXPECT_EQ(m_neighbours.m_customFrameOpens, 1);

    // A scanner that is not online keeps the menu list it had; back online, the list follows
    // the frames taken out of the menu.
    auto* scanner = dynamic_cast<CScannerSCSI*>(window->GetCurrentDevice()->GetScanner());
    ASSERT_TRUE(scanner && scanner->IsConnected());
    scanner->MarkDisconnected();
    const std::vector<std::string> shown = Lines(combo);
    const QString leaving = combo->itemText(2);
    frames.SetFrameInMenu(combo->itemData(2).toInt(), false);
    window->FillCaptureTypeCombo(combo, true);
    EXPECT_EQ(Lines(combo), shown);
    scanner->Reconnect();
    ASSERT_TRUE(scanner->IsConnected());
    window->FillCaptureTypeCombo(combo, true);
    EXPECT_EQ(combo->findText(leaving), -1);
}

TEST_F(DeviceFollowingTest, SwitchingSourceKindsSwapsTheCorrectionsOfEachKind) {
    m_parts.m_withCamera = true;
    m_parts.AddScanner(0, 2);
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    CImageCorrection& correction = m_rig.m_correction;
    Select(*window, kDeviceTypeScanner);
    correction.m_brightness = 7;
    correction.m_filmType = 1;
    correction.m_removeCastHighlight = correction.m_removeCastShadow = 1;
    // The first call swaps nothing.
    window->ConfigureForCurrentDevice(true);
    EXPECT_EQ(correction.m_brightness, 7);
    EXPECT_EQ(correction.m_filmType, 1);
    // To the camera: the scanner's corrections without cast removal and as a positive.
    Select(*window, kDeviceTypeCamera);
    window->ConfigureForCurrentDevice(true);
    EXPECT_EQ(correction.m_brightness, 7);
    EXPECT_EQ(correction.m_removeCastHighlight, 0);
    EXPECT_EQ(correction.m_removeCastShadow, 0);
    EXPECT_EQ(correction.m_filmType, 0);
    correction.m_brightness = 0;
    // Back to the scanner: its corrections return.
    Select(*window, kDeviceTypeScanner);
    window->ConfigureForCurrentDevice(true);
    EXPECT_EQ(correction.m_brightness, 7);
    EXPECT_EQ(correction.m_filmType, 1);
    // And the camera's come back on the next switch.
    Select(*window, kDeviceTypeCamera);
    window->ConfigureForCurrentDevice(true);
    EXPECT_EQ(correction.m_brightness, 0);
}

TEST_F(DeviceFollowingTest, CameraToScannerWithoutSavedScannerSetupTurnsCastRemovalOn) {
    m_parts.m_withCamera = true;
    m_parts.AddScanner(0, 2);
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    CImageCorrection& correction = m_rig.m_correction;
    // As if the window had started with the camera current: its first configuration is the
    // camera's, so no scanner setup is ever saved.
    window->m_bFirstConfiguration = true;
    Select(*window, kDeviceTypeCamera);
    window->ConfigureForCurrentDevice(true);
    correction.m_removeCastHighlight = correction.m_removeCastShadow = 0;
    correction.m_brightness = 3;
    Select(*window, kDeviceTypeScanner);
    window->ConfigureForCurrentDevice(true);
    EXPECT_EQ(correction.m_removeCastHighlight, 1);
    EXPECT_EQ(correction.m_removeCastShadow, 1);
    EXPECT_EQ(correction.m_brightness, 3);
}

TEST_F(DeviceFollowingTest, AShownCameraFileTakesTheLabelWithoutSwappingAndModel13HidesItsButtons) {
    m_parts.AddScanner(0, 2);
    auto window = Start();
    // Only the tool windows' answers to the calls below count, not the hardware start's.
    m_neighbours.m_modes.clear();
    m_neighbours.m_customFrameHides = 0;
    m_neighbours.m_refreshedFrames.clear();
    window->ConfigureForCurrentDevice(true);
    // The custom frame window follows the scanner and its frame; for a camera file it does not.
    ASSERT_NE(window->GetImageData()->GetDescription(), nullptr);
    EXPECT_EQ(m_neighbours.m_refreshedFrames,
              std::vector<int>{static_cast<int>(window->GetImageData()->GetDescription()->m_frame)});
    auto* label = dynamic_cast<QLabel*>(window->GetControl(1311));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), Text("Frame format", 41529));
    m_rig.m_correction.m_brightness = 5;
    m_flow->m_kind = kCaptureFileCamera;
    window->ConfigureForCurrentDevice(false);
    EXPECT_EQ(label->text().toStdString(), Text("Capture type", 41528));
    EXPECT_EQ(m_rig.m_correction.m_brightness, 5);
    EXPECT_EQ(m_neighbours.m_modes, (std::vector<bool>{false, true}));
    EXPECT_EQ(m_neighbours.m_customFrameHides, 2);
    EXPECT_EQ(m_neighbours.m_refreshedFrames.size(), 1u);

    m_flow->m_kind = kCaptureFileScan;
    auto* scanner = dynamic_cast<CScanner*>(window->GetCurrentDevice()->GetScanner());
    ASSERT_NE(scanner, nullptr);
    ASSERT_EQ(GetScannerModelRow(13).generation, 2u);
    CNumberedCatalogue catalogue;
    SetMessageFactory(&catalogue);
    scanner->SetModel(13);
    window->ConfigureForCurrentDevice(false);
    SetMessageFactory(nullptr);
    EXPECT_TRUE(window->GetControl(2022)->isHidden());
    EXPECT_TRUE(window->GetControl(kScanPreviewButton)->isHidden());
    EXPECT_FALSE(window->GetControl(kScanFinalButton)->isEnabled());
    EXPECT_EQ(dynamic_cast<QAbstractButton*>(window->GetControl(kScanPreviewButton))->text(), QStringLiteral("7:3"));
}

TEST_F(DeviceFollowingTest, DeviceSelectionActivatesOnlyAChangedDeviceAndStoresRealUnits) {
    auto window = StartOnScannerWithBack();
    ASSERT_GE(window->GetDeviceManager()->GetDeviceCount(), 2u);
    // The same device again: only its interface is marked in use.
    m_neighbours.m_modes.clear();
    window->RunDeviceSelection(false);
    EXPECT_EQ(m_neighbours.m_dialogs, 1);
    EXPECT_TRUE(m_neighbours.m_modes.empty());
    EXPECT_TRUE(window->GetDeviceManager()->IsInterfaceClaimed(window->GetCurrentDevice()->GetInterface()));
    // The camera: activated, stored.
    m_neighbours.m_pick = [](CDeviceManager& manager) { manager.SelectDevice(CDeviceID(0, 1)); };
    window->RunDeviceSelection(false);
    EXPECT_TRUE(window->IsCameraDeviceSelected());
    EXPECT_EQ(m_neighbours.m_modes, std::vector<bool>{true});
    EXPECT_EQ(m_rig.Preferences().GetSelectedDevice().unit, 1);
    EXPECT_EQ(m_flow->m_kind, kCaptureFileCamera);
    // Back to the scanner with the capture-folder window shown: it is hidden, and the
    // window's title no longer names the shot the camera had open.
    m_neighbours.m_captureFolderShown = true;
    m_rig.m_frame.setWindowTitle(QStringLiteral("Vantrel - /home/shots/Shot 001.ruv"));
    m_neighbours.m_pick = [](CDeviceManager& manager) { manager.SelectDevice(CDeviceID(0, 2)); };
    window->RunDeviceSelection(false);
    EXPECT_FALSE(window->IsCameraDeviceSelected());
    EXPECT_FALSE(m_neighbours.m_captureFolderShown);
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QStringLiteral("Vantrel"));
    EXPECT_EQ(m_parts.m_statusCamera->m_hostStops, 1);
    // The activated scanner works over the working image's description.
    ASSERT_NE(m_rig.m_data.GetDeviceScanner(), nullptr);
    EXPECT_EQ(m_rig.m_data.GetDeviceScanner()->GetImageDescription(), &m_rig.m_description);
    EXPECT_EQ(m_rig.m_data.GetCurrentSource(), m_rig.m_data.GetDeviceScanner());
    // A device at unit 8 or above is not remembered.
    m_neighbours.m_pick = [](CDeviceManager& manager) { manager.SelectVirtualCamera(); };
    window->RunDeviceSelection(false);
    EXPECT_EQ(m_rig.Preferences().GetSelectedDevice().unit, 2);
}

// While the user picks, the dialog is the window's own (a device search then shows it the new
// list) and no wait cursor covers it; a still-image refresh is asked for when wanted; an
// exception is shown as the program shows every exception.
TEST_F(DeviceFollowingTest, TheDeviceDialogIsTheWindowsOwnWhileItRunsWithoutTheWaitCursor) {
    auto window = StartOnScannerWithBack();
    BeginAppWaitCursor();
    BeginAppWaitCursor();
    QWidget* kept = nullptr;
    int depth = -1;
    m_neighbours.m_pick = [&](CDeviceManager&) {
        kept = window->GetDeviceListDialog();
        depth = GetAppWaitCursorDepth();
    };
    window->RunDeviceSelection(false);
    EXPECT_EQ(kept, &m_neighbours.m_dialog);
    EXPECT_EQ(window->GetDeviceListDialog(), nullptr);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(GetAppWaitCursorDepth(), 2);
    EndAppWaitCursor();
    EndAppWaitCursor();

    CDebugSettings* settings = GetDebugSettings();
    ASSERT_NE(settings, nullptr);
    const bool keptSti = settings->m_UseSTIManager;
    settings->m_UseSTIManager = true;
    CStillImageManager* stillImage = GetStillImageManager();
    ASSERT_NE(stillImage, nullptr);
    if (stillImage->IsEnabled()) {
        stillImage->EnumerateDevices({}); // takes the request made when it was made
        window->RunDeviceSelection(false);
        EXPECT_FALSE(stillImage->IsEnumerationRequested());
        window->RunDeviceSelection(true);
        EXPECT_TRUE(stillImage->IsEnumerationRequested());
    }
    settings->m_UseSTIManager = keptSti;

    GetHeadlessMessageBoxPresenter().TakeShown();
    m_neighbours.m_pick = [](CDeviceManager&) { throw CFileException("Device list unreadable."); };
    window->RunDeviceSelection(false);
    m_neighbours.m_pick = [](CDeviceManager&) { throw std::runtime_error("bus reset"); };
    window->RunDeviceSelection(false);
    const std::vector<CMessageBoxRequest> boxes = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].m_text, u"Device list unreadable.");
    EXPECT_EQ(boxes[1].m_text.rfind(u"Exception thrown:bus reset in File:..\\Source\\CPreviewWindow at Line:", 0), 0u);
    EXPECT_EQ(window->GetDeviceListDialog(), nullptr);
}

// A device that is gone once the selection ends is reported, and the scanner driver's device
// lists are closed so that none of its ports stays open.
TEST_F(DeviceFollowingTest, ADeviceGoneAfterTheSelectionIsReportedAndTheDriverPortsAreClosed) {
    auto window = StartOnScannerWithBack();
    CDriverNodes driver;
    driver.sysfs.AddScsiGeneric("sg2", 0, 0, 2, 0, "QUORAX", "Sindral 4000", "1.20", 6, "aic7xxx");
    driver.nodes.AddNode("/dev/sg2", std::make_shared<CSimulatedScsiScanner>(), 0, 0, 2, 0);
    driver.Install();
    CHWInterfaceIOCTLPC::FindDevices(nullptr, false);
    const IOCTLDeviceEntryPtr entry = FindIOCTLDevice(0, 2);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->IsOpen());

    // The same device again leaves the ports alone.
    window->RunDeviceSelection(false);
    EXPECT_TRUE(entry->IsOpen());

    std::vector<std::string> shown;
    window->m_showMessage = [&](const QString& text) { shown.push_back(text.toStdString()); };
    m_neighbours.m_pick = [](CDeviceManager& manager) {
        manager.CloseDeviceAt(manager.GetCurrentDevice()->GetInterface()->fDeviceID);
    };
    window->RunDeviceSelection(false);
    EXPECT_EQ(window->GetCurrentDevice(), nullptr);
    EXPECT_FALSE(entry->IsOpen());
    EXPECT_EQ(DeviceListCount(1), 0u);
    EXPECT_EQ(shown, std::vector<std::string>{"The selected scanner is no longer available."});
}

TEST_F(DeviceFollowingTest, ADeviceSwitchLeavesThePreviewPickEmptiesTheBrowserAndRefreshesTheBatchWindow) {
    CToolManager* tools = m_rig.m_app.EnsureToolManager();
    auto window = StartOnScannerWithBack();
    for (int slot : {CToolManager::kPreviewPickTool, CToolManager::kNeutralPickTool})
        tools->SetTool(slot, new CToolHandler(nullptr, QCursor(), nullptr));
    // Another active tool stays; the preview pick gives way to the crop tool.
    const struct {
        std::uint8_t active;
        std::uint8_t after;
        CDeviceID device;
    } switches[] = {
        {CToolManager::kNeutralPickTool, CToolManager::kNeutralPickTool, CDeviceID(0, 1)},
        {CToolManager::kPreviewPickTool, CToolManager::kCropTool, CDeviceID(0, 2)},
    };
    int activations = 0;
    for (const auto& step : switches) {
        tools->SelectTool(step.active);
        ASSERT_EQ(tools->GetCurrentIndex(), step.active);
        const CDeviceID device = step.device;
        m_neighbours.m_pick = [device](CDeviceManager& manager) { manager.SelectDevice(device); };
        window->RunDeviceSelection(false);
        ++activations;
        EXPECT_EQ(tools->GetCurrentIndex(), step.after) << int(step.active);
        EXPECT_EQ(m_neighbours.m_browserEmptied, activations);
        EXPECT_EQ(m_neighbours.m_batchRefreshes, activations);
    }
    // The same device again activates nothing.
    tools->SelectTool(CToolManager::kPreviewPickTool);
    window->RunDeviceSelection(false);
    EXPECT_EQ(tools->GetCurrentIndex(), CToolManager::kPreviewPickTool);
    EXPECT_EQ(m_neighbours.m_browserEmptied, activations);
    EXPECT_EQ(m_neighbours.m_batchRefreshes, activations);
}

// A device change ends the full-resolution rendering of the picture left: the developed
// capture it drew from is given up. A view that renders nothing at full resolution has
// nothing to stop.
TEST_F(DeviceFollowingTest, ADeviceChangeEndsTheFullResolutionRenderingOfThePictureLeft) {
    auto window = StartOnScannerWithBack();
    SetWindowsVersionCache("Windows 10", 10);
    CPreview* preview = window->GetPreview();
    ASSERT_NE(preview, nullptr);
    auto converter = std::make_shared<CImageConverterOffscreenPC>(nullptr);
    converter->SetSource(CXRect(0, 0, 2400, 1800), nullptr);
    preview->SetHiresObjects(converter, std::make_shared<CBufferHandlerPC>(converter.get()));
    const struct {
        bool hires;
        CDeviceID device;
    } switches[] = {{false, CDeviceID(0, 1)}, {true, CDeviceID(0, 2)}};
    for (const auto& step : switches) {
        SCOPED_TRACE(step.hires);
        preview->SetOffscreenRect(CRect(0, 0, 200, 150));
        preview->SetScrollSizes(2400, 1800);
        preview->m_szHiresSource = QSize(0, 0);
        preview->SetHiresMode(step.hires);
        ASSERT_EQ(preview->IsHiresActive(), step.hires);
        preview->m_bHiresCaptureSource = true;
        const CDeviceID device = step.device;
        m_neighbours.m_pick = [device](CDeviceManager& manager) { manager.SelectDevice(device); };
        window->RunDeviceSelection(false);
        EXPECT_EQ(preview->IsHiresCaptureSourceSet(), !step.hires);
    }
    preview->m_bHiresCaptureSource = false;
    preview->SetHiresObjects(nullptr, nullptr);
    ResetWindowsVersionCache();
}

TEST_F(DeviceFollowingTest, CameraSystemUpdateNeedsAReadyBackOfTheRightModel) {
    m_parts.m_withCamera = true;
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    CStatusCamera* camera = m_parts.m_statusCamera;
    const struct {
        int state;
        int back;
        int model;
        bool can;
    } cases[] = {{2, 7, 142, true}, {2, 3, 128, true}, {2, 7, 99, false}, {3, 7, 142, false}, {2, 5, 142, false}};
    for (const auto& c : cases) {
        camera->m_captureState = c.state;
        camera->m_backType = c.back;
        camera->m_model = c.model;
        int state = 0, back = 0, model = 0;
        EXPECT_EQ(window->CanUpdateCameraSystem(&state, &back, &model), c.can) << c.state << " " << c.back << " " << c.model;
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(back, c.back);
        EXPECT_EQ(model, c.model);
        // The preferences sheet's attached body comes from the same test.
        int family = 0, kind = 0, body = 0;
        EXPECT_EQ(window->GetPrefsDevices()->CanUpdateCameraSystem(family, kind, body), c.can);
        EXPECT_EQ(family, c.state);
        EXPECT_EQ(kind, c.back);
        EXPECT_EQ(body, c.model);
    }
    camera->m_hasBack = false;
    int state = 0, back = -1, model = 0;
    EXPECT_FALSE(window->CanUpdateCameraSystem(&state, &back, &model));
    EXPECT_EQ(state, 1);
    EXPECT_EQ(back, 0);
    EXPECT_EQ(model, 99);

    // Command 33058 hands the current camera object and the window to the upload, which sees
    // the command disabled while it runs; afterwards it is enabled again for a ready back.
    camera->m_hasBack = true;
    camera->m_captureState = 2;
    camera->m_backType = 7;
    camera->m_model = 142;
    m_neighbours.m_window = window.get();
    int ghostClears = 0;
    SetClearPreviewDragGhostHook([&] { return ++ghostClears, true; });
    window->RunCommand(33058);
    SetClearPreviewDragGhostHook(nullptr);
    EXPECT_EQ(ghostClears, 1); // no pick ghost stays over the update's windows
    EXPECT_EQ(m_neighbours.m_systemUpdates, 1);
    EXPECT_EQ(m_neighbours.m_updateParent, window.get());
    EXPECT_EQ(m_neighbours.m_updateCamera, window->GetCurrentCameraObject());
    EXPECT_FALSE(m_neighbours.m_updateRunningSeen);
    EXPECT_TRUE(window->IsCameraSystemUpdateEnabled());
    m_neighbours.m_window = nullptr;
}

// The main frame's device-change check asks the window about the current camera: its capture
// state (none while the camera is busy) and, when the back may have come or gone, has its
// transport's device chain read again and the back attached anew.
TEST_F(DeviceFollowingTest, TheDeviceChangeCheckReadsTheCamerasStateAndReconnectsItsTransport) {
    m_parts.m_withCamera = true;
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    CStatusCamera* camera = m_parts.m_statusCamera;
    IPreviewWindowLink& link = *window;
    EXPECT_EQ(link.GetCameraStateCode(), 12); // nothing seen of the back yet
    camera->m_captureState = 3;
    EXPECT_EQ(link.GetCameraCaptureState(true), 3);
    EXPECT_FALSE(link.IsCurrentCameraBusy());
    camera->m_busy = true;
    EXPECT_EQ(link.GetCameraCaptureState(false), -1);
    EXPECT_TRUE(link.IsCurrentCameraBusy());
    link.RescanCameraChain();
    EXPECT_EQ(camera->m_reconnects, 1);
}

TEST_F(DeviceFollowingTest, StatusChangesWarnOnceRefillTheComboAndTriggerTheBodysShot) {
    m_parts.m_withCamera = true;
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    ASSERT_TRUE(window->IsCameraDeviceSelected());
    m_flow->m_kind = kCaptureFileCamera;
    const std::string battery = "Controller battery is running low - less than 10 minutes use remaining!";
    // The idle driver's tick polls the camera only when it may update the mode.
    m_parts.m_statusCamera->m_pollStatus = 11;
    window->OnIdleTick(false);
    EXPECT_TRUE(m_shown.empty());
    window->OnIdleTick(true);
    EXPECT_EQ(window->m_CaptureState, 11);
    window->OnDeviceStatus(11);
    EXPECT_EQ(m_shown, std::vector<std::string>{battery});
    // Suppressed boxes: no box, the flag still set.
    auto other = m_rig.MakeWindow();
    other->m_showMessage = [this](const QString& text) { m_shown.push_back(text.toStdString()); };
    SetMessageBoxesSuppressed(true);
    other->OnDeviceStatus(11);
    SetMessageBoxesSuppressed(false);
    EXPECT_TRUE(other->m_bBatteryWarningShown);
    EXPECT_EQ(m_shown.size(), 1u);
    other.reset();

    QComboBox* combo = Combo(*window, kFrameFormatCombo);
    const auto marked = [combo] { combo->addItem(QStringLiteral("mark")); };
    window->OnDeviceStatus(13);
    marked();
    window->OnDeviceStatus(0);
    EXPECT_EQ(combo->count(), 4);
    marked();
    window->OnDeviceStatus(0);
    EXPECT_EQ(combo->count(), 5);

    // A shot on the body: automatic capture type, the shot bit and a preview capture.
    m_rig.Preferences().SetCameraType(3);
    m_rig.m_description.m_captureType = 2;
    window->m_StateFlags &= ~0x10000u;
    const int runs = m_flow->m_runs;
    window->OnDeviceStatus(1);
    EXPECT_EQ(m_rig.m_description.m_captureType, 0u);
    EXPECT_TRUE(window->m_StateFlags & 0x10000u);
    EXPECT_EQ(m_flow->m_runs, runs + 1);
    EXPECT_EQ(window->m_CaptureState, 1);
}

// While the shown capture develops, each idle poll of the camera puts its progress into the
// status bar's progress pane, named after the file.
TEST_F(DeviceFollowingTest, TheIdlePollShowsTheProgressOfTheShownCapturesDevelopment) {
    m_parts.m_withCamera = true;
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    ASSERT_TRUE(window->IsCameraDeviceSelected());
    CSbEx* status = m_rig.m_frame.GetStatusBar();
    ASSERT_NE(status, nullptr);
    status->SetupPanes(200, true);
    QProgressBar* bar = status->GetTaskBar();
    ASSERT_NE(bar, nullptr);
    m_flow->m_current.SetPath("/captures/");
    m_flow->m_current.SetName("Shot 004.ruv");
    window->OnIdleTick(true);
    EXPECT_FALSE(bar->isVisibleTo(bar->parentWidget())) << "a progress without a developing capture";
    const QString prefix = QString::fromStdU16String(LoadResourceText("", 41545));
    for (const float done : {0.1f, 0.25f, 0.75f}) {
        m_flow->m_progress = done;
        window->OnIdleTick(true);
        EXPECT_TRUE(bar->isVisibleTo(bar->parentWidget())) << done;
        EXPECT_EQ(bar->value(), std::lround(done * 100)) << done;
        EXPECT_EQ(bar->format(), prefix + QString::asprintf(" %ld%% : Shot 004", std::lround(done * 100)));
    }
}

TEST_F(DeviceFollowingTest, APreviewClosesTheOpenShotOnlyWhenTheCameraHoldsFewerThanTwoShots) {
    m_parts.m_withCamera = true;
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    ASSERT_TRUE(window->IsCameraDeviceSelected());
    m_rig.Preferences().SetCameraType(3);
    const struct {
        int queued;
        bool closes;
    } cases[] = {{0, true}, {1, true}, {2, false}, {5, false}};
    for (const auto& c : cases) {
        m_flow->m_hasFile = true;
        m_flow->m_kind = kCaptureFileCamera;
        m_parts.m_statusCamera->m_queued = c.queued;
        const int runs = m_flow->m_runs;
        EXPECT_EQ(window->ScanPreview(false, 0), 0) << c.queued;
        EXPECT_EQ(m_flow->m_runs, runs + 1) << c.queued;
        EXPECT_EQ(m_flow->m_hasFile, !c.closes) << c.queued;
    }
    m_parts.m_statusCamera->m_queued = 0;
}

TEST_F(DeviceFollowingTest, TheFirstIdlePollOfAConnectedBackRefillsTheCaptureTypes) {
    m_parts.m_withCamera = true;
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    CStatusCamera* camera = m_parts.m_statusCamera;
    QComboBox* combo = Combo(*window, kFrameFormatCombo);
    combo->clear();
    // Not connected yet: nothing happens, the refresh stays armed.
    camera->m_fileConnected = false;
    EXPECT_EQ(window->PollDeviceStatus(), 0);
    EXPECT_EQ(combo->count(), 0);
    EXPECT_TRUE(window->m_bAwaitingCapture);
    // Connected and idle: the combo is refilled once, and the picture shown before goes: the
    // open file is closed (its kind kept) and the title no longer names it.
    camera->m_fileConnected = true;
    camera->m_supported = {0, 3};
    m_flow->m_hasFile = true;
    m_flow->m_kind = kCaptureFileCamera;
    window->GetPreview()->SetHasImage(true);
    m_rig.m_frame.setWindowTitle(QStringLiteral("Vantrel - /home/shots/Shot 001.ruv"));
    EXPECT_EQ(window->PollDeviceStatus(), 0);
    EXPECT_EQ(combo->count(), 4);
    EXPECT_FALSE(window->m_bAwaitingCapture);
    EXPECT_FALSE(m_flow->m_hasFile);
    EXPECT_EQ(m_flow->m_kind, kCaptureFileCamera);
    EXPECT_FALSE(window->GetPreview()->ShowsImage());
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QStringLiteral("Vantrel"));
    combo->clear();
    window->PollDeviceStatus();
    EXPECT_EQ(combo->count(), 0);
    // A status the back reports passes through.
    camera->m_pollStatus = 13;
    EXPECT_EQ(window->PollDeviceStatus(), 13);
}

// The device configuration in camera mode: a back whose poll refills the capture types keeps
// the list it shows (and its selection), but an empty combo is filled at once, as at start-up
// before the back is in use; any other back always gets its list again.
TEST_F(DeviceFollowingTest, TheCameraConfigurationFillsAnEmptyCaptureTypeComboForEveryBack) {
    m_parts.m_withCamera = true;
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    CStatusCamera* camera = m_parts.m_statusCamera;
    camera->m_fileConnected = false;
    QComboBox* combo = Combo(*window, kFrameFormatCombo);
    ASSERT_NE(combo, nullptr);
    const struct {
        int backType;
        bool busy;
        bool refilled;
    } cases[] = {{3, false, false}, {7, false, false}, {3, true, true}, {0, false, true}, {5, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "back " << c.backType << " busy " << c.busy);
        camera->m_backType = c.backType;
        camera->m_busy = c.busy;
        combo->clear();
        window->ConfigureForCurrentDevice(false);
        EXPECT_EQ(Lines(combo), (std::vector<std::string>{Text("Live video", 41474), Text("Single shot", 41475),
                                                          Text("Four shot", 41476), Text("Sixteen shot", 41477)}));
        // A list the combo holds: the first kind keeps it, the others fill it again.
        combo->clear();
        combo->addItem(QStringLiteral("kept"));
        window->ConfigureForCurrentDevice(false);
        EXPECT_EQ(combo->count(), c.refilled ? 4 : 1);
    }
}

std::vector<std::string> gTraceLines;

TEST_F(DeviceFollowingTest, EveryStatusChangeIsTracedWithBothStatuses) {
    m_parts.m_withCamera = true;
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    CDebugSettings* settings = GetDebugSettings();
    ASSERT_NE(settings, nullptr);
    window->OnDeviceStatus(0);
    const bool logEvent = settings->m_LogEvent;
    const std::uint32_t mask = GetTraceMask();
    settings->m_LogEvent = true;
    SetTraceMask(mask | eTraceDeviceStatus);
    gTraceLines.clear();
    SetTraceToDebugWindowHandler([](const std::u16string& line) {
        const std::string text = QString::fromStdU16String(line).toStdString();
        if (text.find("Device changed from:") != std::string::npos)
            gTraceLines.push_back(text.substr(text.find("Device changed from:")));
    });
    window->OnDeviceStatus(8);
    window->OnDeviceStatus(8);
    window->OnDeviceStatus(14);
    window->OnDeviceStatus(0);
    SetTraceToDebugWindowHandler(nullptr);
    SetTraceMask(mask);
    settings->m_LogEvent = logEvent;
    EXPECT_EQ(gTraceLines, (std::vector<std::string>{"Device changed from:Idle->to:NotReady",
                                                     "Device changed from:NotReady->to:Status14",
                                                     "Device changed from:Status14->to:Idle"}));
    EXPECT_EQ(window->m_PreviousDeviceStatus, 14);
}

TEST_F(DeviceFollowingTest, StatusTextsAndCaptureErrors) {
    m_parts.m_withCamera = true;
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    m_parts.m_statusCamera->m_fileConnected = false;
    EXPECT_EQ(window->GetStatusText(2, -4).toStdString(), "Camera not connected");
    EXPECT_EQ(window->GetStatusText(2, -13).toStdString(), "Capture preshot not accepted");
    EXPECT_EQ(window->GetStatusText(20, 2).toStdString(), "Scan retry error");
    EXPECT_EQ(window->GetStatusText(20, 0).toStdString(), "");
    CNumberedCatalogue catalogue;
    SetMessageFactory(&catalogue);
    const struct {
        int group;
        int code;
        const char* text;
    } cases[] = {{20, 1, "20:2"}, {20, 0, ""}, {20, -3, ""}, {20, 7, "20:7"}, {3, 5, "3:5"},
                 {2, -4, "2:8"},  {2, 0, "1:2"}, {2, -7, "1:36"}, {2, -13, "2:13"}, {9, 4, "9:4"}};
    for (const auto& c : cases)
        EXPECT_EQ(window->GetStatusText(c.group, c.code).toStdString(), c.text) << c.group << " " << c.code;
    for (int code : {0, 1, 2, 4, -1})
        window->ShowCaptureError(code);
    EXPECT_TRUE(m_shown.empty());
    window->ShowCaptureError(7);
    EXPECT_EQ(m_shown, std::vector<std::string>{"20:7"});
    SetMessageFactory(nullptr);
    m_shown.clear();
    window->ShowCaptureError(1000);
    const QString text = QString::fromStdU16String(LoadResourceText("", 41459));
    EXPECT_EQ(m_shown, std::vector<std::string>{(text.isEmpty() ? QStringLiteral("41459") : text).toStdString()});
}

TEST_F(DeviceFollowingTest, FrontButtonPollsAreSpacedAndAPressScansIntoTheScanToFileFolder) {
    auto scannerDevice = m_parts.AddScanner(0, 2, "Sindral N5");
    auto window = Start();
    CManualClock clock(1000);
    window->SetClock(&clock);
    std::vector<std::string> scans;
    window->m_scanToRawFiles = [&scans](const CFileSpec& target) { scans.push_back(target.GetFullPath()); };
    CScanRuvoPreferences* settings = m_rig.Preferences().GetScanRuvoPreferences();
    ASSERT_NE(settings, nullptr);
    const std::filesystem::path folder = std::filesystem::path(m_parts.m_folder) / "scans";
    std::filesystem::create_directories(folder);
    settings->SetJobFolder(CFileSpec(folder.string()));
    const auto buttonPolls = [this] {
        int count = 0;
        for (const SRecordedCommand& command : m_parts.m_bus->log)
            count += !command.command.cdb.empty() && command.command.cdb[0] == 0xD3;
        return count;
    };
    window->PollScanButton();
    const int first = buttonPolls();
    EXPECT_EQ(first, 1);
    clock.Advance(60);
    window->PollScanButton();
    EXPECT_EQ(buttonPolls(), first);
    // A press: one scan into the folder.
    scannerDevice->buttonPressed = true;
    clock.Advance(1);
    window->PollScanButton();
    EXPECT_EQ(buttonPolls(), first + 1);
    EXPECT_EQ(scans, std::vector<std::string>{folder.string()});
    // A press seen while the window is disabled is dropped, and the next poll's too.
    window->setEnabled(false);
    clock.Advance(100);
    window->PollScanButton();
    window->setEnabled(true);
    clock.Advance(100);
    window->PollScanButton();
    EXPECT_EQ(scans.size(), 1u);
    clock.Advance(100);
    window->PollScanButton();
    EXPECT_EQ(scans.size(), 2u);
    // Without an existing folder nothing is scanned.
    settings->SetJobFolder(CFileSpec((folder / "missing").string()));
    clock.Advance(100);
    window->PollScanButton();
    EXPECT_EQ(scans.size(), 2u);
}

// With a frame feeder fitted the front button belongs to the feeder: the poll leaves it alone,
// and a press starts no scan.
TEST_F(DeviceFollowingTest, FrontButtonIsNotPolledWhileAFeederIsFitted) {
    auto scannerDevice = m_parts.AddScanner(0, 2, "Sindral N5");
    std::vector<std::uint8_t> status = CSimulatedFilmScanner::Page(0x27, 12);
    status[13 - 8] = 2; // the feeder byte: a slide feeder
    scannerDevice->pages[{0x27, 1}] = status;
    scannerDevice->buttonPressed = true;
    auto window = Start();
    CManualClock clock(1000);
    window->SetClock(&clock);
    int scans = 0;
    window->m_scanToRawFiles = [&scans](const CFileSpec&) { ++scans; };
    CScanRuvoPreferences* settings = m_rig.Preferences().GetScanRuvoPreferences();
    ASSERT_NE(settings, nullptr);
    const std::filesystem::path folder = std::filesystem::path(m_parts.m_folder) / "scans";
    std::filesystem::create_directories(folder);
    settings->SetJobFolder(CFileSpec(folder.string()));
    m_parts.m_bus->log.clear();
    for (int poll = 0; poll < 3; ++poll) {
        clock.Advance(100);
        window->PollScanButton();
    }
    for (const SRecordedCommand& command : m_parts.m_bus->log)
        EXPECT_TRUE(command.command.cdb.empty() || command.command.cdb[0] != 0xD3);
    EXPECT_EQ(scans, 0);
}

TEST_F(DeviceFollowingTest, RemoteRawCaptureAnswersTheSessionThatAskedWithEachFile) {
    m_parts.m_withCamera = true;
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    CStatusCamera* camera = m_parts.m_statusCamera;
    CRecordingServer server;
    m_rig.m_frame.SetRemoteServer(&server);
    // Shots still queued: refused.
    camera->m_queued = 1;
    EXPECT_FALSE(window->StartRemoteRawCapture(77, 5, true, false));
    camera->m_queued = 0;
    // A back without the capture page: refused.
    camera->m_pageResult = -3;
    EXPECT_FALSE(window->StartRemoteRawCapture(77, 5, true, false));
    camera->m_pageResult = 0;
    ASSERT_TRUE(window->StartRemoteRawCapture(77, 5, true, true));
    EXPECT_EQ(camera->m_pageTimeouts.back(), true);

    const std::string path = (std::filesystem::path(m_parts.m_folder) / "shot_0001.ruvr").string();
    camera->m_capturedFile = CFileSpec(path);
    camera->m_queued = 3;
    window->OnDeviceStatus(1);
    ASSERT_EQ(server.m_answers.size(), 1u);
    CEventRemoteRuvrResponse answer(server.m_answers[0].data(), server.m_answers[0].size());
    EXPECT_EQ(answer.m_nVantrelMode, 2);
    EXPECT_EQ(answer.m_nToken, 77u);
    EXPECT_EQ(answer.m_lUserId, 5);
    EXPECT_EQ(answer.m_sFilename, CFileSpec(path).GetFullPath());
    EXPECT_EQ(answer.m_nWaiting, 2);
    // Logging on is no condition: the next capture is answered to the same session.
    window->OnDeviceStatus(1);
    ASSERT_EQ(server.m_answers.size(), 2u);
    CEventRemoteRuvrResponse next(server.m_answers[1].data(), server.m_answers[1].size());
    EXPECT_EQ(next.m_lUserId, 5);
    EXPECT_EQ(next.m_nWaiting, 1);
    EXPECT_EQ(camera->m_queued, 1);
    m_rig.m_frame.SetRemoteServer(nullptr);
}

TEST_F(DeviceFollowingTest, TheReconfigurationPutsTheSourcesTogglesBesideTheBrowserToggle) {
    m_parts.m_withCamera = true;
    m_parts.AddScanner(0, 2);
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    window->resize(900, 700);
    window->show();
    auto* grid = qobject_cast<QGridLayout*>(window->GetControl(32936)->parentWidget()->layout());
    ASSERT_NE(grid, nullptr);
    // The cell of a control, counted along the grid's rows.
    auto cell = [&window, grid](int id) {
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(window->GetControl(id)), &row, &column, &rowSpan, &columnSpan);
        return row * grid->columnCount() + column;
    };
    const int browser = cell(32936);
    // The camera's capture-folder toggle takes the cell beside the browser toggle and shows
    // there, with no empty cell between them.
    Select(*window, kDeviceTypeCamera);
    window->ConfigureForCurrentDevice(true);
    EXPECT_EQ(cell(2143), browser + 1);
    grid->activate();
    const QRect browserRect = window->GetControl(32936)->geometry();
    const QRect captureFolder = window->GetControl(2143)->geometry();
    EXPECT_FALSE(window->GetControl(2143)->isHidden());
    EXPECT_EQ(captureFolder.top(), browserRect.top());
    EXPECT_EQ(captureFolder.left() - browserRect.right() - 1, grid->horizontalSpacing());

    // A scanner has the batch toggle there and the scan-file toggle after it; model 13, which
    // has no batch scan, puts the scan-file toggle beside the browser toggle.
    Select(*window, kDeviceTypeScanner);
    window->ConfigureForCurrentDevice(true);
    EXPECT_EQ(cell(2022), browser + 1);
    EXPECT_EQ(cell(32773), browser + 2);
    EXPECT_TRUE(window->GetControl(2143)->isHidden());
    auto* scanner = dynamic_cast<CScanner*>(window->GetCurrentDevice()->GetScanner());
    ASSERT_NE(scanner, nullptr);
    scanner->SetModel(13);
    window->ConfigureForCurrentDevice(false);
    EXPECT_EQ(cell(32773), browser + 1);
    EXPECT_TRUE(window->GetControl(2022)->isHidden());
}

TEST_F(DeviceFollowingTest, TheAutoFocusLayoutFollowsModeAndDevice) {
    const struct {
        bool cameraMode, cameraDevice, autoFocus;
        int layout;
    } cases[] = {{true, true, false, 1}, {true, true, true, 1},  {true, false, false, 1}, {false, false, true, 3},
                 {false, false, false, 4}, {false, true, true, 4}, {true, false, true, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(CPreviewWindow::ChooseAutoFocusLayout(c.cameraMode, c.cameraDevice, c.autoFocus), c.layout)
            << c.cameraMode << c.cameraDevice << c.autoFocus;
}

TEST_F(DeviceFollowingTest, TheAutoFocusGroupIsArrangedForTheScannerModelAndTheCamera) {
    m_parts.m_withCamera = true;
    m_parts.AddScanner(0, 2);
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    Select(*window, kDeviceTypeScanner);
    auto* scanner = dynamic_cast<CScanner*>(window->GetCurrentDevice()->GetScanner());
    ASSERT_NE(scanner, nullptr);
    ASSERT_EQ(GetScannerModelRow(11).generation, 2u);
    auto* colourTemp = new QWidget;
    colourTemp->setMinimumHeight(40);
    window->SetColorTempWindow(colourTemp);
    QWidget* toggle = window->GetControl(1373);
    QWidget* value = window->GetControl(1377);
    QWidget* indicator = window->GetControl(1375);
    const std::int16_t debug18 = debugValue[18].load();
    // In turn: the arrangement, then what shows and is enabled of 1373, 1377, 1375.
    const struct {
        int model;
        std::int16_t debug;
        int layout;
        bool toggleShown, valueShown, indicatorShown;
    } steps[] = {
        {11, 0, 4, false, false, false}, // family 2 without auto focus
        {13, 3, 3, true, true, true},    // debug value 18 = 3 shows the indicator
        {11, 0, 4, false, false, false},
        {13, 0, 3, true, true, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.model);
        scanner->SetModel(step.model);
        debugValue[18] = step.debug;
        window->ArrangeAutoFocusGroup();
        EXPECT_EQ(window->GetAutoFocusLayout(), step.layout);
        EXPECT_EQ(!toggle->isHidden(), step.toggleShown);
        EXPECT_EQ(toggle->isEnabled(), step.toggleShown);
        EXPECT_EQ(!value->isHidden(), step.valueShown);
        EXPECT_FALSE(value->isEnabled());
        EXPECT_EQ(!indicator->isHidden(), step.indicatorShown);
        EXPECT_FALSE(indicator->isEnabled());
        EXPECT_TRUE(colourTemp->isHidden());
    }
    debugValue[18] = debug18;
    window->layout()->activate();
    const int toggleTop = toggle->mapTo(window.get(), QPoint(0, 0)).y();

    // The camera: the colour-temperature window takes the place of toggle 1373.
    Select(*window, kDeviceTypeCamera);
    window->ArrangeAutoFocusGroup();
    EXPECT_EQ(window->GetAutoFocusLayout(), 1);
    EXPECT_TRUE(toggle->isHidden());
    EXPECT_TRUE(value->isHidden());
    ASSERT_FALSE(colourTemp->isHidden());
    EXPECT_TRUE(colourTemp->isEnabled());
    window->layout()->activate();
    EXPECT_EQ(colourTemp->mapTo(window.get(), QPoint(0, 0)).y(), toggleTop);
}

TEST_F(DeviceFollowingTest, InTheMaximisedLayoutTheSourcesTogglesFollowThroughTheirRecords) {
    m_parts.m_withCamera = true;
    m_parts.AddScanner(0, 2);
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    window->AttachView();
    window->resize(900, 700);
    window->show();
    QCoreApplication::processEvents();
    Select(*window, kDeviceTypeScanner);
    qobject_cast<QAbstractButton*>(window->GetControl(kLockPanelButton))->setChecked(true);
    window->OnLockPanel();
    qobject_cast<QAbstractButton*>(window->GetControl(kPanelButton))->click();
    ASSERT_TRUE(window->IsMaximisedLayout());
    ASSERT_TRUE(window->IsPanelShown());
    auto recorded = [&window](int id) {
        const CPreviewWindow::PanelLayoutRecord* record = window->FindLayoutRecord(window->GetControl(id));
        return record ? std::pair{record->visible, record->enabled} : std::pair{false, false};
    };
    ASSERT_NE(window->FindLayoutRecord(window->GetControl(2143)), nullptr);
    const struct {
        std::int32_t device;
        bool batch, scanFile, captureFolder;
    } cases[] = {{kDeviceTypeCamera, false, false, true}, {kDeviceTypeScanner, true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        Select(*window, c.device);
        window->ConfigureForCurrentDevice(true);
        EXPECT_EQ(recorded(2022), std::pair(c.batch, c.batch));
        EXPECT_EQ(recorded(32773), std::pair(c.scanFile, c.scanFile));
        EXPECT_EQ(recorded(2143), std::pair(c.captureFolder, c.captureFolder));
        // The heartbeat's restack shows the column as its records say.
        window->RestackPanel();
        EXPECT_EQ(!window->GetControl(2143)->isHidden(), c.captureFolder);
        EXPECT_EQ(!window->GetControl(2022)->isHidden(), c.batch);
    }
    qobject_cast<QAbstractButton*>(window->GetControl(kPanelButton))->click();
}

TEST_F(DeviceFollowingTest, TheReconfigurationRefillsTheResolutionList) {
    m_parts.AddScanner(0, 2);
    auto window = Start();
    QComboBox* resolutions = Combo(*window, kResolutionCombo);
    ASSERT_NE(resolutions, nullptr);
    m_rig.m_description.m_zoom = 100.0f;
    for (bool deviceChanged : {true, false}) {
        resolutions->clear();
        resolutions->addItem("77777");
        window->ConfigureForCurrentDevice(deviceChanged);
        EXPECT_LT(resolutions->findText("77777"), 0) << deviceChanged;
    }
}

// A colour manager that records the screen rectangles it is told the window is shown on.
class CMonitorRecordingColorManager : public CICMColorManager {
public:
    bool UpdateMonitor(CXRect rect) override {
        m_rects.push_back(rect);
        return true;
    }
    std::vector<CXRect> m_rects;
};

// The hardware start tells the image data's colour manager the one pixel at the centre of
// the window on the desktop, so that the monitor profile follows the window's monitor.
TEST_F(DeviceFollowingTest, TheHardwareStartTellsTheColourManagerThePixelAtTheWindowsCentre) {
    CMonitorRecordingColorManager colors;
    m_rig.m_data.SetColorManager(&colors);
    auto window = m_rig.MakeWindow();
    window->m_askYesNo = [](const QString&) { return false; };
    window->m_showMessage = [](const QString&) {};
    window->SetDeviceNeighbours(&m_neighbours);
    window->setGeometry(100, 50, 401, 301);
    {
        CDeviceSearchScope startUp;
        window->InitializeHardware();
    }
    const QPoint topLeft = window->mapToGlobal(QPoint(0, 0));
    ASSERT_FALSE(colors.m_rects.empty());
    const CXRect& pixel = colors.m_rects.front();
    const int x = (2 * topLeft.x() + window->width()) / 2;
    const int y = (2 * topLeft.y() + window->height()) / 2;
    EXPECT_EQ(pixel.m_left, x);
    EXPECT_EQ(pixel.m_top, y);
    EXPECT_EQ(pixel.m_right, x + 1);
    EXPECT_EQ(pixel.m_bottom, y + 1);
    window.reset();
    m_rig.m_data.SetColorManager(&m_rig.m_colorManager);
}

TEST_F(DeviceFollowingTest, TheHardwareStartFillsTheColourModeComboWithTheCorrectionsMode) {
    m_parts.AddScanner(0, 2);
    m_rig.m_correction.m_mode = 5; // grey 16 bit
    auto window = m_rig.MakeWindow();
    window->m_askYesNo = [](const QString&) { return false; };
    QComboBox* combo = Combo(*window, kColorModeCombo);
    {
        const QSignalBlocker quiet(combo);
        combo->clear();
    }
    CDeviceSearchScope startUp;
    window->InitializeHardware();
    EXPECT_EQ(Lines(combo), (std::vector<std::string>{Text("RGB", 47005), Text("RGB 16 bit", 47006), Text("Grey", 47007),
                                                      Text("Grey 16 bit", 47008), Text("Line art", 47009),
                                                      Text("CMYK", 47010)}));
    EXPECT_EQ(combo->currentIndex(), ComboIndexFromColorMode(m_rig.m_correction.m_mode));
    // Without a selection the correction's mode is selected and remembered.
    {
        const QSignalBlocker quiet(combo);
        combo->clear();
    }
    m_rig.m_correction.m_mode = 5; // grey 16 bit
    window->BuildColorModeCombo();
    EXPECT_EQ(combo->currentIndex(), 3);
    EXPECT_EQ(window->m_ColorModeSelection, 3);
    // A selection made is kept when the menu is built again.
    combo->setCurrentIndex(1);
    window->BuildColorModeCombo();
    EXPECT_EQ(combo->currentIndex(), 1);
}

TEST_F(DeviceFollowingTest, ApplyingTheFrameFallsBackToTheDefaultFrameAndSelectsIt) {
    m_parts.AddScanner(0, 2);
    SRigFrames rigFrames(m_parts.m_folder);
    CFrameManager& frames = rigFrames.frames;
    auto window = Start();
    QComboBox* combo = Combo(*window, kFrameFormatCombo);
    const std::int32_t fallback = frames.GetDefaultFrameID();
    ASSERT_TRUE(frames.IsFrameAvailable(fallback));
    ASSERT_FALSE(frames.IsFrameAvailable(987654));
    m_rig.m_description.m_frame = 987654;
    m_neighbours.m_selectedFrames.clear();
    window->ApplyFrameFormat(-1);
    EXPECT_EQ(m_rig.m_description.m_frame, static_cast<std::uint32_t>(fallback));
    EXPECT_EQ(m_rig.m_description.m_framePosition, 255);
    ASSERT_GE(combo->currentIndex(), 0);
    EXPECT_EQ(combo->itemData(combo->currentIndex()).toInt(), fallback);
    EXPECT_EQ(m_neighbours.m_selectedFrames.front(), fallback);
    // The frame already in force and usable: nothing more happens.
    m_neighbours.m_selectedFrames.clear();
    window->ApplyFrameFormat(fallback);
    EXPECT_TRUE(m_neighbours.m_selectedFrames.empty());
    // A usable frame the menu does not list selects the list's first frame line (after
    // "Customize..." and its separator), not the line shown before.
    frames.SetFrameInMenu(fallback, false);
    window->ApplyFrameFormat(-1);
    const std::int32_t other = combo->itemData(combo->count() - 1).toInt();
    ASSERT_NE(other, fallback);
    {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(combo->count() - 1);
    }
    m_rig.m_description.m_frame = static_cast<std::uint32_t>(other);
    window->ApplyFrameFormat(fallback);
    ASSERT_EQ(window->FindFrameLine(fallback), -1);
    EXPECT_EQ(combo->currentIndex(), 2);
    // A listed frame is selected on the line of its place in the frame manager's list,
    // counted behind "Customize..." and its separator.
    const std::vector<std::int32_t>& menu = frames.GetFrameMenu();
    std::size_t place = menu.size();
    for (std::size_t i = menu.size(); i-- > 0;)
        if (menu[i] >= 0 && menu[i] != other && frames.IsFrameAvailable(menu[i])) {
            place = i;
            break;
        }
    ASSERT_LT(place, menu.size());
    window->ApplyFrameFormat(menu[place]);
    EXPECT_EQ(combo->currentIndex(), static_cast<int>(place) + 2);
    EXPECT_EQ(combo->itemData(combo->currentIndex()).toInt(), menu[place]);
}

TEST_F(DeviceFollowingTest, TheFormsThemedButtonsShareOneThemeHelperAndDrawFlatWithoutVisualStyles) {
    const int before = CThemeHelperST::GetUserCount();
    auto window = Start();
    auto* panel = dynamic_cast<CXPStyleButtonST*>(window->GetControl(kPanelButton));
    auto* lock = dynamic_cast<CXPStyleButtonST*>(window->GetControl(kLockPanelButton));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(lock, nullptr);
    ASSERT_NE(panel->GetThemeHelper(), nullptr);
    EXPECT_EQ(panel->GetThemeHelper(), lock->GetThemeHelper());
    EXPECT_EQ(CThemeHelperST::GetUserCount(), before + 1);
    EXPECT_TRUE(CThemeHelperST::IsLibraryLoaded());
    // Without visual styles the panel button is a plain raised panel: white top-left edge,
    // black bottom-right edge.
    SetVisualStylesActive(false);
    panel->resize(24, 24);
    const QImage flat = panel->grab().toImage();
    SetVisualStylesActive(true);
    ASSERT_FALSE(flat.isNull());
    EXPECT_EQ(flat.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(flat.pixelColor(flat.width() - 1, flat.height() - 1), QColor(Qt::black));
    window.reset();
    EXPECT_EQ(CThemeHelperST::GetUserCount(), before);
}

TEST_F(DeviceFollowingTest, TheDeviceRecordReadsTheScannerAndTheBackThroughTheWindow) {
    m_parts.m_withCamera = true;
    m_parts.AddScanner(0, 2);
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    Select(*window, kDeviceTypeScanner);
    auto* links = dynamic_cast<IDeviceRecordLinks*>(static_cast<IPreviewWindowLink*>(window.get()));
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->GetCurrentDevice(), window->GetDeviceManager()->GetCurrentDevice());
    std::string text;
    EXPECT_EQ(links->GetScannerIdentification(text), 255);
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(text == window->GetCurrentDevice()->GetName() || text == window->GetCurrentDevice()->GetModelName());
    // The application's serial-number text reaches the scanner through the window.
    const std::string serialText = QString::fromStdU16String(m_rig.m_app.GetSerialNumberText(false)).toStdString();
    EXPECT_EQ(serialText.rfind(text, 0), 0u) << serialText;
    EXPECT_EQ(links->GetCameraSerialNumber(), -1) << "no camera is current";

    Select(*window, kDeviceTypeCamera);
    EXPECT_EQ(links->GetCameraSerialNumber(), -1);
    std::string serial;
    EXPECT_FALSE(links->GetBackSerial(serial));
    EXPECT_FALSE(links->IsCameraVirtual());
}

TEST_F(DeviceFollowingTest, TheCropToolIsToolZeroOfTheApplicationsManagerWhileTheWindowLives) {
    m_parts.AddScanner(0, 2);
    CToolManager* tools = m_rig.m_app.EnsureToolManager();
    {
        auto window = Start();
        auto* crop = dynamic_cast<CCropToolHandler*>(tools->GetTool(CToolManager::kCropTool));
        ASSERT_NE(crop, nullptr);
        EXPECT_EQ(crop->GetView(), window->GetPreview());
        EXPECT_EQ(static_cast<QWidget*>(crop->GetModeButton()), window->GetControl(kCropToolButton));
        EXPECT_EQ(window->GetToolManager(), tools);
        // Button 2020 goes back to the crop tool from another one.
        tools->SetTool(CToolManager::kColorPickTool, new CToolHandler(nullptr, QCursor(), nullptr));
        tools->SelectTool(CToolManager::kColorPickTool);
        dynamic_cast<QAbstractButton*>(window->GetControl(kCropToolButton))->click();
        EXPECT_EQ(tools->GetCurrentIndex(), CToolManager::kCropTool);
    }
    EXPECT_EQ(tools->GetTool(CToolManager::kCropTool), nullptr) << "no tool is left on a deleted view";
}

TEST_F(DeviceFollowingTest, ToolTogglesFollowTheirWindowsByIndexAndId) {
    auto window = Start();
    const struct {
        int index;
        int id;
    } toggles[] = {{0, 33418}, {1, 2016}, {4, 2022}, {7, 32936}, {9, 32940}, {11, 32773}};
    for (const auto& t : toggles) {
        auto* button = qobject_cast<QAbstractButton*>(window->GetControl(t.id));
        ASSERT_NE(button, nullptr) << t.id;
        EXPECT_EQ(window->GetToolButton(t.index), button) << t.index;
        button->setCheckable(true);
        window->SetToolButtonCheck(t.index, true);
        EXPECT_TRUE(button->isChecked()) << t.id;
        window->SetToolButtonCheckById(t.id, false);
        EXPECT_FALSE(button->isChecked()) << t.id;
    }
    EXPECT_EQ(window->GetToolButton(10), nullptr);
    EXPECT_EQ(window->GetToolButton(12), nullptr);
}

TEST_F(DeviceFollowingTest, TheScanFileToggleIsUncheckedWhenItsWindowIsGone) {
    auto window = Start();
    auto* button = qobject_cast<QAbstractButton*>(window->GetControl(32773));
    ASSERT_NE(button, nullptr);
    button->setCheckable(true);
    button->setChecked(true);
    window->m_nScanRuvoWindowWasTopMostWindow = 1;
    CDebugSettings* settings = GetDebugSettings();
    ASSERT_NE(settings, nullptr);
    const bool logEvent = settings->m_LogEvent;
    settings->m_LogEvent = true;
    const std::uint32_t mask = GetTraceMask();
    SetTraceMask(mask | eTracePreviewWindow);
    gTraceLines.clear();
    SetTraceToDebugWindowHandler([](const std::u16string& line) {
        const std::string text = QString::fromStdU16String(line).toStdString();
        if (text.find("m_nScanRuvoWindowWasTopMostWindow") != std::string::npos)
            gTraceLines.push_back(text.substr(text.find("m_nScanRuvoWindowWasTopMostWindow") - 2));
    });
    window->SyncScanWindowToggle();
    window->SyncScanWindowToggle();
    SetTraceToDebugWindowHandler(nullptr);
    SetTraceMask(mask);
    settings->m_LogEvent = logEvent;
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(window->m_nScanRuvoWindowWasTopMostWindow, 0);
    EXPECT_EQ(gTraceLines, std::vector<std::string>{"1.m_nScanRuvoWindowWasTopMostWindow:BST_UNCHECKED"});
}

// Tool windows of the kinds the output refresh reaches: a histogram window that records its
// saves of the channel levels and a batch scan window with its feeder field.
class CLevelsHistogram : public CToolWindow, public IHistogramWindowLink {
public:
    using CToolWindow::CToolWindow;
    void UpdateHistograms() override {}
    void SaveChannelLevels() override { ++m_saves; }
    int m_saves = 0;
};

class CRefreshedWindows : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection*) override {
        if (spec.m_kind == EToolWindow::eHistogram)
            return m_histogram = new CLevelsHistogram(manager, view, spec.m_toolIndex);
        auto* window = new CToolWindow(manager, view, spec.m_toolIndex);
        if (spec.m_kind == EToolWindow::eBatchScan) {
            m_feeder = new QLineEdit(window);
            SetDlgItemId(m_feeder, 1468);
        }
        return window;
    }
    CLevelsHistogram* m_histogram = nullptr;
    QLineEdit* m_feeder = nullptr;
};

// What the colour temperature panel reaches: this window and the rig's working image.
class CPanelHost : public ICorrectionHost {
public:
    CPanelHost(CPreviewWindow& window, CImageData& data) : m_window(window), m_data(data) { SetCorrectionHost(this); }
    ~CPanelHost() override { SetCorrectionHost(nullptr); }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    IPreviewViewLink* GetPreviewView() override { return nullptr; }
    CImageData* GetImageData() override { return &m_data; }
    void UpdateCorrectionWindows(int) override {}
    CSetupHandlerPart* GetSetupHandler() override { return nullptr; }
    CPreferences* GetPreferences() override { return nullptr; }
    void ToggleExposureWindow() override {}
    void SelectPreviewTool(int) override {}
    bool HasMessageCatalogue() override { return false; }
    CPreviewWindow& m_window;
    CImageData& m_data;
};

// The frame scanner of a model the frame tables do not know, with its own model bit.
class CUnknownModelScanner : public CFrameScanner {
public:
    int GetModelIndex() const override { return 0; }
    std::uint32_t GetModelMask() const override { return 0x40000000u; }
    int GetCCDSetting() const override { return 0; }
    int GetWidthVariant() const override { return 0; }
    int GetGeneration() const override { return 0; }
    std::uint32_t GetCapabilityBits() const override { return 0; }
    int GetFeederType() const override { return 0; }
    int GetStatusFeederType() const override { return 0; }
    int GetFeederVariant() const override { return 0; }
};


TEST_F(DeviceFollowingTest, TheColourTemperaturePanelComesWithTheCameraAndShowsInCameraMode) {
    m_parts.m_withCamera = true;
    m_parts.AddScanner(0, 2);
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    auto* panel = dynamic_cast<CColorTempECChildWindow*>(window->GetColorTempWindow());
    ASSERT_NE(panel, nullptr) << "a camera interface brings the panel";
    EXPECT_EQ(window->GetColorTempBehavior(), static_cast<IColorTempPanelLink*>(panel));
    // Its exposure meter is the second scale the exposure window sets.
    ASSERT_NE(panel->GetExposureMeter(), nullptr);
    const IPreviewWindowLink& link = *window;
    EXPECT_EQ(link.GetColorTempExposureScale(), panel->GetExposureMeter());
    // Its neutral-point button is the mode button of tool 8, the neutral colour pick.
    CModeButton* pick = window->GetNeutralPickButton();
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->parentWidget(), panel);
    auto* tool = dynamic_cast<CCorrPickToolHandler*>(m_rig.m_app.GetToolManager()->GetTool(CToolManager::kNeutralPickTool));
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->m_nPickKind, CCorrPickToolHandler::kNeutralPick);
    EXPECT_EQ(tool->GetModeButton(), pick);

    Select(*window, kDeviceTypeScanner);
    window->ConfigureForCurrentDevice(true);
    EXPECT_TRUE(panel->isHidden()) << "a scanner has no panel";
    Select(*window, kDeviceTypeCamera);
    window->ConfigureForCurrentDevice(true);
    ASSERT_FALSE(panel->isHidden());
    window->layout()->activate();
    // In its place on the form: at the tool area's left edge, below the colour-mode combo.
    QWidget* colorMode = window->GetControl(kColorModeCombo);
    const QRect comboRect(colorMode->mapTo(window.get(), QPoint(0, 0)), colorMode->size());
    const QRect panelRect(panel->mapTo(window.get(), QPoint(0, 0)), panel->size());
    EXPECT_EQ(panelRect.left(), comboRect.left());
    EXPECT_GT(panelRect.top(), comboRect.bottom());

    // The setup controls' refresh hands the record to the panel.
    CPanelHost host(*window, m_rig.m_data);
    m_rig.m_correction.m_colorTemperature = 5500;
    m_rig.m_correction.m_tint = 10 * (-1.0 / 3000.0);
    window->UpdateSetupControls(true, '?');
    EXPECT_EQ(panel->GetTemperature(), 5500);
    EXPECT_EQ(panel->GetTint(), 10);
    EXPECT_EQ(panel->GetBehavior()->m_nWBSelection, kWbFirstBuiltIn) << "Daylight";
    // So does the preview's refresh after an update.
    m_rig.m_correction.m_colorTemperature = 8000;
    window->RefreshColorTempPanel();
    EXPECT_EQ(panel->GetTemperature(), 8000);

    // A panel that goes takes its pick tool with it.
    window->SetColorTempWindow(nullptr);
    EXPECT_EQ(m_rig.m_app.GetToolManager()->GetTool(CToolManager::kNeutralPickTool), nullptr);
}

TEST_F(DeviceFollowingTest, ScannerOnlyOperationHasNoColourTemperaturePanel) {
    m_parts.AddScanner(0, 2);
    auto window = Start();
    EXPECT_EQ(window->GetColorTempWindow(), nullptr);
    EXPECT_EQ(window->GetNeutralPickButton(), nullptr);
    window->UpdateSetupControls(true, '?');
    window->RefreshColorTempPanel();
}

TEST_F(DeviceFollowingTest, TheSetupControlsRefreshSavesHistogramLevelsAndShowsTheFeederPosition) {
    std::shared_ptr<CSimulatedFilmScanner> sim = m_parts.AddScanner(0, 2);
    auto factory = std::make_unique<CRefreshedWindows>();
    CRefreshedWindows* windows = factory.get();
    m_rig.m_app.SetToolWindowFactory(std::move(factory));
    auto window = Start();
    m_rig.m_app.CreateHistogramWindow(m_rig.m_app.EnsureToolManager(), window->GetPreview());
    m_rig.m_app.CreateBatchScanWindow(m_rig.m_app.EnsureToolManager(), window->GetPreview());
    ASSERT_TRUE(windows->m_histogram && windows->m_feeder);
    m_rig.m_description.m_feederPosition = 7;
    window->UpdateSetupControls(true, '/');
    EXPECT_EQ(windows->m_histogram->m_saves, 1);
    EXPECT_EQ(windows->m_feeder->text().toStdString(), "7");
    // The same number in another spelling is left as the user sees it.
    windows->m_feeder->setText(" 07");
    window->UpdateSetupControls(true, '/');
    EXPECT_EQ(windows->m_feeder->text().toStdString(), " 07");
    EXPECT_EQ(windows->m_histogram->m_saves, 2);
    m_rig.m_description.m_feederPosition = 12;
    window->UpdateSetupControls(true, '/');
    EXPECT_EQ(windows->m_feeder->text().toStdString(), "12");
    // The feeder reports its slot (its motor stands thousands of steps on): the description
    // and the batch scan window take the slot; no slot reads as 1.
    sim->motorPositions[8] = 16000;
    for (const auto& [slot, shown] : {std::pair{4, "4"}, std::pair{0, "1"}}) {
        sim->feederSlot = slot;
        window->UpdateFeederPosition();
        EXPECT_EQ(m_rig.m_description.m_feederPosition, std::stoi(shown)) << slot;
        EXPECT_EQ(windows->m_feeder->text().toStdString(), shown) << slot;
    }
    m_rig.m_app.DestroyToolWindows();
}

TEST_F(DeviceFollowingTest, AFrameNoBitOfTheScannerReachesTakesTheScannersBits) {
    m_parts.AddScanner(0, 2);
    SRigFrames rigFrames(m_parts.m_folder);
    CFrameManager& frames = rigFrames.frames;
    auto window = Start();
    CUnknownModelScanner scanner;
    frames.SetScanner(&scanner);
    const std::int32_t id = frames.GetDefaultFrameID();
    CFrame* frame = frames.FindFrame(id, true);
    ASSERT_NE(frame, nullptr);
    frame->fModelMap &= ~scanner.GetModelMask();
    const std::uint32_t before = frame->fModelMap;
    frames.ClearChanged();
    m_rig.m_description.m_frame = static_cast<std::uint32_t>(id + 1);
    window->ApplyFrameFormat(id);
    EXPECT_EQ(frame->fModelMap, before | scanner.GetModelMask());
    EXPECT_TRUE(frames.IsChanged());
    // Once it has the bit, applying it again changes nothing.
    frames.ClearChanged();
    m_rig.m_description.m_frame = static_cast<std::uint32_t>(id + 1);
    window->ApplyFrameFormat(id);
    EXPECT_FALSE(frames.IsChanged());
}

TEST_F(DeviceFollowingTest, TheFrameListsRefillAppliesTheFrameFormat) {
    m_parts.AddScanner(0, 2);
    SRigFrames rigFrames(m_parts.m_folder);
    CFrameManager& frames = rigFrames.frames;
    auto window = Start();
    QComboBox* combo = Combo(*window, kFrameFormatCombo);
    // The refill the custom frame window asks for after it changed the frame list.
    IPreviewWindowLink* link = window.get();
    CUnknownModelScanner scanner;
    frames.SetScanner(&scanner);
    const std::int32_t id = frames.GetDefaultFrameID();
    CFrame* frame = frames.FindFrame(id, true);
    ASSERT_NE(frame, nullptr);
    frame->fModelMap &= ~scanner.GetModelMask();
    const std::uint32_t before = frame->fModelMap;
    frames.ClearChanged();
    m_rig.m_description.m_frame = static_cast<std::uint32_t>(id);
    link->RefillFrameFormatCombo();
    EXPECT_EQ(frame->fModelMap, before | scanner.GetModelMask()) << "the frame in force takes the scanner's bits";
    EXPECT_TRUE(frames.IsChanged());
    frames.SetScanner(nullptr);

    // The frame in force left the menu: the refilled combo shows the list's first frame line
    // (after "Customize..." and its separator), and that frame becomes the one in force.
    const std::int32_t fallback = frames.GetDefaultFrameID();
    m_rig.m_description.m_frame = static_cast<std::uint32_t>(fallback);
    link->RefillFrameFormatCombo();
    ASSERT_GE(window->FindFrameLine(fallback), 0);
    frames.SetFrameInMenu(fallback, false);
    link->RefillFrameFormatCombo();
    ASSERT_EQ(window->FindFrameLine(fallback), -1);
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(window->m_FrameComboSelection, 2);
    EXPECT_EQ(static_cast<int>(m_rig.m_description.m_frame), combo->itemData(2).toInt());
}

TEST_F(DeviceFollowingTest, TheScanButtonCaptionsFollowTheSourceAndTheMaximisedLayout) {
    m_parts.m_withCamera = true;
    m_parts.AddScanner(0, 2);
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    auto strings = std::make_shared<CResourceStringTable>();
    for (unsigned id : {41531u, 41532u, 41537u, 41538u, 43020u, 43021u, 43022u, 43023u})
        strings->Set(id, QString::number(id).toStdU16String());
    SetResourceStringTable(strings);
    auto* preview = qobject_cast<QAbstractButton*>(window->GetControl(kScanPreviewButton));
    auto* final = qobject_cast<QAbstractButton*>(window->GetControl(kScanFinalButton));
    auto* maximise = qobject_cast<QAbstractButton*>(window->GetControl(kPanelButton));
    Select(*window, kDeviceTypeScanner);
    auto* scanner = dynamic_cast<CScanner*>(window->GetCurrentDevice()->GetScanner());
    ASSERT_NE(scanner, nullptr);
    const int model = scanner->GetModel();
    const struct {
        std::int32_t device;
        int model;
        bool maximised;
        const char* preview;
        const char* final;
    } cases[] = {
        {kDeviceTypeScanner, model, false, "41538", "41531"}, {kDeviceTypeScanner, model, true, "43021", "43023"},
        {kDeviceTypeScanner, 13, true, "43023", "43022"},     {kDeviceTypeCamera, model, false, "41537", "41532"},
        {kDeviceTypeCamera, model, true, "43020", "43022"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.device) + " " + std::to_string(c.model) + (c.maximised ? " max" : ""));
        Select(*window, c.device);
        scanner->SetModel(c.model);
        maximise->setChecked(c.maximised);
        window->UpdateScanButtonCaptions();
        EXPECT_EQ(preview->text().toStdString(), c.preview);
        EXPECT_EQ(final->text().toStdString(), c.final);
    }
    // Without the form's string nothing is written.
    SetResourceStringTable(nullptr);
    preview->setText(QStringLiteral("kept"));
    window->UpdateScanButtonCaptions();
    EXPECT_EQ(preview->text().toStdString(), "kept");
    scanner->SetModel(model);
    maximise->setChecked(false);
}

TEST_F(DeviceFollowingTest, AnIdleRoundUnchecksTheTogglesOfWindowsThatAreGone) {
    auto window = Start();
    ASSERT_EQ(m_rig.m_app.GetPreviewView(), window->GetPreview());
    for (int id : {32936, 32773}) {
        auto* button = qobject_cast<QAbstractButton*>(window->GetControl(id));
        button->setCheckable(true);
        button->setChecked(true);
    }
    window->m_BrowserWasTopMost = 1;
    window->m_nScanRuvoWindowWasTopMostWindow = 1;
    m_rig.m_app.OnIdle(0);
    for (int id : {32936, 32773})
        EXPECT_FALSE(qobject_cast<QAbstractButton*>(window->GetControl(id))->isChecked()) << id;
    EXPECT_EQ(window->m_BrowserWasTopMost, 0);
    EXPECT_EQ(window->m_nScanRuvoWindowWasTopMostWindow, 0);
}

// The status bar pane of the preview's texts.
class CRecordingStatusPane : public IPreviewStatusPane {
public:
    void SetStatusPaneText(int pane, const std::u16string& text) override { m_texts.emplace_back(pane, text); }
    void BeginStatusAnimation(int, const std::u16string&) override {}
    void EndStatusAnimation(int) override {}
    std::vector<std::pair<int, std::u16string>> m_texts;
};

TEST_F(DeviceFollowingTest, AnUnsupportedBackIsNamedInTheStatusBarInCameraOperation) {
    m_parts.m_withCamera = true;
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    ASSERT_EQ(window->GetCurrentDeviceType(), kDeviceTypeCamera) << "the hardware starts in camera operation";
    auto strings = std::make_shared<CResourceStringTable>();
    strings->Set(41653, u"boot");
    SetResourceStringTable(strings);
    CRecordingStatusPane pane;
    CPreviewNeighbours neighbours = window->GetPreview()->GetNeighbours();
    neighbours.statusPane = &pane;
    window->GetPreview()->SetNeighbours(neighbours);
    window->ShowUnsupportedBackStatus();
    EXPECT_TRUE(pane.m_texts.empty()) << "a supported back";
    m_parts.m_statusCamera->m_unsupported = true;
    window->ShowUnsupportedBackStatus();
    ASSERT_EQ(pane.m_texts.size(), 1u);
    EXPECT_EQ(pane.m_texts[0], std::make_pair(2, std::u16string(u"boot")));
    neighbours.statusPane = nullptr;
    window->GetPreview()->SetNeighbours(neighbours);
    SetResourceStringTable(nullptr);
}

// On a real display (the xvfb test): in camera mode the screen shows the panel's controls in
// its place on the form; for a scanner that place shows something else.
TEST_F(DeviceFollowingTest, RealWindowShowsTheColourTemperaturePanelInCameraMode) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real display";
    m_parts.m_withCamera = true;
    m_parts.AddScanner(0, 2);
    m_parts.AddCameraBack(0, 1);
    auto window = Start();
    QWidget* panel = window->GetColorTempWindow();
    ASSERT_NE(panel, nullptr);
    Select(*window, kDeviceTypeCamera);
    window->ConfigureForCurrentDevice(true);
    window->resize(1100, 1000);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(200);
    ASSERT_TRUE(panel->isVisible());
    const QRect place(panel->mapTo(window.get(), QPoint(0, 0)), panel->size());
    const auto screen = [&] {
        QCoreApplication::processEvents();
        QTest::qWait(100);
        return QGuiApplication::primaryScreen()
            ->grabWindow(window->winId(), place.x(), place.y(), place.width(), place.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const QImage camera = screen();
    ASSERT_EQ(camera.size(), place.size());
    // The white-balance choice is drawn where it lies in the panel: more than one colour.
    const QRect choice = GetDlgItem(panel, kWhiteBalanceBoxId)->geometry();
    QSet<QRgb> colours;
    for (int y = choice.top(); y <= choice.bottom(); ++y)
        for (int x = choice.left(); x <= choice.right() && x < camera.width(); ++x)
            colours.insert(camera.pixel(x, y));
    EXPECT_GT(colours.size(), 2);
    EXPECT_EQ(window->childAt(place.center())->window(), window.get());
    EXPECT_TRUE(panel->isAncestorOf(window->childAt(place.topLeft() + choice.center())));

    Select(*window, kDeviceTypeScanner);
    window->ConfigureForCurrentDevice(true);
    const QImage scanner = screen();
    EXPECT_TRUE(panel->isHidden());
    EXPECT_NE(scanner, camera) << "the panel's place shows other controls for a scanner";
    window->hide();
}

} // namespace device_following_test
