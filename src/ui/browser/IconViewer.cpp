#include "ui/browser/IconViewer.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStringDecoder>

#include "core/DiagnosticTexts.h"
#include "core/IniFile.h"
#include "core/ResourceText.h"
#include "core/TraceLog.h"
#include "pipeline/ImageCache.h"
#include "platform/StringConversions.h"
#include "settings/PreferencesPC.h"
#include "ui/browser/BrowserDragSource.h"
#include "ui/browser/FolderWatch.h"
#include "ui/browser/IconFetcherTool.h"
#include "ui/browser/IconImageDIB.h"
#include "ui/browser/IconViewerDrop.h"
#include "ui/browser/IconViewerList.h"
#include "ui/frame/BrowserContext.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/Geometry.h"

namespace {
constexpr int kLocationComboId = 1969;
constexpr char kIconViewerSection[] = "IconViewerWindow";
constexpr char kTopLeftIconKey[] = "TopLeftIconPath";
// The stored top-left icon's folder and name as a Windows path may hold them.
constexpr std::size_t kMaxTopLeftFolderBytes = 259;
constexpr std::size_t kMaxTopLeftNameBytes = 255;

bool IsUtf8Text(const std::string& text) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)QString(decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))));
    return !decoder.hasError();
}
} // namespace

CIconViewer::CIconViewer(QWidget* parent)
    : QAbstractScrollArea(parent),
      m_pIconDIB(std::make_unique<CIconImageDIB>()),
      m_pPixelBuffer(std::make_unique<std::uint8_t[]>(kPixelBufferBytes)) {
    m_StartFolderText = MakeStartFolderText();
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    InstallIconViewerAccessibility();
    viewport()->setMouseTracking(true);
    SetSelectionColor(m_crSelection);
    m_pToolHandler = std::make_unique<CIconFetcherToolHandler>(this);
    m_pDropTarget = std::make_unique<CIconViewerOleDropTarget>();
    RegisterDropTarget();
    CBrowserDragSource::Install();
}

CIconViewer::~CIconViewer() {
    CBrowserContext& context = GetBrowserContext();
    if (context.pDragSourceViewer == this)
        context.pDragSourceViewer = nullptr;
    if (context.pActiveViewer == this)
        context.pActiveViewer = nullptr;
    if (m_nDirectoryTimer != -1 && KillDirectoryTimer())
        TraceLog(eTraceIconViewer, "CIconViewer::~CIconViewer STOPPED DIRECTORY TIMER time: %s",
                 WideToUtf8String(GetTimestampText()).c_str());
    m_pDirectoryWatch.reset();
    if (m_bOwnsHandler)
        delete m_pThumbnailHandler;
    CloseFind();
}

void CIconViewer::SetThumbnailHandler(IIconViewerList* list, bool owns) {
    if (m_bOwnsHandler && m_pThumbnailHandler != list)
        delete m_pThumbnailHandler;
    if (!list) {
        m_pThumbnailHandler = nullptr;
        m_bOwnsHandler = false;
        return;
    }
    const bool first = m_pThumbnailHandler == nullptr;
    m_pThumbnailHandler = list;
    m_bOwnsHandler = owns;
    if (first)
        SetSortMode(m_nSortMode);
    BindThumbnailHandler();
}

bool CIconViewer::IsBankMode() const {
    if (m_bOwnsHandler)
        return true;
    return m_pThumbnailHandler && (m_pThumbnailHandler->HasCamera() || m_pThumbnailHandler->IsBankList());
}

bool CIconViewer::IsBackImport() const {
    return IsBankMode() && m_pThumbnailHandler && m_pThumbnailHandler->GetOwnFolderPath().empty();
}

void CIconViewer::SetSelectionColor(std::uint32_t colour) {
    m_crSelection = colour;
    const CLabValue lab = RgbToLab(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                                   static_cast<int>((colour >> 16) & 0xFF));
    m_bSelectionLight = lab.L > 80;
}

// --- Grid ---

void CIconViewer::GetCellPosition(int index, int& column, int& row) const {
    if (index < 0) {
        column = row = -1;
        return;
    }
    if (m_nColumns == 0) {
        column = row = 0;
        return;
    }
    column = index % m_nColumns + 1;
    row = index / m_nColumns + 1;
}

int CIconViewer::GetClientHeight() const {
    // The frame's inside: the viewport follows it only once the window is shown.
    return contentsRect().height();
}

int CIconViewer::GetScrollY() const {
    return verticalScrollBar()->value();
}

