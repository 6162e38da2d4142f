// The settings' files on disk: DebugKeys.xml, DebugLog.txt and debugHelp.xml of the debug
// console, and the messages.xml catalogues.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestStreamFactory.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "settings/DebugManager.h"
#include "settings/MessageFactoryPC.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

void SettingsFilesWriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string SettingsFilesPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body +
           "</dict>\n</plist>\n";
}

CFileSpec FolderSpec(const fs::path& folder) {
    CFileSpec spec;
    spec.SetPath(folder.string());
    return spec;
}

// A scratch preferences folder and program folder, with a stream factory installed.
class SettingsFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = fs::temp_directory_path() / "vantrel-settings-tests" / info->name();
        fs::remove_all(m_root);
        fs::create_directories(m_root / "prefs");
        SetPrefsFolderSpec(FolderSpec(m_root / "prefs"));
        SetStreamFactory(new CTestStreamFactory);
        SetDebugManager(&m_manager);
    }
    void TearDown() override {
        SetDebugManager(nullptr);
        SetStreamFactory(nullptr);
        SetPrefsFolderSpec(CFileSpec());
        fs::remove_all(m_root);
    }

    fs::path Prefs(const char* name) const { return m_root / "prefs" / name; }
    Lines Drain() {
        Lines lines;
        for (int index = m_manager.PopPendingLine(); index != -1; index = m_manager.PopPendingLine())
            lines.push_back(WideToUtf8String(m_manager.GetLogLine(index)));
        return lines;
    }
    Lines Run(const std::string& line, int* result = nullptr) {
        const int r = ExecuteDebugCommand(line);
        if (result != nullptr)
            *result = r;
        return Drain();
    }

    fs::path m_root;
    CDebugManager m_manager;
};

TEST_F(SettingsFilesTest, SaveKeysWritesOneRealPerKeyInNameOrder) {
    Run("set Zoom 2");
    Run("set alpha -0,25");
    Run("set mid 1,5");
    int result = 0;
    EXPECT_EQ(Run("savekeys", &result), Lines{"Keys saved in: DebugKeys.xml"});
    EXPECT_EQ(result, 1);

    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_file(Prefs("DebugKeys.xml").c_str()));
    Lines pairs;
    for (pugi::xml_node node = xml.child("plist").child("dict").first_child(); node;
         node = node.next_sibling())
        pairs.push_back(std::string(node.name()) + ":" + node.text().get());
    EXPECT_EQ(pairs, (Lines{"key:alpha", "real:-0.25", "key:mid", "real:1.5", "key:zoom", "real:2"}));

    // An empty store writes a document without keys and answers 0.
    Run("unset -a");
    EXPECT_EQ(Run("save -k", &result), Lines{"Keys saved in: DebugKeys.xml"});
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(xml.load_file(Prefs("DebugKeys.xml").c_str()));
    EXPECT_FALSE(xml.child("plist").child("dict").first_child());
}

TEST_F(SettingsFilesTest, LoadKeysReplacesOrAddsAndEchoesEveryKey) {
    SettingsFilesWriteFile(Prefs("DebugKeys.xml"),
              SettingsFilesPlist("<key>Trace</key><real>1.5</real>\n<key>dump</key><integer>3</integer>\n"));
    Run("set old 1");
    int result = 0;
    EXPECT_EQ(Run("loadkeys", &result),
              (Lines{"Adding keys from file", "Debug setting cleared",
                     "     trace                         1,5", "     dump                          3"}));
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(IsDebugKeySet("old"));
    EXPECT_EQ(GetDebugKeyInt("TRACE"), 2);

    Run("set old 1");
    EXPECT_EQ(Run("load -a", &result),
              (Lines{"Adding keys from file", "     trace                         1,5",
                     "     dump                          3"}));
    EXPECT_TRUE(IsDebugKeySet("old"));

    // Keys written by savekeys load back unchanged.
    Run("savekeys");
    m_manager.RemoveKey(u"old", false);
    Run("loadkeys");
    EXPECT_EQ(GetDebugKeyDouble("old"), 1.0);
    EXPECT_EQ(GetDebugKeyDouble("trace"), 1.5);
}

TEST_F(SettingsFilesTest, MissingOrDamagedKeyFileIsReportedAndChangesNothing) {
    Run("set keep 4");
    int result = 9;
    EXPECT_EQ(Run("loadkeys", &result), Lines{"File DebugKeys.xml not found!"});
    EXPECT_EQ(result, 0);

    const std::vector<std::string> damaged = {
        "",
        SettingsFilesPlist("<key>a</key><real>1</real>").substr(0, 70),
        std::string("\xFF\xFE\x00<\x00p\x00", 8),
        "<plist><dict><key>a</key><real>1</real></plist>",
    };
    for (const std::string& bytes : damaged) {
        SettingsFilesWriteFile(Prefs("DebugKeys.xml"), bytes);
        EXPECT_EQ(Run("loadkeys", &result), Lines{"File DebugKeys.xml is damaged!"}) << bytes;
        EXPECT_EQ(result, 0);
        EXPECT_EQ(GetDebugKeyInt("keep"), 4);
    }
}

