// The driver hook of the simulated program: when the end-to-end test starts the program with
// VANTREL_DRIVER_SOCKET naming a socket path in its private folder, the program listens there
// (mode 0600) and answers one line of JSON for each request line, so that the test finds what
// a person sees (windows, controls, menu items and their places on the screen) and then acts
// with the real mouse and keyboard. Requests:
//   windows                  the visible top-level windows
//   find <text>              visible widgets whose control id (object name), accessible name,
//                            text, title or class name is <text> (a slider with its position)
//   controls                 every visible widget with a control id or a text
//   menubar <title>          the place of a title in the main window's menu bar
//   windowmenubar <winid> <title>  the same in the menu bar of that window
//   popup <text>             the place of an item in the open popup menu (text without "&"
//                            and shortcut, or its command id)
//   menus [<winid>]          the menu tree of the main window (or that window) with command
//                            ids and enabled states
//   focus                    the widget with the keyboard focus and its accessible name, and
//                            the mouse buttons the program takes as held (a click's release
//                            has been handled once none is)
//   walk                     every visible button, field, label, group, combo box, tab bar and list
//                            of every visible window, with what a screen reader reads of it
//                            (its accessible name and description)
//   nameless                 every visible control and item of every visible window that
//                            a screen reader reads no name of (ui/kit/ControlNames.h)
//   lookups                  how many catalogue and string-table lookups the program made
//                            since the hook opened, and those that found no text
//   tasks [hold|release|lock|unlock]
//                            the camera capture flow's background tasks (name, state, server
//                            type, status); hold keeps waiting tasks from starting until
//                            release, so that a case finds the program with a task that cannot
//                            finish yet; lock takes the manager's development lock (3) until
//                            unlock, so that an export of a capture starts and then waits for it
//   camera [calibration <n>] the camera: current device, busy, bringing the back into use,
//                            its update and state flags, the calibration mode, the exposures
//                            the simulated back started, the custom white gains (null
//                            without them) and the exposure time the camera has taken from the
//                            back's settings (0 before it read them); calibration <n> first sets the
//                            calibration mode of the camera preferences and leaves the camera
//                            without a valid black reference, as a back connected in that mode
//                            starts
//   live [start]             how live the window stays: start sets a timer on the user-interface
//                            thread ticking every 200 ms and starts watching what the progress bars
//                            paint; the answer holds the ticks since then and the longest time
//                            between two (ms, up to now), and how often a progress bar was painted
//                            with a new value and the longest time between two such paints, and
//                            the texts those bars showed (each once); longest_tick_own_ms is the
//                            longest time between two ticks less the time the thread spent ready
//                            to run but waiting for a processor or waiting for the disk (a file's
//                            flush to a busy disk): what a loaded machine adds
//   preview                  the main window's preview view: zoom (percent), image, off-screen
//                            and scroll extents, the full-resolution path's source size, mode,
//                            whether it is active and has its developed picture, whether a
//                            result is awaited, the thumbnail mark, the reduction factor, the
//                            scroll position and the client size
// Only this library (built for simulated runs, never installed) holds the hook.
#include <array>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QSocketNotifier>
#include <QTabBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "camera/capture/Camera.h"
#include "core/KeyStateSource.h"
#include "core/TextLookup.h"
#include "settings/CameraPreferences.h"
#include "tasks/Task.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskServer.h"
#include "testing/SimulatedCameraBack.h"
#include "testing/SimulatedHardware.h"
#include "ui/app/App.h"
#include "ui/app/library/SimulatedAttached.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ModeButton.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/ControlNames.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/ThemedButton.h"
#include "ui/preview/Preview.h"

namespace {

QString JsonText(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\', out += c;
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out + u'"';
}

// The C++ class of a widget (also of one without a meta-object of its own).
QString TypeName(const QWidget* widget) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(*widget).name(), nullptr, nullptr, &status);
    const QString text = QString::fromLatin1(status == 0 && name ? name : typeid(*widget).name());
    std::free(name);
    return text;
}

