// The form's buttons and the application's menu commands reach the window's handlers: the
// scan buttons scan, the tool-window toggles show their windows, and the view commands of the
// menus change the view and answer the menus' checks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QPalette>
#include <QPaintEvent>
#include <QRegion>
#include <QSignalBlocker>
#include <QTest>

#include "core/KeyStateSource.h"
#include "core/ServiceLevel.h"
#include "film/FrameManager.h"
#include "settings/ImageCorrection.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerSCSI.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/app/DebugPrefsPages.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PrefsWindowLink.h"
#include "ui/frame/ServiceCommandLinks.h"
#include "ui/frame/SetupSheetLink.h"
#include "ui/kit/CommandTarget.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ImageDIB.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/DetailWindow.h"
#include "ui/preview/DetailWindowFactory.h"
#include "ui/preview/OffScreenParamWindow.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNeighbours.h"
#include "ui/preview/PreviewUpdater.h"
#include "ui/previewwindow/tests/ScannerRoadRig.h"

namespace window_commands_test {

QAbstractButton* ButtonOf(CPreviewWindow& window, int id) {
    return dynamic_cast<QAbstractButton*>(window.GetControl(id));
}

class WindowCommandsTest : public testing::Test {
protected:
    CScannerRoadRig m_road;
    CPreviewWindow& m_window = *m_road.m_window;
    CApp& m_app = m_road.m_rig.m_app;
};

TEST_F(WindowCommandsTest, ClickingTheScanButtonsPrescansAndScansToTheChosenFile) {
    QAbstractButton* preview = ButtonOf(m_window, kScanPreviewButton);
    QAbstractButton* final = ButtonOf(m_window, kScanFinalButton);
    ASSERT_TRUE(preview && final);
    ASSERT_FALSE(m_window.GetPreview()->ShowsImage());
    preview->click();
    EXPECT_TRUE(m_road.m_shown.empty()) << m_road.m_shown.front();
    EXPECT_TRUE(m_window.GetPreview()->ShowsImage());
    EXPECT_GT(m_road.m_data->GetPreviewPixelCount(), 0u);
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);

    m_road.SetSmallCrop();
    const std::string target = (std::filesystem::temp_directory_path() / "vantrel-click-scan.tif").string();
    std::filesystem::remove(target);
    int asked = 0;
    m_window.m_saveDialog = [&](const SSaveScanDialog&, std::u16string& path) {
        ++asked;
        path = QString::fromStdString(target).toStdU16String();
        return true;
    };
    final->click();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m_road.m_shown.empty()) << m_road.m_shown.front();
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    std::filesystem::remove(target);
}

TEST_F(WindowCommandsTest, MenuCommandsOfTheViewRunTheWindowsHandlersAndAnswerTheirChecks) {
    m_window.RunCommand(kScanPreviewButton);
    ASSERT_TRUE(m_window.GetPreview()->ShowsImage());
    CImageDescription* description = m_road.m_data->GetDescription();
    CPreview* view = m_window.GetPreview();

    // Grid (32967 runs 2032) and crop mask (32969 runs 32923): on, then off again.
    const struct {
        int appCommand;
        int windowCommand;
    } toggles[] = {{32967, 2032}, {32969, 32923}};
    for (const auto& toggle : toggles) {
        SCOPED_TRACE(toggle.appCommand);
        EXPECT_FALSE(m_window.IsCommandOptionOn(toggle.windowCommand));
        EXPECT_TRUE(m_app.ExecuteCommand(toggle.appCommand));
        EXPECT_TRUE(m_window.IsCommandOptionOn(toggle.windowCommand));
        m_app.ExecuteCommand(toggle.appCommand);
        EXPECT_FALSE(m_window.IsCommandOptionOn(toggle.windowCommand));
    }
    m_app.ExecuteCommand(32967);
    EXPECT_TRUE(view->m_bShowGrid);

    // Mirror (32975 runs 1078) and the quarter turns (32973 runs 32921, 32974 runs 1067).
    const bool mirrored = description->m_mirror;
    m_app.ExecuteCommand(32975);
    EXPECT_NE(description->m_mirror, mirrored);
    EXPECT_EQ(m_window.IsCommandOptionOn(1078), description->m_mirror);
    const int rotation = description->m_rotation;
    m_app.ExecuteCommand(32973);
    EXPECT_NE(description->m_rotation, rotation);
    m_app.ExecuteCommand(32974);
    EXPECT_EQ(description->m_rotation, rotation);
    // A command the window does not carry out has no check.
    EXPECT_FALSE(m_window.IsCommandOptionOn(kScanPreviewButton));
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
}

