// The library's exports, loaded by the main library on demand.
#include <QApplication>

#include "ui/diagsheet/DebugPropSheet.h"

namespace {

constexpr int kResultOK = 1;
constexpr int kResultCancel = 2;

int ModalResult(QDialog& dialog) {
    return dialog.exec() == QDialog::Accepted ? kResultOK : kResultCancel;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int ShowDebugPropertySheet(CCameraPreferences* settings,
                                                                            QWidget* parent) {
    if (!QApplication::instance())
        return -1;
    CDebugPropSheet sheet(settings, parent);
    return ModalResult(sheet);
}

__attribute__((visibility("default"))) int ShowDebugAboutBox() {
    if (!QApplication::instance())
        return -1;
    CDebugAboutDlg about;
    return ModalResult(about);
}
