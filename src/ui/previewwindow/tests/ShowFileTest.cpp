// Showing files and thumbnails in the preview, and the full-resolution renderer of file
// rectangles: its box mean checked against NumPy, its cancel byte, and rectangles that do
// not fit refused without a byte written outside the bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <QAbstractButton>

#include "core/DateTime.h"
#include "core/FileSpec.h"
#include "core/XRect.h"
#include "pipeline/ImageDataPC.h"
#include "testing/FolderThumbnailHandler.h"
#include "ui/browser/BrowserWindowFactory.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/app/App.h"
#include "ui/frame/AppWaitCursor.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/kit/ImageDIB.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/tests/ScannerRoadRig.h"

namespace show_file_test {

constexpr std::uint32_t kChangingControls = 0x800000;
constexpr std::uint32_t kKeepView = 0x10000000;

// A python with NumPy, empty when none is installed.
std::string PythonWithNumPy() {
    for (const char* python : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(python) + " -c 'import numpy' >/dev/null 2>&1").c_str()) == 0)
            return python;
    return {};
}

// The working image with a line counter on the placement of rendered lines; it sets the
// cancel byte once line 5 is placed.
class CCountingImageData : public CImageDataPC {
public:
    std::uint16_t MapLine(const std::uint16_t* line, std::uint8_t* destination, std::uint32_t rowBytes,
                          std::uint32_t width, std::uint32_t height, std::int32_t x, std::int32_t y,
                          std::uint32_t pixels) override {
        ++m_lines;
        if (m_cancel && m_lines == 5)
            *m_cancel = 1;
        return CImageDataPC::MapLine(line, destination, rowBytes, width, height, x, y, pixels);
    }
    int m_lines = 0;
    volatile std::uint8_t* m_cancel = nullptr;
};

// A 32-bit bitmap with guard bytes on both sides.
struct SGuardedBitmap {
    static constexpr std::size_t kGuard = 4096;
    SGuardedBitmap(std::uint32_t w, std::uint32_t h) : width(w), height(h), bytes(kGuard * 2 + w * h * 4, 0xCD) {}
    std::uint8_t* Pixels() { return bytes.data() + kGuard; }
    bool GuardsIntact() const {
        for (std::size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != 0xCD || bytes[bytes.size() - 1 - i] != 0xCD)
                return false;
        return true;
    }
    std::uint32_t width, height;
    std::vector<std::uint8_t> bytes;
};

class ShowFileTest : public testing::Test {
protected:
    void SetUp() override {
        m_data.SetCorrection(&m_rig.m_correction);
        m_data.SetDescription(&m_rig.m_description);
        m_data.SetColorManager(&m_rig.m_colorManager);
        m_window = m_rig.MakeWindow();
        m_window->SetImageData(&m_data);
        m_window->m_showMessage = [this](const QString& text) { m_shown.push_back(text.toStdString()); };
    }
    std::vector<std::uint16_t> RandomSource(std::uint32_t w, std::uint32_t h) {
        std::mt19937 random(7);
        std::vector<std::uint16_t> samples(static_cast<std::size_t>(w) * h * 3);
        for (auto& s : samples)
            s = static_cast<std::uint16_t>(random());
        return samples;
    }

    CWindowRig m_rig;
    CCountingImageData m_data;
    std::unique_ptr<CPreviewWindow> m_window;
    std::vector<std::string> m_shown;
};

