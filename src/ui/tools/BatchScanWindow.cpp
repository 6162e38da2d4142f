#include "ui/tools/BatchScanWindow.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>

#include "color/ProfileFiles.h"
#include "core/FileSpec.h"
#include "core/IniFile.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "pipeline/ImageData.h"
#include "pipeline/SetupCopy.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "settings/SetupHandlerBatch.h"
#include "ui/frame/BatchItem.h"
#include "ui/frame/BatchLinks.h"
#include "ui/frame/BatchList.h"
#include "ui/frame/DisclosureButton.h"
#include "ui/frame/NotifySpinButtonCtrl.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/TransparentBitmap.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/PPToolTip.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/TextEntryDialog.h"
#include "ui/kit/ThemedButton.h"
#include "ui/kit/WindowGlobals.h"
#include "ui/tools/BatchScanRun.h"

std::unique_ptr<IBatchRunHost> MakeAppBatchRunHost(CDlgToolBatchScan* window);
IBatchLinks* GetAppBatchLinks();

namespace {

// The message-catalogue text that names a batch preset in the save-as prompt.
constexpr std::int16_t kBatchSetupNameSection = 17;
constexpr int kBatchSetupNameMessage = 4;
// The remembered-folder slot of the target dialog.
constexpr int kBatchTargetLocation = 9;
// Where the group states are kept in the user-links file.
constexpr char kBatchIniSection[] = "BatchScan";
constexpr const char* kBatchDisclosureKeys[] = {"Disclosure0", "Disclosure1"};
// The controls below the feeder row, which it moves when it opens or closes.
constexpr int kBatchBelowFeederRow[] = {1687, 1694, 1689, 1043, 1044, 1691, 1692, 1091, 1092, 1094, 1093,
                                        57602, 57606, 57607, 407, 1693, 1038, 1040, 1042, 57604, 57605, 1041};
// The rows of the window as laid out with both groups open: the Feeder header, the feeder
// position row, the Manual header and the Manual group's body.
constexpr int kBatchFeederHeaderTop = 4;
constexpr int kBatchFeederRowTop = 26;
constexpr int kBatchManualHeaderTop = kBatchFeederRowTop + CDlgToolBatchScan::kFeederRowHeight;
constexpr int kBatchBodyTop = kBatchManualHeaderTop + 24;

// The handlers report what they throw under the window's source name.
constexpr char kBatchSourceName[] = "DlgBatchScan";
template <class F>
void Guarded(F&& handler) {
    try {
        handler();
    } catch (...) {
        ReportCurrentException(kBatchSourceName, __LINE__);
    }
}

std::vector<CBatchItem*> BatchEntriesOf(const CBatchList& list) {
    std::vector<CBatchItem*> entries;
    for (int i = 0; i < list.GetCount(); ++i)
        entries.push_back(list.GetItem(i));
    return entries;
}

} // namespace

QString BatchPresetQuestion(QString prompt, const QString& name) {
    prompt.replace(QStringLiteral("^0"), QLatin1Char('"') + name + QLatin1Char('"'));
    if (!prompt.contains(QLatin1Char('?'))) {
        prompt += QStringLiteral(" ?");
        prompt.replace(QStringLiteral(": ?"), QStringLiteral(" ?"));
    } else {
        prompt.remove(QLatin1Char(':'));
    }
    return prompt;
}

CDlgToolBatchScan::CDlgToolBatchScan(CToolManager* manager, IPreviewViewLink* view)
    : CDlgToolBatchScan(manager, view, nullptr) {}

CDlgToolBatchScan::CDlgToolBatchScan(CToolManager* manager, IPreviewViewLink* view,
                                     std::unique_ptr<IBatchRunHost> host)
    : CToolWindow(manager, view, kToolNumber), m_theme(std::make_unique<CThemeHelperST>()), m_host(std::move(host)) {
    if (!m_host) {
        // The program's window: its entries reach the application's scanner through the
        // installed batch links.
        m_host = MakeAppBatchRunHost(this);
        SetBatchLinks(GetAppBatchLinks());
        m_installedBatchLinks = true;
    }
    setWindowTitle(QStringLiteral("Batch scan"));
    BuildControls();
    SetBatchProgressHook([this](std::int32_t position, std::int32_t minimum, std::int32_t maximum) {
        OnProgress(position, minimum, maximum);
    });
}

CDlgToolBatchScan::~CDlgToolBatchScan() {
    SetBatchProgressHook(nullptr);
    SaveGroupStates();
    // The open groups are closed before the window goes, as the base window expects.
    for (int group = 0; group < 2; ++group)
        m_disclosure.SetGroupOpen(group, false);
    if (m_list)
        m_list->DeleteAll();
    if (m_installedBatchLinks)
        SetBatchLinks(nullptr);
}

