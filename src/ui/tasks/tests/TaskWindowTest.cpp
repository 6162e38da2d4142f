#include <atomic>
#include <thread>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>
#include <QtGlobal>

#include <cstdlib>

#include "ui/frame/MainFrame.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/CommandTarget.h"
#include "ui/kit/ControlNames.h"
#include "ui/kit/QtPlatform.h"
#include "ui/tasks/tests/TaskWindowFixture.h"

namespace {

std::vector<int> Icons(const std::vector<CTrayCall>& calls) {
    std::vector<int> icons;
    for (const CTrayCall& call : calls)
        icons.push_back(call.icon);
    return icons;
}

TEST_F(TaskWindowTest, TitleTipAndLabelFollowTheUnfinishedCount) {
    struct Case {
        const char* base;
        int count;
        const char* title;
        const char* tip;
        const char* label;
    } cases[] = {
        {"Task list", 3, "Task list (Number of active tasks are 3)", "Vantrel : Number of active tasks are 3",
         "Unfinished 3"},
        {"", 1, "Tasks (Number of active tasks are 1)", "Vantrel : Number of active tasks are 1",
         "Unfinished 1"},
        {"Task list", 0, "Task list", "Vantrel : Number of active tasks are 0", ""},
    };
    for (const Case& c : cases) {
        delete m_window;
        MakeWindow(400, 300, QString::fromUtf8(c.base));
        EXPECT_EQ(m_window->BuildTitle(false, c.count), QString::fromUtf8(c.title)) << c.count;
        EXPECT_EQ(m_window->BuildTitle(true, c.count), QString::fromUtf8(c.tip)) << c.count;
        EXPECT_EQ(m_window->GetUnfinishedLabel()->text(), QString::fromUtf8(c.label)) << c.count;
        EXPECT_EQ(m_window->GetUnfinishedLabel()->isHidden(), c.count == 0) << c.count;
    }
}

TEST_F(TaskWindowTest, TrayIconAppearsAnimatesAndGoesWithTheUnfinishedTasks) {
    MakeWindow();
    m_window->RefreshTasks(false);
    EXPECT_TRUE(m_tray.m_calls.empty());
    const std::uint32_t id = AddTask("one");
    m_window->RefreshTasks(false);
    ASSERT_EQ(m_tray.m_calls.size(), 1u);
    EXPECT_EQ(m_tray.m_calls[0].message, eNimAdd);
    EXPECT_EQ(m_tray.m_calls[0].icon, 2047);
    EXPECT_TRUE(m_window->IsActivityTimerRunning());
    for (int tick = 0; tick < 7; ++tick)
        m_window->UpdateActivity(true); // what timer 89 does every 500 ms
    const std::vector<int> expected = {2047, 2046, 2045, 2044, 2045, 2046, 2047, 2046};
    EXPECT_EQ(Icons(m_tray.m_calls), expected);
    for (std::size_t i = 1; i < m_tray.m_calls.size(); ++i)
        EXPECT_EQ(m_tray.m_calls[i].message, eNimModify);

    Finish(id);
    m_window->RefreshTasks(false);
    EXPECT_EQ(m_tray.m_calls.back().message, eNimDelete);
    EXPECT_EQ(m_tray.m_calls.back().tip, QStringLiteral("Vantrel : Number of active tasks are 0"));
    EXPECT_FALSE(m_window->IsActivityTimerRunning());
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Task list"));
}

TEST_F(TaskWindowTest, ClosingTheIconKeepsItAwayAndFreezesTitleAndLabel) {
    MakeWindow();
    AddTask("one");
    m_window->RefreshTasks(false);
    m_window->OnTrayCommand(kTaskCloseIconCommand);
    EXPECT_EQ(m_tray.m_calls.back().message, eNimDelete);
    EXPECT_EQ(m_tray.m_calls.back().tip, QStringLiteral("Number of active tasks"));
    EXPECT_FALSE(m_window->IsActivityTimerRunning());
    const QString title = m_window->windowTitle();
    const QString label = m_window->GetUnfinishedLabel()->text();
    const std::size_t calls = m_tray.m_calls.size();
    AddTask("two");
    AddTask("three");
    m_window->RefreshTasks(true);
    EXPECT_EQ(m_tray.m_calls.size(), calls);
    EXPECT_EQ(m_window->windowTitle(), title);
    EXPECT_EQ(m_window->GetUnfinishedLabel()->text(), label);
}

TEST_F(TaskWindowTest, ThreeTasksRunToTheEndWithBarsCountsAndOpening) {
    MakeWindow();
    std::uint32_t ids[3] = {AddTask("first"), AddTask("second"), AddTask("third")};
    ASSERT_TRUE(Until([&] { return Task(ids[0])->fState == kTaskActive; }));
    m_window->RefreshTasks(true);
    CTaskListView* list = m_window->GetList();
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Task list (Number of active tasks are 3)"));
    Progress(ids[0], 0.42);
    m_window->RefreshTasks(false);
    CTaskListViewProgressCtrl* bar = list->GetBar(ids[0]);
    ASSERT_NE(bar, nullptr);
    list->grab(); // drawing keeps the bar at the percent
    EXPECT_EQ(bar->value(), 42);
    EXPECT_FALSE(bar->isHidden());
    Progress(ids[0], 1.0);
    list->grab();
    EXPECT_EQ(list->GetBar(ids[0]), nullptr); // above 99 % the bar goes

    const char* titles[] = {"Task list (Number of active tasks are 2)",
                            "Task list (Number of active tasks are 1)", "Task list"};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            ASSERT_TRUE(Until([&] { return Task(ids[i])->fState == kTaskActive; }));
        }
        Finish(ids[i]);
        ASSERT_TRUE(Until([&] { return m_window->windowTitle() == QString::fromUtf8(titles[i]); }))
            << m_window->windowTitle().toStdString();
    }
    EXPECT_EQ(m_tray.m_calls.back().message, eNimDelete);
    EXPECT_TRUE(m_window->GetUnfinishedLabel()->isHidden());
}