QString RectFields(const QRect& rect) {
    return QStringLiteral("\"x\":%1,\"y\":%2,\"w\":%3,\"h\":%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// The text a person reads on a widget.
QString ShownText(const QWidget* widget) {
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* text = qobject_cast<const QPlainTextEdit*>(widget))
        return text->toPlainText();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    if (auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    return widget->isWindow() ? widget->windowTitle() : QString();
}

QString Plain(QString text) {
    text.remove(u'&');
    const qsizetype tab = text.indexOf(u'\t');
    return (tab >= 0 ? text.left(tab) : text).trimmed();
}

QString WidgetJson(const QWidget* widget) {
    const QRect rect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    QString checked;
    if (auto* button = qobject_cast<const QAbstractButton*>(widget); button && button->isCheckable())
        checked = QStringLiteral(",\"checked\":%1").arg(button->isChecked() ? "true" : "false");
    else if (auto* mode = dynamic_cast<const CModeButton*>(widget))
        checked = QStringLiteral(",\"checked\":%1").arg(mode->IsDown() ? "true" : "false");
    // A slider's position.
    if (auto* slider = qobject_cast<const QAbstractSlider*>(widget))
        checked += QStringLiteral(",\"value\":%1").arg(slider->value());
    // The window's class besides its title: windows may share a title.
    checked += QStringLiteral(",\"window_class\":%1").arg(JsonText(TypeName(widget->window())));
    // And its X window: the title of a window that follows a folder changes with it, and the
    // browsers share their class.
    checked += QStringLiteral(",\"winid\":%1").arg(QString::number(widget->window()->winId()));
    return QStringLiteral("{\"class\":%1,\"id\":%2,\"name\":%3,\"text\":%4,\"window\":%5,%6,\"enabled\":%7,\"visible\":%8%9}")
        .arg(JsonText(TypeName(widget)), JsonText(widget->objectName()),
             JsonText(widget->accessibleName()), JsonText(ShownText(widget)), JsonText(widget->window()->windowTitle()),
             RectFields(rect), widget->isEnabled() ? "true" : "false", widget->isVisible() ? "true" : "false", checked);
}

// True when the widget's one-line text is wider than the room it has, so that a person sees
// it cut off: a label's or a check or radio box's text beyond the widget's width, a push
// button's text beyond its inside.
bool TextClipped(const QWidget* widget) {
    if (widget->property(kTextClippedProperty).toBool())
        return true;
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->wordWrap() || label->text().isEmpty() || Qt::mightBeRichText(label->text()))
            return false;
        const int needed = label->fontMetrics().horizontalAdvance(Plain(label->text())) + 2 * label->margin();
        return needed > label->contentsRect().width() + 1;
    }
    auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (!button || Plain(button->text()).isEmpty())
        return false;
    const int text = button->fontMetrics().horizontalAdvance(Plain(button->text()));
    auto* themed = dynamic_cast<const CXPStyleButtonST*>(widget);
    const bool radio = qobject_cast<const QRadioButton*>(widget) != nullptr;
    if (radio || qobject_cast<const QCheckBox*>(widget) ||
        (themed && themed->GetButtonStyle() == CXPStyleButtonST::eCheckBox)) {
        // The box (or circle), the gap, the text.
        const QStyle* style = button->style();
        const int box = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth,
                                           nullptr, button);
        const int gap = style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing,
                                           nullptr, button);
        return box + gap + text > button->width();
    }
    if (!qobject_cast<const QPushButton*>(widget))
        return false;
    int needed = text + 6;
    if (!button->icon().isNull())
        needed += button->iconSize().width() + 4;
    return needed > button->width();
}

// What the walk reports of a widget: its kind and the texts it shows; false for a widget of
// no kind the walk looks at.
bool WalkKind(const QWidget* widget, QString& kind, QStringList& texts) {
    const QWidget* parent = widget->parentWidget();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        kind = QStringLiteral("button");
        texts << button->text();
    } else if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)) {
        // The edit inside a combo or spin box is that box's part.
        if (parent && (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent)))
            return false;
        kind = QStringLiteral("field");
        if (auto* edit = qobject_cast<const QLineEdit*>(widget))
            texts << edit->text() << edit->placeholderText();
    } else if (qobject_cast<const QAbstractSlider*>(widget) && !qobject_cast<const QScrollBar*>(widget)) {
        // A slider is a field a person sets; a scroll bar is its view's part.
        kind = QStringLiteral("field");
    } else if (auto* label = qobject_cast<const QLabel*>(widget)) {
        kind = QStringLiteral("label");
        texts << label->text();
    } else if (auto* group = qobject_cast<const QGroupBox*>(widget)) {
        kind = QStringLiteral("group");
        texts << group->title();
    } else if (auto* combo = qobject_cast<const QComboBox*>(widget)) {
        kind = QStringLiteral("combo");
        // An item is read as a screen reader reads it: its accessible text where it has one.
        for (int i = 0; i < combo->count(); ++i) {
            const QString read = combo->itemData(i, Qt::AccessibleTextRole).toString();
            texts << (read.isEmpty() ? combo->itemText(i) : read);
        }
    } else if (auto* tabs = qobject_cast<const QTabBar*>(widget)) {
        kind = QStringLiteral("tabs");
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
    } else if (auto* view = qobject_cast<const QAbstractItemView*>(widget); view && view->model()) {
        // A list or table: one text per row, its columns' texts between tabs, each cell read as a
        // screen reader reads it (its accessible text where it has one: an owner-drawn line).
        kind = QStringLiteral("list");
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < std::min(model->rowCount(), 100); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex cell = model->index(row, column);
                const QString read = cell.data(Qt::AccessibleTextRole).toString();
                cells << (read.isEmpty() ? cell.data(Qt::DisplayRole).toString() : read);
            }
            texts << cells.join(u'\t');
        }
    } else if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget));
               accessible && accessible->role() == QAccessible::List) {
        // A view that draws its items itself: one text per item a screen reader meets.
        kind = QStringLiteral("list");
        for (int i = 0; i < std::min(accessible->childCount(), 100); ++i)
            if (QAccessibleInterface* item = accessible->child(i))
                texts << item->text(QAccessible::Name);
    } else {
        return false;
    }
    return true;
}

