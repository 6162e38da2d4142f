// The service position dialogs against the simulated film scanner through the real scanner
// object: test moves of the position box, the cycle between two rows, the reference
// measurements and their limits, the checked save and the feeder groups.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include "AppTestSupport.h"
#include "core/AppState.h"
#include "core/DeviceID.h"
#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerSCSIPC.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedFilmScanner.h"
#include "ui/app/App.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/NotifySpinButtonCtrl.h"
#include "ui/frame/ServicePositionDialog.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/IDTypeMap.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"
#include "ui/service/FeederTestDialog.h"
#include "ui/service/PreventiveMaintenanceWindow.h"
#include "ui/service/ServiceWindows.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace service_position_dialog_test {

constexpr std::uint32_t Code(const char (&c)[5]) { return MakeControlCode(c[0], c[1], c[2], c[3]); }

// The scanner with the reference measurement under the test's control.
class CMeasuredScanner : public CScannerSCSIPC {
public:
    using CScannerSCSIPC::CScannerSCSIPC;
    std::int32_t MeasureHomePosition(bool flatbed) override {
        m_mechanisms.push_back(flatbed ? 1 : 0);
        return m_measured;
    }
    std::int32_t m_measured = 0;
    std::vector<int> m_mechanisms;
    // The film format follows the status page, as opening the scanner sets it.
    using CScannerSCSIPC::SetFeederVariant;
};

// Scanner errors stay out of the boxes the tests look at.
class CQuietCatalogue : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        return std::to_string(section) + ":" + std::to_string(number);
    }
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string&) override { return true; }
    CProgress* CreateProgress() override { return nullptr; }
};

struct SMove {
    int command, motor;
    std::int32_t position;
    bool operator==(const SMove&) const = default;
};

class ServicePositionDialogTest : public testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxPresenter(&m_presenter);
        SetMessageFactory(&m_catalogue);
        serviceAccessBits = 0;
    }
    void TearDown() override {
        m_scanner.reset();
        SetMessageBoxPresenter(nullptr);
        SetMessageFactory(nullptr);
        serviceAccessBits = 0;
    }
    void Plug(const std::string& product, const std::string& revision = "R123") {
        m_scanner.reset();
        m_sim = std::make_shared<CSimulatedFilmScanner>("Quorax", product, revision);
        m_bus = std::make_shared<CSimulatedBus>();
        m_bus->Attach(CDeviceID(0, 3), m_sim);
        m_transport = std::make_unique<CRecordingTransport>(m_bus);
        m_transport->SetDeviceID(CDeviceID(0, 3));
        m_transport->SetConnected(true);
        m_scanner = std::make_unique<CMeasuredScanner>(&m_clock);
        m_scanner->SetInterface(m_transport.get());
    }
    std::vector<SMove> Moves(std::size_t from) const {
        std::vector<SMove> moves;
        const auto& received = m_sim->Received();
        for (std::size_t i = from; i < received.size(); ++i) {
            const auto& c = received[i];
            if (c.cdb[0] != 0xE0 || c.dataOutBytes.size() < 4)
                continue;
            const auto& d = c.dataOutBytes;
            moves.push_back({c.cdb[2], c.cdb[3],
                             static_cast<std::int32_t>(d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24))});
        }
        return moves;
    }
    int ModeSelects(std::size_t from) const {
        int count = 0;
        const auto& received = m_sim->Received();
        for (std::size_t i = from; i < received.size(); ++i)
            count += received[i].cdb[0] == 0x55 ? 1 : 0;
        return count;
    }
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& box : m_presenter.TakeShown())
            texts.push_back(WideToUtf8String(box.m_text));
        return texts;
    }
    std::size_t Mark() const { return m_sim->Received().size(); }

    CHeadlessMessageBoxPresenter m_presenter;
    CQuietCatalogue m_catalogue;
    CManualClock m_clock{1000};
    std::shared_ptr<CSimulatedFilmScanner> m_sim;
    std::shared_ptr<CSimulatedBus> m_bus;
    std::unique_ptr<CRecordingTransport> m_transport;
    std::unique_ptr<CMeasuredScanner> m_scanner;
};

