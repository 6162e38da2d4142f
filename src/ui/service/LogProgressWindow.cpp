// The log progress window: rows drawn from the committed log entries, the Clear button, the
// window's size limits and the entry operations, queued to the user-interface thread when
// they come from another.
#include "ui/service/LogProgressWindow.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QThread>

#include "core/FileSpec.h"
#include "settings/LogListPC.h"
#include "settings/PreferencesPC.h"
#include "settings/WindowState.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ControlLayout.h"
#include "ui/frame/MainFrame.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/CommandTarget.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ImageDIB.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/SystemUtilities.h"
#include "ui/kit/WindowGeometry.h"
#include "ui/kit/WindowPlacement.h"

namespace {

CLogProgressWindow* gLogWindow = nullptr;

constexpr int kIconSize = 32;
constexpr int kThumbnailOffset = 38;
constexpr int kTimeWidth = 56;
constexpr int kTextRightGap = 60;
constexpr int kLayoutMargin = 6;

QColor FillColor() {
    constexpr unsigned c = CLogListView::kFillColor;
    return QColor::fromRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The place of an icon id in the list's icons (the first, 442, for an id it does not load).
std::size_t LogIconSlot(int iconId) {
    for (std::size_t i = 0; i < std::size(CLogListView::kIconIds); ++i)
        if (CLogListView::kIconIds[i] == iconId)
            return i;
    return 0;
}

// An icon from the language pack's images, or a plain square of the icon's own shade.
QPixmap LoadLogIcon(std::size_t slot) {
    QPixmap icon = LoadResourceIcon(CLogListView::kIconIds[slot]);
    if (!icon.isNull())
        return icon;
    QPixmap plain(kIconSize, kIconSize);
    plain.fill(QColor::fromHsv(static_cast<int>(slot * 40 % 360), 120, 220));
    return plain;
}

// Writes the entry's pixels (red, green, blue, rows top to bottom) into the picture as blue,
// green, red, 0 at the picture's size.
bool FillThumbnail(CImageDIB& dib, const std::uint8_t* pixels, int width, int height) {
    if (!dib.SetSize(width, height) || !dib.HasPixels())
        return false;
    std::uint8_t* base = dib.GetPixels();
    const std::size_t rowBytes = dib.GetRowBytes();
    const bool bottomUp = dib.IsBottomUp();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* d = base + rowBytes * static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
        const std::uint8_t* s = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        for (int x = 0; x < width; ++x, d += 4, s += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = 0;
        }
    }
    return true;
}

class CLogRowDelegate : public QStyledItemDelegate {
public:
    explicit CLogRowDelegate(CLogListView* view) : QStyledItemDelegate(view), m_view(view) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), CLogListView::kRowHeight);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!index.isValid() || !painter)
            return;
        const int row = index.row();
        if (row < 0 || static_cast<std::size_t>(row) >= m_view->GetEntries().GetCount())
            return;
        const LogListEntry entry = m_view->GetEntries().GetEntry(static_cast<std::int16_t>(row));
        const bool hasThumbnail = entry.m_picture && entry.m_pictureWidth > 0 && entry.m_pictureHeight > 0 &&
                                  entry.m_picture->size() >= static_cast<std::size_t>(entry.m_pictureWidth) *
                                                                 static_cast<std::size_t>(entry.m_pictureHeight) * 3;
        const SLogRowLayout layout =
            ComputeLogRowLayout(option.rect, entry.m_pictureWidth, entry.m_pictureHeight, hasThumbnail);
        painter->save();
        // Odd rows white, the others the fill colour; a selected row takes the selection colours.
        COwnerDrawItem item;
        item.rect = CRect(option.rect);
        item.selected = (option.state & QStyle::State_Selected) != 0;
        item.drawEntire = row % 2 == 1;
        QColor oldBackground, oldText, fill = FillColor();
        painter->setPen(option.palette.color(QPalette::Text));
        PrepareOwnerDrawColors(painter, item, oldBackground, oldText, fill);
        // The fill behind the icon keeps it from flickering.
        painter->fillRect(layout.icon, fill);
        painter->drawPixmap(layout.icon, m_view->GetKindIcon(entry.m_kind));
        if (hasThumbnail) {
            CImageDIB& dib = m_view->GetThumbnailDIB();
            if (FillThumbnail(dib, entry.m_picture->data(), entry.m_pictureWidth, entry.m_pictureHeight))
                dib.Draw(painter, CRect(layout.thumbnail), CRect(0, 0, entry.m_pictureWidth, entry.m_pictureHeight));
        }
        painter->setPen(oldText);
        const int flags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine;
        auto draw = [&](const QRect& rect, const std::string& text) {
            if (text.empty())
                return;
            const QString shown = painter->fontMetrics().elidedText(QString::fromStdString(text), Qt::ElideRight, rect.width());
            painter->drawText(rect, flags, shown);
        };
        if (entry.m_secondText.empty()) {
            draw(layout.text, entry.m_text);
        } else {
            const int lineHeight = painter->fontMetrics().height() + 1;
            draw(QRect(layout.text.left(), layout.text.top(), layout.text.width(), layout.text.height() / 2), entry.m_text);
            draw(QRect(layout.text.left(), layout.text.top() + lineHeight, layout.text.width(), layout.text.height() / 2),
                 entry.m_secondText);
        }
        painter->drawText(layout.time, flags,
                          LogTimeText(entry.m_time.GetHour(), entry.m_time.GetMinute(), entry.m_time.GetSecond()));
        DrawSelectionFrame(painter, item);
        if (item.selected)
            painter->setBackground(oldBackground);
        painter->restore();
    }

