// The scanner information dialog filled from the simulated film scanner through the real
// scanner object: page bytes, the information log page, the device text and the counter
// reset.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include "core/AppState.h"
#include "core/DeviceID.h"
#include "scanner/ScannerSCSIPC.h"
#include "settings/MessageFactory.h"
#include "testing/HexText.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedFilmScanner.h"
#include "ui/frame/ScannerInfoDialog.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/IDTypeMap.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace scanner_info_dialog_test {

class CNamingCatalogue : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        return std::to_string(section) + ":" + std::to_string(number);
    }
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string& text) override {
        m_asked.push_back(text);
        return m_answer;
    }
    CProgress* CreateProgress() override { return nullptr; }
    bool m_answer = true;
    std::vector<std::string> m_asked;
};

constexpr std::uint32_t Code(const char (&c)[5]) { return MakeControlCode(c[0], c[1], c[2], c[3]); }

class ScannerInfoDialogTest : public testing::Test {
protected:
    void SetUp() override {
        SetMessageFactory(&m_catalogue);
        serviceAccessBits = 0;
        m_sim = std::make_shared<CSimulatedFilmScanner>("Quorax", "Sindral 540", "R123");
        // Extended configuration: board 13 = 7, memory bytes 11-12 FF FF.
        auto ext = CSimulatedFilmScanner::Page(0x25, 15);
        ext[11 - 8] = 0xFF;
        ext[12 - 8] = 0xFF;
        ext[13 - 8] = 7;
        m_sim->pages[{0x25, 1}] = ext;
        // The main board page with the sensor's front-end values: green offset bytes 21-22
        // FF FF, gain 25-26 = 300, integration time 27-30 = 0x00020100. The fault list page
        // 0x21 holds other numbers at the same places.
        auto board = CSimulatedFilmScanner::Page(0x20, 25);
        board[21 - 8] = 0xFF;
        board[22 - 8] = 0xFF;
        board[25 - 8] = 0x2C;
        board[26 - 8] = 0x01;
        board[28 - 8] = 0x01;
        board[29 - 8] = 0x02;
        m_sim->pages[{0x20, 1}] = board;
        auto faults = CSimulatedFilmScanner::Page(0x21, 40);
        for (std::size_t i = 11; i < 31; ++i)
            faults[i - 8] = 0x55;
        m_sim->pages[{0x21, 1}] = faults;
        // Status page: a slide feeder (type 2).
        auto status = CSimulatedFilmScanner::Page(0x27, 12);
        status[13 - 8] = 2;
        m_sim->pages[{0x27, 1}] = status;
        m_sim->logPage.assign(52, 0);
        m_sim->logPage[12] = 0x10; // scans: 0x2710 = 10000
        m_sim->logPage[13] = 0x27;
        m_bus = std::make_shared<CSimulatedBus>();
        m_bus->Attach(CDeviceID(0, 3), m_sim);
        m_transport = std::make_unique<CRecordingTransport>(m_bus);
        m_transport->SetDeviceID(CDeviceID(0, 3));
        m_transport->SetConnected(true);
        m_scanner = std::make_unique<CScannerSCSIPC>(&m_clock);
        m_scanner->SetInterface(m_transport.get());
    }
    void TearDown() override {
        m_scanner.reset();
        SetMessageFactory(nullptr);
        serviceAccessBits = 0;
    }
    std::vector<std::string> Blocks(std::size_t from) const {
        std::vector<std::string> blocks;
        const auto& received = m_sim->Received();
        for (std::size_t i = from; i < received.size(); ++i)
            if (received[i].cdb[0] != 0xDF)
                blocks.push_back(vantrel_testing::Hex(received[i].cdb));
        return blocks;
    }

    CNamingCatalogue m_catalogue;
    CManualClock m_clock{1000};
    std::shared_ptr<CSimulatedFilmScanner> m_sim;
    std::shared_ptr<CSimulatedBus> m_bus;
    std::unique_ptr<CRecordingTransport> m_transport;
    std::unique_ptr<CScannerSCSIPC> m_scanner;
};

