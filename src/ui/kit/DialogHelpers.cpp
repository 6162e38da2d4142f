#include "ui/kit/DialogHelpers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <set>
#include <vector>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QInputEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QWidget>

#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/XRect.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/ThemedButton.h"

// --- Keyboard state ---

namespace {

// Keys seen pressed in the events handled so far.
std::set<int>& PressedKeys() {
    static std::set<int> keys;
    return keys;
}

// The core's key-state source: Alt, Ctrl, Shift and Delete as bits, written by the event
// filter on the user-interface thread and read by the scanner on the thread of its operation.
std::atomic<unsigned> gHeldKeyBits{0};

unsigned HeldKeyBit(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Alt:
        return 1u << eHeldKeyAlt;
    case Qt::Key_Control:
        return 1u << eHeldKeyCtrl;
    case Qt::Key_Shift:
        return 1u << eHeldKeyShift;
    case Qt::Key_Delete:
        return 1u << eHeldKeyDelete;
    default:
        return 0;
    }
}

class CHeldKeySource : public IKeyStateSource {
public:
    bool IsKeyHeld(int key) override { return key >= 0 && key < 4 && (gHeldKeyBits.load() & (1u << key)) != 0; }
};

// Alt, Ctrl and Shift as an input event from the window system carries them: what is held
// at that moment.
void SyncModifierBits(Qt::KeyboardModifiers modifiers) {
    constexpr unsigned kModifierBits = (1u << eHeldKeyAlt) | (1u << eHeldKeyCtrl) | (1u << eHeldKeyShift);
    unsigned held = 0;
    if (modifiers.testFlag(Qt::AltModifier))
        held |= 1u << eHeldKeyAlt;
    if (modifiers.testFlag(Qt::ControlModifier))
        held |= 1u << eHeldKeyCtrl;
    if (modifiers.testFlag(Qt::ShiftModifier))
        held |= 1u << eHeldKeyShift;
    unsigned bits = gHeldKeyBits.load();
    while (!gHeldKeyBits.compare_exchange_weak(bits, (bits & ~kModifierBits) | held)) {
    }
}

bool IsModifierKey(int qtKey) {
    return qtKey == Qt::Key_Alt || qtKey == Qt::Key_Control || qtKey == Qt::Key_Shift;
}

// Every key held but Alt, Ctrl and Shift is let go.
void ForgetKeysButModifiers() {
    std::set<int>& keys = PressedKeys();
    for (auto it = keys.begin(); it != keys.end();)
        it = IsModifierKey(*it) ? std::next(it) : keys.erase(it);
    gHeldKeyBits.fetch_and(~(1u << eHeldKeyDelete));
}

class CKeyStateTracker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A modifier let go while no window of the program has the keyboard is never seen
        // released (Alt+F4 hides the window before Alt comes up, and the focus passes to
        // another window of the program): every other key and every click from the window
        // system says again which modifiers are held, so Alt does not stay held and turn the
        // next typed digit into an Alt shortcut.
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (event->spontaneous() && !IsModifierKey(static_cast<QKeyEvent*>(event)->key()))
                SyncModifierBits(static_cast<QKeyEvent*>(event)->modifiers());
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            if (event->spontaneous())
                SyncModifierBits(static_cast<QInputEvent*>(event)->modifiers());
            break;
        default:
            break;
        }
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat()) {
                if (event->type() == QEvent::KeyPress) {
                    PressedKeys().insert(key->key());
                    gHeldKeyBits.fetch_or(HeldKeyBit(key->key()));
                } else {
                    PressedKeys().erase(key->key());
                    gHeldKeyBits.fetch_and(~HeldKeyBit(key->key()));
                }
            }
        } else if (event->type() == QEvent::ApplicationDeactivate) {
            PressedKeys().clear();
            gHeldKeyBits.store(0);
        } else if (event->type() == QEvent::WindowActivate && watched->isWidgetType() &&
                   static_cast<QWidget*>(watched)->isWindow()) {
            // A key whose press opened a modal window (Delete's question, Transfer's dialog
            // with Ctrl and Shift held) can come up before that window has the keyboard: the
            // window system gives the release to the window the modal one blocks, and the
            // toolkit drops it unseen. The window that takes the keyboard starts from the
            // modifiers the window system holds now, and from no other key held.
            ForgetKeysButModifiers();
            SyncModifierBits(QGuiApplication::queryKeyboardModifiers());
        }
        return QObject::eventFilter(watched, event);
    }
};

