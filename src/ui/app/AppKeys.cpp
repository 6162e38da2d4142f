// Keys with a program-wide meaning: the open-window switcher on Ctrl+Tab, the preview
// window's single-key shortcuts and the hidden service and debug codes. The application
// sees every key before the widget with the focus (AppIdle.cpp installs the filter).
// The typed codes are never traced.
#include <algorithm>
#include <cstring>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ServiceLevel.h"
#include "core/TraceLog.h"
#include "ui/app/App.h"
#include "ui/frame/ToneGenerator.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/DialogHelpers.h"

namespace {

constexpr char16_t kServiceCode[] = u"tqmx";
constexpr char16_t kDebugCode[] = u"pyvk";
constexpr std::size_t kCodeLength = 4;
constexpr int kDebugCodePauseMs = 500;
constexpr int kServiceCodeLevel = 50;

// The controls of the preview window that take typed text.
constexpr int kPreviewTextControls[] = {1001, 1006, 1007, 1008, 1009, 1012, 1015, 1150, 2142};

// Key codes of the preview window's single-key shortcuts: 1, 2, 3, A, C, D, H, N, S and the
// keypad's 1 to 3.
constexpr unsigned kPreviewShortcutKeys[] = {'1', '2', '3', 'A', 'C', 'D', 'H', 'N', 'S', 0x61, 0x62, 0x63};

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool EqualsCodeIgnoringCase(const std::u16string& text, const char16_t* code) {
    const std::size_t length = std::char_traits<char16_t>::length(code);
    if (text.size() != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (Lower(text[i]) != Lower(code[i]))
            return false;
    }
    return true;
}

// True for the key codes the codes are made of: the upper- or lower-case character code of
// one of their letters.
bool IsCodeLetter(unsigned key) {
    for (const char16_t* code : {kServiceCode, kDebugCode}) {
        for (const char16_t* c = code; *c; ++c) {
            if (key == static_cast<unsigned>(*c) || key == static_cast<unsigned>(*c - u'a' + u'A'))
                return true;
        }
    }
    return false;
}

// An edit, rich edit or combo box (or the edit inside one).
bool IsTextControl(const QWidget* widget) {
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
        qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    const QWidget* parent = widget->parentWidget();
    if (parent && (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent)))
        return true;
    // The list of an open combo box (its own popup window above the box) holds the focus
    // while it is open: the box's keys.
    for (const QWidget* above = parent; above; above = above->parentWidget()) {
        if (qobject_cast<const QComboBox*>(above))
            return true;
        if (above->isWindow() && !(above->windowFlags() & Qt::Popup))
            break;
    }
    return false;
}

bool IsPreviewTextControl(const QWidget* focus, QWidget* previewWindow) {
    if (!focus)
        return false;
    // An edit field keeps its keys wherever it is.
    if (IsTextControl(focus))
        return true;
    if (!previewWindow || !previewWindow->isAncestorOf(focus))
        return false;
    bool numbered = false;
    const int id = focus->objectName().toInt(&numbered);
    return numbered && std::find(std::begin(kPreviewTextControls), std::end(kPreviewTextControls), id) !=
                           std::end(kPreviewTextControls);
}

CKeyMessage MakeKeyMessage(const QKeyEvent& event) {
    CKeyMessage message;
    const bool alt = (event.modifiers() & Qt::AltModifier) != 0;
    message.m_message = alt ? kWmSysKeyDown : kWmKeyDown;
    message.m_key = VirtualKeyFromQt(event.key(), event.modifiers());
    message.m_shift = (event.modifiers() & Qt::ShiftModifier) != 0;
    return message;
}

} // namespace

