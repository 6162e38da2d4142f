#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QRadioButton>

#include "settings/ImageCorrection.h"
#include "ui/tools/SetupPageCorrections.h"

namespace {

constexpr int kFirstColumnRadio = 1128;
constexpr int kFirstRowSpin = 1120;
constexpr int kMatrixLimit = 500;

} // namespace

int CSetupPageCC::MatrixEditId(int row, int column) {
    if (row == 5 && column == 4)
        return 1117;
    if (row == 5 && column == 5)
        return 1116;
    return 1081 + 6 * row + column;
}

CSetupPageCC::CSetupPageCC(CSetupPageScratch* scratch, const CSetupSheetContext& context)
    : CSetupPage(106, PageText("Colour correction", 0), scratch, context) {
    AddCheckRow(PageText("Apply colour correction", 0), 1215);
    AddNumberRow(PageText("Saturation", 0), 1052, 1126, -100, 100);
    auto* matrix = new QGridLayout;
    auto* group = new QButtonGroup(this);
    for (int column = 0; column < 6; ++column) {
        auto* radio = new QRadioButton(this);
        SetDlgItemId(radio, kFirstColumnRadio + column);
        group->addButton(radio, column);
        matrix->addWidget(radio, 0, column, Qt::AlignHCenter);
    }
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 6; ++column) {
            auto* edit = new QLineEdit(this);
            edit->setMaximumWidth(48);
            SetDlgItemId(edit, MatrixEditId(row, column));
            matrix->addWidget(edit, row + 1, column);
        }
        auto* spin = new CSetupSpinButton(nullptr, this);
        SetDlgItemId(spin, kFirstRowSpin + row);
        spin->SetRange32(-kMatrixLimit, kMatrixLimit);
        spin->m_onDelta = [this, row](int delta) { OnMatrixSpin(row, delta); };
        matrix->addWidget(spin, row + 1, 6);
    }
    GetGrid()->addLayout(matrix, GetGrid()->rowCount(), 0, 1, 2);
}

void CSetupPageCC::SetFromRecord(CImageCorrection* correction, CImageDescription* description) {
    m_apply = correction->m_applyCC != 0;
    m_saturation = correction->m_saturation;
    std::copy(std::begin(correction->m_colorCorr), std::end(correction->m_colorCorr), m_matrix.begin());
    TakeInitialValues(description, correction);
}

void CSetupPageCC::StoreToRecord(CImageCorrection* correction) {
    correction->m_applyCC = m_apply ? 1 : 0;
    correction->m_saturation = static_cast<std::int16_t>(m_saturation);
    for (int i = 0; i < 36; ++i)
        correction->m_colorCorr[i] = static_cast<std::int16_t>(m_matrix[static_cast<std::size_t>(i)]);
    UpdateChangedFlag();
}

bool CSetupPageCC::DoDataExchange(bool save) {
    ExchangeCheck(save, 1215, m_apply);
    if (!ExchangeInt(save, 1052, m_saturation, -100, 100))
        return false;
    if (save) {
        m_column = 0;
        for (int column = 0; column < 6; ++column)
            if (IsDlgItemChecked(this, kFirstColumnRadio + column))
                m_column = column;
    } else {
        SetDlgItemCheck(this, kFirstColumnRadio + m_column, true);
    }
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 6; ++column)
            if (!ExchangeInt(save, MatrixEditId(row, column), m_matrix[static_cast<std::size_t>(6 * row + column)],
                             -kMatrixLimit, kMatrixLimit))
                return false;
    return true;
}

void CSetupPageCC::OnMatrixSpin(int row, int delta) {
    if (!DoDataExchange(true))
        return;
    int& cell = m_matrix[static_cast<std::size_t>(6 * row + m_column)];
    cell = std::clamp(cell + delta, -kMatrixLimit, kMatrixLimit);
    SetItemInt(this, MatrixEditId(row, m_column), cell);
}

void CSetupPageCC::RememberValues() {
    m_oldApply = m_apply;
    m_oldSaturation = m_saturation;
    m_oldColumn = m_column;
    m_oldMatrix = m_matrix;
}

// The saturation and the matrix count too: they are what the page edits.
void CSetupPageCC::CheckModified() {
    m_bChanged = m_apply != m_oldApply || m_column != m_oldColumn || m_saturation != m_oldSaturation ||
                 m_matrix != m_oldMatrix;
}
