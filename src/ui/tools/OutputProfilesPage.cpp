#include "ui/tools/OutputProfilesPage.h"

#include <QFormLayout>
#include <QLabel>

#include "color/ProfileFiles.h"
#include "core/FileSpec.h"
#include "core/ResourceText.h"
#include "settings/Preferences.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/DialogHelpers.h"

CPrefsOutputProfilesWindow::CPrefsOutputProfilesWindow(IOutputProfilesSheet* sheet, QWidget* parent)
    : QWidget(parent), m_pSheet(sheet) {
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
    if (!m_pSheet && !m_pServices)
        return true;
    m_combos[0]->setToolTip(ResourceQString("The default RGB output color profile.", 41903));
    m_combos[1]->setToolTip(ResourceQString("The default CMYK output color profile.", 41904));
    m_combos[2]->setToolTip(ResourceQString("The default gray output color profile.", 41905));
    if (m_pServices) {
        m_pServices->FillOutputProfileLists();
        m_pServices->RememberOutputProfileSelections();
        DoDataExchange(true);
        return true;
    }
    m_pSheet->FillProfileCombos(m_combos);
    DoDataExchange(true);
    m_opening = {m_nRGB, m_nCMYK, m_nGray};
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

std::string CPrefsOutputProfilesWindow::SelectedProfile(const CColorProfileComboBox* combo) {
    const int index = combo ? combo->currentIndex() : -1;
    if (index < 0)
        return {};
    if (index == 0)
        return combo->itemText(0).toStdString();
    return combo->itemData(index, kOutputProfileTextRole).toString().toStdString();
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
    if (m_pServices) {
        if (!m_bInitialized)
            OnInitDialog();
        DoDataExchange(true);
        m_pServices->ApplyOutputProfiles();
        return;
    }
    if (m_pSheet) {
        if (!m_bInitialized)
            OnInitDialog();
        DoDataExchange(true);
        m_pSheet->StoreDefaultProfiles(
            {SelectedProfile(m_combos[0]), SelectedProfile(m_combos[1]), SelectedProfile(m_combos[2])});
        const std::array<int, 3> now{m_nRGB, m_nCMYK, m_nGray};
        if (now != m_opening && m_pSheet->HasPreviewWindow())
            m_pSheet->ReloadPreviewProfiles();
        m_pSheet->RememberActivePage();
    }
}

void CPrefsOutputProfilesWindow::OnCancel() {
    if (m_pSheet)
        m_pSheet->RememberActivePage();
}

// ---------------------------------------------------------------------------------------

void CPreferencesOutputProfilesSheet::FillProfileCombos(const std::array<CColorProfileComboBox*, 3>& combos) {
    const std::vector<std::vector<CProfileListItem>> lists = GetProfileListItems(false);
    for (int kind = 1; kind <= 3; ++kind) {
        CColorProfileComboBox* combo = combos[static_cast<std::size_t>(kind - 1)];
        combo->ResetContent();
        const std::string current =
            m_pPreferences ? m_pPreferences->GetDefaultOutProfile(kind).GetName() : std::string();
        int selected = 0;
        if (static_cast<std::size_t>(kind) < lists.size()) {
            for (const CProfileListItem& item : lists[static_cast<std::size_t>(kind)]) {
                combo->addItem(QString::fromStdString(item.text));
                combo->setItemData(combo->count() - 1, QString::fromStdString(item.fileName), kOutputProfileTextRole);
                if (!current.empty() && item.fileName == current)
                    selected = combo->count() - 1;
            }
        }
        if (combo->count() > 0)
            combo->setCurrentIndex(selected);
    }
}

void CPreferencesOutputProfilesSheet::StoreDefaultProfiles(const std::array<std::string, 3>& profiles) {
    if (!m_pPreferences)
        return;
    for (int kind = 1; kind <= 3; ++kind) {
        const std::string& name = profiles[static_cast<std::size_t>(kind - 1)];
        CFileSpec spec(name);
        const std::string path = name.empty() ? std::string() : FindProfileFile(name);
        if (!path.empty()) {
            const std::size_t slash = path.find_last_of('/');
            if (slash != std::string::npos)
                spec.SetPath(path.substr(0, slash));
        }
        m_pPreferences->SetDefaultOutProfile(kind, spec);
    }
}

bool CPreferencesOutputProfilesSheet::HasPreviewWindow() {
    IAppLink* app = GetAppLink();
    return app && app->GetPreviewWindow();
}

void CPreferencesOutputProfilesSheet::ReloadPreviewProfiles() {
    IAppLink* app = GetAppLink();
    if (IPreviewWindowLink* preview = app ? app->GetPreviewWindow() : nullptr)
        preview->ReloadColorProfiles();
}

// The preferences sheet remembers its active page when it closes.
void CPreferencesOutputProfilesSheet::RememberActivePage() {}

namespace {

// The page with the sheet it owns.
class COwnedOutputProfilesPage : public CPrefsOutputProfilesWindow {
public:
    explicit COwnedOutputProfilesPage(std::unique_ptr<IOutputProfilesSheet> sheet)
        : CPrefsOutputProfilesWindow(sheet.get()), m_sheet(std::move(sheet)) {}

private:
    std::unique_ptr<IOutputProfilesSheet> m_sheet;
};

} // namespace

void InstallOutputProfilesPage() {
    CPrefsPageFactory previous = GetPrefsPageFactory();
    SetPrefsPageFactory([previous](int kind) -> std::unique_ptr<IPrefsPage> {
        if (kind == ePrefsOutputProfilesPage) {
            CPreferences* preferences = GetAppPreferences();
            return std::make_unique<COwnedOutputProfilesPage>(
                std::make_unique<CPreferencesOutputProfilesSheet>(preferences));
        }
        return previous ? previous(kind) : nullptr;
    });
}