TEST_F(TaskWindowTest, RowsAreDrawnWithBandsBarAndTexts) {
    MakeWindow();
    CTaskListView* list = m_window->GetList();
    list->setParent(nullptr); // a bare 300-wide list: no Remove button beside it
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->resize(300, 200);
    const std::uint32_t active = AddTask("active");
    AddTask("waiting");
    ASSERT_TRUE(Until([&] { return Task(active)->fState == kTaskActive; }));
    Progress(active, 0.5);
    list->RefreshRows(true);
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetProgressBarRect(0), QRect(QPoint(244, 10), QPoint(297, 25)));
    CTaskListViewProgressCtrl* bar = list->GetBar(active);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(QPoint(244, 10), QPoint(297, 25)));
    const QImage image = list->viewport()->grab().toImage();
    EXPECT_EQ(image.pixel(150, 1), qRgb(237, 243, 254));
    EXPECT_EQ(image.pixel(150, 37), qRgb(255, 255, 255));
    // The texts begin at column 41, the percentage ends 5 pixels left of the bar.
    auto inkColumns = [&image](int top, int bottom, int from, int to) {
        int first = -1;
        int last = -1;
        for (int x = from; x < to; ++x)
            for (int y = top; y < bottom; ++y)
                if (qGray(image.pixel(x, y)) < 128) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
        return std::pair(first, last);
    };
    EXPECT_GE(inkColumns(2, 34, 35, 200).first, 41);
    EXPECT_LE(inkColumns(2, 34, 35, 200).first, 43);
    const auto percent = inkColumns(10, 26, 180, 244);
    EXPECT_GE(percent.first, 0);
    EXPECT_LE(percent.second, 238);
    EXPECT_GE(percent.second, 236);
    m_window->GetList()->setParent(m_window);
}

