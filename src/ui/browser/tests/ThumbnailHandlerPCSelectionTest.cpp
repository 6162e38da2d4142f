// The desktop image list's side of the viewer's selection operations: approval levels stored in
// real raw files under the capture flow (read back by a second reader), the card's delete-all,
// opening the selection in information windows and the dialog parent of the load command.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "camera/capture/CaptureFlow.h"
#include "camera/storage/K40ImageDirectory.h"
#include "camera/storage/K40TransferCamera.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "settings/Progress.h"
#include "tasks/Task.h"
#include "tasks/TaskManagerPC.h"
#include "testing/SmallRawFile.h"
#include "ui/browser/RuvoInfoWindowLink.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/BrowserLinks.h"

namespace fs = std::filesystem;

namespace thumbnail_pc_selection_test {

// A capture flow that records the files it is told about.
class CRecordingFlow : public CCaptureFlow {
public:
    void NotifyFileChanged(const CFileSpec& file) override { changed.push_back(file.GetName()); }
    std::vector<std::string> changed;
};

// A folder of small raw files with a known approval level each.
struct CApprovalFolder {
    CApprovalFolder() {
        SetStreamFactory(new CStreamFactoryPC);
        root = fs::temp_directory_path() /
               ("vantrel-thumbpc-sel-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(root);
    }
    ~CApprovalFolder() {
        std::error_code error;
        fs::remove_all(root, error);
    }
    CFileSpec Spec(const std::string& name) const {
        CFileSpec spec;
        spec.SetPath(root.string() + "/");
        spec.SetName(name);
        return spec;
    }
    CFileSpec Write(const std::string& name, std::int16_t level) {
        const CFileSpec spec = Spec(name);
        CRawImageFile file(spec);
        EXPECT_TRUE(testing_support::BeginSmallRawFile(file));
        CSourceInfo source;
        source.SetKind(0);
        source.SetApprovalLevel(level);
        EXPECT_EQ(file.WriteSourceInfo(&source), 0);
        EXPECT_EQ(file.Save(), 0);
        EXPECT_EQ(file.Close(), 0);
        return spec;
    }
    // The level as a fresh reader of the file sees it.
    static int LevelOnDisk(const CFileSpec& spec) {
        CRawImageFile reader(spec);
        return reader.GetApprovalLevel();
    }
    fs::path root;
};

TEST(ThumbnailHandlerPCSelection, ApprovalLevelsAreStoredInTheFileAndTheFlowIsTold) {
    CApprovalFolder folder;
    const CFileSpec a = folder.Write("a.ruv", 1);
    const CFileSpec b = folder.Write("b.ruv", 0);
    CRecordingFlow flow;
    CThumbnailHandlerPC list(nullptr);
    list.SetFlow(&flow);
    list.AddImage(new CRawImageFile(a));
    list.AddImage(new CRawImageFile(b));
    ASSERT_EQ(list.GetImageCount(), 2);
    ASSERT_EQ(list.GetApprovalLevel(0), 1);

    list.SetApprovalLevel(0, 2);
    EXPECT_EQ(list.GetApprovalLevel(0), 2);
    EXPECT_EQ(CApprovalFolder::LevelOnDisk(a), 2);
    EXPECT_EQ(CApprovalFolder::LevelOnDisk(b), 0) << "only the entry asked for changes";
    EXPECT_EQ(flow.changed, std::vector<std::string>{"a.ruv"});

    // Levels outside 0..2 and indexes outside the list change nothing and tell nobody.
    list.SetApprovalLevel(1, 3);
    list.SetApprovalLevel(1, -1);
    list.SetApprovalLevel(2, 1);
    list.SetApprovalLevel(-1, 1);
    EXPECT_EQ(CApprovalFolder::LevelOnDisk(b), 0);
    EXPECT_EQ(flow.changed.size(), 1u);
    list.SetFlow(nullptr);
}

TEST(ThumbnailHandlerPCSelection, AnEntrysThumbnailIsReadOnceInTheBackground) {
    CApprovalFolder folder;
    CCaptureFlow flow;
    CTaskManagerPC tasks; // never polled: queued reads stay listed
    flow.SetTaskManager(&tasks);
    flow.RegisterTaskServers();
    const int servers = tasks.GetTaskCount();
    CThumbnailHandlerPC list(nullptr);
    list.AddImage(new CRawImageFile(folder.Write("a.ruv", 0)));
    list.AddImage(new CRawImageFile(folder.Write("b.ruv", 0)));
    EXPECT_FALSE(list.RequestThumbnail(0)) << "no capture flow";

    list.SetFlow(&flow);
    EXPECT_TRUE(list.RequestThumbnail(1));
    ASSERT_EQ(tasks.GetTaskCount(), servers + 1) << "one read for the one entry";
    EXPECT_EQ(tasks.GetTaskAt(servers)->fName, "Read thumbnail");
    EXPECT_FALSE(list.GetImage(0, false)->IsThumbnailRequested());
    EXPECT_TRUE(list.GetImage(1, false)->IsThumbnailRequested());
    EXPECT_FALSE(list.RequestThumbnail(1)) << "already requested";
    EXPECT_FALSE(list.RequestThumbnail(2));
    EXPECT_FALSE(list.RequestThumbnail(-1));
    EXPECT_EQ(tasks.GetTaskCount(), servers + 1);
    list.SetFlow(nullptr);
}

TEST(ThumbnailHandlerPCSelection, RefreshingTheLevelReadsWhatAnotherWriterStored) {
    CApprovalFolder folder;
    const CFileSpec a = folder.Write("a.ruv", 0);
    CThumbnailHandlerPC list(nullptr);
    list.AddImage(new CRawImageFile(a));
    ASSERT_EQ(list.GetApprovalLevel(0), 0);
    {
        CRawImageFile other(a);
        ASSERT_EQ(other.SetApprovalLevel(2), 0);
    }
    EXPECT_EQ(list.GetApprovalLevel(0), 0) << "the entry keeps its cached record";
    EXPECT_EQ(list.RefreshApprovalLevel(0), 2);
    EXPECT_EQ(list.GetApprovalLevel(0), 2);
    EXPECT_EQ(list.RefreshApprovalLevel(5), 0);
}

TEST(ThumbnailHandlerPCSelection, TheCardIsEmptiedOnlyWithACameraAndADirectory) {
    CThumbnailHandlerPC list(nullptr);
    EXPECT_FALSE(list.DeleteAllOnBack());
}

TEST(ThumbnailHandlerPCSelection, AnEntryTakesANewFileName) {
    CApprovalFolder folder;
    const CFileSpec a = folder.Write("a.ruv", 1);
    CThumbnailHandlerPC list(nullptr);
    list.AddImage(new CRawImageFile(a));
    list.SetFileSpec(0, folder.Spec("b.ruv"));
    list.SetFileSpec(3, folder.Spec("c.ruv"));
    list.SetFileSpec(-1, folder.Spec("c.ruv"));
    CFileSpec spec;
    ASSERT_TRUE(list.GetFileSpec(0, spec));
    EXPECT_EQ(spec.GetName(), "b.ruv");
    EXPECT_EQ(list.GetImageCount(), 1);
}

TEST(ThumbnailHandlerPCSelection, FileTypesAreWhatTheFolderReadKeeps) {
    CThumbnailHandlerPC list(nullptr);
    EXPECT_TRUE(list.GetFilterSet().empty());
    list.SetFileTypes({"dng", "ruvr"});
    EXPECT_EQ(list.GetFilterSet(), (std::set<std::string>{"dng", "ruvr"}));
    // A bank's list keeps the DNG files the read finds, and passes over the own raw scans.
    EXPECT_TRUE(list.WantsForeignRaw());
    list.SetFileTypes({"ruv"});
    EXPECT_EQ(list.GetFilterSet(), std::set<std::string>{"ruv"});
    EXPECT_FALSE(list.WantsForeignRaw());
}

// A list whose load command records the parent its dialogs would get.
class CLoadRecordingList : public CThumbnailHandlerPC {
public:
    CLoadRecordingList() : CThumbnailHandlerPC(nullptr) {}
    void LoadImagesCommand() override { parentDuringLoad = GetDialogParent(); }
    QWidget* parentDuringLoad = nullptr;
};

TEST(ThumbnailHandlerPCSelection, LoadingFromTheBankParentsItsDialogsOnTheOwnerForItsDuration) {
    QWidget before, owner;
    CLoadRecordingList list;
    list.SetDialogParent(&before);
    list.LoadSelectedFromBank(&owner);
    EXPECT_EQ(list.parentDuringLoad, &owner);
    EXPECT_EQ(list.GetDialogParent(), &before);
}

// A card list whose shot records come from the card directory's entries (file id, back id,
// name) and whose deletions on the back are recorded.
class CCardEntriesList : public CThumbnailHandlerPC {
public:
    CCardEntriesList() : CThumbnailHandlerPC(nullptr) {
        SetCardList(true);
        SetCardDirectory(&directory);
    }
    bool ReadCardShotRecord(K40Transfer&, CK40_ImageData* record, int index) override {
        const CK40_ImageDirectoryEntry entry = directory.GetEntry(index);
        record->m_imageID = entry.fileId;
        record->m_backSN = entry.backId;
        record->m_fileSpec.SetName(entry.name);
        record->m_width = 4;
        record->m_height = 2;
        return true;
    }
    void DeleteCardShot(CRawImageFile* shot, bool deferred) override {
        deleted.push_back(shot->GetFileSpec().GetName() + (deferred ? " deferred" : ""));
    }
    std::unique_ptr<IK40TransferCamera> MakeTransferCamera() override { return nullptr; }
    CProgress* CreateProgress() override { return new CProgress; }
    void SetEntries(const std::vector<std::pair<std::uint32_t, std::string>>& entries) {
        CK40_ImageDirectoryEntry* table = directory.CreateEntries(static_cast<std::uint32_t>(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            table[i].fileId = entries[i].first;
            table[i].backId = 4711;
            table[i].name = entries[i].second;
            table[i].inUse = 1;
        }
        directory.SetEntryCount(static_cast<std::uint32_t>(entries.size()));
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int i = 0; i < GetImageCount(); ++i) {
            CFileSpec spec;
            GetFileSpec(i, spec);
            names.push_back(spec.GetName());
        }
        return names;
    }

