// The language of the application: the folders of the language identifiers, the string
// tables below the program folder (each read once), the choice at start-up written back to
// the user ini, and the one-time move of presets from older localised folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QTimer>

#include "core/DebugSettings.h"
#include "core/FileSpec.h"
#include "core/LanguageCodePage.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/StreamFactoryPC.h"
#include "platform/StringConversions.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "settings/Progress.h"
#include "ui/app/App.h"
#include "ui/app/AppLanguage.h"
#include "ui/app/AppUserInterfaceHost.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PrefsWindow.h"
#include "ui/kit/DialogHelpers.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace language_test {

namespace fs = std::filesystem;

// A number no path is made from (the product name, 41525, names the data folder).
constexpr unsigned kLanguageTestTextId = 65000;

// Restores the process-wide language state and the environment when a test ends; removes
// the string tables it wrote below the program folder.
class LanguageTest : public testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxPresenter(&m_presenter);
        CFileSpec::SetWindowsSeparator();
        m_app.InitProgramFolder();
        m_program = fs::path(WideToUtf8String(m_app.GetProgramFolder()));
        if (const char* all = std::getenv("LC_ALL"))
            m_savedLocale = all;
        // The tests store languages and locale modes in the user's ini file, which the later
        // tests' starts read: it gets back what it held.
        m_ini = GetUserLinksIniPath();
        if (!m_ini.empty() && fs::is_regular_file(m_ini)) {
            std::ifstream in(m_ini, std::ios::binary);
            m_savedIni.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        ResetLanguageState();
    }
    void TearDown() override {
        for (const char* folder : {"German", "Spanish", "Chinese", "French"})
            fs::remove_all(m_program / "Language" / folder);
        if (m_savedIni)
            std::ofstream(m_ini, std::ios::binary | std::ios::trunc) << *m_savedIni;
        else if (!m_ini.empty())
            fs::remove(m_ini);
        if (m_savedLocale)
            setenv("LC_ALL", m_savedLocale->c_str(), 1);
        else
            unsetenv("LC_ALL");
        ResetLanguageState();
        SetMessageBoxPresenter(nullptr);
    }
    static void ResetLanguageState() {
        SetResourceStringTable(nullptr);
        SetResourceModuleLanguage(kNoLanguage);
        SetCurrentLanguage(kNoLanguage);
        SetLocaleMode(1);
        SetLanguageCodePage(-1);
    }
    void WriteTable(const char* folder, const char* productName) {
        fs::create_directories(m_program / "Language" / folder);
        std::ofstream(m_program / "Language" / folder / "Strings.xml")
            << "<StringTable><String id=\"65000\">" << productName << "</String></StringTable>";
    }
    std::vector<std::string> TakeBoxTexts() {
        std::vector<std::string> texts;
        for (const CMessageBoxRequest& box : m_presenter.TakeShown())
            texts.push_back(WideToUtf8String(box.m_text));
        return texts;
    }
    static std::string ProductName() {
        return WideToUtf8String(LoadResourceText("Vantrel", kLanguageTestTextId));
    }

    CHeadlessMessageBoxPresenter m_presenter;
    CApp m_app;
    fs::path m_program;
    std::optional<std::string> m_savedLocale;
    std::string m_ini;
    std::optional<std::string> m_savedIni;
};

// Answers the folder names of catalogue section 14.
class CLanguageTestCatalogue : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        if (section != 14)
            return {};
        switch (number) {
        case 1: return "Setups";
        case 2: return "Color";
        case 3: return "Curves";
        case 6: return "User";
        case 7: return "Batch";
        default: return {};
        }
    }
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
};

void LanguageTestTouch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "preset";
}

