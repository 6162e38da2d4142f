// The JPEG quality question's rules before any dialog: the don't-ask flag, Alt, the values
// that never ask, and what is shown when a dialog is asked for.
#include <gtest/gtest.h>

#include <vector>

#include "core/JpegQuality.h"
#include "core/KeyStateSource.h"

namespace {

class CRecordingJpegAsker : public IJpegQualityAsker {
public:
    std::int16_t AskQuality(std::int16_t shown, WindowHandle) override {
        m_shown.push_back(shown);
        return m_answer;
    }
    std::vector<int> m_shown;
    std::int16_t m_answer = 1023;
};

class CJpegTestKeys : public IKeyStateSource {
public:
    bool IsKeyHeld(int key) override { return key == eHeldKeyAlt && m_alt; }
    bool m_alt = false;
};

TEST(JpegQualityItems, StepsAndListPositionsMatch) {
    const int qualities[] = {0, 256, 512, 768, 1023, 1024, 700, -1, 1000};
    const int items[] = {0, 1, 2, 3, 4, 5, 2, 2, 2};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(JpegQualityToItem(qualities[i]), items[i]) << qualities[i];
    const int positions[] = {0, 1, 2, 3, 4, 5, 6, -1};
    const int steps[] = {0, 256, 512, 768, 1023, 1024, 512, 512};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(JpegItemToQuality(positions[i]), steps[i]) << positions[i];
}

TEST(JpegQualityQuestion, AsksOnlyWhenTheRulesSaySo) {
    struct Case {
        bool installed;
        bool dontAsk;
        bool alt;
        int quality;
        int result;
        int shown; // -100: no question
    };
    const Case cases[] = {
        // Without a user interface: the don't-ask answer.
        {false, false, false, 700, 700, -100},
        {false, false, false, -1, 512, -100},
        // Asked: a value that is no step is shown as 512.
        {true, false, false, 700, 1023, 512},
        {true, false, false, -1, 1023, 512},
        {true, false, false, 768, 1023, 768},
        {true, false, false, -2, 512, -100},
        // Switched off: the value itself, 512 for a negative one; Alt asks again.
        {true, true, false, 768, 768, -100},
        {true, true, false, -1, 512, -100},
        {true, true, false, -2, 512, -100},
        {true, true, true, 768, 1023, 768},
        {true, true, true, -2, 512, -100},
    };
    CJpegTestKeys keys;
    SetKeyStateSource(&keys);
    for (const Case& c : cases) {
        CRecordingJpegAsker asker;
        SetJpegQualityAsker(c.installed ? &asker : nullptr);
        SetJpegQualityDontAsk(c.dontAsk);
        keys.m_alt = c.alt;
        EXPECT_EQ(AskJpegQuality(static_cast<std::int16_t>(c.quality), nullptr), c.result) << c.quality;
        if (c.shown == -100)
            EXPECT_TRUE(asker.m_shown.empty()) << c.quality;
        else
            EXPECT_EQ(asker.m_shown, std::vector<int>{c.shown}) << c.quality;
    }
    SetJpegQualityAsker(nullptr);
    SetJpegQualityDontAsk(false);
    SetKeyStateSource(nullptr);
}

} // namespace
