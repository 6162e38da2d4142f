// Opening the selected image through the preview window, the open button held back while
// requests are pending, scrolling cells into view and finding files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QScrollBar>

#include "ui/browser/IconWindow.h"

#include "BrowserTestSupport.h"

namespace {
CFileSpec Spec(const std::string& path, const std::string& name) {
    CFileSpec spec;
    spec.SetPath(path);
    spec.SetName(name);
    return spec;
}
} // namespace

TEST(IconViewerNavigate, OpeningPostsToThePreviewAndHoldsTheOpenButton) {
    CViewerRig rig(500, 600, 6);
    auto& posted = rig.view.m_window.m_posted;
    QWidget* open = GetDlgItem(&rig.parent, 1005);
    const auto windowWord = reinterpret_cast<std::intptr_t>(&rig.parent);

    rig.Select({1, 3});
    EXPECT_EQ(rig.viewer->OpenSelectedImage(true), 0);
    EXPECT_TRUE(posted.empty());

    rig.Select({3});
    EXPECT_NE(rig.viewer->OpenSelectedImage(true), 0);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], (CRecordedMessage{30300, 0, windowWord}));
    EXPECT_EQ(GetBrowserContext().nPendingOpens, 1);
    EXPECT_FALSE(open->isEnabled());
    EXPECT_EQ(rig.viewer->GetCurrentImage().GetName(), "Scan 4.ruv");
    EXPECT_EQ(rig.viewer->GetAnchorIndex(), 3);
    EXPECT_EQ(rig.viewer->GetContextFile().GetName(), "Scan 4.ruv");

    rig.viewer->OpenSelectedImage(true);
    EXPECT_EQ(GetBrowserContext().nPendingOpens, 2);
    OnBrowserOpenHandled(&rig.parent);
    EXPECT_FALSE(open->isEnabled());
    rig.viewer->UpdateButtons();
    EXPECT_FALSE(open->isEnabled());
    OnBrowserOpenHandled(&rig.parent);
    EXPECT_TRUE(open->isEnabled());

    // Return and the double click open without holding the button.
    posted.clear();
    rig.viewer->OnLButtonDblClk(0, rig.Centre(3));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], (CRecordedMessage{30300, 0, 0}));
    EXPECT_EQ(GetBrowserContext().nPendingOpens, 0);

    // A file the preview window refuses (scanner-only operation) is not opened: Return asks
    // the preview window's own check.
    posted.clear();
    rig.view.m_window.m_checkedFiles.clear();
    rig.view.m_window.m_supportsFiles = false;
    rig.viewer->SetCurrentImage(CFileSpec(), true);
    rig.viewer->OnKeyDown(13, 1, 0);
    EXPECT_EQ(rig.view.m_window.m_checkedFiles, (std::vector<std::string>{"Scan 4.ruv"}));
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(rig.viewer->GetCurrentImage().GetName().empty()) << "a refused file does not become current";
}

TEST(IconViewerNavigate, BankViewerBringsTheFrameForwardAndLetsTheListOpen) {
    CViewerRig rig(500, 600, 6);
    rig.list.bank = true;
    rig.Select({1, 2, 4});
    EXPECT_EQ(rig.viewer->OpenSelectedImage(true), 3);
    EXPECT_EQ(rig.list.openMode, 1);
    EXPECT_EQ(rig.list.openOwner, &rig.parent) << "the viewer's window owns the progress window";
    // The frame is brought forward at once (sent), before the list's routine opens them.
    EXPECT_TRUE(rig.view.m_window.m_posted.empty());
    ASSERT_EQ(rig.view.m_window.m_sent.size(), 1u);
    EXPECT_EQ(rig.view.m_window.m_sent[0], (CRecordedMessage{30319, 0, 0}));
    EXPECT_EQ(GetBrowserContext().nPendingOpens, 0);
}

