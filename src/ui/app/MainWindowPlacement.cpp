// The main window's placement between runs (read at start-up, kept on the screen, written
// at exit) and the command that gathers the tool windows at the top left of the preview.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include "core/DebugSettings.h"
#include "core/RegKey.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/app/WindowPlacementRecord.h"
#include "ui/frame/FrameColorLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/WindowPlacement.h"

namespace {

// The states the cascade stores or clears: the device list dialog, the setup sheet and
// the windows it always clears.
constexpr std::int16_t kDeviceListState = 19;
constexpr std::int16_t kSetupSheetState = 12;
constexpr std::int16_t kClearedStates[] = {13, 14, 15, 17};
constexpr int kCascadeStepX = 10;
constexpr int kCascadeStepY = 19;

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t GetLe32(const std::vector<std::uint8_t>& data, std::size_t at) {
    return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
           static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
}

// The first monitor of the desktop; empty without one.
QRect FirstMonitor() {
    const CScreenMetrics metrics = GetScreenMetrics();
    if (metrics.m_monitorCount < 1 || metrics.m_primaryWidth <= 0 || metrics.m_primaryHeight <= 0)
        return {};
    return QRect(0, 0, metrics.m_primaryWidth, metrics.m_primaryHeight);
}

// The main window rectangle remembered from the previous cascade (empty at load).
QRect gCascadeRectangle;

// How long the cascade waits for the window manager to maximise the main window.
constexpr int kMaximiseWaitMs = 2000;

// The window manager maximises a window on its own time: until it has, the preview still
// lies where the normal window had it. Waits until the frame has left the rectangle it had
// and its layout has followed; bounded, so a manager that ignores the request cannot hold
// the command.
void WaitForNewFrameGeometry(QWidget* frame, const QRect& before) {
    QElapsedTimer timer;
    timer.start();
    while (frame->geometry() == before && timer.elapsed() < kMaximiseWaitMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (frame->geometry() == before)
            QThread::msleep(5);
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

std::vector<std::uint8_t> CWindowPlacementRecord::ToBytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(kPlacementRecordLength);
    for (std::uint32_t value : {m_length, m_flags, m_showCmd})
        PutLe32(out, value);
    for (std::int32_t value : {m_minX, m_minY, m_maxX, m_maxY, m_left, m_top, m_right, m_bottom})
        PutLe32(out, static_cast<std::uint32_t>(value));
    return out;
}

bool CWindowPlacementRecord::FromBytes(const std::vector<std::uint8_t>& data) {
    if (data.size() != kPlacementRecordLength)
        return false;
    m_length = GetLe32(data, 0);
    m_flags = GetLe32(data, 4);
    m_showCmd = GetLe32(data, 8);
    std::int32_t* fields[] = {&m_minX, &m_minY, &m_maxX, &m_maxY, &m_left, &m_top, &m_right, &m_bottom};
    for (std::size_t i = 0; i < 8; ++i)
        *fields[i] = static_cast<std::int32_t>(GetLe32(data, 12 + 4 * i));
    return true;
}

bool ReadPlacementFromRegistry(CWindowPlacementRecord& record) {
    std::vector<std::uint8_t> data(kPlacementRecordLength);
    CRegKey key;
    return key.ReadMainWindowPlacement(data.data(), data.size()) && record.FromBytes(data);
}

bool WritePlacementToRegistry(const CWindowPlacementRecord& record) {
    CRegKey key;
    return key.WriteMainWindowPlacement(record.ToBytes().data());
}

void CApp::ReadMainWindowPlacement() {
    m_pMainFrame = nullptr;
    *m_pPlacement = CWindowPlacementRecord{};
    m_pPlacement->m_length = kPlacementRecordLength;
    ReadPlacementFromRegistry(*m_pPlacement);
}

void CApp::ClampMainWindowPlacement() {
    int width = 0, height = 0;
    ComputeDesktopSize(GetScreenMetrics(), width, height);
    const int limitX = width - 10;
    const int limitY = height - 10;
    CWindowPlacementRecord& record = *m_pPlacement;
    if (record.m_minX > limitX)
        record.m_minX = 10;
    if (record.m_minY > limitY)
        record.m_minY = 10;
    if (record.m_maxX > limitX)
        record.m_maxX = 10;
    if (record.m_maxY > limitY)
        record.m_maxY = 10;
    if (record.m_left > limitX) {
        record.m_right -= record.m_left - 10;
        record.m_left = 10;
    }
    if (record.m_top > limitY) {
        record.m_bottom -= record.m_top - 10;
        record.m_top = 10;
    }
}

void CApp::RestoreMainWindowPlacement() {
    CMainFrame* frame = m_pMainFrame;
    if (!frame)
        return;
    // 1.
    if (!ReadPlacementFromRegistry(*m_pPlacement)) {
        frame->showNormal();
        frame->update();
        return;
    }
    // 2.
    ClampMainWindowPlacement();
    const CWindowPlacementRecord& record = *m_pPlacement;
    const bool maximised = record.m_showCmd == kShowMaximized;
    // 3.
    bool cornerOutside = false;
    if (maximised) {
        const QRect monitor = FirstMonitor();
        if (!monitor.isEmpty())
            cornerOutside = !monitor.contains(record.m_left, record.m_top);
    }
    // 4.
    frame->setGeometry(record.m_left, record.m_top, record.m_right - record.m_left, record.m_bottom - record.m_top);
    // 5. Shown normal first, the window maximises on the first monitor.
    if (maximised && cornerOutside) {
        const QRect monitor = FirstMonitor();
        frame->setGeometry(monitor.left() + 10, monitor.top() + 10, record.m_right - record.m_left,
                           record.m_bottom - record.m_top);
        frame->showNormal();
    }
    // 6.
    switch (record.m_showCmd) {
    case kShowMaximized:
        frame->showMaximized();
        break;
    case kShowMinimized:
        frame->showMinimized();
        break;
    default:
        frame->showNormal();
        break;
    }
    frame->update();
    // A stored place whose title bar lies off the screen is brought back onto it.
    KeepTitleBarOnScreen(frame);
}

bool CApp::SaveAllModified() {
    if (m_pMainFrame) {
        CWindowPlacementRecord& record = *m_pPlacement;
        record.m_length = kPlacementRecordLength;
        const QRect normal = m_pMainFrame->normalGeometry().isValid() ? m_pMainFrame->normalGeometry()
                                                                        : m_pMainFrame->geometry();
        record.m_left = normal.left();
        record.m_top = normal.top();
        record.m_right = normal.left() + normal.width();
        record.m_bottom = normal.top() + normal.height();
        record.m_showCmd = m_pMainFrame->isMaximized()   ? kShowMaximized
                           : m_pMainFrame->isMinimized() ? kShowMinimized
                                                         : kShowNormal;
        WritePlacementToRegistry(record);
    }
    SaveRecentFileList();
    // The framework's own save-all: the modified document.
    return SaveModifiedDocument();
}

bool CApp::IsCascadeEnabled() const {
    for (const QPointer<CToolWindow>& window : m_toolWindows) {
        if (window)
            return true;
    }
    return m_pNavigator || (m_progressWindowSource && m_progressWindowSource());
}

void CApp::CascadeToolWindows() {
    // 1.
    QWidget* foreground = QApplication::activeWindow();
    // 2.
    if (CMainFrame* frame = m_pMainFrame) {
        const QRect rectangle = frame->geometry();
        if (gCascadeRectangle.isNull())
            gCascadeRectangle = rectangle;
        const QRect monitor = FirstMonitor();
        if (!monitor.isEmpty()) {
            const bool away = std::abs(rectangle.left() - monitor.left()) > 4 ||
                              std::abs(rectangle.top() - monitor.top()) > 4;
            const bool outside = !monitor.contains(rectangle.topLeft()) || !monitor.contains(rectangle.bottomRight());
            const bool misplaced = away && outside;
            if (rectangle == gCascadeRectangle || misplaced) {
                if (misplaced) {
                    frame->hide();
                    frame->setGeometry(monitor);
                }
                if (misplaced || !frame->isMaximized()) {
                    if (!frame->isMaximized()) {
                        const QRect before = frame->geometry();
                        frame->showMaximized();
                        WaitForNewFrameGeometry(frame, before);
                    } else if (!frame->isVisible()) {
                        frame->show();
                    }
                    gCascadeRectangle = frame->geometry();
                }
            }
        }
    }
    // 3.
    QPoint corner(0, 0);
    if (IPreviewViewLink* view = GetPreviewView()) {
        if (auto* widget = qobject_cast<QWidget*>(view->GetLinkObject()))
            corner = widget->mapToGlobal(QPoint(0, 0));
    }
    // 4. and 5.
    int counter = 0;
    std::vector<QWidget*> placed;
    auto place = [&](QWidget* window) {
        if (std::find(placed.begin(), placed.end(), window) != placed.end())
            return;
        placed.push_back(window);
        window->move(corner + QPoint(kCascadeStepX * counter, kCascadeStepY * counter));
        window->update();
        if (window->isVisible())
            window->raise();
        ++counter;
    };
    for (QWidget* window : GetAppWindowsByActivation()) {
        if (window && window->isWindow() && IsToolWindow(window, true))
            place(window);
    }
    for (EToolWindow kind : {EToolWindow::eLiveVideo, EToolWindow::eLiveVideoDetail}) {
        if (CToolWindow* window = GetToolWindow(kind))
            place(window);
    }
    if (m_progressWindowSource) {
        if (QWidget* progress = m_progressWindowSource())
            place(progress);
    }
    // 6. The device list dialog runs modally, so it is never open while this command runs:
    // its state is cleared. An open setup sheet is centred and its place stored.
    CPreferencesPC* preferences = GetAppPreferences();
    ClearWindowState(kDeviceListState, preferences);
    QWidget* sheet = m_pMainFrame ? dynamic_cast<QWidget*>(m_pMainFrame->GetSetupSheet()) : nullptr;
    if (sheet) {
        CenterWindow(sheet);
        StoreToolWindowState(sheet, preferences, kSetupSheetState, false);
    } else {
        ClearWindowState(kSetupSheetState, preferences);
    }
    for (std::int16_t state : kClearedStates)
        ClearWindowState(state, preferences);
    // 7.
    if (foreground) {
        foreground->raise();
        foreground->activateWindow();
    }
}