TEST_F(SettingsFilesTest, SaveLogWritesUtf8LinesWithCrLfAndAppendsOnRequest) {
    m_manager.AddLogLine(u"first \u00e9");
    m_manager.AddLogLine(u"second");
    int result = 0;
    EXPECT_EQ(Run("savelog", &result), Lines{"Log saved in: DebugLog.txt"});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ReadFile(Prefs("DebugLog.txt")), "first \xC3\xA9\r\nsecond\r\n");

    // "save" with l and k saves only the log; with a it appends.
    fs::remove(Prefs("DebugKeys.xml"));
    Run("set k 1");
    const std::string stored =
        "first \xC3\xA9\r\nsecond\r\nLog saved in: DebugLog.txt\r\n     k" + std::string(29, ' ') + "1\r\n";
    EXPECT_EQ(Run("save -lk", &result), Lines{"Log saved in: DebugLog.txt"});
    EXPECT_FALSE(fs::exists(Prefs("DebugKeys.xml")));
    EXPECT_EQ(ReadFile(Prefs("DebugLog.txt")), stored);
    EXPECT_EQ(Run("save -al", &result), Lines{"Log saved in: DebugLog.txt"});
    EXPECT_EQ(ReadFile(Prefs("DebugLog.txt")), stored + stored + "Log saved in: DebugLog.txt\r\n");

    // Overwriting with an empty stored log leaves an empty file.
    m_manager.ClearLog();
    m_manager.PopPendingLine();
    {
        // ClearLog leaves its own line; start from a manager that has none.
        CDebugManager empty;
        CFileSpec spec = GetPrefsFolderSpec();
        spec.AppendToName("DebugLog.txt");
        EXPECT_EQ(empty.SaveLog(spec, false), 0);
        EXPECT_EQ(ReadFile(Prefs("DebugLog.txt")), "");
    }
}

TEST_F(SettingsFilesTest, SaveLogIntoAMissingFolderReportsNotFoundThenInvalidCommand) {
    CFileSpec folder;
    folder.SetPath((m_root / "no" / "such").string());
    SetPrefsFolderSpec(folder);
    int result = 0;
    EXPECT_EQ(Run("savelog", &result),
              (Lines{"File DebugLog.txt not found!", "     Invalid command! : savelog"}));
    EXPECT_EQ(result, -1);
}

std::string HelpFile() {
    auto list = [](const std::string& name, const Lines& strings) {
        std::string xml = "<key>" + name + "</key><array>";
        for (const std::string& s : strings)
            xml += "<string>" + s + "</string>";
        return xml + "</array>\n";
    };
    return SettingsFilesPlist(list("help", {"general", "Type help -c for commands."}) +
                 list("set", {"command", "set &lt;name&gt; [value]", "sets a key"}) +
                 list("list", {"command", "list [-a|-l|-r|-c] [name]"}) +
                 list("DumpLines", {"Scanner", "writes every line", "to the log"}) +
                 list("focusTrace", {"Focus", "traces the focus"}) +
                 "<key>Keylist</key><array><string>DumpLines</string><string>focusTrace</string>"
                 "<string>help</string><string>list</string><string>set</string></array>\n");
}

TEST_F(SettingsFilesTest, HelpShowsGeneralCommandTopicAndKeyEntries) {
    SettingsFilesWriteFile(Prefs("debugHelp.xml"), HelpFile());
    int result = 0;
    EXPECT_EQ(Run("help", &result), (Lines{"     Loading helpfile...", "  Type help -c for commands."}));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Run("help -c"), (Lines{"  list [-a|-l|-r|-c] [name]", "  set <name> [value]", "  sets a key"}));
    EXPECT_EQ(Run("list -c"), (Lines{"  list [-a|-l|-r|-c] [name]", "  set <name> [value]"}));
    EXPECT_EQ(Run("help dumplines"),
              (Lines{"  DumpLines - topic: Scanner", "  writes every line", "  to the log"}));
    EXPECT_EQ(Run("help -s dumplines"), (Lines{"  DumpLines - topic: Scanner"}));
    EXPECT_EQ(Run("help -t foc"), (Lines{"  focusTrace - topic: Focus", "  traces the focus"}));
    EXPECT_EQ(Run("help -l trace"), (Lines{"  focusTrace - topic: Focus", "  traces the focus"}));

    EXPECT_EQ(Run("help nothing", &result),
              (Lines{"     No help available for key !", "     Invalid command! : help nothing"}));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Run("help -ct zzz"), (Lines{"     No help available for command or for topic !",
                                          "     Invalid command! : help -ct zzz"}));
    EXPECT_EQ(Run("help -al x"), Lines{"     Invalid qualifier! : help -al x"});
}