TEST_F(ShowFileTest, AShrunkRenderEqualsTheNumPyBoxMeanThroughTheSameMapping) {
    const std::string python = PythonWithNumPy();
    if (python.empty())
        GTEST_SKIP() << "python3 with numpy is not installed";
    const std::vector<std::uint16_t> source = RandomSource(64, 48);
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string in = (folder / "vantrel-render-in.raw").string();
    const std::string out = (folder / "vantrel-render-out.raw").string();
    {
        std::ofstream file(in, std::ios::binary);
        file.write(reinterpret_cast<const char*>(source.data()), static_cast<std::streamsize>(source.size() * 2));
    }
    const std::string script = "import numpy as n; a=n.fromfile('" + in +
                               "', dtype='<u2').reshape(48,64,3).astype(n.int64) >> 2; "
                               "m=a.reshape(12,4,16,4,3).sum(axis=(1,3)) // 16; "
                               "(m << 2).astype('<u2').tofile('" + out + "')";
    ASSERT_EQ(std::system((python + " -c \"" + script + "\"").c_str()), 0);
    std::vector<std::uint16_t> means(16 * 12 * 3);
    {
        std::ifstream file(out, std::ios::binary);
        file.read(reinterpret_cast<char*>(means.data()), static_cast<std::streamsize>(means.size() * 2));
        ASSERT_TRUE(file.good());
    }
    SGuardedBitmap shrunk(16, 12), direct(16, 12);
    ASSERT_TRUE(m_window->RenderFileRect(shrunk.Pixels(), 64, 16, 12, source.data(), 64, 64, 48, nullptr, false,
                                         QRect(0, 0, 16, 12), 0, 0, QRect(0, 0, 64, 48)));
    ASSERT_TRUE(m_window->RenderFileRect(direct.Pixels(), 64, 16, 12, means.data(), 16, 16, 12, nullptr, false,
                                         QRect(0, 0, 16, 12), 0, 0, QRect(0, 0, 16, 12)));
    EXPECT_EQ(shrunk.bytes, direct.bytes);
    EXPECT_TRUE(shrunk.GuardsIntact());
    // Something was drawn: the random means give many different pixels.
    int changed = 0;
    for (std::size_t i = 0; i < 16 * 12 * 4; ++i)
        changed += shrunk.Pixels()[i] != 0xCD;
    EXPECT_GT(changed, 16 * 12);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}

// The preview's capture rendering reaches the window's renderer: the view's rectangle at its
// reduction (widened to 16 pixels, cut to the picture) is drawn from the full-resolution
// picture behind it, and nothing outside it changes.
TEST_F(ShowFileTest, ThePreviewsCaptureRenderingDrawsTheFullPictureBehindItsRectangle) {
    const std::vector<std::uint16_t> source = RandomSource(64, 48);
    CPreview* view = m_window->GetPreview();
    ASSERT_NE(view, nullptr);
    // Shown at a quarter: 16 x 12 view pixels.
    view->m_szHiresSource = QSize(64, 48);
    view->SetScrollSizes(16, 12);
    ASSERT_EQ(view->GetReductionFactor(), 4);
    CImageDIB& picture = view->GetImageDIB();
    ASSERT_TRUE(picture.SetSize(16, 12));
    picture.Fill(0xCD);
    // The off-screen picture is the view's size.
    ASSERT_NE(view->GetOffscreenConverter(), nullptr);
    view->GetOffscreenConverter()->SetDestination(CXRect(0, 0, 16, 12), 64, picture.GetPixels(), nullptr);
    bool offered = false;
    m_window->m_fullImagePicture = [&](const std::uint16_t*& pixels, int& width, int& height) {
        pixels = source.data();
        width = 64;
        height = 48;
        return offered;
    };
    // Without the picture nothing is drawn.
    EXPECT_FALSE(view->RenderCaptureRect(CRect(2, 3, 7, 6), 0, 0));
    for (int i = 0; i < 16 * 12 * 4; ++i)
        ASSERT_EQ(picture.GetPixels()[i], 0xCD) << i;
    offered = true;
    ASSERT_TRUE(view->RenderCaptureRect(CRect(2, 3, 7, 6), 0, 0));
    // The same pixels as the renderer gives for columns 2..15, rows 3..5, from the picture's
    // columns 8..63 and rows 12..23.
    SGuardedBitmap expected(16, 12);
    ASSERT_TRUE(m_window->RenderFileRect(expected.Pixels(), 64, 16, 12, source.data(), 64, 64, 48, nullptr, false,
                                         QRect(2, 3, 14, 3), 0, 0, QRect(8, 12, 56, 12)));
    int drawn = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 2 && y >= 3 && y < 6;
            for (int c = 0; c < 4; ++c) {
                const std::size_t i = (static_cast<std::size_t>(y) * 16 + x) * 4 + c;
                ASSERT_EQ(picture.GetPixels()[i], inside ? expected.Pixels()[i] : 0xCD) << x << "," << y;
                drawn += inside && picture.GetPixels()[i] != 0xCD;
            }
        }
    EXPECT_GT(drawn, 14 * 3);
    m_window->m_fullImagePicture = nullptr;
}