TEST_F(LanguageTest, IdentifiersFindTheirFolderAndTable) {
    WriteTable("German", "Vantrel DE");
    WriteTable("Spanish", "Vantrel ES");
    WriteTable("Chinese", "Vantrel ZH");
    struct SCase {
        unsigned language;
        const char* shown;
    };
    for (const SCase& c : {SCase{2055, "Vantrel DE"}, SCase{20490, "Vantrel ES"}, SCase{5124, "Vantrel ZH"}}) {
        EXPECT_TRUE(m_app.SetLanguage(c.language, 1, false)) << c.language;
        EXPECT_EQ(ProductName(), c.shown);
        EXPECT_EQ(GetCurrentLanguage(), c.language);
    }
    EXPECT_EQ(GetResourceModuleLanguage(), 5124u);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::string>{});

    // A language without a folder names the program folder; one without its table the table.
    EXPECT_FALSE(m_app.SetLanguage(1081, 1, false));
    EXPECT_FALSE(m_app.SetLanguage(1036, 1, false));
    const std::string program = WideToUtf8String(m_app.GetProgramFolder());
    EXPECT_EQ(TakeBoxTexts(), (std::vector<std::string>{
                                  "Error loading \"" + program + "\" language dll!",
                                  "Error loading \"" + (m_program / "Language/French/Strings.xml").string() +
                                      "\" language dll!"}));
    EXPECT_EQ(ProductName(), "Vantrel ZH");

    // German with its code page; English needs no table.
    EXPECT_TRUE(m_app.SetLanguage(1031, 1, false));
    EXPECT_EQ(GetResourceModuleLanguage(), 1031u);
    EXPECT_EQ(GetLanguageCodePage(), 1252);
    EXPECT_TRUE(m_app.SetLanguage(1033, 1, false));
    EXPECT_EQ(ProductName(), "Vantrel");
}

TEST_F(LanguageTest, TheSameChoiceLoadsNothingUnlessAChangeIsPending) {
    WriteTable("German", "Vantrel DE");
    ASSERT_TRUE(m_app.SetLanguage(1031, 1, false));
    // The table is read once: a changed file is not read again for another German id.
    WriteTable("German", "changed");
    EXPECT_FALSE(m_app.SetLanguage(1031, 1, false));
    EXPECT_TRUE(m_app.SetLanguage(2055, 1, false));
    EXPECT_EQ(ProductName(), "Vantrel DE");
    EXPECT_FALSE(m_app.SetLanguage(2055, 1, false));
    EXPECT_FALSE(m_app.SetLanguage(kNoLanguage, 1, false));
    // Without preferences the restart does nothing; the change still counts as made.
    m_app.SetLanguageChangePending(true);
    EXPECT_TRUE(m_app.SetLanguage(2055, 1, false));
    m_app.SetLanguageChangePending(false);
    // The locale mode alone is a change.
    EXPECT_TRUE(m_app.SetLanguage(2055, 2, false));
}

TEST_F(LanguageTest, StartUpTakesTheStoredOrTheUsersLanguageAndWritesItBack) {
    ASSERT_TRUE(EnsureUserLinksIni());
    WriteTable("German", "Vantrel DE");
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    WriteUserIniInt(kApplicationLanguageSection, kApplicationLanguageKey, 0);
    m_app.SelectStartupLanguage();
    EXPECT_EQ(GetCurrentLanguage(), 1031u);
    EXPECT_EQ(ReadUserIniInt(kApplicationLanguageSection, kApplicationLanguageKey, -1), 1031);
    EXPECT_EQ(ProductName(), "Vantrel DE");

    // A stored French without its table falls back to English, which is written back.
    WriteUserIniInt(kApplicationLanguageSection, kApplicationLanguageKey, 1036);
    m_app.SelectStartupLanguage();
    EXPECT_EQ(GetCurrentLanguage(), 1033u);
    EXPECT_EQ(ReadUserIniInt(kApplicationLanguageSection, kApplicationLanguageKey, -1), 1033);
    EXPECT_EQ(ProductName(), "Vantrel");
    EXPECT_EQ(TakeBoxTexts().size(), 1u);

    // The stored locale mode becomes the process's.
    WriteUserIniInt(kApplicationLanguageSection, kApplicationLanguageLocaleKey, 3);
    WriteUserIniInt(kApplicationLanguageSection, kApplicationLanguageKey, 1031);
    m_app.SelectStartupLanguage();
    EXPECT_EQ(GetLocaleMode(), 3);
    EXPECT_EQ(GetCurrentLanguage(), 1031u);
}

