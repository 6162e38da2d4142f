#include <gtest/gtest.h>

#include <map>

#include "core/ControlText.h"
#include "platform/StringConversions.h"

namespace {

// A window that keeps its control texts and counts every write.
class CRecordingWindow : public IControlTextWindow {
public:
    std::u16string GetControlText(int id) override { return texts[id]; }
    void SetControlText(int id, const std::u16string& text) override {
        texts[id] = text;
        ++writes;
    }
    std::map<int, std::u16string> texts;
    int writes = 0;
};

TEST(ControlText, TextChangesOnlyWhenItDiffers) {
    struct Case {
        std::u16string current;
        std::u16string text;
        bool set;
    };
    const Case cases[] = {
        {u"abc", u"ABC", false}, {u"abc", u"abd", true}, {u"", u"x", true},
        {u"", u"", false},       {u"abc", u"", true},    {u"Scan 1", u"scan 1", false},
    };
    for (const Case& c : cases) {
        CRecordingWindow window;
        window.texts[kControlTextStatusId] = c.current;
        EXPECT_EQ(SetControlTextIfChanged(&window, c.text), c.set) << WideToUtf8String(c.text);
        EXPECT_EQ(window.writes, c.set ? 1 : 0);
        EXPECT_EQ(window.texts[kControlTextStatusId], c.set ? c.text : c.current);
    }
    EXPECT_FALSE(SetControlTextIfChanged(nullptr, u"x"));
}

TEST(ControlText, IntegerChangesOnlyWhenItDiffers) {
    CRecordingWindow window;
    EXPECT_TRUE(SetControlIntIfChanged(&window, 5, 42));
    EXPECT_EQ(window.texts[5], u"42");
    EXPECT_FALSE(SetControlIntIfChanged(&window, 5, 42));
    EXPECT_EQ(window.writes, 1);
    window.texts[5] = u"0";
    EXPECT_TRUE(SetControlIntIfChanged(&window, 5, -7));
    EXPECT_EQ(window.texts[5], u"-7");
    EXPECT_FALSE(SetControlIntIfChanged(nullptr, 5, 1));
}

} // namespace
