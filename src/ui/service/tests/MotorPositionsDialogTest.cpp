// The motor positions dialog on the simulated scanner: the three columns, export and import
// through real files, what OK writes to the scanner (and when it writes nothing), and the
// serial number's model digit.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "scanner/MotorPositionsText.h"
#include "scanner/ScannerSCSI.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/service/MotorPositionsDialog.h"
#include "ui/service/tests/UpkeepTestSupport.h"

namespace {

using Dialog = CNewMotorPositionsDialog;

// Focus page 0x23 with four entries (motor indexes 3, 16, 7, 18 on this model).
std::vector<std::uint8_t> MotorFocusPage(std::int32_t base) {
    auto page = CSimulatedFilmScanner::Page(0x23, 4 + 12 * 4);
    page[3] = 4;
    for (int k = 0; k < 4; ++k)
        for (int v = 0; v < 3; ++v) {
            const auto value = static_cast<std::uint32_t>(base + 100 * k + v);
            for (int b = 0; b < 4; ++b)
                page[static_cast<std::size_t>(4 + 12 * k + 4 * v + b)] = static_cast<std::uint8_t>(value >> (8 * b));
        }
    return page;
}

std::int32_t MotorFocusValue(const std::vector<std::uint8_t>& page, int k, int v) {
    std::uint32_t value = 0;
    for (int b = 0; b < 4; ++b)
        value |= static_cast<std::uint32_t>(page[static_cast<std::size_t>(4 + 12 * k + 4 * v + b)]) << (8 * b);
    return static_cast<std::int32_t>(value);
}

class MotorPositionsTest : public UpkeepTest {
protected:
    MotorPositionsTest() {
        m_folder = std::filesystem::temp_directory_path() / ("motorpos" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
    }
    ~MotorPositionsTest() override { std::filesystem::remove_all(m_folder); }
    // A Sindral 540 (type 12, motor commands, interface class 0) with stored and factory
    // focus pages.
    void OpenScanner(const char* serial = "SN00054000") {
        Plug("Sindral 540", 0);
        m_sim->pages[{0x23, 1}] = MotorFocusPage(1000);
        m_sim->pages[{0x23, 2}] = MotorFocusPage(5000);
        auto conf = m_sim->pages[{0x26, 1}];
        std::fill(conf.begin() + 14, conf.begin() + 25, 0);
        std::memcpy(conf.data() + 14, serial, std::strlen(serial));
        std::memcpy(conf.data() + 25, "MB77", 4);
        m_sim->pages[{0x26, 1}] = conf;
        m_sim->pages[{0x26, 2}] = conf;
        Open();
    }
    int ModeSelects(std::size_t from) const {
        int count = 0;
        for (std::size_t i = from; i < m_sim->Received().size(); ++i)
            count += m_sim->Received()[i].cdb[0] == 0x55;
        return count;
    }
    std::string Path(const char* name) const { return (m_folder / name).string(); }
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::filesystem::path m_folder;
};

TEST_F(MotorPositionsTest, TheColumnsShowTheScannerStoredAndFactorySets) {
    SetServiceLevel(kServiceLevelService);
    OpenScanner();
    Dialog dialog(m_scanner.get());
    dialog.OnInitDialog();
    // The command buttons, OK and Cancel are themed push buttons, the options themed check boxes.
    for (int id : {Dialog::kUseFactoryId, Dialog::kWriteId, Dialog::kImportId, Dialog::kExportId, Dialog::kCCDLimitsId,
                   Dialog::kDefaultsId, 1, 2, Dialog::kModelOptionId, Dialog::kOptionCheckId, Dialog::kDustCheckId}) {
        auto* themed = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(&dialog, id));
        ASSERT_NE(themed, nullptr) << id;
        EXPECT_NE(themed->GetThemeHelper(), nullptr) << id;
        EXPECT_EQ(themed->GetButtonStyle(), id >= Dialog::kModelOptionId
                                                ? CXPStyleButtonST::eCheckBox
                                                : CXPStyleButtonST::ePushButton)
            << id;
    }
    EXPECT_TRUE(dialog.IsStoredValid());
    EXPECT_TRUE(dialog.IsFactoryValid());
    // Row 1 is motor index 16: the second focus entry of each copy.
    EXPECT_EQ(GetItemText(&dialog, Dialog::EditId(Dialog::kStoredColumn, 1, 2)), "1102");
    EXPECT_EQ(GetItemText(&dialog, Dialog::EditId(Dialog::kFactoryColumn, 1, 0)), "5100");
    EXPECT_EQ(GetItemText(&dialog, Dialog::EditId(Dialog::kCurrentColumn, 0, 1)),
              QString::number(m_scanner->GetStoredTriples()[3][1]));
    // Interface class 0: rows of indexes 9, 17, 19, 14 hidden, the last single edit is index 4.
    EXPECT_FALSE(GetDlgItem(&dialog, Dialog::EditId(Dialog::kCurrentColumn, 0, 0))->isHidden());
    EXPECT_TRUE(GetDlgItem(&dialog, Dialog::EditId(Dialog::kCurrentColumn, 4, 0))->isHidden());
    EXPECT_EQ(dialog.LastSingleIndex(), 4);
    EXPECT_FALSE(GetDlgItem(&dialog, Dialog::EditId(Dialog::kCurrentColumn, 8, 2))->isHidden()) << "DRUM of 15";
    EXPECT_FALSE(GetDlgItem(&dialog, Dialog::EditId(Dialog::kCurrentColumn, 9, 2))->isEnabled());
    EXPECT_EQ(GetItemText(&dialog, Dialog::kScannerSerialId), "SN00054000");
    EXPECT_EQ(GetItemText(&dialog, Dialog::kInfoId), "SN00054000");
    EXPECT_EQ(GetItemText(&dialog, Dialog::kModelNameId), "Sindral 540");
    EXPECT_TRUE(GetDlgItem(&dialog, Dialog::kWriteId)->isEnabled());
    EXPECT_TRUE(GetDlgItem(&dialog, Dialog::kUseFactoryId)->isEnabled());
    EXPECT_TRUE(IsItemChecked(&dialog, Dialog::kOptionCheckId));
    EXPECT_FALSE(GetDlgItem(&dialog, Dialog::kOptionCheckId)->isEnabled());

