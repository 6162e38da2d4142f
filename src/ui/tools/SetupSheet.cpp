#include "ui/tools/SetupSheet.h"

#include <algorithm>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "color/ICMColorManager.h"
#include "color/ProfileFiles.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "platform/StringConversions.h"
#include "pipeline/ImageDataPC.h"
#include "pipeline/SetupCopy.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "settings/SetupHandler.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/SetupSheetLink.h"
#include "ui/frame/SetupUndoCommands.h"
#include "ui/frame/SetupsCombo.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/TextEntryDialog.h"
#include "ui/kit/WindowPlacement.h"
#include "ui/tools/SetupPageCorrections.h"
#include "ui/tools/SetupPageGeneral.h"
#include "ui/tools/SetupPageICM.h"

namespace {

int& RememberedPage() {
    static int page = 0;
    return page;
}

// The undo command kind of a setup changed as a whole.
constexpr int kChangedSetupKind = 2;

// Catalogue section and message of the word "Setup" in the New prompt.
constexpr std::int16_t kPrefixSection = 17;
constexpr int kSetupWordMessage = 5;

// The sheet's small window icon.
constexpr int kSheetIcon = 110;

// The sheet as the main frame's Setup command runs it.
class CSetupSheetRunner : public ISetupSheet {
public:
    CSetupSheetRunner(CImageCorrection* correction, CImageDescription* description, std::int32_t id,
                      const CSetupSheetContext& context)
        : m_sheet(correction, description, id, context) {}
    bool RunModal() override {
        IAppLink* app = GetAppLink();
        CMainFrame* frame = app ? app->GetMainFrame() : nullptr;
        if (frame)
            frame->SetSetupSheet(&m_sheet);
        const bool result = m_sheet.Run();
        if (frame)
            frame->SetSetupSheet(nullptr);
        return result;
    }
    std::int32_t GetSetupId() override { return m_sheet.GetSetupId(); }
    bool GetPreviewRefresh() override { return m_sheet.IsModified(); }
    void ClearPreviewRefresh() override { m_sheet.ClearModified(); }

private:
    CSetupSheet m_sheet;
};

} // namespace

CMyToolTipCtrl gSetupSheetToolTip;

namespace {

// Set by the first sheet, never reset.
bool gSetupSheetToolTipCreated = false;

} // namespace

int CSetupSheet::GetRememberedPage() { return RememberedPage(); }

