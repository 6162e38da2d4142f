// The setup bootstrap program: one confirmation, then the runtime packages and the
// product installer of the media folders beside the program.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "installers/SetupBootstrap.h"

namespace {

constexpr const char* kUsageText =
    "Usage: setupwizard [--help]\n"
    "Asks once, then prepares the system to run Vantrel from the installation media beside this\n"
    "program: the runtime packages of x86/ (and on a 64-bit system of x64/), then the product\n"
    "installer of qv/, each waited for. Exit code 0, or 1 when a started package failed.\n"
    "  -h, --help  print this text and exit\n";

// A window system that cannot be reached ends the program with its reason, not with a core dump.
void ExitOnFatalMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const QByteArray text = message.toLocal8Bit();
    std::fprintf(stderr, "setupwizard: %s\n", text.constData());
    if (type == QtFatalMsg) {
        std::fflush(stderr);
        _exit(1);
    }
}

std::string OwnPath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, std::size_t(length)) : std::string();
}

// Dialog 103: the confirmation, OK the default button.
bool Confirm() {
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("103"));
    dialog.setWindowTitle(QStringLiteral("Vantrel Setup Wizard"));
    auto* icon = new QLabel(&dialog);
    icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    auto* text = new QLabel(QStringLiteral("Vantrel Setup Wizard will now prepare your system to run Vantrel"), &dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(text, 1);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(row);
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsageText, stdout);
            return 0;
        }
    }
    qInstallMessageHandler(ExitOnFatalMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(nullptr);
    const std::string ownPath = OwnPath();
    const bool confirmed = Confirm();
    return RunSetupBootstrap(confirmed, ownPath, IsSystem64Bit());
}
