// The mouse side of the thumbnail viewer: clicks with the Ctrl and Shift rules, the rubber
// band on empty space, drags of the selected files, the double click and the context menu.
#include <memory>
#include <utility>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDrag>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>

#include "core/AppState.h"
#include "platform/StringConversions.h"
#include "ui/browser/DragFileBlock.h"
#include "ui/browser/IconFetcherTool.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconViewerDrop.h"
#include "ui/browser/IconViewerList.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserContext.h"
#include "ui/kit/QtPlatform.h"

namespace {
constexpr int kMouseFolderMenu = 363;
constexpr int kMouseBankMenu = 364;
constexpr unsigned kGreyMenuMessage = 30330;
constexpr int kMousePrintAll = 32814;
constexpr int kMousePrintSelected = 32815;
constexpr int kMousePrintSetup = 57606;
constexpr int kMouseLastPresetCommand = 16024;
constexpr int kMouseDropEffectCopy = 1;

bool IsForwardedCommand(int command) {
    switch (command) {
    case 32878:
    case 32961:
    case 32962:
    case 32965:
    case 32999:
    case 33500:
    case 33501:
    case 33503:
        return true;
    default:
        // The application's neutralisation presets, numbered upward from their first command.
        {
            const IAppLink* app = GetAppLink();
            const int first = app ? app->GetNeutralizationRangeStart() : kFirstNeutralizationCommand;
            return command >= first && command <= kMouseLastPresetCommand;
        }
    }
}

// Waits, with the button held, until the mouse moved far enough to start a drag; false when
// the button came up first, a key was pressed or the grab went elsewhere.
//
// The keys typed meanwhile but Alt, Ctrl and Shift end the wait as the button coming up does,
// and are held back and posted again once it is over: handled in the wait, a key would act on
// the half-made selection of the press (the icon pressed added, the others not yet cleared),
// and a dialog it opens (Delete's question) would run with the mouse still grabbed by the
// viewer, where no click reaches its buttons. Escape is taken by the wait.
class CMouseDragStartWait : public QObject {
public:
    CMouseDragStartWait(QWidget* window, QPoint start) : m_window(window), m_start(start) {}
    bool Run() {
        if (!m_window || !(QGuiApplication::mouseButtons() & Qt::LeftButton) || QWidget::mouseGrabber())
            return false;
        m_window->grabMouse();
        qApp->installEventFilter(this);
        m_loop.exec();
        qApp->removeEventFilter(this);
        if (m_window && QWidget::mouseGrabber() == m_window)
            m_window->releaseMouse();
        for (auto& [receiver, key] : m_heldKeys)
            if (receiver)
                QCoreApplication::postEvent(receiver, key.release());
        m_heldKeys.clear();
        return m_start_drag;
    }
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!m_window || QWidget::mouseGrabber() != m_window) {
            m_loop.quit();
            return false;
        }
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            m_loop.quit();
            return receiver == m_window.data();
        case QEvent::MouseMove:
            if (receiver == m_window.data()) {
                const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                if ((at - m_start).manhattanLength() >= QApplication::startDragDistance()) {
                    m_start_drag = true;
                    m_loop.quit();
                }
                return true;
            }
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool modifier =
                key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control || key->key() == Qt::Key_Alt;
            if (modifier)
                return false;
            if (event->type() == QEvent::KeyPress)
                m_loop.quit();
            if (event->type() != QEvent::KeyPress || key->key() != Qt::Key_Escape)
                m_heldKeys.emplace_back(receiver, std::unique_ptr<QKeyEvent>(key->clone()));
            return true;
        }
        default:
            return false;
        }
    }

private:
    QPointer<QWidget> m_window;
    QPoint m_start;
    QEventLoop m_loop;
    bool m_start_drag = false;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QKeyEvent>>> m_heldKeys;
};

void NotifyMouseReleased() {
    const CBrowserContext& context = GetBrowserContext();
    if (context.mouseReleased)
        context.mouseReleased();
    else if (IAppLink* app = GetAppLink())
        app->OnMouseReleased();
}
} // namespace

// --- Selection helpers ---