bool IsPressed(int key) {
    return PressedKeys().count(key) != 0;
}

// The core's key-state source counts too: its own key tracker, or a scripted one.
bool HeldInKeySource(Qt::KeyboardModifier modifier) {
    switch (modifier) {
    case Qt::AltModifier:
        return ::IsKeyHeld(eHeldKeyAlt);
    case Qt::ControlModifier:
        return ::IsKeyHeld(eHeldKeyCtrl);
    case Qt::ShiftModifier:
        return ::IsKeyHeld(eHeldKeyShift);
    default:
        return false;
    }
}

bool ModifierDown(Qt::KeyboardModifier modifier, bool now) {
    if (HeldInKeySource(modifier))
        return true;
    if (!QGuiApplication::instance())
        return false;
    const Qt::KeyboardModifiers state =
        now ? QGuiApplication::queryKeyboardModifiers() : QGuiApplication::keyboardModifiers();
    return (state & modifier) != 0;
}

} // namespace

void InstallKeyStateTracker() {
    static CKeyStateTracker* tracker = nullptr;
    static CHeldKeySource source;
    if (!tracker && QCoreApplication::instance()) {
        tracker = new CKeyStateTracker(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(tracker);
    }
    if (tracker)
        SetKeyStateSource(&source);
}

bool IsAltKeyDown() { return ModifierDown(Qt::AltModifier, false); }
bool IsAltKeyDownNow() { return ModifierDown(Qt::AltModifier, true); }
bool IsCtrlKeyDown() { return ModifierDown(Qt::ControlModifier, false); }
bool IsCtrlKeyDownNow() { return ModifierDown(Qt::ControlModifier, true); }
bool IsShiftKeyDown() { return ModifierDown(Qt::ShiftModifier, false); }
bool IsShiftKeyDownNow() { return ModifierDown(Qt::ShiftModifier, true); }
bool IsTabKeyDown() { return IsPressed(Qt::Key_Tab); }
bool IsTabKeyDownNow() { return IsPressed(Qt::Key_Tab); }
bool IsBackspaceKeyDown() { return IsPressed(Qt::Key_Backspace); }
bool IsBackspaceKeyDownNow() { return IsPressed(Qt::Key_Backspace); }
bool IsClearKeyDown() { return IsPressed(Qt::Key_Clear); }
bool IsClearKeyDownNow() { return IsPressed(Qt::Key_Clear); }
bool IsEnterKeyDown() { return IsPressed(Qt::Key_Return) || IsPressed(Qt::Key_Enter); }
bool IsEnterKeyDownNow() { return IsEnterKeyDown(); }

// --- Windows ---

void RedrawWindowNow(bool, QWidget* window) {
    if (window)
        window->repaint();
}

void SendPaintNow(QWidget* window) {
    if (window)
        window->repaint();
}

QWidget* GetOwnerWindow(QWidget* window) {
    return window ? window->parentWidget() : nullptr;
}

QWidget* GetParentWindow(QWidget* window) {
    return window ? window->parentWidget() : nullptr;
}

QSize GetWindowSize(const QWidget* window) {
    return window ? window->frameGeometry().size() : QSize(0, 0);
}

QPoint GetWindowPosInParent(const QWidget* window) {
    if (!window)
        return QPoint();
    return window->parentWidget() && !window->isWindow() ? window->pos() : window->frameGeometry().topLeft();
}

bool SetWindowSize(QSize size, QWidget* window, bool redraw) {
    if (!window)
        return false;
    window->resize(size);
    if (redraw)
        window->update();
    return true;
}

bool SetWindowPosition(QPoint point, QWidget* window, bool redraw) {
    if (!window)
        return false;
    window->move(point);
    if (redraw)
        window->update();
    return true;
}

void MoveWindowDown(QWidget* window, int offset) {
    if (!window)
        return;
    window->update();
    window->move(window->x(), window->y() + offset);
}

void ShowWindowFlag(bool show, QWidget* window) {
    if (window)
        window->setVisible(show);
}

bool IsWindowShown(const QWidget* window) {
    return window && window->isVisible();
}

QWidget* CreateChildWindow(const char* className, const CRect& rect, QWidget* parent, int id, QPoint point) {
    if (!parent)
        return nullptr;
    auto* child = new QWidget(parent);
    if (className)
        child->setProperty("windowClass", QString::fromUtf8(className));
    SetDlgItemId(child, id);
    child->setFocusPolicy(Qt::TabFocus);
    child->resize(rect.Width(), rect.Height());
    child->move(point);
    child->show();
    return child;
}

void SetChildWindowsState(QWidget* window, unsigned flags) {
    if (!window)
        return;
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (flags & 2)
            child->setEnabled(true);
        else if (flags & 1)
            child->setEnabled(false);
        if (flags & 4)
            child->show();
        else if (flags & 8)
            child->hide();
    }
}

