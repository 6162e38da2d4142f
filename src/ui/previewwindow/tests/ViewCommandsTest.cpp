// The view commands over a scanner of fixed geometry: the rotation state icon through four
// turns and the mirror, the crop drawn in the preview taken into the description, the grid
// and crop-mask options, the colour packing, and the helpers' arithmetic.
#include <gtest/gtest.h>

#include <thread>

#include <QAbstractButton>
#include <QCoreApplication>

#include "core/ThreadMessageQueue.h"
#include "ui/preview/BufferHandlerPC.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "core/RGBPixel.h"
#include "core/WindowsVersion.h"
#include "scanner/ScannerSCSI.h"
#include "settings/MessageFactory.h"
#include "settings/MessageFactoryPC.h"
#include "ui/frame/MainFrame.h"
#include "ui/kit/ColorInfoView.h"
#include "ui/kit/CommandTarget.h"
#include "ui/preview/CropMaskOptionDialog.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/GridOptionsDialog.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNeighbours.h"
#include "ui/previewwindow/PreviewViewRules.h"
#include "ui/previewwindow/PreviewWindowControls.h"
#include "ui/previewwindow/tests/ShownFileTestSupport.h"

namespace view_commands_test {

class ViewCommandsTest : public testing::Test {
protected:
    void SetUp() override {
        m_data.SetCorrection(&m_rig.m_correction);
        m_data.SetDescription(&m_rig.m_description);
        m_data.SetColorManager(&m_rig.m_colorManager);
        m_data.UseSource(&m_scanner);
        m_window = m_rig.MakeWindow();
        m_window->SetImageData(&m_data);
        CImageDescription& d = m_rig.m_description;
        d.m_zoom = 100.0f;
        d.m_resolution = 300;
        d.m_rotation = 0;
        d.m_mirror = false;
    }
    QAbstractButton* Button(int id) { return dynamic_cast<QAbstractButton*>(m_window->GetControl(id)); }