TEST_F(WindowCommandsTest, APrescanOfTheSameFrameIsNotRepeatedAndResetsTheTitle) {
    CMainFrame& frame = m_road.m_rig.m_frame;
    frame.setWindowTitle(QStringLiteral("/films/earlier.tif"));
    m_window.RunCommand(kScanPreviewButton);
    ASSERT_TRUE(m_window.GetPreview()->ShowsImage());
    EXPECT_NE(frame.windowTitle(), QStringLiteral("/films/earlier.tif"));

    // The frame was just previewed: no second scan unless a refit is asked for.
    const std::size_t requests = m_road.m_scsi.m_nodes.requests.size();
    EXPECT_FALSE(m_window.NeedsPreviewRescan());
    EXPECT_EQ(m_window.RescanPreview(false), -1);
    EXPECT_EQ(m_road.m_scsi.m_nodes.requests.size(), requests);
    EXPECT_EQ(m_window.RescanPreview(true), 0);
    EXPECT_GT(m_road.m_scsi.m_nodes.requests.size(), requests);
    // Another frame needs a new preview.
    m_road.m_data->GetDescription()->m_frame += 1;
    EXPECT_TRUE(m_window.NeedsPreviewRescan());
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
}

TEST_F(WindowCommandsTest, AutoCorrectionsAfterAPrescanSetTheLevelsOfTheFilm) {
    // Film at 3000 on the left half of the scanned line and 9000 on the right: the levels found
    // lie at the two film densities as the curves map them, the same on every channel.
    CSimulatedFilmScanner* sim = m_road.m_sim.get();
    sim->filmLevel = [sim](std::uint32_t pixel, std::uint32_t) {
        return std::uint16_t(pixel < sim->windowFirstPixel + sim->windowWidth / 2 ? 3000 : 9000);
    };
    QAbstractButton* preview = ButtonOf(m_window, kScanPreviewButton);
    QAbstractButton* automatic = ButtonOf(m_window, 1003);
    ASSERT_TRUE(preview && automatic);
    preview->click();
    ASSERT_TRUE(m_road.m_shown.empty()) << m_road.m_shown.front();
    ASSERT_TRUE(m_window.GetPreview()->ShowsImage());
    CImageData* data = m_road.m_data;
    CImageCorrection* correction = data->GetCorrection();
    for (int c = 1; c < 4; ++c) {
        ASSERT_EQ(correction->m_shadow[c], 0);
        ASSERT_EQ(correction->m_highlight[c], 16383);
    }
    // What the curves make of the two halves, sampled in the middle of each (which half
    // shows on the left is the scanner's line direction).
    std::uint16_t left[3] = {};
    std::uint16_t right[3] = {};
    data->SamplePixel(left[1], left[2], false, 2, 1, 2, 8, 4, left[0], nullptr, 0, 0);
    data->SamplePixel(right[1], right[2], false, 2, 7, 2, 8, 4, right[0], nullptr, 0, 0);
    const int lowest = std::min(*std::min_element(left, left + 3), *std::min_element(right, right + 3));
    const int highest = std::max(*std::max_element(left, left + 3), *std::max_element(right, right + 3));

    automatic->click();
    for (int c = 1; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(correction->m_shadow[c], lowest, 8);
        EXPECT_NEAR(correction->m_highlight[c], highest, 8);
        EXPECT_LT(correction->m_shadow[c] + 1000, correction->m_highlight[c]);
    }

    // A crop over the left quarter of the frame measures only that half of the film.
    CScanner* scanner = data->GetDeviceScanner();
    CImageDescription* description = data->GetDescription();
    description->m_cropLeft = 0.0f;
    description->m_cropRight = scanner->GetFrameWidth(false, nullptr) / 4;
    description->m_cropTop = 0.0f;
    description->m_cropBottom = scanner->GetFrameHeight();
    automatic->click();
    const int leftLevel = *std::max_element(left, left + 3);
    for (int c = 1; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(correction->m_shadow[c], leftLevel, 8);
        EXPECT_NEAR(correction->m_highlight[c], leftLevel, 8);
    }
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
}