void FlashWindowOnce(QWidget* window) {
    if (window)
        QApplication::alert(window->window(), 0);
}

bool HasFocus(const QWidget* window) {
    return window && QApplication::focusWidget() == window;
}

void SetFocusSafe(QWidget* window) {
    if (window)
        window->setFocus();
}

CXRect XRectFromRect(const CRect& rect) {
    return CXRect(rect.left, rect.top, rect.right, rect.bottom);
}

CRect XRectToRect(const CXRect& rect) {
    return CRect(rect.m_left, rect.m_top, rect.m_right, rect.m_bottom);
}

// --- Dialog items ---

void SetDlgItemId(QWidget* item, int id) {
    if (item)
        item->setObjectName(QString::number(id));
}

QWidget* GetDlgItem(const QWidget* dialog, int id) {
    if (!dialog)
        return nullptr;
    return dialog->findChild<QWidget*>(QString::number(id));
}

QString GetWindowTextOf(const QWidget* window) {
    if (!window)
        return QString();
    if (auto* edit = qobject_cast<const QLineEdit*>(window))
        return edit->text();
    if (auto* label = qobject_cast<const QLabel*>(window))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(window))
        return button->text();
    if (auto* text = qobject_cast<const QTextEdit*>(window))
        return text->toPlainText();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(window))
        return plain->toPlainText();
    if (auto* combo = qobject_cast<const QComboBox*>(window))
        return combo->currentText();
    if (auto* group = qobject_cast<const QGroupBox*>(window))
        return group->title();
    return window->windowTitle();
}

void SetWindowTextOf(QWidget* window, const QString& text) {
    if (!window)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(window))
        edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(window))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(window))
        button->setText(text);
    else if (auto* rich = qobject_cast<QTextEdit*>(window))
        rich->setPlainText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(window))
        plain->setPlainText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(window); combo && combo->isEditable())
        combo->setEditText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(window))
        group->setTitle(text);
    else
        window->setWindowTitle(text);
}