TEST_F(ServicePositionDialogTest, PositionKeysMoveTheMotorsAndTheCycleShuttles) {
    Plug("Sindral 530"); // model 11
    ASSERT_EQ(m_scanner->GetModel(), 11);
    CServicePositionDialog dialog(m_scanner.get());
    std::size_t from = Mark();
    dialog.OnPositionKey('3');
    EXPECT_EQ(Moves(from), (std::vector<SMove>{{5, 4, 0}, {3, 2, 426666}, {5, 1, 0}}));

    from = Mark();
    dialog.OnPositionKey('6');
    EXPECT_EQ(Moves(from), (std::vector<SMove>{{3, 4, 1000000}, {3, 2, 1001000}, {5, 1, 0}}));
    EXPECT_EQ(dialog.GetCycleIndex(), 1);
    // Not yet there: nothing moves.
    m_sim->motorPositions[4] = 999000;
    from = Mark();
    dialog.OnTimer();
    EXPECT_TRUE(Moves(from).empty());
    m_sim->motorPositions[4] = 1000000;
    m_sim->motorPositions[2] = 1001000;
    dialog.OnTimer();
    EXPECT_EQ(Moves(from), (std::vector<SMove>{{5, 4, 0}, {5, 2, 0}, {5, 1, 0}}));
    EXPECT_EQ(dialog.GetCycleIndex(), 0);
}

TEST_F(ServicePositionDialogTest, MeasurementsRespectTheModelsLimits) {
    Plug("Sindral 530");
    CServicePositionDialog dialog(m_scanner.get());
    Boxes();
    dialog.SetField(Code("home"), 100);
    m_scanner->m_measured = 175000;
    dialog.CalibratePosition(false);
    EXPECT_EQ(dialog.GetField(Code("home")), 175000);
    EXPECT_TRUE(Boxes().empty());
    m_scanner->m_measured = 175001;
    dialog.CalibratePosition(false);
    EXPECT_EQ(dialog.GetField(Code("home")), 175000);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Unable to calibrate drum position - verify that no original holder is mounted!"}));
    m_scanner->m_measured = 1234;
    dialog.CalibratePosition(true);
    EXPECT_EQ(dialog.GetField(Code("fbho")), 1234);
    EXPECT_EQ(dialog.GetField(Code("fbnh")), -1234);
    EXPECT_EQ(m_scanner->m_mechanisms, (std::vector<int>{0, 0, 1}));
}

TEST_F(ServicePositionDialogTest, OkChecksEveryValueBeforeAnythingIsWritten) {
    Plug("Sindral 530");
    {
        CServicePositionDialog dialog(m_scanner.get());
        Boxes();
        const std::size_t from = Mark();
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(Boxes().empty()); // nothing asked
        EXPECT_EQ(ModeSelects(from), 0);
    }
    {
        CServicePositionDialog dialog(m_scanner.get());
        dialog.SetField(Code("home"), 1000000);
        Boxes();
        const std::size_t from = Mark();
        dialog.OnOK();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(Boxes(), (std::vector<std::string>{"Please enter an integer between -90000 and 999999."}));
        EXPECT_EQ(ModeSelects(from), 0);
    }
    {
        // A valid change, confirmed: the page is written and the scanner sent home.
        CServicePositionDialog dialog(m_scanner.get());
        dialog.SetField(Code("home"), 4321);
        const std::size_t from = Mark();
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(ModeSelects(from), 1);
        EXPECT_EQ(m_scanner->GetDrumPage().GetPosition(EDrumPosition::eHome), 4321);
    }
}

TEST_F(ServicePositionDialogTest, FeederGroupsNeedTheMechanism) {
    Plug("Sindral 530"); // no feeder
    {
        CServicePositionDialog dialog(m_scanner.get());
        for (int group : {3, 4}) {
            EXPECT_FALSE(dialog.IsGroupOpen(group)) << group;
            EXPECT_FALSE(dialog.IsGroupEnabled(group)) << group;
        }
        EXPECT_TRUE(dialog.IsGroupOpen(5));
    }
    // Feature bit 2 opens them when the model has the capability, whatever the feeder type.
    serviceAccessBits = 2;
    Plug("Sindral 540");
    CServicePositionDialog dialog(m_scanner.get());
    for (int group : {3, 4}) {
        EXPECT_TRUE(dialog.IsGroupOpen(group)) << group;
        EXPECT_TRUE(dialog.IsGroupEnabled(group)) << group;
    }
    EXPECT_FALSE(dialog.IsGroupOpen(1)); // no flatbed on this model
}