void CDlgToolBatchScan::BuildControls() {
    auto place = [this](QWidget* widget, int id, int x, int y, int w, int h) {
        SetDlgItemId(widget, id);
        widget->setGeometry(x, y, w, h);
        return widget;
    };
    // The window is laid out with both groups open; the disclosure manager closes them and
    // opens them again as remembered. The Feeder group's header row and the feeder position
    // row take 16 + 28 pixels, so that its body (less the header's 16) is the row's height.
    m_feederButton = new CDisclosureButton(this);
    place(m_feederButton, kFeederDisclosureId, 4, kBatchFeederHeaderTop, 16, 16);
    place(new QLabel(QStringLiteral("Feeder"), this), kFeederHeaderId, 24, kBatchFeederHeaderTop, 200, 16);
    place(new QLabel(QStringLiteral("Position"), this), kFeederLabelId, 24, kBatchFeederRowTop + 2, 60, 18);
    auto* feeder = new QLineEdit(this);
    feeder->setValidator(new QIntValidator(0, 99, feeder));
    place(feeder, kFeederFieldId, 90, kBatchFeederRowTop, 60, 22);
    m_feederSpin = new CNotifySpinButtonCtrl(this);
    place(m_feederSpin, kFeederSpinId, 152, kBatchFeederRowTop, 16, 22);
    m_manualButton = new CDisclosureButton(this);
    place(m_manualButton, kManualDisclosureId, 4, kBatchManualHeaderTop + 3, 16, 16);
    place(new QLabel(QStringLiteral("Manual"), this), kManualHeaderId, 24, kBatchManualHeaderTop, 200, 20);
    connect(m_feederButton, &QAbstractButton::clicked, this, [this] { OnDisclosureButton(kFeederGroup); });
    connect(m_manualButton, &QAbstractButton::clicked, this, [this] { OnDisclosureButton(kManualGroup); });

    const int top = kBatchBodyTop;
    m_list = new CBatchList(this);
    place(m_list, kListId, 0, top, 300, 160);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    struct SButton {
        int id;
        const char* text;
        int column, y;
    };
    const SButton buttons[] = {{kAddId, "Add", 0, 166},        {kRemoveId, "Remove", 1, 166},
                               {kApplySetupId, "Apply setup", 2, 166}, {kStartId, "Start", 3, 166},
                               {kPreviewToggleId, "Preview", 0, 192},  {kLoadId, "Load", 0, 270},
                               {kSaveAsId, "Save as...", 1, 270},     {kOverwriteId, "Overwrite", 2, 270},
                               {kRenameId, "Rename...", 0, 296},       {kDeleteId, "Delete", 1, 296}};
    // The four button columns are as wide as the widest text needs.
    int buttonWidth = 70;
    for (const SButton& b : buttons)
        buttonWidth = std::max(buttonWidth, fontMetrics().horizontalAdvance(QString::fromUtf8(b.text)) + 16);
    const auto columnX = [buttonWidth](int column) { return 4 + column * (buttonWidth + 4); };
    const int windowWidth = std::max(300, columnX(4));
    m_list->setGeometry(0, top, windowWidth, 160);
    for (const SButton& b : buttons) {
        // Themed buttons sharing the window's helper; the preview toggle is a check box.
        auto* button = new CXPStyleButtonST(this);
        button->setText(QString::fromUtf8(b.text));
        SetupThemedButton(*button, b.id, this,
                          b.id == kPreviewToggleId ? CXPStyleButtonST::eCheckBox : CXPStyleButtonST::ePushButton,
                          false, m_theme.get());
        place(button, b.id, columnX(b.column), top + b.y, buttonWidth, 22);
        const int id = b.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            Guarded([this, id] { OnButton(id); });
        });
        if (id == kPreviewToggleId)
            m_previewToggle = button;
    }
    const int fields[] = {kTotalSizeId, kTotalTimeId, kRemainingSizeId, kRemainingTimeId};
    for (int i = 0; i < 4; ++i)
        place(new QLabel(this), fields[i], 4 + (i % 2) * 150, top + 218 + (i / 2) * 20, 140, 18);
    m_presetCombo = new QComboBox(this);
    place(m_presetCombo, kPresetComboId, columnX(2), top + 296, 2 * buttonWidth + 4, 22);
    m_presetCombo->setAccessibleName(QString::fromStdU16String(LoadResourceText("Batch preset", 0)));
    resize(windowWidth, top + 296 + 22 + 8);
    connect(m_presetCombo, qOverload<int>(&QComboBox::activated), this,
            [this](int) { Guarded([this] { if (!m_running) LoadPreset(); }); });
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        EnableCommands();
        const int first = m_list->GetFirstSelectedIndex();
        if (first == m_lastSelection)
            return;
        m_lastSelection = first;
        Guarded([this] { ShowSelectedEntry(1500); });
    });
    connect(feeder, &QLineEdit::textEdited, this, [this](const QString& text) {
        CImageData* data = GetBatchLinks().GetImageData();
        bool ok = false;
        const int position = text.toInt(&ok);
        if (ok && data && data->GetDescription()) {
            data->GetDescription()->m_feederPosition = static_cast<std::int16_t>(position);
            if (m_feederSpin->GetPos32() != position)
                m_feederSpin->SetPos32(position);
        }
    });
    // A step of the spin is typed into the field.
    m_feederSpin->SetStepHandler([feeder](int position) {
        const QString text = QString::number(position);
        if (feeder->text() != text) {
            feeder->setText(text);
            emit feeder->textEdited(text);
        }
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
        CBatchItem* item = m_list->GetFirstSelectedItem();
        if (!item || m_running)
            return;
        Guarded([this, item] {
            CBatchInfoDialog dialog(item);
            if (RunBatchInfo(dialog)) {
                item->SetDestination(dialog.GetDestination());
                m_list->viewport()->update();
            }
        });
    });
}

