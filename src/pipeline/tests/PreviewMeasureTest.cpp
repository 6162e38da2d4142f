// Preview rendering and the image measurements of the image data: clip marks, display
// curves of the histograms, automatic levels and the colour picker.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/StreamPC.h"
#include "kernels/Histogram.h"
#include "pipeline/ImageBuffer.h"
#include "pipeline/tests/ScanFakes.h"
#include "settings/Curve.h"

namespace {

// Image data over a preview of w x n pixels held by the test, with the curve switches off
// so that the input chains map every value to itself.
struct PreviewRig {
    PreviewRig(std::uint32_t w, std::uint32_t n)
        : scanner(new CTestScanner(w, n)), data(scanner), pixels(static_cast<std::size_t>(w) * n * 3) {
        data.SetPreviewPixels(pixels.data());
        data.SetPreviewPixelCount(w * n);
        data.m_record.m_applyHistogram = 0;
        data.m_record.m_applyCurves = 0;
        data.m_record.m_applySliders = 0;
    }
    void Set(std::uint32_t i, std::uint16_t r, std::uint16_t g, std::uint16_t b) {
        pixels[3 * i] = r;
        pixels[3 * i + 1] = g;
        pixels[3 * i + 2] = b;
    }
    CTestScanner* scanner;
    CScanImageData data;
    std::vector<std::uint16_t> pixels;
};

} // namespace

TEST(PreviewMeasureTest, ClippedSamplesAbove16300AreDrawnMagenta) {
    PreviewRig rig(3, 1);
    rig.Set(0, 1000, 16301, 1000);
    rig.Set(1, 16300, 16300, 16300);
    rig.Set(2, 16383, 2000, 3000);
    std::vector<std::uint8_t> bitmap(3 * 4, 0x11);
    ASSERT_TRUE(rig.data.RenderPreview(bitmap.data(), 12, true, rig.data.GetPreviewRenderSource()));
    auto magenta = [&](int k) {
        return bitmap[4 * k] == 255 && bitmap[4 * k + 1] == 0 && bitmap[4 * k + 2] == 255 && bitmap[4 * k + 3] == 0;
    };
    EXPECT_TRUE(magenta(0));
    EXPECT_FALSE(magenta(1));
    EXPECT_TRUE(magenta(2));
    // Without the marks the same pixel shows its corrected colour.
    ASSERT_TRUE(rig.data.RenderPreview(bitmap.data(), 12, false, rig.data.GetPreviewRenderSource()));
    EXPECT_FALSE(magenta(0));
    EXPECT_EQ(bitmap[3], 0);
}

TEST(PreviewMeasureTest, DisplayCurvesAreScaledByTheInnerBinsAndCut) {
    PreviewRig rig(30, 30);
    for (std::uint32_t i = 0; i < 900; ++i) {
        // Red: 897 in bin 0, two in bin 50, one in bin 60. Green: all in bin 255.
        // Blue: 600 in bin 200, 300 in bin 0.
        const std::uint16_t red = i < 2 ? 50 * 64 : (i == 2 ? 60 * 64 : 0);
        rig.Set(i, red, 16383, i < 600 ? 200 * 64 : 0);
    }
    rig.data.m_record.CreateRenderCurves();
    rig.data.m_record.BuildTables();
    for (const std::uint16_t v : {0, 3200, 12800, 16383})
        ASSERT_EQ(rig.data.m_record.GetChannelChain(0)->Map14(v), v) << "the input chains are not the identity";

    std::uint8_t all[256], red[256], green[256], blue[256];
    rig.data.ComputeHistograms(false, all, red, green, blue);
    EXPECT_EQ(rig.data.GetHistogram(0)->m_bins[0], 897u);
    EXPECT_EQ(rig.data.GetHistogram(2)->m_bins[200], 600u);
    EXPECT_FLOAT_EQ(rig.data.GetTopBinShare(), 1.0f / 3.0f);
    EXPECT_EQ(rig.data.GetPeakLevel(), 255);
    // The channel scale is 600 (blue, bin 200): bins 0 and 255 would pass 255 and are cut.
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(green[255], 255);
    EXPECT_EQ(blue[200], 255);
    EXPECT_EQ(red[50], 1) << "a count of 2 never shows 0";
    EXPECT_EQ(red[60], 0) << "a count of 1 may";
    EXPECT_EQ(all[0], 255);
    EXPECT_EQ(all[50], 1);
    EXPECT_EQ(all[200], 255);

    // An area of two pixels or less counts nothing.
    PreviewRig tiny(2, 30);
    tiny.data.ComputeHistograms(false, all, red, green, blue);
    EXPECT_EQ(tiny.data.GetHistogram(0)->m_bins[0], 0u);
    EXPECT_EQ(all[0], 0);
    EXPECT_EQ(tiny.data.GetInputHighlightLevel(), 0);
}

