// Deleting the shown image: the neighbour shown afterwards, the remembered mode (Trash,
// permanent, nothing) with Shift held, the dialog's Cancel, a file outside the list, and the
// setup-changed indicator. The Trash is a sandbox under a temporary XDG_DATA_HOME.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/TrashFolder.h"
#include "ui/service/RecycleDialogs.h"
#include "ui/previewwindow/tests/ShownFileTestSupport.h"

namespace image_deletion_test {

namespace fs = std::filesystem;

// The thumbnail list over files of a folder: a file is listed while it exists.
class CFolderImageList : public CPreviewWindow::IImageList {
public:
    int FindImageIndex(const CFileSpec& file) override {
        const std::vector<fs::path> listed = Listed();
        for (std::size_t i = 0; i < listed.size(); ++i)
            if (listed[i] == fs::path(GetFileSpecFullPathW(file)))
                return static_cast<int>(i);
        return -1;
    }
    int GetImageCount() override { return static_cast<int>(Listed().size()); }
    void ShowImage(int index) override { m_shown.push_back(index); }
    std::vector<fs::path> Listed() const {
        std::vector<fs::path> result;
        for (const fs::path& p : m_files)
            if (fs::exists(p))
                result.push_back(p);
        return result;
    }
    std::vector<fs::path> m_files;
    std::vector<int> m_shown;
};

class ImageDeletionTest : public testing::Test {
protected:
    void SetUp() override {
        m_base = fs::temp_directory_path() / ("vantrel-del-" + std::to_string(::getpid()));
        fs::create_directories(m_base / "images");
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            m_oldDataHome = old;
        ::setenv("XDG_DATA_HOME", (m_base / "data").c_str(), 1);
        SetTrashMountLister([] { return std::vector<std::string>(); });
        m_window = m_rig.MakeWindow();
        auto flow = std::make_unique<CFileFlow>();
        m_flow = flow.get();
        m_window->SetCaptureFlow(std::move(flow));
        m_window->SetImageList(&m_list);
        m_window->m_showMessage = [this](const QString& text) { m_messages.push_back(text); };
        m_window->m_askOkCancel = [this](const QString&) { return m_answerOk; };
        m_window->m_runRecycleDialog = [this](const std::u16string&) { return m_answerOk; };
        m_window->m_isShiftHeld = [this] { return m_shift; };
    }
    void TearDown() override {
        ResetRecycleDialogMemory();
        SetTrashMountLister(nullptr);
        ::setenv("XDG_DATA_HOME", m_oldDataHome.c_str(), 1);
        std::error_code error;
        fs::remove_all(m_base, error);
    }
    fs::path Make(const std::string& name, bool listed = true) {
        const fs::path path = m_base / "images" / name;
        std::ofstream(path) << "image";
        if (listed)
            m_list.m_files.push_back(path);
        return path;
    }
    void Show(const fs::path& path) { m_flow->m_file = CFileSpec(path.string()); }
    bool InTrash(const std::string& name) { return fs::exists(m_base / "data" / "Trash" / "files" / name); }

