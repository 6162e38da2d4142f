// The service windows of this folder as the application's service commands reach them: the
// monitor window's holder list comes from the frame menu's usable frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "core/FileSpec.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "ui/service/ServiceWindows.h"

namespace {

TEST(ServiceWindows, TheMonitorHoldersAreTheFrameMenusUsableFramesOnceEachInMenuOrder) {
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("servicewin" + std::to_string(::getpid()));
    std::filesystem::create_directories(base);
    CFileSpec prefs;
    prefs.SetPath(base.string());
    CFrameManager frames(prefs);
    std::vector<std::int32_t> usable;
    for (const auto& frame : frames.GetFrames())
        if (frames.FindFrame(frame->fFrame, true) != nullptr && usable.size() < 2)
            usable.push_back(frame->fFrame);
    ASSERT_EQ(usable.size(), 2u);
    const std::int32_t first = usable[0];
    const std::int32_t second = usable[1];
    frames.GetFrameMenu() = {second, 99999, first, second};
    EXPECT_EQ(CollectMonitorHolderIds(&frames), (std::vector<std::int32_t>{second, first}))
        << "an unknown id is left out, a repeated one listed once";
    EXPECT_TRUE(CollectMonitorHolderIds(nullptr).empty());
    std::filesystem::remove_all(base);
}

} // namespace