CSetupSheet::CSetupSheet(CImageCorrection* correction, CImageDescription* description, std::int32_t setupId,
                         const CSetupSheetContext& context, QWidget* parent)
    : QDialog(parent), m_context(context), m_setupId(setupId), m_correction(correction), m_description(description),
      m_workCorrection(std::make_unique<CImageCorrection>()), m_workDescription(std::make_unique<CImageDescription>()),
      m_pageIndex(RememberedPage()) {
    if (!gSetupSheetToolTipCreated) {
        gSetupSheetToolTipCreated = true;
        gSetupSheetToolTip.Create(this);
        // The shared control outlives this sheet: the sheet must not delete it.
        gSetupSheetToolTip.setParent(nullptr);
    }
    setWindowTitle(ResourceQString("Setup", 102));
    if (const QPixmap icon = LoadResourceIcon(kSheetIcon); !icon.isNull())
        setWindowIcon(QIcon(icon));
    m_workDescription->SetDefaults();
    CopySetupViaStream(m_workCorrection.get(), m_description, m_workDescription.get(), m_correction);

    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    // All seven page tabs stay in sight: the sheet is as wide as their row.
    m_tabs->tabBar()->setUsesScrollButtons(false);
    layout->addWidget(m_tabs);
    m_general = new CSetupPageGeneral(&m_scratch, m_context);
    m_contrast = new CSetupPageContrast(&m_scratch, m_context);
    m_texture = new CSetupPageTexture(&m_scratch, m_context);
    m_cc = new CSetupPageCC(&m_scratch, m_context);
    m_auto = new CSetupPageAuto(&m_scratch, m_context);
    m_dot = new CSetupPageDot(&m_scratch, m_context);
    m_icm = new CSetupPageICM(&m_scratch, m_context);
    m_icm->SetToolTip(&gSetupSheetToolTip);
    for (int i = 0; i < kPageCount; ++i)
        m_tabs->addTab(GetPage(i), GetPage(i)->GetTitle());

    // The row of the setups list with Save and Reset, then New, Rename, Delete, OK, Cancel.
    auto* setupsRow = new QHBoxLayout;
    m_comboLabel = new QLabel(ResourceQString("Setup:", 109), this);
    m_comboLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_combo = new CSetupComboBox(this);
    SetDlgItemId(m_combo, kSetupsCombo);
    setupsRow->addWidget(m_comboLabel);
    setupsRow->addWidget(m_combo, 1);
    const struct {
        int id;
        const char* text;
        unsigned string;
    } buttons[] = {{kSaveButton, "Save", 104},      {kResetButton, "Reset", 106}, {kNewButton, "New...", 107},
                   {kRenameButton, "Rename...", 108}, {kDeleteButton, "Delete", 105}};
    for (int i = 0; i < 5; ++i) {
        m_buttons[i] = new QPushButton(ResourceQString(buttons[i].text, buttons[i].string), this);
        SetDlgItemId(m_buttons[i], buttons[i].id);
    }
    m_buttons[5] = new QPushButton(ResourceQString("OK", 0), this);
    m_buttons[6] = new QPushButton(ResourceQString("Cancel", 0), this);
    SetDlgItemId(m_buttons[5], IDOK);
    SetDlgItemId(m_buttons[6], IDCANCEL);
    m_buttons[5]->setDefault(true);
    setupsRow->addWidget(m_buttons[0]);
    setupsRow->addWidget(m_buttons[1]);
    layout->addLayout(setupsRow);
    auto* bottomRow = new QHBoxLayout;
    bottomRow->addStretch();
    for (int i = 2; i < 7; ++i)
        bottomRow->addWidget(m_buttons[i]);
    layout->addLayout(bottomRow);

    connect(m_buttons[0], &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_buttons[1], &QPushButton::clicked, this, [this] { OnReset(); });
    connect(m_buttons[2], &QPushButton::clicked, this, [this] { OnNew(); });
    connect(m_buttons[3], &QPushButton::clicked, this, [this] { OnRename(); });
    connect(m_buttons[4], &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_buttons[5], &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_buttons[6], &QPushButton::clicked, this, [this] {
        RememberedPage() = m_tabs->currentIndex();
        reject();
    });
    connect(m_combo, qOverload<int>(&QComboBox::activated), this, [this] { OnSetupSelected(); });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // Leaving a page takes its fields; a refused field keeps the page.
        if (index == m_previousTab)
            return;
        CSetupPage* previous = GetPage(m_previousTab);
        if (m_bInitialised && previous && !previous->DoDataExchange(true)) {
            const QSignalBlocker block(m_tabs);
            m_tabs->setCurrentIndex(m_previousTab);
            return;
        }
        m_previousTab = index;
        if (CSetupPage* page = GetPage(index))
            page->OnSetActive();
    });

    m_toolTip.Create(this);
    m_toolTip.AddTool(m_combo, ResourceQString("The list of available setups", 41891));
    m_toolTip.AddTool(m_buttons[0], ResourceQString("Saves the setup.  The button is only enabled for user defined setups.", 41892));
    m_toolTip.AddTool(m_buttons[3],
                      ResourceQString("Renames the setup.  The button is only enabled for user defined setups.", 41893));
    m_toolTip.AddTool(m_buttons[4], ResourceQString("Deletes the setup.  The button is only enabled for user defined setups.", 41894));
    m_toolTip.AddTool(m_buttons[2], ResourceQString("Creates a new setup.", 41895));
    m_toolTip.AddTool(m_buttons[1], ResourceQString("Resets the setup.", 41896));
}

CSetupSheet::~CSetupSheet() = default;

CSetupPage* CSetupSheet::GetPage(int index) const {
    CSetupPage* pages[] = {m_general, m_contrast, m_texture, m_cc, m_auto, m_dot, m_icm};
    return index >= 0 && index < kPageCount ? pages[index] : nullptr;
}

