// The crop tracker's crop-frame mapping: view pixels to centimetres and back through every
// rotation and mirror, and the aspect and zoom limits of a fixed-output-size drag.
#include <gtest/gtest.h>

#include <memory>

#include "scanner/Scanner.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/Preview.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

class CExtentScanner : public CScanner {
public:
    float GetMaxLength(int, int) override { return m_length; }
    float GetMaxWidth() override { return m_across; }
    int GetZoomLimit(CImageDescription*) override { return m_zoomLimit; }
    float m_length = 24.0f;
    float m_across = 16.0f;
    int m_zoomLimit = 200;
};

class CSourcedImageData : public CFakeImageData {
public:
    void SetSourceObject(CScanner* source) { m_currentSource = source; }
};

class CRecordingOutputWindow : public CFakePreviewWindow {
public:
    void UpdateOutputSize(bool refresh) override {
        ++m_outputUpdates;
        (void)refresh;
    }
    int m_outputUpdates = 0;
};

class CFixedCapture : public IPreviewCameraCapture {
public:
    int GetImageWidth() override { return m_width; }
    int GetImageHeight() override { return m_height; }
    int m_width = 0;
    int m_height = 0;
};

// A preview view whose image rectangle is the tracker's bounds.
struct CMappingFixture {
    CMappingFixture() {
        data.SetSourceObject(&scanner);
        window.m_data = &data;
        view = std::make_unique<CPreview>(&window);
        tracker = view->m_pCropTracker;
        tracker->m_pImageData = &data;
        SetDescription(2, 4, 18, 12, 0, false);
    }
    void SetDescription(float l, float t, float r, float b, int rotation, bool mirror) {
        CImageDescription& d = data.m_descriptionRecord;
        d.m_cropLeft = l;
        d.m_cropTop = t;
        d.m_cropRight = r;
        d.m_cropBottom = b;
        d.m_rotation = static_cast<std::int16_t>(rotation);
        d.m_mirror = mirror;
        d.m_zoom = 100.0f;
    }
    void SetBounds(int w, int h) { view->m_rcImage = CRect(0, 0, w, h); }

    CExtentScanner scanner;
    CSourcedImageData data;
    CRecordingOutputWindow window;
    std::unique_ptr<CPreview> view;
    CCropTracker* tracker = nullptr;
};

TEST(CropFrameMappingTest, TheFrameRoundTripsThroughEveryRotationAndMirror) {
    CMappingFixture f;
    struct Case {
        int rotation;
        bool mirror;
        int w, h;
        CRect expected;
    };
    const Case cases[] = {
        {0, false, 600, 400, CRect(50, 100, 450, 300)},   {0, true, 600, 400, CRect(150, 100, 550, 300)},
        {90, false, 400, 600, CRect(100, 50, 300, 450)},  {90, true, 400, 600, CRect(100, 150, 300, 550)},
        {180, false, 600, 400, CRect(150, 100, 550, 300)}, {180, true, 600, 400, CRect(50, 100, 450, 300)},
        {270, false, 400, 600, CRect(100, 150, 300, 550)}, {270, true, 400, 600, CRect(100, 50, 300, 450)},
    };
    for (const Case& c : cases) {
        f.SetDescription(2, 4, 18, 12, c.rotation, c.mirror);
        f.SetBounds(c.w, c.h);
        f.tracker->m_rect = CRect(1, 1, 2, 2);
        f.tracker->UpdateTrackerRect();
        EXPECT_EQ(f.tracker->m_rect, c.expected) << c.rotation << " " << c.mirror;
        // And back: the committed rectangle gives the crop it came from.
        f.SetDescription(0, 0, 1, 1, c.rotation, c.mirror);
        f.tracker->CommitCropFrame(true);
        const CImageDescription& d = f.data.m_descriptionRecord;
        EXPECT_FLOAT_EQ(d.m_cropLeft, 2.0f) << c.rotation << " " << c.mirror;
        EXPECT_FLOAT_EQ(d.m_cropTop, 4.0f) << c.rotation << " " << c.mirror;
        EXPECT_FLOAT_EQ(d.m_cropRight, 18.0f) << c.rotation << " " << c.mirror;
        EXPECT_FLOAT_EQ(d.m_cropBottom, 12.0f) << c.rotation << " " << c.mirror;
    }
    EXPECT_EQ(f.window.m_outputUpdates, 8);
    f.tracker->CommitCropFrame(false);
    EXPECT_EQ(f.window.m_outputUpdates, 8);
}

