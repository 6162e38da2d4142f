#include "ui/frame/ToolWindow.h"

#include <algorithm>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

#include "core/AppState.h"
#include "ui/frame/AccelAwareEdit.h"
#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BorderlessStatusBar.h"
#include "ui/frame/ControlLayout.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ModeButton.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/UndoCommand.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/WindowGlobals.h"
#include "ui/kit/WindowPlacement.h"

namespace {

// The window that OnClose brings to the front after a close, and the re-entrancy mark of
// the close-all path. Guarded pointers: a window may be gone by the time they are read.
QPointer<QWidget> gNextWindow;
bool gCloseAllInProgress = false;

// An undo command posted to a tool window; deleted with the event when nobody took it.
class CUndoCommandEvent : public QEvent {
public:
    CUndoCommandEvent(unsigned message, std::unique_ptr<CUndoCommand> command, std::intptr_t lParam)
        : QEvent(EventType()), m_message(message), m_command(std::move(command)), m_lParam(lParam) {}
    static QEvent::Type EventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    unsigned m_message;
    std::unique_ptr<CUndoCommand> m_command;
    std::intptr_t m_lParam;
};

bool IsEditControl(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           (qobject_cast<const QComboBox*>(widget) && static_cast<const QComboBox*>(widget)->isEditable());
}

void FindNextVisibleWindow(QWidget* window) {
    gNextWindow = nullptr;
    gVisibleThreadWindows.clear();
    for (QWidget* candidate : GetAppWindowsByActivation()) {
        if (candidate && candidate->isVisible())
            gVisibleThreadWindows.append(candidate);
    }
    const qsizetype found = gVisibleThreadWindows.indexOf(QPointer<QWidget>(window));
    if (found >= 0 && found + 1 < gVisibleThreadWindows.size()) {
        QWidget* next = gVisibleThreadWindows[found + 1].data();
        if (next && next->isVisible())
            gNextWindow = next;
    }
}

// The main window's keys hold in every tool window: a key of a main menu item sends that
// item's command to the tool window, and the main window runs it when the tool window has
// no handler of its own; unless the control with the focus uses the key itself (an edit's
// Ctrl+C, say). True when the key was taken.
bool RunMainWindowKey(CToolWindow* window, const QKeyEvent& key) {
    auto* frame = dynamic_cast<CMainFrame*>(GetAppMainWindow());
    if (!frame || IsAppQuitting())
        return false;
    if (QWidget* focus = QApplication::focusWidget()) {
        QKeyEvent ask(QEvent::ShortcutOverride, key.key(), key.modifiers(), key.text());
        ask.ignore();
        QCoreApplication::sendEvent(focus, &ask);
        if (ask.isAccepted())
            return false;
    }
    if (const int command = frame->ShortcutCommand(key); command != 0) {
        bool handled = false;
        window->WindowProc(kWmCommand, static_cast<std::uintptr_t>(command), 0, handled);
        if (handled)
            return true;
    }
    return frame->RunShortcutKey(key);
}

} // namespace

