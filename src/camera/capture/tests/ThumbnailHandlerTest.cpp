// The capture folder's image list: lookups, selection, filters and order, unique names,
// work lists, approval changes written into the files, thumbnail requests, and folder reads
// taken over from the folder reader while the list changes.
#include <gtest/gtest.h>

#include <utility>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "camera/capture/CaptureFlow.h"
#include "core/Mutex.h"
#include "core/Stream.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageDataPC.h"
#include "pipeline/RawColorParams.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/TaskServerImageFileReader.h"
#include "testing/FolderThumbnailHandler.h"
#include "testing/SmallRawFile.h"

namespace thumbnail_handler_test {

namespace fs = std::filesystem;

// The desktop task manager; tasks queued without a poll stay listed and never start.
using CIdleTaskManager = CTaskManagerPC;

class ThumbnailHandler : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC);
        m_folder = fs::temp_directory_path() / "vantrel-thumbnail-handler" /
                   (std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_list = std::make_unique<CFolderThumbnailHandler>(m_folder);
    }
    void TearDown() override {
        m_list.reset();
        fs::remove_all(m_folder);
    }

    // A small raw file written with the project's raw file writer: kind 1 a camera shot.
    CFileSpec WriteRawFile(const std::string& name, int kind = 1, std::int16_t approval = 1,
                           const std::string& byline = {}) {
        const CFileSpec spec = m_list->In(name);
        CRawImageFile file(spec);
        EXPECT_TRUE(testing_support::BeginSmallRawFile(file));
        CSourceInfo source;
        source.SetKind(kind);
        source.SetApprovalLevel(approval);
        EXPECT_EQ(file.WriteSourceInfo(&source), 0);
        if (!byline.empty())
            file.SetIPTCValue(CTagIPTC(kIPTCByline, byline));
        EXPECT_EQ(file.Save(), 0);
        EXPECT_EQ(file.Close(), 0);
        return spec;
    }

    // A record of a file that is not on disk: only its name counts.
    CRawImageFile* Record(const std::string& name, std::int16_t approval = 1) {
        auto* record = new CRawImageFile(m_list->In(name));
        record->SetApprovalLevel(approval);
        return record;
    }

    std::vector<std::string> ShownNames() {
        std::vector<std::string> names;
        for (std::int16_t i = 0; i < m_list->GetCount(false); ++i)
            names.push_back(m_list->GetImage(i, false)->GetFileSpec().GetName());
        return names;
    }

    fs::path m_folder;
    std::unique_ptr<CFolderThumbnailHandler> m_list;
};

TEST_F(ThumbnailHandler, EmptyListAnswersAbsence) {
    EXPECT_EQ(m_list->FindImageIndex(m_list->In("a.ruv"), true), -1);
    EXPECT_EQ(m_list->CountSelected(), 0);
    EXPECT_EQ(m_list->GetFirstSelected(), nullptr);
    EXPECT_EQ(m_list->GetLastSelectedIndex(), -1);
    EXPECT_EQ(m_list->BuildWorkList(0, 0, nullptr), 0);
    EXPECT_EQ(m_list->PopWorkItem(), nullptr);
    EXPECT_FALSE(m_list->SortImages());
    EXPECT_EQ(m_list->GetImage(-1, true), nullptr);
    EXPECT_EQ(m_list->GetImage(0, true), nullptr);
    EXPECT_FALSE(m_list->IsSmallRawCapture(m_list->In("a.ruv")));
    EXPECT_EQ(m_list->PopPendingFile().GetName(), "");
}

TEST_F(ThumbnailHandler, NamesDifferingInCaseAreOneImage) {
    m_list->AddImage(Record("Shot 001.ruv"));
    EXPECT_EQ(m_list->FindImageIndex(m_list->In("SHOT 001.RUV"), true), 0);
    EXPECT_NE(m_list->FindImage(m_list->In("shot 001.ruv"), false), nullptr);
    EXPECT_EQ(m_list->FindImageIndex(m_list->In("Shot 002.ruv"), true), -1);
}