    CWindowRig m_rig;
    CFixedGeometryScanner m_scanner;
    CSourcedImageData m_data;
    std::unique_ptr<CPreviewWindow> m_window;
};

TEST_F(ViewCommandsTest, RotationAndMirrorStepThroughTheStateIcons) {
    CImageDescription& d = m_rig.m_description;
    const int plain[] = {211, 212, 213, 199};
    for (int icon : plain) {
        m_window->OnRotateRight();
        EXPECT_EQ(m_window->GetRotationIcon(), icon);
    }
    EXPECT_EQ(d.m_rotation, 0);
    m_window->OnRotateRight();
    m_window->OnRotateLeft();
    EXPECT_EQ(d.m_rotation, 0);

    m_window->OnMirror();
    EXPECT_TRUE(d.m_mirror);
    EXPECT_EQ(d.m_rotation, 0);
    EXPECT_EQ(m_window->GetRotationIcon(), 214);
    EXPECT_TRUE(Button(1078)->isChecked());
    const int mirrored[] = {215, 216, 217, 214};
    for (int icon : mirrored) {
        m_window->OnRotateRight();
        EXPECT_EQ(m_window->GetRotationIcon(), icon);
    }
    m_window->OnMirror();
    EXPECT_FALSE(Button(1078)->isChecked());
    EXPECT_EQ(m_window->GetRotationIcon(), 199);

    // A rotation that is not a quarter turn is left alone, and so is the icon.
    d.m_rotation = 45;
    m_window->OnRotateRight();
    m_window->OnRotateLeft();
    EXPECT_EQ(d.m_rotation, 45);
    EXPECT_EQ(m_window->GetRotationIcon(), 199);
}

// The detail window as a quarter turn reaches it.
class CTurnedDetailWindow : public IPreviewDetailWindow {
public:
    bool IsWindowVisible() override { return true; }
    bool HasView() override { return true; }
    void KillUpdate(std::uint32_t) override {}
    void UpdateFeedbackAll(int, int, int) override {}
    void UpdateCorrected_TS(int, int) override {}
    bool IsFullRefreshMarked() override { return false; }
    void ClearFullRefreshMark() override {}
    void ClearUnlockedViews() override { ++m_cleared; }
    int m_cleared = 0;
};

// A quarter turn from its button gives the preview its new image rectangle (the converter's
// destination changes) and has the detail window drop its unlocked views' images; the mirror
// keeps the picture's sides and the detail views.
TEST_F(ViewCommandsTest, AQuarterTurnRefreshesTheImageRectangleAndClearsTheUnlockedDetailViews) {
    CPreview* preview = m_window->GetPreview();
    ASSERT_NE(preview, nullptr);
    CTurnedDetailWindow detail;
    CPreviewNeighbours neighbours = preview->GetNeighbours();
    neighbours.detailWindow = &detail;
    preview->SetNeighbours(neighbours);
    const struct {
        int button;
        int cleared;
        bool destinationChanged;
    } cases[] = {{32921, 1, true}, {1067, 2, true}, {1078, 2, false}};
    for (const auto& c : cases) {
        preview->m_bDestinationChanged = false;
        Button(c.button)->click();
        EXPECT_EQ(detail.m_cleared, c.cleared) << c.button;
        EXPECT_EQ(preview->m_bDestinationChanged, c.destinationChanged) << c.button;
    }
    neighbours.detailWindow = nullptr;
    preview->SetNeighbours(neighbours);
}

// On the full-resolution path a turn hands the held picture to the view's in-place turn,
// which asks for the visible area again and ends the skipped repaint a setup's turn left.
TEST_F(ViewCommandsTest, AFullResolutionTurnEndsTheSkippedRepaint) {
    SetWindowsVersionCache("Windows 10", 10);
    CPreview* preview = m_window->GetPreview();
    ASSERT_NE(preview, nullptr);
    // The window's own renderer and buffer handler, whose worker runs.
    ASSERT_NE(preview->GetOffscreenConverter(), nullptr);
    preview->GetOffscreenConverter()->SetSource(CXRect(0, 0, 2400, 1800), nullptr);
    CImageDescription& d = m_rig.m_description;
    d.m_cropLeft = d.m_cropTop = 0.0f;
    d.m_cropRight = 2.0f;
    d.m_cropBottom = 1.5f;
    // Eight times the picture's size, kept through the turn.
    preview->m_bKeepZoom = true;
    preview->RecalcLayout(false);
    preview->SetZoom(8000u);
    preview->m_szHiresSource = QSize(0, 0);
    preview->SetHiresMode(true);
    ASSERT_TRUE(preview->IsHiresActive());
    preview->m_bHasImage = true;
    preview->m_bSkipRotateRedraw = true;
    Button(32921)->click();
    EXPECT_TRUE(preview->IsHiresActive());
    EXPECT_FALSE(preview->m_bSkipRotateRedraw);
    // The turn's second redraw is a low-resolution one with full resolution due behind it:
    // when that update ends, the view shows its picture and hands over to the renderer.
    EXPECT_TRUE(m_window->GetStateWord() & kStateHiresFollowUp);
    EXPECT_TRUE(preview->IsHiresMode());
    EXPECT_FALSE(preview->m_bShowLowresResult);
    preview->YieldUntilUpdateThreadFinished();
    EXPECT_TRUE(preview->m_bShowLowresResult) << "the low-resolution picture was not handed over";
    EXPECT_TRUE(preview->IsHiresMode());
}

// A turn off the full-resolution path asks for no hand-over.
TEST_F(ViewCommandsTest, ALowResolutionTurnLeavesNoFollowUpDue) {
    CPreview* preview = m_window->GetPreview();
    ASSERT_NE(preview, nullptr);
    preview->m_bHasImage = true;
    ASSERT_FALSE(preview->IsHiresMode());
    Button(32921)->click();
    EXPECT_FALSE(m_window->GetStateWord() & kStateHiresFollowUp);
    preview->YieldUntilUpdateThreadFinished();
    EXPECT_FALSE(preview->m_bShowLowresResult);
}

TEST_F(ViewCommandsTest, CropOverTheWholePreviewImageStoresTheFullExtents) {
    CPreview* preview = m_window->GetPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(preview->m_pCropTracker, nullptr);
    for (int rotation : {0, 90}) {
        CImageDescription& d = m_rig.m_description;
        d.m_rotation = static_cast<std::int16_t>(rotation);
        preview->m_rcImage = rotation == 0 ? CRect(0, 0, 360, 240) : CRect(0, 0, 240, 360);
        preview->m_pCropTracker->m_rect = preview->m_rcImage;
        m_window->ApplyCropFromTracker(false);
        EXPECT_FLOAT_EQ(d.m_cropLeft, 0.0f) << rotation;
        EXPECT_FLOAT_EQ(d.m_cropTop, 0.0f) << rotation;
        EXPECT_FLOAT_EQ(d.m_cropRight, 36.0f) << rotation;
        EXPECT_FLOAT_EQ(d.m_cropBottom, 24.0f) << rotation;
    }
    // The left half of the unrotated image is the left half of the source.
    m_rig.m_description.m_rotation = 0;
    preview->m_rcImage = CRect(0, 0, 360, 240);
    preview->m_pCropTracker->m_rect = CRect(0, 0, 180, 240);
    m_window->ApplyCropFromTracker(false);
    EXPECT_FLOAT_EQ(m_rig.m_description.m_cropRight, 18.0f);
    // A quarter turn right: the top half of the shown image is the left half of the source.
    m_rig.m_description.m_rotation = 90;
    preview->m_rcImage = CRect(0, 0, 240, 360);
    preview->m_pCropTracker->m_rect = CRect(0, 0, 240, 180);
    m_window->ApplyCropFromTracker(false);
    EXPECT_FLOAT_EQ(m_rig.m_description.m_cropLeft, 0.0f);
    EXPECT_FLOAT_EQ(m_rig.m_description.m_cropRight, 18.0f);
    EXPECT_FLOAT_EQ(m_rig.m_description.m_cropTop, 0.0f);
    EXPECT_FLOAT_EQ(m_rig.m_description.m_cropBottom, 24.0f);
}

TEST_F(ViewCommandsTest, GridOptionsOfferAtLeastTwoLinesAndReportChanges) {
    CPreferencesPC& preferences = m_rig.Preferences();
    preferences.SetGridColor(0x1234, 0x5678, 0x9ABC);
    EXPECT_EQ(PackRGBPixel(preferences.GetGridColor()), 0xBC7834u);
    for (int lines : {0, 1}) {
        preferences.SetGridLines(static_cast<std::int16_t>(lines));
        int offered = -1;
        m_window->m_runGridOptions = [&](CGridOptionsDialog& dialog) {
            offered = dialog.m_nGridLines;
            return false;
        };
        EXPECT_FALSE(m_window->EditGridOptions());
        EXPECT_EQ(offered, 2) << lines;
        EXPECT_EQ(preferences.GetGridLines(), lines);
    }
    m_window->m_runGridOptions = [](CGridOptionsDialog& dialog) {
        dialog.m_nGridLines = 5;
        dialog.m_crGridColor = 0x030201;
        return true;
    };
    EXPECT_TRUE(m_window->EditGridOptions());
    EXPECT_EQ(preferences.GetGridLines(), 5);
    EXPECT_EQ(preferences.GetGridColor(), CRGBPixel(1, 2, 3));
    m_window->m_runGridOptions = [](CGridOptionsDialog&) { return true; };
    EXPECT_FALSE(m_window->EditGridOptions());

    // A plain click toggles the grid; the Alt click keeps the button as it was.
    m_window->OnGrid(false, false);
    EXPECT_TRUE(m_window->GetPreview()->m_bShowGrid);
    EXPECT_TRUE(Button(2032)->isChecked());
    m_window->OnGrid(true, false);
    EXPECT_TRUE(m_window->GetPreview()->m_bShowGrid);
    m_window->OnGrid(false, false);
    EXPECT_FALSE(m_window->GetPreview()->m_bShowGrid);
}

TEST_F(ViewCommandsTest, CropMaskTogglesAndCancelledOptionsChangeNothing) {
    CPreferencesPC& preferences = m_rig.Preferences();
    preferences.SetCropMaskColor(1, 10, 20, 30);
    m_window->m_runCropMaskOptions = [](CCropMaskOptionDialog& dialog) {
        dialog.m_crMaskColor = 0x00FF00;
        return false;
    };
    m_window->OnCropMask(true, false);
    EXPECT_FALSE(m_window->m_bCropMaskShown);
    EXPECT_FALSE(Button(32923)->isChecked());
    EXPECT_EQ(preferences.GetCropMaskColor(), CRGBPixel(10, 20, 30));

    m_window->OnCropMask(false, false);
    EXPECT_TRUE(m_window->m_bCropMaskShown);
    EXPECT_TRUE(m_window->GetPreview()->m_ImageDIB.m_bCropMask);
    EXPECT_TRUE(Button(32923)->isChecked());

    m_window->m_runCropMaskOptions = [](CCropMaskOptionDialog& dialog) {
        dialog.m_crMaskColor = 0x00FF00;
        return true;
    };
    m_window->OnCropMask(true, false);
    EXPECT_EQ(preferences.GetCropMaskColor(), CRGBPixel(0, 0xFF, 0));
    EXPECT_EQ(m_window->GetPreview()->m_ImageDIB.m_crMaskColor, 0x00FF00u);
    EXPECT_TRUE(Button(32923)->isChecked());

    // The dialog starts from the kept transparency, and a changed transparency alone is kept.
    preferences.SetCropMaskTransparency(true);
    int shown = -1;
    m_window->m_runCropMaskOptions = [&shown](CCropMaskOptionDialog& dialog) {
        shown = dialog.m_bTransparent;
        dialog.m_bTransparent = 0;
        return true;
    };
    m_window->OnCropMask(true, false);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(preferences.GetCropMaskTransparency());
    EXPECT_EQ(preferences.GetCropMaskColor(), CRGBPixel(0, 0xFF, 0));
}

TEST_F(ViewCommandsTest, AutoFocusAndAutoFrameFollowTheirButtons) {
    // The film scanner of the image data follows the toggle too.
    auto* film = dynamic_cast<CScannerSCSI*>(m_data.GetDeviceScanner());
    ASSERT_NE(film, nullptr);
    film->SetAutofocus(false);
    Button(1373)->setChecked(true);
    m_window->OnAutoFocus();
    EXPECT_TRUE(m_rig.Preferences().GetAutoFocus());
    EXPECT_TRUE(m_rig.m_description.m_autoFocus);
    EXPECT_TRUE(film->GetAutofocus());
    EXPECT_EQ(Button(1373)->property("iconId").toInt(), 476);
    Button(1373)->setChecked(false);
    m_window->OnAutoFocus();
    EXPECT_FALSE(m_rig.m_description.m_autoFocus);
    EXPECT_FALSE(film->GetAutofocus());
    EXPECT_EQ(Button(1373)->property("iconId").toInt(), 2034);
    Button(1376)->setChecked(true);
    m_window->OnAutoFrame();
    EXPECT_TRUE(m_rig.Preferences().GetAutoFrame());
}

// The scanner keeps its last autofocus result to itself; the test plays a finished sweep.
struct CSweptScanner : CScannerSCSI {
    static std::int32_t CScannerSCSI::*LastFocus() { return &CSweptScanner::fLastFocus; }
};

// After a written scan the window shows what the device scanner's last autofocus found, on
// the scale of its focus range; without a measurement the indicator says so, and a source
// other than the device scanner or auto focus switched off shows nothing.
TEST_F(ViewCommandsTest, AWrittenScanShowsTheScannersLastFocusOnTheIndicator) {
    auto* film = dynamic_cast<CScannerSCSI*>(m_data.GetDeviceScanner());
    ASSERT_NE(film, nullptr);
    ASSERT_NE(m_window->GetFocusIndicator(), nullptr);
    m_data.UseSource(film);
    m_rig.m_description.m_autoFocus = true;
    film->SetFocusPositions(15000, 16000);
    m_window->OnCaptureFlowStage(2, 0);
    EXPECT_EQ(m_window->GetFocusIndicator()->GetValue(), -102) << "no sweep yet";
    film->*CSweptScanner::LastFocus() = 5000;
    m_window->OnCaptureFlowStage(2, 0);
    EXPECT_EQ(m_window->GetFocusIndicator()->GetValue(), 5000 * 200 / 20000);
    film->*CSweptScanner::LastFocus() = -2500;
    m_window->OnCaptureFlowStage(2, 0);
    EXPECT_EQ(m_window->GetFocusIndicator()->GetValue(), -25);
    m_rig.m_description.m_autoFocus = false;
    m_window->OnCaptureFlowStage(2, 0);
    EXPECT_EQ(m_window->GetFocusIndicator()->GetValue(), -101);
    m_rig.m_description.m_autoFocus = true;
    m_data.UseSource(&m_scanner);
    m_window->OnCaptureFlowStage(2, 0);
    EXPECT_EQ(m_window->GetFocusIndicator()->GetValue(), -101);
}

TEST_F(ViewCommandsTest, TheButtonsReachTheirCommands) {
    Button(32921)->click();
    EXPECT_EQ(m_rig.m_description.m_rotation, 90);
    Button(1067)->click();
    EXPECT_EQ(m_rig.m_description.m_rotation, 0);
    Button(1078)->click();
    EXPECT_TRUE(m_rig.m_description.m_mirror);
    Button(2032)->click();
    EXPECT_TRUE(m_window->GetPreview()->m_bShowGrid);
    Button(32923)->click();
    EXPECT_TRUE(m_window->m_bCropMaskShown);
}

// A catalogue whose scanner errors name their number.
class CScannerErrorCatalogue : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        return section == kScannerErrorsSection ? "<ScannerErrors " + std::to_string(number) + ">" : std::string();
    }
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
};

