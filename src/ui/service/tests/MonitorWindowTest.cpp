// The scanner monitor window on the simulated scanner with its worker thread: ticks that read
// lines at the pixel step, the drum position at its limit, the arrow keys, the focus sweep's
// file (read back by numpy when it is there), the light dump on the scanner's clock, closing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QScrollBar>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include <QComboBox>
#include <QCoreApplication>
#include <QStandardItemModel>
#include <QLineEdit>
#include <QTest>

#include "film/Frame.h"
#include "film/FrameManager.h"
#include "scanner/ScannerModePages.h"
#include "settings/DebugManager.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/NotifySpinButtonCtrl.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/IDTypeMap.h"
#include "ui/service/MonitorWindow.h"
#include "ui/kit/ColorInfoView.h"
#include "ui/service/tests/UpkeepTestSupport.h"

namespace {

class MonitorWindowTest : public UpkeepTest {
protected:
    MonitorWindowTest() {
        m_base = std::filesystem::temp_directory_path() / ("monitorwin" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_base);
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            m_oldDataHome = old;
        ::setenv("XDG_DATA_HOME", m_base.c_str(), 1);
        m_oldDump = debugValue[CNewMonitorWindow::kLightDumpDebugValue].load();
        CFileSpec prefs;
        prefs.SetPath(m_base.string());
        m_frames = std::make_unique<CFrameManager>(prefs);
        SetFrameManager(m_frames.get());
    }
    ~MonitorWindowTest() override {
        debugValue[CNewMonitorWindow::kLightDumpDebugValue] = m_oldDump;
        if (m_oldDataHome.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", m_oldDataHome.c_str(), 1);
        SetFrameManager(nullptr);
        std::filesystem::remove_all(m_base);
    }
    void OpenScanner() {
        Plug("Sindral 540", 1);
        Open();
        m_scanner->SetFrameSetup(false, 0, 1000.0f);
    }
    // One tick, then the worker's round it started.
    void Tick(CNewMonitorWindow& window) {
        ASSERT_TRUE(window.WaitForRound(5000));
        window.OnTimer();
        ASSERT_TRUE(window.WaitForRound(5000));
    }
    int Count(std::size_t from, std::uint8_t opcode) const {
        int n = 0;
        for (std::size_t i = from; i < m_sim->Received().size(); ++i)
            n += m_sim->Received()[i].cdb[0] == opcode;
        return n;
    }
    static QLineEdit* Edit(CNewMonitorWindow& window, int id) {
        return static_cast<QLineEdit*>(GetDlgItem(&window, id));
    }
    std::filesystem::path m_base;
    std::string m_oldDataHome;
    std::int16_t m_oldDump = 0;
    SMonitorScanSettings m_settings;
    std::unique_ptr<CFrameManager> m_frames;
};

TEST_F(MonitorWindowTest, TicksReadLinesAtThePixelStep) {
    OpenScanner();
    CNewMonitorWindow window(m_scanner.get(), &m_settings);
    window.OnInitDialog();
    // OK, auto, sdmp and calc are themed push buttons; over, true, dsha, cont and laut themed
    // check boxes; the fixed scale box is a plain one.
    using W = CNewMonitorWindow;
    for (int id : {1, W::kMeasureId, W::kSweepId, W::kCalcId, W::kOverId, W::kTrueColourId, W::kShadingId, W::kCurvesId,
                   W::kAutoLightId}) {
        auto* themed = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(&window, id));
        ASSERT_NE(themed, nullptr) << id;
        EXPECT_NE(themed->GetThemeHelper(), nullptr) << id;
        const bool check = id != 1 && id != W::kMeasureId && id != W::kSweepId && id != W::kCalcId;
        EXPECT_EQ(themed->GetButtonStyle(), check ? CXPStyleButtonST::eCheckBox : CXPStyleButtonST::ePushButton) << id;
    }
    EXPECT_EQ(dynamic_cast<CXPStyleButtonST*>(GetDlgItem(&window, W::kFixedScaleId)), nullptr);
    // The holder box is a frame box, posi, fcol and take themed boxes with the separator marker.
    EXPECT_NE(dynamic_cast<CFrameComboBox*>(GetDlgItem(&window, W::kHolderId)), nullptr);
    for (int id : {W::kPositionId, W::kChannelId, W::kTakeId}) {
        auto* box = dynamic_cast<CThemeComboBox*>(GetDlgItem(&window, id));
        ASSERT_NE(box, nullptr) << id;
        EXPECT_EQ(box->GetSeparator(), kComboSeparatorMarker) << id;
    }
    EXPECT_EQ(window.GetStatus(), 0);
    std::size_t mark = Mark();
    Tick(window);
    Tick(window);
    EXPECT_GE(Count(mark, 0x28), 1) << "a line was read";
    EXPECT_EQ(window.GetView()->GetPixelCount(), 8016u);
    {
        // Without the overview the view scrolls across the whole line: its scroll bar covers
        // what the view cannot show, and moving it moves the columns the view draws.
        QScrollBar* bar = window.GetView()->GetHorizontalScrollBar();
        EXPECT_TRUE(bar->isHidden()) << "the overview fits the view";
        static_cast<QAbstractButton*>(GetDlgItem(&window, W::kOverId))->click();
        Tick(window);
        EXPECT_FALSE(bar->isHidden());
        EXPECT_EQ(bar->maximum(), 8016 - window.GetView()->width());
        bar->setValue(5000);
        EXPECT_EQ(window.GetView()->GetScrollPosition(), 5000);
        window.GetView()->OnMouseMove(10);
        EXPECT_EQ(window.GetView()->GetMarker(), 5010);
        static_cast<QAbstractButton*>(GetDlgItem(&window, W::kOverId))->click();
        Tick(window);
        EXPECT_TRUE(bar->isHidden());
        EXPECT_EQ(window.GetView()->GetScrollPosition(), 0);
    }
    static_cast<QComboBox*>(GetDlgItem(&window, CNewMonitorWindow::kTakeId))->setCurrentIndex(2);
    Tick(window);
    EXPECT_EQ(window.GetPixelStep(), 3);
    EXPECT_EQ(window.GetView()->GetPixelCount(), 2672u);
    mark = Mark();
    Tick(window);
    ASSERT_GE(Count(mark, 0x28), 1);
    for (std::size_t i = mark; i < m_sim->Received().size(); ++i)
        if (m_sim->Received()[i].cdb[0] == 0x28) {
            const auto& cdb = m_sim->Received()[i].cdb;
            EXPECT_EQ((cdb[6] << 16) | (cdb[7] << 8) | cdb[8], 2672 * 3 * 2) << "16-bit samples of 2672 pixels";
        }
    window.OnOK();
    EXPECT_EQ(window.result(), QDialog::Accepted);
}

// Ticking Shading redraws the line view with its shading on the next ticks even when no new
// line comes in (the worker stopped): the paint with shading shows its scale in `scal`.
TEST_F(MonitorWindowTest, TickingShadingRedrawsTheLineViewWithoutWaitingForALine) {
    OpenScanner();
    CNewMonitorWindow window(m_scanner.get(), &m_settings);
    window.OnInitDialog();
    window.show();
    Tick(window);
    Tick(window);
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.GetWorker().Stop(5000));
    QLineEdit* scale = Edit(window, CNewMonitorWindow::kScaleId);
    ASSERT_TRUE(scale->text().isEmpty());
    static_cast<QAbstractButton*>(GetDlgItem(&window, CNewMonitorWindow::kShadingId))->click();
    for (int tick = 0; tick < 3; ++tick) {
        window.OnTimer();
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(scale->isHidden());
    EXPECT_GT(scale->text().toInt(), 0) << "the view was not redrawn with its shading";
    window.OnOK();
}

TEST_F(MonitorWindowTest, TheDrumMovesToItsLimitButNotBeyond) {
    OpenScanner();
    CNewMonitorWindow window(m_scanner.get(), &m_settings);
    window.OnInitDialog();
    Tick(window);
    const SMonitorDrumLimits limits = window.GetDrumLimits();
    EXPECT_EQ(limits.maximum, 26500 + 353500);
    std::size_t mark = Mark();
    Edit(window, CNewMonitorWindow::kDrumId)->setText(QString::number(limits.maximum));
    Tick(window);
    EXPECT_EQ(Moves(mark), (std::vector<std::string>{"motor 1 command 3 flags 0 to 380000"}));
    mark = Mark();
    Edit(window, CNewMonitorWindow::kDrumId)->setText(QString::number(limits.maximum + 1));
    Tick(window);
    EXPECT_TRUE(Moves(mark).empty());
    // Up and Down step 100, with Ctrl 500 (and stay within the limits).
    Edit(window, CNewMonitorWindow::kDrumId)->setText(QStringLiteral("1000"));
    window.OnArrowKey(true);
    EXPECT_EQ(Edit(window, CNewMonitorWindow::kDrumId)->text(), "1100");
    window.OnArrowKey(false);
    window.OnArrowKey(false);
    EXPECT_EQ(Edit(window, CNewMonitorWindow::kDrumId)->text(), "900");
    m_keys.m_held[eHeldKeyCtrl] = true;
    window.OnArrowKey(true);
    EXPECT_EQ(Edit(window, CNewMonitorWindow::kDrumId)->text(), "1400");
    Edit(window, CNewMonitorWindow::kDrumId)->setText(QString::number(limits.maximum - 100));
    window.OnArrowKey(true);
    EXPECT_EQ(Edit(window, CNewMonitorWindow::kDrumId)->text(), QString::number(limits.maximum));
    m_keys.m_held[eHeldKeyCtrl] = false;
    // The drum's up-down control spans the limits and steps the field by one; the other
    // up-down controls keep their fields' ranges.
    auto* spin = static_cast<CNotifySpinButtonCtrl*>(GetDlgItem(&window, CNewMonitorWindow::kDrumSpinId));
    ASSERT_NE(spin, nullptr);
    spin->SetPos32(limits.maximum + 1000);
    EXPECT_EQ(spin->GetPos32(), limits.maximum);
    spin->SetPos32(limits.minimum - 1000);
    EXPECT_EQ(spin->GetPos32(), limits.minimum);
    Edit(window, CNewMonitorWindow::kDrumId)->setText(QStringLiteral("2000"));
    spin->resize(16, 22);
    QTest::mousePress(spin, Qt::LeftButton, {}, QPoint(8, 3));
    QTest::mouseRelease(spin, Qt::LeftButton, {}, QPoint(8, 3));
    EXPECT_EQ(Edit(window, CNewMonitorWindow::kDrumId)->text(), "2001");
    const std::pair<int, std::pair<int, int>> ranges[] = {
        {CNewMonitorWindow::kLightSpinId, {0, 1000}},
        {CNewMonitorWindow::kResolutionSpinId, {-40, 40}},
        {CNewMonitorWindow::kGridSpinId, {1, 40}}};
    for (const auto& [id, range] : ranges) {
        auto* other = static_cast<CNotifySpinButtonCtrl*>(GetDlgItem(&window, id));
        ASSERT_NE(other, nullptr) << id;
        other->SetPos32(100000);
        EXPECT_EQ(other->GetPos32(), range.second) << id;
        other->SetPos32(-100000);
        EXPECT_EQ(other->GetPos32(), range.first) << id;
    }
    EXPECT_TRUE(Edit(window, CNewMonitorWindow::kResolutionId)->isEnabled());
    window.OnOK();
}

// The light measurement and its label belong to a scanner: a window without one hides both.
TEST_F(MonitorWindowTest, TheLightMeasurementShowsOnlyWithAScanner) {
    for (const bool scanner : {true, false}) {
        if (scanner)
            OpenScanner();
        CNewMonitorWindow window(scanner ? m_scanner.get() : nullptr, &m_settings);
        window.OnInitDialog();
        for (const int id : {CNewMonitorWindow::kIntegrationId, CNewMonitorWindow::kIntegrationLabelId}) {
            QWidget* control = GetDlgItem(&window, id);
            ASSERT_NE(control, nullptr) << id;
            EXPECT_EQ(control->isVisibleTo(&window), scanner) << id;
        }
        if (scanner) {
            Tick(window);
            window.OnOK();
        }
    }
}

TEST_F(MonitorWindowTest, AFocusSweepWritesAHundredLinesAndPutsTheOpticsBack) {
    OpenScanner();
    CNewMonitorWindow window(m_scanner.get(), &m_settings);
    window.OnInitDialog();
    Tick(window);
    m_scanner->SetFocusPositions(7000, 3000);
    const std::string path = (m_base / "sweep.txt").string();
    const std::size_t mark = Mark();
    ASSERT_TRUE(window.WriteFocusSweep(path));
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r');
        int fields = 0;
        for (char c : line)
            fields += c == '\t';
        EXPECT_EQ(fields, 61) << count;
        EXPECT_EQ(std::stoi(line), 10000 - 200 * count);
        ++count;
    }
    EXPECT_EQ(count, 100);
    const auto moves = Moves(mark);
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves[0], "motor 4 command 3 flags 0 to 17000");
    EXPECT_EQ(moves[1], "motor 2 command 3 flags 0 to 13000");
    EXPECT_EQ(moves[moves.size() - 2], "motor 4 command 3 flags 0 to 7000");
    EXPECT_EQ(moves.back(), "motor 2 command 3 flags 0 to 3000");
    // An independent reader: numpy's loadtxt sees 100 rows of 61 numbers.
    if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0) {
        const std::string command = "/usr/bin/python3 -c \"import numpy,sys; a=numpy.loadtxt(sys.argv[1]); "
                                    "sys.exit(0 if a.shape==(100,61) and a[0,0]==10000 and a[99,0]==-9800 else 1)\" '" +
                                    path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    window.OnOK();
}

