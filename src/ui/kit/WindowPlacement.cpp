#include "ui/kit/WindowPlacement.h"

#include <algorithm>
#include <optional>

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include "core/DebugSettings.h"
#include "settings/Preferences.h"
#include "settings/PreferencesPC.h"
#include "ui/kit/Rect.h"

namespace {

std::optional<CScreenMetrics>& CachedMetrics() {
    static std::optional<CScreenMetrics> metrics;
    return metrics;
}

constexpr int kMinimumSide = 25;
constexpr int kScreenMargin = 10;

// Inside as the system tests a point against a rectangle: right and bottom edges excluded.
bool PointInRect(int x, int y, const CRect& rect) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// The frame's rectangle asked for while the window had no frame yet.
constexpr char kFramePlaceProperty[] = "vantrelFramePlace";

QMargins MarginsBetween(const QRect& frame, const QRect& client) {
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// The frame last seen round a shown window: the best guess for a window not framed yet, as
// the window manager frames the program's windows alike.
QMargins& LastFrameMargins() {
    static QMargins margins;
    return margins;
}

// The shown window's frame round its inside, once the window manager has framed it (kept as
// the guess for windows not framed yet).
std::optional<QMargins> FrameMargins(const QWidget* window) {
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    if (!window->isVisible() || frame == client)
        return std::nullopt;
    LastFrameMargins() = MarginsBetween(frame, client);
    return LastFrameMargins();
}

// The frame the window has, or the one it will most likely get.
QMargins KnownFrameMargins(const QWidget* window) {
    if (const std::optional<QMargins> margins = FrameMargins(window))
        return *margins;
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return frame != client ? MarginsBetween(frame, client) : LastFrameMargins();
}

CRect ScreenRectOf(const QWidget* window) {
    return CRect(window->geometry().marginsAdded(KnownFrameMargins(window)));
}

// Gives the framed window's frame the rectangle: its inside is the rectangle less the frame.
void FitFrameTo(QWidget* window, const QRect& rect, const QMargins& margins) {
    const QSize inside(std::max(0, rect.width() - margins.left() - margins.right()),
                       std::max(0, rect.height() - margins.top() - margins.bottom()));
    if (window->size() != inside)
        window->resize(inside);
    if (window->frameGeometry().topLeft() != rect.topLeft())
        window->move(rect.topLeft());
}

// Moves the window's frame to the rectangle. A window not yet framed by the window manager
// is sized by the frame last seen round a window, and its frame is put at the rectangle once
// it is framed (see BringFrameOnScreen): the frame the window manager gives it may differ.
void MoveFrameTo(QWidget* window, const CRect& rect) {
    const bool framed = FrameMargins(window).has_value();
    const QMargins margins = KnownFrameMargins(window);
    window->move(rect.left, rect.top);
    window->resize(std::max(0, rect.Width() - margins.left() - margins.right()),
                   std::max(0, rect.Height() - margins.top() - margins.bottom()));
    // Hidden or shown, a window the window manager has not framed yet gets its frame at the
    // place once it is framed.
    window->setProperty(kFramePlaceProperty,
                        framed ? QVariant() : QVariant(QRect(rect.left, rect.top, rect.Width(), rect.Height())));
    window->update();
}

// The frame rectangle asked for before the window was framed (none when none waits).
std::optional<QRect> WaitingFramePlace(const QWidget* window) {
    const QVariant place = window->property(kFramePlaceProperty);
    if (!place.isValid())
        return std::nullopt;
    return place.toRect();
}

} // namespace

const CScreenMetrics& GetPlacementMetrics() {
    if (!CachedMetrics())
        CachedMetrics() = GetScreenMetrics();
    return *CachedMetrics();
}

void RefreshPlacementMetrics() {
    CachedMetrics() = GetScreenMetrics();
}

void CenterWindow(QWidget* window) {
    if (!window)
        return;
    QRect area;
    if (QWidget* parent = window->parentWidget(); parent && window->isWindow())
        area = parent->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isEmpty()) {
        const CScreenMetrics& metrics = GetPlacementMetrics();
        area = QRect(0, 0, metrics.m_primaryWidth, metrics.m_primaryHeight);
    }
    const QRect frame = window->frameGeometry();
    window->move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

namespace {

// Moves the frame onto the work area of the screen that holds most of it.
void BringFrameOnScreen(QWidget* window) {
    if (!window->isVisible() || window->isMaximized() || window->isFullScreen())
        return;
    QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // A place asked for before the window was framed: the frame goes there now.
    if (const std::optional<QRect> place = WaitingFramePlace(window)) {
        if (const std::optional<QMargins> margins = FrameMargins(window)) {
            window->setProperty(kFramePlaceProperty, QVariant());
            LastFrameMargins() = *margins;
            FitFrameTo(window, *place, *margins);
        }
    }
    const QRect frame = window->frameGeometry();
    QPoint to = frame.topLeft();
    // The title bar must be reachable: its top inside the area, and some of it across.
    to.setY(std::clamp(to.y(), area.top(), std::max(area.top(), area.bottom() - kScreenMargin * 3)));
    to.setX(std::clamp(to.x(), area.left() - frame.width() + kMinimumSide * 4,
                       std::max(area.left(), area.right() - kMinimumSide * 4)));
    if (to.x() < area.left() && frame.width() <= area.width())
        to.setX(area.left());
    if (to != frame.topLeft())
        window->move(to);
}

} // namespace

namespace {

// Watches a shown window that the window manager has not framed yet until it is framed, then,
// once the window's place and size have stood still for a moment (right after framing the window
// system may still be telling the window where it now lies), brings the frame on screen (and to
// a place asked for before it was framed) and ends.
class CFramedWatch : public QObject {
public:
    explicit CFramedWatch(QWidget* window) : QObject(window), m_window(window) {
        setObjectName(QStringLiteral("vantrelFramedWatch"));
        m_settle.setSingleShot(true);
        m_settle.setInterval(kSettleMs);
        connect(&m_settle, &QTimer::timeout, this, [this] { Settled(); });
        window->installEventFilter(this);
        if (window->isVisible() && window->frameGeometry() != window->geometry())
            m_settle.start();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Expose:
            case QEvent::WindowActivate:
            case QEvent::ActivationChange:
                // After the event is handled, when the window's geometry is up to date.
                QTimer::singleShot(0, this, [this] {
                    if (m_window->isVisible() && m_window->frameGeometry() != m_window->geometry())
                        m_settle.start();
                });
                break;
            case QEvent::Hide:
                // Shown again later, the window is watched on (one watch per window).
                m_settle.stop();
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    static constexpr int kSettleMs = 150;

    // Once framed and still: the frame goes to a place asked for before it was framed, and the
    // watch ends when the frame has stood still there; a window manager still busy with the
    // window may put it back once or twice.
    void Settled() {
        if (!m_window->isVisible() || m_window->frameGeometry() == m_window->geometry())
            return;
        if (!m_place)
            m_place = WaitingFramePlace(m_window);
        if (m_place && m_window->frameGeometry() != *m_place && ++m_moves <= kMaxMoves) {
            FitFrameTo(m_window, *m_place, KnownFrameMargins(m_window));
            m_settle.start();
            return;
        }
        m_window->removeEventFilter(this);
        BringFrameOnScreen(m_window);
        deleteLater();
    }

    static constexpr int kMaxMoves = 3;
    std::optional<QRect> m_place;
    int m_moves = 0;
    QWidget* m_window;
    QTimer m_settle;
};

} // namespace

void KeepTitleBarOnScreen(QWidget* window) {
    if (!window)
        return;
    // The frame's size is known only after the window manager has put it round the window;
    // the check runs once the window has been up for a moment, and once more later. A busy
    // window manager may not have framed it even then, or may still move it.
    QPointer<QWidget> guarded(window);
    for (int delay : {0, 400}) {
        QTimer::singleShot(delay, window, [guarded, delay] {
            if (!guarded)
                return;
            // Later, a window not framed yet or whose place still waits is watched until it
            // is framed and stands still at its place.
            const bool framed = guarded->frameGeometry() != guarded->geometry();
            if (delay != 0 && guarded->isVisible() && (!framed || WaitingFramePlace(guarded))) {
                if (!guarded->findChild<CFramedWatch*>(QStringLiteral("vantrelFramedWatch"), Qt::FindDirectChildrenOnly))
                    new CFramedWatch(guarded);
                return;
            }
            BringFrameOnScreen(guarded);
        });
    }
}

void StoreWindowState(QWidget* window, CPreferences* preferences, std::int16_t index, bool collapsed) {
    if (!window || !preferences)
        return;
    CWindowState state = preferences->GetWindowState(index);
    const CRect rect = ScreenRectOf(window);
    state.m_left = rect.left;
    state.m_top = rect.top;
    if (window->isMaximized()) {
        state.m_right = CWindowState::kMaximizedMarker;
        state.m_bottom = CWindowState::kMaximizedMarker;
    } else {
        state.m_right = rect.right;
        state.m_bottom = collapsed ? rect.top + 1 : rect.bottom;
    }
    state.m_visible = window->isVisible() && !window->isMinimized() ? 1 : 0;
    preferences->SetWindowState(index, state);
}

bool RestoreWindowStateFrom(const CWindowState& state, QWidget* window, bool applySize, bool freshPreferences) {
    const int left = state.m_left;
    const int top = state.m_top;
    const int right = state.m_right;
    const int bottom = state.m_bottom;
    const bool collapsed = bottom - top == 1;
    const bool maximized = state.IsMaximized();
    const bool tooSmall = !collapsed && (right - left < kMinimumSide || bottom - top < kMinimumSide);

    const CScreenMetrics& metrics = GetPlacementMetrics();
    int workWidth = 0;
    int workHeight = 0;
    ComputeDesktopSize(metrics, workWidth, workHeight);

    bool placed = false;
    if ((top > 0 && left > 0) || maximized || metrics.m_monitorCount > 1) {
        placed = true;
        if (window) {
            CRect rect = ScreenRectOf(window);
            if (applySize) {
                const int width = rect.Width();
                const int height = rect.Height();
                rect.left = left;
                rect.top = top;
                rect.right = maximized ? left + width : right;
                rect.bottom = maximized ? top + height : bottom;
            }
            const int newLeft = left > workWidth - kScreenMargin ? metrics.m_primaryWidth / 2 : left;
            const int newTop = top > workHeight - kScreenMargin ? metrics.m_primaryHeight / 2 : top;
            const CRect target(newLeft, newTop, newLeft + rect.Width(), newTop + rect.Height());

            bool center = freshPreferences || tooSmall;
            if (!center && metrics.m_monitorCount > 1) {
                const CRect work(metrics.m_virtualLeft, metrics.m_virtualTop, metrics.m_virtualLeft + workWidth,
                                 metrics.m_virtualTop + workHeight);
                center = !PointInRect(target.left, target.top, work) &&
                         !PointInRect(target.right, target.bottom, work) &&
                         !PointInRect(target.right, target.top, work) &&
                         !PointInRect(target.left, target.bottom, work);
            }
            // A window that is centred keeps its current size: a stored rectangle too small
            // to use, or one not read in this run, gives nothing to size it by.
            if (center) {
                CenterWindow(window);
            } else {
                MoveFrameTo(window, target);
            }
        }
    }

    if (window) {
        if (state.m_visible) {
            if (maximized) {
                // Maximise on the screen that holds the stored corner.
                if (!window->isMaximized())
                    window->move(left, top);
                window->showMaximized();
            } else if (window->isHidden()) {
                window->show();
            }
            window->setEnabled(true);
            if (!maximized)
                KeepTitleBarOnScreen(window);
        } else {
            if (window->isVisible())
                window->hide();
            // The window keeps its maximised state for the next time it is shown.
            if (maximized)
                window->setWindowState(window->windowState() | Qt::WindowMaximized);
            window->setEnabled(false);
        }
    }
    return placed && collapsed;
}

bool RestoreWindowState(std::int16_t index, CPreferences* preferences, QWidget* window, bool applySize) {
    if (!preferences)
        return false;
    return RestoreWindowStateFrom(preferences->GetWindowState(index), window, applySize,
                                  CPreferencesPC::IsFreshPreferences());
}

CWindowState GetWindowState(std::int16_t index) {
    CPreferences* preferences = GetAppPreferences();
    return preferences ? preferences->GetWindowState(index) : CWindowState();
}

int ClearWindowState(std::int16_t index, CPreferences* preferences) {
    if (preferences)
        preferences->SetWindowState(index, CWindowState());
    return 1;
}

void SetWindowPlacement(std::int16_t index, int left, int top, int width, int height, bool visible,
                        CPreferences* preferences) {
    if (!preferences)
        preferences = GetAppPreferences();
    if (!preferences)
        return;
    CWindowState state = preferences->GetWindowState(index);
    state.m_left = left;
    state.m_top = top;
    state.m_right = left + width;
    state.m_bottom = top + height;
    state.m_visible = visible ? 1 : 0;
    preferences->SetWindowState(index, state);
}