TEST(PreviewMeasureTest, AutoLevelsFromHistograms) {
    struct Case {
        std::int8_t autoShadow;
        std::uint16_t shadow;
    };
    // Levels 2560 to 14080 (range 11520); -5 starts at the first non-empty bin and goes
    // down by 5 % of the range, 2 clips 2 % and stays there.
    for (const Case c : {Case{-5, 2560 - 576}, Case{2, 2560}}) {
        SCOPED_TRACE(static_cast<int>(c.autoShadow));
        PreviewRig rig(10, 10);
        const int low[3] = {40, 60, 80};
        const int high[3] = {200, 220, 180};
        for (int ch = 0; ch < 3; ++ch) {
            rig.data.GetHistogram(ch)->m_bins[low[ch]] = 100;
            rig.data.GetHistogram(ch)->m_bins[high[ch]] = 100;
        }
        rig.data.m_record.m_autoShadow = c.autoShadow;
        rig.data.m_record.m_autoHighlight = 0;
        rig.data.m_record.m_removeCastShadow = 0;
        rig.data.m_record.m_removeCastHighlight = 0;
        rig.data.m_record.m_shadow[0] = 77;
        rig.data.AutoLevels(true);
        for (int ch = 1; ch <= 3; ++ch) {
            EXPECT_EQ(rig.data.m_record.m_shadow[ch], c.shadow);
            EXPECT_EQ(rig.data.m_record.m_highlight[ch], 220 * 64);
        }
        EXPECT_EQ(rig.data.m_record.m_shadow[0], 77) << "the master point stays";
    }
}

TEST(PreviewMeasureTest, AutoLevelsFromPixelsTakesBoxMeanExtremes) {
    PreviewRig rig(6, 6);
    for (std::uint32_t i = 0; i < 36; ++i)
        rig.Set(i, 8000, 8000, 8000);
    rig.Set(0, 100, 8000, 8000);       // a lone dark corner pixel is averaged away
    rig.data.m_record.m_autoShadow = 0; // no margins: the extremes themselves
    rig.data.m_record.m_autoHighlight = 0;
    rig.data.AutoLevels(false);
    // The darkest box mean holds the corner: (100 + 8 x 8000) / 9, taken in two steps.
    const int row = (100 + 8000 + 8000) / 3;
    EXPECT_EQ(rig.data.m_record.m_shadow[1], (row + 8000 + 8000) / 3);
    EXPECT_EQ(rig.data.m_record.m_highlight[1], 8000);
}

TEST(PreviewMeasureTest, SamplePixelAveragesAWindowInsideTheImage) {
    PreviewRig rig(10, 10);
    for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 0; x < 10; ++x)
            rig.Set(y * 10 + x, static_cast<std::uint16_t>(10 * x + 100 * y), 5, 9);
    struct Case {
        int rotation;
        std::uint16_t red;
    };
    // At (0, 0) a radius-2 window is centred on column 2, line 2; turned by 180 the view's
    // corner is the image's far corner, whose window is centred on (7, 7).
    for (const Case c : {Case{0, 220}, Case{180, 770}}) {
        rig.data.m_imageDescription.m_rotation = static_cast<std::int16_t>(c.rotation);
        std::uint16_t red = 0, green = 0, blue = 0;
        rig.data.SamplePixel(green, blue, false, 2, 0, 0, 1, 1, red, nullptr, 1, 0);
        EXPECT_EQ(red, c.red) << c.rotation;
        EXPECT_EQ(green, 5);
        EXPECT_EQ(blue, 9);
    }
}