// Every shown control of the dialog lies inside it and clear of every other; the label of
// a field is shown exactly with its field.
std::vector<std::string> LayoutFaults(const QWidget& dialog) {
    std::vector<std::string> faults;
    std::vector<const QWidget*> shown;
    for (const QObject* child : dialog.children())
        if (child->isWidgetType() && !static_cast<const QWidget*>(child)->isHidden())
            shown.push_back(static_cast<const QWidget*>(child));
    auto name = [](const QWidget* w) {
        const QString text = qobject_cast<const QLabel*>(w) ? qobject_cast<const QLabel*>(w)->text() : QString();
        return (w->objectName() + QLatin1Char(' ') + text).toStdString();
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (!dialog.rect().contains(shown[i]->geometry()))
            faults.push_back(name(shown[i]) + " outside the dialog");
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                faults.push_back(name(shown[i]) + " over " + name(shown[j]));
    }
    for (const QObject* child : dialog.children()) {
        const auto* label = qobject_cast<const QLabel*>(child);
        const int id = label ? label->objectName().toInt() : 0;
        if (id <= 3000)
            continue;
        const QWidget* field = GetDlgItem(const_cast<QWidget*>(&dialog), id - 2000);
        if (!field || field->isHidden() != label->isHidden())
            faults.push_back(name(label) + " shown apart from its field");
    }
    return faults;
}