TEST_F(TaskWindowTest, CancellingAWaitingTaskShowsItUntilItEnds) {
    MakeWindow();
    const std::uint32_t active = AddTask("active");
    const std::uint32_t waiting = AddTask("waiting");
    ASSERT_TRUE(Until([&] { return Task(active)->fState == kTaskActive; }));
    m_window->RefreshTasks(true);
    Select({0, 1});
    m_window->OnCancel();
    CTaskListView* list = m_window->GetList();
    EXPECT_TRUE(list->IsCancelling(active));
    EXPECT_TRUE(list->IsCancelling(waiting));
    EXPECT_EQ(list->GetBar(active), nullptr);
    ASSERT_TRUE(Until([&] { return Task(active)->fState == kTaskAborted; }));
    m_window->RefreshTasks(false);
    EXPECT_FALSE(list->IsCancelling(active));
    // The waiting task keeps its "Cancelling..." line until it reaches state 3.
    EXPECT_TRUE(list->IsCancelling(waiting));
    const QImage before = list->viewport()->grab().toImage();
    list->RefreshRows(true);
    EXPECT_EQ(list->viewport()->grab().toImage(), before);
}

TEST_F(TaskWindowTest, KeysRemoveTheFinishedAndWaitingRowsAndSelectAllNeedsASelection) {
    MakeWindow();
    const std::uint32_t done = AddTask("done");
    const std::uint32_t active = AddTask("active");
    AddTask("waiting");
    ASSERT_TRUE(Until([&] { return Task(done)->fState == kTaskActive; }));
    Finish(done);
    ASSERT_TRUE(Until([&] { return Task(active)->fState == kTaskActive; }));
    m_window->RefreshTasks(true);
    CTaskListView* list = m_window->GetList();
    ASSERT_EQ(list->GetCount(), 3);

    list->clearSelection();
    QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::sendEvent(list, &ctrlA);
    EXPECT_TRUE(list->GetSelectedRows().empty());
    Select({1});
    m_window->UpdateButtons();
    EXPECT_FALSE(m_window->GetRemoveButton()->isEnabled());
    QCoreApplication::sendEvent(list, &ctrlA);
    EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{0, 1, 2}));
    // The buttons follow a selection made with the keys as they follow a click.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_window->GetRemoveButton()->isEnabled());
    EXPECT_TRUE(m_window->GetCancelButton()->isEnabled());

    int removals = 0;
    struct CCountRemovals : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == CWindowMessageEvent::EventType() &&
                static_cast<CWindowMessageEvent*>(event)->m_message == kTaskRowsRemovedMessage)
                ++*count;
            return false;
        }
    } filter;
    filter.count = &removals;
    m_window->installEventFilter(&filter);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &del);
    QCoreApplication::processEvents();
    m_window->removeEventFilter(&filter);
    EXPECT_EQ(removals, 1);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(*list->GetItem(0), active);
    Select({0});
    m_window->UpdateButtons();
    EXPECT_FALSE(m_window->GetRemoveButton()->isEnabled());
    EXPECT_TRUE(m_window->GetCancelButton()->isEnabled());
}

TEST_F(TaskWindowTest, RemoveSelectsTheRowThatTookThePlaceOfTheRemovedOne) {
    MakeWindow();
    std::vector<std::uint32_t> ids;
    for (const char* name : {"a", "b", "c", "d", "e"})
        ids.push_back(AddTask(name));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Until([&] { return Task(ids[i])->fState == kTaskActive; }));
        Finish(ids[i]);
    }
    ASSERT_TRUE(Until([&] { return Task(ids[3])->fState == kTaskActive; }));
    m_window->RefreshTasks(true);
    CTaskListView* list = m_window->GetList();
    ASSERT_EQ(list->GetCount(), 5);
    Select({3});
    m_window->OnRemove(); // the active task stays
    EXPECT_EQ(list->GetCount(), 5);
    Select({2});
    m_window->OnRemove();
    EXPECT_EQ(list->GetCount(), 4);
    EXPECT_EQ(list->FindRow(ids[2]), -1);
    EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{2}));
    EXPECT_EQ(*list->GetItem(2), ids[3]);
}

