// The picture laid over the preview: its placement in the image rectangle, its re-placement
// after a zoom, the mouse moving and resizing it, its opacity in a paint of the view, and
// files that cannot be read.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QTimer>

#include "core/MessageBox.h"
#include "ui/frame/ToolManager.h"
#include "ui/preview/OverlayerImage.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewDrops.h"
#include "settings/ImageDescription.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

std::u16string SavePicture(const QString& name, QSize size, QColor colour, const char* format = "PNG") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = QDir::temp().filePath(name);
    image.save(path, format);
    return path.toStdU16String();
}

// A shown view whose image rectangle is 400 x 300 at 100 %.
struct OverlayRig {
    OverlayRig() : view(&window) {
        view.resize(900, 700);
        view.m_szImage = QSize(400, 300);
        CPreview::ResetFirstZoom();
        view.SetZoom(1000u);
        view.show();
        QCoreApplication::processEvents();
    }
    QImage Grab() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    void Post(QEvent::Type type, int x, int y, Qt::MouseButtons buttons) {
        QWidget* target = view.viewport();
        QCoreApplication::postEvent(target, new QMouseEvent(type, QPointF(x, y), target->mapToGlobal(QPointF(x, y)),
                                                            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                                                            buttons, Qt::NoModifier));
    }
    void Drag(int x0, int y0, int x1, int y1) {
        Post(QEvent::MouseMove, (x0 + x1) / 2, (y0 + y1) / 2, Qt::LeftButton);
        Post(QEvent::MouseMove, x1, y1, Qt::LeftButton);
        Post(QEvent::MouseButtonRelease, x1, y1, Qt::NoButton);
    }
    CFakePreviewWindow window;
    CPreview view;
};

TEST(OverlayImageTest, PicturesAreCentredAndLargeOnesFitted) {
    struct Case { QSize picture; CRect placed; } cases[] = {
        {{200, 100}, {100, 100, 300, 200}},
        {{800, 400}, {0, 50, 400, 250}},
    };
    for (const Case& c : cases) {
        OverlayRig rig;
        ASSERT_EQ(rig.view.m_rcImage, CRect(0, 0, 400, 300));
        ASSERT_TRUE(rig.view.LoadOverlayImage(SavePicture("vantrel_overlay.png", c.picture, Qt::white), true));
        EXPECT_TRUE(rig.view.m_bOverlayMode);
        rig.Grab();
        ASSERT_NE(rig.view.GetOverlay(), nullptr);
        EXPECT_EQ(rig.view.GetOverlay()->m_rcOverlay, c.placed);
    }
}

TEST(OverlayImageTest, AZoomKeepsTheRelativePlace) {
    OverlayRig rig;
    ASSERT_TRUE(rig.view.LoadOverlayImage(SavePicture("vantrel_overlay.png", {200, 100}, Qt::white), true));
    rig.Grab();
    rig.view.SetZoom(2000u);
    EXPECT_EQ(rig.view.m_rcImage, CRect(0, 0, 800, 600));
    EXPECT_EQ(rig.view.GetOverlay()->m_rcOverlay, CRect(200, 200, 600, 400));
}

TEST(OverlayImageTest, PaintsAtItsOpacityOverTheView) {
    OverlayRig rig;
    rig.view.m_nOverlayOpacity = 128;
    ASSERT_TRUE(rig.view.LoadOverlayImage(SavePicture("vantrel_overlay.png", {200, 100}, Qt::white), true));
    const QImage image = rig.Grab();
    const QRgb over = image.pixel(150, 150);
    EXPECT_NEAR(qRed(over), 178, 1);
    EXPECT_NEAR(qGreen(over), 178, 1);
    EXPECT_EQ(image.pixel(50, 50), qRgb(100, 100, 100));
    rig.view.m_bOverlayMode = false;
    EXPECT_EQ(rig.Grab().pixel(150, 150), qRgb(100, 100, 100));
}

TEST(OverlayImageTest, TheMouseMovesAndResizesKeepingTheAspect) {
    OverlayRig rig;
    ASSERT_TRUE(rig.view.LoadOverlayImage(SavePicture("vantrel_overlay.png", {200, 100}, Qt::white), true));
    rig.Grab();
    COverlayerImage* overlay = rig.view.GetOverlay();
    // Outside: not handled, nothing changes.
    EXPECT_FALSE(overlay->TrackMouse(QPoint(50, 50)));
    // The right edge: the height follows the width.
    rig.Drag(295, 150, 395, 150);
    EXPECT_TRUE(overlay->TrackMouse(QPoint(295, 150)));
    CRect r = overlay->m_rcOverlay;
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.Width(), 2 * r.Height());
    EXPECT_EQ(r.right, 400);
    // 11 pixels inside: a move, stopped with 5 pixels of the overlay inside the frame.
    overlay->m_rcOverlay = CRect(100, 100, 300, 200);
    rig.Drag(111, 150, -2000, 150);
    EXPECT_TRUE(overlay->TrackMouse(QPoint(111, 150)));
    EXPECT_EQ(overlay->m_rcOverlay, CRect(-195, 100, 5, 200));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// A tool that counts the presses and moves the view hands it.
