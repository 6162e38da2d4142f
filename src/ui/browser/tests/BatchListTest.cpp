// The batch list: its keyed and binary preset forms (written through the batch preset list and
// read back by an independent XML reader), damaged presets, line texts and totals, the
// rotation turns and refresh steps of applying an entry, and deleting a selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/SetupHandlerBatch.h"
#include "settings/tests/ScratchFolders.h"
#include "ui/frame/BatchItem.h"
#include "ui/frame/BatchLinks.h"
#include "ui/frame/BatchList.h"
#include "ui/frame/TransparentBitmap.h"

namespace {

using namespace scratch;

const std::u16string kUmlautPath = u"/tmp/B\u00e4tch 1.tif";

class CPlainImageData : public CImageData {
public:
    std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t, std::uint8_t, std::uint8_t) override {
        return destination;
    }
    void Refresh() override {}
};

// Links that record what applying an entry does to the preview.
class CRecordingBatchLinks : public IBatchLinks {
public:
    CRecordingBatchLinks() {
        correction.m_gamma = 1.0f;
        data.SetCorrection(&correction);
        data.SetDescription(&description);
    }
    CImageData* GetImageData() override { return &data; }
    int GetFeederType(CImageData*) override { return feederType; }
    std::int32_t EstimateScanSeconds(CImageData*, CImageDescription*, std::uint32_t) override { return estimate; }
    bool HasPreviewWindow() override { return preview; }
    bool GetNoUpdate() override { return noUpdate; }
    void SetNoUpdate(bool on) override { noUpdate = on; }
    void RotateLeft() override { calls.push_back("RotateLeft"); }
    void RotateRight() override { calls.push_back("RotateRight"); }
    bool NeedsPrescan() override { return needsPrescan; }
    int StartPrescanIfNeeded(bool) override { return calls.push_back("StartPrescan"), -1; }
    bool ViewHasImage() override { return hasImage; }
    void SetViewHasImage(bool on) override { hasImage = on; }
    void RequestUpdate(int argument, int) override { calls.push_back("RequestUpdate " + std::to_string(argument)); }
    void FitToPage() override { calls.push_back("FitToPage"); }

    CImageCorrection correction;
    CImageDescription description;
    CPlainImageData data;
    int feederType = 0;
    int estimate = 7;
    bool preview = true;
    bool noUpdate = false;
    bool needsPrescan = false;
    bool hasImage = true;
    std::vector<std::string> calls;
};

class BatchListTest : public ScratchFoldersTest {
protected:
    void SetUp() override {
        ScratchFoldersTest::SetUp();
        SetBatchLinks(&links);
    }
    void TearDown() override {
        SetBatchLinks(nullptr);
        ScratchFoldersTest::TearDown();
    }
    // An entry made from a setup with a marked gamma and a set crop.
    CBatchItem* MakeItem(const std::u16string& path, float gamma = 1.7f) {
        CImageCorrection correction;
        correction.m_gamma = gamma;
        CImageDescription description;
        description.SetDefaults();
        description.m_cropRight = 2.0f;
        description.m_cropBottom = 3.0f;
        description.m_resolution = 300;
        return new CBatchItem(path, &correction, &description, &links.data);
    }
    static std::string StreamBytes(CStreamDirectMemory& stream) {
        return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<std::size_t>(stream.GetPosition()));
    }

    CRecordingBatchLinks links;
};

