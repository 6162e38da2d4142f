#include "ui/kit/PPToolTip.h"

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QPalette>
#include <QScreen>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

#include "ui/kit/QtPlatform.h"

namespace {
// 0x00BBGGRR as "#rrggbb"; false when the text is no number.
bool ColorRefToHtml(const QString& text, QString& html) {
    bool ok = false;
    const unsigned value = text.trimmed().toUInt(&ok, 0);
    if (!ok)
        return false;
    html = QStringLiteral("#%1%2%3")
               .arg(value & 0xFF, 2, 16, QLatin1Char('0'))
               .arg((value >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
               .arg((value >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
    return true;
}

// The text attributes the markup switches; every run of text is written as one span with
// the attributes of its moment, so tags may close in any order.
struct CRunState {
    int bold = 0;
    int italic = 0;
    QString colour;
    QString background;
};

void FlushRun(QString& out, QString& run, const CRunState& state) {
    if (run.isEmpty())
        return;
    QString style;
    if (state.bold > 0)
        style += QStringLiteral("font-weight:bold;");
    if (state.italic > 0)
        style += QStringLiteral("font-style:italic;");
    if (!state.colour.isEmpty())
        style += QStringLiteral("color:") + state.colour + QLatin1Char(';');
    if (!state.background.isEmpty())
        style += QStringLiteral("background-color:") + state.background + QLatin1Char(';');
    if (style.isEmpty())
        out += run;
    else
        out += QStringLiteral("<span style=\"") + style + QStringLiteral("\">") + run + QStringLiteral("</span>");
    run.clear();
}

// One tag's effect; false for a tag the kit does not know (it is then shown as text).
bool ApplyTag(const QString& tag, CRunState& state, QString& out, QString& run) {
    const QString lower = tag.toLower();
    auto change = [&](auto apply) {
        FlushRun(out, run, state);
        apply();
        return true;
    };
    if (lower == QLatin1String("b"))
        return change([&] { ++state.bold; });
    if (lower == QLatin1String("/b"))
        return change([&] { state.bold = state.bold > 0 ? state.bold - 1 : 0; });
    if (lower == QLatin1String("i"))
        return change([&] { ++state.italic; });
    if (lower == QLatin1String("/i"))
        return change([&] { state.italic = state.italic > 0 ? state.italic - 1 : 0; });
    if (lower == QLatin1String("br") || lower == QLatin1String("br/"))
        return change([&] { out += QStringLiteral("<br/>"); });
    if (lower == QLatin1String("t"))
        return change([&] { out += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;"); });
    if (lower == QLatin1String("hr"))
        return change([&] { out += QStringLiteral("<hr/>"); });
    if (lower.startsWith(QLatin1String("hr="))) {
        bool ok = false;
        const int width = lower.mid(3).toInt(&ok);
        if (!ok || width < 0)
            return false;
        return change([&] { out += QStringLiteral("<hr width=\"%1\"/>").arg(width); });
    }
    if (lower.startsWith(QLatin1String("ct=")) || lower.startsWith(QLatin1String("cb="))) {
        QString colour;
        if (!ColorRefToHtml(lower.mid(3), colour))
            return false;
        const bool text = lower[1] == QLatin1Char('t');
        return change([&] { (text ? state.colour : state.background) = colour; });
    }
    if (lower == QLatin1String("/ct"))
        return change([&] { state.colour.clear(); });
    if (lower == QLatin1String("/cb"))
        return change([&] { state.background.clear(); });
    return false;
}
// The shown tip: the text as it is (runs of blanks kept, lines broken only where the markup
// breaks them), in the font when one is set.
QString ShownTip(const QString& html, const QFont* font) {
    QString style = QStringLiteral("white-space:pre;");
    if (font) {
        const QString size = font->pointSizeF() > 0 ? QString::number(font->pointSizeF()) + QStringLiteral("pt")
                                                    : QString::number(font->pixelSize()) + QStringLiteral("px");
        style += QStringLiteral(" font-family:'%1'; font-size:%2;").arg(font->family().toHtmlEscaped(), size);
    }
    return QStringLiteral("<div style=\"") + style + QStringLiteral("\">") + html + QStringLiteral("</div>");
}

// The shown tip label draws its frame in its palette's tip text colour: the frame colour of
// this tip goes into the label's own palette, so that tips shown by others keep theirs.
void UseTipFrameColor(const QColor& color) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() != QLatin1String("qtooltip_label") || !widget->isVisible())
            continue;
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Active, QPalette::ToolTipText, color);
        palette.setColor(QPalette::Inactive, QPalette::ToolTipText, color);
        widget->setPalette(palette);
        widget->update();
    }
}

// A display point that the owner chose is the tip's top-left corner (the toolkit would put
// the tip below and right of it, as for a pointer): the shown label goes there, kept on its
// screen, and lets the pointer through, so that a tip lying over its own tool does not make
// the pointer leave the tool.
void PlaceShownTipAt(const QPoint& point) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() != QLatin1String("qtooltip_label") || !widget->isVisible())
            continue;
        QPoint corner = point;
        if (QScreen* screen = QGuiApplication::screenAt(point)) {
            const QRect area = screen->geometry();
            corner.setX(std::max(area.left(), std::min(corner.x(), area.right() + 1 - widget->width())));
            corner.setY(std::max(area.top(), std::min(corner.y(), area.bottom() + 1 - widget->height())));
        }
        // move() places the frame; the label's own corner is what goes to the point.
        widget->move(corner - (widget->geometry().topLeft() - widget->pos()));
        if (QWindow* window = widget->windowHandle())
            window->setFlag(Qt::WindowTransparentForInput, true);
    }
}
} // namespace