TEST_F(WindowCommandsTest, AFilmScannersFrameIsTheWholeSourceOfTheCropAndTheOutputSize) {
    // The film scanner does not answer the source's extent itself: its frame is the whole
    // source, for the crop frame, the output size and the crop tracker alike.
    m_window.RunCommand(kScanPreviewButton);
    ASSERT_TRUE(m_window.GetPreview()->ShowsImage());
    CImageData* data = m_road.m_data;
    CScanner* scanner = data->GetDeviceScanner();
    ASSERT_EQ(data->GetCurrentSource(), scanner);
    m_road.SetSmallCrop();
    CImageDescription* description = data->GetDescription();
    const float frameWidth = scanner->GetFrameWidth(false, description);
    const float frameHeight = scanner->GetFrameHeight();
    ASSERT_GT(frameWidth, 1.0f);
    ASSERT_GT(frameHeight, 1.0f);

    // No crop: the crop's size and the output size are the frame's.
    description->m_cropLeft = description->m_cropRight = 0.5f;
    description->m_cropTop = description->m_cropBottom = 0.25f;
    EXPECT_FLOAT_EQ(data->GetCropWidth(), frameWidth);
    EXPECT_FLOAT_EQ(data->GetCropHeight(), frameHeight);
    CImageDescription whole = *description;
    whole.m_cropLeft = 0.0f;
    whole.m_cropTop = 0.0f;
    whole.m_cropRight = frameWidth;
    whole.m_cropBottom = frameHeight;
    const std::uint32_t wholeBytes = whole.GetByteSize(1);
    EXPECT_GT(wholeBytes, 1000000u);
    EXPECT_EQ(data->GetOutputByteSize(), wholeBytes);

    // The crop tracker draws the crop over the same extent: the whole frame is no crop, the
    // left half of it twice as wide as the left quarter, both the frame's full height.
    CCropTracker* tracker = m_window.GetPreview()->m_pCropTracker;
    ASSERT_NE(tracker, nullptr);
    data->SetCropToSource();
    EXPECT_EQ(description->m_cropLeft, 0.0f);
    EXPECT_EQ(description->m_cropTop, 0.0f);
    EXPECT_FLOAT_EQ(description->m_cropRight, frameWidth);
    EXPECT_FLOAT_EQ(description->m_cropBottom, frameHeight);
    m_window.GetPreview()->ResetCrop();
    EXPECT_TRUE(m_window.GetPreview()->IsCropEmpty());
    description->m_cropRight = frameWidth / 2;
    m_window.GetPreview()->ResetCrop();
    ASSERT_FALSE(m_window.GetPreview()->IsCropEmpty());
    const CRect half = tracker->GetDocumentRect();
    description->m_cropRight = frameWidth / 4;
    m_window.GetPreview()->ResetCrop();
    const CRect quarter = tracker->GetDocumentRect();
    EXPECT_GT(quarter.Width(), 4);
    EXPECT_EQ(half.left, quarter.left);
    EXPECT_EQ(half.top, quarter.top);
    EXPECT_EQ(half.Height(), quarter.Height());
    EXPECT_NEAR(half.Width(), 2 * quarter.Width(), 2);

    // Releasing the crop frame over nothing makes the crop the whole frame again.
    tracker->m_rect = CRect();
    tracker->CommitCropFrame(false);
    EXPECT_FLOAT_EQ(description->m_cropRight, frameWidth);
    EXPECT_FLOAT_EQ(description->m_cropBottom, frameHeight);
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
}

// A detail window that records when its views take their feedback anew.
class CRecordingDetailWindow : public IPreviewDetailWindow {
public:
    bool IsWindowVisible() override { return true; }
    bool HasView() override { return true; }
    void KillUpdate(std::uint32_t) override {}
    void UpdateFeedbackAll(int first, int view, int mode) override { m_calls.push_back({first, view, mode}); }
    void UpdateCorrected_TS(int, int) override {}
    bool IsFullRefreshMarked() override { return false; }
    void ClearFullRefreshMark() override {}
    std::vector<std::vector<int>> m_calls;
};

TEST_F(WindowCommandsTest, EveryScannerPrescanRefreshesTheDetailViewsOnce) {
    CRecordingDetailWindow detail;
    CPreview* view = m_window.GetPreview();
    CPreviewNeighbours neighbours = view->GetNeighbours();
    neighbours.detailWindow = &detail;
    view->SetNeighbours(neighbours);
    m_window.RunCommand(kScanPreviewButton);
    ASSERT_TRUE(view->ShowsImage());
    ASSERT_EQ(detail.m_calls.size(), 1u);
    EXPECT_EQ(detail.m_calls[0], (std::vector<int>{0, -1, 2}));

    // A second prescan takes the views' feedback anew again.
    EXPECT_EQ(m_window.RescanPreview(true), 0);
    EXPECT_EQ(detail.m_calls.size(), 2u);
    neighbours.detailWindow = nullptr;
    view->SetNeighbours(neighbours);
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
}

TEST_F(WindowCommandsTest, TheAutoFocusToggleRunsItsHandlerAsACommand) {
    // As the batch run switches auto focus: the toggle is set and its command runs, so the
    // preferences and the description follow the toggle.
    CImageDescription* description = m_road.m_data->GetDescription();
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        m_window.SetToolButtonCheckById(1373, on);
        description->m_autoFocus = !on;
        GetAppPreferences()->SetAutoFocus(!on);
        m_window.RunCommand(1373);
        EXPECT_EQ(description->m_autoFocus, on);
        EXPECT_EQ(GetAppPreferences()->GetAutoFocus(), on);
    }
}

// A catalogue that names the frames only ("FrameNames" is section 8): "Frame <number>".
class CFrameNameMessages : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        return section == 8 ? "Frame " + std::to_string(number) : std::string();
    }
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
};

struct SInstalledFrameNames {
    SInstalledFrameNames() { SetMessageFactory(&m_messages); }
    ~SInstalledFrameNames() { SetMessageFactory(nullptr); }
    CFrameNameMessages m_messages;
};