bool CIconViewer::DeselectAll(bool stopAtFirst, bool clear) {
    if (!m_pThumbnailHandler)
        return false;
    bool any = false;
    const int count = m_pThumbnailHandler->GetImageCount();
    for (int i = 0; i < count; ++i) {
        if (!m_pThumbnailHandler->IsSelected(i))
            continue;
        any = true;
        if (stopAtFirst)
            return true;
        if (clear) {
            m_pThumbnailHandler->SetSelected(i, false);
            InvalidateIcon(i, false);
        }
    }
    return any;
}

void CIconViewer::SelectAll() {
    if (!m_pThumbnailHandler)
        return;
    const int count = m_pThumbnailHandler->GetImageCount();
    for (int i = 0; i < count; ++i)
        if (!m_pThumbnailHandler->IsSelected(i)) {
            m_pThumbnailHandler->SetSelected(i, true);
            InvalidateIcon(i, false);
        }
    UpdateButtons();
}

void CIconViewer::ClearSelectionNoUpdate() {
    DeselectAll(false, true);
}

void CIconViewer::ClearSelection() {
    ClearSelectionNoUpdate();
    UpdateButtons();
}

int CIconViewer::CountSelectedTransferable() {
    if (!IsBankMode() || !m_pThumbnailHandler)
        return 0;
    int n = 0;
    const int count = m_pThumbnailHandler->GetImageCount();
    for (int i = 0; i < count; ++i)
        if (m_pThumbnailHandler->IsSelected(i) &&
            (m_pThumbnailHandler->GetOrigin(i) == 1 || !m_pThumbnailHandler->IsInCaptureList(i)))
            ++n;
    return n;
}

int CIconViewer::SelectInRect(const CRect& rect, bool live) {
    if (!m_pThumbnailHandler)
        return 0;
    if (m_pToolHandler && m_pToolHandler->GetTracker())
        m_pToolHandler->GetTracker()->m_bShowing = live;
    QPointer<QWidget> focus = QApplication::focusWidget();
    int added = 0;
    const int count = m_pThumbnailHandler->GetImageCount();
    for (int i = 0; i < count; ++i) {
        const CRect cell = GetCellRect(i);
        const bool meets = cell.left < rect.right && rect.left < cell.right && cell.top < rect.bottom &&
                           rect.top < cell.bottom;
        if (meets) {
            if (!live) {
                m_pThumbnailHandler->SetSelected(i, false);
                InvalidateIcon(i, false);
                m_pThumbnailHandler->SetSelected(i, true);
                InvalidateIcon(i, false);
            } else if (!m_pThumbnailHandler->IsSelected(i)) {
                m_pThumbnailHandler->SetSelected(i, true);
                InvalidateIcon(i, false);
                ++added;
            }
        } else if (m_pThumbnailHandler->IsSelected(i)) {
            m_pThumbnailHandler->SetSelected(i, false);
            InvalidateIcon(i, live);
        }
    }
    if (focus)
        focus->setFocus();
    return added;
}

// --- Clicks ---

