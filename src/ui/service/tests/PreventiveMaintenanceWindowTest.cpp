// The preventive maintenance window on the simulated scanner: the usage bar, the warnings and
// their layout, the postponement written into the service record, and records the scanner
// does not deliver as it should.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "ui/kit/DialogHelpers.h"
#include "ui/service/PreventiveMaintenanceWindow.h"
#include "ui/service/tests/UpkeepTestSupport.h"

namespace {

using vantrel_testing::Hex;

class MaintenanceWindowTest : public UpkeepTest {
protected:
    // A record with zero baselines, the date and extension, and log page counters that give
    // the usage (counter A alone: usage = A × 5 / 3 / 250).
    void PlantService(int usage, int day, int month, int year, int extension = 0) {
        auto& memory = m_sim->serviceMemory;
        std::fill(memory.begin() + 4, memory.begin() + 20, 0);
        memory[20] = static_cast<std::uint8_t>(day);
        memory[21] = static_cast<std::uint8_t>(month);
        memory[22] = static_cast<std::uint8_t>(year);
        memory[23] = static_cast<std::uint8_t>(year >> 8);
        memory[24] = static_cast<std::uint8_t>(extension);
        memory[25] = static_cast<std::uint8_t>(extension >> 8);
        const std::uint32_t a = static_cast<std::uint32_t>(usage) * 250 * 3 / 5;
        m_sim->logPage.assign(52, 0);
        for (int b = 0; b < 4; ++b) {
            m_sim->logPage[static_cast<std::size_t>(12 + b)] = static_cast<std::uint8_t>(a >> (8 * b));
            m_sim->logPage[static_cast<std::size_t>(44 + b)] = static_cast<std::uint8_t>(a >> (8 * b));
        }
    }
    void OpenWith(int usage, int day, int month, int year, int extension = 0) {
        Plug("Sindral 540", 0);
        PlantService(usage, day, month, year, extension);
        Open();
    }
    bool Hidden(QWidget* window, int id) { return GetDlgItem(window, id)->isHidden(); }
};

TEST_F(MaintenanceWindowTest, TheUsageBarPaintsItsBandsAndMarker) {
    CServiceIndicator bar;
    bar.resize(129, 28);
    bar.SetValue(130);
    EXPECT_EQ(bar.GetValue(), 125);
    const QImage image = bar.grab().toImage();
    // Inner x is widget x - 2; the bar's inside runs from y 4 to 23.
    EXPECT_EQ(image.pixelColor(2 + 50, 12), QColor(51, 178, 51));
    EXPECT_EQ(image.pixelColor(2 + 95, 12), QColor(255, 204, 51));
    EXPECT_EQ(image.pixelColor(2 + 110, 12), QColor(204, 51, 51));
    for (int y : {0, 12, 27})
        EXPECT_EQ(image.pixelColor(2 + 125, y), QColor(25, 51, 51)) << y;
    EXPECT_NE(image.pixelColor(2 + 120, 12), QColor(25, 51, 51));
}

TEST_F(MaintenanceWindowTest, ShowsTheScannerItsServiceDateAndCounts) {
    OpenWith(95, 7, 5, 2024);
    CPreventiveMaintenanceWindow window(m_scanner.get(), nullptr, &m_clock);
    window.OnInitDialog();
    EXPECT_EQ(GetItemText(&window, CPreventiveMaintenanceWindow::kDeviceTextId),
              QString::fromStdString("Sindral 540 " + m_scanner->GetConfPage().GetText(EConfText::eScannerSerial)));
    EXPECT_EQ(GetItemText(&window, CPreventiveMaintenanceWindow::kDateId), "2024:05:07");
    // Counter A 14250 and counter C 14250: 14250 frames, no further scans.
    EXPECT_EQ(GetItemText(&window, CPreventiveMaintenanceWindow::kFirstCountId), "0");
    EXPECT_EQ(GetItemText(&window, CPreventiveMaintenanceWindow::kSecondCountId), "14250");
    EXPECT_EQ(window.GetIndicator()->GetValue(), 95);
    EXPECT_TRUE(window.IsTimerRunning());
}

TEST_F(MaintenanceWindowTest, WarningsIconAndButtonsFollowUsageDateAndLevel) {
    struct Case {
        const char* name;
        int usage;
        int year; // of a service on 7 May
        int level;
        QString warning;
        bool icon;
        bool blinking;
        bool reset;
        bool postpone;
    };
    const Case cases[] = {
        {"in use", 40, 2024, kServiceLevelUser, "", false, false, false, false},
        {"nearly due", 95, 2024, kServiceLevelUser, "19:33", false, false, false, false},
        {"overdue", 101, 2024, kServiceLevelUser, "19:34", true, true, false, false},
        {"year over", 50, 2023, kServiceLevelUser, "19:35", true, true, false, true},
        {"year over, technician", 50, 2023, kServiceLevelService, "19:35", true, true, true, false},
    };
    for (const Case& c : cases) {
        OpenWith(c.usage, 7, 5, c.year);
        SetServiceLevel(c.level);
        CPreventiveMaintenanceWindow window(m_scanner.get(), nullptr, &m_clock);
        window.OnInitDialog();
        const bool warn = !c.warning.isEmpty();
        EXPECT_EQ(!Hidden(&window, CPreventiveMaintenanceWindow::kWarningTextId), warn) << c.name;
        if (warn) {
            EXPECT_EQ(GetItemText(&window, CPreventiveMaintenanceWindow::kWarningTextId), c.warning) << c.name;
        }
        EXPECT_EQ(!Hidden(&window, CPreventiveMaintenanceWindow::kWarningIconId), c.icon) << c.name;
        EXPECT_EQ(window.IsBlinking(), c.blinking) << c.name;
        EXPECT_EQ(!Hidden(&window, CPreventiveMaintenanceWindow::kResetId), c.reset) << c.name;
        EXPECT_EQ(!Hidden(&window, CPreventiveMaintenanceWindow::kPostponeId), c.postpone) << c.name;
        SetServiceLevel(kServiceLevelUser);
    }
}

TEST_F(MaintenanceWindowTest, WithoutAWarningTheRowsMoveUpUnderTheBar) {
    OpenWith(95, 7, 5, 2024);
    CPreventiveMaintenanceWindow warned(m_scanner.get(), nullptr, &m_clock);
    warned.OnInitDialog();
    PlantService(10, 7, 5, 2024);
    CPreventiveMaintenanceWindow quiet(m_scanner.get(), nullptr, &m_clock);
    quiet.OnInitDialog();
    const QRect bar = GetDlgItem(&quiet, CPreventiveMaintenanceWindow::kIndicatorId)->geometry();
    const QRect warning = GetDlgItem(&warned, CPreventiveMaintenanceWindow::kWarningTextId)->geometry();
    for (const auto& [caption, value] : {std::pair{2195, 2192}, std::pair{2196, 2193}, std::pair{2197, 2194}}) {
        const QRect w = GetDlgItem(&warned, caption)->geometry();
        const QRect q = GetDlgItem(&quiet, caption)->geometry();
        EXPECT_EQ(q.top() - w.top(), -warning.height()) << caption;
        EXPECT_EQ(GetDlgItem(&quiet, value)->x(), q.right() + 1 + 2) << value;
        EXPECT_EQ(GetDlgItem(&quiet, value)->y(), q.y()) << value;
    }
    EXPECT_EQ(GetDlgItem(&warned, 2195)->y(), warning.bottom() + 1 + 2);
    EXPECT_EQ(GetDlgItem(&quiet, 2195)->y(), bar.bottom() + 1 + 2);
    EXPECT_EQ(GetDlgItem(&quiet, IDOK)->y() - GetDlgItem(&warned, IDOK)->y(), -warning.height());
    EXPECT_EQ(quiet.height(), warned.height() - warning.height());
}

TEST_F(MaintenanceWindowTest, TheOverdueIconBlinksOnTheTimerAfterThirtyMilliseconds) {
    OpenWith(101, 7, 5, 2024);
    CPreventiveMaintenanceWindow window(m_scanner.get(), nullptr, &m_clock);
    window.OnInitDialog();
    QWidget* icon = GetDlgItem(&window, CPreventiveMaintenanceWindow::kWarningIconId);
    std::vector<bool> shown;
    for (int at : {10, 31, 52, 73, 80}) {
        m_clock.Set(1000 + static_cast<std::uint32_t>(at));
        window.OnBlinkTimer();
        shown.push_back(!icon->isHidden());
        EXPECT_TRUE(window.IsTimerRunning());
    }
    // 10: too early; 31: shown (as it was); 52: hidden; 73: shown; 80: too early again.
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false, true, true}));
}

