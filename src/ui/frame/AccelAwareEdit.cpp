#include "ui/frame/AccelAwareEdit.h"

#include <algorithm>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QTextCursor>
#include <QWheelEvent>

#include "core/AppState.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/SharedHelpers.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"

namespace {

const CAcceleratorTable* gSharedAccelerators = nullptr;

bool IsKeyDown(const QKeyEvent* message) {
    return message && message->type() == QEvent::KeyPress;
}

// The selection of a line edit as start and end indices (the caret for both without one).
void GetLineSelection(const QLineEdit* edit, int& start, int& end) {
    if (edit->hasSelectedText()) {
        start = edit->selectionStart();
        end = edit->selectionEnd();
    } else {
        start = end = edit->cursorPosition();
    }
}

// Which Ctrl hook a key selects: 1 up, 2 down, 3 enter, 4 right, 5 left, 0 none.
int CtrlHookOfKey(int key) {
    switch (key) {
    case Qt::Key_Up:
        return 1;
    case Qt::Key_Down:
        return 2;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 3;
    case Qt::Key_Right:
        return 4;
    case Qt::Key_Left:
        return 5;
    default:
        return 0;
    }
}

} // namespace

// --- The shared accelerator table ---

const CAcceleratorTable* LoadSharedAccelerators() {
    if (!gSharedAccelerators)
        gSharedAccelerators = &GetToolAcceleratorTable();
    return gSharedAccelerators;
}

const CAcceleratorTable* GetSharedAccelerators() {
    return gSharedAccelerators;
}

void SetSharedAccelerators(const CAcceleratorTable* table) {
    gSharedAccelerators = table;
}

void DestroySharedAccelerators() {
    gSharedAccelerators = nullptr;
}

// --- CEditAccelNotifier ---

bool CEditAccelNotifier::IsCtrlDown(const QKeyEvent* message) const {
    return message && (message->modifiers() & Qt::ControlModifier) != 0;
}

bool CEditAccelNotifier::AllowsAccelerator(const QKeyEvent* message) const {
    switch (message->key()) {
    case Qt::Key_A: {
        QWidget* host = GetHostWindow();
        return host && !GetOwnerWindow(host);
    }
    case Qt::Key_C:
    case Qt::Key_V:
    case Qt::Key_X:
    case Qt::Key_Z:
        return false;
    default:
        return true;
    }
}

int CEditAccelNotifier::TranslateAccelerators(QKeyEvent* message) {
    if (IsAppQuitting() || !QCoreApplication::instance() || !message)
        return 0;
    if (IsCtrlDown(message) && IsKeyDown(message) && !AllowsAccelerator(message))
        return 0;
    // Loaded on first need: a language, locale or scanner-only change drops the table with
    // the windows, and the first key in a field of the rebuilt ones loads it again.
    const CAcceleratorTable* table = LoadSharedAccelerators();
    QWidget* mainWindow = GetAppMainWindow();
    if (!table || !mainWindow)
        return 0;
    const unsigned key = VirtualKeyFromQt(message->key(), message->modifiers());
    const bool alt = (message->modifiers() & Qt::AltModifier) != 0;
    const bool ctrl = (message->modifiers() & Qt::ControlModifier) != 0;
    const auto entry = std::find_if(table->begin(), table->end(), [&](const CToolAccelerator& accelerator) {
        return accelerator.m_key == key && accelerator.m_alt == alt && accelerator.m_ctrl == ctrl;
    });
    if (key == 0 || entry == table->end())
        return 0;
    if (entry->m_command != 0) {
        if (auto* frame = dynamic_cast<CMainFrame*>(mainWindow))
            frame->ExecuteCommand(entry->m_command);
    }
    return 1;
}

bool CEditAccelNotifier::HandleCtrlKey(int key, int, Qt::KeyboardModifiers flags, QWidget* parent) {
    if (!(flags & Qt::ControlModifier))
        return false;
    if (key == Qt::Key_Q) {
        // The exit command, posted: the exit work and the saving run as for File > Exit,
        // once the edit's own key handling has ended.
        if (auto* frame = dynamic_cast<CMainFrame*>(GetAppMainWindow())) {
            QPointer<CMainFrame> target(frame);
            QMetaObject::invokeMethod(
                frame, [target] { if (target) target->ExecuteCommand(kEditQuitCommand); }, Qt::QueuedConnection);
        }
        return true;
    }
    if (key == Qt::Key_W) {
        QWidget* window = GetHostWindow() ? GetHostWindow() : parent;
        if (!window)
            return false;
        QPointer<QWidget> target(window);
        QMetaObject::invokeMethod(
            window, [target] { if (target) target->close(); }, Qt::QueuedConnection);
        return true;
    }
    return false;
}

// --- CAccelAwareEdit ---

// A field of the family is attached to its dialog when it is made as the dialog's child: an
// empty one shows "0" until its host gives it a text.
CAccelAwareEdit::CAccelAwareEdit(QWidget* parent) : QLineEdit(parent) {
    PreSubclassWindow();
}

void CAccelAwareEdit::PreSubclassWindow() {
    m_bInitialising = true;
    if (text().isEmpty())
        setText(QStringLiteral("0"));
    m_bInitialising = false;
}

