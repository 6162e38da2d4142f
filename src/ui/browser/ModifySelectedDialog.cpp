#include "ui/browser/ModifySelectedDialog.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/ModifySelectedParams.h"
#include "camera/capture/ThumbnailHandler.h"
#include "camera/storage/PartCodeTable.h"
#include "core/IniFile.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "imagefiles/RawImageFile.h"
#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/PreferencesPC.h"
#include "settings/SetupHandler.h"
#include "ui/browser/InfoLists.h"
#include "ui/browser/InfoTips.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/frame/DisclosureButton.h"
#include "ui/frame/DisclosureManager.h"
#include "ui/frame/IDTypeGroup.h"
#include "ui/frame/SetupsCombo.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/TextEntryDialog.h"
#include "ui/kit/WindowPlacement.h"

namespace {

constexpr std::uint32_t ModifyCode(const char (&text)[5]) {
    return MakeControlCode(text[0], text[1], text[2], text[3]);
}

constexpr int kModifyAddSettingsButton = 1686;
constexpr int kModifyRenameButton = 1687;
constexpr int kModifyIptcButton = 1690;
constexpr int kModifyButtonsAnchor = 1005;

// The part boxes' grid in the add-settings group: its left and right edges, its first row,
// the height of a row, the gap between columns, and the top of the rename header below it.
constexpr int kPartsLeft = 26;
constexpr int kPartsRight = 506;
constexpr int kPartsTop = 88;
constexpr int kPartsRowHeight = 22;
constexpr int kPartsColumnGap = 4;
constexpr int kPartsBelowTop = 159;
// The gap between the setting mode and source boxes, and the least width of the source box.
constexpr int kSettingCombosGap = 6;
constexpr int kSettingSourceMinWidth = 120;

struct CModifyCodeEntry {
    const char* code;
    int id;
};

constexpr CModifyCodeEntry kModifyCodes[] = {
    {"hdi0", 1815}, {"setf", 2070}, {"setm", 2069}, {"snam", 1818}, {"asnt", 1817}, {"updt", 1819},
    {"uall", 2177}, {"unal", 2180}, {"hdi1", 1011}, {"rent", 1820}, {"rnut", 1822}, {"name", 1821},
    {"renu", 1823}, {"hdi2", 1014}, {"bylt", 1861}, {"copt", 1862}, {"keyt", 1863}, {"byli", 1662},
    {"copr", 1663}, {"keyl", 1043}, {"addk", 1864}, {"remo", 1865}, {"adde", 1868}, {"psel", 2067},
    {"sing", 2074}, {"app0", 2182}, {"app1", 2183}, {"app2", 2184}, {"nimg", 1678}, {"imgs", 2068},
    {"ok  ", 1},    {"canc", 2},
};

std::uint32_t ModifyCodeOf(const char* text) {
    return MakeControlCode(text[0], text[1], text[2], text[3]);
}

QString ModifyText(const char* english, unsigned id) {
    return QString::fromStdU16String(LoadResourceText(english, id));
}

template <class T>
T* PlaceModifyControl(QWidget* parent, int id, int x, int y, int w, int h) {
    auto* control = new T(parent);
    SetDlgItemId(control, id);
    control->setGeometry(x, y, w, h);
    return control;
}

QLabel* PlaceModifyLabel(QWidget* parent, int id, const QString& text, int x, int y, int w) {
    auto* label = PlaceModifyControl<QLabel>(parent, id, x, y, w, 18);
    label->setText(text);
    return label;
}

QCheckBox* PlaceModifyCheck(QWidget* parent, int id, const QString& text, int x, int y, int w) {
    auto* box = PlaceModifyControl<QCheckBox>(parent, id, x, y, w, 18);
    box->setText(text);
    return box;
}

QPushButton* PlaceModifyButton(QWidget* parent, int id, const QString& text, int x, int y, int w, bool toggle) {
    auto* button = PlaceModifyControl<QPushButton>(parent, id, x, y, w, 22);
    button->setText(text);
    button->setCheckable(toggle);
    return button;
}

} // namespace

// ---- The thumbnail handler's side ----

int CThumbnailHandlerModifySource::BuildWorkList(int selectionKind, int approvalMask, std::uint16_t* kinds) {
    return m_pHandler ? m_pHandler->BuildWorkList(selectionKind, approvalMask, kinds) : 0;
}

int CThumbnailHandlerModifySource::GetCurrentFileKind() {
    CCaptureFlow* flow = m_pHandler ? m_pHandler->GetFlow() : nullptr;
    if (!flow || flow->GetCurrentFile().GetName().empty())
        return -1;
    return flow->GetSourceKind() == 1 ? 1 : 0;
}