// What shows of the widget: a view that draws its items itself is covered by its viewport,
// so what shows of that.
QRegion ShownRegion(const QWidget* widget) {
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(widget);
        area && area->viewport() && !qobject_cast<const QAbstractItemView*>(widget))
        return area->viewport()->visibleRegion();
    return widget->visibleRegion();
}

QString WalkJson() {
    QString out = QStringLiteral("[");
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets.prepend(window);
        for (QWidget* widget : widgets) {
            QString kind;
            QStringList texts;
            if (widget == window) {
                kind = QStringLiteral("window");
                texts << window->windowTitle();
            } else if (!widget->isVisible() || ShownRegion(widget).isEmpty() || !WalkKind(widget, kind, texts)) {
                continue;
            }
            QString name;
            QString description;
            if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget)) {
                name = accessible->text(QAccessible::Name);
                description = accessible->text(QAccessible::Description);
            }
            QString textList = QStringLiteral("[");
            for (const QString& text : texts)
                textList += (textList.size() > 1 ? QStringLiteral(",") : QString()) + JsonText(text);
            textList += u']';
            const QRect rect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
            if (out.size() > 1)
                out += u',';
            out += QStringLiteral("{\"kind\":%1,\"class\":%2,\"id\":%3,\"window\":%4,\"winid\":%5,%6,\"enabled\":%7,"
                                  "\"texts\":%8,\"accname\":%9,\"accdesc\":%10,\"tooltip\":%11,\"clipped\":%12}")
                       .arg(JsonText(kind), JsonText(TypeName(widget)), JsonText(widget->objectName()),
                            JsonText(window->windowTitle()), QString::number(window->winId()), RectFields(rect),
                            widget->isEnabled() ? "true" : "false", textList, JsonText(name))
                       .arg(JsonText(description), JsonText(widget->toolTip()),
                            widget != window && TextClipped(widget) ? "true" : "false");
        }
    }
    return out + u']';
}

// Every visible control and item of the visible windows that a screen reader reads no name of.
QString NamelessJson() {
    QString out = QStringLiteral("[");
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (const CNamelessControl& control : FindNamelessControls(window)) {
            if (out.size() > 1)
                out += u',';
            out += QStringLiteral("{\"winid\":%1,\"window\":%2,\"class\":%3,\"id\":%4,\"role\":%5,\"item\":%6,"
                                  "\"text\":%7}")
                       .arg(QString::number(window->winId()), JsonText(control.m_window), JsonText(control.m_className),
                            JsonText(control.m_id), JsonText(control.m_role), JsonText(control.m_item),
                            JsonText(DescribeNameless(control)));
        }
    }
    return out + u']';
}

// The text lookups the program made since the hook opened: a count, and each miss once.
std::atomic<long> gLookupCount{0};
std::mutex gLookupLock;
std::set<std::string> gLookupMisses;

void RecordLookup(ETextLookup kind, int section, unsigned number, bool found) {
    gLookupCount.fetch_add(1, std::memory_order_relaxed);
    if (found)
        return;
    const std::string key = kind == ETextLookup::eCatalogue
                                ? "catalogue " + std::to_string(section) + " " + std::to_string(number)
                                : "string " + std::to_string(number);
    std::lock_guard lock(gLookupLock);
    gLookupMisses.insert(key);
}