TEST_F(MonitorWindowTest, TheLightDumpWritesEveryFourMinutesAfterAHundredLines) {
    debugValue[CNewMonitorWindow::kLightDumpDebugValue] = 1;
    OpenScanner();
    CNewMonitorWindow window(m_scanner.get(), &m_settings);
    window.OnInitDialog();
    Tick(window);
    const std::string path = CNewMonitorWindow::GetLightDumpPath();
    std::lock_guard lock(window.GetWorker().GetRoundSection());
    m_clock.Advance(239000);
    for (int i = 0; i < 101; ++i)
        window.PerformAction(kMonitorDumpSample);
    EXPECT_FALSE(std::filesystem::exists(path)) << "not before 240 s";
    m_clock.Advance(1000);
    for (int i = 0; i < 101; ++i)
        window.PerformAction(kMonitorDumpSample);
    ASSERT_TRUE(std::filesystem::exists(path));
    for (int i = 0; i < 101; ++i)
        window.PerformAction(kMonitorDumpSample);
    std::ifstream in(path, std::ios::binary);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.rfind("Minutes:4\t", 0), 0u) << first;
    int fields = 0;
    for (char c : first)
        fields += c == '\t';
    EXPECT_EQ(fields, 1 + 2 + 3 * 320) << "pixels 25, 50, ... 8000";
    std::string second;
    EXPECT_FALSE(std::getline(in, second)) << "the next record comes 240 s later";
    m_clock.Advance(240000);
    for (int i = 0; i < 101; ++i)
        window.PerformAction(kMonitorDumpSample);
    std::ifstream again(path, std::ios::binary);
    EXPECT_TRUE(std::getline(again, first) && std::getline(again, second));
    EXPECT_EQ(second.rfind("Minutes:8\t", 0), 0u) << second;
}