CRect CIconViewer::GetCellRect(int index, bool toScreen) const {
    if (index < 0)
        return CRect(-1, -1, -1, -1);
    int column = 0;
    int row = 0;
    GetCellPosition(index, column, row);
    const int left = m_nGap + (column - 1) * (m_nGap + m_nCellWidth);
    const int top = m_nGap + (row - 1) * (m_nGap + m_nCellHeight);
    CRect cell(left, top, left + m_nCellWidth, top + m_nCellHeight);
    if (toScreen) {
        const QPoint origin = viewport()->mapToGlobal(QPoint(0, -GetScrollY()));
        cell.OffsetRect(origin.x(), origin.y());
    }
    return cell;
}

bool CIconViewer::HitTestCell(const QPoint& point, int& column, int& row) const {
    column = row = 0;
    if (!m_pThumbnailHandler || m_nReadingCount.load() > 0)
        return false;
    const int count = m_pThumbnailHandler->GetImageCount();
    for (int i = 0; i < count; ++i) {
        const CRect cell = GetCellRect(i);
        if (point.x() >= cell.left && point.x() < cell.right && point.y() >= cell.top && point.y() < cell.bottom) {
            GetCellPosition(i, column, row);
            return true;
        }
    }
    return false;
}

int CIconViewer::HitTestIcon(const QPoint& point) const {
    int column = 0;
    int row = 0;
    if (!HitTestCell(point, column, row))
        return -1;
    return (row - 1) * m_nColumns + column - 1;
}

bool CIconViewer::ComputeGrid() {
    if (parentWidget() && m_pThumbnailHandler) {
        m_nCellWidth = static_cast<int>(m_dZoom * 340);
        m_nCellHeight = static_cast<int>(m_nCaptionHeight + m_dZoom * 300);
        const int avail = parentWidget()->width() - 5;
        const int scrollBar = m_nScrollHeight >= GetClientHeight() ? 23 : 0;
        int columns = (avail - m_nGap - scrollBar - (m_nLeftInset + 10)) / (m_nGap + m_nCellWidth);
        const int count = m_pThumbnailHandler->GetImageCount();
        if (columns >= count) {
            columns = count;
            m_nRows = 1;
        } else if (columns > 0) {
            m_nRows = (count + columns - 1) / columns;
        } else {
            columns = 1;
            m_nRows = count;
        }
        m_nColumns = columns;
    }
    const bool changed = m_nRows != m_nLastRows || m_nColumns != m_nLastColumns ||
                         m_nCellWidth != m_nLastCellWidth || m_nCellHeight != m_nLastCellHeight;
    m_nLastRows = m_nRows;
    m_nLastColumns = m_nColumns;
    m_nLastCellWidth = m_nCellWidth;
    m_nLastCellHeight = m_nCellHeight;
    return changed;
}

bool CIconViewer::RecalcLayout(bool force) {
    QWidget* parent = parentWidget();
    if (!parent)
        return false;
    m_bGridChanged = ComputeGrid();
    int top = 5;
    if (QWidget* combo = GetDlgItem(parent, kLocationComboId))
        top = combo->mapTo(parent, QPoint(0, 0)).y() - 1;
    int right = parent->width() - 3;
    int bottom = parent->height() - 3;
    if (auto* tool = dynamic_cast<CToolWindow*>(parent); tool && tool->HasSizeGrip()) {
        right = parent->width() - 2;
        bottom = parent->height() - tool->GetStatusBarRect().height() - 2;
    }
    const int x = m_nLeftInset + 3;
    setGeometry(x, top, std::max(0, right - x), std::max(0, bottom - top));

    const int clientWidth = contentsRect().width();
    const int clientHeight = GetClientHeight();
    if (!force && clientWidth == m_nLastClientWidth && clientHeight == m_nLastClientHeight)
        return false;
    const int scrollHeight = m_nGap + (m_nGap + m_nCellHeight) * m_nRows;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, scrollHeight - clientHeight));
    bar->setPageStep(std::max(1, clientHeight));
    bar->setSingleStep(std::max(1, scrollHeight / 100));
    parent->update();
    viewport()->update();
    m_nLastClientWidth = clientWidth;
    m_nLastClientHeight = clientHeight;
    const bool changed = scrollHeight != m_nScrollHeight;
    m_nScrollHeight = scrollHeight;
    return changed;
}

void CIconViewer::SettleLayout() {
    if (RecalcLayout(true) && m_bGridChanged)
        RecalcLayout(true);
}