TEST(FrameFormatComboTest, ListsTheScannersNamedFramesWithTheCurrentOneShown) {
    // The frames are named by the message catalogue: installed before the frames load.
    SInstalledFrameNames names;
    CScannerRoadRig road;
    // Filled as the window's start fills it: "Customize...", a separator, then the frames of
    // the frame manager's menu for the scanner's model.
    auto* combo = dynamic_cast<QComboBox*>(road.m_window->GetControl(1004));
    ASSERT_TRUE(combo);
    CFrameManager* frames = GetFrameManager();
    ASSERT_TRUE(frames);
    std::vector<int> listed;
    for (int line = 2; line < combo->count(); ++line)
        if (combo->itemData(line).toInt() >= 0)
            listed.push_back(combo->itemData(line).toInt());
    std::vector<int> menu;
    for (int index = 0; frames->GetMenuEntry(index) != CFrameManager::kMenuEnd; ++index)
        if (frames->GetMenuEntry(index) != CFrameManager::kMenuSeparator)
            menu.push_back(frames->GetMenuEntry(index));
    EXPECT_FALSE(menu.empty());
    EXPECT_EQ(listed, menu);
    const int frame = static_cast<int>(road.m_data->GetDescription()->m_frame);
    EXPECT_EQ(combo->currentData().toInt(), frame);
    EXPECT_FALSE(frames->GetFrameName(frame).empty());
    EXPECT_EQ(combo->currentText(), QString::fromStdString(frames->GetFrameName(frame)));
}

TEST(FrameFormatComboTest, ARescanSelectsTheCurrentFrameAgainAndAnUnusableFrameBecomesTheDefault) {
    SInstalledFrameNames names;
    CScannerRoadRig road;
    CPreviewWindow& window = *road.m_window;
    auto* combo = dynamic_cast<QComboBox*>(window.GetControl(1004));
    ASSERT_TRUE(combo);
    CFrameManager* frames = GetFrameManager();
    ASSERT_TRUE(frames);
    CImageDescription* description = road.m_data->GetDescription();
    const int frame = static_cast<int>(description->m_frame);
    // Another frame's line, shown without the window hearing of it.
    int other = -1;
    for (int line = 2; line < combo->count() && other < 0; ++line)
        if (combo->itemData(line).toInt() >= 0 && combo->itemData(line).toInt() != frame)
            other = line;
    ASSERT_GE(other, 0);
    {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(other);
    }
    // The frame in force is selected again even though it did not change.
    window.SelectFrame(-1);
    EXPECT_EQ(combo->currentData().toInt(), frame);
    EXPECT_EQ(window.m_FrameComboSelection, combo->currentIndex());
    EXPECT_EQ(static_cast<int>(description->m_frame), frame);

    // A frame the scanner cannot use: the rescan makes the default frame current and shows it,
    // and the preview is scanned for it.
    ASSERT_FALSE(frames->IsFrameAvailable(987654));
    const std::int32_t fallback = frames->GetDefaultFrameID();
    ASSERT_TRUE(frames->IsFrameAvailable(fallback));
    description->m_frame = 987654;
    {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(other);
    }
    const std::size_t requests = road.m_scsi.m_nodes.requests.size();
    EXPECT_EQ(window.RescanPreview(true), 0);
    EXPECT_EQ(static_cast<std::int32_t>(description->m_frame), fallback);
    EXPECT_EQ(description->m_framePosition, 255);
    EXPECT_EQ(combo->currentData().toInt(), fallback);
    EXPECT_EQ(window.m_FrameComboSelection, combo->currentIndex());
    EXPECT_GT(road.m_scsi.m_nodes.requests.size(), requests);
    EXPECT_EQ(window.m_LastPreviewFrame, fallback);
}

TEST(WindowCommandsFilmTest, RotatingAScannersPreviewRendersTheFilmTurnedAtThePreviewsSize) {
    // A film scanner's preview is drawn at the size of its preview request, whatever the crop
    // and output resolution; each quarter turn lays the view out for that size turned and
    // renders the same film turned into it.
    CScannerRoadRig road("Sindral 530", true);
    CPreviewWindow& window = *road.m_window;
    window.RunCommand(kScanPreviewButton);
    ASSERT_TRUE(road.m_shown.empty()) << road.m_shown.front();
    CPreview* view = window.GetPreview();
    ASSERT_TRUE(view->ShowsImage());
    const CPreviewImageDIB& picture = view->GetImageDIB();
    const int w = picture.GetWidth();
    const int h = picture.GetHeight();
    ASSERT_GT(w, 16);
    ASSERT_GT(h, 16);
    ASSERT_EQ(view->m_rcOffscreen, CRect(0, 0, w, h));
    auto pixelOf = [&picture](int x, int y) {
        const std::uint8_t* p = picture.GetPixels() + static_cast<std::size_t>(y) * picture.GetRowBytes() + x * 4u;
        return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    };
    std::vector<std::uint32_t> film(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            film[static_cast<std::size_t>(y) * w + x] = pixelOf(x, y);
    ASSERT_NE(*std::min_element(film.begin(), film.end()), *std::max_element(film.begin(), film.end()));

    // Where film pixel (x, y) lies after each turn of the right-turn command.
    struct Turn {
        int rotation;
        int width, height;
        std::function<std::pair<int, int>(int, int)> place;
    };
    const Turn turns[] = {
        {90, h, w, [h](int x, int y) { return std::pair(h - 1 - y, x); }},
        {180, w, h, [w, h](int x, int y) { return std::pair(w - 1 - x, h - 1 - y); }},
        {270, h, w, [w](int x, int y) { return std::pair(y, w - 1 - x); }},
        {0, w, h, [](int x, int y) { return std::pair(x, y); }},
    };
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.rotation);
        window.RunCommand(32921);
        ASSERT_EQ(road.m_data->GetDescription()->m_rotation, turn.rotation);
        EXPECT_EQ(view->m_rcOffscreen, CRect(0, 0, turn.width, turn.height));
        view->WaitForUpdateThreadToDie(kWaitInfinite);
        QCoreApplication::processEvents();
        ASSERT_EQ(picture.GetWidth(), turn.width);
        ASSERT_EQ(picture.GetHeight(), turn.height);
        // The re-render runs the same corrections as the prescan: the same pixels, turned.
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto [tx, ty] = turn.place(x, y);
                differing += pixelOf(tx, ty) != film[static_cast<std::size_t>(y) * w + x];
            }
        EXPECT_LT(differing, w * h / 100) << "of " << w * h;
    }
}

