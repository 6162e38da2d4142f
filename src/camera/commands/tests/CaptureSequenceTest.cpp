// The status refresh and flag word, the start of an exposure on each back family, the
// capture-done check with its capture errors, and live video.
#include <gtest/gtest.h>

#include "camera/commands/CameraHWOwner.h"
#include "camera/commands/tests/BackRig.h"
#include "core/DateTime.h"
#include "core/Mutex.h"

namespace {

std::vector<std::uint8_t> Bytes(const std::vector<std::uint8_t>& page, std::size_t from, std::size_t to) {
    return {page.begin() + static_cast<std::ptrdiff_t>(from), page.begin() + static_cast<std::ptrdiff_t>(to) + 1};
}

// Polls the capture-done check with the clock moving 5 ms between polls.
int PollUntilDone(BackRig& rig, int& pending, int limit = 100000) {
    int percent = 0;
    for (int i = 0; i < limit; i += 5) {
        if (rig.hw.CheckCaptureDone(percent, pending))
            return percent;
        rig.clock.Advance(5);
    }
    return -1;
}

} // namespace

TEST(BackStatus, Type3FlagWordFromBankAndBackState) {
    BackRig rig(3, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 125);
    ASSERT_EQ(rig.hw.Connect(0, 0), 0);
    rig.back->SetStatusTimeline({{0, 1, 2, 0x0003}});
    rig.clock.Advance(1000);
    std::uint32_t flags = 0;
    std::uint32_t reserved = 0;
    bool ready = false;
    ASSERT_EQ(rig.hw.GetStatusFlags(flags, reserved, ready), 0);
    EXPECT_EQ(flags, 0x403u);
    EXPECT_TRUE(ready);

    // Within the maximum age the cached flags answer without a command.
    const std::size_t before = rig.Sent();
    ASSERT_EQ(rig.hw.GetStatusFlags(flags, reserved, ready), 0);
    EXPECT_EQ(rig.Sent(), before);

    rig.back->SetStatusTimeline({{0, 2, 2, 0x0003}});
    rig.clock.Advance(1000);
    ASSERT_EQ(rig.hw.GetStatusFlags(flags, reserved, ready), 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_FALSE(ready);
}

TEST(BackCapture, Type3StartWritesTheCapturePageAndStartsTheShot) {
    BackRig rig(3);
    ASSERT_EQ(rig.hw.Connect(0, 0), 0);
    rig.back->SetShotId(77);
    ASSERT_EQ(rig.hw.StartCapture(0, 0, 0, 1, 0, false), 0);
    const std::vector<std::uint8_t>& page = rig.back->Page(0x23);
    EXPECT_EQ(Hex(Bytes(page, 4, 25)), "7D 00 00 00 01 00 50 00 32 00 00 00 00 00 25 00 1C 00 15 10 0C 10");
    EXPECT_EQ(Hex(rig.back->CommandsWithOpcode(0xE1).back().cdb), "E1 02 01 09 A8 00 00 00 04 00");
    EXPECT_EQ(rig.hw.GetCurrentShotId(), 77u);

    // The exposure takes the shot and camera delays (205 ms); then the back is busy a while.
    const std::uint32_t start = rig.hw.GetShotStartTime();
    int percent = -1;
    int pending = 0;
    rig.clock.Set(start + 204);
    EXPECT_FALSE(rig.hw.CheckCaptureDone(percent, pending));
    EXPECT_LT(percent, 100);
    rig.clock.Set(start + 205);
    rig.back->SetBusyReplies(1);
    EXPECT_FALSE(rig.hw.CheckCaptureDone(percent, pending));
    EXPECT_EQ(percent, 99);
    rig.clock.Advance(40);
    EXPECT_TRUE(rig.hw.CheckCaptureDone(percent, pending));
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(pending, 0);
}

TEST(BackCapture, Type3CaptureErrorsFromTheErrorFlags) {
    struct Case {
        std::uint32_t flags;
        int pending;
    } cases[] = {{0x6, -12}, {0x1, -11}, {0x4, -13}, {0x8, -14}, {0x0, 0}};
    for (const Case& c : cases) {
        BackRig rig(3);
        ASSERT_EQ(rig.hw.Connect(0, 0), 0);
        ASSERT_EQ(rig.hw.StartCapture(0, 0, 0, 1, 0, false), 0);
        rig.back->SetPageField(0x23, 38, c.flags, 4);
        rig.back->SetStatusTimeline({{0, 1, 3, 0}});
        int pending = 0;
        EXPECT_EQ(PollUntilDone(rig, pending), 100);
        EXPECT_EQ(pending, c.pending) << c.flags;
    }
}

TEST(BackCapture, Type7SequenceValuesOfMultiShotStarts) {
    struct Case {
        int kind;
        int count;
        int interval;
        int mode;
        int valueC;
        int single;
    } cases[] = {
        {1, 16, -1, 4, 0, 1},     // no interval: the back runs the sequence itself
        {1, 16, 3000, 7, 3000, 0}, // (16 - 4 + 1) * 3000 / 16 stays below the shot interval
        {1, 16, 8000, 7, 6500, 0},
        {1, 4, 1000, 6, 0, 0}, // four shots fit the four slots
        {1, 4, -1, 3, 0, 1},
        {0, 1, 0, 2, 0, 1},
        {2, 1, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.interval);
        BackRig rig(7);
        ASSERT_EQ(rig.hw.Connect(1, 0), 0);
        ASSERT_EQ(rig.hw.DeviceIdentity().slotCount, 4u);
        ASSERT_EQ(rig.hw.StartCapture(c.kind, 0, 0, c.count, c.interval, false), 0);
        EXPECT_EQ(rig.back->PageField(0x23, 55, 1), static_cast<std::uint32_t>(c.mode));
        EXPECT_EQ(rig.back->PageField(0x23, 64, 2), static_cast<std::uint32_t>(c.valueC));
        EXPECT_EQ(rig.back->PageField(0x23, 51, 4), 0x7FFu); // the back's 0xFFF without bit 0x800
        EXPECT_EQ(rig.hw.State().singleExposure, c.single != 0);
        EXPECT_EQ(Hex(rig.back->CommandsWithOpcode(0xE1).back().cdb), "E1 00 00 00 00 00 00 00 00 00");
    }
}

TEST(BackCapture, LeicaStartWritesKindDelayAndIsoByShotKind) {
    // Black shot: kind 0 keeps the page's ISO; the dark-frame kind 0x8001 also gets the
    // extended word 0xA001; a picture: kind 1 with the host's ISO (0 without an owner).
    struct Case {
        int kind;
        const char* bytes; // page bytes 4-5, 22-29, 46-52
    } cases[] = {
        {3, "00 00 | 7D 00 00 00 00 00 00 00 | FA 00 00 00 00 00 00"},
        {4, "01 80 | 7D 00 00 00 00 00 00 00 | 64 00 01 A0 00 00 00"},
        {0, "01 00 | 7D 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        BackRig rig(5);
        ASSERT_EQ(rig.hw.Connect(0, 0), 0);
        rig.back->SetPageField(0x23, 46, 250, 2);
        rig.back->SetPageField(0x23, 26, 0x11223344, 4);
        ASSERT_EQ(rig.hw.StartCapture(c.kind, 0, 0, 1, 0, false), 0) << c.kind;
        const std::vector<std::uint8_t>& page = rig.back->Page(0x23);
        EXPECT_EQ(Hex(Bytes(page, 4, 5)) + " | " + Hex(Bytes(page, 22, 29)) + " | " + Hex(Bytes(page, 46, 52)), c.bytes)
            << c.kind;
    }
}

TEST(BackCapture, Type7OrientationAndRegionGoIntoTheCapturePage) {
    BackRig rig(7);
    ASSERT_EQ(rig.hw.Connect(0, 0), 0);
    // The code of the back's orientation step times 90 degrees; off clears it.
    const std::pair<int, std::uint32_t> steps[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    for (const auto& [step, code] : steps) {
        rig.hw.BackInfo().orientationStep = static_cast<std::uint8_t>(step);
        ASSERT_EQ(rig.hw.SetCaptureOrientation(true), 0);
        EXPECT_EQ(rig.back->PageField(0x23, 68, 2), code) << step;
    }
    ASSERT_EQ(rig.hw.SetCaptureOrientation(false), 0);
    EXPECT_EQ(rig.back->PageField(0x23, 68, 2), 0u);

    // Region kind and values (clamped to 0x7FFF) in the sequence fields.
    ASSERT_EQ(rig.hw.SetCaptureRegion(2, 0x9000, 300), 0);
    EXPECT_EQ(Hex(Bytes(rig.back->Page(0x23), 57, 61)), "02 FF 7F 2C 01");

    // A back that delivers only 64 page bytes has no orientation field: nothing is written there.
    std::vector<std::uint8_t> shorter = rig.back->Page(0x23);
    shorter.resize(64);
    shorter[1] = 61;
    shorter[2] = 0;
    rig.back->SetPage(0x23, shorter);
    rig.hw.BackInfo().orientationStep = 1;
    ASSERT_EQ(rig.hw.SetCaptureOrientation(true), 0);
    EXPECT_EQ(rig.back->Page(0x23).size(), 64u);
    EXPECT_EQ(rig.back->PageField(0x23, 57, 1), 2u); // the region still written
}

TEST(BackCapture, Type7TargetSwitchWritesTheDisplayLines) {
    BackRig rig(7);
    ASSERT_EQ(rig.hw.Connect(1, 0), 0);
    const auto targets = rig.back->CommandsWithOpcode(0xD1);
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(Hex(targets.front().cdb), "D1 00 00 01 01 00");
    const std::vector<std::uint8_t>& display = rig.back->Page(0x2C);
    const std::string text(display.begin(), display.end());
    EXPECT_NE(text.find("Shooting to "), std::string::npos);
    EXPECT_NE(text.find("host disk"), std::string::npos);
    EXPECT_EQ(rig.hw.GetShootingTarget(), 1);
    EXPECT_EQ(rig.hw.DeviceIdentity().disk.recordSize, 4096u);
}

TEST(BackCapture, Type7LiveVideoAveragesItsFrameIntervals) {
    BackRig rig(7);
    ASSERT_EQ(rig.hw.Connect(0, 0), 0);
    // Without a live-capable body there is no live video.
    EXPECT_EQ(rig.hw.SetLiveVideo(true), -8);
    rig.hw.State().bodyFeatureFlags = 1;
    const std::uint32_t start = rig.clock.Now();
    ASSERT_EQ(rig.hw.SetLiveVideo(true), 0);
    EXPECT_EQ(rig.back->Page(0x26)[4], 1);
    rig.back->SetStatusTimeline({{0, 1, 0, 0x20}});
    for (int frame = 0; frame < 50; ++frame) {
        rig.clock.Advance(190);
        ASSERT_EQ(rig.hw.RefreshStatus(1, 0, nullptr), 0);
    }
    rig.clock.Set(start + 10000);
    ASSERT_EQ(rig.hw.SetLiveVideo(false), 0);
    EXPECT_EQ(rig.back->Page(0x26)[4], 0);
    EXPECT_EQ(rig.hw.State().shotIds[4], 200u);
}

TEST(BackStatus, SupplyVoltagesReportAFailedPageRead) {
    BackRig rig(7);
    ASSERT_EQ(rig.hw.Connect(0, 0), 0);
    rig.back->SetPage(0x21, std::vector<std::uint8_t>(39, 0));
    rig.back->SetPageField(0x21, 0, 0x21, 1);
    rig.back->SetPageField(0x21, 4, 1, 1);
    rig.back->SetPageField(0x21, 23, 12340, 2); // voltage 0 in mV on the page
    std::uint32_t flags = 0;
    std::array<std::int16_t, 8> values{};
    ASSERT_EQ(rig.hw.ReadSupplyVoltages(flags, values), 0);
    EXPECT_EQ(values[0], 12340);

    // The second status read of the call (the voltage page) fails: the values are stale.
    int statusReads = 0;
    rig.back->SetCommandHook([&](const SSimCommand& command) {
        if (command.cdb[0] == 0x5A && command.cdb[2] == 0x21 && ++statusReads == 2)
            rig.back->FailNext(0x5A);
    });
    values.fill(-1);
    EXPECT_EQ(rig.hw.ReadSupplyVoltages(flags, values), -2);
    EXPECT_EQ(values[0], -1);
}

TEST(BackStatus, BackClockRoundTrip) {
    for (int type : {3, 7}) {
        BackRig rig(type);
        ASSERT_EQ(rig.hw.Connect(0, 0), 0);
        rig.back->SetPage(0x21, std::vector<std::uint8_t>(type == 3 ? 24 : 39, 0));
        rig.back->SetPageField(0x21, 0, 0x21, 1);
        CDateTime when;
        when.SetYear(2011);
        when.SetMonth(4);
        when.SetDay(30);
        when.SetHour(23);
        when.SetMinute(5);
        when.SetSecond(59);
        ASSERT_EQ(rig.hw.SetBackDateTime(when), 0) << type;
        CDateTime read;
        ASSERT_EQ(rig.hw.GetBackDateTime(read), 0) << type;
        EXPECT_TRUE(read == when) << type;
    }
}

TEST(BackStatus, Type7ShotInProgressThenQueuedPictureIsReady) {
    BackRig rig(7);
    ASSERT_EQ(rig.hw.Connect(1, 0), 0);
    const std::uint32_t t0 = rig.clock.Now();
    // The back exposes for a second, then reports the shot stored in slot 2.
    rig.back->SetStatusTimeline({{0, 1, 0, 0x2}, {t0 + 1000, 1, 0, 0x5}});
    rig.back->SetMemory7({{}, {}, {1, 4000, 100, 1, 0}, {}});
    bool ready = false;
    std::uint32_t flags = 0;
    std::uint32_t reserved = 0;
    int polls = 0;
    for (; polls < 100 && !ready; ++polls) {
        rig.clock.Advance(150);
        if (rig.clock.Now() >= t0 + 1000)
            rig.back->SetMemory7({{}, {}, {2, 4000, 4000, 1, 1}, {}});
        ASSERT_EQ(rig.hw.GetStatusFlags(flags, reserved, ready), 0);
    }
    EXPECT_TRUE(ready);
    EXPECT_EQ(flags & 0x2, 0x2u);
    EXPECT_TRUE(rig.hw.State().pictureStored);
    ASSERT_EQ(rig.hw.CountStoredShots(true), 1);
    EXPECT_EQ(rig.hw.State().queue.entries[0].slot, 2);
    EXPECT_EQ(rig.hw.State().queue.entries[0].value1, 4000u);
}

TEST(BackStatus, Type7CardWatch) {
    BackRig rig(7);
    ASSERT_EQ(rig.hw.Connect(1, 0), 0);
    rig.hw.State().bodyWritePending = false; // no body write is waiting
    rig.back->SetStatusTimeline({{0, 1, 0, 0x1001}});
    rig.clock.Advance(1000);
    std::uint32_t flags = 0;
    std::uint32_t reserved = 0;
    bool ready = false;
    ASSERT_EQ(rig.hw.GetStatusFlags(flags, reserved, ready), 0);
    // The first look at the card finds new figures.
    EXPECT_NE(rig.hw.DeviceIdentity().card.readTime, 0u);
    EXPECT_EQ(flags & 0x1000, 0x1000u);
    rig.hw.ClearCardChanged();

    // Within 15 s the card is not read again.
    const std::size_t cardReads = rig.back->CommandsWithOpcode(0x5A).size();
    rig.clock.Advance(1000);
    ASSERT_EQ(rig.hw.GetStatusFlags(flags, reserved, ready), 0);
    EXPECT_EQ(flags & 0x1000, 0u);

    // The card is taken out: its figures count as stale at once and are read again.
    rig.back->SetPageField(0x27, 4, 0, 1);
    rig.back->SetPageField(0x27, 9, 0x55, 2);
    rig.back->SetStatusTimeline({{0, 1, 0, 0x0001}});
    rig.clock.Advance(200);
    ASSERT_EQ(rig.hw.GetStatusFlags(flags, reserved, ready), 0);
    EXPECT_EQ(flags & 0x1000, 0x1000u);
    EXPECT_FALSE(rig.hw.DeviceIdentity().card.cardPresent);
    EXPECT_GT(rig.back->CommandsWithOpcode(0x5A).size(), cardReads);
}

// A type-7 back on the black box body whose owner reports the box active takes the stored shot
// delay as it is (no 125 ms floor), and a start is waited for as long as a long black box
// exposure lasts: its delay, a tenth more and 10 s. Without an active box the wait ends after
// 40 s.
TEST(BackCapture, Type7StartWaitsForALongBlackBoxExposure) {
    struct ActiveBox : ICameraHWOwner {
        bool IsBlackBoxActive(std::uint8_t*) override { return true; }
    };
    struct Case {
        bool active;
        std::uint32_t shotDelay;
        std::uint32_t pageDelay;
        bool waitedToTheEnd;
    } cases[] = {
        {true, 60000, 60000, true},
        {false, 60000, 60000, false},
        {true, 100, 100, false},
        {false, 100, 125, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.active << " " << c.shotDelay);
        ActiveBox owner;
        BackRig rig(7);
        CCameraHW hw(c.active ? &owner : nullptr);
        hw.SetClock(&rig.clock);
        hw.SetCommandLock(std::make_unique<CMutexPC>());
        hw.SetInterface(rig.transport.get());
        ASSERT_EQ(hw.Connect(1, 0), 0);
        hw.SetBodyCode(250);
        hw.StoreShotDelay(c.shotDelay);
        rig.back->SetExposureBusyTime(50000);
        const std::uint32_t busyEnd = rig.clock.Now() + 50000;
        ASSERT_EQ(hw.StartCapture(1, 0, 0, 1, 0, false), 0);
        EXPECT_EQ(rig.back->PageField(0x23, 22, 4), c.pageDelay);
        EXPECT_EQ(rig.clock.Now() >= busyEnd, c.waitedToTheEnd);
    }
}