TEST(CropFrameMappingTest, AWholeFrameShowsNoRectangleAndAnEmptyRectangleCropsNothing) {
    CMappingFixture f;
    f.SetBounds(600, 400);
    f.SetDescription(0.005f, 0, 24.004f, 16, 0, false);
    f.tracker->m_rect = CRect(5, 5, 50, 50);
    f.tracker->UpdateTrackerRect();
    EXPECT_TRUE(f.tracker->m_rect.IsRectEmpty());
    EXPECT_EQ(f.tracker->m_rect, CRect());

    f.SetDescription(2, 4, 18, 12, 0, false);
    f.tracker->m_rect = CRect();
    f.tracker->CommitCropFrame(false);
    const CImageDescription& d = f.data.m_descriptionRecord;
    EXPECT_EQ(d.m_cropLeft, 0.0f);
    EXPECT_EQ(d.m_cropTop, 0.0f);
    EXPECT_EQ(d.m_cropRight, 24.0f);
    EXPECT_EQ(d.m_cropBottom, 16.0f);

    // A source of no extent, and a frame equal to the whole camera image.
    f.SetDescription(2, 4, 18, 12, 0, false);
    f.scanner.m_length = 0.0f;
    f.tracker->m_rect = CRect(5, 5, 50, 50);
    f.tracker->UpdateTrackerRect();
    EXPECT_EQ(f.tracker->m_rect, CRect());
    f.scanner.m_length = 24.0f;
    CFixedCapture capture;
    CPreviewNeighbours neighbours;
    neighbours.cameraCapture = &capture;
    f.view->SetNeighbours(neighbours);
    f.data.m_descriptionRecord.m_resolution = 254;
    // 16 cm at 254 ppi are 1600 pixels, 8 cm 800.
    capture.m_width = 1600;
    capture.m_height = 800;
    f.tracker->UpdateTrackerRect();
    EXPECT_EQ(f.tracker->m_rect, CRect());
    capture.m_height = 801;
    f.tracker->UpdateTrackerRect();
    EXPECT_EQ(f.tracker->m_rect, CRect(50, 100, 450, 300));
}

TEST(CropFrameMappingTest, AnAxisWithoutACropSpansTheWholeImage) {
    // A width or a height typed into the output fields crops one axis; the other keeps equal
    // edges (no crop): the frame spans the image along it, and a move of it crops both.
    CMappingFixture f;
    f.SetBounds(600, 400);
    const struct {
        float l, t, r, b;
        CRect expected;
    } cases[] = {
        {6, 0, 18, 0, CRect(150, 0, 450, 400)},  // cropped across only
        {0, 4, 0, 12, CRect(0, 100, 600, 300)},  // cropped along only
        {5, 7, 5, 7, CRect()},                   // no crop at all: no frame
    };
    for (const auto& c : cases) {
        f.SetDescription(c.l, c.t, c.r, c.b, 0, false);
        f.tracker->m_rect = CRect(1, 1, 9, 9);
        f.tracker->UpdateTrackerRect();
        EXPECT_EQ(f.tracker->m_rect, c.expected) << c.l << " " << c.t << " " << c.r << " " << c.b;
    }
    f.SetDescription(6, 0, 18, 0, 0, false);
    f.tracker->UpdateTrackerRect();
    f.tracker->m_rect.OffsetRect(50, 0);
    f.tracker->CommitCropFrame(false);
    const CImageDescription& d = f.data.m_descriptionRecord;
    EXPECT_FLOAT_EQ(d.m_cropLeft, 8.0f);
    EXPECT_FLOAT_EQ(d.m_cropRight, 20.0f);
    EXPECT_FLOAT_EQ(d.m_cropTop, 0.0f);
    EXPECT_FLOAT_EQ(d.m_cropBottom, 16.0f);
}

