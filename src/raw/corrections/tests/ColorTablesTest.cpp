#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/KeyCoderPC.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "kernels/XMLLut.h"
#include "pipeline/CubicSpline.h"
#include "pipeline/RawColorParams.h"
#include "pipeline/ColorTempConversion.h"

namespace {

namespace fs = std::filesystem;

// Counts the files opened, so that a test can tell how often a table was read.
class CCountingStreamFactory : public CStreamFactoryPC {
public:
    CStream* OpenStream(CFileSpec spec) override {
        ++m_opens;
        return CStreamFactoryPC::OpenStream(spec);
    }
    std::atomic<int> m_opens{0};
};

// Stored form of a vector or matrix value: 2 x (value - 1).
std::vector<double> Stored(std::vector<double> values) {
    for (double& v : values)
        v = 2.0 * (v - 1.0);
    return values;
}

// Linear sRGB to XYZ (D65 white).
const std::vector<double> kLinearSrgbToXyz = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                        0.0721750, 0.0193339, 0.1191920, 0.9503041};

class ColorTables : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        m_folder = fs::temp_directory_path() / ("vantrel_luts_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "Colormaps");
        CFileSpec app;
        app.SetPath(m_folder.string());
        SetAppFolderSpec(app);
        m_factory = new CCountingStreamFactory();
        SetStreamFactory(m_factory);
        ReleaseRawColorParams();
    }
    void TearDown() override {
        ReleaseRawColorParams();
        SetStreamFactory(nullptr);
        SetAppFolderSpec(CFileSpec());
        fs::remove_all(m_folder);
    }
    // Writes a table document; `arrays` by key.
    void WriteLut(const std::string& name, const std::vector<std::pair<std::string, long>>& numbers,
                  const std::vector<std::pair<std::string, std::vector<double>>>& arrays) {
        CKeyCoderPC coder((m_folder / "Colormaps" / name).string(), false);
        for (const auto& [key, value] : numbers)
            coder.WriteLong(key, value);
        for (const auto& [key, values] : arrays)
            coder.WriteDoubleArray(key, values.data(), static_cast<int>(values.size()));
    }

    fs::path m_folder;
    CCountingStreamFactory* m_factory = nullptr;
};

TEST_F(ColorTables, KeyWithoutAFileGetsTheDefaultsOnceAndTypeSixSharesTypeFour) {
    CRawColorParams* params = GetRawColorParams();
    CXMLLut* lut = params->GetLut(MakeRawColorKey(7, 4));
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(MakeRawColorKey(7, 4), 1031);
    EXPECT_EQ(lut->GetEntryCount(), 3740);
    EXPECT_EQ(lut->m_tf, 5000);
    EXPECT_EQ(lut->m_tt, 3000);
    std::vector<double> grid(2 * 3740);
    for (double t : {2000.0, 5000.0, 12000.0}) {
        lut->InterpolateTable(grid.data(), t, true);
        EXPECT_EQ(grid[2 * 68 + 1], -18) << t; // grid point (CbS, CrS + 1) maps onto itself
    }
    EXPECT_EQ(params->GetLut(1031), lut);
    // Type 6 reads type 4's file; neither exists here, and neither is tried twice.
    EXPECT_EQ(GetCameraLut(6, 0), GetCameraLut(4, 0));
    EXPECT_EQ(params->GetLoadedCount(), 2);
    EXPECT_EQ(m_factory->m_opens.load(), 1); // 1031 has no file name at all
}

TEST_F(ColorTables, StoredValuesDecodeAndTheFlashMatrixGivesTheInverseCameraMatrix) {
    WriteLut("LUTTable31MP.xml", {{"tf", 5500}, {"tt", 3200}},
             {{"vf", {2.0, 0.0, -1.0}}, // (2, 1, 0.5)
              {"vt", {0.0, -2.0, 0.0}}, // (1, 0, 1)
              {"mf", Stored({1, 0, 0, 0, 1, 0, 0, 0, 1})}});
    const std::int32_t key = MakeRawColorKey(8, 0);
    CRawColorParams* params = GetRawColorParams();
    const CXMLLut* lut = params->GetLut(key);
    EXPECT_EQ(lut->m_tf, 5500);
    EXPECT_EQ(lut->m_tt, 3200);
    EXPECT_EQ(GetCameraFlashTemperature(8, 0), 5500);
    EXPECT_DOUBLE_EQ(lut->m_vt[0], 1.0);
    EXPECT_DOUBLE_EQ(lut->m_vt[1], 0.0);
    double vector[3];
    GetCameraFlashVector(8, 0, vector);
    EXPECT_DOUBLE_EQ(vector[0], 2.0);
    EXPECT_DOUBLE_EQ(vector[2], 0.5);
    double inverse[9];
    params->GetInverseCameraMatrix(key, 0, inverse);
    const double expected[9] = {0.5, 0, 0, 0, 1, 0, 0, 0, 2};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(inverse[i], expected[i], 1e-12) << i;
    double camera[9];
    params->GetCameraMatrix(key, camera);
    EXPECT_DOUBLE_EQ(camera[0], 2.0);
    EXPECT_DOUBLE_EQ(camera[8], 0.5);
    // Any other `which`: the identity.
    params->GetInverseCameraMatrix(key, 7, inverse);
    EXPECT_DOUBLE_EQ(inverse[0], 1.0);
    EXPECT_DOUBLE_EQ(inverse[8], 1.0);
}

