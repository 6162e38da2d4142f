// What an image list asks of the window while it opens or loads its images: the card-file
// flag, and showing no image any more.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/previewwindow/tests/ShownFileTestSupport.h"

namespace list_opening_link_test {

namespace fs = std::filesystem;

TEST(ListOpeningLink, TheListClearsTheShownImageAndSetsTheCardFileFlagThroughItsLink) {
    SetStreamFactory(new CStreamFactoryPC);
    const fs::path folder = fs::temp_directory_path() / "vantrel-list-opening-link";
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
        CWindowRig rig;
        std::unique_ptr<CPreviewWindow> window = rig.MakeWindow();
        window->SetCaptureFlow(std::make_unique<CFileFlow>());
        const std::string path = (folder / "shown.ruv").string();
        std::vector<std::uint16_t> lines(8 * 6 * 3, 0x1234);
        WriteRawScanFile(SpecOfPath(path), 8, 6, lines, 0);
        ASSERT_TRUE(window->SwitchToFile(SpecOfPath(path), 0, false, 0));
        ASSERT_TRUE(window->HasPreviewImage());
        ASSERT_NE(rig.m_frame.windowTitle().toStdString().find("shown.ruv"), std::string::npos);

        IPreviewWindowLink* link = window.get();
        EXPECT_TRUE(window->GetCardFileFlag()) << "true at rest";
        link->SetCardFileFlag(false);
        EXPECT_FALSE(window->GetCardFileFlag());
        link->SetCardFileFlag(true);
        EXPECT_TRUE(window->GetCardFileFlag());

        link->ClearShownImage();
        EXPECT_FALSE(window->HasPreviewImage());
        EXPECT_FALSE(link->HasPreviewImage());
        EXPECT_EQ(rig.m_frame.windowTitle().toStdString().find("shown.ruv"), std::string::npos)
            << "the title names no file any more";
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    SetStreamFactory(nullptr);
}

} // namespace list_opening_link_test
