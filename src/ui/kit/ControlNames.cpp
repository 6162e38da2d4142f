#include "ui/kit/ControlNames.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <typeinfo>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QWidget>

#include "ui/kit/PPToolTip.h"

namespace {

// Set on a control whose accessible name this naming gave, so that it is worked out again.
constexpr char kNamedHereProperty[] = "nameFromSurroundings";
// Set on the hidden caption that labels a combo box (see CaptionComboBox).
constexpr char kCaptionProperty[] = "comboCaption";

// How far a static text may stand from the control it labels: before it on its row, or above it.
constexpr int kMostBeside = 260;
constexpr int kMostAbove = 40;

QString PlainText(QString text) {
    if (Qt::mightBeRichText(text))
        text = QTextDocumentFragment::fromHtml(text).toPlainText();
    // An accelerator mark goes, a doubled one stands for itself.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    text.replace(u'\n', u' ');
    text = text.simplified();
    while (text.endsWith(u':'))
        text.chop(1);
    return text.trimmed();
}

// A text that gives a value, not a meaning: a number, a percentage.
bool IsValueText(const QString& text) {
    static const QRegularExpression value(QStringLiteral("^[-+]?[0-9][0-9 .,:]*%?$"));
    return value.match(text).hasMatch();
}

// A widget that is a part of another control (the edit inside a combo or spin box, a view's
// scroll bar), not a control of its own.
bool IsPartOfControl(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    if (parent && (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent)))
        return true;
    return qobject_cast<const QScrollBar*>(widget) != nullptr;
}

// Shown on the screen: visible, and some of it inside every one of its parents.
bool IsOnScreen(const QWidget* widget) {
    if (!widget->isVisible())
        return false;
    QRect shown = widget->rect();
    for (const QWidget* at = widget; at && !at->isWindow(); at = at->parentWidget()) {
        shown.translate(at->pos());
        shown &= at->parentWidget()->rect();
        if (shown.isEmpty())
            return false;
    }
    return !shown.isEmpty();
}

bool IsShownIn(const QWidget* widget, const QWidget* window) {
    return !widget->isHidden() && widget->isVisibleTo(window) && widget->width() > 0 && widget->height() > 0;
}

QRect RectIn(const QWidget* widget, const QWidget* window) {
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// A widget between the label and the control takes the label for itself.
bool SomethingBetween(const QRect& between, const std::vector<QRect>& others) {
    return std::any_of(others.begin(), others.end(), [&](const QRect& other) { return between.intersects(other); });
}

struct CStaticText {
    QString text;
    QLabel* label = nullptr;
};

CStaticText StaticTextBeside(const QWidget* control) {
    const QWidget* window = control->window();
    const QRect at = RectIn(control, window);
    std::vector<QLabel*> labels;
    std::vector<QRect> others;
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget == control || !IsShownIn(widget, window) || widget->isAncestorOf(control) ||
            control->isAncestorOf(widget))
            continue;
        if (auto* label = qobject_cast<QLabel*>(const_cast<QWidget*>(widget))) {
            if ((!label->buddy() || label->buddy() == control) && !label->property(kCaptionProperty).toBool())
                labels.push_back(label);
        } else if (widget->focusPolicy() != Qt::NoFocus && !IsPartOfControl(widget)) {
            others.push_back(RectIn(widget, window));
        }
    }
    CStaticText left;
    CStaticText above;
    int leftGap = std::numeric_limits<int>::max();
    int aboveGap = std::numeric_limits<int>::max();
    for (QLabel* label : labels) {
        const QString text = PlainText(label->text());
        if (text.isEmpty() || IsValueText(text))
            continue;
        const QRect r = RectIn(label, window);
        const int middle = r.center().y();
        if (r.right() <= at.left() + 4 && middle >= at.top() - 2 && middle <= at.bottom() + 2) {
            const int gap = at.left() - r.right();
            const QRect between(QPoint(r.right() + 1, std::max(r.top(), at.top())),
                                QPoint(at.left() - 1, std::min(r.bottom(), at.bottom())));
            if (gap <= kMostBeside && gap < leftGap && (between.width() <= 0 || !SomethingBetween(between, others))) {
                leftGap = gap;
                left = {text, label};
            }
        } else if (r.bottom() <= at.top() + 4 && r.left() >= at.left() - 12 && r.left() < at.right()) {
            const int gap = at.top() - r.bottom();
            const QRect between(QPoint(at.left(), r.bottom() + 1), QPoint(at.right(), at.top() - 1));
            if (gap <= kMostAbove && gap < aboveGap && (between.height() <= 0 || !SomethingBetween(between, others))) {
                aboveGap = gap;
                above = {text, label};
            }
        }
    }
    return left.label ? left : above;
}

QString TipOf(const QWidget* control) {
    QString tip = PlainText(control->toolTip());
    if (tip.isEmpty())
        tip = PlainText(control->property(kToolTipTextProperty).toString());
    // The tip kits of the windows give their tips as the control's description.
    if (tip.isEmpty())
        tip = PlainText(control->accessibleDescription());
    return tip;
}

