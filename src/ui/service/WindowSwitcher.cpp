#include "ui/service/WindowSwitcher.h"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/frame/AppLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/WindowGeometry.h"

namespace {

QString SwitcherCustomFramesText() { return ResourceQString("Custom Frames", 33430); }
QString SwitcherSetupMenuText() { return ResourceQString("Setup Menu", 33431); }
QString SwitcherClosedSuffix() { return QStringLiteral("  (") + ResourceQString("Closed", 41952) + QStringLiteral(")"); }

// The visible top-level widgets in the order their windows were made.
std::vector<QWidget*> SwitcherVisibleWindows(const QWidget* self) {
    std::vector<QWidget*> windows;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        for (QWidget* widget : widgets) {
            if (widget->windowHandle() != window || widget == self || !widget->isVisible())
                continue;
            const Qt::WindowType type = widget->windowType();
            if (type == Qt::ToolTip || type == Qt::Popup || type == Qt::Desktop || type == Qt::SplashScreen)
                continue;
            windows.push_back(widget);
        }
    }
    return windows;
}

// A row: the fill colour, the icon at (7, 1), the text 50 pixels to the right, cut with an
// ellipsis, and the selection frame.
class CSwitcherRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        COwnerDrawItem item;
        item.rect = CRect(option.rect);
        item.selected = (option.state & QStyle::State_Selected) != 0;
        // Odd rows white, the others the fill colour.
        item.drawEntire = index.row() % 2 == 1;
        QColor oldBackground, oldText, fill(237, 243, 254);
        painter->setPen(option.palette.color(QPalette::Text));
        PrepareOwnerDrawColors(painter, item, oldBackground, oldText, fill);
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (!icon.isNull())
            icon.paint(painter, QRect(option.rect.left() + 7, option.rect.top() + 1, 16, 16));
        painter->setPen(oldText);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            const QVariant fontData = index.data(Qt::FontRole);
            const QFont font = fontData.isValid() ? fontData.value<QFont>() : option.font;
            painter->setFont(font);
            const QRect textRect = option.rect.translated(50, 0);
            painter->drawText(textRect, Qt::AlignVCenter | Qt::TextSingleLine,
                              QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width()));
        }
        DrawSelectionFrame(painter, item);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), CEnumOpenAppWindowsView::kRowHeight);
    }
};

// A row answers what the switcher's entry shows at the time it is asked (drawn or read), so
// a window destroyed since the fill shows without its text.
class CSwitcherRow : public QListWidgetItem {
public:
    CSwitcherRow(const CEnumOpenAppWindows* switcher, int index) : m_switcher(switcher), m_index(index) {
        setSizeHint(QSize(0, CEnumOpenAppWindowsView::kRowHeight));
    }
    QVariant data(int role) const override {
        if (role != Qt::DisplayRole && role != Qt::FontRole && role != Qt::DecorationRole)
            return QListWidgetItem::data(role);
        QString text;
        QFont font;
        QIcon icon;
        m_switcher->DescribeRow(m_index, text, font, icon);
        if (role == Qt::DisplayRole)
            return text;
        if (role == Qt::FontRole)
            return font;
        return icon;
    }

private:
    const CEnumOpenAppWindows* m_switcher;
    int m_index;
};

class CAppWindowSwitcherHost : public IWindowSwitcherHost {
public:
    explicit CAppWindowSwitcherHost(IAppLink& app) : m_app(app) {}
    void AddApplicationToolWindows(std::vector<QWidget*>& listed, std::vector<int>& commands) override {
        m_app.AddApplicationToolWindows(listed, commands);
    }
    bool IsCameraMode() override {
        IPreviewWindowLink* preview = m_app.GetMainFrame() ? m_app.GetPreviewWindow() : nullptr;
        return preview && preview->IsCameraMode();
    }
    QIcon GetMainWindowIcon() override {
        QWidget* main = m_app.GetMainWnd();
        return main ? main->windowIcon() : QApplication::windowIcon();
    }
    void PostCommand(int command) override {
        IAppLink* app = &m_app;
        QTimer::singleShot(0, qApp, [app, command] { app->ExecuteCommand(command); });
    }
    void HideSwitcher() override { m_app.HideWindowSwitcher(); }

private:
    IAppLink& m_app;
};

} // namespace

CEnumOpenAppWindowsView::CEnumOpenAppWindowsView(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    // A text too long for its row ends in an ellipsis: the rows never scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setIconSize(QSize(16, 16));
    viewport()->setCursor(Qt::PointingHandCursor);
    setItemDelegate(new CSwitcherRowDelegate(this));
}

void CEnumOpenAppWindowsView::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    if (currentRow() >= 0 && m_onRowReleased)
        m_onRowReleased();
}

CEnumOpenAppWindows::CEnumOpenAppWindows(IWindowSwitcherHost* host, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint), m_host(host) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_list = new CEnumOpenAppWindowsView(this);
    m_list->setObjectName(QStringLiteral("1043"));
    layout->addWidget(m_list);
    m_list->m_onRowReleased = [this] {
        if (m_host)
            m_host->HideSwitcher();
        else
            hide();
    };
    resize(320, 200);
    Clear();
}