void CSetupSheet::InitDialog() {
    if (m_bInitialised)
        return;
    for (int i = 0; i < kPageCount; ++i)
        GetPage(i)->OnInitDialog();
    m_bInitialised = true;
    {
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(std::clamp(m_pageIndex, 0, kPageCount - 1));
    }
    m_previousTab = m_tabs->currentIndex();
    RestoreWindowState(kWindowStateIndex, GetAppPreferences(), this, false);
    FillCombo();
    SelectCurrentSetup();
    EnableUserSetupButtons();
}

void CSetupSheet::FillCombo() { FillSetupsCombo(m_combo, true, true, false, m_context.preview); }

void CSetupSheet::RefillCombos() {
    FillCombo();
    if (m_context.preview)
        m_context.preview->RefillSetupsCombo();
}

void CSetupSheet::SelectCurrentSetup() {
    CSetupHandler* handler = GetSetupHandler();
    int found = -1;
    if (m_setupId != kNoSetupId && handler) {
        found = m_combo->GetIndexOf(m_setupId, 0);
        if (found < 0)
            found = m_combo->findText(QString::fromStdString(handler->GetEntryName(m_setupId)), Qt::MatchExactly);
    }
    if (found >= 0)
        m_combo->SetCurSel(found);
    else if (m_combo->count() > 0)
        m_combo->SelectFirstSelectable();
    m_lastValidSel = m_combo->currentIndex();
}

void CSetupSheet::EnableUserSetupButtons() {
    const bool user = IsUserDefinedSetup(m_setupId);
    for (int i : {0, 3, 4})
        m_buttons[i]->setEnabled(user);
}

void CSetupSheet::RecordToPages() {
    CImageCorrection* correction = m_workCorrection.get();
    CImageDescription* description = m_workDescription.get();
    m_general->SetFromRecord(correction, description);
    m_contrast->SetFromRecord(correction, description);
    m_texture->SetFromRecord(correction, description);
    m_cc->SetFromRecord(correction, description);
    m_auto->SetFromRecord(correction, description);
    m_dot->SetFromRecord(correction, description);
    if (m_context.colorManager)
        m_icm->RefreshDeviceProfileName();
    m_icm->SetFromRecord(correction, description);
    // Pages already set up show the new values (a page left with old fields would write them
    // back when it is left).
    for (int i = 0; i < kPageCount; ++i)
        if (GetPage(i)->IsInitialised())
            GetPage(i)->DoDataExchange(false);
}

void CSetupSheet::PagesToRecord() {
    CImageCorrection* correction = m_workCorrection.get();
    CImageDescription* description = m_workDescription.get();
    m_general->StoreToRecord(description, correction);
    m_contrast->StoreToRecord(correction);
    m_texture->StoreToRecord(correction);
    m_cc->StoreToRecord(correction);
    m_auto->StoreToRecord(correction);
    m_dot->StoreToRecord(correction);
    m_icm->StoreToRecord(correction);
    if (!m_bModified)
        for (int i = 0; i < kPageCount; ++i)
            m_bModified = m_bModified || GetPage(i)->IsChanged();
}

int CSetupSheet::DoModal() { return exec(); }

void CSetupSheet::done(int result) {
    StoreWindowState(this, GetAppPreferences(), kWindowStateIndex, false);
    QDialog::done(result);
}

bool CSetupSheet::Run() {
    try {
        RecordToPages();
        InitDialog();
        m_bModified = false;
        const int result = RunModalDialog(this);
        RememberedPage() = m_tabs->currentIndex();
        if (result == IDOK) {
            PagesToRecord();
            CopySetupViaStream(m_correction, m_workDescription.get(), m_description, m_workCorrection.get());
            // A committed change is a setup state of the preview's undo list.
            if (m_bModified && m_context.view)
                if (auto command = CreateSetupUndoCommand(kChangedSetupKind, m_correction, m_description, m_setupId))
                    m_context.view->AddSetupState(std::move(command));
            return true;
        }
        return m_bModified;
    } catch (...) {
        return false;
    }
}