private:
    CLogListView* m_view;
};

// Runs the operation on the user-interface thread: at once there, else queued to it.
void OnUiThread(std::function<void()> operation) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread())
        QMetaObject::invokeMethod(application, std::move(operation), Qt::QueuedConnection);
    else
        operation();
}

std::optional<CFileSpec> CopyOf(const CFileSpec* file) {
    return file ? std::optional<CFileSpec>(*file) : std::nullopt;
}

std::vector<std::uint8_t> PixelsOf(int width, int height, const std::uint8_t* pixels) {
    if (!pixels || width <= 0 || height <= 0)
        return {};
    return std::vector<std::uint8_t>(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
}

} // namespace

int LogKindIconId(int kind) {
    static constexpr int kIcons[] = {595, 2059, 2060, 2061, 445, 597};
    return kind >= 0 && kind < 6 ? kIcons[kind] : 442;
}

QString LogTimeText(int hour, int minute, int second) {
    return QString::asprintf("%02d:%02d:%02d", hour, minute, second);
}

SLogRowLayout ComputeLogRowLayout(const QRect& item, int thumbnailWidth, int thumbnailHeight, bool hasThumbnail) {
    const QRect row = item.translated(1, 0);
    const int shrink = std::abs(row.height() - kIconSize) / 2;
    const QRect iconBox(row.left(), row.top() + shrink, kIconSize, row.height() - 2 * shrink);
    QRect box(iconBox.left() + kThumbnailOffset, iconBox.top() + 1, kIconSize, iconBox.height() - 2);
    SLogRowLayout layout;
    if (hasThumbnail && thumbnailWidth > 0 && thumbnailHeight > 0) {
        layout.icon = QRect(iconBox.left(), iconBox.top() + 1, kIconSize, kIconSize);
        if (thumbnailHeight < thumbnailWidth) {
            const int d = (box.height() - box.height() * thumbnailHeight / thumbnailWidth) / 2;
            box.adjust(0, d, 0, -d);
        } else {
            const int d = (box.width() - box.width() * thumbnailWidth / thumbnailHeight) / 2;
            box.adjust(d, 0, -d, 0);
        }
        layout.thumbnail = box;
    } else {
        // The icon takes the thumbnail's place.
        layout.icon = QRect(box.left(), box.top() - 1 + 1, kIconSize, kIconSize);
    }
    const int textLeft = box.left() + box.width() + 6;
    layout.text = QRect(textLeft, row.top(), std::max(0, row.left() + row.width() - kTextRightGap - textLeft), row.height());
    layout.time = QRect(row.left() + row.width() - kTimeWidth, row.top(), kTimeWidth, row.height());
    return layout;
}

// --- the list ---

CLogListView::CLogListView(QWidget* parent, std::unique_ptr<CLogList> entries)
    : QListWidget(parent), m_entries(entries ? std::move(entries) : std::make_unique<CLogListPC>()),
      m_pThumbnail(std::make_unique<CImageDIB>()) {
    for (std::size_t slot = 0; slot < std::size(kIconIds); ++slot)
        m_icons.push_back(LoadLogIcon(slot));
    m_pThumbnail->Create(32, 300, 300);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::MultiSelection);
    setItemDelegate(new CLogRowDelegate(this));
}