bool CThumbnailHandlerModifySource::GetCurrentImage(CModifyCurrentImage& image) {
    CCaptureFlow* flow = m_pHandler ? m_pHandler->GetFlow() : nullptr;
    CImageData* data = flow ? flow->GetFlowImageData() : nullptr;
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description)
        return false;
    // The crop is kept in the units of the whole source image: the listed record's size.
    CRawImageFile* record = m_pHandler->FindImage(flow->GetCurrentFile(), true);
    if (!record)
        return false;
    image.sourceWidth = record->GetWidth();
    image.sourceHeight = record->GetHeight();
    image.crop = {description->m_cropLeft, description->m_cropRight, description->m_cropTop, description->m_cropBottom};
    return true;
}

std::string CThumbnailHandlerModifySource::GetCurrentSetupName(bool* modified) {
    CCaptureFlow* flow = m_pHandler ? m_pHandler->GetFlow() : nullptr;
    CImageData* data = flow ? flow->GetFlowImageData() : nullptr;
    if (modified)
        *modified = data && data->IsSetupModified();
    return data ? data->GetCurrentSetupName() : std::string();
}

void CThumbnailHandlerModifySource::FillStoredSetups(CThemeComboBox* combo) {
    // The separator after "Current": the first stored setup is entry 2.
    SetSetupEntryValue(combo, combo->AddItem(kComboSeparatorMarker), kCustomizeSeparatorId);
    FillSetupsCombo(combo, false, false, false, CThumbnailHandlerPC::GetPreviewLink());
}

std::unique_ptr<CImageSetting> CThumbnailHandlerModifySource::LoadStoredSetup(int id) {
    CSetupHandler* setups = GetSetupHandler();
    if (!setups)
        return nullptr;
    auto correction = std::make_unique<CImageCorrection>();
    auto description = std::make_unique<CImageDescription>();
    if (setups->LoadSetup(id, correction.get(), description.get(), true) != 0)
        return nullptr;
    auto setting = std::make_unique<CImageSetting>(correction.release(), description.release());
    setting->SetName(setups->GetEntryName(id));
    return setting;
}

// ---- The dialog ----

// The control of each part check box, by its code; the bits and kinds are the process's
// part-code table.
const std::vector<CNewModifySelectedDialog::CPartBox>& CNewModifySelectedDialog::GetPartBoxes() {
    static const std::vector<CPartBox> boxes = {
        {ModifyCode("ugrs"), 2172, "Sliders"},    {ModifyCode("ugrc"), 2165, "Curves"},
        {ModifyCode("uhsh"), 2159, "Levels"},     {ModifyCode("ucco"), 2163, "Colour"},
        {ModifyCode("uusm"), 2170, "Sharpen"},    {ModifyCode("ucno"), 2160, "Colour noise"},
        {ModifyCode("ulco"), 2256, "Lens"},       {ModifyCode("uwba"), 2169, "White bal."},
        {ModifyCode("ueco"), 2162, "Exposure"},   {ModifyCode("umod"), 2161, "Mode"},
        {ModifyCode("uicc"), 2166, "Profiles"},   {ModifyCode("ufty"), 2258, "Film type"},
        {ModifyCode("ucro"), 2171, "Crop"},       {ModifyCode("uzoo"), 2164, "Size"},
        {ModifyCode("uori"), 2168, "Rotation"},   {ModifyCode("ufto"), 2167, "Dust (film)"},
        {ModifyCode("unlb"), 2257, "Dust (shot)"},
    };
    return boxes;
}

CNewModifySelectedDialog::CNewModifySelectedDialog(QWidget* parent)
    : CDisclosureWindow<CDialog>(kTemplateId, parent) {
    FillPartCodeTable();
    SetOwner(this);
    setWindowTitle(QStringLiteral("Modify Selected Images"));
    BuildControls();
    // The focused control is recorded as it changes; a window of its own (a question it
    // asks) leaves the record alone.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || now->window() != this)
            return;
        bool numbered = false;
        const int id = now->objectName().toInt(&numbered);
        if (!numbered)
            m_nFocusId = -1;
        else if (id != kIdOk && id != kIdCancel)
            m_nFocusId = id;
    });
}

CNewModifySelectedDialog::~CNewModifySelectedDialog() {
    if (m_pKeywords)
        m_pKeywords->RemoveAllItems();
}

void CNewModifySelectedDialog::FillMap() {
    for (const CModifyCodeEntry& entry : kModifyCodes)
        MapCode(ModifyCodeOf(entry.code), entry.id);
    for (const CPartBox& box : GetPartBoxes())
        MapCode(box.code, box.id);
}

QWidget* CNewModifySelectedDialog::Item(std::uint32_t code) {
    return GetDlgItem(code, this);
}