TEST_F(ShowFileTest, ACancelByteStopsTheRenderWithinTwentyLines) {
    const std::vector<std::uint16_t> source = RandomSource(32, 64);
    SGuardedBitmap bitmap(32, 64);
    volatile std::uint8_t cancel = 0;
    m_data.m_cancel = &cancel;
    EXPECT_FALSE(m_window->RenderFileRect(bitmap.Pixels(), 32 * 4, 32, 64, source.data(), 32, 32, 64, &cancel, false,
                                          QRect(0, 0, 32, 64), 0, 0, QRect(0, 0, 32, 64)));
    EXPECT_LE(m_data.m_lines, 20);
    // Line 20 on is untouched.
    for (std::size_t i = 20 * 32 * 4; i < 64 * 32 * 4; ++i)
        ASSERT_EQ(bitmap.Pixels()[i], 0xCD) << i;
    // Without a cancel the whole rectangle is drawn.
    m_data.m_cancel = nullptr;
    m_data.m_lines = 0;
    cancel = 0;
    EXPECT_TRUE(m_window->RenderFileRect(bitmap.Pixels(), 32 * 4, 32, 64, source.data(), 32, 32, 64, &cancel, false,
                                         QRect(0, 0, 32, 64), 0, 0, QRect(0, 0, 32, 64)));
    EXPECT_EQ(m_data.m_lines, 64);
}

TEST_F(ShowFileTest, RectanglesThatDoNotFitAreRefusedAndNothingIsWrittenOutside) {
    const std::vector<std::uint16_t> source = RandomSource(40, 40);
    const struct {
        QRect destination;
        QPoint placement;
        QRect source;
    } cases[] = {
        {QRect(10, 0, 16, 8), {0, 0}, QRect(0, 0, 32, 16)},   // past the right edge of the bitmap
        {QRect(0, 10, 16, 8), {0, 0}, QRect(0, 0, 32, 16)},   // past the bottom
        {QRect(-1, 0, 16, 8), {0, 0}, QRect(0, 0, 32, 16)},   // before the left edge
        {QRect(0, 0, 16, 8), {10, 0}, QRect(0, 0, 32, 16)},   // placed past the edge
        {QRect(0, 0, 16, 8), {0, 0}, QRect(20, 0, 32, 16)},   // past the source's right edge
        {QRect(0, 0, 16, 8), {0, 0}, QRect(0, 30, 32, 16)},   // past the source's bottom
        {QRect(0, 0, 16, 8), {0, 0}, QRect(0, 0, 8, 4)},      // a source smaller than the rectangle
        {QRect(0, 0, 0, 8), {0, 0}, QRect(0, 0, 32, 16)},     // empty
    };
    for (const auto& c : cases) {
        SGuardedBitmap bitmap(24, 16);
        EXPECT_FALSE(m_window->RenderFileRect(bitmap.Pixels(), 24 * 4, 24, 16, source.data(), 40, 40, 40, nullptr,
                                              false, c.destination, c.placement.x(), c.placement.y(), c.source));
        EXPECT_TRUE(bitmap.GuardsIntact());
    }
    // A rectangle that fits exactly, at the bottom right, turned by 90 degrees.
    m_rig.m_description.m_rotation = 90;
    SGuardedBitmap turned(16, 24);
    EXPECT_TRUE(m_window->RenderFileRect(turned.Pixels(), 16 * 4, 16, 24, source.data(), 40, 40, 40, nullptr, false,
                                         QRect(8, 8, 16, 8), 0, 0, QRect(8, 24, 32, 16)));
    EXPECT_TRUE(turned.GuardsIntact());
    m_rig.m_description.m_rotation = 0;
}

