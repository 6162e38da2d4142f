#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "BackRig.h"
#include "camera/commands/CalibrationKeyFile.h"
#include "camera/commands/CameraHWOwner.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "settings/MessageFactory.h"

namespace {

// A message catalogue that answers every yes/no question with a scripted answer.
class AnsweringFactory : public CMessageFactory {
public:
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string& text) override {
        questions.push_back(text);
        return answer;
    }
    CProgress* CreateProgress() override { return nullptr; }
    bool answer = false;
    std::vector<std::string> questions;
};

std::string Echo(const std::string& text) {
    return text.substr(0, text.find('\n')) + "\r\n";
}

// A type-3 back listed as a factory calibration back, with the black box body.
struct CalibrationRig : BackRig {
    CalibrationRig() : BackRig(3) {
        Connected();
        CCameraHW::SFactoryCalibrationSerials serials;
        serials.calvex[1] = static_cast<std::int32_t>(back->Facts().serial);
        hw.SetFactoryCalibrationSerials(serials);
        hw.State().bodyCode = 250;
    }
};

TEST(BlackBoxText, TimesGoOutAsTextCommandsAndGoOnlyForShares) {
    struct Case {
        std::array<float, 5> factors;
        std::vector<std::string> texts;
    } cases[] = {
        {{0, 250, 0, 0, 0}, {"t0=0\n", "t1=250\n", "t2=0\n", "t3=0\n", "t4=0\n", "G\n"}},
        {{5, 0, 0, 0, 0}, {"t0=5\n", "t1=0\n", "t2=0\n", "t3=0\n", "t4=0\n"}},
        {{70000, 0, 0, 0, 0}, {"t0=4464\n", "t1=0\n", "t2=0\n", "t3=0\n", "t4=0\n"}},
        {{std::nanf(""), -3e30f, 3e30f, 1.9f, 0}, {"t0=0\n", "t1=0\n", "t2=0\n", "t3=1\n", "t4=0\n", "G\n"}},
    };
    for (const Case& c : cases) {
        CalibrationRig rig;
        ASSERT_TRUE(rig.hw.IsCalibrationBack());
        rig.back->SetBlackBox(Echo);
        const std::size_t before = rig.back->CommandsWithOpcode(0x2A).size();
        EXPECT_EQ(rig.hw.SetBlackBoxTimes(c.factors.data()), kCamOK);
        EXPECT_EQ(rig.back->BlackBoxTexts(), c.texts);
        const auto writes = rig.back->CommandsWithOpcode(0x2A);
        ASSERT_GT(writes.size(), before);
        if (c.factors[0] == 0 && c.factors[1] == 250) {
            EXPECT_EQ(Hex({writes[before].cdb.begin(), writes[before].cdb.begin() + 10}), "2A 00 05 00 00 00 00 00 06 00");
            EXPECT_EQ(writes[before].dataOutBytes, (std::vector<std::uint8_t>{'t', '0', '=', '0', '\n', 0}));
        }
    }
}

TEST(BlackBoxText, AnIncompleteReplySendsEightTimesWithAPauseAfterTheFourth) {
    CalibrationRig rig;
    std::vector<std::uint32_t> sendTimes;
    rig.back->SetBlackBox([&](const std::string& text) {
        sendTimes.push_back(rig.clock.Now());
        return text.substr(0, text.find('\n'));
    });
    const float factors[6] = {1, 0, 0, 0, 0, 0};
    EXPECT_EQ(rig.hw.SetBlackBoxTimes(factors), -10);
    ASSERT_EQ(sendTimes.size(), 8u);
    EXPECT_GE(sendTimes[4] - sendTimes[3], 3000u);
    EXPECT_LT(sendTimes[3] - sendTimes[2], 3000u);
}

TEST(BlackBoxText, RepliesAreScannedWithinTheBytesRead) {
    struct Case {
        std::string reply;
        int result;
        int version;
    } cases[] = {
        {"b5\r\n", kCamOK, 5},
        {"b12\r\n", kCamOK, 1},
        {"bx\r\n", kCamCommandFailed, 0},
        {"x\r\n", -10, 0}, // the echoed letter is missing: never complete
        {std::string(40, 'b') + "\r\n", -10, 0}, // never complete within the 16 bytes read
        {"", kCamCommandFailed, 0}, // an empty reply completes, but holds no version
    };
    for (const Case& c : cases) {
        CalibrationRig rig;
        rig.back->SetBlackBox([&](const std::string& text) { return text == "b\n" ? c.reply : Echo(text); });
        int version = -1;
        const int result = rig.hw.GetBlackBoxVersion(&version);
        EXPECT_EQ(result, c.result) << c.reply;
        if (result == kCamOK) {
            EXPECT_EQ(version, c.version) << c.reply;
        }
    }
}