void CNewModifySelectedDialog::BuildControls() {
    // Add settings: header row, then its body.
    PlaceModifyControl<CDisclosureButton>(this, kModifyAddSettingsButton, 6, 8, 16, 16);
    PlaceModifyCheck(this, 1815, QStringLiteral("Add a setting"), 26, 7, 150);
    m_pSettingMode = new CThemeComboBox(kComboSeparatorMarker, this);
    SetDlgItemId(m_pSettingMode, 2069);
    m_pSettingMode->setGeometry(180, 6, 150, 22);
    m_pSettingSource = new CThemeComboBox(kComboSeparatorMarker, this);
    SetDlgItemId(m_pSettingSource, 2070);
    m_pSettingSource->setGeometry(336, 6, 170, 22);
    PlaceModifyLabel(this, 1817, QStringLiteral("Setting name:"), 26, 36, 100);
    PlaceModifyControl<QLineEdit>(this, 1818, 130, 34, 200, 22);
    PlaceModifyLabel(this, 1819, QStringLiteral("Apply:"), 26, 62, 100);
    PlaceModifyButton(this, 2177, QStringLiteral("All"), 340, 60, 60, false);
    PlaceModifyButton(this, 2180, QStringLiteral("None"), 406, 60, 60, false);
    // The part boxes are placed by LayOutPartBoxes once the dialog's font is known.
    for (const CPartBox& box : GetPartBoxes())
        PlaceModifyCheck(this, box.id, QString::fromLatin1(box.label), kPartsLeft, kPartsTop, 76);
    // Rename.
    PlaceModifyControl<CDisclosureButton>(this, kModifyRenameButton, 6, 160, 16, 16);
    PlaceModifyCheck(this, 1011, QStringLiteral("Rename"), 26, 159, 150);
    PlaceModifyLabel(this, 1820, QStringLiteral("Base name:"), 26, 188, 100);
    PlaceModifyControl<QLineEdit>(this, 1821, 130, 186, 200, 22);
    PlaceModifyLabel(this, 1822, QStringLiteral("Start number:"), 26, 214, 100);
    auto* number = PlaceModifyControl<CEditUpDownArrow>(this, 1823, 130, 212, 80, 22);
    number->SetRange(0, 9999);
    // IPTC.
    PlaceModifyControl<CDisclosureButton>(this, kModifyIptcButton, 6, 246, 16, 16);
    PlaceModifyCheck(this, 1014, QStringLiteral("Change IPTC"), 26, 245, 150);
    PlaceModifyLabel(this, 1861, QStringLiteral("By-line:"), 26, 274, 100);
    PlaceModifyControl<QLineEdit>(this, 1662, 130, 272, 250, 22);
    PlaceModifyLabel(this, 1862, QStringLiteral("Copyright:"), 26, 300, 100);
    PlaceModifyControl<QLineEdit>(this, 1663, 130, 298, 250, 22);
    PlaceModifyLabel(this, 1863, QStringLiteral("Keywords:"), 26, 326, 100);
    m_pKeywords = PlaceModifyControl<CKeywordList>(this, 1043, 130, 326, 250, 80);
    // The dialog's keywords are UTF-8.
    m_pKeywords->SetUtf8Keywords(true);
    PlaceModifyButton(this, 1864, QStringLiteral("Add..."), 390, 326, 80, false);
    PlaceModifyButton(this, 1865, QStringLiteral("Remove"), 390, 354, 80, false);
    PlaceModifyCheck(this, 1868, QStringLiteral("Keep existing keywords"), 130, 410, 250);
    // Buttons.
    auto* anchor = PlaceModifyControl<CDisclosureButton>(this, kModifyButtonsAnchor, 6, 440, 16, 16);
    anchor->setEnabled(false);
    anchor->hide();
    m_pSelection = new CThemeComboBox(kComboSeparatorMarker, this);
    SetDlgItemId(m_pSelection, 2067);
    m_pSelection->setGeometry(26, 460, 170, 22);
    PlaceModifyLabel(this, 2074, QString(), 26, 462, 250)->hide();
    PlaceModifyButton(this, 2182, QStringLiteral("0"), 204, 460, 26, true);
    PlaceModifyButton(this, 2183, QStringLiteral("1"), 232, 460, 26, true);
    PlaceModifyButton(this, 2184, QStringLiteral("2"), 260, 460, 26, true);
    PlaceModifyLabel(this, 1678, QStringLiteral("0"), 296, 462, 40);
    PlaceModifyLabel(this, 2068, QString(), 340, 462, 166);
    PlaceModifyButton(this, kIdOk, QStringLiteral("OK"), 330, 494, 80, false)->setDefault(true);
    PlaceModifyButton(this, kIdCancel, QStringLiteral("Cancel"), 416, 494, 80, false);
    resize(512, 526);
}