TEST_F(MaintenanceWindowTest, PostponingWritesOnlyTheExtensionAndEndsTheWarning) {
    // 400 days before 15 June 2024 at noon: the service year ended 35 days ago.
    for (const bool yes : {false, true}) {
        OpenWith(50, 12, 5, 2023);
        m_catalogue.m_answer = yes;
        m_catalogue.m_asked.clear();
        CPreventiveMaintenanceWindow window(m_scanner.get(), nullptr, &m_clock);
        window.OnInitDialog();
        ASSERT_FALSE(Hidden(&window, CPreventiveMaintenanceWindow::kPostponeId));
        const std::vector<std::uint8_t> before(m_sim->serviceMemory.begin() + 4, m_sim->serviceMemory.begin() + 26);
        static_cast<QPushButton*>(GetDlgItem(&window, CPreventiveMaintenanceWindow::kPostponeId))->click();
        EXPECT_EQ(m_catalogue.m_asked, std::vector<std::string>{"4:20"});
        std::vector<std::uint8_t> expected = before;
        if (yes)
            expected[20] = 65;
        EXPECT_EQ(Hex(std::vector<std::uint8_t>(m_sim->serviceMemory.begin() + 4, m_sim->serviceMemory.begin() + 26)),
                  Hex(expected))
            << yes;
        EXPECT_EQ(Hidden(&window, CPreventiveMaintenanceWindow::kWarningTextId), yes);
        EXPECT_EQ(window.IsBlinking(), !yes);
    }
}