TEST_F(BatchListTest, KeyedPresetIsReadByAnXmlReaderAndLoadsBackAsWaiting) {
    CBatchList list;
    CBatchItem* item = MakeItem(kUmlautPath);
    item->SetState(CBatchItem::eDone);
    item->SetReplaceConfirmed();
    ASSERT_EQ(list.AddItem(item), 0);

    CSetupHandlerBatchPC presets;
    presets.LoadList();
    std::int32_t id = -1;
    ASSERT_EQ(presets.SaveBatchPresetAs("Night", id, WriteBatchListPreset, &list), 0);
    const fs::path file = Prefs() / "Batch Presets" / "User defined" / "Night.xml";
    ASSERT_TRUE(fs::exists(file));

    if (std::system("/usr/bin/python3 -c 'import xml.etree.ElementTree' 2>/dev/null") == 0) {
        const fs::path script = Prefs() / "keys.py";
        std::ofstream(script) << "import sys, xml.etree.ElementTree as ET\n"
                                 "root = ET.parse(sys.argv[1]).getroot()\n"
                                 "top = root.find('dict')\n"
                                 "keys = lambda d: [k.text for k in d.findall('key')]\n"
                                 "entries = top.find('array').findall('dict')\n"
                                 "print(keys(top), len(entries), keys(entries[0]))\n";
        const fs::path out = Prefs() / "keys.txt";
        ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + file.string() + "' > '" +
                               out.string() + "'").c_str()),
                  0);
        EXPECT_EQ(ReadFile(out), "['streamableVersion', 'BatchList'] 1 ['streamableVersion', 'FileSpecification', "
                                 "'ImageCorrection', 'ImageDescription']\n");
    }

    CBatchList loaded;
    loaded.AddItem(MakeItem(u"/old.tif"));
    presets.LoadList();
    ASSERT_EQ(presets.LoadBatchPreset(id, ReadBatchListPreset, &loaded), 0);
    EXPECT_TRUE(loaded.WasLoadedWhole());
    ASSERT_EQ(loaded.GetCount(), 1);
    CBatchItem* back = loaded.GetItem(0);
    EXPECT_EQ(back->GetDestination(), kUmlautPath);
    EXPECT_EQ(back->GetState(), CBatchItem::eWaiting);
    EXPECT_FALSE(back->IsReplaceConfirmed());
    EXPECT_FLOAT_EQ(back->GetCorrection()->m_gamma, 1.7f);
    EXPECT_EQ(back->GetDescription()->m_resolution, 300);
}

TEST_F(BatchListTest, EmptyListSavesOnlyItsVersionAndAnArchiveWithoutEntriesEmptiesTheList) {
    CBatchList list;
    CKeyCoderPC coder("", false);
    list.Save(&coder);
    EXPECT_EQ(coder.GetKeys(), std::vector<std::string>{"streamableVersion"});
    EXPECT_EQ(coder.ReadLong("streamableVersion"), 1);

    list.AddItem(MakeItem(u"/a.tif"));
    list.Load(&coder);
    EXPECT_EQ(list.GetCount(), 0);
    list.Save(nullptr);
    list.Load(nullptr);
    list.ReadFromStream(nullptr);
}

TEST_F(BatchListTest, KeyedListOfTheWrongTypeMakesNoEntries) {
    CKeyCoderPC coder("", false);
    coder.WriteLong("streamableVersion", 1);
    const long values[] = {1, 2, 3};
    coder.WriteLongArray("BatchList", values, 3);
    CBatchList list;
    list.Load(&coder);
    EXPECT_EQ(list.GetCount(), 0);

    CKeyCoderPC strings("", false);
    const std::string texts[] = {"a", "b"};
    strings.WriteStringArray("BatchList", texts, 2);
    list.Load(&strings);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(BatchListTest, BinaryListWithForeignByteOrderIsReadAgainLittleEndian) {
    std::unique_ptr<CBatchItem> item(MakeItem(kUmlautPath, 2.2f));
    CStreamDirectMemory written(nullptr, 1024);
    written.SetBigEndian(false);
    WriteShort(&written, 1);
    item->WriteToStream(&written);
    std::string bytes = StreamBytes(written);
    ASSERT_EQ(bytes.substr(0, 2), std::string("\x01\x00", 2));

    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    stream.SetBigEndian(true);
    CBatchList list;
    list.ReadFromStream(&stream);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_FALSE(stream.IsBigEndian());
    EXPECT_EQ(list.GetItem(0)->GetDestination(), kUmlautPath);
    EXPECT_FLOAT_EQ(list.GetItem(0)->GetCorrection()->m_gamma, 2.2f);
    EXPECT_EQ(list.GetItem(0)->GetState(), CBatchItem::eWaiting);
}

// A binary preset of two entries, big-endian, the second with the given destination bytes.
std::string TwoEntryPreset(BatchListTest* /*unused*/, CBatchItem& first, CBatchItem& second, std::int16_t count) {
    CStreamDirectMemory stream(nullptr, 4096);
    stream.SetBigEndian(true);
    WriteShort(&stream, count);
    first.WriteToStream(&stream);
    second.WriteToStream(&stream);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<std::size_t>(stream.GetPosition()));
}