TEST_F(ViewCommandsTest, ErrorMessagesNameTheirReason) {
    CScannerErrorCatalogue catalogue;
    SetMessageFactory(&catalogue);
    // Codes from 809 on are the catalogue's scanner errors, counted from there.
    EXPECT_EQ(m_window->FormatErrorMessage(812, 0), QStringLiteral("Error!. Reason: <ScannerErrors 3>"));
    EXPECT_EQ(m_window->FormatStatusMessage(-2), QStringLiteral("Frame not recognized."));
    EXPECT_EQ(m_window->FormatErrorMessage(-2, 0), QStringLiteral("Error!. Reason: Frame not recognized."));
    SetMessageFactory(nullptr);
}

// A catalogue that names every message it is asked for by its section and number.
class CNamingCatalogue : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        return "<" + std::to_string(section) + " " + std::to_string(number) + ">";
    }
    std::u16string GetMessageW(std::int16_t section, int number) override {
        return QString::fromStdString(GetMessage(section, number)).toStdU16String();
    }
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
};

TEST_F(ViewCommandsTest, StatusReasonsComeFromTheScannerOrTheCameraTexts) {
    CNamingCatalogue catalogue;
    SetMessageFactory(&catalogue);
    // A scanner's unrecognised frame is the catalogue's scanner message 5.
    EXPECT_EQ(m_window->FormatStatusMessage(-2), QStringLiteral("<19 5>"));
    m_rig.m_parts.m_withCamera = true;
    m_rig.m_parts.AddCameraBack(0, 1);
    {
        CDeviceSearchScope startUp;
        m_window->InitializeHardware();
    }
    ASSERT_TRUE(m_window->IsCameraDeviceSelected());
    // With a camera the codes are the camera's status codes: -2 is capture message 2, -7 the
    // status message 36.
    EXPECT_EQ(m_window->FormatStatusMessage(-2), QStringLiteral("<2 2>"));
    EXPECT_EQ(m_window->FormatErrorMessage(-7, 0), QStringLiteral("Error!. Reason: <1 36>"));
    SetMessageFactory(nullptr);
}