TEST(IconViewerNavigate, ScrollCellIntoViewByOneAndAHalfGaps) {
    // Zoom 1.0 in one column: row 3 spans 682 to 1014; the client is 300 pixels high.
    CViewerRig rig(400, 308, 6, 1.0);
    ASSERT_EQ(rig.viewer->GetClientHeight(), 300);
    ASSERT_EQ(rig.viewer->GetCellRect(2), CRect(6, 682, 346, 1014));
    QScrollBar* bar = rig.viewer->verticalScrollBar();
    struct Case {
        int from, to;
    };
    for (const Case c : {Case{0, 723}, Case{900, 673}}) {
        bar->setValue(c.from);
        EXPECT_TRUE(rig.viewer->IsCellOutOfView(1, 3));
        rig.viewer->ScrollCellIntoView(1, 3);
        EXPECT_EQ(bar->value(), c.to) << c.from;
    }

    // A viewer narrower than a cell: a cell cut only sideways scrolls to the top.
    CViewerRig narrow(200, 708, 6, 1.0);
    narrow.viewer->verticalScrollBar()->setValue(10);
    EXPECT_TRUE(narrow.viewer->IsCellOutOfView(1, 2));
    narrow.viewer->ScrollCellIntoView(1, 2);
    EXPECT_EQ(narrow.viewer->GetScrollY(), 0);
    // A fully visible cell does not scroll; EnsureFileVisible says so.
    CViewerRig wide(400, 708, 6, 1.0);
    EXPECT_FALSE(wide.viewer->IsCellOutOfView(1, 1));
    EXPECT_TRUE(wide.viewer->EnsureFileVisible(Spec("/pictures/", "Scan 1.ruv")));
    EXPECT_FALSE(wide.viewer->EnsureFileVisible(Spec("/pictures/", "Scan 5.ruv")));
    EXPECT_GT(wide.viewer->GetScrollY(), 0);
    EXPECT_FALSE(wide.viewer->EnsureFileVisible(Spec("/pictures/", "Missing.ruv")));
}

// Making a file current with scrolling brings its cell into view as the cell scroll does: one
// and a half gaps clear of the edge it crossed, and no scroll for a cell already in view.
TEST(IconViewerNavigate, MakingAFileCurrentScrollsItsCellByOneAndAHalfGaps) {
    CViewerRig rig(400, 308, 6, 1.0);
    QScrollBar* bar = rig.viewer->verticalScrollBar();
    struct Case {
        int from, to;
    };
    for (const Case c : {Case{0, 723}, Case{900, 673}}) {
        bar->setValue(c.from);
        rig.viewer->SetCurrentImage(CFileSpec(), true);
        rig.viewer->SetCurrentImage(Spec("/pictures/", "Scan 3.ruv"), true);
        EXPECT_EQ(bar->value(), c.to) << c.from;
    }
    CViewerRig wide(400, 708, 6, 1.0);
    wide.viewer->verticalScrollBar()->setValue(10);
    ASSERT_FALSE(wide.viewer->IsCellOutOfView(1, 2));
    wide.viewer->SetCurrentImage(Spec("/pictures/", "Scan 2.ruv"), true);
    EXPECT_EQ(wide.viewer->GetScrollY(), 10) << "a cell in view stays where it is";
}

// The remembered top-left icon goes back to the top of the view (not merely into view) once,
// also at the end of the first read; after that the current image is kept in view.
TEST(IconViewerNavigate, KeepCurrentInViewRestoresTheTopLeftIconOnce) {
    for (const bool throughRead : {false, true}) {
        SCOPED_TRACE(throughRead ? "a finished read" : "directly");
        CViewerRig rig(400, 308, 6, 1.0);
        rig.viewer->SetTopLeftIcon(Spec("/pictures/", "Scan 5.ruv"));
        rig.viewer->SetCurrentImage(Spec("/pictures/", "Scan 1.ruv"));
        const auto keep = [&] {
            if (throughRead)
                rig.viewer->OnReadFinished();
            else
                rig.viewer->KeepCurrentInView();
        };
        keep();
        // The remembered icon's cell top less one gap.
        EXPECT_EQ(rig.viewer->GetScrollY(), rig.viewer->GetCellRect(4).top - rig.viewer->GetGap());
        keep();
        EXPECT_LT(rig.viewer->GetScrollY(), rig.viewer->GetCellRect(1).top) << "the current image is in view";
    }
}

TEST(IconViewerNavigate, FindingFilesAndTheQueries) {
    CViewerRig rig(500, 600, 6);
    EXPECT_EQ(rig.viewer->FindFileIndex(Spec("/PICTURES/", "scan 3.RUV")), 2);
    EXPECT_EQ(rig.viewer->FindFileIndex(Spec("/pictures/", "Scan 30.ruv")), -1);
    EXPECT_EQ(rig.viewer->FindIconIndex(Spec("/pictures/", "Scan 3.ruv")), 2);
    rig.Select({1, 4});
    EXPECT_EQ(rig.viewer->GetFirstSelectedIndex(), 1);
    EXPECT_EQ(rig.viewer->GetLastSelectedIndex(), 4);
    EXPECT_EQ(rig.viewer->GetFirstSelectedFileSpec().GetName(), "Scan 2.ruv");
    rig.Select({});
    EXPECT_EQ(rig.viewer->GetLastSelectedIndex(), 0);
    EXPECT_TRUE(rig.viewer->GetFirstSelectedFileSpec().GetName().empty());
    rig.list.entries[2].level = 2;
    EXPECT_EQ(rig.viewer->GetApprovalLevel(Spec("/pictures/", "Scan 3.ruv")), 2);
    EXPECT_EQ(rig.viewer->SetIconFileSpec(2 | 0x8000, Spec("/pictures/", "X.ruv")), -1);
    EXPECT_EQ(rig.list.entries[2].name, "Scan 3.ruv");
    rig.viewer->SetIconFileSpec(2, Spec("/pictures/", "X.ruv"));
    EXPECT_EQ(rig.list.entries[2].name, "X.ruv");

    EXPECT_TRUE(rig.viewer->PopPendingFile().GetName().empty());
    rig.viewer->AddPendingFile(Spec("/a/", "1.ruv"));
    rig.viewer->AddPendingFile(Spec("/a/", "2.ruv"));
    EXPECT_EQ(rig.viewer->PopPendingFile().GetName(), "1.ruv");
    EXPECT_EQ(rig.viewer->PopPendingFile().GetName(), "2.ruv");
}

