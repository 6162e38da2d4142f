// The debug value dialog: a grid of 50 edits bound to the debug value table.
#include "ui/app/DebugValueDialog.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "settings/DebugManager.h"
#include "ui/kit/DialogHelpers.h"

namespace {

constexpr int kValueColumns = 5;

} // namespace

CDebugValueDialog::CDebugValueDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Debug values"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int i = 0; i < kEditedValues; ++i) {
        auto* edit = new QLineEdit(this);
        SetDlgItemId(edit, kFirstEdit + i);
        edit->setMaximumWidth(70);
        const int row = i / kValueColumns;
        const int column = (i % kValueColumns) * 2;
        grid->addWidget(new QLabel(QString::number(i), this), row, column);
        grid->addWidget(edit, row, column + 1);
    }
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QLineEdit* CDebugValueDialog::GetEdit(int index) const {
    return qobject_cast<QLineEdit*>(GetDlgItem(this, kFirstEdit + index));
}

void CDebugValueDialog::DoDataExchange(bool save) {
    for (int i = 0; i < kEditedValues; ++i) {
        QLineEdit* edit = GetEdit(i);
        std::atomic<std::int16_t>& value = debugValue[i];
        if (save) {
            const std::string text = edit ? edit->text().toStdString() : std::string("0");
            // The C library's decimal conversion; only the low 16 bits are kept.
            const long long number = std::strtoll(text.c_str(), nullptr, 10);
            value = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned long long>(number)));
        } else if (edit) {
            const unsigned shown = static_cast<std::uint16_t>(value.load());
            bool isNumber = false;
            const unsigned current = edit->text().toUInt(&isNumber);
            if (edit->text().isEmpty() || !isNumber || current != shown)
                edit->setText(QString::number(shown));
        }
    }
}

int CDebugValueDialog::DoModal() {
    DoDataExchange(false);
    const int result = exec();
    if (result == QDialog::Accepted)
        DoDataExchange(true);
    return result;
}
