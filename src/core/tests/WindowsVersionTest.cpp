#include <string>

#include <gtest/gtest.h>

#include "core/DebugSettings.h"
#include "core/WindowsVersion.h"

namespace {

TEST(WindowsVersion, RulesOfTheVersionTable) {
    struct Case {
        int platform, major, minor;
        const char* servicePack;
        bool native64;
        int id;
        const char* name;
    } cases[] = {
        {ePlatformNT, 4, 0, "", false, 1, "Microsoft Windows NT"},
        {ePlatformNT, 3, 51, "", false, 1, "Microsoft Windows NT"},
        {ePlatformNT, 5, 0, "", false, 2, "Microsoft Windows 2000"},
        {ePlatformNT, 5, 1, "", true, 3, "Microsoft Windows XP"},
        {ePlatformNT, 5, 2, "", false, 9, "Microsoft Server 2003"},
        {ePlatformNT, 5, 2, "", true, 11, "Microsoft Windows XP x64"},
        {ePlatformNT, 6, 0, "", false, 10, "Microsoft Windows Vista"},
        {ePlatformNT, 6, 1, "", true, 10, "Microsoft Windows Vista"},
        {ePlatformNT, 10, 0, "", true, 0, "OSUnknown"},
        {ePlatformWindows95, 4, 0, "", false, 4, "Microsoft Windows 95"},
        {ePlatformWindows95, 4, 10, "", false, 5, "Microsoft Windows 98"},
        {ePlatformWindows95, 4, 10, " A ", false, 6, "Microsoft Windows 98 SE"},
        {ePlatformWindows95, 4, 10, "A", false, 5, "Microsoft Windows 98"},
        {ePlatformWindows95, 4, 90, "", false, 7, "Microsoft Windows Me"},
        {ePlatformWin32s, 1, 0, "", false, 8, "Microsoft Win32s"},
    };
    for (const Case& c : cases) {
        CSystemVersionInfo info;
        info.m_platform = c.platform;
        info.m_major = c.major;
        info.m_minor = c.minor;
        info.m_servicePack = c.servicePack;
        int id = ClassifyWindowsVersion(info, c.native64);
        EXPECT_EQ(id, c.id) << c.platform << " " << c.major << "." << c.minor << " '" << c.servicePack << "'";
        EXPECT_STREQ(GetWindowsVersionName(id), c.name);
    }
}

class WindowsVersionTests : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowsVersionCache();
        SetDebugSettingsPath("");
        FreeDebugSettings();
    }
    void TearDown() override {
        FreeDebugSettings();
        ResetWindowsVersionCache();
    }
};

TEST_F(WindowsVersionTests, ThisSystemAnswersAsTheNewestFamily) {
    std::string name;
    int id = -1;
    ASSERT_TRUE(GetWindowsVersion(name, id));
    EXPECT_EQ(id, 10);
    EXPECT_EQ(name, "Microsoft Windows Vista");
    EXPECT_TRUE(IsWindowsNTFamily());
    EXPECT_TRUE(IsNT5OrLater());
    EXPECT_TRUE(IsWindowsXPOrLater());
    EXPECT_TRUE(IsWindowsVista());
    EXPECT_FALSE(IsWindows9x());
    EXPECT_TRUE(IsNotWindows9x());
    EXPECT_FALSE(IsWindows98SE());
    EXPECT_FALSE(Is64BitWindows());
    // The native test needs the cache that start-up fills.
    EXPECT_FALSE(IsNativeX64());
    ASSERT_TRUE(InitWindowsVersionCache());
#if defined(__x86_64__)
    EXPECT_TRUE(IsNativeX64());
#endif
    CSystemInfo info;
    EXPECT_TRUE(GetSystemInfoNative(info));
    EXPECT_GT(info.m_numberOfProcessors, 0u);
}

TEST_F(WindowsVersionTests, SimulatedWin98SEAnswersAsAnOldSystemExceptForXPOrLater) {
    CDebugSettings* settings = GetDebugSettings();
    ASSERT_NE(settings, nullptr);
    settings->m_SimulateWin98SE = true;
    EXPECT_TRUE(IsWindows9x());
    EXPECT_TRUE(IsWindowsNTFamily());
    EXPECT_TRUE(IsNT5OrLater());
    EXPECT_TRUE(IsWindows98SE());
    EXPECT_TRUE(IsWindowsXPOrLater());
    EXPECT_FALSE(IsWindows98());
}

TEST_F(WindowsVersionTests, CacheAnswersUntilItsNameIsEmpty) {
    SetWindowsVersionCache("Microsoft Windows XP", 3);
    std::string name;
    int id = -1;
    ASSERT_TRUE(GetWindowsVersion(name, id));
    EXPECT_EQ(id, 3);
    EXPECT_TRUE(IsWindowsXP());
    EXPECT_FALSE(IsWindowsVista());
    SetWindowsVersionCache("Microsoft Windows 98", 5);
    EXPECT_TRUE(IsWindows9x());
    EXPECT_FALSE(IsNativeX64());
    EXPECT_FALSE(Is64BitWindows());
    // A cache filled with an empty name is computed again.
    SetWindowsVersionCache("", 3);
    ASSERT_TRUE(GetWindowsVersion(name, id));
    EXPECT_EQ(id, 10);
    EXPECT_EQ(name, "Microsoft Windows Vista");
}

} // namespace
