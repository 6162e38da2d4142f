// The live view over the real camera and the simulated back: frames pulled into the bitmap,
// clicks mapped to the sensor, the detail area, the grid and its mouse sizing, and the
// pauses that run on the camera's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QTimer>

#include "pipeline/LiveVideoOverlays.h"
#include "pipeline/LiveVideoProcessor.h"
#include "ui/preview/GridOptionsDialog.h"
#include "ui/service/LiveVideoDetailWindow.h"
#include "ui/service/LiveVideoView.h"
#include "ui/service/LiveVideoWindow.h"
#include "ui/service/tests/LiveVideoRig.h"

namespace live_video_view_test {

class LiveVideoViewTest : public LiveVideoRig {
protected:
    void SetUp() override {
        LiveVideoRig::SetUp();
        CLiveVideoWindow::s_bBlackWhiteApplied = false;
        CGridOptionsDialog::m_bUseXYGridPixels = false;
    }
    void TearDown() override {
        m_view.reset();
        CLiveVideoWindow::s_bBlackWhiteApplied = true;
        CGridOptionsDialog::m_bUseXYGridPixels = false;
        LiveVideoRig::TearDown();
    }
    // A main view of the client size over the rig's camera, with its first frame.
    CLiveVideoView& MainView(int width, int height) {
        m_view = std::make_unique<CLiveVideoView>();
        m_view->resize(width, height);
        m_view->Attach(&LiveCamera(), 1);
        m_view->show();
        EXPECT_TRUE(ReadFrame(*m_view));
        return *m_view;
    }
    // A detail view of `camera`, 256 x 256, shown.
    static void MakeDetailView(CLiveVideoView& detail, CLiveRigCamera& camera) {
        detail.resize(256, 256);
        detail.Attach(&camera, 1);
        detail.MakeDetail();
        detail.show();
    }
    static bool ReadFrame(CLiveVideoView& view) {
        bool frame = false;
        for (int i = 0; i < 20 && !frame; ++i)
            frame = view.UpdateFrame();
        return frame;
    }
    static QColor PixelAt(const CLiveVideoView& view, int x, int y) {
        const std::uint8_t* p = view.GetBitmap()->GetPixels() + y * view.GetBitmap()->GetRowBytes() + x * 4;
        return QColor(p[2], p[1], p[0]);
    }
    std::unique_ptr<CLiveVideoView> m_view;
};

TEST_F(LiveVideoViewTest, FramesArriveInABitmapOfTheDisplayedSize) {
    CLiveVideoView& view = MainView(400, 300);
    EXPECT_TRUE(view.HasFrame());
    EXPECT_TRUE(view.IsLiveStarted());
    EXPECT_TRUE(m_rig->IsLiveVideoRunning());
    EXPECT_EQ(view.GetBitmap()->GetWidth(), 400);
    EXPECT_EQ(view.GetBitmap()->GetHeight(), 300);
    const SLiveFrameSet frames = m_rig->GetLiveFrames();
    EXPECT_EQ(frames.normalTarget->pixels, view.GetBitmap()->GetPixels());
    EXPECT_EQ(frames.normalTarget->rowBytes, 1600);

    // A rotation rebuilds the bitmap with the sides exchanged.
    frames.normal->rotation = 0;
    view.SetRotation(90);
    EXPECT_EQ(view.GetBitmap(), nullptr);
    EXPECT_EQ(frames.normalTarget->pixels, nullptr);
}

TEST_F(LiveVideoViewTest, AFrameLargerThanItsTargetIsNotDrawn) {
    CLiveVideoView& view = MainView(400, 300);
    // The target is the 400 x 300 bitmap; a window of 500 columns no longer fits it.
    SLiveVideoWindow* normal = m_rig->GetLiveFrames().normal;
    normal->extentSecond = 500;
    view.GetBitmap()->Fill(7);
    int answer = 1;
    for (int i = 0; i < 5 && answer == 1; ++i)
        answer = m_rig->FetchLiveFrame(false, view.GetBitmap()->GetPixels(), 0);
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(view.GetBitmap()->GetPixels()[0], 7);
}

TEST_F(LiveVideoViewTest, ClicksMapToTheFrameByRotationAndTheNeutralToolSetsTheWhitePoint) {
    CLiveVideoView& view = MainView(800, 600);
    SLiveVideoWindow* normal = m_rig->GetLiveFrames().normal;
    struct Case {
        int rotation;
        QPoint sensor;
    } cases[] = {{0, {100, 75}}, {90, {75, 299}}, {180, {299, 224}}, {270, {224, 100}}};
    for (const Case& c : cases) {
        const bool turned = c.rotation == 90 || c.rotation == 270;
        normal->rotation = static_cast<std::int16_t>(c.rotation);
        normal->extentFirst = static_cast<std::int16_t>(turned ? 400 : 300);
        normal->extentSecond = static_cast<std::int16_t>(turned ? 300 : 400);
        ASSERT_EQ(view.GetFrameWidth(), 400);
        ASSERT_EQ(view.GetFrameHeight(), 300);
        EXPECT_EQ(view.MapClientToFrame(QPoint(200, 150)), c.sensor) << c.rotation;
    }
    normal->rotation = 0;
    normal->extentFirst = 300;
    normal->extentSecond = 400;

    view.SetNeutralTool(true);
    view.SetMarker(QPoint(7, 9));
    view.activateWindow();
    QApplication::setActiveWindow(&view);
    QApplication::processEvents();
    QApplication::processEvents();
    const int paints = view.GetPaintCount();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(200, 150), QPointF(200, 150), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QApplication::processEvents();
    EXPECT_EQ(m_rig->GetRawReadout()->GetPickColumn(), 100);
    EXPECT_EQ(m_rig->GetRawReadout()->GetPickRow(), 75);
    EXPECT_EQ(view.GetMarker(), QPoint(7, 9));
    EXPECT_EQ(view.GetPaintCount(), paints);
}

// A click in the main view reads a new frame and draws the marker's rectangle into it only
// where the marker now stands: nothing green is left where it stood before.
TEST_F(LiveVideoViewTest, AClickDrawsTheMarkerOnlyAtItsNewPlace) {
    CLiveVideoView& view = MainView(400, 300);
    view.SetMarker(QPoint(80, 70));
    view.SetMarkerShown(true);
    auto greenInColumns = [&view](int from, int to) {
        int green = 0;
        for (int y = 0; y < view.GetBitmap()->GetHeight(); ++y)
            for (int x = from; x <= to; ++x)
                green += PixelAt(view, x, y) == QColor(0, 255, 0) ? 1 : 0;
        return green;
    };
    const SLiveFrameSet frames = m_rig->GetLiveFrames();
    const int halfWidth = frames.detail->extentSecond / std::max<int>(frames.normal->binningSecond, 1) / 2;
    ASSERT_GT(halfWidth, 4);
    ASSERT_LT(80 + halfWidth + 1, 300 - halfWidth);
    ASSERT_LT(300 + halfWidth, 398);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(300, 150), QPointF(300, 150), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    ASSERT_EQ(view.GetMarker(), QPoint(300, 150));
    // The rectangle at the new place is drawn; the columns of the old one hold no green.
    EXPECT_GT(greenInColumns(300 - halfWidth, 300 + halfWidth), 0);
    EXPECT_EQ(greenInColumns(std::max(80 - halfWidth - 1, 0), 80 + halfWidth + 1), 0);
    CLiveVideoDetailWindow::CloseDetailIfOpen();
}

TEST_F(LiveVideoViewTest, TheDetailAreaFollowsTheMainMarkerInSensorCoordinates) {
    CLiveRigCamera& camera = LiveCamera();
    camera.InstallCaptureFrame(std::make_unique<CCaptureFrame>(4000, 3000));
    camera.AllocateImageBuffer();
    ASSERT_TRUE(camera.SetLiveVideoMode(false, 4, 0, 0, 1, 1));
    ASSERT_TRUE(camera.SetLiveVideoMode(true, 1, 0, 0, 256, 256));
    SLiveVideoWindow* normal = camera.GetLiveFrames().normal;
    normal->rotation = 90;

    CLiveVideoView main;
    main.resize(400, 300);
    main.Attach(&camera, 1);
    main.SetMarker(QPoint(100, 50));
    CLiveVideoView detail;
    detail.resize(256, 256);
    detail.Attach(&camera, 1);
    detail.MakeDetail();
    detail.SetLinkedView(&main);
    // Centre (200, 2600): rows 2600 - 128, columns 200 - 128.
    EXPECT_EQ(detail.ComputeDetailOffsets(), QPoint(72, 2472));
    detail.SetLiveStarted(true);
    detail.CentreMarker();
    EXPECT_EQ(camera.GetZoomLiveVideoSettings().originFirst, 2472);
    EXPECT_EQ(camera.GetZoomLiveVideoSettings().originSecond, 72);
    main.SetLinkedView(nullptr);
}

TEST_F(LiveVideoViewTest, AClickInTheDetailViewMovesOnlyItsMarker) {
    CLiveRigCamera& camera = LiveCamera();
    CLiveVideoView main;
    main.resize(400, 300);
    main.Attach(&camera, 1);
    main.SetMarker(QPoint(100, 50));
    CLiveVideoView detail;
    MakeDetailView(detail, camera);
    detail.SetLinkedView(&main);
    ASSERT_TRUE(ReadFrame(detail));
    const SLiveVideoWindow before = camera.GetZoomLiveVideoSettings();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(60, 200), QPointF(60, 200), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&detail, &press);
    EXPECT_EQ(detail.GetMarker(), QPoint(60, 200));
    EXPECT_EQ(camera.GetZoomLiveVideoSettings().originFirst, before.originFirst);
    EXPECT_EQ(camera.GetZoomLiveVideoSettings().originSecond, before.originSecond);
    detail.SetLinkedView(nullptr);
}