class COverlayCountingTool : public CToolHandler {
public:
    explicit COverlayCountingTool(QWidget* view) : CToolHandler(view, QCursor(Qt::CrossCursor), nullptr) {}
    bool OnLButtonDown(unsigned, QPoint) override { return ++m_presses, true; }
    bool OnLButtonUp(unsigned, QPoint) override { return ++m_releases, false; }
    bool OnMouseMove(unsigned, QPoint) override { return ++m_moves, true; }
    int m_presses = 0;
    int m_releases = 0;
    int m_moves = 0;
};

// While an overlay picture is shown the view's mouse is the overlay's: the cursor tells moving
// inside from sizing at the edges (its left band beyond the picture too, the other bands only
// on it), and presses, moves and releases on the picture beside the overlay reach no tool and
// read out no pixel. Without the overlay the same press reaches the tool.
TEST(OverlayImageTest, AShownOverlayTakesTheViewsMouseAndShowsItsOwnCursors) {
    OverlayRig rig;
    rig.view.m_bHasImage = true;
    CToolManager tools;
    auto* tool = new COverlayCountingTool(&rig.view);
    tools.SetTool(CToolManager::kCropTool, tool);
    tools.SelectTool(CToolManager::kCropTool);
    rig.view.SetToolManager(&tools);
    ASSERT_TRUE(rig.view.LoadOverlayImage(SavePicture("vantrel_overlay.png", {200, 100}, Qt::white), true));
    rig.Grab();
    ASSERT_EQ(rig.view.m_rcImage, CRect(0, 0, 400, 300));
    // Reaching beyond the picture's right and bottom edges; its inside is (310, 260, 490, 340).
    rig.view.GetOverlay()->m_rcOverlay = CRect(300, 250, 500, 350);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QWidget* target = rig.view.viewport();
        QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    };
    const struct {
        QPoint at;
        int cursor;
    } cases[] = {
        {{350, 280}, 232},  // inside: move
        {{305, 280}, 4004}, // left band on the picture
        {{305, 320}, 4004}, // left band beyond it
        {{350, 255}, 4003}, // top band on the picture
        {{495, 280}, 0},    // right band beyond the picture
        {{350, 345}, 0},    // bottom band beyond the picture
        {{100, 100}, 0},    // beside the overlay
    };
    for (const auto& c : cases) {
        send(QEvent::MouseMove, c.at, Qt::NoButton);
        EXPECT_EQ(rig.view.GetShownCursor(), c.cursor) << c.at.x() << "," << c.at.y();
    }
    const QPoint lastPixel = rig.view.m_ptLastPixel;
    send(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {100, 100}, Qt::NoButton);
    send(QEvent::MouseMove, {120, 110}, Qt::NoButton);
    EXPECT_EQ(tool->m_presses + tool->m_releases + tool->m_moves, 0);
    EXPECT_EQ(rig.view.m_ptLastPixel, lastPixel);

    rig.view.m_bOverlayMode = false;
    send(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {100, 100}, Qt::NoButton);
    send(QEvent::MouseMove, {120, 110}, Qt::NoButton);
    EXPECT_EQ(tool->m_presses, 1);
    EXPECT_EQ(tool->m_releases, 1);
    EXPECT_EQ(tool->m_moves, 1);
    EXPECT_EQ(rig.view.m_ptLastPixel, QPoint(120, 110));
    rig.view.SetToolManager(nullptr);
}

TEST(OverlayImageTest, AnUnreadableFileBoxesAndClearsTheMode) {
    OverlayRig rig;
    SetMessageBoxesSuppressed(true);
    ASSERT_TRUE(rig.view.LoadOverlayImage(SavePicture("vantrel_overlay.png", {20, 10}, Qt::white), true));
    const QString bad = QDir::temp().filePath("vantrel_overlay.xyz");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    EXPECT_FALSE(rig.view.LoadOverlayImage(bad.toStdU16String(), true));
    EXPECT_EQ(rig.view.GetOverlay(), nullptr);
    EXPECT_FALSE(rig.view.m_bOverlayMode);
    // "%s LastError%S": the text, then the reader's own error right after the word.
    QImageReader reader(bad);
    reader.setAutoTransform(false);
    ASSERT_TRUE(reader.read().isNull());
    ASSERT_FALSE(reader.errorString().isEmpty());
    EXPECT_EQ(GetLastMessage(),
              u"The overlay file extension is not supported. LastError" + reader.errorString().toStdU16String());
    SetMessageBoxesSuppressed(false);
}