void CNewModifySelectedDialog::LayOutPartBoxes() {
    std::vector<QWidget*> boxes;
    int column = 0;
    for (const CPartBox& box : GetPartBoxes()) {
        if (QWidget* control = ::GetDlgItem(this, box.id)) {
            boxes.push_back(control);
            column = std::max(column, control->sizeHint().width());
        }
    }
    if (boxes.empty())
        return;
    // As many columns as the widest text leaves room for, each as wide as that text needs;
    // the rows beyond the room the group has push everything below it down.
    const int pitch = column + kPartsColumnGap;
    const int columns = std::max(1, std::min<int>((kPartsRight - kPartsLeft + kPartsColumnGap) / pitch,
                                                  static_cast<int>(boxes.size())));
    const int rows = (static_cast<int>(boxes.size()) + columns - 1) / columns;
    const int bottom = kPartsTop + (rows - 1) * kPartsRowHeight + 18;
    const int shift = std::max(0, bottom + 8 - kPartsBelowTop);
    if (shift > 0) {
        for (QObject* child : children()) {
            auto* control = qobject_cast<QWidget*>(child);
            if (control && !control->isWindow() && control->y() >= kPartsBelowTop - 2)
                control->move(control->x(), control->y() + shift);
        }
        resize(width(), height() + shift);
    }
    // Placed after the move, so that no box is taken for a control of the groups below.
    for (int index = 0; index < static_cast<int>(boxes.size()); ++index)
        boxes[index]->setGeometry(kPartsLeft + (index % columns) * pitch, kPartsTop + (index / columns) * kPartsRowHeight,
                                  column, 18);
}

void CNewModifySelectedDialog::LayOutSettingCombos() {
    // The mode box is as wide as its longest entry needs; the source box takes the rest of
    // the header row.
    const QRect mode = m_pSettingMode->geometry();
    const int modeWidth = std::max(mode.width(), m_pSettingMode->sizeHint().width());
    const int sourceLeft = mode.x() + modeWidth + kSettingCombosGap;
    m_pSettingMode->setGeometry(mode.x(), mode.y(), modeWidth, mode.height());
    m_pSettingSource->setGeometry(sourceLeft, mode.y(), std::max(kSettingSourceMinWidth, kPartsRight - sourceLeft),
                                  mode.height());
}

void CNewModifySelectedDialog::SubclassControls() {
    LayOutPartBoxes();
    for (int index = 0; index < 3; ++index)
        m_pSelection->AddItem(ModifyText(index == 0 ? "All images" : index == 1 ? "Approved images" : "Selected images",
                                         47042 + index));
    for (int index = 0; index < 3; ++index)
        m_pSettingMode->AddItem(ModifyText(index == 0   ? "Add setting"
                                           : index == 1 ? "Add and make current"
                                                        : "Replace current setting",
                                           47048 + index));
    LayOutSettingCombos();
    BindCommandButtons();
    SetupCutTextTips(m_ToolTip, this, {1043, 1663, 1662, 1818, 1821, 2177, 2180, 2182, 2183, 2184});
    connect(m_pSelection, &QComboBox::activated, this, [this] { OnCommand(2067, 1); });
    connect(m_pSettingSource, &QComboBox::activated, this, [this] { OnCommand(2070, 1); });
}

std::unique_ptr<CDisclosureManager> CNewModifySelectedDialog::CreateDisclosureManager() {
    auto manager = std::make_unique<CDisclosureManager>();
    for (auto& group : m_groups)
        group = std::make_unique<CDisclosureGroup>();
    manager->AddGroup(m_groups[eGroupAddSettings].get(), this, {kModifyAddSettingsButton, 2069, 2070},
                      QStringLiteral("AddSettings"));
    manager->AddGroup(m_groups[eGroupRename].get(), this, {kModifyRenameButton, 1011}, QStringLiteral("Rename"));
    manager->AddGroup(m_groups[eGroupChangeIptc].get(), this, {kModifyIptcButton, 1014}, QStringLiteral("ChangeIPTC"));
    manager->AddGroup(m_groups[eGroupButtons].get(), this, {kModifyButtonsAnchor}, QStringLiteral("Buttons"));
    manager->CollectControls();
    return manager;
}

bool CNewModifySelectedDialog::OnInitDialog() {
    FillMap();
    const bool result = CDisclosureWindow<CDialog>::OnInitDialog();
    TransferToControls();
    SetInitialFocus();
    if (m_pDisclosureManager)
        m_pDisclosureManager->SetGroupOpen(eGroupButtons, true);
    RestoreWindowState(kWindowStateIndex, GetAppPreferences(), this, false);
    setEnabled(true);
    return result;
}

void CNewModifySelectedDialog::FillSettingSources() {
    m_pSettingSource->ResetContent();
    m_pSettingSource->AddItem(ModifyText("Current", 44154));
    if (m_pSource)
        m_pSource->FillStoredSetups(m_pSettingSource);
}