// The detail view's marker on a new frame: two circles of 2 x 2 dots (radius 30 and 48) and
// two segments two rows thick, exactly the overlay primitives' pixels around the marker.
TEST_F(LiveVideoViewTest, TheDetailMarkerIsDrawnWithTheOverlayCirclesAndThickSegments) {
    CLiveRigCamera& camera = LiveCamera();
    CLiveVideoView detail;
    MakeDetailView(detail, camera);
    ASSERT_TRUE(ReadFrame(detail));
    const QPoint marker = detail.GetMarker();
    const int width = detail.GetBitmap()->GetWidth();
    const int height = detail.GetBitmap()->GetHeight();
    ASSERT_GT(marker.x() - 50, 0);
    ASSERT_LT(marker.x() + 50, width);
    ASSERT_LT(marker.y() + 50, height);

    std::vector<std::uint32_t> expected(std::size_t(width) * height, 0);
    LiveVideoSurfaceSet set;
    SetDrawingSurface(set, reinterpret_cast<std::uint8_t*>(expected.data()), 0, width, height, width * 4);
    DrawCircle(30, set, 1, 0, marker.x(), marker.y());
    DrawCircle(48, set, 1, 0, marker.x(), marker.y());
    DrawLine(1, marker.y(), set, 0, marker.x() + 30, marker.y(), marker.x() + 47, true);
    DrawLine(1, marker.y(), set, 0, marker.x() - 47, marker.y(), marker.x() - 30, true);
    int marked = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (expected[std::size_t(y) * width + x] != 0) {
                ++marked;
                EXPECT_EQ(PixelAt(detail, x, y), QColor(0, 255, 0)) << x << "," << y;
            }
    EXPECT_GT(marked, 600);
    // The dots make the outline two pixels wide: the row under the circle's top is green too.
    EXPECT_EQ(PixelAt(detail, marker.x(), marker.y() - 29), QColor(0, 255, 0));
    EXPECT_EQ(PixelAt(detail, marker.x() + 47, marker.y() + 1), QColor(0, 255, 0));
}

