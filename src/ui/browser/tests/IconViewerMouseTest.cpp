// Clicks with Ctrl and Shift, the rubber band driven through its real tracking loop, the
// context menu's forwarded commands, and the drag data of the folder and bank viewers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>

#include "platform/StringConversions.h"
#include "ui/browser/DragFileBlock.h"
#include "ui/browser/IconFetcherTool.h"
#include "ui/browser/IconViewerDrop.h"

#include "BrowserTestSupport.h"

namespace {
// 10 icons in 5 columns at zoom 0.25: cells 85 x 107 with 6-pixel gaps.
struct CMouseRig : CViewerRig {
    CMouseRig() : CViewerRig(500, 600, 10) {}
    void Click(int index, unsigned flags = 0) { viewer->OnLButtonDown(flags, Centre(index)); }
};

void PostMouse(QWidget* window, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QCoreApplication::postEvent(window,
                                new QMouseEvent(type, QPointF(at), QPointF(window->mapToGlobal(at)),
                                                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                                                buttons, Qt::NoModifier));
}
} // namespace

TEST(IconViewerMouse, CtrlAndShiftClicksFollowTheAnchor) {
    CMouseRig rig;
    ASSERT_EQ(rig.viewer->GetColumns(), 5);
    using V = std::vector<int>;
    rig.Click(3, CIconViewer::kMkControl);
    EXPECT_EQ(rig.Selected(), V{3});
    EXPECT_EQ(rig.viewer->GetAnchorIndex(), 3);
    rig.Click(3, CIconViewer::kMkControl);
    EXPECT_EQ(rig.Selected(), V{});
    EXPECT_EQ(rig.viewer->GetAnchorIndex(), -1);
    // Without an anchor the range starts at the first icon.
    rig.Click(5, CIconViewer::kMkShift);
    EXPECT_EQ(rig.Selected(), (V{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(rig.viewer->GetAnchorIndex(), 5);
    rig.Click(5, CIconViewer::kMkShift);
    EXPECT_EQ(rig.Selected(), V{});
    // A range back from the anchor; a plain click then selects its icon alone.
    rig.Click(7);
    rig.Click(2, CIconViewer::kMkShift);
    EXPECT_EQ(rig.Selected(), (V{2, 3, 4, 5, 6, 7}));
    rig.Click(4);
    EXPECT_EQ(rig.Selected(), V{4});
    EXPECT_EQ(rig.viewer->GetAnchorIndex(), 4);
    EXPECT_EQ(rig.viewer->GetLastClickIndex(), 4);
}

TEST(IconViewerMouse, RightClickSelectsAnUnselectedIconAloneAndKeepsASelectedOne) {
    CMouseRig rig;
    rig.viewer->SetContextMenuChooser([](int, QPoint) { return 0; });
    rig.Select({2, 4});
    rig.viewer->OnContextMenu(CIconViewer::kMkRButton, rig.Centre(7));
    EXPECT_EQ(rig.Selected(), std::vector<int>{7});
    rig.Select({2, 4});
    rig.viewer->OnContextMenu(CIconViewer::kMkRButton, rig.Centre(4));
    EXPECT_EQ(rig.Selected(), (std::vector<int>{2, 4}));
    // Empty space shows no menu.
    int asked = 0;
    rig.viewer->SetContextMenuChooser([&](int, QPoint) { return ++asked, 0; });
    rig.viewer->OnContextMenu(CIconViewer::kMkRButton, QPoint(2, 2));
    EXPECT_EQ(asked, 0);
}

TEST(IconViewerMouse, ContextMenuForwardsItsCommandsToTheParent) {
    CMouseRig rig;
    int printSetups = 0;
    GetBrowserContext().runPrintSetup = [&] { ++printSetups; };
    int menu = 0;
    int command = 0;
    rig.viewer->SetContextMenuChooser([&](int id, QPoint) { return menu = id, command; });
    const auto viewerWord = reinterpret_cast<std::uintptr_t>(rig.viewer);
    struct Case {
        int command;
        bool forwarded;
        int printRange;
    };
    for (const Case c :
         {Case{32815, true, -1}, Case{32814, true, -2}, Case{57606, false, -1}, Case{32878, true, -1},
          Case{13530, true, -1}, Case{16025, false, -1}, Case{0, false, -1}}) {
        rig.parent.messages.clear();
        rig.viewer->SetPrintRange(-1);
        command = c.command;
        rig.viewer->OnContextMenu(CIconViewer::kMkRButton, rig.Centre(6));
        EXPECT_EQ(menu, 363);
        if (c.forwarded) {
            ASSERT_EQ(rig.parent.messages.size(), 1u) << c.command;
            EXPECT_EQ(rig.parent.messages[0], (CRecordedMessage{0x0204, viewerWord, c.command}));
            EXPECT_EQ(rig.viewer->GetContextFile().GetName(), "Scan 7.ruv");
        } else {
            EXPECT_TRUE(rig.parent.messages.empty()) << c.command;
        }
        EXPECT_EQ(rig.viewer->GetPrintRange(), c.printRange) << c.command;
    }
    EXPECT_EQ(printSetups, 1);
    rig.list.bank = true;
    rig.viewer->OnContextMenu(CIconViewer::kMkRButton, rig.Centre(6));
    EXPECT_EQ(menu, 364);
}

TEST(IconViewerMouse, RubberBandThroughTheTrackerSelectsTheCellsItMeets) {
    CMouseRig rig;
    rig.parent.show();
    QWidget* window = rig.viewer->viewport();
    struct Case {
        QPoint to;
        std::vector<int> selected;
    };
    // From (0, 0): the band starts at (-2, -2) and its corner follows the mouse.
    for (const Case& c :
         {Case{QPoint(100, 120), {0, 1, 5, 6}}, Case{QPoint(-2, 300), {}}, Case{QPoint(50, 50), {0}}}) {
        rig.Select({3, 8});
        PostMouse(window, QEvent::MouseMove, QPoint(40, 40), Qt::LeftButton);
        PostMouse(window, QEvent::MouseMove, c.to, Qt::LeftButton);
        PostMouse(window, QEvent::MouseButtonRelease, c.to, Qt::NoButton);
        rig.viewer->OnLButtonDown(1, QPoint(0, 0));
        EXPECT_EQ(rig.Selected(), c.selected) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(rig.viewer->GetAnchorIndex(), -1);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
    // A grab taken by another window ends the band: the press cleared the selection and the
    // band adds nothing.
    QWidget other;
    other.show();
    rig.Select({3});
    QTimer::singleShot(0, &other, [&] { other.grabMouse(); });
    PostMouse(window, QEvent::MouseMove, QPoint(100, 120), Qt::LeftButton);
    PostMouse(window, QEvent::MouseMove, QPoint(101, 121), Qt::LeftButton);
    PostMouse(window, QEvent::MouseButtonRelease, QPoint(101, 121), Qt::NoButton);
    rig.viewer->OnLButtonDown(1, QPoint(0, 0));
    EXPECT_EQ(rig.Selected(), std::vector<int>{});
    other.releaseMouse();
}

TEST(IconViewerMouse, SelectInRectReplacesTheSelectionAndCountsLiveAdditions) {
    CMouseRig rig;
    rig.Select({9});
    // Document rectangle over row 1, columns 2 and 3.
    EXPECT_EQ(rig.viewer->SelectInRect(CRect(100, 10, 190, 20), true), 2);
    EXPECT_EQ(rig.Selected(), (std::vector<int>{1, 2}));
    EXPECT_EQ(rig.viewer->SelectInRect(CRect(100, 10, 190, 20), true), 0);
    EXPECT_EQ(rig.viewer->SelectInRect(CRect(0, 200, 10, 210), false), 0);
    EXPECT_EQ(rig.Selected(), std::vector<int>{5});
}

namespace {
// Runs a press on a selected icon with the drag replaced: returns the drag block.
QByteArray DragBlockOfPress(CMouseRig& rig, int index, Qt::DropAction answer, CIconViewer** sourceSeen) {
    QByteArray block;
    GetBrowserContext().runDrag = [&](QDrag& drag) {
        block = drag.mimeData()->data(QString::fromLatin1(kBrowserDragMimeType));
        *sourceSeen = GetBrowserContext().pDragSourceViewer;
        return answer;
    };
    rig.Click(index);
    GetBrowserContext().runDrag = nullptr;
    return block;
}

std::string PythonDecode(const QByteArray& block) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "vantrel-drag-block.bin";
    std::ofstream(file, std::ios::binary).write(block.constData(), block.size());
    const std::string command = "/usr/bin/python3 -c \"import struct,sys; b=open(sys.argv[1],'rb').read(); "
                                "n=struct.unpack('<I',b[:4])[0]; p=b[4:].decode('utf-16-le').split(chr(0)); "
                                "print(n, '|'.join([x for x in p[:n] if x]))\" " +
                                file.string();
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    std::filesystem::remove(file);
    return out;
}
} // namespace

TEST(IconViewerMouse, FolderDragCarriesTheFirstPathAndBankDragEveryPath) {
    CMouseRig rig;
    rig.Select({2, 5, 7});
    CIconViewer* source = nullptr;
    QByteArray block = DragBlockOfPress(rig, 5, Qt::CopyAction, &source);
    const std::string first = "/pictures/Scan 3.ruv";
    ASSERT_EQ(block.size(), static_cast<qsizetype>(4 + 2 * (first.size() + 1)));
    // The count is that of the selected icons; only the first path follows.
    std::uint32_t count = 0;
    std::memcpy(&count, block.constData(), 4);
    EXPECT_EQ(count, 3u);
    std::vector<std::u16string> paths;
    ASSERT_TRUE(ReadDragFileBlock(reinterpret_cast<const std::uint8_t*>(block.constData()),
                                  static_cast<std::size_t>(block.size()), paths));
    EXPECT_EQ(paths, std::vector<std::u16string>{Utf8StringToWide(first)});
    // The drop took place: the press selects nothing more, and the drag source was set only
    // while the drag ran.
    EXPECT_EQ(source, rig.viewer);
    EXPECT_EQ(GetBrowserContext().pDragSourceViewer, nullptr);
    EXPECT_EQ(rig.Selected(), (std::vector<int>{2, 5, 7}));
    if (std::filesystem::exists("/usr/bin/python3")) {
        EXPECT_EQ(PythonDecode(block), "3 " + first + "\n");
    }

    // Nothing dropped: the press goes on as a plain click.
    DragBlockOfPress(rig, 5, Qt::IgnoreAction, &source);
    EXPECT_EQ(rig.Selected(), std::vector<int>{5});

    rig.list.bank = true;
    rig.Select({1, 4, 8});
    rig.list.entries[4].inCaptureList = true;
    block = DragBlockOfPress(rig, 4, Qt::CopyAction, &source);
    ASSERT_TRUE(ReadDragFileBlock(reinterpret_cast<const std::uint8_t*>(block.constData()),
                                  static_cast<std::size_t>(block.size()), paths));
    EXPECT_EQ(paths, (std::vector<std::u16string>{u"/pictures/Scan 2.ruv", u"/pictures/Scan 5.ruv",
                                                  u"/pictures/Scan 9.ruv"}));
    if (std::filesystem::exists("/usr/bin/python3")) {
        EXPECT_EQ(PythonDecode(block), "3 /pictures/Scan 2.ruv|/pictures/Scan 5.ruv|/pictures/Scan 9.ruv\n");
    }
    // A bank whose selection is all in the capture list has nothing to transfer: no drag.
    rig.Select({4});
    block = DragBlockOfPress(rig, 4, Qt::CopyAction, &source);
    EXPECT_TRUE(block.isEmpty());
}

TEST(IconViewerMouse, DragBlockReaderRefusesDataFromOtherPrograms) {
    auto bytes = [](std::uint32_t count, const std::u16string& text, int extra = 0) {
        std::vector<std::uint8_t> b(4 + text.size() * 2 + static_cast<std::size_t>(extra), 0);
        std::memcpy(b.data(), &count, 4);
        std::memcpy(b.data() + 4, text.data(), text.size() * 2);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> block;
        bool ok;
        std::vector<std::u16string> paths;
    };
    const std::vector<Case> cases = {
        {"short", {1, 0, 0}, false, {}},
        {"count zero", bytes(0, std::u16string(u"/a\0", 3)), false, {}},
        {"count above paths", bytes(3, std::u16string(u"/a\0/b\0", 6)), true, {u"/a", u"/b"}},
        {"count below paths", bytes(1, std::u16string(u"/a\0/b\0", 6)), true, {u"/a"}},
        {"no ending zero", bytes(1, u"/pictures/a"), false, {}},
        {"empty first path", bytes(2, std::u16string(u"\0/a\0", 4)), true, {u"", u"/a"}},
        {"odd byte count", bytes(1, std::u16string(u"/a\0", 3), 1), true, {u"/a"}},
        {"odd cut path", bytes(2, std::u16string(u"/a\0/b", 5), 1), true, {u"/a"}},
        {"padding after", bytes(4, std::u16string(u"/a\0", 3), 6), true, {u"/a"}},
        {"huge count", bytes(0xFFFFFFFFu, std::u16string(u"/a\0", 3)), true, {u"/a"}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> paths{u"stale"};
        EXPECT_EQ(ReadDragFileBlock(c.block.data(), c.block.size(), paths), c.ok) << c.what;
        EXPECT_EQ(paths, c.paths) << c.what;
    }
    // The writer's block reads back; it is sized by the paths' UTF-8 lengths.
    const std::vector<std::u16string> written{u"/bilder/\u00e4.ruv", u"/b"};
    const std::vector<std::uint8_t> block = MakeDragFileBlock(written, 5);
    EXPECT_EQ(block.size(), 4u + 2 * (14 + 1) + 2 * (2 + 1));
    EXPECT_EQ(block[0], 5);
    std::vector<std::u16string> paths;
    ASSERT_TRUE(ReadDragFileBlock(block.data(), block.size(), paths));
    EXPECT_EQ(paths, written);
}

TEST(IconViewerMouse, RealMouseEventsReachTheClickRules) {
    CMouseRig rig;
    rig.parent.show();
    QWidget* viewport = rig.viewer->viewport();
    // A press on a selected icon waits for the drag to start; the button coming up first
    // makes it a click.
    auto click = [&](Qt::KeyboardModifiers modifiers, int index) {
        QTimer::singleShot(0, viewport, [&, modifiers, index] {
            QTest::mouseRelease(viewport, Qt::LeftButton, modifiers, rig.Centre(index));
        });
        QTest::mouseClick(viewport, Qt::LeftButton, modifiers, rig.Centre(index));
        QCoreApplication::processEvents();
    };
    click(Qt::ControlModifier, 3);
    click(Qt::ControlModifier, 6);
    EXPECT_EQ(rig.Selected(), (std::vector<int>{3, 6}));
    click(Qt::ShiftModifier, 8);
    EXPECT_EQ(rig.Selected(), (std::vector<int>{6, 7, 8}));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    int menus = 0;
    rig.viewer->SetContextMenuChooser([&](int, QPoint) { return ++menus, 0; });
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, rig.Centre(1));
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(rig.Selected(), std::vector<int>{1});
    EXPECT_TRUE(rig.viewer->hasFocus() || !QApplication::focusWidget());
}

TEST(IconViewerMouse, AKeyTypedWhileThePressWaitsForADragComesAfterTheClick) {
    CMouseRig rig;
    rig.parent.show();
    QWidget* viewport = rig.viewer->viewport();
    rig.Select({0});
    // Delete typed before the program took the button up: the question lists the pressed icon
    // alone and runs with the mouse free to click its buttons.
    std::vector<std::vector<int>> listed;
    std::vector<QWidget*> grabbers;
    GetBrowserContext().runRecycleDialog = [&](CIconViewer*, QWidget*, bool, int&) {
        listed.push_back(rig.Selected());
        grabbers.push_back(QWidget::mouseGrabber());
        return false;
    };
    QTimer::singleShot(0, viewport, [&] {
        QTest::keyClick(rig.viewer, Qt::Key_Delete);
        QTimer::singleShot(0, viewport,
                           [&] { QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, rig.Centre(1)); });
    });
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, rig.Centre(1));
    EXPECT_TRUE(listed.empty()) << "the key was handled inside the press";
    for (int i = 0; i < 5 && listed.empty(); ++i)
        QCoreApplication::processEvents();
    GetBrowserContext().runRecycleDialog = nullptr;
    EXPECT_EQ(listed, (std::vector<std::vector<int>>{{1}}));
    EXPECT_EQ(grabbers, std::vector<QWidget*>{nullptr});
    EXPECT_EQ(rig.Selected(), std::vector<int>{1});
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(IconViewerMouse, RealDragOfTheRubberBandOverEmptySpace) {
    CMouseRig rig;
    rig.parent.show();
    QWidget* viewport = rig.viewer->viewport();
    rig.Select({9});
    bool painted = false;
    // The band's moves and release arrive while the press is inside the tracking loop.
    QTimer::singleShot(0, viewport, [&] {
        QTest::mouseMove(viewport, QPoint(60, 60));
        QTest::mouseMove(viewport, QPoint(190, 60));
        painted = rig.viewer->GetToolHandler()->GetTracker()->IsTracking();
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(190, 60));
    });
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_TRUE(painted);
    EXPECT_EQ(rig.Selected(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(rig.viewer->GetToolHandler()->GetLastBand(), CRect(0, 0, 190, 60));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // What the user sees afterwards: the selection colour behind exactly the three cells.
    const QImage shot = viewport->grab().toImage();
    for (int i = 0; i < 10; ++i) {
        const CRect cell = rig.viewer->GetCellRect(i);
        EXPECT_EQ(shot.pixel(cell.left + 4, cell.top + 20) == qRgb(220, 220, 255), i <= 2) << i;
    }
}

TEST(IconViewerMouse, ViewerClosedWhileTheBandOrTheDragRuns) {
    {
        CMouseRig rig;
        rig.parent.show();
        QPointer<CIconViewer> viewer(rig.viewer);
        QTimer::singleShot(0, &rig.parent, [&] { delete rig.viewer; });
        rig.viewer->OnLButtonDown(1, QPoint(0, 0));
        EXPECT_TRUE(viewer.isNull());
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
    {
        CMouseRig rig;
        rig.Select({4});
        GetBrowserContext().runDrag = [&](QDrag&) {
            delete rig.viewer;
            return Qt::CopyAction;
        };
        rig.viewer->OnLButtonDown(0, rig.Centre(4));
        EXPECT_EQ(GetBrowserContext().pDragSourceViewer, nullptr);
    }
}