// A load that is to show at once has the preview window refresh its overlay display, also
// when it fails; a load for later only marks the view for a repaint.
TEST(OverlayImageTest, ALoadToShowNowRefreshesThePreviewWindowsOverlayDisplay) {
    class CRefreshCountingLinks : public IPreviewDropLinks {
    public:
        bool HasCaptureFolder() override { return false; }
        int FindImageIndex(const CFileSpec&) override { return -1; }
        bool RunDropDialog(bool, bool& open) override { return open = false, false; }
        bool OpenCurrentImage(const CFileSpec&) override { return false; }
        void LoadLiveVideoOverlay(const std::u16string&) override {}
        void OverlayImageLoaded() override { ++refreshes; }
        bool IsShiftDown() override { return false; }
        int refreshes = 0;
    } links;
    OverlayRig rig;
    rig.view.SetDropLinks(&links);
    SetMessageBoxesSuppressed(true);
    const std::u16string picture = SavePicture("vantrel_overlay.png", {20, 10}, Qt::white);
    ASSERT_TRUE(rig.view.LoadOverlayImage(picture, true));
    EXPECT_EQ(links.refreshes, 1);
    EXPECT_FALSE(rig.view.LoadOverlayImage(u"/nonexistent/vantrel_overlay.png", true));
    EXPECT_EQ(links.refreshes, 2) << "a failed load to show now refreshes the display too";
    EXPECT_FALSE(rig.view.m_bOverlayMode);
    ASSERT_TRUE(rig.view.LoadOverlayImage(picture, false));
    EXPECT_EQ(links.refreshes, 2);
    EXPECT_FALSE(rig.view.m_bOverlayMode);
    TakeLastMessage();
    SetMessageBoxesSuppressed(false);
    rig.view.SetDropLinks(nullptr);
}

// A drag of the overlay starts from the zoom of the current image description.
TEST(OverlayImageTest, ADragStartsFromTheDescriptionsZoom) {
    OverlayRig rig;
    CFakeImageData data;
    data.GetDescription()->m_zoom = 250.0f;
    rig.window.m_data = &data;
    ASSERT_TRUE(rig.view.LoadOverlayImage(SavePicture("vantrel_overlay.png", {200, 100}, Qt::white), true));
    rig.Grab();
    COverlayerImage* overlay = rig.view.GetOverlay();
    rig.Drag(150, 150, 160, 150);
    EXPECT_TRUE(overlay->TrackMouse(QPoint(150, 150)));
    EXPECT_EQ(overlay->m_pTracker->m_fTrackStartZoom, 250.0f);
    rig.window.m_data = nullptr;
}

// TIFF pictures are overlays too, and after Fit to Window a JPEG overlay stays inside the
// image frame.
TEST(OverlayImageTest, TiffLoadsAndAFittedViewKeepsTheOverlayInsideTheImage) {
    {
        OverlayRig rig;
        EXPECT_TRUE(rig.view.LoadOverlayImage(SavePicture("vantrel_overlay.tif", {200, 100}, Qt::white, "TIFF"), true));
    }
    OverlayRig rig;
    ASSERT_TRUE(rig.view.LoadOverlayImage(SavePicture("vantrel_overlay.jpg", {300, 200}, Qt::white, "JPEG"), true));
    rig.Grab();
    rig.view.FitToPage();
    QCoreApplication::processEvents();
    rig.Grab();
    const CRect image = rig.view.m_rcImage;
    const CRect overlay = rig.view.GetOverlay()->m_rcOverlay;
    ASSERT_FALSE(overlay.IsRectEmpty());
    EXPECT_GE(overlay.left, image.left);
    EXPECT_GE(overlay.top, image.top);
    EXPECT_LE(overlay.right, image.right) << image.right;
    EXPECT_LE(overlay.bottom, image.bottom) << image.bottom;
}

// The image rectangle also changes without a zoom (a new picture, the off-screen image's
// layout): the overlay follows it and nothing of it is drawn beyond it.
TEST(OverlayImageTest, TheOverlayFollowsAnImageRectangleChangedWithoutAZoom) {
    OverlayRig rig;
    rig.view.m_nOverlayOpacity = 255;
    ASSERT_TRUE(rig.view.LoadOverlayImage(SavePicture("vantrel_overlay_red.png", {380, 280}, Qt::red), true));
    rig.Grab();
    ASSERT_EQ(rig.view.GetOverlay()->m_rcOverlay, CRect(10, 10, 390, 290));
    rig.view.m_rcImage = CRect(0, 0, 200, 150);
    const QImage shown = rig.Grab();
    const CRect overlay = rig.view.GetOverlay()->m_rcOverlay;
    EXPECT_EQ(overlay, CRect(5, 5, 195, 145));
    for (const QPoint outside : {QPoint(250, 100), QPoint(100, 200), QPoint(380, 280)})
        EXPECT_NE(shown.pixel(outside), QColor(Qt::red).rgb()) << outside.x() << "," << outside.y();
    EXPECT_EQ(shown.pixel(100, 75), QColor(Qt::red).rgb());
}

} // namespace
