#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QMouseEvent>

#include "core/KeyStateSource.h"
#include "core/Rounding.h"
#include "pipeline/CameraPixelCorrection.h"
#include "settings/PointCurve.h"
#include "ui/kit/ImageDIB.h"
#include "ui/preview/DetailView.h"
#include "ui/preview/tests/DetailViewTestSupport.h"

namespace detail_view_input_test {

using namespace detail_view_support;

class CScriptedKeys : public IKeyStateSource {
public:
    bool IsKeyHeld(int key) override { return m_held.count(key) != 0; }
    std::set<int> m_held;
};

// A host whose preview shows the whole 1000 x 800 image at 100 % in a client area of
// 400 x 300, and whose mouse button and arrow keys are scripted through the message pump.
class CInputHost : public CFakeDetailHost {
public:
    CInputHost() {
        m_previewHasImage = true;
        m_previewImage = CRect(0, 0, kPreviewWidth, kPreviewHeight);
        m_detailImageWidth = kPreviewWidth;
    }
    QPoint GetPreviewScrollPos() override { return m_scroll; }
    QSize GetPreviewClientSize() override { return {400, 300}; }
    QSize GetPreviewScrollSize() override { return {kPreviewWidth, kPreviewHeight}; }
    void ScrollPreviewTo(QPoint position) override { m_scroll = position, ++m_scrolls; }
    bool PlaceDetailView(int x, int y, int, int) override {
        m_placed.emplace_back(x, y);
        return true;
    }
    int GetCurrentToolSlot() override { return m_toolSlot; }
    bool CurrentToolPicksColor() override { return m_picksColor; }
    QCursor GetCurrentToolCursor() override { return QCursor(Qt::CrossCursor); }
    void ApplyPickedColor(std::uint16_t red, std::uint16_t green, std::uint16_t blue) override {
        m_picked.push_back({red, green, blue});
    }
    void SelectPreviewPickTool() override { ++m_pickToolSelections; }
    void ShowPixelInfo(const std::array<std::uint16_t, 3>& colour) override { m_shown.push_back(colour); }
    bool IsDetailWindowForeground() override { return true; }
    bool IsPrimaryButtonDown() override { return m_buttonDown; }
    bool IsArrowKeyDown(int key) override { return m_arrows.count(key) != 0; }
    // With a camera capture: the current file is a raw file of the preview's size whose
    // regions develop to 4000 in every channel with the gains asked for.
    bool IsCameraMode() override { return m_camera; }
    bool HasCurrentCamera() override { return m_camera; }
    bool FindCurrentRawFile(CDetailRawFile& file) override {
        if (!m_camera)
            return false;
        file.width = kPreviewWidth;
        file.height = kPreviewHeight;
        file.kind = 1;
        file.cameraCapture = true;
        std::copy(std::begin(m_captureGains), std::end(m_captureGains), file.captureGains);
        return true;
    }
    bool DevelopRawRegion(std::uint16_t* memory, const CDetailRawFile&, const CDetailRawParams&, const CRect& region,
                          const float*) override {
        std::fill(memory, memory + std::size_t(region.Width()) * region.Height() * 3, std::uint16_t(4000));
        return true;
    }
    void PumpMessages() override {
        ++m_pumps;
        if (m_onPump)
            m_onPump(m_pumps);
    }

