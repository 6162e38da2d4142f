// The service windows of this folder as the application's service commands reach them: the
// monitor window's holder list comes from the frame menu's usable frames.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <unistd.h>

#include "core/FileSpec.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ServiceCommandLinks.h"
#include "ui/service/ServiceWindows.h"
#include "ui/service/tests/UpkeepTestSupport.h"

#include <QComboBox>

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

// A preview window whose holder box holds the "Customize..." line, a separator, holders (one
// twice) and a heading without an id.
class CHolderListPreview : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return m_camera ? 1 : 0; }
    bool IsCameraMode() override { return m_camera; }
    int FillCaptureTypeCombo(QComboBox* combo, bool withCustomize) override {
        m_withCustomize = withCustomize;
        combo->addItem(QStringLiteral("Customize..."), -1);
        combo->addItem(QStringLiteral("<!-!>"), -2);
        combo->addItem(QStringLiteral("35 mm"), 7);
        combo->addItem(QStringLiteral("Heading"));
        combo->addItem(QStringLiteral("6 x 6"), 12);
        combo->addItem(QStringLiteral("35 mm"), 7);
        combo->addItem(QStringLiteral("Strip"), 0);
        return combo->count();
    }
    bool m_camera = false;
    bool m_withCustomize = true;
};

TEST(ServiceWindows, TheMonitorHoldersComeFromThePreviewWindowsHolderList) {
    CHolderListPreview preview;
    EXPECT_EQ(CollectPreviewHolderIds(&preview), (std::vector<std::int32_t>{7, 12, 0}));
    EXPECT_FALSE(preview.m_withCustomize);
    // In camera mode the box lists capture types: no holders.
    preview.m_camera = true;
    EXPECT_TRUE(CollectPreviewHolderIds(&preview).empty());
    EXPECT_TRUE(CollectPreviewHolderIds(nullptr).empty());
}

// The scanner's service motor sequence (the feeder check of the Service menu): the question comes first; No moves nothing, Yes homes
// the drum, takes it to its unload position and opens it; with a feeder fitted it is refused.
class ServiceMotorSequenceTest : public UpkeepTest {};

TEST_F(ServiceMotorSequenceTest, AsksThenUnloadsTheDrumUnlessAFeederIsFitted) {
    Plug("Sindral 540", 0);
    Open();
    std::size_t from = Mark();
    m_scanner->UnloadFilm();
    EXPECT_EQ(m_catalogue.m_asked.size(), 1u);
    EXPECT_TRUE(Moves(from).empty()) << "no means no";

    m_catalogue.m_answer = true;
    from = Mark();
    m_scanner->UnloadFilm();
    const std::vector<std::string> moves = Moves(from);
    ASSERT_GE(moves.size(), 3u);
    EXPECT_EQ(moves.front(), "motor 1 command 5 flags 0 to 0");
    EXPECT_NE(std::find(moves.begin(), moves.end(), "motor 1 command 3 flags 0 to -20000"), moves.end());
    EXPECT_EQ(moves.back(), "E4 07 03 00 01");

    Plug("Sindral 540", 1);
    Open();
    from = Mark();
    m_catalogue.m_asked.clear();
    m_scanner->UnloadFilm();
    EXPECT_TRUE(m_catalogue.m_asked.empty());
    EXPECT_TRUE(Moves(from).empty());
}

} // namespace