void CDlgToolBatchScan::OnButton(int id) {
    // While a run goes on its list stays as it is: the scans pump messages, and an entry
    // removed or a second run started under it would be used after it is gone.
    if (m_running)
        return;
    switch (id) {
    case kAddId: AddEntry(); break;
    case kRemoveId: RemoveSelected(); break;
    case kApplySetupId: ApplyCurrentSetup(); break;
    case kStartId: StartBatch(); break;
    case kLoadId: LoadPreset(); break;
    case kSaveAsId: SaveAsPreset(); break;
    case kOverwriteId: OverwritePreset(); break;
    case kRenameId: RenamePreset(); break;
    case kDeleteId: DeletePreset(); break;
    case kPreviewToggleId: ShowSelectedEntry(0); break;
    }
}

void CDlgToolBatchScan::ShowSelectedEntry(int updateArgument) {
    // An apply waits for the preview with the event loop running; a selection change taken
    // there is refused by the entry, so the selection is looked at again until the entry
    // applied last is still the first selected one.
    int applied = -1;
    while (m_previewToggle->isChecked()) {
        const int first = m_list->GetFirstSelectedIndex();
        CBatchItem* item = first >= 0 && first != applied ? m_list->GetItem(first) : nullptr;
        if (!item || item->ApplyToPreview(updateArgument, false) != -1)
            return;
        applied = first;
    }
}

bool CDlgToolBatchScan::OnInitDialog() {
    CToolWindow::OnInitDialog();
    ReloadPresets();
    InitDisclosure();
    LoadGroupStates();
    if (!m_entryTip) {
        m_entryTip = new CPPToolTip();
        m_entryTip->setParent(this);
        m_entryTip->Create(this);
        m_entryTip->SetBehaviour(CPPToolTip::kShowEveryTime);
        m_entryTip->AddTool(m_list->viewport(), QString::fromLatin1(kDynamicTipPlaceholder));
        m_entryTip->SetColorBk(0xFFFFFF, 0xFFF7F0, 0xD0C0C0);
    }
    EnableCommands();
    return true;
}

// --- Groups ---

void CDlgToolBatchScan::InitDisclosure() {
    if (m_disclosure.IsCollected())
        return;
    m_disclosure.AddGroup(&m_FeederGroup, this, {kFeederDisclosureId, kFeederHeaderId}, QStringLiteral("Feeder"));
    m_disclosure.AddGroup(&m_ManualGroup, this, {kManualDisclosureId, kManualHeaderId}, QStringLiteral("Manual"));
    // Both buttons start closed: the open layout closes to the two header rows.
    m_disclosure.CollectControls();
}

void CDlgToolBatchScan::OnDisclosureButton(int group) {
    CDisclosureGroup& section = group == kFeederGroup ? m_FeederGroup : m_ManualGroup;
    m_disclosure.ToggleGroup(&section, true);
    m_disclosure.m_GroupOpen[static_cast<std::size_t>(group)] = m_disclosure.IsGroupOpen(group);
}