TEST_F(TaskWindowTest, DraggingRowsMovesTheirTasksBeforeTheDropRow) {
    MakeWindow();
    std::vector<std::uint32_t> ids;
    for (const char* name : {"five", "six", "seven", "eight"})
        ids.push_back(AddTask(name));
    ASSERT_TRUE(Until([&] { return Task(ids[0])->fState == kTaskActive; }));
    m_window->RefreshTasks(true);
    CTaskListView* list = m_window->GetList();
    Select({0, 2, 3});
    list->CollectMovableSelection(); // the active row never moves
    const QByteArray payload = list->GetDragData(2);
    EXPECT_EQ(payload.toHex(' '), QByteArray("02 00 00 00 03 00 00 00 ff ff ff ff"));

    auto order = [&] {
        std::vector<std::uint32_t> tasks;
        for (int i = 0; i < m_manager->GetTaskCount(); ++i)
            if (IsListedTask(m_manager->GetTaskAt(i)))
                tasks.push_back(m_manager->GetTaskAt(i)->fTaskID);
        return tasks;
    };
    auto rows = [&] {
        std::vector<std::uint32_t> tasks;
        for (int row = 0; row < list->GetCount(); ++row)
            tasks.push_back(static_cast<std::uint32_t>(*list->GetItem(row)));
        return tasks;
    };
    QMimeData foreign;
    foreign.setData(QStringLiteral("text/plain"), payload);
    EXPECT_FALSE(list->HandleDrop(list->GetRowRect(1).center(), &foreign, Qt::MoveAction, Qt::NoModifier));
    QMimeData data;
    data.setData(QString::fromLatin1(kListDragFormat), payload);
    const QPoint below(5, list->GetRowRect(3).bottom() + 20);
    list->HandleDrop(below, &data, Qt::MoveAction, Qt::NoModifier);
    EXPECT_EQ(order(), ids);
    EXPECT_TRUE(list->HandleDrop(list->GetRowRect(1).center(), &data, Qt::MoveAction, Qt::NoModifier));
    const std::vector<std::uint32_t> expected = {ids[0], ids[2], ids[3], ids[1]};
    EXPECT_EQ(order(), expected);
    EXPECT_EQ(rows(), expected);
}

TEST_F(TaskWindowTest, AutoScrollStepsFasterFurtherBelowTheList) {
    EXPECT_EQ(AutoScrollInterval(100, 36), 83);
    EXPECT_EQ(AutoScrollInterval(-5, 36), 250);
    MakeWindow();
    for (int i = 0; i < 12; ++i)
        AddTask("t");
    m_window->RefreshTasks(true);
    CTaskListView* list = m_window->GetList();
    list->MoveInsertionMark(1);
    list->UpdateAutoScroll(list->viewport()->height() + 100);
    EXPECT_EQ(list->GetScrollInterval(), 83);
    EXPECT_EQ(list->GetActiveScrollTimer(), kScrollDownTimer);
    list->UpdateAutoScroll(list->viewport()->height() - 5);
    EXPECT_EQ(list->GetScrollInterval(), 250);
    list->UpdateAutoScroll(50);
    EXPECT_EQ(list->GetActiveScrollTimer(), 0);
}

TEST_F(TaskWindowTest, ShiftPressSelectsTheRowUnderOrNearestThePoint) {
    CTaskListView* list = MakeListOfThree();
    ASSERT_EQ(list->GetCount(), 3);
    struct Case {
        QPoint point;
        int selected;
        int dragSource;
    } cases[] = {
        {list->GetRowRect(1).center(), 1, 1},
        {QPoint(5, list->GetRowRect(2).bottom() + 30), 2, -1}, // below the last row
    };
    for (const Case& c : cases) {
        list->clearSelection();
        QMouseEvent press(QEvent::MouseButtonPress, c.point, list->viewport()->mapToGlobal(c.point), Qt::LeftButton,
                          Qt::LeftButton, Qt::ShiftModifier);
        QCoreApplication::sendEvent(list->viewport(), &press);
        EXPECT_EQ(list->GetSelectedRows(), std::vector<int>{c.selected}) << c.point.y();
        EXPECT_EQ(list->GetDragSource(), c.dragSource) << c.point.y();
    }
}