TEST_F(ViewCommandsTest, RedoWithNothingToRedoChangesNothing) {
    CPreview* preview = m_window->GetPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->GetRedoCount(), 0);
    const int undo = preview->GetUndoCount();
    const float zoom = m_rig.m_description.m_zoom;
    m_window->RunCommand(57644);
    EXPECT_EQ(preview->GetRedoCount(), 0);
    EXPECT_EQ(preview->GetUndoCount(), undo);
    EXPECT_FALSE(preview->m_bStateListBusy);
    EXPECT_FLOAT_EQ(m_rig.m_description.m_zoom, zoom);
}

// The window's undo and redo commands (the application's Edit menu goes through them) step
// the preview's setup states: two zooms, one undone and redone.
TEST_F(ViewCommandsTest, UndoAndRedoCommandsStepThePreviewsSetupStates) {
    CPreview* preview = m_window->GetPreview();
    ASSERT_NE(preview, nullptr);
    m_data.SetCurrentSetup(&m_rig.m_correction, 0, &m_rig.m_description);
    m_window->SetZoom(150.0f);
    m_window->SetZoom(200.0f);
    const int undo = preview->GetUndoCount();
    ASSERT_GE(undo, 2);
    m_window->RunCommand(57643);
    EXPECT_EQ(preview->GetUndoCount(), undo - 1);
    EXPECT_EQ(preview->GetRedoCount(), 1);
    EXPECT_FALSE(preview->m_bStateListBusy);
    m_window->RunCommand(57644);
    EXPECT_EQ(preview->GetUndoCount(), undo);
    EXPECT_EQ(preview->GetRedoCount(), 0);
    // 57667 is swallowed.
    m_window->RunCommand(57667);
    EXPECT_EQ(preview->GetUndoCount(), undo);
}

