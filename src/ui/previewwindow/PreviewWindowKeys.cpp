// The preview window's keys: single keys and key combinations do their job anywhere in the
// main window (tool selection, approval levels, image stepping, the preview's zoom keys,
// tool windows), except while a field is being typed in.
#include <typeinfo>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "core/AppState.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/SeparatorComboBox.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/AppWindows.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

constexpr unsigned kWmKeyUp = 0x0101;
constexpr int kApprovalCommand = 32962;
constexpr int kSaveCommand = 32959;
constexpr int kDetailToolButton = 6;
constexpr int kTextInputControls[] = {1001, 1006, 1007, 1008, 1009, 1012, 1015, 1150, 2142};
// The combos whose selection the Up key moves.
constexpr int kUpKeyCombos[] = {kSetupCombo, kFrameFormatCombo, kColorModeCombo, kResolutionCombo};

enum : unsigned {
    eKeyShift = 16,
    eKeyEscape = 27,
    eKeyLeft = 37,
    eKeyUp = 38,
    eKeyRight = 39,
    eKeyDown = 40,
    eKeyInsert = 45,
    eKeyZero = '0',
    eKeyPad0 = 96,
    eKeyPad1 = 97,
    eKeyPad3 = 99,
    eKeyPadPlus = 107,
    eKeyPadMinus = 109,
    eKeyF5 = 116,
    eKeyF9 = 120,
    eKeyF11 = 122,
    eKeyPlus = 187,
    eKeyMinus = 189,
};

Qt::KeyboardModifiers HeldModifiers() {
    return QGuiApplication::queryKeyboardModifiers();
}

bool IsPlain(Qt::KeyboardModifiers held) {
    return !(held & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier));
}

CToolWindow* AppToolWindow(EToolWindow kind) {
    IAppLink* app = GetAppLink();
    return app ? app->GetToolWindow(kind) : nullptr;
}

// Shows a tool window: shown when hidden, restored when minimised, enabled.
void ShowToolWindowForKey(QWidget* window) {
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    if (!window->isVisible())
        window->show();
    window->setEnabled(true);
}

void RunAppCommand(int command) {
    if (IAppLink* app = GetAppLink())
        app->ExecuteCommand(command);
}

// Hands the keys of the main window to the preview window before its controls see them;
// plain single keys come through the application's own key filter.
class CPreviewKeyFilter : public QObject {
public:
    explicit CPreviewKeyFilter(CPreviewWindow* window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !receiver->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(receiver);
        if (widget->window() != m_window->window() || QApplication::activeModalWidget())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        CKeyMessage message;
        message.m_message = type == QEvent::KeyPress ? kWmKeyDown : kWmKeyUp;
        message.m_key = VirtualKeyFromQt(key->key(), key->modifiers());
        message.m_shift = (key->modifiers() & Qt::ShiftModifier) != 0;
        if (message.m_key == 0)
            return false;
        return m_window->PreTranslateMessage(message);
    }

private:
    CPreviewWindow* m_window;
};

} // namespace

void CPreviewWindow::InstallKeyFilter() {
    if (QApplication* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        application->installEventFilter(new CPreviewKeyFilter(this));
}

void CPreviewWindow::SelectPreviewTool(int index) {
    IAppLink* app = GetAppLink();
    if (CToolManager* manager = app ? app->GetToolManager() : nullptr)
        manager->SelectTool(static_cast<std::uint8_t>(index));
}

void CPreviewWindow::SelectTool8AndSyncHistogram() {
    SelectPreviewTool(CToolManager::kNeutralPickTool);
    if (auto* histogram = dynamic_cast<IHistogramWindowLink*>(AppToolWindow(EToolWindow::eHistogram)))
        histogram->SyncToolButton();
}

int CPreviewWindow::GetActiveToolIndex() {
    IAppLink* app = GetAppLink();
    CToolManager* manager = app ? app->GetToolManager() : nullptr;
    return manager ? manager->GetCurrentIndex() : 0;
}

bool CPreviewWindow::IsTextInputFocused() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    for (int id : kTextInputControls)
        if (QWidget* control = GetControl(id); control && control == focus)
            return true;
    // A combo box by its own class only: the window's own list combos (setups, frames), made
    // of the program's combo classes, take the keys of this window (Up moves them past their
    // separator and title lines).
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
           qobject_cast<QPlainTextEdit*>(focus) || typeid(*focus) == typeid(QComboBox);
}

bool CPreviewWindow::StepImageByKey(unsigned key) {
    QWidget* mainWindow = window();
    if (!(HeldModifiers() & Qt::ControlModifier) || QApplication::activeWindow() != mainWindow)
        return false;
    if (key == eKeyUp || key == eKeyDown)
        return StepImage(-1, static_cast<int>(key));
    // The previous or next button is disabled while it steps.
    return StepByButton(key == eKeyLeft ? 32925 : 32924, static_cast<int>(key));
}

