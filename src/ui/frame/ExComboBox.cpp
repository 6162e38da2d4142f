#include "ui/frame/ExComboBox.h"

#include <utility>

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPalette>
#include <QStyle>

#include "ui/kit/QtPlatform.h"

namespace {

// The tip shows when the selected text is at least this much narrower than the box.
constexpr int kExComboTipSlack = 22;
// The tip lies this far inside the closed box.
constexpr int kExComboTipInset = 2;

std::array<COLORREF, 4> g_menuColors{};
bool g_menuColorsFilled = false;
int g_menuColorScheme = 0;
bool g_menuCustomColors = false;

QString ColorRefText(COLORREF color) {
    return QStringLiteral("0x") + QString::number(color, 16);
}

} // namespace

std::array<COLORREF, 4>& GetMenuColorTable() {
    if (!g_menuColorsFilled) {
        g_menuColorsFilled = true;
        const QPalette palette = QApplication::palette();
        g_menuColors[eMenuBackground] = ColorRefFromColor(palette.color(QPalette::Base));
        g_menuColors[eMenuText] = ColorRefFromColor(palette.color(QPalette::Text));
        g_menuColors[eMenuHighlight] = ColorRefFromColor(palette.color(QPalette::Highlight));
        g_menuColors[eMenuGrayText] = ColorRefFromColor(palette.color(QPalette::Disabled, QPalette::Text));
    }
    return g_menuColors;
}

void ResetMenuColorTable() {
    g_menuColorsFilled = false;
    GetMenuColorTable();
}

int GetMenuColorScheme() { return g_menuColorScheme; }
void SetMenuColorScheme(int scheme) { g_menuColorScheme = scheme; }
bool IsMenuCustomColors() { return g_menuCustomColors; }
void SetMenuCustomColors(bool custom) { g_menuCustomColors = custom; }

