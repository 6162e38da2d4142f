#include "ui/kit/AppWindows.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "core/AppState.h"
#include "ui/kit/WindowPlacement.h"

namespace {

QPointer<QWidget> g_mainWindow;
std::vector<QPointer<QWidget>> g_appWindows;
int g_enableNesting = 0;
int g_disableDepth = 0;
int g_ghostNesting = 0;
bool g_modalClosed = false;
bool g_deletePending = true;
// The hooks the application installs. Kept in function statics: the application object of
// the library is a global whose constructor installs some of them, which may run before
// this file's globals are initialised (and a global's initialisation would wipe them).
std::function<void(int)>& GhostRestartHook() {
    static std::function<void(int)> hook;
    return hook;
}
std::function<bool()>& ClearDragGhostHook() {
    static std::function<bool()> hook;
    return hook;
}
std::function<void(bool)>& AppWindowsEnabler() {
    static std::function<void(bool)> hook;
    return hook;
}
std::function<void()>& ResetAfterModalHook() {
    static std::function<void()> hook;
    return hook;
}
std::function<bool()>& CloseSplashHook() {
    static std::function<bool()> hook;
    return hook;
}
std::function<bool()>& HideSplashHook() {
    static std::function<bool()> hook;
    return hook;
}
std::function<void(std::int32_t, std::int32_t, std::int32_t)>& BatchProgressHook() {
    static std::function<void(std::int32_t, std::int32_t, std::int32_t)> hook;
    return hook;
}
bool g_afterModal = false;

// Moves a registered window to the front of the activation order when it is activated.
class CActivationTracker : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

CActivationTracker& ActivationTracker() {
    static CActivationTracker tracker;
    return tracker;
}

// Registered windows, the most recently activated first.
std::vector<QPointer<QWidget>> g_activationOrder;

bool CActivationTracker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        auto found = std::find(g_activationOrder.begin(), g_activationOrder.end(), watched);
        if (found != g_activationOrder.end())
            std::rotate(g_activationOrder.begin(), found, found + 1);
    }
    return false;
}

bool IsRegistered(const QWidget* window) {
    return std::find(g_appWindows.begin(), g_appWindows.end(), window) != g_appWindows.end();
}

// A window of its own that the program opens over the others: a dialog, a box or a tool
// window (not the main window, a menu, a tool tip or the splash screen).
bool IsOwnedWindowType(const QWidget* window) {
    switch (window->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
        return window != g_mainWindow.data();
    default:
        return false;
    }
}

// Only the windows the application names (without an application, every registered
// window) are switched off while it is disabled. Qt hands a parent's disabled state on to its
// child windows, which would take the dialog or box being run (and its own boxes) with it, and
// the tool windows the application leaves alone; a window that is off only because its parent
// is gets its input back. The modal dialog's modality keeps the other windows from taking
// input meanwhile.
void ReleaseInheritedDisable(QWidget* window) {
    if (g_disableDepth > 0 && window->isWindow() && !window->isEnabled() &&
        !window->testAttribute(Qt::WA_ForceDisabled) && IsOwnedWindowType(window) &&
        (AppWindowsEnabler() || !IsRegistered(window)))
        window->setEnabled(true);
}

// The window a parentless window is kept above: the window that was active when it opened,
// else the main window.
QWindow* OwnerWindowFor(QWidget* window) {
    QWidget* owner = QApplication::activeWindow();
    const bool usable = owner && owner != window && owner->isVisible() &&
                        (owner == g_mainWindow.data() || IsOwnedWindowType(owner));
    if (!usable)
        owner = g_mainWindow.data();
    if (owner && owner != window && owner->window() != window)
        return owner->window()->windowHandle();
    return nullptr;
}

// Watches windows as they show: the ones without a parent widget are made transient for
// their owner, so that a window manager keeps them above it (without one the platform
// makes them transient for a hidden leader window, and a click on the main window buries
// them), and the inherited disabled state is lifted as above. A disabled window takes no
// close from the window manager either: the window system leaves the close box of a disabled
// window working, and a click on the main window's while a scan runs under the progress
// window would end the program in the middle of it.
class CWindowShowWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && event->spontaneous() && watched->isWidgetType()) {
            auto* closing = static_cast<QWidget*>(watched);
            if (closing->isWindow() && !closing->isEnabled()) {
                event->ignore();
                return true;
            }
            return false;
        }
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || !IsOwnedWindowType(window))
            return false;
        // A modal dialog that shows is the one the person has to answer: it takes input also
        // when a stored closed state switched it off before it ran.
        if (window->isModal() && !window->isEnabled())
            window->setEnabled(true);
        ReleaseInheritedDisable(window);
        // Wherever it was put (a stored place, a default of 0, 0), its title bar can be
        // reached to move it.
        KeepTitleBarOnScreen(window);
        // Dialogs, boxes and tool windows; a plain window of its own is left free.
        if (!window->parentWidget() && window->windowType() != Qt::Window) {
            QWindow* handle = window->windowHandle();
            if (handle && !handle->transientParent())
                if (QWindow* owner = OwnerWindowFor(window))
                    handle->setTransientParent(owner);
        }
        return false;
    }
};

// Once per application object; the watch goes with it.
void InstallWindowShowWatch() {
    static QPointer<QObject> watch;
    QCoreApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || watch)
        return;
    watch = new CWindowShowWatch(app);
    app->installEventFilter(watch);
}

