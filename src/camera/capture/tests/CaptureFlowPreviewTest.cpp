#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "camera/capture/CaptureFlow.h"

namespace capture_flow_preview_test {

// A flow with an RGB16 preview buffer of a given capacity.
class CBufferedFlow : public CCaptureFlow {
public:
    explicit CBufferedFlow(std::int64_t capacity) : m_capacity(capacity) {}
    std::int64_t GetRGB16BufferCapacity() override { return m_capacity; }
    std::int64_t m_capacity;
};

TEST(CaptureFlowPreview, FactorIsEvenAndGrowsWithTheLargerSide) {
    struct Case {
        int width, height, factor;
    };
    for (const Case c : {Case{6000, 4000, 8}, Case{799, 600, 2}, Case{1600, 1200, 4}, Case{700, 700, 2},
                         Case{2400, 10, 4}, Case{4000, 10, 6}, Case{0, 0, 2}}) {
        CCaptureFlow flow;
        flow.SetPreviewSize(c.width, c.height);
        flow.UpdatePreviewFactor();
        EXPECT_EQ(flow.GetPreviewFactor(), c.factor) << c.width << " x " << c.height;
    }
}

TEST(CaptureFlowPreview, PreviewSizeFromFixedPreviewOrFullSize) {
    CCaptureFlow flow;
    flow.SetFixedPreviewSize(0, 0);
    flow.SetPreviewSize(0, 0);
    flow.SetFullSize(5000, 3000);
    EXPECT_EQ(flow.GetPreviewWidth(), 714);
    EXPECT_EQ(flow.GetPreviewHeight(), 428);
    flow.SetPreviewSize(6000, 4000);
    flow.UpdatePreviewFactor();
    EXPECT_EQ(flow.GetPreviewWidth(), 750);
    EXPECT_EQ(flow.GetPreviewHeight(), 500);
    flow.SetFixedPreviewSize(640, 480);
    EXPECT_EQ(flow.GetPreviewWidth(), 640);
    EXPECT_EQ(flow.GetPreviewHeight(), 480);
}

TEST(CaptureFlowPreview, SourceSizeFitsTheBufferForScansOnly) {
    CBufferedFlow scan(1000 * 1000);
    scan.SetSourceKind(CCaptureFlow::kSourceScan);
    scan.SetPreviewSourceSize(3000, 4000);
    // 4000 x 3000 halves twice to 1000 x 750.
    EXPECT_EQ(scan.GetPreviewFactor(), 2);
    EXPECT_EQ(scan.GetPreviewWidth(), 500);
    EXPECT_EQ(scan.GetPreviewHeight(), 375);

    CBufferedFlow camera(1000 * 1000);
    camera.SetSourceKind(CCaptureFlow::kSourceCamera);
    camera.SetPreviewSourceSize(3000, 4000);
    EXPECT_EQ(camera.GetPreviewFactor(), 6);

    CCaptureFlow none;
    none.SetSourceKind(CCaptureFlow::kSourceScan);
    none.SetPreviewSourceSize(3000, 4000);
    EXPECT_EQ(none.GetPreviewFactor(), 2);
    EXPECT_EQ(none.GetPreviewWidth(), 4000 / 6);
}

// A flow whose subclass holds an RGB16 preview buffer.
class CFlowWithBuffer : public CCaptureFlow {
public:
    std::int64_t GetRGB16BufferCapacity() override { return 4; }
    std::uint16_t* GetRGB16Buffer() override { return m_pixels; }
    std::uint16_t m_pixels[12] = {};
};

// The buffer's size is the preview size itself with a buffer, else the preview size reduced
// by the factor; both cut to 16 bits.
TEST(CaptureFlowPreview, PreviewBufferSizeIsThePreviewSizeWithABuffer) {
    CFlowWithBuffer buffered;
    CCaptureFlow plain;
    for (CCaptureFlow* flow : {static_cast<CCaptureFlow*>(&buffered), &plain}) {
        flow->SetPreviewSize(6000, 70000);
        flow->UpdatePreviewFactor();
    }
    EXPECT_EQ(buffered.GetPreviewBufferWidth(), 6000);
    EXPECT_EQ(buffered.GetPreviewBufferHeight(), static_cast<std::int16_t>(70000));
    // Factor 70000 / 800 + 1 = 88.
    EXPECT_EQ(plain.GetPreviewBufferWidth(), 6000 / 88);
    EXPECT_EQ(plain.GetPreviewBufferHeight(), 70000 / 88);
}

TEST(CaptureFlowPreview, PreprocessFileThrowsAndChangesNothing) {
    CCaptureFlow flow;
    flow.SetPreviewSize(6000, 4000);
    flow.UpdatePreviewFactor();
    try {
        flow.PreprocessFile();
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "CCaptureFlow::PreprocessFile is deprecated!");
    }
    EXPECT_EQ(flow.GetPreviewFactor(), 8);
    EXPECT_EQ(flow.GetSourceKind(), CCaptureFlow::kSourceNone);
}

TEST(CaptureFlowPreview, CameraFileModelNames) {
    for (int sensor : {0, -1, 4, 7})
        EXPECT_EQ(CCaptureFlow::GetCameraFileModelName(sensor), "Calvex") << sensor;
    EXPECT_EQ(CCaptureFlow::GetCameraFileModelName(1), CCaptureFlow::GetCameraFileModelName(2));
    EXPECT_NE(CCaptureFlow::GetCameraFileModelName(1), "Calvex");
    EXPECT_NE(CCaptureFlow::GetCameraFileModelName(3), CCaptureFlow::GetCameraFileModelName(1));
}

TEST(CaptureFlowPreview, WhiteBalanceReductionAndMask) {
    EXPECT_EQ(CCaptureFlow::GetWhiteBalanceReduction(600, 600), 2);
    EXPECT_EQ(CCaptureFlow::GetWhiteBalanceReduction(602, 600), 3);
    EXPECT_EQ(CCaptureFlow::GetWhiteBalanceReduction(100, 100), 2);
    EXPECT_EQ(CCaptureFlow::GetWhiteBalanceReduction(6000, 4000), 17);

    // Nine pixels: those with a sample above 64,000 are left out of the mask.
    std::vector<std::uint16_t> pixels(9 * 3, 1000);
    pixels[1 * 3 + 0] = 64001;
    pixels[3 * 3 + 2] = 65535;
    pixels[8 * 3 + 1] = 64000;
    std::vector<std::uint8_t> mask(2, 0xAA);
    CCaptureFlow::MakeWhiteBalanceMask(pixels.data(), 9, mask.data());
    EXPECT_EQ(mask[0], 0xF5); // pixels 1 and 3 out
    EXPECT_EQ(mask[1], 0x01); // pixel 8 in, padding bits clear
}

TEST(CaptureFlowPreview, ScanHasNoAutomaticTemperatureAndCurveKindTwo) {
    CCaptureFlow flow;
    flow.SetSourceKind(CCaptureFlow::kSourceScan);
    std::int32_t temperature = -1, tint = -1;
    flow.GetAutoColorTemperature(temperature, tint);
    EXPECT_EQ(temperature, 0);
    EXPECT_EQ(tint, 0);
    EXPECT_EQ(flow.GetFilmCurveType(), 2);
}

} // namespace capture_flow_preview_test