unsigned VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers) {
    const bool keypad = (modifiers & Qt::KeypadModifier) != 0;
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return static_cast<unsigned>('A' + (qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return (keypad ? static_cast<unsigned>(eVkNumpad0) : unsigned{'0'}) + static_cast<unsigned>(qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<unsigned>(0x70 + (qtKey - Qt::Key_F1));
    switch (qtKey) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return eVkTab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return eVkReturn;
    case Qt::Key_Shift:
        return eVkShift;
    case Qt::Key_Control:
        return 0x11;
    case Qt::Key_Alt:
        return 0x12;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Insert:
        return eVkInsert;
    case Qt::Key_Delete:
        return 0x2E;
    case Qt::Key_Asterisk:
        return keypad ? 0x6A : 0;
    case Qt::Key_Plus:
        return keypad ? eVkAdd : eVkOemPlus;
    case Qt::Key_Equal:
        return eVkOemPlus;
    case Qt::Key_Minus:
        return keypad ? eVkSubtract : eVkOemMinus;
    case Qt::Key_Period:
        return keypad ? 0x6E : 0xBE;
    case Qt::Key_Slash:
        return keypad ? 0x6F : 0xBF;
    case Qt::Key_Comma:
        return 0xBC;
    default:
        return 0;
    }
}

const std::vector<CToolAccelerator>& GetToolAcceleratorTable() {
    // Alt+1 and Alt+2 reach the preview window as its private messages; they send no
    // command of their own.
    static const std::vector<CToolAccelerator> table{{'1', true, false, 0}, {'2', true, false, 0}};
    return table;
}

void PostUndoCommand(CToolWindow* window, unsigned message, std::unique_ptr<CUndoCommand> command,
                     std::intptr_t lParam) {
    if (!window || !command)
        return; // a command without window dies here
    QCoreApplication::postEvent(window, new CUndoCommandEvent(message, std::move(command), lParam));
}

CToolWindow::CToolWindow(CToolManager* toolManager, IPreviewViewLink* view, int toolIndex)
    : QDialog(nullptr), m_pToolManager(toolManager), m_pView(view), m_nToolIndex(toolIndex) {
    Construct();
}

CToolWindow::CToolWindow(int templateId, QWidget* parent) : QDialog(parent), m_nTemplateId(templateId) {
    Construct();
}

void CToolWindow::Construct() {
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setModal(false);
    setMouseTracking(true);
    RegisterAppWindow(this);
    CreateLayouts();
}

CToolWindow::~CToolWindow() {
    m_bClosing = true;
    // The object is going now: SafeDestroyWindow must not delete it once more.
    SetWindowDeletePending(false);
    for (IReloadToolsPanel* panel : m_ReloadTools)
        std::erase_if(panel->m_windows, [this](const QPointer<CToolWindow>& window) { return window == this; });
    m_ReloadTools.clear();
    if (m_pLayout)
        m_pLayout->Clear();
    if (m_pGripLayout)
        m_pGripLayout->Clear();
    m_pView.Set(nullptr);
    // The tools whose mode buttons are this window's go with it: selecting any tool sets every
    // tool's button, and a button that is gone would be set too (the tool windows of a user
    // interface rebuilt in place are made again with the same manager).
    if (m_pToolManager)
        for (int slot = 0; slot < CToolManager::kToolCount; ++slot)
            if (CToolHandler* tool = m_pToolManager->GetTool(slot); tool && tool->GetModeButton() &&
                                                                   isAncestorOf(tool->GetModeButton()))
                m_pToolManager->SetTool(slot, nullptr);
    m_pToolManager = nullptr;
    UnregisterAppWindow(this);
}

bool CToolWindow::Create(int templateId, QWidget* parent) {
    m_nTemplateId = templateId;
    if (parent && parent != parentWidget())
        setParent(parent, windowFlags());
    return OnInitDialog();
}

IPreviewViewLink* CToolWindow::GetView() const {
    return m_pView.Get();
}

IPreviewWindowLink* CToolWindow::GetPreviewWindow() const {
    IPreviewViewLink* view = m_pView.Get();
    return view ? view->GetPreviewWindow() : nullptr;
}

IReloadToolsPanel::~IReloadToolsPanel() {
    for (const QPointer<CToolWindow>& window : m_windows) {
        if (window)
            window->UnregisterReloadTools(this);
    }
}

void CToolWindow::SetLinks(CToolManager* toolManager, IPreviewViewLink* view, int toolIndex) {
    m_pToolManager = toolManager;
    m_pView.Set(view);
    m_nToolIndex = toolIndex;
}

bool CToolWindow::BindControlHandler(int controlId, ControlHandler handler) {
    if (!GetDlgItem(this, controlId) || !handler)
        return false;
    m_ControlHandlers[controlId] = std::move(handler);
    return true;
}

bool CToolWindow::UnbindControlHandler(int controlId) {
    return m_ControlHandlers.erase(controlId) != 0;
}

void CToolWindow::RegisterReloadTools(IReloadToolsPanel* panel) {
    if (panel && std::find(m_ReloadTools.begin(), m_ReloadTools.end(), panel) == m_ReloadTools.end()) {
        m_ReloadTools.push_back(panel);
        panel->m_windows.emplace_back(this);
    }
}

void CToolWindow::UnregisterReloadTools(IReloadToolsPanel* panel) {
    if (std::erase(m_ReloadTools, panel) != 0)
        std::erase_if(panel->m_windows, [this](const QPointer<CToolWindow>& window) { return window == this; });
}

bool CToolWindow::HasSizeGrip() const {
    return m_nGripMode == 1 && m_SizeGrip;
}

CBorderlessStatusBar* CToolWindow::GetSizeGrip() const {
    return m_SizeGrip.data();
}

QRect CToolWindow::GetStatusBarRect() const {
    return HasSizeGrip() ? m_SizeGrip->rect() : QRect();
}

bool CToolWindow::SetSizeGripMode(bool on) {
    const bool previous = m_nGripMode != -1 && m_nGripMode != 0;
    m_nGripMode = on ? 1 : 0;
    return previous;
}

// --- Creation ---

bool CToolWindow::OnInitDialog() {
    m_ToolTip.Create(this);
    const QPixmap icon = LoadResourceIcon(kToolWindowIcon);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
    ScanTextControls();
    InitControls();
    WatchChildren(this);
    if (m_pLayout) {
        EnsureSizeGrip();
        for (CControlLayout* layout : {m_pLayout.get(), m_pGripLayout.get()}) {
            layout->m_nTolerance = 0;
            layout->m_nLastWidth = 0;
            layout->m_nLastHeight = 0;
            // The window has its size before its controls are initialised.
            if (layout->m_nBaseWidth <= 0 && width() > 0 && height() > 0) {
                layout->m_nBaseWidth = width();
                layout->m_nBaseHeight = height();
                layout->m_nThresholdWidth = 10;
                layout->m_nThresholdHeight = 10;
            }
        }
        if (m_bLayoutAllChildren)
            m_pLayout->AddAllChildren();
        if (HasSizeGrip()) {
            m_pLayout->RemoveControl(m_SizeGrip);
            AnchorBottomRight(m_SizeGrip, m_pGripLayout.get(), 0, 0);
        }
        DefineLayout();
        m_pLayout->Relayout();
        m_pGripLayout->Relayout();
    }
    return true;
}

bool CToolWindow::CreateLayouts() {
    if (!m_pLayout) {
        m_pLayout = std::make_unique<CControlLayout>();
        m_pLayout->m_pOwner = this;
    }
    if (!m_pGripLayout) {
        m_pGripLayout = std::make_unique<CControlLayout>();
        m_pGripLayout->m_pOwner = this;
    }
    return true;
}

void CToolWindow::EnsureSizeGrip() {
    if (m_SizeGrip)
        return;
    if (m_nGripMode == 0 || (m_nGripMode == -1 && !m_bResizable))
        return;
    if (m_nGripMode == 1)
        m_bResizable = true;
    CreateSizeGrip();
}

bool CToolWindow::CreateSizeGrip() {
    int id = kFirstSizeGripId;
    while (GetDlgItem(this, id))
        ++id;
    auto* grip = new CBorderlessStatusBar(this);
    SetDlgItemId(grip, id);
    grip->setGeometry(width() - CBorderlessStatusBar::kSize, height() - CBorderlessStatusBar::kSize,
                      CBorderlessStatusBar::kSize, CBorderlessStatusBar::kSize);
    grip->show();
    grip->installEventFilter(this);
    m_SizeGrip = grip;
    m_nGripMode = 1;
    return true;
}

void CToolWindow::ScanTextControls() {
    if (m_bAllControlsAreText)
        return;
    bool stop = false;
    for (QObject* child : children()) {
        if (!child->isWidgetType())
            continue;
        const int id = child->objectName().toInt();
        if (IsTextControl(id, &stop) &&
            std::find(m_TextControlIds.begin(), m_TextControlIds.end(), id) == m_TextControlIds.end())
            m_TextControlIds.push_back(id);
        if (stop)
            break;
    }
}

bool CToolWindow::IsTextControlId(int controlId) const {
    return m_bAllControlsAreText ||
           std::find(m_TextControlIds.begin(), m_TextControlIds.end(), controlId) != m_TextControlIds.end();
}

void CToolWindow::WatchChildren(QObject* parent) {
    parent->installEventFilter(this);
    for (QObject* child : parent->children()) {
        if (child->isWidgetType())
            WatchChildren(child);
    }
}

// --- The virtual operations ---

void CToolWindow::UpdateControls() {
    for (IReloadToolsPanel* panel : m_ReloadTools)
        panel->RefreshPresetsMenu();
}

void CToolWindow::UpdatePreview(int kind) {
    if (IPreviewViewLink* view = GetView(); view && !IsAppQuitting())
        view->RequestUpdate(kind, 0);
}

void CToolWindow::Show(int nCmdShow) {
    CloseSplashWindow();
    switch (nCmdShow) {
    case kSwHide:
        hide();
        break;
    case kSwShowMinimized:
    case kSwMinimize:
        showMinimized();
        break;
    case kSwMaximize:
        showMaximized();
        break;
    case kSwRestore:
        showNormal();
        break;
    default:
        // Shown again where it stood: the window manager would place it anew.
        ShowInPlace(this);
        break;
    }
}

void CToolWindow::Disclose(bool open, int controlId, int buttonId) {
    QWidget* control = GetDlgItem(this, controlId);
    if (!control)
        return;
    const QRect rect(control->mapTo(this, QPoint(0, 0)), control->size());
    const int height = open ? rect.top() + rect.height() : rect.top();
    resize(width(), std::max(0, height));
    update();
    if (buttonId >= 0) {
        if (auto* button = dynamic_cast<CModeButton*>(GetDlgItem(this, buttonId)))
            button->SetMode(open);
    }
}

void CToolWindow::HideTemporarily() {
    if (isVisible()) {
        m_bHiddenTemporarily = true;
        Show(kSwHide);
    }
}

void CToolWindow::RestoreHidden() {
    if (!m_bHiddenTemporarily)
        return;
    Show(isMinimized() ? kSwRestore : kSwShow);
    if (GetPreviewWindow() && !GetView()->IsFullScreen())
        raise();
    m_bHiddenTemporarily = false;
}

bool CToolWindow::IsTextFocused() {
    return false;
}

void CToolWindow::EnterToTab(CKeyMessage& message) {
    QWidget* focus = QApplication::focusWidget();
    const int id = focus ? focus->objectName().toInt() : 0;
    if (IsTextControlId(id))
        message.m_key = eVkTab;
}

bool CToolWindow::HandleViewKey(CKeyMessage& message) {
    if (!GetPreviewWindow() || message.m_message != kWmKeyDown)
        return false;
    switch (message.m_key) {
    case eVkReturn:
        EnterToTab(message);
        return false;
    case eVkShift:
    case eVkF5:
    case eVkF6:
    case eVkF7:
    case eVkF8:
    case eVkF9:
    case eVkF11:
        PostToPreview(kWmKeyDown, message.m_key, 0);
        return true;
    case eVkInsert:
    case '0':
    case 'S':
    case eVkNumpad0:
    case eVkAdd:
    case eVkSubtract:
    case eVkF4:
    case eVkOemPlus:
    case eVkOemMinus:
        if (!IsCtrlKeyDown())
            return false;
        PostToPreview(kWmKeyDown, message.m_key, 0);
        return true;
    default:
        return false;
    }
}

void CToolWindow::InitControls() {}

void CToolWindow::DefineLayout() {}

void CToolWindow::ApplyLayout(bool repaint) {
    if (repaint)
        update();
    if (m_pLayout)
        m_pLayout->Resize(m_nLastSizeType, width(), height());
}

bool CToolWindow::IsTextControl(int, bool*) {
    return false;
}

std::intptr_t CToolWindow::DoCommand(unsigned, std::unique_ptr<CUndoCommand> command, std::intptr_t) {
    if (!command)
        return 0;
    command->DoIt();
    if (GetPreviewWindow())
        GetView()->AddSetupState(std::move(command));
    return 0; // a command that no undo list took is deleted here
}

std::intptr_t CToolWindow::CallControlHandler(unsigned, int controlId, std::intptr_t) {
    if (m_ControlHandlers.empty() || !GetDlgItem(this, controlId))
        return 0;
    auto it = m_ControlHandlers.find(controlId);
    if (it == m_ControlHandlers.end() || !it->second)
        return 0;
    it->second();
    return 1;
}

// --- Messages and keys ---

void CToolWindow::PostToPreview(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (IPreviewWindowLink* preview = GetPreviewWindow())
        preview->PostMessage(message, wParam, lParam);
}

bool CToolWindow::PreTranslateMessage(CKeyMessage& message) {
    const bool alt = message.m_message == kWmSysKeyDown;
    const bool ctrl = IsCtrlKeyDown();
    const auto& table = GetToolAcceleratorTable();
    auto accelerator = std::find_if(table.begin(), table.end(), [&](const CToolAccelerator& entry) {
        return entry.m_key == message.m_key && entry.m_alt == alt && entry.m_ctrl == ctrl;
    });
    if (accelerator != table.end()) {
        if (accelerator->m_command != 0) {
            if (IAppLink* app = GetAppLink())
                app->ExecuteCommand(accelerator->m_command);
        }
        if (message.m_message == kWmKeyDown && IsEditControl(QApplication::focusWidget()))
            return true;
        bool handled = false;
        if (alt && message.m_key == '1') {
            PostToPreview(kPreviewAltKey1Message, '1', message.m_lParam);
            handled = true;
        }
        if (alt && message.m_key == '2') {
            PostToPreview(kPreviewAltKey2Message, '2', message.m_lParam);
            return true;
        }
        if (handled)
            return true;
    }
    if (message.m_message == kWmKeyDown && !IsAppQuitting() && HandleViewKey(message))
        return true;
    return false;
}

std::intptr_t CToolWindow::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) {
    handled = true;
    switch (message) {
    case kRunUndoCommandMessage:
        // The message owns the command it carries.
        DoCommand(message, std::unique_ptr<CUndoCommand>(reinterpret_cast<CUndoCommand*>(wParam)), lParam);
        return 0;
    case kRunUndoCommandMessage2: {
        // A reload-tools panel of this window and its section's new on/off state; a panel
        // that is no longer registered here (it went before the message came) is ignored.
        auto* panel = reinterpret_cast<IReloadToolsPanel*>(wParam);
        if (std::find(m_ReloadTools.begin(), m_ReloadTools.end(), panel) != m_ReloadTools.end())
            OnReloadToolsState(panel, lParam != 0);
        return 0;
    }
    case kNumberEditChangedMessage:
        CallControlHandler(message, static_cast<int>(wParam), lParam);
        return 0;
    case kWmExitSizeMove:
        ApplyLayout(!IsPrimaryButtonDown());
        return 0;
    default:
        handled = false;
        return 0;
    }
}

bool CToolWindow::event(QEvent* event) {
    if (event->type() == CWindowMessageEvent::EventType()) {
        auto* message = static_cast<CWindowMessageEvent*>(event);
        bool handled = false;
        WindowProc(message->m_message, message->m_wParam, message->m_lParam, handled);
        return true;
    }
    if (event->type() == CUndoCommandEvent::EventType()) {
        auto* posted = static_cast<CUndoCommandEvent*>(event);
        DoCommand(posted->m_message, std::move(posted->m_command), posted->m_lParam);
        return true;
    }
    switch (event->type()) {
    case QEvent::WindowDeactivate:
        if (!IsAppQuitting() && GetPreviewWindow())
            GetPreviewWindow()->SetToolButtonCheck(m_nToolIndex, isVisible() && !m_bClosing);
        break;
    case QEvent::NonClientAreaMouseButtonPress:
        m_bCaptionPressed = true;
        break;
    case QEvent::Hide:
        // However it hides (its command, Cancel, its close box, Hide All Tools), the place of
        // its frame is noted for its next showing.
        if (!event->spontaneous())
            NoteFramePlace(this);
        break;
    default:
        break;
    }
    return QDialog::event(event);
}

bool CToolWindow::IsInOwnedWindow(QObject* watched) const {
    for (QWidget* widget = qobject_cast<QWidget*>(watched); widget && widget != this; widget = widget->parentWidget())
        if (widget->isWindow())
            return true;
    return false;
}

bool CToolWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            WatchChildren(child);
        break;
    }
    case QEvent::MouseMove:
    case QEvent::Enter:
        // The preview's drag ghost goes whenever the mouse is over a tool window.
        ClearPreviewDragGhost();
        break;
    case QEvent::KeyPress: {
        // A window of its own that this one opened (a dialog asking for a text) handles its
        // keys itself: Return there presses its default button.
        if (IsInOwnedWindow(watched))
            break;
        auto* key = static_cast<QKeyEvent*>(event);
        // A field's own Ctrl hooks come before the window's keys (Enter would become Tab).
        auto* edit = dynamic_cast<CAccelAwareEdit*>(watched);
        if (edit && edit->hasFocus() && edit->RunCtrlKeyHook(key) != 0)
            return true;
        if (RunMainWindowKey(this, *key))
            return true;
        CKeyMessage message;
        message.m_key = VirtualKeyFromQt(key->key(), key->modifiers());
        if (message.m_key == 0)
            break;
        message.m_message = IsAltKeyDown() ? kWmSysKeyDown : kWmKeyDown;
        message.m_shift = (key->modifiers() & Qt::ShiftModifier) != 0;
        const unsigned original = message.m_key;
        if (PreTranslateMessage(message))
            return true;
        if (original != eVkTab && message.m_key == eVkTab) {
            // The dialog's own handling of the Tab the key became.
            focusNextPrevChild(!message.m_shift);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void CToolWindow::closeEvent(QCloseEvent* event) {
    OnClose();
    event->ignore(); // the window hid itself; it is destroyed by its owner
}

bool CToolWindow::OnCommand(int command) {
    if (command == 2) {
        reject();
        return true;
    }
    if (command == kExitCommand) {
        // Posted: the main window runs it once this window's work is done.
        if (auto* frame = dynamic_cast<CMainFrame*>(GetAppMainWindow())) {
            QPointer<CMainFrame> target(frame);
            QMetaObject::invokeMethod(
                frame, [target] { if (target) target->ExecuteCommand(kExitCommand); }, Qt::QueuedConnection);
        }
        return true;
    }
    return false;
}

void CToolWindow::reject() {
    hide(); // Cancel hides the modeless window
}

void CToolWindow::OnClose() {
    // The marks are cleared on every way out.
    struct CClosingScope {
        bool& closing;
        bool closeAll;
        ~CClosingScope() {
            closing = false;
            if (closeAll)
                gCloseAllInProgress = false;
        }
    };
    if (IsAltKeyDown() && m_bCloseAllWithAlt && !gCloseAllInProgress) {
        gCloseAllInProgress = true;
        m_bClosing = true;
        CClosingScope scope{m_bClosing, true};
        hide();
        if (!IsAppQuitting()) {
            if (IPreviewWindowLink* preview = GetPreviewWindow())
                preview->SendMessage(kCloseAllToolWindowsMessage, reinterpret_cast<std::uintptr_t>(this), 0);
        }
        return;
    }
    m_bClosing = true;
    CClosingScope scope{m_bClosing, false};
    if (IPreviewWindowLink* preview = GetPreviewWindow())
        preview->SetToolButtonCheck(m_nToolIndex, false);
    if (!IsAppQuitting())
        FindNextVisibleWindow(this);
    hide();
    QWidget* next = gNextWindow.data();
    if (next && next->isVisible()) {
        next->raise();
        next->activateWindow();
    }
}

int CToolWindow::GetSizeType() const {
    if (isMinimized())
        return 1;
    if (isMaximized())
        return 2;
    return 0;
}

bool CToolWindow::IsPrimaryButtonDown() const {
    return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
}

void CToolWindow::StartGripResize() {
    if (QWindow* handle = windowHandle())
        handle->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
}

void CToolWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    OnSize(GetSizeType(), width(), height());
}

void CToolWindow::OnSize(int sizeType, int width, int height) {
    for (CControlLayout* layout : {m_pLayout.get(), m_pGripLayout.get()}) {
        if (layout && layout->m_nBaseWidth <= 0 && this->width() > 0 && this->height() > 0) {
            layout->m_nBaseWidth = this->width();
            layout->m_nBaseHeight = this->height();
            layout->m_nThresholdWidth = 10;
            layout->m_nThresholdHeight = 10;
        }
    }
    if (m_pGripLayout)
        m_pGripLayout->Resize(sizeType, width, height);
    const bool buttonDown = IsPrimaryButtonDown();
    if (sizeType == 0 && !buttonDown) {
        // Qt tells no end of a frame drag: a size change with the button up ends it.
        QCoreApplication::postEvent(this, new CWindowMessageEvent(kWmExitSizeMove, 0, 0));
        m_nLastSizeType = 0;
        return;
    }
    if (!buttonDown && m_pLayout)
        m_pLayout->Resize(sizeType, width, height);
}

void CToolWindow::moveEvent(QMoveEvent* event) {
    if (!m_bTranslucent)
        SetTranslucent(false);
    QDialog::moveEvent(event);
}

void CToolWindow::SetTranslucent(bool on) {
    if (!m_bAllowTranslucency)
        return;
    const bool layered = windowOpacity() < 1.0;
    if (layered == on)
        return;
    setWindowOpacity(on ? 150.0 / 255.0 : 1.0);
}
