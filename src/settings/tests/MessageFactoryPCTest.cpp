// The desktop catalogue: language folders, start-up, fixed texts, the placeholder and the
// error boxes with their icons.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestStreamFactory.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/ResourceLanguage.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "settings/MessageFactoryPC.h"

namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A catalogue document of (section, texts) pairs.
std::string Catalogue(const std::vector<std::pair<std::string, Texts>>& sections) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>Messages</key><dict>";
    for (const auto& [name, texts] : sections) {
        xml += "<key>" + name + "</key><array>";
        for (const std::string& text : texts)
            xml += "<string>" + text + "</string>";
        xml += "</array>";
    }
    return xml + "</dict></dict></plist>\n";
}

// Sets an environment variable for the life of the object.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value, 1);
    }
    ~CScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class MessageFactoryPCTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        m_root = fs::temp_directory_path() / "vantrel-catalogue-tests" /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_root);
        fs::create_directories(m_root / "app");
        CFileSpec app;
        app.SetPath((m_root / "app").string());
        SetAppFolderSpec(app);
        SetMessageFolderSpec(app);
        SetStreamFactory(new CTestStreamFactory);
        GetHeadlessMessageBoxPresenter().TakeShown();
    }
    void TearDown() override {
        DeleteMessageFactory();
        SetMessageFactory(nullptr);
        DeleteAllGroups();
        SetStreamFactory(nullptr);
        SetAppFolderSpec(CFileSpec());
        GetHeadlessMessageBoxPresenter().TakeShown();
        fs::remove_all(m_root);
    }
    fs::path Cross(const char* language) const { return m_root / "app" / "Language" / language / "Cross"; }
    std::string MessageFolder() const {
        std::string path = GetMessageFolderSpec().GetFullPath();
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        return path;
    }
    static std::vector<int> ShownIcons() {
        std::vector<int> icons;
        for (const CMessageBoxRequest& box : GetHeadlessMessageBoxPresenter().TakeShown())
            icons.push_back(box.m_customIcon);
        return icons;
    }

    fs::path m_root;
};

TEST(CatalogueLanguage, IdentifiersPickTheirFolder) {
    const std::pair<unsigned, const char*> cases[] = {
        {2055, "German"},   {1031, "German"},   {5127, "German"},  {1043, "English"}, {1033, "English"},
        {10250, "Spanish"}, {20490, "Spanish"}, {3082, "Spanish"}, {5132, "French"},  {2064, "Italian"},
        {1041, "Japanese"}, {2052, "Chinese"},  {0, "English"},    {4100, "Chinese"},
        {5124, "Chinese"},  {3076, "Chinese"},  {1028, "Chinese"},
    };
    for (const auto& [language, folder] : cases)
        EXPECT_EQ(GetCatalogueLanguageFolder(language), folder) << language;
}

TEST_F(MessageFactoryPCTest, MessageFolderFollowsTheUserLanguageWhenItsFolderExists) {
    fs::create_directories(Cross("German"));
    fs::create_directories(Cross("Spanish"));
    struct Case {
        const char* locale;
        const char* folder;
    };
    const Case cases[] = {
        {"de_CH.UTF-8", "German"},
        {"nl_NL.UTF-8", "English"},
        {"es_PY.UTF-8", "Spanish"},
        {"fr_FR.UTF-8", "English"}, // no French folder installed
    };
    for (const Case& c : cases) {
        CScopedEnv language("LC_ALL", c.locale);
        SetMessageFolder();
        EXPECT_EQ(MessageFolder(), Cross(c.folder).string()) << c.locale;
    }

    // Without a program folder nothing changes.
    SetAppFolderSpec(CFileSpec());
    CScopedEnv language("LC_ALL", "es_PY.UTF-8");
    SetMessageFolder();
    EXPECT_EQ(MessageFolder(), Cross("English").string());
}

// Once a string table is loaded its language chooses the folder, whatever the user's
// interface language is.
TEST_F(MessageFactoryPCTest, MessageFolderFollowsTheLoadedStringTablesLanguage) {
    fs::create_directories(Cross("German"));
    fs::create_directories(Cross("Spanish"));
    CScopedEnv language("LC_ALL", "es_PY.UTF-8");
    const std::pair<unsigned, const char*> cases[] = {
        {1031, "German"}, {3079, "German"}, {1036, "English"}, {1033, "English"}, {kNoResourceLanguage, "Spanish"}};
    for (const auto& [table, folder] : cases) {
        SetResourceTableLanguage(table);
        SetMessageFolder();
        EXPECT_EQ(MessageFolder(), Cross(folder).string()) << table;
    }
    SetResourceTableLanguage(kNoResourceLanguage);
}