bool CDlgToolBatchScan::HasFeeder() const {
    CImageData* data = GetBatchLinks().GetImageData();
    return data && BatchFeederCapacity(GetBatchLinks().GetFeederType(data)) > 0;
}

bool CDlgToolBatchScan::IsGroupOpen(int group) const {
    return m_disclosure.IsGroupOpen(group);
}

void CDlgToolBatchScan::SetGroupOpen(int group, bool open) {
    m_disclosure.SetGroupOpen(group, open);
}

void CDlgToolBatchScan::Disclose(bool open, int controlId, int buttonId) {
    if (controlId != kFeederRowId) {
        CToolWindow::Disclose(open, controlId, buttonId);
        return;
    }
    // The Feeder group's body is the feeder position row: the manager shows or hides it and
    // moves the Manual group below (1687, 1694, the list, its buttons, fields and presets) and
    // the window's bottom by the row's 28 pixels.
    const bool feeder = HasFeeder();
    for (int id : {kFeederDisclosureId, kFeederHeaderId})
        if (QWidget* control = GetDlgItem(this, id))
            control->setEnabled(feeder);
    m_disclosure.SetGroupOpen(kFeederGroup, open);
    for (int id : {kFeederLabelId, kFeederFieldId, kFeederSpinId})
        if (QWidget* control = GetDlgItem(this, id))
            control->setEnabled(open && feeder);
    update();
}

void CDlgToolBatchScan::LoadGroupStates() {
    const std::string path = BuildUserLinksIniPath();
    if (path.empty())
        return;
    {
        CIniLock lock;
        OzkIniFile ini(path.c_str(), false);
        if (ini.Load(nullptr)) {
            for (int group = 0; group < 2; ++group) {
                const std::string value = ini.GetString(kBatchIniSection, kBatchDisclosureKeys[group], "");
                if (!value.empty())
                    m_disclosure.m_GroupOpen[static_cast<std::size_t>(group)] = value == "1";
            }
        }
    }
    for (int group = 0; group < 2; ++group)
        m_disclosure.SetGroupOpen(group, m_disclosure.m_GroupOpen[static_cast<std::size_t>(group)]);
}

void CDlgToolBatchScan::SaveGroupStates() {
    // What the manager's groups show now; a group counts as open only with its button usable.
    if (!m_disclosure.IsCollected())
        return;
    const CDisclosureGroup* groups[2] = {&m_FeederGroup, &m_ManualGroup};
    bool written[2] = {};
    for (int group = 0; group < 2; ++group) {
        m_disclosure.m_GroupOpen[static_cast<std::size_t>(group)] = m_disclosure.IsGroupOpen(group);
        const QWidget* button = groups[group]->GetButton();
        written[group] = m_disclosure.m_GroupOpen[static_cast<std::size_t>(group)] && button && button->isEnabled();
    }
    const std::string path = BuildUserLinksIniPath();
    if (path.empty())
        return;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), true);
    if (!ini.Load(nullptr))
        return;
    for (int group = 0; group < 2; ++group)
        ini.SetString(written[group] ? "1" : "0", kBatchIniSection, kBatchDisclosureKeys[group]);
}

void CDlgToolBatchScan::UpdateButtons() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    CImageData* data = GetBatchLinks().GetImageData();
    if (!preview || !data || !data->GetDeviceScanner())
        return;
    QWidget* header = GetDlgItem(this, kFeederHeaderId);
    if (!HasFeeder() || !preview->HasCurrentDevice() || preview->IsCameraDeviceSelected()) {
        if (m_disclosure.IsGroupOpen(kFeederGroup))
            m_disclosure.SetGroupOpen(kFeederGroup, false);
        else if (header && header->isEnabled())
            EnableCommands();
        m_feederButton->setEnabled(false);
        if (header)
            header->setEnabled(false);
    } else if (header && !header->isEnabled()) {
        EnableCommands();
    }
}

// --- Entry tool tips ---

QString CDlgToolBatchScan::GetEntryToolTipText(int row) const {
    const CBatchItem* item = m_list->GetItem(row);
    if (!item)
        return {};
    QString text;
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (preview && HasFeeder() && item->GetDescription()) {
        const int position = item->GetDescription()->m_feederPosition;
        text = position < 10 ? QStringLiteral("0%1 ").arg(position) : QStringLiteral("%1 ").arg(position);
    }
    const std::int32_t seconds = item->GetState() == CBatchItem::eDone
                                     ? static_cast<std::int32_t>((item->GetElapsedMs() + 500u) / 1000u)
                                     : item->GetEstimatedSeconds();
    text += QString::fromStdU16String(item->GetDestination()) + QLatin1Char(' ') +
            FormatMegabytes(item->GetByteSize()) + QStringLiteral(" MB ") + FormatHMS(seconds);
    return text;
}

