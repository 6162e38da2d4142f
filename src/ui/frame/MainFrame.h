// CMainFrame: the main frame window. It carries the main menu (resource 111, built from the
// command numbers), takes the product name as its title, is the target of the trace queue
// (window message 8937 drains it) and runs the application's exit work when it is closed.
// Commands of its menu go along the chain frame -> active view -> application, each item's
// state is asked of the same chain when its menu is about to show.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointer>

#include "remote/RemoteMainFrame.h"
#include "ui/frame/RemoteDispatch.h"
#include "ui/kit/CommandTarget.h"

class CDlgScsiDbg;
class CLocalServerManager;
class CSbEx;
class IFrameColorLink;
class IFrameWindowsLink;
class ISetupSheetLink;
class IScsiDebugWindow;
class QIcon;
class QKeyEvent;
class QMenuBar;
class QMouseEvent;
class QMoveEvent;
class QPixmap;
using ScsiDebugWindowFactory = IScsiDebugWindow* (*)(void* context);
class IPreviewWindowLink;
class IFrameDeviceLink;
class IPrefsWindow;
class IUserInterfaceHost;
class QMenu;
class QTimer;
struct CDeviceNote;

// The frame and menu resource number, and the frame style of the overlapped main window.
inline constexpr int kMainFrameResource = 111;
inline constexpr unsigned kMainFrameStyle = 0xCF8000;
// The debug manager's message that a log line was kept: the debug window follows.
inline constexpr unsigned kDebugWindowRefreshMessage = 30342;
// The exit command the first close posts (sent as kWmCommand).
inline constexpr int kAppExitCommand = 57665;
// The device-list timer's event id.
inline constexpr int kDeviceListTimerId = 666;

class CMainFrame : public QMainWindow, public CCommandTarget, public IRemoteMainFrame {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Builds the frame of the resource: the main menu, the title and the default size; it
    // stays hidden. False for a resource other than the main frame's.
    bool LoadFrame(int resource, unsigned style, QWidget* parent);

    // The preview window the frame holds (null while there is none).
    void SetPreviewWindow(QWidget* preview) { m_pPreviewWindow = preview; }
    QWidget* GetPreviewWindow() const { return m_pPreviewWindow.data(); }
    // The command target of the active view (null while there is none).
    void SetActiveViewTarget(CCommandTarget* view) { m_pActiveView = view; }
    // Frame, active view, application.
    std::vector<CCommandTarget*> GetCommandChain();
    // Runs the command when its update state allows it; false when it was not run.
    bool ExecuteCommand(int command);

    // Set once the frame closes for good.
    bool IsClosing() const { return m_bClosing; }
    void SetClosing(bool closing) { m_bClosing = closing; }

    // --- Status bar ---
    CSbEx* GetStatusBar() const { return m_pStatusBar; }
    // Unless quitting: the text of a status pane.
    void SetStatusPaneText(int pane, const QString& text, bool update);
    // Unless quitting: the device state in the status bar.
    void ShowDeviceStatus(bool flag, int state, const QString& text);
    // The device state shown, 0 while quitting.
    int GetDeviceStatus() const;
    // The status animation (every 55 ms a step of the preview progress) with its text, and
    // its end.
    void BeginStatusAnimation(const QString& text);
    void EndStatusAnimation();
    bool IsStatusAnimationRunning() const;

    // --- Remote control (RemoteDispatch.h) ---
    // The preview window's link: the one set here, else the application's.
    void SetPreviewWindowLink(IPreviewWindowLink* preview) { m_pPreviewLink = preview; }
    IPreviewWindowLink* GetPreviewWindowLink() const;
    void SetRemoteServer(IRemoteServerLink* server) { m_pRemoteServer = server; }
    IRemoteServerLink* GetRemoteServer() const { return m_pRemoteServer; }
    void SetImageBrowser(IRemoteImageBrowser* browser) { m_pImageBrowser = browser; }
    IRemoteImageBrowser* GetImageBrowser() const { return m_pImageBrowser; }
    CRemoteEventQueue& GetRemoteEventQueue() { return m_remoteEvents; }
    // IRemoteMainFrame: HandleOrQueueRemoteEvent.
    int PostRemoteEvent(const CEventHeader& event, std::int32_t userId, bool queueWhenBusy) override;

    // --- Preferences (MainFramePreferences.cpp) ---
    // Runs the sheet; true when a rebuild of the user interface was asked for.
    bool RunPreferences(IPrefsWindow& sheet, IUserInterfaceHost& host);
    // Alt+Ctrl or Shift+Ctrl on Preferences once the start-up has completed: the debug value
    // dialog or the debug window instead of the sheet; true when one of them ran.
    bool RunPreferencesDebugShortcut(IUserInterfaceHost& host);