bool CApp::PreTranslateMessage(QObject* receiver, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers();
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // 1a.
        if (tab && (modifiers & Qt::ControlModifier) && !IsModalStateActive()) {
            ShowWindowSwitcher();
            return true;
        }
        // 1b.
        if (IsWindowSwitcherVisible())
            HideWindowSwitcher();
        CKeyMessage message = MakeKeyMessage(*key);
        CheckHiddenModeKeys(static_cast<int>(message.m_key));
        if (ForwardPreviewShortcutKey(message, modifiers))
            return true;
        // 1c. A key in the preview view (not in an edit field on it) goes to the view first.
        QWidget* focus = QApplication::focusWidget();
        IPreviewViewLink* view = GetPreviewView();
        IPreviewWindowLink* preview = view ? view->GetPreviewWindow() : nullptr;
        if (focus && preview && view->GetLinkObject() && focus->parent() == view->GetLinkObject() &&
            !IsTextControl(focus)) {
            CKeyMessage viewMessage = MakeKeyMessage(*key);
            if (view->PreTranslateMessage(viewMessage))
                return true;
        }
        return false;
    }
    // 2.
    if (type == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrlReleased = key->key() == Qt::Key_Control || !(key->modifiers() & Qt::ControlModifier);
        const bool tabReleased = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || !IsTabKeyDownNow();
        if (ctrlReleased && tabReleased && IsWindowSwitcherVisible())
            HideWindowSwitcher();
    } else if (IsModalStateActive() && IsWindowSwitcherVisible()) {
        HideWindowSwitcher();
    }
    // 3. The tone generator hears the system close and takes its sound output's messages.
    if (CToneGenerator* tone = m_pToneGenerator.get()) {
        if (type == QEvent::Close && receiver->isWidgetType() && static_cast<QWidget*>(receiver)->isWindow())
            return tone->HandleMessage(kSysCommandMessage, kSysCommandClose, 0);
        if (type == CWindowMessageEvent::EventType()) {
            auto* message = static_cast<CWindowMessageEvent*>(event);
            if (message->m_message == kSysCommandMessage)
                return tone->HandleMessage(message->m_message, message->m_wParam, message->m_lParam);
            if (message->m_message >= kWaveOpenMessage && message->m_message <= kWaveDoneMessage) {
                tone->HandleMessage(message->m_message, message->m_wParam, message->m_lParam);
                return true;
            }
        }
    }
    // 4. The framework's own handling follows.
    return false;
}

bool CApp::ForwardPreviewShortcutKey(CKeyMessage& message, Qt::KeyboardModifiers modifiers) {
    if (modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier))
        return false;
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    if (IsAppQuitting() || !preview)
        return false;
    if (std::find(std::begin(kPreviewShortcutKeys), std::end(kPreviewShortcutKeys), message.m_key) ==
        std::end(kPreviewShortcutKeys))
        return false;
    if (IsPreviewTextControl(QApplication::focusWidget(), preview->GetWindow()) || IsModalStateActive())
        return false;
    return preview->PreTranslateMessage(message);
}

void CApp::CheckHiddenModeKeys(int key) {
    const unsigned code = static_cast<unsigned>(key);
    const bool serviceOpen = !TestServiceAccessBit(kServiceBitNoServiceCode);
    const bool debugOpen = !IsDebugMode();
    if (!IsCodeLetter(code)) {
        // 3.
        if (serviceOpen)
            m_serviceCode.clear();
        // The letter count goes with the letters: a count left shown after the buffer is
        // cleared would stay under the preview's buttons for good.
        if (debugOpen && !m_debugCode.empty()) {
            m_debugCode.clear();
            if (IPreviewWindowLink* preview = GetPreviewWindowLink())
                preview->ClearTypedCodeDisplay();
        }
        return;
    }
    const char16_t letter = static_cast<char16_t>(code);
    // 1.
    if (serviceOpen) {
        m_serviceCode.push_back(letter);
        if (m_serviceCode.size() == kCodeLength) {
            if (EqualsCodeIgnoringCase(m_serviceCode, kServiceCode))
                SetServiceLevel(kServiceCodeLevel);
            m_serviceCode.clear();
        } else if (m_serviceCode.size() > kCodeLength) {
            m_serviceCode.clear();
        }
    }
    // 2.
    if (debugOpen) {
        m_debugCode.push_back(letter);
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        if (preview)
            preview->ShowTypedCodeLetters(static_cast<int>(m_debugCode.size()));
        if (m_debugCode.size() == kCodeLength) {
            const bool match = EqualsCodeIgnoringCase(m_debugCode, kDebugCode);
            m_debugCode.clear();
            // The letter count stays shown for a moment before it goes.
            QTimer::singleShot(kDebugCodePauseMs, GetEventHooks(), [this, match] {
                if (IPreviewWindowLink* later = GetPreviewWindowLink())
                    later->ClearTypedCodeDisplay();
                if (match) {
                    SetDebugMode(true);
                    BuildServiceMenu();
                }
            });
        } else if (m_debugCode.size() > kCodeLength) {
            m_debugCode.clear();
            if (preview)
                preview->ClearTypedCodeDisplay();
        }
    }
}
