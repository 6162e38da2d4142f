// The service position dialogs: fields by four-character code, the test moves of the
// position box, the reference measurements, the checked save of the service-position page
// and the disclosure groups kept in UserLinks.ini.
#include "ui/frame/ServicePositionDialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QIcon>
#include <QPushButton>
#include <QTimer>

#include "core/AppState.h"
#include "core/IniFile.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/ServiceLevel.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "devices/HWInterface.h"
#include "scanner/ScannerModels.h"
#include "scanner/ScannerSCSI.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/DisclosureButton.h"
#include "ui/frame/DisclosureManager.h"
#include "ui/frame/NotifySpinButtonCtrl.h"
#include "ui/frame/SmallServiceDialogs.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"

namespace {

constexpr std::uint32_t Code(const char* c) { return MakeControlCode(c[0], c[1], c[2], c[3]); }

// The model table's capability bits the dialog asks for: the slide position (the bit the
// scanner code calls holder sensing), the feeder and the slide feeder.
constexpr std::uint32_t kCapabilitySlidePosition = kCapabilityHolderSensing;
constexpr std::uint32_t kCapabilitySlideFeeder = kCapabilitySlideFeederFrame;

// The position fields, their controls and where the page keeps them.
struct SPositionField {
    std::uint32_t code;
    int id;
    EDrumPosition page;
    const char* label;
};

const SPositionField kPositionFields[] = {
    {Code("home"), 1539, EDrumPosition::eHome, "Home"},
    {Code("frid"), 1006, EDrumPosition::eFrameID, "Frame ID"},
    {Code("bcal"), 1007, EDrumPosition::eBlackCalibration, "Black calibration"},
    {Code("wcal"), 1008, EDrumPosition::eWhiteCalibration, "White calibration"},
    {Code("fbho"), 1013, EDrumPosition::eFeederBoxHome, "Flatbed home"},
    {Code("fbnh"), 1014, EDrumPosition::eFeederBoxNextHolder, "Flatbed negative home"},
    {Code("fbbc"), 1015, EDrumPosition::eFeederBoxBlackCalibration, "Flatbed black"},
    {Code("fbwc"), 1016, EDrumPosition::eFeederBoxWhiteCalibration, "Flatbed white"},
    {Code("shom"), 1010, EDrumPosition::eSlideHome, "Slide home"},
    {Code("slbc"), 1011, EDrumPosition::eSlideBlackCalibration, "Slide black"},
    {Code("slwc"), 1012, EDrumPosition::eSlideWhiteCalibration, "Slide white"},
    {Code("fhom"), 1009, EDrumPosition::eFeederHome, "Feeder home"},
    {Code("sflp"), 1017, EDrumPosition::eSlideFeederLoad, "Slide feeder load"},
    {Code("sflo"), 1018, EDrumPosition::eSlideFeederOut, "Slide feeder out"},
};

const SPositionField* FindField(std::uint32_t code) {
    for (const SPositionField& field : kPositionFields)
        if (field.code == code)
            return &field;
    return nullptr;
}

// Groups: disclosure button, header and the fields they hold (in their order).
struct SGroup {
    int button;
    int header;
    const char* name;
    const char* key;
    std::vector<std::uint32_t> fields;
};

const SGroup kGroups[] = {
    {2153, 2152, "Drum", "kServicePositionDisclosureKeyDrum", {Code("home"), Code("frid"), Code("bcal"), Code("wcal")}},
    {2155, 2154, "Flatbed", "kServicePositionDisclosureKeyFladbed", {Code("fbho"), Code("fbnh"), Code("fbbc"), Code("fbwc")}},
    {2157, 2156, "SlidePosition", "kServicePositionDisclosureKeySlidePosition", {Code("shom"), Code("slbc"), Code("slwc")}},
    {2159, 2158, "Batch Feeder", "kServicePositionDisclosureKeyBatchFeeder", {Code("fhom")}},
    {2161, 2160, "Slide Feeder", "kServicePositionDisclosureKeySlideFeeder", {Code("sflp"), Code("sflo")}},
};

constexpr const char* kIniSection = "kServicePositionKeySection";
constexpr const char* kIniKeyTop = "kServicePositionDisclosureKeyTop";
constexpr const char* kIniKeyLeft = "kServicePositionDisclosureKeyLeft";
constexpr int kFlatbedModel = 9;
// The model that keeps the drum values once per film format, and its 60x90 format.
constexpr int kFormatSetModel = 13;
constexpr int kLargeFilmFormat = 7;
constexpr int kDrumSpin = 1570;
constexpr int kFlatbedSpin = 1565;
constexpr int kFeederTestButton = 1002;
constexpr unsigned kDrumRefusedText = 41674;
constexpr unsigned kFlatbedRefusedText = 41710;
constexpr unsigned kSaveQuestionText = 41673;
constexpr int kCycleItem = 6;
constexpr int kFeederItem = 7;
constexpr int kRowHeight = 24;
// The gap above a group's header row: closed groups stack at their body's margin (16) plus
// this gap, so closed header rows never overlap.
constexpr int kGroupGap = 6;
// A field's label carries an id of its own (the field's plus this offset), so that the
// disclosure groups collect, hide and move it with its field.
constexpr int kLabelIdOffset = 2000;

// The motor numbers of the service table's columns.
constexpr std::uint8_t kTableMotors[3] = {4, 2, 1};

// A themed push button of the dialog's theme helper as the dialog's item `id`.
QPushButton* AddServiceButton(QWidget* dialog, int id, const char* text, CThemeHelperST* theme) {
    auto* button = new CXPStyleButtonST(dialog);
    button->setText(QString::fromLatin1(text));
    SetupThemedButton(*button, id, dialog, CXPStyleButtonST::ePushButton, false, theme);
    return button;
}

void SetServiceDialogIcon(QWidget* dialog) {
    const QPixmap icon = LoadResourceIcon(CServicePositionDialog::kSmallIconId);
    if (!icon.isNull())
        dialog->setWindowIcon(QIcon(icon));
}

} // namespace

