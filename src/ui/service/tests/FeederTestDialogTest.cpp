// The feeder test on the simulated scanner with a frame feeder: the ten visited reached in
// turn, the run log byte for byte, one round without a log, the Ctrl cancel, and no scanner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QPushButton>

#include "settings/DebugManager.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/service/FeederTestDialog.h"
#include "ui/service/tests/UpkeepTestSupport.h"

namespace {

class FeederTestDialogTest : public UpkeepTest {
protected:
    FeederTestDialogTest() {
        m_base = std::filesystem::temp_directory_path() / ("feedertest" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_base);
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            m_oldDataHome = old;
        ::setenv("XDG_DATA_HOME", m_base.c_str(), 1);
        m_oldRounds = debugValue[CFeederTestDialog::kRoundsDebugValue].load();
    }
    ~FeederTestDialogTest() override {
        debugValue[CFeederTestDialog::kRoundsDebugValue] = m_oldRounds;
        if (m_oldDataHome.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", m_oldDataHome.c_str(), 1);
        std::filesystem::remove_all(m_base);
    }
    void OpenFeeder() {
        Plug("Sindral 540", 1);
        m_sim->feederSlot = 0;
        Open();
        // Set up for a frame, as after a preview.
        m_scanner->SetFrameSetup(false, 0, 1000.0f);
        // A frame in the light path, centred on the CCD centre, shows the feeder in place.
        m_scanner->GetStoredTriples()[15][2] = 4000;
        m_sim->frameInLightPath = std::pair<std::uint32_t, std::uint32_t>{3300, 4700};
    }
    // The visited the feeder was sent to, in order (motor 8, slot command 7).
    std::vector<int> SlotMoves(std::size_t from) const {
        std::vector<int> visited;
        const auto& received = m_sim->Received();
        for (std::size_t i = from; i < received.size(); ++i) {
            const SSimCommand& c = received[i];
            if (c.cdb[0] == 0xE0 && c.cdb[3] == 8 && c.cdb[2] == 7 && !c.dataOutBytes.empty() && c.dataOutBytes[0] != 0)
                visited.push_back(c.dataOutBytes[0]);
        }
        return visited;
    }
    std::string LogText() const {
        std::ifstream in(m_base / "Vantrel" / "Firmware" / "FirewireTest", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool LogExists() const { return std::filesystem::exists(m_base / "Vantrel" / "Firmware" / "FirewireTest"); }

    std::filesystem::path m_base;
    std::string m_oldDataHome;
    std::int16_t m_oldRounds = 0;
};

TEST_F(FeederTestDialogTest, TwoRoundsVisitTheTenSlotsAndLogThem) {
    debugValue[CFeederTestDialog::kRoundsDebugValue] = 2;
    OpenFeeder();
    CFeederTestDialog dialog(m_scanner.get());
    dialog.OnInitDialog();
    const std::size_t mark = Mark();
    dialog.OnRunTest();
    EXPECT_EQ(LogText(), "\nStart of test. Test to run 2 times\n"
                         "Test 1, slot: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, \n"
                         "Test 2, slot: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, \n"
                         "\nEnd of test.\n");
    std::vector<int> expected;
    for (int round = 0; round < 2; ++round)
        for (int slot = 1; slot <= 10; ++slot)
            expected.push_back(slot);
    EXPECT_EQ(SlotMoves(mark), expected);
    for (int slot = 1; slot <= 10; ++slot) {
        EXPECT_EQ(GetItemText(&dialog, CFeederTestDialog::ResultId(slot)), "0") << "no edge found: " << slot;
        EXPECT_EQ(GetItemText(&dialog, CFeederTestDialog::MarkerId(slot)), "");
    }
}

TEST_F(FeederTestDialogTest, WithoutRoundsOneRoundRunsAndNoLogIsTouched) {
    debugValue[CFeederTestDialog::kRoundsDebugValue] = 0;
    OpenFeeder();
    CFeederTestDialog dialog(m_scanner.get());
    dialog.OnInitDialog();
    const std::size_t mark = Mark();
    dialog.OnRunTest();
    EXPECT_EQ(SlotMoves(mark), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_FALSE(LogExists());
    // A single slot marks itself while it runs and shows its result.
    dialog.OnTestSlot(4);
    EXPECT_EQ(GetItemText(&dialog, CFeederTestDialog::ResultId(4)), "0");
    EXPECT_EQ(GetItemText(&dialog, CFeederTestDialog::MarkerId(4)), "<--");
}

// The holder edge 5400 steps on from where the drum stood is shown as minus that offset.
TEST_F(FeederTestDialogTest, ASlotShowsMinusTheEdgeOffsetTheScannerFound) {
    OpenFeeder();
    CFeederTestDialog dialog(m_scanner.get());
    dialog.OnInitDialog();
    m_sim->holderCode = 0x7604;
    m_sim->motorPositions[1] = 10000;
    m_sim->holderCodeFrom = 15000;
    m_sim->holderCodeTo = 15500;
    // At 4000 lines per inch the code strip's cells are wide enough to be read as the edge.
    m_scanner->SetFrameSetup(false, 0, 4000.0f);
    qobject_cast<QPushButton*>(GetDlgItem(&dialog, CFeederTestDialog::kFirstSlotId + 6))->click();
    EXPECT_EQ(GetItemText(&dialog, CFeederTestDialog::ResultId(7)), "-5400");
    EXPECT_EQ(GetItemText(&dialog, CFeederTestDialog::MarkerId(7)), "<--");
    EXPECT_EQ(m_sim->feederSlot, 0) << "the feeder is back at position 0";
}

TEST_F(FeederTestDialogTest, CtrlHeldCancelsAndEveryResultReadsCancelled) {
    debugValue[CFeederTestDialog::kRoundsDebugValue] = 3;
    OpenFeeder();
    CFeederTestDialog dialog(m_scanner.get());
    dialog.OnInitDialog();
    m_keys.m_held[eHeldKeyCtrl] = true;
    const std::size_t mark = Mark();
    dialog.OnRunTest();
    EXPECT_TRUE(SlotMoves(mark).empty()) << "the slot is not measured";
    for (int slot = 1; slot <= 10; ++slot)
        EXPECT_EQ(GetItemText(&dialog, CFeederTestDialog::ResultId(slot)), "Cancelled");
    EXPECT_EQ(LogText(), "\nStart of test. Test to run 3 times\nTest 1, slot: 1, \n\nTest cancelled.\n");
}

TEST_F(FeederTestDialogTest, WithoutAScannerEveryMeasurementShowsOne) {
    CFeederTestDialog dialog(nullptr);
    dialog.OnInitDialog();
    // The run button, the ten slot buttons and OK are themed push buttons.
    for (int id : {CFeederTestDialog::kRunId, CFeederTestDialog::kFirstSlotId, CFeederTestDialog::kFirstSlotId + 9, 1}) {
        auto* themed = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(&dialog, id));
        ASSERT_NE(themed, nullptr) << id;
        EXPECT_NE(themed->GetThemeHelper(), nullptr) << id;
    }
    EXPECT_EQ(dialog.TestSlot(1), -1);
    // A slot's button, and then the run button, each show minus -1 in the results.
    qobject_cast<QPushButton*>(GetDlgItem(&dialog, CFeederTestDialog::kFirstSlotId + 2))->click();
    EXPECT_EQ(GetItemText(&dialog, CFeederTestDialog::ResultId(3)), "1");
    EXPECT_EQ(GetItemText(&dialog, CFeederTestDialog::ResultId(1)), "");
    qobject_cast<QPushButton*>(GetDlgItem(&dialog, CFeederTestDialog::kRunId))->click();
    for (int slot = 1; slot <= 10; ++slot)
        EXPECT_EQ(GetItemText(&dialog, CFeederTestDialog::ResultId(slot)), "1") << slot;
}

} // namespace
