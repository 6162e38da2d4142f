// The fixture of the film scanner's mechanics, fault and focus tests: a simulated scanner of
// a chosen identity behind a recording transport, the desktop scanner class on a manual
// clock, a catalogue that names its texts by section and number and records what it shows,
// the built-in frames and a debug manager for the keys the procedures read.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/KeyStateSource.h"
#include "film/FrameManager.h"
#include "settings/ImageDescription.h"
#include "scanner/ScannerSCSIPC.h"
#include "settings/DebugManager.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedFilmScanner.h"
#include "testing/HexText.h"

namespace filmtest {

using vantrel_testing::Hex;

class CNamingCatalogue : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        return std::to_string(section) + ":" + std::to_string(number);
    }
    int ShowError(const std::string& text) override {
        shown.push_back(text);
        return 0;
    }
    bool AskYesNo(const std::string& text) override {
        asked.push_back(text);
        return answer;
    }
    CProgress* CreateProgress() override { return nullptr; }

    bool answer = false;
    std::vector<std::string> shown;
    std::vector<std::string> asked;
};

// Logs the run titles and texts an operation gives it, in order ("Begin 0 P", "Text 21:11").
class CLoggedProgress : public CProgress {
public:
    int Begin(std::uint32_t steps, const char* title, std::int32_t unused1 = 0,
              std::int32_t unused2 = 0) override {
        log.push_back("Begin " + std::to_string(steps) + " " + (title != nullptr ? title : "-"));
        return CProgress::Begin(steps, title, unused1, unused2);
    }
    void SetText(const char* text) override {
        CProgress::SetText(text);
        log.push_back(std::string("Text ") + text);
    }
    std::vector<std::string> log;
};

// A catalogue whose progress windows record their texts and their release, and answer
// cancel once `cancelAfter` questions have been asked (never when negative).
class CWindowCatalogue : public CNamingCatalogue {
public:
    class CWindow : public CProgress {
    public:
        explicit CWindow(CWindowCatalogue& owner) : fOwner(owner) {}
        ~CWindow() override { fOwner.texts.push_back("released"); }
        void SetText(const char* text) override { fOwner.texts.emplace_back(text); }
        bool IsCancelled() override { return fOwner.cancelAfter >= 0 && fOwner.asked++ >= fOwner.cancelAfter; }

    private:
        CWindowCatalogue& fOwner;
    };
    CProgress* CreateProgress() override { return new CWindow(*this); }
    std::vector<std::string> texts;
    int cancelAfter = -1;
    int asked = 0;
};

class CHeldKeys : public IKeyStateSource {
public:
    bool IsKeyHeld(int key) override { return key >= 0 && key < 4 && held[static_cast<std::size_t>(key)]; }
    std::array<bool, 4> held{};
};

// The desktop scanner with the quick calibration's levels under the test's control.
class CFixtureScanner : public CScannerSCSIPC {
public:
    using CScannerSCSIPC::CScannerSCSIPC;
    SQuickCalibration QuickCalibrateForCheck() override { return quick; }
    void SetProgress(CProgress* progress) { fProgress = progress; }
    SQuickCalibration quick{0, 1, 3000, 0, 200, {12000, 12000, 12000}};

    // The table measurements asked for: (frame type, divisor, store); measurement number
    // `failAt` (1-based) answers `failResult`, the others 0.
    struct SMeasurement {
        std::int32_t frameType;
        int divisor;
        bool store;
        bool operator==(const SMeasurement&) const = default;
    };
    std::uint16_t MeasureCalibrationTables(std::int32_t frameType, std::uint8_t divisor, CProgress*,
                                           bool relative) override {
        measured.push_back({frameType, divisor, relative});
        return measured.size() == failAt ? failResult : 0;
    }
    std::vector<SMeasurement> measured;
    // The holder-code reader's answers, when set.
    std::function<SHolderLineAnswer()> holderReader;
    SHolderLineAnswer ReadHolderCodeLine(const std::uint16_t* line, std::uint32_t pixels, float resolution,
                                         float scale) override {
        return holderReader ? holderReader() : CScannerSCSIPC::ReadHolderCodeLine(line, pixels, resolution, scale);
    }
    std::size_t failAt = 0;
    std::uint16_t failResult = 0;
};

