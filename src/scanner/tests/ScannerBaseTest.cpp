#include <gtest/gtest.h>

#include <string>

#include "scanner/CatalogueFormat.h"
#include "scanner/ScanSpec.h"
#include "scanner/Scanner.h"
#include "settings/FrameTableLink.h"
#include "settings/ImageDescription.h"

namespace {

// A scanner with a 2.4 x 3.6 cm frame and fixed optical steps.
class CFixedScanner : public CScanner {
public:
    CFixedScanner() {
        fMinPixels = 900;
        fStepCount = 2;
    }
    float GetFrameHeight() override { return height; }
    float GetFrameWidth(bool, CImageDescription*) override { return width; }
    bool IsLineReversed() override { return reversed; }
    float GetStepResolution(int step, CImageDescription*) override { return step == 0 ? 4000.0f : 1000.0f; }
    void SetPreview(bool preview) { fPreview = preview; }
    void SetMinPixels(std::uint16_t pixels) { fMinPixels = pixels; }

    float width = 2.4f;
    float height = 3.6f;
    bool reversed = false;
};

TEST(ScanSpec, ScalesAndLimits) {
    CScanSpec spec(900, 900, 1350);
    spec.SetLeft(90);
    spec.SetTop(30);
    spec.Scale(450);
    EXPECT_EQ(spec.GetReference(), 450u);
    EXPECT_EQ(spec.GetWidth(), 450u);
    EXPECT_EQ(spec.GetHeight(), 675u);
    EXPECT_EQ(spec.GetLeft(), 45u);
    EXPECT_EQ(spec.GetTop(), 15u);

    CScanSpec limited(900, 900, 1350);
    limited.LimitSize(600);
    EXPECT_EQ(limited.GetWidth(), 400u);
    EXPECT_EQ(limited.GetHeight(), 600u);
    limited.LimitSize(2000); // already smaller
    EXPECT_EQ(limited.GetHeight(), 600u);

    CScanSpec area(900, 900, 1350);
    area.LimitArea(1215000 / 4); // a quarter of the pixels: half the reference
    EXPECT_EQ(area.GetReference(), 225u);
    EXPECT_EQ(area.GetPixelCount(), 225u * 337u);

    CScanSpec empty;
    empty.Scale(100); // no reference: nothing to scale against
    empty.LimitArea(100);
    EXPECT_EQ(empty.GetReference(), 0u);
}

TEST(ScannerBase, PreviewRequest) {
    CFixedScanner scanner;
    CScanSpec spec = scanner.MakePreviewSpec(10000000);
    EXPECT_EQ(spec.GetWidth(), 900u);
    EXPECT_EQ(spec.GetHeight(), 1350u);
    EXPECT_EQ(scanner.GetPreviewHeight(), 1350);
    EXPECT_EQ(scanner.GetPreviewWidth(), 900);

    // The preview spans the frame's width: 900 pixels over 2.4 cm.
    EXPECT_NEAR(scanner.GetPreviewResolution(), 900 * 2.54 / 2.4, 1e-4);

    spec = scanner.MakePreviewSpec(900 * 1350 / 4);
    EXPECT_EQ(spec.GetWidth(), 225u);
    EXPECT_EQ(spec.GetHeight(), 337u);
    EXPECT_NEAR(scanner.GetPreviewResolution(), 225 * 2.54 / 2.4, 1e-4);

    // Without an image description no side exceeds 3900.
    scanner.SetMinPixels(3000);
    scanner.width = 1.0f;
    scanner.height = 2.0f;
    spec = scanner.MakePreviewSpec(100000000);
    EXPECT_EQ(spec.GetHeight(), 3900u);
    EXPECT_EQ(spec.GetWidth(), 1950u);
}

// Frame tables with a given largest aspect ratio of their standard frames.
class CRatioFrames : public IFrameTableLink {
public:
    explicit CRatioFrames(float ratio) : m_ratio(ratio) {}
    bool IsFrameAvailable(std::int32_t) const override { return true; }
    std::int32_t GetDefaultFrameID() const override { return 1; }
    float GetLargestAspectRatio() override { return m_ratio; }
    void WriteToStream(CStream*) override {}
    float m_ratio;
};

TEST(ScannerBase, WithADescriptionThePreviewsLongerSideFollowsTheStandardFrames) {
    CImageDescription description;
    CFixedScanner scanner;
    scanner.SetImageDescription(&description);
    scanner.SetMinPixels(3000);
    scanner.width = 1.0f;
    scanner.height = 2.0f;
    IFrameTableLink* saved = GetFrameTableLink();
    struct Case {
        float ratio;
        std::uint32_t height;
    } cases[] = {
        {1.5f, 1122},   // 748 x 1.5
        {10.0f, 4000},  // capped
        {0.0f, 748},    // no standard frames: as long as wide, never 0
    };
    for (const Case& c : cases) {
        CRatioFrames frames(c.ratio);
        SetFrameTableLink(&frames);
        const CScanSpec spec = scanner.MakePreviewSpec(100000000);
        EXPECT_EQ(spec.GetHeight(), c.height) << c.ratio;
        EXPECT_EQ(spec.GetWidth(), c.height / 2) << c.ratio;
    }
    SetFrameTableLink(saved);
}

TEST(ScannerBase, CropOffsetsAndNativeResolution) {
    CImageDescription description;
    description.m_resolution = 1000;
    description.m_zoom = 100.0f;
    description.m_cropLeft = 2.54f;
    description.m_cropRight = 2.54f;
    description.m_cropTop = 1.27f;
    CFixedScanner scanner;
    scanner.SetImageDescription(&description);
    EXPECT_EQ(scanner.GetLeftOffset(), 1000);
    EXPECT_EQ(scanner.GetTopOffset(), 500);
    // A reversed line counts from the right edge of the frame.
    scanner.reversed = true;
    scanner.width = 3.6f;
    EXPECT_EQ(scanner.GetLeftOffset(), 417);
    // A crop edge beyond the frame gives 0, not a wrapped offset.
    scanner.width = 2.4f;
    EXPECT_EQ(scanner.GetLeftOffset(), 0);
    scanner.SetPreview(true);
    EXPECT_EQ(scanner.GetLeftOffset(), 0);
    EXPECT_EQ(scanner.GetTopOffset(), 0);

    struct Case {
        std::uint16_t dpi;
        bool native;
    } cases[] = {{1000, true}, {995, true}, {990, false}, {1010, false}, {4000, true}, {2000, false}};
    for (const Case& c : cases)
        EXPECT_EQ(scanner.IsNativeResolution(c.dpi), c.native) << c.dpi;
}

TEST(ScannerBase, ResolutionAndZoomLimits) {
    CImageDescription description;
    description.m_resolution = 2000;
    description.m_zoom = 100.0f;
    description.m_resizeLevel = 1;
    CFixedScanner scanner;
    EXPECT_EQ(scanner.GetResolutionLimit(nullptr), 20000);
    EXPECT_EQ(scanner.GetResolutionLimit(&description), 8000);
    EXPECT_EQ(scanner.GetZoomLimit(&description), 400);
    description.m_zoom = 50.0f;
    EXPECT_EQ(scanner.GetResolutionLimit(&description), 16000);
    // Resize level 3 on a width-variant-1 model without a known fixed-type frame halves it.
    description.m_zoom = 100.0f;
    description.m_resizeLevel = 3;
    scanner.SetModel(12);
    EXPECT_EQ(scanner.GetResolutionLimit(&description), 4000);
    EXPECT_EQ(description.m_resizeLevel, 3);
    scanner.SetModel(6); // width variant 0
    EXPECT_EQ(scanner.GetResolutionLimit(&description), 8000);
    EXPECT_EQ(scanner.GetMinimumResolution(1), 3200.0f);
    EXPECT_EQ(scanner.GetMinimumResolution(8), 0.0f);
    EXPECT_EQ(scanner.GetLowestResolution(), 1000.0f);
}

TEST(CatalogueFormat, OnlyIntegerConversionsTakeValues) {
    struct Case {
        const char* format;
        std::initializer_list<long long> values;
        const char* result;
    } cases[] = {
        {"Sense %i/%#x", {1, 0x23}, "Sense 1/0x23"},
        {"%s %n %d", {5}, "%s %n 5"},
        {"%i%%", {7}, "7%"},
        {"%05x|%-3d|%ld", {255, 4, -9}, "000ff|4  |-9"},
        {"%d %d", {1}, "1 %d"},
        {"100%", {}, "100%"},
        {"%999999999999d", {3}, "%999999999999d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatCatalogueText(c.format, c.values), c.result) << c.format;
}

} // namespace

#include "color/ColorManager.h"

namespace {

TEST(ScannerBase, ColourDeviceReachesTheColourManager) {
    CColorManager colours;
    CScanner scanner;
    scanner.SetModel(12);
    scanner.SetColorDevice("ScSindral 540 SN1", true); // no manager yet: nothing happens
    scanner.SetColorManager(&colours);
    scanner.SetColorDevice("ScSindral 540 SN1", true);
    EXPECT_EQ(colours.GetDeviceId(), "ScSindral 540 SN1");
    std::string model;
    EXPECT_EQ(colours.GetDeviceModelName(model), 0);
    EXPECT_EQ(model, "Sindral 540 SN1");
}

} // namespace