TEST_F(ColorTables, InterpolationInTemperature) {
    CXMLLut lut;
    lut.m_mf[0] = 2.0; // flash 2 at 5000 K, tungsten 1 at 3000 K
    double m[9];
    struct MatrixCase {
        double t, expected;
    };
    for (const MatrixCase& c : {MatrixCase{4000, 1.5}, MatrixCase{12000, 3.5}, MatrixCase{2000, 0.5}}) {
        lut.InterpolateMatrix(c.t, m);
        EXPECT_DOUBLE_EQ(m[0], c.expected) << c.t; // 12000 computes at 8000; 2000 extrapolates
    }
    lut.m_flashStd[0] = 10;
    lut.m_tungstenStd[0] = 0;
    std::vector<double> grid(2 * 3740);
    struct TableCase {
        int tf;
        double t, expected;
    };
    for (const TableCase& c : {TableCase{5000, 5000, 10}, TableCase{5000, 12000, 30}, TableCase{5000, 2000, -2.5},
                               TableCase{12000, 12000, 10}, TableCase{3000, 4000, 10}}) {
        lut.m_tf = c.tf; // tf 3000 equals tt: the flash values
        lut.InterpolateTable(grid.data(), c.t, false);
        EXPECT_DOUBLE_EQ(grid[0], c.expected) << c.tf << " " << c.t;
    }
}

TEST_F(ColorTables, DamagedFilesKeepTheDefaults) {
    // Too few vector values shorten the tungsten vector as well; a short flash matrix shortens
    // the other two; a table with fewer values than the grid keeps the identity for the rest.
    WriteLut("LUTTableLeica.xml", {{"CbS", 0}, {"CbE", 1}, {"CrS", 0}, {"CrE", 0}},
             {{"vf", {2.0}}, {"vt", {2.0, 2.0, 2.0}}, {"mf", {2.0, 2.0}}, {"mfd", {2.0, 2.0, 2.0}},
              {"LUTTableFlashStd", {7, 8, 9}}});
    const CXMLLut* lut = GetCameraLut(7, 0);
    EXPECT_EQ(lut->GetEntryCount(), 2);
    EXPECT_DOUBLE_EQ(lut->m_vf[0], 2.0);
    EXPECT_DOUBLE_EQ(lut->m_vt[0], 2.0);
    EXPECT_DOUBLE_EQ(lut->m_vt[1], 1.0);
    EXPECT_DOUBLE_EQ(lut->m_mf[1], 2.0);
    EXPECT_DOUBLE_EQ(lut->m_mfd[2], 0.0); // only two values read: the identity's 0 stays
    EXPECT_DOUBLE_EQ(lut->m_mt[0], 1.0); // no "mt" at all
    const std::vector<double> flash = {7, 8, 9, 0}; // grid point (1, 0) keeps its own Cr
    EXPECT_EQ(lut->m_flashStd, flash);
    const std::vector<double> identity = {0, 0, 1, 0};
    EXPECT_EQ(lut->m_tungstenStd, identity);

    // Grid bounds without entries, or with too many, are refused.
    for (const auto& [name, type, cbEnd] :
         {std::tuple{"LUTTable39MP.xml", 9, -20L}, std::tuple{"LUTTable31MPC.xml", 8, 70000L}}) {
        WriteLut(name, {{"CbS", 0}, {"CbE", cbEnd}, {"CrS", 0}, {"CrE", 1}}, {{"LUTTableFlashStd", {1, 2}}});
        const CXMLLut* refused = GetCameraLut(type, type == 8 ? 4 : 0);
        EXPECT_EQ(refused->GetEntryCount(), 3740) << name;
        EXPECT_EQ(refused->m_flashStd[0], -13) << name;
    }
    // A value that is not a finite number ends the reading of its key: the rest keep defaults.
    WriteLut("LUTTable31MP.xml", {{"CbS", 0}, {"CbE", 1}, {"CrS", 0}, {"CrE", 0}},
             {{"mf", {2.0, std::nan(""), 2.0}}, {"LUTTableFlashStd", {7, std::numeric_limits<double>::infinity(), 9, 10}}});
    const CXMLLut* notFinite = GetCameraLut(8, 0);
    for (double value : notFinite->m_mf)
        EXPECT_TRUE(std::isfinite(value));
    for (double value : notFinite->m_flashStd)
        EXPECT_TRUE(std::isfinite(value));
    // Not a document at all.
    std::ofstream(m_folder / "Colormaps" / "LUTTable22MPC.xml") << "<plist><dict><key>tf";
    EXPECT_EQ(GetCameraLut(4, 4)->m_tf, 5000);
}