// Without the camera's capture flow new gains cannot be developed: false, and the gains the
// caller keeps as the previous ones are left alone.
TEST_F(ViewCommandsTest, CameraGainWithoutACaptureFlowFailsAndChangesNothing) {
    const float gains[3] = {2.0f, 1.0f, 0.5f};
    float previous[3] = {1.25f, 1.0f, 1.5f};
    EXPECT_FALSE(m_window->SetCameraGain(gains, previous));
    EXPECT_EQ(previous[0], 1.25f);
    EXPECT_EQ(previous[2], 1.5f);
}

// New gains end the full-resolution display first, even when the development then fails:
// the renderer is stopped, the picture takes the size of the area rendered at full
// resolution and no full-resolution result is awaited any more.
TEST_F(ViewCommandsTest, CameraGainLeavesTheFullResolutionDisplayWithItsRenderedSize) {
    SetWindowsVersionCache("Windows 10", 10);
    CPreview* preview = m_window->GetPreview();
    ASSERT_NE(preview, nullptr);
    auto converter = std::make_shared<CImageConverterOffscreenPC>(nullptr);
    converter->SetSource(CXRect(0, 0, 2400, 1800), nullptr);
    converter->SetDestination(CXRect(300, 200, 940, 680), 640 * 4, nullptr, nullptr);
    preview->SetHiresObjects(converter, std::make_shared<CBufferHandlerPC>(converter.get()));
    preview->SetOffscreenRect(CRect(0, 0, 200, 150));
    preview->SetScrollSizes(2400, 1800);
    // No full-resolution source is sized yet: switching the mode on keeps the renderer's
    // destination as it was set above.
    preview->m_szHiresSource = QSize(0, 0);
    preview->SetHiresMode(true);
    ASSERT_TRUE(preview->IsHiresActive());
    preview->m_bWaitHiresResult = true;
    ASSERT_NE(preview->GetImageDIB().GetWidth(), 640);

    const float gains[3] = {2.0f, 1.0f, 0.5f};
    float previous[3] = {1.25f, 1.0f, 1.5f};
    EXPECT_FALSE(m_window->SetCameraGain(gains, previous));
    EXPECT_FALSE(preview->IsHiresMode());
    EXPECT_FALSE(preview->IsWaitingForHiresResult());
    EXPECT_EQ(preview->GetImageDIB().GetWidth(), 640);
    EXPECT_EQ(preview->GetImageDIB().GetHeight(), 480);
    preview->SetHiresObjects(nullptr, nullptr);
}