TEST(PreviewMeasureTest, ScanAndRenderPreviewKeepsTheSourceLinesAndRepaints) {
    auto* scanner = new CTestScanner(7, 45);
    CScanImageData data(scanner);
    std::vector<std::uint16_t> store(7 * 45 * 3, 0xABCD);
    data.SetPreviewPixels(store.data());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bands;
    data.SetPreviewDrawCallback([&](std::uint32_t first, std::uint32_t last) { bands.emplace_back(first, last); });
    std::vector<std::uint8_t> bitmap(7 * 45 * 4, 0xEE);
    EXPECT_EQ(data.ScanAndRenderPreview(bitmap.data(), 7 * 4, 0, 0), CImageData::kStatusEndOfData);
    EXPECT_TRUE(scanner->m_preview);
    EXPECT_EQ(data.GetPreviewPixelCount(), 7u * 45);
    EXPECT_EQ(store[(44 * 7 + 6) * 3 + 2], TestSample(6, 44, 2)) << "the store keeps the uncorrected lines";
    EXPECT_EQ(bitmap[(44 * 7 + 6) * 4 + 3], 0) << "the last pixel is drawn";
    // Every 20 lines, overlapping by one, and the rest at the end.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{0, 19}, {19, 39}, {39, 44}};
    EXPECT_EQ(bands, expected);
}

// A scanner as the device and file scanners are: no line geometry of its own; a preview
// started without a request delivers the lines of its last preview request.
class CRequestOnlyScanner : public CTestScanner {
public:
    using CTestScanner::CTestScanner;
    std::uint32_t GetLineWidth() override { return 0; }
    std::uint32_t GetLineCount() override { return 0; }
    CScanSpec MakePreviewSpec(std::uint32_t maxPixels) override {
        m_asked = maxPixels;
        return m_request;
    }
    std::uint16_t GetPreviewWidth() override { return static_cast<std::uint16_t>(m_request.GetWidth()); }
    std::uint16_t GetPreviewHeight() override { return static_cast<std::uint16_t>(m_request.GetHeight()); }
    std::uint32_t m_asked = 0;
};

TEST(PreviewMeasureTest, ScanAndRenderPreviewOfAScannerTakesTheSizeOfItsPreviewRequest) {
    auto* scanner = new CRequestOnlyScanner(7, 45);
    scanner->m_request = CScanSpec(100, 7, 45);
    CScanImageData data(scanner);
    std::vector<std::uint8_t> bitmap(7 * 45 * 4, 0xEE);
    // Without a preview store there is nothing to size the request for: nothing is scanned.
    EXPECT_EQ(data.ScanAndRenderPreview(bitmap.data(), 7 * 4, 0, 0), CImageData::kStatusCancelled);
    EXPECT_EQ(scanner->m_starts, 0);

    data.AllocatePreviewBuffer();
    CImageBuffer* store = data.GetPreviewBuffer();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(data.ScanAndRenderPreview(bitmap.data(), 7 * 4, 0, 0), CImageData::kStatusEndOfData);
    EXPECT_EQ(scanner->m_asked, store->GetCapacity()) << "the request is made for the store";
    EXPECT_EQ(store->GetWidth(), 7);
    EXPECT_EQ(store->GetHeight(), 45);
    EXPECT_EQ(data.GetPreviewPixelCount(), 7u * 45);
    EXPECT_EQ(store->GetPixels()[(44 * 7 + 6) * 3 + 2], TestSample(6, 44, 2));
    EXPECT_EQ(bitmap[(44 * 7 + 6) * 4 + 3], 0) << "the last pixel is drawn";

    // A request the store cannot hold is refused before the scanner starts.
    scanner->m_request = CScanSpec(100, 0xFFFF, 0xFFFF);
    const int starts = scanner->m_starts;
    EXPECT_EQ(data.ScanAndRenderPreview(bitmap.data(), 7 * 4, 0, 0), CImageData::kStatusCancelled);
    EXPECT_EQ(scanner->m_starts, starts);
}