TEST_F(ColorTables, TwoThreadsAskingOneKeyReadItsFileOnce) {
    WriteLut("LUTTable39MPC.xml", {{"tf", 5200}}, {});
    CXMLLut* seen[2] = {};
    std::thread a([&] { seen[0] = GetCameraLut(9, 4); });
    std::thread b([&] { seen[1] = GetCameraLut(9, 4); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0]->m_tf, 5200);
    EXPECT_EQ(m_factory->m_opens.load(), 1);
}

TEST_F(ColorTables, SensorConversionsBetweenGainsAndTemperature) {
    // No file for (7, 4): the identity camera matrix puts equal gains at the equal-energy point.
    const double unit[3] = {1, 1, 1};
    std::int32_t kelvin = 0;
    double duv = 0;
    GainsToColorTempForCamera(7, 4, unit, false, &kelvin, &duv);
    EXPECT_EQ(kelvin, 5454);
    EXPECT_NEAR(duv, 0.00433, 0.000005);
    EXPECT_EQ(ConvertDuvToTint(duv), -13);
    GainsToColorTempForCamera(7, 4, unit, true, &kelvin, &duv);
    EXPECT_EQ(kelvin, 5450);

    // A sensor whose camera matrix is linear sRGB: equal gains are the D65 white.
    WriteLut("LUTTableCalvex.xml", {}, {{"mf", Stored(kLinearSrgbToXyz)}});
    for (int type : {4, 6}) {
        GainsToColorTempForCamera(type, 0, unit, false, &kelvin, &duv);
        EXPECT_EQ(kelvin, 6502) << type;
        double gains[3];
        ColorTempToGainsForCamera(type, 0, kelvin, duv, gains);
        for (double g : gains)
            EXPECT_NEAR(g, 1.0, 0.001) << type;
        ColorTempToGainsForBack(kelvin, ConvertDuvToTint(duv), type, 0, gains);
        for (double g : gains)
            EXPECT_NEAR(g, 1.0, 0.01) << type;
    }
}

TEST(CubicSplineTest, NaturalSplineAndEndSlopes) {
    const double x[4] = {0, 1, 2, 4};
    const double y[4] = {0, 1, 0, 2};
    CCubicSpline spline;
    ASSERT_TRUE(spline.SetPoints(x, y, 4));
    const double second[4] = {0, -3.6521739, 2.6086957, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(spline.y2[i], second[i], 1e-7) << i;
    struct Case {
        double x, y;
    };
    for (const Case& c : {Case{3, 0.3478261}, Case{5, 3.6521739}, Case{1, 1}, Case{4, 2}}) {
        double value = 0;
        ASSERT_TRUE(splint(4, x, y, spline.y2, &value, c.x));
        EXPECT_NEAR(value, c.y, 1e-7) << c.x;
    }
    // Slope 0 at both ends through the first three points.
    double clamped[3];
    ASSERT_TRUE(ComputeSecondDerivatives(x, y, 3, 0.0, 0.0, clamped));
    double value = 0;
    ASSERT_TRUE(splint(3, x, y, clamped, &value, 0.5));
    EXPECT_NEAR(value, 0.5, 1e-12);
    // Two points: the straight line.
    ASSERT_TRUE(spline.SetPoints(x, x, 2));
    EXPECT_DOUBLE_EQ(spline.Evaluate(0.25), 0.25);
}

TEST(CubicSplineTest, KnotsThatDoNotIncreaseAreRefused) {
    const double equal[3] = {0, 0.5, 0.5};
    const double falling[3] = {0, 0.6, 0.5};
    const double y[3] = {0, 1, 2};
    CCubicSpline spline;
    EXPECT_FALSE(spline.SetPoints(equal, y, 3));
    EXPECT_FALSE(spline.SetPoints(falling, y, 3));
    EXPECT_FALSE(spline.SetPoints(y, y, 1));
    EXPECT_FALSE(spline.IsValid());
    EXPECT_DOUBLE_EQ(spline.Evaluate(0.3), 0.3);
    // Met by splint itself: no value.
    const double zero[3] = {0, 0, 0};
    double value = 42;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(splint(3, equal, y, zero, &value, 0.7));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bad xa input to routine splint\n");
    EXPECT_EQ(value, 42);
}

TEST(ColorTempConversionMatrixTest, SingularMatrixIsRefused) {
    const double singular[9] = {1, 1, 1, 2, 2, 2, 0, 0, 1};
    CColorTempConversion conversion(singular);
    double gains[3];
    conversion.ColorTempToGains(5000, 0.0, gains);
    for (double g : gains)
        EXPECT_TRUE(std::isfinite(g));
    CColorTempConversion identity;
    double expected[3];
    identity.ColorTempToGains(5000, 0.0, expected);
    EXPECT_DOUBLE_EQ(gains[0], expected[0]);
    EXPECT_FALSE(conversion.SetMatrix(singular));
}

} // namespace