    // --- Setup and Preferences commands (MainFrameSetup.cpp, MainFramePrefs.cpp) ---
    // The Setup command; true when the setup sheet was closed with OK.
    bool RunSetup(IUserInterfaceHost& host);
    bool IsSetupSheetOpen() const { return m_bSetupSheetOpen; }
    // The application's side of both commands; without one they do nothing.
    void SetUserInterfaceHost(IUserInterfaceHost* host) { m_pUserInterfaceHost = host; }
    IUserInterfaceHost* GetUserInterfaceHost() const { return m_pUserInterfaceHost; }

    // --- Device changes (MainFrameDevices.cpp) ---
    // What the device-change handling needs beyond the preview window; null: nothing.
    void SetDeviceLink(IFrameDeviceLink* link) { m_pDeviceLink = link; }
    IFrameDeviceLink* GetDeviceLink() const { return m_pDeviceLink; }
    // The device-list timer interval (ms; 3000 by default).
    void SetDeviceListInterval(int milliseconds) { m_deviceListInterval = milliseconds; }
    // Where the frame's device trace lines go besides the trace (a test seam).
    void SetDeviceTraceSink(std::function<void(const std::string&)> sink) { m_deviceTraceSink = std::move(sink); }
    bool OnDeviceChange(unsigned eventType, const CDeviceNote* header);
    bool ExameDeviceBroadcastEvent(const CDeviceNote& header, unsigned eventType);
    void UpdateDeviceList();
    // The preview window's periodic check: true when a changed still-image list restarted
    // the device-list timer.
    bool CheckStillImageDevices();
    // The shell media notification (1112): 0x20 inserted, 0x40 removed.
    void OnShellMediaNotification(const std::string& path, unsigned event);
    // The udev and mount table source, started by the frame's creation when present.
    void StartDeviceEventSource();
    // The mount table is watched, so media that come and go are reported to the frame (its
    // media notification): the browsers then need no idle check of their folders.
    bool HasMediaNotification() const;
    bool IsDeviceListTimerRunning() const;
    bool IsDeviceCheckRequested() const { return m_bDeviceCheckRequested; }
    int GetDeviceListCheckCount() const { return m_deviceListChecks; }

    // --- Menus (MainFrameMenus.cpp) ---
    // Each builds menu 111 with the icons of toolbar 110 as a new menu bar the caller owns:
    // the main one for the document template, the alternate one for the frame itself.
    QMenuBar* LoadMainMenu();
    // The picture toolbar 110 gives a command's menu item; a null icon for a command the
    // toolbar does not hold.
    static QIcon GetToolbarIcon(int command);
    QMenuBar* LoadAlternateMenu();
    // The update walk of a popup about to show (the splash window closes first).
    void UpdatePopupMenu(QMenu* popup);
    // A key about to reach the shortcuts: the menu items it triggers take their current
    // state first, so a key runs its command exactly while the item would be enabled.
    void UpdateShortcutItems(const QKeyEvent& key);
    // A key pressed in a tool window: the main menu item it names runs when its rule enables
    // it now; true when an item has the key (enabled or not), so the key goes no further.
    bool RunShortcutKey(const QKeyEvent& key);
    // The command of the main menu item whose key this is; 0 when no item has it.
    int ShortcutCommand(const QKeyEvent& key) const;
    // The File menu's recent-file items from the application's list; false when it is empty.
    bool RebuildRecentFilesMenu(QMenu* menu);

    // --- The window icon of a raw scan file (RawScanIcon.cpp) ---
    // An icon of size x size pixels from the file's thumbnail; false, and a null icon, when
    // the file has none.
    static bool CreateIconFromRawScanFile(const std::u16string& path, int size, QPixmap* icon);
    // Gives the frame the small icon of the file; false leaves the frame's icon unchanged.
    static bool SetIconFromRawScanFile(QWidget* frame, const std::u16string& path);

    // --- Window commands (MainFrameCommands.cpp) ---
    void SetWindowsLink(IFrameWindowsLink* link) { m_pWindowsLink = link; }
    IFrameWindowsLink* GetWindowsLink() const;
    // 32788: the SCSI debug window, made on first use, hidden when shown and shown otherwise.
    void OnTestScsiDbg();
    // The SCSI debug window's factory (a test seam; null: the window of the program).
    void SetScsiDebugWindowFactory(ScsiDebugWindowFactory factory) { m_scsiDebugFactory = factory; }
    CDlgScsiDbg* GetScsiDebugDialog() const { return m_pScsiDebug.get(); }
    // 33038: closes the foreground window, or from the frame the topmost tool window.
    void OnCloseWindow();
    // The process's remote-control server window, made when missing, is told this frame and
    // answers its requests; the application stops it at exit.
    void AttachRemoteServerWindow();
    // 32993: shows the server window when hidden and hides it when shown.
    void OnToggleServerWindow();