// The Setup command's sheet: turns the picture a quarter and mirrors it, then OK.
class CTurningSheet : public ISetupSheet {
public:
    explicit CTurningSheet(CImageDescription* description) : m_description(description) {}
    bool RunModal() override {
        m_description->m_rotation = static_cast<std::int16_t>((m_description->m_rotation + 90) % 360);
        m_description->m_mirror = !m_description->m_mirror;
        return true;
    }
    std::int32_t GetSetupId() override { return 0; }
    bool GetPreviewRefresh() override { return m_refresh; }
    void ClearPreviewRefresh() override { m_refresh = false; }
    CImageDescription* m_description;
    bool m_refresh = true;
};

class CSetupHost : public IUserInterfaceHost {
public:
    int GetLanguageId() override { return 1033; }
    int GetLocaleChoice() override { return 1; }
    bool IsScannerOnlyMode() override { return false; }
    void StoreScannerOnlyMode(bool) override {}
    void SetRestartPending() override {}
    bool SetLanguage(int, int, bool) override { return false; }
    int GetProcessLocaleChoice() override { return 1; }
    void ApplyLocaleChoice(int) override {}
};

class CClearingDetailWindow : public CRecordingDetailWindow {
public:
    void ClearUnlockedViews() override { ++m_clears; }
    int m_clears = 0;
};

TEST_F(WindowCommandsTest, TheSetupSheetsTurnAndMirrorReachThePreview) {
    m_window.RunCommand(kScanPreviewButton);
    CPreview* view = m_window.GetPreview();
    ASSERT_TRUE(view->ShowsImage());
    CClearingDetailWindow detail;
    CPreviewNeighbours neighbours = view->GetNeighbours();
    neighbours.detailWindow = &detail;
    view->SetNeighbours(neighbours);
    CImageDescription* description = m_road.m_data->GetDescription();
    const bool mirrorBefore = description->m_mirror;
    const int iconBefore = m_window.GetRotationIcon();
    SetSetupSheetFactory([](CImageCorrection*, CImageDescription* d, std::int32_t, bool) {
        return std::make_unique<CTurningSheet>(d);
    });
    CMainFrame& frame = m_road.m_rig.m_frame;
    frame.SetPreviewWindowLink(&m_window);
    CSetupHost host;
    EXPECT_TRUE(frame.RunSetup(host));
    SetSetupSheetFactory({});
    frame.SetPreviewWindowLink(nullptr);
    // The mirror went back and came again through the window's mirror command: the picture is
    // mirrored once and the orientation icon follows.
    EXPECT_EQ(description->m_mirror, !mirrorBefore);
    EXPECT_NE(m_window.GetRotationIcon(), iconBefore);
    // The turned picture is laid out again: the detail views that are not locked drop theirs.
    EXPECT_EQ(detail.m_clears, 1);
    EXPECT_FALSE(view->m_bKeepZoom);
    neighbours.detailWindow = nullptr;
    view->SetNeighbours(neighbours);
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
}

// Records the regions the view's window is painted in.
class CPaintRecorder : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            m_regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
    std::vector<QRegion> m_regions;
};

// A sheet that turns the picture a quarter and changes nothing else; `m_onRun` sees the
// window as the sheet opens.
class CQuarterTurnSheet : public CTurningSheet {
public:
    using CTurningSheet::CTurningSheet;
    bool RunModal() override {
        if (m_onRun)
            m_onRun();
        m_description->m_rotation = static_cast<std::int16_t>((m_description->m_rotation + 90) % 360);
        return true;
    }
    std::function<void()> m_onRun;
};