TEST_F(MaintenanceWindowTest, TheTechniciansResetTakesTheCountersAsTheNewBaseline) {
    OpenWith(101, 7, 5, 2023);
    SetServiceLevel(kServiceLevelService);
    m_catalogue.m_answer = true;
    CPreventiveMaintenanceWindow window(m_scanner.get(), nullptr, &m_clock);
    window.OnInitDialog();
    window.OnReset();
    EXPECT_EQ(m_catalogue.m_asked, std::vector<std::string>{"4:8"});
    EXPECT_EQ(GetItemText(&window, CPreventiveMaintenanceWindow::kDateId), "2024:06:15");
    EXPECT_EQ(window.GetIndicator()->GetValue(), 0);
    EXPECT_TRUE(Hidden(&window, CPreventiveMaintenanceWindow::kWarningTextId));
}

TEST_F(MaintenanceWindowTest, ARecordTheScannerDoesNotDeliverWellShowsNoUsage) {
    struct Case {
        const char* name;
        bool unstable;
        int day, month;
    };
    for (const Case& c : {Case{"reads differently", true, 7, 5}, Case{"day 32", false, 32, 5},
                          Case{"month 13", false, 7, 13}}) {
        OpenWith(101, c.day, c.month, 2023);
        m_sim->unstableServiceRecord = c.unstable;
        CPreventiveMaintenanceWindow window(m_scanner.get(), nullptr, &m_clock);
        window.OnInitDialog();
        EXPECT_EQ(window.GetIndicator()->GetValue(), 0) << c.name;
        EXPECT_TRUE(Hidden(&window, CPreventiveMaintenanceWindow::kWarningTextId)) << c.name;
        EXPECT_FALSE(window.IsBlinking()) << c.name;
    }
}

TEST_F(MaintenanceWindowTest, TheScannerOpensTheWindowThroughTheInstalledOpener) {
    OpenWith(95, 7, 5, 2024);
    InstallScannerServiceWindows();
    QString shownDate;
    CServiceModalDriver<CPreventiveMaintenanceWindow> driver([&](CPreventiveMaintenanceWindow* window) {
        shownDate = GetItemText(window, CPreventiveMaintenanceWindow::kDateId);
        static_cast<QPushButton*>(GetDlgItem(window, IDOK))->click();
    });
    m_scanner->ShowServiceWindow();
    EXPECT_EQ(shownDate, "2024:05:07");
    UninstallScannerServiceWindows();
    // A scanner whose device is closed opens nothing.
    ShowPreventiveMaintenanceWindow(nullptr, nullptr);
}

} // namespace

namespace {

// The window on a real X server: the test runs itself again under xvfb-run, where the window
// is shown and its screen contents saved, and reads the bands and the marker off the picture.
constexpr const char* kXvfbShotVariable = "VANTREL_MAINTENANCE_SHOT";

TEST_F(MaintenanceWindowTest, ScreenshotUnderXvfbShowsTheBandsAndTheMarker) {
    const QByteArray shotPath = qgetenv(kXvfbShotVariable);
    if (!shotPath.isEmpty()) {
        // The run under Xvfb.
        OpenWith(95, 7, 5, 2024);
        CPreventiveMaintenanceWindow window(m_scanner.get(), nullptr, &m_clock);
        window.OnInitDialog();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        const QPixmap shot = window.screen()->grabWindow(window.winId());
        ASSERT_TRUE(shot.save(QString::fromLocal8Bit(shotPath), "PNG"));
        return;
    }
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("maintenance.png"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kXvfbShotVariable), path);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(environment);
    child.start(xvfb, {QStringLiteral("-a"), QCoreApplication::applicationFilePath(),
                       QStringLiteral("--gtest_filter=MaintenanceWindowTest.ScreenshotUnderXvfbShowsTheBandsAndTheMarker")});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    // The bar's inside starts 2 pixels right of and 4 below the control at (50, 38).
    const QPoint inner(50 + 2, 38 + 4);
    EXPECT_EQ(image.pixelColor(inner + QPoint(50, 10)), QColor(51, 178, 51));
    EXPECT_EQ(image.pixelColor(inner + QPoint(98, 10)), QColor(255, 204, 51));
    EXPECT_EQ(image.pixelColor(inner + QPoint(110, 10)), QColor(204, 51, 51));
    EXPECT_EQ(image.pixelColor(inner + QPoint(95, 10)), QColor(25, 51, 51));
    EXPECT_EQ(image.pixelColor(inner + QPoint(95, -3)), QColor(25, 51, 51)) << "the marker stands out above";
}

} // namespace
