// The profiles the program brings in its Profiles folder: what the build writes there (read
// back by the colour engine and used for real conversions), their installation into a fresh
// account's colour folder at start-up, and the places a desktop keeps profiles.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "ColorTestProfiles.h"
#include "color/ICMColorManager.h"
#include "color/ProfileFiles.h"
#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

using namespace colortest;
namespace fs = std::filesystem;

namespace {

const fs::path kDelivered = TestPath("VANTREL_PROFILES_FOLDER");
const char* const kGrayName = "Torvenmark Gray.icc";
const char* const kCmykName = "Torvenmark 330Skel 30K75.icc";

std::vector<std::string> ListTexts(int kind) {
    std::vector<std::string> texts;
    const std::vector<std::vector<CProfileListItem>> lists = GetProfileListItems(false);
    for (const CProfileListItem& item : lists[static_cast<std::size_t>(kind)])
        texts.push_back(item.text + "=" + item.fileName);
    return texts;
}

bool Lists(const std::vector<std::string>& texts, const std::string& entry) {
    return std::find(texts.begin(), texts.end(), entry) != texts.end();
}

class DeliveredProfilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::path(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") / "delivered-profiles";
        fs::remove_all(m_root);
        fs::create_directories(m_root / "program" / "Profiles");
        m_oldData = std::getenv("XDG_DATA_HOME") != nullptr ? std::getenv("XDG_DATA_HOME") : "";
        m_oldHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
        // A fresh account: neither its data folder nor its colour folder exists yet.
        setenv("XDG_DATA_HOME", (m_root / "home" / ".local" / "share").c_str(), 1);
        setenv("HOME", (m_root / "home").c_str(), 1);
        SetSystemProfileFolders({"/nonexistent-folder"});
    }
    void TearDown() override {
        SetSystemProfileFolders({});
        setenv("XDG_DATA_HOME", m_oldData.c_str(), 1);
        setenv("HOME", m_oldHome.c_str(), 1);
        fs::remove_all(m_root);
    }
    fs::path m_root;
    std::string m_oldData;
    std::string m_oldHome;
};

TEST_F(DeliveredProfilesTest, TheBuildWritesTheDefaultGreyAndCmykProfiles) {
    struct SCase {
        const char* file;
        cmsColorSpaceSignature space;
        const char* description;
    };
    for (const SCase& c : {SCase{kGrayName, cmsSigGrayData, "Torvenmark Gray"},
                           SCase{kCmykName, cmsSigCmykData, "Torvenmark 330Skel 30K75"}}) {
        SCOPED_TRACE(c.file);
        const std::vector<std::uint8_t> bytes = ReadFile((kDelivered / c.file).string());
        ASSERT_TRUE(IsProfileDataSound(bytes.data(), bytes.size()));
        void* profile = OpenProfileMemory(bytes.data(), bytes.size());
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigOutputClass);
        EXPECT_EQ(cmsGetColorSpace(profile), c.space);
        // The description is what the profile lists show (a version 2 text description).
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 8, 1), "\x02");
        EXPECT_EQ(GetProfileDisplayText(profile), c.description);
        cmsCloseProfile(profile);
    }

    // The press profile prints: paper white takes no ink, black a skeleton black of 75 % under
    // at most 330 % ink, and a mid grey comes back from the inks close to where it started.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE press = cmsOpenProfileFromFile((kDelivered / kCmykName).c_str(), "r");
    ASSERT_NE(press, nullptr);
    cmsHTRANSFORM toInks = cmsCreateTransform(srgb, TYPE_RGB_8, press, TYPE_CMYK_DBL, INTENT_PERCEPTUAL, 0);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(press, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
    cmsHTRANSFORM rgbToLab = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(toInks, nullptr);
    ASSERT_NE(toLab, nullptr);
    const std::uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0}, grey[3] = {128, 128, 128};
    double inks[4] = {};
    cmsDoTransform(toInks, white, inks, 1);
    EXPECT_LT(inks[0] + inks[1] + inks[2] + inks[3], 2.0);  // percent
    cmsDoTransform(toInks, black, inks, 1);
    EXPECT_NEAR(inks[3], 75.0, 2.0);
    EXPECT_LE(inks[0] + inks[1] + inks[2] + inks[3], 331.0);
    cmsDoTransform(toInks, grey, inks, 1);
    cmsCIELab printed{}, wanted{};
    cmsDoTransform(toLab, inks, &printed, 1);
    cmsDoTransform(rgbToLab, grey, &wanted, 1);
    EXPECT_LT(cmsDeltaE(&printed, &wanted), 3.0);
    for (cmsHTRANSFORM t : {toInks, toLab, rgbToLab})
        cmsDeleteTransform(t);
    for (cmsHPROFILE p : {srgb, press, lab})
        cmsCloseProfile(p);
}