void CSetupSheet::ShowActivePage() {
    if (CSetupPage* page = GetPage(m_tabs->currentIndex()))
        page->DoDataExchange(false);
}

bool CSetupSheet::ExchangeActivePage() {
    CSetupPage* page = GetPage(m_tabs->currentIndex());
    return !page || page->DoDataExchange(true);
}

void CSetupSheet::OnOK() {
    RememberedPage() = m_tabs->currentIndex();
    if (ExchangeActivePage())
        accept();
}

void CSetupSheet::OnSave() {
    ExchangeActivePage();
    PagesToRecord();
    if (CSetupHandler* handler = GetSetupHandler(); handler && m_setupId != kNoSetupId) {
        PagesToRecord();
        handler->SaveSetup(m_setupId, m_workCorrection.get(), m_workDescription.get());
    }
}

void CSetupSheet::OnReset() {
    CImageCorrection* correction = m_workCorrection.get();
    correction->SetDefaults();
    correction->ResetCorrections();
    correction->m_tint = 0.0;
    correction->m_colorTemperature = 0;
    correction->m_ev = 1.0;
    m_workDescription->SetDefaults();
    RecordToPages();
    ShowActivePage();
    m_bModified = true;
}

QString CSetupSheet::AskName(const QString& prompt, const QString& initial) {
    CGetText dialog(prompt, this);
    return dialog.Ask(initial);
}

std::string CSetupSheet::CheckedUniqueName(const QString& name) {
    std::u16string message;
    if (!ValidateFileName(name.toStdU16String(), message)) {
        AppMessageBoxEx(message, this, nullptr, MB_ICONERROR);
        return {};
    }
    CSetupHandler* handler = GetSetupHandler();
    return handler ? handler->MakeUniqueName(name.toStdString()) : std::string();
}

QString CSetupSheet::MakeQuestion(const QString& format, const QString& name) {
    QString text = format;
    text.replace(QStringLiteral("^0"), QLatin1Char('"') + name + QLatin1Char('"'));
    if (!text.contains(QLatin1Char('?'))) {
        text += QStringLiteral(" ?");
        text.replace(QStringLiteral(": ?"), QStringLiteral(" ?"));
    } else {
        text.remove(QLatin1Char(':'));
    }
    return text;
}

void CSetupSheet::OnNew() {
    CSetupHandler* handler = GetSetupHandler();
    if (!handler)
        return;
    QString prompt = ResourceQString("New ^0 name:", 114);
    prompt.replace(QStringLiteral("^0"), QString::fromStdU16String(LocalizeMessage(kPrefixSection, kSetupWordMessage, u"Setup")));
    const QString name = AskName(prompt, ResourceQString("Untitled", 41548));
    if (name.isEmpty())
        return;
    const std::string unique = CheckedUniqueName(name);
    if (unique.empty())
        return;
    ExchangeActivePage();
    PagesToRecord();
    std::int32_t newId = kNoSetupId;
    if (handler->SaveSetupAs(unique, m_workCorrection.get(), m_workDescription.get(), newId) != 0)
        return;
    m_setupId = newId;
    RefillCombos();
    SelectCurrentSetup();
    m_bModified = true;
    EnableUserSetupButtons();
    RecordToPages();
}

void CSetupSheet::OnRename() {
    CSetupHandler* handler = GetSetupHandler();
    if (m_setupId == kNoSetupId || !handler)
        return;
    const QString current = QString::fromStdString(handler->GetEntryName(m_setupId));
    const QString name = AskName(MakeQuestion(ResourceQString("Rename the setup ^0:", 113), current), current);
    if (name.isEmpty())
        return;
    const std::string unique = CheckedUniqueName(name);
    if (unique.empty())
        return;
    const CFileSpec spec = handler->GetEntryFileSpec(m_setupId);
    const std::string newFileName = unique + GetNameExtension(spec.GetName());
    std::string folder = spec.GetPath();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    if (!RenameWritableFile(folder + newFileName, spec.GetFullPath()))
        return;
    handler->RenameEntry(m_setupId, newFileName, unique);
    RefillCombos();
    m_setupId = handler->FindSetupId(unique, true);
    SelectCurrentSetup();
    m_bModified = true;
}