    CK40_ImageDirectory directory{nullptr};
    std::vector<std::string> deleted;
};

TEST(ThumbnailHandlerPCSelection, TheBankReadsTheCardAndDeletesItsSelectedShotsOnTheBack) {
    CCardEntriesList bank;
    bank.SetEntries({{1, "A1"}, {2, "A2"}, {3, "A3"}});
    bank.LoadBankImages();
    EXPECT_EQ(bank.Names(), (std::vector<std::string>{"A1", "A2", "A3"}));

    bank.SetSelected(0, true);
    bank.SetSelected(2, true);
    EXPECT_EQ(bank.DeleteSelectedOnBack(), 2);
    EXPECT_EQ(bank.deleted, (std::vector<std::string>{"A1 deferred", "A3 deferred"}));
    EXPECT_EQ(bank.Names(), std::vector<std::string>{"A2"});

    // The back took the shots away and has a new one: a restart lists the card as it is now.
    CRawImageFile* kept = bank.CThumbnailHandler::GetImage(0, true);
    kept->SetSelected(true);
    bank.SetEntries({{2, "A2"}, {4, "A4"}});
    bank.RestartBank();
    EXPECT_EQ(bank.Names(), (std::vector<std::string>{"A2", "A4"}));
    EXPECT_EQ(bank.CountSelected(), 0) << "the restart starts from new records";

    // A list that is no card list never asks the back.
    CCardEntriesList folder;
    folder.SetCardList(false);
    folder.SetEntries({{1, "A1"}});
    folder.LoadBankImages();
    folder.SetSelected(0, true);
    EXPECT_EQ(folder.DeleteSelectedOnBack(), 0);
    EXPECT_TRUE(folder.deleted.empty());

    // Without a card directory the bank shows nothing.
    CThumbnailHandlerPC empty(nullptr);
    empty.SetCardList(true);
    empty.CThumbnailHandler::AddImage(new CRawImageFile(CFileSpec()));
    empty.LoadBankImages();
    EXPECT_EQ(empty.GetImageCount(), 0);
}

} // namespace thumbnail_pc_selection_test