TEST(IconViewerNavigate, AFolderThatIsGoneGivesWayToTheStartFolderWhichIsMade) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("vantrel-start-folder-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "shown");
    CViewerRig rig(500, 600, 2);
    // The start folder is the scratchpad below the pictures folder, ending with a separator.
    const std::string start = rig.viewer->GetStartFolderText();
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(start.back(), '/');
    EXPECT_NE(start.find("Scratchpad"), std::string::npos) << start;

    const std::string made = (root / "start" / "Scratchpad").string() + "/";
    rig.viewer->SetStartFolderText(made);
    struct Case {
        std::string path;
        std::string shown;
    } cases[] = {
        {(root / "shown").string() + "/", (root / "shown").string() + "/"},
        {(root / "gone").string() + "/", made},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        rig.viewer->SetFolderSpec(Spec(c.path, ""));
        EXPECT_EQ(rig.viewer->GetFolder().GetPath(), c.shown);
        EXPECT_EQ(rig.list.shownFolder, c.shown) << "the list shows the same folder";
    }
    EXPECT_TRUE(std::filesystem::is_directory(made)) << "the start folder is made";
    EXPECT_FALSE(std::filesystem::exists(root / "gone")) << "the missing folder is not made";

    // A start folder that cannot be made leaves the viewer on it, unmade.
    rig.viewer->SetStartFolderText("/proc/vantrel-no-start/");
    rig.viewer->SetFolderSpec(Spec((root / "gone").string() + "/", ""));
    EXPECT_EQ(rig.viewer->GetFolder().GetPath(), "/proc/vantrel-no-start/");
    EXPECT_FALSE(std::filesystem::exists("/proc/vantrel-no-start"));
    std::filesystem::remove_all(root);
}

TEST(IconViewerNavigate, TheWindowsOpenButtonAndReturnInTheViewer) {
    CBrowserContextGuard guard;
    CFakePreviewView view;
    CFakeIconList list;
    list.AddNamed(4);
    CIconWindow window(nullptr, &view, CIconWindow::kBrowserToolIndex, false);
    window.SetThumbnailHandler(&list, false);
    ASSERT_TRUE(window.CreateWindow());
    CIconViewer* viewer = window.GetViewer();
    list.entries[2].selected = true;
    viewer->UpdateButtons();
    auto* open = qobject_cast<QAbstractButton*>(GetDlgItem(&window, 1005));
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->isEnabled());
    open->click();
    auto& posted = view.m_window.m_posted;
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], (CRecordedMessage{30300, 0, reinterpret_cast<std::intptr_t>(&window)}));
    EXPECT_FALSE(open->isEnabled());
    OnBrowserOpenHandled(&window);
    EXPECT_TRUE(open->isEnabled());

    // Return with the focus in the viewer (the window turns it into Tab only in text fields).
    window.show();
    window.activateWindow();
    viewer->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == viewer; }));
    posted.clear();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer, &enter);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], (CRecordedMessage{30300, 0, 0}));
}

TEST(IconViewerNavigate, FolderAndFileNameOfASpec) {
    struct Case {
        const char* path;
        const char* name;
        std::u16string folder, file;
    };
    const Case cases[] = {
        {"/data/scans/", "Scan 001.ruv", u"/data/scans/", u"Scan 001.ruv"},
        {"/data/sc\xC3\xA9ns/", "\xC3\xA9t\xC3\xA9.ruv", u"/data/sc\u00E9ns/", u"\u00E9t\u00E9.ruv"},
        {"/data/scans/", "", u"/data/scans/", u""},
        {"", "loose.ruv", u"", u"loose.ruv"},
    };
    for (const Case& c : cases) {
        CFileSpec spec;
        spec.SetPath(c.path);
        spec.SetName(c.name);
        EXPECT_EQ(GetFolderOfSpec(spec), c.folder) << c.path << c.name;
        EXPECT_EQ(GetFileNameOfSpec(spec), c.file) << c.path << c.name;
    }
}