    QPoint m_scroll;
    int m_scrolls = 0;
    std::vector<std::pair<int, int>> m_placed;
    int m_toolSlot = 1;
    bool m_picksColor = false;
    std::vector<std::array<std::uint16_t, 3>> m_picked;
    std::vector<std::array<std::uint16_t, 3>> m_shown;
    int m_pickToolSelections = 0;
    bool m_buttonDown = false;
    std::set<int> m_arrows;
    int m_pumps = 0;
    std::function<void(int)> m_onPump;
    bool m_camera = false;
    float m_captureGains[3] = {2.0f, 1.0f, 1.6f};
};

// The preview's picture; counts what a drag preview draws of it.
class CCountingPicture : public CImageDIB {
public:
    bool Draw(QPainter*, const CRect& destination, const CRect& src) override {
        m_sources.push_back(src);
        m_destinations.push_back(destination);
        return true;
    }
    std::vector<CRect> m_sources;
    std::vector<CRect> m_destinations;
};

// A view of 200 x 150 usable pixels showing the centre of a raw file of 1000 x 800.
struct CInputFixture : public ::testing::Test {
    void SetUp() override {
        SetKeyStateSource(&keys);
        TDetailView::SetThreadedDetail(true);
        TDetailView::SetDetailBufferSize(300, 0);
        host.m_data = &data;
        view = std::make_unique<CRecordingDetailView>();
        view->resize(200 + TDetailView::GetFrameWidth(), 150 + TDetailView::GetFrameHeight());
        RenderRawAtCentre();
    }
    void RenderRawAtCentre(int width = CFakeDetailHost::kPreviewWidth, int height = CFakeDetailHost::kPreviewHeight) {
        CDetailRawFile raw;
        raw.width = width;
        raw.height = height;
        view->SetCentre(0.5, 0.5);
        TDetailView::SetThreadedDetail(false);
        ASSERT_EQ(view->UpdatePreview(&raw), -1);
        TDetailView::SetThreadedDetail(true);
        ASSERT_TRUE(view->IsImageValid());
        reads = host.GetReads();
    }
    void TearDown() override {
        view.reset();
        SetKeyStateSource(nullptr);
        TDetailView::SetThreadedDetail(true);
    }
    void Mouse(QEvent::Type type, QPoint point, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(point), QPointF(view->mapToGlobal(point)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    double CentreX() {
        double x = 0, y = 0;
        view->GetCentre(x, y);
        return x;
    }

    CScriptedKeys keys;
    CInputHost host;
    CGeneratedImageData data;
    std::unique_ptr<CRecordingDetailView> view;
    int reads = 0;
};

TEST_F(CInputFixture, ShiftDragStopsAtTheImageEdgeAndEndsWithOneDirectUpdate) {
    for (const bool byShiftRelease : {false, true}) {
        SCOPED_TRACE(byShiftRelease ? "Shift released" : "button released");
        RenderRawAtCentre();
        const int before = host.GetReads();
        keys.m_held = {eHeldKeyShift};
        const QPoint anchor(100, 75);
        Mouse(QEvent::MouseButtonPress, anchor, Qt::LeftButton);
        ASSERT_TRUE(view->IsDragging());
        EXPECT_EQ(view->GetCursorState(), 1);
        // Half the image lies left of the centre: 400 preview pixels, about as many view pixels.
        const int left = view->GetDragLimits().left;
        EXPECT_NEAR(left, -400, 2);
        Mouse(QEvent::MouseMove, anchor + QPoint(2000, 0), Qt::LeftButton);
        EXPECT_EQ(view->GetDragDelta(), QPoint(-left, 0));
        // The region left the preview's visible area, so the preview scrolled along.
        EXPECT_GE(host.m_scrolls, 1);
        EXPECT_EQ(host.GetReads(), before);
        if (byShiftRelease) {
            keys.m_held.clear();
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
            QCoreApplication::sendEvent(view.get(), &release);
            // The end may come from wherever the cursor is: only the update counts here.
        } else {
            Mouse(QEvent::MouseButtonRelease, anchor + QPoint(2000, 0), Qt::NoButton);
            EXPECT_DOUBLE_EQ(CentreX(), 0.0);
        }
        keys.m_held.clear();
        EXPECT_FALSE(view->IsDragging());
        EXPECT_EQ(host.GetReads(), before + 1);
        EXPECT_EQ(host.GetLastReadThread(), std::this_thread::get_id());
        EXPECT_TRUE(TDetailView::IsThreadedDetail());
    }
}

// Both for a region developed from a raw file and for one read from the source without a
// file (a scanner's preview: the view knows no image size), the hold ends with no drag left
// standing, so the next placing renders directly on the user-interface thread.
TEST_F(CInputFixture, HoldingTheButtonOnTheSelectedViewShowsTheRegionAndKeepsTheCentre) {
    for (const bool fromRaw : {true, false}) {
        SCOPED_TRACE(fromRaw ? "from a raw file" : "read from the source");
        if (!fromRaw) {
            view->SetCentre(0.5, 0.5);
            TDetailView::SetThreadedDetail(false);
            ASSERT_EQ(view->UpdatePreview(nullptr), -1);
            TDetailView::SetThreadedDetail(true);
            ASSERT_TRUE(view->IsImageValid());
            reads = host.GetReads();
        }
        host.m_placed.clear();
        host.m_pumps = 0;
        host.m_pickToolSelections = 0;
        view->SetSelected(true);
        host.m_buttonDown = true;
        std::size_t placedWhileHeld = 0;
        host.m_onPump = [&](int pumps) {
            placedWhileHeld = host.m_placed.size();
            if (pumps == 3)
                host.m_buttonDown = false;
        };
        Mouse(QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton);
        EXPECT_EQ(host.m_pumps, 3);
        // The region of 200 x 150 around the image's centre; without the image's size the
        // view cannot place it in the preview.
        if (fromRaw) {
            ASSERT_GE(placedWhileHeld, 1u);
            EXPECT_EQ(host.m_placed.front(), std::make_pair(500, 400));
        }
        EXPECT_DOUBLE_EQ(CentreX(), 0.5);
        EXPECT_EQ(host.GetReads(), reads);
        EXPECT_FALSE(view->IsDragging());
        EXPECT_EQ(host.m_pickToolSelections, 1);

        view->SetCentre(0.3, 0.5);
        view->BeginFeedbackThread(nullptr, 2);
        EXPECT_FALSE(view->HasFeedbackThread());
        EXPECT_EQ(host.GetReads(), reads + 1);
        EXPECT_EQ(host.GetLastReadThread(), std::this_thread::get_id());
        EXPECT_TRUE(view->IsImageValid());
        reads = host.GetReads();
    }
}

TEST_F(CInputFixture, HeldArrowMovesOneViewPixelPerLoopAndUpdatesOnceAfterTheRelease) {
    view->SetSelected(true);
    host.m_arrows = {Qt::Key_Left};
    host.m_onPump = [&](int pumps) {
        EXPECT_EQ(host.GetReads(), reads);
        if (pumps == 3)
            host.m_arrows.clear();
    };
    EXPECT_TRUE(view->NudgeRegionByKeys());
    EXPECT_EQ(host.m_pumps, 3);
    // One step before the loop and one per loop: four view pixels to the left.
    EXPECT_NEAR(CentreX(), 0.5 - 4.0 / CFakeDetailHost::kPreviewWidth, 1e-9);
    EXPECT_EQ(host.GetReads(), reads + 1);
    EXPECT_TRUE(TDetailView::IsThreadedDetail());
    // Without a key, or with Ctrl, nothing moves.
    EXPECT_FALSE(view->NudgeRegionByKeys());
    host.m_arrows = {Qt::Key_Up};
    keys.m_held = {eHeldKeyCtrl};
    EXPECT_FALSE(view->NudgeRegionByKeys());
}

TEST_F(CInputFixture, CtrlClickPicksOnlyForAToolThatTakesColours) {
    struct Case {
        bool picksColor;
        std::size_t picked;
        int pickToolSelections;
    };
    for (const Case& c : {Case{false, 0, 1}, Case{true, 1, 0}}) {
        SCOPED_TRACE(c.picksColor);
        host.m_picked.clear();
        host.m_pickToolSelections = 0;
        host.m_picksColor = c.picksColor;
        view->SetSelected(false);
        keys.m_held = {eHeldKeyCtrl};
        Mouse(QEvent::MouseButtonPress, QPoint(60, 40), Qt::LeftButton);
        EXPECT_TRUE(view->IsSelected());
        EXPECT_EQ(host.m_picked.size(), c.picked);
        EXPECT_EQ(host.m_pickToolSelections, c.pickToolSelections);
        EXPECT_DOUBLE_EQ(CentreX(), 0.5);
        EXPECT_EQ(host.GetReads(), reads);
    }
}

// A picked colour reaches the tool as the tool reads colours: through the channel's
// gradation curve for a tool outside the correction picks.
TEST_F(CInputFixture, APickedColourGoesThroughTheChannelsCurve) {
    host.m_picksColor = true;
    host.m_toolSlot = 1;
    keys.m_held = {eHeldKeyCtrl};
    const auto pick = [&] {
        host.m_picked.clear();
        Mouse(QEvent::MouseButtonPress, QPoint(60, 40), Qt::LeftButton);
        EXPECT_EQ(host.m_picked.size(), 1u);
        return host.m_picked.empty() ? std::array<std::uint16_t, 3>{} : host.m_picked.back();
    };
    const std::array<std::uint16_t, 3> plain = pick();
    ASSERT_GT(plain[0], 1000);
    // The red curve turned upside down: (0, 255) to (255, 0).
    CPointCurve* red = data.m_correction.GetGradation(1);
    red->SetPoint(0, 0, 255);
    red->SetPoint(1, 255, 0);
    const std::array<std::uint16_t, 3> inverted = pick();
    EXPECT_NEAR(inverted[0], 16383 - plain[0], 80);
    EXPECT_EQ(inverted[1], plain[1]);
    EXPECT_EQ(inverted[2], plain[2]);
    red->Reset();
}

TEST_F(CInputFixture, TrackingEndsWhenTheViewGoesAway) {
    view->SetSelected(true);
    host.m_buttonDown = true;
    host.m_onPump = [&](int) { view.reset(); };
    CRecordingDetailView* raw = view.get();
    EXPECT_TRUE(raw->TrackRegion().IsRectEmpty());
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(host.m_pumps, 1);
}

// A camera correction pick hands the tool the sample before white balance: a region developed
// from raw with gains 2, 1, 1.6 holds it on the correction's 14 bits and is divided by them back
// on 16; a region read from the source holds the raw sample already and goes as sampled. The
// colour under the cursor of a developed region is the one shown, the converter left out.
TEST_F(CInputFixture, ACameraCorrectionPickDividesOutTheGainsOfItsDevelopment) {
    host.m_camera = true;
    host.m_picksColor = true;
    host.m_toolSlot = 2;
    keys.m_held = {eHeldKeyCtrl};
    const QPoint at(60, 40);
    const auto pick = [&] {
        host.m_picked.clear();
        Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        EXPECT_EQ(host.m_picked.size(), 1u);
        return host.m_picked.empty() ? std::array<std::uint16_t, 3>{} : host.m_picked.back();
    };
    const std::array<std::uint16_t, 3> read = pick();
    EXPECT_EQ(read, view->SampleColor(at, false));

    host.m_imageDataEmpty = true;
    host.m_hasCaptureFlow = true;
    RenderRawAtCentre();
    EXPECT_EQ(view->SampleColor(at, false), (std::array<std::uint16_t, 3>{1000, 1000, 1000}));
    EXPECT_EQ(pick(), (std::array<std::uint16_t, 3>{2000, 4000, 2500}));
    CCameraPixelCorrection converter(0, 0);
    converter.SetGains(2.0, 1.0, 1.6);
    data.SetCameraPixelCorrection(&converter);
    converter.SetFlag(1);
    host.m_shown.clear();
    Mouse(QEvent::MouseMove, at, Qt::NoButton);
    ASSERT_EQ(host.m_shown.size(), 1u);
    EXPECT_EQ(host.m_shown.back(), (std::array<std::uint16_t, 3>{1000, 1000, 1000}));
    data.SetCameraPixelCorrection(nullptr);
}

// A move with Ctrl held and no button reports the colour under the cursor as the preview shows
// it: through the camera's active converter (gains, colour correction, 16 to 14 bits); with the
// converter switched off as sampled. A correction pick tool's cursor shows meanwhile.
TEST_F(CInputFixture, CtrlHoverShowsTheConvertedColourAndThePickToolsCursor) {
    const QPoint at(60, 40);
    const std::array<std::uint16_t, 3> raw = view->SampleColor(at, false);
    ASSERT_GT(raw[0], 1000);
    CCameraPixelCorrection converter(0, 0);
    converter.SetGains(2.0, 1.0, 1.5);
    std::array<std::uint16_t, 3> expected = raw;
    converter.Apply(expected.data(), expected.data(), 1);
    ASSERT_NE(expected, raw);
    data.SetCameraPixelCorrection(&converter);
    host.m_picksColor = true;
    host.m_toolSlot = 2;
    keys.m_held = {eHeldKeyCtrl};
    struct Case {
        std::uint8_t flag;
        std::array<std::uint16_t, 3> shown;
    };
    for (const Case& c : {Case{1, expected}, Case{0, raw}}) {
        SCOPED_TRACE(int(c.flag));
        converter.SetFlag(c.flag);
        host.m_shown.clear();
        Mouse(QEvent::MouseMove, at, Qt::NoButton);
        ASSERT_EQ(host.m_shown.size(), 1u);
        EXPECT_EQ(host.m_shown.back(), c.shown);
        EXPECT_EQ(view->SampleColor(at, false), raw);
        EXPECT_EQ(view->GetCursorState(), 3);
        EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);
    }
    data.SetCameraPixelCorrection(nullptr);
}

// A host that hands the drag preview a picture of 500 x 400.
class CPictureHost : public CInputHost {
public:
    CPictureHost() { m_picture.Create(32, 500, 400); }
    CImageDIB* GetDragPreviewImage(QSize& size) override {
        size = QSize(500, 400);
        return &m_picture;
    }
    QPoint GetDragPreviewOrigin() override { return m_origin; }
    CCountingPicture m_picture;
    QPoint m_origin;
};

// The region in source pixels that the drag preview starts from: as large as the view at the
// description's zoom, around the centre in the unrotated image turned by the rotation, and at
// the far edges ending at the last source pixel with its size kept.
TEST_F(CInputFixture, TheSourceRegionLiesAroundTheCentreAndKeepsItsSizeAtTheEdges) {
    RenderRawAtCentre(1000, 600);
    struct Case {
        double cx, cy;
        int rotation;
        CRect expected;
    };
    const Case cases[] = {
        {0.5, 0.5, 0, CRect(400, 225, 600, 375)},
        {0.0, 0.0, 0, CRect(0, 0, 200, 150)},
        {0.99, 0.99, 0, CRect(799, 449, 999, 599)},
        {0.5, 0.5, 90, CRect(200, 425, 400, 575)},
        {0.99, 0.99, 270, CRect(399, 849, 599, 999)},
    };
    for (const Case& c : cases) {
        data.m_description.m_rotation = c.rotation;
        view->SetCentre(c.cx, c.cy);
        EXPECT_EQ(view->GetSourceRegion(), c.expected) << c.cx << "," << c.cy << " turned " << c.rotation;
    }
    data.m_description.m_rotation = 0;
}

TEST(DetailViewDragPreviewTest, HeldAtTheEdgeASmallMoveDrawsNothingAwayFromItAnyChangeDraws) {
    CScriptedKeys keys;
    SetKeyStateSource(&keys);
    TDetailView::SetThreadedDetail(false);
    TDetailView::SetDetailBufferSize(300, 0);
    CPictureHost host;
    CGeneratedImageData data;
    QWidget window;
    host.m_window = &window;
    host.m_data = &data;
    CRecordingDetailView view;
    view.resize(200 + TDetailView::GetFrameWidth(), 150 + TDetailView::GetFrameHeight());
    // A raw file of the picture's size: one picture pixel per source pixel; the region's
    // drag limits (from the larger source geometry) reach past the picture's edge.
    CDetailRawFile raw;
    raw.width = 500;
    raw.height = 400;
    view.SetCentre(0.5, 0.5);
    ASSERT_EQ(view.UpdatePreview(&raw), -1);
    QImage canvas(view.size(), QImage::Format_RGB32);
    const auto drawsAfterDragTo = [&](int dx) {
        view.DragRegion(QPoint(100 + dx, 75), false);
        const std::size_t before = host.m_picture.m_sources.size();
        QPainter painter(&canvas);
        view.DrawImage(view.GetInnerRect(), &painter);
        return host.m_picture.m_sources.size() - before;
    };
    // The source region is 150 .. 350 x 125 .. 275, the centre of the 500 x 400 image; a drag
    // to the left moves it right, past the edge.
    view.BeginRegionDrag(QPoint(100, 75), false);
    EXPECT_EQ(drawsAfterDragTo(-250), 1u);
    EXPECT_EQ(host.m_picture.m_sources.back(), CRect(300, 125, 500, 275));
    EXPECT_EQ(drawsAfterDragTo(-251), 0u);
    EXPECT_EQ(drawsAfterDragTo(-50), 1u);
    EXPECT_EQ(drawsAfterDragTo(-51), 1u);
    EXPECT_EQ(host.m_picture.m_sources.back().left, 201);
    view.EndRegionDrag(QPoint(100, 75), false);
    SetKeyStateSource(nullptr);
    TDetailView::SetThreadedDetail(true);
}

// In high-resolution mode the picture holds only the visible part of the preview image (here
// 250 x 200 from 200, 150 on): the part of the region it holds is drawn into the matching part
// of the view, and a region wholly outside it draws nothing.
TEST(DetailViewDragPreviewTest, APartialPictureDrawsOnlyWhatItHoldsWhereItBelongs) {
    CScriptedKeys keys;
    SetKeyStateSource(&keys);
    TDetailView::SetThreadedDetail(false);
    TDetailView::SetDetailBufferSize(300, 0);
    CPictureHost host;
    host.m_picture.Create(32, 250, 200);
    host.m_origin = QPoint(200, 150);
    CGeneratedImageData data;
    QWidget window;
    host.m_window = &window;
    host.m_data = &data;
    CRecordingDetailView view;
    view.resize(200 + TDetailView::GetFrameWidth(), 150 + TDetailView::GetFrameHeight());
    CDetailRawFile raw;
    raw.width = 500;
    raw.height = 400;
    view.SetCentre(0.5, 0.5);
    ASSERT_EQ(view.UpdatePreview(&raw), -1);
    QImage canvas(view.size(), QImage::Format_RGB32);
    const CRect inner = view.GetInnerRect();
    view.BeginRegionDrag(QPoint(100, 75), false);
    // The region 300 .. 500 x 125 .. 275 lies at 100 .. 300 x -25 .. 125 in the picture, which
    // ends at 250 and begins at 0: its left three quarters below its top sixth are drawn, into
    // the same part of the view.
    view.DragRegion(QPoint(-150, 75), false);
    {
        QPainter painter(&canvas);
        view.DrawImage(inner, &painter);
    }
    ASSERT_EQ(host.m_picture.m_sources.size(), 1u);
    EXPECT_EQ(host.m_picture.m_sources.back(), CRect(100, 0, 250, 125));
    EXPECT_EQ(host.m_picture.m_destinations.back(),
              CRect(inner.left, inner.top + RoundToInt(inner.Height() / 6.0f),
                    inner.right - RoundToInt(inner.Width() / 4.0f), inner.bottom));
    // Dragged to the top left corner, the region lies before the picture: nothing is drawn.
    view.DragRegion(QPoint(400, 400), false);
    {
        QPainter painter(&canvas);
        view.DrawImage(inner, &painter);
    }
    EXPECT_EQ(host.m_picture.m_sources.size(), 1u);
    view.EndRegionDrag(QPoint(100, 75), false);
    SetKeyStateSource(nullptr);
    TDetailView::SetThreadedDetail(true);
}

} // namespace detail_view_input_test
