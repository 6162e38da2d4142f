// The program's detail window answers its views from the real preview: the preview's image
// rectangle and off-screen picture give the regions and the centre limits, snap crop writes
// the crop frame through the preview's crop tracker, the preview window's device, state and
// capture flow decide whether a view reads, and only a correction pick tool takes a colour
// picked with Ctrl.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QCursor>
#include <QImage>

#include "settings/ImageCorrection.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "scanner/Scanner.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolManager.h"
#include "core/Rounding.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/DetailWindow.h"
#include "ui/preview/DetailWindowLinks.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewPickToolHandler.h"
#include "ui/preview/PreviewPickTools.h"
#include "ui/preview/tests/PreviewTestSupport.h"
#include "ui/preview/tests/SourcedImageData.h"

namespace detail_preview_host_test {

// A scanner whose preview is 1000 x 800 pixels at 300 ppi over a frame of 10 x 8 cm.
class CPreviewSizedScanner : public CScanner {
public:
    std::uint16_t GetPreviewWidth() override { return 1000; }
    std::uint16_t GetPreviewHeight() override { return 800; }
    double GetPreviewResolution() override { return 300.0; }
    float GetMaxLength(int, int) override { return 10.0f; }
    float GetMaxWidth() override { return 8.0f; }
};

using CSourcedImageData = TSourcedImageData<CPreviewSizedScanner>;

class CFlow : public CCurrentFileFlow {
public:
    int GetFilmCurveType() override { return 5; }
};

class CWindowLink : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return m_deviceType; }
    std::uint32_t GetStateWord() override { return m_state; }
    CImageData* GetImageData() override { return m_data; }
    ICaptureFlowLink* GetCaptureFlow() override { return m_flow; }
    void ReportNoDevice() override { ++m_noDeviceReports; }
    int GetOpenFileKind() override { return m_fileKind; }
    bool IsImageDataEmpty() override { return m_empty; }
    bool IsCameraMode() override { return false; }

    CImageData* m_data = nullptr;
    ICaptureFlowLink* m_flow = nullptr;
    int m_deviceType = -1;
    std::uint32_t m_state = 0;
    int m_noDeviceReports = 0;
    int m_fileKind = 2;
    bool m_empty = false;
};

class CCapture : public IPreviewCameraCapture {
public:
    int GetImageWidth() override { return 7216; }
    int GetImageHeight() override { return 5412; }
};

class CPaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        m_paints += event->type() == QEvent::Paint;
        return false;
    }
    int m_paints = 0;
};

class CWindowWithRegion : public TDetailWindow {
public:
    using TDetailWindow::TDetailWindow;
    CRect GetSnapRegion() override { return m_region; }
    CRect m_region;
};

// A preview of the window link's image: the whole 1000 x 800 preview shown at half size
// (500 x 400 view pixels) from an off-screen picture of the full 1000 pixels, and the
// program's detail window over it.
struct CHostFixture : public ::testing::Test {
    void SetUp() override {
        TDetailView::SetDetailBufferSize(900, 80);
        TDetailView::SetThreadedDetail(false);
        link.m_data = &data;
        tools.SetTool(CToolManager::kCropTool, new CToolHandler(nullptr, QCursor(), nullptr));
        preview = std::make_unique<CPreview>(&link);
        preview->SetToolManager(&tools);
        preview->resize(640, 480);
        preview->m_rcImage = CRect(0, 0, 500, 400);
        ASSERT_TRUE(preview->GetImageDIB().Create(32, 1000, 800));
        preview->SetHasImage(true);
        links = new CDetailWindowLinks(preview.get());
        window = std::make_unique<CWindowWithRegion>(&tools, preview.get(), links->GetHost());
        links->Attach(*window);
        window->OnInitDialog();
        window->resize(260, 240);
        window->show();
        window->LayoutViews();
        QApplication::processEvents();
    }
    void TearDown() override {
        window.reset();
        preview.reset();
        TDetailView::SetThreadedDetail(true);
    }

    CSourcedImageData data;
    CWindowLink link;
    CToolManager tools;
    std::unique_ptr<CPreview> preview;
    CDetailWindowLinks* links = nullptr;
    std::unique_ptr<CWindowWithRegion> window;
};