TEST_F(LiveVideoViewTest, GridLinesFollowTheCountOrTheExplicitSizes) {
    CLiveVideoView& view = MainView(400, 300);
    view.SetGrid(0x0000FF, 3);
    view.SetGridShown(true);
    view.GetBitmap()->Fill(0);
    view.DrawGrid();
    const QColor red(255, 0, 0);
    for (int row : {75, 150, 225})
        EXPECT_EQ(PixelAt(view, 10, row), red) << row;
    for (int column : {75, 150, 225, 300, 375})
        EXPECT_EQ(PixelAt(view, column, 10), red) << column;
    EXPECT_NE(PixelAt(view, 10, 76), red);
    EXPECT_NE(PixelAt(view, 10, 10), red);
    EXPECT_NE(PixelAt(view, 10, 299), red);

    view.GetBitmap()->Fill(0);
    view.SetGrid(0x0000FF, 100);
    view.DrawGrid();
    EXPECT_NE(PixelAt(view, 10, 75), red);
    // With explicit sizes even a count of 100 draws.
    CGridOptionsDialog::m_bUseXYGridPixels = true;
    CGridOptionsDialog::m_nXGridPixels = 50;
    CGridOptionsDialog::m_nYGridPixels = 40;
    view.DrawGrid();
    EXPECT_EQ(PixelAt(view, 10, 40), red);
    EXPECT_EQ(PixelAt(view, 50, 10), red);
    EXPECT_NE(PixelAt(view, 10, 75), red);
}