TEST(BlackBoxText, OtherBacksAndBodiesAreRefused) {
    CalibrationRig rig;
    rig.hw.State().bodyCode = 120;
    char text[12] = "G\n";
    std::uint32_t size = sizeof text;
    EXPECT_EQ(rig.hw.SendBlackBoxCommand(text, size), kCamNotAvailable);
    EXPECT_EQ(size, sizeof text);
    EXPECT_EQ(rig.hw.GetBlackBoxVersion(nullptr), kCamCommandFailed);
    BackRig later(7);
    later.Connected();
    EXPECT_EQ(later.hw.SendBlackBoxText("G\n"), kCamNotAvailable);
    std::uint32_t replySize = 16;
    char reply[16];
    EXPECT_EQ(later.hw.ReadBlackBoxReply(replySize, reply), kCamNotAvailable);
    EXPECT_EQ(replySize, 0u);
}

// A back of another family with the black box body has no black box to ask.
TEST(BlackBoxText, OnlyBacksWithABlackBoxAnswerItsVersion) {
    BackRig older(7);
    older.Connected();
    older.hw.SetBackType(8);
    older.hw.State().bodyCode = 250;
    int version = -1;
    const std::size_t before = older.Sent();
    EXPECT_EQ(older.hw.GetBlackBoxVersion(&version), kCamCommandFailed);
    EXPECT_EQ(older.hw.GetBlackBoxVersion(nullptr), kCamCommandFailed);
    EXPECT_EQ(older.Sent(), before);
}

// On a type-3 calibration back the host leaves the body's exposure values alone: the shutter
// and aperture setters store and write nothing, and the aperture setter answers its status read.
TEST(CalibrationBack, ExposureSettersLeaveTheBodyAlone) {
    CalibrationRig rig;
    rig.hw.State().bodyCode = 120;
    const auto writes = [&] { return rig.back->CommandsWithOpcode(0x55).size(); };
    const std::size_t before = writes();
    const std::uint32_t aperture = rig.hw.BodyExposure().aperture;
    const std::uint32_t shutter = rig.hw.BodyExposure().shutterTime;
    EXPECT_EQ(rig.hw.SetShutterIndex(3), kCamOK);
    EXPECT_EQ(rig.hw.SetApertureIndex(3, false), kCamOK);
    EXPECT_EQ(rig.hw.SetApertureIndex(3, true), kCamOK);
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(rig.hw.BodyExposure().aperture, aperture);
    EXPECT_EQ(rig.hw.BodyExposure().shutterTime, shutter);
}

// The owner hooks of a camera that drives a black box itself.
class BlackBoxOwner : public ICameraHWOwner {
public:
    bool IsBlackBoxActive(std::uint8_t*) override { return true; }
    bool BlackBoxExposure(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t time,
                          std::int32_t v1, std::int32_t v2) override {
        calls.push_back({a, b, c, d, time, v1, v2});
        return true;
    }
    std::vector<std::array<std::int32_t, 7>> calls;
};

TEST(BlackBoxHooks, LaterBackPassesTheTimesToTheOwner) {
    BlackBoxOwner owner;
    BackRig rig(7);
    CCameraHW hw(&owner);
    hw.SetClock(&rig.clock);
    hw.SetInterface(rig.transport.get());
    hw.Connect(0, 0);
    hw.State().bodyCode = 250;
    EXPECT_EQ(hw.SetBlackBoxSlot(5), 2);
    const float values[6] = {10, 1, 2, 3, 4, 500};
    EXPECT_EQ(hw.SetBlackBoxTimes(values), kCamOK);
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0], (std::array<std::int32_t, 7>{4, 3, 2, 1, 500, 0, 0}));
    EXPECT_EQ(hw.BlackBoxRecord().first, 10);
    const float odd[6] = {-0.6f, 70000, std::nanf(""), 0, 0, 0};
    hw.SetBlackBoxTimes(odd);
    EXPECT_EQ(hw.BlackBoxRecord().first, -1);
    EXPECT_EQ(hw.BlackBoxRecord().shares[3], 65535);
    EXPECT_EQ(hw.BlackBoxRecord().shares[2], 0);
    int version = 0;
    EXPECT_EQ(hw.GetBlackBoxVersion(&version), kCamOK);
    EXPECT_EQ(version, 5);
    hw.State().bodyCode = 143;
    EXPECT_EQ(hw.SetBlackBoxTimes(values), kCamNotAvailable);
}