QString PPMarkupToRichText(const QString& markup) {
    QString out;
    QString run;
    CRunState state;
    const int n = static_cast<int>(markup.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = markup[i];
        if (c == QLatin1Char('<')) {
            const int close = markup.indexOf(QLatin1Char('>'), i + 1);
            if (close > i && ApplyTag(markup.mid(i + 1, close - i - 1), state, out, run)) {
                i = close;
                continue;
            }
            run += QStringLiteral("&lt;");
        } else if (c == QLatin1Char('>')) {
            run += QStringLiteral("&gt;");
        } else if (c == QLatin1Char('&')) {
            run += QStringLiteral("&amp;");
        } else if (c == QLatin1Char('\n')) {
            FlushRun(out, run, state);
            out += QStringLiteral("<br/>");
        } else {
            run += c;
        }
    }
    FlushRun(out, run, state);
    return QStringLiteral("<qt>") + out + QStringLiteral("</qt>");
}

CPPToolTip::CPPToolTip() = default;

CPPToolTip::~CPPToolTip() {
    for (auto& [key, tool] : m_tools)
        if (tool.window)
            tool.window->removeEventFilter(this);
}

bool CPPToolTip::Create(QWidget* owner) {
    if (!owner)
        return false;
    m_pOwner = owner;
    return true;
}

void CPPToolTip::Watch(QWidget* window) {
    window->removeEventFilter(this);
    window->installEventFilter(this);
}

void CPPToolTip::AddTool(QWidget* control, const QString& text) {
    if (!control)
        return;
    m_tools[{control, 0}] = CTool{control, QRect(), text};
    if (text != QLatin1String(kDynamicTipPlaceholder))
        control->setProperty(kToolTipTextProperty, PPMarkupToRichText(text));
    Watch(control);
}

void CPPToolTip::AddTool(QWidget* window, int id, const QRect& rect, const QString& text) {
    if (!window)
        return;
    m_tools[{window, id}] = CTool{window, rect, text};
    Watch(window);
}

void CPPToolTip::RemoveTool(QWidget* control) {
    if (m_tools.erase({control, 0}) && control)
        control->setProperty(kToolTipTextProperty, QVariant());
}

void CPPToolTip::UpdateTipText(const QString& text, QWidget* control) {
    auto it = m_tools.find({control, 0});
    if (it != m_tools.end()) {
        it->second.text = text;
        if (control)
            control->setProperty(kToolTipTextProperty, text == QLatin1String(kDynamicTipPlaceholder)
                                                           ? QVariant()
                                                           : QVariant(PPMarkupToRichText(text)));
    }
}