TEST_F(TaskWindowTest, InsertionMarkOfAForeignDragIsDrawnUntilTheDrop) {
    CTaskListView* list = MakeListOfThree();
    ASSERT_FALSE(list->IsDragging());
    auto markPixel = [&] {
        const QImage picture = list->viewport()->grab().toImage();
        return QColor(picture.pixel(list->GetRowRect(1).center().x(), list->GetRowRect(1).top() + 1));
    };
    list->MoveInsertionMark(1); // a drag from another list hovers over row 1
    EXPECT_TRUE(list->IsInsertionMarkShown());
    EXPECT_EQ(markPixel(), QColor(Qt::black));
    QMimeData data;
    data.setData(QString::fromLatin1(kListDragFormat), QByteArray("\xff\xff\xff\xff", 4));
    EXPECT_TRUE(list->HandleDrop(list->GetRowRect(1).center(), &data, Qt::MoveAction, Qt::NoModifier));
    EXPECT_FALSE(list->IsInsertionMarkShown());
    EXPECT_NE(markPixel(), QColor(Qt::black));
}

TEST_F(TaskWindowTest, ScrollKeepsTheActiveBarOnItsRow) {
    MakeWindow(400, 200);
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back(AddTask("t"));
    ASSERT_TRUE(Until([&] { return Task(ids[0])->fState == kTaskActive; }));
    m_window->show();
    m_window->RefreshTasks(true);
    CTaskListView* list = m_window->GetList();
    // Row 1 becomes the active one after the first task ends.
    Finish(ids[0]);
    ASSERT_TRUE(Until([&] { return Task(ids[1])->fState == kTaskActive; }));
    m_window->RefreshTasks(true);
    CTaskListViewProgressCtrl* bar = list->GetBar(ids[1]);
    ASSERT_NE(bar, nullptr);
    for (int position : {1, 1, 0}) {
        list->verticalScrollBar()->setValue(position);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->geometry(), list->GetProgressBarRect(1)) << position;
        EXPECT_TRUE(bar->isVisible()) << position;
    }
}

TEST_F(TaskWindowTest, SizeLimitsFollowTheCreatedWidth) {
    struct Case {
        int width, minWidth;
    } cases[] = {{400, 300}, {150, 100}};
    for (const Case& c : cases) {
        delete m_window;
        MakeWindow(c.width, 300);
        EXPECT_EQ(m_window->minimumSize(), QSize(c.minWidth, 187)) << c.width;
        EXPECT_EQ(m_window->maximumHeight(), m_window->screen()->geometry().height() - 40);
    }
}

TEST_F(TaskWindowTest, RowsOfUnknownTasksAreSkippedAndDroppedAtTheNextRefresh) {
    MakeWindow();
    AddTask("real");
    m_window->RefreshTasks(true);
    CTaskListView* list = m_window->GetList();
    list->AddItem(new unsigned long(9999));
    Select({1});
    m_window->UpdateButtons();
    EXPECT_FALSE(m_window->GetRemoveButton()->isEnabled());
    EXPECT_FALSE(m_window->GetCancelButton()->isEnabled());
    m_window->OnCancel();
    list->RemoveSelectedTasks();
    EXPECT_EQ(list->GetCount(), 2);
    list->grab(); // drawing skips the row
    list->RefreshRows(false);
    EXPECT_EQ(list->GetCount(), 1);
}

TEST_F(TaskWindowTest, NotificationsRacingTheWindowsDestructionAreSafe) {
    for (int round = 0; round < 20; ++round) {
        MakeWindow();
        std::atomic<bool> stop{false};
        std::thread notifier([&stop] {
            while (!stop.load())
                NotifyTaskWindow(0);
        });
        QCoreApplication::processEvents();
        delete m_window;
        m_window = nullptr;
        QCoreApplication::processEvents();
        stop.store(true);
        notifier.join();
        EXPECT_EQ(CTaskWindow::GetTaskWindow(), nullptr);
    }
}

