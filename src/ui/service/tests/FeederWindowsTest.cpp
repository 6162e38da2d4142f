// The feeder maintenance window and the feeder mounting guide on the simulated scanner: what
// they show and which motor, scan mode, control line and drum commands reach the scanner.
#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/frame/NotifySpinButtonCtrl.h"
#include "ui/frame/ThemeComboBox.h"
#include "core/AppState.h"
#include "core/WaitCursor.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/service/FeederMaintenanceWindow.h"
#include "ui/service/FeederMountingWindow.h"
#include "ui/service/tests/UpkeepTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

class FeederWindowTest : public UpkeepTest {
protected:
    // A Sindral 540 with the feeder, the feeder motor at 20000 and the feeder in the slot.
    void OpenFeeder(std::uint8_t feeder, std::int32_t slot = 2) {
        Plug("Sindral 540", feeder);
        m_sim->motorPositions[8] = 20000;
        m_sim->feederSlot = slot;
        Open();
    }
    FeederDeviceManagerFn DeviceManager() {
        return [this] { return Manager(); };
    }
    FeederDeviceStatusFn DeviceStatus() {
        return [this] { ++m_statusRefreshes; };
    }
    void SetTray(CFeederMaintenanceWindow& window, const char* value) {
        window.GetTrayField()->setText(QString::fromLatin1(value));
        window.OnTrayKillFocus();
    }
    int m_statusRefreshes = 0;
};

TEST_F(FeederWindowTest, TheTrayShiftsTheFeederAndASlotChoiceMovesItBackFirst) {
    OpenFeeder(1);
    CFeederMaintenanceWindow window;
    window.Init(DeviceManager(), DeviceStatus());
    window.OnInitDialog();
    EXPECT_EQ(window.GetSlotBox()->currentIndex(), 4) << "the scanner's slot 2";
    std::size_t mark = Mark();
    SetTray(window, "3");
    EXPECT_EQ(Moves(mark), Lines{"motor 8 command 3 flags 0 to 21500"});
    mark = Mark();
    SetTray(window, "-2");
    EXPECT_EQ(Moves(mark), Lines{"motor 8 command 3 flags 0 to 19000"});
    EXPECT_EQ(window.GetAppliedOffset(), -1000);
    mark = Mark();
    window.GetSlotBox()->setCurrentIndex(5 + 2);
    window.OnSlotSelChange();
    EXPECT_EQ(Moves(mark), (Lines{"motor 8 command 3 flags 0 to 20000", "scan mode 4", "motor 8 command 7 flags 0 to 5"}));
    EXPECT_EQ(window.GetTrayField()->text(), "0");
    EXPECT_EQ(window.GetAppliedOffset(), 0);
    EXPECT_EQ(window.GetSlotBox()->currentIndex(), 7);
    EXPECT_EQ(window.GetPositionBox()->currentIndex(), 1);
}

TEST_F(FeederWindowTest, TheFeederMotorPositionShowsOnlyInServiceMode) {
    for (const int level : {kServiceLevelUser, kServiceLevelService}) {
        SetServiceLevel(level);
        OpenFeeder(1);
        CFeederMaintenanceWindow window;
        window.Init(DeviceManager(), DeviceStatus());
        window.OnInitDialog();
        QWidget* position = GetDlgItem(&window, CFeederMaintenanceWindow::kMotorPositionId);
        EXPECT_EQ(!position->isHidden(), level == kServiceLevelService);
        if (level != kServiceLevelService)
            continue;
        EXPECT_EQ(GetItemText(&window, CFeederMaintenanceWindow::kMotorPositionId), "20000");
        window.GetSlotBox()->setCurrentIndex(0);
        window.OnSlotSelChange();
        EXPECT_EQ(GetItemText(&window, CFeederMaintenanceWindow::kMotorPositionId), "0") << "home";
        EXPECT_EQ(window.GetSlotBox()->currentIndex(), 0);
    }
}

TEST_F(FeederWindowTest, ATrayValueOutOfRangeIsRefusedAndThePreviousOneRestored) {
    OpenFeeder(1);
    CFeederMaintenanceWindow window;
    window.Init(DeviceManager(), DeviceStatus());
    window.OnInitDialog();
    SetTray(window, "3");
    const std::size_t mark = Mark();
    SetTray(window, "101");
    EXPECT_EQ(Moves(mark), Lines{});
    EXPECT_EQ(window.GetTrayField()->text(), "3");
    ASSERT_EQ(m_boxes.m_asked.size(), 1u);
    EXPECT_EQ(window.GetAppliedOffset(), 1500);
}