bool CDlgToolBatchScan::EntryNeedsToolTip(int row) const {
    const QString text = GetEntryToolTipText(row);
    QListWidgetItem* line = m_list->item(row);
    if (text.isEmpty() || !line)
        return false;
    return QFontMetrics(m_list->font()).horizontalAdvance(text) >= m_list->visualItemRect(line).width();
}

std::intptr_t CDlgToolBatchScan::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                            bool& handled) {
    auto* display = message == kWmNotify && lParam != 0 ? reinterpret_cast<CPPToolTipDisplay*>(lParam) : nullptr;
    if (display && m_list && display->hdr.m_nCode == kPPToolTipDisplayCode && display->ti && display->pt &&
        display->ti->m_hWnd == m_list->viewport()) {
        handled = true;
        // The entry under the mouse; only a row whose text does not fit gets a tip, placed
        // at the row's top-left corner moved 24 pixels to the right.
        display->ti->m_sTooltip.clear();
        const QModelIndex index = m_list->indexAt(m_list->viewport()->mapFromGlobal(*display->pt));
        if (index.isValid() && EntryNeedsToolTip(index.row())) {
            display->ti->m_sTooltip = GetEntryToolTipText(index.row());
            *display->pt = m_list->viewport()->mapToGlobal(m_list->visualRect(index).topLeft() + QPoint(24, 0));
        }
        return 0;
    }
    return CToolWindow::WindowProc(message, wParam, lParam, handled);
}

QString CDlgToolBatchScan::GetFieldText(int id) const {
    QWidget* child = GetDlgItem(this, id);
    if (auto* label = qobject_cast<QLabel*>(child))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(child))
        return edit->text();
    return {};
}

void CDlgToolBatchScan::SetField(int id, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(GetDlgItem(this, id)); label && label->text() != text)
        label->setText(text);
}

void CDlgToolBatchScan::ShowTotals() {
    SetField(kTotalSizeId, FormatMegabytes(m_list->GetTotalByteSize(0, true)) + QStringLiteral(" MB"));
    SetField(kTotalTimeId, FormatHMS(m_list->GetTotalSeconds(0, true)));
}

void CDlgToolBatchScan::ShowRemaining(int from) {
    SetField(kRemainingSizeId, FormatMegabytes(m_list->GetTotalByteSize(from, false)) + QStringLiteral(" MB"));
    SetField(kRemainingTimeId, FormatHMS(m_list->GetTotalSeconds(from, false)));
}

void CDlgToolBatchScan::EnableCommands() {
    auto enable = [this](int id, bool on) {
        if (QWidget* button = GetDlgItem(this, id))
            button->setEnabled(on);
    };
    const bool selected = m_list->GetFirstSelectedIndex() >= 0;
    enable(kRemoveId, selected);
    enable(kApplySetupId, selected);
    enable(kStartId, m_list->GetCount() > 0);
    const bool preset = m_presetCombo->count() > 0 && m_presetCombo->currentIndex() >= 0;
    enable(kLoadId, preset);
    for (int id : {kOverwriteId, kRenameId, kDeleteId})
        enable(id, preset && m_presetCurrent);

    // The feeder position: only with a frame feeder (10 positions) or slide feeder (50); a
    // position outside them shows as 1. Without a feeder the Feeder group closes. Before the
    // image data has its scanner nothing is decided: a group kept open at the last exit stays
    // open until the scanner tells.
    CImageData* data = GetBatchLinks().GetImageData();
    auto* field = qobject_cast<QLineEdit*>(GetDlgItem(this, kFeederFieldId));
    if (!data || !data->GetDescription() || !data->GetDeviceScanner() || !field)
        return;
    const int capacity = BatchFeederCapacity(GetBatchLinks().GetFeederType(data));
    const bool feeder = capacity > 0;
    // A group closed while the scanner had not told its feeder yet (at the start, or on a
    // device without one) opens again as remembered when it becomes usable.
    const bool wasEnabled = GetDlgItem(this, kFeederHeaderId)->isEnabled();
    m_disclosure.SetGroupEnabled(&m_FeederGroup, feeder);
    if (feeder && !wasEnabled && m_disclosure.m_GroupOpen[kFeederGroup] && !m_disclosure.IsGroupOpen(kFeederGroup))
        m_disclosure.SetGroupOpen(kFeederGroup, true);
    field->setEnabled(feeder);
    m_feederSpin->setEnabled(feeder);
    if (feeder)
        m_feederSpin->SetRange32(1, capacity);
    int position = data->GetDescription()->m_feederPosition;
    if (position <= 0 || position > capacity)
        position = 1;
    ShowFeederPosition(position);
}

