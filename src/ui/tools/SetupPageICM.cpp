#include "ui/tools/SetupPageICM.h"

#include <cstring>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "color/ICMColorManager.h"
#include "color/ProfileFiles.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/WindowsVersion.h"
#include "platform/XdgFolders.h"
#include "settings/ImageCorrection.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/ToolTip.h"
#include "tables/SharedTexts.h"
#include "tables/CoreRecordKeys.h"

namespace {

// Profile kinds and their combos, markers and correction fields.
constexpr int kInputCombo = 1022;
constexpr int kKindCombos[] = {1022, 1023, 1024, 1027};
const char* const kMarkers[] = {".dp:", kDefaultRGBProfileName, kDefaultCMYKProfileName, kDefaultGrayProfileName};
constexpr int kSoftProofBox = 1021;
constexpr int kConvertBox = 1025;
constexpr int kEmbedBox = 1026;
constexpr int kPanelButton = 1947;
constexpr int kCmykEditButton = 1948;
constexpr int kWarningIcon = 1270;
constexpr int kWarningText = 1189;
constexpr int kSpecialEntry = 2;

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool SameText(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

bool StartsWithText(const std::string& text, const std::string& head) {
    return !head.empty() && text.size() >= head.size() && SameText(text.substr(0, head.size()), head);
}

std::string WithoutProfileExtension(const std::string& name) {
    if (name.size() > 4) {
        const std::string tail = Upper(name.substr(name.size() - 4));
        if (tail == ".ICM" || tail == ".ICC")
            return name.substr(0, name.size() - 4);
    }
    return name;
}

bool HasProfileExtension(const std::string& name) { return WithoutProfileExtension(name) != name; }

std::string NoneText() { return WideToUtf8String(LoadResourceText("None", 43008)); }
std::string DeviceText() { return WideToUtf8String(LoadResourceText("Device: ", 41815)); }

QString ComboText(const std::string& text) { return QString::fromStdString(text); }

} // namespace

std::string SafeProfileFileName(const std::string& stored) {
    std::string name = stored.substr(stored.find_last_of('\\') == std::string::npos ? 0 : stored.find_last_of('\\') + 1);
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return {};
        if (c == '/')
            c = '-';
    }
    if (name.size() > CImageCorrection::kMaxProfileNameLength) {
        std::size_t cut = CImageCorrection::kMaxProfileNameLength;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    if (name.find("..") != std::string::npos || name == ".")
        return {};
    return name;
}

CSetupPageICM::CSetupPageICM(CSetupPageScratch* scratch, const CSetupSheetContext& context)
    : CSetupPage(109, PageText("Colour management", 0), scratch, context) {
    const char* const labels[] = {"Input profile", "RGB output", "CMYK output", "Grey output"};
    for (int kind = 0; kind < 4; ++kind) {
        auto* combo = new CColorProfileComboBox(this);
        AddComboRow(PageText(labels[kind], 0), kKindCombos[kind], combo);
        connect(combo, qOverload<int>(&QComboBox::activated), this, [this, combo, kind] {
            combo->ValidateSelection();
            if (kind == 0)
                m_bFirstEvaluation = true;
            UpdateState();
            combo->setFocus();
        });
    }
    AddCheckRow(PageText("Convert", 0), kConvertBox);
    AddCheckRow(PageText("Embed profile", 0), kEmbedBox);
    AddCheckRow(PageText("Soft proof", 0), kSoftProofBox);
    for (int id : {kConvertBox, kEmbedBox, kSoftProofBox})
        connect(Item<QCheckBox>(id), &QCheckBox::clicked, this, [this] { UpdateState(); });
    auto* panel = new QPushButton(PageText("Profiles...", 0), this);
    SetDlgItemId(panel, kPanelButton);
    connect(panel, &QPushButton::clicked, this, [this] {
        if (m_context.colorManager)
            if (auto* icm = dynamic_cast<CICMColorManager*>(m_context.colorManager))
                icm->OpenScannersAndCamerasPanel();
        OpenProfileFolder();
    });
    auto* cmykEdit = new QPushButton(PageText("Edit...", 0), this);
    SetDlgItemId(cmykEdit, kCmykEditButton);
    cmykEdit->hide();
    cmykEdit->setEnabled(false);
    auto* icon = new QLabel(this);
    SetDlgItemId(icon, kWarningIcon);
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    auto* warning = new QLabel(this);
    warning->setWordWrap(true);
    SetDlgItemId(warning, kWarningText);
    const int row = GetGrid()->rowCount();
    GetGrid()->addWidget(panel, row, 0);
    GetGrid()->addWidget(cmykEdit, row, 1);
    GetGrid()->addWidget(icon, row + 1, 0, Qt::AlignRight | Qt::AlignTop);
    GetGrid()->addWidget(warning, row + 1, 1);
    icon->hide();
    warning->hide();
}

bool CSetupPageICM::IsDeviceEntry(const std::string& name) const {
    if (name == kMarkers[0])
        return true;
    // The colour system's manager knows the device entry's marker; without one the entry
    // begins with it.
    if (auto* icm = dynamic_cast<CICMColorManager*>(m_context.colorManager)) {
        if (icm->IsDeviceProfileName(name.c_str()))
            return true;
    } else if (StartsWithText(name, DeviceText())) {
        return true;
    }
    return !m_deviceProfile.empty() && m_deviceProfile.size() == m_input.size() && SameText(m_deviceProfile, name);
}

std::string CSetupPageICM::ResolveProfileName(const std::string& name, int kind) const {
    std::string fileName = SafeProfileFileName(name);
    if (fileName.empty())
        return {};
    // The Adobe RGB (1998) working space named by its colour-space name stands for the
    // colour manager's own Adobe RGB profile file.
    if (kind == 1 && m_context.colorManager && SameText(fileName, std::string(kAdobeRGB1998NameUtf8))) {
        const std::string standard = SafeProfileFileName(m_context.colorManager->GetStandardProfile(1).GetName());
        if (!standard.empty())
            fileName = standard;
    }
    std::vector<std::string> tries{fileName};
    if (!HasProfileExtension(fileName)) {
        tries.push_back(fileName + ".icm");
        tries.push_back(fileName + ".icc");
    }
    for (const std::string& candidate : tries) {
        const std::string path = FindProfileFile(candidate);
        if (!path.empty())
            return std::filesystem::path(path).filename().string();
    }
    // The manager's mapping: a profile known by its description.
    return LookUpProfileFileName(kind, name);
}

void CSetupPageICM::RefreshDeviceProfileName() {
    if (!m_context.colorManager)
        return;
    std::string name;
    // The colour system's manager fetches the name and keeps it as its last device profile name.
    if (auto* icm = dynamic_cast<CICMColorManager*>(m_context.colorManager))
        icm->FetchDeviceProfileName(&name, 0);
    else
        m_context.colorManager->GetDeviceProfileName(name);
    m_deviceProfile = name.empty() ? NoneText() : name;
}

void CSetupPageICM::SetFromRecord(CImageCorrection* correction, CImageDescription* description) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_softProof = correction->m_softProof != 0;
    m_convert = correction->m_convert != 0;
    m_embed = correction->m_embedProfile != 0;
    SetCurrentColorMode(correction->m_mode);
    m_shownNames.clear();
    const std::string input = correction->GetInputProfile().GetName();
    m_input = input == kMarkers[0] ? input : ResolveProfileName(input, 0);
    std::string* outputs[] = {&m_rgb, &m_cmyk, &m_gray};
    const CFileSpec specs[] = {correction->GetRGBProfile(), correction->GetCMYKProfile(), correction->GetGrayProfile()};
    for (int kind = 1; kind < 4; ++kind) {
        const std::string name = specs[kind - 1].GetName();
        *outputs[kind - 1] = SameText(name, kMarkers[kind]) ? name : ResolveProfileName(name, kind);
    }
    TakeInitialValues(description, correction);
    QApplication::restoreOverrideCursor();
}