// The window's start gives its view the renderer and the buffer handler of the
// high-resolution path (the handler's queues are the renderer's, its worker runs) and the
// view's drop target.
TEST_F(ViewCommandsTest, TheWindowsStartGivesItsViewTheHighResolutionRenderer) {
    CPreview* preview = m_window->GetPreview();
    ASSERT_NE(preview, nullptr);
    CImageConverterOffscreenPC* converter = preview->GetOffscreenConverter();
    ASSERT_NE(converter, nullptr);
    auto* handler = dynamic_cast<CBufferHandlerPC*>(preview->m_pBufferHandler.get());
    ASSERT_NE(handler, nullptr);
    EXPECT_NE(converter->GetRequestQueue(), nullptr);
    EXPECT_EQ(converter->GetReplyQueue(), static_cast<CThreadMessageQueue*>(handler->GetReplyQueue()));
    EXPECT_TRUE(handler->IsWorkerRunning());
    EXPECT_NE(preview->GetDropTarget(), nullptr);
}

TEST_F(ViewCommandsTest, CameraReadyActsOnlyOnAChange) {
    m_window->m_bRestoreFocusOnReady = true;
    m_window->SetCameraReady(m_window->m_bCameraReady);
    EXPECT_TRUE(m_window->m_bRestoreFocusOnReady) << "an unchanged state does nothing";
    const bool ready = !m_window->m_bCameraReady;
    m_window->SetCameraReady(ready);
    EXPECT_EQ(m_window->m_bCameraReady, ready);
    EXPECT_FALSE(m_window->m_bRestoreFocusOnReady) << "the focus request is used once";
}

