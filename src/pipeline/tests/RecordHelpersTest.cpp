#include <gtest/gtest.h>

#include <string>

#include "core/DateTime.h"
#include "settings/ScanRuvoPreferences.h"

TEST(DateTimeDefaultTest, ZeroDateOrdersFirst) {
    const CDateTime zero;
    EXPECT_EQ(zero.GetStoredVersion(), 0);
    EXPECT_EQ(zero.GetYear(), 0);
    EXPECT_EQ(zero.GetMonth(), 0);
    EXPECT_EQ(zero.GetSecond(), 0);
    EXPECT_TRUE(zero == CDateTime());
    EXPECT_FALSE(zero < CDateTime());

    CDateTime oneSecond;
    oneSecond.SetSecond(1);
    EXPECT_FALSE(zero == oneSecond);
    EXPECT_TRUE(zero < oneSecond);
    EXPECT_TRUE(zero < CDateTime::Now());
}

TEST(ScanRuvoPreferencesNamesTest, WideNamesComeBackAsIndependentCopies) {
    CScanRuvoPreferences preferences;
    EXPECT_TRUE(preferences.GetJobNameW().empty());
    EXPECT_TRUE(preferences.GetFileNameW().empty());

    const std::u16string job = u"Aufträge \u00e9t\u00e9 \U0001F4F7";
    preferences.SetJobName(job);
    preferences.SetFileName(u"scan\u00df");
    std::u16string copy = preferences.GetJobNameW();
    EXPECT_EQ(copy, job);
    EXPECT_EQ(preferences.GetFileNameW(), u"scan\u00df");
    preferences.SetJobName(u"other");
    EXPECT_EQ(copy, job);
}