void CIconViewer::OnLButtonDown(unsigned flags, QPoint point) {
    m_ptLastClick = viewport()->mapToGlobal(point);
    if (!m_pThumbnailHandler)
        return;
    const QPoint document(point.x(), point.y() + GetScrollY());
    const int i = HitTestIcon(document);
    if (i >= 0) {
        const bool wanted = (flags & kMkControl) ? !m_pThumbnailHandler->IsSelected(i) : true;
        if (m_pThumbnailHandler->IsSelected(i) != wanted) {
            m_pThumbnailHandler->SetSelected(i, wanted);
            InvalidateIcon(i, false);
        }
        if (m_pThumbnailHandler->IsSelected(i) && !m_bInContextMenu) {
            const QPointer<CIconViewer> self(this);
            const int effect = BeginDrag(i);
            // A drop took place, or the viewer went while the drag ran.
            if (!self || effect != 0)
                return;
        }
        if (flags & kMkRButton) {
            if (!m_pThumbnailHandler->IsSelected(i)) {
                m_pThumbnailHandler->SetSelected(i, true);
                InvalidateIcon(i, false);
            }
        } else if (flags & kMkControl) {
            if (m_pThumbnailHandler->IsSelected(i))
                m_nAnchorIndex = i;
            else if (m_nAnchorIndex == i)
                m_nAnchorIndex = -1;
        } else if (flags & kMkShift) {
            const int a = m_nAnchorIndex;
            int from = 0;
            int to = -1;
            if (a < 0) {
                to = i;
            } else if (i < a) {
                from = i;
                to = a;
            } else if (a < i) {
                from = a;
                to = i;
            }
            const int count = m_pThumbnailHandler->GetImageCount();
            for (int k = 0; k < count; ++k) {
                const bool inside = k >= from && k <= to;
                if (m_pThumbnailHandler->IsSelected(k) != inside) {
                    m_pThumbnailHandler->SetSelected(k, inside);
                    InvalidateIcon(k, false);
                }
            }
            m_nAnchorIndex = i;
        } else {
            const int count = m_pThumbnailHandler->GetImageCount();
            for (int k = 0; k < count; ++k)
                if (k != i && m_pThumbnailHandler->IsSelected(k)) {
                    m_pThumbnailHandler->SetSelected(k, false);
                    InvalidateIcon(k, false);
                    if (m_nAnchorIndex == k)
                        m_nAnchorIndex = -1;
                }
            if (!m_pThumbnailHandler->IsSelected(i)) {
                m_pThumbnailHandler->SetSelected(i, true);
                InvalidateIcon(i, false);
            }
            m_nLastClickIndex = i;
            m_nAnchorIndex = i;
        }
    } else {
        DeselectAll(false, true);
        UpdateButtons();
        if (m_pToolHandler) {
            const QPointer<CIconViewer> self(this);
            m_pToolHandler->OnLButtonDown(flags, point);
            if (!self)
                return;
        }
        m_nAnchorIndex = -1;
    }
    UpdateButtons();
    setFocus();
}

void CIconViewer::OnLButtonDblClk(unsigned flags, QPoint point) {
    (void)flags, (void)point;
    OpenSelectedImage(false);
}

// --- Drags ---

QByteArray CIconViewer::BuildDragFileList(bool firstOnly) {
    std::vector<std::u16string> paths;
    std::uint32_t selected = 0;
    if (m_pThumbnailHandler) {
        const int count = m_pThumbnailHandler->GetImageCount();
        for (int i = 0; i < count; ++i) {
            if (!m_pThumbnailHandler->IsSelected(i))
                continue;
            ++selected;
            if (!firstOnly || paths.empty())
                paths.push_back(Utf8StringToWide(GetIconFileSpec(i).GetFullPath()));
        }
    }
    if (paths.empty())
        return {};
    const std::vector<std::uint8_t> block = MakeDragFileBlock(paths, selected);
    return QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size()));
}

int CIconViewer::BeginDrag(int index) {
    if (index < 0 || !m_pThumbnailHandler)
        return 0;
    const bool bank = IsBankMode();
    if (bank && CountSelectedTransferable() <= 0)
        return 0;
    if (GetIconFileSpec(index).GetName().empty())
        return 0;
    const QByteArray block = BuildDragFileList(!bank);
    if (block.isEmpty())
        return 0;
    CBrowserContext& context = GetBrowserContext();
    const QPointer<CIconViewer> self(this);
    if (!context.runDrag && (!CMouseDragStartWait(viewport(), QCursor::pos()).Run() || !self))
        return 0;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kBrowserDragMimeType), block);
    const std::string appType = GetAppClipboardMimeType();
    if (appType != kBrowserDragMimeType)
        data->setData(QString::fromStdString(appType), block);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    context.pDragSourceViewer = this;
    const int savedAnchor = m_nAnchorIndex;
    m_nAnchorIndex = index;
    m_nDragItem = index;
    NotifyMouseReleased();
    Qt::DropAction effect = Qt::IgnoreAction;
    if (context.runDrag) {
        const QPointer<QDrag> owned(drag);
        effect = context.runDrag(*drag);
        delete owned.data();
    } else {
        // The drag manager deletes the drag when its loop ends.
        effect = drag->exec(Qt::CopyAction);
    }
    if (!self) {
        GetBrowserContext().pDragSourceViewer = nullptr;
        return 0;
    }
    m_nDragItem = -1;
    m_nAnchorIndex = savedAnchor;
    if (effect == Qt::IgnoreAction)
        NotifyMouseReleased();
    GetBrowserContext().pDragSourceViewer = nullptr;
    return effect == Qt::CopyAction ? kMouseDropEffectCopy : 0;
}

