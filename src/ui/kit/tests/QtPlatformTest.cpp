#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QPixmap>
#include <QDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "core/DebugSettings.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/WindowMessagePoster.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"

namespace {

// A window that keeps the numbered messages it receives.
class CReceiver : public QWidget {
public:
    std::vector<CPostedWindowMessage> m_received;

protected:
    bool event(QEvent* event) override {
        if (event->type() == CWindowMessageEvent::EventType()) {
            auto* message = static_cast<CWindowMessageEvent*>(event);
            m_received.push_back({this, message->m_message, message->m_wParam, message->m_lParam});
            return true;
        }
        return QWidget::event(event);
    }
};

class QtPlatformTest : public testing::Test {
protected:
    void SetUp() override { InstallQtPlatformInterfaces(); }
    void TearDown() override { UninstallQtPlatformInterfaces(); }
};

} // namespace

TEST_F(QtPlatformTest, MessagesPostedByAWorkerReachTheWindowInOrder) {
    CReceiver window;
    const WindowHandle handle = ToWindowHandle(&window);
    std::thread worker([handle] {
        EXPECT_EQ(PostWindowMessage(handle, 8938, 1, -2), 1);
        EXPECT_EQ(PostWindowMessage(handle, 8939, 3, 4), 1);
    });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.m_received.size() == 2; }, 2000));
    EXPECT_EQ(window.m_received[0].m_message, 8938u);
    EXPECT_EQ(window.m_received[0].m_wParam, 1u);
    EXPECT_EQ(window.m_received[0].m_lParam, -2);
    EXPECT_EQ(window.m_received[1].m_message, 8939u);
    // Nothing went to the headless list.
    EXPECT_TRUE(GetHeadlessWindowMessagePoster().TakePosted().empty());
}

TEST_F(QtPlatformTest, MessagesForAVanishedWindowAreDropped) {
    auto* window = new CReceiver;
    const WindowHandle handle = ToWindowHandle(window);
    std::thread worker([handle] { PostWindowMessage(handle, 5120); });
    worker.join();
    // The window is gone before the message is delivered.
    window->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // On the user-interface thread a dead handle is refused at once.
    EXPECT_EQ(PostWindowMessage(handle, 5120), 0);
    EXPECT_EQ(PostWindowMessage(nullptr, 5120), 0);
    EXPECT_EQ(WidgetFromHandle(handle), nullptr);
}

TEST_F(QtPlatformTest, AWorkerBoxRunsOnTheUserInterfaceThread) {
    QWidget frame;
    RegisterAppWindow(&frame);
    std::atomic<int> answer{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = AppMessageBox(u"Overwrite the file?", MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION);
        done = true;
    });
    // The box runs its own loop on this thread; a timer inside that loop answers it.
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool frameEnabled = true;
    int showing = 0;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        answerer.stop();
        text = box->text();
        icon = box->icon();
        frameEnabled = frame.isEnabled();
        showing = GetBoxShowingFlag();
        // Enter presses the default button, the second one: No.
        QTest::keyClick(box, Qt::Key_Return);
    });
    answerer.start(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    worker.join();
    EXPECT_EQ(answer.load(), IDNO);
    EXPECT_EQ(text, QStringLiteral("Overwrite the file?"));
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_FALSE(frameEnabled); // the application is disabled while the box is open
    EXPECT_EQ(showing, 1);
    EXPECT_TRUE(frame.isEnabled());
    EXPECT_EQ(GetBoxShowingFlag(), 0);
    UnregisterAppWindow(&frame);
}

// Pictures of one colour per number.
class CNumberedIcons : public IResourceImageSource {
public:
    static QRgb ColourOf(int id) { return QColor::fromHsv((id * 37) % 360, 255, 200).rgb(); }
    QPixmap LoadBitmap(const QString&) override { return {}; }
    QPixmap LoadIcon(int id) override {
        QPixmap pixmap(16, 16);
        pixmap.fill(ColourOf(id));
        return pixmap;
    }
};

