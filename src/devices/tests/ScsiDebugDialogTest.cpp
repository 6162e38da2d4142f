#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "core/ControlText.h"
#include "platform/StringConversions.h"
#include "devices/ScsiDebugDialog.h"

namespace {

// A window that keeps its control texts and counts every write.
class CRecordingWindow : public IScsiDebugWindow {
public:
    std::u16string GetControlText(int id) override { return texts[id]; }
    void SetControlText(int id, const std::u16string& text) override {
        texts[id] = text;
        ++writes;
    }
    bool IsVisible() override { return visible; }
    void Show(bool show) override { visible = show; }
    void Enable(bool enable) override { enabled = enable; }
    void SetCaption(const std::u16string& text) override { caption = text; }

    std::map<int, std::u16string> texts;
    int writes = 0;
    bool visible = false;
    bool enabled = false;
    std::u16string caption;
};

IScsiDebugWindow* MakeWindow(void* context) {
    return static_cast<IScsiDebugWindow*>(context);
}

TEST(ScsiDebugDialog, CommandCreatesHidesAndShowsOneWindow) {
    CRecordingWindow window;
    std::unique_ptr<CDlgScsiDbg> dialog;
    CDlgScsiDbg* first = ToggleScsiDebugDialog(dialog, &MakeWindow, &window);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(window.visible);
    EXPECT_TRUE(window.enabled);
    EXPECT_EQ(window.caption, u"Opt: 0");
    EXPECT_EQ(ToggleScsiDebugDialog(dialog, &MakeWindow, nullptr), first);
    EXPECT_FALSE(window.visible);
    EXPECT_EQ(ToggleScsiDebugDialog(dialog, &MakeWindow, nullptr), first);
    EXPECT_TRUE(window.visible);

    EXPECT_TRUE(first->OnCommand(0, 0));
    EXPECT_EQ(window.texts[kScsiDebugStatusLineId], u"W: 0, L: 0");
    EXPECT_FALSE(first->OnCommand(1, 0));
    EXPECT_TRUE(first->OnCmdMsg(100, 7));
    EXPECT_EQ(window.texts[kScsiDebugStatusLineId], u"nCode: 7");
    EXPECT_FALSE(first->OnCmdMsg(101, 7));

    std::unique_ptr<CDlgScsiDbg> failed;
    EXPECT_EQ(ToggleScsiDebugDialog(failed, &MakeWindow, nullptr), nullptr);
}

} // namespace
