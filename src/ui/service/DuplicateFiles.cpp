#include "ui/service/DuplicateFiles.h"

#include <algorithm>

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>

#include "core/ResourceText.h"

namespace {

QString DuplicateText(const char* english, unsigned id) {
    return QString::fromStdU16String(LoadResourceText(english, id));
}

} // namespace

CDuplicateFiles::CDuplicateFiles(std::vector<std::u16string>* names, QWidget* parent)
    : CRecycleFilesDialog(parent), m_names(names) {}

std::vector<CRecycleFilesDialog::CColumn> CDuplicateFiles::GetColumns() const {
    return {{DuplicateText("Overwrite", 46084), 30}, {DuplicateText("File", 44137), 100}};
}

void CDuplicateFiles::OnInitDialog() {
    CRecycleFilesDialog::OnInitDialog();
    GetPermanentBox()->setEnabled(false);
    GetPermanentBox()->hide();
    GetOkButton()->setText(DuplicateText("Save", kSaveTextId));
    setWindowTitle(DuplicateText("Duplicate Files", 44168));
}

bool CDuplicateFiles::ApplyChoice() {
    if (!m_names)
        return true;
    for (int row = 0; row < GetFileList()->rowCount(); ++row) {
        if (!IsRowChecked(row))
            continue;
        const QTableWidgetItem* item = GetFileList()->item(row, 1);
        if (!item)
            continue;
        const QString path = item->text();
        const auto found = std::find_if(m_names->begin(), m_names->end(), [&](const std::u16string& name) {
            return QString::fromStdU16String(name).compare(path, Qt::CaseInsensitive) == 0;
        });
        if (found != m_names->end())
            m_names->erase(found);
    }
    return true;
}
