// The guided lens calibration capture: aperture codes, the fall-off division of a filtered
// shot, and the shot loop with its verdicts, prompts and lens table, over scripted shots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "calibration/records/ColourShots3884.h"
#include "calibration/records/LensCapture3884.h"
#include "camera/commands/ModePageBody.h"

namespace {

TEST(LensCapture3884, ApertureCodeToTenths) {
    const std::pair<int, int> cases[] = {{-1, 12}, {7, 12}, {8, 14}, {12, 14}, {13, 17}, {57, 68}, {58, 80},
                                         {127, 770}, {132, 900}, {133, 1070}, {200, 1070}};
    for (const auto& [code, tenths] : cases)
        EXPECT_EQ(ApertureCodeToTenths(code), tenths) << code;
}

TEST(LensCapture3884, VignetteProfileScalesByRingAndFlagsOverflow) {
    // Channels 0 and 1: ratio 16384 (x 2) with step 8192; channels 2 and 3: 8192 (x 1).
    std::vector<std::uint16_t> profile(168, 0);
    for (int ring = 0; ring < 21; ++ring) {
        profile[std::size_t(4 * ring)] = profile[std::size_t(4 * ring + 1)] = 16384;
        profile[std::size_t(4 * ring + 2)] = profile[std::size_t(4 * ring + 3)] = 8192;
        profile[std::size_t(84 + 4 * ring)] = profile[std::size_t(84 + 4 * ring + 1)] = 8192;
    }
    std::vector<std::uint16_t> grid(4 * 4 * 4, 1000);
    ASSERT_TRUE(ApplyVignetteProfile(4, profile.data(), grid.data(), 4, 84));
    const std::uint16_t* centre = &grid[(2 * 4 + 2) * 4];
    EXPECT_EQ(centre[0], 2000);  // ring 0, no fraction
    EXPECT_EQ(centre[1], 2000);
    EXPECT_EQ(centre[2], 1000);
    EXPECT_EQ(centre[3], 1000);
    EXPECT_EQ(grid[0], 2003);  // block (0, 0): s = 200, (16384 + 25) x 1000 / 8192
    grid.assign(grid.size(), 1000);
    grid[(2 * 4 + 2) * 4] = 40000;  // 16384 x 40000 passes 2^29
    EXPECT_FALSE(ApplyVignetteProfile(4, profile.data(), grid.data(), 4, 84));
    EXPECT_EQ(grid[(2 * 4 + 2) * 4], 40000);
    EXPECT_EQ(grid[(2 * 4 + 2) * 4 + 1], 2000);  // the other values are still divided
}

struct ScriptedShot {
    LensBodyReading body;
    std::array<std::uint16_t, 4> centre;
};

// Shots of an evenly lit target (every block alike, so the fall-off is flat) and a table file
// in a scratch folder.
class ScriptedServices : public ILensCaptureServices {
public:
    explicit ScriptedServices(std::deque<ScriptedShot> shots) : m_shots(std::move(shots)) {
        m_folder = std::filesystem::temp_directory_path() / ("lens_capture_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
    }
    ~ScriptedServices() override { std::filesystem::remove_all(m_folder); }
    bool Ask(const std::string& prompt) override {
        prompts.push_back(prompt);
        return !m_shots.empty();
    }
    void Tell(const std::string& text) override { told.push_back(text); }
    bool Capture(std::vector<std::uint16_t>* grid, int* columns, int* rows) override {
        const ScriptedShot& shot = m_shots.front();
        *columns = kColourGridWidth;
        *rows = kColourGridHeight;
        grid->resize(std::size_t(kColourGridWidth) * kColourGridHeight * 4);
        for (std::size_t i = 0; i < grid->size(); ++i)
            (*grid)[i] = shot.centre[i % 4];
        return true;
    }
    bool ReadBody(LensBodyReading* reading) override {
        *reading = m_shots.front().body;
        m_shots.pop_front();
        return true;
    }
    std::FILE* CreateTableFile(const std::string& name) override {
        fileName = name;
        return std::fopen((m_folder / name).c_str(), "w");
    }
    std::string Table() const {
        std::ifstream in(m_folder / fileName);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    const std::filesystem::path& Folder() const { return m_folder; }

    std::vector<std::string> prompts, told;
    std::string fileName;

private:
    std::deque<ScriptedShot> m_shots;
    std::filesystem::path m_folder;
};

int Nominal(int tenths) {
    const int code = CModePageLeicaBody::ApertureCode(std::uint16_t(tenths));
    return code > 2 ? ApertureCodeToTenths(code) : 10;
}

constexpr std::array<std::uint16_t, 4> kWhite{20000, 20000, 20000, 20000};
constexpr std::array<std::uint16_t, 4> kRed{30000, 9000, 9000, 7000};
constexpr std::array<std::uint16_t, 4> kBlue{7000, 9000, 9000, 30000};

TEST(LensCapture3884, ShotLoopJudgesEveryShotAndWritesTheTable) {
    ScriptedServices services({
        {{0, 50, 28}, kWhite},                      // 0: unknown lens
        {{7, 50, 28}, kWhite},                      // 0 again: accepted
        {{7, 52, 28}, kRed},                        // 1: focal length 2 mm off
        {{7, 51, 28}, {30000, 9000, 9000, 12500}},  // 1: blue too strong for a red shot
        {{7, 51, 40}, kRed},                        // 1: another aperture
        {{7, 51, 28}, kRed},                        // 1: accepted (1 mm off is fine)
        {{7, 50, 28}, {1000, 1000, 1000, 1000}},    // 2: level 1000
        {{7, 50, 28}, kBlue},                       // 2: accepted
        {{7, 50, 40}, kWhite},                      // 3: next aperture at the first focal length
        {{9, 50, 40}, kRed},                        // 4: another lens
        {{7, 50, 40}, kRed},                        // 4
        {{7, 50, 40}, kBlue},                       // 5
    });
    std::string message;
    EXPECT_FALSE(RunLensCalibration(services, &message));  // ends when the operator declines
    char aperture[64];
    std::snprintf(aperture, sizeof aperture, "Invalid aperture %.1f (%.1f expected)", Nominal(40) / 10.0,
                  Nominal(28) / 10.0);
    EXPECT_EQ(services.told, (std::vector<std::string>{"Unknown lens 0", "Invalid focal length 52 (50 expected)",
                                                        "This shot is not red enough", aperture,
                                                        "This shot is about 2 f-stops too dark",
                                                        "Lens changed 7 --> 9"}));
    ASSERT_GE(services.prompts.size(), 4u);
    EXPECT_EQ(services.prompts[0],
              "Set lens to minimum full f-stop aperture value and minimum focal length. Remove filter.");
    EXPECT_EQ(services.prompts[1],
              "Set lens to minimum full f-stop aperture value and minimum focal length. Remove filter.");
    EXPECT_EQ(services.prompts[2], "Last shot level -0.5 f-stop (Range: [-3.0 - 1.0]). Mount red filter.");
    EXPECT_EQ(services.prompts[3], "Retry. Mount red filter.");
    EXPECT_EQ(services.prompts[8],
              "Last shot level 0.1 f-stop (Range: [-3.0 - 1.0]). Set lens to next aperture / focal length. "
              "Remove filter.");
    EXPECT_EQ(message, "Last shot level 0.1 f-stop (Range: [-3.0 - 1.0]). Set lens to next aperture / focal "
                       "length. Remove filter.");

    EXPECT_EQ(services.fileName, "LeicaLens_7.txt");
    const std::string table = services.Table();
    const std::string expectedStart = "/*\n\n\nLensID = 7\n";
    EXPECT_EQ(table.substr(0, expectedStart.size()), expectedStart);
    for (const std::string& line : {
             std::string("Shot=1,  lens=7,  focalLength=52,  aperture=2.8(") , std::string("\tRetry: Invalid focal length 52 (50 expected)\n"),
             std::string("\tRGB=30000 9000 12500\n\tRetry: This shot is not red enough\n"),
             std::string("\tVignette data(168)=, 8192, 8192, 0, 0, 8192,"),
             std::string("\n*/\n\n\n\n////////////////////\n//  Lens ID   7   //\n////////////////////\n"),
             std::string("section (\"vignette_data\") INT16 Lens_7[MAX_VIGNETTE_TABLE_SIZE] = {\n"),
             std::string("\t22102, 18761, 18247, 20046, 1,\t// \"VVIIGGNN\"1 - version number\n"),
             std::string("\t1,\t\t\t// Number of focal lengths\n\t2,\t\t\t// Number of apertures\n"),
             std::string("\t168,\t\t\t// Number of vignetting elements\n\t6,\t\t\t// Number of diffusion elements\n"),
             std::string("\t50,\t\t\t// List of focal lengths\n"),
             "\t" + std::to_string(Nominal(28)) + ", " + std::to_string(Nominal(40)) + ",\t\t\t// List of apertures\n",
             std::string("\n\n\t// Vignetting data\n\t// Focal length: 50, Aperature: "),
             std::string("\n\n\t// Table termination\n\t0, 0\n};\n\n"),
         })
        EXPECT_NE(table.find(line), std::string::npos) << line;
    // Two triples: two groups of 168 vignetting and 6 diffusion values.
    std::size_t groups = 0;
    for (std::size_t at = table.find("\t// Focal length: "); at != std::string::npos;
         at = table.find("\t// Focal length: ", at + 1))
        ++groups;
    EXPECT_EQ(groups, 2u);
    EXPECT_NE(table.find("Shot=0,  lens=7,"), std::string::npos);  // the rejected unknown-lens shot has no file yet

    // The table is a source text a compiler takes.
    if (std::system("g++ --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "g++ is not available";
    const std::filesystem::path source = services.Folder() / "table.cpp";
    std::ofstream(source) << "#define INT16 short\n#define MAX_VIGNETTE_TABLE_SIZE 4096\n#define section(x)\n"
                          << table;
    const std::string command = "g++ -fsyntax-only -x c++ " + source.string() + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << table;
}

TEST(LensCapture3884, LevelVerdictsOfAnUnfilteredShot) {
    struct Case {
        std::array<std::uint16_t, 4> centre;
        const char* verdict;
    } cases[] = {
        {{56000, 56000, 56000, 56000}, "This shot is too light"},
        {{10000, 10000, 10000, 16000}, "This shot is too blue"},
        {{10000, 16000, 16000, 10000}, "This shot is too green"},
        {{16000, 10000, 10000, 10000}, "This shot is too red"},
        {{2000, 2000, 2000, 2000}, "This shot is about 1 f-stop too dark"},
        {{600, 600, 600, 600}, "This shot is about 3 f-stops too dark"},
        {{400, 400, 400, 400}, "This shot is too dark"},
    };
    for (const Case& c : cases) {
        ScriptedServices services({{{7, 50, 28}, c.centre}});
        std::string message;
        RunLensCalibration(services, &message);
        ASSERT_EQ(services.told.size(), 1u) << c.verdict;
        EXPECT_EQ(services.told[0], c.verdict);
    }
}

}  // namespace
