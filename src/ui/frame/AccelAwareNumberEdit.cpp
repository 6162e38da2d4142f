#include "ui/frame/AccelAwareNumberEdit.h"

#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>

#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "ui/frame/SharedHelpers.h"
#include "ui/kit/QtPlatform.h"

namespace {

// Raises the busy count for its lifetime, so that it comes down on every way out of a
// parse, an exception included.
class CBusyScope {
public:
    explicit CBusyScope(std::atomic<int>& count) : m_count(count) { m_count.fetch_add(1); }
    ~CBusyScope() { m_count.fetch_sub(1); }
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;

private:
    std::atomic<int>& m_count;
};

bool IsDecimalSeparator(char16_t c) {
    return c == u'.' || c == u',';
}

// The character a key event types (what WM_CHAR would carry), 0 for a key that types none.
char16_t TypedCharacter(const QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete)
        return 0;
    const QString text = event->text();
    if (!text.isEmpty()) {
        const char16_t c = text.at(0).unicode();
        return c == 0x7F ? 0 : c;
    }
    if (event->key() == Qt::Key_Backspace)
        return 8;
    if ((event->modifiers() & Qt::ControlModifier) && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
        return static_cast<char16_t>(event->key() - Qt::Key_A + 1);
    return 0;
}

double ToNumber(const QString& text) {
    const std::string narrow = text.toStdString();
    return std::strtod(narrow.c_str(), nullptr);
}

} // namespace

// --- CAccelAwareNumberEdit ---

CAccelAwareNumberEdit::CAccelAwareNumberEdit(QWidget* parent) : CAccelAwareEdit(parent) {
    m_changeTimer.setSingleShot(true);
    m_changeTimer.setInterval(kNumberEditChangeDelay);
    QObject::connect(&m_changeTimer, &QTimer::timeout, this, [this] { FireChangeTimer(); });
}

CAccelAwareNumberEdit::~CAccelAwareNumberEdit() {
    KillChangeTimer();
}

void CAccelAwareNumberEdit::SetDecimals(int decimals) {
    m_nDecimals = decimals;
    m_dScale = std::pow(10.0, decimals);
}

QString CAccelAwareNumberEdit::FormatValue(double scaled) const {
    if (m_nDecimals <= 0)
        return QString::asprintf("%i", RoundToInt(static_cast<float>(scaled)));
    const QString format = QStringLiteral("%") + QString::asprintf("0.%i", m_nDecimals) + QStringLiteral("f");
    const QString text = QString::asprintf(format.toLatin1().constData(), scaled / m_dScale);
    return QString::fromStdU16String(LocalizeString(text.toStdU16String()));
}

bool CAccelAwareNumberEdit::OnBadCharacter(const QString&) {
    AppMessageBox(LoadResourceText("Unacceptable Character\nYou can only type a number here.",
                                   kUnacceptableCharacterText),
                  MB_OK | MB_ICONERROR);
    return true;
}

bool CAccelAwareNumberEdit::ReadNumberText(QString& localised) {
    const QString typed = text().trimmed();
    if (typed.isEmpty())
        return false;
    const QString local = QString::fromStdU16String(LocalizeString(typed.toStdU16String()));
    if (local.indexOf(u'-') > 0)
        return false;
    QString digits = local;
    if (digits.startsWith(u'-'))
        digits.remove(0, 1);
    digits.remove(u'+').remove(u'.').remove(u',');
    if (digits.isEmpty())
        return false;
    if (!IsDigitsOnly(digits.toStdU16String())) {
        OnBadCharacter(digits);
        SetTextKeepSelection(FormatValue(m_dValue), this);
        return false;
    }
    localised = local;
    return true;
}

double CAccelAwareNumberEdit::ParseValue() {
    if (m_nBusy.load() != 0)
        return m_dValue;
    CBusyScope busy(m_nBusy);
    QString localised;
    if (!ReadNumberText(localised))
        return m_dValue;
    double number = ToNumber(localised);
    if (m_nDecimals > 0)
        number *= m_dScale;
    const int rounded = RoundToInt(static_cast<float>(number));
    const double clamped = Clamp(rounded, m_nMinimum, m_nMaximum);
    const bool shownAsTyped = FormatValue(rounded).compare(text().trimmed(), Qt::CaseInsensitive) == 0;
    if (clamped != rounded || !shownAsTyped)
        SetTextKeepSelection(FormatValue(clamped), this);
    m_dValue = clamped;
    return m_dValue;
}

QString CAccelAwareNumberEdit::ValidateText() {
    if (m_nBusy.load() != 0)
        return FormatValue(m_dValue);
    CBusyScope busy(m_nBusy);
    QString localised;
    if (ReadNumberText(localised)) {
        double number = ToNumber(localised);
        if (m_nDecimals > 0)
            number *= m_dScale;
        m_dValue = Clamp(number, m_nMinimum, m_nMaximum);
        SetTextKeepSelection(FormatValue(m_dValue), this);
    }
    return text();
}

double CAccelAwareNumberEdit::GetValue() {
    const double scaled = ParseValue();
    return m_nDecimals > 0 ? scaled / m_dScale : scaled;
}

void CAccelAwareNumberEdit::GetRange(int& minimum, int& maximum) const {
    minimum = m_nMinimum;
    maximum = m_nMaximum;
}

void CAccelAwareNumberEdit::SetValue(double scaled) {
    m_dValue = Clamp(scaled, m_nMinimum, m_nMaximum);
    SetTextIfChanged(this, FormatValue(m_dValue));
}

