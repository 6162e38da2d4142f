// A window's saved placement in its keyed form: the rectangle's keys, then "Open".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/KeyCoderPC.h"
#include "settings/WindowState.h"

TEST(WindowStateTest, KeyedFormKeepsRectangleAndOpenFlagInOrder) {
    CWindowState fresh;
    EXPECT_TRUE(fresh.IsEmpty());
    EXPECT_EQ(fresh.m_visible, 0);

    CWindowState state;
    state.m_left = -12;
    state.m_top = 40;
    state.m_right = 812;
    state.m_bottom = 640;
    state.m_visible = 1;
    CKeyCoderPC coder(std::string(), true);
    EXPECT_EQ(state.Encode(&coder), 0);
    EXPECT_EQ(coder.GetKeys(),
              (std::vector<std::string>{"streamableVersion", "Left", "Right", "Top", "Bottom", "Open"}));
    EXPECT_EQ(coder.ReadLong("Left"), -12);
    EXPECT_EQ(coder.ReadLong("Right"), 812);
    EXPECT_EQ(coder.ReadLong("Top"), 40);
    EXPECT_EQ(coder.ReadLong("Bottom"), 640);
    EXPECT_TRUE(coder.ReadBool("Open"));

    CWindowState back;
    back.m_visible = 0;
    EXPECT_EQ(back.Decode(&coder), 0);
    EXPECT_EQ(back, state);
    EXPECT_EQ(back.m_visible, 1);

    // A closed window reads back closed, over a record that was open.
    state.m_visible = 0;
    CKeyCoderPC closed(std::string(), true);
    state.Encode(&closed);
    EXPECT_EQ(back.Decode(&closed), 0);
    EXPECT_EQ(back.m_visible, 0);
}