TEST(PreviewMeasureTest, ResizeStreamNeverUsesALineThatWasNotRead) {
    auto* scanner = new CTestScanner(4, 4);
    CScanImageData data(scanner);
    std::unique_ptr<CStreamPC> source(CStreamPC::CreateMemoryStream(0));
    source->SetBigEndian(false);
    std::vector<std::uint16_t> lines(4 * 3 * 3);
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i] = static_cast<std::uint16_t>(100 + i);
    WriteShortArray(source.get(), reinterpret_cast<const std::int16_t*>(lines.data()), 36);
    struct Case {
        std::uint32_t skip;
        int written;
    };
    // Three source lines, one skipped: the two read are copied and the last repeated;
    // with all three skipped there is nothing to write.
    for (const Case c : {Case{1, 4}, Case{3, 0}}) {
        SCOPED_TRACE(c.skip);
        source->Seek(0);
        std::unique_ptr<CStreamPC> target(CStreamPC::CreateMemoryStream(0));
        target->SetBigEndian(false);
        data.ResizeStream(source.get(), target.get(), 4, 3, 1, c.skip, 2, 3, 2, 4, 300.0);
        ASSERT_EQ(target->GetLength(), c.written * 2 * 6);
        if (c.written == 0)
            continue;
        std::vector<std::uint16_t> out(static_cast<std::size_t>(c.written) * 6);
        target->Seek(0);
        target->Read(out.data(), target->GetLength());
        EXPECT_EQ(out[0], 100 + 12 + 3) << "line 1 from pixel 1";
        EXPECT_EQ(out[18], 100 + 24 + 3) << "the last line again";
    }
}

TEST(PreviewMeasureTest, ResizeStreamPassesTheLinesThroughTheFilmRepairWhenDustRemovalIsOn) {
    // A flat 64 x 64 picture with one dark pixel, given whole; the skipped lines and the
    // offset are the repair margin the caller added around the area.
    constexpr std::uint32_t kSide = 64, kSkip = 2, kOffset = 3, kOut = kSide - 8;
    std::vector<std::uint16_t> pixels(kSide * kSide * 3, 8000);
    for (int c = 0; c < 3; ++c)
        pixels[(32 * kSide + 32) * 3 + c] = 2000;
    // The repair works at the source's own resolution when the source has one: the detail
    // view passes its scale as the last argument.
    struct Case {
        bool dust;
        bool allowed;
        double sourceResolution;
        double argument;
        bool repaired;
    };
    for (const Case c : {Case{true, true, 0.0, 300.0, true}, Case{true, true, 300.0, 0.375, true},
                         Case{true, true, 0.0, 0.375, false}, Case{false, true, 300.0, 300.0, false},
                         Case{true, false, 300.0, 300.0, false}}) {
        SCOPED_TRACE(testing::Message() << c.dust << c.allowed << " " << c.sourceResolution << " " << c.argument);
        auto* scanner = new CTestScanner(kSide, kSide);
        scanner->m_resolution = c.sourceResolution;
        CScanImageData data(scanner);
        data.SetFilmRepairAllowed(c.allowed);
        data.m_record.m_applyDust = c.dust ? 1 : 0;
        data.m_record.m_dustLevel = 50;
        data.m_record.m_secondDustLevel = 50;
        std::unique_ptr<CStreamPC> source(CStreamPC::CreateMemoryStream(0));
        std::unique_ptr<CStreamPC> target(CStreamPC::CreateMemoryStream(0));
        source->SetBigEndian(false);
        target->SetBigEndian(false);
        WriteShortArray(source.get(), reinterpret_cast<const std::int16_t*>(pixels.data()),
                        static_cast<std::uint32_t>(pixels.size()));
        source->Seek(0);
        data.ResizeStream(source.get(), target.get(), kSide, kSide, kOffset, kSkip, kOut, kOut, kOut, kOut, c.argument);
        ASSERT_EQ(target->GetLength(), static_cast<int>(kOut * kOut * 6));
        std::vector<std::uint16_t> out(kOut * kOut * 3);
        target->Seek(0);
        target->Read(out.data(), target->GetLength());
        // The dark pixel lands at (32 - offset, 32 - skip) of the area.
        const std::size_t spot = ((32 - kSkip) * kOut + (32 - kOffset)) * 3;
        EXPECT_EQ(out[spot], c.repaired ? 8000 : 2000);
        EXPECT_EQ(std::count(out.begin(), out.end(), std::uint16_t{8000}),
                  static_cast<std::ptrdiff_t>(out.size() - (c.repaired ? 0 : 3)));
    }
}