    CWindowRig m_rig;
    fs::path m_base;
    std::string m_oldDataHome;
    CFolderImageList m_list;
    CFileFlow* m_flow = nullptr;
    std::unique_ptr<CPreviewWindow> m_window;
    std::vector<QString> m_messages;
    bool m_answerOk = true;
    bool m_shift = true;
};

TEST_F(ImageDeletionTest, TheNeighbourIsShownAfterwards) {
    SetPreviewRecycleMode(8);
    Make("a.tif");
    const fs::path b = Make("b.tif");
    const fs::path c = Make("c.tif");
    Show(c);
    // The main frame's Delete Images reaches the shown file when no browser images are chosen.
    m_window->DeleteCurrentImages();
    EXPECT_FALSE(fs::exists(c));
    EXPECT_EQ(m_list.m_shown, std::vector<int>{1});
    Show(b);
    m_list.m_shown.clear();
    m_window->DeleteCurrentImage();
    EXPECT_EQ(m_list.m_shown, std::vector<int>{0});
    Show(m_list.Listed().front());
    m_list.m_shown.clear();
    m_window->DeleteCurrentImage();
    EXPECT_TRUE(m_list.m_shown.empty());
    EXPECT_TRUE(m_list.Listed().empty());
}

TEST_F(ImageDeletionTest, TheRememberedModeDecidesWithShiftHeld) {
    const struct {
        int mode;
        bool gone;
        bool trashed;
    } cases[] = {{2, true, true}, {8, true, false}, {0, false, false}, {5, false, false}};
    int n = 0;
    for (const auto& c : cases) {
        SetPreviewRecycleMode(c.mode);
        const std::string name = "shot" + std::to_string(n++) + ".tif";
        const fs::path file = Make(name);
        Show(file);
        m_window->DeleteCurrentImage();
        EXPECT_EQ(!fs::exists(file), c.gone) << c.mode;
        EXPECT_EQ(InTrash(name), c.trashed) << c.mode;
    }
}

TEST_F(ImageDeletionTest, CancelKeepsTheFileAndAnUnlistedFileIsAskedFor) {
    m_shift = false;
    m_answerOk = false;
    const fs::path listed = Make("listed.tif");
    Show(listed);
    m_window->DeleteCurrentImage();
    EXPECT_TRUE(fs::exists(listed));

    const fs::path outside = Make("outside.tif", false);
    Show(outside);
    m_window->DeleteCurrentImage();
    EXPECT_TRUE(fs::exists(outside));
    m_answerOk = true;
    m_window->DeleteCurrentImage();
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(m_flow->m_closes, 1);
}

TEST_F(ImageDeletionTest, AWriteProtectedFileOutsideTheListIsReported) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores write protection";
    const fs::path outside = Make("protected.tif", false);
    fs::permissions(m_base / "images", fs::perms::owner_write, fs::perm_options::remove);
    Show(outside);
    m_window->DeleteCurrentImage();
    fs::permissions(m_base / "images", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(fs::exists(outside));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].contains("protected.tif"));
}

TEST_F(ImageDeletionTest, TheIndicatorFollowsTheSetupComparison) {
    QWidget* indicator = m_window->GetControl(1378);
    ASSERT_NE(indicator, nullptr);
    m_rig.m_data.SetCurrentSetup(&m_rig.m_correction, 0, &m_rig.m_description);
    EXPECT_TRUE(m_window->UpdateSetupChangedIndicator());
    EXPECT_TRUE(indicator->isHidden());
    EXPECT_FALSE(indicator->isEnabled());
    m_rig.m_description.m_resolution = static_cast<std::uint16_t>(m_rig.m_description.m_resolution + 7);
    m_rig.m_description.m_descreen = static_cast<std::int8_t>(m_rig.m_description.m_descreen + 1);
    EXPECT_FALSE(m_window->UpdateSetupChangedIndicator());
    EXPECT_FALSE(indicator->isHidden());
    EXPECT_TRUE(indicator->isEnabled());
}

// The volume and folder ids of the correction's profile files are cleared before the
// comparison, so that they never count as a change of the setup; names and paths do.
TEST_F(ImageDeletionTest, ProfileFileIdsAreNoChangeOfTheSetup) {
    CFileSpec profile;
    profile.SetPath("/profiles/");
    profile.SetName("scanner.icc");
    m_rig.m_correction.SetInputProfile(profile);
    m_rig.m_data.SetCurrentSetup(&m_rig.m_correction, 0, &m_rig.m_description);
    ASSERT_TRUE(m_window->UpdateSetupChangedIndicator());
    profile.SetVRefNum(3);
    profile.SetParID(41);
    m_rig.m_correction.SetInputProfile(profile);
    CFileSpec grey = m_rig.m_correction.GetGrayProfile();
    grey.SetVRefNum(5);
    m_rig.m_correction.SetGrayProfile(grey);
    EXPECT_TRUE(m_window->UpdateSetupChangedIndicator());
    EXPECT_EQ(m_rig.m_correction.GetInputProfile().GetVRefNum(), 0);
    EXPECT_EQ(m_rig.m_correction.GetInputProfile().GetParID(), 0);
    EXPECT_EQ(m_rig.m_correction.GetInputProfile().GetName(), "scanner.icc");
    EXPECT_EQ(m_rig.m_correction.GetGrayProfile().GetVRefNum(), 0);
    profile.SetName("other.icc");
    m_rig.m_correction.SetInputProfile(profile);
    EXPECT_FALSE(m_window->UpdateSetupChangedIndicator());
}

} // namespace image_deletion_test