QString LookupsJson() {
    QString misses = QStringLiteral("[");
    {
        std::lock_guard lock(gLookupLock);
        for (const std::string& miss : gLookupMisses)
            misses += (misses.size() > 1 ? QStringLiteral(",") : QString()) + JsonText(QString::fromStdString(miss));
    }
    return QStringLiteral("{\"count\":%1,\"misses\":%2]}").arg(gLookupCount.load()).arg(misses);
}

QString TasksJson(const QString& argument) {
    CApp* app = CApp::GetApp();
    CAppCaptureFlow* flow = app != nullptr ? app->GetCameraCaptureFlow() : nullptr;
    CTaskManager* manager = flow != nullptr ? flow->GetTaskManager() : nullptr;
    if (manager == nullptr)
        return QStringLiteral("null");
    // The lock serialises the exports' developments of captures.
    constexpr int kDevelopmentLock = 3;
    static CTaskManager* developmentLockHolder = nullptr;
    if (argument == QStringLiteral("hold")) {
        manager->HoldWaitingTasks(true);
    } else if (argument == QStringLiteral("release")) {
        manager->HoldWaitingTasks(false);
    } else if (argument == QStringLiteral("lock") && developmentLockHolder == nullptr) {
        if (manager->Lock(kDevelopmentLock))
            developmentLockHolder = manager;
    } else if (argument == QStringLiteral("unlock") && developmentLockHolder == manager) {
        manager->Unlock(kDevelopmentLock);
        developmentLockHolder = nullptr;
    }
    static const char* const kStates[] = {"waiting", "active", "done", "aborted"};
    QString tasks = QStringLiteral("[");
    for (int i = 0; i < manager->GetTaskCount(); ++i) {
        CTask* task = manager->GetTaskAt(i);
        if (CTaskManager::AsServer(task) != nullptr)
            continue;
        const std::int32_t state = task->GetState();
        if (tasks.size() > 1)
            tasks += u',';
        tasks += QStringLiteral("{\"name\":%1,\"state\":%2,\"server\":%3,\"status\":%4}")
                     .arg(JsonText(QString::fromStdString(task->fName)),
                          JsonText(QString::fromLatin1(state >= 0 && state < 4 ? kStates[state] : "unknown")),
                          QString::number(task->fServerTask != nullptr ? task->fServerTask->fType : 0),
                          JsonText(QString::fromStdString(task->fStatusText)));
    }
    return QStringLiteral("{\"held\":%1,\"locked\":%2,\"pending\":%3,\"tasks\":%4]}")
        .arg(manager->AreWaitingTasksHeld() ? "true" : "false")
        .arg(developmentLockHolder == manager ? "true" : "false")
        .arg(manager->CountPending())
        .arg(tasks);
}

// A top-level window's frame as the window system has it now. The widget's own copy of the frame
// is brought up to date only by the window's next move or resize: one taken while the window
// manager's frame was still 1 x 1 round a sized window stays smaller than the window itself.
QRect FrameOf(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    return handle ? window->geometry().marginsAdded(handle->frameMargins()) : window->frameGeometry();
}

QString WindowsJson() {
    QString out = QStringLiteral("[");
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (out.size() > 1)
            out += u',';
        out += QStringLiteral("{\"class\":%1,\"id\":%2,\"title\":%3,\"winid\":%4,%5,\"enabled\":%6,\"active\":%7,\"modal\":%8}")
                   .arg(JsonText(TypeName(window)), JsonText(window->objectName()),
                        JsonText(window->windowTitle()), QString::number(window->winId()),
                        RectFields(FrameOf(window)), window->isEnabled() ? "true" : "false",
                        window->isActiveWindow() ? "true" : "false", window->isModal() ? "true" : "false");
    }
    return out + u']';
}

// Every visible widget that has a control id or shows a text.
QString ControlsJson() {
    QString out = QStringLiteral("[");
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!widget->isVisible() || (widget->objectName().isEmpty() && ShownText(widget).isEmpty()))
                continue;
            if (out.size() > 1)
                out += u',';
            out += WidgetJson(widget);
        }
    }
    return out + u']';
}

QString FindJson(const QString& wanted) {
    QString out = QStringLiteral("[");
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets.prepend(window);
        for (QWidget* widget : widgets) {
            if (!widget->isVisible())
                continue;
            if (widget->objectName() != wanted && widget->accessibleName() != wanted &&
                Plain(ShownText(widget)) != wanted && TypeName(widget) != wanted)
                continue;
            if (out.size() > 1)
                out += u',';
            out += WidgetJson(widget);
        }
    }
    return out + u']';
}