TEST_F(ThumbnailHandler, SelectionCoversShownImagesOnly) {
    m_list->AddImage(Record("keep1.ruv"));
    m_list->AddImage(Record("hidden.ruv"));
    m_list->AddImage(Record("keep2.ruv"));
    m_list->SetNameFilter("keep");
    ASSERT_EQ(m_list->GetCount(false), 2);
    m_list->SetSelected(-1, true);
    EXPECT_EQ(m_list->CountSelected(), 2);
    EXPECT_FALSE(m_list->FindImage(m_list->In("hidden.ruv"), true)->IsSelected());
    m_list->SetSelected(-1, false);
    m_list->SetSelected(5, true);
    EXPECT_EQ(m_list->CountSelected(), 0);
    m_list->SetSelected(1, true);
    EXPECT_EQ(m_list->GetFirstSelectedIndex(), 1);
    EXPECT_EQ(m_list->GetLastSelected()->GetFileSpec().GetName(), "keep2.ruv");
    m_list->OpenSelectedImages();
    EXPECT_EQ(m_list->m_shown, std::vector<std::string>{"keep2.ruv"});
}

TEST_F(ThumbnailHandler, SortOrders) {
    struct Case {
        std::int32_t key;
        bool descending;
        bool byApproval;
        std::vector<std::string> expected;
    };
    // Added in this order; levels: b 2, C 0, a 1, d 0.
    const std::vector<Case> cases = {
        {0, false, false, {"a.ruv", "b.ruv", "C.ruv", "d.ruv"}},
        {0, true, false, {"d.ruv", "C.ruv", "b.ruv", "a.ruv"}},
        {0, false, true, {"C.ruv", "d.ruv", "a.ruv", "b.ruv"}},
        {0, true, true, {"d.ruv", "C.ruv", "a.ruv", "b.ruv"}},
        {2, false, false, {"b.ruv", "C.ruv", "a.ruv", "d.ruv"}},
    };
    for (const Case& c : cases) {
        m_list->ClearImages();
        m_list->AddImage(Record("b.ruv", 2));
        m_list->AddImage(Record("C.ruv", 0));
        m_list->AddImage(Record("a.ruv", 1));
        m_list->AddImage(Record("d.ruv", 0));
        m_list->SetSortKey(c.key);
        m_list->SetSortDescending(c.descending);
        m_list->SetSortByApproval(c.byApproval);
        const bool changed = m_list->SortImages();
        EXPECT_EQ(ShownNames(), c.expected) << c.key << c.descending << c.byApproval;
        EXPECT_EQ(changed, c.key != 2);
    }
}

TEST_F(ThumbnailHandler, SortByDateAndEqualNames) {
    SThumbnailSortOrder byName{0, true, false};
    CRawImageFile one(m_list->In("same.ruv")), two(m_list->In("SAME.ruv"));
    EXPECT_FALSE(byName(&one, &two));
    EXPECT_FALSE(byName(&two, &one));
    // Only the first 255 characters count.
    CRawImageFile longA(m_list->In(std::string(255, 'x') + "a.ruv")), longB(m_list->In(std::string(255, 'x') + "b.ruv"));
    EXPECT_FALSE(SThumbnailSortOrder{}(&longA, &longB));

    SThumbnailSortOrder byDate{1, false, false};
    one.SetCreationTime(CDateTime(2009, 3, 7, 23, 0, 0));
    two.SetCreationTime(CDateTime(2009, 3, 8, 1, 0, 0));
    EXPECT_TRUE(byDate(&one, &two));
    EXPECT_FALSE(byDate(&two, &one));
    byDate.m_descending = true;
    EXPECT_TRUE(byDate(&two, &one));
}

// Copies made in the same second come in the folder's listing order, which changes from read to
// read: sorted by date they keep their names' order, in either direction.
TEST_F(ThumbnailHandler, FilesOfTheSameSecondSortByNameWhateverTheirListingOrder) {
    const CDateTime second(2026, 12, 31, 12, 0, 0);
    const std::vector<std::vector<std::string>> listings = {
        {"Shot 11.ruv", "Shot 02.ruv", "shot 07.ruv"}, {"shot 07.ruv", "Shot 11.ruv", "Shot 02.ruv"}};
    m_list->SetSortKey(CThumbnailHandler::kSortByDate);
    for (bool descending : {false, true}) {
        for (const auto& listing : listings) {
            m_list->ClearImages();
            for (const std::string& name : listing) {
                CRawImageFile* record = Record(name, 0);
                record->SetCreationTime(second);
                m_list->AddImage(record);
            }
            m_list->SetSortDescending(descending);
            m_list->SortImages();
            const std::vector<std::string> up = {"Shot 02.ruv", "shot 07.ruv", "Shot 11.ruv"};
            EXPECT_EQ(ShownNames(), descending ? std::vector<std::string>(up.rbegin(), up.rend()) : up)
                << listing[0] << " first, descending " << descending;
        }
    }
}

