#include "ui/tools/OutputProfilesPage.h"

#include <memory>

#include <QFormLayout>
#include <QLabel>

#include "core/ResourceText.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/kit/DialogHelpers.h"

CPrefsOutputProfilesWindow::CPrefsOutputProfilesWindow(QWidget* parent) : QWidget(parent) {
    auto* layout = new QFormLayout(this);
    const int ids[3] = {kRgbCombo, kCmykCombo, kGreyCombo};
    const char* labels[3] = {"RGB:", "CMYK:", "Gray:"};
    for (int i = 0; i < 3; ++i) {
        auto* combo = new CColorProfileComboBox(this);
        SetDlgItemId(combo, ids[i]);
        layout->addRow(new QLabel(QString::fromUtf8(labels[i]), this), combo);
        m_combos[static_cast<std::size_t>(i)] = combo;
        const int id = ids[i];
        connect(combo, qOverload<int>(&QComboBox::activated), this, [this, id](int) { OnSelectionChanged(id); });
    }
}

CPrefsOutputProfilesWindow::~CPrefsOutputProfilesWindow() = default;

void CPrefsOutputProfilesWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_bInitialized)
        OnInitDialog();
}

bool CPrefsOutputProfilesWindow::OnInitDialog() {
    m_bInitialized = true;
    // Outside a preferences sheet the lists stay empty.
    if (!m_pServices)
        return true;
    m_combos[0]->setToolTip(ResourceQString("The default RGB output color profile.", 41903));
    m_combos[1]->setToolTip(ResourceQString("The default CMYK output color profile.", 41904));
    m_combos[2]->setToolTip(ResourceQString("The default gray output color profile.", 41905));
    m_pServices->FillOutputProfileLists();
    m_pServices->RememberOutputProfileSelections();
    DoDataExchange(true);
    m_openingRgbText = m_combos[0]->currentText();
    return true;
}

void CPrefsOutputProfilesWindow::DoDataExchange(bool save) {
    int* indices[3] = {&m_nRGB, &m_nCMYK, &m_nGray};
    for (std::size_t i = 0; i < 3; ++i) {
        if (save)
            *indices[i] = m_combos[i]->currentIndex();
        else
            m_combos[i]->setCurrentIndex(*indices[i]);
    }
}

void CPrefsOutputProfilesWindow::OnSelectionChanged(int comboId) {
    for (CColorProfileComboBox* combo : m_combos) {
        if (combo->objectName().toInt() != comboId)
            continue;
        combo->ValidateSelection();
        combo->setFocus();
    }
}

void CPrefsOutputProfilesWindow::OnOK() {
    if (!m_pServices)
        return;
    if (!m_bInitialized)
        OnInitDialog();
    DoDataExchange(true);
    m_pServices->ApplyOutputProfiles();
    m_pServices->RememberActivePage();
}

void CPrefsOutputProfilesWindow::OnCancel() {
    if (m_pServices)
        m_pServices->RememberActivePage();
}

void InstallOutputProfilesPage() {
    CPrefsPageFactory previous = GetPrefsPageFactory();
    SetPrefsPageFactory([previous](int kind) -> std::unique_ptr<IPrefsPage> {
        if (kind == ePrefsOutputProfilesPage)
            return std::make_unique<CPrefsOutputProfilesWindow>();
        return previous ? previous(kind) : nullptr;
    });
}