CServicePositionDialog::CServicePositionDialog(CScannerSCSI* scanner, QWidget* parent)
    : QDialog(parent), m_pScanner(scanner), m_theme(std::make_unique<CThemeHelperST>()) {
    setWindowTitle(QStringLiteral("Service positions"));
    // The layout of the template: the position box, a row per group header and one per field,
    // the buttons at the bottom.
    int y = 8;
    m_positionBox = new CThemeComboBox(kComboSeparatorMarker, this);
    SetDlgItemId(m_positionBox, kPositionBox);
    for (const char* item : {"Select position", "Position 1", "Position 2", "Position 3", "Position 4", "Position 5",
                             "Cycle 1 and 2", "Feeder service position"})
        m_positionBox->AddItem(QString::fromLatin1(item));
    m_positionBox->RebuildMenu();
    // Under another interface language the box's texts follow the language's code page
    // (nothing to do for texts the program added itself).
    m_positionBox->ApplyLanguageCodePage();
    m_positionBox->setGeometry(10, y, 220, 22);
    m_positionBox->installEventFilter(this);
    y += kRowHeight;
    for (const SGroup& group : kGroups) {
        y += kGroupGap;
        auto* button = new CDisclosureButton(this);
        SetDlgItemId(button, group.button);
        button->setGeometry(4, y + 3, 16, 16);
        auto* header = new QLabel(QString::fromLatin1(group.name), this);
        SetDlgItemId(header, group.header);
        header->setGeometry(24, y, 200, 20);
        if (group.button == 2153) {
            auto* format = new QLabel(this);
            SetDlgItemId(format, 2162);
            format->setGeometry(230, y, 60, 20);
        }
        y += kRowHeight;
        for (std::uint32_t code : group.fields) {
            const SPositionField* field = FindField(code);
            auto* label = new QLabel(QString::fromLatin1(field->label), this);
            SetDlgItemId(label, field->id + kLabelIdOffset);
            label->setGeometry(24, y, 130, 20);
            auto* edit = new QLineEdit(QStringLiteral("0"), this);
            SetDlgItemId(edit, field->id);
            edit->setGeometry(160, y, 90, 20);
            y += kRowHeight;
        }
        const struct {
            int owner;
            int id;
            const char* text;
        } extras[] = {{2153, 1540, "Measure"}, {2155, 1004, "Measure"}, {2159, 1002, "Feeder test"}};
        for (const auto& extra : extras) {
            if (extra.owner != group.button)
                continue;
            QPushButton* test = AddServiceButton(this, extra.id, extra.text, m_theme.get());
            test->setGeometry(160, y, 90, 22);
            // The drum and flatbed rows carry a spin control beside their measure button.
            if (extra.id == 1540 || extra.id == 1004) {
                auto* spin = new CNotifySpinButtonCtrl(this);
                SetDlgItemId(spin, extra.id == 1540 ? kDrumSpin : kFlatbedSpin);
                spin->setGeometry(254, y, 16, 22);
            }
            y += kRowHeight;
        }
    }
    y += kGroupGap;
    auto* buttonsHeader = new CDisclosureButton(this);
    SetDlgItemId(buttonsHeader, 1005);
    buttonsHeader->setGeometry(4, y + 3, 16, 16);
    y += kRowHeight;
    QPushButton* ok = AddServiceButton(this, 1, "OK", m_theme.get());
    ok->setGeometry(60, y, 80, 24);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetDlgItemId(cancel, 2);
    cancel->setGeometry(150, y, 80, 24);
    resize(300, y + 34);

    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(qobject_cast<QPushButton*>(::GetDlgItem(this, 1540)), &QPushButton::clicked, this,
            [this] { CalibratePosition(false); });
    connect(qobject_cast<QPushButton*>(::GetDlgItem(this, 1004)), &QPushButton::clicked, this,
            [this] { CalibratePosition(true); });
    connect(qobject_cast<QPushButton*>(::GetDlgItem(this, kFeederTestButton)), &QPushButton::clicked, this,
            [this] { RunFeederTest(); });
    connect(m_positionBox, &QComboBox::activated, this, [this](int item) {
        if (m_positionBox->ValidateSelection())
            OnPositionSelected(item);
    });

    // The disclosure groups, all closed, then the fields and the stored states.
    m_pDisclosure = std::make_unique<CDisclosureManager>();
    m_pDisclosure->IgnoreIds({kPositionBox});
    for (std::size_t i = 0; i < m_groups.size(); ++i)
        m_pDisclosure->AddGroup(&m_groups[i], this, {kGroups[i].button, kGroups[i].header},
                                QString::fromLatin1(kGroups[i].name));
    m_pDisclosure->AddButtonsGroup(&m_buttonsGroup, this, {1005});
    m_pDisclosure->CollectControls();
    m_pDisclosure->SetAllGroupsOpen(false);
    SetServiceDialogIcon(this);

    SetOwner(this);
    FillMap();
    m_positionBox->SetCurSel(0);
    for (const SPositionField& field : kPositionFields)
        SetField(field.code, 0);
    for (int spin : {kFlatbedSpin, kDrumSpin})
        SetItemSpinRange(this, spin, kMinimumPosition, kMaximumPosition);
    LoadPositions();
    m_timer = new QTimer(this);
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_timer->start();
    if (m_pScanner && m_pScanner->GetModel() == kFormatSetModel)
        SetItemTextUtf8(Code("rffi"), this, IsLargeFilmFormat() ? "60x90" : "24x36");
    LoadDisclosureStates();
}