TEST_F(MonitorWindowTest, ClosingStopsTheWorkerBeforeTheScannerGoesHome) {
    OpenScanner();
    CNewMonitorWindow window(m_scanner.get(), &m_settings);
    window.OnInitDialog();
    Tick(window);
    window.OnTimer();
    const std::size_t mark = Mark();
    window.OnOK();
    EXPECT_FALSE(window.GetWorker().IsRunning());
    const auto moves = Moves(mark);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), "scan mode 4");
}

} // namespace

namespace {

TEST_F(MonitorWindowTest, PositionCommandsReachTheScanner) {
    OpenScanner();
    CNewMonitorWindow window(m_scanner.get(), &m_settings);
    window.OnInitDialog();
    Tick(window);
    struct Case {
        int index;
        std::vector<std::string> moves;
    };
    const Case cases[] = {
        {0, {}},
        {1, {"scan mode 4"}},
        {2, {"motor 1 command 5 flags 0 to 0"}},
        {3, {"scan mode 1"}},
        {4, {"scan mode 0"}},
        {5, {"scan mode 2"}},
    };
    for (const Case& c : cases) {
        const std::size_t mark = Mark();
        window.OnPositionCommand(c.index);
        EXPECT_EQ(Moves(mark), c.moves) << c.index;
    }
    window.OnOK();
}

} // namespace