TEST(CropFrameMappingTest, TakingANewImageMakesTheWindowsImageTheReferenceOfTheRectangle) {
    CMappingFixture f;
    f.SetBounds(600, 400);
    // The tracker still refers to an image the window no longer shows.
    CSourcedImageData stale;
    f.tracker->m_pImageData = &stale;
    f.tracker->m_rect = CRect(1, 1, 2, 2);
    f.tracker->TakeImage(false);
    EXPECT_EQ(f.tracker->m_pImageData, &f.data);
    EXPECT_EQ(f.tracker->m_rect, CRect(50, 100, 450, 300));
    // Without an image in the window the reference stays.
    f.window.m_data = nullptr;
    f.tracker->TakeImage(true);
    EXPECT_EQ(f.tracker->m_pImageData, &f.data);
    f.window.m_data = &f.data;
}

TEST(CropFrameMappingTest, FramesWiderThanSixteenBitsMapRight) {
    CMappingFixture f;
    f.SetBounds(40000, 30000);
    f.SetDescription(12, 4, 24, 16, 0, false);
    f.tracker->UpdateTrackerRect();
    EXPECT_EQ(f.tracker->m_rect, CRect(20000, 7500, 40000, 30000));
    f.SetDescription(0, 0, 1, 1, 0, false);
    f.tracker->CommitCropFrame(false);
    EXPECT_FLOAT_EQ(f.data.m_descriptionRecord.m_cropLeft, 12.0f);
    EXPECT_FLOAT_EQ(f.data.m_descriptionRecord.m_cropRight, 24.0f);
}

TEST(CropFrameMappingTest, AFixedOutputSizeMovesTheZoomWithinItsLimit) {
    CMappingFixture f;
    f.data.SetSourceObject(nullptr);
    f.SetBounds(600, 400);
    f.SetDescription(0, 0, 10, 5, 0, false);
    f.tracker->m_rect = CRect(0, 0, 200, 100);
    f.tracker->PrepareTrack(2, 0.5f, 100.0f);
    EXPECT_EQ(f.tracker->m_nTrackStartWidth, 200);
    EXPECT_EQ(f.tracker->m_fStartCropRight, 10.0f);

    // Wider: the zoom halves, the output's pixel size stays (the crop width doubles).
    f.tracker->m_rect = CRect(0, 0, 400, 200);
    int width = -1;
    EXPECT_TRUE(f.tracker->CheckZoomLimit(width));
    EXPECT_EQ(width, 400);
    f.tracker->CommitCropFrame(false);
    const CImageDescription& d = f.data.m_descriptionRecord;
    EXPECT_EQ(d.m_zoom, 50.0f);
    EXPECT_FLOAT_EQ(d.m_cropRight - d.m_cropLeft, 20.0f);
    EXPECT_FLOAT_EQ(d.m_cropBottom - d.m_cropTop, 10.0f);

    // Narrower than the zoom limit of 200 % allows: refused, the narrowest width is 100.
    f.tracker->m_rect = CRect(0, 0, 80, 40);
    EXPECT_FALSE(f.tracker->CheckZoomLimit(width));
    EXPECT_EQ(width, 100);
    // AdjustRect puts the right edge of handle 2 at left + 100.
    f.tracker->m_rect = CRect(0, 0, 80, 40);
    CRect moved = f.tracker->m_rect;
    EXPECT_FALSE(f.tracker->AdjustRect(2, moved, CRect(0, 0, 200, 100)));
    EXPECT_EQ(f.tracker->m_rect.right, 100);
    // A frame without width fails instead of dividing by zero.
    f.tracker->m_rect = CRect(10, 0, 10, 40);
    EXPECT_FALSE(f.tracker->CheckZoomLimit(width));
    EXPECT_EQ(width, 100);
    // A free drag has no limit.
    f.tracker->m_fAspect = 0.0f;
    EXPECT_TRUE(f.tracker->CheckZoomLimit(width));
    EXPECT_EQ(width, 0);
    // Without an image data a fixed-size drag is held.
    f.tracker->m_fAspect = 0.5f;
    f.tracker->m_pImageData = nullptr;
    f.tracker->m_rect = CRect(0, 0, 200, 100);
    EXPECT_FALSE(f.tracker->CheckZoomLimit(width));
}