void CSetupPageICM::StoreToRecord(CImageCorrection* correction) {
    const std::string* names[] = {&m_input, &m_rgb, &m_cmyk, &m_gray};
    bool (CImageCorrection::*setters[])(const CFileSpec&) = {&CImageCorrection::SetInputProfile,
                                                              &CImageCorrection::SetRGBProfile,
                                                              &CImageCorrection::SetCMYKProfile,
                                                              &CImageCorrection::SetGrayProfile};
    const CFileSpec specs[] = {correction->GetInputProfile(), correction->GetRGBProfile(), correction->GetCMYKProfile(),
                               correction->GetGrayProfile()};
    for (int kind = 0; kind < 4; ++kind) {
        std::string name = *names[kind];
        if (name == NoneText())
            name.clear();
        if (!SameText(name, kMarkers[kind]))
            if (auto found = m_shownNames.find(name); found != m_shownNames.end())
                name = found->second;
        if (!SameText(name, kMarkers[kind]))
            name = name.empty() ? name : SafeProfileFileName(name);
        CFileSpec spec = specs[kind];
        spec.SetName(name);
        (correction->*setters[kind])(spec);
    }
    correction->m_softProof = m_softProof ? 1 : 0;
    correction->m_convert = m_convert ? 1 : 0;
    correction->m_embedProfile = m_embed ? 1 : 0;
    UpdateChangedFlag();
}