CServicePositionDialog::~CServicePositionDialog() {
    if (!m_bStatesSaved)
        SaveDisclosureStates();
    m_pDisclosure.reset();
}

void CServicePositionDialog::FillMap() {
    MapCode(Code("posi"), kPositionBox);
    MapCode(Code("rffi"), 2162);
    MapCode(Code("test"), 1540);
    MapCode(Code("ffbh"), 1004);
    MapCode(Code("ftst"), kFeederTestButton);
    MapCode(kFlatbedSpin, kFlatbedSpin);
    MapCode(kDrumSpin, kDrumSpin);
    for (const SPositionField& field : kPositionFields)
        MapCode(field.code, field.id);
}

bool CServicePositionDialog::HasTransport() const { return m_pScanner && m_pScanner->GetInterface(); }

int CServicePositionDialog::GetFeederType() const { return m_pScanner ? m_pScanner->GetStatusFeederType() : 0; }

bool CServicePositionDialog::HasCapability(std::uint32_t bits) const {
    return m_pScanner && m_pScanner->HasCapability(bits);
}

void CServicePositionDialog::SetScanner(CScannerSCSI* scanner) {
    m_pScanner = scanner;
    UpdateGroupAvailability();
}

bool CServicePositionDialog::IsGroupOpen(int index) const { return m_pDisclosure && m_pDisclosure->IsGroupOpen(index); }