void CAccelAwareNumberEdit::SetRange(int minimum, int maximum) {
    m_nMinimum = minimum;
    m_nMaximum = maximum;
}

void CAccelAwareNumberEdit::SetDigitsOnly(bool digitsOnly) {
    m_bDigitsOnly = digitsOnly;
}

bool CAccelAwareNumberEdit::IsAcceptableChar(char16_t character) const {
    if (!m_bCharacterFilter)
        return true;
    const bool separator = IsDecimalSeparator(character);
    const bool candidate = character < 32 || (character >= u'0' && character <= u'9') ||
                           (character == u'-' && !m_bDigitsOnly && m_bNegativeAllowed) ||
                           (separator && m_nDecimals > 0);
    if (!candidate)
        return false;

    const QString current = text();
    int start = cursorPosition();
    int end = start;
    if (hasSelectedText()) {
        start = selectionStart();
        end = selectionEnd();
    }
    if (end < 0)
        end = static_cast<int>(current.size());
    const QString rest = current.left(start) + current.mid(end);
    if (rest.isEmpty())
        return true;

    const bool hasSeparator = rest.contains(u'.') || rest.contains(u',');
    if (separator && (hasSeparator || start == 0))
        return false;
    if (character == u'-' && (rest.contains(u'-') || start != 0))
        return false;
    if (character == 8)
        return true;
    for (const char16_t mark : {u'.', u','}) {
        const int d = static_cast<int>(rest.indexOf(QChar(mark)));
        if (d < 0)
            continue;
        if (start > d + m_nDecimals)
            return false;
        const int after = static_cast<int>(rest.size()) - d - 1;
        if (start > d && start < rest.size() && after >= m_nDecimals)
            return false;
    }
    return true;
}

void CAccelAwareNumberEdit::MessageBeep() {
    QApplication::beep();
}

void CAccelAwareNumberEdit::OnKeyDown(QKeyEvent* event) {
    // Select-all inserts nothing, so the filter has nothing to refuse: wherever the caret
    // stands (past a full fraction too) the field selects its text and takes what comes next.
    const char16_t character = event->matches(QKeySequence::SelectAll) ? 0 : TypedCharacter(event);
    if (character == 0) {
        CAccelAwareEdit::OnKeyDown(event);
        return;
    }
    // A digits-only field (the ES_NUMBER style) takes no other printable character.
    const bool refusedByStyle = m_bDigitsOnly && character >= 32 && !(character >= u'0' && character <= u'9');
    if (refusedByStyle || !IsAcceptableChar(character)) {
        MessageBeep();
        event->accept();
        return;
    }
    m_bTyping = true;
    CAccelAwareEdit::OnKeyDown(event);
    m_bTyping = false;
    if (m_bDelayedNotification && !IsChangeTimerSuppressed())
        RestartChangeTimer();
}

void CAccelAwareNumberEdit::RestartChangeTimer() {
    KillChangeTimer();
    if (IsChangeTimerSuppressed())
        return;
    m_changeTimer.start();
    m_nChangeTimer = kNumberEditChangeTimer;
}

void CAccelAwareNumberEdit::KillChangeTimer() {
    m_changeTimer.stop();
    m_nChangeTimer = -1;
}

void CAccelAwareNumberEdit::PostChanged() {
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    const auto id = static_cast<std::uintptr_t>(objectName().toInt() & 0xFFFF);
    QCoreApplication::postEvent(parent, new CWindowMessageEvent(kNumberEditChangedMessage, id, 0));
}

void CAccelAwareNumberEdit::FireChangeTimer() {
    if (m_nChangeTimer == -1)
        return;
    KillChangeTimer();
    PostChanged();
}

void CAccelAwareNumberEdit::focusOutEvent(QFocusEvent* event) {
    CAccelAwareEdit::focusOutEvent(event);
    if (m_bDelayedNotification && m_nChangeTimer != -1)
        FireChangeTimer();
}

// --- CEditUpDownArrow ---

CEditUpDownArrow::CEditUpDownArrow(QWidget* parent) : CAccelAwareNumberEdit(parent) {}

void CEditUpDownArrow::SetDecimals(int decimals) {
    CAccelAwareNumberEdit::SetDecimals(decimals);
    m_dStep = 1.0 / m_dScale;
}

double CEditUpDownArrow::SetStep(double step) {
    const double previous = m_dStep;
    m_dStep = step;
    return previous;
}

bool CEditUpDownArrow::StepUp(double value) {
    SetValue(GetDecimals() > 0 ? value * m_dScale : value);
    return true;
}

bool CEditUpDownArrow::StepDown(double value) {
    SetValue(GetDecimals() > 0 ? value * m_dScale : value);
    return true;
}

int CEditUpDownArrow::OnCtrlUp() {
    const double steps = (GetEventModifiers() & Qt::ShiftModifier) ? 10.0 : 1.0;
    return StepUp(GetValue() + m_dStep * steps) ? 1 : 0;
}

int CEditUpDownArrow::OnCtrlDown() {
    const double steps = (GetEventModifiers() & Qt::ShiftModifier) ? 10.0 : 1.0;
    return StepDown(GetValue() - m_dStep * steps) ? 1 : 0;
}

bool CEditUpDownArrow::IsCtrlDown(const QKeyEvent* message) const {
    if (CAccelAwareNumberEdit::IsCtrlDown(message))
        return true;
    return message && message->type() == QEvent::KeyPress &&
           (message->key() == Qt::Key_Up || message->key() == Qt::Key_Down);
}
