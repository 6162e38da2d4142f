// The scan-to-file window on the simulated film scanner: typed size fields commit on leaving
// them or on the pending timer and refuse values out of range, the effective resolution, the
// fixed format in each unit, the roll-film transport commands the scanner receives, and the
// disclosure keys of the user ini.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "core/AppState.h"
#include "core/IniFile.h"
#include "settings/Preferences.h"
#include "settings/ScanRuvoPreferences.h"
#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/service/ScanRuvoWindow.h"
#include "ui/service/tests/ServiceTestSupport.h"
#include "ui/service/tests/UpkeepTestSupport.h"

namespace scan_ruvo_window_test {

namespace fs = std::filesystem;

// The window over a 6 x 6 cm frame with 8000 pixels across.
class CSquareFrameWindow : public CScanRuvoWindow {
public:
    using CScanRuvoWindow::CScanRuvoWindow;

protected:
    SScanToFileInput GatherSizeInput() override {
        SScanToFileInput input;
        input.m_pixelsAcross = 8000;
        input.m_frameWidth = 6.0;
        input.m_frameLength = 6.0;
        input.m_limitedWidth = 6.0;
        input.m_largestAspect = 1.5;
        return input;
    }
    double MaxResolutionForFrame() override { return 8000 * 2.54 / 6.0; }
};

class ScanRuvoWindowTest : public UpkeepTest {
protected:
    ScanRuvoWindowTest() {
        m_folder = fs::temp_directory_path() / ("ruvo_window_" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
        m_savedPrefsFolder = GetPrefsFolderSpec();
        m_savedSeparator = GetFileSpecSeparator();
        SetFileSpecSeparator('/');
        CFileSpec spec;
        spec.SetPath(m_folder.string() + "/");
        SetPrefsFolderSpec(spec);
    }
    ~ScanRuvoWindowTest() override {
        m_window.reset();
        SetPrefsFolderSpec(m_savedPrefsFolder);
        SetFileSpecSeparator(m_savedSeparator);
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    void Start(const std::string& product = "Sindral 540") {
        Plug(product, 0);
        m_sim->motorPositions[8] = 50000;
        m_sim->motorPositions[16] = 50000;
        Open();
        m_window = std::make_unique<CSquareFrameWindow>(nullptr);
        m_window->SetScanner(m_scanner.get());
        m_window->SetPreferences(&m_prefs);
        m_window->Create(kDisclosureWindowTemplate, nullptr);
    }
    CScanRuvoPreferences& Live() { return *m_prefs.GetLiveScanRuvoPreferences(); }
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(m_window->Control(id)); }
    QString Text(int id) { return Edit(id)->text(); }
    // Focuses the field and types the text over its contents.
    void Type(int id, const QString& text) {
        QLineEdit* edit = Edit(id);
        edit->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(edit->hasFocus());
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    void Leave() {
        Edit(CScanRuvoWindow::kFileName)->setFocus();
        QCoreApplication::processEvents();
    }
    void ShowActive() {
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        QCoreApplication::processEvents();
    }
    std::vector<std::string> TransportFrom(std::size_t mark) {
        std::vector<std::string> lines;
        for (const std::string& line : Moves(mark))
            if (line.rfind("motor 24 ", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    fs::path m_folder;
    CFileSpec m_savedPrefsFolder;
    char m_savedSeparator = '/';
    CPreferences m_prefs;
    std::unique_ptr<CSquareFrameWindow> m_window;
};

TEST_F(ScanRuvoWindowTest, TypedSizeCommitsOnLeavingOrOnTheTimerAndOutOfRangeComesBackSelected) {
    Start();
    Live().SetFrameRecognition(false);
    Live().SetCropOption(2);
    Live().SetPPIResize(100);
    m_window->Refresh();
    ShowActive();
    EXPECT_EQ(Text(CScanRuvoWindow::kMaxSize), "366");
    EXPECT_TRUE(m_window->GetPending().empty());
    EXPECT_FALSE(m_window->IsPendingTimerRunning()) << "values the window sets start no timer";

    for (const QString& bad : {QStringLiteral("0"), QStringLiteral("10000")}) {
        Type(CScanRuvoWindow::kMaxSize, bad);
        EXPECT_EQ(m_window->GetPending(), std::vector<int>{CScanRuvoWindow::kMaxSize});
        EXPECT_TRUE(m_window->IsPendingTimerRunning());
        Leave();
        QCoreApplication::processEvents();
        EXPECT_EQ(Text(CScanRuvoWindow::kMaxSize), "366") << bad.toStdString();
        EXPECT_EQ(Edit(CScanRuvoWindow::kMaxSize)->selectedText(), "366");
        EXPECT_EQ(Live().GetPPIResize(), 100);
        EXPECT_EQ(Live().GetMaxSize(), 1000);
    }

    Type(CScanRuvoWindow::kMaxSize, QStringLiteral("100"));
    Leave();
    EXPECT_EQ(Live().GetPPIResize(), 52);
    EXPECT_EQ(Text(CScanRuvoWindow::kPercent), "52");
    EXPECT_TRUE(m_window->GetPending().empty());
    EXPECT_FALSE(m_window->IsPendingTimerRunning());

    // The timer commits without leaving the field.
    Type(CScanRuvoWindow::kPercent, QStringLiteral("100"));
    EXPECT_TRUE(m_window->IsPendingTimerRunning());
    m_window->OnPendingTimer();
    EXPECT_TRUE(Edit(CScanRuvoWindow::kPercent)->hasFocus());
    EXPECT_EQ(Live().GetPPIResize(), 100);
    EXPECT_EQ(Text(CScanRuvoWindow::kMaxSize), "366");
    EXPECT_FALSE(m_window->IsPendingTimerRunning());
}

// A committed size is a new resolution for which the scanner holds no calibration: in manual
// mode the calibrate button comes on and the preview and single scan stay off. While the
// program shuts down the timer commits nothing.
TEST_F(ScanRuvoWindowTest, ACommittedSizeUpdatesTheManualButtonsAndTheTimerCommitsNothingAtShutDown) {
    Start();
    Live().SetFrameRecognition(false);
    Live().SetCropOption(2);
    Live().SetPPIResize(100);
    m_window->Refresh();
    ShowActive();
    auto* manual = qobject_cast<QAbstractButton*>(m_window->Control(CScanRuvoWindow::kManual));
    ASSERT_NE(manual, nullptr);
    manual->setChecked(true);
    EXPECT_FALSE(m_window->Control(CScanRuvoWindow::kCalibrate)->isEnabled());
    Type(CScanRuvoWindow::kPercent, QStringLiteral("50"));
    Leave();
    EXPECT_EQ(Live().GetPPIResize(), 50);
    EXPECT_TRUE(m_window->Control(CScanRuvoWindow::kCalibrate)->isEnabled());
    EXPECT_FALSE(m_window->Control(CScanRuvoWindow::kPreview)->isEnabled());
    EXPECT_FALSE(m_window->Control(CScanRuvoWindow::kSingle)->isEnabled());

    Type(CScanRuvoWindow::kPercent, QStringLiteral("80"));
    ASSERT_TRUE(m_window->IsPendingTimerRunning());
    SetAppShuttingDown(true);
    m_window->OnPendingTimer();
    SetAppShuttingDown(false);
    EXPECT_EQ(Live().GetPPIResize(), 50);
    EXPECT_TRUE(m_window->GetPending().empty());
    EXPECT_FALSE(m_window->IsPendingTimerRunning());
}

// The main menu's Close Window key pressed on one of the window's buttons is the window's own
// command: it hides and the main window comes to the top; the main window's command does not
// run.
TEST_F(ScanRuvoWindowTest, CtrlWOnItsButtonRunsTheWindowsCloseWindowCommand) {
    CServiceTestMainWindow main(CScanRuvoWindow::kCloseWindowCommand);
    Start();
    m_window->Refresh();
    m_window->show();
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    QWidget* manual = m_window->Control(CScanRuvoWindow::kManual);
    manual->setFocus();
    QTest::keyClick(manual, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_window->isVisible(); }, 2000))
        << "the window's own close-window command did not run";
    EXPECT_TRUE(main.m_ranOnFrame.empty()) << "the key ran the main window's command instead of the window's";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &main.m_frame; }, 2000))
        << "the main window did not come to the top";
}

TEST_F(ScanRuvoWindowTest, TheBleedArrowsStepATenthOfAMillimetre) {
    Start();
    Live().SetCropOption(0);
    Live().SetBleed(0);
    m_window->NumberEdit(CScanRuvoWindow::kBleed)->SetStep(1.0);
    m_window->Refresh();
    ShowActive();
    EXPECT_DOUBLE_EQ(m_window->NumberEdit(CScanRuvoWindow::kBleed)->GetStep(), 0.1) << "reset at each refresh";
    QLineEdit* bleed = Edit(CScanRuvoWindow::kBleed);
    bleed->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(bleed, Qt::Key_Up);
    QTest::keyClick(bleed, Qt::Key_Up);
    Leave();
    EXPECT_EQ(Text(CScanRuvoWindow::kBleed), "0.2");
    EXPECT_EQ(Live().GetBleed(), 2);
}

TEST_F(ScanRuvoWindowTest, EffectiveResolutionKeepsTheFrameWithinTheSize) {
    Start();
    Live().SetFrameRecognition(true);
    Live().SetPPIResize(100);
    Live().SetMaxSize(100);
    m_window->Refresh();
    EXPECT_NEAR(m_window->GetEffectiveResolution(), 1770.2, 0.05);
}

TEST_F(ScanRuvoWindowTest, TheDefaultFormatInEachUnit) {
    Start();
    EXPECT_EQ(Live().GetOutputPPI(), 300);
    EXPECT_EQ(Live().GetMaxSize(), 1000);
    EXPECT_EQ(Live().GetPPIResize(), 100);
    Live().SetUseFormat(true);
    struct Case {
        int unit;
        const char *width, *height, *label;
    } cases[] = {{0, "10.00", "15.00", "cm"}, {1, "3.94", "5.91", "\""}, {2, "1181", "1772", "pix."}};
    for (const Case& c : cases) {
        m_prefs.SetMeasureUnit(c.unit);
        m_window->Refresh();
        EXPECT_EQ(Text(CScanRuvoWindow::kWidth), c.width) << c.unit;
        EXPECT_EQ(Text(CScanRuvoWindow::kHeight), c.height) << c.unit;
        EXPECT_EQ(qobject_cast<QLabel*>(m_window->Control(CScanRuvoWindow::kUnit))->text(), c.label);
        EXPECT_EQ(Live().GetFormatWidth(), 1181);
        EXPECT_EQ(Live().GetFormatHeight(), 1772);
    }
}

TEST_F(ScanRuvoWindowTest, AFormatWidthOutOfRangeComesBackInTheShownUnit) {
    Start();
    Live().SetUseFormat(true);
    m_window->Refresh();
    ShowActive();
    Type(CScanRuvoWindow::kWidth, QStringLiteral("500"));
    Leave();
    EXPECT_EQ(Text(CScanRuvoWindow::kWidth), "10.00") << "the last valid width in cm, not in hundredths";
    EXPECT_EQ(Live().GetFormatWidth(), 1181);

    Type(CScanRuvoWindow::kWidth, QStringLiteral("20"));
    Leave();
    EXPECT_EQ(Live().GetFormatWidth(), 2362); // round(2000 x 300 / 254)
    EXPECT_EQ(Text(CScanRuvoWindow::kWidth), "20.00");

    Type(CScanRuvoWindow::kOutputPPI, QStringLiteral("600"));
    Leave();
    EXPECT_EQ(Live().GetOutputPPI(), 600);
    EXPECT_EQ(Live().GetFormatWidth(), 4724) << "the shown 20 cm at the new resolution";
    EXPECT_EQ(Text(CScanRuvoWindow::kWidth), "20.00");

    // A typed height in inches goes to the height alone: round(2.54 x 500 x 600 / 254).
    m_prefs.SetMeasureUnit(1);
    m_window->Refresh();
    Type(CScanRuvoWindow::kHeight, QStringLiteral("5"));
    Leave();
    EXPECT_EQ(Live().GetFormatHeight(), 3000);
    EXPECT_EQ(Live().GetFormatWidth(), 4724);
}

TEST_F(ScanRuvoWindowTest, RollFilmStepsAndTheHeldTransportButtons) {
    Start("Sindral KT");
    m_window->Refresh();
    m_window->SetFrameID(45);
    struct Case {
        int button;
        const char* last;
    } steps[] = {{CScanRuvoWindow::kForwardFrame, "motor 24 command 3 flags 0 to 38259"},
                 {CScanRuvoWindow::kRewindFrame, "motor 24 command 3 flags 0 to 61741"},
                 {CScanRuvoWindow::kForwardStep, "motor 24 command 3 flags 0 to 49687"}};
    for (const Case& step : steps) {
        m_sim->motorPositions[8] = 50000;
        m_sim->motorPositions[16] = 50000;
        const std::size_t mark = Mark();
        qobject_cast<QAbstractButton*>(m_window->Control(step.button))->click();
        const std::vector<std::string> lines = TransportFrom(mark);
        ASSERT_EQ(lines.size(), 2u) << step.button;
        EXPECT_EQ(lines[0], "motor 24 command 2 flags 0 to 0") << "the running film stops first";
        EXPECT_EQ(lines[1], step.last);
    }

    auto* forward = m_window->Control(CScanRuvoWindow::kForward);
    std::size_t mark = Mark();
    QTest::mousePress(forward, Qt::LeftButton);
    EXPECT_EQ(TransportFrom(mark), std::vector<std::string>{"motor 24 command 1 flags 0 to 0"});
    mark = Mark();
    QTest::mouseRelease(forward, Qt::LeftButton);
    EXPECT_EQ(TransportFrom(mark), std::vector<std::string>{"motor 24 command 2 flags 0 to 0"});

    // By key: the press starts the film, the release stops it.
    ShowActive();
    forward->setFocus();
    mark = Mark();
    QTest::keyPress(forward, Qt::Key_Space);
    QTest::keyRelease(forward, Qt::Key_Space);
    EXPECT_EQ(TransportFrom(mark),
              (std::vector<std::string>{"motor 24 command 1 flags 0 to 0", "motor 24 command 2 flags 0 to 0"}));

    auto* rewind = m_window->Control(CScanRuvoWindow::kRewind);
    mark = Mark();
    QTest::mousePress(rewind, Qt::LeftButton);
    EXPECT_EQ(TransportFrom(mark), std::vector<std::string>{"motor 24 command 0 flags 0 to 0"});
    QTest::mouseRelease(rewind, Qt::LeftButton);

    mark = Mark();
    m_window->close();
    EXPECT_EQ(TransportFrom(mark), std::vector<std::string>{"motor 24 command 2 flags 0 to 0"});
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ScanRuvoWindowTest, DisclosureKeysHoldOneOnlyForAnOpenEnabledGroup) {
    struct Case {
        const char* product;
        const char* stored;
        bool open;
    } cases[] = {{"Sindral KT", "1", true}, {"Sindral KT", "yes", false}, {"Sindral 540", "1", false}};
    for (const Case& c : cases) {
        const fs::path ini = m_folder / "UserLinks.ini";
        {
            std::ofstream out(ini, std::ios::trunc);
            out << "[RuvoScan40]\nDisclosureFeeder=1\nDisclosureRollFilm=" << c.stored << "\n";
        }
        Start(c.product);
        m_window->Refresh();
        EXPECT_EQ(m_window->IsGroupOpen(1), c.open) << c.product << " " << c.stored;
        EXPECT_FALSE(m_window->IsGroupOpen(0)) << "the feeder group starts closed";
        m_window.reset();
        const std::string text = ReadText(ini);
        EXPECT_NE(text.find(std::string("DisclosureRollFilm=") + (c.open ? "1" : "0")), std::string::npos) << text;
        EXPECT_NE(text.find("DisclosureFeeder=0"), std::string::npos) << text;
        m_manager.reset();
        m_scanner.reset();
    }
}

// The window keeps a copy of the Auto set from when it got the preferences. Closing while the
// Auto set equals it asks nothing; after the Auto set changed elsewhere, closing asks question
// 19 of the Confirm section and a yes puts the copy back, job folder and custom setups included.
TEST_F(ScanRuvoWindowTest, ClosingOffersTheAutoSetItsCopyBackOnlyWhenItChanged) {
    CScanRuvoPreferences& autoSet = *m_prefs.GetAutoScanRuvoPreferences();
    CFileSpec jobs;
    jobs.SetPath(m_folder.string() + "/");
    jobs.SetName("Jobs");
    autoSet.SetJobFolder(jobs);
    autoSet.SetUseJobFolder(true);
    autoSet.SetCustomSetup(1, std::string("Negative RGB standard"), true);
    autoSet.SetJobName(std::string("Roll 7"));
    Start();
    m_catalogue.m_texts[{4, 19}] = "Keep the changed Auto settings?";

    m_window->OnCloseWindow();
    EXPECT_TRUE(m_catalogue.m_asked.empty());

    CScanRuvoPreferences before;
    before.SetDefaults();
    CopyScanRuvoPreferences(&autoSet, &before);
    autoSet.SetCustomSetup(1, std::string("Other"), false);
    autoSet.SetUseJobFolder(false);
    m_catalogue.m_answer = false;
    m_window->OnCloseWindow();
    ASSERT_EQ(m_catalogue.m_asked.size(), 1u);
    EXPECT_EQ(m_catalogue.m_asked[0], "Keep the changed Auto settings?");
    EXPECT_FALSE(EqualScanRuvoPreferences(autoSet, before));

    m_catalogue.m_answer = true;
    m_window->OnCloseWindow();
    EXPECT_EQ(m_catalogue.m_asked.size(), 2u);
    EXPECT_TRUE(EqualScanRuvoPreferences(autoSet, before));
    std::string name;
    bool user = false;
    autoSet.GetCustomSetup(1, name, user);
    EXPECT_EQ(name, "Negative RGB standard");
    EXPECT_TRUE(user);
    EXPECT_EQ(autoSet.GetJobName(), "Roll 7");
}

} // namespace scan_ruvo_window_test
