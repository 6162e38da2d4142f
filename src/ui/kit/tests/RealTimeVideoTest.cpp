// The gamma ramp feedback over a display that records what is written to it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "core/WindowsVersion.h"
#include "ui/kit/RealTimeVideo.h"

namespace realtime_video_test {

class CFakeRamp : public IGammaRampDevice {
public:
    CFakeRamp() {
        // A calibrated ramp: every entry carries a low byte that the feedback drops.
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                m_ramp[c * 256 + i] = static_cast<std::uint16_t>(std::min(255, i + c) << 8 | (0x37 + i) % 256);
    }
    bool ReadRamp(std::uint16_t* ramp) override {
        if (!m_readable)
            return false;
        std::copy(m_ramp.begin(), m_ramp.end(), ramp);
        return true;
    }
    bool WriteRamp(const std::uint16_t* ramp) override {
        std::copy(ramp, ramp + kRampSize, m_ramp.begin());
        ++m_writes;
        return true;
    }
    std::array<std::uint16_t, kRampSize> m_ramp{};
    bool m_readable = true;
    int m_writes = 0;
};

class RealTimeVideoTest : public ::testing::Test {
protected:
    void SetUp() override { SetWindowsVersionCache("Microsoft Windows NT", eWindowsNT); }
    void TearDown() override { ResetWindowsVersionCache(); }
};

TEST_F(RealTimeVideoTest, IdentityTablesLoadTheSavedRampWithoutItsLowBytes) {
    CFakeRamp screen;
    const auto saved = screen.m_ramp;
    CRealTimeVideo video(&screen);
    ASSERT_TRUE(video.IsRampUsable());
    EXPECT_FALSE(video.IsRampChanged(&screen));
    std::uint8_t identity[256];
    for (int i = 0; i < 256; ++i)
        identity[i] = static_cast<std::uint8_t>(i);
    video.LoadCurves(identity, identity, identity);
    ASSERT_EQ(screen.m_writes, 1);
    for (int i = 0; i < IGammaRampDevice::kRampSize; ++i)
        ASSERT_EQ(screen.m_ramp[i], saved[i] & 0xFF00) << i;
    // Clearing the low bytes is a change of the ramp; restoring writes the saved one back.
    EXPECT_TRUE(video.IsRampChanged(&screen));
    video.RestoreRamp();
    EXPECT_EQ(screen.m_ramp, saved);
    EXPECT_FALSE(video.IsRampChanged(&screen));
}

TEST_F(RealTimeVideoTest, ComposedCurvesLookUpTheSavedHighBytes) {
    CFakeRamp screen;
    CRealTimeVideo video(&screen);
    std::uint8_t red[256], green[256], blue[256], outRed[256], outGreen[256], outBlue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = static_cast<std::uint8_t>(255 - i);
        green[i] = static_cast<std::uint8_t>(i / 2);
        blue[i] = static_cast<std::uint8_t>(i * 7);
    }
    ASSERT_TRUE(video.ComposeCurves(red, green, blue, outRed, outGreen, outBlue));
    EXPECT_FALSE(video.ComposeCurves(red, nullptr, blue, outRed, outGreen, outBlue));
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(outRed[i], red[screen.m_ramp[i] >> 8]);
        EXPECT_EQ(outGreen[i], green[screen.m_ramp[256 + i] >> 8]);
        EXPECT_EQ(outBlue[i], blue[screen.m_ramp[512 + i] >> 8]);
    }
    EXPECT_EQ(outGreen[255], green[255]); // the green ramp is saturated at its top
    video.LoadCurves(red, green, blue);
    EXPECT_EQ(screen.m_ramp[10], red[10] << 8);
    EXPECT_EQ(screen.m_ramp[512 + 10], blue[12] << 8);
    EXPECT_TRUE(video.IsRampChanged(&screen));
}

TEST_F(RealTimeVideoTest, SystemsThatForbidTheRampAndDisplaysWithoutOneWriteNothing) {
    std::uint8_t dark[256] = {};
    for (const int version : {eWindows2000, eWindowsXP, eWindowsVista}) {
        SetWindowsVersionCache("pinned", version);
        CFakeRamp screen;
        CRealTimeVideo video(&screen);
        EXPECT_FALSE(video.IsRampUsable());
        video.LoadCurves(dark, dark, dark);
        video.RestoreRamp();
        EXPECT_EQ(screen.m_writes, 0) << version;
        EXPECT_FALSE(video.IsRampChanged(&screen));
    }
    SetWindowsVersionCache("Microsoft Windows NT", eWindowsNT);
    CFakeRamp unreadable;
    unreadable.m_readable = false;
    CRealTimeVideo video(&unreadable);
    EXPECT_FALSE(video.IsRampUsable());
    video.LoadCurves(dark, dark, dark);
    EXPECT_EQ(unreadable.m_writes, 0);
    CRealTimeVideo none(nullptr);
    EXPECT_FALSE(none.IsRampUsable());
    EXPECT_FALSE(none.IsRampChanged(nullptr));
    // Without an X display (the offscreen platform of these tests) the session's display offers
    // no ramp to read.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        auto screen = CreateScreenGammaRampDevice();
        CRealTimeVideo session(screen.get());
        EXPECT_FALSE(session.IsRampUsable());
    }
}