TEST_F(ThumbnailHandler, TwoListsSortAtOnceWithTheirOwnOrders) {
    CFolderThumbnailHandler other(m_folder);
    for (int i = 0; i < 200; ++i) {
        const std::string name = "n" + std::to_string(1000 + i) + ".ruv";
        m_list->AddImage(Record(name));
        other.AddImage(new CRawImageFile(other.In(name)));
    }
    m_list->SetSortDescending(false);
    other.SetSortDescending(true);
    std::atomic<bool> go{false};
    auto sortMany = [&go](CThumbnailHandler* list) {
        while (!go)
            std::this_thread::yield();
        for (int round = 0; round < 50; ++round)
            list->SortImages();
    };
    std::thread a(sortMany, m_list.get()), b(sortMany, &other);
    go = true;
    a.join();
    b.join();
    EXPECT_EQ(m_list->GetImage(0, false)->GetFileSpec().GetName(), "n1000.ruv");
    EXPECT_EQ(other.GetImage(0, false)->GetFileSpec().GetName(), "n1199.ruv");
    for (std::int16_t i = 1; i < 200; ++i) {
        EXPECT_LT(m_list->GetImage(i - 1, false)->GetFileSpec().GetName(), m_list->GetImage(i, false)->GetFileSpec().GetName());
        EXPECT_GT(other.GetImage(i - 1, false)->GetFileSpec().GetName(), other.GetImage(i, false)->GetFileSpec().GetName());
    }
}

TEST_F(ThumbnailHandler, FiltersByNameIptcAndApproval) {
    WriteRawFile("Wedding 001.ruv", 1, 0);
    WriteRawFile("Studio 002.ruv", 1, 2, "Jane Portrait");
    WriteRawFile("Studio 003.ruv", 1, 1);
    for (const char* name : {"Wedding 001.ruv", "Studio 002.ruv", "Studio 003.ruv"})
        ASSERT_EQ(m_list->AddImageFile(m_list->In(name), CDateTime(), CDateTime()), 0);
    struct Case {
        std::string text;
        std::uint32_t mask;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"", 0, {"Studio 002.ruv", "Studio 003.ruv", "Wedding 001.ruv"}},
        {"studio", 0, {"Studio 002.ruv", "Studio 003.ruv"}},
        {"PORTRAIT", 0, {"Studio 002.ruv"}},
        {"", 0b101, {"Studio 002.ruv", "Wedding 001.ruv"}},
        {"studio", 0b001, {}},
    };
    for (const Case& c : cases) {
        m_list->SetNameFilter(c.text);
        m_list->SetApprovalFilter(c.mask);
        m_list->ApplyFilter(true);
        EXPECT_EQ(ShownNames(), c.expected) << c.text << " " << c.mask;
    }
}

TEST_F(ThumbnailHandler, UniqueNamesStayInTheFolder) {
    m_list->AddImage(Record("Shot 0001.ruv"));
    for (char c = 'a'; c <= 'z'; ++c)
        m_list->AddImage(Record(std::string("Shot 0001") + c + ".ruv"));
    CFileSpec out;
    EXPECT_EQ(m_list->MakeUniqueFileSpec(&out, "Shot 0001.ruv")->GetName(), "Shot 0001za.ruv");
    EXPECT_EQ(out.GetPath(), m_list->GetFolder().GetPath());
    EXPECT_EQ(m_list->MakeUniqueFileSpec(&out, "Shot 0002.ruv")->GetName(), "Shot 0002.ruv");
    EXPECT_EQ(m_list->MakeUniqueFileSpec(&out, "../../Shot 0001.ruv")->GetName(), "Shot 0001za.ruv");
    EXPECT_EQ(out.GetPath(), m_list->GetFolder().GetPath());
    // Past 32 characters the second character goes: 28 + 1 + 4 becomes 32.
    const std::string longName = std::string(28, 'L') + ".ruv";
    m_list->AddImage(Record(longName));
    EXPECT_EQ(m_list->MakeUniqueFileSpec(&out, longName)->GetName(), std::string(27, 'L') + "a.ruv");
}