// The icons go with the list.
CLogListView::~CLogListView() { m_icons.clear(); }

const QPixmap& CLogListView::GetKindIcon(int kind) const { return m_icons[LogIconSlot(LogKindIconId(kind))]; }

void CLogListView::AddLogRow() {
    addItem(QString());
    const int last = count() - 1;
    RedrawRow(last);
    clearSelection();
    item(last)->setSelected(true);
    setCurrentRow(last, QItemSelectionModel::NoUpdate);
}

void CLogListView::RedrawRow(int row) {
    const QListWidgetItem* shown = row >= 0 && row < count() ? item(row) : nullptr;
    if (shown)
        viewport()->repaint(visualItemRect(shown));
    else
        viewport()->repaint();
}

void CLogListView::EnsureRowVisible(int row) {
    if (row < 0 || row >= count())
        return;
    const QModelIndex first = indexAt(QPoint(1, 1));
    const int top = first.isValid() ? first.row() : 0;
    int visible = viewport()->height() / kRowHeight;
    if (row >= top && row <= top + visible - 1)
        return;
    if (visible > 0)
        --visible;
    const int newTop = top + visible < row ? std::max(0, row - visible) : row;
    scrollToItem(item(newTop), QAbstractItemView::PositionAtTop);
}

void CLogListView::ClearAll() {
    clear();
    m_entries->Clear();
    viewport()->update();
}

// --- the window ---

CLogProgressWindow::CLogProgressWindow(CToolManager* manager, IPreviewViewLink* view, std::unique_ptr<CLogList> entries)
    : CToolWindow(manager, view, kToolIndex), m_pendingEntries(std::move(entries)) {
    setWindowTitle(QStringLiteral("Log"));
    resize(420, 300);
}

CLogProgressWindow::~CLogProgressWindow() {
    // The place is kept in entry 22 of the placement table; the rows go with the window.
    if (CPreferencesPC* preferences = GetAppPreferences())
        StoreWindowState(this, preferences, kPlacementEntry, false);
    if (m_pList)
        m_pList->ClearAll();
    if (gLogWindow == this)
        gLogWindow = nullptr;
}

void CLogProgressWindow::InitControls() {
    m_pClear = new QPushButton(QStringLiteral("Clear"), this);
    SetDlgItemId(m_pClear, kClearButton);
    m_pClear->adjustSize();
    m_pClear->move(width() - m_pClear->width() - kLayoutMargin, kLayoutMargin);
    m_pList = new CLogListView(this, std::move(m_pendingEntries));
    SetDlgItemId(m_pList, kListId);
    m_pList->setGeometry(0, m_pClear->height() + 2 * kLayoutMargin, width(),
                         std::max(0, height() - m_pClear->height() - 3 * kLayoutMargin));
    FitWindowToParent(m_pList, false, 0, 0);
    connect(m_pClear, &QPushButton::clicked, this, [this] { OnClear(); });
    setMinimumSize(200, 100);
    if (QScreen* screen = this->screen())
        setMaximumHeight(std::max(screen->geometry().height(), screen->virtualGeometry().height()) - 40);
}

void CLogProgressWindow::DefineLayout() {
    CControlLayout* layout = GetLayout();
    if (!layout || !m_pClear || !m_pList)
        return;
    int w = kLayoutMargin, h = kLayoutMargin;
    if (HasSizeGrip()) {
        const QRect bar = GetStatusBarRect();
        w = std::max(bar.width(), kLayoutMargin);
        h = std::max(bar.height() + 1, kLayoutMargin);
    }
    AnchorTopRight(m_pClear, layout, w);
    AddStretchedControl(m_pClear->height() + 2 * kLayoutMargin, m_pList, layout, h);
    m_pClear->setEnabled(false);
}

void CLogProgressWindow::OnClear() {
    if (m_pList)
        m_pList->ClearAll();
}

void CLogProgressWindow::OnCloseCommand() {
    PostCloseAndRaiseMainWindow(this);
}