TEST_F(SettingsFilesTest, HelpWithoutAFileSaysSoAndReloadPicksUpANewFile) {
    int result = 9;
    EXPECT_EQ(Run("help", &result), (Lines{"     Loading helpfile...", "     No help available"}));
    EXPECT_EQ(result, 0);
    SettingsFilesWriteFile(Prefs("debugHelp.xml"), "<plist><dict>broken");
    EXPECT_EQ(Run("help"), (Lines{"File debugHelp.xml is damaged!", "     Loading helpfile...",
                                  "     No help available"}));
    SettingsFilesWriteFile(Prefs("debugHelp.xml"), HelpFile());
    EXPECT_EQ(Run("help -reload", &result), Lines{"     Loading helpfile..."});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Run("help"), Lines{"  Type help -c for commands."});
}

// messages.xml below the program folder (English) and in the catalogue folder (the user's).
class CatalogueFilesTest : public SettingsFilesTest {
protected:
    void SetUp() override {
        SettingsFilesTest::SetUp();
        SetAppFolderSpec(FolderSpec(m_root / "app"));
        SetMessageFolderSpec(FolderSpec(m_root / "app" / "Language" / "German" / "Cross"));
        SetMessageBoxesSuppressed(true);
    }
    void TearDown() override {
        SetMessageBoxesSuppressed(false);
        SetMessageFactory(nullptr);
        DeleteAllGroups();
        SetAppFolderSpec(CFileSpec());
        SettingsFilesTest::TearDown();
    }
    static std::string Catalogue(const Lines& labels) {
        std::string xml = "<key>Messages</key><dict><key>Labels</key><array>";
        for (const std::string& text : labels)
            xml += "<string>" + text + "</string>";
        return SettingsFilesPlist(xml + "</array></dict>\n");
    }
    fs::path English() const { return m_root / "app" / "Language" / "English" / "Cross" / "messages.xml"; }
    fs::path German() const { return m_root / "app" / "Language" / "German" / "Cross" / "messages.xml"; }
};

TEST_F(CatalogueFilesTest, UserCatalogueOverridesEnglishWhereItHasTexts) {
    SettingsFilesWriteFile(English(), Catalogue({"Open", "Save", "Close", "Quit", "Help"}));
    SettingsFilesWriteFile(German(), Catalogue({"\xC3\x96"
                                   "ffnen",
                                   "Sichern",
                                   "Schlie\xC3\x9F"
                                   "en",
                                   "Beenden"}));
    CMessageFactoryPC factory;
    SetMessageFactory(&factory);
    EXPECT_EQ(factory.GetMessage(13, 1), "\xC3\x96"
                                         "ffnen");
    EXPECT_EQ(factory.GetMessage(13, 4), "Beenden");
    EXPECT_EQ(factory.GetMessage(13, 5), "Help");
    EXPECT_EQ(factory.GetErrorCount(), 0);
}

TEST_F(CatalogueFilesTest, DamagedCatalogueKeepsTheTextsLoadedBefore) {
    SettingsFilesWriteFile(English(), Catalogue({"Open", "Save"}));
    for (const std::string& bytes :
         {std::string("<plist><dict><key>Messages</key><dict>"), std::string("\x00\x01", 2), std::string()}) {
        SettingsFilesWriteFile(German(), bytes);
        DeleteAllGroups();
        CMessageFactoryPC factory;
        EXPECT_EQ(factory.GetMessage(13, 2), "Save");
        EXPECT_FALSE(LoadCatalogue(&factory, true));
        EXPECT_EQ(factory.GetErrorCount(), 0);
    }

    // Nothing readable at all: lookups give the placeholder and raise the missing-text box.
    fs::remove(English());
    DeleteAllGroups();
    CMessageFactoryPC factory;
    SetMessageFactory(&factory);
    (void)TakeLastMessage();
    EXPECT_EQ(factory.GetMessage(13, 1), "Unknown message (Id:13(Labels) Idx:1)");
    EXPECT_EQ(factory.GetErrorCount(), 1);
    EXPECT_EQ(WideToUtf8String(TakeLastMessage()), "Error!\n\nLabels(1) not found in message file!");
}

} // namespace
