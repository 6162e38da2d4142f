#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "color/ICMColorManager.h"
#include "color/ProfileFiles.h"
#include "core/FileSpec.h"
#include "core/StreamDirectMemory.h"
#include "ColorTestProfiles.h"

using namespace colortest;

namespace {

class ProfileFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearColorFolder();
        SetSystemProfileFolders({"/nonexistent-folder"});
        ClearProfileLists();
    }
    void TearDown() override {
        ClearProfileLists();
        ClearColorFolder();
    }
};

TEST_F(ProfileFilesTest, ProfilePathTriesIcmThenIccThenBareNameAndRefusesEscapes) {
    const std::string folder = ColorFolder();
    EXPECT_EQ(GetColorProfilePath("Studio RGB"), "Studio RGB");
    SaveSRGB("Studio RGB.icc", cmsSigDisplayClass, "Studio");
    EXPECT_EQ(GetColorProfilePath("Studio RGB"), folder + "/Studio RGB.icc");
    SaveSRGB("Studio RGB.icm", cmsSigDisplayClass, "Studio");
    EXPECT_EQ(GetColorProfilePath("Studio RGB"), folder + "/Studio RGB.icm");
    // A name already ending in ".icm" is tried with ".icc" appended.
    SaveSRGB("Old.icm.icc", cmsSigDisplayClass, "Old");
    EXPECT_EQ(GetColorProfilePath("Old.icm"), folder + "/Old.icm.icc");
    // A slash becomes a hyphen-minus; letter case does not matter.
    SaveSRGB("Studio-Lab.icc", cmsSigDisplayClass, "Lab");
    EXPECT_EQ(GetColorProfilePath("studio/lab"), folder + "/Studio-Lab.icc");
    for (const char* refused : {"../Studio RGB", "/etc/passwd", "a/../../b", ""})
        EXPECT_EQ(GetColorProfilePath(refused), "") << refused;
}

