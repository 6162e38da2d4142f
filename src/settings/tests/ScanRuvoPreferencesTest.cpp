#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/KeyCoder.h"
#include "core/StreamDirectMemory.h"
#include "settings/KeyFileAccess.h"
#include "settings/MessageFactory.h"
#include "settings/ScanRuvoPreferences.h"

namespace {

std::string DocumentText(CKeyCoder& coder) {
    CStreamDirectMemory stream(nullptr, 1024);
    EXPECT_EQ(coder.WriteDocument(&stream, false), 0);
    return std::string(reinterpret_cast<const char*>(stream.GetData()),
                       static_cast<std::size_t>(stream.GetPosition()));
}

std::unique_ptr<CKeyCoder> ScanRuvoPreferencesParse(std::string xml) {
    CStreamDirectMemory stream(xml.data(), static_cast<int>(xml.size()));
    return ReadKeyDocument(&stream);
}

// A document of the top-level keys given as ready-made XML fragments.
std::string Document(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body +
           "</dict>\n</plist>\n";
}

CScanRuvoPreferences Sample() {
    CScanRuvoPreferences prefs;
    prefs.SetDefaults();
    prefs.SetUseJobFolder(true);
    CFileSpec folder("Jobs");
    folder.SetPath("/home/user/scans");
    prefs.SetJobFolder(folder);
    prefs.SetJobName(std::string("Job \xC3\xA9t\xC3\xA9"));
    prefs.SetFileName(u"Frame");
    prefs.SetCustomSetup(0, std::string("Portrait"), true);
    prefs.SetCustomSetup(2, u"Slides", false);
    prefs.SetUseCurrentSetup(1, true);
    prefs.SetSaveFinal(true);
    prefs.SetAutoLevels(false);
    prefs.SetCropOption(2);
    prefs.SetFilmTypeOption(-1);
    prefs.SetBleed(-12);
    prefs.SetFeederFromPosition(3);
    prefs.SetFeederToPosition(250);
    prefs.SetOutputPPI(600);
    prefs.SetMaxSize(4096);
    prefs.SetPPIResize(50);
    prefs.SetUseFormat(true);
    prefs.SetFormatHeight(100);
    prefs.SetFormatWidth(200);
    return prefs;
}

TEST(ScanRuvoPreferences, EncodeWritesEveryKeyInOrderWithItsType) {
    CScanRuvoPreferences prefs = Sample();
    std::unique_ptr<CKeyCoder> coder = CreateKeyDocument();
    ASSERT_TRUE(coder);
    prefs.Encode(coder.get());

    // Read back with an independent XML parser.
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_string(DocumentText(*coder).c_str()));
    std::vector<std::string> keys, kinds, texts;
    for (pugi::xml_node node = xml.child("plist").child("dict").first_child(); node;
         node = node.next_sibling()) {
        ASSERT_STREQ(node.name(), "key");
        keys.push_back(node.text().get());
        node = node.next_sibling();
        kinds.push_back(node.name());
        texts.push_back(node.text().get());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"UseJobFolder",
                                              "JobFolder",
                                              "JobName",
                                              "FileName",
                                              "CustomSetup",
                                              "CustomSetupIsUserDefined",
                                              "UseCurrentSetup",
                                              "SaveFinal",
                                              "AutoLevels",
                                              "FrameRecognition",
                                              "CropOption",
                                              "FilmTypeOption",
                                              "Bleed",
                                              "FeederStickToCurrentPosition",
                                              "FeederFromPosition",
                                              "FeederToPosition",
                                              "OutputPPI",
                                              "PPIResize",
                                              "MaxSize",
                                              "UseFormat",
                                              "FormatHeight",
                                              "FormatWidth"}));
    EXPECT_EQ(kinds, (std::vector<std::string>{"true",    "dict",  "string",  "string",  "array",   "array",
                                               "array",   "true",  "false",   "true",    "integer", "integer",
                                               "integer", "false", "integer", "integer", "integer", "integer",
                                               "integer", "true",  "integer", "integer"}));
    EXPECT_EQ(texts[2], "Job \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(texts[12], "-12");
    EXPECT_EQ(texts[15], "250");
    EXPECT_EQ(texts[18], "4096");
}