// The menu bar of the window with this X window id, or of the main window (0).
QMenuBar* MenuBarOf(WId window) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        auto* main = qobject_cast<QMainWindow*>(top);
        if (window == 0 ? main != nullptr && top->objectName() == QStringLiteral("CMainFrame") : top->winId() == window)
            return main && main->menuBar() ? main->menuBar() : top->findChild<QMenuBar*>();
    }
    return nullptr;
}

QString ActionJson(QWidget* owner, QAction* action, const QRect& local) {
    const QRect rect(owner->mapToGlobal(local.topLeft()), local.size());
    return QStringLiteral("{\"text\":%1,\"command\":%2,\"enabled\":%3,\"checked\":%4,%5}")
        .arg(JsonText(Plain(action->text())), QString::number(GetActionCommand(action)),
             action->isEnabled() ? "true" : "false", action->isChecked() ? "true" : "false", RectFields(rect));
}

bool ActionMatches(QAction* action, const QString& wanted) {
    return Plain(action->text()) == wanted || (GetActionCommand(action) != 0 && QString::number(GetActionCommand(action)) == wanted);
}

QString MenuBarJson(WId window, const QString& title) {
    QMenuBar* bar = MenuBarOf(window);
    if (!bar)
        return QStringLiteral("null");
    for (QAction* action : bar->actions())
        if (ActionMatches(action, title))
            return ActionJson(bar, action, bar->actionGeometry(action));
    return QStringLiteral("null");
}

QString PopupJson(const QString& text) {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return QStringLiteral("null");
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && ActionMatches(action, text))
            return ActionJson(menu, action, menu->actionGeometry(action));
    return QStringLiteral("null");
}

QString MenuTreeJson(QMenu* menu) {
    QString out = QStringLiteral("[");
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        if (out.size() > 1)
            out += u',';
        out += QStringLiteral("{\"text\":%1,\"command\":%2,\"enabled\":%3")
                   .arg(JsonText(Plain(action->text())), QString::number(GetActionCommand(action)),
                        action->isEnabled() ? "true" : "false");
        if (action->menu())
            out += QStringLiteral(",\"items\":") + MenuTreeJson(action->menu());
        out += u'}';
    }
    return out + u']';
}

QString MenusJson(WId window) {
    QMenuBar* bar = MenuBarOf(window);
    if (!bar)
        return QStringLiteral("null");
    QString out = QStringLiteral("[");
    for (QAction* action : bar->actions()) {
        if (out.size() > 1)
            out += u',';
        out += QStringLiteral("{\"text\":%1,\"items\":%2}")
                   .arg(JsonText(Plain(action->text())), action->menu() ? MenuTreeJson(action->menu()) : QStringLiteral("[]"));
    }
    return out + u']';
}

// The ticks of a timer on the user-interface thread and the paints of the progress bars that
// show a new value, from the last `live start` on.
class CLivenessWatch : public QObject {
public:
    CLivenessWatch() : QObject(QCoreApplication::instance()) {
        m_disk.thread = static_cast<pid_t>(::syscall(SYS_gettid));
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        QCoreApplication::instance()->installEventFilter(this);
    }
    void Start() {
        m_ticks = 0;
        m_longestTick = 0;
        m_longestOwnTick = 0;
        m_lastTick = m_clock.elapsed();
        m_disk.tickAt = SteadyMs();
        m_lastWait = MachineWaitMs();
        if (!m_disk.watcher.joinable())
            m_disk.watcher = std::thread([disk = &m_disk] { WatchDiskWaits(*disk); });
        m_moves = 0;
        m_longestMove = 0;
        m_lastMove = -1;
        m_texts.clear();
        m_timer.start(200);
    }
    QString Json() const {
        const qint64 sinceTick = m_timer.isActive() ? m_clock.elapsed() - m_lastTick : 0;
        QString texts = QStringLiteral("[");
        for (const QString& text : m_texts)
            texts += (texts.size() > 1 ? QStringLiteral(",") : QString()) + JsonText(text);
        texts += u']';
        return QStringLiteral(
                   "{\"ticks\":%1,\"longest_tick_ms\":%2,\"progress_moves\":%3,\"longest_move_ms\":%4,"
                   "\"longest_tick_own_ms\":%5,\"texts\":%6}")
            .arg(m_ticks)
            .arg(std::max(m_longestTick, sinceTick))
            .arg(m_moves)
            .arg(m_longestMove)
            .arg(std::max(m_longestOwnTick, sinceTick - (MachineWaitMs() - m_lastWait)))
            .arg(texts);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Paint || !m_timer.isActive())
            return false;
        auto* bar = qobject_cast<QProgressBar*>(object);
        if (!bar)
            return false;
        const auto last = m_painted.find(bar);
        if (last != m_painted.end() && last->second == bar->value())
            return false;
        m_painted[bar] = bar->value();
        // The texts the bars showed, each once (the first few dozen).
        const QString text = bar->text();
        if (!text.isEmpty() && !m_texts.contains(text) && m_texts.size() < 40)
            m_texts.append(text);
        const qint64 now = m_clock.elapsed();
        if (m_lastMove >= 0)
            m_longestMove = std::max(m_longestMove, now - m_lastMove);
        m_lastMove = now;
        ++m_moves;
        return false;
    }