TEST_F(ProfileFilesTest, DescriptionTagBytes) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 4, 'A', 'b', 'c', 0}, "Abc"},
        // A count of 256: its low byte is 0, so no text.
        {{'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 1, 0, 'A', 'b', 'c', 0}, ""},
        // A count beyond the tag.
        {{'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 9, 'A', 'b', 'c', 'd'}, ""},
        // No terminating zero inside the count: the counted bytes only.
        {{'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 2, 'A', 'b', 'c', 'd'}, "Ab"},
        {{'d', 'e', 's', 'c', 0, 0, 0}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescriptionFromTagBytes(c.bytes.data(), c.bytes.size()), c.text);
}

TEST_F(ProfileFilesTest, ListsClassifyProfilesAndSkipOwnGreyAndDamagedOnes) {
    SaveSRGB("Scanner.icc", cmsSigInputClass, "Scanner Input");
    SaveSRGB("Screen.icm", cmsSigDisplayClass, "Screen RGB");
    SaveGray("Grey.icc", "Grey Two Two");
    SaveGray("Quorax GrayProfile Input.icm", "Own grey");
    SaveSRGB("Link.icc", cmsSigLinkClass, "A link");
    std::vector<std::uint8_t> truncated = ReadFile(ColorFolder() + "/Screen.icm");
    truncated.resize(200);
    WriteFile(ColorFolder() + "/Broken.icc", truncated);

    const auto lists = GetProfileListItems(true);
    ASSERT_EQ(lists.size(), 4u);
    auto texts = [](const std::vector<CProfileListItem>& list) {
        std::vector<std::string> out;
        for (const auto& item : list)
            out.push_back(item.text + "=" + item.fileName);
        return out;
    };
    EXPECT_EQ(texts(lists[0]), (std::vector<std::string>{"None=", "Scanner Input=Scanner.icc"}));
    EXPECT_EQ(texts(lists[1]),
              (std::vector<std::string>{"None=", "Screen RGB=Screen.icm", "sRGB built-in=sRGB Profile.icc"}));
    EXPECT_EQ(texts(lists[2]), (std::vector<std::string>{"None="}));
    EXPECT_EQ(texts(lists[3]), (std::vector<std::string>{"None=", "Grey Two Two=Grey.icc"}));

    std::vector<std::string> found;
    EXPECT_TRUE(ListColorProfiles({"screen.ICM", "missing.icc", "scanner.icc"}, -1, found, false));
    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(ListColorProfiles({"screen rgb"}, 1, found, true));
    EXPECT_EQ(found, std::vector<std::string>{"screen rgb"});
    EXPECT_FALSE(ListColorProfiles({"Scanner.icc"}, 1, found, false));

    EXPECT_EQ(GetProfileDescription("Screen"), "Screen RGB");
    EXPECT_EQ(GetProfileDescription("Broken.icc"), "");
    EXPECT_EQ(ProfileNameFromComboText("None"), "");
    EXPECT_EQ(ProfileNameFromComboText("NONE"), "NONE");
    EXPECT_TRUE(IsOwnGrayProfile("quorax grayprofile output.ICM"));
    EXPECT_FALSE(IsOwnGrayProfile(""));

    RefreshProfileLists();
    EXPECT_EQ(LookUpProfileFileName(1, "SCREEN rgb"), "Screen.icm");
    EXPECT_EQ(LookUpProfileFileName(0, "Screen RGB"), "");
    EXPECT_EQ(LookUpProfileFileName(3, "Grey Two Two"), "Grey.icc");
}

// With no profile installed at all, the standard sRGB profile is the colour engine's own: it
// is listed, opens and is written out for embedding; an installed file of that name takes
// its place.
TEST_F(ProfileFilesTest, TheBuiltInSrgbStandsInForAMissingStandardProfile) {
    auto rgbList = [] {
        std::vector<std::string> out;
        const std::vector<std::vector<CProfileListItem>> lists = GetProfileListItems(false);
        for (const CProfileListItem& item : lists[1])
            out.push_back(item.text + "=" + item.fileName);
        return out;
    };
    EXPECT_EQ(rgbList(), std::vector<std::string>{"sRGB built-in=sRGB Profile.icc"});
    EXPECT_TRUE(GetProfileListItems(false)[0].empty());
    CICMColorManager manager;
    CStreamDirectMemory stream(nullptr, 8192);
    const int size = manager.UseInputProfile(&stream, manager.GetStandardProfile(0));
    ASSERT_GT(size, 128);
    const unsigned char* bytes = stream.GetData();
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 36, 4), "acsp");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 16, 4), "RGB ");
    EXPECT_EQ(manager.UseInputProfile(nullptr, CFileSpec("Adobe RGB (1998)")), 0);

    SaveSRGB("sRGB Profile.icc", cmsSigDisplayClass, "Installed sRGB");
    EXPECT_EQ(rgbList(), std::vector<std::string>{"Installed sRGB=sRGB Profile.icc"});
}

// A profile written out for embedding is the installed file byte for byte, as another
// program wrote it (here its CMM field and two bytes of padding after its last tag, which
// the colour engine would rewrite), not the colour engine's own serialisation of it.
TEST_F(ProfileFilesTest, AnInstalledProfileIsWrittenOutAsItsFile) {
    SaveSRGB("Studio RGB.icc", cmsSigDisplayClass, "Studio");
    const std::string path = ColorFolder() + "/Studio RGB.icc";
    std::vector<std::uint8_t> file = ReadFile(path);
    ASSERT_GT(file.size(), 132u);
    std::copy_n("Othr", 4, file.begin() + 4);
    file.push_back(0);
    file.push_back(0);
    const auto length = static_cast<std::uint32_t>(file.size());
    for (int i = 0; i < 4; ++i)
        file[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    WriteFile(path, file);
    CICMColorManager manager;
    CStreamDirectMemory stream(nullptr, 65536);
    ASSERT_EQ(manager.UseInputProfile(&stream, CFileSpec("Studio RGB.icc")), static_cast<int>(file.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(stream.GetData(), stream.GetData() + file.size()), file);
    EXPECT_EQ(manager.UseInputProfile(nullptr, CFileSpec("Studio RGB")), static_cast<int>(file.size()));
}

TEST_F(ProfileFilesTest, OpenProfileFallbacksMarkerAndDescriptions) {
    SaveSRGB("my profile.icc", cmsSigInputClass, "Mine");
    SaveSRGB("Studio-Lab.icm", cmsSigInputClass, "Lab Scanner");
    SaveSRGB("Device Profile.icm", cmsSigInputClass, "Device one");
    CICMColorManager manager;

    auto opens = [&](const std::string& name, int kind) {
        void* profile = manager.OpenProfile(CFileSpec(name), kind);
        CICMColorManager::CloseProfile(profile);
        return profile != nullptr;
    };
    EXPECT_TRUE(opens("my profile", 0));  // ".icm" missing, ".icc" found
    EXPECT_TRUE(opens("MY PROFILE", 0));
    EXPECT_TRUE(opens("Studio/Lab", 0));
    EXPECT_FALSE(opens("../icc/my profile.icc", 0));
    EXPECT_FALSE(opens("/etc/hosts", 0));
    EXPECT_FALSE(opens("Lab Scanner", 0));  // a description, before the lists are read
    RefreshProfileLists();
    EXPECT_TRUE(opens("Lab Scanner", 0));
    EXPECT_TRUE(opens("Lab Scanner", -1));
    EXPECT_FALSE(opens("Lab Scanner", 1));

    EXPECT_TRUE(manager.GetUsedDeviceProfile().GetName().empty());
    EXPECT_TRUE(opens("Device: Device Profile.icm", 0));
    EXPECT_EQ(manager.GetUsedDeviceProfile().GetName(), "Device: Device Profile.icm");
    // ".dp:" with a used device profile opens that name and leaves it as it is.
    EXPECT_TRUE(opens(".dp:", 0));
    EXPECT_EQ(manager.GetUsedDeviceProfile().GetName(), "Device: Device Profile.icm");
}

TEST_F(ProfileFilesTest, ValidateDisplaySpecAndProfileBytes) {
    const std::string path = SaveSRGB("Studio RGB.icc", cmsSigInputClass, "Studio");
    std::vector<std::uint8_t> truncated = ReadFile(path);
    truncated.resize(truncated.size() / 2);
    WriteFile(ColorFolder() + "/Half.icc", truncated);
    CICMColorManager manager;

    CFileSpec spec(".dGrayInput:");
    std::string display = "untouched";
    EXPECT_EQ(manager.ValidateProfile(0, spec, &display), -1);
    EXPECT_EQ(display, "untouched");
    CFileSpec missing("Missing");
    EXPECT_EQ(manager.ValidateProfile(0, missing, &display), 1);
    EXPECT_TRUE(missing.GetName().empty());
    EXPECT_EQ(display, "");

    manager.SetInputProfile(CFileSpec("Studio RGB"));
    EXPECT_EQ(manager.GetProfileDisplaySpec(0, 0).GetName(), "Studio RGB");
    EXPECT_EQ(manager.GetProfileDisplaySpec(0, 1).GetName(), "");

    CStreamDirectMemory stream(nullptr, 4096);
    const int size = manager.UseInputProfile(&stream, CFileSpec("Studio RGB"));
    ASSERT_GT(size, 128);
    EXPECT_EQ(stream.GetPosition(), size);
    EXPECT_EQ(manager.UseInputProfile(nullptr, CFileSpec("Missing")), 0);
    EXPECT_EQ(manager.UseInputProfile(nullptr, CFileSpec("Half")), 0);
}

}  // namespace

namespace profile_file_checks {

TEST_F(ProfileFilesTest, DefaultMarkersCountOnlyWithAnExistingProfileFile) {
    CColorManager manager;
    const CFileSpec saved = manager.GetDefaultProfileSpec(1);
    manager.SetDefaultProfile(1, "Studio RGB.icc");
    EXPECT_FALSE(manager.HasDefaultProfile(CFileSpec(".dfR:")));
    SaveSRGB("Studio RGB.icc", cmsSigDisplayClass, "Studio");
    EXPECT_TRUE(manager.HasDefaultProfile(CFileSpec(".dfR:")));
    EXPECT_TRUE(manager.HasDefaultProfile(CFileSpec(".DFR:")));
    EXPECT_FALSE(manager.HasDefaultProfile(CFileSpec("Studio RGB.icc")));
    EXPECT_FALSE(manager.HasDefaultProfile(CFileSpec(".dp:")));
    manager.SetDefaultProfile(1, saved.GetName());
}

TEST_F(ProfileFilesTest, WritableRenameMakesTheOldFileWritableAndRefusesSameNames) {
    const std::string folder = ColorFolder();
    const std::string old = folder + "/Mine.xml";
    const std::string renamed = folder + "/Yours.xml";
    std::filesystem::create_directories(folder);
    { std::ofstream(old) << "setup"; }
    std::filesystem::permissions(old, std::filesystem::perms::owner_read);
    EXPECT_FALSE(RenameWritableFile(folder + "/MINE.xml", old));
    EXPECT_FALSE(RenameWritableFile("", old));
    EXPECT_FALSE(RenameWritableFile(renamed, folder + "/Missing.xml"));
    ASSERT_TRUE(RenameWritableFile(renamed, old));
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(renamed));
    EXPECT_NE(std::filesystem::status(renamed).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
}

} // namespace profile_file_checks
