// TorDeviceLinkTray64: hosts the device link server in the notification area until a client
// asks it to close or the user closes it.
#include <QApplication>

#include "devicelink/tray/TrayDialog.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Hidden in the notification area the dialog is no open window; its end ends the program.
    application.setQuitOnLastWindowClosed(false);
    CTorDeviceLinkMFCDlg dialog;
    QObject::connect(&dialog, &QDialog::finished, &application, &QApplication::quit);
    dialog.InitDialog();
    application.exec();
    return 0;
}