namespace {

// The Sindral 550 reaches from its alternative home with a drum holder (option 5), from its
// home with any other; the window computes its limits for the holder it was opened with.
TEST_F(MonitorWindowTest, TheSindral550sDrumLimitsFollowTheHoldersDrumOption) {
    Plug("Sindral 550", 1);
    Open();
    m_scanner->SetFrameSetup(false, 0, 1000.0f);
    std::int32_t plain = -1;
    std::int32_t drum = -1;
    for (std::int32_t id = 0; id < 200 && (plain < 0 || drum < 0); ++id) {
        if (m_frames->FindFrame(id, true) == nullptr)
            continue;
        if (plain < 0 && m_frames->GetFrameOption(id) != 5)
            plain = id;
        else if (drum < 0)
            drum = id;
    }
    ASSERT_GE(drum, 0);
    m_frames->FindFrame(drum, true)->fFrameClass = 5;
    CModePageDrum& page = m_scanner->GetDrumPage();
    page.ReadCopy(m_scanner->GetInterface(), 1);
    const std::int32_t home = page.GetPosition(EDrumPosition::eHome);
    const std::int32_t alternative = page.GetPosition(EDrumPosition::eSlideHome);
    ASSERT_NE(alternative + 238000, home + 256500) << "the two cases must differ";
    for (const auto& [holder, maximum] : {std::pair{plain, home + 256500}, std::pair{drum, alternative + 238000}}) {
        m_settings.holder = holder;
        CNewMonitorWindow window(m_scanner.get(), &m_settings);
        window.OnInitDialog();
        EXPECT_EQ(window.GetDrumLimits().maximum, maximum) << holder;
        EXPECT_EQ(window.GetDrumLimits().minimum, -5000) << holder;
        window.OnOK();
    }
}

TEST_F(MonitorWindowTest, AHolderChangeAcrossTheDrumKindSendsHomeAndRecomputesTheLimits) {
    OpenScanner();
    // Three usable holders; the last two are made drum-change holders (class 5).
    std::vector<std::int32_t> usable;
    for (std::int32_t id = 0; id < 200 && usable.size() < 3; ++id)
        if (m_frames->FindFrame(id, true) != nullptr && m_frames->GetFrameOption(id) != 5)
            usable.push_back(id);
    ASSERT_EQ(usable.size(), 3u);
    m_frames->FindFrame(usable[1], true)->fFrameClass = 5;
    m_frames->FindFrame(usable[2], true)->fFrameClass = 5;
    const std::vector<std::int32_t> otherKind{usable[0]};
    const std::vector<std::int32_t> drumKind{usable[1], usable[2]};
    m_settings.holder = otherKind[0];
    CNewMonitorWindow window(m_scanner.get(), &m_settings);
    window.OnInitDialog();
    Tick(window);
    window.SetHolderIds({otherKind[0], drumKind[0], drumKind[1]});
    // The worker waits for its next hand-over, so the queue shows what the change queued.
    window.OnHolderChanged(3);
    EXPECT_EQ(window.GetWorker().GetWorkerQueue(),
              (std::vector<int>{kMonitorHomeMode, kMonitorUpdateSettings, kMonitorModeWithDrum, kMonitorAdjustDrumLimits}));
    EXPECT_EQ(m_settings.holder, drumKind[0]);
    for (const int code : {kMonitorHomeMode, kMonitorUpdateSettings, kMonitorModeWithDrum, kMonitorAdjustDrumLimits})
        window.RemoveAction(code, true);
    window.OnHolderChanged(4);
    EXPECT_EQ(window.GetWorker().GetWorkerQueue(), (std::vector<int>{kMonitorUpdateSettings, kMonitorMode}))
        << "same kind: no home, no new limits";
    window.RemoveAction(kMonitorUpdateSettings, true);
    window.RemoveAction(kMonitorMode, true);
    window.OnHolderChanged(1);
    EXPECT_TRUE(window.GetWorker().GetWorkerQueue().empty()) << "items 0 and 1 choose nothing";
    auto* holders = static_cast<QComboBox*>(GetDlgItem(&window, CNewMonitorWindow::kHolderId));
    EXPECT_EQ(holders->currentIndex(), 4);
    // The focus goes back to the holder box, also after a choice that was put back.
    GetDlgItem(&window, CNewMonitorWindow::kDrumId)->setFocus();
    window.OnHolderChanged(0);
    EXPECT_EQ(window.focusWidget(), holders);
    window.OnOK();
}

} // namespace