TEST_F(LiveVideoViewTest, GreyFramesMatchAnIndependentReference) {
    // A synthetic frame greyed as black-and-white frames are, against numpy's reading of the
    // same bytes with the same weights.
    CVideoViewImageDIB frame;
    ASSERT_TRUE(frame.Create(32, 4, 1));
    const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {12, 200, 99}}; // R, G, B
    for (int x = 0; x < 4; ++x) {
        frame.GetPixels()[x * 4 + 2] = colours[x][0];
        frame.GetPixels()[x * 4 + 1] = colours[x][1];
        frame.GetPixels()[x * 4 + 0] = colours[x][2];
    }
    frame.ToGrey();
    EXPECT_EQ(frame.GetPixels()[0], 54); // grey of pure red
    if (!std::filesystem::exists("/usr/bin/python3"))
        GTEST_SKIP() << "no python";
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c", "import numpy as n\n"
                        "c=n.array([[255,0,0],[0,255,0],[0,0,255],[12,200,99]],dtype=n.float64)\n"
                        "g=(c[:,2]*0.0721+c[:,1]*0.7154+c[:,0]*0.2125).astype(n.uint8)\n"
                        "print(' '.join(str(v) for v in g))"});
    ASSERT_TRUE(python.waitForFinished(20000));
    if (python.exitCode() != 0)
        GTEST_SKIP() << "no numpy";
    const QStringList values = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(' ');
    ASSERT_EQ(values.size(), 4);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(frame.GetPixels()[x * 4], values[x].toInt()) << x;
        EXPECT_EQ(frame.GetPixels()[x * 4 + 1], values[x].toInt()) << x;
    }
}

