// The child frame around the preview window and the text routines of the map analyser.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <QWidget>

#include "ui/frame/Doc.h"
#include "ui/kit/LinkerMapReader.h"
#include "ui/preview/ChildFrame.h"
#include "ui/kit/TextRoutines.h"

namespace child_frame_test {

TEST(ChildFrame, AnOverlappedStyleStillGivesAVisibleMaximisedChildThatFillsItsParent) {
    QWidget parent;
    parent.resize(640, 480);
    auto* frame = new CChildFrame;
    ASSERT_TRUE(frame->Create(&parent, kWsChild | kWsOverlappedWindow));
    EXPECT_EQ(frame->GetStyle(), 0x51010000u);
    EXPECT_TRUE(frame->IsMaximized());
    EXPECT_FALSE(frame->isHidden());
    EXPECT_EQ(frame->geometry(), parent.rect());

    auto* view = new QWidget;
    frame->OnCreateClient(view);
    EXPECT_EQ(frame->GetView(), view);
    EXPECT_EQ(view->parentWidget(), frame);
    EXPECT_FALSE(frame->GetDocument().IsModified());
}

TEST(TextRoutines, HexNumbersAreReadStrictly) {
    EXPECT_EQ(HexStringToInt("1A"), 26u);
    EXPECT_EQ(HexStringToInt("  ff"), 255u);
    for (const char* bad : {"12G", "xyz", ""}) {
        try {
            HexStringToInt(bad);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), "HexStringToInt(): Invalid format") << bad;
        }
    }
}

TEST(TextRoutines, TrimmingAndUpperCasingWorkInPlace) {
    const struct {
        std::string in;
        std::string trimmed;
    } cases[] = {
        {"\t abc \r\n", "abc"},
        {" \t\r\n", ""},
        {"", ""},
        {"\x01x y\x7f", "x y"},
        {"keep", "keep"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(&TrimString(text), &text);
        EXPECT_EQ(text, c.trimmed) << c.in;
    }
    std::string mixed = "map1_Ab.obj";
    EXPECT_EQ(ToUpperString(mixed), "MAP1_AB.OBJ");
}

TEST(TextRoutines, AnUnknownTextNumberGivesTheFallbackOrNothing) {
    std::u16string text = u"old";
    EXPECT_EQ(LoadTextOr("", text, 64999), u"");
    EXPECT_EQ(text, u"");
    EXPECT_EQ(LoadTextOr("Fallback", text, 64999), u"Fallback");
}

} // namespace child_frame_test
