// The folder watch: the kernel's records read and paired, the name filter, and a viewer over
// a real folder whose files are written, removed and renamed while the watch runs (the
// queue timer is driven by the test; only a move out of the folder waits for the watch's own timer).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>

#include "BrowserTestSupport.h"
#include "camera/capture/CaptureFlow.h"
#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/TraceLog.h"
#include "core/UIMessage.h"
#include "ui/browser/FolderWatch.h"
#include "ui/browser/FolderWatchEvents.h"
#include "ui/frame/BrowserContext.h"
#include "ui/frame/BrowserLinks.h"

namespace fs = std::filesystem;

namespace folder_watch_test {

// ---- Records and filter ----

void AppendRecord(std::vector<std::uint8_t>& out, std::uint32_t mask, std::uint32_t cookie, const std::string& name,
                  std::uint32_t padTo = 16) {
    std::uint32_t length = 0;
    if (!name.empty())
        length = ((static_cast<std::uint32_t>(name.size()) + 1 + padTo - 1) / padTo) * padTo;
    const std::int32_t wd = 1;
    std::uint8_t header[16];
    std::memcpy(header, &wd, 4);
    std::memcpy(header + 4, &mask, 4);
    std::memcpy(header + 8, &cookie, 4);
    std::memcpy(header + 12, &length, 4);
    out.insert(out.end(), header, header + 16);
    std::vector<std::uint8_t> padded(length, 0);
    std::memcpy(padded.data(), name.data(), name.size());
    out.insert(out.end(), padded.begin(), padded.end());
}

std::vector<std::string> Describe(const std::vector<SFolderChange>& changes) {
    std::vector<std::string> out;
    for (const SFolderChange& c : changes) {
        switch (c.kind) {
        case SFolderChange::eAdded: out.push_back("added " + c.name + (c.fresh ? " (new)" : "")); break;
        case SFolderChange::eRemoved: out.push_back("removed " + c.name); break;
        case SFolderChange::eRenamed: out.push_back("renamed " + c.oldName + " -> " + c.name); break;
        case SFolderChange::eModified: out.push_back("modified " + c.name); break;
        case SFolderChange::eOverflow: out.push_back("overflow"); break;
        case SFolderChange::eFolderGone: out.push_back("gone"); break;
        }
    }
    return out;
}

TEST(FolderWatchRecords, MovesPairByCookieAndBadRecordsAreLeftOut) {
    std::vector<std::uint8_t> data;
    AppendRecord(data, eWatchCreate, 0, "a.ruv");
    AppendRecord(data, eWatchCloseWrite, 0, "a.ruv");
    AppendRecord(data, eWatchMovedFrom, 7, "a.ruv");
    AppendRecord(data, eWatchMovedTo, 7, "b.ruv");
    AppendRecord(data, eWatchMovedFrom, 8, "gone.ruv");      // moved out of the folder
    AppendRecord(data, eWatchMovedTo, 9, "came.ruv");        // moved in from elsewhere
    AppendRecord(data, eWatchCreate, 0, std::string("x\xFF.ruv")); // not UTF-8: skipped
    AppendRecord(data, eWatchCreate | eWatchIsDir, 0, "sub");
    AppendRecord(data, eWatchDelete, 0, "b.ruv");
    AppendRecord(data, eWatchOverflow, 0, "");
    const std::size_t whole = data.size();
    // A record whose name runs past the data is not parsed.
    AppendRecord(data, eWatchCreate, 0, "cut-off-name.ruv");
    data.resize(data.size() - 5);

    std::vector<SFolderWatchRecord> records;
    EXPECT_EQ(ParseFolderWatchRecords(data.data(), data.size(), records), whole);
    ASSERT_EQ(records.size(), 9u);
    SFolderWatchRecord pending;
    bool hasPending = false;
    std::vector<SFolderChange> changes;
    PairFolderWatchRecords(records, pending, hasPending, changes);
    EXPECT_FALSE(hasPending);
    EXPECT_EQ(Describe(changes), (std::vector<std::string>{"added a.ruv (new)", "modified a.ruv",
                                                            "renamed a.ruv -> b.ruv", "removed gone.ruv",
                                                            "added came.ruv", "added sub (new)", "removed b.ruv",
                                                            "overflow"}));
    EXPECT_TRUE(changes[5].directory);

    // A header alone, a length beyond the data, and no data at all parse nothing.
    records.clear();
    std::vector<std::uint8_t> header;
    AppendRecord(header, eWatchCreate, 0, "");
    const std::uint32_t huge = 0xFFFFFFF0u;
    std::memcpy(header.data() + 12, &huge, 4);
    EXPECT_EQ(ParseFolderWatchRecords(header.data(), header.size(), records), 0u);
    EXPECT_EQ(ParseFolderWatchRecords(nullptr, 0, records), 0u);
    EXPECT_TRUE(records.empty());
}

TEST(FolderWatchRecords, TheFilterTestsNamesOnly) {
    struct Case {
        const char* name;
        const char* filter;
        bool match;
    } cases[] = {
        {"scan.ruv", "*.ruv", true},         {"SCAN.RUV", "*.ruv", true},
        {"scan.ruv_DAMAGED", "*.ruv", false}, {"scan.ruvr", "*.ruv", false},
        {"shot.dng", "*.dng;*.ruvr", true},   {"shot.ruvr", "*.dng;*.ruvr", true},
        {"scan.ruv", "*.dng;*.ruvr", false},  {".vantrel-write-abc", "*.ruv", false},
        {"anything", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesWatchFilter(c.name, c.filter), c.match) << c.name << " / " << c.filter;
}

// ---- A viewer over a real folder ----

std::vector<std::string>& TraceLines() {
    static std::vector<std::string> lines;
    return lines;
}

// The list the watched viewer shows: the fake list with the watch's operations recorded.
class CWatchList : public CFakeIconList {
public:
    bool IsSortedByDate() override { return sortByDate; }
    bool RenameListedImage(const CFileSpec& oldSpec, const CFileSpec& newSpec) override {
        for (auto& e : entries)
            if (e.name == oldSpec.GetName()) {
                e.name = newSpec.GetName();
                renames.push_back(oldSpec.GetName() + " -> " + newSpec.GetName());
                return true;
            }
        return false;
    }
    void CloseImageViewWindow(const CFileSpec& spec) override { closed.push_back(spec.GetName()); }
    void RedrawListedImage(const CFileSpec& spec) override { redrawn.push_back(spec.GetName()); }
    std::vector<std::string> renames, closed, redrawn;
};

struct CWatchRig {
    CBrowserContextGuard guard;
    CFakePreviewView view;
    CRecordingParent parent{&view};
    CWatchList* list = new CWatchList;
    std::unique_ptr<CWatchList> ownedList{list};
    CIconViewer* viewer = nullptr;
    fs::path folder;
    int arms = 0, kills = 0;
    std::uint32_t savedMask = 0;
    bool savedLogEvent = false;

    explicit CWatchRig(bool bank = false) {
        folder = fs::temp_directory_path() /
                 ("vantrel-watch-" + std::to_string(::getpid()) + "-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(folder);
        list->captureFlow = true;
        list->folder = folder.string() + "/";
        list->bank = bank;
        parent.resize(600, 500);
        viewer = new CIconViewer(&parent);
        if (bank) {
            ownedList.release(); // the bank viewer owns its list
            viewer->SetThumbnailHandler(list, true);
        } else {
            viewer->SetThumbnailHandler(list);
        }
        GetFolderWatchPlaces().driveType = [](const std::string&) { return 3; };
        GetFolderWatchPlaces().queueTimer = [this](CIconViewer*, bool start) {
            ++(start ? arms : kills);
            return true;
        };
        CDebugSettings* settings = GetDebugSettings();
        savedLogEvent = settings ? settings->m_LogEvent : false;
        if (settings)
            settings->m_LogEvent = true;
        savedMask = GetTraceMask();
        SetTraceMask(savedMask | eTraceIconViewer);
        TraceLines().clear();
        SetTraceToDebugWindowHandler([](const std::u16string& line) {
            std::string text = QString::fromStdU16String(line).toStdString();
            // "HH:MM:SS:<tick> (d <n>) <text>\r\n": keep the text.
            const std::size_t at = text.find(") ");
            text = at == std::string::npos ? text : text.substr(at + 2);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            TraceLines().push_back(text);
        });
        GetHeadlessMessageBoxPresenter().TakeShown();
    }
    ~CWatchRig() {
        delete viewer;
        SetTraceToDebugWindowHandler(nullptr);
        SetTraceMask(savedMask);
        if (CDebugSettings* settings = GetDebugSettings())
            settings->m_LogEvent = savedLogEvent;
        GetFolderWatchPlaces() = CFolderWatchPlaces();
        std::error_code error;
        fs::permissions(folder, fs::perms::owner_all, error);
        fs::remove_all(folder, error);
    }
    std::string Path(const char* name) const { return (folder / name).string(); }
    void Watch() {
        CFileSpec spec;
        spec.SetPath(folder.string() + "/");
        viewer->SetFolderSpec(spec);
    }
    CScratchpadDirectoryWatch& Watcher() { return *viewer->GetDirectoryWatch(); }
    void Pump() { Watcher().ReadEvents(); }
    void Tick() { viewer->OnTimer(CIconViewer::kDirectoryTimerId); }
    bool Listed(const std::string& name) const {
        for (const auto& e : list->entries)
            if (e.name == name)
                return true;
        return false;
    }
    // The trace lines that begin with the text, the time stamps cut off.
    std::vector<std::string> Traced(const std::string& start) const {
        std::vector<std::string> out;
        for (std::string line : TraceLines()) {
            if (line.rfind(start, 0) != 0)
                continue;
            const std::size_t time = line.find(" time: ");
            if (time != std::string::npos) {
                const std::size_t end = line.find(" -> ", time);
                line.erase(time, end == std::string::npos ? std::string::npos : end - time);
            }
            out.push_back(line);
        }
        return out;
    }
};

void WriteChunk(int fd, std::size_t bytes) {
    std::vector<char> data(bytes, 'x');
    ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
}

TEST(FolderWatch, ASlowlyWrittenFileIsQueuedAndAddedOnTheTickAfterItClosed) {
    CWatchRig rig;
    rig.Watch();
    ASSERT_EQ(rig.Watcher().GetWatchedFolder(), rig.folder.string());
    const std::string path = rig.Path("slow.ruv");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    WriteChunk(fd, 1000);
    rig.Pump();
    EXPECT_EQ(rig.Traced("On_FileAdded"), (std::vector<std::string>{"On_FileAdded: " + path + " -> QUEUED UP"}));
    ASSERT_EQ(rig.Watcher().GetQueueSize(), 1u);
    EXPECT_EQ(rig.viewer->GetDirectoryTimer(), 6666);
    EXPECT_EQ(rig.arms, 1);

    // Ticks while the writer still writes leave it queued (its size keeps changing).
    for (int chunk = 0; chunk < 2; ++chunk) {
        rig.Tick();
        EXPECT_EQ(rig.Watcher().GetQueueSize(), 1u);
        EXPECT_FALSE(rig.Listed("slow.ruv"));
        WriteChunk(fd, 1000);
    }
    ::close(fd);
    rig.Pump();
    // The close is the modification notice: it pushes the tick a full period away.
    EXPECT_EQ(rig.Traced("On_FileModified"),
              (std::vector<std::string>{"On_FileModified: " + path + " -> RESTART DIRECTORY WATCH TIMER"}));
    EXPECT_EQ(rig.arms, 2);
    EXPECT_EQ(rig.kills, 1);
    const std::size_t before = rig.list->entries.size();
    rig.Tick();
    EXPECT_EQ(rig.list->entries.size(), before + 1) << "exactly one icon is added";
    EXPECT_TRUE(rig.Listed("slow.ruv"));
    EXPECT_EQ(rig.Watcher().GetQueueSize(), 0u);
    EXPECT_EQ(rig.viewer->GetDirectoryTimer(), -1);
    EXPECT_EQ(rig.Traced("CScratchpadDirectoryWatch::HandleQueue STOPPED"),
              (std::vector<std::string>{"CScratchpadDirectoryWatch::HandleQueue STOPPED DIRECTORY TIMER"}));
    // A later tick has nothing to do.
    rig.Tick();
    EXPECT_EQ(rig.list->entries.size(), before + 1);
}

TEST(FolderWatch, AFileStillOpenWithUnchangedSizeOverATickCountsAsWritten) {
    CWatchRig rig;
    rig.Watch();
    const std::string path = rig.Path("held.ruv");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    WriteChunk(fd, 500);
    rig.Pump();
    rig.Tick(); // size noted
    EXPECT_FALSE(rig.Listed("held.ruv"));
    rig.Tick(); // unchanged: written
    EXPECT_TRUE(rig.Listed("held.ruv"));
    ::close(fd);
}

TEST(FolderWatch, AFileRemovedBeforeItWasCompleteIsDroppedOnTheNextTick) {
    CWatchRig rig;
    rig.Watch();
    const std::string path = rig.Path("brief.ruv");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    WriteChunk(fd, 100);
    rig.Pump();
    ASSERT_EQ(rig.Watcher().GetQueueSize(), 1u);
    ::unlink(path.c_str());
    ::close(fd);
    rig.Pump();
    EXPECT_EQ(rig.Traced("On_FileRemoved"), (std::vector<std::string>{"On_FileRemoved: " + path,
                                                                       "On_FileRemoved: " + path + " NOT FOUND"}));
    rig.Tick();
    EXPECT_EQ(rig.Watcher().GetQueueSize(), 0u);
    EXPECT_TRUE(rig.list->entries.empty());
    EXPECT_EQ(rig.viewer->GetDirectoryTimer(), -1);
}

TEST(FolderWatch, AViewerClosedWhileAFileWaitsStopsTheQueueTimer) {
    CWatchRig rig;
    rig.Watch();
    const std::string path = rig.Path("waiting.ruv");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    WriteChunk(fd, 100);
    rig.Pump();
    ASSERT_EQ(rig.viewer->GetDirectoryTimer(), CIconViewer::kDirectoryTimerId);
    const int kills = rig.kills;
    delete rig.viewer;
    rig.viewer = nullptr;
    ::close(fd);
    EXPECT_EQ(rig.kills, kills + 1);
    EXPECT_EQ(rig.Traced("CIconViewer::~CIconViewer"),
              (std::vector<std::string>{"CIconViewer::~CIconViewer STOPPED DIRECTORY TIMER"}));
    // The time stamp closes the line.
    const auto line = std::find_if(TraceLines().begin(), TraceLines().end(), [](const std::string& l) {
        return l.rfind("CIconViewer::~CIconViewer", 0) == 0;
    });
    ASSERT_NE(line, TraceLines().end());
    EXPECT_GT(line->size(), std::string("CIconViewer::~CIconViewer STOPPED DIRECTORY TIMER time: ").size());

    // A viewer without a waiting file stops no timer and writes no line.
    CWatchRig idle;
    idle.Watch();
    delete idle.viewer;
    idle.viewer = nullptr;
    EXPECT_EQ(idle.kills, 0);
    EXPECT_TRUE(idle.Traced("CIconViewer::~CIconViewer").empty());
}

TEST(FolderWatch, RemovingAListedFileTellsThePreviewAndKeepsTheOtherSelection) {
    CWatchRig rig;
    for (const char* name : {"a.ruv", "b.ruv", "c.ruv", "d.ruv"}) {
        std::ofstream(rig.Path(name)) << "scan";
        rig.list->entries.push_back(CFakeEntry{name});
    }
    rig.list->entries[0].selected = true;
    rig.list->entries[2].selected = true;
    rig.list->entries[3].selected = true;
    rig.viewer->SetAnchorIndex(3);
    rig.Watch();
    ASSERT_EQ(::unlink(rig.Path("d.ruv").c_str()), 0);
    rig.Pump();
    const std::uintptr_t viewerWord = reinterpret_cast<std::uintptr_t>(rig.viewer);
    ASSERT_EQ(rig.view.m_window.m_sent.size(), 1u);
    EXPECT_EQ(rig.view.m_window.m_sent[0], (CRecordedMessage{30302, viewerWord, 1}));
    EXPECT_EQ(rig.list->workListKind, 2);
    EXPECT_EQ(rig.viewer->GetAnchorIndex(), -1) << "the anchor was the vanished file";
    // The preview window takes the entry out; the other two stay selected.
    EXPECT_TRUE(rig.list->entries[0].selected);
    EXPECT_FALSE(rig.list->entries[1].selected);
    EXPECT_TRUE(rig.list->entries[2].selected);
}

TEST(FolderWatch, RenamesFollowTheNewNameTheSortKeyAndTheDamagedMark) {
    struct Case {
        const char* to;
        bool byDate;
        std::vector<std::string> closed;
        std::vector<std::string> renames;
        std::vector<std::string> redrawn;
        int reads;
    } cases[] = {
        {"a.ruv_DAMAGED", true, {"a.ruv", "a.ruv_DAMAGED"}, {}, {}, 1},
        {"b.ruv", true, {}, {"a.ruv -> b.ruv"}, {"b.ruv"}, 0},
        {"b.ruv", false, {}, {"a.ruv -> b.ruv"}, {}, 1},
        {"A.ruv", true, {}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        CWatchRig rig;
        std::ofstream(rig.Path("a.ruv")) << "scan";
        rig.list->entries.push_back(CFakeEntry{"a.ruv"});
        rig.list->sortByDate = c.byDate;
        rig.Watch();
        const int readsBefore = rig.list->reads;
        fs::rename(rig.folder / "a.ruv", rig.folder / c.to);
        rig.Pump();
        EXPECT_EQ(rig.list->closed, c.closed) << c.to;
        EXPECT_EQ(rig.list->renames, c.renames) << c.to;
        EXPECT_EQ(rig.list->redrawn, c.redrawn) << c.to;
        EXPECT_EQ(rig.list->reads - readsBefore, c.reads) << c.to << (c.byDate ? " by date" : " by name");
    }
}

// A rename on disk of the flow's open file (another program, or the user in a file manager)
// carries the flow, the viewer's current image and the list over to the new name; a rename
// of another listed file leaves the flow's file alone.
TEST(FolderWatch, RenamingTheOpenFileMovesTheFlowsCurrentFileToTheNewName) {
    struct Case {
        const char* open;
        const char* flowAfter;
        const char* viewerAfter;
    } cases[] = {
        {"a.ruv", "b.ruv", "b.ruv"},
        {"c.ruv", "c.ruv", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open);
        CWatchRig rig;
        std::ofstream(rig.Path("a.ruv")) << "scan";
        std::ofstream(rig.Path("c.ruv")) << "scan";
        rig.list->entries.push_back(CFakeEntry{"a.ruv"});
        rig.list->entries.push_back(CFakeEntry{"c.ruv"});
        CCaptureFlow flow;
        rig.list->flow = &flow;
        CFileSpec open;
        open.SetPath(rig.folder.string() + "/");
        open.SetName(c.open);
        flow.SetCurrentFile(open);
        rig.Watch();
        fs::rename(rig.folder / "a.ruv", rig.folder / "b.ruv");
        rig.Pump();
        EXPECT_EQ(rig.list->renames, std::vector<std::string>{"a.ruv -> b.ruv"});
        EXPECT_EQ(flow.GetCurrentFile().GetName(), c.flowAfter);
        EXPECT_EQ(flow.GetCurrentFile().GetFullPath(), rig.Path(c.flowAfter));
        EXPECT_EQ(rig.viewer->GetCurrentImage().GetName(), c.viewerAfter);
        rig.list->flow = nullptr;
    }
}

// A scan the preview window has open (not the capture flow's file) follows a rename on the
// disk: the window's open file and title take the new name, and it stays the current image.
// Also when one read of the watch took the rename's move-from and the next its move-to (on a
// busy machine the read comes between the two): the move-from waits for its partner.
TEST(FolderWatch, RenamingTheFileThePreviewWindowHasOpenMovesItToTheNewName) {
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "the rename's records in two reads" : "one read");
        CWatchRig rig;
        std::ofstream(rig.Path("a.ruv")) << "scan";
        rig.list->entries.push_back(CFakeEntry{"a.ruv"});
        CCaptureFlow flow;
        rig.list->flow = &flow;
        CFakePreviewWindow& preview = rig.view.m_window;
        preview.m_openFile.SetPath(rig.folder.string() + "/");
        preview.m_openFile.SetName("a.ruv");
        rig.Watch();
        fs::rename(rig.folder / "a.ruv", rig.folder / "b.ruv");
        if (split) {
            rig.Watcher().TakeRecords({SFolderWatchRecord{1, eWatchMovedFrom, 5, "a.ruv"}});
            EXPECT_TRUE(rig.Listed("a.ruv")) << "a move-from alone removed the file";
            EXPECT_TRUE(rig.list->renames.empty());
            rig.Watcher().TakeRecords({SFolderWatchRecord{1, eWatchMovedTo, 5, "b.ruv"}});
        } else {
            rig.Pump();
        }
        EXPECT_EQ(rig.list->renames, std::vector<std::string>{"a.ruv -> b.ruv"});
        EXPECT_EQ(preview.m_openFile.GetFullPath(), rig.Path("b.ruv"));
        EXPECT_EQ(preview.m_titles, std::vector<QString>{QString::fromStdString(rig.Path("b.ruv"))});
        EXPECT_EQ(rig.viewer->GetCurrentImage().GetName(), "b.ruv");
        EXPECT_TRUE(flow.GetCurrentFile().GetName().empty()) << "the flow had no current file and takes none";
        rig.list->flow = nullptr;
    }
}

// A file moved out of the folder has no move-to: once its partner wait is over, it is removed
// (the preview window is told to take it out).
TEST(FolderWatch, AFileMovedOutOfTheFolderIsRemovedAfterThePartnerWait) {
    CWatchRig rig;
    std::ofstream(rig.Path("a.ruv")) << "scan";
    rig.list->entries.push_back(CFakeEntry{"a.ruv"});
    rig.Watch();
    const fs::path outside = rig.folder.parent_path() / (rig.folder.filename().string() + "-moved.ruv");
    fs::rename(rig.folder / "a.ruv", outside);
    rig.Pump();
    EXPECT_TRUE(rig.view.m_window.m_sent.empty()) << "removed before its partner could come";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rig.view.m_window.m_sent.empty() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const std::uintptr_t viewerWord = reinterpret_cast<std::uintptr_t>(rig.viewer);
    EXPECT_EQ(rig.view.m_window.m_sent, (std::vector<CRecordedMessage>{{30302, viewerWord, 1}}));
    EXPECT_EQ(rig.Traced("On_FileRemoved"), (std::vector<std::string>{"On_FileRemoved: " + rig.Path("a.ruv")}));
    EXPECT_TRUE(rig.list->renames.empty());
    fs::remove(outside);
}

TEST(FolderWatch, ABankViewerWatchesOnlyItsOwnFileKinds) {
    CWatchRig rig(true);
    ASSERT_TRUE(rig.viewer->IsBankMode());
    rig.Watch();
    EXPECT_EQ(rig.Watcher().GetFilter(), "*.dng;*.ruvr");
    bool askedBank = false;
    GetBrowserContext().findBrowserWindow = [&](bool bank) -> QWidget* {
        askedBank = bank;
        return nullptr;
    };
    rig.viewer->StopWatching();
    GetBrowserContext().findBrowserWindow = nullptr;
    EXPECT_TRUE(askedBank) << "the viewer that owns its list stops the second browser window's watch";
    std::ofstream(rig.Path("scan.ruv")) << "scan";
    std::ofstream(rig.Path("shot.dng")) << "dng";
    rig.Pump();
    EXPECT_EQ(rig.Traced("On_FileAdded"),
              (std::vector<std::string>{"On_FileAdded: " + rig.Path("shot.dng") + " -> QUEUED UP"}));
    // The viewer's own gate refuses a scan file also when asked directly.
    CFileSpec spec;
    EXPECT_FALSE(rig.viewer->AcceptWatchedFile(rig.Path("scan.ruv"), spec));
    EXPECT_TRUE(rig.viewer->AcceptWatchedFile(rig.Path("shot.ruvr"), spec));
    EXPECT_EQ(spec.GetName(), "shot.ruvr");
}

TEST(FolderWatch, FoldersThatMustNotBeWatchedAreLeftAloneWithoutABox) {
    enum EKind { eRemovable, eReadOnly, eMissing, eInsertedRoot, eFixed };
    for (EKind kind : {eRemovable, eReadOnly, eMissing, eInsertedRoot, eFixed}) {
        if (kind == eReadOnly && ::geteuid() == 0)
            continue; // the super-user writes into a 0555 folder
        CWatchRig rig;
        CFileSpec spec;
        spec.SetPath(rig.folder.string() + "/");
        if (kind == eRemovable)
            GetFolderWatchPlaces().driveType = [](const std::string&) { return 2; };
        if (kind == eReadOnly)
            fs::permissions(rig.folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        if (kind == eMissing) {
            // Missing, and the start folder that would take its place cannot be made.
            spec.SetPath((rig.folder / "missing").string() + "/");
            rig.viewer->SetStartFolderText("/proc/vantrel-no-start/");
        }
        const std::string root = rig.folder.string();
        if (kind == eInsertedRoot)
            GetFolderWatchPlaces().isInsertedMedia = [root](const std::string& f) { return f == root; };
        rig.viewer->SetFolderSpec(spec);
        ASSERT_NE(rig.viewer->GetDirectoryWatch(), nullptr);
        EXPECT_EQ(rig.Watcher().GetWatchedFolder().empty(), kind != eFixed) << kind;
        EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty()) << kind;
    }
}

// A browser window as the application finds it by kind: the viewer it holds.
class CKindWindow : public QWidget, public IBrowserWindowLink {
public:
    IIconViewerLink* GetIconViewer() override { return viewer; }
    bool PrintThumbnails() override { return false; }
    void NotifyDrop() override {}
    void OpenSelected() override {}
    void ShowRestored() override {}
    CIconViewer* viewer = nullptr;
};

// A folder rename (and a batch job) stops the watch of the browser window of the viewer's kind
// and starts the viewer's watch again afterwards.
TEST(FolderWatch, AFolderRenameOfTheApplicationStopsTheWatchAndStartsItAgain) {
    CWatchRig rig;
    rig.Watch();
    ASSERT_FALSE(rig.Watcher().GetWatchedFolder().empty());
    CKindWindow folderWindow;
    bool askedBank = true;
    GetBrowserContext().findBrowserWindow = [&](bool bank) -> QWidget* {
        askedBank = bank;
        return &folderWindow;
    };
    // The window of that kind holds no viewer: nothing is stopped. The kind is whether the
    // viewer owns its list: a list with the bank flag that the viewer does not own is still the
    // first window's.
    rig.list->bank = true;
    ASSERT_TRUE(rig.viewer->IsBankMode());
    rig.viewer->StopWatching();
    EXPECT_FALSE(askedBank) << "a viewer without its own list stops the first browser window's watch";
    rig.list->bank = false;
    EXPECT_FALSE(rig.Watcher().GetWatchedFolder().empty());

    folderWindow.viewer = rig.viewer;
    rig.viewer->StopWatching();
    EXPECT_TRUE(rig.Watcher().GetWatchedFolder().empty());
    std::ofstream(rig.Path("unseen.ruv")) << "scan";
    rig.Pump();
    EXPECT_TRUE(rig.Traced("On_FileAdded").empty()) << "nothing is heard while stopped";
    rig.viewer->StartWatching();
    EXPECT_EQ(rig.Watcher().GetWatchedFolder(), rig.folder.string());
    GetBrowserContext().findBrowserWindow = nullptr;
}

TEST(FolderWatch, AWatchThatCannotStartShowsItsBoxAndTheViewerGoesOn) {
    CWatchRig rig;
    rig.viewer->CreateDirectoryWatch();
    // A folder that vanished between the checks and the start.
    CFileSpec spec;
    spec.SetPath(rig.folder.string() + "/");
    rig.viewer->SetFolderSpec(spec);
    rig.Watcher().Stop();
    fs::remove_all(rig.folder);
    GetHeadlessMessageBoxPresenter().TakeShown();
    rig.Watcher().Start();
    const auto shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].m_text.find(u"Failed to start scratchpad watch"), std::u16string::npos);
    EXPECT_NE(shown[0].m_text.find(u"No such file"), std::u16string::npos);
    EXPECT_TRUE(rig.Watcher().GetWatchedFolder().empty());
}

// An independent reader of the same kernel interface sees the sequence the watch works from.
TEST(FolderWatch, InotifywaitSeesTheScriptedSequence) {
    if (std::system("command -v inotifywait >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "inotify-tools is not installed";
    const fs::path folder = fs::temp_directory_path() / ("vantrel-inotifywait-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string log = (folder.string() + ".log");
    const std::string script =
        "cd '" + folder.string() + "' && (inotifywait -m -q -e create,close_write,moved_from,moved_to,delete "
        "--format '%e %f' . > '" + log + "' 2>/dev/null & echo $! > '" + log + ".pid'; sleep 0.5; "
        "cp /etc/hostname a.ruv; mv a.ruv b.ruv; rm b.ruv; sleep 0.5; kill $(cat '" + log + ".pid'))";
    ASSERT_EQ(std::system(script.c_str()), 0);
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"CREATE a.ruv", "CLOSE_WRITE,CLOSE a.ruv", "MOVED_FROM a.ruv",
                                               "MOVED_TO b.ruv", "DELETE b.ruv"}));
    fs::remove_all(folder);
    fs::remove(log);
    fs::remove(log + ".pid");
}

} // namespace folder_watch_test