    SetServiceLevel(kServiceLevelUser);
    Dialog user(m_scanner.get());
    user.OnInitDialog();
    EXPECT_FALSE(GetDlgItem(&user, Dialog::kWriteId)->isEnabled());
}

// The row labels follow their rows per interface class; the two last take catalogue
// section 16's texts on classes 0 and 1 (the test catalogue answers "section:entry").
TEST_F(MotorPositionsTest, TheRowLabelsFollowTheirRowsAndTheCatalogue) {
    struct Case {
        const char* product;
        bool shown[3];
        const char* fourth;
        const char* fifth;
    };
    const Case cases[] = {
        {"Sindral 540", {true, false, true}, "16:4", "16:5"},   // class 0, motor commands
        {"Sindral 530", {false, false, true}, "16:4", "16:6"},  // class 1
        {"Sindral 550", {true, true, true}, "Index 1", "Last index"}, // class 2
    };
    for (const Case& c : cases) {
        Plug(c.product, 0);
        Open();
        Dialog dialog(m_scanner.get());
        dialog.OnInitDialog();
        for (int i = 0; i < 3; ++i) {
            QWidget* label = GetDlgItem(&dialog, Dialog::kRowLabelIds[static_cast<std::size_t>(i)]);
            ASSERT_NE(label, nullptr) << c.product << i;
            EXPECT_EQ(!label->isHidden(), c.shown[i]) << c.product << " label " << i;
        }
        // Each label is hidden exactly when the edits of its rows are.
        EXPECT_EQ(GetDlgItem(&dialog, Dialog::kRowLabelIds[0])->isHidden(),
                  GetDlgItem(&dialog, Dialog::EditId(Dialog::kCurrentColumn, 0, 0))->isHidden());
        EXPECT_EQ(GetDlgItem(&dialog, Dialog::kRowLabelIds[1])->isHidden(),
                  GetDlgItem(&dialog, Dialog::EditId(Dialog::kCurrentColumn, 4, 0))->isHidden());
        EXPECT_EQ(GetDlgItem(&dialog, Dialog::kRowLabelIds[2])->isHidden(),
                  GetDlgItem(&dialog, Dialog::EditId(Dialog::kCurrentColumn, 8, 2))->isHidden());
        EXPECT_EQ(GetItemText(&dialog, Dialog::kRowLabelIds[3]), QString::fromLatin1(c.fourth)) << c.product;
        EXPECT_EQ(GetItemText(&dialog, Dialog::kRowLabelIds[4]), QString::fromLatin1(c.fifth)) << c.product;
        EXPECT_EQ(dialog.ResolveId(MakeControlCode('t', 'x', 't', '4')), 1578);
    }
}

TEST_F(MotorPositionsTest, ExportWritesTheScannerArraysAndImportingItBackWritesTheSameSets) {
    SetServiceLevel(kServiceLevelService);
    OpenScanner("SN00054600");
    MotorPositionSet set{};
    for (int i = 0; i < kMotorPositionEntries; ++i)
        set[static_cast<std::size_t>(i)] = {10 * i + 1, 20 * i + 2, 30 * i + 3};
    m_scanner->SetFocusTable(set);
    {
        Dialog dialog(m_scanner.get());
        dialog.OnInitDialog();
        ASSERT_TRUE(dialog.ExportFile(Path("out.txt")));
    }
    const std::string text = ReadAll(Path("out.txt"));
    MotorIdentityStrings identity;
    for (int i = 0; i < kMotorIdentityStrings; ++i)
        identity[static_cast<std::size_t>(i)] = m_scanner->GetIdentityText(i);
    EXPECT_EQ(text, FormatMotorPositions(set, identity));
    EXPECT_NE(text.find("DRUM12=363\n"), std::string::npos);
    EXPECT_NE(text.find("INFO0=MB77\n"), std::string::npos);

    // Another scanner state, then the file comes back in and OK writes it.
    MotorPositionSet other{};
    m_scanner->SetFocusTable(other);
    std::string edited = text;
    edited.replace(edited.find("INFO0=MB77"), 10, "INFO0=MB99");
    Write(Path("in.txt"), edited + "DRUM12=-500");
    Dialog dialog(m_scanner.get());
    dialog.OnInitDialog();
    ASSERT_TRUE(dialog.ImportFile(Path("in.txt")));
    EXPECT_TRUE(dialog.IsApplyOnOK());
    EXPECT_EQ(GetItemText(&dialog, Dialog::EditId(Dialog::kCurrentColumn, 1, 2)), "483") << "DRUM of 16";
    EXPECT_EQ(GetItemText(&dialog, Dialog::kMainBoardSerialId), "MB99");
    m_boxes.m_asked.clear();
    const std::size_t mark = Mark();
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(m_boxes.m_asked.size(), 1u) << "the edited positions are confirmed";
    set[12][2] = -500;
    EXPECT_EQ(m_scanner->GetStoredTriples(), set);
    EXPECT_EQ(m_scanner->GetIdentityText(0), "MB99");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_sim->pages[{0x26, 1}].data()) + 25, 4), "MB99");
    EXPECT_GT(ModeSelects(mark), 0);
    const auto& focus = m_sim->pages[{0x23, 1}];
    EXPECT_EQ(MotorFocusValue(focus, 1, 2), set[16][2]) << "the focus page carries the imported entries";
    EXPECT_EQ(MotorFocusValue(focus, 3, 0), set[18][0]);
}

