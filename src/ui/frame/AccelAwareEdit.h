// The text fields of the program's dialogs and tool windows: edits that keep the
// application's accelerator keys working while they have the focus (keys the shared
// accelerator table takes run their command in the main window; copy, paste, cut and undo
// stay with the field), close their window on Ctrl+W, end the program on Ctrl+Q, move the
// caret by words on Ctrl+Right and Ctrl+Left, and offer Ctrl+Up, Ctrl+Down, Ctrl+Enter and
// the mouse wheel to their subclasses. The number edits are in AccelAwareNumberEdit.h.
#pragma once

#include <vector>

#include <QLineEdit>
#include <QPointer>
#include <QTextEdit>

struct CToolAccelerator;
class QKeyEvent;
class QWheelEvent;

// The shared accelerator table of every accelerator-aware edit: empty at start; loaded on
// first need, the first key an edit offers it (LoadSharedAccelerators, the tool windows'
// table 111), and dropped with the windows by a rebuild of the user interface and by the
// application at exit. SetSharedAccelerators puts another table in place.
using CAcceleratorTable = std::vector<CToolAccelerator>;
const CAcceleratorTable* LoadSharedAccelerators();
const CAcceleratorTable* GetSharedAccelerators();
void SetSharedAccelerators(const CAcceleratorTable* table);
void DestroySharedAccelerators();

// The main window's command that Ctrl+Q runs: the exit command, so that the exit work and
// the saving of the preferences happen as for File > Exit.
inline constexpr int kEditQuitCommand = 57665;

// The part every accelerator-aware edit shares: its host window and the offer of its keys
// to the shared table.
class CEditAccelNotifier {
public:
    CEditAccelNotifier() = default;
    CEditAccelNotifier(const CEditAccelNotifier&) = delete;
    CEditAccelNotifier& operator=(const CEditAccelNotifier&) = delete;
    virtual ~CEditAccelNotifier() = default;

    // The dialog or tool window that holds the edit (Ctrl+W closes it; Ctrl+A goes to the
    // table only when it has no owner).
    void SetHostWindow(QWidget* host) { m_host = host; }
    QWidget* GetHostWindow() const { return m_host.data(); }

    // Offers the key to the shared table through the main window; non-zero when the table
    // took it (its command has run).
    virtual int TranslateAccelerators(QKeyEvent* message);
    // Ctrl+Q and Ctrl+W; true when handled. `parent` is the edit's parent window.
    virtual bool HandleCtrlKey(int key, int repeat, Qt::KeyboardModifiers flags, QWidget* parent);
    virtual bool IsCtrlDown(const QKeyEvent* message) const;
    // Whether a key pressed with Ctrl may go to the table (Ctrl+C, V, X, Z never; Ctrl+A
    // only from a top-level host).
    virtual bool AllowsAccelerator(const QKeyEvent* message) const;

private:
    QPointer<QWidget> m_host;
};

// The plain text field.
class CAccelAwareEdit : public QLineEdit, public CEditAccelNotifier {
public:
    explicit CAccelAwareEdit(QWidget* parent = nullptr);

    // Runs when the edit is attached to its dialog item (when it is made): an empty field
    // shows "0".
    virtual void PreSubclassWindow();

    // The Ctrl key hooks (non-zero: the key is consumed); 0 in this class.
    virtual int OnCtrlUp() { return 0; }
    virtual int OnCtrlDown() { return 0; }
    virtual int OnCtrlEnter() { return 0; }
    // Collapse the selection to the next word stop after its end, or the word start before
    // its start, and scroll the caret into view; 1.
    virtual int CaretToNextWord();
    virtual int CaretToPreviousWord();

    // The key routing that runs before the edit sees a key: the Ctrl hooks, then the table.
    int TranslateCtrlKeys(QKeyEvent* message);
    // The Ctrl hooks alone (non-zero: the key is consumed). The edit's host window offers a
    // key to them before its own key handling, so a hook the edit claims sees the key first.
    int RunCtrlKeyHook(QKeyEvent* message);

    void SuppressChangeTimer() { m_bSuppressChange = true; }
    bool IsChangeTimerSuppressed() const { return m_bSuppressChange; }
    bool IsInitialising() const { return m_bInitialising; }
    // The modifiers of the key or wheel event being handled (Shift makes steps larger).
    Qt::KeyboardModifiers GetEventModifiers() const { return m_eventModifiers; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // What the edit does with a key nobody took before it (the default processing).
    virtual void OnKeyDown(QKeyEvent* event);

    bool m_bSuppressChange = false;
    bool m_bInitialising = false;
    Qt::KeyboardModifiers m_eventModifiers;
};

// The rich text field: the same accelerators and word moves; no Ctrl+Enter hook, no wheel
// hook, no initial text. Ctrl+A also reaches the field when the table took it.
class CRichAccelAwareEdit : public QTextEdit, public CEditAccelNotifier {
public:
    explicit CRichAccelAwareEdit(QWidget* parent = nullptr);

    virtual int OnCtrlUp() { return 0; }
    virtual int OnCtrlDown() { return 0; }
    virtual int CaretToNextWord();
    virtual int CaretToPreviousWord();
    int TranslateCtrlKeys(QKeyEvent* message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Replaces the edit's text when it differs from the text (both trimmed, case ignored),
// keeping the selection indices and scrolling the caret into view.
void SetTextIfChanged(QLineEdit* edit, const QString& text);
void SetTextKeepSelection(const QString& text, QLineEdit* edit);