TEST(BlackBoxHooks, OnlyAllSmallTimesAfterSmallTimesStayQuiet) {
    BlackBoxOwner owner;
    BackRig rig(7);
    CCameraHW hw(&owner);
    hw.SetClock(&rig.clock);
    hw.SetInterface(rig.transport.get());
    hw.Connect(0, 0);
    hw.State().bodyCode = 250;
    hw.SetBlackBoxSlot(5);
    const float zeros[6] = {0, 0, 0, 0, 0, 0};
    const float tiny[6] = {0.1f, 0, 0.05f, 0, 0, 0.1f};
    // Values that are stored as 0 but are above 0.1 still reach the box.
    const float half[6] = {0, 0, 0, 0, 0.5f, 0};
    struct Case {
        const float* values;
        std::size_t calls;
    } cases[] = {{zeros, 1}, {tiny, 0}, {half, 1}, {zeros, 0}}; // the first replaces the shares of 100
    std::size_t total = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(hw.SetBlackBoxTimes(c.values), kCamOK);
        total += c.calls;
        EXPECT_EQ(owner.calls.size(), total) << "after the case with first value " << c.values[0];
    }
}

class CalibrationQuestion : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / "calibration-mode";
        std::filesystem::create_directories(folder);
        CFileSpec::SetWindowsSeparator();
        CFileSpec spec;
        spec.SetPath(folder.string());
        SetPrefsFolderSpec(spec);
        std::filesystem::remove(CalibrationFilePath());
        SetMessageFactory(&factory);
    }
    void TearDown() override {
        SetMessageFactory(nullptr);
        std::filesystem::remove(CalibrationFilePath());
    }
    void Key(const std::string& text) {
        std::ofstream(CalibrationFilePath(), std::ios::binary) << text;
        ::chmod(CalibrationFilePath().c_str(), 0600);
    }
    std::filesystem::path folder;
    AnsweringFactory factory;
};

TEST_F(CalibrationQuestion, TheKeyLineDecidesAndNoHoldsUntilYes) {
    BackRig later(7);
    later.Connected();
    CCameraHW::SFactoryCalibrationSerials serials;
    serials.later[0] = static_cast<std::int32_t>(later.back->Facts().serial);
    later.hw.SetFactoryCalibrationSerials(serials);
    EXPECT_TRUE(later.hw.IsCalibrationBack()); // listed, no key file

    Key("CALIBRW\r\n");
    factory.answer = false;
    later.hw.AskCalibrationMode();
    EXPECT_EQ(factory.questions, std::vector<std::string>{"Run in calibration mode"});
    EXPECT_FALSE(later.hw.IsCalibrationBack()); // declined, listed serial and key line too
    later.hw.SetBackType(8);
    EXPECT_FALSE(later.hw.IsCalibrationBack());
    later.hw.SetBackType(7);
    factory.answer = true;
    later.hw.AskCalibrationMode();
    EXPECT_TRUE(later.hw.IsCalibrationBack());

    later.hw.SetBackType(8);
    factory.questions.clear();
    later.hw.AskCalibrationMode();
    EXPECT_TRUE(factory.questions.empty()); // never asked on type 8
    EXPECT_TRUE(later.hw.IsCalibrationBack());
    Key("CALIBR W\r\n");
    later.hw.SetBackType(7);
    later.hw.AskCalibrationMode();
    EXPECT_TRUE(factory.questions.empty());
    later.hw.SetFactoryCalibrationSerials({});
    Key("CALIBRATE\r\n");
    EXPECT_TRUE(later.hw.IsCalibrationBack());
    std::filesystem::remove(CalibrationFilePath());
    EXPECT_FALSE(later.hw.IsCalibrationBack());
    later.hw.SetBackType(3);
    EXPECT_FALSE(later.hw.IsCalibrationBack()); // no serial is built in
}

} // namespace