// The groups of the mechanisms a scanner has open, the others stay closed, and opening or
// closing any group keeps the column whole: nothing overlaps, nothing leaves the window, and
// closing a group again gives the window back its height.
TEST_F(ServicePositionDialogTest, TheGroupsStackWithoutOverlapOpenOrClosed) {
    const struct {
        const char* product;
        int feederType;
        std::vector<int> open;
    } cases[] = {
        {"Sindral 530", 0, {5}},
        {"Sindral 540", 1, {2, 3, 5}},
        {"Sindral 550", 0, {1, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        Plug(c.product);
        if (c.feederType) {
            auto status = CSimulatedFilmScanner::Page(0x27, 12);
            status[13 - 8] = static_cast<std::uint8_t>(c.feederType);
            m_sim->pages[{0x27, 1}] = status;
        }
        CServicePositionDialog dialog(m_scanner.get());
        std::vector<int> open;
        for (int group = 0; group < CServicePositionDialog::kGroupCount; ++group)
            if (dialog.IsGroupOpen(group))
                open.push_back(group);
        EXPECT_EQ(open, c.open);
        EXPECT_EQ(LayoutFaults(dialog), std::vector<std::string>{});
        // The buttons stay below the last group's header.
        EXPECT_GT(GetDlgItem(&dialog, 1)->y(), GetDlgItem(&dialog, 2160)->geometry().bottom());
        const int height = dialog.height();
        for (int button : {2153, 2155, 2157, 2159, 2161}) {
            SCOPED_TRACE(button);
            if (!GetDlgItem(&dialog, button)->isEnabled())
                continue;
            const int heightBefore = dialog.height();
            for (int click = 0; click < 2; ++click) {
                QWidget* triangle = GetDlgItem(&dialog, button);
                QTest::mouseClick(triangle, Qt::LeftButton, {}, triangle->rect().center());
                EXPECT_EQ(LayoutFaults(dialog), std::vector<std::string>{}) << "click " << click;
            }
            EXPECT_EQ(dialog.height(), heightBefore);
        }
        EXPECT_EQ(dialog.height(), height);
    }
}

TEST_F(ServicePositionDialogTest, TheFeederPositionGivesUpOnAScannerThatStaysBusy) {
    Plug("Sindral 540");
    auto status = CSimulatedFilmScanner::Page(0x27, 12);
    status[13 - 8] = 1; // a frame feeder
    m_sim->pages[{0x27, 1}] = status;
    CServicePositionDialog dialog(m_scanner.get());
    ASSERT_EQ(m_scanner->GetStatusFeederType(), 1);
    m_sim->busyPolls = -1;
    dialog.PositionFeederForService(); // returns: the poll is bounded
    m_sim->busyPolls = 0;
    // The scanner's own waits may have raised the process-wide abort.
    ResetScanAbort();
}

TEST_F(ServicePositionDialogTest, TheOlderDialogSendsTwoWindowsPerButtonInTheModeOfItsScanner) {
    // The scan mode follows the scanner's capability test, which reads the firmware revision:
    // an early scanner before revision 30 scans in mode 1, from revision 30 on in mode 3,
    // although it is no generation-2 scanner.
    const struct {
        const char* product;
        const char* revision;
        std::uint8_t mode;
    } cases[] = {{"Sindral 505", "V2.9", 1}, {"Sindral 505", "V3.0", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.revision);
        Plug(c.product, c.revision);
        ASSERT_NE(m_scanner->GetGeneration(), 2) << c.product;
        CServicePosition510Dialog dialog(m_scanner.get());
        const std::size_t from = Mark();
        dialog.MoveTo(1021000, 1020000);
        int windows = 0;
        const auto& received = m_sim->Received();
        for (std::size_t i = from; i < received.size(); ++i) {
            if (received[i].cdb[0] != 0x24)
                continue;
            ++windows;
            ASSERT_GE(received[i].dataOutBytes.size(), 72u) << c.product;
            EXPECT_EQ(received[i].dataOutBytes[71], c.mode) << c.product;
        }
        EXPECT_EQ(windows, 2) << c.product;
        EXPECT_EQ(dialog.m_nFirst, 1021000);
        EXPECT_EQ(dialog.m_nSecond, 1020000);
    }
}

// The language pack's icon 110: a blue square.
class CServiceIcon : public IResourceImageSource {
public:
    QPixmap LoadBitmap(const QString&) override { return {}; }
    QPixmap LoadIcon(int id) override {
        QPixmap picture(16, 16);
        picture.fill(id == 110 ? Qt::blue : Qt::red);
        return picture;
    }
};

// Both dialogs theme their buttons on a theme helper and show the small icon; a click on the
// older dialog's bottom button drives the head there.
TEST_F(ServicePositionDialogTest, BothDialogsThemeTheirButtonsAndShowTheSmallIcon) {
    Plug("Sindral 505", "V3.0");
    CServiceIcon icons;
    SetResourceImageSource(&icons);
    CServicePositionDialog full(m_scanner.get());
    CServicePosition510Dialog older(m_scanner.get());
    SetResourceImageSource(nullptr);
    const struct {
        QDialog* dialog;
        std::vector<int> buttons;
    } dialogs[] = {{&full, {1, 1540, 1004, 1002}}, {&older, {1, CServicePosition510Dialog::kTopButton,
                                                              CServicePosition510Dialog::kBottomButton}}};
    for (const auto& d : dialogs) {
        for (const int id : d.buttons) {
            auto* button = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(d.dialog, id));
            ASSERT_NE(button, nullptr) << id;
            EXPECT_NE(button->GetThemeHelper(), nullptr) << id;
        }
        EXPECT_EQ(d.dialog->windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::blue));
    }
    const std::size_t from = Mark();
    dynamic_cast<CXPStyleButtonST*>(GetDlgItem(&older, CServicePosition510Dialog::kBottomButton))->click();
    int windows = 0;
    for (std::size_t i = from; i < m_sim->Received().size(); ++i)
        windows += m_sim->Received()[i].cdb[0] == 0x24 ? 1 : 0;
    EXPECT_EQ(windows, 2);
    EXPECT_EQ(older.m_nFirst, 1021000);
    EXPECT_EQ(older.m_nSecond, 1020000);
}