void CDlgToolBatchScan::ShowFeederPosition(int position) {
    auto* field = qobject_cast<QLineEdit*>(GetDlgItem(this, kFeederFieldId));
    const QString text = QString::number(position);
    if (field && field->text() != text)
        field->setText(text);
    if (m_feederSpin->GetPos32() != position)
        m_feederSpin->SetPos32(position);
}

std::int16_t CDlgToolBatchScan::GetFeederPosition() const {
    auto* field = qobject_cast<QLineEdit*>(GetDlgItem(this, kFeederFieldId));
    return field ? static_cast<std::int16_t>(field->text().toInt()) : 1;
}

void CDlgToolBatchScan::SetFeederPosition(int position) {
    if (GetFeederPosition() != position)
        ShowFeederPosition(position);
}

int BatchFeederCapacity(int feederType) {
    return feederType == 1 ? 10 : feederType == 2 ? 50 : 0;
}

// --- Entries ---

std::u16string CDlgToolBatchScan::ChooseTarget(const QString& proposal) {
    // The program's own save dialog, modal over every application window; it starts in the
    // folder of the last target chosen through it.
    std::unique_ptr<CKSFileDialog> dialog(CreateFileDialog(
        proposal, false, QStringLiteral("tif"),
        OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING, QString(), this,
        kBatchTargetLocation, QString::fromStdU16String(LoadResourceText("Save as", 41453))));
    if (!dialog)
        return {};
    if (RunModalDialog(dialog.get()) != 1)
        return {};
    return dialog->GetPathName().toStdU16String();
}

void CDlgToolBatchScan::AddEntry() {
    const std::u16string path = ChooseTarget(ProposeBatchScanName());
    if (path.empty())
        return;
    ChooseBatchScanName(QString::fromStdU16String(path));
    for (int i = 0; i < m_list->GetCount(); ++i) {
        CBatchItem* old = m_list->GetItem(i);
        if (!old || old->GetDestination() != path)
            continue;
        QString question = QString::fromStdU16String(LoadResourceText("%s is already in the list. Replace it?", 41566));
        question.replace(QStringLiteral("%s"), QString::fromStdU16String(path));
        if (!AskOkCancel(question))
            return;
        // The old entry goes, and with it the file a finished one wrote: the user chose to
        // replace it, in the save dialog and here.
        if (old->GetState() == CBatchItem::eDone) {
            MakeFileWritable(path);
            std::error_code error;
            std::filesystem::remove(std::filesystem::path(path), error);
        }
        m_list->DeleteItem(i);
        break;
    }
    CountBatchScanItem();
    CImageData* data = GetBatchLinks().GetImageData();
    if (!data)
        return;
    auto* item = new CBatchItem(path, data->GetCorrection(), data->GetDescription(), data);
    item->SetReplaceConfirmed();
    if (m_list->AddItem(item) < 0)
        delete item;
    ShowTotals();
    ShowRemaining(0);
    EnableCommands();
}

void CDlgToolBatchScan::RemoveSelected() {
    m_list->DeleteSelected();
    ShowTotals();
    ShowRemaining(0);
    EnableCommands();
}

void CDlgToolBatchScan::ApplyCurrentSetup() {
    CImageData* data = GetBatchLinks().GetImageData();
    const int first = m_list->GetFirstSelectedIndex();
    if (!data || first < 0)
        return;
    for (int i = first; i < m_list->GetCount(); ++i) {
        CBatchItem* item = m_list->GetItem(i);
        if (!item || !m_list->IsSelected(i))
            continue;
        CopySetupViaStream(item->GetCorrection(), data->GetDescription(), item->GetDescription(), data->GetCorrection());
        if (item->GetState() != CBatchItem::eWaiting)
            item->SetState(CBatchItem::eWaiting);
    }
    m_list->viewport()->update();
    ShowTotals();
    ShowRemaining(0);
}

int CDlgToolBatchScan::StartBatch() {
    if (m_running)
        return 0;
    const bool previewOff = !m_previewToggle->isChecked();
    m_running = true;
    int result = 0;
    try {
        result = RunBatch(BatchEntriesOf(*m_list), *m_host, previewOff, m_currentEntry,
                          [this](std::size_t index, std::int32_t state) {
                              m_list->SetItemState(static_cast<int>(index), state);
                          });
    } catch (...) {
        m_running = false;
        throw;
    }
    m_running = false;
    m_list->viewport()->update();
    return result;
}

