// Reading the viewer's folder: when a folder is read again, the parent's title while and after
// reading, a read that throws, a changed or unchanged file, and the pending selection.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <new>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include <QCheckBox>
#include <QWidget>

#include "core/MessageBox.h"
#include "core/StreamFactoryPC.h"
#include "platform/FrameworkException.h"
#include "ui/browser/IconViewer.h"

#include "BrowserTestSupport.h"

namespace fs = std::filesystem;

namespace {
CFileSpec Folder(const std::string& path) {
    CFileSpec spec;
    spec.SetPath(path);
    return spec;
}

struct CFolderRig {
    QWidget parent;
    CFakeIconList list;
    CIconViewer* viewer;
    CFolderRig() {
        parent.resize(580, 600);
        viewer = new CIconViewer(&parent);
        list.captureFlow = true;
        // The folders here exist by name only: no start folder takes their place.
        viewer->SetStartFolderText(std::string());
        viewer->SetFolderSpec(Folder("/pictures/Scans/"));
        viewer->SetThumbnailHandler(&list);
    }
};
} // namespace

TEST(IconViewerFolder, TheSameFolderInOtherCaseIsNotReadAgain) {
    CFolderRig rig;
    rig.viewer->SetFolder(Folder("/PICTURES/scans/"), false);
    EXPECT_EQ(rig.list.reads, 0);
    EXPECT_EQ(rig.viewer->GetFolder().GetPath(), "/PICTURES/scans/");
    rig.viewer->SetFolder(Folder("/PICTURES/scans/"), true);
    EXPECT_EQ(rig.list.reads, 1);
    EXPECT_EQ(rig.list.resets, 1);
    rig.viewer->SetFolder(Folder("/pictures/Other/"), false);
    EXPECT_EQ(rig.list.reads, 2);
    EXPECT_EQ(rig.list.tasks, 2);
    EXPECT_EQ(rig.list.readFolder, "/pictures/Other/");
}

TEST(IconViewerFolder, TitleWhileAndAfterReading) {
    CFolderRig rig;
    QString during;
    long readingDuring = 0;
    rig.list.onRead = [&] {
        during = rig.parent.windowTitle();
        readingDuring = rig.viewer->GetReadingCount();
    };
    rig.viewer->RefreshFolderNow();
    EXPECT_EQ(during, QStringLiteral("Thumbnails - /pictures/Scans/*"));
    EXPECT_EQ(readingDuring, 1);
    EXPECT_EQ(rig.viewer->GetReadingCount(), 0);
    // The folder's task reports the end.
    rig.viewer->OnReadFinished();
    EXPECT_EQ(rig.parent.windowTitle(), QStringLiteral("Thumbnails - /pictures/Scans/"));

    CFolderRig bank;
    bank.list.bank = true;
    bank.list.folder.clear(); // the images come from the camera back
    bank.viewer->RefreshFolderNow();
    EXPECT_EQ(bank.list.bankLoads, 1);
    EXPECT_EQ(bank.parent.windowTitle(), QStringLiteral("Import"));
    bank.list.folder = "/bank/";
    EXPECT_EQ(bank.viewer->GetTitleText(true), QStringLiteral("Import - /pictures/Scans/*"));
}

// After the image browser re-read its folder the application has the bank apply its filter
// again; a re-read of the bank itself does not. The viewer's filter call reaches its list.
TEST(IconViewerFolder, ARereadOfTheBrowsersFolderHasTheBankFilterAgain) {
    CBrowserContextGuard guard;
    int rereads = 0;
    GetBrowserContext().folderReread = [&] { ++rereads; };
    CFolderRig rig;
    rig.viewer->RefreshFolder();
    EXPECT_EQ(rig.list.reads, 1);
    EXPECT_EQ(rereads, 1);
    CFolderRig bank;
    bank.list.bank = true;
    bank.list.folder.clear(); // the images come from the camera back
    bank.viewer->RefreshFolder();
    EXPECT_EQ(bank.list.bankLoads, 1);
    EXPECT_EQ(rereads, 1);
    EXPECT_EQ(bank.list.filterRuns, 0);
    bank.viewer->ApplyFilter();
    EXPECT_EQ(bank.list.filterRuns, 1);
}

