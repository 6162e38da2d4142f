#include "ui/browser/InfoTextAsker.h"

#include <QInputDialog>

#include "ui/kit/ModalDialog.h"

namespace {
BrowserTextAsker gBrowserTextAsker;
} // namespace

void SetBrowserTextAsker(BrowserTextAsker asker) {
    gBrowserTextAsker = std::move(asker);
}

QString AskBrowserText(const QString& prompt, QWidget* parent) {
    if (gBrowserTextAsker)
        return gBrowserTextAsker(prompt, parent);
    QInputDialog dialog(parent);
    dialog.setLabelText(prompt);
    return RunModalDialog(&dialog) == QDialog::Accepted ? dialog.textValue() : QString();
}
