#include "ui/service/FeederTestDialog.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/XdgFolders.h"
#include "scanner/ScannerSCSI.h"
#include "settings/DebugManager.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"

namespace {

constexpr int kFeederTestSmallIcon = 110;

std::uint32_t FeederTestCode(char a, char b, char c, char d) {
    return MakeControlCode(a, b, c, d);
}

} // namespace

CFeederTestDialog::CFeederTestDialog(CScannerSCSI* scanner, QWidget* parent) : QDialog(parent), m_scanner(scanner) {
    setWindowTitle(QStringLiteral("Feeder Test"));
    auto* layout = new QGridLayout(this);
    m_run = MakeThemedButton(kRunId, QStringLiteral("Test all"));
    layout->addWidget(m_run, 0, 0, 1, 3);
    connect(m_run, &QPushButton::clicked, this, [this] { OnRunTest(); });
    for (int slot = 1; slot <= kSlots; ++slot) {
        QPushButton* button = MakeThemedButton(kFirstSlotId + slot - 1, QStringLiteral("Slot %1").arg(slot));
        m_slotButtons[static_cast<std::size_t>(slot - 1)] = button;
        connect(button, &QPushButton::clicked, this, [this, slot] { OnTestSlot(slot); });
        auto* result = new QLabel(this);
        SetDlgItemId(result, ResultId(slot));
        auto* marker = new QLabel(this);
        SetDlgItemId(marker, MarkerId(slot));
        layout->addWidget(button, slot, 0);
        layout->addWidget(result, slot, 1);
        layout->addWidget(marker, slot, 2);
    }
    QPushButton* ok = MakeThemedButton(IDOK, QStringLiteral("OK"));
    layout->addWidget(ok, kSlots + 1, 2);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    SetOwner(this);
}

QPushButton* CFeederTestDialog::MakeThemedButton(int id, const QString& text) {
    auto* button = new CXPStyleButtonST(this);
    SetupThemedButton(*button, id, this, CXPStyleButtonST::ePushButton, false, &m_theme);
    button->setText(text);
    return button;
}

CFeederTestDialog::~CFeederTestDialog() = default;

int CFeederTestDialog::ResultId(int slot) {
    return slot == 1 ? 1543 : 1543 + slot;
}

int CFeederTestDialog::MarkerId(int slot) {
    return slot == 1 ? 1544 : 1552 + slot;
}

void CFeederTestDialog::FillMap() {
    MapCode(FeederTestCode('t', 'e', 's', 't'), kRunId);
    MapCode(FeederTestCode('o', 'k', ' ', ' '), IDOK);
    for (int slot = 1; slot <= kSlots; ++slot) {
        const char tens = static_cast<char>('0' + (slot - 1) / 10);
        const char units = static_cast<char>('0' + (slot - 1) % 10);
        MapCode(FeederTestCode('t', 'e', tens, units), kFirstSlotId + slot - 1);
        MapCode(FeederTestCode('o', 'f', tens, units), ResultId(slot));
        MapCode(FeederTestCode('r', 'e', tens, units), MarkerId(slot));
    }
}

bool CFeederTestDialog::OnInitDialog() {
    FillMap();
    const QPixmap small = LoadResourceIcon(kFeederTestSmallIcon);
    if (!small.isNull())
        setWindowIcon(QIcon(small));
    return true;
}

int CFeederTestDialog::DoModal() {
    setModal(true);
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CFeederTestDialog::OnOK() {
    done(QDialog::Accepted);
}

std::string CFeederTestDialog::GetLogPath() {
    const std::string data = GetXdgDataHome();
    if (data.empty())
        return std::string();
    return data + "/Vantrel/Firmware/FirewireTest";
}

void CFeederTestDialog::AppendLog(const std::string& text) {
    if (!m_logging)
        return;
    const std::string path = GetLogPath();
    if (path.empty())
        return;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // A log that cannot be opened loses this step only.
    if (std::FILE* file = std::fopen(path.c_str(), "a")) {
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
}

bool CFeederTestDialog::NoteCtrl() {
    m_cancel = IsKeyHeld(eHeldKeyCtrl);
    return m_cancel;
}

std::int32_t CFeederTestDialog::TestSlot(int slot) {
    if (m_scanner == nullptr)
        return -1;
    std::int32_t offset = 0;
    try {
        if (!NoteCtrl())
            m_scanner->PositionFeeder(slot);
        if (!NoteCtrl()) {
            std::int32_t found = 0;
            if (m_scanner->FindFrameOffset(found, false) == 0)
                offset = found;
        }
        NoteCtrl();
        m_scanner->PositionFeeder(0);
    } catch (const std::runtime_error&) {
        // A scan window the scanner refused was reported where it was built; the slot
        // counts as one without an edge.
    }
    NoteCtrl();
    return offset;
}

void CFeederTestDialog::ClearMarkers() {
    for (int slot = 1; slot <= kSlots; ++slot)
        ::SetItemText(this, MarkerId(slot), QString());
}

void CFeederTestDialog::MarkSlot(int slot) {
    ClearMarkers();
    ::SetItemText(this, MarkerId(slot), QStringLiteral("<--"));
}

// Without a scanner every measurement answers -1, shown as 1.
void CFeederTestDialog::OnTestSlot(int slot) {
    if (slot < 1 || slot > kSlots)
        return;
    ::SetItemText(this, ResultId(slot), QString());
    MarkSlot(slot);
    const std::int32_t offset = TestSlot(slot);
    ::SetItemText(this, ResultId(slot), QString::number(-offset));
}

void CFeederTestDialog::OnRunTest() {
    ClearMarkers();
    for (int slot = 1; slot <= kSlots; ++slot)
        ::SetItemText(this, ResultId(slot), QString());
    m_cancel = false;
    const int rounds = debugValue[kRoundsDebugValue].load();
    m_logging = rounds != 0;
    char line[96];
    std::snprintf(line, sizeof line, "\nStart of test. Test to run %i times\n", rounds);
    AppendLog(line);
    const int total = rounds > 0 ? rounds : 1;
    for (int round = 1; round <= total && !m_cancel; ++round) {
        std::snprintf(line, sizeof line, "Test %i, slot: ", round);
        AppendLog(line);
        for (int slot = 1; slot <= kSlots; ++slot) {
            MarkSlot(slot);
            const std::int32_t offset = TestSlot(slot);
            std::snprintf(line, sizeof line, "%i, ", slot);
            AppendLog(line);
            if (m_cancel)
                break;
            ::SetItemText(this, ResultId(slot), QString::number(-offset));
            if (IsKeyHeld(eHeldKeyCtrl)) {
                m_cancel = true;
                break;
            }
        }
        AppendLog("\n");
    }
    AppendLog(m_cancel ? "\nTest cancelled.\n" : "\nEnd of test.\n");
    m_logging = false;
    ClearMarkers();
    if (m_cancel) {
        const QString cancelled = QString::fromStdU16String(LoadResourceText("Cancelled", kCancelledText));
        for (int slot = 1; slot <= kSlots; ++slot)
            ::SetItemText(this, ResultId(slot), cancelled);
    }
}