// Each kind of failure shows its own box: a file failure the file text (not its exception's
// own words), an unknown one the unknown text with where it was caught. The grid comes back.
TEST(IconViewerFolder, AReadThatThrowsShowsTheBoxOfItsKindAndTheGridComesBack) {
    struct Case {
        std::function<void()> failure;
        QString box; // the box's text starts so
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("disk gone"); }, QStringLiteral("Exception thrown:disk gone in File:")},
        {[] { throw CFileException(); }, QStringLiteral("A file read/write operation failed!.")},
        {[] { throw std::bad_alloc(); }, QStringLiteral("Out of memory !. You should properly quit Vantrel asap.")},
        {[] { throw 7; }, QStringLiteral("Failure: caught an unknown exception. in File:..\\Source\\CIconViewer at Line:")},
    };
    SetMessageBoxesSuppressed(true);
    for (const Case& c : cases) {
        CFolderRig rig;
        rig.list.onRead = c.failure;
        TakeLastMessage();
        rig.viewer->RefreshFolderNow();
        const QString shown = QString::fromStdU16String(TakeLastMessage());
        EXPECT_TRUE(shown.startsWith(c.box)) << shown.toStdString();
        EXPECT_EQ(rig.viewer->GetReadingCount(), 0);
        rig.list.onRead = nullptr;
        rig.list.AddNamed(2);
        rig.viewer->SettleLayout();
        EXPECT_EQ(rig.viewer->HitTestIcon(QPoint(10, 10)), 0);
    }
    SetMessageBoxesSuppressed(false);
}