namespace {

// A number read the way the system reads one: blanks, a sign, then digits; 0 without any.
int ReadLeadingInt(const QString& text) {
    const std::string narrow = text.toStdString();
    long long value = 0;
    std::size_t i = 0;
    while (i < narrow.size() && (narrow[i] == ' ' || narrow[i] == '\t' || narrow[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < narrow.size() && (narrow[i] == '-' || narrow[i] == '+'))
        negative = narrow[i++] == '-';
    for (; i < narrow.size() && narrow[i] >= '0' && narrow[i] <= '9'; ++i) {
        value = value * 10 + (narrow[i] - '0');
        if (value > 0x7FFFFFFFLL)
            value = 0x80000000LL; // held at the end of the range
    }
    value = negative ? -value : value;
    if (value > 0x7FFFFFFFLL)
        value = 0x7FFFFFFFLL;
    return static_cast<int>(value);
}

} // namespace

QString GetItemText(const QWidget* dialog, int id) {
    QWidget* item = GetDlgItem(dialog, id);
    return item ? GetWindowTextOf(item) : QStringLiteral("0");
}

int GetItemInt(const QWidget* dialog, int id) {
    if (!dialog)
        return 0;
    return ReadLeadingInt(GetItemText(dialog, id));
}

bool IsItemChecked(const QWidget* dialog, int id) {
    return IsDlgItemChecked(dialog, id);
}

void SetItemChecked(QWidget* dialog, int id, bool checked) {
    SetDlgItemCheck(dialog, id, checked);
}

void SetItemText(QWidget* dialog, int id, const QString& text) {
    if (QWidget* item = GetDlgItem(dialog, id))
        SetWindowTextOf(item, text);
}

void SetItemInt(QWidget* dialog, int id, int value) {
    SetItemText(dialog, id, QString::asprintf("%i", value));
}

void SetItemSpinRange(QWidget* dialog, int id, int low, int high) {
    QWidget* item = GetDlgItem(dialog, id);
    if (auto* spin = qobject_cast<QSpinBox*>(item))
        spin->setRange(std::min(low, high), std::max(low, high));
    else if (auto* target = dynamic_cast<CSpinRangeTarget*>(item))
        target->SetRange32(low, high);
}

QString FormatRangeErrorText(const QString& format, double minimum, double maximum) {
    // Each conversion of the format takes the next of the two numbers: its flags, width and
    // precision are kept when it is a floating-point one, any other letter reads as "g".
    QString result;
    const double numbers[2] = {minimum, maximum};
    int used = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') {
            result += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            result += u'%';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        std::string spec = "%";
        while (j < format.size() && QStringLiteral("-+ #0123456789.").contains(format[j]) && spec.size() < 12)
            spec += static_cast<char>(format[j++].unicode());
        while (j < format.size() && QStringLiteral("hlLqjzt").contains(format[j]))
            ++j; // length modifiers do not apply to a double
        if (j >= format.size() || used == 2) {
            result += format.mid(i, j - i + (j < format.size() ? 1 : 0));
            i = j;
            continue;
        }
        const char letter = static_cast<char>(format[j].unicode());
        spec += std::string("fFeEgGaA").find(letter) != std::string::npos ? letter : 'g';
        result += QString::asprintf(spec.c_str(), numbers[used++]);
        i = j;
    }
    return result;
}

void ReportRangeError(double minimum, double maximum) {
    const QString format = QString::fromStdU16String(
        LoadResourceText("Please enter a value between %g and %g.", kRangeErrorText));
    AppMessageBox(FormatRangeErrorText(format, minimum, maximum).toStdU16String(), MB_OK);
}

bool CheckIntRange(int value, int minimum, int maximum) {
    if (minimum <= value && value <= maximum)
        return true;
    ReportRangeError(minimum, maximum);
    return false;
}

bool CheckDoubleRange(double minimum, double value, double maximum) {
    if (minimum <= value && value <= maximum)
        return true;
    ReportRangeError(minimum, maximum);
    return false;
}

void SetDlgItemNumber(QWidget* dialog, int id, int value) {
    QWidget* item = GetDlgItem(dialog, id);
    if (!item)
        return;
    const QString current = GetWindowTextOf(item);
    if (current.isEmpty() || ReadLeadingInt(current) != value)
        SetWindowTextOf(item, QString::asprintf("%i", value));
}

void SetDlgItemTextSafe(QWidget* dialog, int id, const QString& text) {
    if (QWidget* item = GetDlgItem(dialog, id))
        SetWindowTextOf(item, text);
}

void SetDlgItemTextUtf8(QWidget* dialog, int id, const std::string& text) {
    SetDlgItemTextSafe(dialog, id, QString::fromStdU16String(Utf8StringToWide(text)));
}

QString GetDlgItemTextString(const QWidget* dialog, int id) {
    return GetItemText(dialog, id);
}

std::string GetDlgItemTextUtf8(const QWidget* dialog, int id) {
    return WideToUtf8String(GetDlgItemTextString(dialog, id).toStdU16String());
}

int GetDlgItemNumber(const QWidget* dialog, int id) {
    return GetItemInt(dialog, id);
}

void SetDlgItemIntText(QWidget* dialog, int id, int value) {
    SetDlgItemTextSafe(dialog, id, QString::asprintf("%d", value));
}

QString FormatBoundedText(const char* format, va_list args) {
    if (!format)
        return QString();
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return QString();
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    std::u16string wide = Utf8StringToWide(std::string(buffer.data(), static_cast<std::size_t>(length)));
    if (wide.size() > static_cast<std::size_t>(kMaxFormattedText)) {
        std::size_t cut = kMaxFormattedText;
        // Never keep the first half of a surrogate pair without its second.
        if (wide[cut - 1] >= 0xD800 && wide[cut - 1] <= 0xDBFF)
            --cut;
        wide.resize(cut);
    }
    return QString::fromStdU16String(wide);
}

QString FormatDlgItemText(QWidget* dialog, int id, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const QString text = FormatBoundedText(format, args);
    va_end(args);
    SetDlgItemTextSafe(dialog, id, text);
    return text;
}

QString FormatWindowText(QWidget* window, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const QString text = FormatBoundedText(format, args);
    va_end(args);
    if (window)
        SetWindowTextOf(window, text);
    return text;
}

void SetDlgItemCheck(QWidget* dialog, int id, bool checked) {
    auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(dialog, id));
    if (!button)
        return;
    if (auto* box = qobject_cast<QCheckBox*>(button))
        box->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    else
        button->setChecked(checked);
}

