#include "ui/kit/QtPlatform.h"

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/ControlNames.h"
#include "ui/kit/DialogFrame.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/OKCancel.h"
#include "ui/kit/ResourceImages.h"

namespace {

bool OnUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// --- Message boxes ---

struct CButtonSpec {
    int id;
    QMessageBox::StandardButton standard;
    const char* text; // for the answers Qt has no standard button for
};

std::vector<CButtonSpec> ButtonsOf(unsigned type) {
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return {{IDOK, QMessageBox::Ok, nullptr}, {IDCANCEL, QMessageBox::Cancel, nullptr}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, QMessageBox::Abort, nullptr},
                {IDRETRY, QMessageBox::Retry, nullptr},
                {IDIGNORE, QMessageBox::Ignore, nullptr}};
    case MB_YESNOCANCEL:
        return {{IDYES, QMessageBox::Yes, nullptr}, {IDNO, QMessageBox::No, nullptr},
                {IDCANCEL, QMessageBox::Cancel, nullptr}};
    case MB_YESNO:
        return {{IDYES, QMessageBox::Yes, nullptr}, {IDNO, QMessageBox::No, nullptr}};
    case MB_RETRYCANCEL:
        return {{IDRETRY, QMessageBox::Retry, nullptr}, {IDCANCEL, QMessageBox::Cancel, nullptr}};
    case MB_CANCELTRYCONTINUE:
        return {{IDCANCEL, QMessageBox::Cancel, nullptr},
                {IDTRYAGAIN, QMessageBox::NoButton, "Try Again"},
                {IDCONTINUE, QMessageBox::NoButton, "Continue"}};
    default:
        return {{IDOK, QMessageBox::Ok, nullptr}};
    }
}

