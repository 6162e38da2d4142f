// The off-screen parameter window (made for the bound view, hidden refreshes count nothing,
// the flag buttons) and the remote-control server window's log lines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <memory>
#include <stdexcept>

#include "ui/preview/ImageConverterOffscreenPC.h"
#include "scanner/ScannerSCSI.h"
#include "scanner/ScannerTIFF.h"
#include "ui/kit/MapFileAnalyser.h"
#include "ui/frame/ToolManager.h"
#include "ui/kit/ThemedButton.h"
#include "ui/frame/RemoteServerWindow.h"
#include "ui/preview/DetailView.h"
#include "ui/preview/DetailWindow.h"
#include "ui/preview/OffScreenParamWindow.h"
#include "ui/preview/Preview.h"
#include "ui/preview/tests/DetailViewTestSupport.h"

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

    // A creation that throws leaves no window, also for the log and the server button.
    int tries = 0;
    SetRemoteServerWindowFactory([&]() -> std::unique_ptr<IRemoteServerWindow> {
        ++tries;
        throw std::runtime_error("no socket layer");
    });
    EXPECT_EQ(GetTQRPServerDlg(), nullptr);
    EXPECT_NO_THROW(AddTQRPLogLine("abc"));
    EXPECT_NO_THROW(ShowTQRPServerDlg(true));
    EXPECT_EQ(GetExistingTQRPServerDlg(), nullptr);
    EXPECT_EQ(tries, 3) << "each use tries again";
    SetRemoteServerWindowFactory(nullptr);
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

TEST(OffScreenParamWindow, IsToolWindowEightOfTheViewsToolManagerWithThemedButtons) {
    CToolManager manager;
    CPreview view;
    view.SetToolManager(&manager);
    SetOffScreenParamView(&view);
    ShowOffScreenParamWindow(true);
    COffScreenParamWindow* window = GetOffScreenParamWindow();
    ASSERT_NE(window, nullptr);
    CToolWindow* tool = window;
    EXPECT_EQ(tool->GetToolIndex(), 8);
    EXPECT_EQ(tool->GetToolManager(), &manager);
    EXPECT_EQ(tool->GetView(), static_cast<IPreviewViewLink*>(&view));
    EXPECT_EQ(tool->GetTemplateId(), 384);
    EXPECT_TRUE(tool->windowFlags().testFlag(Qt::Tool));
    // The button class has no meta-object of its own: tell it by its C++ type.
    const auto themed = [window](int id) {
        return dynamic_cast<CXPStyleButtonST*>(window->findChild<QWidget*>(QString::number(id))) != nullptr;
    };
    for (const int id : {1894, 1771, 1785})
        EXPECT_TRUE(themed(id)) << id;
    for (const int id : {1801, 1798, 1799, 1800, 1961}) {
        EXPECT_NE(window->findChild<QWidget*>(QString::number(id)), nullptr) << id;
        EXPECT_FALSE(themed(id)) << id;
    }
    // Closing a tool window hides it; the window stays for the next show.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(GetOffScreenParamWindow(), window);
    EXPECT_FALSE(RefreshOffScreenParamWindow());
    SetOffScreenParamView(nullptr);
    EXPECT_EQ(GetOffScreenParamWindow(), nullptr);
}

TEST(OffScreenParamWindow, TheImageSourceIsNamedByItsKind) {
    CScannerTIFF file;
    CScannerSCSI scanner;
    EXPECT_EQ(COffScreenParamWindow::ImageSourceText(&file), QStringLiteral("TIFF"));
    EXPECT_EQ(COffScreenParamWindow::ImageSourceText(&scanner), QStringLiteral("SCSI"));
    EXPECT_EQ(COffScreenParamWindow::ImageSourceText(nullptr), QStringLiteral("Unknown"));
}

TEST(OffScreenParamWindow, ShowsConverterViewAndDetailViewGeometryAndRunsTheMapAnalyser) {
    QWidget parent;
    auto* view = new CPreview(nullptr, &parent);
    view->setGeometry(12, 34, 200, 150);
    auto converter = std::make_shared<CImageConverterOffscreenPC>(nullptr);
    converter->SetDestination(CXRect(1, 2, 41, 32), 0, nullptr, nullptr);
    converter->SetSource(CXRect(0, 0, 100, 80), nullptr);
    view->SetHiresObjects(converter, nullptr);

    detail_view_support::CFakeDetailHost host;
    detail_view_support::CGeneratedImageData data;
    host.m_data = &data;
    TDetailView::SetDetailBufferSize(900, 80);
    auto details = std::make_unique<TDetailWindow>(nullptr, nullptr, &host);
    ASSERT_EQ(TDetailWindow::GetProcessDetailWindow(), details.get());
    TDetailView* first = details->GetView(0);
    ASSERT_NE(first, nullptr);
    first->SetCentre(0.25, 0.75);

    SetOffScreenParamView(view);
    ShowOffScreenParamWindow(true);
    COffScreenParamWindow* window = GetOffScreenParamWindow();
    ASSERT_NE(window, nullptr);
    // Rectangles read width, height, left, right, top, bottom.
    const struct {
        int first;
        std::vector<const char*> values;
    } rects[] = {{1753, {"40", "30", "1", "41", "2", "32"}},
                 {1759, {"100", "80", "0", "100", "0", "80"}},
                 {1829, {"200", "150", "12", "212", "34", "184"}}};
    for (const auto& r : rects)
        for (std::size_t i = 0; i < r.values.size(); ++i)
            EXPECT_EQ(window->GetItemText(r.first + static_cast<int>(i)).toStdString(), r.values[i]) << r.first + i;

    const CRect bounds = first->GetImageBounds();
    EXPECT_EQ(window->GetItemText(1815), QStringLiteral("Left:%1").arg(bounds.left));
    EXPECT_EQ(window->GetItemText(1864), QStringLiteral("Bot:%1").arg(bounds.bottom));
    EXPECT_EQ(window->GetItemText(1866), QStringLiteral("Top:%1").arg(first->GetLockedBounds().top));
    EXPECT_EQ(window->GetItemText(1883), QStringLiteral("No"));
    EXPECT_EQ(window->GetItemText(2228), QStringLiteral("(x,y): (0.2500,0.7500)"));

    // Without a detail window the group keeps what it showed.
    details.reset();
    first = nullptr;
    window->OnCommand(1771);
    EXPECT_EQ(window->GetItemText(2228), QStringLiteral("(x,y): (0.2500,0.7500)"));

    // 1894 runs the linker-map analyser modally.
    QString shown;
    QTimer::singleShot(0, [&shown] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* analyser = dynamic_cast<CMapFileAnaLyser*>(modal)) {
            shown = QStringLiteral("analyser");
            analyser->reject();
        } else if (modal) {
            modal->close();
        }
    });
    window->OnCommand(1894);
    EXPECT_EQ(shown, QStringLiteral("analyser"));

    SetOffScreenParamView(nullptr);
}

} // namespace off_screen_param_window_test