TEST_F(BatchListTest, DamagedBinaryPresetsKeepWhatWasReadWhole) {
    std::unique_ptr<CBatchItem> first(MakeItem(u"/first.tif", 1.1f));
    std::unique_ptr<CBatchItem> second(MakeItem(u"/second.tif", 1.9f));
    const std::string whole = TwoEntryPreset(nullptr, *first, *second, 2);
    const std::size_t secondStart = 2 + (whole.size() - 2) / 2;
    const std::size_t secondPath = secondStart + 1;
    struct Case {
        const char* name;
        std::string bytes;
        int entries;
        bool loadedWhole;
    };
    std::string countBeyond = whole;
    countBeyond[1] = 50; // 50 entries announced, two stored
    std::string noEnding = whole.substr(0, secondPath) + "/no/ending/zero";
    std::string cutShort = whole.substr(0, whole.size() - 5);
    const Case cases[] = {
        {"whole", whole, 2, true},
        {"count beyond the stream", countBeyond, 2, false},
        {"destination without its ending 0", noEnding, 1, false},
        {"record cut short", cutShort, 1, false},
        {"count only", whole.substr(0, 2), 0, false},
        {"empty", std::string(), 0, true},
    };
    for (const Case& c : cases) {
        std::string bytes = c.bytes;
        CStreamDirectMemory stream(bytes.empty() ? nullptr : bytes.data(), bytes.empty() ? 1 : static_cast<int>(bytes.size()));
        if (bytes.empty())
            stream.SetLength(0);
        stream.SetBigEndian(true);
        CBatchList list;
        list.ReadFromStream(&stream);
        EXPECT_EQ(list.GetCount(), c.entries) << c.name;
        EXPECT_EQ(list.WasLoadedWhole(), c.loadedWhole) << c.name;
        if (c.entries > 0) {
            EXPECT_EQ(list.GetItem(0)->GetDestination(), u"/first.tif") << c.name;
        }
        EXPECT_LE(stream.GetPosition(), stream.GetLength()) << c.name;
    }
}

TEST_F(BatchListTest, LongBinaryDestinationIsCutAndTheRecordsAfterItStayInPlace) {
    std::u16string path(300, u'a');
    path[258] = u'\u00e4'; // two UTF-8 bytes across the 259-byte limit
    std::unique_ptr<CBatchItem> item(MakeItem(path, 1.4f));
    std::unique_ptr<CBatchItem> next(MakeItem(u"/next.tif", 1.6f));
    std::string bytes = TwoEntryPreset(nullptr, *item, *next, 2);
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    stream.SetBigEndian(true);
    CBatchList list;
    list.ReadFromStream(&stream);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItem(0)->GetDestination(), std::u16string(258, u'a'));
    EXPECT_FLOAT_EQ(list.GetItem(0)->GetCorrection()->m_gamma, 1.4f);
    EXPECT_EQ(list.GetItem(1)->GetDestination(), u"/next.tif");
    EXPECT_FLOAT_EQ(list.GetItem(1)->GetCorrection()->m_gamma, 1.6f);
}

// A list that refuses new lines.
class CRefusingBatchList : public CBatchList {
protected:
    int AddEmptyLine() override { return LB_ERRSPACE; }
};