TEST_F(ShowFileTest, TheShownFileWithAnIndexIsShownEvenWhenTheServiceRefuses) {
    auto flow = std::make_unique<CPreviewScanFlow>(*m_window);
    m_window->SetCaptureFlow(std::move(flow));
    m_window->m_openFile = [](const CFileSpec&, std::int16_t, bool) { return false; };
    CFileSpec other;
    other.SetPath("/nowhere/");
    other.SetName("Other 001.ruv");
    // Not the shown file: the catalogue's words, nothing shown.
    EXPECT_FALSE(m_window->ShowFile(other, 2, false));
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown.front(), "Unable to load image!");
    EXPECT_EQ(m_window->m_StateFlags & kChangingControls, 0u);
    EXPECT_EQ(GetAppWaitCursorDepth(), 0);
    // Shown through the service, the keep-view bit survives the pass.
    m_window->m_openFile = [](const CFileSpec&, std::int16_t, bool) { return true; };
    m_window->m_StateFlags |= kKeepView;
    m_shown.clear();
    EXPECT_TRUE(m_window->ShowFile(other, -1, false));
    EXPECT_TRUE(m_shown.empty());
    EXPECT_NE(m_window->m_StateFlags & kKeepView, 0u);
    EXPECT_EQ(m_window->m_StateFlags & kChangingControls, 0u);
    EXPECT_EQ(GetAppWaitCursorDepth(), 0);
}

TEST_F(ShowFileTest, AShownFileSetsTheBrowserToggleByTheBrowsersVisibility) {
    auto flow = std::make_unique<CPreviewScanFlow>(*m_window);
    m_window->SetCaptureFlow(std::move(flow));
    m_window->m_openFile = [](const CFileSpec&, std::int16_t, bool) { return true; };
    CApp& app = *CApp::GetApp();
    app.CreateIconViewerWindow(app.EnsureToolManager(), nullptr);
    CToolWindow* browser = app.GetToolWindow(EToolWindow::eIconViewer);
    ASSERT_NE(browser, nullptr);
    auto* toggle = qobject_cast<QAbstractButton*>(m_window->GetControl(32936));
    ASSERT_NE(toggle, nullptr);
    toggle->setCheckable(true);
    CFileSpec file;
    file.SetPath("/films/");
    file.SetName("Roll 001.ruv");
    for (const bool shown : {true, false, true}) {
        browser->setVisible(shown);
        toggle->setChecked(!shown);
        EXPECT_TRUE(m_window->ShowFile(file, -1, false));
        EXPECT_EQ(toggle->isChecked(), shown) << shown;
    }
    app.DestroyToolWindows();
}

// A detail window that records the full-refresh marks it gets, with a tracking flag to set.
class CMarkedDetailWindow : public IPreviewDetailWindow {
public:
    bool IsWindowVisible() override { return true; }
    bool HasView() override { return true; }
    void KillUpdate(std::uint32_t) override {}
    void UpdateFeedbackAll(int, int, int) override {}
    void UpdateCorrected_TS(int, int) override {}
    bool IsFullRefreshMarked() override { return m_marks > 0; }
    void MarkFullRefresh() override { ++m_marks; }
    void ClearFullRefreshMark() override {}
    bool IsViewTracking() override { return m_tracking; }
    int GetFirstSelectedView() override { return m_selected; }
    void SelectViewAgain(int view) override { m_selected = view; }
    int m_marks = 0;
    bool m_tracking = true;
    int m_selected = -1;
};