void CDlgToolBatchScan::OnProgress(std::int32_t position, std::int32_t minimum, std::int32_t maximum) {
    if (m_currentEntry < 0 || m_currentEntry >= m_list->GetCount())
        return;
    std::vector<int> selection;
    m_list->GetSelection(selection);
    if (selection.size() != 1 || selection.front() != m_currentEntry)
        m_list->SelectIndices({m_currentEntry});
    CBatchItem* entry = m_list->GetItem(m_currentEntry);
    if (!entry || entry->GetState() != CBatchItem::eScanning)
        return;
    std::uint64_t bytes = 0;
    std::int64_t seconds = 0;
    for (int i = 0; i < m_list->GetCount(); ++i) {
        CBatchItem* item = m_list->GetItem(i);
        if (item && (item->GetState() == CBatchItem::eWaiting || item->GetState() == CBatchItem::eScanning)) {
            bytes += item->GetByteSize();
            seconds += item->GetEstimatedSeconds();
        }
    }
    const SBatchRemaining left = ComputeBatchRemaining(bytes, seconds, entry->GetByteSize(),
                                                       entry->GetEstimatedSeconds(), position, minimum, maximum);
    SetField(kRemainingSizeId,
             FormatMegabytes(static_cast<std::uint32_t>(std::min<std::uint64_t>(left.bytes, 0xFFFFFFFFu))) +
                 QStringLiteral(" MB"));
    SetField(kRemainingTimeId, FormatHMS(static_cast<int>(left.seconds)));
}

// --- Presets ---

QString CDlgToolBatchScan::AskText(const QString& prompt, const QString& initial) {
    CGetText dialog(prompt, this);
    return dialog.Ask(initial);
}

// The questions and errors are boxes over the window; after a question the window that was in
// front comes back to the top.
bool CDlgToolBatchScan::AskOkCancel(const QString& text) {
    return AppMessageBoxEx(text.toStdU16String(), ToWindowHandle(this), nullptr, MB_OKCANCEL, -1, true) == IDOK;
}

void CDlgToolBatchScan::ShowError(const QString& text) {
    AppMessageBoxEx(text.toStdU16String(), ToWindowHandle(this), nullptr, MB_OK | MB_ICONERROR);
}

void CDlgToolBatchScan::ReloadPresets() {
    m_presets = std::make_unique<CSetupHandlerBatchPC>();
    m_presets->LoadList();
    FillPresetCombo();
}

int CDlgToolBatchScan::FillPresetCombo() {
    m_presetCombo->clear();
    if (!m_presets)
        return 0;
    const int lines = m_presets->CountMenuItems(false, -1);
    for (int line = 1; line <= lines; ++line) {
        std::int32_t id = -1;
        std::string name;
        bool user = false;
        if (!m_presets->GetMenuItem(line, id, name, user, false, -1) || name.empty())
            continue;
        m_presetCombo->addItem(QString::fromStdString(name), id);
        if (id == CSetupListHandler::kSeparatorId)
            if (auto* model = qobject_cast<QStandardItemModel*>(m_presetCombo->model()))
                model->item(m_presetCombo->count() - 1)->setEnabled(false);
    }
    return lines;
}

void CDlgToolBatchScan::SelectPresetText(const QString& text) {
    const int index = m_presetCombo->findText(text, Qt::MatchExactly);
    if (index >= 0)
        m_presetCombo->setCurrentIndex(index);
}

std::u16string CDlgToolBatchScan::CurrentPresetName() {
    if (m_currentPreset == -1)
        return m_presetCombo->currentText().toStdU16String();
    return QString::fromStdString(m_presets->GetEntryName(m_currentPreset)).toStdU16String();
}

void CDlgToolBatchScan::LoadPreset() {
    if (!m_presets || m_presetCombo->count() == 0 || m_presetCombo->currentIndex() < 0)
        return;
    m_currentPreset = m_presetCombo->currentData().toInt();
    if (m_currentPreset == -1 || m_currentPreset == CSetupListHandler::kSeparatorId)
        return;
    // Read into a list of its own: a damaged preset leaves the shown list as it was.
    CBatchList loaded;
    if (m_presets->LoadBatchPreset(m_currentPreset, &ReadBatchListPreset, &loaded) != 0 ||
        !loaded.WasLoadedWhole()) {
        ShowError(QString::fromStdU16String(LoadResourceText("Load failed!", 43139)));
        return;
    }
    m_list->DeleteAll();
    while (loaded.GetCount() > 0) {
        CBatchItem* item = loaded.GetItem(0);
        loaded.SetLineData(0, nullptr);
        loaded.DeleteLine(0);
        if (m_list->AddItem(item) < 0)
            delete item;
    }
    ShowTotals();
    ShowRemaining(0);
    m_presetCurrent = true;
    EnableCommands();
}

