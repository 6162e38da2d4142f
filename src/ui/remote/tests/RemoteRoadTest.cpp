// The remote-control road end to end: the real window run by the Qt event loop, a client on
// the loopback, and a main frame that answers get camera set-up as a scanner-mode program
// does and carries a preview request out on the simulated film scanner, on its next turn.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QTimer>

#include "ServerWindowTestSupport.h"
#include "core/FileSpec.h"
#include "film/FrameManager.h"
#include "remote/CameraSetupEvents.h"
#include "remote/SessionEvents.h"
#include "scanner/ScannerSCSIPC.h"
#include "settings/DebugManager.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedFilmScanner.h"

namespace {


constexpr std::uint8_t kScannerMode = 4;
constexpr std::uint8_t kScsiScan = 0x1B;

class CQuietMessages : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        return std::to_string(section) + ":" + std::to_string(number);
    }
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
};

// A main frame in scanner mode with one film scanner: get camera set-up is refused as not in
// camera mode; a preview is queued and run on the next turn of the event loop.
class CScannerMainFrame : public IRemoteMainFrame {
public:
    CScannerMainFrame(CTQRPServerDlg& window, CScannerSCSIPC& scanner, CImageDescription& description)
        : m_window(window), m_scanner(scanner), m_description(description) {}

    int PostRemoteEvent(const CEventHeader& event, std::int32_t userId, bool queueWhenBusy) override {
        switch (event.m_eEventType) {
        case eGetCameraSetupRequest: {
            CEventGetCameraSetupResponse response;
            response.m_nToken = event.m_nToken;
            response.m_lUserId = userId;
            response.m_nVantrelMode = kScannerMode;
            response.m_lVantrelErrorCode = eErrorVantrel;
            response.m_sReason = "Vantrel is not in camera mode!.";
            m_window.DeliverRemoteResponse(response);
            return eErrorVantrel;
        }
        case ePreviewRequest:
            if (!queueWhenBusy)
                return 1;
            m_queued.push_back(event.Clone());
            QTimer::singleShot(0, [this] { RunQueued(); });
            return 1;
        default:
            return 1;
        }
    }

    void RunQueued() {
        for (std::unique_ptr<CEventHeader>& request : m_queued) {
            CEventPreviewResponse response;
            response.m_nToken = request->m_nToken;
            response.m_lUserId = request->m_lUserId;
            response.m_nVantrelMode = kScannerMode;
            response.m_lVantrelErrorCode = RunPreview() ? eErrorOK : eErrorPreview;
            m_window.DeliverRemoteResponse(response);
        }
        m_queued.clear();
    }

    bool RunPreview() {
        CScanSpec spec = m_scanner.MakePreviewSpec(300000);
        if (m_scanner.StartScan(&m_description, true, nullptr, 0, 0, &spec, false, 0) != 0)
            return false;
        std::vector<std::uint16_t> buffer(3 * 9000);
        for (int guard = 0; guard < 100000; ++guard) {
            std::uint32_t count = 0;
            if (m_scanner.ReadLine(buffer.data(), count) != 0)
                break;
            m_lineWidths.push_back(count / 3);
        }
        return true;
    }

    CTQRPServerDlg& m_window;
    CScannerSCSIPC& m_scanner;
    CImageDescription& m_description;
    std::vector<std::unique_ptr<CEventHeader>> m_queued;
    std::vector<std::uint32_t> m_lineWidths;
};