private:
    void Tick() {
        const qint64 now = m_clock.elapsed();
        const qint64 wait = MachineWaitMs();
        m_disk.tickAt = SteadyMs();
        m_longestTick = std::max(m_longestTick, now - m_lastTick);
        m_longestOwnTick = std::max(m_longestOwnTick, now - m_lastTick - (wait - m_lastWait));
        m_lastTick = now;
        m_lastWait = wait;
        ++m_ticks;
    }

    // The time this thread has spent ready to run while waiting for a processor (the second
    // field of its scheduler statistics, in ns), in ms; 0 where the system keeps none.
    static qint64 ProcessorWaitMs() {
        std::ifstream stats("/proc/thread-self/schedstat");
        unsigned long long running = 0, waiting = 0;
        if (!(stats >> running >> waiting))
            return 0;
        return static_cast<qint64>(waiting / 1000000ULL);
    }

    qint64 MachineWaitMs() const { return ProcessorWaitMs() + m_disk.waitMs.load(); }

    static qint64 SteadyMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Whether the user-interface thread sleeps uninterruptibly now (state D: waiting for the
    // disk, as in a flush of a file).
    static bool ThreadWaitsForDisk(pid_t thread) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(thread));
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char text[512];
        const ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (got <= 0)
            return false;
        text[got] = 0;
        const char* end = std::strrchr(text, ')');
        return end != nullptr && end[1] == ' ' && end[2] == 'D';
    }

    // A thread of its own adds up the time the user-interface thread waits for the disk: while
    // a tick is overdue it looks at the thread's state every 2 ms, otherwise it rests 20 ms.
    // Kept for the whole run and ended, its thread joined, with this library's statics: the
    // thread stops before the library's code goes away at the program's end.
    struct SDiskWaits {
        ~SDiskWaits() {
            stop = true;
            if (watcher.joinable())
                watcher.join();
        }
        pid_t thread = 0;
        std::atomic<qint64> tickAt{0};
        std::atomic<qint64> waitMs{0};
        std::atomic<bool> stop{false};
        std::thread watcher;
    };
    static SDiskWaits& DiskWaits() {
        static SDiskWaits waits;
        return waits;
    }
    static void WatchDiskWaits(SDiskWaits& disk) {
        qint64 last = SteadyMs();
        while (!disk.stop.load()) {
            const qint64 now = SteadyMs();
            const bool overdue = now - disk.tickAt.load() > 210;
            if (overdue && ThreadWaitsForDisk(disk.thread))
                disk.waitMs += now - last;
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(overdue ? 2 : 20));
        }
    }

    QElapsedTimer m_clock;
    QTimer m_timer;
    SDiskWaits& m_disk = DiskWaits();
    int m_ticks = 0;
    qint64 m_longestTick = 0;
    qint64 m_longestOwnTick = 0;
    qint64 m_lastTick = 0;
    qint64 m_lastWait = 0;
    int m_moves = 0;
    qint64 m_longestMove = 0;
    qint64 m_lastMove = -1;
    std::map<const QObject*, int> m_painted;
    QStringList m_texts;
};

QString LiveJson(const QString& argument) {
    static CLivenessWatch* watch = new CLivenessWatch;
    if (argument == QStringLiteral("start"))
        watch->Start();
    return watch->Json();
}