int CAccelAwareEdit::CaretToNextWord() {
    int start = 0;
    int end = 0;
    GetLineSelection(this, start, end);
    const int position = CEditCaretNextWord(end, text().toStdU16String());
    setSelection(position, 0);
    setCursorPosition(position); // also scrolls the caret into view
    return 1;
}

int CAccelAwareEdit::CaretToPreviousWord() {
    int start = 0;
    int end = 0;
    GetLineSelection(this, start, end);
    const int position = CEditCaretPreviousWord(start, text().toStdU16String());
    setSelection(position, 0);
    setCursorPosition(position);
    return 1;
}

int CAccelAwareEdit::RunCtrlKeyHook(QKeyEvent* message) {
    if (IsAppQuitting() || !IsCtrlDown(message) || !IsKeyDown(message))
        return 0;
    m_eventModifiers = message->modifiers();
    switch (CtrlHookOfKey(message->key())) {
    case 1:
        return OnCtrlUp();
    case 2:
        return OnCtrlDown();
    case 3:
        return OnCtrlEnter();
    case 4:
        return CaretToNextWord();
    case 5:
        return CaretToPreviousWord();
    default:
        return 0;
    }
}

int CAccelAwareEdit::TranslateCtrlKeys(QKeyEvent* message) {
    if (const int result = RunCtrlKeyHook(message); result != 0)
        return result;
    return TranslateAccelerators(message);
}

void CAccelAwareEdit::keyPressEvent(QKeyEvent* event) {
    m_eventModifiers = event->modifiers();
    if (TranslateCtrlKeys(event) != 0) {
        event->accept();
        return;
    }
    if (HandleCtrlKey(event->key(), event->isAutoRepeat() ? 2 : 1, event->modifiers(), parentWidget())) {
        event->accept();
        return;
    }
    OnKeyDown(event);
}

void CAccelAwareEdit::OnKeyDown(QKeyEvent* event) {
    QLineEdit::keyPressEvent(event);
}

void CAccelAwareEdit::wheelEvent(QWheelEvent* event) {
    QLineEdit::wheelEvent(event);
    m_eventModifiers = event->modifiers();
    const int delta = event->angleDelta().y();
    const int consumed = delta < 0 ? OnCtrlDown() : delta > 0 ? OnCtrlUp() : 0;
    if (consumed != 0)
        event->accept(); // the step was the wheel's work: it does not scroll the window
}

// --- CRichAccelAwareEdit ---

CRichAccelAwareEdit::CRichAccelAwareEdit(QWidget* parent) : QTextEdit(parent) {}

int CRichAccelAwareEdit::CaretToNextWord() {
    QTextCursor cursor = textCursor();
    const int end = std::max(cursor.position(), cursor.anchor());
    cursor.setPosition(CEditCaretNextWord(end, toPlainText().toStdU16String()));
    setTextCursor(cursor);
    return 1;
}

int CRichAccelAwareEdit::CaretToPreviousWord() {
    QTextCursor cursor = textCursor();
    const int start = std::min(cursor.position(), cursor.anchor());
    cursor.setPosition(CEditCaretPreviousWord(start, toPlainText().toStdU16String()));
    setTextCursor(cursor);
    return 1;
}

int CRichAccelAwareEdit::TranslateCtrlKeys(QKeyEvent* message) {
    if (!IsAppQuitting() && IsCtrlDown(message) && IsKeyDown(message)) {
        int result = 0;
        switch (CtrlHookOfKey(message->key())) {
        case 1:
            result = OnCtrlUp();
            break;
        case 2:
            result = OnCtrlDown();
            break;
        case 4:
            result = CaretToNextWord();
            break;
        case 5:
            result = CaretToPreviousWord();
            break;
        default:
            break;
        }
        if (result != 0)
            return result;
    }
    return TranslateAccelerators(message);
}

void CRichAccelAwareEdit::keyPressEvent(QKeyEvent* event) {
    int result = TranslateCtrlKeys(event);
    // Select-all belongs to the field as well when the table took it.
    if (result != 0 && IsCtrlDown(event) && event->key() == Qt::Key_A)
        result = 0;
    if (result != 0) {
        event->accept();
        return;
    }
    if (HandleCtrlKey(event->key(), event->isAutoRepeat() ? 2 : 1, event->modifiers(), parentWidget())) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

// --- Shared text functions ---

namespace {

bool SameFieldText(const QString& a, const QString& b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

void SetTextKeepSelection(const QString& text, QLineEdit* edit) {
    if (!edit || SameFieldText(text, edit->text()))
        return;
    int start = 0;
    int end = 0;
    GetLineSelection(edit, start, end);
    const bool caretAtStart = edit->hasSelectedText() && edit->cursorPosition() == start;
    edit->setText(text);
    const int length = static_cast<int>(edit->text().size());
    start = std::min(start, length);
    end = std::min(end, length);
    if (end > start) {
        if (caretAtStart)
            edit->setSelection(end, start - end);
        else
            edit->setSelection(start, end - start);
    } else {
        edit->setCursorPosition(start);
    }
}

void SetTextIfChanged(QLineEdit* edit, const QString& text) {
    if (edit && !SameFieldText(text, edit->text()))
        SetTextKeepSelection(text, edit);
}
