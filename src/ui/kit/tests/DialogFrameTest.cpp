// The frame of modal dialogs and message boxes: only the title, the system menu and the close
// button, told to the window system before the window is mapped; modeless windows keep theirs.
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include "core/MessageBox.h"
#include "ui/kit/Dialog.h"
#include "ui/kit/DialogFrame.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/QtPlatform.h"

namespace {

// Runs `show` and, once a modal window is up, records the flags its native window was given,
// lets `onShown` look at it and closes it.
Qt::WindowFlags FlagsOfTheModalWindow(const std::function<void()>& show,
                                      const std::function<void(QWidget*)>& onShown = {}) {
    Qt::WindowFlags flags;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->windowHandle() || !modal->windowHandle()->isExposed())
            return;
        poll.stop();
        flags = modal->windowHandle()->flags();
        EXPECT_EQ(flags, modal->windowFlags());
        if (onShown)
            onShown(modal);
        static_cast<QDialog*>(modal)->reject();
    });
    poll.start(5);
    show();
    return flags;
}

void ExpectDialogFrame(Qt::WindowFlags flags) {
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags & (Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
}

} // namespace

TEST(DialogFrame, ModalDialogsAndMessageBoxesGetOnlyTheCloseButton) {
    InstallQtPlatformInterfaces();
    struct Case {
        const char* name;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"message box", [] { AppMessageBox(u"Focus calibration failed.", MB_OKCANCEL, 0, -1); }},
        {"program dialog",
         [] {
             CDialog dialog(100);
             dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowMinMaxButtonsHint);
             RunModalDialog(&dialog);
         }},
        {"plain dialog",
         [] {
             QDialog dialog(nullptr, Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint);
             RunModalDialog(&dialog);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectDialogFrame(FlagsOfTheModalWindow(c.show));
    }
    UninstallQtPlatformInterfaces();
}

TEST(DialogFrame, ModelessWindowsAndFramelessDialogsKeepTheirFlags) {
    InstallQtPlatformInterfaces();
    QDialog tool(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    const Qt::WindowFlags toolFlags = tool.windowFlags();
    tool.show();
    EXPECT_EQ(tool.windowFlags(), toolFlags);
    tool.hide();
    const Qt::WindowFlags frameless = Qt::Dialog | Qt::FramelessWindowHint;
    EXPECT_EQ(ModalDialogFrameFlags(frameless), frameless);
    // Other hints than the frame's buttons stay.
    EXPECT_TRUE(ModalDialogFrameFlags(Qt::Dialog | Qt::WindowStaysOnTopHint).testFlag(Qt::WindowStaysOnTopHint));
    UninstallQtPlatformInterfaces();
}

// The window manager's view: the Motif hints on the mapped window allow moving, sizing and
// closing but neither minimising nor maximising.
TEST(RealWindowDialogFrame, TheMappedDialogsMotifHintsOfferNoMinimiseOrMaximise) {
    if (!std::getenv("VANTREL_REAL_WINDOW") || QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs a display (run through xvfb-run)";
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xprop.isEmpty())
        GTEST_SKIP() << "needs xprop";
    InstallQtPlatformInterfaces();
    QString hints;
    const auto read = [&](QWidget* modal) {
        QProcess process;
        process.start(xprop, {QStringLiteral("-id"), QString::number(modal->winId()), QStringLiteral("_MOTIF_WM_HINTS")});
        process.waitForFinished(10000);
        hints = QString::fromLatin1(process.readAllStandardOutput()).trimmed();
    };
    FlagsOfTheModalWindow(
        [] {
            QDialog dialog;
            dialog.setWindowTitle(QStringLiteral("Focus calibration"));
            RunModalDialog(&dialog);
        },
        read);
    UninstallQtPlatformInterfaces();
    // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = flags, functions, decorations, input mode, status"
    const QStringList fields = hints.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    ASSERT_GE(fields.size(), 3) << hints.toStdString();
    const unsigned flags = fields[0].trimmed().toUInt(nullptr, 0);
    const unsigned functions = fields[1].trimmed().toUInt(nullptr, 0);
    constexpr unsigned kFunctions = 1, kResize = 2, kMove = 4, kMinimise = 8, kMaximise = 16, kClose = 32;
    EXPECT_TRUE(flags & kFunctions) << hints.toStdString();
    EXPECT_EQ(functions & (kMinimise | kMaximise), 0u) << hints.toStdString();
    EXPECT_EQ(functions & (kResize | kMove | kClose), kResize | kMove | kClose) << hints.toStdString();
}