bool CServicePositionDialog::IsGroupEnabled(int index) const {
    const QWidget* button = ::GetDlgItem(this, index < 5 ? kGroups[index].button : 1005);
    return button && button->isEnabled();
}

void CServicePositionDialog::SetGroupOpen(int index, bool open) {
    if (m_pDisclosure)
        m_pDisclosure->SetGroupOpen(index, open);
}

int CServicePositionDialog::GetField(std::uint32_t code) { return GetItemText(code, this).toInt(); }

void CServicePositionDialog::SetField(std::uint32_t code, std::int32_t value) {
    SetItemText(code, this, QString::number(value));
}

bool CServicePositionDialog::IsLargeFilmFormat() const {
    return m_pScanner && m_pScanner->GetFeederVariant() == kLargeFilmFormat;
}

bool CServicePositionDialog::UsesFormatSet(std::uint32_t code) const {
    return m_pScanner && m_pScanner->GetModel() == kFormatSetModel &&
           (code == Code("home") || code == Code("frid") || code == Code("bcal") || code == Code("wcal"));
}

std::int32_t CServicePositionDialog::GetPagePosition(std::uint32_t code) const {
    const CModePageDrum& page = m_pScanner->GetDrumPage();
    const EDrumPosition field = FindField(code)->page;
    if (!UsesFormatSet(code))
        return page.GetPosition(field);
    const bool large = IsLargeFilmFormat();
    const std::int32_t value = page.GetFormatPosition(large, field);
    // A format other than 60x90 without a home of its own takes the page's general home.
    if (!large && field == EDrumPosition::eHome && value == -1)
        return page.GetPosition(EDrumPosition::eHome);
    return value;
}

void CServicePositionDialog::SetPagePosition(std::uint32_t code, std::int32_t value) {
    CModePageDrum& page = m_pScanner->GetDrumPage();
    if (UsesFormatSet(code))
        page.SetFormatPosition(IsLargeFilmFormat(), FindField(code)->page, value);
    else
        page.SetPosition(FindField(code)->page, value);
}

void CServicePositionDialog::RunFeederTest() {
    if (!HasTransport() || !HasCapability(kCapabilityFeeder) || m_pScanner->GetStatusFeederType() == 0)
        return;
    if (const FeederTestDialogRunner& runner = FeederTestDialogRunnerSlot())
        runner(m_pScanner, this);
}

void CServicePositionDialog::LoadPositions() {
    if (!HasTransport())
        return;
    CModePageDrum& page = m_pScanner->GetDrumPage();
    page.ReadCopy(m_pScanner->GetInterface(), 1);
    m_pScanner->GetStatusPage().ReadCopy(m_pScanner->GetInterface(), 1);
    auto load = [&](std::uint32_t code) { SetField(code, GetPagePosition(code)); };
    for (const char* code : {"home", "frid", "bcal", "wcal"})
        load(Code(code));
    if (m_pScanner->GetModel() == kFlatbedModel)
        for (const char* code : {"fbho", "fbnh", "fbbc", "fbwc"})
            load(Code(code));
    if (HasCapability(kCapabilitySlidePosition | kCapabilityFeeder)) {
        for (const char* code : {"shom", "slbc", "slwc", "fhom"})
            load(Code(code));
        EnableItem(Code("ftst"), this, GetFeederType() == 1);
        if (HasCapability(kCapabilitySlideFeeder))
            for (const char* code : {"sflp", "sflo"})
                load(Code(code));
    }
}