void CDlgToolBatchScan::SaveAsPreset() {
    QString prompt = QString::fromStdU16String(LoadResourceText("Name of the new ^0:", 114));
    prompt.replace(QStringLiteral("^0"), QString::fromStdU16String(LocalizeMessage(kBatchSetupNameSection,
                                                                                      kBatchSetupNameMessage,
                                                                                      u"Batch Setup")));
    const QString answer = AskText(prompt, QString::fromStdU16String(LoadResourceText("Batch", 41548)));
    if (answer.isEmpty())
        return;
    std::u16string why;
    if (!ValidateFileName(answer.toStdU16String(), why)) {
        ShowError(QString::fromStdU16String(why));
        return;
    }
    m_currentPreset = -1;
    std::int32_t newId = -1;
    const int result = m_presets->SaveBatchPresetAs(answer.toStdString(), newId, &WriteBatchListPreset, m_list);
    if (result != 0) {
        ShowError(QStringLiteral("%1 err:%2")
                      .arg(QString::fromStdU16String(LoadResourceText("Invalid name!", 43109)))
                      .arg(result));
        return;
    }
    FillPresetCombo();
    SelectPresetText(answer);
    m_currentPreset = newId;
    m_presetCurrent = true;
    ShowTotals();
    ShowRemaining(0);
    EnableCommands();
}

void CDlgToolBatchScan::OverwritePreset() {
    if (m_currentPreset == -1 || CurrentPresetName().empty())
        return;
    m_presets->SaveBatchPreset(m_currentPreset, &WriteBatchListPreset, m_list);
}

void CDlgToolBatchScan::RenamePreset() {
    const std::u16string oldName = CurrentPresetName();
    if (m_currentPreset == -1 || oldName.empty())
        return;
    const QString prompt = BatchPresetQuestion(QString::fromStdU16String(LoadResourceText("Rename ^0:", 113)),
                                               QString::fromStdU16String(oldName));
    const QString answer = AskText(prompt, QString::fromStdU16String(oldName));
    if (answer.isEmpty())
        return;
    std::u16string why;
    if (!ValidateFileName(answer.toStdU16String(), why)) {
        ShowError(QString::fromStdU16String(why));
        return;
    }
    const std::string unique = m_presets->MakeUniqueName(answer.toStdString());
    if (unique.empty())
        return;
    const CFileSpec spec = m_presets->GetEntryFileSpec(m_currentPreset);
    const std::filesystem::path oldPath(GetFileSpecFullPathW(spec));
    const std::string extension = m_presets->GetBatchPresetExtension(m_currentPreset);
    std::string fileName = (unique + extension).substr(0, 255);
    const std::filesystem::path newPath = oldPath.parent_path() / fileName;
    // Another file of that name is never overwritten: renaming must not lose it.
    std::error_code error;
    if (std::filesystem::exists(newPath, error) || !RenameWritableFile(newPath.string(), oldPath.string()))
        return;
    m_presets->RenameEntry(m_currentPreset, fileName, unique);
    m_presetCombo->setItemText(m_presetCombo->currentIndex(), QString::fromStdString(unique));
    SelectPresetText(QString::fromStdString(unique));
}

void CDlgToolBatchScan::DeletePreset() {
    const std::u16string name = CurrentPresetName();
    if (m_currentPreset == -1 || name.empty())
        return;
    const QString question = BatchPresetQuestion(QString::fromStdU16String(LoadResourceText("Delete ^0?", 112)),
                                                 QString::fromStdU16String(name));
    if (AskOkCancel(question)) {
        // The neighbour is found by the deleted item's position, not by its id.
        const int position = m_presetCombo->currentIndex();
        if (m_presets->DeleteSetup(m_currentPreset) == 0) {
            m_currentPreset = -1;
            m_presetCurrent = false;
            FillPresetCombo();
            int index = std::min(position, m_presetCombo->count() - 1);
            if (index >= 0 && m_presetCombo->itemData(index).toInt() == CSetupListHandler::kSeparatorId)
                index = index + 1 < m_presetCombo->count() ? index + 1 : index - 1;
            if (index >= 0) {
                m_presetCombo->setCurrentIndex(index);
                LoadPreset();
            }
        }
    }
    EnableCommands();
}