TEST_F(LanguageTest, OldLocalisedPresetsMoveOnce) {
    if (!gStreamFactory)
        SetStreamFactory(new CStreamFactoryPC);
    ASSERT_TRUE(m_app.InitPreferencesFolder());
    ASSERT_TRUE(EnsureUserLinksIni());
    ASSERT_NE(m_app.EnsurePreferences(), nullptr);
    CMessageFactory* previous = GetMessageFactory();
    CLanguageTestCatalogue catalogue;
    SetMessageFactory(&catalogue);
    const fs::path prefs(WideToUtf8String(m_app.GetPreferencesFolder()));
    const fs::path user = prefs / "Setups" / "Color" / "User";
    fs::remove_all(prefs / "Setups");
    fs::remove_all(prefs / "Batch");
    fs::remove_all(prefs / "Batch Voreinstellungen");
    WriteUserIniInt(kCollectLanguagePresetsSection, kCollectLanguagePresetsKey, 0);
    LanguageTestTouch(user / "Farbkorrekturen" / "warm.xml");
    LanguageTestTouch(prefs / "Setups" / "Curves" / "User" / "Histogramm" / "flat.xml");
    LanguageTestTouch(prefs / "Setups" / "Color" / "Benutzerdefiniert" / "mine.xml");
    LanguageTestTouch(prefs / "Batch Voreinstellungen" / "Benutzerdefiniert" / "batch.set");

    m_app.CollectLanguagePresets(false);
    EXPECT_TRUE(fs::exists(user / "Color Corrections" / "warm.xml"));
    EXPECT_FALSE(fs::exists(user / "Farbkorrekturen"));
    EXPECT_TRUE(fs::exists(prefs / "Setups" / "Curves" / "User" / "Histogram" / "flat.xml"));
    EXPECT_TRUE(fs::exists(user / "mine.xml"));
    EXPECT_TRUE(fs::exists(prefs / "Batch" / "User" / "batch.set"));
    EXPECT_EQ(ReadUserIniInt(kCollectLanguagePresetsSection, kCollectLanguagePresetsKey, 0), 1);

    // Once only, unless forced.
    LanguageTestTouch(user / "Farbkorrekturen" / "cold.xml");
    m_app.CollectLanguagePresets(false);
    EXPECT_TRUE(fs::exists(user / "Farbkorrekturen" / "cold.xml"));
    m_app.CollectLanguagePresets(true);
    EXPECT_TRUE(fs::exists(user / "Color Corrections" / "cold.xml"));
    EXPECT_FALSE(fs::exists(user / "Farbkorrekturen"));
    SetMessageFactory(previous);
}

// Preferences (command 32960) offers in its language list only the languages whose string
// table lies below the program folder, and English, whose texts are the code's own.
TEST_F(LanguageTest, ThePreferencesLanguageListOffersTheLanguagesWithATable) {
    WriteTable("German", "Vantrel DE");
    WriteTable("Chinese", "Vantrel ZH");
    CPreferencesPC preferences;
    CPreferencesPC* savedPreferences = GetAppPreferences();
    SetAppPreferences(&preferences);
    CMainFrame frame;
    frame.SetUserInterfaceHost(&GetAppUserInterfaceHost());
    std::vector<bool> enabled;
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* sheet = dynamic_cast<CPrefsWindow*>(window);
            if (!sheet)
                continue;
            if (auto* list = sheet->findChild<QComboBox*>(QStringLiteral("1013")))
                for (int entry = 2; entry < list->count(); ++entry)
                    enabled.push_back(IsComboEntryEnabled(list, entry));
            sheet->reject();
            return;
        }
    });
    EXPECT_TRUE(frame.ExecuteCommand(32960));
    // Chinese, German, English, Spanish, French, Italian, Japanese.
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, false, false, false, false}));
    SetAppPreferences(savedPreferences);
}

}  // namespace language_test
