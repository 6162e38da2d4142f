// TorDeviceLinkTray64: hosts the device link server in the notification area until a client
// asks it to close or the user closes it.
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <QApplication>

#include "devicelink/tray/TrayDialog.h"

namespace {

constexpr const char* kUsageText =
    "Usage: TorDeviceLinkTray64 [--help]\n"
    "Hosts the Torvenmark device link server for the programs that reach their scanners through\n"
    "it, in the notification area (minimised where the desktop has none), until a client asks it\n"
    "to close or it is closed from its menu. Vantrel starts it when it needs it.\n"
    "  -h, --help  print this text and exit\n";

// A window system that cannot be reached ends the program with its reason, not with a core dump.
void ExitOnFatalMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const QByteArray text = message.toLocal8Bit();
    std::fprintf(stderr, "TorDeviceLinkTray64: %s\n", text.constData());
    if (type == QtFatalMsg) {
        std::fflush(stderr);
        _exit(1);
    }
}

} // namespace

// The tray program's application: runs its one dialog as the main window.
class CTorDeviceLinkMFCApp : public QApplication {
public:
    using QApplication::QApplication;

    // Creates the dialog and runs it; false: the program ends when the dialog closes.
    bool InitInstance() {
        // Stands in for the program's registry key; nothing is stored under it.
        setOrganizationName(QStringLiteral("Torvenmark"));
        // Hidden in the notification area the dialog is no open window; its end ends the program.
        setQuitOnLastWindowClosed(false);
        CTorDeviceLinkMFCDlg dialog;
        QObject::connect(&dialog, &QDialog::finished, this, &QApplication::quit);
        dialog.OnInitDialog();
        exec();
        return false;
    }
};

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsageText, stdout);
            return 0;
        }
    }
    qInstallMessageHandler(ExitOnFatalMessage);
    CTorDeviceLinkMFCApp application(argc, argv);
    qInstallMessageHandler(nullptr);
    application.InitInstance();
    return 0;
}