TEST_F(BatchListTest, RefusedLinesStoreNothing) {
    CRefusingBatchList list;
    std::unique_ptr<CBatchItem> item(MakeItem(u"/a.tif"));
    EXPECT_EQ(list.AddItem(item.get()), LB_ERRSPACE);
    EXPECT_EQ(list.GetCount(), 0);
    CBatchList source;
    source.AddItem(MakeItem(u"/b.tif"));
    CKeyCoderPC coder("", false);
    source.Save(&coder);
    list.Load(&coder); // the refused entry is deleted by the list
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(BatchListTest, LineTextsShowFeederPositionSizeAndTime) {
    CBatchList list;
    CBatchItem* item = MakeItem(u"/x.tif");
    list.AddItem(item);
    struct Case {
        int feederType;
        bool preview;
        int position;
        const char* name;
    };
    const Case cases[] = {
        {1, true, 9, "09 /x.tif"}, {1, true, 10, "10 /x.tif"}, {0, true, 9, "/x.tif"}, {1, false, 9, "/x.tif"}};
    for (const Case& c : cases) {
        links.feederType = c.feederType;
        links.preview = c.preview;
        item->GetDescription()->m_feederPosition = static_cast<std::int16_t>(c.position);
        EXPECT_EQ(list.GetLineTexts(0).name.toStdString(), c.name) << c.position;
    }
    EXPECT_EQ(list.GetLineTexts(0).size, FormatMegabytes(item->GetByteSize()) + " MB");
    EXPECT_EQ(FormatMegabytes(1048576), "1.00");

    struct TimeCase {
        std::int32_t state;
        std::uint32_t ms;
        const char* shown;
    };
    const TimeCase times[] = {{CBatchItem::eDone, 1499, "00:00:01"},
                              {CBatchItem::eDone, 1500, "00:00:02"},
                              {CBatchItem::eDone, 0, "00:00:07"},
                              {CBatchItem::eWaiting, 5000, "00:00:07"}};
    for (const TimeCase& t : times) {
        item->SetState(t.state);
        item->SetElapsedMs(t.ms);
        EXPECT_EQ(list.GetLineTexts(0).time.toStdString(), t.shown) << t.ms;
    }
}

TEST_F(BatchListTest, TotalsCountWaitingAndDoneEntriesUnlessAllAreAsked) {
    CBatchList list;
    const std::int32_t states[] = {CBatchItem::eWaiting, CBatchItem::eScanning, CBatchItem::eDone,
                                   CBatchItem::eFailed};
    for (std::int32_t state : states) {
        CBatchItem* item = MakeItem(u"/x.tif");
        item->SetState(state);
        item->SetElapsedMs(2500);
        list.AddItem(item);
    }
    const std::uint32_t bytes = list.GetItem(0)->GetByteSize();
    ASSERT_GT(bytes, 0u);
    EXPECT_EQ(list.GetTotalSeconds(0, false), 7 + 3);
    EXPECT_EQ(list.GetTotalSeconds(0, true), 7 + 7 + 3 + 7);
    EXPECT_EQ(list.GetTotalSeconds(2, false), 3);
    EXPECT_EQ(list.GetTotalByteSize(0, false), bytes);
    EXPECT_EQ(list.GetTotalByteSize(0, true), 4 * bytes);
    EXPECT_EQ(list.GetTotalByteSize(1, false), 0u);
    list.GetItem(2)->SetElapsedMs(0);
    EXPECT_EQ(list.GetTotalSeconds(2, true), 0 + 7); // a done entry counts its time, also 0
}

TEST_F(BatchListTest, ApplyingTurnsThePreviewTheShortWay) {
    struct Case {
        int current;
        int entry;
        std::vector<std::string> turns;
    };
    const Case cases[] = {{270, 0, {"RotateRight"}}, {0, 270, {"RotateLeft"}}, {90, 270, {"RotateRight", "RotateRight"}},
                          {90, 90, {}}};
    for (const Case& c : cases) {
        EXPECT_EQ(BatchRotationTurns(c.current, c.entry), static_cast<int>(c.turns.size() == 1 && c.turns[0] == "RotateLeft" ? 3 : c.turns.size()));
        std::unique_ptr<CBatchItem> item(MakeItem(u"/x.tif"));
        item->GetDescription()->m_rotation = static_cast<std::int16_t>(c.entry);
        links.description.m_rotation = static_cast<std::int16_t>(c.current);
        links.description.m_autoFocus = true;
        links.calls.clear();
        EXPECT_EQ(item->PrepareAndApply(false), -1);
        std::vector<std::string> turns;
        for (const std::string& call : links.calls)
            if (call.rfind("Rotate", 0) == 0)
                turns.push_back(call);
        EXPECT_EQ(turns, c.turns) << c.current << " -> " << c.entry;
        // The turn is made by the preview; the description keeps the current rotation until then.
        EXPECT_EQ(links.description.m_rotation, c.turns.empty() ? c.entry : c.current);
        EXPECT_FLOAT_EQ(links.correction.m_gamma, 1.7f);
        EXPECT_TRUE(links.description.m_autoFocus);
        EXPECT_FALSE(links.noUpdate);
        const bool prescan = std::find(links.calls.begin(), links.calls.end(), "StartPrescan") != links.calls.end();
        EXPECT_EQ(prescan, c.turns.empty());
    }
    links.preview = false;
    std::unique_ptr<CBatchItem> item(MakeItem(u"/x.tif"));
    EXPECT_EQ(item->ApplyToPreview(0, false), 0);
}

TEST_F(BatchListTest, DeletingASelectionSelectsTheLineAboveTheTopmost) {
    struct Case {
        std::vector<int> selected;
        int remaining;
        int selectedAfter;
    };
    const Case cases[] = {{{2, 5}, 6, 1}, {{0, 1}, 6, 0}, {{0, 1, 2, 3, 4, 5, 6, 7}, 0, -1}};
    for (const Case& c : cases) {
        CBatchList list;
        list.setSelectionMode(QAbstractItemView::MultiSelection);
        for (int i = 0; i < 8; ++i)
            list.AddItem(MakeItem(u"/" + std::u16string(1, char16_t(u'a' + i)) + u".tif"));
        for (int index : c.selected)
            list.item(index)->setSelected(true);
        list.DeleteSelected();
        EXPECT_EQ(list.GetCount(), c.remaining);
        std::vector<int> selection;
        list.GetSelection(selection);
        EXPECT_EQ(selection, c.selectedAfter < 0 ? std::vector<int>{} : std::vector<int>{c.selectedAfter});
    }
}

} // namespace
