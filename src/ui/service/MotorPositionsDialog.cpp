#include "ui/service/MotorPositionsDialog.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "core/ServiceLevel.h"
#include "scanner/ScannerModels.h"
#include "scanner/ScannerSCSI.h"
#include "settings/MessageFactory.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ResourceImages.h"

namespace {

constexpr std::uint8_t kMotorServiceWriteBit = 1;
constexpr std::uint8_t kMotorServiceSerialBit = 2;
constexpr int kMotorColumnBase[3] = {1009, 1109, 1209};
constexpr int kMotorSmallIcon = 110;
constexpr const char* kMotorFileFilter = "Text files (*.txt)|*.txt|All Files (*.*)|*.*||";
constexpr const char* kMotorSerialQuestion =
    "The model indication ciffer in 'Scanner S/N' doesn't match the connected model!\n"
    "Do you want to continue with a uncorrect serial number?";

// The wait cursor while the scanner is read or written.
class CMotorWaitCursor {
public:
    CMotorWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CMotorWaitCursor() { QApplication::restoreOverrideCursor(); }
    CMotorWaitCursor(const CMotorWaitCursor&) = delete;
    CMotorWaitCursor& operator=(const CMotorWaitCursor&) = delete;
};

std::uint32_t MotorCode(const char (&code)[5]) {
    return MakeControlCode(code[0], code[1], code[2], code[3]);
}

// What the edit's text reads as a number: leading blanks, a sign and digits, as the
// platform's text-to-integer call reads them (0 when there are none).
std::int32_t MotorEditNumber(const QString& text) {
    const std::string utf8 = text.toStdString();
    errno = 0;
    const long long value = std::strtoll(utf8.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

char MotorFlagChar(const std::string& flags, std::size_t at) {
    return at < flags.size() ? flags[at] : '\0';
}

} // namespace

CNewMotorPositionsDialog::CNewMotorPositionsDialog(CScannerSCSI* scanner, QWidget* parent)
    : QDialog(parent), m_scanner(scanner) {
    setWindowTitle(QStringLiteral("Motor Positions"));
    BuildControls();
    SetOwner(this);
}

CNewMotorPositionsDialog::~CNewMotorPositionsDialog() = default;

int CNewMotorPositionsDialog::EditId(int column, int row, int value) {
    const int base = kMotorColumnBase[column];
    return row < kRows ? base + row * 3 + value : base + kRows * 3 + (row - kRows);
}

void CNewMotorPositionsDialog::BuildControls() {
    auto* layout = new QGridLayout(this);
    const char* heads[3] = {"Current", "Stored", "Factory"};
    const int headIds[3] = {1574, 1579, 1639};
    for (int c = 0; c < 3; ++c) {
        auto* head = new QLabel(QString::fromLatin1(heads[c]), this);
        SetDlgItemId(head, headIds[c]);
        layout->addWidget(head, 0, 1 + c * 3, 1, 3);
        for (int row = 0; row < kRows + kSingles; ++row) {
            const int values = row < kRows ? 3 : 1;
            for (int v = 0; v < values; ++v) {
                auto* edit = new QLineEdit(this);
                edit->setReadOnly(c != kCurrentColumn);
                const int value = row < kRows ? v : 2;
                SetDlgItemId(edit, EditId(c, row, value));
                m_edits[static_cast<std::size_t>(c)][static_cast<std::size_t>(row < kRows ? row * 3 + v : kRows * 3 + row - kRows)] = edit;
                layout->addWidget(edit, 1 + row, 1 + c * 3 + (row < kRows ? v : 2));
            }
        }
    }
    // Each label stands at the left of its rows (edits from grid row 1 on).
    const char* rowLabels[kRowLabelCount] = {"Positions", "More positions", "Index 15", "Index 1", "Last index"};
    const int rowLabelRows[kRowLabelCount] = {0, 4, 8, 9, 10};
    const int rowLabelSpans[kRowLabelCount] = {4, 4, 1, 1, 1};
    for (int i = 0; i < kRowLabelCount; ++i) {
        auto* label = new QLabel(QString::fromLatin1(rowLabels[i]), this);
        SetDlgItemId(label, kRowLabelIds[static_cast<std::size_t>(i)]);
        layout->addWidget(label, 1 + rowLabelRows[i], 0, rowLabelSpans[i], 1);
        m_rowLabels[static_cast<std::size_t>(i)] = label;
    }
    m_info = new QLabel(this);
    SetDlgItemId(m_info, kInfoId);
    m_info1 = new QLabel(this);
    SetDlgItemId(m_info1, kInfo1Id);
    layout->addWidget(m_info, 12, 4, 1, 3);
    layout->addWidget(m_info1, 12, 7, 1, 3);
    m_scannerSerial = new QLineEdit(this);
    SetDlgItemId(m_scannerSerial, kScannerSerialId);
    m_mainBoardSerial = new QLineEdit(this);
    SetDlgItemId(m_mainBoardSerial, kMainBoardSerialId);
    m_ccdSerial = new QLineEdit(this);
    SetDlgItemId(m_ccdSerial, kCCDSerialId);
    for (QLineEdit* edit : {m_scannerSerial, m_mainBoardSerial, m_ccdSerial})
        edit->setMaxLength(static_cast<int>(kMotorIdentityChars));
    layout->addWidget(new QLabel(QStringLiteral("Scanner S/N"), this), 13, 0);
    layout->addWidget(m_scannerSerial, 13, 1, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Main board S/N"), this), 14, 0);
    layout->addWidget(m_mainBoardSerial, 14, 1, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("CCD S/N"), this), 15, 0);
    layout->addWidget(m_ccdSerial, 15, 1, 1, 2);
    m_modelOption = MakeThemedButton(kModelOptionId, CXPStyleButtonST::eCheckBox, QString());
    m_optionCheck = MakeThemedButton(kOptionCheckId, CXPStyleButtonST::eCheckBox, QStringLiteral("Options"));
    m_dustCheck = MakeThemedButton(kDustCheckId, CXPStyleButtonST::eCheckBox, QStringLiteral("Dust"));
    layout->addWidget(m_modelOption, 13, 4, 1, 3);
    layout->addWidget(m_optionCheck, 14, 4, 1, 3);
    layout->addWidget(m_dustCheck, 15, 4, 1, 3);
    m_modelName = new QLabel(this);
    SetDlgItemId(m_modelName, kModelNameId);
    layout->addWidget(m_modelName, 16, 0, 1, 4);
    // The processor board of the Sindral 550, shown on that model only.
    m_processorBoardLabel = new QLabel(QStringLiteral("Processor board"), this);
    SetDlgItemId(m_processorBoardLabel, kProcessorBoardLabelId);
    m_processorBoard = new CThemeComboBox(kComboSeparatorMarker, this);
    SetDlgItemId(m_processorBoard, kProcessorBoardId);
    for (int board = 1; board <= kProcessorBoards; ++board)
        m_processorBoard->AddItem(QString::number(board));
    m_processorBoardLabel->setBuddy(m_processorBoard);
    layout->addWidget(m_processorBoardLabel, 16, 4, 1, 2);
    layout->addWidget(m_processorBoard, 16, 6, 1, 2);

    struct SButton {
        const char* text;
        int id;
        void (CNewMotorPositionsDialog::*handler)();
    };
    const SButton buttons[] = {
        {"Use factory", kUseFactoryId, &CNewMotorPositionsDialog::OnUseFactory},
        {"Write to scanner", kWriteId, &CNewMotorPositionsDialog::OnWriteToScanner},
        {"Import...", kImportId, &CNewMotorPositionsDialog::OnImport},
        {"Export...", kExportId, &CNewMotorPositionsDialog::OnExport},
        {"CCD limits...", kCCDLimitsId, &CNewMotorPositionsDialog::OnLoadCCDLimits},
        {"Defaults", kDefaultsId, &CNewMotorPositionsDialog::OnDefaults},
        {"OK", IDOK, &CNewMotorPositionsDialog::OnOK},
        {"Cancel", IDCANCEL, &CNewMotorPositionsDialog::OnCancel},
    };
    int column = 0;
    for (const SButton& b : buttons) {
        CXPStyleButtonST* button = MakeThemedButton(b.id, CXPStyleButtonST::ePushButton, QString::fromLatin1(b.text));
        layout->addWidget(button, 17, column++);
        const auto handler = b.handler;
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        if (b.id == kUseFactoryId)
            m_useFactory = button;
        else if (b.id == kWriteId)
            m_write = button;
    }
}

CXPStyleButtonST* CNewMotorPositionsDialog::MakeThemedButton(int id, int style, const QString& text) {
    auto* button = new CXPStyleButtonST(this);
    SetupThemedButton(*button, id, this, style, false, &m_theme);
    button->setText(text);
    return button;
}

void CNewMotorPositionsDialog::FillMap() {
    MapCode(MotorCode("curr"), 1574);
    MapCode(MotorCode("flas"), 1579);
    MapCode(MotorCode("fact"), 1639);
    MapCode(MotorCode("info"), kInfoId);
    MapCode(MotorCode("inf1"), kInfo1Id);
    MapCode(MotorCode("snsc"), kScannerSerialId);
    MapCode(MotorCode("snmb"), kMainBoardSerialId);
    MapCode(MotorCode("sncc"), kCCDSerialId);
    MapCode(MotorCode("opre"), kOptionCheckId);
    MapCode(MotorCode("dust"), kDustCheckId);
    MapCode(MotorCode("modr"), kModelOptionId);
    MapCode(MotorCode("ufac"), kUseFactoryId);
    MapCode(MotorCode("wfac"), kWriteId);
    MapCode(MotorCode("ufil"), kImportId);
    MapCode(MotorCode("wfil"), kExportId);
    MapCode(MotorCode("uccd"), kCCDLimitsId);
    MapCode(MotorCode("defa"), kDefaultsId);
    MapCode(MotorCode("devt"), kModelNameId);
    MapCode(MotorCode("fcpu"), kProcessorBoardId);
    MapCode(MotorCode("fctx"), kProcessorBoardLabelId);
    for (int i = 0; i < kRowLabelCount; ++i) {
        const char code[5] = {'t', 'x', 't', static_cast<char>('0' + i), 0};
        MapCode(MotorCode(code), kRowLabelIds[static_cast<std::size_t>(i)]);
    }
    MapCode(MotorCode("ok  "), IDOK);
    MapCode(MotorCode("canc"), IDCANCEL);
    for (int row = 0; row < kRows + kSingles; ++row)
        for (int v = 0; v < 3; ++v) {
            if (row >= kRows && v != 2)
                continue;
            const char code[5] = {'p', 'c', static_cast<char>('a' + row), static_cast<char>('0' + v), 0};
            MapCode(MotorCode(code), EditId(kCurrentColumn, row, v));
        }
}

bool CNewMotorPositionsDialog::IsMotorCommandModel() const {
    return m_scanner != nullptr && m_scanner->GetGeneration() == 2;
}

int CNewMotorPositionsDialog::InterfaceClass() const {
    return m_scanner != nullptr ? static_cast<int>(m_scanner->GetOpticsKind()) : 0;
}

bool CNewMotorPositionsDialog::IsRowShown(int row) const {
    const int interfaceClass = InterfaceClass();
    return row < 4 ? interfaceClass != 1 : interfaceClass == 2;
}

int CNewMotorPositionsDialog::LastSingleIndex() const {
    switch (InterfaceClass()) {
    case 2:
        return 10;
    case 1:
        return 0;
    default:
        return 4;
    }
}

int CNewMotorPositionsDialog::SingleIndex(int single) const {
    return single == 0 ? 15 : single == 1 ? 1 : LastSingleIndex();
}

bool CNewMotorPositionsDialog::IsSingleShown(int single) const {
    if (single != 0)
        return true;
    const int type = m_scanner != nullptr ? m_scanner->GetModel() : 0;
    return type == 3 || type == 4 || type == 8 || IsMotorCommandModel();
}

char CNewMotorPositionsDialog::RequiredSerialDigit(int scannerType) {
    switch (scannerType) {
    case 5:
        return '1';
    case 9:
        return '2';
    case 10:
        return '4';
    case 11:
        return '5';
    case 12:
        return '6';
    case 13:
        return '7';
    case 14:
        return '0';
    case 15:
        return '9';
    default:
        return '\0';
    }
}

bool CNewMotorPositionsDialog::IsType9() const {
    return m_scanner != nullptr && m_scanner->GetModel() == 9;
}

void CNewMotorPositionsDialog::ShowRowLabels() {
    m_rowLabels[0]->setVisible(IsRowShown(0));
    m_rowLabels[1]->setVisible(IsRowShown(4));
    m_rowLabels[2]->setVisible(IsSingleShown(0));
    const int interfaceClass = InterfaceClass();
    if (interfaceClass != 0 && interfaceClass != 1)
        return;
    m_rowLabels[3]->setText(QString::fromStdU16String(LocalizeMessage(16, 4, m_rowLabels[3]->text().toStdU16String())));
    m_rowLabels[4]->setText(QString::fromStdU16String(
            LocalizeMessage(16, interfaceClass == 0 ? 5 : 6, m_rowLabels[4]->text().toStdU16String())));
}

int CNewMotorPositionsDialog::GetSelectedProcessorBoard() const {
    return m_processorBoard->currentIndex() + 1;
}

void CNewMotorPositionsDialog::ShowProcessorBoard() {
    m_scanner->ReadMotorTable();
    const int board = m_scanner->GetMotorTablePage().GetSelector();
    // A board beyond the offered ones is added to the choice rather than shown as another.
    while (m_processorBoard->count() < board)
        m_processorBoard->AddItem(QString::number(m_processorBoard->count() + 1));
    m_processorBoard->setCurrentIndex(std::max(board - 1, 0));
}

void CNewMotorPositionsDialog::WriteRegistryOption(bool on) {
    CModePageConf& registry = m_scanner->GetConfPage();
    std::uint8_t value = registry.GetRegistryByte() & 0x07;
    value = on ? static_cast<std::uint8_t>(value | 0x04) : static_cast<std::uint8_t>(value & ~0x04);
    registry.SetRegistryByte(value);
    m_scanner->WriteModePage(registry, 1, true);
}

MotorIdentityStrings CNewMotorPositionsDialog::ScannerIdentity() const {
    MotorIdentityStrings identity;
    if (m_scanner != nullptr)
        for (int i = 0; i < kMotorIdentityStrings; ++i)
            identity[static_cast<std::size_t>(i)] = m_scanner->GetIdentityText(i);
    return identity;
}

void CNewMotorPositionsDialog::ShowPositions(const MotorPositionSet& set, int column, bool identity, bool valid) {
    (void)valid;
    const auto& edits = m_edits[static_cast<std::size_t>(column)];
    for (int row = 0; row < kRows; ++row) {
        const bool shown = IsRowShown(row);
        for (int v = 0; v < 3; ++v) {
            QLineEdit* edit = edits[static_cast<std::size_t>(row * 3 + v)];
            edit->setVisible(shown);
            if (shown)
                ::SetDlgItemNumber(this, EditId(column, row, v), set[static_cast<std::size_t>(kRowIndexes[static_cast<std::size_t>(row)])][static_cast<std::size_t>(v)]);
        }
    }
    for (int single = 0; single < kSingles; ++single) {
        const bool shown = IsSingleShown(single);
        edits[static_cast<std::size_t>(kRows * 3 + single)]->setVisible(shown);
        if (shown)
            ::SetDlgItemNumber(this, EditId(column, kRows + single, 2), set[static_cast<std::size_t>(SingleIndex(single))][2]);
    }
    if (identity && m_scanner != nullptr) {
        const QString serial = QString::fromStdString(m_scanner->GetIdentityText(5));
        m_info->setText(serial);
        m_info1->setText(serial);
    }
}

void CNewMotorPositionsDialog::ReadPositions(int column, MotorPositionSet& set) const {
    // Edits that are not shown keep the set's values.
    for (int row = 0; row < kRows; ++row) {
        if (!IsRowShown(row))
            continue;
        for (int v = 0; v < 3; ++v)
            set[static_cast<std::size_t>(kRowIndexes[static_cast<std::size_t>(row)])][static_cast<std::size_t>(v)] =
                MotorEditNumber(::GetItemText(this, EditId(column, row, v)));
    }
    for (int single = 0; single < kSingles; ++single)
        if (IsSingleShown(single))
            set[static_cast<std::size_t>(SingleIndex(single))][2] =
                MotorEditNumber(::GetItemText(this, EditId(column, kRows + single, 2)));
}

bool CNewMotorPositionsDialog::ModelOptionFrom(const MotorIdentityStrings& identity) const {
    if (m_scanner == nullptr || IsMotorCommandModel())
        return false;
    const std::string& flags = identity[3];
    const int type = m_scanner->GetModel();
    if (type >= 1 && type <= 4)
        return MotorFlagChar(flags, 9) == '0';
    if (type == 6)
        return MotorFlagChar(flags, 6) == '1';
    if (type == 7 || type == 8)
        return MotorFlagChar(flags, 7) == '1';
    return false;
}

void CNewMotorPositionsDialog::StoreModelOption(std::string& flags, bool on) const {
    const int type = m_scanner->GetModel();
    if (flags.size() < kMotorIdentityChars)
        flags.resize(kMotorIdentityChars, '0');
    if (type >= 1 && type <= 4)
        flags[9] = on ? '0' : '1';
    else if (type == 6)
        flags[6] = on ? '1' : '0';
    else if (type == 7 || type == 8)
        flags[7] = on ? '1' : '0';
    if (m_option8Write)
        flags[8] = '1';
}

void CNewMotorPositionsDialog::ShowSerials(const MotorIdentityStrings& identity) {
    m_mainBoardSerial->setText(QString::fromStdString(identity[0]));
    m_ccdSerial->setText(QString::fromStdString(identity[1]));
    m_scannerSerial->setText(QString::fromStdString(identity[5]));
}

void CNewMotorPositionsDialog::StoreSerials() {
    m_scanner->SetIdentityText(0, m_mainBoardSerial->text().toStdString());
    m_scanner->SetIdentityText(1, m_ccdSerial->text().toStdString());
    m_scanner->SetIdentityText(5, m_scannerSerial->text().toStdString());
}

void CNewMotorPositionsDialog::ReadFactorySet() {
    m_factoryValid = m_scanner->ReadStoredParameters(2, m_factory);
    ShowPositions(m_factory, kFactoryColumn, true, m_factoryValid);
    if (MotorFlagChar(m_scanner->GetIdentityText(3), 8) == '1')
        m_option8Found = true;
}

void CNewMotorPositionsDialog::ReadStoredSet() {
    m_storedValid = m_scanner->ReadStoredParameters(1, m_stored);
    ShowPositions(m_stored, kStoredColumn, true, m_storedValid);
}

bool CNewMotorPositionsDialog::OnInitDialog() {
    CMotorWaitCursor wait;
    FillMap();
    const bool writeAccess = TestServiceAccessBit(kMotorServiceWriteBit);
    m_write->setEnabled(writeAccess);
    m_optionCheck->setEnabled(false);
    m_dustCheck->setEnabled(false);
    m_processorBoard->setVisible(IsType9());
    m_processorBoardLabel->setVisible(IsType9());
    if (m_scanner == nullptr)
        return true;
    const bool motorCommand = IsMotorCommandModel();
    const int type = m_scanner->GetModel();
    for (const int single : {1, 2})
        m_edits[kCurrentColumn][static_cast<std::size_t>(kRows * 3 + single)]->setEnabled(!motorCommand);
    m_modelOption->setEnabled(writeAccess && (!motorCommand || type == 9));
    if (!motorCommand || type == 9) {
        const int entry = (type == 7 || type == 8) ? 2 : InterfaceClass() == 1 ? 3 : 1;
        m_modelOption->setText(QString::fromStdU16String(LocalizeMessage(16, entry, u"Model option")));
    }

    m_current = m_scanner->GetStoredTriples();
    ShowPositions(m_current, kCurrentColumn, false, true);
    ShowRowLabels();
    ReadFactorySet();
    m_useFactory->setEnabled(m_factoryValid);
    m_identityAtOpen = ScannerIdentity();
    m_identityValueAtOpen = m_scanner->GetIdentityRecord().value;
    ReadStoredSet();

    if (m_storedValid)
        m_modelOptionState = ModelOptionFrom(ScannerIdentity());
    else if (m_factoryValid)
        m_modelOptionState = ModelOptionFrom(m_identityAtOpen);
    if (motorCommand)
        m_option8Found = true;
    m_option8Write = m_option8Found;
    if (type == 9)
        ShowProcessorBoard();

    m_modelName->setText(QString::fromStdString(GetScannerModelName(type)));
    ShowSerials(ScannerIdentity());
    m_modelOption->setChecked(m_modelOptionState);
    m_optionCheck->setChecked(true);
    m_dustCheck->setChecked(true);
    const QPixmap small = LoadResourceIcon(kMotorSmallIcon);
    if (!small.isNull())
        setWindowIcon(QIcon(small));
    return true;
}

int CNewMotorPositionsDialog::DoModal() {
    setModal(true);
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

bool CNewMotorPositionsDialog::CheckSerialModel(bool fromEdit) {
    if (m_scanner == nullptr || !TestServiceAccessBit(kMotorServiceSerialBit))
        return true;
    const char required = RequiredSerialDigit(m_scanner->GetModel());
    if (required == '\0')
        return true;
    // The model digit is the 8th character of the serial number, typed or stored.
    const std::string serial = fromEdit ? m_scannerSerial->text().toStdString() : m_scanner->GetIdentityText(5);
    if (serial.size() >= 8 && serial[7] == required)
        return true;
    return AskOkCancel(u"", QString::fromLatin1(kMotorSerialQuestion).toStdU16String());
}

void CNewMotorPositionsDialog::OnUseFactory() {
    if (!AskOkCancelById(u"", "Do you really want to overwrite current positions with factory positions?",
                         kUseFactoryText))
        return;
    CMotorWaitCursor wait;
    m_current = m_factory;
    if (m_scanner == nullptr) {
        ShowPositions(m_current, kCurrentColumn, false, true);
        m_applyOnOK = true;
        return;
    }
    // The identity record as it was at opening stands in the scanner while it is shown.
    const CScannerSCSI::SIdentityRecord before = m_scanner->GetIdentityRecord();
    CScannerSCSI::SIdentityRecord opened;
    opened.texts = m_identityAtOpen;
    opened.value = m_identityValueAtOpen;
    m_scanner->SetIdentityRecord(opened);
    m_modelOptionState = ModelOptionFrom(ScannerIdentity());
    m_modelOption->setChecked(m_modelOptionState);
    ShowPositions(m_current, kCurrentColumn, false, true);
    m_option8Write = m_option8Found;
    if (IsType9())
        ShowProcessorBoard();
    ShowSerials(ScannerIdentity());
    m_applyOnOK = true;
    m_scanner->SetIdentityRecord(before);
}

void CNewMotorPositionsDialog::OnWriteToScanner() {
    if (m_scanner == nullptr || !TestServiceAccessBit(kMotorServiceWriteBit) || !CheckSerialModel(true))
        return;
    CMotorWaitCursor wait;
    StoreSerials();
    std::string flags = m_scanner->GetIdentityText(3);
    StoreModelOption(flags, m_modelOption->isChecked());
    m_scanner->SetIdentityText(3, flags);
    if (IsType9() && IsMotorCommandModel())
        WriteRegistryOption(m_modelOption->isChecked());
    m_scanner->SyncModePages(true, true, false);
    ReadFactorySet();
    ReadStoredSet();
}

bool CNewMotorPositionsDialog::ImportFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ShowSystemErrorMessage("The file could not be opened.", path.c_str());
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    m_scratch = m_current;
    m_imported = ScannerIdentity();
    ParseMotorPositions(bytes.str(), m_scratch, m_imported);
    m_hasImported = true;
    m_applyOnOK = true;
    ShowPositions(m_scratch, kCurrentColumn, false, true);
    ShowSerials(m_imported);
    if (MotorFlagChar(m_imported[3], 8) == '1')
        m_option8Write = true;
    return true;
}

bool CNewMotorPositionsDialog::ExportFile(const std::string& path) {
    if (m_scanner == nullptr)
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string text = FormatMotorPositions(m_scanner->GetStoredTriples(), ScannerIdentity());
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
        ShowSystemErrorMessage("The file could not be written.", path.c_str());
        return false;
    }
    return true;
}

void CNewMotorPositionsDialog::OnImport() {
    std::unique_ptr<CKSFileDialog> dialog(CreateFileDialog(QString(), true, QString(), OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                                                           QString::fromLatin1(kMotorFileFilter), this, 3, QString()));
    if (RunModalDialog(dialog.get()) == IDOK)
        ImportFile(dialog->GetPathName().toStdString());
}

void CNewMotorPositionsDialog::OnExport() {
    if (m_scanner == nullptr)
        return;
    std::unique_ptr<CKSFileDialog> dialog(CreateFileDialog(
        QString::fromStdString(m_scanner->GetIdentityText(5)), false, QStringLiteral("txt"),
        OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING,
        QString::fromLatin1(kMotorFileFilter), this, 4, QString()));
    if (RunModalDialog(dialog.get()) == IDOK)
        ExportFile(dialog->GetPathName().toStdString());
}

void CNewMotorPositionsDialog::OnLoadCCDLimits() {
    if (m_scanner == nullptr)
        return;
    std::unique_ptr<CKSFileDialog> dialog(
        CreateFileDialog(QString(), true, QString(), OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                         QString::fromStdU16String(LoadResourceText("CCD limits (*.txt)|*.txt|All Files (*.*)|*.*||",
                                                                    kCCDLimitsFilterText)),
                         this, 5, QString()));
    if (RunModalDialog(dialog.get()) != IDOK)
        return;
    CFileSpec spec;
    SetFileSpecFromPath(dialog->GetPathName().toStdU16String(), spec);
    m_scanner->LoadPixelFaultReport(spec);
}

void CNewMotorPositionsDialog::OnDefaults() {
    if (m_scanner == nullptr ||
        !AskOkCancelById(u"", "Do you really want to overwrite current positions with default positions?",
                         kDefaultsText))
        return;
    CMotorWaitCursor wait;
    m_scanner->ApplyFocusDefaults(true);
    m_scanner->SyncModePages(true, true, false);
    ReadFactorySet();
    ReadStoredSet();
    m_current = m_stored;
    ShowPositions(m_current, kCurrentColumn, false, true);
    if (MotorFlagChar(m_scanner->GetIdentityText(3), 8) == '1')
        m_option8Write = true;
}

void CNewMotorPositionsDialog::OnOK() {
    if (!CheckSerialModel(true))
        return;
    if (m_scanner != nullptr) {
        // Imported positions without an edit of their own come from the import.
        MotorPositionSet edited = m_hasImported ? m_scratch : m_current;
        ReadPositions(kCurrentColumn, edited);
        const bool positionsChanged = edited != m_current;
        const bool serialsChanged = m_mainBoardSerial->text().toStdString() != m_scanner->GetIdentityText(0) ||
                                    m_ccdSerial->text().toStdString() != m_scanner->GetIdentityText(1) ||
                                    m_scannerSerial->text().toStdString() != m_scanner->GetIdentityText(5);
        const bool optionChanged = m_modelOption->isChecked() != m_modelOptionState;
        const int board = GetSelectedProcessorBoard();
        const bool boardChanged = IsType9() && m_scanner->GetMotorTablePage().GetSelector() != board;
        if (positionsChanged || serialsChanged || optionChanged || boardChanged) {
            const std::u16string question = LocalizeMessage(
                4, 18, LoadResourceText("Do you want to use edited positions?", kUseEditedText));
            if (AskOkCancel(u"", question)) {
                m_applyOnOK = true;
                m_current = edited;
            } else {
                m_applyOnOK = false;
            }
        }
        // Confirmed edits reach the scanner; only the registry byte needs the write access bit.
        if (m_applyOnOK) {
            StoreSerials();
            if (m_hasImported)
                for (const int i : {2, 3, 4})
                    m_scanner->SetIdentityText(i, m_imported[static_cast<std::size_t>(i)]);
            m_scanner->SetFocusTable(m_current);
            std::string flags = m_scanner->GetIdentityText(3);
            StoreModelOption(flags, m_modelOption->isChecked());
            m_scanner->SetIdentityText(3, flags);
            if (IsType9())
                m_scanner->GetMotorTablePage().SetSelector(static_cast<std::uint8_t>(board));
            // Only the Sindral 550 carries its option in the registry byte.
            if (TestServiceAccessBit(kMotorServiceWriteBit) && IsMotorCommandModel())
                WriteRegistryOption(m_modelOption->isChecked());
            CMotorWaitCursor wait;
            m_scanner->SyncModePages(true, true, false);
        }
        m_applyOnOK = false;
    }
    done(QDialog::Accepted);
}

void CNewMotorPositionsDialog::OnCancel() {
    // Cancel writes nothing; a stored serial number whose model digit does not match asks
    // first, and a refusal keeps the dialog open.
    if (!CheckSerialModel(false))
        return;
    done(QDialog::Rejected);
}
