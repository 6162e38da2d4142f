#include "ui/frame/MessageDialogs.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "core/MessageBox.h"
#include "ui/kit/QtPlatform.h"

namespace {

int ShowKeepingForeground(const QString& text, QWidget* owner, unsigned type) {
    const QPointer<QWidget> foreground = QApplication::activeWindow();
    const std::u16string wide = text.toStdU16String();
    const int answer = owner ? AppMessageBoxEx(wide, ToWindowHandle(owner), nullptr, type, -1)
                             : AppMessageBox(wide, type, 0, -1);
    if (foreground) {
        foreground->raise();
        foreground->activateWindow();
    }
    return answer;
}

} // namespace

bool ConfirmOkCancelKeepForeground(const QString& text, QWidget* owner) {
    return ShowKeepingForeground(text, owner, MB_OKCANCEL) == IDOK;
}

void ShowMessageKeepForeground(QWidget* owner, const QString& text) {
    ShowKeepingForeground(text, owner, MB_OK);
}

bool ConfirmYesNoKeepForeground(const QString& text) {
    return ShowKeepingForeground(text, nullptr, MB_YESNO) == IDYES;
}