TEST_F(FeederWindowTest, TheSlotBoxFollowsTheFeederAndNoFeederDisablesItsControls) {
    struct Case {
        std::uint8_t feeder;
        std::int32_t slot;
        int items;
        int selected;
        QString mount;
    };
    for (const Case& c : {Case{1, 1, 13, 3, "19:27"}, Case{2, 0, 53, 0, "19:27"}, Case{0, 0, 0, -1, "19:26"}}) {
        OpenFeeder(c.feeder, c.slot);
        CFeederMaintenanceWindow window;
        window.Init(DeviceManager(), DeviceStatus());
        window.OnInitDialog();
        EXPECT_EQ(window.GetFeederType(), c.feeder);
        EXPECT_EQ(window.GetSlotBox()->count(), c.items) << int(c.feeder);
        EXPECT_EQ(window.GetSlotBox()->currentIndex(), c.selected) << int(c.feeder);
        if (c.items > 0) {
            EXPECT_EQ(window.GetSlotBox()->itemText(0), "Home");
            EXPECT_EQ(window.GetSlotBox()->itemText(1), "Unload");
            EXPECT_EQ(window.GetSlotBox()->itemText(c.items - 1), QString::number(c.items - 3));
        }
        EXPECT_EQ(window.GetMountButton()->text(), c.mount);
        EXPECT_TRUE(window.GetMountButton()->isEnabled());
        const bool feeder = c.feeder != 0;
        EXPECT_EQ(window.GetSlotBox()->isEnabled(), feeder);
        EXPECT_EQ(window.GetPositionBox()->isEnabled(), feeder);
        EXPECT_EQ(window.GetTrayField()->isEnabled(), feeder);
        EXPECT_EQ(window.GetTraySpin()->isEnabled(), feeder);
        // The position box keeps its three service positions.
        EXPECT_EQ(window.GetPositionBox()->count(), 3);
        EXPECT_EQ(window.GetPositionBox()->currentIndex(), 1);
    }
}

TEST_F(FeederWindowTest, ServicePositionsMoveTheTransport) {
    OpenFeeder(2);
    CFeederMaintenanceWindow window;
    window.Init(DeviceManager(), DeviceStatus());
    window.OnInitDialog();
    std::size_t mark = Mark();
    window.GetPositionBox()->setCurrentIndex(2);
    window.OnPositionSelChange();
    EXPECT_EQ(Moves(mark), (Lines{"line 3 = 0", "motor 1 command 3 flags 0 to -83500"}));
    mark = Mark();
    window.GetPositionBox()->setCurrentIndex(0);
    window.OnPositionSelChange();
    EXPECT_EQ(Moves(mark), (Lines{"motor 1 command 5 flags 0 to 0", "line 4 = 0"}));
}

TEST_F(FeederWindowTest, AScannerThatStopsAnsweringDisablesTheFeederControls) {
    OpenFeeder(1);
    CFeederMaintenanceWindow window;
    window.Init(DeviceManager(), DeviceStatus());
    window.OnInitDialog();
    SetTray(window, "3");
    m_sim->SetSilent(true);
    const std::size_t mark = Mark();
    window.GetSlotBox()->setCurrentIndex(6);
    window.OnSlotSelChange();
    EXPECT_EQ(Moves(mark), Lines{});
    EXPECT_FALSE(window.IsAnswering());
    EXPECT_EQ(window.GetAppliedOffset(), 0);
    EXPECT_EQ(window.GetSlotBox()->currentIndex(), 4) << "back to the last valid selection";
    for (QWidget* control : {static_cast<QWidget*>(window.GetMountButton()), static_cast<QWidget*>(window.GetSlotBox()),
                             static_cast<QWidget*>(window.GetPositionBox()), static_cast<QWidget*>(window.GetTrayField()),
                             static_cast<QWidget*>(window.GetTraySpin())})
        EXPECT_FALSE(control->isEnabled());
}

TEST_F(FeederWindowTest, OKMovesTheTrayBackBeforeTheWindowCloses) {
    OpenFeeder(1);
    CFeederMaintenanceWindow window;
    window.Init(DeviceManager(), DeviceStatus());
    window.OnInitDialog();
    SetTray(window, "3");
    const std::size_t mark = Mark();
    window.OnOK();
    EXPECT_EQ(Moves(mark), (Lines{"motor 8 command 3 flags 0 to 20000", "scan mode 4"}));
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_FALSE(window.IsRefreshTimerRunning());
}