void CServicePositionDialog::UpdateGroupAvailability() {
    if (!m_pScanner || !m_pDisclosure)
        return;
    const bool feederBit = (serviceAccessBits.load() & kServiceBitFeederGroups) != 0;
    const bool present[5] = {
        true,
        m_pScanner->GetModel() == kFlatbedModel,
        HasCapability(kCapabilitySlidePosition),
        HasCapability(kCapabilityFeeder) && (GetFeederType() == 1 || feederBit),
        HasCapability(kCapabilitySlideFeeder) && (GetFeederType() == 2 || feederBit),
    };
    for (int index = 1; index < 5; ++index) {
        m_pDisclosure->SetGroupOpen(index, present[index]);
        for (int id : {kGroups[index].button, kGroups[index].header})
            if (QWidget* control = ::GetDlgItem(this, id))
                control->setEnabled(present[index]);
    }
    m_pDisclosure->SetGroupOpen(5, true);
    // The open states recorded are applied as a whole: a group moves only when its state
    // differs (applying every state again from the layout would move each closed group's
    // followers up once more).
    const std::vector<bool> states = m_pDisclosure->GetOpenStates();
    for (int index = 0; index < static_cast<int>(states.size()); ++index)
        m_pDisclosure->SetGroupOpen(index, states[index]);
}

void CServicePositionDialog::LoadDisclosureStates() {
    const std::string path = BuildUserLinksIniPathIfReady();
    int top = -1;
    int left = -1;
    if (!path.empty()) {
        CIniLock lock;
        OzkIniFile ini(path.c_str(), false);
        if (ini.Load(nullptr)) {
            for (int index = 0; index < 5; ++index)
                m_pDisclosure->SetGroupOpen(index, ini.GetString(kIniSection, kGroups[index].key, "0") == "1");
            top = ini.GetInt(kIniSection, kIniKeyTop, -1);
            left = ini.GetInt(kIniSection, kIniKeyLeft, -1);
        }
    }
    UpdateGroupAvailability();
    if (top != -1 && left != -1)
        move(left, top);
}

void CServicePositionDialog::SaveDisclosureStates() {
    m_bStatesSaved = true;
    const std::string path = BuildUserLinksIniPathIfReady();
    if (path.empty() || !m_pDisclosure)
        return;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), true);
    if (!ini.Load(nullptr))
        return;
    for (int index = 0; index < 5; ++index)
        ini.SetString(IsGroupOpen(index) && IsGroupEnabled(index) ? "1" : "0", kIniSection, kGroups[index].key);
    ini.SetInt(kIniSection, kIniKeyTop, y());
    ini.SetInt(kIniSection, kIniKeyLeft, x());
}

void CServicePositionDialog::OnPositionSelected(int item) {
    if (item != m_nLastSelection) {
        m_nLastSelection = item;
        if (item >= 1 && item <= 5) {
            MoveToServicePosition(item - 1);
        } else if (item == kCycleItem) {
            m_nCycle = 1;
            MoveToServicePosition(1);
        } else if (item == kFeederItem) {
            PositionFeederForService();
        }
    }
    m_positionBox->setFocus();
}

void CServicePositionDialog::OnPositionKey(char key) {
    if (key < '1' || key > '7')
        return;
    const int item = key - '0';
    m_positionBox->SetCurSel(item);
    OnPositionSelected(item);
}

