// What the scanner upkeep window tests share: a simulated film scanner on a bus, found by a
// device manager and driven by the desktop scanner class on the test's clock and date, a
// catalogue whose texts name their section and number (and record the questions it is asked),
// and the scanner commands the windows sent, decoded into readable lines.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/AppState.h"
#include "core/DateTime.h"
#include "core/FileSpec.h"
#include "core/ServiceLevel.h"
#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "scanner/ScannerSCSIPC.h"
#include "settings/MessageFactory.h"
#include "testing/HexText.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedFilmScanner.h"
#include "ui/service/tests/ServiceTestSupport.h"

class CUpkeepCatalogue : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        const auto it = m_texts.find({section, number});
        return it != m_texts.end() ? it->second : std::to_string(section) + ":" + std::to_string(number);
    }
    std::u16string GetMessageW(std::int16_t section, int number) override {
        const std::string text = GetMessage(section, number);
        return std::u16string(text.begin(), text.end());
    }
    int ShowError(const std::string& text) override {
        m_shown.push_back(text);
        return 0;
    }
    bool AskYesNo(const std::string& text) override {
        m_asked.push_back(text);
        return m_answer;
    }
    CProgress* CreateProgress() override { return nullptr; }

    std::map<std::pair<int, int>, std::string> m_texts;
    std::vector<std::string> m_shown;
    std::vector<std::string> m_asked;
    bool m_answer = false;
};

// The desktop scanner with the date under the test's control.
class CUpkeepScanner : public CScannerSCSIPC {
public:
    using CScannerSCSIPC::CScannerSCSIPC;
    CDateTime GetCurrentDateTime() override { return m_now; }
    CDateTime m_now{2024, 6, 15, 12, 0, 0};
};

class CUpkeepDeviceManager : public CDeviceManager {
public:
    CUpkeepDeviceManager(IDeviceScanner* scanner, std::shared_ptr<CSimulatedBus> bus)
        : CDeviceManager(nullptr, scanner), m_bus(std::move(bus)) {}
    void EnumerateDeviceFolders(std::vector<std::string>& names) override { names.clear(); }
    CHWInterface* CreateInterface(CDeviceID id) override {
        auto* hw = new CRecordingTransport(m_bus);
        hw->SetDeviceID(id);
        hw->SetConnected(true);
        return hw;
    }
    void CreateDeviceFolder(const CFileSpec&) override {}

private:
    std::shared_ptr<CSimulatedBus> m_bus;
};

class UpkeepTest : public ::testing::Test {
protected:
    UpkeepTest() {
        SetMessageFactory(&m_catalogue);
        SetServiceLevel(kServiceLevelUser);
        ResetScanAbort();
    }
    ~UpkeepTest() override {
        m_manager.reset();
        m_scanner.reset();
        SetMessageFactory(nullptr);
        SetServiceLevel(kServiceLevelUser);
        ResetScanAbort();
    }

    // A scanner of the model on the bus, named by its configuration page, with a feeder of
    // the type (0 none, 1 frame, 2 slide) and the drum reference 26500; pages and service
    // memory go in before Open.
    void Plug(const std::string& product, std::uint8_t feeder) {
        m_sim = std::make_shared<CSimulatedFilmScanner>("Quorax", product, "R123");
        auto conf = CSimulatedFilmScanner::Page(0x26, 47);
        std::memcpy(conf.data() + 22 - 8, "SN00054000", 10);
        m_sim->pages[{0x26, 1}] = conf;
        SetFeeder(feeder);
        auto drum = CSimulatedFilmScanner::Page(0x22, 91);
        const std::uint32_t reference = 26500;
        for (int b = 0; b < 4; ++b)
            drum[static_cast<std::size_t>(11 - 8 + b)] = static_cast<std::uint8_t>(reference >> (8 * b));
        m_sim->pages[{0x22, 1}] = drum;
        m_bus = std::make_shared<CSimulatedBus>();
        m_bus->Attach(CDeviceID(0, 3), m_sim);
    }
    void SetFeeder(std::uint8_t feeder) {
        auto status = CSimulatedFilmScanner::Page(0x27, 12);
        status[13 - 8] = feeder;
        m_sim->pages[{0x27, 1}] = status;
    }
    void Open() {
        m_scanner = std::make_unique<CUpkeepScanner>(&m_clock);
        m_manager = std::make_unique<CUpkeepDeviceManager>(m_scanner.get(), m_bus);
        const char separator = GetFileSpecSeparator();
        CFileSpec::SetWindowsSeparator();
        m_manager->Rescan(false, nullptr);
        m_manager->SelectFirstDevice();
        SetFileSpecSeparator(separator);
        ASSERT_EQ(m_manager->GetDeviceCount(), 1u);
        ASSERT_TRUE(m_scanner->IsConnected());
    }
    std::size_t Mark() const { return m_sim->Received().size(); }
    // The motor, scan mode, control line and drum commands from `from` on, decoded.
    std::vector<std::string> Moves(std::size_t from) const {
        std::vector<std::string> lines;
        const auto& received = m_sim->Received();
        for (std::size_t i = from; i < received.size(); ++i) {
            const SSimCommand& c = received[i];
            switch (c.cdb[0]) {
            case 0xE0: {
                const auto& d = c.dataOutBytes;
                const auto position = static_cast<std::int32_t>(d[0] | (d[1] << 8) | (d[2] << 16) |
                                                                (static_cast<std::uint32_t>(d[3]) << 24));
                lines.push_back("motor " + std::to_string(c.cdb[3]) + " command " + std::to_string(c.cdb[2]) +
                                " flags " + std::to_string(c.cdb[4]) + " to " + std::to_string(position));
                break;
            }
            case 0xF0:
                lines.push_back("scan mode " + std::to_string(c.cdb[3]));
                break;
            case 0xCF: {
                // A six-byte block: the value in byte 2, the line's bit in byte 3.
                int line = 0;
                while (line < 8 && (c.cdb[3] >> line) != 1)
                    ++line;
                lines.push_back("line " + std::to_string(line) + " = " + std::to_string(c.cdb[2]));
                break;
            }
            case 0xE4:
                lines.push_back("E4 " + vantrel_testing::Hex(c.dataOutBytes));
                break;
            default:
                break;
            }
        }
        return lines;
    }
    CDeviceManager* Manager() { return m_manager.get(); }

    CUpkeepCatalogue m_catalogue;
    CServiceTestBoxes m_boxes;
    CServiceTestKeys m_keys;
    CManualClock m_clock{1000};
    std::shared_ptr<CSimulatedFilmScanner> m_sim;
    std::shared_ptr<CSimulatedBus> m_bus;
    std::unique_ptr<CUpkeepScanner> m_scanner;
    std::unique_ptr<CUpkeepDeviceManager> m_manager;
};