TEST_F(CHostFixture, RegionsAndCentreLimitsComeFromThePreviewsImage) {
    IDetailViewHost& host = *window;
    EXPECT_EQ(host.GetPreviewImageRect(), CRect(0, 0, 500, 400));
    EXPECT_EQ(host.GetDetailImageWidth(), 1000);

    // The selected view's region, measured in the 1000-pixel picture, is half as large on
    // the 500-pixel image; its centre at the image's corners gives the limits.
    TDetailView* view = window->GetView(0);
    ASSERT_NE(view, nullptr);
    const CRect corner = view->GetPreviewRegion(true, 0.0, 0.0);
    ASSERT_GT(corner.Width(), 0);
    ASSERT_LT(corner.Width(), 1000);
    CRect onImage;
    window->GetSelectedRegionRect(QPoint(0, 0), onImage);
    EXPECT_EQ(onImage, CRect(0, 0, RoundToInt(corner.Width() * 0.5f), RoundToInt(corner.Height() * 0.5f)));

    window->InvalidateCentreLimits();
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    host.GetCentreLimits(minX, maxX, minY, maxY);
    EXPECT_DOUBLE_EQ(minX, onImage.right / 2.0 / 500.0);
    EXPECT_DOUBLE_EQ(minY, onImage.bottom / 2.0 / 400.0);
    // At the far corner the region ends on the picture's edge.
    const int farLeft = RoundToInt((1000 - corner.Width()) * 0.5f);
    const int farTop = RoundToInt((800 - corner.Height()) * 0.5f);
    EXPECT_DOUBLE_EQ(maxX, (farLeft + 500) / 2.0 / 500.0);
    EXPECT_DOUBLE_EQ(maxY, (farTop + 400) / 2.0 / 400.0);
    ASSERT_GT(minX, 0.0);

    // An unlocked view put at the corner stays inside the limits.
    view->SetCentre(0.0, 0.0);
    double x = -1, y = -1;
    view->GetCentre(x, y);
    EXPECT_DOUBLE_EQ(x, minX);
    EXPECT_DOUBLE_EQ(y, minY);
}

TEST_F(CHostFixture, TheImageOnScreenIsClippedToThePreviewsClientArea) {
    preview->show();
    QApplication::processEvents();
    IDetailViewHost& host = *window;
    QWidget* client = preview->viewport();
    const QRect shown = QRect(0, 0, 500, 400) & client->rect();
    EXPECT_EQ(host.GetPreviewImageOnScreen().ToQRect(), QRect(client->mapToGlobal(shown.topLeft()), shown.size()));

    // A larger image scrolled by (100, 50) covers the whole client area.
    preview->SetScrollSizes(2000, 1600);
    preview->m_rcImage = CRect(0, 0, 2000, 1600);
    host.ScrollPreviewTo(QPoint(100, 50));
    ASSERT_EQ(preview->GetScrollPosition(), QPoint(100, 50));
    EXPECT_EQ(host.GetPreviewImageOnScreen().ToQRect(), QRect(client->mapToGlobal(QPoint(0, 0)), client->size()));

    // Without an image rectangle on the client area there is nothing to be over.
    preview->m_rcImage = CRect(0, 0, 50, 40);
    EXPECT_TRUE(host.GetPreviewImageOnScreen().IsRectEmpty());
    EXPECT_FALSE(window->IsCursorOverImage());
}

// What a person sees: each view that shows a region has it framed over the preview, at the
// region's place on the image; a view without a region, or a hidden window, frames nothing.
TEST_F(CHostFixture, ThePreviewFramesTheRegionsOfTheViews) {
    preview->GetImageDIB().Fill(0xFF);
    preview->SetOffscreenRect(CRect(0, 0, 1000, 800));
    // The whole frame is the crop: no mask darkens the picture.
    data.SetCropToSource();
    preview->m_pCropTracker->UpdateTrackerRect();
    preview->show();
    TDetailView* view = window->GetView(0);
    ASSERT_NE(view, nullptr);
    view->SetCentre(0.5, 0.5);
    view->UpdatePreview(nullptr);
    ASSERT_TRUE(view->IsImagePresent());
    CRect frame;
    window->GetSelectedRegionRect(QPoint(250, 200), frame);
    ASSERT_FALSE(frame.IsRectEmpty());
    const auto darkOnRow = [&](const QImage& image, int y, int from, int to) {
        int dark = 0;
        for (int x = from; x < to; ++x)
            dark += qGray(image.pixel(x, y)) < 64;
        return dark;
    };
    const auto grab = [&] {
        preview->viewport()->repaint();
        return preview->viewport()->grab().toImage();
    };
    QImage shown = grab();
    // A dotted line: about every other pixel of the top and bottom edges is dark, the rows
    // just inside and outside are not.
    const int width = frame.Width();
    EXPECT_GE(darkOnRow(shown, frame.top, frame.left, frame.right), width / 3);
    EXPECT_GE(darkOnRow(shown, frame.bottom - 1, frame.left, frame.right), width / 3);
    EXPECT_EQ(darkOnRow(shown, frame.top + 2, frame.left + 2, frame.right - 2), 0);
    EXPECT_EQ(darkOnRow(shown, frame.top - 1, frame.left, frame.right), 0);
    EXPECT_EQ(darkOnRow(shown, frame.bottom, frame.left, frame.right), 0);

    // Moving the region asks the preview to paint its frame anew.
    CPaintCounter paints;
    preview->viewport()->installEventFilter(&paints);
    view->SetCentre(0.3, 0.4);
    QApplication::processEvents();
    EXPECT_GE(paints.m_paints, 1);
    preview->viewport()->removeEventFilter(&paints);

    window->hide();
    shown = grab();
    EXPECT_EQ(darkOnRow(shown, frame.top, frame.left, frame.right), 0);
    window->show();
    view->Reset(false);
    shown = grab();
    EXPECT_EQ(darkOnRow(shown, frame.top, frame.left, frame.right), 0);
}