// The detail-view pick tool as the pass sees it: its ghost hidden by an event, and leaving it
// drops the detail window's selection.
class CGhostPickTool : public CToolHandler {
public:
    CGhostPickTool(CMarkedDetailWindow& detail) : CToolHandler(nullptr, QCursor(), nullptr), m_detail(detail) {}
    bool OnEvent(unsigned, std::uintptr_t, std::intptr_t) override {
        m_ghostShown = false;
        return false;
    }
    bool Deactivate(int nextTool) override {
        m_detail.m_selected = -1;
        return CToolHandler::Deactivate(nextTool);
    }
    CMarkedDetailWindow& m_detail;
    bool m_ghostShown = true;
};

TEST_F(ShowFileTest, AShownFileHidesThePickGhostAndKeepsTheSelectedDetailView) {
    m_window->SetCaptureFlow(std::make_unique<CPreviewScanFlow>(*m_window));
    CPreview* view = m_window->GetPreview();
    ASSERT_NE(view, nullptr);
    CMarkedDetailWindow detail;
    CPreviewNeighbours neighbours = view->GetNeighbours();
    neighbours.detailWindow = &detail;
    view->SetNeighbours(neighbours);
    CToolManager* tools = CApp::GetApp()->EnsureToolManager();
    ASSERT_NE(tools, nullptr);
    if (!tools->GetTool(CToolManager::kCropTool))
        tools->SetTool(CToolManager::kCropTool, new CToolHandler(nullptr, QCursor(), nullptr));
    CFileSpec file;
    file.SetPath("/films/");
    file.SetName("Roll 003.ruv");
    for (const bool opens : {true, false}) {
        auto* pick = new CGhostPickTool(detail);
        tools->SetTool(CToolManager::kPreviewPickTool, pick);
        tools->SelectTool(CToolManager::kPreviewPickTool);
        detail.m_selected = 2;
        // Opening the file leaves the pick tool as the switch to a file does.
        m_window->m_openFile = [tools, opens](const CFileSpec&, std::int16_t, bool) {
            tools->SelectTool(CToolManager::kCropTool);
            return opens;
        };
        EXPECT_EQ(m_window->ShowFile(file, -1, false), opens);
        EXPECT_FALSE(pick->m_ghostShown) << opens;
        EXPECT_EQ(tools->GetCurrentIndex(), CToolManager::kCropTool) << opens;
        EXPECT_EQ(detail.m_selected, 2) << opens;
    }
    tools->SelectTool(CToolManager::kCropTool);
    tools->SetTool(CToolManager::kPreviewPickTool, nullptr);
    neighbours.detailWindow = nullptr;
    view->SetNeighbours(neighbours);
}