TEST_F(ThumbnailHandler, AddImageFileRefusesTemporaryAndForeignFiles) {
    WriteRawFile("tempo.ruv");
    std::ofstream(m_folder / "notes.ruv") << "not a raw file";
    struct Case {
        std::string name;
        std::int16_t result;
    };
    fs::create_directories(m_folder / "sub");
    for (const Case& c : std::vector<Case>{{"*temp*", -1},
                                           {"*tempinc*", -1},
                                           {"notes.ruv", -1},
                                           {"sub/../tempo.ruv", -1},
                                           {"../" + m_folder.filename().string() + "/tempo.ruv", -1},
                                           {"tempo.ruv", 0}})
        EXPECT_EQ(m_list->AddImageFile(m_list->In(c.name), CDateTime(), CDateTime()), c.result) << c.name;
    EXPECT_EQ(m_list->GetCount(true), 1);
    // A capture narrower than 1000 pixels is a small raw capture.
    EXPECT_TRUE(m_list->IsSmallRawCapture(m_list->In("TEMPO.ruv")));
}

TEST_F(ThumbnailHandler, WorkListsAndClassification) {
    WriteRawFile("scan.ruv", 0, 0);
    WriteRawFile("shot.ruv", 1, 2);
    for (const char* name : {"scan.ruv", "shot.ruv"})
        ASSERT_EQ(m_list->AddImageFile(m_list->In(name), CDateTime(), CDateTime()), 0);
    std::uint16_t kinds = 0xFFFF;
    EXPECT_EQ(m_list->BuildWorkList(0, 0, &kinds), 2);
    EXPECT_EQ(kinds, 0b11);
    EXPECT_EQ(m_list->BuildWorkList(1, 0b100, &kinds), 1);
    EXPECT_EQ(kinds, 0b10);
    // -1 takes the modify parameters' mask: level 0 only.
    EXPECT_EQ(m_list->BuildWorkList(1, -1, &kinds), 1);
    EXPECT_EQ(m_list->PopWorkItem()->GetFileSpec().GetName(), "scan.ruv");
    EXPECT_EQ(m_list->BuildWorkList(7, 0, &kinds), 0);

    bool small = true, large = true;
    EXPECT_FALSE(m_list->ClassifySelection(1, &small, &large));
    EXPECT_FALSE(small);
    m_list->SetSelected(-1, true);
    EXPECT_TRUE(m_list->ClassifySelection(1, &small, &large));
    EXPECT_TRUE(small);
    EXPECT_FALSE(large);
    EXPECT_EQ(m_list->ImagesOfApprovalLevel(2).size(), 1u);
}

TEST_F(ThumbnailHandler, RemovedImageLeavesTheWorkList) {
    m_list->AddImage(Record("a.ruv"));
    m_list->AddImage(Record("b.ruv"));
    m_list->AddImage(Record("c.ruv"));
    ASSERT_EQ(m_list->BuildWorkList(0, 0, nullptr), 3);
    m_list->RemoveImage(m_list->In("b.ruv"));
    EXPECT_EQ(m_list->GetCount(true), 2);
    EXPECT_EQ(m_list->PopWorkItem()->GetFileSpec().GetName(), "a.ruv");
    EXPECT_EQ(m_list->PopWorkItem()->GetFileSpec().GetName(), "c.ruv");
    EXPECT_EQ(m_list->PopWorkItem(), nullptr);
    // Purging unmarked records also clears them from the work list.
    ASSERT_EQ(m_list->BuildWorkList(0, 0, nullptr), 2);
    m_list->ClearPresentMarks();
    m_list->MarkPresent(m_list->FindImage(m_list->In("c.ruv"), true));
    EXPECT_EQ(m_list->PurgeRemovedImages(), 1);
    EXPECT_EQ(m_list->PopWorkItem()->GetFileSpec().GetName(), "c.ruv");
    EXPECT_EQ(m_list->PopWorkItem(), nullptr);
}