TEST_F(LiveVideoViewTest, AClickReadsFramesForAtMostTwoSecondsOfCameraClock) {
    CLiveVideoView& view = MainView(400, 300);
    // The back stops announcing frames, with no transfer under way.
    m_back->SetStatusTimeline({{0, 1, 2, 0}});
    m_rig->SetLiveVideoFlags(0x8800);
    m_rig->GetHW()->State().liveFrame = false;
    const int answer = m_rig->FetchLiveFrame(false, view.GetBitmap()->GetPixels(), 0);
    ASSERT_EQ(answer, 1);
    const std::uint32_t before = m_clock.Now();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), QPointF(100, 100), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    const std::uint32_t spent = m_clock.Now() - before;
    EXPECT_GE(spent, CLiveVideoView::kClickReadLimitMs);
    EXPECT_LT(spent, CLiveVideoView::kClickReadLimitMs + 1000);
    // The marker still moves.
    EXPECT_EQ(view.GetMarker(), QPoint(100, 100));
}

TEST_F(LiveVideoViewTest, ClosingStopsLiveVideoAndWaitsOnTheCameraClockWithEventsRunning) {
    CLiveVideoView& view = MainView(400, 300);
    std::uint32_t seenAt = 0;
    QTimer::singleShot(0, [&] { seenAt = m_clock.Now(); });
    const std::uint32_t before = m_clock.Now();
    view.Close();
    EXPECT_FALSE(m_rig->IsLiveVideoRunning());
    EXPECT_GE(m_clock.Now() - before, CLiveVideoView::kStopWaitMs);
    EXPECT_NE(seenAt, 0u); // a timer ran during the wait
    EXPECT_LT(seenAt - before, CLiveVideoView::kStopWaitMs);
    EXPECT_FALSE(view.IsLiveStarted());
    EXPECT_TRUE(view.isHidden());
}

// Starts the grid drag at the point; `during` runs inside the drag's loop.
void RunDrag(CLiveVideoView& view, QPoint start, std::function<void()> during) {
    QTimer::singleShot(0, [&] { during(); });
    view.DragNDropGrid(start);
}

void SendMove(CLiveVideoView& view, QPoint point) {
    QMouseEvent move(QEvent::MouseMove, QPointF(point), QPointF(point), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
}

TEST_F(LiveVideoViewTest, GridDragKeepsCellsInRangeAndEveryWayOutEndsIt) {
    CLiveVideoView& view = MainView(400, 300);
    view.SetGrid(0x00FF00, 3);
    view.SetGridShown(true);
    // Start cells min(400, 300) / 4 = 75; from (120, 90) the ratios are 1.6 and 1.2.
    RunDrag(view, QPoint(120, 90), [&] {
        SendMove(view, QPoint(8, 6));
        EXPECT_EQ(CGridOptionsDialog::m_nXGridPixels, 8);
        EXPECT_EQ(CGridOptionsDialog::m_nYGridPixels, 8);
        SendMove(view, QPoint(399, 299));
        EXPECT_EQ(CGridOptionsDialog::m_nXGridPixels, 133); // a third of the view
        EXPECT_EQ(CGridOptionsDialog::m_nYGridPixels, 100);
        SendMove(view, QPoint(160, 120));
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&view, &escape);
    });
    EXPECT_EQ(CGridOptionsDialog::m_nXGridPixels, 100);
    EXPECT_EQ(CGridOptionsDialog::m_nYGridPixels, 100);
    EXPECT_TRUE(CGridOptionsDialog::m_bUseXYGridPixels);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_TRUE(view.IsGridShown());

    const std::function<void()> endings[] = {
        [&] {
            QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton,
                              Qt::RightButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &right);
        },
        [&] {
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &release);
        },
        [&] { view.releaseMouse(); },
    };
    for (const auto& end : endings) {
        bool ended = false;
        QTimer guard;
        guard.setSingleShot(true);
        // Should the way out fail, the test ends the drag itself after a while.
        QObject::connect(&guard, &QTimer::timeout, [&] { view.releaseMouse(); });
        RunDrag(view, QPoint(50, 50), [&] {
            guard.start(3000);
            end();
        });
        ended = guard.isActive();
        guard.stop();
        EXPECT_TRUE(ended);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
}

} // namespace live_video_view_test