TEST_F(ShowFileTest, AShownFileMarksTheDetailViewsAndRecomputesTheImageSize) {
    m_window->m_openFile = [](const CFileSpec&, std::int16_t, bool) { return true; };
    CPreview* view = m_window->GetPreview();
    ASSERT_NE(view, nullptr);
    CFileSpec file;
    file.SetPath("/films/");
    file.SetName("Roll 002.ruv");
    CMarkedDetailWindow detail;
    CPreviewNeighbours neighbours = view->GetNeighbours();
    const struct {
        bool detailWindow, tracking, captureFlow;
        int marks;
        bool detailRefresh;
    } cases[] = {
        // Without a capture flow first: the window gets its flow on the way.
        {true, true, false, 1, false},
        {false, true, true, 0, false},
        {true, false, true, 0, true},
        {true, true, true, 1, true},
    };
    bool hasFlow = false;
    for (const auto& c : cases) {
        if (c.captureFlow && !hasFlow) {
            m_window->SetCaptureFlow(std::make_unique<CPreviewScanFlow>(*m_window));
            hasFlow = true;
        }
        neighbours.detailWindow = c.detailWindow ? &detail : nullptr;
        view->SetNeighbours(neighbours);
        detail.m_marks = 0;
        detail.m_tracking = c.tracking;
        view->m_bDetailRefresh = false;
        // The file's crop (2.54 cm square at 100 dpi) is the image size after the pass.
        m_rig.m_description.m_resolution = 100;
        m_rig.m_description.m_zoom = 100.0f;
        m_rig.m_description.m_cropLeft = 0.0f;
        m_rig.m_description.m_cropTop = 0.0f;
        m_rig.m_description.m_cropRight = 2.54f;
        m_rig.m_description.m_cropBottom = 5.08f;
        view->m_szImage = QSize(1, 1);
        EXPECT_TRUE(m_window->ShowFile(file, -1, false));
        EXPECT_EQ(detail.m_marks, c.marks) << c.detailWindow << c.tracking << c.captureFlow;
        EXPECT_EQ(view->m_bDetailRefresh, c.detailRefresh) << c.detailWindow << c.tracking << c.captureFlow;
        EXPECT_EQ(view->m_szImage, QSize(100, 200));
    }
    neighbours.detailWindow = nullptr;
    view->SetNeighbours(neighbours);
}

TEST(ShowFileRoadTest, AScannedRawFileShowsItsThumbnail) {
    CScannerRoadRig road;
    const std::string folder = (std::filesystem::temp_directory_path() / "vantrel-show-thumbnail").string();
    std::filesystem::remove_all(folder);
    const CFileSpec file = road.ScanRawFile(folder);
    ASSERT_FALSE(file.GetName().empty());
    // The open file is shown again with an index although the open-file service refuses
    // it; without the index the refusal stands.
    bool rawFrameData = false;
    ASSERT_TRUE(road.m_window->GetPreviewCaptureFlow()->SwitchToFile(file, 0, 0, rawFrameData));
    road.m_window->m_openFile = [](const CFileSpec&, std::int16_t, bool) { return false; };
    road.m_shown.clear();
    EXPECT_TRUE(road.m_window->ShowFile(file, 0, false));
    EXPECT_TRUE(road.m_shown.empty());
    EXPECT_FALSE(road.m_window->ShowFile(file, -1, false));
    EXPECT_EQ(road.m_shown.size(), 1u);

    // The record comes from the capture flow's list: a file it does not list shows nothing.
    CFolderThumbnailHandler list(folder);
    road.m_window->m_thumbnailList = [&list](std::uint32_t type) -> CThumbnailHandler* {
        return type == 0x43616C76 ? nullptr : &list;
    };
    road.m_window->ShowThumbnail(file, 0);
    EXPECT_EQ(road.m_window->m_lastThumbnailRequest, 0);
    const CDateTime now(2026, 1, 2, 3, 4, 5);
    ASSERT_GE(list.AddImageFile(file, now, now), 0);
    ASSERT_NE(list.FindImage(file, true), nullptr);
    road.m_window->ShowThumbnail(file, 0);
    EXPECT_EQ(road.m_window->m_lastThumbnailRequest, 300);
    EXPECT_TRUE(road.m_window->GetPreview()->IsThumbnailShown());
    const CImageDIB& dib = road.m_window->GetPreview()->GetImageDIB();
    EXPECT_GT(dib.GetWidth(), 0);
    EXPECT_LE(dib.GetWidth(), 300);
    EXPECT_LE(dib.GetHeight(), 300);
    EXPECT_EQ(road.m_window->GetMainWindowTitle().toStdString(), "Vantrel - " + file.GetFullPath());
    EXPECT_TRUE(road.m_window->GetPreview()->ShowsImage());

    // A capture-folder file without that window, and a missing record, show nothing.
    road.m_window->m_lastThumbnailRequest = 0;
    road.m_window->ShowThumbnail(file, 0x43616C76);
    EXPECT_EQ(road.m_window->m_lastThumbnailRequest, 0);
    EXPECT_FALSE(road.m_window->GetPreview()->IsThumbnailShown()) << "the old thumbnail no longer stands in";
    CFileSpec missing = file;
    missing.SetName("Missing 001.ruv");
    QRect drawn;
    EXPECT_FALSE(road.m_window->RenderThumbnail(drawn, missing, 0.5));
    EXPECT_EQ(road.m_window->m_lastThumbnailRequest, 150);
    road.m_window->m_thumbnailList = nullptr;

    // Without the seam: a capture-folder file is looked up in the capture-folder window only,
    // so one the image browser lists shows nothing while that window does not exist.
    InstallBrowserToolWindowFactory(road.m_rig.m_app);
    road.m_rig.m_app.CreateIconViewerWindow(road.m_rig.m_app.EnsureToolManager(), nullptr);
    IIconViewerLink* browser = road.m_rig.m_app.GetBrowserView(false);
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(road.m_rig.m_app.GetBrowserView(true), nullptr);
    CThumbnailHandler* browserList = browser->GetCaptureFolderList();
    ASSERT_NE(browserList, nullptr);
    if (!browserList->FindImage(file, true))
        ASSERT_GE(browserList->AddImageFile(file, now, now), 0);
    road.m_window->m_lastThumbnailRequest = 0;
    road.m_window->ShowThumbnail(file, 0x43616C76);
    EXPECT_EQ(road.m_window->m_lastThumbnailRequest, 0) << "a capture-folder file was taken from the image browser";
    EXPECT_FALSE(road.m_window->GetPreview()->IsThumbnailShown());
    std::filesystem::remove_all(folder);
}

