// The card list's operations over a card directory: refreshing from the card (progress
// text, non-image entries, records kept across refreshes), the export's selection pairs,
// and deleting selected shots from the back or from a folder copy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "imagefiles/K40ImageData.h"
#include "camera/storage/K40ImageDirectory.h"
#include "color/ColorManager.h"
#include "color/ColorWorld.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/K40TransferCamera.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "settings/Progress.h"
#include "testing/ManualClock.h"
#include "testing/FolderThumbnailHandler.h"

namespace card_list_operations_test {

namespace fs = std::filesystem;

class CRecordingProgress : public CProgress {
public:
    int Begin(std::uint32_t steps, const char* title, std::int32_t a = 0, std::int32_t b = 0) override {
        ++m_begun;
        return CProgress::Begin(steps, title, a, b);
    }
    int m_begun = 0;
};

// A card list whose shot records are read from the directory's entries (file id, back id,
// name), which exports and deletes into records.
class CCardList : public CFolderThumbnailHandler {
public:
    using CFolderThumbnailHandler::CFolderThumbnailHandler;

    bool ReadCardShotRecord(K40Transfer& transfer, CK40_ImageData* record, int index) override {
        const CK40_ImageDirectoryEntry entry = m_directory->GetEntry(index);
        ++m_reads;
        m_profiles.push_back(transfer.GetProfileSpec().GetName());
        m_owners.push_back(transfer.GetOwner());
        if (entry.name == "unreadable")
            return false;
        record->m_imageID = entry.fileId;
        record->m_backSN = entry.backId;
        record->m_fileSpec.SetName(entry.name);
        record->m_width = 4;
        record->m_height = 2;
        return true;
    }
    bool ExportCardDirectory(CProgress*, const CFileSpec& folder, const std::vector<std::uint32_t>& pairs) override {
        m_exportedPairs = pairs;
        CFileSpec index = folder;
        index.SetName("index.txt");
        m_directory->SetFolder(index); // as the directory's export does
        return true;
    }
    void DeleteCardShot(CRawImageFile* shot, bool deferred) override {
        m_deleted.push_back(shot->GetFileSpec().GetName() + (deferred ? " deferred" : ""));
    }
    std::unique_ptr<IK40TransferCamera> MakeTransferCamera() override { return nullptr; }
    void MakeInputProfileSpec(CFileSpec* out, std::int32_t profileNumber) override {
        m_profileNumbers.push_back(profileNumber);
        out->SetName("Back " + std::to_string(profileNumber) + ".icc");
    }
    using CThumbnailHandler::GetRecordOwner;

    CK40_ImageDirectory* m_directory = nullptr;
    int m_reads = 0;
    std::vector<std::string> m_profiles;
    std::vector<IK40ImageDataOwner*> m_owners;
    std::vector<std::int32_t> m_profileNumbers;
    std::vector<std::uint32_t> m_exportedPairs;
    std::vector<std::string> m_deleted;
};

class CardListOperations : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC);
        m_root = fs::temp_directory_path() / "vantrel-card-list" /
                 (std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "capture");
        fs::create_directories(m_root / "card");
        m_folder = std::make_unique<CFolderThumbnailHandler>(m_root / "capture");
        m_flow.SetThumbnailHandler(m_folder.get());
        m_card = std::make_unique<CCardList>(m_root / "card");
        m_card->SetCardList(true);
        m_card->SetFlow(&m_flow);
        m_directory = std::make_unique<CK40_ImageDirectory>(nullptr);
        m_card->m_directory = m_directory.get();
        m_card->SetCardDirectory(m_directory.get());
    }
    void TearDown() override {
        CThumbnailHandler::SetLoadKind(2);
        m_card.reset();
        m_folder.reset();
        fs::remove_all(m_root);
    }
    // Entries (file id, name, image entry); back id 4711.
    void SetEntries(const std::vector<std::tuple<std::uint32_t, std::string, bool>>& entries) {
        CK40_ImageDirectoryEntry* table = m_directory->CreateEntries(static_cast<std::uint32_t>(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            table[i].fileId = std::get<0>(entries[i]);
            table[i].backId = 4711;
            table[i].name = std::get<1>(entries[i]);
            table[i].inUse = std::get<2>(entries[i]) ? 1 : 0;
        }
        m_directory->SetEntryCount(static_cast<std::uint32_t>(entries.size()));
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (std::int16_t i = 0; i < m_card->GetCount(true); ++i)
            names.push_back(m_card->GetImage(i, true)->GetFileSpec().GetName());
        return names;
    }

    fs::path m_root;
    CCaptureFlow m_flow;
    std::unique_ptr<CFolderThumbnailHandler> m_folder;
    std::unique_ptr<CCardList> m_card;
    std::unique_ptr<CK40_ImageDirectory> m_directory;
};