TEST(ScanRuvoPreferences, CopyThroughAKeyDocumentGivesAnEqualRecord) {
    CScanRuvoPreferences source = Sample();
    CScanRuvoPreferences target;
    target.SetDefaults();
    EXPECT_FALSE(EqualScanRuvoPreferences(source, target));
    CopyScanRuvoPreferences(&source, &target);
    EXPECT_TRUE(EqualScanRuvoPreferences(source, target));
    EXPECT_EQ(target.GetJobFolder().GetPath(), "/home/user/scans");

    // Two records that differ only in the second custom setup's flag are not equal.
    CScanRuvoPreferences other = target;
    std::u16string name;
    bool userDefined = false;
    other.GetCustomSetup(1, name, userDefined);
    other.SetCustomSetup(1, name, !userDefined);
    EXPECT_FALSE(EqualScanRuvoPreferences(source, other));

    // Nor are two that differ only in one character of the job name or the file name.
    for (const bool jobName : {true, false}) {
        CScanRuvoPreferences a = target;
        CScanRuvoPreferences b = target;
        if (jobName) {
            a.SetJobName(u"\u00e9t\u00e9");
            b.SetJobName(u"\u00e9t\u00e8");
        } else {
            a.SetFileName(u"scan\u00df");
            b.SetFileName(u"scan\u00e4");
        }
        EXPECT_FALSE(EqualScanRuvoPreferences(a, b)) << jobName;
        EXPECT_TRUE(EqualScanRuvoPreferences(a, a)) << jobName;
    }
}