QColor ColorFromColorRef(COLORREF color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

COLORREF ColorRefFromColor(const QColor& color) {
    return static_cast<COLORREF>(color.red()) | static_cast<COLORREF>(color.green()) << 8 |
           static_cast<COLORREF>(color.blue()) << 16;
}

QString StripComboMarkers(QString text) {
    text.remove(QStringLiteral("<D!>==="));
    text.remove(QStringLiteral("<D!>"));
    text.remove(QStringLiteral("<!-!>"));
    return text;
}

int ComputeDropDownWidth(const QStringList& texts, const CTextMeasurer& measure, int scrollAllowance,
                         int* widestIndex) {
    int widest = -1;
    int maximum = 0;
    for (int i = 0; i < texts.size(); ++i) {
        const int width = measure(StripComboMarkers(texts[i])) + scrollAllowance;
        if (width > maximum)
            widest = i;
        if (width >= maximum)
            maximum = width;
    }
    if (widestIndex)
        *widestIndex = widest;
    return maximum + measure(QStringLiteral("="));
}

QColor CComboBoxToolTip::GetBorderColor() const {
    auto* box = dynamic_cast<const CExComboBox*>(GetOwner());
    if (box && box->isEnabled() && box->IsSelHighlighted())
        return QColor(128, 128, 128);
    return CPPToolTip::GetBorderColor();
}

CExComboBox::CExComboBox(QWidget* parent) : QComboBox(parent) {}

CExComboBox::~CExComboBox() = default;

void CExComboBox::SetTextMeasurer(CTextMeasurer measure, int scrollBarWidth) {
    m_measure = std::move(measure);
    m_nScrollBarWidth = scrollBarWidth;
}

int CExComboBox::MeasureText(const QString& text) const {
    return m_measure ? m_measure(text) : QFontMetrics(font()).horizontalAdvance(text);
}

int CExComboBox::GetScrollBarWidth() const {
    return m_nScrollBarWidth >= 0 ? m_nScrollBarWidth
                                  : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

bool CExComboBox::AllItemsFit() const {
    return count() <= maxVisibleItems();
}

int CExComboBox::GetMaxItemWidth(int* widestIndex) {
    QStringList texts;
    for (int i = 0; i < count(); ++i)
        texts << itemText(i);
    const int allowance = AllItemsFit() ? 0 : GetScrollBarWidth() - 1;
    return ComputeDropDownWidth(
        texts, [this](const QString& text) { return MeasureText(text); }, allowance, widestIndex);
}

void CExComboBox::FitDroppedWidth() {
    m_nDroppedWidth = GetMaxItemWidth(nullptr);
    view()->setMinimumWidth(m_nDroppedWidth);
}

QString CExComboBox::GetToolTipText(const QString& text, int index) const {
    const std::array<COLORREF, 4>& colors = GetMenuColorTable();
    COLORREF foreground = colors[eMenuText];
    COLORREF background = colors[eMenuBackground];
    if (!isEnabled())
        foreground = colors[eMenuGrayText];
    else if (m_bSelHighlighted)
        background = colors[eMenuHighlight];
    return QStringLiteral("<ct=") + ColorRefText(foreground) + QStringLiteral("><cb=") +
           ColorRefText(background) + QStringLiteral(">") + FilterItemText(text, index) +
           QStringLiteral("</ct></cb>");
}

QString CExComboBox::FilterItemText(const QString& text, int) const {
    return text;
}

bool CExComboBox::ForcesToolTip(const QString&, int) const {
    return false;
}

bool CExComboBox::OnToolTipDisplay(QPoint& point, QString& text) {
    text.clear();
    const int selection = currentIndex();
    if (selection < 0)
        return false;
    const QString itemText = this->itemText(selection);
    if (itemText.isEmpty())
        return false;
    // The raw text is measured, markers included.
    const int width = MeasureText(itemText);
    const QRect candidate(mapToGlobal(QPoint(0, 0)), size());
    if (width < candidate.width() - kExComboTipSlack && !ForcesToolTip(itemText, selection))
        return false;
    text = GetToolTipText(itemText, selection);
    point = candidate.topLeft() + QPoint(kExComboTipInset + GetToolTipIndent(), kExComboTipInset);
    return true;
}

void CExComboBox::NoteSelectionDrawn(bool highlighted) {
    m_bSelHighlighted = highlighted;
    m_ComboToolTip.SetColorBk(highlighted ? ColorRefFromColor(palette().color(QPalette::Highlight)) : 0xFFFFFF,
                              m_ComboToolTip.GetColorBk(1), m_ComboToolTip.GetColorBk(2));
}

void CExComboBox::InitToolTip() {
    m_bToolTipReady = true;
    // The kit watches the box and asks it for the text of the moment before a tip shows.
    m_ComboToolTip.Create(this);
    m_ComboToolTip.AddTool(this, QString::fromLatin1(kDynamicTipPlaceholder));
    m_ComboToolTip.SetColorBk(0xFFFFFF, 0xFFF7F0, 0xD0C0C0);
    m_ComboToolTip.SetFont(font());
}

void CExComboBox::showPopup() {
    FitDroppedWidth();
    QComboBox::showPopup();
}

bool CExComboBox::event(QEvent* event) {
    if (!m_bToolTipReady)
        InitToolTip();
    if (event->type() == QEvent::FontChange && m_bToolTipReady)
        m_ComboToolTip.SetFont(font());
    // The kit's display request: the text and the point of the moment, or no tip.
    if (event->type() == CWindowMessageEvent::EventType()) {
        auto* message = static_cast<CWindowMessageEvent*>(event);
        auto* display = reinterpret_cast<CPPToolTipDisplay*>(message->m_lParam);
        if (message->m_message == kWmNotify && display && display->hdr.m_nCode == kPPToolTipDisplayCode &&
            display->ti && display->pt) {
            QPoint point;
            QString markup;
            display->ti->m_sTooltip.clear();
            if (OnToolTipDisplay(point, markup)) {
                display->ti->m_sTooltip = markup;
                *display->pt = point;
            }
            return true;
        }
    }
    return QComboBox::event(event);
}
