#include "ui/kit/WindowPlacement.h"

#include <algorithm>
#include <optional>

#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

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

// A place asked for before the window manager had framed the window: the frame's rectangle,
// whether its size is the frame's (a stored size) or only its corner counts (the window keeps
// its own inside), and the inside size the window was given then. It waits on the window
// until the frame is known and the frame stands at the place.
constexpr char kFramePlaceProperty[] = "vantrelFramePlace";
constexpr char kFramePlaceSizedProperty[] = "vantrelFramePlaceSized";
constexpr char kFramePlaceInsideProperty[] = "vantrelFramePlaceInside";
// Where the inside of a hidden tool window was as it hid, once the window manager had framed
// it (a window placed anew while hidden has its inside elsewhere, and opens there); and the
// mark of a window shown back at that place, until it hides again or is given a new place.
constexpr char kStoodInsideProperty[] = "vantrelStoodInside";
constexpr char kBackInPlaceProperty[] = "vantrelBackInPlace";

struct CWaitingPlace {
    QRect frame;
    bool sized = false;
    QSize inside;
};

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
// the guess for windows not framed yet). The window system's own answer is asked: the
// widget's copy of it is brought up to date only by a later move or resize, and a frame put
// round a window without moving its inside brings neither.
std::optional<QMargins> FrameMargins(const QWidget* window) {
    if (!window->isVisible())
        return std::nullopt;
    const QWindow* handle = window->windowHandle();
    const QMargins margins =
        handle ? handle->frameMargins() : MarginsBetween(window->frameGeometry(), window->geometry());
    if (margins.isNull())
        return std::nullopt;
    LastFrameMargins() = margins;
    return margins;
}

// The frame the window has, or the one it will most likely get.
QMargins KnownFrameMargins(const QWidget* window) {
    if (const std::optional<QMargins> margins = FrameMargins(window))
        return *margins;
    const QMargins widgetFrame = MarginsBetween(window->frameGeometry(), window->geometry());
    return widgetFrame.isNull() ? LastFrameMargins() : widgetFrame;
}

std::optional<CWaitingPlace> WaitingPlace(const QWidget* window) {
    const QVariant frame = window->property(kFramePlaceProperty);
    if (!frame.isValid())
        return std::nullopt;
    return CWaitingPlace{frame.toRect(), window->property(kFramePlaceSizedProperty).toBool(),
                         window->property(kFramePlaceInsideProperty).toSize()};
}

void SetWaitingPlace(QWidget* window, const std::optional<CWaitingPlace>& place) {
    window->setProperty(kFramePlaceProperty, place ? QVariant(place->frame) : QVariant());
    window->setProperty(kFramePlaceSizedProperty, place ? QVariant(place->sized) : QVariant());
    window->setProperty(kFramePlaceInsideProperty, place ? QVariant(place->inside) : QVariant());
}

// The inside that puts the frame at the place: the window keeps its inside, except that of a
// stored (frame) size each side not changed since the place was asked for (a disclosure
// sets its height) becomes the stored size less the frame.
QRect InsideAtPlace(const QWidget* window, const CWaitingPlace& place, const QMargins& margins) {
    QSize inside = window->size();
    if (place.sized) {
        if (inside.width() == place.inside.width())
            inside.setWidth(std::max(0, place.frame.width() - margins.left() - margins.right()));
        if (inside.height() == place.inside.height())
            inside.setHeight(std::max(0, place.frame.height() - margins.top() - margins.bottom()));
    }
    return QRect(place.frame.topLeft() + QPoint(margins.left(), margins.top()), inside);
}

// The frame's rectangle on the screen: where it waits to go while a place waits, else the
// inside with the frame round it.
CRect ScreenRectOf(const QWidget* window) {
    if (const std::optional<CWaitingPlace> place = WaitingPlace(window)) {
        const QMargins margins = KnownFrameMargins(window);
        const QRect inside = InsideAtPlace(window, *place, margins);
        return CRect(QRect(place->frame.topLeft(), inside.marginsAdded(margins).size()));
    }
    return CRect(window->geometry().marginsAdded(KnownFrameMargins(window)));
}