void CIconViewer::UpdateButtons() {
    QWidget* parent = parentWidget();
    if (!parent || !m_pThumbnailHandler)
        return;
    const int selected = m_pThumbnailHandler->CountSelected();
    const int count = m_pThumbnailHandler->GetImageCount();
    const bool bank = IsBankMode();
    EnableDlgItem(1825, parent, selected > 0);
    EnableDlgItem(1005, parent, selected == 1 && GetBrowserContext().nPendingOpens == 0);
    EnableDlgItem(32811, parent, selected > 0);
    EnableDlgItem(1004, parent,
                  selected > 0 || (IsBackImport() && IsAltKeyDownNow() && IsShiftKeyDownNow() && count > 0));
    EnableDlgItem(1731, parent, count > 0);
    for (int id : {2182, 2183, 2184})
        EnableDlgItem(id, parent, selected > 0);
    EnableDlgItem(1006, parent, bank ? count > 0 : selected > 0);
    if (bank)
        EnableDlgItem(1008, parent, true);
    // How many of the images are selected, beside their count; nothing without a selection.
    if (auto* label = qobject_cast<QLabel*>(GetDlgItem(parent, kSelectionCountId)))
        label->setText(selected > 0 ? QString::number(selected) + u' ' +
                                          QString::fromStdU16String(LoadResourceText("selected", 0))
                                    : QString());
}

void CIconViewer::InvalidateIcon(int index, bool paintNow) {
    if (index < 0)
        return;
    const CRect cell = GetCellRect(index);
    const QRect rect(cell.left, cell.top - GetScrollY(), cell.Width(), cell.Height());
    if (paintNow)
        viewport()->repaint(rect);
    else
        viewport()->update(rect);
}

CFileSpec CIconViewer::GetIconFileSpec(int index) const {
    CFileSpec spec;
    if (index < 0 || !m_pThumbnailHandler || index >= m_pThumbnailHandler->GetImageCount())
        return spec;
    if (!m_pThumbnailHandler->GetFileSpec(index, spec))
        spec = CFileSpec();
    return spec;
}

bool CIconViewer::IsIconSelected(int index) const {
    if (index < 0 || !m_pThumbnailHandler || index >= m_pThumbnailHandler->GetImageCount())
        return false;
    return m_pThumbnailHandler->IsSelected(index);
}

bool CIconViewer::SetIconSelected(int index, bool selected) {
    if (index < 0 || !m_pThumbnailHandler || index >= m_pThumbnailHandler->GetImageCount())
        return false;
    const bool former = m_pThumbnailHandler->IsSelected(index);
    m_pThumbnailHandler->SetSelected(index, selected);
    return former;
}

bool CIconViewer::IsAnyIconVisible() const {
    if (!m_pThumbnailHandler || m_nReadingCount.load() > 0)
        return false;
    const int scrollY = GetScrollY();
    const CRect client(0, scrollY, contentsRect().width(), scrollY + GetClientHeight());
    const int count = m_pThumbnailHandler->GetImageCount();
    for (int i = 0; i < count; ++i) {
        const CRect cell = GetCellRect(i);
        if (cell.left < client.right && client.left < cell.right && cell.top < client.bottom &&
            client.top < cell.bottom)
            return true;
    }
    return false;
}

void CIconViewer::UpdateThumbnailSize() {
    if (IsBankMode())
        return;
    if (CImageCache* cache = GetThumbnailCache())
        cache->SetThumbnailSize(CImageCache::GetSideForZoom(m_dZoom));
}

// --- Top-left icon ---

void CIconViewer::SaveTopLeftIcon() {
    if (IsBankMode() || !m_pThumbnailHandler || !GetAppPreferences())
        return;
    const std::string path = BuildUserLinksIniPath();
    if (path.empty())
        return;
    const int index = HitTestIcon(QPoint(2 * m_nGap, 2 * m_nGap + GetScrollY()));
    std::string value;
    if (index >= 0) {
        const CFileSpec spec = GetIconFileSpec(index);
        if (!spec.GetName().empty())
            value = spec.GetFullPath();
    }
    OzkIniFile ini(path.c_str(), true);
    ini.SetString(value.c_str(), kIconViewerSection, kTopLeftIconKey);
}

void CIconViewer::LoadTopLeftIcon() {
    if (!GetAppPreferences())
        return;
    const std::string path = BuildUserLinksIniPath();
    if (path.empty())
        return;
    std::string value;
    {
        CIniLock lock;
        OzkIniFile ini(path.c_str(), false);
        ini.Read();
        value = ini.GetString(kIconViewerSection, kTopLeftIconKey, "");
    }
    // A value that is no UTF-8, or whose folder or name is longer than the folder (259 bytes)
    // or the name (255 bytes) may be, is not ours: ignored.
    if (value.empty() || !IsUtf8Text(value))
        return;
    const std::size_t slash = value.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : value.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? value : value.substr(slash + 1);
    if (folder.size() > kMaxTopLeftFolderBytes || name.size() > kMaxTopLeftNameBytes)
        return;
    CFileSpec spec;
    spec.SetPath(folder);
    spec.SetName(name);
    m_TopLeftIcon = spec;
}