struct RemoteRoad : ::testing::Test {
    RemoteRoad() {
        folder = std::filesystem::path(testing::TempDir()) / ("remote-road-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        SetServerSettingsPath((folder / "UserLinks.ini").string());
        CFileSpec prefs;
        prefs.SetPath(folder.string());
        frames = std::make_unique<CFrameManager>(prefs);
        SetFrameManager(frames.get());
        SetMessageFactory(&messages);
        SetDebugManager(&debug);
        description.m_frame = 1;
        description.m_framePosition = 255;
        description.m_zoom = 100.0f;
        description.m_resizeLevel = 1;

        // Model 11 with flat levels, behind the recording transport.
        sim = std::make_shared<CSimulatedFilmScanner>("Quorax", "Sindral 530", "R123");
        bus = std::make_shared<CSimulatedBus>();
        bus->Attach(CDeviceID(0, 3), sim);
        transport = std::make_unique<CRecordingTransport>(bus);
        transport->SetDeviceID(CDeviceID(0, 3));
        transport->SetConnected(true);
        std::vector<std::uint8_t> page = CSimulatedFilmScanner::Page(0x20, 25);
        for (int i = 0; i < 4; ++i)
            page[static_cast<std::size_t>(19 + i)] = static_cast<std::uint8_t>(50000u >> (8 * i));
        sim->pages[{0x20, 1}] = page;
        sim->darkConstant = 400;
        sim->whiteConstant = 12000;
        sim->filmConstant = 6200;
        scanner = std::make_unique<CScannerSCSIPC>(&clock);
        scanner->SetAllowedModels(0xFFFF);
        scanner->SetInterface(transport.get());
        scanner->SetImageDescription(&description);
        CFileSpec data;
        data.SetPath(folder.string());
        scanner->SetFolder(data);
    }
    ~RemoteRoad() override {
        scanner.reset();
        SetFrameManager(nullptr);
        SetMessageFactory(nullptr);
        SetDebugManager(nullptr);
        SetServerSettingsPath("TQRPServer.ini");
        std::filesystem::remove_all(folder);
    }
    std::size_t ScanCommands() const {
        std::size_t count = 0;
        for (const SSimCommand& command : sim->Received())
            count += command.cdb[0] == kScsiScan ? 1 : 0;
        return count;
    }

    std::filesystem::path folder;
    std::unique_ptr<CFrameManager> frames;
    CQuietMessages messages;
    CDebugManager debug;
    CManualClock clock{1000};
    CImageDescription description;
    std::shared_ptr<CSimulatedFilmScanner> sim;
    std::shared_ptr<CSimulatedBus> bus;
    std::unique_ptr<CRecordingTransport> transport;
    std::unique_ptr<CScannerSCSIPC> scanner;
};

} // namespace

TEST_F(RemoteRoad, AClientLogsOnAsksForTheStateAndReceivesItsPreview) {
    ASSERT_EQ(scanner->GetModel(), 11);
    CTQRPServerDlg window;
    CScannerMainFrame frame(window, *scanner, description);
    window.SetMainFrame(&frame);
    const int port = StartOnFreePort(window);
    ASSERT_GT(port, 0);
    CClient client(port);
    ASSERT_TRUE(client.IsConnected());

    CEventLogonRequest logon;
    logon.m_nToken = 1;
    logon.m_sNickName = "road";
    client.Send(Frame(1, logon));
    std::unique_ptr<CEventHeader> answer = client.ReadEvent();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_eEventType, eLogonResponse);
    EXPECT_EQ(dynamic_cast<CEventLogonResponse&>(*answer).m_lVantrelErrorCode, 0);

    client.Send(Request(ePingRequest, 2));
    answer = client.ReadEvent();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_eEventType, ePingResponse);
    EXPECT_EQ(answer->m_nToken, 2u);

    client.Send(Request(eGetCameraSetupRequest, 3));
    answer = client.ReadEvent();
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->m_eEventType, eGetCameraSetupResponse);
    const auto& setup = dynamic_cast<CEventGetCameraSetupResponse&>(*answer);
    EXPECT_EQ(setup.m_nToken, 3u);
    EXPECT_EQ(setup.m_nVantrelMode, kScannerMode);
    EXPECT_EQ(setup.m_lVantrelErrorCode, eErrorVantrel);
    EXPECT_EQ(setup.m_sReason, "Vantrel is not in camera mode!.");

    EXPECT_EQ(ScanCommands(), 0u);
    client.Send(Request(ePreviewRequest, 4));
    const Bytes expected = {0x02, 0, 0, 0, 0x01, 0, 0, 0, 0x0B, 0x1A, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0,
                            0x0B, 0x0D, 0, 0, 0, 0x01, 0x10, 0, 0, 0, 0x04, 0x04, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(client.Read(expected.size()), expected);
    EXPECT_GE(ScanCommands(), 1u);
    ASSERT_EQ(frame.m_lineWidths.size(), 450u);
    EXPECT_EQ(frame.m_lineWidths.front(), 443u);
    EXPECT_EQ(frame.m_lineWidths.back(), 443u);

    // Nothing else came: the next answer is the next ping's.
    client.Send(Request(ePingRequest, 5));
    answer = client.ReadEvent();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_eEventType, ePingResponse);
    EXPECT_EQ(answer->m_nToken, 5u);
}