// A turn made in the setup sheet draws the whole window again, the margins the turned picture
// leaves or covers included, with the first paint after the command. The window's two sides
// differ, so the turned picture cannot cover the whole window.
TEST_F(WindowCommandsTest, TheSetupSheetsTurnDrawsTheWholeWindowAgain) {
    m_window.resize(900, 600);
    m_window.show();
    m_window.RunCommand(kScanPreviewButton);
    CPreview* view = m_window.GetPreview();
    ASSERT_TRUE(view->ShowsImage());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QRect client = view->viewport()->rect();
    ASSERT_FALSE(client.isEmpty());
    CImageDescription* description = m_road.m_data->GetDescription();
    const int rotationBefore = description->m_rotation;
    const bool mirrorBefore = description->m_mirror;
    SetSetupSheetFactory([](CImageCorrection*, CImageDescription* d, std::int32_t, bool) {
        auto sheet = std::make_unique<CQuarterTurnSheet>(d);
        sheet->m_refresh = false;
        return sheet;
    });
    CPaintRecorder paints;
    view->viewport()->installEventFilter(&paints);
    CMainFrame& frame = m_road.m_rig.m_frame;
    frame.SetPreviewWindowLink(&m_window);
    CSetupHost host;
    EXPECT_TRUE(frame.RunSetup(host));
    SetSetupSheetFactory({});
    frame.SetPreviewWindowLink(nullptr);
    // The layout itself repaints at once while the view draws nothing; the turned picture
    // comes with the paint that follows.
    const std::size_t duringCommand = paints.m_regions.size();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    view->viewport()->removeEventFilter(&paints);
    EXPECT_EQ(description->m_rotation, (rotationBefore + 90) % 360);
    EXPECT_EQ(description->m_mirror, mirrorBefore);
    ASSERT_GT(paints.m_regions.size(), duringCommand) << "the window was not drawn again";
    EXPECT_EQ(paints.m_regions[duringCommand].intersected(client), QRegion(client))
        << "only part of the window was drawn again";
    m_window.hide();
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
}

// The render reads the records the sheet turns: a render running when the Setup command starts
// has been stopped, and waited for, when the sheet opens.
TEST_F(WindowCommandsTest, TheSetupCommandStopsTheRunningRenderBeforeTheSheetOpens) {
    m_window.RunCommand(kScanPreviewButton);
    CPreview* view = m_window.GetPreview();
    ASSERT_TRUE(view->ShowsImage());
    bool idle = false;
    SetSetupSheetFactory([&](CImageCorrection*, CImageDescription* d, std::int32_t, bool) {
        auto sheet = std::make_unique<CQuarterTurnSheet>(d);
        sheet->m_refresh = false;
        sheet->m_onRun = [&] { idle = view->GetUpdateThreadHandle() == nullptr && !view->IsUpdateRunning(); };
        return sheet;
    });
    CMainFrame& frame = m_road.m_rig.m_frame;
    frame.SetPreviewWindowLink(&m_window);
    view->RequestUpdate(0, 0);
    CSetupHost host;
    EXPECT_TRUE(frame.RunSetup(host));
    SetSetupSheetFactory({});
    frame.SetPreviewWindowLink(nullptr);
    EXPECT_TRUE(idle);
    view->KillUpdate(kWaitInfinite);
    QCoreApplication::sendPostedEvents();
}

// Command 32958 (the final scan or capture) follows the window's scan rule and is off for the
// scanner model of kind 13: the application asks the window for the image data's scanner.
TEST_F(WindowCommandsTest, TheFinalScanCommandIsOffForTheScannerModelOfKind13) {
    auto enabled = [this] { return QueryCommandState(32958, m_road.m_rig.m_frame.GetCommandChain()).m_enabled; };
    m_road.m_rig.m_frame.SetPreviewWindowLink(&m_window);
    m_window.RunCommand(kScanPreviewButton);
    CScanner* scanner = m_road.m_data->GetDeviceScanner();
    ASSERT_NE(scanner, nullptr);
    const int model = scanner->GetModel();
    ASSERT_NE(model, 13);
    EXPECT_TRUE(enabled());
    scanner->SetModel(13);
    EXPECT_FALSE(enabled());
    scanner->SetModel(model);
    EXPECT_TRUE(enabled());
    m_road.m_rig.m_frame.SetPreviewWindowLink(nullptr);
}

// The menu forms of the scan buttons and the calibration commands take the window's own
// state rules through the application's update handlers: the save commands need a preview
// image, the preview command is off while the window is busy, and a film scanner calibrates.
TEST_F(WindowCommandsTest, TheScanAndCalibrationMenuCommandsFollowTheWindowsRules) {
    const auto enabled = [this](int command) {
        return QueryCommandState(command, m_road.m_rig.m_frame.GetCommandChain()).m_enabled;
    };
    m_road.m_rig.m_frame.SetPreviewWindowLink(&m_window);
    for (int command : {57603, 32959})
        EXPECT_FALSE(enabled(command)) << command;
    m_window.RunCommand(kScanPreviewButton);
    ASSERT_TRUE(m_window.GetPreview()->ShowsImage());
    for (int command : {57603, 32959})
        EXPECT_TRUE(enabled(command)) << command;

    EXPECT_TRUE(enabled(32958));
    m_window.m_bBusy = true;
    EXPECT_FALSE(enabled(32958));
    m_window.m_bBusy = false;
    EXPECT_TRUE(enabled(32958));

    // A film scanner in state 0 calibrates.
    for (int command : {32980, 32981, 33076})
        EXPECT_TRUE(enabled(command)) << command;
    m_road.m_rig.m_frame.SetPreviewWindowLink(nullptr);
}