TEST_F(ThumbnailHandler, InsertAndMoveKeepBothOrders) {
    m_list->AddImage(Record("a.ruv"));
    m_list->AddImage(Record("b.ruv"));
    m_list->AddImage(Record("c.ruv"));
    m_list->InsertImage(Record("x.ruv"), 1);
    m_list->InsertImage(Record("y.ruv"), 0);
    m_list->InsertImage(Record("z.ruv"), 99);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"y.ruv", "a.ruv", "x.ruv", "b.ruv", "c.ruv", "z.ruv"}));
    m_list->MoveImages(1, {m_list->FindImage(m_list->In("c.ruv"), true), m_list->FindImage(m_list->In("z.ruv"), true)});
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"y.ruv", "c.ruv", "z.ruv", "a.ruv", "x.ruv", "b.ruv"}));
    m_list->MoveImages(-1, {m_list->FindImage(m_list->In("y.ruv"), true)});
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"c.ruv", "z.ruv", "a.ruv", "x.ruv", "b.ruv", "y.ruv"}));
}

TEST_F(ThumbnailHandler, CycleApprovalWritesTheLevelsIntoTheFiles) {
    CCaptureFlow flow;
    CIdleTaskManager tasks;
    flow.SetTaskManager(&tasks);
    m_list->SetFlow(&flow);
    int i = 0;
    for (std::int16_t level : {2, 0, 1}) {
        const std::string name = "s" + std::to_string(i++) + ".ruv";
        WriteRawFile(name, 1, level);
        ASSERT_EQ(m_list->AddImageFile(m_list->In(name), CDateTime(), CDateTime()), 0);
    }
    m_list->SetSelected(-1, true);
    EXPECT_EQ(m_list->SetApprovalOfWorkList(-1), 3);
    // -1 gives each image its own next level: 2 -> 0, 0 -> 1, 1 -> 2.
    for (const auto& [name, level] : {std::pair{"s0.ruv", 0}, std::pair{"s1.ruv", 1}, std::pair{"s2.ruv", 2}}) {
        EXPECT_EQ(m_list->FindImage(m_list->In(name), true)->GetApprovalLevel(), level) << name;
        CRawImageFile reread(m_list->In(name));
        EXPECT_EQ(reread.GetApprovalLevel(), level) << name;
    }
    EXPECT_NE(flow.GetFileLock(), nullptr);
    m_list->SetSelected(0, false);
    EXPECT_EQ(m_list->SetApprovalOfWorkList(2), 2);
    CRawImageFile first(m_list->In("s0.ruv")), second(m_list->In("s1.ruv"));
    EXPECT_EQ(first.GetApprovalLevel(), 0);
    EXPECT_EQ(second.GetApprovalLevel(), 2);
}

// A flow whose task manager runs nothing: queued reads stay listed.
class CountingFlow : public CCaptureFlow {
public:
    void ShowTaskWindow(bool) override { ++m_taskWindowShown; }
    int m_taskWindowShown = 0;
};