QMessageBox::Icon IconOf(unsigned type) {
    switch (type & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The application's icon, the small icon of every box.
constexpr int kBoxApplicationIcon = 110;

class CQtMessageBoxPresenter : public CMessageBoxPresenter {
public:
    int ShowBox(const CMessageBoxRequest& request) override {
        int answer = 0;
        RunOnUiThread([&] { answer = ShowOnUiThread(request); });
        return answer;
    }

    bool RunOkCancel(const std::u16string& message, const std::u16string& second, bool flush) override {
        bool ok = false;
        RunOnUiThread([&] {
            // Without a parent; the second text is the caption.
            COKCancel dialog(nullptr);
            dialog.m_sMessage = QString::fromStdU16String(message);
            if (!second.empty())
                dialog.m_sCaption = QString::fromStdU16String(second);
            ok = RunModalDialog(&dialog) == IDOK;
            if (flush)
                QCoreApplication::processEvents();
        });
        return ok;
    }

    bool CloseSplashWindow() override {
        bool closed = false;
        RunOnUiThread([&] { closed = ::CloseSplashWindow(); });
        return closed;
    }

    void DisableAppWindows() override {
        RunOnUiThread([] { PushDisableAppWindows(); });
    }

    void EnableAppWindows() override {
        RunOnUiThread([] { PopDisableAppWindows(); });
    }

    WindowHandle GetActiveWindow() override {
        WindowHandle active = nullptr;
        RunOnUiThread([&] { active = ToWindowHandle(QApplication::activeWindow()); });
        return active;
    }

    bool IsWindowVisible(WindowHandle window) override {
        bool visible = false;
        RunOnUiThread([&] {
            QWidget* widget = WidgetFromHandle(window);
            visible = widget && widget->isVisible();
        });
        return visible;
    }

    bool IsValidWindow(WindowHandle window) override {
        bool valid = false;
        RunOnUiThread([&] { valid = WidgetFromHandle(window) != nullptr; });
        return valid;
    }

    // The program's open or save dialog for the request; the chosen path goes into it.
    int RunFileDialog(CFileDialogRequest& request) override {
        int answer = IDCANCEL;
        RunOnUiThread([&] {
            QWidget* parent = request.m_parent ? WidgetFromHandle(request.m_parent) : GetAppMainWindow();
            CKSFileDialog dialog(request.m_open, QString::fromStdU16String(request.m_defaultExtension),
                                 QString::fromStdU16String(request.m_fileName), request.m_flags,
                                 QString::fromStdU16String(request.m_filter), parent, false);
            dialog.SetTitle(QString::fromStdU16String(request.m_title));
            dialog.SetLocation(request.m_folderSlot);
            // As every modal dialog of the program: windows disabled, the preview's drag ghost
            // cleared and its ghost-rectangle cursor held, the modal flag up.
            answer = RunModalDialog(&dialog);
            if (answer == IDOK)
                request.m_path = dialog.GetPathName().toStdU16String();
        });
        return answer;
    }

    bool IsForegroundWindowModal() override {
        bool modal = false;
        RunOnUiThread([&] { modal = QApplication::activeModalWidget() != nullptr; });
        return modal;
    }

    void PostQuit(int exitCode) override {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
    }

private:
    static int ShowOnUiThread(const CMessageBoxRequest& request) {
        QWidget* parent = nullptr;
        if (!request.m_ownerless)
            parent = request.m_parent ? WidgetFromHandle(request.m_parent) : GetAppMainWindow();
        QMessageBox box(parent);
        box.setText(QString::fromStdU16String(request.m_text));
        box.setWindowTitle(QString::fromStdU16String(request.m_caption.empty() ? LoadResourceText("Vantrel", 41525)
                                                                               : request.m_caption));
        box.setIcon(IconOf(request.m_type));
        // A custom icon number puts that picture in place of the type's standard icon; the
        // box's window carries the application's icon.
        if (request.m_customIcon != -1)
            if (const QPixmap custom = LoadResourceIcon(request.m_customIcon); !custom.isNull())
                box.setIconPixmap(custom);
        if (const QPixmap application = LoadResourceIcon(kBoxApplicationIcon); !application.isNull())
            box.setWindowIcon(QIcon(application));
        std::vector<std::pair<QAbstractButton*, int>> answers;
        const int defaultId = GetDefaultButton(request.m_type);
        for (const CButtonSpec& spec : ButtonsOf(request.m_type)) {
            QAbstractButton* button = spec.standard != QMessageBox::NoButton
                                          ? box.addButton(spec.standard)
                                          : box.addButton(QString::fromLatin1(spec.text), QMessageBox::ActionRole);
            answers.emplace_back(button, spec.id);
            if (spec.id == defaultId)
                box.setDefaultButton(qobject_cast<QPushButton*>(button));
            if (spec.id == IDCANCEL)
                box.setEscapeButton(button);
        }
        QWidget* foreground = request.m_restoreForeground ? QApplication::activeWindow() : nullptr;
        box.exec();
        if (foreground && WidgetFromHandle(ToWindowHandle(foreground)))
            foreground->activateWindow();
        QAbstractButton* clicked = box.clickedButton();
        for (const auto& [button, id] : answers) {
            if (button == clicked)
                return id;
        }
        // Closed without a button: the escape answer, as the system answers.
        return (request.m_type & 0xF) == MB_OK ? IDOK : IDCANCEL;
    }
};

// --- Window messages ---

// Carries a message to the user-interface thread, where the window is looked up again.
class CDispatchEvent : public QEvent {
public:
    CDispatchEvent(WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
        : QEvent(Type()), m_window(window), m_message(message), m_wParam(wParam), m_lParam(lParam) {}
    static QEvent::Type Type() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    WindowHandle m_window;
    unsigned m_message;
    std::uintptr_t m_wParam;
    std::intptr_t m_lParam;
};

class CDispatcher : public QObject {
public:
    using QObject::QObject;
    bool event(QEvent* event) override {
        if (event->type() != CDispatchEvent::Type())
            return QObject::event(event);
        auto* dispatch = static_cast<CDispatchEvent*>(event);
        if (QWidget* widget = WidgetFromHandle(dispatch->m_window)) {
            CWindowMessageEvent message(dispatch->m_message, dispatch->m_wParam, dispatch->m_lParam);
            QCoreApplication::sendEvent(widget, &message);
        }
        return true;
    }
};

class CQtWindowMessagePoster : public CWindowMessagePoster {
public:
    int PostWindowMessage(WindowHandle window, unsigned message, std::uintptr_t wParam,
                          std::intptr_t lParam) override {
        if (!window || !m_dispatcher)
            return 0;
        if (OnUiThread() && !WidgetFromHandle(window))
            return 0;
        QCoreApplication::postEvent(m_dispatcher, new CDispatchEvent(window, message, wParam, lParam));
        return 1;
    }

    void Attach(QObject* dispatcher) { m_dispatcher = dispatcher; }

private:
    QObject* m_dispatcher = nullptr;
};

CScreenMetrics QtScreenMetrics() {
    CScreenMetrics metrics;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return metrics;
    metrics.m_primaryWidth = primary->geometry().width();
    metrics.m_primaryHeight = primary->geometry().height();
    const QRect desktop = primary->virtualGeometry();
    metrics.m_virtualLeft = desktop.left();
    metrics.m_virtualTop = desktop.top();
    metrics.m_virtualWidth = desktop.width();
    metrics.m_virtualHeight = desktop.height();
    metrics.m_monitorCount = static_cast<int>(QGuiApplication::screens().size());
    return metrics;
}

CQtMessageBoxPresenter& Presenter() {
    static CQtMessageBoxPresenter presenter;
    return presenter;
}

CQtWindowMessagePoster& Poster() {
    static CQtWindowMessagePoster poster;
    return poster;
}

} // namespace

void RunOnUiThread(const std::function<void()>& work) {
    if (OnUiThread() || !QCoreApplication::instance()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), work, Qt::BlockingQueuedConnection);
}

CWindowMessageEvent::CWindowMessageEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
    : QEvent(EventType()), m_message(message), m_wParam(wParam), m_lParam(lParam) {}

QEvent::Type CWindowMessageEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QWidget* WidgetFromHandle(WindowHandle window) {
    if (!window || !QApplication::instance())
        return nullptr;
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        if (static_cast<void*>(widget) == window)
            return widget;
    }
    return nullptr;
}

void InstallQtPlatformInterfaces() {
    static QObject* dispatcher = nullptr;
    if (!dispatcher && QCoreApplication::instance())
        dispatcher = new CDispatcher(QCoreApplication::instance());
    Poster().Attach(dispatcher);
    SetMessageBoxPresenter(&Presenter());
    SetWindowMessagePoster(&Poster());
    SetScreenMetricsProvider(&QtScreenMetrics);
    InstallKeyStateTracker();
    InstallDialogFrameFilter();
    InstallControlNaming();
}

void UninstallQtPlatformInterfaces() {
    SetMessageBoxPresenter(nullptr);
    SetWindowMessagePoster(nullptr);
    SetScreenMetricsProvider(nullptr);
}
