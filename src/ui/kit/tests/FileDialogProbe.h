// Answers the program's next file dialog in a test: records what it showed when it opened
// (its remembered-folder slot, flags, title and folder), then picks a file or cancels.
#pragma once

#include <cstdint>
#include <string>

#include <QApplication>
#include <QString>
#include <QTimer>

#include "tasks/LocationManager.h"
#include "ui/kit/KSFileDialog.h"

struct SFileDialogSeen {
    bool shown = false;
    int location = -1;
    unsigned flags = 0;
    QString title;
    QString opened;
};

// The next modal CKSFileDialog, once the event loop runs, fills *seen and picks the file
// (OK), or cancels when the file is empty. *seen must outlive the dialog's run.
inline void AnswerNextFileDialog(SFileDialogSeen* seen, const std::string& file) {
    QTimer::singleShot(0, [seen, file] {
        auto* dialog = dynamic_cast<CKSFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        *seen = {true, dialog->GetLocation(), dialog->GetFlags(), dialog->windowTitle(),
                 dialog->directory().absolutePath()};
        if (file.empty()) {
            static_cast<QDialog*>(dialog)->reject();
            return;
        }
        dialog->selectFile(QString::fromStdString(file));
        static_cast<QDialog*>(dialog)->accept();
    });
}

// Forgets the folder remembered for the slot (a folder that does not exist is never stored).
inline void ForgetFileDialogLocation(int location) {
    GetFileDialogLocations().SetLocation(static_cast<std::uint32_t>(location), u"/nonexistent-folder/x");
}