TEST_F(ThumbnailHandler, ThumbnailsAreRequestedInBatches) {
    CountingFlow flow;
    CIdleTaskManager tasks;
    flow.SetTaskManager(&tasks);
    flow.RegisterTaskServers();
    const int servers = tasks.GetTaskCount();
    m_list->SetFlow(&flow);
    for (int i = 0; i < 20; ++i)
        m_list->AddImage(Record("t" + std::to_string(100 + i) + ".ruv"));
    EXPECT_FALSE(m_list->RequestThumbnails(5)) << "requests start after a folder read";
    CTaskContextImageFileReader read(m_list.get(), nullptr, kReadFolder, m_list->GetFolder());
    m_list->ClearPresentMarks();
    for (std::int16_t i = 0; i < 20; ++i)
        m_list->MarkPresent(m_list->GetImage(i, true));
    m_list->AddReadImages(&read);
    ASSERT_EQ(m_list->GetCount(true), 20);
    std::vector<bool> results;
    for (int call = 0; call < 4; ++call)
        results.push_back(m_list->RequestThumbnails(5));
    EXPECT_EQ(results, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(tasks.GetTaskCount() - servers, 20);
    EXPECT_FALSE(m_list->RequestThumbnails(5));
    EXPECT_EQ(flow.m_taskWindowShown, 0);
    // A second request of a queued read queues nothing.
    EXPECT_EQ(flow.QueueThumbnailRead(m_list.get(), m_list->In("t100.ruv")), 0u);
    EXPECT_EQ(tasks.GetTaskCount() - servers, 20);
    EXPECT_EQ(tasks.GetTaskAt(servers)->fName, "Read thumbnail");
}

// The preview window's timer polls the flow's tasks; a manager whose polling is off (its
// tasks cancelled, or the quit question up) is left alone: no thumbnails are asked for.
TEST_F(ThumbnailHandler, ThePollAsksForThumbnailsOnlyWhileTheManagerPolls) {
    for (int i = 0; i < 6; ++i)
        m_list->AddImage(Record("p" + std::to_string(100 + i) + ".ruv"));
    CTaskContextImageFileReader read(m_list.get(), nullptr, kReadFolder, m_list->GetFolder());
    m_list->ClearPresentMarks();
    for (std::int16_t i = 0; i < 6; ++i)
        m_list->MarkPresent(m_list->GetImage(i, true));
    m_list->AddReadImages(&read);
    for (const bool polling : {false, true}) {
        SCOPED_TRACE(polling ? "polling" : "polling off");
        CountingFlow flow;
        CIdleTaskManager tasks;
        flow.SetTaskManager(&tasks);
        flow.RegisterTaskServers();
        m_list->SetFlow(&flow);
        flow.SetThumbnailHandler(m_list.get());
        const int servers = tasks.GetTaskCount();
        if (!polling)
            tasks.CancelAllTasks();
        flow.PollTasks();
        EXPECT_EQ(tasks.GetTaskCount() - servers, polling ? 4 : 0);
        m_list->SetFlow(nullptr);
    }
}

TEST_F(ThumbnailHandler, QueuedNamesLoseTheirLeadingColon) {
    CountingFlow flow;
    CIdleTaskManager tasks;
    flow.SetTaskManager(&tasks);
    flow.RegisterTaskServers();
    const int servers = tasks.GetTaskCount();
    EXPECT_NE(flow.QueueTask(new CTaskContextImageFileReader(nullptr, nullptr, kReadThumbnail, CFileSpec()),
                             ":Read thumbnail:x"),
              0u);
    EXPECT_EQ(tasks.GetTaskAt(servers)->fName, "Read thumbnail:x");
    EXPECT_EQ(flow.m_taskWindowShown, 0);
    // Nobody serves a save here: nothing is queued and the window stays down.
    EXPECT_EQ(flow.QueueTask(new CTaskContext(kTaskContextSaveFromRuvo), "Save"), 0u);
    EXPECT_EQ(flow.m_taskWindowShown, 0);
}

TEST_F(ThumbnailHandler, RawColourParametersShareTheFileLockWhileTheFlowLives) {
    CIdleTaskManager tasks;
    {
        CCaptureFlow flow;
        flow.SetTaskManager(&tasks);
        CRawColorParams* params = flow.RegisterTaskServers();
        ASSERT_NE(params, nullptr);
        ASSERT_NE(flow.GetFileLock(), nullptr);
        EXPECT_EQ(params->GetLock(), flow.GetFileLock());
        // A rewrite holding the file lock keeps the raw development's table loads waiting.
        ASSERT_TRUE(flow.GetFileLock()->Lock(true));
        std::atomic<bool> loaded{false};
        std::thread development([&] {
            params->GetLut(0x7F0001);
            loaded = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(loaded);
        flow.GetFileLock()->Unlock();
        development.join();
        EXPECT_TRUE(loaded);
    }
    EXPECT_EQ(PeekRawColorParams()->GetLock(), nullptr);
}

class FolderRead : public ThumbnailHandler {
protected:
    // Runs a folder read of the list's folder (or another) to its end and hands it over.
    void ReadFolder(CTaskManagerPC& tasks, CCaptureFlow& flow) {
        const std::uint32_t id = flow.QueueDirectoryRead(m_list->GetFolder(), m_list.get());
        ASSERT_NE(id, 0u);
        while (!Finished(tasks, id))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(tasks.FindTask(id)->fState, kTaskDone);
    }
    // Polls the tasks once; true when the task is no longer waiting or running.
    static bool Finished(CTaskManagerPC& tasks, std::uint32_t id) {
        tasks.PollTasks();
        CTask* task = tasks.FindTask(id);
        return task == nullptr || (task->fState != kTaskWaiting && task->fState != kTaskActive);
    }
};

// The list drops the reading tasks of its flow's manager through DeleteTasks: the finished
// folder read goes, the servers stay, and the records it merged stay with the list.
TEST_F(FolderRead, TheListsDeleteTasksDropsItsFinishedReadAndKeepsTheServers) {
    CTaskManagerPC tasks;
    CCaptureFlow flow;
    flow.SetTaskManager(&tasks);
    flow.RegisterTaskServers();
    m_list->SetFlow(&flow);
    WriteRawFile("one.ruv");
    ReadFolder(tasks, flow);
    ASSERT_EQ(m_list->GetCount(true), 1);
    const int listed = tasks.GetTaskCount();
    EXPECT_EQ(m_list->DeleteTasks(), 1);
    EXPECT_EQ(tasks.GetTaskCount(), listed - 1);
    for (int i = 0; i < tasks.GetTaskCount(); ++i)
        EXPECT_NE(tasks.GetTaskAt(i)->fType, 0u) << i;
    EXPECT_EQ(m_list->GetCount(true), 1);
    EXPECT_EQ(m_list->DeleteTasks(), 0);
    m_list->SetFlow(nullptr);
    EXPECT_EQ(m_list->DeleteTasks(), 0);
}

TEST_F(FolderRead, ReadPurgesVanishedFilesAndKeepsUnchangedRecords) {
    CTaskManagerPC tasks;
    CCaptureFlow flow;
    flow.SetTaskManager(&tasks);
    flow.RegisterTaskServers();
    m_list->SetFlow(&flow);
    WriteRawFile("keep.ruv");
    WriteRawFile("gone.ruv");
    ReadFolder(tasks, flow);
    ASSERT_EQ(m_list->GetCount(true), 2);
    CRawImageFile* kept = m_list->FindImage(m_list->In("keep.ruv"), true);
    fs::remove(m_folder / "gone.ruv");
    WriteRawFile("new.ruv");
    m_list->ClearPresentMarks();
    ReadFolder(tasks, flow);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"keep.ruv", "new.ruv"}));
    EXPECT_EQ(m_list->FindImage(m_list->In("keep.ruv"), true), kept);
    EXPECT_GE(m_list->m_calls["RefreshView"], 2);

    // A read of another folder changes nothing.
    CTaskContextImageFileReader other(m_list.get(), nullptr, kReadFolder, m_list->In("elsewhere"));
    other.AddReadImage(new CRawImageFile(m_list->In("stray.ruv")));
    m_list->AddReadImages(&other);
    EXPECT_EQ(other.GetReadImageCount(), 0u);
    EXPECT_EQ(ShownNames(), (std::vector<std::string>{"keep.ruv", "new.ruv"}));
}