TEST_F(ServicePositionDialogTest, TheFilmFormatScannerShowsComparesAndWritesTheSetOfItsFormat) {
    auto putPosition = [](std::vector<std::uint8_t>& page, std::size_t wire, std::int32_t value) {
        for (std::size_t i = 0; i < 4; ++i)
            page[wire - 8 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    };
    auto drum = CSimulatedFilmScanner::Page(0x22, 91);
    putPosition(drum, 11, 500);   // the general home
    putPosition(drum, 15, 510);   // the general white calibration
    putPosition(drum, 67, 7000);  // 60x90: home, white, black, frame id
    putPosition(drum, 71, 7001);
    putPosition(drum, 75, 7002);
    putPosition(drum, 79, 7003);
    putPosition(drum, 83, -1);    // the other formats: no home of their own
    putPosition(drum, 87, 8001);
    putPosition(drum, 91, 8002);
    putPosition(drum, 95, 8003);
    const struct {
        std::uint8_t formatByte;
        const char* formatText;
        std::int32_t home, wcal, frid;
        EDrumPosition written;
    } cases[] = {
        {2, "60x90", 7000, 7001, 7003, EDrumPosition::eTransportA},
        {0, "24x36", 500, 8001, 8003, EDrumPosition::eTransportB},
    };
    for (const auto& c : cases) {
        Plug("Sindral KT");
        ASSERT_EQ(m_scanner->GetModel(), 13);
        m_sim->pages[{0x22, 1}] = drum;
        auto status = CSimulatedFilmScanner::Page(0x27, 12);
        status[19 - 8] = c.formatByte;
        m_sim->pages[{0x27, 1}] = status;
        m_scanner->GetStatusPage().ReadCopy(m_transport.get(), 1);
        m_scanner->SetFeederVariant();
        {
            CServicePositionDialog dialog(m_scanner.get());
            EXPECT_EQ(dialog.GetItemTextUtf8(Code("rffi"), &dialog), c.formatText);
            EXPECT_EQ(dialog.GetField(Code("home")), c.home) << c.formatText;
            EXPECT_EQ(dialog.GetField(Code("wcal")), c.wcal) << c.formatText;
            EXPECT_EQ(dialog.GetField(Code("frid")), c.frid) << c.formatText;
            // The stand-in general home compares equal: nothing is asked or written.
            const std::size_t from = Mark();
            Boxes();
            dialog.OnOK();
            EXPECT_TRUE(Boxes().empty()) << c.formatText;
            EXPECT_EQ(ModeSelects(from), 0) << c.formatText;
        }
        CServicePositionDialog dialog(m_scanner.get());
        dialog.SetField(Code("home"), 4321);
        const std::size_t from = Mark();
        dialog.OnOK();
        EXPECT_EQ(ModeSelects(from), 1) << c.formatText;
        const CModePageDrum& page = m_scanner->GetDrumPage();
        EXPECT_EQ(page.GetPosition(c.written), 4321) << c.formatText;
        EXPECT_EQ(page.GetPosition(EDrumPosition::eHome), 500) << c.formatText;
        EXPECT_EQ(page.GetPosition(EDrumPosition::eWhiteCalibration), 510) << c.formatText;
    }
}

TEST_F(ServicePositionDialogTest, TheFeederTestButtonRunsTheInstalledDialogOnlyWithAFrameFeeder) {
    std::vector<CScannerSCSI*> runs;
    SetFeederTestDialogRunner([&runs](CScannerSCSI* scanner, QWidget*) { runs.push_back(scanner); });
    Plug("Sindral 530"); // no feeder
    {
        CServicePositionDialog dialog(m_scanner.get());
        dialog.RunFeederTest();
        EXPECT_TRUE(runs.empty());
        // Both spin controls take the positions' range.
        auto* spin = dynamic_cast<CNotifySpinButtonCtrl*>(GetDlgItem(&dialog, 1570));
        ASSERT_NE(spin, nullptr);
        ASSERT_NE(GetDlgItem(&dialog, 1565), nullptr);
        spin->SetPos32(2000000);
        EXPECT_EQ(spin->GetPos32(), 999999);
        spin->SetPos32(-2000000);
        EXPECT_EQ(spin->GetPos32(), -90000);
    }
    Plug("Sindral 540");
    auto status = CSimulatedFilmScanner::Page(0x27, 12);
    status[13 - 8] = 1; // a frame feeder
    m_sim->pages[{0x27, 1}] = status;
    CServicePositionDialog dialog(m_scanner.get());
    EXPECT_TRUE(dialog.IsItemEnabled(Code("ftst"), &dialog));
    qobject_cast<QPushButton*>(GetDlgItem(&dialog, 1002))->click();
    EXPECT_EQ(runs, (std::vector<CScannerSCSI*>{m_scanner.get()}));
    SetFeederTestDialogRunner({});
}

// The program's own service windows are installed with the application's: the feeder test
// button then brings up the feeder test dialog for the dialog's scanner.
TEST_F(ServicePositionDialogTest, TheInstalledServiceWindowsOpenTheFeederTestDialog) {
    CApp app;
    InstallServiceWindows(app);
    Plug("Sindral 540");
    auto status = CSimulatedFilmScanner::Page(0x27, 12);
    status[13 - 8] = 1; // a frame feeder
    m_sim->pages[{0x27, 1}] = status;
    CServicePositionDialog dialog(m_scanner.get());
    QString shown;
    QTimer::singleShot(0, [&shown] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            shown = dynamic_cast<CFeederTestDialog*>(modal) ? QStringLiteral("feeder test")
                                                             : QString::fromLatin1(modal->metaObject()->className());
            modal->close();
        }
    });
    qobject_cast<QPushButton*>(GetDlgItem(&dialog, 1002))->click();
    EXPECT_EQ(shown.toStdString(), "feeder test");
    // The scanner reaches the preventive maintenance window through the same installation.
    EXPECT_NE(GetScannerServiceWindows(), nullptr);
    SetFeederTestDialogRunner({});
    UninstallScannerServiceWindows();
}

