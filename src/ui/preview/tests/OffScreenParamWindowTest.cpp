// The off-screen parameter window (made for the bound view, hidden refreshes count nothing,
// the flag buttons) and the remote-control server window's log lines.
#include <gtest/gtest.h>

#include <QApplication>

#include "scanner/ScannerSCSI.h"
#include "scanner/ScannerTIFF.h"
#include "ui/frame/RemoteServerWindow.h"
#include "ui/preview/OffScreenParamWindow.h"
#include "ui/preview/Preview.h"

namespace off_screen_param_window_test {

class CRecordingServer : public IRemoteServerWindow {
public:
    CRecordingServer(std::vector<std::string>* lines, int* stopped) : m_lines(lines), m_stopped(stopped) {}
    void AddTQRPLogLine(const std::string& text) override { m_lines->push_back(text); }
    void DeliverRemoteResponse(CEventHeader&) override {}
    bool IsDetailedLog() override { return false; }
    QWidget* GetWindow() override { return m_window; }
    void StopServer() override { ++*m_stopped; }
    void SetMainFrame(IRemoteMainFrame*) override {}
    IRemoteMainFrame* GetMainFrame() override { return nullptr; }
    QWidget* m_window = new QWidget;
    std::vector<std::string>* m_lines;
    int* m_stopped;
};

TEST(OffScreenParamWindow, ServerLogLinesAreFramedOnceAndDestroyStopsTheServer) {
    std::vector<std::string> lines;
    int made = 0, stopped = 0;
    SetRemoteServerWindowFactory([&]() -> std::unique_ptr<IRemoteServerWindow> {
        ++made;
        return std::make_unique<CRecordingServer>(&lines, &stopped);
    });
    for (const char* text : {"abc", "* abc *", "", "* abc", "abc *"})
        AddTQRPLogLine(text);
    EXPECT_EQ(lines, std::vector<std::string>(4, "* abc *")) << "the empty text adds no line";
    EXPECT_EQ(made, 1) << "made on first use only";
    DestroyTQRPServerDlg();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(GetExistingTQRPServerDlg(), nullptr);
    SetRemoteServerWindowFactory(nullptr);
    EXPECT_EQ(GetTQRPServerDlg(), nullptr);
}

TEST(OffScreenParamWindow, HiddenRefreshesCountNothingAndTheButtonsSwitchFlags) {
    ShowOffScreenParamWindow(true);
    EXPECT_EQ(GetOffScreenParamWindow(), nullptr) << "no view: nothing is made";

    CPreview view;
    view.resize(200, 150);
    SetOffScreenParamView(&view);
    const int refreshes = COffScreenParamWindow::GetRefreshCounter();
    ShowOffScreenParamWindow(false);
    COffScreenParamWindow* window = GetOffScreenParamWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(view.GetNeighbours().offscreenParams, window);
    const int blits = COffScreenParamWindow::GetBlitCounter();
    EXPECT_FALSE(RefreshOffScreenParamWindow());
    window->ReportBlit(CRect(0, 0, 10, 10), CRect(0, 0, 10, 10), CRect(0, 0, 10, 10));
    window->Refresh();
    EXPECT_EQ(COffScreenParamWindow::GetBlitCounter(), blits);
    EXPECT_EQ(COffScreenParamWindow::GetRefreshCounter(), refreshes);

    ShowOffScreenParamWindow(true);
    EXPECT_GT(COffScreenParamWindow::GetRefreshCounter(), refreshes);
    EXPECT_TRUE(RefreshOffScreenParamWindow());
    window->ReportBlit(CRect(1, 2, 41, 32), CRect(5, 6, 45, 36), CRect(0, 0, 100, 80));
    EXPECT_EQ(COffScreenParamWindow::GetBlitCounter(), blits + 1);
    EXPECT_EQ(window->GetItemText(1778), QStringLiteral("40")) << "destination width";
    EXPECT_EQ(window->GetItemText(1774), QStringLiteral("5")) << "source left";

    view.m_bHasImage = true;
    window->OnCommand(1799);
    EXPECT_FALSE(view.ShowsImage()) << "the view paints its empty state";
    EXPECT_EQ(window->GetItemText(1797), QStringLiteral("No"));
    window->OnCommand(1799);
    EXPECT_TRUE(view.ShowsImage());
    const bool wait = view.IsWaitingForHiresResult();
    window->OnCommand(1798);
    EXPECT_EQ(view.IsWaitingForHiresResult(), !wait);
    window->OnCommand(1798);

    SetOffScreenParamView(nullptr);
    EXPECT_EQ(GetOffScreenParamWindow(), nullptr);
    EXPECT_EQ(view.GetNeighbours().offscreenParams, nullptr);
}

TEST(OffScreenParamWindow, TheImageSourceIsNamedByItsKind) {
    CScannerTIFF file;
    CScannerSCSI scanner;
    EXPECT_EQ(COffScreenParamWindow::ImageSourceText(&file), QStringLiteral("TIFF"));
    EXPECT_EQ(COffScreenParamWindow::ImageSourceText(&scanner), QStringLiteral("SCSI"));
    EXPECT_EQ(COffScreenParamWindow::ImageSourceText(nullptr), QStringLiteral("Unknown"));
}

} // namespace off_screen_param_window_test
