// The setup store: categories of both families, setup files in both forms, saving and
// converting user setups, the capture file's settings, and the chosen setups that the
// preferences keep.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SetupFiles.h"
#include "camera/capture/CaptureFlow.h"
#include "core/StringListArray.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/Preferences.h"
#include "settings/SetupHandler.h"

namespace {

using namespace scratch;

std::vector<std::string> SetupHandlerNames(const CSetupListHandler& list) {
    std::vector<std::string> names;
    for (const SetupEntry& entry : *list.GetEntries())
        names.push_back(entry.name);
    return names;
}

const SetupEntry& EntryNamed(const CSetupListHandler& list, const std::string& name) {
    for (const SetupEntry& entry : *list.GetEntries()) {
        if (entry.name == name)
            return entry;
    }
    static SetupEntry none;
    ADD_FAILURE() << "no entry " << name;
    return none;
}

// A capture flow whose open capture file holds the given settings.
class FakeCaptureFlow : public CCaptureFlow {
public:
    void Add(const std::string& name, int filmType) {
        auto* correction = new CImageCorrection();
        correction->m_filmType = filmType;
        correction->m_saturation = static_cast<std::int16_t>(10 + m_settings.size());
        auto setting = std::make_unique<CImageSetting>(correction, new CImageDescription());
        setting->SetName(name);
        m_settings.push_back(std::move(setting));
    }
    CImageSetting* GetCurrentImageSetting(int index) override {
        if (index < 0 || index >= static_cast<int>(m_settings.size()))
            return nullptr;
        return m_settings[static_cast<std::size_t>(index)].get();
    }
    std::vector<std::unique_ptr<CImageSetting>> m_settings;
};

class SetupStoreTest : public ScratchFoldersTest {
protected:
    CPreferences m_preferences;
};

TEST_F(SetupStoreTest, ScannerFamilyListsItsFourCategoriesInOrder) {
    WriteSetupXml(User() / "Mine.xml");
    WriteSetupXml(Standard() / "RGB standard.xml");
    WriteSetupXml(App() / "Settings" / "Sindral" / "Standard Negative" / "Negative RGB standard.xml", {1});
    WriteSetupXml(App() / "Settings" / "Sindral" / "Film Specific" / "Kodak Portra 400 VC.xml", {1});
    WriteSetupXml(App() / "Settings" / "Sindral" / "Film Specific" / "kodak portra 400 vc.xml", {1});
    WriteSetupXml(App() / "Settings" / "Sindral" / "Film Specific" / "Fuji" / "Fuji Superia 200.xml", {1});
    CSetupHandler store(nullptr, &m_preferences);
    store.LoadList();

    EXPECT_EQ(SetupHandlerNames(store),
              (std::vector<std::string>{"RGB standard", "Negative RGB standard", "Fuji Superia 200",
                                        "Kodak Portra 400 VC", "kodak portra 400 vc", "Mine"}));
    EXPECT_TRUE(EntryNamed(store, "Kodak Portra 400 VC").listed);
    EXPECT_FALSE(EntryNamed(store, "kodak portra 400 vc").listed);
    EXPECT_TRUE(EntryNamed(store, "Fuji Superia 200").listed);
    EXPECT_EQ(EntryNamed(store, "Negative RGB standard").group, 1);
    EXPECT_EQ(EntryNamed(store, "Negative RGB standard").filmType, 1);
    EXPECT_EQ(EntryNamed(store, "Mine").group, 3);
    EXPECT_TRUE(EntryNamed(store, "Mine").userDefined);
    EXPECT_EQ(store.GetDefaultSetupId(), store.FindSetupId("RGB standard", false));
    EXPECT_EQ(store.GetDefaultSetupForFilmType(1), store.FindSetupId("Negative RGB standard", false));
    EXPECT_EQ(store.GetDefaultSetupForFilmType(-1), -1);
    EXPECT_EQ(store.GetDefaultSetupForFilmType(3), -1);

    // Only listed entries: the unlisted one takes no line and starts no group.
    const int all = store.CountMenuItems(false, -1);
    EXPECT_EQ(all, 10);
    EXPECT_EQ(store.CountMenuItems(true, -1), 9);
    // Colour negatives only: three group separators and three entries.
    EXPECT_EQ(store.CountMenuItems(true, 1), 5);
}

TEST_F(SetupStoreTest, CameraFamilyHasStandardAndUserDefined) {
    WriteSetupXml(Standard("Gantrel") / "Std RGB - embed.xml");
    WriteSetupXml(App() / "Settings" / "Gantrel" / "Standard Negative" / "Ignored.xml");
    CSetupHandler store(nullptr, &m_preferences);
    store.SelectSetupFamily(CSetupHandlerPart::kCameraFamily);
    store.LoadList();
    EXPECT_EQ(SetupHandlerNames(store), std::vector<std::string>{"Std RGB - embed"});
    EXPECT_EQ(store.GetDefaultSetupId(), store.FindSetupId("Std RGB - embed", false));
    EXPECT_TRUE(fs::is_directory(User("Gantrel")));

    CImageCorrection correction;
    CImageDescription description;
    std::int32_t id = -1;
    ASSERT_EQ(store.SaveSetupAs("Studio", &correction, &description, id), 0);
    EXPECT_TRUE(fs::exists(User("Gantrel") / "Studio.xml"));
    EXPECT_EQ(EntryNamed(store, "Studio").group, 1);
    EXPECT_EQ(EntryNamed(store, "Studio").id, id);
}

TEST_F(SetupStoreTest, SetupFilesReadInBothFormsAndDamagedOnesAreLeftOut) {
    WriteSetupXml(Standard() / "Keyed.xml", {0, 33});
    WriteSetupBinary(Standard() / "Binary.set", {2, 44});
    // A key document without an image setting counts as read and changes nothing; text that is
    // no key document, an empty file and a cut binary file are left out.
    WriteKeyDocument(Standard() / "Bare.xml");
    WriteFile(Standard() / "Garbage.xml", "not a key document at all");
    WriteFile(Standard() / "Empty.set", "");
    const std::string binary = BinarySetupBytes();
    WriteFile(Standard() / "Short.set", binary.substr(0, 40));
    WriteFile(Standard() / "Notes.txt", "hello");
    CSetupHandler store(nullptr, &m_preferences);
    store.LoadList();
    EXPECT_EQ(SetupHandlerNames(store), (std::vector<std::string>{"Bare", "Binary", "Keyed"}));
    EXPECT_EQ(EntryNamed(store, "Binary").filmType, 2);

    CImageCorrection correction;
    CImageDescription description;
    ASSERT_EQ(store.LoadSetup(store.FindSetupId("Keyed", false), &correction, &description, true), 0);
    EXPECT_EQ(correction.m_saturation, 33);
    ASSERT_EQ(store.LoadSetup(store.FindSetupId("Binary", false), &correction, &description, true), 0);
    EXPECT_EQ(correction.m_saturation, 44);
    EXPECT_EQ(correction.m_filmType, 2);
    ASSERT_EQ(store.LoadSetup(store.FindSetupId("Bare", false), &correction, &description, true), 0);
    EXPECT_EQ(correction.m_saturation, 44);
    EXPECT_EQ(store.LoadSetup(77, &correction, &description, true), -1);

    CFileSpec shortFile = store.GetEntryFileSpec(store.FindSetupId("Binary", false));
    shortFile.SetName("Short.set");
    EXPECT_EQ(store.ReadSetupFile(shortFile, &correction, &description, true), -1);
    EXPECT_EQ(correction.m_saturation, 44);

    CImageCorrection part;
    EXPECT_EQ(store.ReadEntryPart(store.FindSetupId("Keyed", false), 3, &part, true), 0);
    EXPECT_EQ(part.m_saturation, 33);
}

TEST_F(SetupStoreTest, SetupFileNames) {
    CSetupHandler store(nullptr, &m_preferences);
    const struct {
        const char* name;
        std::uint32_t type, creator;
        bool accepted;
        const char* extension;
    } cases[] = {
        {"a.xml", 0, 0, true, ".xml"},
        {"a.set", 0, 0, true, ".set"},
        {"a.SET", 0, 0, false, ".SET"},
        {".xml", 0, 0, false, ".xml"},
        {"a.bpr", 0, 0, false, ".bpr"},
        {"Plain", 0x66536574, 0x63515652, true, ""},
        {"Plain", 0x66426174, 0x63515652, false, ""},
        {"Plain", 0, 0, false, ""},
    };
    for (const auto& c : cases) {
        CFileSpec spec(std::string(c.name));
        spec.SetType(c.type);
        spec.SetCreator(c.creator);
        std::string extension = "?";
        EXPECT_EQ(store.IsSetupFileName(spec, extension), c.accepted) << c.name;
        EXPECT_EQ(extension, c.extension) << c.name;
    }
}

TEST_F(SetupStoreTest, SavingABinaryUserSetupConvertsItAndKeepsItsId) {
    WriteSetupBinary(User() / "Old.set", {0, 5});
    WriteSetupXml(User() / "Keyed.xml", {0, 6});
    WriteSetupXml(Standard() / "Builtin.xml");
    CSetupHandler store(nullptr, &m_preferences);
    store.LoadList();
    const std::int32_t id = store.FindSetupId("Old", true);

    CImageCorrection correction;
    correction.m_saturation = 55;
    correction.m_filmType = 1;
    CImageDescription description;
    description.m_cropLeft = 0.5f;
    ASSERT_EQ(store.SaveSetup(id, &correction, &description), 0);
    EXPECT_FALSE(fs::exists(User() / "Old.set"));
    ASSERT_TRUE(fs::exists(User() / "Old.xml"));
    EXPECT_EQ(store.FindSetupId("Old", true), id);
    EXPECT_EQ(store.GetEntryFileSpec(id).GetName(), "Old.xml");
    EXPECT_EQ(EntryNamed(store, "Old").filmType, 1);

    // The new file is a key document with the setting under "ImageSetting".
    const std::string text = ReadFile(User() / "Old.xml");
    EXPECT_EQ(text.rfind("<plist version=\"1.0\">\n  <dict>\n    <key>ImageSetting</key>\n", 0), 0u)
        << text.substr(0, 200);
    CImageCorrection readBack;
    CImageDescription readDescription;
    ASSERT_EQ(store.LoadSetup(id, &readBack, &readDescription, true), 0);
    EXPECT_EQ(readBack.m_saturation, 55);
    EXPECT_EQ(readDescription.m_cropLeft, 0.5f);

    // A key-document user setup is rewritten in place; built-in setups are never written.
    correction.m_saturation = 66;
    EXPECT_EQ(store.SaveSetup(store.FindSetupId("Keyed", true), &correction, &description), 0);
    ASSERT_EQ(store.LoadSetup(store.FindSetupId("Keyed", true), &readBack, &readDescription, true), 0);
    EXPECT_EQ(readBack.m_saturation, 66);
    const std::string builtin = ReadFile(Standard() / "Builtin.xml");
    EXPECT_EQ(store.SaveSetup(store.FindSetupId("Builtin", false), &correction, &description), -1);
    EXPECT_EQ(ReadFile(Standard() / "Builtin.xml"), builtin);
}

TEST_F(SetupStoreTest, CaptureFileSettingsFollowTheUserSetups) {
    WriteSetupXml(Standard() / "RGB standard.xml");
    FakeCaptureFlow flow;
    CSetupHandler withoutFlow(nullptr, &m_preferences);
    withoutFlow.LoadList();
    CImageCorrection correction;
    CImageDescription description;
    EXPECT_EQ(withoutFlow.LoadSetup(500, &correction, &description, true), -1);
    EXPECT_EQ(withoutFlow.CountMenuItems(false, -1), 2);

    flow.Add("Shot positive", 0);
    flow.Add("Shot negative", 1);
    CSetupHandler store(&flow, &m_preferences);
    store.LoadList();
    EXPECT_EQ(store.CountCaptureSettingLines(1), 2);
    EXPECT_EQ(store.CountCaptureSettingLines(-1), 3);
    EXPECT_EQ(store.CountCaptureSettingLines(2), 0);
    EXPECT_EQ(store.CountMenuItems(false, -1), 5);

    std::int32_t id = 0;
    std::string name;
    bool user = true;
    ASSERT_TRUE(store.GetMenuItem(3, id, name, user, false, -1));
    EXPECT_EQ(id, CSetupListHandler::kSeparatorId);
    EXPECT_EQ(name, "=== Image file settings ===");
    // With film type 1 the block holds its separator and the setting of index 1 (id 501).
    ASSERT_TRUE(store.GetCaptureSettingMenuItem(2, id, name, 1));
    EXPECT_EQ(id, 501);
    EXPECT_EQ(name, "Shot negative");
    EXPECT_FALSE(store.GetCaptureSettingMenuItem(3, id, name, 1));
    ASSERT_TRUE(store.GetMenuItem(5, id, name, user, false, -1));
    EXPECT_EQ(id, 501);
    EXPECT_FALSE(user);
    EXPECT_FALSE(store.GetMenuItem(6, id, name, user, false, -1));

    EXPECT_EQ(store.GetEntryName(500), "Shot positive");
    EXPECT_TRUE(store.IsEntryListed(501));
    EXPECT_FALSE(store.IsEntryListed(502));
    EXPECT_EQ(store.GetEntryName(502), "");
    EXPECT_FALSE(store.IsUserDefined(500));
    ASSERT_EQ(store.LoadSetup(501, &correction, &description, true), 0);
    EXPECT_EQ(correction.m_saturation, 11);
    EXPECT_EQ(correction.m_filmType, 1);
    EXPECT_EQ(CSetupHandler::CaptureSettingIndex(499), -1);
}

TEST_F(SetupStoreTest, UserChoiceIsSavedWithMarkersPerCategory) {
    WriteSetupXml(User() / "A.xml");
    WriteSetupXml(User() / "B.xml");
    WriteSetupXml(User() / "C.xml");
    WriteSetupXml(App() / "Settings" / "Sindral" / "Film Specific" / "House film.xml");
    CSetupHandler store(nullptr, &m_preferences);
    store.LoadList();
    EXPECT_FALSE(EntryNamed(store, "House film").listed);
    store.SetEntryListed(store.FindSetupId("B", true), false);
    store.SetEntryListed(store.FindSetupId("House film", false), true);
    store.SaveMenuSelection();

    CStringListArray* menu = m_preferences.GetSetupMenu(false);
    ASSERT_NE(menu->FindList("User defined"), nullptr);
    EXPECT_EQ(*menu->FindList("User defined"),
              (std::vector<std::string>{"incl::", "A", "excl::", "B", "incl::", "C"}));
    ASSERT_NE(menu->FindList("Film Specific"), nullptr);
    EXPECT_EQ(*menu->FindList("Film Specific"), (std::vector<std::string>{"incl::", "House film"}));
    EXPECT_EQ(m_preferences.GetSetupMenu(true)->GetCount(), 0);

    CSetupHandler next(nullptr, &m_preferences);
    next.LoadList();
    EXPECT_TRUE(EntryNamed(next, "House film").listed);
    EXPECT_FALSE(EntryNamed(next, "B").listed);
    EXPECT_TRUE(EntryNamed(next, "C").listed);
}

TEST_F(SetupStoreTest, StoredChoiceSetsOnlyTheNamedEntries) {
    WriteSetupXml(Standard() / "A.xml");
    WriteSetupXml(Standard() / "B.xml");
    WriteSetupXml(Standard() / "C.xml");
    m_preferences.GetSetupMenu(false)->SetList("Standard", {"excl::", "A", "incl::", "B"});
    CSetupHandler store(nullptr, &m_preferences);
    store.LoadList();
    EXPECT_FALSE(EntryNamed(store, "A").listed);
    EXPECT_TRUE(EntryNamed(store, "B").listed);
    EXPECT_TRUE(EntryNamed(store, "C").listed);
    // The first entry is not listed and nothing is named "RGB standard": no default.
    EXPECT_EQ(store.GetDefaultSetupId(), -1);
}

TEST_F(SetupStoreTest, WithoutAStoredChoiceTheUsersNegativeFolderIsShown) {
    WriteSetupXml(App() / "Settings" / "Sindral" / "Film Specific" / "Lab negative.xml");
    WriteFile(Prefs() / "Settings" / "Sindral" / "Standard Negative" / "Lab negative.set", "x");
    CSetupHandler store(nullptr, &m_preferences);
    store.LoadList();
    EXPECT_TRUE(EntryNamed(store, "Lab negative").listed);
}

TEST_F(SetupStoreTest, ScannerNamesAnswerFromTheCameraFamily) {
    WriteSetupXml(User() / "Scan mine.xml");
    CSetupHandler store(nullptr, &m_preferences);
    store.SelectSetupFamily(CSetupHandlerPart::kCameraFamily);
    store.LoadList();
    EXPECT_FALSE(store.IsScannerSetupUserDefined(0));
    EXPECT_EQ(store.GetScannerSetupName(0), "");

    store.SelectSetupFamily(CSetupHandlerPart::kScannerFamily);
    store.LoadList();
    const std::int32_t id = store.FindSetupId("Scan mine", true);
    store.SelectSetupFamily(CSetupHandlerPart::kCameraFamily);
    EXPECT_TRUE(store.IsScannerSetupUserDefined(id));
    EXPECT_EQ(store.GetScannerSetupName(id), "Scan mine");
    EXPECT_EQ(store.GetSetupFamily(), CSetupHandlerPart::kCameraFamily);
}

} // namespace