// The views' end of a preview pick (a drag that scrolls the preview, a finished update)
// takes the pick tool's ghost off the preview and forgets where it was.
TEST_F(CHostFixture, EndingThePreviewPickRemovesTheGhost) {
    preview->show();
    auto* pick = dynamic_cast<CPreviewPickToolHandler*>(tools.GetTool(CToolManager::kPreviewPickTool));
    ASSERT_NE(pick, nullptr);
    ASSERT_EQ(pick, window->GetPreviewPickTool());
    tools.SelectTool(CToolManager::kPreviewPickTool);
    // The ghost takes the pick's point (whether it can show here or not).
    const QPoint none(-100000, -100000);
    pick->OnMouseMove(static_cast<unsigned>(CPreviewPickToolHandler::kSyntheticMove), QPoint(250, 200));
    ASSERT_NE(pick->GetGhost().m_ptLast, none);
    IDetailViewHost& host = *window;
    host.EndPreviewPick();
    EXPECT_FALSE(pick->IsGhostShowing());
    EXPECT_EQ(pick->GetGhost().m_ptLast, none);
}

TEST_F(CHostFixture, SnapCropWritesTheRegionIntoTheCropFrame) {
    CCropTracker* tracker = preview->m_pCropTracker;
    ASSERT_NE(tracker, nullptr);
    ASSERT_NE(window->GetSelectedView(), nullptr);
    const int undo = preview->GetUndoCount();

    // The 500 x 400 image holds the 10 x 8 cm frame: 50 view pixels a centimetre.
    window->m_region = CRect(100, 80, 300, 240);
    window->OnSnapCrop();
    EXPECT_EQ(tracker->m_rect, CRect(100, 80, 300, 240));
    EXPECT_FLOAT_EQ(data.m_description.m_cropLeft, 2.0f);
    EXPECT_FLOAT_EQ(data.m_description.m_cropTop, 1.6f);
    EXPECT_FLOAT_EQ(data.m_description.m_cropRight, 6.0f);
    EXPECT_FLOAT_EQ(data.m_description.m_cropBottom, 4.8f);
    EXPECT_EQ(preview->GetUndoCount(), undo + 1);
    EXPECT_EQ(window->GetCropTrackerRect(), CRect(100, 80, 300, 240));

    // The same region again changes nothing.
    window->OnSnapCrop();
    EXPECT_EQ(preview->GetUndoCount(), undo + 1);

    // A region of 6 x 6 pixels removes the crop: the frame is the whole source again.
    window->m_region = CRect(10, 10, 16, 16);
    window->OnSnapCrop();
    EXPECT_FLOAT_EQ(data.m_description.m_cropLeft, 0.0f);
    EXPECT_FLOAT_EQ(data.m_description.m_cropTop, 0.0f);
    EXPECT_FLOAT_EQ(data.m_description.m_cropRight, 10.0f);
    EXPECT_FLOAT_EQ(data.m_description.m_cropBottom, 8.0f);
    EXPECT_EQ(preview->GetUndoCount(), undo + 2);
}

// A view reads its region only with a device (or the image data's own file scanner) and
// while the preview window lets it update; without a device the window tells the user.
TEST_F(CHostFixture, TheWindowsDeviceAndStateDecideWhetherAViewReads) {
    TDetailView* view = window->GetView(0);
    ASSERT_NE(view, nullptr);
    view->SetCentre(0.5, 0.5);

    EXPECT_EQ(view->UpdatePreview(nullptr), 0);
    EXPECT_EQ(link.m_noDeviceReports, 1);

    // Bit 31 of the window's state holds every update back before the device is asked for.
    link.m_state = 0x80000000u;
    EXPECT_EQ(view->UpdatePreview(nullptr), 0);
    EXPECT_EQ(link.m_noDeviceReports, 1);
    EXPECT_TRUE(window->SuppressesUpdates());

    IDetailViewHost& host = *window;
    EXPECT_FALSE(host.HasCurrentDevice());
    link.m_deviceType = 0;
    EXPECT_TRUE(host.HasCurrentDevice());
    EXPECT_FALSE(host.HasCurrentCamera());
}

