// The crop tracker: handle hit tests and geometry, its frame drawn at rest, and drags run by
// its modal loop on posted mouse and key events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "ui/preview/CropTracker.h"
#include "ui/preview/Preview.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

TEST(CropTrackerTest, HandlesAreHitTestedInOrderWithHalfOpenRectangles) {
    CCropTracker tracker;
    tracker.m_rect = CRect(10, 20, 110, 70);
    ASSERT_EQ(tracker.m_nStyle, CCropTracker::kDottedLine);
    ASSERT_EQ(tracker.m_nHandleSize, 4);
    struct Case {
        int x, y, hit;
    };
    const Case cases[] = {{9, 19, 0},  {107, 20, 1}, {60, 20, 4}, {110, 70, 2},
                          {60, 45, 8}, {111, 71, -1}, {9, 69, 3}, {10, 45, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(tracker.HitTestHandles(c.x, c.y), c.hit) << c.x << "," << c.y;
    // The top edge's bar spans from left + 3 to right - 3 of the grown rectangle.
    EXPECT_EQ(tracker.GetHandleRect(4), CRect(12, 19, 108, 23));

    const struct {
        CRect rect;
        unsigned mask;
        int size;
    } geometry[] = {{CRect(0, 0, 16, 40), 0xAF, 4}, {CRect(0, 0, 17, 40), 0xFF, 4}, {CRect(0, 0, 7, 20), 0xAF, 3}};
    for (const auto& g : geometry) {
        tracker.m_rect = g.rect;
        EXPECT_EQ(tracker.GetHandleMask(), g.mask) << g.rect.right;
        EXPECT_EQ(tracker.GetHandleSize(), g.size) << g.rect.right;
    }
    // An inverted rectangle turns its handle numbers over.
    tracker.m_rect = CRect(110, 20, 10, 70);
    EXPECT_EQ(tracker.NormalizeHit(2), 3);
    EXPECT_EQ(tracker.NormalizeHit(8), 8);
    tracker.m_rect = CRect(110, 70, 10, 20);
    EXPECT_EQ(tracker.NormalizeHit(0), 2);
}

TEST(CropTrackerTest, HandlesInsideAreDrawnAsABlackRing) {
    CCropTracker tracker;
    tracker.m_nStyle = CCropTracker::kResizeInside;
    auto draw = [&](const CRect& rect) {
        tracker.m_rect = rect;
        QImage image(140, 90, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        tracker.Draw(&painter);
        painter.end();
        return image;
    };
    QImage image = draw(CRect(10, 20, 110, 70));
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 140; ++x) {
            const bool outer = x >= 10 && x < 110 && y >= 20 && y < 70;
            const bool inner = x >= 14 && x < 106 && y >= 24 && y < 66;
            ASSERT_EQ(image.pixel(x, y), outer && !inner ? qRgb(0, 0, 0) : qRgb(255, 255, 255)) << x << "," << y;
        }
    // 16 wide: no top or bottom bar between the corners.
    image = draw(CRect(10, 20, 26, 60));
    for (int y = 20; y < 24; ++y)
        for (int x = 14; x < 22; ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    EXPECT_EQ(image.pixel(10, 20), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(25, 59), qRgb(0, 0, 0));
    // An empty rectangle draws nothing.
    image = draw(CRect(10, 20, 10, 60));
    EXPECT_EQ(image.pixel(10, 20), qRgb(255, 255, 255));
}

// A preview view hosting a tracker over a 400 x 300 image, shown so that it can grab the
// mouse.
struct TrackRig {
    TrackRig() : view(&window) {
        view.resize(500, 400);
        view.SetScrollSizes(400, 300);
        view.m_rcImage = CRect(0, 0, 400, 300);
        view.show();
        QCoreApplication::processEvents();
        tracker = view.m_pCropTracker;
    }
    void PostMove(int x, int y, Qt::MouseButtons buttons = Qt::LeftButton) {
        QCoreApplication::postEvent(&view, new QMouseEvent(QEvent::MouseMove, QPointF(x, y), view.mapToGlobal(QPointF(x, y)),
                                                           Qt::NoButton, buttons, Qt::NoModifier));
    }
    void PostRelease(int x, int y) {
        QCoreApplication::postEvent(&view, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(x, y),
                                                           view.mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                                                           Qt::NoButton, Qt::NoModifier));
    }
    CFakePreviewWindow window;
    CPreview view;
    CCropTracker* tracker = nullptr;
};

TEST(CropTrackerTest, ACornerDragStopsAtTheMinimumSizeOrTurnsOver) {
    TrackRig rig;
    ASSERT_NE(rig.tracker, nullptr);
    for (bool invert : {false, true}) {
        rig.tracker->m_rect = CRect(10, 20, 110, 70);
        rig.PostMove(60, 70);
        rig.PostMove(5, 70);
        rig.PostRelease(5, 70);
        EXPECT_TRUE(rig.tracker->Track(&rig.view, invert, nullptr, 110, 70));
        EXPECT_EQ(rig.tracker->m_rect, invert ? CRect(10, 20, 2, 70) : CRect(10, 20, 18, 70));
        EXPECT_EQ(rig.tracker->m_rectTrackStart, CRect(10, 20, 110, 70));
        if (invert) {
            EXPECT_EQ(rig.tracker->NormalizeHit(2), 3);
        }
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_FALSE(rig.tracker->IsTracking());
    }
}

TEST(CropTrackerTest, TheViewShowsTheDragAsAnInvertedFrame) {
    TrackRig rig;
    rig.tracker->m_rect = CRect(10, 20, 110, 70);
    rig.PostMove(200, 100);
    QImage during;
    // Runs inside the loop once the move has been taken.
    QTimer::singleShot(0, [&] {
        during = rig.view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        rig.PostRelease(200, 100);
    });
    EXPECT_TRUE(rig.tracker->Track(&rig.view, false, nullptr, 110, 70));
    EXPECT_EQ(rig.tracker->m_rect, CRect(10, 20, 200, 100));
    ASSERT_FALSE(during.isNull());
    const QRgb inverted = qRgb(155, 155, 155);
    const QRgb grey = qRgb(100, 100, 100);
    for (int x = 10; x < 200; ++x) {
        ASSERT_EQ(during.pixel(x, 20), inverted) << x;
        ASSERT_EQ(during.pixel(x, 99), inverted) << x;
    }
    for (int y = 20; y < 100; ++y) {
        ASSERT_EQ(during.pixel(10, y), inverted) << y;
        ASSERT_EQ(during.pixel(199, y), inverted) << y;
    }
    EXPECT_EQ(during.pixel(11, 21), grey);
    EXPECT_EQ(during.pixel(9, 50), grey);
    EXPECT_EQ(during.pixel(200, 50), grey);
    // At rest the frame is the dotted one again: no inverted pixel is left.
    rig.view.m_bShowCropTracker = false;
    const QImage after = rig.view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(after.pixel(10, 50), grey);
}

TEST(CropTrackerTest, AMoveIsKeptInsideTheImageWithoutResizing) {
    TrackRig rig;
    rig.tracker->m_rect = CRect(250, 20, 350, 70);
    rig.PostMove(400, 45);
    rig.PostRelease(400, 45);
    EXPECT_TRUE(rig.tracker->Track(&rig.view, false, nullptr, 300, 45));
    EXPECT_EQ(rig.tracker->m_rect, CRect(300, 20, 400, 70));
    // Up and left past the origin.
    rig.PostMove(200, 0);
    rig.PostRelease(200, 0);
    EXPECT_TRUE(rig.tracker->Track(&rig.view, false, nullptr, 350, 45));
    EXPECT_EQ(rig.tracker->m_rect, CRect(150, 0, 250, 50));
    // A click without a move changes nothing; a press beside the rectangle starts no drag.
    rig.PostRelease(200, 25);
    EXPECT_FALSE(rig.tracker->Track(&rig.view, false, nullptr, 200, 25));
    EXPECT_EQ(rig.tracker->m_rect, CRect(150, 0, 250, 50));
    EXPECT_FALSE(rig.tracker->Track(&rig.view, false, nullptr, 390, 290));
}

TEST(CropTrackerTest, EscapeTheRightButtonOrALostWindowRestoreTheRectangle) {
    TrackRig rig;
    const CRect start(10, 20, 110, 70);
    // Escape.
    rig.tracker->m_rect = start;
    rig.PostMove(200, 100);
    QCoreApplication::postEvent(&rig.view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(rig.tracker->Track(&rig.view, false, nullptr, 110, 70));
    EXPECT_EQ(rig.tracker->m_rect, start);
    // The right button.
    rig.PostMove(200, 100);
    QCoreApplication::postEvent(&rig.view, new QMouseEvent(QEvent::MouseButtonPress, QPointF(200, 100),
                                                           rig.view.mapToGlobal(QPointF(200, 100)), Qt::RightButton,
                                                           Qt::LeftButton | Qt::RightButton, Qt::NoModifier));
    EXPECT_FALSE(rig.tracker->Track(&rig.view, false, nullptr, 60, 45));
    EXPECT_EQ(rig.tracker->m_rect, start);
    // Another window holds the mouse: no drag at all.
    QWidget other;
    other.show();
    other.grabMouse();
    EXPECT_FALSE(rig.tracker->Track(&rig.view, false, nullptr, 60, 45));
    other.releaseMouse();
    EXPECT_EQ(rig.tracker->m_rect, start);
    QCoreApplication::processEvents();
}

TEST(CropTrackerTest, TheLoopEndsWhenTheWindowOrTheTrackerGoesMidDrag) {
    // The tracking window is destroyed: the rectangle comes back, nothing touches the window.
    CCropTracker tracker;
    tracker.m_rect = CRect(10, 20, 110, 70);
    auto* window = new QWidget;
    window->resize(300, 200);
    window->show();
    QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseMove, QPointF(50, 50), QPointF(50, 50),
                                                        Qt::NoButton, Qt::LeftButton, Qt::NoModifier));
    QTimer::singleShot(0, [window] { delete window; });
    EXPECT_FALSE(tracker.Track(window, false, nullptr, 60, 45));
    EXPECT_EQ(tracker.m_rect, CRect(10, 20, 110, 70));
    EXPECT_FALSE(tracker.IsTracking());

    // The view that owns the tracker is destroyed with it.
    auto* owner = new CFakePreviewWindow;
    auto* view = new CPreview(owner);
    view->resize(300, 200);
    view->m_rcImage = CRect(0, 0, 300, 200);
    view->show();
    view->m_pCropTracker->m_rect = CRect(10, 20, 110, 70);
    QPointer<CPreview> guard(view);
    QTimer::singleShot(0, [view] { delete view; });
    EXPECT_FALSE(view->m_pCropTracker->Track(view, false, nullptr, 60, 45));
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    delete owner;
}

TEST(CropTrackerTest, AnImageTrackerIsFittedAndCentredInItsOwner) {
    QWidget owner;
    owner.resize(200, 100);
    CImageTracker tracker(&owner, QSize(400, 100));
    EXPECT_EQ(tracker.m_rect, CRect(0, 25, 200, 75));
    EXPECT_DOUBLE_EQ(tracker.m_fRelativeY, 0.25);
    EXPECT_EQ(tracker.HitTestHandles(500, 500), CCropTracker::kMoveHit);
    // At least 5 pixels of the image stay inside the owner.
    EXPECT_EQ(tracker.GetBoundsRect(), CRect(-195, -45, 395, 145));
}

} // namespace