TEST_F(FolderRead, ReaderLooksUpWhileTheListChanges) {
    CTaskManagerPC tasks;
    CCaptureFlow flow;
    flow.SetTaskManager(&tasks);
    flow.RegisterTaskServers();
    m_list->SetFlow(&flow);
    for (int i = 0; i < 40; ++i)
        WriteRawFile("f" + std::to_string(i) + ".ruv");
    ReadFolder(tasks, flow);
    ASSERT_EQ(m_list->GetCount(true), 40);
    m_list->ClearPresentMarks();
    const std::uint32_t id = flow.QueueDirectoryRead(m_list->GetFolder(), m_list.get());
    ASSERT_NE(id, 0u);
    // The user-interface side adds and removes records while the reader marks them.
    int round = 0;
    while (!Finished(tasks, id)) {
        const std::string name = "extra" + std::to_string(round++ % 8) + ".ruv";
        if (m_list->FindImage(m_list->In(name), true) != nullptr)
            m_list->RemoveImage(m_list->In(name));
        else
            m_list->AddImage(new CRawImageFile(m_list->In(name)));
        m_list->SortImages();
    }
    EXPECT_EQ(tasks.FindTask(id)->fState, kTaskDone);
    // Every file on disk was found again; the extras were never on disk.
    for (int i = 0; i < 40; ++i)
        EXPECT_NE(m_list->FindImage(m_list->In("f" + std::to_string(i) + ".ruv"), true), nullptr) << i;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(m_list->FindImage(m_list->In("extra" + std::to_string(i) + ".ruv"), true), nullptr) << i;
    EXPECT_EQ(m_list->GetCount(true), 40);
}