TEST_F(CHostFixture, TheCaptureFlowAndCameraCaptureAnswerTheViews) {
    IDetailViewHost& host = *window;
    EXPECT_FALSE(host.HasCaptureFlow());
    EXPECT_EQ(host.GetFilmCurveType(), 2);
    EXPECT_TRUE(host.GetCurrentFileSpec().GetName().empty());
    CFlow flow;
    link.m_flow = &flow;
    EXPECT_TRUE(host.HasCaptureFlow());
    EXPECT_EQ(host.GetFilmCurveType(), 5);
    flow.m_file = CFileSpec(std::string("/captures/IMG_0042.ruv"));
    EXPECT_EQ(host.GetCurrentFileSpec().GetName(), flow.m_file.GetName());

    // The open file's kind: 0 scan, 1 camera capture, anything else none.
    for (const auto& [kind, expected] : {std::pair{0, 0}, {1, 1}, {2, -1}}) {
        link.m_fileKind = kind;
        EXPECT_EQ(host.GetCurrentFileKind(), expected) << kind;
    }
    link.m_empty = true;
    EXPECT_TRUE(host.IsImageDataEmpty());

    EXPECT_EQ(host.GetCaptureWidth(), 0);
    CCapture capture;
    CPreviewNeighbours neighbours = preview->GetNeighbours();
    neighbours.cameraCapture = &capture;
    preview->SetNeighbours(neighbours);
    EXPECT_EQ(host.GetCaptureWidth(), 7216);
    EXPECT_EQ(host.GetCaptureHeight(), 5412);
}

// Only a correction pick tool takes the colour; the window hands it to that tool, which
// writes it into the correction's levels.
TEST_F(CHostFixture, OnlyACorrectionPickToolTakesAPickedColour) {
    IDetailViewHost& host = *window;
    tools.SetTool(2, new CCorrPickToolHandler(QCursor(), preview.get(), nullptr, CCorrPickToolHandler::kShadowPick));
    tools.SetTool(CToolManager::kColorPickTool, new CToolHandler(nullptr, QCursor(), nullptr));
    for (const auto& [slot, picks] : {std::pair{CToolManager::kCropTool, false}, {CToolManager::kColorPickTool, false},
                                      {CToolManager::kPreviewPickTool, false}, {2, true}}) {
        tools.SelectTool(static_cast<std::uint8_t>(slot));
        EXPECT_EQ(host.CurrentToolPicksColor(), picks) << slot;
    }
    data.m_correction.m_highlight[1] = data.m_correction.m_highlight[2] = data.m_correction.m_highlight[3] = 0xFFFF;
    data.m_correction.m_removeCastShadow = 1; // each channel keeps its own level
    host.ApplyPickedColor(0x1000, 0x2000, 0x3000);
    EXPECT_NE(data.m_correction.m_shadow[1], 0);
    EXPECT_LT(data.m_correction.m_shadow[1], data.m_correction.m_shadow[2]);
    EXPECT_LT(data.m_correction.m_shadow[2], data.m_correction.m_shadow[3]);
}

class CReadoutInfo : public CFakeColorInfo {
public:
    void UpdateReadout(QPoint, QSize, const std::uint16_t* source, const std::uint16_t*) override {
        m_source.emplace_back(source, source + 3);
    }
    std::vector<std::vector<int>> m_source;
};

// The colour under the cursor in a view reaches the colour info window although the cursor is
// over the detail window, away from the preview's image.
TEST_F(CHostFixture, AViewsColourIsReadOutWhereverTheCursorIs) {
    CReadoutInfo info;
    CPreviewNeighbours neighbours = preview->GetNeighbours();
    neighbours.colorInfo = &info;
    preview->SetNeighbours(neighbours);
    data.m_correction.BuildTables();
    QCursor::setPos(preview->viewport()->mapToGlobal(QPoint(-300, -300)));
    IDetailViewHost& host = *window;
    host.ShowPixelInfo({1000, 8000, 12000});
    ASSERT_EQ(info.m_source.size(), 1u);
    EXPECT_EQ(info.m_source[0], (std::vector<int>{1000, 8000, 12000}));
    neighbours.colorInfo = nullptr;
    preview->SetNeighbours(neighbours);
}

} // namespace detail_preview_host_test