TEST_F(MessageFactoryPCTest, StartUpLoadsEnglishThenTheUsersCatalogue) {
    WriteFile(
        Cross("English") / "messages.xml",
        Catalogue({{"Labels", {"Open", "Save", "Close", "Quit", "Help", "Wait\xE2\x80\xA6", "100%s%n%x"}},
                   {"Locations", {"Einstellungen", "Film"}},
                   {"Devices", {"Ger\xC3\xA4te"}},
                   {"ScannerErrors", {"Lamp failure", "Cover open"}}}));
    WriteFile(Cross("German") / "messages.xml", Catalogue({{"Labels",
                                                            {"\xC3\x96"
                                                             "ffnen",
                                                             "Sichern", "Schliessen", "Beenden"}}}));
    CScopedEnv language("LC_ALL", "de_AT.UTF-8");
    SetMessageFolder();
    ASSERT_TRUE(CreateMessageFactory());
    CMessageFactory* factory = GetMessageFactory();
    ASSERT_NE(factory, nullptr);

    const std::pair<std::pair<int, int>, std::string> cases[] = {
        {{13, 1},
         "\xC3\x96"
         "ffnen"},
        {{13, 4}, "Beenden"},
        {{13, 5}, "Help"},      // beyond the German section: the English text
        {{13, 6}, "Wait..."},   // an ellipsis becomes three full stops
        {{13, 7}, "100%s%n%x"}, // a catalogue text is never a format
        {{14, 1}, "Settings"},  // folder names, whatever the catalogue holds
        {{14, 2}, "Sindral"},
        {{14, 5}, "Standard Negative"},
        {{14, 7}, "Batch Presets"},
        {{6, 1}, "Devices"},
        {{13, 99}, "Unknown message (Id:13(Labels) Idx:99)"},
        {{25, 1}, "Unknown message (Id:25(Unknown group!) Idx:1)"},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(factory->GetMessage(static_cast<std::int16_t>(key.first), key.second), expected)
            << key.first << " " << key.second;
    EXPECT_EQ(WideToUtf8String(LoadTextByKind(kScannerErrorTextKind, 2)), "Cover open");

    // A new factory replaces the first one; deleting it leaves none.
    ASSERT_TRUE(CreateMessageFactory());
    EXPECT_EQ(GetMessageFactory()->GetMessage(13, 2), "Sichern");
    DeleteMessageFactory();
    EXPECT_EQ(GetMessageFactory(), nullptr);
    EXPECT_EQ(LoadTextByKind(kScannerErrorTextKind, 2), u"");
}

TEST_F(MessageFactoryPCTest, LoadTextByKindReadsTheStringTableForOtherKinds) {
    auto table = std::make_shared<CResourceStringTable>();
    table->Set(41524, u"Meldung");
    SetResourceStringTable(table);
    EXPECT_EQ(LoadTextByKind(1, 41524), u"Meldung");
    EXPECT_EQ(LoadTextByKind(kScannerErrorTextKind, 41524), u""); // no factory
    SetResourceStringTable(nullptr);
}

TEST_F(MessageFactoryPCTest, CustomIconHoldsForOneErrorBox) {
    CMessageFactoryPC factory;
    SetMessageFactory(&factory);
    ShowErrorWithCustomIcon(&factory, "Firmware updated");
    factory.ShowError("Next");
    EXPECT_EQ(ShownIcons(), (std::vector<int>{560, -1}));
    EXPECT_EQ(TakeErrorIcon(), -1);

    ShowErrorWithCustomIcon(&factory, ""); // nothing shown, nothing left behind
    factory.ShowError("After");
    EXPECT_EQ(ShownIcons(), std::vector<int>{-1});

    WriteFile(
        Cross("English") / "messages.xml",
        Catalogue({{"Q1FirmwareInfo", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "Restart the back"}}}));
    ReloadCatalogue(&factory);
    ShowFirmwareMessage();
    const std::vector<CMessageBoxRequest> boxes = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].m_text, u"Restart the back");
    EXPECT_EQ(boxes[0].m_customIcon, 560);
    EXPECT_EQ(boxes[0].m_type, MB_SETFOREGROUND | MB_SYSTEMMODAL | MB_ICONERROR);
    EXPECT_EQ(boxes[0].m_caption, u"Vantrel message");
}

TEST_F(MessageFactoryPCTest, BoxStyleReplacesTheErrorIcon) {
    CMessageFactoryPC factory;
    EXPECT_EQ(factory.SetMessageBoxStyle(static_cast<std::int32_t>(MB_ICONWARNING | MB_OKCANCEL)), -1);
    factory.ShowError("Careful");
    EXPECT_EQ(factory.SetMessageBoxStyle(-1), static_cast<std::int32_t>(MB_ICONWARNING | MB_OKCANCEL));
    factory.ShowError("Error");
    const std::vector<CMessageBoxRequest> boxes = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].m_type, MB_ICONWARNING | MB_OKCANCEL | MB_SETFOREGROUND | MB_SYSTEMMODAL);
    EXPECT_EQ(boxes[1].m_type, MB_ICONERROR | MB_SETFOREGROUND | MB_SYSTEMMODAL);
}

// A presenter whose box reports another error while it is open.
class CNestingPresenter : public CHeadlessMessageBoxPresenter {
public:
    int ShowBox(const CMessageBoxRequest& request) override {
        if (m_factory != nullptr && request.m_text == u"outer")
            m_factory->ShowError("inner");
        return CHeadlessMessageBoxPresenter::ShowBox(request);
    }
    CMessageFactory* m_factory = nullptr;
};

TEST_F(MessageFactoryPCTest, ErrorWhileAnErrorBoxIsOpenIsDropped) {
    CMessageFactoryPC factory;
    CNestingPresenter presenter;
    presenter.m_factory = &factory;
    SetMessageBoxPresenter(&presenter);
    factory.ShowError("outer");
    factory.ShowError("later");
    SetMessageBoxPresenter(nullptr);
    std::vector<std::u16string> texts;
    for (const CMessageBoxRequest& box : presenter.TakeShown())
        texts.push_back(box.m_text);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"outer", u"later"}));
}

} // namespace