bool IsDlgItemChecked(const QWidget* dialog, int id) {
    auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(dialog, id));
    if (!button)
        return false;
    if (auto* box = qobject_cast<QCheckBox*>(button))
        return box->checkState() == Qt::Checked;
    return button->isCheckable() && button->isChecked();
}

bool EnableDlgItem(int id, QWidget* dialog, bool enable) {
    QWidget* item = GetDlgItem(dialog, id);
    if (!item)
        return false;
    const bool before = item->isEnabled();
    if (before != enable) {
        item->setEnabled(enable);
        item->update();
    }
    return before;
}

bool IsDlgItemEnabled(const QWidget* dialog, int id) {
    QWidget* item = GetDlgItem(dialog, id);
    return item && item->isEnabled();
}

void ShowDlgItem(int id, QWidget* dialog, bool show) {
    if (QWidget* item = GetDlgItem(dialog, id))
        item->setVisible(show);
}

void HideDlgItem(int id, QWidget* dialog, bool hide) {
    ShowDlgItem(id, dialog, !hide);
}

void MoveDlgItemDown(int id, QWidget* dialog, int offset) {
    MoveWindowDown(GetDlgItem(dialog, id), offset);
}

QWidget* SetDlgItemFocus(QWidget* dialog, int id) {
    QWidget* item = GetDlgItem(dialog, id);
    if (!item)
        return nullptr;
    QWidget* before = QApplication::focusWidget();
    item->setFocus();
    return before;
}

void FocusAndSelectDlgItemText(int id, QWidget* dialog) {
    QWidget* item = GetDlgItem(dialog, id);
    if (!item)
        return;
    item->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(item)) {
        edit->selectAll();
        edit->end(true);
    }
}

void DeselectDlgItemText(int id, QWidget* dialog) {
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(dialog, id)))
        edit->deselect();
}

CRect GetDlgItemClientRect(const QWidget* dialog, int id) {
    QWidget* item = GetDlgItem(dialog, id);
    return item ? CRect(item->rect()) : CRect();
}

CRect GetDlgItemWindowRect(const QWidget* dialog, int id) {
    QWidget* item = GetDlgItem(dialog, id);
    if (!item)
        return CRect();
    const QPoint origin = item->mapToGlobal(QPoint(0, 0));
    return CRect(origin.x(), origin.y(), origin.x() + item->width(), origin.y() + item->height());
}

void FlashDlgItem(QWidget* dialog, int id) {
    FlashWindowOnce(GetDlgItem(dialog, id));
}

void SetDlgItemIcon(int id, QWidget* dialog, const QIcon& icon) {
    if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(dialog, id)))
        button->setIcon(icon);
}