std::intptr_t CLogProgressWindow::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                             bool& handled) {
    if (message == kWmCommand && static_cast<int>(wParam & 0xFFFF) == kCloseCommand) {
        handled = true;
        OnCloseCommand();
        return 0;
    }
    return CToolWindow::WindowProc(message, wParam, lParam, handled);
}

CLogProgressWindow* GetLogWindow() { return gLogWindow; }

void CreateLogWindow(CToolManager* manager, IPreviewViewLink* view, std::unique_ptr<CLogList> entries) {
    if (gLogWindow)
        return;
    // Owned by the application's tool manager, on the main preview window's view.
    if (IAppLink* app = GetAppLink()) {
        if (!manager)
            manager = app->GetToolManager();
        if (!view)
            view = app->GetPreviewView();
    }
    auto* window = new CLogProgressWindow(manager, view, std::move(entries));
    gLogWindow = window;
    window->Create(CLogProgressWindow::kTemplateId, nullptr);
    window->GetList()->ClearAll();
    window->GetList()->setFocus();
    window->GetClearButton()->setEnabled(false);
    // Placed (size included) from entry 22, but not shown here.
    if (GetAppPreferences() != nullptr) {
        CWindowState state = GetWindowState(CLogProgressWindow::kPlacementEntry);
        state.m_visible = 0;
        RestoreWindowStateFrom(state, window, true, CPreferencesPC::IsFreshPreferences());
        window->hide();
        window->setEnabled(true);
    }
}

void ShowLogWindow() {
    CreateLogWindow();
    if (!gLogWindow)
        return;
    gLogWindow->Show(gLogWindow->isMinimized() ? kSwRestore : kSwShow);
    gLogWindow->raise();
    gLogWindow->activateWindow();
}

void DestroyLogWindow() {
    delete gLogWindow;
    gLogWindow = nullptr;
}

void BeginLogEntry(int kind, const std::string& text, const CFileSpec* file, int width, int height,
                   const std::uint8_t* pixels) {
    OnUiThread([kind, text, file = CopyOf(file), width, height, pixels = PixelsOf(width, height, pixels)] {
        if (CLogProgressWindow* window = GetLogWindow())
            window->GetList()->GetEntries().SetPreviewEntry(file ? &*file : nullptr, static_cast<std::int16_t>(kind), text,
                                                            width, height, pixels.empty() ? nullptr : pixels.data());
    });
}

void SetLogEntryKind(int kind) {
    OnUiThread([kind] {
        if (CLogProgressWindow* window = GetLogWindow())
            window->GetList()->GetEntries().SetPreviewKind(static_cast<std::int16_t>(kind));
    });
}

void SetLogEntryText(const std::string& text, int line) {
    OnUiThread([text, line] {
        if (CLogProgressWindow* window = GetLogWindow())
            window->GetList()->GetEntries().SetPreviewCaption(text, line == 1);
    });
}

void SetLogEntryFile(const CFileSpec* file) {
    OnUiThread([file = CopyOf(file)] {
        if (CLogProgressWindow* window = GetLogWindow())
            window->GetList()->GetEntries().SetPreviewFileSpec(file ? &*file : nullptr);
    });
}

void SetLogEntryThumbnail(int width, int height, const std::uint8_t* pixels) {
    OnUiThread([width, height, pixels = PixelsOf(width, height, pixels)] {
        if (CLogProgressWindow* window = GetLogWindow())
            window->GetList()->GetEntries().SetPreviewPixels(width, height, pixels.empty() ? nullptr : pixels.data());
    });
}

void CommitLogEntry() {
    OnUiThread([] {
        CLogProgressWindow* window = GetLogWindow();
        if (!window)
            return;
        window->GetList()->GetEntries().Commit();
        window->GetList()->AddLogRow();
        window->GetList()->EnsureRowVisible(0);
        window->GetClearButton()->setEnabled(true);
    });
}

namespace {

class CLogWindowLink final : public ILogWindowLink {
public:
    void ShowLogWindow() override { ::ShowLogWindow(); }
    void CreateLogWindow() override { ::CreateLogWindow(); }
    void DestroyLogWindow() override { ::DestroyLogWindow(); }
    QWidget* GetLogWindow() const override { return ::GetLogWindow(); }
};

} // namespace

void InstallLogProgressWindow(IAppLink& app) { app.SetLogWindowLink(std::make_unique<CLogWindowLink>()); }
