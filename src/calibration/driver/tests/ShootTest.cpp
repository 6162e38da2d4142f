#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "raw/corrections/BayerChannelMeans.h"
#include "testing/SimulatedBackSensor.h"

namespace shoot_test {

// Points the program's data folder (and so its Firmware folder) into a test folder for the
// lifetime of the object.
class FirmwareFolder {
public:
    explicit FirmwareFolder(const std::filesystem::path& root) : m_path(root / "data/Vantrel/Firmware") {
        const char* old = std::getenv("XDG_DATA_HOME");
        m_had = old != nullptr;
        m_saved = m_had ? old : "";
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        Clear();
    }
    ~FirmwareFolder() {
        if (m_had)
            setenv("XDG_DATA_HOME", m_saved.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    FirmwareFolder(const FirmwareFolder&) = delete;
    FirmwareFolder& operator=(const FirmwareFolder&) = delete;
    void Clear() const {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    std::string m_saved;
    bool m_had = false;
};

class Shoot : public CalibrationRig {
protected:
    // A type-7 back with CCD type 4 and a sensor of its readout size; the light box levels
    // reach the sensor directly (no black box in the loop).
    CCameraCalibrationPC& Ready(int family = kBackLater, int extraRows = 0, bool syncColumn = true, int ccdType = 4) {
        CCameraCalibrationPC& cal = MakeCalibration(family, family == kBackLater ? ccdType : 0);
        CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
        layout.height += extraRows;
        if (cal.IsTwoHalf()) {
            int rs = 0, cs = 0, re = 0, ce = 0;
            GetSensorAreaRect(cal.sensorGeometry, 14, &rs, &cs, &re, &ce, true);
            layout.twoOutputColumns = cs;
        }
        layout.syncColumn = family == kBackCalvex && syncColumn;
        m_sensor = std::make_unique<CSimulatedBackSensor>(layout);
        m_sensor->SetAdcCodes(0, 50);
        m_sensor->Attach(*m_back, family);
        // A type-3 back is ready for a picture in bank state 1 and back state 3.
        if (family == kBackCalvex) m_back->SetStatusTimeline({{0, 1, 3, 0}});
        cal.noBlackBox = 1;
        cal.progressCallback = &Shoot::Progress;
        cal.progressContext = this;
        return cal;
    }
    static bool Progress(void* context, int progress, const char* text) {
        auto* self = static_cast<Shoot*>(context);
        if (text != nullptr) {
            self->m_messages.push_back(text);
            if (self->m_onMessage) self->m_onMessage();
        }
        (void)progress;
        return false;
    }
    std::size_t Exposures() const { return m_back->CommandsWithOpcode(0xE1).size(); }
    std::string LastLine() const { return m_calibration->LogLines().empty() ? "" : m_calibration->LogLines().back(); }

    std::unique_ptr<CSimulatedBackSensor> m_sensor;
    std::vector<std::string> m_messages;
    std::function<void()> m_onMessage;
};

TEST_F(Shoot, BlackCalibrationShotIsTakenReadAndLoggedInOneLine) {
    CCameraCalibrationPC& cal = Ready();
    cal.shotNumber = 3;
    cal.integrationTime = 250;
    const std::size_t before = Exposures();
    EXPECT_TRUE(cal.Shoot(-1, 0, 1000, false, false, nullptr)) << LastLine();
    EXPECT_EQ(Exposures(), before + 1);
    EXPECT_NE(LastLine().find("Shoot black calibration #3 integration time = 250 Bits(0x"), std::string::npos)
        << LastLine();
    EXPECT_EQ(m_sensor->ShotsTaken(), 1u);
    EXPECT_EQ(m_back->PageField(0x23, 22, 4), 250u);  // the shot delay followed the integration time
}

TEST_F(Shoot, KindsWithoutAShotProcessTheCurrentFrame) {
    CCameraCalibrationPC& cal = Ready();
    const std::size_t before = Exposures();
    cal.integrationTime = 300;
    EXPECT_TRUE(cal.Shoot(-22, 0, 1000, false, false, nullptr)) << LastLine();
    EXPECT_NE(LastLine().find("Shoot(FromFile) dark integration time = 300"), std::string::npos) << LastLine();
    EXPECT_TRUE(cal.Shoot(-3, 0, 1000, false, false, nullptr)) << LastLine();
    EXPECT_EQ(Exposures(), before);
    EXPECT_GT(cal.receivedSamples, 0);
    // A shot to file is taken but not processed.
    EXPECT_TRUE(cal.Shoot(-21, 0, 1000, false, false, nullptr)) << LastLine();
    EXPECT_EQ(Exposures(), before + 1);
    EXPECT_EQ(cal.receivedSamples, 0);
    EXPECT_NE(LastLine().find("Shoot(ToFile) dark integration time = 300"), std::string::npos) << LastLine();
}

TEST_F(Shoot, LitShotMeansFollowTheSensorModel) {
  for (const int family : {kBackLater, kBackLeica, kBackCalvex}) {
    SCOPED_TRACE(family);
    CCameraCalibrationPC& cal = Ready(family);
    const float levels[6] = {0, 100, 150, 80, 0, 0};
    cal.SetLightLevels(levels);
    m_sensor->SetLights({0, 100, 150, 80, 0, 0});
    cal.integrationTime = 200;
    EXPECT_TRUE(cal.Shoot(-7, 0, 1000, false, false, nullptr)) << LastLine();
    EXPECT_NE(LastLine().find("Shoot light 0x"), std::string::npos) << LastLine();
    // On type 7 the row black level took the black off and put the pedestal of 2000 on; the
    // other backs keep the black. The lit area is
    // the active area the sensor geometry names (its inner area on this back).
    const double base = family == kBackLater ? 2000.0 : m_sensor->Black();
    std::uint16_t means[4] = {};
    int top = 0, left = 0, bottom = 0, right = 0;
    cal.GetActiveArea(&top, &left, &bottom, &right);
    EXPECT_EQ(MeasureBayerChannelMeans(means, top, left, bottom, right, nullptr, cal.workFrame, cal.RowLength()), 1);
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_NEAR(means[channel], base + m_sensor->ModelSignal(channel), 2.0) << channel;
    m_calibration.reset();
  }
}

TEST_F(Shoot, AHangingBackIsRestartedThroughTheWatchdog) {
    CCameraCalibrationPC& cal = Ready();
    // Once the exposure has started, every page read of the back takes 13 s until the
    // operator restarts it.
    m_sensor->Attach(*m_back, kBackLater, [this](const SSimCommand& command) {
        if (!command.cdb.empty() && command.cdb[0] == 0xE1) m_back->SetDuration(0x5A, 13000);
    });
    m_onMessage = [this] { m_back->SetDuration(0x5A, 0); };
    cal.integrationTime = 100;
    EXPECT_FALSE(cal.Shoot(-7, 0, 1000, false, false, nullptr));
    ASSERT_FALSE(m_messages.empty());
    EXPECT_EQ(m_messages.front(), "Please restart the back");
    EXPECT_EQ(cal.restartPending, 0);
    EXPECT_EQ(cal.blackBoxReady, 1);
    // The shot failed with MakeShot's restart answer 0.
    EXPECT_NE(LastLine().find(" Shoot(false 0 0x"), std::string::npos) << LastLine();
}

TEST_F(Shoot, EveryKindRunsOnTypeThreeFiveAndSevenBacks) {
    // Kinds that take a shot, and kinds that only process the frame already there.
    const int shooting[] = {-1, -5, -8, -9, -10, -2, -4, -7, -15, -21, -19, 0, 1, 2, 3};
    const int processing[] = {-22, -20, -18, -17, -14, -13, -12, -11, -3};
    for (const int family : {kBackCalvex, kBackLeica, kBackLater}) {
        CCameraCalibrationPC& cal = Ready(family);
        const float levels[6] = {0, 60, 90, 50, 0, 0};
        cal.SetLightLevels(levels);
        cal.integrationTime = 150;
        cal.shotNumber = 0;
        for (const int kind : shooting) {
            SCOPED_TRACE(testing::Message() << "back " << family << " kind " << kind);
            const std::size_t exposures = Exposures(), lines = cal.LogLines().size();
            cal.Shoot(kind, 0, 1000, false, false, nullptr);
            EXPECT_EQ(Exposures(), exposures + 1);
            EXPECT_GT(cal.LogLines().size(), lines);
            EXPECT_NE(cal.shotStatus, 1);  // nobody cancelled
        }
        for (const int kind : processing) {
            SCOPED_TRACE(testing::Message() << "back " << family << " kind " << kind);
            const std::size_t exposures = Exposures();
            EXPECT_TRUE(cal.Shoot(kind, 0, 1000, false, false, nullptr)) << LastLine();
            EXPECT_EQ(Exposures(), exposures);
        }
        m_calibration.reset();
    }
}

TEST_F(Shoot, APictureLargerThanTheFrameIsNotRead) {
    CCameraCalibrationPC& cal = Ready(kBackLater, 1);
    std::fill(cal.workFrame, cal.workFrame + cal.FrameSamples(), std::uint16_t{0x5A5A});
    cal.integrationTime = 100;
    EXPECT_EQ(cal.MakeShot(nullptr, 100, cal.workFrame, static_cast<std::uint32_t>(cal.FrameSamples() * 2), false,
                           false, false),
              -1);
    EXPECT_EQ(cal.workFrame[0], 0x5A5A);
    EXPECT_EQ(cal.workFrame[cal.FrameSamples() - 1], 0x5A5A);
    EXPECT_EQ(LogLinesWith("does not fit the frame"), 1);
    EXPECT_TRUE(m_back->CommandsWithOpcode(0x28).empty() ||
                m_back->CommandsWithOpcode(0x28).back().cdb[2] != 9);  // no picture read
}

TEST_F(Shoot, ATypeFivePreviewLargerThanTheFrameIsNotRead) {
    CCameraCalibrationPC& cal = Ready(kBackLeica);
    // The back reports a preview as large as the whole readout in three bytes a pixel.
    m_back->SetPageField(0x23, 18, static_cast<std::uint32_t>(cal.RowLength()), 2);
    m_back->SetPageField(0x23, 20, static_cast<std::uint32_t>(cal.RowCount()), 2);
    std::fill(cal.workFrame, cal.workFrame + cal.FrameSamples(), std::uint16_t{0x5A5A});
    EXPECT_EQ(cal.MakeShot(nullptr, 100, cal.workFrame, static_cast<std::uint32_t>(cal.FrameSamples() * 2), false,
                           false, false),
              -1);
    EXPECT_EQ(LogLinesWith("preview of"), 1);
    EXPECT_EQ(cal.workFrame[0], 0x5A5A);
}

TEST_F(Shoot, TypeThreeRowsMustCarryTheSynchronisationWord) {
    CCameraCalibrationPC& cal = Ready(kBackCalvex, 0, false);
    cal.integrationTime = 100;
    EXPECT_EQ(cal.MakeShot(nullptr, 100, cal.workFrame, static_cast<std::uint32_t>(cal.FrameSamples() * 2), false,
                           false, false),
              -1);
    EXPECT_EQ(cal.shotStatus, 2);
    EXPECT_EQ(LogLinesWith("Image (0, 0) 0x"), 1);
    EXPECT_EQ(LogLinesWith("!= 0xaa55"), 1);
}

TEST_F(Shoot, ATypeFiveBackStuckAtTheEndIsRebootedOnceAndShotAgainWhenReady) {
    CCameraCalibrationPC& cal = Ready(kBackLeica);
    // The first exposure leaves the back busy (99 %) for 25 s; the reboot clears that, and the
    // back answers not ready for a picture for 8 s after it.
    m_back->SetStatusTimeline({{0, 1, 2, 0}});
    m_back->SetExposureBusyTime(25000);
    std::uint32_t rebootAt = 0;
    std::vector<std::uint32_t> exposuresAt;
    m_sensor->Attach(*m_back, kBackLeica, [&](const SSimCommand& command) {
        if (command.cdb.empty()) return;
        if (command.cdb[0] == 0xD0) {
            rebootAt = m_clock.Now();
            m_back->SetExposureBusyTime(0);
            m_back->SetBusyUntil(0);
            m_back->SetStatusTimeline({{0, 1, 2, 0}, {rebootAt, 0, 2, 0}, {rebootAt + 8000, 1, 2, 0}});
        }
        if (command.cdb[0] == 0xE1) exposuresAt.push_back(m_clock.Now());
    });
    cal.integrationTime = 100;
    EXPECT_TRUE(cal.Shoot(-1, 0, 1000, false, false, nullptr)) << LastLine();
    EXPECT_EQ(m_back->CommandsWithOpcode(0xD0).size(), 1u);
    ASSERT_EQ(exposuresAt.size(), 2u);
    EXPECT_GE(exposuresAt[0] + 25000, rebootAt);
    EXPECT_GE(rebootAt, exposuresAt[0] + 20000);
    EXPECT_GE(exposuresAt[1], rebootAt + 8000);
    EXPECT_TRUE(m_messages.empty());  // no restart asked of the operator
    EXPECT_EQ(m_sensor->ShotsTaken(), 2u);
}

TEST_F(Shoot, TransferChecksumErrorsOfATypeThreeBackFailTheShot) {
    struct Case {
        std::uint16_t statusBits;
        int status;
        const char* text;
        const char* shootLine;
    };
    const Case cases[] = {{0x0400, 3, "Check sum error (ccd 2 link)", "0x3 CCD board to link board error)!"},
                          {0x0800, 4, "Check sum error (back 2 bank)", "0x4 Back to bank error)!"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CCameraCalibrationPC& cal = Ready(kBackCalvex);
        m_back->SetStatusTimeline({{0, 1, 3, c.statusBits}});
        cal.integrationTime = 100;
        EXPECT_EQ(cal.MakeShot(nullptr, 100, cal.workFrame, static_cast<std::uint32_t>(cal.FrameSamples() * 2), false,
                               false, false),
                  -1);
        EXPECT_EQ(cal.shotStatus, c.status);
        EXPECT_EQ(LogLinesWith(c.text), 1);
        // The shot procedure names the failed shot's status in its line.
        EXPECT_FALSE(cal.Shoot(-7, 0, 1000, false, false, nullptr));
        EXPECT_NE(LastLine().find(c.shootLine), std::string::npos) << LastLine();
        m_calibration.reset();
    }
}

TEST_F(Shoot, DumpsOfShotsAreWrittenForTypeFiveAndSevenBacks) {
    const FirmwareFolder folder(m_prefs.Path());
    const std::filesystem::path& firmware = folder.Path();
    struct Case {
        int family;
        const char* extension;  // null: no dump
    };
    for (const Case c : {Case{kBackLeica, ".raw"}, Case{kBackLater, ".tif"}, Case{kBackCalvex, nullptr}}) {
        SCOPED_TRACE(c.family);
        folder.Clear();
        CCameraCalibrationPC& cal = Ready(c.family);
        cal.dumpFileName.fill(0);
        cal.integrationTime = 100;
        EXPECT_TRUE(cal.Shoot(-1, 0, 1000, true, false, nullptr)) << LastLine();
        std::vector<std::filesystem::path> dumps;
        for (const auto& entry : std::filesystem::directory_iterator(firmware))
            if (entry.path().filename().string().rfind("dump", 0) == 0) dumps.push_back(entry.path());
        if (c.extension == nullptr) {
            EXPECT_TRUE(dumps.empty());
            EXPECT_EQ(cal.dumpFileName[0], 0);
        } else {
            ASSERT_EQ(dumps.size(), 1u);
            EXPECT_EQ(dumps[0].extension(), c.extension);
            EXPECT_EQ(dumps[0].filename().string(), std::string(cal.dumpFileName.data()));
            // The picture follows the 1024-byte TIFF header on type 7; type 5 holds it alone.
            const std::uintmax_t picture = cal.FrameSamples() * 2;
            EXPECT_GE(std::filesystem::file_size(dumps[0]), c.family == kBackLater ? picture : picture / 2);
        }
        m_calibration.reset();
    }
}

TEST_F(Shoot, DoubleShotCheckComparesTheTwoFramesOfAShot) {
    const FirmwareFolder folder(m_prefs.Path());
    for (const bool brighterSecond : {false, true}) {
        SCOPED_TRACE(brighterSecond);
        folder.Clear();
        CCameraCalibrationPC& cal = Ready();
        cal.doubleShotCheck = 1;
        const float levels[6] = {0, 100, 150, 80, 0, 0};
        cal.SetLightLevels(levels);
        m_sensor->SetLights({0, 100, 150, 80, 0, 0});
        // The sensor asks for its light at every exposure.
        int exposures = 0;
        m_sensor->SetLightSource([&]() -> std::array<double, 6> {
            if (++exposures == 2 && brighterSecond) return {0, 200, 300, 160, 0, 0};
            return {0, 100, 150, 80, 0, 0};
        });
        cal.integrationTime = 200;
        EXPECT_EQ(cal.Shoot(-7, 0, 1000, false, false, nullptr), !brighterSecond) << LastLine();
        EXPECT_EQ(exposures, 2);
        EXPECT_EQ(LogLinesWith("Shoot(): CheckDoubleShot() failed"), brighterSecond ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(folder.Path() / "DoubleShotA.raw"), brighterSecond);
        EXPECT_EQ(std::filesystem::exists(folder.Path() / "DoubleShotB.raw"), brighterSecond);
        m_calibration.reset();
    }
}

TEST_F(Shoot, LitShotsOfCcdTypesEightAndNineMustBeEvenlyLit) {
    struct Case {
        int ccdType;
        bool uneven;
        bool accepted;
    };
    // Only the sensors of CCD types 8 and 9 judge the flatness of a lit shot.
    const Case cases[] = {{8, false, true}, {8, true, false}, {9, true, false}, {4, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ccd " << c.ccdType << " uneven " << c.uneven);
        CCameraCalibrationPC& cal = Ready(kBackLater, 0, true, c.ccdType);
        // The upper quarter of the sensor gets half the light of the rest.
        const int quarter = cal.RowCount() / 4;
        if (c.uneven) m_sensor->SetRowProfile([quarter](int row) { return row < quarter ? 0.5 : 1.0; });
        const float levels[6] = {0, 100, 150, 80, 0, 0};
        cal.SetLightLevels(levels);
        m_sensor->SetLights({0, 100, 150, 80, 0, 0});
        cal.integrationTime = 200;
        std::filesystem::remove(Folder() + "/errorshot.raw");
        EXPECT_EQ(cal.Shoot(-7, 0, 1000, false, false, nullptr), c.accepted) << LastLine();
        const bool judged = !c.accepted;
        EXPECT_EQ(cal.shotStatus, judged ? 5 : 0);
        EXPECT_EQ(LogLinesWith("CheckShot() [T:"), judged ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(Folder() + "/errorshot.raw"), judged);
        if (judged) {
            EXPECT_NE(LastLine().find("Too high variation"), std::string::npos) << LastLine();
        }
        m_calibration.reset();
    }
}

TEST_F(Shoot, EachKindSetsTheShotFlagsOfItsBackType) {
    struct Case {
        int kind;
        int family;
        std::uint32_t before;
        std::uint32_t after;
    };
    // Type 3 delivers byte-swapped samples (0x400); 0x80 marks processing that started.
    const Case cases[] = {
        {-1, kBackCalvex, 0, 0x503},     {-1, kBackLeica, 0, 0x103},      {-1, kBackLater, 0, 0x303},
        {-5, kBackCalvex, 0, 0x443},     {-5, kBackLater, 0, 0x243},      {-2, kBackLater, 0x4001, 0x20},
        {-6, kBackLater, 1, 0x80001},    {-6, kBackCalvex, 1, 0x401},     {-4, kBackLater, 1, 0x201},
        {-16, kBackLeica, 1, 0x80001},   {-16, kBackCalvex, 1, 0x401},    {-7, kBackLater, 1, 0x201},
        {-15, kBackLater, 1, 0x1},       {-21, kBackLater, 1, 0x201},     {0, kBackLater, 0, 0x100B11},
        {0, kBackLeica, 0, 0x911},       {0, kBackCalvex, 0, 0x511},      {-19, kBackLater, 0, 0x100201},
        {-19, kBackLeica, 0, 0x001},     {1, kBackLater, 0, 0xB11},       {3, kBackLeica, 0, 0x911},
        {-8, kBackLater, 0x5, 0x5},      {-3, kBackLater, 0x4005, 0x4005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " back " << c.family);
        CCameraCalibrationPC& cal = Ready(c.family);
        cal.integrationTime = 100;
        cal.shotFlags = c.before;
        cal.Shoot(c.kind, 0, 1000, false, false, nullptr);
        EXPECT_EQ(cal.shotFlags & ~0x80u, c.after) << std::hex << cal.shotFlags;
        m_calibration.reset();
    }
}

TEST_F(Shoot, LevelBitWarningsComeFromTheCentreWindowOfTheActiveArea) {
    struct Case {
        std::uint16_t centre, outside;
        std::uint16_t warning;
        const char* bits;
    };
    const Case cases[] = {
        {31000, 31000, 0x0000, " Bits(0x0000)"},  // bright enough, bit 15 never high
        {40000, 40000, 0x0000, " Bits(0x0000)"},  // bit 15 seen high: no check
        {20000, 20000, 0x8000, " Bits(0x0000)"},
        {10000, 10000, 0xC000, " Bits(0x0000)"},
        {5000, 5000, 0xE000, " Bits(0x0000)"},
        {3000, 3000, 0xF000, " Bits(0x0000)"},
        // Only the 200 x 200 window in the middle counts: the darker rest would give 0xE000.
        {8000, 3000, 0xC000, " Bits(0x14f8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre << " in " << c.outside);
        CCameraCalibrationPC& cal = Ready(kBackLeica);
        cal.ClearLevelBits();
        cal.shotFlags = 0;
        int top = 0, left = 0, bottom = 0, right = 0;
        cal.GetActiveArea(&top, &left, &bottom, &right);
        const int W = cal.RowLength(), cr = (top + bottom) / 2, cc = (left + right) / 2;
        for (int r = 0; r < cal.RowCount(); ++r)
            for (int col = 0; col < W; ++col)
                cal.workFrame[static_cast<std::size_t>(r) * W + col] =
                    std::abs(r - cr) <= 100 && std::abs(col - cc) <= 100 ? c.centre : c.outside;
        // Kind -22 shoots nothing and works on the frame that is there.
        EXPECT_TRUE(cal.Shoot(-22, 0, 1000, false, false, nullptr)) << LastLine();
        EXPECT_EQ(cal.levelBitsWarning, c.warning);
        EXPECT_NE(LastLine().find(c.bits), std::string::npos) << LastLine();
        m_calibration.reset();
    }
}

TEST_F(Shoot, AnAcceptedShotEndsItsLineWithTheMeansOfFourQuarterWindows) {
    CCameraCalibrationPC& cal = Ready(kBackLeica);
    cal.shotFlags = 0;
    int top = 0, left = 0, bottom = 0, right = 0;
    cal.GetActiveArea(&top, &left, &bottom, &right);
    const int W = cal.RowLength();
    // Each channel its own level; the lower right quarter of the frame brighter.
    const int rowSplit = (top + bottom) / 2, columnSplit = (left + right) / 2;
    for (int r = 0; r < cal.RowCount(); ++r)
        for (int col = 0; col < W; ++col)
            cal.workFrame[static_cast<std::size_t>(r) * W + col] = static_cast<std::uint16_t>(
                1000 * (1 + (r % 2) * 2 + col % 2) + (r >= rowSplit && col >= columnSplit ? 500 : 0));
    ASSERT_TRUE(cal.Shoot(-22, 0, 1000, false, false, nullptr)) << LastLine();
    const int r0 = top + (bottom - top) / 4, r1 = bottom - (bottom - top) / 4;
    const int c0 = left + (right - left) / 4, c1 = right - (right - left) / 4;
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "\n     {%d,%d: 1000/2000/3000/4000} {%d,%d: 1000/2000/3000/4000} {%d,%d: 1000/2000/3000/4000} "
                  "{%d,%d: 1500/2500/3500/4500}",
                  c0, r0, c1, r0, c0, r1, c1, r1);
    const std::string line = LastLine();
    ASSERT_GE(line.size(), std::strlen(expected));
    EXPECT_EQ(line.substr(line.size() - std::strlen(expected)), expected);
}

}  // namespace shoot_test