void SetSliderPos(int id, QWidget* dialog, int pos) {
    if (auto* slider = qobject_cast<QAbstractSlider*>(GetDlgItem(dialog, id)))
        slider->setValue(pos);
}

int GetSliderPos(int id, const QWidget* dialog) {
    auto* slider = qobject_cast<QAbstractSlider*>(GetDlgItem(dialog, id));
    return slider ? slider->value() : 0;
}

bool EnableDlgComboEntry(int id, QWidget* dialog, int index, bool enable) {
    return EnableComboEntry(qobject_cast<QComboBox*>(GetDlgItem(dialog, id)), index, enable);
}

bool EnableComboEntry(QComboBox* combo, int index, bool enable) {
    auto* model = combo ? qobject_cast<QStandardItemModel*>(combo->model()) : nullptr;
    QStandardItem* entry = model && index >= 0 && index < combo->count() ? model->item(index) : nullptr;
    if (!entry)
        return false;
    entry->setEnabled(enable);
    return true;
}

bool IsComboEntryEnabled(const QComboBox* combo, int index) {
    auto* model = combo ? qobject_cast<QStandardItemModel*>(combo->model()) : nullptr;
    const QStandardItem* entry = model && index >= 0 && index < combo->count() ? model->item(index) : nullptr;
    return entry && entry->isEnabled();
}

// --- Combo boxes ---

namespace {

QComboBox* ComboOf(const QWidget* dialog, int id) {
    return qobject_cast<QComboBox*>(GetDlgItem(dialog, id));
}

} // namespace

void SelectComboItemByText(QWidget* dialog, int id, const QString& text) {
    QComboBox* combo = ComboOf(dialog, id);
    if (!combo)
        return;
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

int FindComboItem(const QWidget* dialog, int id, const QString& text, bool ignoreCase) {
    QComboBox* combo = ComboOf(dialog, id);
    if (!combo)
        return -1;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).compare(text, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0)
            return static_cast<std::int16_t>(i);
    }
    return -1;
}

int SelectFoundComboItem(QWidget* dialog, int id, const QString& text, bool ignoreCase) {
    const int index = FindComboItem(dialog, id, text, ignoreCase);
    if (index >= 0)
        ComboOf(dialog, id)->setCurrentIndex(index);
    return index;
}

QString GetComboSelText(const QWidget* dialog, int id) {
    QComboBox* combo = ComboOf(dialog, id);
    if (!combo || combo->currentIndex() < 0)
        return QString();
    return combo->itemText(combo->currentIndex());
}

int GetComboSelIndex(const QWidget* dialog, int id) {
    QComboBox* combo = ComboOf(dialog, id);
    return combo ? combo->currentIndex() : 0;
}

int GetComboCount(const QWidget* dialog, int id) {
    QComboBox* combo = ComboOf(dialog, id);
    return combo ? combo->count() : 0;
}

void ClearComboItems(QWidget* dialog, int id) {
    if (QComboBox* combo = ComboOf(dialog, id))
        combo->clear();
}

void SetComboSelIndex(QWidget* dialog, int id, int index) {
    QComboBox* combo = ComboOf(dialog, id);
    if (combo && index >= 0)
        combo->setCurrentIndex(index);
}

int AddComboText(QWidget* dialog, int id, const QString& text) {
    QComboBox* combo = ComboOf(dialog, id);
    if (!combo)
        return 0;
    combo->addItem(text);
    return combo->count() - 1;
}

// --- Menus ---

int GetMenuItemCountSafe(const QWidget* menu) {
    return IsValidMenu(menu) ? static_cast<int>(menu->actions().size()) : 0;
}

int RemoveMenuItemAt(int position, QWidget* menu) {
    if (!IsValidMenu(menu))
        return 0;
    if (position >= 0 && position < GetMenuItemCountSafe(menu))
        RemoveMenuItem(MF_BYPOSITION, menu, position);
    return GetMenuItemCountSafe(menu);
}

int TrimMenuItems(int n, QWidget* menu) {
    if (!IsValidMenu(menu))
        return 0;
    const int count = GetMenuItemCountSafe(menu);
    if (n > 1 && count > 2 && count >= n) {
        for (int position = n; position >= 2; --position)
            RemoveMenuItemAt(position, menu);
    }
    return GetMenuItemCountSafe(menu);
}