// RGB to CMYK output through the program's press profile, against the colour engine's own
// calculator (transicc -i*sRGB -o"Torvenmark 330Skel 30K75.icc" -t0 -c2, 16-bit output;
// the inputs as 4 x the sample): each ink is the high byte of its 16-bit result.
TEST_F(DeliveredProfilesTest, CmykOutputThroughThePressProfileAgreesWithTheEnginesCalculator) {
    SaveSRGB("Test sRGB.icc", cmsSigInputClass, "Test sRGB");
    fs::copy_file(kDelivered / kCmykName, fs::path(ColorFolder()) / kCmykName, fs::copy_options::overwrite_existing);
    CICMColorManager manager;
    manager.SetOutputProfilesOn(true);
    manager.SetInputProfile(CFileSpec("Test sRGB"));
    manager.SetCMYKProfile(CFileSpec(kCmykName));
    ASSERT_TRUE(manager.CanConvert(2, 1));
    struct SCase {
        std::uint16_t rgb[3];
        std::uint8_t cmyk[4];
    };
    const SCase cases[] = {
        {{16383, 16383, 16383}, {1, 1, 1, 0}},       // 274 274 275 0
        {{0, 0, 0}, {217, 217, 217, 191}},           // 55703 55707 55707 49150
        {{8192, 8192, 8192}, {93, 93, 93, 54}},      // 23861 23862 23863 14029
        {{3000, 3000, 3000}, {151, 151, 151, 141}},  // 38667 38669 38671 36287
        {{12000, 4000, 2000}, {68, 194, 225, 0}},    // 17552 49815 57683 0
        {{1000, 9000, 15000}, {228, 115, 21, 0}},    // 58599 29563 5520 0
        {{16383, 0, 0}, {4, 238, 242, 0}},           // 1250 61040 62171 0
    };
    std::vector<std::uint16_t> line;
    for (const SCase& c : cases)
        line.insert(line.end(), c.rgb, c.rgb + 3);
    const int count = static_cast<int>(std::size(cases));
    std::vector<std::uint8_t> cmyk(std::size_t(4) * count, 0);
    manager.RGB16ToCMYK8(2, line.data(), cmyk.data(), count);
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(cmyk[std::size_t(4 * i + k)], cases[i].cmyk[k], 1) << "colour " << i << " ink " << k;
}

TEST_F(DeliveredProfilesTest, TheProgramsProfilesAreInstalledIntoAFreshAccountsColourFolder) {
    for (const char* name : {kGrayName, kCmykName})
        fs::copy_file(kDelivered / name, m_root / "program" / "Profiles" / name);
    const fs::path folder = m_root / "home" / ".local" / "share" / "icc";
    ASSERT_FALSE(fs::exists(folder.parent_path()));
    EXPECT_TRUE(ListTexts(3).empty());

    { CICMColorManager manager((m_root / "program").string() + "/"); }
    EXPECT_EQ(GetProfileFolder(), folder.string());
    for (const char* name : {kGrayName, kCmykName})
        EXPECT_EQ(ReadFile((folder / name).string()), ReadFile((kDelivered / name).string())) << name;
    EXPECT_TRUE(Lists(ListTexts(3), "Torvenmark Gray=Torvenmark Gray.icc"));
    EXPECT_TRUE(Lists(ListTexts(2), "Torvenmark 330Skel 30K75=Torvenmark 330Skel 30K75.icc"));

    // An installed profile of that name is left as it is at the next start.
    std::vector<std::uint8_t> own = ReadFile((kDelivered / kGrayName).string());
    own[own.size() - 1] ^= 0x01;
    WriteFile((folder / kGrayName).string(), own);
    { CICMColorManager manager((m_root / "program").string() + "/"); }
    EXPECT_EQ(ReadFile((folder / kGrayName).string()), own);
}

TEST_F(DeliveredProfilesTest, AProfileThatCannotBeInstalledIsReportedByItsPath) {
    fs::copy_file(kDelivered / kGrayName, m_root / "program" / "Profiles" / kGrayName);
    // A file where the colour folder's parent belongs: no colour folder can be made.
    fs::create_directories(m_root / "home");
    WriteFile((m_root / "home" / ".local").string(), {1});
    GetHeadlessMessageBoxPresenter().TakeShown();

    { CICMColorManager manager((m_root / "program").string() + "/"); }
    const std::vector<CMessageBoxRequest> shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    const std::string path = (m_root / "program" / "Profiles" / kGrayName).string();
    EXPECT_EQ(WideToUtf8String(shown[0].m_text), "Unable to install profile " + path + " - error:2");
    EXPECT_EQ(shown[0].m_type, 0u);
    EXPECT_EQ(shown[0].m_helpContext, 0u);
}

TEST_F(DeliveredProfilesTest, ProfilesAreFoundWhereADesktopKeepsThem) {
    SetSystemProfileFolders({});
    const fs::path home = m_root / "home";
    for (const char* sub : {".local/share/icc", ".local/share/color/icc", ".color/icc"})
        fs::create_directories(home / sub);
    SaveGray("Older grey.icc", "Older grey");
    fs::rename(home / ".local/share/icc" / "Older grey.icc", home / ".color/icc" / "Older grey.icc");
    const std::vector<std::string> folders = GetProfileFolders();
    const std::vector<std::string> first(folders.begin(), folders.begin() + std::min<std::size_t>(3, folders.size()));
    EXPECT_EQ(first, (std::vector<std::string>{(home / ".local/share/icc").string(),
                                               (home / ".local/share/color/icc").string(),
                                               (home / ".color/icc").string()}));
    for (const std::string& folder : folders)
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    for (const char* system : {"/usr/share/color/icc", "/usr/local/share/color/icc", "/var/lib/color/icc"})
        EXPECT_EQ(std::count(folders.begin(), folders.end(), system), fs::is_directory(system) ? 1 : 0) << system;
    EXPECT_TRUE(Lists(ListTexts(3), "Older grey=Older grey.icc"));
    EXPECT_EQ(GetColorProfilePath("Older grey"), (home / ".color/icc" / "Older grey.icc").string());
}

} // namespace