void CNewModifySelectedDialog::TransferToControls() {
    if (!m_pParams)
        return;
    CModifySelectedParams& p = *m_pParams;
    FillSettingSources();
    SetItemCheck(ModifyCode("hdi0"), this, p.m_addSetting != 0);
    SetItemTextUtf8(ModifyCode("snam"), this, p.m_settingName);
    SetItemCheck(ModifyCode("hdi1"), this, p.m_rename != 0);
    SetItemTextUtf8(ModifyCode("name"), this, p.m_renameBase);
    SetItemInt(ModifyCode("renu"), this, p.m_nextNumber);
    SetItemCheck(ModifyCode("hdi2"), this, p.m_changeIptc != 0);
    SetItemTextUtf8(ModifyCode("byli"), this, p.m_byline);
    SetItemTextUtf8(ModifyCode("copr"), this, p.m_copyright);
    m_pKeywords->RemoveAllItems();
    for (const CModifyKeyword& keyword : p.m_keywords)
        m_pKeywords->AddKeyword(keyword.m_text);
    SetItemCheck(ModifyCode("adde"), this, p.m_addKeywords != 0);
    m_pSettingSource->setCurrentIndex(0);
    const char* approval[] = {"app0", "app1", "app2"};
    if (p.m_imageChoice == 3) {
        ShowSwitchedItem(ModifyCode("psel"), false);
        ShowSwitchedItem(ModifyCode("sing"), true);
        SetItemTextString(ModifyCode("sing"), this, QString::fromStdString(p.m_currentFile.GetName()));
        for (const char* code : approval)
            ShowSwitchedItem(ModifyCodeOf(code), false);
    } else {
        SetComboSel(ModifyCode("psel"), this, p.m_imageChoice);
        ShowSwitchedItem(ModifyCode("sing"), false);
        const bool approvals = p.m_imageChoice == 1;
        for (int level = 0; level < 3; ++level) {
            ShowSwitchedItem(ModifyCodeOf(approval[level]), true);
            EnableItem(ModifyCodeOf(approval[level]), this, approvals);
            SetItemCheck(ModifyCodeOf(approval[level]), this, approvals && (p.m_approvalMask >> level & 1) != 0);
        }
    }
    SetPartChecks(p.m_partFlags);
    SetComboSel(ModifyCode("setm"), this, p.m_settingMode);
    if (p.m_setting)
        SelectComboItemByText(ModifyCode("setf"), this, QString::fromStdString(p.m_setting->GetName()));
    UpdateSettingName();
    UpdateImageCount();
    SyncGroupStates(true);
    UpdateControls();
    RestorePosition();
}

void CNewModifySelectedDialog::SetPartChecks(std::int32_t mask) {
    for (std::int32_t bit = 0; bit < kPartCodeBits; ++bit) {
        const PartCode part = LookupPartCode(bit);
        if (part.kinds <= 0)
            continue;
        QWidget* box = Item(part.code);
        const bool on = box && box->isEnabled() && (static_cast<std::uint32_t>(mask) >> bit & 1u) != 0;
        SetItemCheck(part.code, this, on);
    }
}

std::int32_t CNewModifySelectedDialog::ReadPartChecks() {
    if (!IsItemChecked(ModifyCode("hdi0"), this))
        return m_pParams ? m_pParams->m_partFlags : 0;
    return PartMaskFromChecks([this](std::uint32_t code) { return IsItemChecked(code, this); });
}

void CNewModifySelectedDialog::UpdateSettingName() {
    QString name = ModifyText("Untitled", 41548);
    const int source = GetComboSel(ModifyCode("setf"), this);
    if (source <= 1) {
        bool modified = false;
        const std::string setup = m_pSource ? m_pSource->GetCurrentSetupName(&modified) : std::string();
        if (!setup.empty())
            name = QString::fromStdString(setup);
        if (modified)
            name += QLatin1Char('+');
    } else {
        name = GetComboSelText(ModifyCode("setf"), this);
    }
    SetItemTextString(ModifyCode("snam"), this, name);
}

int CNewModifySelectedDialog::CountImages(std::uint16_t* kinds) {
    if (kinds)
        *kinds = 0;
    if (!m_pParams)
        return 0;
    if (m_pParams->m_imageChoice == 3) {
        const int kind = m_pSource ? m_pSource->GetCurrentFileKind() : -1;
        if (kinds && kind >= 0 && kind < 16)
            *kinds = static_cast<std::uint16_t>(1u << kind);
        return 1;
    }
    return m_pSource ? m_pSource->BuildWorkList(GetComboSel(ModifyCode("psel"), this), m_pParams->m_approvalMask, kinds) : 0;
}

void CNewModifySelectedDialog::ShowCount(int count) {
    SetItemTextString(ModifyCode("nimg"), this, QString::number(count));
    SetItemTextString(ModifyCode("imgs"), this, count == 1 ? ModifyText("image will be changed.", 44148)
                                                     : ModifyText("images will be changed.", 44149));
}