void CSetupPageICM::FillInputCombo() {
    auto* combo = Item<CColorProfileComboBox>(kInputCombo);
    combo->ResetContent();
    combo->AddItem(ComboText(NoneText()));
    // Without a colour manager a device of the scanner driver's interface still has its entry
    // (with "None" for its profile).
    bool hasDevice = false;
    if (m_context.colorManager)
        hasDevice = !m_deviceProfile.empty() && m_deviceProfile != NoneText();
    else if (m_context.deviceIoctlName)
        hasDevice = !m_context.deviceIoctlName().empty();
    if (hasDevice) {
        combo->AddItem(kComboSeparatorMarker);
        std::string description = GetProfileDescription(m_deviceProfile);
        const int position = combo->AddItem(ComboText(DeviceText() + (description.empty() ? NoneText() : description)));
        std::string file = m_deviceProfile;
        if (!HasProfileExtension(file))
            file = ResolveProfileName(file, 0);
        SetComboItemNote(combo, position, ComboText(file));
        combo->AddItem(kComboSeparatorMarker);
    }
    const int first = combo->count();
    FillInputProfileCombo(combo);
    NoteShownNames(combo, first);
}

void CSetupPageICM::NoteShownNames(const CColorProfileComboBox* combo, int first) {
    for (int i = first; i < combo->count(); ++i)
        if (const QString* file = GetComboItemNote(combo, i))
            m_shownNames[combo->itemText(i).toStdString()] = file->toStdString();
}

void CSetupPageICM::FillCombos(bool inputOnly) {
    FillInputCombo();
    if (inputOnly)
        return;
    CColorProfileComboBox* combos[4] = {nullptr, nullptr, nullptr, nullptr};
    int first[4] = {0, 0, 0, 0};
    for (int kind = 1; kind < 4; ++kind) {
        auto* combo = Item<CColorProfileComboBox>(kKindCombos[kind]);
        combos[kind] = combo;
        combo->ResetContent();
        combo->AddItem(ComboText(NoneText()));
        combo->AddItem(kComboSeparatorMarker);
        std::string defaultName;
        if (m_context.colorManager)
            m_context.colorManager->GetDefaultProfileName(kind, defaultName);
        combo->AddItem(PageText("Default", 43115) + QStringLiteral(": ") + ComboText(defaultName));
        combo->AddItem(kComboSeparatorMarker);
        first[kind] = combo->count();
    }
    bool separators[4] = {false, false, false, false};
    FillProfileCombos(nullptr, combos[1], combos[2], combos[3], separators, false, false);
    for (int kind = 1; kind < 4; ++kind) {
        CColorProfileComboBox* combo = combos[kind];
        NoteShownNames(combo, first[kind]);
        if (combo->count() > 0 && combo->IsSeparatorAt(combo->count() - 1))
            combo->DeleteItem(combo->count() - 1);
    }
}

std::string CSetupPageICM::NameOfSelection(int id, int kind) const {
    auto* combo = Item<CColorProfileComboBox>(id);
    const int selection = combo ? combo->currentIndex() : -1;
    if (selection == kSpecialEntry && combo->count() > kSpecialEntry && !combo->IsSeparatorAt(kSpecialEntry))
        return kMarkers[kind];
    if (selection <= 0)
        return NoneText();
    const QString* file = GetComboItemNote(combo, selection);
    return file ? file->toStdString() : std::string();
}