// Moves the window's frame to the rectangle; with `sized` the rectangle's size is the
// frame's, otherwise the window keeps its inside. The inside is placed by the window's frame,
// or by the frame last seen round a window while it has none yet; the place waits on the
// window until the frame the window manager gives it is known and stands there (see
// CFramedWatch), since that frame may differ or come late.
void MoveFrameTo(QWidget* window, const CRect& rect, bool sized) {
    const QMargins margins = KnownFrameMargins(window);
    CWaitingPlace place{QRect(rect.left, rect.top, rect.Width(), rect.Height()), sized, window->size()};
    const QRect inside = InsideAtPlace(window, place, margins);
    place.inside = inside.size();
    // The inside's place is given: a move would take the widget's idea of its frame, which is
    // none until the frame has been reported.
    window->setGeometry(inside);
    SetWaitingPlace(window, place);
    window->setProperty(kBackInPlaceProperty, QVariant());
    window->update();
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
    // A new place: one asked for earlier no longer waits.
    SetWaitingPlace(window, std::nullopt);
    window->setProperty(kBackInPlaceProperty, QVariant());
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
    int left = area.x() + (area.width() - frame.width()) / 2;
    int top = area.y() + (area.height() - frame.height()) / 2;
    // As the system centres a window: kept inside the work area of the screen it lands on
    // (its left and top edges win when it is larger than the area).
    const QScreen* screen = QGuiApplication::screenAt(area.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect work = screen->availableGeometry();
        left = std::max(std::min(left, work.x() + work.width() - frame.width()), work.x());
        top = std::max(std::min(top, work.y() + work.height() - frame.height()), work.y());
    }
    window->move(left, top);
}

namespace {

// Moves the framed window's frame onto the work area of the screen that holds most of it.
void BringFrameOnScreen(QWidget* window) {
    if (!window->isVisible() || window->isMaximized() || window->isFullScreen())
        return;
    // A window shown back where the window manager had framed it stands on the screen. While
    // a busy window manager frames it, the window system reports its inside at the screen's
    // corner for a while, and a move "onto the screen" from there left it at the corner.
    if (window->property(kBackInPlaceProperty).toBool())
        return;
    const std::optional<QMargins> margins = FrameMargins(window);
    if (!margins)
        return;
    const QRect frame = window->geometry().marginsAdded(*margins);
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QPoint to = frame.topLeft();
    // The title bar must be reachable: its top inside the area, and some of it across.
    to.setY(std::clamp(to.y(), area.top(), std::max(area.top(), area.bottom() - kScreenMargin * 3)));
    to.setX(std::clamp(to.x(), area.left() - frame.width() + kMinimumSide * 4,
                       std::max(area.left(), area.right() - kMinimumSide * 4)));
    if (to.x() < area.left() && frame.width() <= area.width())
        to.setX(area.left());
    if (to != frame.topLeft())
        window->move(window->pos() + (to - frame.topLeft()));
}

// Watches a shown window until the window manager has framed it and the frame stands still
// (at a place asked for before it was framed, when one waits), then brings the frame on
// screen and ends. The window system is asked at short intervals: a frame put round the
// window may come without any event to the window, late on a busy machine, and right after
// framing the window manager may still move the window once or twice.
class CFramedWatch : public QObject {
public:
    explicit CFramedWatch(QWidget* window) : QObject(window), m_window(window) {
        setObjectName(QStringLiteral("vantrelFramedWatch"));
        m_poll.setInterval(kPollMs);
        connect(&m_poll, &QTimer::timeout, this, [this] { Look(); });
        m_poll.start();
    }

private:
    static constexpr int kPollMs = 50;
    // Looks the frame must stand still for; looks given to a window not framed yet; moves
    // back to the place against a window manager that puts the window elsewhere.
    static constexpr int kStillLooks = 3;
    static constexpr int kUnframedLooks = 200;
    static constexpr int kMaxMoves = 3;