void CIconViewer::OnInitialShow() {
    if (!viewport()->acceptDrops())
        RegisterDropTarget();
    if (!IsBankMode())
        LoadTopLeftIcon();
}

// --- Window handling ---

void CIconViewer::scrollContentsBy(int dx, int dy) {
    (void)dx;
    (void)dy;
    viewport()->update();
}

void CIconViewer::UpdateCursor(bool altDown) {
    viewport()->setCursor(altDown ? Qt::WhatsThisCursor : Qt::ArrowCursor);
}

namespace {
// The MK_ flags of a mouse event: the buttons held, Shift and Ctrl (from the key state too).
unsigned ViewerMouseFlags(const QMouseEvent* mouse) {
    unsigned flags = 0;
    if (mouse->buttons() & Qt::LeftButton)
        flags |= 0x01;
    if (mouse->buttons() & Qt::RightButton)
        flags |= CIconViewer::kMkRButton;
    if ((mouse->modifiers() & Qt::ShiftModifier) || IsShiftKeyDown())
        flags |= CIconViewer::kMkShift;
    if ((mouse->modifiers() & Qt::ControlModifier) || IsCtrlKeyDown())
        flags |= CIconViewer::kMkControl;
    return flags;
}
} // namespace

bool CIconViewer::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
        UpdateCursor(IsAltKeyDownNow());
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        if (mouse->button() == Qt::LeftButton)
            OnLButtonDown(ViewerMouseFlags(mouse), at);
        else if (mouse->button() == Qt::RightButton)
            OnContextMenu(ViewerMouseFlags(mouse), at);
        event->accept();
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            OnLButtonDblClk(ViewerMouseFlags(mouse), mouse->position().toPoint());
        event->accept();
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const QPoint global = viewport()->mapToGlobal(drag->position().toPoint());
        const bool enter = event->type() == QEvent::DragEnter;
        const bool copy =
            m_pDropTarget && (enter ? m_pDropTarget->OnDragEnter(this, drag->mimeData(), 0, global)
                                    : m_pDropTarget->OnDragOver(this, drag->mimeData(), 0, global));
        if (copy) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        if (m_pDropTarget)
            m_pDropTarget->OnDragLeave(this);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (m_pDropTarget && m_pDropTarget->OnDrop(this, drop->mimeData(), drop->position().toPoint())) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void CIconViewer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt)
        UpdateCursor(true);
    const unsigned key = VirtualKeyFromQt(event->key(), event->modifiers());
    if (key != 0 && OnKeyDown(key, static_cast<unsigned>(event->count()), 0)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void CIconViewer::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt)
        UpdateCursor(false);
    QAbstractScrollArea::keyReleaseEvent(event);
}

// --- What the application asks of a browser's view ---

IThumbnailListLink* CIconViewer::GetThumbnailList() {
    return m_pThumbnailHandler ? m_pThumbnailHandler->GetThumbnailListLink() : nullptr;
}

void CIconViewer::ApplyFilter() {
    if (m_pThumbnailHandler)
        m_pThumbnailHandler->ReapplyFilter();
}

void CIconViewer::SelectAllThumbnails() {
    if (!m_pThumbnailHandler)
        return;
    const int count = m_pThumbnailHandler->GetImageCount();
    for (int i = 0; i < count; ++i)
        m_pThumbnailHandler->SetSelected(i, true);
    viewport()->update();
    UpdateButtons();
}

int CIconViewer::FindFileIndex(const std::string& path) {
    if (!m_pThumbnailHandler)
        return -1;
    const QString wanted = QString::fromUtf8(path.c_str());
    const int count = m_pThumbnailHandler->GetImageCount();
    for (int i = 0; i < count; ++i) {
        CFileSpec spec;
        if (m_pThumbnailHandler->GetFileSpec(i, spec) &&
            QString::fromUtf8(spec.GetFullPath().c_str()).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool CIconViewer::SelectImageFile(const std::string& path) {
    const int index = FindFileIndex(path);
    if (index < 0)
        return false;
    const int count = m_pThumbnailHandler->GetImageCount();
    for (int i = 0; i < count; ++i)
        m_pThumbnailHandler->SetSelected(i, i == index);
    SetCurrentImage(GetIconFileSpec(index), true);
    viewport()->update();
    UpdateButtons();
    return true;
}

void CIconViewer::ShowFolder(const std::string& folder) {
    CFileSpec spec;
    spec.SetPath(folder.empty() || folder.back() == '/' ? folder : folder + '/');
    SetFolder(spec, false);
}

void CIconViewer::UpdateFileIcon(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    CFileSpec spec;
    spec.SetPath(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    spec.SetName(slash == std::string::npos ? path : path.substr(slash + 1));
    UpdateFileIcon(spec, false, false);
}