void CNewModifySelectedDialog::UpdateImageCount() {
    const int count = CountImages(nullptr);
    ShowCount(count);
    EnableItem(ModifyCode("ok  "), this, count > 0);
}

void CNewModifySelectedDialog::UpdateControls() {
    const bool add = IsItemChecked(ModifyCode("hdi0"), this);
    const bool rename = IsItemChecked(ModifyCode("hdi1"), this);
    const bool iptc = IsItemChecked(ModifyCode("hdi2"), this);
    std::uint16_t kinds = 0;
    const int count = CountImages(&kinds);
    ShowCount(count);
    EnableItem(ModifyCode("ok  "), this, count > 0 && (add || rename || iptc));
    for (std::int32_t bit = 0; bit < kPartCodeBits; ++bit) {
        const PartCode part = LookupPartCode(bit);
        if (part.kinds <= 0)
            continue;
        const bool enable = add && IsPartOffered(part, static_cast<std::int16_t>(kinds));
        EnableItem(part.code, this, enable);
        if (!enable)
            SetItemCheck(part.code, this, false);
    }
    for (const char* code : {"setm", "setf", "asnt", "snam", "uall", "unal", "updt"})
        EnableItem(ModifyCodeOf(code), this, add);
    if (add && m_pParams)
        SetPartChecks(m_pParams->m_partFlags);
    for (const char* code : {"rent", "name", "rnut", "renu"})
        EnableItem(ModifyCodeOf(code), this, rename);
    for (const char* code : {"copt", "bylt", "byli", "copr", "keyt", "addk", "remo", "adde", "keyl"})
        EnableItem(ModifyCodeOf(code), this, iptc);
    if (!iptc)
        SetItemCheck(ModifyCode("adde"), this, false);
    const char* approval[] = {"app0", "app1", "app2"};
    if (m_pParams && m_pParams->m_imageChoice == 3) {
        for (const char* code : approval)
            ShowSwitchedItem(ModifyCodeOf(code), false);
    } else {
        const bool approvals = GetComboSel(ModifyCode("psel"), this) == 1;
        const std::int32_t mask = m_pParams ? m_pParams->m_approvalMask : 0;
        for (int level = 0; level < 3; ++level) {
            EnableItem(ModifyCodeOf(approval[level]), this, approvals);
            SetItemCheck(ModifyCodeOf(approval[level]), this, approvals && (mask >> level & 1) != 0);
        }
    }
}

void CNewModifySelectedDialog::ShowSwitchedItem(std::uint32_t code, bool show) {
    ShowItem(code, this, show);
    const int id = ResolveId(code);
    if (!m_pDisclosureManager)
        return;
    if (show) {
        m_pDisclosureManager->UnsuppressInAllGroups(id);
        return;
    }
    for (int index = 0; index < m_pDisclosureManager->GetGroupCount(); ++index)
        m_pDisclosureManager->GetGroup(index)->SuppressId(id);
}

void CNewModifySelectedDialog::SyncGroupStates(bool toDialog) {
    if (!m_pParams)
        return;
    m_pParams->m_groupOpen[eGroupButtons] = true;
    if (!m_pDisclosureManager)
        return;
    const int groups = std::min(m_pDisclosureManager->GetGroupCount(), 4);
    for (int index = 0; index < groups; ++index) {
        if (toDialog)
            m_pDisclosureManager->SetGroupOpen(index, m_pParams->m_groupOpen[index]);
        else
            m_pParams->m_groupOpen[index] = m_pDisclosureManager->IsGroupOpen(index);
    }
    if (toDialog)
        RestoreGroupStates(true);
}

void CNewModifySelectedDialog::SetInitialFocus() {
    if (QWidget* recorded = m_nFocusId != -1 ? ::GetDlgItem(this, m_nFocusId) : nullptr) {
        recorded->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(recorded))
            edit->selectAll();
        return;
    }
    for (const char* code : {"snam", "name", "renu"}) {
        QWidget* control = Item(ModifyCodeOf(code));
        if (control && control->isVisibleTo(this) && control->isEnabled()) {
            FocusAndSelectItemText(ModifyCodeOf(code), this);
            return;
        }
    }
    if (IsItemEnabled(ModifyCode("ok  "), this))
        SetItemFocus(ModifyCode("ok  "), this);
    else if (IsItemEnabled(ModifyCode("canc"), this))
        SetItemFocus(ModifyCode("canc"), this);
}