QString CPPToolTip::GetToolText(QWidget* control) const {
    auto it = m_tools.find({control, 0});
    return it == m_tools.end() ? QString() : it->second.text;
}

void CPPToolTip::SetColorBk(std::uint32_t begin, std::uint32_t middle, std::uint32_t end) {
    m_crBk[0] = begin;
    m_crBk[1] = middle;
    m_crBk[2] = end;
}

void CPPToolTip::SetFont(const QFont& font) {
    m_font = font;
    m_bHasFont = true;
}

QColor CPPToolTip::GetBorderColor() const {
    return QApplication::palette().color(QPalette::Active, QPalette::ToolTipText);
}

bool CPPToolTip::IsKeepShown(QObject* watched, QEvent* event) {
    (void)watched;
    (void)event;
    return false;
}

CPPToolTip::CTool* CPPToolTip::FindTool(QWidget* window, const QPoint& localPoint, int* id) {
    CTool* whole = nullptr;
    for (auto& [key, tool] : m_tools) {
        if (key.first != window || !tool.window)
            continue;
        if (tool.rect.isNull()) {
            if (!whole) {
                whole = &tool;
                *id = key.second;
            }
        } else if (tool.rect.contains(localPoint)) {
            *id = key.second;
            return &tool;
        }
    }
    return whole;
}

QString CPPToolTip::ShowTipAt(QWidget* window, const QPoint& globalPoint) {
    int id = 0;
    CTool* tool = window ? FindTool(window, window->mapFromGlobal(globalPoint), &id) : nullptr;
    if (!tool) {
        HideTooltip();
        return {};
    }
    CPPToolTipInfo info;
    info.m_hWnd = window;
    info.m_rectBounds = tool->rect.isNull() ? window->rect() : tool->rect;
    info.m_sTooltip = tool->text;
    QPoint point = globalPoint;
    if (m_pOwner) {
        CPPToolTipDisplay display;
        display.hdr.m_pFrom = window;
        display.hdr.m_nIdFrom = id ? id : window->objectName().toInt();
        display.hdr.m_nCode = kPPToolTipDisplayCode;
        display.pt = &point;
        display.ti = &info;
        CWindowMessageEvent message(kWmNotify, static_cast<std::uintptr_t>(display.hdr.m_nIdFrom),
                                    reinterpret_cast<std::intptr_t>(&display));
        QCoreApplication::sendEvent(m_pOwner, &message);
    }
    if (info.m_sTooltip.isEmpty()) {
        HideTooltip();
        return {};
    }
    m_sLastShown = ShownTip(PPMarkupToRichText(info.m_sTooltip), m_bHasFont ? &m_font : nullptr);
    m_ptLastShown = point;
    QToolTip::showText(point, m_sLastShown, window, info.m_rectBounds);
    if (point != globalPoint)
        PlaceShownTipAt(point);
    UseTipFrameColor(GetBorderColor());
    return m_sLastShown;
}

void CPPToolTip::HideTooltip() {
    m_sLastShown.clear();
    QToolTip::hideText();
}

bool CPPToolTip::eventFilter(QObject* watched, QEvent* event) {
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window)
        return false;
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        int id = 0;
        if (!FindTool(window, help->pos(), &id))
            return false;
        // A hover with nothing to show goes on to the window, so that a tip of its own
        // (setToolTip, or another tip control's) still shows.
        return !ShowTipAt(window, help->globalPos()).isEmpty();
    }
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Leave:
        if (!m_sLastShown.isEmpty() && !IsKeepShown(watched, event))
            HideTooltip();
        break;
    case QEvent::KeyRelease:
        // A key's release hides the tip when the keep-shown test says so (the Alt key's
        // release ends a tip that the held Alt kept).
        if (!m_sLastShown.isEmpty() && IsKeepShown(watched, event))
            HideTooltip();
        break;
    default:
        break;
    }
    return false;
}