TEST_F(ScannerInfoDialogTest, FieldsComeFromThePagesAndTheLogPage) {
    const std::size_t from = m_sim->Received().size();
    CScannerInfoDialog dialog(m_scanner.get());
    EXPECT_EQ(dialog.GetFieldValue(Code("rsiz")), 65535);
    EXPECT_EQ(dialog.GetFieldValue(Code("goff")), -1);
    EXPECT_EQ(dialog.GetFieldValue(Code("mbid")), 7);
    EXPECT_EQ(dialog.GetFieldValue(Code("gain")), 300);
    EXPECT_EQ(dialog.GetFieldValue(Code("itim")), 0x20100);
    EXPECT_EQ(dialog.GetFieldValue(Code("rshu")), 0);
    EXPECT_EQ(dialog.GetFieldValue(Code("feed")), 1);
    EXPECT_EQ(dialog.GetFieldValue(Code("tsca")), 10000);
    // The information log page: LOG SENSE of page 48 (0x30) with 52 bytes.
    const std::vector<std::string> blocks = Blocks(from);
    EXPECT_NE(std::find(blocks.begin(), blocks.end(), "4D 00 30 00 00 00 00 00 34 00"), blocks.end());
    // A slide feeder: the device text ends with its catalogue name.
    const std::string device = GetDlgItemTextString(&dialog, CScannerInfoDialog::kDeviceText).toStdString();
    EXPECT_EQ(device.substr(device.size() - 5), " 16:9") << device;
    // Drawn, the dialog is not blank and its green offset reads -1.
    dialog.show();
    const QImage shot = dialog.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    bool varied = false;
    for (int y = 0; y < shot.height() && !varied; y += 3)
        for (int x = 0; x < shot.width() && !varied; x += 3)
            varied = shot.pixel(x, y) != shot.pixel(0, 0);
    EXPECT_TRUE(varied);
    EXPECT_EQ(qobject_cast<QLineEdit*>(GetDlgItem(&dialog, 1508))->text(), QStringLiteral("-1"));
    // Without feature bit 1 the reset button is hidden.
    EXPECT_TRUE(GetDlgItem(&dialog, CScannerInfoDialog::kResetButton)->isHidden());
    // Cancel is a themed button of the dialog's theme helper.
    auto* cancel = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(&dialog, 2));
    ASSERT_NE(cancel, nullptr);
    EXPECT_NE(cancel->GetThemeHelper(), nullptr);
}

// The language pack's icon 110 becomes the dialog's small icon.
class CInfoIcon : public IResourceImageSource {
public:
    QPixmap LoadBitmap(const QString&) override { return {}; }
    QPixmap LoadIcon(int id) override {
        QPixmap picture(16, 16);
        picture.fill(id == 110 ? Qt::blue : Qt::red);
        return picture;
    }
};

TEST_F(ScannerInfoDialogTest, TheDialogShowsTheSmallIcon) {
    CInfoIcon icons;
    SetResourceImageSource(&icons);
    CScannerInfoDialog dialog(m_scanner.get());
    SetResourceImageSource(nullptr);
    EXPECT_EQ(dialog.windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::blue));
}

TEST_F(ScannerInfoDialogTest, TheResetNeedsFeatureBitOneAndAYes) {
    serviceAccessBits = 1;
    CScannerInfoDialog dialog(m_scanner.get());
    EXPECT_FALSE(GetDlgItem(&dialog, CScannerInfoDialog::kResetButton)->isHidden());
    m_catalogue.m_answer = false;
    std::size_t from = m_sim->Received().size();
    dialog.OnReset();
    EXPECT_TRUE(Blocks(from).empty());
    m_catalogue.m_answer = true;
    from = m_sim->Received().size();
    dialog.OnReset();
    const std::vector<std::string> blocks = Blocks(from);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front(), "EE 00 FF 01 01 20 00 00 00 00");
    EXPECT_EQ(m_catalogue.m_asked.size(), 2u);
}

} // namespace scanner_info_dialog_test