struct FilmScannerTest : ::testing::Test {
    FilmScannerTest() {
        separator = GetFileSpecSeparator();
        SetFileSpecSeparator('/');
        folder = std::filesystem::temp_directory_path() / ("vantrel-mech-" + std::to_string(::getpid()) + "-" +
                                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        CFileSpec prefs;
        prefs.SetPath(folder.string());
        frames = std::make_unique<CFrameManager>(prefs);
        SetFrameManager(frames.get());
        SetMessageFactory(&catalogue);
        SetDebugManager(&debug);
        ResetScanAbort();
        serviceAccessBits = 0;
        for (auto& value : debugValue)
            value = 0;
        description.m_frame = 1;
        description.m_framePosition = 255;
        description.m_zoom = 100.0f;
        description.m_resizeLevel = 1;
        description.m_descreen = 0;
    }
    ~FilmScannerTest() override {
        scanner.reset();
        SetFrameManager(nullptr);
        SetMessageFactory(nullptr);
        SetDebugManager(nullptr);
        SetKeyStateSource(nullptr);
        serviceAccessBits = 0;
        for (auto& value : debugValue)
            value = 0;
        debugValue[36] = 1;
        ResetScanAbort();
        SetFileSpecSeparator(separator);
        std::filesystem::remove_all(folder);
    }
    // The simulated scanner on the bus; pages or blocks a test plants go in before Attach.
    void Plug(const std::string& product, const std::string& revision = "R123") {
        sim = std::make_shared<CSimulatedFilmScanner>("Quorax", product, revision);
        bus = std::make_shared<CSimulatedBus>();
        bus->Attach(CDeviceID(0, 3), sim);
        transport = std::make_unique<CRecordingTransport>(bus);
        transport->SetDeviceID(CDeviceID(0, 3));
        transport->SetConnected(true);
    }
    void Attach() {
        scanner.reset();
        scanner = std::make_unique<CFixtureScanner>(&clock);
        CFileSpec data;
        data.SetPath(folder.string());
        scanner->SetFolder(data);
        scanner->SetInterface(transport.get());
        scanner->SetImageDescription(&description);
    }
    // Command blocks from the `from`th on, without the readiness polls.
    std::vector<std::string> Blocks(std::size_t from = 0) const {
        std::vector<std::string> blocks;
        const auto& received = sim->Received();
        for (std::size_t i = from; i < received.size(); ++i)
            if (received[i].cdb[0] != 0xDF)
                blocks.push_back(Hex(received[i].cdb));
        return blocks;
    }
    std::size_t Mark() const { return sim->Received().size(); }
    // The drum mode page (0x22) of copy `copy` with the given 32-bit fields (page offsets).
    void PlantDrumPage(int copy, std::initializer_list<std::pair<int, std::int32_t>> fields) {
        auto page = CSimulatedFilmScanner::Page(0x22, 91);
        for (const auto& [wireOffset, value] : fields)
            for (int b = 0; b < 4; ++b)
                page[static_cast<std::size_t>(wireOffset - 8 + b)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * b));
        sim->pages[{0x22, copy}] = page;
    }
    // The scanner status page (0x27) with its feeder byte (13).
    void PlantStatusPage(std::uint8_t feeder) {
        auto page = CSimulatedFilmScanner::Page(0x27, 12);
        page[13 - 8] = feeder;
        sim->pages[{0x27, 1}] = page;
    }

    char separator = '/';
    std::filesystem::path folder;
    std::unique_ptr<CFrameManager> frames;
    CNamingCatalogue catalogue;
    CDebugManager debug;
    CImageDescription description;
    CManualClock clock{1000};
    std::shared_ptr<CSimulatedFilmScanner> sim;
    std::shared_ptr<CSimulatedBus> bus;
    std::unique_ptr<CRecordingTransport> transport;
    std::unique_ptr<CFixtureScanner> scanner;
};

} // namespace filmtest