bool CNewModifySelectedDialog::TransferFromControls() {
    if (!m_pParams)
        return false;
    CModifySelectedParams& p = *m_pParams;
    p.m_addSetting = IsItemChecked(ModifyCode("hdi0"), this) ? 1 : 0;
    if (p.m_addSetting) {
        const std::string name = GetItemTextUtf8(ModifyCode("snam"), this);
        const std::size_t marker = name.find(" ===");
        if (marker != std::string::npos && marker + 4 == name.size()) {
            AppMessageBoxEx(LoadResourceText("Illegal setting name.", 41918), ToWindowHandle(this), nullptr, MB_OK);
            SetItemTextUtf8(ModifyCode("snam"), this, p.m_settingName);
            return false;
        }
        p.m_setting.reset();
        p.m_partFlags = ReadPartChecks();
        const int source = GetComboSel(ModifyCode("setf"), this);
        if (source >= 2) {
            const int id = m_pSettingSource->itemData(source).toInt();
            std::unique_ptr<CImageSetting> setting = m_pSource ? m_pSource->LoadStoredSetup(id) : nullptr;
            if (setting) {
                p.m_setting = std::shared_ptr<CImageSetting>(setting.release());
                p.m_crop = {0, 0, 0, 0};
            }
        } else if (m_pSource) {
            CModifyCurrentImage image;
            if (m_pSource->GetCurrentImage(image) && image.sourceWidth > 0 && image.sourceHeight > 0) {
                p.m_crop = {image.crop[0] / image.sourceWidth, image.crop[1] / image.sourceWidth,
                            image.crop[2] / image.sourceHeight, image.crop[3] / image.sourceHeight};
            }
        }
        p.m_settingMode = GetComboSel(ModifyCode("setm"), this);
    }
    p.m_settingName = GetItemTextUtf8(ModifyCode("snam"), this);
    p.m_rename = IsItemChecked(ModifyCode("hdi1"), this) ? 1 : 0;
    p.m_renameBase = GetItemTextUtf8(ModifyCode("name"), this);
    p.m_nextNumber = GetItemInt(ModifyCode("renu"), this);
    p.m_changeIptc = IsItemChecked(ModifyCode("hdi2"), this) ? 1 : 0;
    // The files keep these texts in Windows-1252: one it cannot hold is asked about, and
    // kept as it will be stored when accepted.
    std::string iptcTexts[2];
    const std::uint32_t iptcFields[2] = {ModifyCode("byli"), ModifyCode("copr")};
    for (int i = 0; i < 2; ++i) {
        const std::u16string typed = Utf8StringToWide(GetItemTextUtf8(iptcFields[i], this));
        const std::u16string kept = AnsiStringToWide(WideToAnsiString(typed));
        if (p.m_changeIptc && kept != typed &&
            !ConfirmLossyConversion(LoadResourceText("The string contains unknown character(s).", 41945), typed,
                                    kept))
            return false;
        iptcTexts[i] = WideToUtf8String(p.m_changeIptc ? kept : typed);
    }
    p.m_byline = iptcTexts[0];
    p.m_copyright = iptcTexts[1];
    p.m_keywords.clear();
    for (const std::string& keyword : m_pKeywords->GetKeywords())
        p.m_keywords.push_back(CModifyKeyword{keyword, true});
    p.m_addKeywords = IsItemChecked(ModifyCode("adde"), this) ? 1 : 0;
    p.m_neutralise = 0;
    p.m_afterAction = 0;
    if (p.m_imageChoice != 3)
        p.m_imageChoice = GetComboSel(ModifyCode("psel"), this);
    SyncGroupStates(false);
    return true;
}

void CNewModifySelectedDialog::OnOK() {
    if (!TransferFromControls())
        return;
    StoreWindowState(this, GetAppPreferences(), kWindowStateIndex, false);
    SavePosition();
    EndDialog(kIdOk);
}

void CNewModifySelectedDialog::OnCancel() {
    SyncGroupStates(false);
    StoreWindowState(this, GetAppPreferences(), kWindowStateIndex, false);
    SavePosition();
    EndDialog(kIdCancel);
}

void CNewModifySelectedDialog::OnDestroy() {
    if (m_pKeywords)
        m_pKeywords->RemoveAllItems();
    CDisclosureWindow<CDialog>::OnDestroy();
}

void CNewModifySelectedDialog::RestorePosition() {
    if (!GetAppPreferences())
        return;
    const std::string path = BuildUserLinksIniPath();
    if (path.empty())
        return;
    int top = -1;
    int left = -1;
    {
        CIniLock lock;
        OzkIniFile ini;
        if (!ini.Load(path.c_str()))
            return;
        top = ini.GetInt("ModifyDialog", "Top", -1);
        left = ini.GetInt("ModifyDialog", "Left", -1);
    }
    if (top != -1 && left != -1)
        move(left, top);
}

void CNewModifySelectedDialog::SavePosition() {
    if (!GetAppPreferences())
        return;
    const std::string path = BuildUserLinksIniPath();
    if (path.empty())
        return;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), true);
    if (!ini.Read())
        return;
    ini.SetInt("ModifyDialog", "Top", y());
    ini.SetInt("ModifyDialog", "Left", x());
}