CEnumOpenAppWindows::~CEnumOpenAppWindows() = default;

void CEnumOpenAppWindows::Clear() {
    m_activate = nullptr;
    m_windows.clear();
    m_commandIds.clear();
    if (m_list)
        m_list->clear();
}

void CEnumOpenAppWindows::DescribeRow(int index, QString& text, QFont& font, QIcon& icon) const {
    text.clear();
    font = m_list->font();
    icon = QIcon();
    if (index < 0)
        return;
    const auto i = static_cast<std::size_t>(index);
    const QIcon mainIcon = m_host ? m_host->GetMainWindowIcon() : QApplication::windowIcon();
    if (i < m_windows.size() && m_windows[i]) {
        QWidget* window = m_windows[i];
        text = window->windowTitle();
        if (window->isVisible()) {
            font.setWeight(QFont::DemiBold);
        } else {
            font.setItalic(true);
            text += SwitcherClosedSuffix();
        }
        icon = window->windowIcon().isNull() ? mainIcon : window->windowIcon();
    } else if (i < m_commandIds.size()) {
        if (m_commandIds[i] == kCustomFramesCommand)
            text = SwitcherCustomFramesText();
        else if (m_commandIds[i] == kSetupMenuCommand)
            text = SwitcherSetupMenuText();
        if (!text.isEmpty())
            text += SwitcherClosedSuffix();
        icon = mainIcon;
        font.setItalic(true);
    }
}

void CEnumOpenAppWindows::AddRow(int index) {
    m_list->addItem(new CSwitcherRow(this, index));
}

void CEnumOpenAppWindows::Fill() {
    Clear();
    std::vector<QWidget*> listed = SwitcherVisibleWindows(this);
    if (m_host) {
        m_commandIds.assign(listed.size(), -1);
        m_host->AddApplicationToolWindows(listed, m_commandIds);
    }
    m_windows.assign(listed.begin(), listed.end());
    bool customFrames = false, setupMenu = false;
    if (!m_windows.empty()) {
        const QString customText = SwitcherCustomFramesText(), setupText = SwitcherSetupMenuText();
        for (std::size_t i = 0; i < m_windows.size(); ++i) {
            if (!m_windows[i])
                continue;
            const QString title = m_windows[i]->windowTitle();
            customFrames = customFrames || title.compare(customText, Qt::CaseInsensitive) == 0;
            setupMenu = setupMenu || title.compare(setupText, Qt::CaseInsensitive) == 0;
            AddRow(static_cast<int>(i));
        }
        auto listedId = [this](int id) {
            return std::find(m_commandIds.begin(), m_commandIds.end(), id) != m_commandIds.end();
        };
        if ((!m_host || !m_host->IsCameraMode()) && !m_commandIds.empty()) {
            if (!customFrames && !listedId(kCustomFramesCommand)) {
                m_commandIds.push_back(kCustomFramesCommand);
                AddRow(static_cast<int>(m_commandIds.size()) - 1);
            }
            if (!setupMenu && !listedId(kSetupMenuCommand)) {
                m_commandIds.push_back(kSetupMenuCommand);
                AddRow(static_cast<int>(m_commandIds.size()) - 1);
            }
        }
        m_list->setCurrentRow(0);
        m_list->setFocus();
    }
}

void CEnumOpenAppWindows::SelectNextRow() {
    const int count = m_list->count();
    const int current = m_list->currentRow();
    if (count <= 0 || current < 0)
        return;
    const int next = current + 1 < count ? current + 1 : 0;
    m_list->setCurrentRow(next);
    if (QListWidgetItem* item = m_list->item(next))
        m_list->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

void CEnumOpenAppWindows::Activate() {
    int i = m_list->currentRow();
    if (i < 0)
        i = m_list->count();
    const auto index = static_cast<std::size_t>(i);
    QWidget* window = index < m_windows.size() ? m_windows[index].data() : nullptr;
    if (window && window->isVisible()) {
        m_activate = window;
        window->setEnabled(true);
        window->raise();
        window->activateWindow();
        window->setFocus();
        return;
    }
    m_activate = nullptr;
    std::size_t at = index;
    if (!window && !m_commandIds.empty())
        at = std::min(at, m_commandIds.size() - 1);
    if (at < m_commandIds.size() && m_commandIds[at] != -1 && m_host)
        m_host->PostCommand(m_commandIds[at]);
}

void CEnumOpenAppWindows::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        Fill();
    QDialog::showEvent(event);
    m_list->setFocus();
}

void CEnumOpenAppWindows::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        Activate();
}

void InstallWindowSwitcher(IAppLink& app) {
    auto host = std::make_shared<CAppWindowSwitcherHost>(app);
    app.SetWindowSwitcherFactory([host]() -> std::unique_ptr<IWindowSwitcherLink> {
        return std::make_unique<CEnumOpenAppWindows>(host.get());
    });
}
