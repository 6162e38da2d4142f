// The plug-in installer's wide-text path functions over CFileSpec.
#include <string>

#include <gtest/gtest.h>

#include "core/AppState.h"
#include "core/FileSpec.h"

namespace file_spec_wide_test {

class FileSpecWideTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = GetFileSpecSeparator(); }
    void TearDown() override { SetFileSpecSeparator(m_saved); }

private:
    char m_saved = '/';
};

TEST_F(FileSpecWideTest, AppendingJoinsWithOneSeparatorWhicheverItIs) {
    for (const char separator : {'/', '\\'}) {
        SetFileSpecSeparator(separator);
        const std::string sep(1, separator);
        CFileSpec empty;
        EXPECT_TRUE(AppendWStringToFileSpec(u"InstallList.txt", empty));
        EXPECT_EQ(empty.GetName(), "InstallList.txt");

        CFileSpec ending(std::string("Plugins") + sep);
        EXPECT_TRUE(AppendWStringToFileSpec(u"InstallList.txt", ending));
        EXPECT_EQ(ending.GetName(), "Plugins" + sep + "InstallList.txt");

        CFileSpec folder(std::string("Plugins"));
        EXPECT_TRUE(AppendWStringToFileSpec(u"Gr\u00fc\u00dfe", folder));
        EXPECT_EQ(folder.GetName(), "Plugins" + sep + "Gr\xc3\xbc\xc3\x9f" "e");
        EXPECT_TRUE(AppendWStringToFileSpec(u"", folder));
        EXPECT_EQ(folder.GetName(), "Plugins" + sep + "Gr\xc3\xbc\xc3\x9f" "e");
    }
}

TEST_F(FileSpecWideTest, AJoinedNameLongerThanANameMayBeIsRefusedAndChangesNothing) {
    SetFileSpecSeparator('/');
    const int longest = CFileSpec::GetMaxNameLength() - 1; // 255 bytes
    CFileSpec spec(std::string(200, 'a'));
    // 200 + 1 + 54 = 255 fits exactly; one more byte does not.
    CFileSpec fits = spec;
    EXPECT_TRUE(AppendWStringToFileSpec(std::u16string(54, u'b'), fits));
    EXPECT_EQ(static_cast<int>(fits.GetName().size()), longest);
    EXPECT_FALSE(AppendWStringToFileSpec(std::u16string(55, u'b'), spec));
    EXPECT_EQ(spec.GetName(), std::string(200, 'a'));
    // Two-byte characters count by their UTF-8 bytes.
    CFileSpec wide(std::string(200, 'a'));
    EXPECT_FALSE(AppendWStringToFileSpec(std::u16string(28, u'\u00e9'), wide));
    EXPECT_EQ(wide.GetName(), std::string(200, 'a'));
}

TEST_F(FileSpecWideTest, FullPathComesBackAsUtf16AndInvalidUtf8GivesNothing) {
    SetFileSpecSeparator('/');
    CFileSpec spec(std::string("InstallRuvoPhotoshopPlugin"));
    spec.SetPath("/opt/v\xc3\xa4ntrel");
    EXPECT_EQ(GetFileSpecFullPathW(spec), u"/opt/v\u00e4ntrel/InstallRuvoPhotoshopPlugin");
    CFileSpec broken(std::string("bad\xff"));
    broken.SetPath("/tmp");
    EXPECT_EQ(GetFileSpecFullPathW(broken), u"");
    EXPECT_EQ(GetFileSpecFullPathW(CFileSpec()), u"");
}

} // namespace file_spec_wide_test
