// Batch presets: which files count, menus without separators, reading both forms through the
// batch scan tool's reader, saving (with the conversion of an older preset) and saving as.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SetupFiles.h"
#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "settings/SetupHandlerBatch.h"

namespace {

using namespace scratch;

std::vector<std::string> Names(const CSetupListHandler& list) {
    std::vector<std::string> names;
    for (const SetupEntry& entry : *list.GetEntries())
        names.push_back(entry.name);
    return names;
}

struct ReaderCall {
    int kind = -1;
    int position = -1;
    std::string bytes;
    std::string item;
};

void RecordingReader(int kind, void* source, void* context) {
    auto* call = static_cast<ReaderCall*>(context);
    call->kind = kind;
    if (kind == 0) {
        auto* stream = static_cast<CStream*>(source);
        call->position = stream->GetPosition();
        call->bytes.assign(static_cast<std::size_t>(stream->GetLength()), '\0');
        stream->Read(call->bytes.data(), stream->GetLength());
    } else {
        call->item = static_cast<CKeyCoder*>(source)->ReadString("Item");
    }
}

void ItemWriter(CKeyCoder* document, void* context) {
    document->WriteLong("streamableVersion", 1);
    document->WriteString("Item", *static_cast<std::string*>(context));
}

class BatchPresetTest : public ScratchFoldersTest {
protected:
    fs::path Folder() const { return Prefs() / "Batch Presets" / "User defined"; }
    void WritePreset(const char* name, const std::string& item) {
        fs::create_directories(Folder());
        CKeyCoderPC coder((Folder() / name).string(), false);
        coder.WriteString("Item", item);
    }
};

TEST_F(BatchPresetTest, DesktopListAlsoTakesOlderPresets) {
    WritePreset("a.xml", "from a");
    WriteFile(Folder() / "b.bpr", "old preset bytes");
    WriteFile(Folder() / "c.BPR", "old preset bytes");
    WriteFile(Folder() / ".bpr", "no name");
    WriteFile(Folder() / "d.txt", "ignored");
    WriteFile(Folder() / "e.set", "ignored");
    WritePreset("f.XML", "upper case");

    CSetupHandlerBatch base;
    base.LoadList();
    EXPECT_EQ(Names(base), std::vector<std::string>{"a"});

    CSetupHandlerBatchPC list;
    list.LoadList();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list.CountMenuItems(false, -1), 3);
    std::int32_t id = 0;
    std::string name;
    bool user = false;
    ASSERT_TRUE(list.GetMenuItem(1, id, name, user, false, -1));
    EXPECT_EQ(name, "a");
    EXPECT_TRUE(user);
    EXPECT_EQ(list.GetBatchPresetExtension(list.FindSetupId("a", true)), ".xml");
    EXPECT_EQ(list.GetBatchPresetExtension(list.FindSetupId("c", true)), ".BPR");
    EXPECT_EQ(list.GetBatchPresetExtension(4711), "");

    for (CSetupHandlerBatch* handler :
         {static_cast<CSetupHandlerBatch*>(&base), static_cast<CSetupHandlerBatch*>(&list)}) {
        CFileSpec plain(std::string("Plain"));
        std::string extension = "?";
        plain.SetType(CSetupListHandler::kBatchFileType);
        plain.SetCreator(CSetupListHandler::kCreatorCode);
        EXPECT_TRUE(handler->IsSetupFileName(plain, extension));
        EXPECT_EQ(extension, "");
        plain.SetType(CSetupListHandler::kSetupFileType);
        EXPECT_FALSE(handler->IsSetupFileName(plain, extension));
    }
}

TEST_F(BatchPresetTest, ReaderGetsTheDocumentOrTheStreamAtItsStart) {
    WritePreset("a.xml", "from a");
    WriteFile(Folder() / "b.bpr", "old preset bytes");
    CSetupHandlerBatchPC list;
    list.LoadList();

    ReaderCall keyed;
    ASSERT_EQ(list.LoadBatchPreset(list.FindSetupId("a", true), RecordingReader, &keyed), 0);
    EXPECT_EQ(keyed.kind, 1);
    EXPECT_EQ(keyed.item, "from a");

    ReaderCall old;
    ASSERT_EQ(list.LoadBatchPreset(list.FindSetupId("b", true), RecordingReader, &old), 0);
    EXPECT_EQ(old.kind, 0);
    EXPECT_EQ(old.position, 0);
    EXPECT_EQ(old.bytes, "old preset bytes");

    ReaderCall none;
    EXPECT_EQ(list.LoadBatchPreset(99, RecordingReader, &none), -1);
    EXPECT_EQ(none.kind, -1);

    // A keyed preset that does not parse fails without reaching the reader.
    WriteFile(Folder() / "c.xml", "<not a setup");
    list.LoadList();
    ReaderCall damaged;
    EXPECT_EQ(list.LoadBatchPreset(list.FindSetupId("c", true), RecordingReader, &damaged), -1);
    EXPECT_EQ(damaged.kind, -1);
}

TEST_F(BatchPresetTest, SavingAnOlderPresetConvertsItAndKeepsItsId) {
    WriteFile(Folder() / "b.bpr", "old preset bytes");
    CSetupHandlerBatchPC list;
    list.LoadList();
    const std::int32_t id = list.FindSetupId("b", true);
    std::string item = "new items";
    ASSERT_EQ(list.SaveBatchPreset(id, ItemWriter, &item), 0);
    EXPECT_FALSE(fs::exists(Folder() / "b.bpr"));
    ASSERT_TRUE(fs::exists(Folder() / "b.xml"));
    EXPECT_EQ(list.GetBatchPresetExtension(id), ".xml");
    EXPECT_EQ(
        ReadFile(Folder() / "b.xml"),
        "<plist version=\"1.0\">\n  <dict>\n    <key>streamableVersion</key>\n    <integer>1</integer>\n"
        "    <key>Item</key>\n    <string>new items</string>\n  </dict>\n</plist>\n");

    ReaderCall read;
    ASSERT_EQ(list.LoadBatchPreset(id, RecordingReader, &read), 0);
    EXPECT_EQ(read.item, "new items");
}

TEST_F(BatchPresetTest, SaveAsAddsAnEntryAndRefusesNamesOutsideTheFolder) {
    CSetupHandlerBatchPC list;
    list.LoadList();
    EXPECT_TRUE(fs::is_directory(Folder()));
    std::string item = "first";
    std::int32_t id = -1;
    ASSERT_EQ(list.SaveBatchPresetAs("Night run", id, ItemWriter, &item), 0);
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(fs::exists(Folder() / "Night run.xml"));
    EXPECT_EQ(list.GetEntryName(id), "Night run");

    for (const char* name : {"../Escape", "a/b", ".hidden"}) {
        std::int32_t refused = 0;
        EXPECT_EQ(list.SaveBatchPresetAs(name, refused, ItemWriter, &item), -1) << name;
        EXPECT_EQ(refused, -1);
    }
    EXPECT_FALSE(fs::exists(Prefs() / "Batch Presets" / "Escape.xml"));
    EXPECT_EQ(list.CountMenuItems(false, -1), 1);
}

} // namespace