// A raw scan file opened as the browser opens it in a program that has not scanned since its
// start, then shown by the capture flow's "show the open file" (its event 2, which lays the
// view out again): the view's picture is the file's preview, the squares of the film, not
// left black (the file scanner knew no description yet, or the re-layout emptied the picture).
TEST(ShowFileRoadTest, AnOpenedRawScanFileShowsItsPreviewAfterTheFlowShowsIt) {
    const std::string folder = (std::filesystem::temp_directory_path() / "vantrel-open-preview").string();
    std::filesystem::remove_all(folder);
    CFileSpec file;
    {
        CScannerRoadRig scanning("Sindral 530", true);
        file = scanning.ScanRawFile(folder);
    }
    ASSERT_FALSE(file.GetName().empty());
    // A program that has scanned nothing since its start opens the file.
    CScannerRoadRig road("Sindral 530", true);
    road.m_window->m_runSetupMenu = [](std::int32_t) { return false; };
    road.m_window->ClearShownImage();
    ASSERT_TRUE(road.m_window->OpenFileInPreview(&file, -1, 0));
    road.m_window->OnCaptureEvent(2);
    CPreview* view = road.m_window->GetPreview();
    ASSERT_TRUE(view->ShowsImage());
    const CImageDIB& picture = view->GetImageDIB();
    ASSERT_GT(picture.GetWidth(), 16);
    ASSERT_GT(picture.GetHeight(), 16);
    std::vector<int> greys;
    for (int y = 0; y < picture.GetHeight(); ++y) {
        const std::uint8_t* row = picture.GetPixels() + static_cast<std::size_t>(y) * picture.GetRowBytes();
        for (int x = 0; x < picture.GetWidth(); ++x)
            greys.push_back((row[x * 4] + row[x * 4 + 1] + row[x * 4 + 2]) / 3);
    }
    std::sort(greys.begin(), greys.end());
    const int dark = greys[greys.size() / 10];
    const int light = greys[greys.size() * 9 / 10];
    EXPECT_GT(light, 60) << "the opened file's preview is black";
    EXPECT_GT(light - dark, 40) << "the film's squares are not in the opened file's preview";
    std::filesystem::remove_all(folder);
}

} // namespace show_file_test