// Shift and Ctrl held, as a test sets them.
class CShiftCtrlHeld : public IKeyStateSource {
public:
    CShiftCtrlHeld() { SetKeyStateSource(this); }
    ~CShiftCtrlHeld() override { SetKeyStateSource(nullptr); }
    bool IsKeyHeld(int key) override { return key == eHeldKeyShift || key == eHeldKeyCtrl; }
};

// Records the scanners the motor positions dialog is run for.
class CRecordingServiceWindows : public IServiceWindows {
public:
    explicit CRecordingServiceWindows(std::vector<CScannerSCSI*>* runs) : m_runs(runs) {}
    void RunMonitorWindow(CImageData*) override {}
    void RunMotorPositionsDialog(CScannerSCSI* scanner) override { m_runs->push_back(scanner); }
    void RunServicePositionDialog(CScannerSCSI*, bool) override {}
    void RunScannerInfoDialog(CScannerSCSI*) override {}
    void ShowPreventiveMaintenanceWindow(CScannerSCSI*) override {}
    void RunFeederMaintenanceWindow(CScannerSCSI*) override {}

private:
    std::vector<CScannerSCSI*>* m_runs;
};

// Setup with Shift and Ctrl held on a scanner opens the motor positions dialog for the image
// data's scanner instead of the setup sheet.
TEST_F(WindowCommandsTest, SetupWithShiftAndCtrlOnAScannerRunsTheMotorPositionsDialog) {
    std::vector<CScannerSCSI*> runs;
    m_app.SetServiceWindows(std::make_unique<CRecordingServiceWindows>(&runs));
    int sheets = 0;
    SetSetupSheetFactory([&](CImageCorrection*, CImageDescription*, std::int32_t, bool) {
        ++sheets;
        return std::unique_ptr<ISetupSheet>();
    });
    CMainFrame& frame = m_road.m_rig.m_frame;
    frame.SetPreviewWindowLink(&m_window);
    CSetupHost host;
    {
        CShiftCtrlHeld held;
        EXPECT_FALSE(frame.RunSetup(host));
    }
    SetSetupSheetFactory({});
    frame.SetPreviewWindowLink(nullptr);
    m_app.SetServiceWindows(nullptr);
    auto* scanner = dynamic_cast<CScannerSCSI*>(m_road.m_data->GetDeviceScanner());
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(runs, std::vector<CScannerSCSI*>{scanner});
    EXPECT_EQ(sheets, 0);
}

// A preview update after a curve drag ends the real-time updater's feedback: its active mark
// goes once the view is asked to render again (no mouse button held).
TEST_F(WindowCommandsTest, APreviewUpdateEndsTheRealTimeFeedback) {
    m_window.RunCommand(kScanPreviewButton);
    CPreview* view = m_window.GetPreview();
    ASSERT_TRUE(view->ShowsImage());
    CPreviewUpdater* updater = m_window.GetPreviewUpdater();
    ASSERT_NE(updater, nullptr);
    if (updater->IsGammaRampMode())
        GTEST_SKIP() << "the updater feeds the monitor's gamma ramp here";
    updater->BeginFeedback(view);
    ASSERT_TRUE(updater->IsActive()) << "the feedback did not start";
    view->RequestUpdate(0, 0);
    EXPECT_FALSE(updater->IsActive());
}

// The View menu's overlay item is checked while the view's overlay function is on; the
// application's ghost-rectangle restart starts the view's timer only for the preview pick tool.
TEST_F(WindowCommandsTest, TheOverlayCheckAndTheGhostRectangleTimerReachTheView) {
    m_window.RunCommand(kScanPreviewButton);
    CPreview* view = m_window.GetPreview();
    ASSERT_TRUE(view->ShowsImage());
    CMainFrame& frame = m_road.m_rig.m_frame;
    for (bool on : {true, false}) {
        view->m_bOverlayMode = on;
        EXPECT_EQ(QueryCommandState(32968, frame.GetCommandChain()).m_checked, on);
    }
    CToolManager* tools = view->GetToolManager();
    ASSERT_NE(tools, nullptr);
    ASSERT_EQ(m_app.GetPreviewView(), view);
    for (const auto& [tool, pending] : {std::pair{CToolManager::kPreviewPickTool, true},
                                        std::pair{CToolManager::kCropTool, false}}) {
        if (!tools->GetTool(tool))
            tools->SetTool(tool, new CToolHandler(nullptr, QCursor(), nullptr));
        tools->SelectTool(tool);
        ASSERT_EQ(tools->GetCurrentIndex(), tool);
        view->m_bPickTimerPending = !pending;
        m_app.RestartGhostRectTimer(200);
        EXPECT_EQ(view->m_bPickTimerPending, pending) << int(tool);
    }
}

