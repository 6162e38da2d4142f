#include <string>

#include <gtest/gtest.h>

#include "core/VisualStyle.h"
#include "core/WindowsVersion.h"

namespace {

// The scheme the probe reports, and how often it was asked.
std::u16string gVisualScheme;
int gVisualSchemeReads = 0;
CSystemVersionInfo gVisualVersion;

bool VisualSchemeIsCustom() {
    ++gVisualSchemeReads;
    return gVisualScheme != u"Windows Standard";
}

bool ReadVisualVersion(CSystemVersionInfo& info) {
    info = gVisualVersion;
    return true;
}

bool FailVisualVersion(CSystemVersionInfo&) {
    return false;
}

class VisualStyleTest : public ::testing::Test {
protected:
    void SetUp() override {
        gVisualSchemeReads = 0;
        ResetVisualStyleProbe();
        SetVisualStyleSources(ReadVisualVersion, VisualSchemeIsCustom);
    }
    void TearDown() override {
        SetVisualStyleSources(nullptr, nullptr);
        ResetVisualStyleProbe();
    }
};

TEST_F(VisualStyleTest, VersionAndSchemeDecide) {
    struct Case {
        int platform, major, minor;
        const char16_t* scheme;
        bool themed;
        int schemeReads;
    } cases[] = {
        {ePlatformNT, 5, 0, u"Luna", false, 0},
        {ePlatformNT, 4, 0, u"Luna", false, 0},
        {ePlatformWindows95, 4, 90, u"Luna", false, 0},
        {ePlatformNT, 5, 1, u"Windows Standard", false, 1},
        {ePlatformNT, 5, 1, u"Luna", true, 1},
        {ePlatformNT, 5, 2, u"Luna", true, 1},
        // The major and the minor version are tested each on its own: 6.0 and 10.0 fail the
        // minor test, 6.1 passes both.
        {ePlatformNT, 6, 0, u"Luna", false, 0},
        {ePlatformNT, 6, 1, u"Luna", true, 1},
        {ePlatformNT, 6, 1, u"Windows Standard", false, 1},
        {ePlatformNT, 10, 0, u"Luna", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.platform << " " << c.major << "." << c.minor);
        gVisualVersion = {};
        gVisualVersion.m_platform = c.platform;
        gVisualVersion.m_major = c.major;
        gVisualVersion.m_minor = c.minor;
        gVisualScheme = c.scheme;
        gVisualSchemeReads = 0;
        ResetVisualStyleProbe();
        EXPECT_EQ(IsXPStyleActive(), c.themed);
        EXPECT_EQ(gVisualSchemeReads, c.schemeReads);
    }
}

TEST_F(VisualStyleTest, FirstAnswerStaysForTheProcess) {
    gVisualVersion = {};
    gVisualVersion.m_major = 5;
    gVisualVersion.m_minor = 1;
    gVisualScheme = u"Windows Standard";
    EXPECT_FALSE(IsXPStyleActive());
    gVisualScheme = u"Luna";
    EXPECT_FALSE(IsXPStyleActive());
    EXPECT_EQ(gVisualSchemeReads, 1);

    ResetVisualStyleProbe();
    EXPECT_TRUE(IsXPStyleActive());
    gVisualScheme = u"Windows Standard";
    EXPECT_TRUE(IsXPStyleActive());
}

TEST_F(VisualStyleTest, UnreadableVersionIsClassic) {
    SetVisualStyleSources(FailVisualVersion, VisualSchemeIsCustom);
    gVisualScheme = u"Luna";
    EXPECT_FALSE(IsXPStyleActive());
    EXPECT_EQ(gVisualSchemeReads, 0);
}

} // namespace