namespace {

TEST_F(MonitorWindowTest, AScannerThatStopsAnsweringIsRetriedEveryTick) {
    OpenScanner();
    CNewMonitorWindow window(m_scanner.get(), &m_settings);
    window.OnInitDialog();
    Tick(window);
    m_sim->SetSilent(true);
    m_boxes.m_asked.clear();
    window.OnTimer();
    EXPECT_EQ(window.GetStatus(), 3);
    ASSERT_EQ(m_boxes.m_asked.size(), 1u);
    EXPECT_EQ(QString::fromStdU16String(m_boxes.m_asked[0].m_text), "3:20");
    const std::size_t mark = Mark();
    window.OnTimer();
    EXPECT_EQ(window.GetStatus(), 3);
    EXPECT_TRUE(Moves(mark).empty()) << "a lost scanner gets only identification requests";
    m_sim->SetSilent(false);
    window.OnTimer();
    EXPECT_EQ(window.GetStatus(), 0) << "prepared for monitoring again";
    window.OnOK();
}

} // namespace

namespace {

TEST_F(MonitorWindowTest, AChangedLampBoostIsSentAtOnce) {
    Plug("Sindral 540", 1);
    // The main-board page's integration time (byte 27) sets the size of the boost.
    auto mainboard = CSimulatedFilmScanner::Page(0x20, 25);
    const std::uint32_t integration = 64011;
    for (int b = 0; b < 4; ++b)
        mainboard[static_cast<std::size_t>(19 + b)] = static_cast<std::uint8_t>(integration >> (8 * b));
    m_sim->pages[{0x20, 1}] = mainboard;
    Open();
    m_scanner->SetFrameSetup(false, 0, 1000.0f);
    CNewMonitorWindow window(m_scanner.get(), &m_settings);
    window.OnInitDialog();
    Tick(window);
    Tick(window);
    std::size_t mark = Mark();
    Edit(window, CNewMonitorWindow::kBoostId)->setText(QStringLiteral("50"));
    window.OnTimer();
    const auto moves = Moves(mark);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0].rfind("E4 ", 0), 0u) << "the boost goes out before the tick's other commands";
    // 50 % of (64011 / 0.6 - 11) / 64 = 833 (0x341) added to each channel's entry (big-endian
    // in bytes 2 and 3); 0.6 is this model's exposure factor at step 1.
    EXPECT_EQ(moves[0], "E4 05 04 13 41 05 04 23 41 05 04 33 41");
    ASSERT_TRUE(window.WaitForRound(5000));
    mark = Mark();
    window.OnTimer();
    ASSERT_TRUE(window.WaitForRound(5000));
    for (const std::string& line : Moves(mark))
        EXPECT_NE(line.rfind("E4 ", 0), 0u) << "an unchanged boost is not sent again";
    window.OnOK();
}

} // namespace