TEST_F(RealTimeVideoTest, RestoringOnAMonitorSystemAdoptsARampChangedBehindItsBack) {
    SetWindowsVersionCache("Windows 98", eWindows98);
    CFakeRamp screen;
    CRealTimeVideo video(&screen);
    EXPECT_TRUE(video.AttachToMonitor());
    CFakeRamp other;
    other.m_ramp.fill(0x1234);
    // The saved ramp differs from what the primary monitor now shows after the restore.
    class CPrimary : public CFakeRamp {
    public:
        IGammaRampDevice* m_primary = nullptr;
        IGammaRampDevice* GetPrimaryMonitor() override { return m_primary; }
    } switching;
    switching.m_primary = &other;
    video.Init(&switching);
    video.RestoreRamp();
    EXPECT_EQ(video.GetDC(), &other);
    EXPECT_EQ(video.GetSavedRamp()[5], 0x1234);
    SetWindowsVersionCache("Microsoft Windows NT", eWindowsNT);
    EXPECT_FALSE(video.AttachToMonitor());
}

TEST(GammaRampResample, OtherLengthsAreResampledAndEmptyRampsRefused) {
    std::vector<std::uint16_t> ramp1024(3 * 1024);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 1024; ++i)
            ramp1024[c * 1024 + i] = static_cast<std::uint16_t>(i * 64 + c);
    std::uint16_t out[768];
    ASSERT_TRUE(ResampleGammaRamp(ramp1024.data(), 1024, out));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[255], 1023 * 64);
    EXPECT_EQ(out[256 + 128], (128 * 1023 + 127) / 255 * 64 + 1);
    EXPECT_EQ(out[512 + 255], 1023 * 64 + 2);
    const std::uint16_t same[] = {1, 2, 3};
    ASSERT_TRUE(ResampleGammaRamp(same, 1, out));
    EXPECT_EQ(out[100], 1);
    EXPECT_EQ(out[300], 2);
    EXPECT_EQ(out[700], 3);
    EXPECT_FALSE(ResampleGammaRamp(same, 0, out));
}

// On an X display (the virtual one of the xvfb run) the ramp is the primary output's CRTC
// gamma: a second connection sees what the feedback wrote and what the restore put back.
TEST(RealWindowGammaRamp, FeedbackReachesTheDisplaysRampAndTheRestoreTakesItBack) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display";
    auto screen = CreateScreenGammaRampDevice();
    auto observer = CreateScreenGammaRampDevice();
    std::array<std::uint16_t, IGammaRampDevice::kRampSize> start{}, seen{}, calibrated{};
    if (!screen->ReadRamp(start.data()))
        GTEST_SKIP() << "this build or display offers no XRandR gamma ramp";
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            calibrated[static_cast<std::size_t>(c * 256 + i)] = static_cast<std::uint16_t>(std::min(255, i + c) << 8 | 0x37);
    ASSERT_TRUE(screen->WriteRamp(calibrated.data()));
    ASSERT_TRUE(observer->ReadRamp(seen.data()));
    EXPECT_EQ(seen, calibrated);

    std::uint8_t inverse[256];
    for (int i = 0; i < 256; ++i)
        inverse[i] = static_cast<std::uint8_t>(255 - i);
    SetWindowsVersionCache("Microsoft Windows NT", eWindowsNT);
    {
        CRealTimeVideo video(screen.get());
        ASSERT_TRUE(video.IsRampUsable());
        video.LoadCurves(inverse, inverse, inverse);
        ASSERT_TRUE(observer->ReadRamp(seen.data()));
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(seen[static_cast<std::size_t>(c * 256 + i)], (255 - std::min(255, i + c)) << 8) << c << " " << i;
        EXPECT_TRUE(video.IsRampChanged(observer.get()));
        video.RestoreRamp();
        ASSERT_TRUE(observer->ReadRamp(seen.data()));
        EXPECT_EQ(seen, calibrated);
    }
    // Under the program's own version answer the ramp is read but never written.
    ResetWindowsVersionCache();
    {
        CRealTimeVideo video(screen.get());
        EXPECT_FALSE(video.IsRampUsable());
        video.LoadCurves(inverse, inverse, inverse);
        ASSERT_TRUE(observer->ReadRamp(seen.data()));
        EXPECT_EQ(seen, calibrated);
    }
    screen->WriteRamp(start.data());
}

} // namespace realtime_video_test