TEST(ViewRulesTest, HelperArithmetic) {
    const SOffscreenSize camera = CameraOffscreenSize(6000, 4000, 1920, 1200);
    EXPECT_EQ(camera.width, 1800);
    EXPECT_EQ(camera.height, 1200);
    const SOffscreenSize small = CameraOffscreenSize(1000, 800, 1920, 1200);
    EXPECT_EQ(small.width, 1000);
    EXPECT_EQ(small.height, 800);
    // A camera that reports no sensor size is given the default size, never nothing.
    const SOffscreenSize fallback = CameraOffscreenSize(kDefaultSensorWidth, kDefaultSensorHeight, 1920, 1200);
    EXPECT_EQ(fallback.width, 1800);
    EXPECT_EQ(fallback.height, 1200);
    EXPECT_EQ(ScannerOffscreenSide(0), 1536);
    EXPECT_EQ(ScannerOffscreenSide(640), 640);
    EXPECT_EQ(FocusIndicatorValue(-1, 20000), -102);
    EXPECT_EQ(FocusIndicatorValue(5000, 20000), 50);
    EXPECT_EQ(FocusIndicatorValue(5000, 0), -102);

    std::u16string title = u"Image";
    for (int phase = 0; phase < 2; ++phase)
        title = WorkingTitle(WorkingTitle(title, true, true), true, true);
    EXPECT_EQ(title, u"Image*");
    EXPECT_EQ(WorkingTitle(title, true, false), u"Image");
    EXPECT_EQ(WorkingTitle(title, false, true), u"Image");

    std::uint16_t r = 0, g = 0, b = 0;
    UnpackRGBPixel(0xBC7834, r, g, b);
    EXPECT_EQ(r, 0x34);
    EXPECT_EQ(g, 0x78);
    EXPECT_EQ(b, 0xBC);
}