TEST(PreviewMeasureTest, RenderedLinesLandWhereTheTurnAndMirrorPutThem) {
    // A 4 x 3 preview whose pixel (c, line) shows red 10 x (4 x line + c + 1) in the bitmap.
    constexpr int W = 4;
    constexpr int H = 3;
    struct Case {
        int rotation;
        bool mirror;
        int bitmapWidth;
        // Bitmap positions of image pixels (0, 0) and (3, 0) and (0, 2).
        int x00, y00, x30, y30, x02, y02;
    };
    const Case cases[] = {
        {0, false, W, 0, 0, 3, 0, 0, 2},
        {90, false, H, 2, 0, 2, 3, 0, 0},
        {90, true, H, 2, 3, 2, 0, 0, 3},
        {180, false, W, 3, 2, 0, 2, 3, 0},
        {270, false, H, 0, 3, 0, 0, 2, 3},
        {0, true, W, 3, 0, 0, 0, 3, 2},
        // An unknown turn places the line as it comes, unmirrored.
        {45, true, W, 0, 0, 3, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotation << (c.mirror ? " mirrored" : ""));
        PreviewRig rig(W, H);
        for (int line = 0; line < H; ++line)
            for (int col = 0; col < W; ++col) {
                const auto v = static_cast<std::uint16_t>(640 * (4 * line + col + 1));
                rig.Set(static_cast<std::uint32_t>(line * W + col), v, 64, 128);
            }
        rig.data.m_imageDescription.m_rotation = static_cast<std::int16_t>(c.rotation);
        rig.data.m_imageDescription.m_mirror = c.mirror;
        const int rowBytes = c.bitmapWidth * 4;
        std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(rowBytes) * (W * H / c.bitmapWidth), 0xEE);
        ASSERT_TRUE(rig.data.RenderPreview(bitmap.data(), static_cast<std::uint32_t>(rowBytes), false,
                                           rig.data.GetPreviewRenderSource()));
        auto red = [&](int x, int y) { return bitmap[static_cast<std::size_t>(y) * rowBytes + x * 4 + 2]; };
        EXPECT_EQ(red(c.x00, c.y00), 10);
        EXPECT_EQ(red(c.x30, c.y30), 40);
        EXPECT_EQ(red(c.x02, c.y02), 90);
        // Every byte was written once as blue, green, red, 0: no pixel left out.
        for (std::size_t k = 0; k < bitmap.size(); k += 4) {
            EXPECT_EQ(bitmap[k], 2);
            EXPECT_EQ(bitmap[k + 1], 1);
            EXPECT_EQ(bitmap[k + 3], 0);
        }
    }
}

TEST(PreviewMeasureTest, LineArtShowsWhiteOnlyAboveTheThreshold) {
    PreviewRig rig(3, 1);
    rig.Set(0, 8200, 8200, 8200); // grey level 128: the threshold itself stays black
    rig.Set(1, 8300, 8300, 8300); // 129
    rig.Set(2, 0, 16383, 0);      // green alone: 0.7154 of full scale, level 183
    rig.data.m_record.m_mode = eColorModeLineArt;
    rig.data.m_record.m_threshold = 128;
    std::vector<std::uint8_t> bitmap(3 * 4, 0xEE);
    ASSERT_TRUE(rig.data.RenderPreview(bitmap.data(), 12, false, rig.data.GetPreviewRenderSource()));
    const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 255, 255, 255, 0, 255, 255, 255, 0};
    EXPECT_EQ(bitmap, expected);
    rig.data.m_record.m_threshold = 183;
    ASSERT_TRUE(rig.data.RenderPreview(bitmap.data(), 12, false, rig.data.GetPreviewRenderSource()));
    EXPECT_EQ(bitmap[8], 0);
}