bool CPreviewWindow::MoveComboUp() {
    QWidget* focus = QApplication::focusWidget();
    for (int id : kUpKeyCombos) {
        QWidget* combo = GetControl(id);
        if (!combo || !focus || (focus != combo && focus->parentWidget() != combo))
            continue;
        auto* separated = dynamic_cast<CSeparatorComboBox*>(combo);
        if (!separated || !separated->SelectPreviousSelectable())
            return true;
        switch (id) {
        case kSetupCombo: OnSetupSelChange(); break;
        case kFrameFormatCombo: OnFrameSelChange(); break;
        case kColorModeCombo: OnColorModeSelChange(); break;
        default: OnResolutionSelChange(); break;
        }
        return true;
    }
    return false;
}

bool CPreviewWindow::PreTranslateMessage(CKeyMessage& message) {
    if (message.m_message >= 1024 && message.m_message <= 1027)
        return true;
    if (IsAppClosing() || IsAppQuitting())
        return false;
    if (message.m_message == kPreviewAltKey1Message) {
        RunAppCommand(kCascadeToolWindowsCommand);
        return true;
    }
    if (message.m_message == kPreviewAltKey2Message) {
        RunAppCommand(kToggleToolWindowsCommand);
        return true;
    }
    CPreview* preview = m_pPreview;
    const bool showsImage = HasPreviewImage();
    const bool overPreview = preview && preview->rect().contains(preview->mapFromGlobal(QCursor::pos()));
    if (message.m_message == kWmKeyUp) {
        if (message.m_key == eKeyShift && showsImage && overPreview) {
            preview->OnKeyUp(message.m_key, 1, 0);
            return true;
        }
        return false;
    }
    if (message.m_message != kWmKeyDown && message.m_message != kWmSysKeyDown)
        return false;
    const unsigned key = message.m_key;
    const Qt::KeyboardModifiers held = HeldModifiers();
    const bool ctrl = (held & Qt::ControlModifier) != 0;
    const bool plainInput = IsPlain(held) && !IsTextInputFocused();
    bool toolKey = false;
    bool handled = false;
    if (key == eKeyShift) {
        if (!showsImage)
            return false;
        if (overPreview)
            preview->OnKeyDown(key, 1, 0);
        else
            preview->ShowCursor(0);
        return true;
    }
    if (key == eKeyEscape) {
        StopSlideShow();
        return false;
    }
    if (key >= eKeyLeft && key <= eKeyDown && ctrl)
        return StepImageByKey(key);
    if (key == eKeyUp && !IsTextInputFocused()) {
        if (!MoveComboUp())
            return false;
        return true;
    }
    if ((key == eKeyInsert || key == eKeyZero || key == eKeyPad0 || key == eKeyPadPlus || key == eKeyPadMinus ||
         key == eKeyPlus || key == eKeyMinus) &&
        ctrl && preview) {
        preview->OnKeyDown(key, 1, 0);
        return true;
    }
    if (((key >= '1' && key <= '3') || (key >= eKeyPad1 && key <= eKeyPad3)) && plainInput && showsImage) {
        const int level = static_cast<int>(key >= eKeyPad1 ? key - eKeyPad1 : key - '1');
        // An active image browser window takes the level for its selected images.
        IAppLink* app = GetAppLink();
        if (IIconViewerLink* browser = app ? app->GetActiveIconViewer() : nullptr)
            browser->SetMarkIfListed(level);
        else
            SetApprovalLevel(level);
        return true;
    }
    if (key == 'A' && plainInput && showsImage) {
        RunAppCommand(kApprovalCommand);
        return true;
    }
    if (key == 'S' && ctrl) {
        ClearPreviewDragGhost();
        RunAppCommand(kSaveCommand);
        return true;
    }
    if (plainInput && preview) {
        switch (key) {
        case 'C':
            SelectPreviewTool(CToolManager::kCropTool);
            toolKey = overPreview;
            handled = true;
            break;
        case 'D':
            if (QWidget* detail = AppToolWindow(EToolWindow::eDetail)) {
                ShowToolWindowForKey(detail);
                SetToolButtonCheck(kDetailToolButton, true);
            }
            handled = true;
            break;
        case 'H':
        case 'N':
        case 'S':
            if (key == 'N')
                SelectTool8AndSyncHistogram();
            else
                SelectPreviewTool(key == 'H' ? 3 : 1);
            ShowToolWindowForKey(AppToolWindow(EToolWindow::eHistogram));
            toolKey = overPreview;
            handled = true;
            break;
        default:
            break;
        }
    }
    if (!handled && ((key >= eKeyF5 && key <= eKeyF9) || key == eKeyF11) && preview) {
        preview->OnKeyDown(key, 1, 0);
        return true;
    }
    if (toolKey) {
        IAppLink* app = GetAppLink();
        CToolManager* manager = app ? app->GetToolManager() : nullptr;
        // The detail window under the cursor keeps its own cursor unless Ctrl is held.
        QWidget* detail = AppToolWindow(EToolWindow::eDetail);
        const bool overDetail = detail && detail->isVisible() && detail->rect().contains(detail->mapFromGlobal(QCursor::pos()));
        if (manager && manager->GetCurrentTool() && (!overDetail || ctrl))
            preview->OnSetCursor();
    }
    return handled;
}