void DropDestroyed() {
    std::erase_if(g_activationOrder, [](const QPointer<QWidget>& window) { return window.isNull(); });
    std::erase_if(g_appWindows, [](const QPointer<QWidget>& window) { return window.isNull(); });
}

} // namespace

void SetAppMainWindow(QWidget* window) {
    g_mainWindow = window;
    if (window)
        InstallWindowShowWatch();
}

QWidget* GetAppMainWindow() {
    return g_mainWindow.data();
}

void PostCloseAndRaiseMainWindow(QWidget* window) {
    if (window) {
        QPointer<QWidget> target(window);
        QMetaObject::invokeMethod(
            window, [target] { if (target) target->close(); }, Qt::QueuedConnection);
    }
    if (QWidget* main = GetAppMainWindow())
        main->raise();
}

void RegisterAppWindow(QWidget* window) {
    DropDestroyed();
    if (window && std::find(g_appWindows.begin(), g_appWindows.end(), window) == g_appWindows.end()) {
        g_appWindows.emplace_back(window);
        // Not yet activated: behind every window that was.
        g_activationOrder.emplace_back(window);
        window->installEventFilter(&ActivationTracker());
    }
}

std::vector<QWidget*> GetAppWindowsByActivation() {
    DropDestroyed();
    std::vector<QWidget*> windows;
    for (const QPointer<QWidget>& window : g_activationOrder)
        windows.push_back(window.data());
    return windows;
}

void UnregisterAppWindow(QWidget* window) {
    std::erase_if(g_appWindows, [window](const QPointer<QWidget>& w) { return w.isNull() || w == window; });
    std::erase_if(g_activationOrder, [window](const QPointer<QWidget>& w) { return w.isNull() || w == window; });
    if (window)
        window->removeEventFilter(&ActivationTracker());
}

void EnableAppWindows(bool enable) {
    DropDestroyed();
    if (AppWindowsEnabler()) {
        AppWindowsEnabler()(enable);
        return;
    }
    for (const QPointer<QWidget>& window : g_appWindows)
        window->setEnabled(enable);
}

void SetAppWindowsEnabler(std::function<void(bool)> enabler) {
    AppWindowsEnabler() = std::move(enabler);
}

void PushDisableAppWindows() {
    // Also at a deeper level: windows registered meanwhile go off too.
    ++g_disableDepth;
    InstallWindowShowWatch();
    EnableAppWindows(false);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        for (QWidget* window : QApplication::topLevelWidgets())
            ReleaseInheritedDisable(window);
}

void PopDisableAppWindows() {
    if (g_disableDepth > 0 && --g_disableDepth == 0)
        EnableAppWindows(true);
}

int GetDisableAppWindowsDepth() {
    return g_disableDepth;
}

CEnableWindows::CEnableWindows() {
    if (!QApplication::instance())
        return;
    PushDisableAppWindows();
    ++g_enableNesting;
    m_counted = true;
}

CEnableWindows::~CEnableWindows() {
    if (!m_counted)
        return;
    --g_enableNesting;
    PopDisableAppWindows();
}

int CEnableWindows::GetNesting() {
    return g_enableNesting;
}

void SetWindowDeletePending(bool pending) {
    g_deletePending = pending;
}

bool IsWindowDeletePending() {
    return g_deletePending;
}

CDelayGhostRectCursor::CDelayGhostRectCursor(int delay) : m_delay(delay) {
    ++g_ghostNesting;
}

CDelayGhostRectCursor::~CDelayGhostRectCursor() {
    if (--g_ghostNesting != 0)
        return;
    if (m_delay == -1)
        g_modalClosed = true;
    else if (GhostRestartHook())
        GhostRestartHook()(m_delay);
}

bool CDelayGhostRectCursor::IsModalClosed() {
    return g_modalClosed;
}

void CDelayGhostRectCursor::ResetState() {
    g_modalClosed = false;
    g_ghostNesting = 0;
}

int CDelayGhostRectCursor::GetNesting() {
    return g_ghostNesting;
}

void SetGhostRectRestartHook(std::function<void(int)> hook) {
    GhostRestartHook() = std::move(hook);
}

bool ClearPreviewDragGhost() {
    return ClearDragGhostHook() ? ClearDragGhostHook()() : false;
}

void SetClearPreviewDragGhostHook(std::function<bool()> hook) {
    ClearDragGhostHook() = std::move(hook);
}

void SetAfterModal(bool afterModal) {
    g_afterModal = afterModal;
}

bool IsAfterModal() {
    return g_afterModal;
}

void ResetPreviewAfterModal() {
    g_afterModal = false;
    if (!IsAppQuitting() && ResetAfterModalHook())
        ResetAfterModalHook()();
}

void SetResetPreviewAfterModalHook(std::function<void()> hook) {
    ResetAfterModalHook() = std::move(hook);
}

bool CloseSplashWindow() {
    return CloseSplashHook() ? CloseSplashHook()() : false;
}

void SetCloseSplashWindowHook(std::function<bool()> hook) {
    CloseSplashHook() = std::move(hook);
}

bool HideSplashWindow() {
    return HideSplashHook() ? HideSplashHook()() : false;
}

void SetHideSplashWindowHook(std::function<bool()> hook) {
    HideSplashHook() = std::move(hook);
}

void ForwardProgressToBatchWindow(std::int32_t position, std::int32_t minimum, std::int32_t maximum) {
    if (BatchProgressHook())
        BatchProgressHook()(position, minimum, maximum);
}

void SetBatchProgressHook(std::function<void(std::int32_t, std::int32_t, std::int32_t)> hook) {
    BatchProgressHook() = std::move(hook);
}