bool CServicePositionDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_positionBox && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.size() == 1 && text[0] >= QLatin1Char('1') && text[0] <= QLatin1Char('7')) {
            OnPositionKey(static_cast<char>(text[0].unicode()));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool CServicePositionDialog::event(QEvent* event) {
    if (event->type() == CWindowMessageEvent::EventType() && m_pDisclosure) {
        const auto* message = static_cast<CWindowMessageEvent*>(event);
        if (message->m_message == kDisclosureButtonMessage && message->m_wParam != 0) {
            const int id = reinterpret_cast<QWidget*>(message->m_wParam)->objectName().toInt();
            if (CDisclosureGroup* group = m_pDisclosure->FindGroupByButton(id))
                m_pDisclosure->ToggleGroup(group, true);
            return true;
        }
    }
    return QDialog::event(event);
}

void CServicePositionDialog::MoveToServicePosition(int row) {
    if (!m_pScanner || row < 0 || row >= static_cast<int>(kServiceTable.size()))
        return;
    for (int column = 0; column < 3; ++column) {
        const std::int32_t target = kServiceTable[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
        if (target >= 0)
            m_pScanner->MoveMotor(kTableMotors[column], target, target == 0 ? 5 : 3, 0);
    }
}

void CServicePositionDialog::OnTimer() {
    m_timer->stop();
    if (m_pScanner && m_positionBox->currentIndex() == kCycleItem) {
        const auto& row = kServiceTable[static_cast<std::size_t>(m_nCycle)];
        if (m_pScanner->GetMotorPosition(4, 0) == row[0] && m_pScanner->GetMotorPosition(2, 0) == row[1]) {
            m_nCycle = 1 - m_nCycle;
            MoveToServicePosition(m_nCycle);
        }
    }
    m_timer->start();
}

void CServicePositionDialog::PositionFeederForService() {
    if (!HasTransport() || !HasCapability(kCapabilityFeeder) || m_pScanner->GetStatusFeederType() == 0)
        return;
    m_pScanner->PositionFeeder(11);
    // The busy word is polled for at most the scanner's busy time-out.
    const std::uint32_t limit = static_cast<std::uint32_t>(std::max(m_pScanner->GetInterface()->GetTimeout(), 0)) /
                                    (5 * CScannerSCSI::kTickMilliseconds) + 1;
    std::uint32_t polls = 0;
    while (m_pScanner->PollBusy() != 0) {
        if (++polls > limit) {
            TraceLog(eTraceApp, "Feeder service position: the scanner stayed busy");
            return;
        }
    }
    m_pScanner->PositionFeeder(1);
}

void CServicePositionDialog::CalibratePosition(bool flatbed) {
    if (!m_pScanner)
        return;
    const std::int32_t measured = m_pScanner->MeasureHomePosition(flatbed);
    std::int32_t limit = flatbed ? 60000 : 175000;
    switch (m_pScanner->GetModel()) {
    case 5:
    case 12:
    case 14:
    case 15: limit = -2; break;
    case 10: limit = -34000; break;
    case 13: limit = 65000; break;
    default: break;
    }
    if (measured > limit) {
        AppMessageBox(flatbed ? LoadResourceText("Unable to calibrate flatbed position - verify that the flatbed is cleared!",
                                                 kFlatbedRefusedText)
                              : LoadResourceText("Unable to calibrate drum position - verify that no original holder is mounted!",
                                                 kDrumRefusedText),
                      MB_ICONERROR);
        return;
    }
    if (flatbed) {
        SetField(Code("fbho"), measured);
        SetField(Code("fbnh"), -measured);
    } else {
        SetField(Code("home"), measured);
    }
}

bool CServicePositionDialog::HasChangedPositions() {
    if (!m_pScanner)
        return false;
    std::vector<std::uint32_t> codes = {Code("home"), Code("bcal"), Code("wcal"), Code("frid")};
    if (m_pScanner->GetModel() == kFlatbedModel)
        codes.insert(codes.end(), {Code("fbho"), Code("fbnh"), Code("fbbc"), Code("fbwc")});
    if (HasCapability(kCapabilitySlidePosition | kCapabilityFeeder))
        codes.insert(codes.end(), {Code("shom"), Code("slbc"), Code("slwc")});
    if (HasCapability(kCapabilityFeeder) && GetFeederType() == 1)
        codes.push_back(Code("fhom"));
    if (HasCapability(kCapabilitySlideFeeder) && HasCapability(kCapabilityFeeder) && GetFeederType() == 2)
        codes.insert(codes.end(), {Code("sflp"), Code("sflo")});
    for (std::uint32_t code : codes)
        if (GetField(code) != GetPagePosition(code))
            return true;
    return false;
}

void CServicePositionDialog::SavePositions() {
    CModePageDrum& page = m_pScanner->GetDrumPage();
    auto store = [&](std::initializer_list<std::uint32_t> codes) {
        for (std::uint32_t code : codes)
            SetPagePosition(code, GetField(code));
    };
    store({Code("home"), Code("frid"), Code("bcal"), Code("wcal")});
    if (m_pScanner->GetModel() == kFlatbedModel) {
        store({Code("fbho"), Code("fbnh"), Code("fbbc"), Code("fbwc")});
    } else if (HasCapability(kCapabilitySlidePosition | kCapabilityFeeder)) {
        store({Code("shom"), Code("slbc"), Code("slwc")});
        if (GetFeederType() == 1)
            store({Code("fhom")});
        if (HasCapability(kCapabilitySlideFeeder) && GetFeederType() == 2)
            store({Code("sflp"), Code("sflo")});
    }
    m_pScanner->WriteModePage(page, 1, false);
    if ((serviceAccessBits.load() & kServiceBitDrumRewrite) != 0)
        m_pScanner->WriteModePage(page, 2, false);
    m_pScanner->SetScanMode(CScannerSCSI::kModeHome, 0, true);
}

void CServicePositionDialog::OnOK() {
    // Every value is checked before anything is written.
    for (const SPositionField& field : kPositionFields) {
        bool isNumber = false;
        const long long value = GetItemText(field.code, this).trimmed().toLongLong(&isNumber);
        if (!isNumber || value < kMinimumPosition || value > kMaximumPosition) {
            AppMessageBox(Utf8StringToWide("Please enter an integer between " + std::to_string(kMinimumPosition) +
                                           " and " + std::to_string(kMaximumPosition) + "."),
                          MB_ICONWARNING);
            FocusAndSelectItemText(field.code, this);
            return;
        }
    }
    if (HasChangedPositions() && AskOkCancel(u"", LoadResourceText("Save new drum positions?", kSaveQuestionText)))
        SavePositions();
    accept();
}

void CServicePositionDialog::closeEvent(QCloseEvent* event) {
    SaveDisclosureStates();
    QDialog::closeEvent(event);
}

// --- the older scanners ---

CServicePosition510Dialog::CServicePosition510Dialog(CScannerSCSI* scanner, QWidget* parent)
    : QDialog(parent), m_pScanner(scanner), m_theme(std::make_unique<CThemeHelperST>()) {
    setWindowTitle(QStringLiteral("Service positions"));
    const struct {
        int id;
        const char* text;
        int y;
    } buttons[] = {{kTopButton, "Top", 10}, {kBottomButton, "Bottom", 40}, {1, "OK", 80}};
    for (const auto& b : buttons) {
        AddServiceButton(this, b.id, b.text, m_theme.get())->setGeometry(10, b.y, 120, 24);
    }
    resize(140, 114);
    connect(qobject_cast<QPushButton*>(::GetDlgItem(this, kTopButton)), &QPushButton::clicked, this,
            [this] { MoveTo(5, 5); });
    connect(qobject_cast<QPushButton*>(::GetDlgItem(this, kBottomButton)), &QPushButton::clicked, this,
            [this] { MoveTo(1021000, 1020000); });
    connect(qobject_cast<QPushButton*>(::GetDlgItem(this, 1)), &QPushButton::clicked, this, &QDialog::accept);
    SetOwner(this);
    FillMap();
    SetServiceDialogIcon(this);
}

CServicePosition510Dialog::~CServicePosition510Dialog() = default;

void CServicePosition510Dialog::FillMap() {
    MapCode(Code("ctop"), kTopButton);
    MapCode(Code("cbot"), kBottomButton);
    MapCode(Code("ok  "), 1);
}

void CServicePosition510Dialog::MoveTo(std::int32_t first, std::int32_t second) {
    m_nFirst = first;
    m_nSecond = second;
    if (!m_pScanner)
        return;
    CScannerSCSI::SScanWindow window;
    window.width = 10;
    window.lines = 10;
    window.lineStep = 12;
    window.drumPosition = 1000;
    window.opticPosition = first;
    window.sensorPosition = second;
    window.resolution = 1000.0f;
    // The scanner's capability test: firmware revision 30 or later, a scanner with its own
    // optics, or generation 2.
    window.kind = static_cast<std::int16_t>(m_pScanner->HasExtendedCommands() ? 3 : 1);
    m_pScanner->SetWindow(window);
    m_pScanner->WaitUntilReady(false);
    window.width = 0;
    window.lines = 0;
    window.lineStep = 0;
    window.drumPosition = 0;
    m_pScanner->SetWindow(window);
}