bool IsComboBox(const QAccessibleInterface* accessible) {
    return accessible->role() == QAccessible::ComboBox;
}

QLabel* CaptionOf(QWidget* combo) {
    QWidget* parent = combo->parentWidget();
    if (!parent)
        return nullptr;
    for (QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->buddy() == combo && label->property(kCaptionProperty).toBool())
            return label;
    return nullptr;
}

// On this platform Qt reads a combo box's value as its name and its label only through the
// label's relation, which a label with the combo box as its buddy gives: a combo box that no
// shown text labels gets a hidden one with its name.
void CaptionComboBox(QWidget* combo, const QString& name) {
    QLabel* caption = CaptionOf(combo);
    if (!caption && !name.isEmpty() && combo->parentWidget()) {
        caption = new QLabel(combo->parentWidget());
        caption->setProperty(kCaptionProperty, true);
        caption->setTextFormat(Qt::PlainText);
        caption->hide();
        caption->setBuddy(combo);
    }
    if (caption)
        caption->setText(QString(name).replace(u'&', QStringLiteral("&&")));
}

// A pane that hands the focus it is given to another widget (a tab sheet to its tab bar) is
// no control of its own: it would be met as a nameless one that takes the focus.
bool IsFocusHandingPane(QAccessibleInterface* accessible, const QWidget* widget) {
    switch (accessible->role()) {
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Grouping:
    case QAccessible::LayeredPane:
        return widget->focusProxy() != nullptr && widget->focusPolicy() != Qt::NoFocus;
    default:
        return false;
    }
}

void NameControl(QWidget* widget) {
    if (widget->isWindow() || IsPartOfControl(widget) || qobject_cast<QLabel*>(widget))
        return;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (accessible && IsFocusHandingPane(accessible, widget) && AccessibleNameOf(accessible).isEmpty()) {
        // The policy passes on to the proxy, which keeps its own.
        QWidget* proxy = widget->focusProxy();
        const Qt::FocusPolicy kept = proxy->focusPolicy();
        widget->setFocusPolicy(Qt::NoFocus);
        proxy->setFocusPolicy(kept);
        return;
    }
    if (!accessible || !IsAccessibleControl(accessible, widget))
        return;
    const bool combo = IsComboBox(accessible);
    const bool namedHere = widget->property(kNamedHereProperty).toBool();
    // A name the window gave stands; a combo box still needs its caption for it.
    const QString given = namedHere ? QString() : widget->accessibleName();
    if (!given.isEmpty() && !combo)
        return;
    if (namedHere) {
        widget->setAccessibleName(QString());
        if (combo)
            CaptionComboBox(widget, QString());
        widget->setProperty(kNamedHereProperty, QVariant());
    }
    if (!AccessibleNameOf(accessible).isEmpty())
        return;
    QString name = given;
    if (name.isEmpty()) {
        const CStaticText beside = StaticTextBeside(widget);
        // A static text of the same parent becomes the control's label, as its mnemonic
        // already makes it: Qt names the control from it.
        if (beside.label && beside.label->parentWidget() == widget->parentWidget() && !beside.label->buddy()) {
            beside.label->setBuddy(widget);
            if (!AccessibleNameOf(accessible).isEmpty())
                return;
        }
        name = NameFromSurroundings(widget);
        if (name.isEmpty())
            return;
        widget->setAccessibleName(name);
        widget->setProperty(kNamedHereProperty, true);
    }
    if (combo)
        CaptionComboBox(widget, name);
}

class CControlNamingFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Show:
            NameControl(widget);
            break;
        case QEvent::ToolTipChange:
            if (widget->isVisible())
                NameControl(widget);
            break;
        case QEvent::DynamicPropertyChange:
            if (widget->isVisible() &&
                static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kToolTipTextProperty)
                NameControl(widget);
            break;
        default:
            break;
        }
        return false;
    }
};

QString RoleName(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton: return QStringLiteral("button");
    case QAccessible::CheckBox: return QStringLiteral("check box");
    case QAccessible::RadioButton: return QStringLiteral("radio button");
    case QAccessible::ComboBox: return QStringLiteral("combo box");
    case QAccessible::EditableText: return QStringLiteral("field");
    case QAccessible::SpinBox: return QStringLiteral("spin box");
    case QAccessible::Slider: return QStringLiteral("slider");
    case QAccessible::ProgressBar: return QStringLiteral("progress bar");
    case QAccessible::List: return QStringLiteral("list");
    case QAccessible::Table: return QStringLiteral("table");
    case QAccessible::Tree: return QStringLiteral("tree");
    case QAccessible::PageTabList: return QStringLiteral("tab bar");
    case QAccessible::Client: return QStringLiteral("filler");
    default: return QStringLiteral("role %1").arg(static_cast<int>(role), 0, 16);
    }
}

} // namespace