// OK without edits asks nothing and writes nothing; confirmed edits are written also without
// the write access bit, which only the write button and the registry byte need.
TEST_F(MotorPositionsTest, OkWritesOnlyConfirmedEditsWithOrWithoutWriteAccess) {
    for (const int level : {kServiceLevelService, kServiceLevelDealer}) {
        SetServiceLevel(level);
        OpenScanner("SN00054600");
        MotorPositionSet expected = m_scanner->GetStoredTriples();
        Dialog dialog(m_scanner.get());
        dialog.OnInitDialog();
        m_boxes.m_asked.clear();
        const bool edited = level == kServiceLevelDealer;
        if (edited) {
            Write(Path("in.txt"), "CCD3=77\nINFO0=NEW\n");
            ASSERT_TRUE(dialog.ImportFile(Path("in.txt")));
            expected[3][0] = 77;
        }
        const std::size_t mark = Mark();
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(ModeSelects(mark) > 0, edited) << level;
        EXPECT_EQ(m_scanner->GetStoredTriples(), expected) << level;
        EXPECT_EQ(m_scanner->GetIdentityText(0) == "NEW", edited) << level;
        EXPECT_EQ(m_boxes.m_asked.size(), edited ? 1u : 0u) << level;
    }
}

TEST_F(MotorPositionsTest, TheSerialModelDigitIsTheEighthCharacter) {
    const std::pair<int, char> digits[] = {{5, '1'}, {9, '2'}, {10, '4'}, {11, '5'}, {12, '6'},
                                           {13, '7'}, {14, '0'}, {15, '9'}, {1, '\0'}, {7, '\0'}};
    for (const auto& [type, digit] : digits)
        EXPECT_EQ(Dialog::RequiredSerialDigit(type), digit) << type;

    SetServiceLevel(kServiceLevelService);
    OpenScanner("SN000546");
    Dialog dialog(m_scanner.get());
    dialog.OnInitDialog();
    struct Case {
        const char* text;
        bool asks;
    };
    for (const Case& c : {Case{"SN000546", false}, Case{"SN000545", true}, Case{"SN00054", true}}) {
        m_boxes.m_asked.clear();
        m_boxes.m_answer = IDCANCEL;
        SetItemText(&dialog, Dialog::kScannerSerialId, QString::fromLatin1(c.text));
        EXPECT_EQ(dialog.CheckSerialModel(true), !c.asks) << c.text;
        EXPECT_EQ(m_boxes.m_asked.size(), c.asks ? 1u : 0u) << c.text;
    }
    // The stored serial is read at the same place.
    EXPECT_TRUE(dialog.CheckSerialModel(false));
    // A refused question keeps the dialog open and writes nothing; Cancel checks the stored
    // serial number, which matches here.
    const std::size_t mark = Mark();
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(ModeSelects(mark), 0);
    m_boxes.m_asked.clear();
    dialog.OnCancel();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(m_boxes.m_asked.empty());
    {
        // A stored serial number of another model: Cancel (and Escape) ask, and a refusal
        // keeps the dialog open.
        OpenScanner("SN000545");
        Dialog stored(m_scanner.get());
        stored.OnInitDialog();
        m_boxes.m_asked.clear();
        m_boxes.m_answer = IDCANCEL;
        QTest::keyClick(&stored, Qt::Key_Escape);
        EXPECT_EQ(stored.result(), 0);
        EXPECT_EQ(m_boxes.m_asked.size(), 1u);
        m_boxes.m_answer = IDOK;
        stored.OnCancel();
        EXPECT_EQ(stored.result(), QDialog::Rejected);
        EXPECT_EQ(m_boxes.m_asked.size(), 2u);
    }
    // Without service bit 2 the check passes without asking.
    SetServiceLevel(kServiceLevelDealer);
    m_boxes.m_asked.clear();
    EXPECT_TRUE(dialog.CheckSerialModel(true));
    EXPECT_TRUE(m_boxes.m_asked.empty());
}