void CSetupSheet::OnDelete() {
    CSetupHandler* handler = GetSetupHandler();
    if (!handler || m_setupId == kNoSetupId)
        return;
    const QString name = QString::fromStdString(handler->GetEntryName(m_setupId));
    if (AppMessageBoxEx(MakeQuestion(ResourceQString("Delete the setup ^0?", 112), name).toStdU16String(), this, nullptr,
                        MB_OKCANCEL) != IDOK)
        return;
    // The list line of the setup being deleted (the shown line when the list lacks it).
    int position = m_combo->GetIndexOf(m_setupId, 0);
    if (position < 0)
        position = m_combo->currentIndex();
    if (handler->DeleteSetup(m_setupId) != 0)
        return;
    FillCombo();
    const int count = m_combo->count();
    if (m_context.preview)
        m_context.preview->RefillSetupsCombo();
    position = std::min({position, count - 1, m_combo->count() - 1});
    if (position < 0)
        return;
    std::int32_t id = m_combo->GetItemId(position, kComboByPosition);
    if (id == kSetupTitleLineId && position + 1 < m_combo->count())
        id = m_combo->GetItemId(++position, kComboByPosition);
    if (id == kNoSetupId || !LoadSetupIntoSheet(id))
        return;
    m_combo->SetCurSel(position);
    m_lastValidSel = position;
    EnableUserSetupButtons();
    RecordToPages();
    ShowActivePage();
    m_bModified = true;
}

bool CSetupSheet::LoadSetupIntoSheet(std::int32_t id) {
    CSetupHandler* handler = GetSetupHandler();
    if (id == kNoSetupId || !handler ||
        handler->LoadSetup(id, m_workCorrection.get(), m_workDescription.get(), true) != 0)
        return false;
    m_setupId = id;
    EnableUserSetupButtons();
    RecordToPages();
    return true;
}

void CSetupSheet::OnSetupSelected() {
    if (!m_combo->ValidateSelection() || m_combo->currentIndex() < 0)
        return;
    const int position = m_combo->currentIndex();
    if (m_combo->IsSeparatorAt(position) || !m_combo->IsSelectableItem(position)) {
        m_combo->SetCurSel(m_lastValidSel);
        return;
    }
    const std::int16_t feederPosition = m_workDescription->m_feederPosition;
    if (!LoadSetupIntoSheet(m_combo->GetItemId(position, kComboByPosition))) {
        // The sheet stays on the setup it holds, and the list shows that one again.
        m_combo->SetCurSel(m_lastValidSel);
        return;
    }
    m_workDescription->m_feederPosition = feederPosition;
    m_lastValidSel = position;
    RecordToPages();
    ShowActivePage();
    EnableUserSetupButtons();
    m_bModified = true;
}

int CSetupSheet::GetActivePage() { return m_tabs->currentIndex(); }

void CSetupSheet::RefreshICMPage() {
    if (isVisible())
        m_icm->Refresh();
    else
        m_icm->SetRefreshPending();
}

void CSetupSheet::MarkICMPageRefreshPending() { m_icm->SetRefreshPending(); }

void CSetupSheet::PostICMPageRefresh() {
    MarkICMPageRefreshPending();
    QMetaObject::invokeMethod(m_icm, [page = m_icm] { page->PerformPendingRefresh(); }, Qt::QueuedConnection);
}

void CSetupSheet::Raise() {
    raise();
    activateWindow();
}

void InstallSetupSheet() {
    SetSetupSheetFactory([](CImageCorrection* correction, CImageDescription* description, std::int32_t id,
                            bool) -> std::unique_ptr<ISetupSheet> {
        CSetupSheetContext context;
        if (IAppLink* app = GetAppLink()) {
            context.preview = app->GetPreviewWindow();
            context.view = app->GetPreviewView();
            context.imageData = app->GetImageData();
            context.colorManager = app->GetColorManager();
            context.deviceIoctlName = [app] { return app->GetCurrentDeviceIoctlName(); };
        }
        return std::make_unique<CSetupSheetRunner>(correction, description, id, context);
    });
}