// The letters of the hidden debug code show as asterisks in a strip of control 1444's size
// right below it on the program's preview window; the clear leaves the strip empty.
TEST_F(WindowCommandsTest, TheHiddenCodesLettersShowAsAsterisksBelowTheFormsAnchor) {
    const bool debug = IsDebugMode();
    SetDebugMode(false);
    m_app.CheckHiddenModeKeys(Qt::Key_P);
    m_app.CheckHiddenModeKeys(Qt::Key_Y);
    QLabel* strip = m_window.GetCodeEntryFeedback();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->text(), QStringLiteral("**"));
    EXPECT_TRUE(strip->isVisibleTo(&m_window));
    QWidget* anchor = m_window.GetControl(kFormAnchorControl);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(strip->geometry(), QRect(anchor->mapTo(&m_window, QPoint(0, anchor->height())), anchor->size()));
    EXPECT_EQ(strip->backgroundRole(), QPalette::Button);
    EXPECT_TRUE(strip->autoFillBackground());
    m_app.CheckHiddenModeKeys(Qt::Key_V);
    EXPECT_EQ(strip->text(), QStringLiteral("***"));
    // The clear the application sends when an entry ends empties the strip.
    static_cast<IPreviewWindowLink&>(m_window).ClearTypedCodeDisplay();
    EXPECT_EQ(strip->text(), QString());
    EXPECT_FALSE(strip->isVisibleTo(&m_window));
    SetDebugMode(debug);
}

// The diagnostic windows that the debug page and the service steps ask for reach the
// program's own preview: the off-screen parameter window is made for the main frame's
// preview view when QV.ini or the debug page's box asks for it, and the box hides it again;
// building the service menu shows the detail window's options button.
TEST_F(WindowCommandsTest, TheDebugPageAndTheServiceMenuShowTheirWindowsOnTheProgramsPreview) {
    ASSERT_EQ(GetOffScreenParamWindow(), nullptr);
    m_window.ShowOffscreenParameterWindow(true);
    COffScreenParamWindow* params = GetOffScreenParamWindow();
    ASSERT_NE(params, nullptr);
    EXPECT_TRUE(params->isVisible());
    EXPECT_EQ(m_window.GetPreview()->GetNeighbours().offscreenParams, params);
    // Every size change of the preview's picture brings the shown window up to date; one
    // made on a render thread reaches it through this thread's queue.
    CImageDIB& picture = m_window.GetPreview()->m_ImageDIB;
    ASSERT_TRUE(picture.SetSize(123, 45));
    EXPECT_TRUE(params->GetItemText(1765).startsWith(QStringLiteral("123"))) << params->GetItemText(1765).toStdString();
    EXPECT_TRUE(params->GetItemText(1766).startsWith(QStringLiteral("45")));
    std::thread([&picture] { picture.SetSize(77, 33); }).join();
    EXPECT_TRUE(params->GetItemText(1765).startsWith(QStringLiteral("123"))) << "not from the render thread";
    QCoreApplication::processEvents();
    EXPECT_TRUE(params->GetItemText(1765).startsWith(QStringLiteral("77"))) << params->GetItemText(1765).toStdString();
    const std::shared_ptr<IDebugPageLinks> page = MakeAppDebugPageLinks();
    EXPECT_TRUE(page->IsOffScreenParamWindowVisible());
    page->ShowOffScreenParamWindow(false);
    EXPECT_FALSE(page->IsOffScreenParamWindowVisible());
    EXPECT_EQ(GetOffScreenParamWindow(), params) << "hiding keeps the window";
    page->ShowOffScreenParamWindow(true);
    EXPECT_TRUE(params->isVisible());
    // The application's exit takes it away before the preview.
    m_window.DestroyOffscreenParameterWindow();
    EXPECT_EQ(GetOffScreenParamWindow(), nullptr);
    EXPECT_EQ(m_window.GetPreview()->GetNeighbours().offscreenParams, nullptr);

    m_app.SetToolWindowFactory(std::make_unique<CDetailToolWindowFactory>(nullptr));
    m_app.CreateDetailWindow(m_app.EnsureToolManager(), m_window.GetPreview());
    auto* detail = dynamic_cast<TDetailWindow*>(m_app.GetToolWindow(EToolWindow::eDetail));
    ASSERT_NE(detail, nullptr);
    ASSERT_FALSE(detail->IsOptionsButtonShown());
    m_app.BuildServiceMenu();
    EXPECT_TRUE(detail->IsOptionsButtonShown());
    EXPECT_TRUE(GetDlgItem(detail, TDetailWindow::kOptionsId)->isVisibleTo(detail));
}

} // namespace window_commands_test