// The Sindral 550 (type 9): its processor board choice shows the motor table page's board
// number, and OK and Write keep its model option in bit 2 of the registry byte.
class Sindral550Test : public MotorPositionsTest {
protected:
    void OpenSindral550(std::uint8_t board, std::uint8_t registry) {
        Plug("Sindral 550", 0);
        auto table = CSimulatedFilmScanner::Page(0x2C, 4);
        table[11 - 8] = board;
        m_sim->pages[{0x2C, 1}] = table;
        auto conf = m_sim->pages[{0x26, 1}];
        std::memcpy(conf.data() + 22 - 8, "SN00054200", 10);
        conf[11 - 8] = registry;
        m_sim->pages[{0x26, 1}] = conf;
        m_sim->pages[{0x26, 2}] = conf;
        Open();
    }
    std::uint8_t Board() { return m_sim->pages[{0x2C, 1}][11 - 8]; }
    std::uint8_t Registry() { return m_sim->pages[{0x26, 1}][11 - 8]; }
};

TEST_F(Sindral550Test, TheBoardChoiceFollowsTheMotorTableAndOkWritesBoardAndRegistryBit) {
    SetServiceLevel(kServiceLevelService);
    OpenSindral550(3, 0xF9);
    Dialog dialog(m_scanner.get());
    dialog.OnInitDialog();
    ASSERT_TRUE(GetDlgItem(&dialog, Dialog::kProcessorBoardId)->isVisibleTo(&dialog));
    EXPECT_TRUE(GetDlgItem(&dialog, Dialog::kProcessorBoardLabelId)->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.GetSelectedProcessorBoard(), 3);
    EXPECT_TRUE(GetDlgItem(&dialog, Dialog::kModelOptionId)->isEnabled());
    EXPECT_FALSE(IsItemChecked(&dialog, Dialog::kModelOptionId)) << "motor-command models start with the option off";

    // OK with nothing changed asks nothing and writes nothing.
    {
        Dialog same(m_scanner.get());
        same.OnInitDialog();
        m_boxes.m_asked.clear();
        const std::size_t mark = Mark();
        same.OnOK();
        EXPECT_TRUE(m_boxes.m_asked.empty());
        EXPECT_EQ(ModeSelects(mark), 0);
    }

    // Another board and the option on: one question, then both reach the scanner; bits 3 to
    // 7 of the registry byte are cleared, bit 0 is kept.
    auto* board = dynamic_cast<QComboBox*>(GetDlgItem(&dialog, Dialog::kProcessorBoardId));
    ASSERT_NE(board, nullptr);
    board->setCurrentIndex(0);
    SetItemChecked(&dialog, Dialog::kModelOptionId, true);
    m_boxes.m_asked.clear();
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(m_boxes.m_asked.size(), 1u);
    EXPECT_EQ(Board(), 1);
    EXPECT_EQ(Registry(), 0x05);

    // Write to the scanner with the option off clears bit 2 again.
    Dialog again(m_scanner.get());
    again.OnInitDialog();
    EXPECT_EQ(again.GetSelectedProcessorBoard(), 1);
    SetItemChecked(&again, Dialog::kModelOptionId, false);
    again.OnWriteToScanner();
    EXPECT_EQ(Registry(), 0x01);
}