// A save server that is never asked to run here.
class CIdleSaveServer : public CTaskServer {
public:
    CIdleSaveServer() : CTaskServer("Save", kTaskContextSaveFromRuvo) {}
    void RunTask() override {}
    void FinishTask(CTask*) override {}
};

// The flow reads and writes the current file's settings through the record the list holds.
TEST_F(ThumbnailHandler, FlowUsesTheListsRecordOfTheCurrentFile) {
    CImageCorrection correction;
    CImageDescription description;
    CImageDataPC data;
    data.SetCorrection(&correction);
    data.SetDescription(&description);
    CountingFlow flow;
    CIdleTaskManager tasks;
    flow.SetTaskManager(&tasks);
    flow.RegisterTaskServers();
    flow.SetFlowImageData(&data);
    flow.SetThumbnailHandler(m_list.get());
    m_list->SetFlow(&flow);
    const CFileSpec scan = WriteRawFile("scan.ruv", 0);
    {
        CRawImageFile file(scan);
        ASSERT_EQ(file.Open(false), 0);
        description.m_frame = 5;
        flow.AddInitialSetting(&file, 0);
        flow.AddInitialSetting(&file, 0);
        file.SetCurrentSetting(1);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
    }
    EXPECT_EQ(flow.GetCurrentImageSetting(0), nullptr) << "no current file";
    flow.SetCurrentFile(scan);
    EXPECT_EQ(flow.GetCurrentImageSetting(0), nullptr) << "not listed";
    ASSERT_EQ(m_list->AddImageFile(scan, CDateTime(), CDateTime()), 0);
    CRawImageFile* record = m_list->FindImage(scan, true);
    EXPECT_EQ(flow.GetCurrentImageSetting(1), record->GetSetting(1));
    flow.SetCurrentSettingIndex(0);
    EXPECT_EQ(flow.GetCurrentImageSetting(-1), record->GetSetting(0));
    EXPECT_EQ(flow.GetCurrentImageSetting(2), nullptr);

    // Storing the current setting replaces setting 1 under its name, keeping the scan's frame.
    const std::string name = record->GetSetting(1)->GetName();
    description.m_frame = 77;
    description.m_resolution = 450;
    ASSERT_EQ(flow.StoreCurrentSetting(), 0);
    CRawImageFile reread(scan);
    ASSERT_EQ(reread.GetSettingCount(), 2);
    EXPECT_EQ(reread.GetSetting(1)->GetName(), name);
    EXPECT_EQ(reread.GetSetting(1)->GetImageDescription()->m_resolution, 450);
    EXPECT_EQ(reread.GetSetting(1)->GetImageDescription()->m_frame, 5u);
    EXPECT_EQ(reread.GetSetting(1)->GetImageDescription()->m_framePosition, 0xFF);
    EXPECT_EQ(m_list->m_calls["RedrawImage"], 1);

    // A save from the raw file is queued under the source's name with its extension.
    ASSERT_NE(tasks.AddServer(new CIdleSaveServer), 0u);
    const int servers = tasks.GetTaskCount();
    EXPECT_EQ(flow.QueueSaveFromRaw(nullptr, m_list->In("scan.tif"), scan, false, false), 0);
    ASSERT_EQ(tasks.GetTaskCount(), servers + 1);
    EXPECT_EQ(tasks.GetTaskAt(servers)->fName, "scan.ruv");
    EXPECT_EQ(flow.m_taskWindowShown, 1);

    // The current file goes to the front of a second list.
    CFolderThumbnailHandler second(m_folder);
    flow.AddCurrentFileToList();
    EXPECT_EQ(second.GetCount(true), 0);
    second.AddImage(Record("other.ruv"));
    flow.SetSecondImageList(&second);
    flow.AddCurrentFileToList();
    ASSERT_EQ(second.GetCount(false), 2);
    EXPECT_EQ(second.GetImage(0, false)->GetFileSpec().GetName(), "scan.ruv");
    m_list->SetFlow(nullptr);
    data.SetCorrection(nullptr);
    data.SetDescription(nullptr);
}

} // namespace thumbnail_handler_test