namespace {

TEST_F(MonitorWindowTest, TheLightStartsFromTheScannersLastUseAtTheSameResolution) {
    OpenScanner();
    // The preparation sets the holder up; its resolution is the one the record must match.
    ASSERT_EQ(m_scanner->PositionForMonitor(m_settings.holder, false, true), 0);
    const float resolution = m_scanner->GetResolutionSetting();
    CScannerSCSI::SCalibrationRecord& last = m_scanner->GetCalibrationRecord();
    last.integrationTime = 9000;
    last.lineStep = 2;
    last.shutter = 7;
    last.resolution = resolution;
    const std::int32_t setting = m_scanner->IntegrationTimeToExposure(9000, 2);
    {
        CNewMonitorWindow window(m_scanner.get(), &m_settings);
        window.OnInitDialog();
        EXPECT_EQ(window.GetPixelStep(), 2);
        EXPECT_EQ(static_cast<QComboBox*>(GetDlgItem(&window, CNewMonitorWindow::kTakeId))->currentText(), "2");
        EXPECT_EQ(Edit(window, CNewMonitorWindow::kLightId)->text(), QString::number(setting - 1));
        EXPECT_EQ(Edit(window, CNewMonitorWindow::kBoostId)->text(), "7");
        EXPECT_EQ(window.GetLightSetting(), setting + 1) << "one more, so the first tick sends it";
        window.OnOK();
    }
    // Taken at another resolution: the light setting starts at 1.
    last.resolution = resolution + 100.0f;
    CNewMonitorWindow window(m_scanner.get(), &m_settings);
    window.OnInitDialog();
    EXPECT_EQ(window.GetPixelStep(), 1);
    EXPECT_EQ(Edit(window, CNewMonitorWindow::kLightId)->text(), "0");
    // Each tick hands the scanner the low byte of the light setting as its light index.
    static_cast<QAbstractButton*>(GetDlgItem(&window, CNewMonitorWindow::kAutoLightId))->setChecked(false);
    Edit(window, CNewMonitorWindow::kLightId)->setText(QStringLiteral("299"));
    Tick(window);
    EXPECT_EQ(window.GetLightSetting(), 300);
    EXPECT_EQ(m_scanner->GetLightLevel(), 300 & 0xFF);
    window.OnOK();
}

TEST_F(MonitorWindowTest, InLightDumpModeAHoldersFixedLevelReplacesTheLightSetting) {
    debugValue[CNewMonitorWindow::kLightDumpDebugValue] = 1;
    OpenScanner();
    std::int32_t holder = -1;
    for (const auto& frame : m_frames->GetFrames())
        if (m_frames->FindFrame(frame->fFrame, true) != nullptr && m_frames->GetFrameType(frame->fFrame) == 5) {
            holder = frame->fFrame;
            break;
        }
    ASSERT_GE(holder, 0) << "a usable holder of kind 5";
    m_settings.holder = holder;
    CNewMonitorWindow window(m_scanner.get(), &m_settings);
    window.OnInitDialog();
    EXPECT_EQ(window.GetFixedLightLevel(), 55000u);
    Tick(window);
    EXPECT_EQ(window.GetLightSetting(), 55000) << "the edit's value is replaced";
    window.OnOK();
}

TEST_F(MonitorWindowTest, CalcShowsTheScannersResolutionMeasureOfTheLineInPixelsPerInch) {
    OpenScanner();
    CNewMonitorWindow window(m_scanner.get(), &m_settings);
    window.OnInitDialog();
    static_cast<QComboBox*>(GetDlgItem(&window, CNewMonitorWindow::kTakeId))->setCurrentIndex(1);
    Tick(window);
    Tick(window);
    ASSERT_EQ(window.GetPixelStep(), 2);
    std::uint32_t measured = 0;
    {
        std::lock_guard round(window.GetWorker().GetRoundSection());
        measured = m_scanner->MeasureResolution(window.GetView()->GetSamples(), 4008,
                                                m_scanner->GetResolutionSetting() / 2.0);
    }
    EXPECT_GT(measured, 0u) << "the simulated film gives the measure something to read";
    window.OnCalc();
    EXPECT_EQ(Edit(window, CNewMonitorWindow::kCalcResultId)->text(),
              QString::number(static_cast<std::uint32_t>(measured * 2.54)))
        << "the measure at the resolution per pixel step, times 2.54, truncated";
    window.OnOK();
}

} // namespace