TEST_F(TaskWindowTest, TerminateTasksEndsTheRunningTask) {
    MakeWindow();
    const std::uint32_t id = AddTask("long");
    ASSERT_TRUE(Until([&] { return Task(id)->fState == kTaskActive; }));
    m_window->TerminateTasks();
    EXPECT_TRUE(Task(id)->fServerTask->WaitForThreadEnd(5000));
}

} // namespace

namespace {

// The window on a real (virtual) display: run by the xvfb test only.
class RealWindowTaskTest : public TaskWindowTest {};

TEST_F(RealWindowTaskTest, TwoRowsOnScreen) {
    if (!std::getenv("VANTREL_REAL_WINDOW"))
        GTEST_SKIP() << "needs a display";
    MakeWindow(400, 260);
    const std::uint32_t active = AddTask("active.tif");
    AddTask("waiting.tif");
    ASSERT_TRUE(Until([&] { return Task(active)->fState == kTaskActive; }));
    Progress(active, 0.3);
    m_window->show();
    m_window->RefreshTasks(true);
    ASSERT_TRUE(Until([&] { return m_window->windowHandle() && m_window->windowHandle()->isExposed(); }));
    QCoreApplication::processEvents();
    const QImage shot = m_window->grab().toImage();
    const char* folder = std::getenv("TMPDIR");
    shot.save(QString::fromUtf8(folder ? folder : "/tmp") + QStringLiteral("/task-window.png"));
    CTaskListView* list = m_window->GetList();
    const QPoint row0 = list->viewport()->mapTo(m_window, QPoint(150, 1));
    const QPoint row1 = list->viewport()->mapTo(m_window, QPoint(150, 37));
    EXPECT_EQ(shot.pixel(row0), qRgb(237, 243, 254));
    EXPECT_EQ(shot.pixel(row1), qRgb(255, 255, 255));
    CTaskListViewProgressCtrl* bar = list->GetBar(active);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Task list (Number of active tasks are 2)"));
}

} // namespace

namespace {

TEST_F(TaskWindowTest, IconDoubleClickAndMenuCommandsShowAndHideTheWindow) {
    MakeWindow();
    auto post = [this](std::intptr_t mouse) {
        QCoreApplication::postEvent(m_window, new CWindowMessageEvent(kTrayIconCallbackMessage, kTrayIconId, mouse));
        QCoreApplication::processEvents();
    };
    EXPECT_FALSE(m_window->isVisible());
    post(0x203);
    EXPECT_TRUE(m_window->isVisible());
    post(0x203);
    EXPECT_FALSE(m_window->isVisible());
    m_window->OnTrayCommand(kTaskShowCommand);
    EXPECT_TRUE(m_window->isVisible());
    m_window->OnTrayCommand(kTaskHideCommand);
    EXPECT_FALSE(m_window->isVisible());
    // A tip longer than the icon record holds is cut to 127 characters.
    SetTrayIcon(eNimModify, QString(200, QLatin1Char('x')), m_window, 2044);
    EXPECT_EQ(m_tray.m_calls.back().tip.size(), kTrayTipMaxLength);
}

TEST_F(TaskWindowTest, CloseWindowCommandClosesOnceTheMessageIsDone) {
    MakeWindow();
    m_window->show();
    auto command = [this](std::uintptr_t id) {
        CWindowMessageEvent message(kWmCommand, id, 0);
        QCoreApplication::sendEvent(m_window, &message);
    };
    command(33039); // another command leaves the window alone
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_window->isVisible());
    command(kTaskCloseWindowCommand);
    EXPECT_TRUE(m_window->isVisible()); // posted, not closed inside the command
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_window->isVisible());
}