std::intptr_t CNewModifySelectedDialog::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                                   bool& handled) {
    if (message == kWmNotify) {
        if (CPPToolTipDisplay* request = TipRequestOf(lParam)) {
            QWidget* control = request->ti ? request->ti->m_hWnd : nullptr;
            const int id = control ? control->objectName().toInt() : 0;
            QRect anchor;
            QString text;
            bool bottomRight = false;
            if (id == 2177 || id == 2180) {
                text = ModifyText("", id == 2177 ? 46089 : 46090);
                bottomRight = true;
            } else if (id >= 2182 && id <= 2184) {
                text = ModifyText("Initial Approval Level", 61215);
                bottomRight = true;
            }
            if (bottomRight)
                anchor = QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
            else if (request->pt)
                text = TipSourceText(control, *request->pt, anchor);
            AnswerTipRequest(request, CutTextTip(control, text, anchor), anchor, bottomRight);
            handled = true;
            return 0;
        }
    }
    return CDisclosureWindow<CDialog>::WindowProc(message, wParam, lParam, handled);
}

// ---- Commands ----

bool CNewModifySelectedDialog::OnCommand(int id, int notifyCode) {
    switch (id) {
    case 1815: OnAddSettings(); return true;
    case 1011: OnRename(); return true;
    case 1014: OnChangeIptc(); return true;
    case 1864: OnAddKeyword(); return true;
    case 1865: OnRemoveKeyword(); return true;
    case 2177: OnAllParts(); return true;
    case 2180: OnNoParts(); return true;
    case 2182:
    case 2183:
    case 2184: OnApproval(); return true;
    case 2067: OnSelectionKind(); return true;
    case 2070: OnSettingSource(); return true;
    default: return CDisclosureWindow<CDialog>::OnCommand(id, notifyCode);
    }
}

void CNewModifySelectedDialog::OnAddSettings() {
    if (m_pParams)
        m_pParams->m_addSetting = IsItemChecked(ModifyCode("hdi0"), this) ? 1 : 0;
    UpdateControls();
}

void CNewModifySelectedDialog::OnRename() {
    if (m_pParams)
        m_pParams->m_rename = IsItemChecked(ModifyCode("hdi1"), this) ? 1 : 0;
    UpdateControls();
}

void CNewModifySelectedDialog::OnChangeIptc() {
    if (m_pParams)
        m_pParams->m_changeIptc = IsItemChecked(ModifyCode("hdi2"), this) ? 1 : 0;
    UpdateControls();
}

void CNewModifySelectedDialog::OnApproval() {
    if (!m_pParams)
        return;
    std::int32_t mask = 0;
    const char* approval[] = {"app0", "app1", "app2"};
    for (int level = 0; level < 3; ++level) {
        if (IsItemChecked(ModifyCodeOf(approval[level]), this))
            mask |= 1 << level;
    }
    m_pParams->m_approvalMask = mask;
    UpdateImageCount();
}

void CNewModifySelectedDialog::OnAllParts() {
    if (m_pParams)
        m_pParams->m_partFlags = -1;
    SetPartChecks(-1);
}

void CNewModifySelectedDialog::OnNoParts() {
    if (m_pParams)
        m_pParams->m_partFlags = 0;
    SetPartChecks(0);
}

void CNewModifySelectedDialog::OnSelectionKind() {
    if (!m_pSelection->ValidateSelection())
        return;
    UpdateImageCount();
    UpdateControls();
    m_pSelection->setFocus();
}

void CNewModifySelectedDialog::OnSettingSource() {
    if (!m_pSettingSource->ValidateSelection())
        return;
    UpdateSettingName();
    m_pSettingSource->setFocus();
}

void CNewModifySelectedDialog::OnAddKeyword() {
    const std::u16string typed = CGetText(ModifyText("Add keyword:", 41683), this).Ask(QString()).toStdU16String();
    // Keywords are stored in the files' IPTC code page (Windows-1252): a keyword it cannot
    // hold is asked about and, when accepted, listed as it will be stored.
    const std::u16string kept = AnsiStringToWide(WideToAnsiString(typed));
    if (!typed.empty() &&
        (kept == typed ||
         ConfirmLossyConversion(LoadResourceText("The string contains unknown character(s).", 41945), typed, kept)))
        m_pKeywords->AddKeyword(WideToUtf8String(kept));
    m_pKeywords->viewport()->update();
}

void CNewModifySelectedDialog::OnRemoveKeyword() {
    m_pKeywords->DeleteSelectedItems();
    m_pKeywords->viewport()->update();
}

bool ShowModifySelectedDialog(CModifySelectedParams* params, CThumbnailHandler* handler, QWidget* parent) {
    if (!handler)
        return false;
    CThumbnailHandlerModifySource source(handler);
    CNewModifySelectedDialog dialog(parent);
    dialog.SetParams(params);
    dialog.SetSource(&source);
    return RunModalDialog(&dialog) == kIdOk;
}