namespace {

TEST_F(MonitorWindowTest, TheReadoutRowShowsTheMarkerColourAndTheWindowReopensWhereItWasClosed) {
    CNewMonitorWindow::ForgetRememberedRect();
    OpenScanner();
    QRect closedAt;
    {
        CNewMonitorWindow window(m_scanner.get(), &m_settings);
        window.OnInitDialog();
        CColorInfoView* row = window.GetColorReadoutView();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(GetDlgItem(&window, CNewMonitorWindow::kColorReadoutId), row);
        window.SetColorReadout(100, 200, 300);
        EXPECT_EQ(row->GetChannels(), (std::array<std::int16_t, 4>{100, 200, 300, 0}));
        EXPECT_FALSE(row->m_bShowValueBox);
        window.SetColorReadout(-1, -1, -1);
        EXPECT_EQ(row->GetChannels()[0], -1) << "blanked";
        // The type map's channel codes set one channel each; other codes nothing.
        const auto code = [](const char* text) { return MakeControlCode(text[0], text[1], text[2], text[3]); };
        window.OnItemValue(code("colg"), 512, true);
        window.OnItemValue(code("left"), 7, true);
        EXPECT_EQ(row->GetChannels(), (std::array<std::int16_t, 4>{-1, 512, -1, 0}));
        // Items 2..5 of the position box are usable on this motor-command model (type 12).
        auto* items = qobject_cast<QStandardItemModel*>(
            static_cast<QComboBox*>(GetDlgItem(&window, CNewMonitorWindow::kPositionId))->model());
        ASSERT_NE(items, nullptr);
        for (int i : {2, 3, 4, 5})
            EXPECT_TRUE(items->item(i)->isEnabled()) << i;
        window.setGeometry(40, 50, 900, 700);
        closedAt = window.geometry();
        window.OnOK();
    }
    EXPECT_EQ(CNewMonitorWindow::GetRememberedRect(), closedAt);
    CNewMonitorWindow again(m_scanner.get(), &m_settings);
    again.OnInitDialog();
    EXPECT_EQ(again.geometry(), closedAt);
    again.OnOK();
    CNewMonitorWindow::ForgetRememberedRect();
}

} // namespace