TEST_F(TaskWindowTest, CtrlWInTheWindowSendsItTheCloseWindowCommand) {
    CMainFrame frame;
    frame.setMenuBar(frame.LoadAlternateMenu());
    // The main window's own close-window command, recorded in place of its handling.
    std::vector<int> ranOnFrame;
    frame.GetCommandMap().AddCommand(kTaskCloseWindowCommand, [&](int id) { ranOnFrame.push_back(id); });
    SetAppMainWindow(&frame);
    frame.show();
    MakeWindow();
    m_window->show();
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    QTest::keyClick(m_window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_window->isVisible(); }, 2000))
        << "the window's own close-window command did not run";
    EXPECT_TRUE(ranOnFrame.empty()) << "the key ran the main window's command instead of the window's";
    SetAppMainWindow(nullptr);
}

TEST_F(TaskWindowTest, AScreenReaderReadsEachRowsTaskAndTheRunningOnesProgress) {
    // The program's naming of its controls, as the application installs it.
    InstallQtPlatformInterfaces();
    MakeWindow();
    std::uint32_t ids[2] = {AddTask("first"), AddTask("second")};
    ASSERT_TRUE(Until([&] { return Task(ids[0])->fState == kTaskActive; }));
    m_window->RefreshTasks(true);
    Progress(ids[0], 0.42);
    m_window->RefreshTasks(false);
    CTaskListView* list = m_window->GetList();
    m_window->show();
    list->grab();
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(rows, nullptr);
    ASSERT_NE(rows->tableInterface(), nullptr);
    ASSERT_EQ(rows->tableInterface()->rowCount(), 2);
    const QString running = rows->tableInterface()->cellAt(0, 0)->text(QAccessible::Name);
    EXPECT_TRUE(running.startsWith(QStringLiteral("first")) && running.endsWith(QStringLiteral(", 42%")))
        << running.toStdString();
    EXPECT_TRUE(rows->tableInterface()->cellAt(1, 0)->text(QAccessible::Name).startsWith(QStringLiteral("second")));
    ASSERT_NE(list->GetBar(ids[0]), nullptr);
    EXPECT_EQ(list->GetBar(ids[0])->accessibleName().toStdString(), "first");
    std::vector<std::string> nameless;
    for (const CNamelessControl& control : FindNamelessControls(m_window))
        nameless.push_back(DescribeNameless(control).toStdString());
    EXPECT_TRUE(nameless.empty()) << nameless.front();
    UninstallQtPlatformInterfaces();
    Finish(ids[0]);
    ASSERT_TRUE(Until([&] { return Task(ids[1])->fState == kTaskActive; }));
    Finish(ids[1]);
}

} // namespace

namespace {

// Collects the toolkit's warnings while it lives.
class CWarningCatcher {
public:
    CWarningCatcher() { s_warnings.clear(); m_previous = qInstallMessageHandler(&CWarningCatcher::Handle); }
    ~CWarningCatcher() { qInstallMessageHandler(m_previous); }
    static QStringList s_warnings;

private:
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_warnings << text;
    }
    QtMessageHandler m_previous = nullptr;
};
QStringList CWarningCatcher::s_warnings;

TEST_F(TaskWindowTest, TheBarFollowsThePercentWithoutRepaintingInsideThePaint) {
    MakeWindow();
    const std::uint32_t id = AddTask("export.tif");
    ASSERT_TRUE(Until([&] { return Task(id)->fState == kTaskActive; }));
    m_window->show();
    m_window->RefreshTasks(true);
    CTaskListView* list = m_window->GetList();
    CTaskListViewProgressCtrl* bar = list->GetBar(id);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(Until([&] { return bar->isVisible(); }));
    CWarningCatcher catcher;
    for (double fraction : {0.25, 0.5, 0.75}) {
        Progress(id, fraction);
        list->viewport()->repaint(); // the row's drawing moves the bar
        const int percent = static_cast<int>(fraction * 100 + 0.5);
        ASSERT_TRUE(Until([&] { return bar->value() == percent; })) << bar->value();
    }
    Progress(id, 1.0);
    list->viewport()->repaint();
    EXPECT_TRUE(Until([&] { return list->GetBar(id) == nullptr; }));
    EXPECT_TRUE(CWarningCatcher::s_warnings.isEmpty()) << CWarningCatcher::s_warnings.join('\n').toStdString();
}

} // namespace
