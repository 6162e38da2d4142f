// The lens calibration capture on a simulated 3884 x 2592 back: a shot reduced to its block
// grid as it is read, and the whole procedure through the message services and the body page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/records/ColourShots3884.h"
#include "calibration/records/LensCapture3884.h"
#include "calibration/records/SensorCalibration3884.h"
#include "camera/commands/ModePageBody.h"
#include "camera/commands/tests/BackRig.h"
#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"
#include "testing/SimulatedBackSensor.h"

namespace lens_capture_back_test {

// The message factory hands out the progress windows; the boxes go to a presenter that
// answers the prompts from a script and records what it was shown.
class ScriptedFactory : public CMessageFactory {
public:
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override {
        ++progressWindows;
        return new CProgress();
    }
    int progressWindows = 0;
};

class ScriptedBoxes : public CHeadlessMessageBoxPresenter {
public:
    int ShowBox(const CMessageBoxRequest& request) override {
        const std::string text = WStringToUtf8(request.m_text);
        if ((request.m_type & 0xF) == MB_YESNO) {
            questions.push_back(text);
            return answers-- > 0 ? IDYES : IDNO;
        }
        errors.push_back(text);
        if (onMessage)
            onMessage();
        return IDOK;
    }
    std::function<void()> onMessage;
    int answers = 0;
    std::vector<std::string> errors, questions;
};

class LensCaptureBack : public ::testing::Test {
protected:
    void SetUp() override {
        rig.Connected();
        CSimulatedBackSensor::SLayout layout;
        layout.width = kSensor3884ReadoutWidth;
        layout.height = kSensor3884ReadoutRows;
        layout.top = 0, layout.left = 0, layout.bottom = kSensor3884ReadoutRows, layout.right = 3940;
        sensor = std::make_unique<CSimulatedBackSensor>(layout);
        sensor->SetLights({0, 100, 150, 80, 0, 0});
        sensor->Attach(*rig.back, kBackLeica);
        SetMessageFactory(&factory);
        SetMessageBoxPresenter(&boxes);
    }
    void TearDown() override {
        SetMessageFactory(nullptr);
        SetMessageBoxPresenter(nullptr);
    }

    BackRig rig{kBackLeica};
    std::unique_ptr<CSimulatedBackSensor> sensor;
    ScriptedFactory factory;
    ScriptedBoxes boxes;
};

TEST_F(LensCaptureBack, AShotBecomesItsBlockGridAboveTheOverscanBlack) {
    std::vector<std::uint16_t> grid;
    int columns = 0, rows = 0;
    ASSERT_TRUE(CaptureLensShot(rig.hw, &grid, &columns, &rows));
    EXPECT_EQ(columns, kColourGridWidth);
    EXPECT_EQ(rows, kColourGridHeight);
    EXPECT_EQ(sensor->ShotsTaken(), 1u);
    EXPECT_EQ(factory.progressWindows, 1);
    ASSERT_EQ(grid.size(), std::size_t(columns) * rows * 4);
    // The lit area's blocks hold the channel signal with the black taken off.
    for (const int block : {0, columns * rows / 2 + columns / 2, columns * rows - 1})
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(grid[std::size_t(block) * 4 + channel], sensor->ModelSignal(channel), 3.0)
                << block << " " << channel;
    // The same readout reduced at once gives the same grid.
    const std::vector<std::uint16_t> readout = sensor->Readout(0);
    EXPECT_EQ(BuildBlockGrid(readout.data(), kSensor3884ReadoutRows), grid);
}

// The per-user data folder moved to a scratch folder for the test's lifetime.
class ScratchDataHome {
public:
    ScratchDataHome() {
        home = std::filesystem::temp_directory_path() / ("lens_capture_back_" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        if (const char* previous = std::getenv("XDG_DATA_HOME"))
            saved = previous, hadOne = true;
        setenv("XDG_DATA_HOME", home.c_str(), 1);
    }
    ~ScratchDataHome() {
        if (hadOne)
            setenv("XDG_DATA_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(home);
    }
    std::string Read(const char* name) const {
        std::ifstream in(home / "Vantrel" / "Firmware" / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path home;
    std::string saved;
    bool hadOne = false;
};

TEST_F(LensCaptureBack, AnUnknownLensIsShownAndTheShotRetried) {
    ScratchDataHome data;
    rig.back->SetPageField(kPageCameraBody, 16, 0, 1);  // no lens identifier yet
    rig.back->SetPageField(kPageCameraBody, 10, 35, 2);
    rig.back->SetPageField(kPageCameraBody, 8, 28, 2);
    boxes.onMessage = [&] { rig.back->SetPageField(kPageCameraBody, 16, 12, 1); };  // the operator fits the lens
    boxes.answers = 2;
    std::string message;
    EXPECT_FALSE(LensCalibrationCapture(rig.hw, &message));
    ASSERT_FALSE(boxes.errors.empty());
    EXPECT_EQ(boxes.errors[0], "Unknown lens 0");
    ASSERT_GE(boxes.questions.size(), 2u);
    EXPECT_EQ(boxes.questions[1], boxes.questions[0]);  // the first shot is asked for again
    EXPECT_EQ(sensor->ShotsTaken(), 2u);
    EXPECT_NE(data.Read("LeicaLens_12.txt").find("Shot=0,  lens=12,"), std::string::npos);
    EXPECT_TRUE(data.Read("LeicaLens_0.txt").empty());
}

TEST_F(LensCaptureBack, TheProcedureAsksShootsReadsTheBodyAndWritesTheTable) {
    ScratchDataHome data;
    // The body page: lens 12, 35 mm, f/2.8 (page offsets 16, 10 and 8; bytes 24, 18 and 16 of the page buffer).
    rig.back->SetPageField(kPageCameraBody, 16, 12, 1);
    rig.back->SetPageField(kPageCameraBody, 10, 35, 2);
    rig.back->SetPageField(kPageCameraBody, 8, 28, 2);
    // A neutral light bright enough to be accepted.
    for (int channel = 0; channel < 4; ++channel)
        sensor->SetResponse(channel, 1, 0.2);
    sensor->SetLights({0, 200, 0, 0, 0, 0});
    boxes.answers = 1;  // one shot, then the operator stops
    std::string message;
    EXPECT_FALSE(LensCalibrationCapture(rig.hw, &message));
    ASSERT_EQ(boxes.questions.size(), 2u);
    EXPECT_EQ(boxes.questions[0],
              "Set lens to minimum full f-stop aperture value and minimum focal length. Remove filter.");
    EXPECT_EQ(message, boxes.questions[1]);
    const std::string text = data.Read("LeicaLens_12.txt");
    EXPECT_EQ(text.rfind("/*\n\n\nLensID = 12\nShot=0,  lens=12,  focalLength=35,  aperture=", 0), 0u) << text;
    EXPECT_TRUE(boxes.errors.empty()) << (boxes.errors.empty() ? "" : boxes.errors[0]);
    EXPECT_NE(text.find("\tVignette data(168)="), std::string::npos);
    EXPECT_NE(text.find("\t35,\t\t\t// List of focal lengths\n"), std::string::npos);
    EXPECT_NE(text.find("\n\n\t// Table termination\n\t0, 0\n};\n\n"), std::string::npos);
}

}  // namespace lens_capture_back_test