TEST(CropFrameMappingTest, TheAspectRatioGrowsTheShortSideAndItsBoundsKeepTheCornerInside) {
    CMappingFixture f;
    f.SetBounds(400, 300);
    struct Case {
        int handle;
        CRect before, after;
    };
    const Case aspect[] = {
        {2, CRect(0, 0, 100, 80), CRect(0, 0, 160, 80)},     {2, CRect(0, 0, 100, 40), CRect(0, 0, 100, 50)},
        {0, CRect(100, 100, 200, 150), CRect(100, 100, 200, 150)}, {0, CRect(100, 100, 200, 140), CRect(100, 90, 200, 140)},
        {4, CRect(0, 0, 100, 80), CRect(0, 0, 160, 80)},     {5, CRect(0, 0, 100, 80), CRect(0, 0, 100, 50)},
        {8, CRect(0, 0, 100, 80), CRect(0, 0, 100, 80)},
    };
    for (const Case& c : aspect) {
        f.tracker->m_fAspect = 0.5f;
        f.tracker->m_rect = c.before;
        f.tracker->ApplyAspectRatio(c.handle);
        EXPECT_EQ(f.tracker->m_rect, c.after) << c.handle;
    }
    const Case bounds[] = {
        {2, CRect(100, 100, 200, 150), CRect(0, 0, 400, 250)}, {0, CRect(100, 100, 200, 150), CRect(0, 50, 400, 300)},
        {5, CRect(100, 100, 200, 150), CRect(0, 0, 400, 300)}, {6, CRect(100, 100, 200, 150), CRect(0, 0, 400, 250)},
        {8, CRect(100, 100, 200, 150), CRect(0, 0, 400, 300)},
    };
    for (const Case& c : bounds) {
        f.tracker->m_rect = c.before;
        f.tracker->PrepareTrack(c.handle, 0.5f, 100.0f);
        EXPECT_EQ(f.tracker->m_rectAspectBounds, c.after) << c.handle;
    }
}

// A new layout brings the tracker to the crop frame; a frame from a larger source that no
// longer lies within the image is reset (with the output size), unless the preview window
// holds the crop.
TEST(CropFrameMappingTest, ALayoutResetsACropFrameLyingOutsideTheNewImage) {
    struct Case {
        float length, across;
        bool held;
        bool reset;
    };
    const Case cases[] = {{24, 16, false, false}, {10, 8, false, true}, {10, 8, true, false}};
    for (const Case& c : cases) {
        CMappingFixture f;
        f.scanner.m_length = c.length;
        f.scanner.m_across = c.across;
        f.window.m_state = c.held ? kStateHoldsCrop : 0;
        f.tracker->m_rect = CRect();
        f.view->RecalcLayout(false);
        const CImageDescription& d = f.data.m_descriptionRecord;
        if (c.reset) {
            EXPECT_EQ(d.m_cropLeft + d.m_cropTop + d.m_cropRight + d.m_cropBottom, 0.0f);
            EXPECT_EQ(f.window.m_outputUpdates, 1);
            EXPECT_TRUE(f.tracker->m_rect.IsRectEmpty());
        } else {
            EXPECT_EQ(d.m_cropRight, 18.0f) << c.length;
            EXPECT_EQ(f.window.m_outputUpdates, 0) << c.length;
            // The tracker follows the frame: 2..18 of the source's length across the image.
            const CRect image = f.view->m_rcImage;
            EXPECT_EQ(f.tracker->m_rect.left, static_cast<int>(2.0 * image.right / c.length)) << c.length;
            EXPECT_EQ(f.tracker->m_rect.right, static_cast<int>(18.0 * image.right / c.length)) << c.length;
        }
    }
}

} // namespace