bool CIconViewer::TakeDragHotSpot(QPoint& hotSpot) {
    if (m_nDragItem < 0 || m_ptLastClick == QPoint(kNoClick, kNoClick))
        return false;
    const CRect cell = GetCellRect(m_nDragItem, true);
    hotSpot = m_ptLastClick - QPoint(cell.left, cell.top);
    m_ptLastClick = QPoint(kNoClick, kNoClick);
    return true;
}

// --- Context menu ---

void CIconViewer::OnContextMenu(unsigned flags, QPoint point) {
    if (!m_pThumbnailHandler)
        return;
    const int i = HitTestIcon(QPoint(point.x(), point.y() + GetScrollY()));
    if (i < 0)
        return;
    const QPoint screen = viewport()->mapToGlobal(point);
    if (!m_pThumbnailHandler->IsSelected(i)) {
        DeselectAll(false, true);
        m_pThumbnailHandler->SetSelected(i, true);
        InvalidateIcon(i, false);
    }
    UpdateButtons();
    const int menuId = IsBankMode() ? kMouseBankMenu : kMouseFolderMenu;
    int command = 0;
    if (m_chooseContextCommand) {
        command = m_chooseContextCommand(menuId, screen);
    } else {
        QMenu menu(this);
        auto add = [&](const QString& text, int id) { menu.addAction(text)->setData(id); };
        if (menuId == kMouseFolderMenu) {
            add(QStringLiteral("Open in Preview"), 33500);
            add(QStringLiteral("Information..."), 32961);
            add(QStringLiteral("Approval Level"), 32962);
            add(QStringLiteral("Delete"), 32878);
            menu.addSeparator();
            add(QStringLiteral("Modify Selected Images..."), 32965);
            menu.addSeparator();
            add(QStringLiteral("Print Selected..."), kMousePrintSelected);
            add(QStringLiteral("Print All..."), kMousePrintAll);
            add(QStringLiteral("Print Setup..."), kMousePrintSetup);
        } else {
            add(QStringLiteral("Load Selected Images"), 33501);
            add(QStringLiteral("Load All Images"), 32999);
            add(QStringLiteral("Delete"), 32878);
            add(QStringLiteral("Refresh"), 33503);
        }
        // The window greys the items whose buttons are disabled (message 30330).
        if (QWidget* parent = parentWidget()) {
            CWindowMessageEvent grey(kGreyMenuMessage, reinterpret_cast<std::uintptr_t>(&menu), 0);
            QCoreApplication::sendEvent(parent, &grey);
        }
        if (QAction* chosen = menu.exec(screen))
            command = chosen->data().toInt();
    }
    RunContextCommand(command, i, flags);
}

void CIconViewer::RunContextCommand(int command, int index, unsigned flags) {
    if (!m_pThumbnailHandler || index < 0)
        return;
    const bool print = command == kMousePrintAll || command == kMousePrintSelected;
    if (command == kMousePrintSetup) {
        const CBrowserContext& context = GetBrowserContext();
        if (!IsAppClosing()) {
            if (context.runPrintSetup)
                context.runPrintSetup();
            else if (IAppLink* app = GetAppLink())
                app->ExecuteCommand(kMousePrintSetup);
        }
        return;
    }
    if (!print && !IsForwardedCommand(command))
        return;
    m_bInContextMenu = true;
    if (!m_pThumbnailHandler->IsSelected(index)) {
        const QPoint document = GetCellRect(index).ToQRect().center();
        OnLButtonDown(flags | kMkRButton, QPoint(document.x(), document.y() - GetScrollY()));
    }
    if (print)
        m_nPrintRange = command == kMousePrintAll ? -2 : -1;
    if (QWidget* parent = parentWidget()) {
        CWindowMessageEvent message(kRButtonDownMessage, reinterpret_cast<std::uintptr_t>(this), command);
        QCoreApplication::sendEvent(parent, &message);
    }
    m_ContextFile = GetIconFileSpec(index);
    m_bInContextMenu = false;
}