void CSetupPageICM::SelectName(int id, int kind, std::string& name) {
    auto* combo = Item<CColorProfileComboBox>(id);
    const bool hasSpecial = combo->count() > kSpecialEntry && !combo->IsSeparatorAt(kSpecialEntry);
    int found = -1;
    if (SameText(name, kMarkers[kind]) && hasSpecial) {
        found = kSpecialEntry;
    } else if (!name.empty()) {
        const std::string head = kind == 0 ? WithoutProfileExtension(name) : GetProfileDescription(name);
        for (int i = 0; i < combo->count() && found < 0; ++i)
            if (!combo->IsSeparatorAt(i) && StartsWithText(combo->itemText(i).toStdString(), head))
                found = i;
        if (found < 0 && kind == 0) {
            std::string bare = name;
            if (StartsWithText(bare, DeviceText()))
                bare = bare.substr(DeviceText().size());
            const std::string description = GetProfileDescription(bare);
            for (int i = 0; i < combo->count() && found < 0; ++i)
                if (!combo->IsSeparatorAt(i) && StartsWithText(combo->itemText(i).toStdString(), description))
                    found = i;
        }
        if (found < 0 && name == kMarkers[kind] && hasSpecial)
            found = kSpecialEntry;
    }
    if (found < 0) {
        name.clear();
        found = 0;
    }
    combo->SetCurSel(found);
}

bool CSetupPageICM::DoDataExchange(bool save) {
    std::string* names[] = {&m_input, &m_rgb, &m_cmyk, &m_gray};
    int* selections[] = {&m_inputSel, &m_rgbSel, &m_cmykSel, &m_graySel};
    if (save) {
        for (int kind = 0; kind < 4; ++kind) {
            *names[kind] = NameOfSelection(kKindCombos[kind], kind);
            *selections[kind] = GetComboSelIndex(this, kKindCombos[kind]);
        }
    } else {
        for (int kind = 0; kind < 4; ++kind) {
            SelectName(kKindCombos[kind], kind, *names[kind]);
            *selections[kind] = GetComboSelIndex(this, kKindCombos[kind]);
        }
    }
    ExchangeCheck(save, kSoftProofBox, m_softProof);
    ExchangeCheck(save, kEmbedBox, m_embed);
    ExchangeCheck(save, kConvertBox, m_convert);
    if (!save)
        UpdateState();
    return true;
}

void CSetupPageICM::OnInitDialog() {
    m_bFirstEvaluation = true;
    if (m_toolTip) {
        m_toolTip->AddTool(GetDlgItem(this, kPanelButton),
                           PageText("Open the folder of your own colour profiles.", 41818));
        m_toolTip->AddTool(GetDlgItem(this, kCmykEditButton), PageText("Edit the selected CMYK color profile.", 41819));
    }
    FillCombos(false);
    DoDataExchange(false);
    CSetupPage::OnInitDialog();
    UpdateState();
}

void CSetupPageICM::OnSetActive() { PerformPendingRefresh(); }

void CSetupPageICM::PerformPendingRefresh() {
    if (m_bRefreshPending) {
        m_bRefreshPending = false;
        Refresh();
    }
}

void CSetupPageICM::Refresh() {
    if (m_context.colorManager) {
        RefreshDeviceProfileName();
        DoDataExchange(true);
        if (IsDeviceEntry(m_input))
            m_input = DeviceText() + (m_deviceProfile == NoneText() ? std::string() : m_deviceProfile);
    }
    FillCombos(true);
    SelectName(kInputCombo, 0, m_input);
    UpdateState();
}

void CSetupPageICM::Reload(CImageCorrection* correction) {
    SetFromRecord(correction, nullptr);
    ShowDlgItem(kWarningIcon, this, false);
    ShowDlgItem(kWarningText, this, false);
    FillCombos(false);
    UpdateState();
    DoDataExchange(false);
}