TEST_F(FeederWindowTest, TheSpinControlShiftsTheTrayThroughTheField) {
    OpenFeeder(1);
    CFeederMaintenanceWindow window;
    window.Init(DeviceManager(), DeviceStatus());
    window.OnInitDialog();
    window.GetTraySpin()->SetPos32(4);
    const std::size_t mark = Mark();
    CWindowMessageEvent clicked(CNotifySpinButtonCtrl::kClickedMessage, 0, 0);
    QCoreApplication::sendEvent(&window, &clicked);
    EXPECT_EQ(window.GetTrayField()->text(), "4");
    EXPECT_EQ(Moves(mark), Lines{"motor 8 command 3 flags 0 to 22000"});
}

TEST_F(FeederWindowTest, AScannerThatStaysBusyEndsTheWaitAtItsTimeOut) {
    OpenFeeder(1);
    CFeederMaintenanceWindow window;
    window.Init(DeviceManager(), DeviceStatus());
    window.OnInitDialog();
    m_sim->busyPolls = -1;
    const std::size_t mark = Mark();
    SetTray(window, "3");
    std::size_t polls = 0;
    for (std::size_t i = mark; i < m_sim->Received().size(); ++i)
        polls += m_sim->Received()[i].cdb[0] == 0xDF;
    // The transport's 10 s time-out in polls of five 17-ms ticks, for the move and the wait.
    EXPECT_GT(polls, 0u);
    EXPECT_LE(polls, 2u * (10000 / 85 + 2));
    EXPECT_EQ(Moves(mark), Lines{"motor 8 command 3 flags 0 to 21500"});
}

class MountingGuideTest : public FeederWindowTest {
protected:
    void Start(CFeederMountingWindow& guide, bool mounting) {
        guide.Init(DeviceManager(), mounting, DeviceStatus());
        guide.OnInitDialog();
    }
    // The scanner drops off the bus and comes back (with the feeder now plugged in or out).
    void Replug(CFeederMountingWindow& guide, std::uint8_t feeder) {
        m_sim->SetSilent(true);
        guide.OnGuideTimer();
        EXPECT_FALSE(guide.IsConnected());
        EXPECT_EQ(guide.GetStatusText()->text(), "7:13");
        SetFeeder(feeder);
        m_sim->SetSilent(false);
        guide.OnGuideTimer();
        EXPECT_TRUE(guide.IsConnected());
        EXPECT_EQ(guide.GetStatusText()->text(), "7:14");
    }
};

TEST_F(MountingGuideTest, MountingASlideFeeder) {
    OpenFeeder(0, 0);
    CFeederMountingWindow guide;
    Start(guide, true);
    EXPECT_EQ(guide.GetInstruction()->text(), "19:16");
    EXPECT_EQ(guide.GetNextButton()->text(), "19:23");
    std::size_t mark = Mark();
    guide.OnNext();
    EXPECT_EQ(Moves(mark), (Lines{"motor 1 command 5 flags 0 to 0", "E4 07 03 00 01"}));
    EXPECT_EQ(guide.GetStep(), 1);
    Replug(guide, 2);
    EXPECT_EQ(m_statusRefreshes, 1);
    EXPECT_EQ(guide.GetStep(), 2);
    mark = Mark();
    guide.OnNext();
    EXPECT_EQ(Moves(mark),
              (Lines{"motor 8 command 7 flags 4 to 6", "line 3 = 0", "motor 1 command 3 flags 0 to -83500"}));
    EXPECT_EQ(guide.GetStep(), 3);
    EXPECT_EQ(guide.GetInstruction()->text(), "19:19");
    EXPECT_EQ(guide.GetNextButton()->text(), "19:24");
    EXPECT_TRUE(guide.GetCancelButton()->isHidden());
    // The last press homes the transport, releases the line and the feeder, and closes.
    mark = Mark();
    guide.OnNext();
    EXPECT_EQ(Moves(mark), (Lines{"motor 1 command 5 flags 0 to 0", "line 4 = 0", "motor 8 command 5 flags 0 to 0",
                                  "motor 1 command 5 flags 0 to 0"}));
    EXPECT_EQ(guide.result(), QDialog::Accepted);
}

