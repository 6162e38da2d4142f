#include <gtest/gtest.h>

#include <vector>

#include "kernels/VectorMethods.h"
#include "pipeline/ColorCorrection.h"
#include "raw/corrections/XMLLut.h"
#include "settings/DebugManager.h"

namespace {

// A record with an identity grid of 3 x 3 cells (Cb and Cr from -1 to 1), grid
// resolution 1, identity tone tables and no luminance limit.
CColorCorrection MakeRecord() {
    CXMLLut lut;
    lut.m_cbStart = lut.m_crStart = -1;
    lut.m_cbEnd = lut.m_crEnd = 1;
    lut.m_divFactor = 1;
    lut.FillIdentityTables();
    std::vector<std::uint16_t> identity(65536);
    for (int i = 0; i < 65536; ++i)
        identity[i] = static_cast<std::uint16_t>(i);
    CColorCorrection record;
    const double forward[9] = {0.25, 0.5, 0.25, -0.25, -0.25, 0.5, 0.5, -0.25, -0.25};
    const double inverse[9] = {1, 0, 0, 1, 0, 0, 1, 0, 0};
    record.Prepare(&lut, 5000, 0, identity.data(), identity.data(), 0, forward, inverse);
    record.m_lowNeutral = 0.0;
    record.m_highNeutral = 0.5;
    return record;
}

} // namespace

TEST(VectorMethodsTest, ColourCorrectionOfGreyBlackAndColour) {
    CColorCorrection record = MakeRecord();
    double inverse[9] = {1, 1, 0, 1, 0, 0, 1, 0, 1};
    std::copy(inverse, inverse + 9, record.m_inverse);
    CVectorMethods methods;
    const std::vector<std::uint16_t> source = {0, 0, 0, 8000, 8000, 8000, 40000, 0, 0};
    std::vector<std::uint16_t> out(9, 777);
    methods.ApplyColorCorrection(record, out.data(), source.data(), 3, true);
    EXPECT_EQ(out[0], 0); // Y 0: black
    EXPECT_EQ(out[1], 0);
    // Grey: no deviation, no chroma: every channel at Y = 8000.
    EXPECT_EQ(out[3], 8000);
    EXPECT_EQ(out[4], 8000);
    EXPECT_EQ(out[5], 8000);
    // Red 40000: Y 10000, Cb / Y = -1 (u = 0), Cr / Y = 2 (v = 3, clamped to 1, the start
    // of the last cell interval, never extrapolated). The grid maps (Cb, Cr) onto itself:
    // A = -1, B = 0 (row 1 holds Cr 0); k = 1: R = Y + A Y = 0, G = Y, B = Y + B Y.
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(out[7], 10000);
    EXPECT_EQ(out[8], 10000);
}

TEST(VectorMethodsTest, LuminanceLimitDesaturatesDarkPixels) {
    CColorCorrection record = MakeRecord();
    double inverse[9] = {1, 1, 0, 1, 0, 0, 1, 0, 1};
    std::copy(inverse, inverse + 9, record.m_inverse);
    record.m_upperLuminance = 20000;
    record.m_lowerLuminance = 10000;
    record.m_darkSlope = 0.5 / 10000; // half the chroma at the lower luminance
    const std::vector<std::uint16_t> source = {20000, 0, 0};
    std::vector<std::uint16_t> limited(3), full(3);
    CVectorMethods methods;
    methods.ApplyColorCorrection(record, full.data(), source.data(), 1, true);
    methods.ApplyColorCorrection(record, limited.data(), source.data(), 1, false);
    EXPECT_EQ(full[0], 0);       // Y 5000 + A (-1) x 5000
    EXPECT_EQ(limited[0], 3750); // k = 0.25 at Y 5000
}

TEST(VectorMethodsTest, FFTWorkspaceIsReleased) {
    auto* workspace = new SFFTWorkspace;
    workspace->bitReversal = new std::int32_t[4];
    workspace->trigTable = new double[4];
    DeleteFFTWorkspace(workspace);
    DeleteFFTWorkspace(nullptr);
    SUCCEED();
}