void CSetupPageICM::UpdateState() {
    const bool convert = IsDlgItemChecked(this, kConvertBox);
    const bool embed = IsDlgItemChecked(this, kEmbedBox);
    bool softProof = IsDlgItemChecked(this, kSoftProofBox);
    const int inputSel = GetComboSelIndex(this, kInputCombo);
    const int outputSels[] = {GetComboSelIndex(this, 1023), GetComboSelIndex(this, 1024), GetComboSelIndex(this, 1027)};
    if (!(convert && outputSels[0] > 0) && softProof) {
        SetDlgItemCheck(this, kSoftProofBox, false);
        softProof = false;
    }
    const bool inputNone = inputSel <= 0;
    const bool deviceChosen = !inputNone && IsDeviceEntry(NameOfSelection(kInputCombo, 0));
    bool outputUsable[3] = {true, true, true};
    bool inputUsable = !inputNone;
    bool panel = false;
    if (inputNone) {
        outputUsable[0] = outputUsable[1] = false;
    } else if (deviceChosen) {
        if (CColorManager* manager = m_context.colorManager) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const bool active = manager->IsActive(true);
            if (m_bFirstEvaluation)
                m_bDeviceProfileAvailable = manager->DeviceProfileAvailable();
            QApplication::restoreOverrideCursor();
            panel = active && !Is64BitWindows();
        } else {
            m_bDeviceProfileAvailable = true;
            panel = true;
        }
        m_bFirstEvaluation = false;
        inputUsable = m_bDeviceProfileAvailable;
    }
    for (int kind = 1; kind < 4; ++kind) {
        const int selection = outputSels[kind - 1];
        if (selection <= 0)
            outputUsable[kind - 1] = false;
        else if (selection == kSpecialEntry && m_context.colorManager &&
                 !m_context.colorManager->HasDefaultProfile(CFileSpec(kMarkers[kind])))
            outputUsable[kind - 1] = false;
    }
    EnableDlgItem(kPanelButton, this, panel);
    const int mode = GetCurrentColorMode();
    const bool grey = mode == 2 || mode == 5;
    const bool modeOutputUsable = grey ? outputUsable[2] : mode == 4 ? outputUsable[1] : outputUsable[0];
    EnableDlgItem(kSoftProofBox, this, softProof || (convert && (mode == 3 ? false : modeOutputUsable)));

    const int missingInput = deviceChosen && !m_bDeviceProfileAvailable ? 9 : 1;
    int warning = 0;
    if (grey && convert && !outputUsable[2])
        warning = inputUsable ? 8 : missingInput;
    else if (mode == 3 && (convert || embed || softProof))
        warning = 5;
    else if (mode == 4 && !convert)
        warning = 4;
    else if (mode == 4 && !outputUsable[1])
        warning = inputUsable ? 3 : missingInput;
    else if ((mode == 0 || mode == 1) && convert && !outputUsable[0])
        warning = inputUsable ? 2 : missingInput;
    if (warning == 0 && mode != 3 && (mode != 4 || convert)) {
        if (embed && !inputUsable)
            warning = deviceChosen && !m_bDeviceProfileAvailable ? 9 : 7;
        else if (!convert && softProof)
            warning = 6;
    }
    m_warning = warning;
    ShowDlgItem(kWarningIcon, this, warning != 0);
    ShowDlgItem(kWarningText, this, warning != 0);
    SetItemText(this, kWarningText,
                warning ? QString::fromStdU16String(LoadResourceText("", kFirstWarningText + static_cast<unsigned>(warning)))
                        : QString());
}

int CSetupPageICM::OpenProfileFolder() {
    const std::string data = GetXdgDataHome();
    if (data.empty())
        return 2;
    const std::string folder = data + "/icc";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return OpenWithShell(Utf8StringToWide(folder));
}

void CSetupPageICM::RememberValues() {
    m_oldInput = m_input;
    m_oldRgb = m_rgb;
    m_oldCmyk = m_cmyk;
    m_oldGray = m_gray;
    m_oldRgbSel = m_rgbSel;
    m_oldCmykSel = m_cmykSel;
    m_oldGraySel = m_graySel;
    m_oldInputSel = m_inputSel;
    m_oldSoftProof = m_softProof;
    m_oldEmbed = m_embed;
    m_oldConvert = m_convert;
}

void CSetupPageICM::CheckModified() {
    std::string input = m_input;
    std::string oldInput = m_oldInput;
    if (input != oldInput) {
        if (IsDeviceEntry(input))
            input = kMarkers[0];
        if (IsDeviceEntry(oldInput))
            oldInput = kMarkers[0];
    }
    m_bChanged = input != oldInput || m_rgb != m_oldRgb || m_cmyk != m_oldCmyk || m_gray != m_oldGray ||
                 m_rgbSel != m_oldRgbSel || m_cmykSel != m_oldCmykSel || m_graySel != m_oldGraySel ||
                 m_softProof != m_oldSoftProof || m_embed != m_oldEmbed || m_convert != m_oldConvert ||
                 m_inputSel != m_oldInputSel;
}

std::map<int, std::string> CSetupPageICM::GetNames() const {
    return {{0, m_input}, {1, m_rgb}, {2, m_cmyk}, {3, m_gray}};
}