    // --- Colours and the status panes (MainFrameColor.cpp) ---
    void SetColorLink(IFrameColorLink* link) { m_pColorLink = link; }
    void SetSetupSheet(ISetupSheetLink* sheet) { m_pSetupSheet = sheet; }
    ISetupSheetLink* GetSetupSheet() const { return m_pSetupSheet; }
    void SetMonitorCount(int count) { m_monitorCount = count; }
    // The check after a move with two or more monitors.
    void CheckMonitorAfterMove();
    // The colour settings changed: the manager's flags are set and consumed; a changed device
    // profile updates the preview, changed profiles bring the open setup sheet's colour page
    // up to date while the preview shows no image.
    void OnColorProfilesChanged();
    // The monitor profile changed (the preview window's message 30317): the monitor
    // transforms are built from the profiles anew, the preview redraws what it shows, then
    // the frame reacts as to any change of the colour settings (OnColorProfilesChanged).
    void ReloadMonitorProfiles();
    // The status panes start 9 pixels left of the preview view (the application's unless
    // given).
    void AlignStatusPanes(QWidget* previewView = nullptr);

    // Enter pressed in a control of the frame moves on as Tab does.
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    bool event(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    // Once a size change has settled (a frame drag, a maximise or restore) the preview
    // window gets the end of a size move and fits its preview to the new area.
    void resizeEvent(QResizeEvent* event) override;
    // A move over the frame drops the preview's drag ghost.
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMainMenu();
    QMenuBar* BuildMenuBar(bool connectToFrame);
    void RegisterFrameCommands();
    IFrameColorLink* ColorLink() const;
    void RegisterSetupCommands();
    void CreateStatusBar();
    void TraceDevice(const std::string& line);
    void OnDeviceListTimer();
    // Restarts the device-list timer; false when the interval asks for the check at once.
    bool RestartDeviceListTimer();
    // The current camera's state before and after a rescan of its chain; false when the
    // camera went away.
    bool InvestigateCameraState(IPreviewWindowLink& preview);

    QPointer<QWidget> m_pPreviewWindow;
    CCommandTarget* m_pActiveView = nullptr;
    bool m_bClosing = false;
    int m_deviceListChecks = 0;
    bool m_bDeviceCheckRequested = false;
    int m_deviceListInterval = 3000;
    QTimer* m_pDeviceListTimer = nullptr;
    QTimer* m_pStatusAnimationTimer = nullptr;
    QTimer* m_pSizeSettleTimer = nullptr;
    CRemoteEventQueue m_remoteEvents;
    CSbEx* m_pStatusBar = nullptr;
    IPreviewWindowLink* m_pPreviewLink = nullptr;
    IRemoteServerLink* m_pRemoteServer = nullptr;
    IRemoteImageBrowser* m_pImageBrowser = nullptr;
    IFrameDeviceLink* m_pDeviceLink = nullptr;
    IUserInterfaceHost* m_pUserInterfaceHost = nullptr;
    bool m_bSetupSheetOpen = false;
    std::function<void(const std::string&)> m_deviceTraceSink;
    struct CDeviceSource;
    struct CDeviceSourceDeleter {
        void operator()(CDeviceSource* source) const;
    };
    std::unique_ptr<CDeviceSource, CDeviceSourceDeleter> m_pDeviceSource;
    IFrameWindowsLink* m_pWindowsLink = nullptr;
    IFrameColorLink* m_pColorLink = nullptr;
    ISetupSheetLink* m_pSetupSheet = nullptr;
    // Keeps the colour-profile handler from raising the setup sheet.
    bool m_bNoSheetRaise = false;
    int m_monitorCount = 1;
    ScsiDebugWindowFactory m_scsiDebugFactory = nullptr;
    std::unique_ptr<CDlgScsiDbg> m_pScsiDebug;
    // The process's local server manager, made with the frame; going, it stops a running server.
    std::unique_ptr<CLocalServerManager> m_pLocalServerManager;
};

// RefreshSetupSheetICMPage: the open setup sheet's colour management page is refreshed now
// when it is active and has its window, else marked (and, active without a window, sent the
// refresh message); with `refreshDescription` the description page follows.
void RefreshSetupSheetICMPage(CMainFrame* frame, bool refreshDescription);