// The camera as the program holds it: whether it is the current device, busy with an
// exchange, bringing the back into use, and the phases of that which are done (the back
// update flags), its state flags, the calibration mode of the camera preferences and the
// exposures the simulated back has started, and its custom white gains (null when it has none);
// null without one. "calibration <n>" first sets the
// calibration mode and clears the camera's valid black reference (state flag 0x8).
QString CameraJson(const QString& argument) {
    IAppLink* app = GetAppLink();
    IPreviewWindowLink* preview = app ? app->GetPreviewWindow() : nullptr;
    CCamera* camera = preview ? preview->GetCurrentCameraObject() : nullptr;
    if (!camera)
        return QStringLiteral("null");
    CCameraPreferences* preferences = GetCameraPreferences();
    if (argument.startsWith(QStringLiteral("calibration "))) {
        bool ok = false;
        const int mode = argument.mid(12).toInt(&ok);
        if (!ok || mode < 0 || mode > 255 || !preferences)
            return QStringLiteral("{\"error\":\"calibration mode\"}");
        preferences->fCalibrationMode = static_cast<std::uint8_t>(mode);
        camera->SetStateFlags(camera->GetStateFlags() & ~0x8u);
    }
    const CSimulatedHardware* hardware = GetAttachedSimulatedHardware();
    const int exposures = hardware && hardware->Back() ? hardware->Back()->ExposureStarts() : -1;
    // The simulated back's capture and display setup pages as the host last wrote them (from
    // their code byte on, in hex; empty before the first write).
    auto page = [hardware](std::uint8_t code) {
        if (!hardware || !hardware->Back())
            return QStringLiteral("\"\"");
        const std::vector<std::uint8_t> bytes = hardware->Back()->WrittenPage(code);
        return JsonText(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())).toHex()));
    };
    const std::array<double, 3>& gains = camera->GetCustomWhite();
    const QString customWhite = camera->HasCustomWhite()
                                    ? QStringLiteral("[%1,%2,%3]").arg(gains[0]).arg(gains[1]).arg(gains[2])
                                    : QStringLiteral("null");
    return QStringLiteral("{\"current\":%1,\"busy\":%2,\"updating\":%3,\"update_flags\":%4,\"state_flags\":%5,"
                          "\"calibration_mode\":%6,\"back_exposures\":%7,\"capture_page\":%8,"
                          "\"display_page\":%9,\"custom_white\":%10,\"shutter_time\":%11}")
        .arg(preview->GetCurrentDeviceType() == 1 ? "true" : "false", camera->IsBusy() ? "true" : "false",
             camera->IsUpdatingBack() ? "true" : "false", QString::number(camera->GetBackUpdateFlags()),
             QString::number(camera->GetStateFlags()),
             QString::number(preferences ? preferences->fCalibrationMode : -1), QString::number(exposures),
             page(0x23), page(0x2C), customWhite, QString::number(camera->GetShutterTime()));
}

// The main window's preview view: its zoom, the image and off-screen extents and the state of
// its full-resolution path.
QString PreviewJson() {
    CPreview* view = nullptr;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* found = dynamic_cast<CPreview*>(widget); found && found->isVisible())
            view = found;
    if (!view)
        return QStringLiteral("null");
    auto rect = [](const CRect& r) { return QStringLiteral("[%1,%2,%3,%4]").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom); };
    auto size = [](const QSize& s) { return QStringLiteral("[%1,%2]").arg(s.width()).arg(s.height()); };
    return QStringLiteral("{\"zoom\":%1,\"image\":%2,\"offscreen\":%3,\"total\":%4,\"hires_source\":%5,"
                          "\"stored_preview\":%6,\"hires_mode\":%7,\"hires_active\":%8,\"hires_picture\":%9,"
                          "\"waits_hires\":%10,\"thumbnail\":%11,\"reduction\":%12,\"scroll\":%13,\"client\":%14,"
                          "\"update_idle\":%15}")
        .arg(QString::number(view->GetZoomFactor() * 100.0f), rect(view->GetImageRectCopy()),
             rect(view->GetOffscreenRect()), size(view->GetTotalSize()), size(view->m_szHiresSource),
             size(view->GetStoredPreviewSize()), view->IsHiresMode() ? "true" : "false",
             view->IsHiresActive() ? "true" : "false", view->IsHiresCaptureSourceSet() ? "true" : "false",
             view->IsWaitingForHiresResult() ? "true" : "false")
        .arg(view->IsThumbnailShown() ? "true" : "false", QString::number(view->GetReductionFactor()),
             QStringLiteral("[%1,%2]").arg(view->GetScrollPosition().x()).arg(view->GetScrollPosition().y()),
             size(view->GetClientSize()), view->IsUpdateIdle() ? "true" : "false");
}