// With the application's preferences the group states and the window place survive in
// UserLinks.ini; a group whose mechanism is missing stays closed whatever was stored.
class ServicePositionStatesTest : public ServicePositionDialogTest {
protected:
    class CWindow : public IPreviewWindowLink {
    public:
        QWidget* GetWindow() override { return &m_widget; }
        void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
        std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
        void SetToolButtonCheck(int, bool) override {}
        int GetCurrentDeviceType() override { return -1; }
        QWidget m_widget;
    };
    void SetUp() override {
        ServicePositionDialogTest::SetUp();
        // The application's start-up installs (and owns) its own catalogue.
        SetMessageFactory(nullptr);
        // The states an earlier run stored are not this test's.
        std::filesystem::remove(PrepareTracingPreferences() / "UserLinks.ini");
        m_app = std::make_unique<CApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        m_app->SetPreviewView(&m_view);
        CApp::SetStartUpStepHook([this](int) {
            SetMessageBoxPresenter(&m_presenter);
            return true;
        });
        ASSERT_TRUE(m_app->InitInstance());
        ASSERT_TRUE(m_app->StartUp());
        ASSERT_FALSE(BuildUserLinksIniPathIfReady().empty());
    }
    void TearDown() override {
        CApp::SetStartUpStepHook(nullptr);
        m_app.reset();
        ServicePositionDialogTest::TearDown();
    }
    CTestDebugSink m_sink;
    CFakePreviewViewOf<CWindow> m_view;
    std::unique_ptr<CApp> m_app;
};

TEST_F(ServicePositionStatesTest, GroupStatesAndPlaceSurviveInTheUserIni) {
    serviceAccessBits = 2;
    Plug("Sindral 540");
    {
        CServicePositionDialog dialog(m_scanner.get());
        dialog.move(33, 44);
        EXPECT_FALSE(dialog.IsGroupOpen(0));
        // Open the drum group as its button would.
        dialog.SetGroupOpen(0, true);
    }
    {
        CServicePositionDialog dialog(m_scanner.get());
        EXPECT_TRUE(dialog.IsGroupOpen(0));
        EXPECT_TRUE(dialog.IsGroupOpen(3));
        EXPECT_EQ(dialog.pos(), QPoint(33, 44));
    }
    // The same stored states on a scanner without feeder: groups 3 and 4 stay closed.
    serviceAccessBits = 0;
    Plug("Sindral 530");
    CServicePositionDialog dialog(m_scanner.get());
    EXPECT_TRUE(dialog.IsGroupOpen(0));
    EXPECT_FALSE(dialog.IsGroupOpen(3));
    EXPECT_FALSE(dialog.IsGroupEnabled(3));
}

} // namespace service_position_dialog_test
