#include "ui/browser/InfoTextAsker.h"

#include <QInputDialog>

#include "ui/kit/ModalDialog.h"

namespace {
// Made on first use: the library installs its asker while its globals are being made.
BrowserTextAsker& Asker() {
    static BrowserTextAsker asker;
    return asker;
}
} // namespace

void SetBrowserTextAsker(BrowserTextAsker asker) {
    Asker() = std::move(asker);
}

QString AskBrowserText(const QString& prompt, QWidget* parent) {
    if (const BrowserTextAsker& asker = Asker())
        return asker(prompt, parent);
    QInputDialog dialog(parent);
    dialog.setLabelText(prompt);
    return RunModalDialog(&dialog) == QDialog::Accepted ? dialog.textValue() : QString();
}
