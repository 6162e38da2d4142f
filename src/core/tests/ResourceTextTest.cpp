// Text lookup with and without a language's string table, the language mapping of the
// system and of POSIX locale names, the thread locale and number texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "core/ResourceText.h"

namespace {

// Sets or unsets environment variables for one test and puts the old values back.
class CEnvironment {
public:
    ~CEnvironment() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second.first)
                setenv(it->first.c_str(), it->second.second.c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    void Set(const std::string& name, const char* value) {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, std::make_pair(old != nullptr, std::string(old ? old : "")));
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

class ResourceTextTest : public ::testing::Test {
protected:
    void TearDown() override { SetResourceStringTable(nullptr); }
};

TEST_F(ResourceTextTest, WithoutTableTheEnglishTextIsUsed) {
    EXPECT_EQ(LoadResourceText("Vantrel", 41525), u"Vantrel");
    EXPECT_EQ(LoadResourceText("", 41525), u"");
    EXPECT_EQ(LoadResourceText(nullptr, 41525), u"");
    EXPECT_EQ(CXString(41525u), u"");
}

TEST(XStringTest, AFormatFillsABufferOf1024Characters) {
    EXPECT_EQ(CXString("%s: %d shots, %S", "Gr\xC3\xBC\xC3\x9F" "e", 3, "back"), u"Gr\u00FC\u00DFe: 3 shots, back");
    // The buffer keeps its last unit for the terminating NUL; a pair is never cut in two.
    const std::string wide(2000, 'w');
    EXPECT_EQ(CXString("%s", wide.c_str()), std::u16string(1023, u'w'));
    const std::string emoji = std::string(1022, 'a') + "\xF0\x9F\x98\x80";
    EXPECT_EQ(CXString("%s", emoji.c_str()), std::u16string(1022, u'a'));
    EXPECT_EQ(CXString(""), u"");
    EXPECT_EQ(CXString(static_cast<const char*>(nullptr)), u"");
}

TEST_F(ResourceTextTest, TableTextWinsAndEmptyOrMissingEntriesFallBack) {
    auto table = std::make_shared<CResourceStringTable>();
    std::string error;
    ASSERT_TRUE(table->LoadFromText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<StringTable>\n"
                                    "  <String id=\"41525\">Vantrel \xC3\x9C"
                                    "bersicht</String>\n"
                                    "  <String id=\"45046\"></String>\n"
                                    "  <String id=\"x1\">skipped</String>\n"
                                    "  <String id=\"70000\">out of range</String>\n"
                                    "  <String id=\"45041\">first</String>\n"
                                    "  <String id=\"45041\">second &amp; last</String>\n"
                                    "</StringTable>\n",
                                    &error))
        << error;
    EXPECT_EQ(table->GetCount(), 3u);
    SetResourceStringTable(table);

    EXPECT_EQ(LoadResourceText("Vantrel", 41525), u"Vantrel \u00DCbersicht");
    EXPECT_EQ(CXString(41525u), u"Vantrel \u00DCbersicht");
    EXPECT_EQ(LoadResourceText("Empty", 45046), u"Empty");
    EXPECT_EQ(LoadResourceText("second", 45041), u"second & last");
    EXPECT_EQ(LoadResourceText("Not there", 1), u"Not there");
}

TEST_F(ResourceTextTest, DamagedTableIsRefusedAndKeepsItsStrings) {
    CResourceStringTable table;
    table.Set(7, u"kept");
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                             "/damaged-strings-" + std::to_string(getpid()) + ".xml";
    std::ofstream(path) << "<StringTable><String id=\"7\">cut off";
    std::string error;
    EXPECT_FALSE(table.LoadFromFile(path, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_FALSE(table.LoadFromText("<Other/>", &error));
    EXPECT_FALSE(table.LoadFromFile(path + ".missing", &error));
    std::u16string text;
    EXPECT_TRUE(table.Find(7, text));
    EXPECT_EQ(text, u"kept");
    std::remove(path.c_str());
}

TEST(LanguageTest, MapToSupportedLanguage) {
    const std::pair<unsigned, unsigned> cases[] = {
        {3082, 1034},  {2057, 1033}, {6156, 1033}, {1028, 1033}, {1034, 1034}, {20490, 1034},
        {21514, 1033}, {2055, 1031}, {5127, 1031}, {5132, 1036}, {2064, 1040}, {1041, 1041},
        {2052, 2052},  {3076, 1033}, {0, 1033},    {1081, 1033},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(MapToSupportedLanguage(input), expected) << input;
    EXPECT_TRUE(IsSupportedLanguage(0x10000 | 1031));
    EXPECT_FALSE(IsSupportedLanguage(3082));
}

TEST(LanguageTest, LocaleNamesGiveTheSystemsLanguageIdentifiers) {
    const std::pair<const char*, unsigned> cases[] = {
        {"de_CH.UTF-8", 2055}, {"de_DE", 1031}, {"es_ES.UTF-8", 3082}, {"es_AR", 11274},      {"es", 3082},
        {"en_GB.utf8", 2057},  {"en_US", 1033}, {"fr_MC@euro", 6156},  {"zh_TW.UTF-8", 1028}, {"zh", 2052},
        {"ja_JP.UTF-8", 1041}, {"C", 1033},     {"C.UTF-8", 1033},     {"POSIX", 1033},       {"", 1033},
        {"xx_YY", 0},          {"DE_de", 1031},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(LanguageFromLocaleName(name), expected) << name;
}

TEST(LanguageTest, InterfaceLanguageFollowsThePosixOrderOfVariables) {
    CEnvironment environment;
    environment.Set("LC_ALL", nullptr);
    environment.Set("LC_MESSAGES", "de_AT.UTF-8");
    environment.Set("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(GetUserUILanguage(), 3079u);
    environment.Set("LC_ALL", "it_IT.UTF-8");
    EXPECT_EQ(GetUserUILanguage(), 1040u);
    environment.Set("LC_ALL", nullptr);
    environment.Set("LC_MESSAGES", nullptr);
    EXPECT_EQ(GetUserUILanguage(), 1036u);
    // An unknown language falls back to the user's default language, then English.
    environment.Set("LC_MESSAGES", "xx_YY");
    environment.Set("LC_NUMERIC", nullptr);
    EXPECT_EQ(GetUserUILanguage(), 1036u);
    environment.Set("LANG", nullptr);
    EXPECT_EQ(GetUserUILanguage(), 1033u);
}

TEST(LanguageTest, ThreadLocaleChangesOnlyToAnInstalledLocale) {
    std::thread([] {
        int success = -1;
        const unsigned before = GetThreadLocaleId();
        const unsigned previous = SetThreadLocaleToLanguage(success, 2055);
        EXPECT_EQ(previous, before);
        if (IsLocaleInstalled(1031)) {
            EXPECT_EQ(success, 1);
            EXPECT_EQ(GetThreadLocaleId(), 1031u);
        } else {
            EXPECT_EQ(success, 0);
            EXPECT_EQ(GetThreadLocaleId(), before);
        }
        // English is always there, so the thread locale can always return to it.
        SetThreadLocaleToLanguage(success, 2057);
        EXPECT_EQ(success, 1);
        EXPECT_EQ(GetThreadLocaleId(), 1033u);
    }).join();
}

TEST(LanguageTest, DisplayNames) {
    EXPECT_EQ(GetLanguageDisplayName(1033), u"English (United States)");
    EXPECT_EQ(GetLanguageDisplayName(1031), u"Deutsch (German (Germany))");
    EXPECT_EQ(GetLanguageDisplayName(1081), u"");
}

TEST(LanguageTest, LocalizeStringTurnsDecimalCommasIntoFullStops) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"1,5", u"1.5"}, {u"1.5", u"1.5"}, {u"", u""}, {u"-0,25e3", u"-0.25e3"}, {u"12", u"12"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(LocalizeString(input), expected);
}

} // namespace