TEST_F(Sindral550Test, WithoutWriteAccessTheRegistryByteStaysAndOtherModelsHideTheChoice) {
    SetServiceLevel(kServiceLevelUser);
    OpenSindral550(2, 0x04);
    Dialog dialog(m_scanner.get());
    dialog.OnInitDialog();
    EXPECT_FALSE(GetDlgItem(&dialog, Dialog::kModelOptionId)->isEnabled());
    dynamic_cast<QComboBox*>(GetDlgItem(&dialog, Dialog::kProcessorBoardId))->setCurrentIndex(3);
    m_boxes.m_asked.clear();
    dialog.OnOK();
    EXPECT_EQ(m_boxes.m_asked.size(), 1u);
    EXPECT_EQ(Board(), 4) << "the confirmed board choice is written";
    EXPECT_EQ(Registry(), 0x04) << "the registry byte needs the write access bit";

    OpenScanner();
    Dialog other(m_scanner.get());
    other.OnInitDialog();
    EXPECT_FALSE(GetDlgItem(&other, Dialog::kProcessorBoardId)->isVisibleTo(&other));
    EXPECT_FALSE(GetDlgItem(&other, Dialog::kProcessorBoardLabelId)->isVisibleTo(&other));
}

TEST_F(Sindral550Test, UseFactoryShowsTheRecordOfTheOpeningAndGivesTheScannerItsOwnBack) {
    SetServiceLevel(kServiceLevelService);
    OpenSindral550(2, 0);
    CScannerSCSI::SIdentityRecord opened = m_scanner->GetIdentityRecord();
    opened.value = 0x1234;
    m_scanner->SetIdentityRecord(opened);
    Dialog dialog(m_scanner.get());
    dialog.OnInitDialog();
    const QString serialAtOpening = GetItemText(&dialog, Dialog::kMainBoardSerialId);
    // The scanner's record changes while the dialog is open; the motor table page too.
    CScannerSCSI::SIdentityRecord changed = m_scanner->GetIdentityRecord();
    changed.texts[0] = "CHANGED";
    changed.value = 7;
    m_scanner->SetIdentityRecord(changed);
    m_sim->pages[{0x2C, 1}][11 - 8] = 4;
    dialog.OnUseFactory();
    EXPECT_TRUE(dialog.IsApplyOnOK());
    EXPECT_EQ(GetItemText(&dialog, Dialog::kMainBoardSerialId), serialAtOpening);
    EXPECT_EQ(dialog.GetSelectedProcessorBoard(), 4) << "the motor table page is read again";
    EXPECT_EQ(m_scanner->GetIdentityRecord(), changed) << "the scanner keeps its own record, value and all";
}

} // namespace