// The application's soft proof command reaches the window through the main frame.
class SoftProofTest : public ViewCommandsTest {
protected:
    void SetUp() override {
        ViewCommandsTest::SetUp();
        m_rig.m_frame.SetPreviewWindow(m_window.get());
        m_rig.m_frame.SetPreviewWindowLink(m_window.get());
    }
    void TearDown() override {
        m_rig.m_frame.SetPreviewWindowLink(nullptr);
        m_rig.m_frame.SetPreviewWindow(nullptr);
    }
    CCmdUI State() { return QueryCommandState(32970, m_rig.m_frame.GetCommandChain()); }
};

TEST_F(SoftProofTest, TheCommandIsOfferedWithItsProfilesAndTogglesTheRecordAndTheReadout) {
    auto* readout = dynamic_cast<CColorInfoView*>(m_window->GetControl(kColorInfoControl));
    ASSERT_NE(readout, nullptr);
    // Without the profiles a soft proof needs, the command is greyed.
    m_window->m_bSoftProofAvailable = false;
    EXPECT_FALSE(State().m_enabled);
    m_window->m_bSoftProofAvailable = true;
    for (const bool on : {true, false}) {
        const CCmdUI before = State();
        EXPECT_TRUE(before.m_enabled);
        EXPECT_EQ(before.m_checked, !on);
        ASSERT_TRUE(m_rig.m_app.ExecuteCommand(32970));
        EXPECT_EQ(m_rig.m_correction.m_softProof, on ? 1 : 0);
        EXPECT_EQ(readout->m_bSoftProof, on);
        EXPECT_EQ(State().m_checked, on);
    }
}

TEST_F(SoftProofTest, TheMainWindowTitleNamesTheProductAndTheShownFile) {
    m_window->SetMainWindowTitleSafe(QStringLiteral("/films/shown.ruv"));
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QStringLiteral("Vantrel - /films/shown.ruv"));
    // The working mark goes on the caption as it is.
    m_window->GetPreview()->SetHasImage(true);
    m_window->GetPreview()->SetHiresMode(true);
    m_window->SetWorkingTitle(true);
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QStringLiteral("Vantrel - /films/shown.ruv*"));
    m_window->SetWorkingTitle(false);
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QStringLiteral("Vantrel - /films/shown.ruv"));
    // A temporary image, by its name or at the end of a path, is the preview; the name in
    // other letter case is a name like any other.
    const struct {
        const char* name;
        const char* title;
    } temporary[] = {{"*temp*", "Vantrel - Preview"},
                     {"/tmp/shots/*temp*", "Vantrel - Preview"},
                     {"*TEMP*", "Vantrel - *TEMP*"},
                     {"temp", "Vantrel - temp"}};
    for (const auto& c : temporary) {
        m_window->SetMainWindowTitleSafe(QString::fromLatin1(c.name));
        EXPECT_EQ(m_rig.m_frame.windowTitle(), QString::fromLatin1(c.title)) << c.name;
    }
    // An empty name leaves the product name.
    m_window->SetMainWindowTitleSafe(QString());
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QStringLiteral("Vantrel"));
    // From another thread the caption arrives on the window's thread.
    std::thread([this] { m_window->SetMainWindowTitleSafe(QStringLiteral("/films/next.ruv")); }).join();
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QStringLiteral("Vantrel"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_rig.m_frame.windowTitle(), QStringLiteral("Vantrel - /films/next.ruv"));
}

} // namespace view_commands_test