bool AppendMenuText(QWidget* menu, unsigned flags, int id, const QString& text) {
    return AppendMenuItem(flags, menu, id, text);
}

QWidget* FindSubmenuWithCommand(QWidget* window, int commandId) {
    QWidget* bar = nullptr;
    if (window)
        bar = window->findChild<QMenuBar*>();
    if (!bar)
        bar = GetMainMenu();
    if (!IsValidMenu(bar))
        return nullptr;
    for (QAction* top : bar->actions()) {
        QMenu* sub = top->menu();
        if (!sub)
            continue;
        if (IndexOfCommand(sub, commandId) >= 0)
            return sub;
        QWidget* owner = nullptr;
        if (FindMenuItemPosition(sub, commandId, &owner) >= 0)
            return owner;
    }
    return nullptr;
}

// --- Texts ---

QString ResourceQString(const char* english, unsigned id) {
    return QString::fromStdU16String(LoadResourceText(english, id));
}

QString IntToCString(int value) {
    return QString::asprintf("%d", value);
}

QString ReplaceHashPlaceholder(const QString& text, const QString& insert) {
    QString result = text;
    const qsizetype at = result.indexOf(QLatin1Char('#'));
    if (at >= 0)
        result.replace(at, 1, insert);
    return result;
}

int GetTextWidth(const QString& text, const QFontMetrics* metrics) {
    if (text.isEmpty() || !metrics)
        return 0;
    return metrics->size(Qt::TextSingleLine, text).width();
}

QFont MakePointFont(double tenthsOfPoint, const QString& face) {
    constexpr double kReferenceDpi = 96.0;
    QFont font(face);
    font.setPixelSize(std::max(1, static_cast<int>(tenthsOfPoint / 10.0 * kReferenceDpi / 72.0 + 0.5)));
    return font;
}

int GetTextHeight(const QString& text, const QFontMetrics* metrics) {
    if (text.isEmpty() || !metrics)
        return 0;
    return metrics->size(Qt::TextSingleLine, text).height();
}

int ShowMessageOfType(unsigned type, const QString& text) {
    return AppMessageBox(text.toStdU16String(), type, 16, -1);
}

int ShowStopMessage(const QString& text) {
    return AppMessageBox(text.toStdU16String(), 16, 0, -1);
}

int ShowYesNoMessage(const QString& text) {
    return AppMessageBox(text.toStdU16String(), 4, 16, -1);
}

int ShowOkCancelMessage(const QString& text) {
    return AppMessageBox(text.toStdU16String(), 1, 16, -1);
}

void AddOkCancelRow(QDialog* dialog, QBoxLayout* layout, CThemeHelperST* theme) {
    auto* buttons = new QHBoxLayout;
    const auto make = [&](const QString& text) -> QPushButton* {
        if (!theme)
            return new QPushButton(text, dialog);
        auto* button = new CXPStyleButtonST(dialog);
        button->setText(text);
        button->SetThemeHelper(theme);
        button->SetButtonStyle(CXPStyleButtonST::ePushButton);
        return button;
    };
    QPushButton* ok = make(QObject::tr("OK"));
    SetDlgItemId(ok, IDOK);
    ok->setDefault(true);
    QPushButton* cancel = make(QObject::tr("Cancel"));
    SetDlgItemId(cancel, IDCANCEL);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

QString CTextClipMarks::Elide(int part, const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode,
                              int width) {
    const QString shown = metrics.elidedText(text, mode, width);
    if (shown != text)
        m_cut.insert(part);
    else
        m_cut.erase(part);
    Publish();
    return shown;
}

void CTextClipMarks::ForgetFrom(int first) {
    m_cut.erase(m_cut.lower_bound(first), m_cut.end());
    Publish();
}

void CTextClipMarks::Publish() {
    const bool cut = !m_cut.empty();
    if (m_control != nullptr && m_control->property(kTextClippedProperty).toBool() != cut)
        m_control->setProperty(kTextClippedProperty, cut);
}