QString NameFromSurroundings(const QWidget* control) {
    if (!control)
        return QString();
    auto* button = qobject_cast<const QAbstractButton*>(control);
    QString name;
    if (button) {
        // A picture button is read by its tip; a swatch beside a text by that text.
        name = TipOf(control);
        if (name.isEmpty())
            name = StaticTextBeside(control).text;
        return name;
    }
    name = StaticTextBeside(control).text;
    if (name.isEmpty())
        name = TipOf(control);
    if (name.isEmpty())
        if (auto* edit = qobject_cast<const QLineEdit*>(control))
            name = PlainText(edit->placeholderText());
    // A list that nothing labels is what its window shows: it goes by the window's title.
    if (name.isEmpty() && qobject_cast<const QAbstractItemView*>(control))
        name = PlainText(control->window()->windowTitle());
    return name;
}

void NameWindowControls(QWidget* window) {
    if (!window)
        return;
    NameControl(window);
    for (QWidget* widget : window->findChildren<QWidget*>())
        NameControl(widget);
}

void InstallControlNaming() {
    static CControlNamingFilter* filter = nullptr;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new CControlNamingFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

QString AccessibleNameOf(QAccessibleInterface* accessible) {
    if (!accessible)
        return QString();
    if (!IsComboBox(accessible))
        return accessible->text(QAccessible::Name).trimmed();
    QStringList labels;
    for (const auto& [label, relation] : accessible->relations(QAccessible::Label))
        if (label && !label->text(QAccessible::Name).trimmed().isEmpty())
            labels << label->text(QAccessible::Name).trimmed();
    return labels.join(u' ');
}

bool IsAccessibleControl(QAccessibleInterface* accessible, const QWidget* widget) {
    if (!accessible)
        return false;
    switch (accessible->role()) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::ProgressBar:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::PageTabList:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::HotkeyField:
    case QAccessible::Link:
        return true;
    case QAccessible::StaticText:
    case QAccessible::ScrollBar:
    case QAccessible::Separator:
        return false;
    default:
        // A filler, a pane, a picture: a control only when it takes the keyboard focus.
        return widget && widget->focusPolicy() != Qt::NoFocus && widget->isEnabled();
    }
}

namespace {

bool IsItemRole(QAccessible::Role role) {
    switch (role) {
    case QAccessible::ListItem:
    case QAccessible::Cell:
    case QAccessible::TreeItem:
    case QAccessible::PageTab:
    case QAccessible::Row:
        return true;
    default:
        return false;
    }
}

void FindNamelessItems(QAccessibleInterface* accessible, const CNamelessControl& control,
                       std::vector<CNamelessControl>& out) {
    constexpr int kMostItems = 500;
    if (QAccessibleTableInterface* table = accessible->tableInterface()) {
        // A row is read when any of its cells gives a text.
        const int rows = std::min(table->rowCount(), kMostItems);
        for (int row = 0; row < rows; ++row) {
            bool named = false;
            for (int column = 0; column < table->columnCount() && !named; ++column)
                if (QAccessibleInterface* cell = table->cellAt(row, column))
                    named = !cell->text(QAccessible::Name).trimmed().isEmpty();
            if (!named) {
                CNamelessControl item = control;
                item.m_item = QStringLiteral("row %1").arg(row + 1);
                out.push_back(item);
            }
        }
        return;
    }
    const int count = std::min(accessible->childCount(), kMostItems);
    for (int i = 0; i < count; ++i) {
        QAccessibleInterface* child = accessible->child(i);
        if (!child || !IsItemRole(child->role()) || child->state().invisible)
            continue;
        if (child->text(QAccessible::Name).trimmed().isEmpty()) {
            CNamelessControl item = control;
            item.m_item = QStringLiteral("item %1").arg(i + 1);
            out.push_back(item);
        }
    }
}

// The C++ class of a widget (also of one without a meta-object of its own).
QString ClassOf(const QWidget* widget) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(*widget).name(), nullptr, nullptr, &status);
    const QString text = QString::fromLatin1(status == 0 && name ? name : typeid(*widget).name());
    std::free(name);
    return text;
}

} // namespace

std::vector<CNamelessControl> FindNamelessControls(QWidget* window) {
    std::vector<CNamelessControl> out;
    if (!window || !window->isVisible())
        return out;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->isWindow() || !IsOnScreen(widget) || IsPartOfControl(widget))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        if (!accessible || !IsAccessibleControl(accessible, widget))
            continue;
        CNamelessControl control{window->windowTitle(), ClassOf(widget), widget->objectName(), RoleName(accessible->role()), {}};
        if (AccessibleNameOf(accessible).isEmpty())
            out.push_back(control);
        FindNamelessItems(accessible, control, out);
    }
    return out;
}

QString DescribeNameless(const CNamelessControl& control) {
    return QStringLiteral("%1: %2 %3 (%4)%5")
        .arg(control.m_window.isEmpty() ? QStringLiteral("(untitled window)") : control.m_window, control.m_className,
             control.m_id, control.m_role, control.m_item.isEmpty() ? QString() : QStringLiteral(", its ") + control.m_item);
}