QString Answer(const QString& request) {
    const qsizetype space = request.indexOf(u' ');
    const QString verb = space < 0 ? request : request.left(space);
    const QString argument = space < 0 ? QString() : request.mid(space + 1);
    if (verb == QStringLiteral("windows"))
        return WindowsJson();
    if (verb == QStringLiteral("find"))
        return FindJson(argument);
    if (verb == QStringLiteral("controls"))
        return ControlsJson();
    if (verb == QStringLiteral("menubar"))
        return MenuBarJson(0, argument);
    if (verb == QStringLiteral("windowmenubar")) {
        const qsizetype split = argument.indexOf(u' ');
        return MenuBarJson(argument.left(split).toULongLong(), split < 0 ? QString() : argument.mid(split + 1));
    }
    if (verb == QStringLiteral("popup"))
        return PopupJson(argument);
    if (verb == QStringLiteral("menus"))
        return MenusJson(argument.toULongLong());
    if (verb == QStringLiteral("walk"))
        return WalkJson();
    if (verb == QStringLiteral("nameless"))
        return NamelessJson();
    if (verb == QStringLiteral("lookups"))
        return LookupsJson();
    if (verb == QStringLiteral("tasks"))
        return TasksJson(argument);
    if (verb == QStringLiteral("camera"))
        return CameraJson(argument);
    if (verb == QStringLiteral("live"))
        return LiveJson(argument);
    if (verb == QStringLiteral("preview"))
        return PreviewJson();
    if (verb == QStringLiteral("focus")) {
        // With what a screen reader reads of it.
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return QStringLiteral("null");
        QString json = WidgetJson(focus);
        json.chop(1);
        // The modifiers as the program holds them: the key tracker's (Alt, Ctrl, Shift and
        // Delete as bits 0 to 3) and the toolkit's of the last input event.
        unsigned held = 0;
        for (int key = eHeldKeyAlt; key <= eHeldKeyDelete; ++key)
            if (::IsKeyHeld(key))
                held |= 1u << key;
        return json + QStringLiteral(",\"accname\":%1,\"buttons\":%2,\"held\":%3,\"modifiers\":%4}")
                          .arg(JsonText(AccessibleNameOf(QAccessible::queryAccessibleInterface(focus))),
                               QString::number(QGuiApplication::mouseButtons().toInt()), QString::number(held),
                               QString::number(QGuiApplication::keyboardModifiers().toInt()));
    }
    return QStringLiteral("{\"error\":%1}").arg(JsonText(QStringLiteral("unknown request ") + verb));
}

// One connection at a time: the test's.
class CDriverHook : public QObject {
public:
    explicit CDriverHook(int listener) : QObject(QCoreApplication::instance()), m_listener(listener) {
        auto* notifier = new QSocketNotifier(listener, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { Accept(); });
    }

private:
    void Accept() {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        if (m_client >= 0) {
            delete m_reader;
            ::close(m_client);
        }
        m_client = client;
        m_pending.clear();
        m_reader = new QSocketNotifier(client, QSocketNotifier::Read, this);
        connect(m_reader, &QSocketNotifier::activated, this, [this] { Read(); });
    }
    void Read() {
        char buffer[4096];
        const ssize_t got = ::read(m_client, buffer, sizeof buffer);
        if (got <= 0) {
            m_reader->deleteLater();
            m_reader = nullptr;
            ::close(m_client);
            m_client = -1;
            return;
        }
        m_pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n')) {
            const QString request = QString::fromUtf8(m_pending.data(), static_cast<qsizetype>(end)).trimmed();
            m_pending.erase(0, end + 1);
            const QByteArray reply = Answer(request).toUtf8() + '\n';
            for (qsizetype sent = 0; sent < reply.size();) {
                const ssize_t wrote = ::write(m_client, reply.constData() + sent, static_cast<std::size_t>(reply.size() - sent));
                if (wrote <= 0 && errno != EINTR)
                    return;
                sent += wrote > 0 ? wrote : 0;
            }
        }
    }

    int m_listener;
    int m_client = -1;
    QSocketNotifier* m_reader = nullptr;
    std::string m_pending;
};

void ListenForDriver() {
    const char* path = std::getenv("VANTREL_DRIVER_SOCKET");
    if (!path || !*path || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path)
        return;
    std::strcpy(address.sun_path, path);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return;
    ::unlink(path);
    const mode_t previous = ::umask(0177);
    const bool bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::listen(listener, 1) != 0) {
        ::close(listener);
        return;
    }
    new CDriverHook(listener);
}

// Called while the application object is being made: the hook starts once its loop runs;
// the lookups are recorded from now on.
void StartDriverHook() {
    const char* path = std::getenv("VANTREL_DRIVER_SOCKET");
    if (path && *path)
        SetTextLookupListener(&RecordLookup);
    QMetaObject::invokeMethod(QCoreApplication::instance(), &ListenForDriver, Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDriverHook)
