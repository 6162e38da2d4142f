#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "film/FrameManager.h"
#include "settings/ImageDescription.h"

// The frame check of a description and the preview size limit, with and without the
// process's frame manager.
TEST(ImageDescriptionFrameTest, UnavailableFrameFallsBackToTheDefault) {
    CImageDescription description;
    description.m_frame = 987654;
    description.m_framePosition = 3;
    // Without a frame manager nothing is checked.
    ASSERT_EQ(GetFrameManager(), nullptr);
    EXPECT_TRUE(description.ValidateFrame());
    EXPECT_EQ(description.m_frame, 987654u);
    EXPECT_EQ(GetMaxPreviewPixels(), 748);

    SetFileSpecSeparator('/');
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp ? tmp : "/tmp") + "/previewXXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    CFileSpec spec;
    spec.SetPath(folder);
    {
        CFrameManager manager(spec);
        SetFrameManager(&manager);
        EXPECT_FALSE(description.ValidateFrame());
        EXPECT_EQ(description.m_frame, static_cast<std::uint32_t>(manager.GetDefaultFrameID()));
        EXPECT_EQ(description.m_framePosition, 255);

        description.m_framePosition = 3;
        EXPECT_TRUE(description.ValidateFrame());
        EXPECT_EQ(description.m_framePosition, 3);

        const float ratio = manager.GetLargestAspectRatio();
        ASSERT_GT(ratio, 1.0f);
        EXPECT_EQ(GetMaxPreviewPixels(), static_cast<int>(748.0f * ratio + 0.5f));
        SetFrameManager(nullptr);
    }
    std::filesystem::remove_all(folder);
}