TEST_F(CardListOperations, ProgressTextOnlyAboveTenEntries) {
    for (std::uint32_t count : {10u, 11u}) {
        std::vector<std::tuple<std::uint32_t, std::string, bool>> entries;
        for (std::uint32_t i = 0; i < count; ++i)
            entries.emplace_back(i + 1, "S" + std::to_string(i + 1), true);
        SetEntries(entries);
        CRecordingProgress progress;
        m_card->RefreshFromCard(&progress);
        EXPECT_EQ(progress.m_begun, count > 10 ? 1 : 0) << count;
        EXPECT_EQ(m_card->GetCount(true), static_cast<std::int16_t>(count));
        // A running progress is not started again.
        m_card->RefreshFromCard(&progress);
        EXPECT_EQ(progress.m_begun, count > 10 ? 1 : 0) << count;
    }
}

TEST_F(CardListOperations, RefreshKeepsRecordsTakesNewShotsAndDropsVanishedOnes) {
    SetEntries({{1, "A1", true}, {2, "calibration", false}, {3, "A3", true}, {4, "unreadable", true}});
    m_card->RefreshFromCard(nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A1", "A3"}));
    CRawImageFile* first = m_card->GetImage(0, true);
    first->SetSelected(true);

    m_card->RefreshFromCard(nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A1", "A3"}));
    EXPECT_EQ(m_card->GetImage(0, true), first);
    EXPECT_TRUE(first->IsSelected());

    SetEntries({{3, "A3", true}, {5, "A5", true}});
    m_card->UpdateFromCard(nullptr, "");
    EXPECT_EQ(Names(), (std::vector<std::string>{"A1", "A3", "A5"}));
    m_card->RefreshFromCard(nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A3", "A5"}));
}

// A refresh reads the shots with the camera's input profile; an update, and a list without
// a camera, with none.
TEST_F(CardListOperations, ARefreshReadsWithTheCamerasProfileAnUpdateWithNone) {
    SetEntries({{1, "A1", true}});
    m_card->RefreshFromCard(nullptr);
    CManualClock clock;
    CClockedTestCamera camera(clock);
    ASSERT_NE(camera.GetHW(), nullptr);
    const std::string device = camera.GetColorDeviceName(0);
    ASSERT_FALSE(device.empty());
    m_card->SetCamera(&camera);
    m_card->RefreshFromCard(nullptr);
    m_card->UpdateFromCard(nullptr, "");
    m_card->SetCamera(nullptr);
    EXPECT_EQ(m_card->m_profiles, (std::vector<std::string>{"", device, ""}));
}

// Counts the colour step of a display thumbnail and names its source profile.
class CCountingColorManager : public CColorManager {
public:
    void RGB8ToRGB8(const CColorWorld& world, std::uint8_t*, int count) override {
        m_source = world.GetProfile(0).GetName();
        m_pixels += count;
    }
    std::string m_source;
    int m_pixels = 0;
};

// The records a refresh or an update reads belong to the list: a newer preview's display
// thumbnail takes the list's input profile of the record's back and its camera's colour
// manager; a list without a camera gives it none.
TEST_F(CardListOperations, CardRecordsTakeTheListsProfileAndItsCamerasColourManager) {
    SetEntries({{1, "A1", true}});
    m_card->RefreshFromCard(nullptr);
    m_card->UpdateFromCard(nullptr, "");
    IK40ImageDataOwner* owner = m_card->GetRecordOwner();
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(m_card->m_owners, (std::vector<IK40ImageDataOwner*>{owner, owner}));

    auto newerRecord = [owner] {
        auto record = std::make_unique<CK40_ImageData>();
        record->m_previewType = 3;
        record->m_previewWidth = 2;
        record->m_previewHeight = 1;
        record->m_gains = {1.0f, 1.0f, 1.0f};
        record->m_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        record->m_preview.assign(6, 100);
        record->m_backSN = 4711;
        record->SetOwner(owner);
        return record;
    };
    newerRecord()->BuildDisplayThumbnail();
    EXPECT_TRUE(m_card->m_profileNumbers.empty()) << "no camera, no colour step";

    CManualClock clock;
    CClockedTestCamera camera(clock);
    CCountingColorManager manager;
    camera.SetColorManager(&manager);
    m_card->SetCamera(&camera);
    newerRecord()->BuildDisplayThumbnail();
    m_card->SetCamera(nullptr);
    EXPECT_EQ(m_card->m_profileNumbers, (std::vector<std::int32_t>{4711}));
    EXPECT_EQ(manager.m_source, "Back 4711.icc");
    EXPECT_EQ(manager.m_pixels, 2);
}

TEST_F(CardListOperations, ExportPairsByLoadKind) {
    SetEntries({{1, "A1", true}, {2, "A2", true}, {3, "A3", true}});
    m_card->RefreshFromCard(nullptr);
    m_card->ApplyFilter(false);
    m_card->SetSelected(0, true);
    m_card->SetSelected(2, true);
    // A3 is in the capture folder already.
    auto* copy = new CRawImageFile(m_folder->In("A 0003.ruv"));
    copy->SetShotIds(4711, 3);
    m_folder->AddImage(copy);

    struct Case {
        std::int32_t loadKind;
        std::vector<std::uint32_t> pairs;
    } cases[] = {{2, {}}, {3, {1, 4711}}};
    for (const Case& c : cases) {
        CThumbnailHandler::SetLoadKind(c.loadKind);
        CFileSpec folder;
        folder.SetPath((m_root / "export").string() + "/");
        EXPECT_TRUE(m_card->ExportCardImages(nullptr, &folder));
        EXPECT_EQ(m_card->m_exportedPairs, c.pairs) << c.loadKind;
        // The caller gets the directory's folder spec; the directory is back on the back.
        EXPECT_EQ(folder.GetName(), "index.txt");
        EXPECT_FALSE(m_directory->IsFromFolder());
    }
    EXPECT_FALSE(m_card->ExportCardImages(nullptr, nullptr));
}

TEST_F(CardListOperations, DeletingSelectedShots) {
    // A folder list deletes nothing.
    m_folder->AddImage(new CRawImageFile(m_folder->In("x.ruv")));
    m_folder->SetSelected(-1, true);
    EXPECT_EQ(m_folder->DeleteSelectedCardImages(), 0);
    EXPECT_EQ(m_folder->GetCount(true), 1);

    SetEntries({{1, "A1", true}, {2, "A2", true}, {3, "A3", true}});
    m_card->RefreshFromCard(nullptr);
    m_card->ApplyFilter(false);
    m_card->SetSelected(0, true);
    m_card->SetSelected(2, true);
    EXPECT_EQ(m_card->DeleteSelectedCardImages(), 2);
    EXPECT_EQ(m_card->m_deleted, (std::vector<std::string>{"A1 deferred", "A3 deferred"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"A2"}));

    // In folder mode the copy's file goes, and the back is never asked.
    m_card->m_deleted.clear();
    std::ofstream(m_root / "card" / "A2") << "shot";
    CFileSpec index;
    index.SetPath((m_root / "card").string() + "/");
    index.SetName("index.txt");
    m_directory->SetFolder(index);
    auto* record = m_card->GetImage(0, true);
    record->SetSelected(true);
    m_card->ApplyFilter(false);
    // The record names the copy's file.
    record->SetFileSpec(m_card->In("A2"));
    EXPECT_EQ(m_card->DeleteSelectedCardImages(), 1);
    EXPECT_TRUE(m_card->m_deleted.empty());
    EXPECT_FALSE(fs::exists(m_root / "card" / "A2"));
}

} // namespace card_list_operations_test