TEST_F(QtPlatformTest, ACustomIconNumberReplacesTheStandardIconAndBoxesCarryTheApplicationsIcon) {
    CNumberedIcons icons;
    SetResourceImageSource(&icons);
    struct Seen {
        QRgb shown = 0;
        QMessageBox::Icon standard = QMessageBox::NoIcon;
        QRgb window = 0;
    };
    const auto show = [](int customIcon) {
        Seen seen;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            answerer.stop();
            seen.shown = box->iconPixmap().toImage().pixel(4, 4);
            seen.standard = box->icon();
            seen.window = box->windowIcon().pixmap(16, 16).toImage().pixel(4, 4);
            QTest::keyClick(box, Qt::Key_Return);
        });
        answerer.start(10);
        AppMessageBox(u"Firmware notice", MB_ICONERROR, 0, customIcon);
        return seen;
    };
    const Seen custom = show(128);
    EXPECT_EQ(custom.shown, CNumberedIcons::ColourOf(128));
    EXPECT_EQ(custom.window, CNumberedIcons::ColourOf(110));
    const Seen standard = show(-1);
    EXPECT_EQ(standard.standard, QMessageBox::Critical);
    EXPECT_NE(standard.shown, CNumberedIcons::ColourOf(128));
    EXPECT_EQ(standard.window, CNumberedIcons::ColourOf(110));
    SetResourceImageSource(nullptr);
}

TEST_F(QtPlatformTest, TheConfirmationDialogAnswersThroughThePresenter) {
    std::atomic<bool> done{false};
    std::atomic<bool> ok{true};
    std::thread worker([&] {
        ok = AskOkCancel(u"All frames", u"Delete?");
        done = true;
    });
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            answerer.stop();
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    });
    answerer.start(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    worker.join();
    EXPECT_FALSE(ok.load());
}

// A file dialog that the core asks for (the local server's chooser, the linker map's) runs as
// every modal dialog: while it is up the preview's drag ghost has been cleared, its
// ghost-rectangle cursor is held and the modal flag is up; afterwards all of it is back.
TEST_F(QtPlatformTest, TheCoresFileDialogRunsAsEveryModalDialog) {
    int cleared = 0;
    SetClearPreviewDragGhostHook([&cleared] {
        ++cleared;
        return true;
    });
    CDelayGhostRectCursor::ResetState();
    bool shown = false;
    bool held = false;
    bool modal = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shown = true;
        held = CDelayGhostRectCursor::IsSuppressed();
        modal = IsModalStateActive();
        dialog->reject();
    });
    CFileDialogRequest request;
    request.m_open = true;
    request.m_title = u"Please select a local server (Hostbridge32.exe)";
    request.m_filter = u"Application (*.exe)|*.exe|All Files (*.*)|*.*||";
    EXPECT_EQ(GetMessageBoxPresenter().RunFileDialog(request), IDCANCEL);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(held);
    EXPECT_TRUE(modal);
    EXPECT_EQ(cleared, 1);
    EXPECT_FALSE(CDelayGhostRectCursor::IsSuppressed());
    EXPECT_FALSE(IsModalStateActive());
    SetClearPreviewDragGhostHook(nullptr);
    CDelayGhostRectCursor::ResetState();
}

TEST_F(QtPlatformTest, ScreenMetricsComeFromTheScreens) {
    const CScreenMetrics metrics = GetScreenMetrics();
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(metrics.m_primaryWidth, primary.width());
    EXPECT_EQ(metrics.m_primaryHeight, primary.height());
    EXPECT_EQ(metrics.m_monitorCount, static_cast<int>(QGuiApplication::screens().size()));
    EXPECT_GE(metrics.m_virtualWidth, metrics.m_primaryWidth);
}

namespace {

// The modifier keys and Delete reach the core's key-state source from the event filter.
TEST_F(QtPlatformTest, HeldKeysReachTheCoresKeyStateSource) {
    QWidget widget;
    ASSERT_NE(GetKeyStateSource(), nullptr);
    const auto send = [&](QEvent::Type type, int key) {
        QKeyEvent event(type, key, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    };
    send(QEvent::KeyPress, Qt::Key_Control);
    send(QEvent::KeyPress, Qt::Key_Delete);
    EXPECT_TRUE(IsKeyHeld(eHeldKeyCtrl));
    EXPECT_TRUE(IsKeyHeld(eHeldKeyDelete));
    EXPECT_FALSE(IsKeyHeld(eHeldKeyAlt));
    send(QEvent::KeyRelease, Qt::Key_Control);
    EXPECT_FALSE(IsKeyHeld(eHeldKeyCtrl));
    EXPECT_TRUE(IsKeyHeld(eHeldKeyDelete));
    send(QEvent::KeyRelease, Qt::Key_Delete);
    EXPECT_FALSE(IsKeyHeld(eHeldKeyDelete));
}

} // namespace