TEST_F(MountingGuideTest, MountingAFrameFeederThroughTheAlignment) {
    m_catalogue.m_texts[{19, 18}] = "The # is mounted";
    OpenFeeder(0, 0);
    CFeederMountingWindow guide;
    Start(guide, true);
    guide.OnNext();
    Replug(guide, 1);
    EXPECT_EQ(guide.GetStep(), 2);
    EXPECT_FALSE(guide.GetAlignButton()->isHidden());
    guide.OnAlign();
    EXPECT_EQ(guide.windowTitle(), "19:25");
    std::size_t mark = Mark();
    guide.OnNext();
    EXPECT_EQ(Moves(mark), (Lines{"motor 8 command 3 flags 0 to 50000", "motor 1 command 3 flags 0 to -83500"}));
    guide.OnNext();
    guide.OnNext();
    EXPECT_EQ(guide.GetStep(), 7);
    EXPECT_EQ(guide.GetInstruction()->text(), "The 16:8 is mounted");
    EXPECT_EQ(guide.GetNextButton()->text(), "19:24");
}

// Counts the wait cursor's shows and ends and the scanner commands sent while it shows.
class CCountingWaitCursor : public IWaitCursor {
public:
    explicit CCountingWaitCursor(std::function<std::size_t()> sent) : m_sent(std::move(sent)) {}
    void BeginWaitCursor() override { ++m_begins, m_sentAtBegin = m_sent(); }
    void EndWaitCursor() override { ++m_ends, m_sentWhileShown += m_sent() - m_sentAtBegin; }
    std::function<std::size_t()> m_sent;
    int m_begins = 0, m_ends = 0;
    std::size_t m_sentAtBegin = 0, m_sentWhileShown = 0;
};

TEST_F(MountingGuideTest, UnmountingAFrameFeeder) {
    OpenFeeder(1);
    CFeederMountingWindow guide;
    std::size_t mark = Mark();
    Start(guide, false);
    EXPECT_EQ(Moves(mark), Lines{"motor 8 command 5 flags 0 to 0"}) << "the feeder goes home at once";
    EXPECT_EQ(guide.GetInstruction()->text(), "19:28");
    mark = Mark();
    // A step's moves run under the wait cursor.
    CCountingWaitCursor cursor([this] { return m_sim->Received().size(); });
    IWaitCursor* savedCursor = GetWaitCursor();
    SetWaitCursor(&cursor);
    guide.OnNext();
    SetWaitCursor(savedCursor);
    EXPECT_EQ(cursor.m_begins, 1);
    EXPECT_EQ(cursor.m_ends, 1);
    EXPECT_EQ(cursor.m_sentWhileShown, m_sim->Received().size() - mark);
    EXPECT_EQ(Moves(mark), (Lines{"motor 1 command 3 flags 0 to -8500", "E4 07 03 00 01"}));
    EXPECT_EQ(guide.GetInstruction()->text(), "19:31");
    mark = Mark();
    guide.OnNext();
    EXPECT_EQ(Moves(mark), Lines{"motor 1 command 5 flags 0 to 0"});
    EXPECT_TRUE(guide.IsFinished());
    EXPECT_EQ(guide.result(), QDialog::Accepted);
}

TEST_F(MountingGuideTest, UnmountingASlideFeederFollowsTheScannerAsItReturns) {
    m_catalogue.m_texts[{19, 32}] = "Take off the #";
    OpenFeeder(2, 5);
    CFeederMountingWindow guide;
    std::size_t mark = Mark();
    Start(guide, false);
    EXPECT_EQ(Moves(mark).back(), "motor 8 command 7 flags 4 to 28") << "parked";
    QStringList instructions{guide.GetInstruction()->text()};
    guide.OnNext();
    instructions << guide.GetInstruction()->text();
    guide.OnNext();
    instructions << guide.GetInstruction()->text();
    EXPECT_EQ(guide.GetStep(), 2);
    Replug(guide, 0);
    instructions << guide.GetInstruction()->text();
    EXPECT_EQ(instructions, (QStringList{"19:29", "19:30", "19:31", "Take off the 16:9"}));
    EXPECT_EQ(guide.GetNextButton()->text(), "19:24");
    guide.OnNext();
    EXPECT_EQ(guide.result(), QDialog::Accepted);
}

TEST_F(MountingGuideTest, TheMaintenanceWindowRunsTheGuideWithTheFeederServiceMark) {
    OpenFeeder(0, 0);
    CFeederMaintenanceWindow window;
    window.Init(DeviceManager(), DeviceStatus());
    window.OnInitDialog();
    bool marked = false;
    int step = -1;
    CServiceModalDriver<CFeederMountingWindow> driver([&](CFeederMountingWindow* guide) {
        marked = m_scanner->IsFeederServiceMarked();
        step = guide->GetStep();
        guide->GetCancelButton()->click();
    });
    window.GetMountButton()->click();
    EXPECT_TRUE(marked);
    EXPECT_EQ(step, 0);
    EXPECT_FALSE(m_scanner->IsFeederServiceMarked());
}

} // namespace