TEST(ScanRuvoPreferences, DecodeKeepsAbsentOptionalKeysAndResetsAbsentPlainOnes) {
    CScanRuvoPreferences prefs = Sample();
    std::unique_ptr<CKeyCoder> coder = ScanRuvoPreferencesParse(Document("<key>Bleed</key><integer>70000</integer>\n"
                                                      "<key>FeederFromPosition</key><integer>257</integer>\n"
                                                      "<key>MaxSize</key><integer>77</integer>\n"));
    ASSERT_TRUE(coder);
    prefs.Decode(coder.get());

    // Read only when present: kept.
    EXPECT_EQ(prefs.GetOutputPPI(), 600);
    EXPECT_EQ(prefs.GetPPIResize(), 50);
    EXPECT_EQ(prefs.GetFormatHeight(), 100);
    EXPECT_EQ(prefs.GetJobName(), "Job \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(prefs.GetMaxSize(), 77);
    // Read without a test: an absent key reads as 0 or false.
    EXPECT_FALSE(prefs.GetAutoLevels());
    EXPECT_FALSE(prefs.GetFrameRecognition());
    EXPECT_FALSE(prefs.GetUseJobFolder());
    EXPECT_EQ(prefs.GetCropOption(), 0);
    // Only the low 16 bits and the low byte are kept.
    EXPECT_EQ(prefs.GetBleed(), static_cast<std::int16_t>(70000 & 0xFFFF));
    EXPECT_EQ(prefs.GetFeederFromPosition(), 1);
    // Without a CustomSetup list the flag lists are not read either.
    EXPECT_TRUE(prefs.GetUseCurrentSetup(1));
    std::string name;
    bool userDefined = false;
    prefs.GetCustomSetup(0, name, userDefined);
    EXPECT_EQ(name, "Portrait");
    EXPECT_TRUE(userDefined);
}

TEST(ScanRuvoPreferences, CustomSetupIndicesOutsideZeroToTwoChangeNothing) {
    CScanRuvoPreferences prefs = Sample();
    std::u16string name = u"left";
    bool userDefined = true;
    prefs.GetCustomSetup(3, name, userDefined);
    EXPECT_EQ(name, u"");
    EXPECT_TRUE(userDefined);
    prefs.SetUseCurrentSetup(-1, false);
    prefs.SetCustomSetup(3, u"x", true);
    EXPECT_TRUE(EqualScanRuvoPreferences(prefs, Sample()));
    EXPECT_FALSE(prefs.GetUseCurrentSetup(3));
}

TEST(ScanRuvoPreferences, DefaultsKeepTheCustomSetupsAndTakeTheNamesFromTheCatalogue) {
    class CFixedFactory : public CMessageFactory {
    public:
        int ShowError(const std::string&) override { return 0; }
        bool AskYesNo(const std::string&) override { return false; }
        CProgress* CreateProgress() override { return nullptr; }
    } factory;
    DeleteAllGroups();
    std::unique_ptr<CKeyCoder> catalogue =
        ScanRuvoPreferencesParse(Document("<key>Prefixes</key><array><string>1</string><string>2</string><string>3</string>"
                       "<string>4</string><string>5</string><string>6</string><string>7</string>"
                       "<string>Job</string><string>Scan</string></array>\n"));
    ASSERT_TRUE(catalogue);
    factory.Decode(catalogue.get());

    CScanRuvoPreferences prefs = Sample();
    prefs.SetDefaults();
    EXPECT_EQ(prefs.GetJobName(), "Job \xC3\xA9t\xC3\xA9"); // no catalogue: names untouched
    SetMessageFactory(&factory);
    prefs.SetDefaults();
    SetMessageFactory(nullptr);
    DeleteAllGroups();
    EXPECT_EQ(prefs.GetJobName(), "Job");
    EXPECT_EQ(prefs.GetFileName(), "Scan");
    EXPECT_EQ(prefs.GetOutputPPI(), 300);
    EXPECT_EQ(prefs.GetFormatWidth(), 1181);
    EXPECT_TRUE(prefs.GetAutoLevels());
    EXPECT_FALSE(prefs.GetUseCurrentSetup(1));
    std::string name;
    bool userDefined = true;
    prefs.GetCustomSetup(2, name, userDefined);
    EXPECT_EQ(name, "Slides");
}

TEST(ScanRuvoPreferences, TheDefaultsStepWritesEveryDefaultOfTheRecord) {
    // Every value changed first, so that a default the step forgets shows as well as a wrong one.
    CScanRuvoPreferences prefs = Sample();
    prefs.SetFeederStickToCurrentPosition(true);
    prefs.SetFrameRecognition(false);
    prefs.SetCustomSetup(1, std::string("Negatives"), true);
    prefs.SetDefaults();
    std::unique_ptr<CKeyCoder> coder = CreateKeyDocument();
    ASSERT_TRUE(coder);
    prefs.Encode(coder.get());
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_string(DocumentText(*coder).c_str()));
    // key -> the value element's name, then its text or, for a list, its items' names.
    std::map<std::string, std::string> written;
    for (pugi::xml_node node = xml.child("plist").child("dict").first_child(); node;
         node = node.next_sibling()) {
        const std::string key = node.text().get();
        node = node.next_sibling();
        std::string value = node.name();
        if (value == "array") {
            for (pugi::xml_node item = node.first_child(); item; item = item.next_sibling())
                value += std::string(" ") + item.name();
        } else if (value == "integer") {
            value += std::string(" ") + node.text().get();
        }
        written[key] = value;
    }
    const std::map<std::string, std::string> defaults = {
        {"UseJobFolder", "false"},
        {"CustomSetupIsUserDefined", "array false false false"},
        {"UseCurrentSetup", "array false false false"},
        {"SaveFinal", "false"},
        {"AutoLevels", "true"},
        {"FrameRecognition", "true"},
        {"CropOption", "integer 0"},
        {"FilmTypeOption", "integer 0"},
        {"Bleed", "integer 0"},
        {"FeederStickToCurrentPosition", "false"},
        {"FeederFromPosition", "integer 1"},
        {"FeederToPosition", "integer 0"},
        {"OutputPPI", "integer 300"},
        {"PPIResize", "integer 100"},
        {"MaxSize", "integer 1000"},
        {"UseFormat", "false"},
        {"FormatHeight", "integer 1772"},
        {"FormatWidth", "integer 1181"},
    };
    for (const auto& [key, value] : defaults)
        EXPECT_EQ(written[key], value) << key;
    // The job folder is emptied; the setups' names are the step's to keep.
    EXPECT_EQ(prefs.GetJobFolder().GetName(), "");
    std::string name;
    bool userDefined = true;
    prefs.GetCustomSetup(1, name, userDefined);
    EXPECT_EQ(name, "Negatives");
    EXPECT_FALSE(userDefined);
}

TEST(ScanRuvoPreferences, BinaryFormIsTheVersionByteAlone) {
    CScanRuvoPreferences prefs = Sample();
    CStreamDirectMemory stream(nullptr, 16);
    prefs.WriteToStream(&stream);
    ASSERT_EQ(stream.GetPosition(), 1);
    EXPECT_EQ(stream.GetData()[0], 1);
}

} // namespace