    void Look() {
        // Hidden, the window is watched again when it shows; a maximised one is the window
        // manager's.
        if (!m_window->isVisible())
            return End();
        if (m_window->isMaximized() || m_window->isFullScreen()) {
            SetWaitingPlace(m_window, std::nullopt);
            return End();
        }
        const std::optional<QMargins> margins = FrameMargins(m_window);
        if (!margins) {
            if (++m_unframedLooks > kUnframedLooks)
                End();
            return;
        }
        const QRect now = m_window->geometry();
        if (const std::optional<CWaitingPlace> place = WaitingPlace(m_window)) {
            if (!m_target || m_margins != *margins)
                m_target = InsideAtPlace(m_window, *place, *margins);
            m_margins = *margins;
            if (now != *m_target && m_moves < kMaxMoves) {
                ++m_moves;
                m_still = 0;
                m_window->setGeometry(*m_target);
                return;
            }
        }
        if (now != m_last) {
            m_last = now;
            m_still = 0;
            return;
        }
        if (++m_still < kStillLooks)
            return;
        SetWaitingPlace(m_window, std::nullopt);
        BringFrameOnScreen(m_window);
        End();
    }

    void End() {
        m_poll.stop();
        deleteLater();
    }

    QWidget* m_window;
    QTimer m_poll;
    std::optional<QRect> m_target;
    QMargins m_margins;
    QRect m_last;
    int m_still = 0;
    int m_unframedLooks = 0;
    int m_moves = 0;
};

CFramedWatch* FindFramedWatch(QWidget* window) {
    return window->findChild<CFramedWatch*>(QStringLiteral("vantrelFramedWatch"), Qt::FindDirectChildrenOnly);
}

} // namespace

void KeepTitleBarOnScreen(QWidget* window) {
    if (!window)
        return;
    // The frame's size is known only after the window manager has put it round the window;
    // the check runs once the window has been up for a moment, and once more later. A window
    // not framed yet, or whose place still waits, is watched until it is framed and stands
    // still at its place.
    QPointer<QWidget> guarded(window);
    for (int delay : {0, 400}) {
        QTimer::singleShot(delay, window, [guarded] {
            if (!guarded || !guarded->isVisible() || FindFramedWatch(guarded))
                return;
            if (!FrameMargins(guarded) || WaitingPlace(guarded))
                new CFramedWatch(guarded);
            else
                BringFrameOnScreen(guarded);
        });
    }
}

void NoteFramePlace(QWidget* window) {
    if (!window)
        return;
    window->setProperty(kStoodInsideProperty, QVariant());
    window->setProperty(kBackInPlaceProperty, QVariant());
    // Framed, as the window system itself answers (the widget's copy of the frame can be older
    // than the last framing): a window the window manager never framed, or one whose asked
    // place still waits for its frame, has no place of its own to go back to; a maximised or
    // minimised one is the window manager's.
    const QWindow* handle = window->windowHandle();
    if (!handle || window->isMaximized() || window->isMinimized() || window->isFullScreen() || WaitingPlace(window) ||
        handle->frameMargins().isNull())
        return;
    window->setProperty(kStoodInsideProperty, window->geometry().topLeft());
}

void ShowInPlace(QWidget* window) {
    if (!window)
        return;
    const QVariant inside = window->property(kStoodInsideProperty);
    window->setProperty(kStoodInsideProperty, QVariant());
    QWindow* handle = window->windowHandle();
    const bool backToPlace = handle && window->isHidden() && inside.isValid() &&
                             inside.toPoint() == window->geometry().topLeft() && !WaitingPlace(window) &&
                             !window->isMaximized() && !window->isMinimized();
    window->setProperty(kBackInPlaceProperty, backToPlace ? QVariant(true) : QVariant());
    if (backToPlace) {
        // Asked once, as it is mapped: the place of its inside, which puts the frame back
        // where the window manager had it. A dialog never placed by the program would be
        // centred anew by its show; the window counts as placed from now on. Nothing holds
        // it there: a later move, a stored place or a show elsewhere wins.
        window->setAttribute(Qt::WA_Moved);
        handle->setGeometry(QRect(inside.toPoint(), window->size()));
    }
    window->show();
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

void MoveWindowFrame(QWidget* window, int left, int top) {
    const CRect frame = ScreenRectOf(window);
    MoveFrameTo(window, CRect(left, top, left + frame.Width(), top + frame.Height()), false);
}

void PlaceWindowFrame(QWidget* window, int left, int top, int right, int bottom) {
    MoveFrameTo(window, CRect(left, top, right, bottom), true);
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
                MoveFrameTo(window, target, applySize && !maximized);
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