TEST(IconViewerFolder, AnUnchangedFileIsOnlyRedrawnAChangedOneKeepsItsSelection) {
    const fs::path folder = fs::temp_directory_path() / ("vantrel-fileicon-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "A.ruv") << "a";
    CFolderRig rig;
    rig.list.folder = folder.string() + "/";
    CFileSpec spec;
    spec.SetPath(folder.string() + "/");
    spec.SetName("A.ruv");
    CDateTime lastWrite;
    CStreamFactoryPC factory;
    ASSERT_TRUE(factory.GetFileTimes(spec, &lastWrite, nullptr));
    CFakeEntry entry{"A.ruv"};
    entry.selected = true;
    entry.modified = lastWrite;
    rig.list.entries.push_back(entry);

    rig.viewer->UpdateFileIcon(spec, false, true);
    EXPECT_EQ(rig.list.adds, 0);

    rig.list.entries[0].modified = CDateTime(2001, 1, 1, 0, 0, 0);
    rig.viewer->UpdateFileIcon(spec, false, true);
    EXPECT_EQ(rig.list.adds, 1);
    EXPECT_TRUE(rig.list.entries[0].selected);
    EXPECT_EQ(rig.list.entries[0].modified, lastWrite);

    // A record that announces the file's change while it is being re-read (before it holds the
    // new date) has the icon redrawn, not updated again without end.
    rig.list.entries[0].modified = CDateTime(2001, 1, 1, 0, 0, 0);
    int announced = 0;
    rig.list.onAdd = [&](const CFileSpec& changed) {
        ++announced;
        rig.viewer->UpdateFileIcon(changed, false, false);
    };
    rig.viewer->UpdateFileIcon(spec, false, false);
    rig.list.onAdd = nullptr;
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(rig.list.adds, 2);
    EXPECT_EQ(rig.list.entries[0].modified, lastWrite);

    // An unknown file is left alone when only known ones count; otherwise it is added.
    std::ofstream(folder / "B.ruv") << "b";
    spec.SetName("B.ruv");
    rig.viewer->UpdateFileIcon(spec, false, true);
    EXPECT_EQ(rig.list.entries.size(), 1u);
    rig.viewer->UpdateFileIcon(spec, false, false);
    EXPECT_EQ(rig.list.entries.size(), 2u);
    // A folder or a vanished file changes nothing.
    spec.SetName("gone.ruv");
    rig.viewer->UpdateFileIcon(spec, false, false);
    EXPECT_EQ(rig.list.adds, 3);
    fs::remove_all(folder);
}

// The viewer's own file search: a wildcard pattern delivers the matching entries of its
// folder (brackets in a name are plain characters), a new search starts afresh, and a changed
// folder or system file (a pipe) found by its full path is not listed.
TEST(IconViewerFolder, TheOwnFileSearchAndWhatItLeavesOut) {
    const fs::path folder = fs::temp_directory_path() / ("vantrel-filesearch-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "Sub.ruv");
    std::ofstream(folder / "Scan [1].ruv") << "a";
    std::ofstream(folder / "Scan 2.ruv") << "b";
    std::ofstream(folder / "Scan 2.tif") << "c";
    ASSERT_EQ(::mkfifo((folder / "Pipe.ruv").c_str(), 0600), 0);
    CFolderRig rig;
    const std::string base = folder.string() + "/";
    std::set<std::string> names;
    CIconViewer::SFindData data;
    bool first = true;
    while (rig.viewer->FindNextFile(base + "Scan ?*.ruv", data, first))
        names.insert(data.name);
    EXPECT_FALSE(first);
    EXPECT_EQ(names, (std::set<std::string>{"Scan [1].ruv", "Scan 2.ruv"}));
    first = true;
    ASSERT_TRUE(rig.viewer->FindNextFile(base + "Scan [1].ruv", data, first));
    EXPECT_EQ(data.name, "Scan [1].ruv");
    EXPECT_FALSE(rig.viewer->FindNextFile(base + "Scan [1].ruv", data, first)) << "one file, delivered once";
    first = true;
    ASSERT_TRUE(rig.viewer->FindNextFile(base + "Sub.ruv", data, first));
    EXPECT_TRUE(data.directory);
    first = true;
    ASSERT_TRUE(rig.viewer->FindNextFile(base + "Pipe.ruv", data, first));
    EXPECT_TRUE(data.system);
    first = true;
    EXPECT_FALSE(rig.viewer->FindNextFile(base + "Gone.ruv", data, first));

    rig.list.folder = base;
    for (const char* name : {"Sub.ruv", "Pipe.ruv", "Gone.ruv"}) {
        CFileSpec spec;
        spec.SetPath(base);
        spec.SetName(name);
        rig.viewer->UpdateFileIcon(spec, false, false);
        EXPECT_EQ(rig.list.adds, 0) << name;
    }
    CFileSpec scan;
    scan.SetPath(base);
    scan.SetName("Scan [1].ruv");
    rig.viewer->UpdateFileIcon(scan, false, false);
    EXPECT_EQ(rig.list.adds, 1);
    fs::remove_all(folder);
}

TEST(IconViewerFolder, PendingSelectionOnceListed) {
    CFolderRig rig;
    rig.list.AddNamed(3);
    rig.list.entries[0].selected = true;
    CFileSpec pending;
    rig.list.GetFileSpec(2, pending);
    rig.viewer->SetPendingSelection(pending);
    rig.viewer->ApplyPendingSelection();
    EXPECT_FALSE(rig.list.entries[0].selected);
    EXPECT_TRUE(rig.list.entries[2].selected);
    EXPECT_TRUE(rig.viewer->GetCurrentImage() == pending);

    // Already the current image: dropped, nothing selected.
    rig.list.entries[2].selected = false;
    rig.viewer->SetPendingSelection(pending);
    rig.viewer->ApplyPendingSelection();
    EXPECT_FALSE(rig.list.entries[2].selected);
}

// A camera back that comes or goes: the bank's list takes the camera (or none) and the bank
// is read again at once.
TEST(IconViewerFolder, ABankCameraThatGoesIsTakenAndTheBankReadAgain) {
    CFolderRig bank;
    bank.list.bank = true;
    bank.list.camera = true;
    bank.list.folder.clear();
    bank.viewer->SetBankCamera(nullptr);
    EXPECT_FALSE(bank.list.camera);
    EXPECT_EQ(bank.list.bankLoads, 1);
    EXPECT_EQ(bank.parent.windowTitle(), QStringLiteral("Import"));
}
