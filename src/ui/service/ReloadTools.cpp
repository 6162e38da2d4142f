#include "ui/service/ReloadTools.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include "core/AppState.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "core/ShellFolders.h"
#include "core/TraceLog.h"
#include "core/VisualStyle.h"
#include "pipeline/ImageData.h"
#include "settings/MessageFactory.h"
#include "settings/SetupHandlerPart.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/TextEntryDialog.h"
#include "ui/service/CorrectionHost.h"
#include "ui/service/SetupChangeCommands.h"

namespace {

constexpr int kReloadMenuIcon = 507;
constexpr int kReloadOnIcon = 2031;
constexpr int kReloadOffIcon = 2033;
constexpr int kReloadSeparatorId = -4711;
// Catalogue section of the correction part names (the preset folders).
constexpr std::int16_t kCorrPartNamesSection = 5;
constexpr std::int16_t kPrefixesSection = 17;
constexpr int kReloadDefaultWidth = 35;
constexpr int kReloadDefaultHeight = 23;
constexpr const char* kReloadItemData = "reloadItemData";
constexpr const char* kReloadCommandId = "reloadCommandId";

CReloadTools* gLastInitialised = nullptr;
bool gToolWindowNotify = true;
CReloadCorrBehavior::StoreFactory gStoreFactory;
CReloadCorrBehavior::NamePrompt gNamePrompt;

QString ReloadText(const char* english, unsigned id) {
    return QString::fromStdU16String(LoadResourceText(english, id));
}

std::unique_ptr<CSetupHandlerPart> MakeDefaultStore(int kind) {
    if (!GetCorrectionHost()->HasMessageCatalogue())
        return nullptr;
    const std::u16string name = LocalizeMessage(kCorrPartNamesSection, kind + 1, u"");
    auto store = std::make_unique<CSetupHandlerPart>(QString::fromStdU16String(name).toStdString());
    store->LoadList();
    return store;
}

QString AskWithDialog(const QString& prompt, const QString& title, const QString& initial, QWidget* parent) {
    CGetText dialog(prompt, parent);
    if (!title.isEmpty())
        dialog.SetTitle(title);
    return dialog.Ask(initial);
}

void SetActionIcon(CReloadActionButtonST* button) {
    const QPixmap icon = LoadResourceIcon(button->isChecked() ? kReloadOnIcon : kReloadOffIcon);
    button->setIcon(icon.isNull() ? QIcon() : QIcon(icon));
}

} // namespace

std::u16string GetPresetTitle(int kind) {
    switch (kind) {
    case 0:
    case 1:
        return LoadResourceText("Gradation Preset", 44156);
    case 2:
        return LoadResourceText("Histogram Preset", 44157);
    case 3:
        return LoadResourceText("Color Correction Preset", 44160);
    case 4:
        return LoadResourceText("USM Preset", 44158);
    case 5:
        return LoadResourceText("Velorim Preset", 44159);
    default:
        return {};
    }
}

QSize GetReloadToolsSize() {
    if (gLastInitialised)
        return gLastInitialised->size();
    return QSize(kReloadDefaultWidth, kReloadDefaultHeight);
}

bool IsToolWindowNotifyOn() {
    return gToolWindowNotify;
}

void SetToolWindowNotify(bool on) {
    gToolWindowNotify = on;
}

// --- Buttons ---

CMenuButtonST::CMenuButtonST(QWidget* parent) : QToolButton(parent) {
    m_pTimer = new QTimer(this);
    m_pTimer->setSingleShot(true);
    m_pTimer->setInterval(kReloadLongPressMs);
    connect(m_pTimer, &QTimer::timeout, this, [this] { OnLongPressTimer(); });
    connect(this, &QToolButton::clicked, this, [this] { OnClicked(); });
    m_primaryButtonDown = [this] { return isDown(); };
}

CMenuButtonST::~CMenuButtonST() {
    ClearPartner(this);
}

QMenu* CMenuButtonST::GetMenu() {
    // The menu of the reload actions; its lines are built by the button's behaviour.
    if (!m_pMenu) {
        m_pMenu = new QMenu(this);
        m_pMenu->setObjectName(QStringLiteral("ReloadActions"));
    }
    return m_pMenu;
}

void CMenuButtonST::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_bLongPress = false;
        m_pTimer->stop();
        m_pTimer->start();
        m_nTimerId = kReloadLongPressTimerId;
    }
    QToolButton::mousePressEvent(event);
}

void CMenuButtonST::mouseReleaseEvent(QMouseEvent* event) {
    QToolButton::mouseReleaseEvent(event);
    m_pTimer->stop();
    m_nTimerId = -1;
}

void CMenuButtonST::OnLongPressTimer() {
    m_bLongPress = m_primaryButtonDown && m_primaryButtonDown();
    m_pTimer->stop();
    m_nTimerId = -1;
    if (m_bLongPress)
        GetMenu()->popup(mapToGlobal(QPoint(0, height())));
}

void CMenuButtonST::OnClicked() {
    // A long press opened the menu; its release reloads nothing.
    if (m_bLongPress)
        return;
    if (auto* tools = dynamic_cast<CReloadTools*>(parentWidget()))
        tools->OnMenuButton();
}

CReloadActionButtonST::CReloadActionButtonST(QWidget* parent) : QToolButton(parent) {
    setCheckable(true);
}

CReloadActionButtonST::~CReloadActionButtonST() {
    ClearPartner(this);
}

// --- Behaviour ---

CReloadCorrBehavior::CReloadCorrBehavior() = default;

CReloadCorrBehavior::~CReloadCorrBehavior() = default;

void CReloadCorrBehavior::SetStoreFactory(StoreFactory factory) {
    gStoreFactory = std::move(factory);
}

void CReloadCorrBehavior::SetNamePrompt(NamePrompt prompt) {
    gNamePrompt = std::move(prompt);
}

void CReloadCorrBehavior::Init(CReloadTools* owner, int kind) {
    m_pOwner = owner;
    m_nFirstPresetId = m_nNextId = kReloadFirstPresetId;
    m_nKind = kind;
    m_pPresetStore = gStoreFactory ? gStoreFactory(kind) : MakeDefaultStore(kind);
    RebuildMenu();
    m_nSelection = kReloadCurrentSetupPosition;
    CheckSelection(false);
    CImageData* data = GetCorrectionHost()->GetImageData();
    m_pContext = data ? data->GetCorrection() : nullptr;
}

CImageCorrection* CReloadCorrBehavior::Context() const {
    // The image data may have been replaced since Init: the current record is the one to
    // change, never a record that has gone.
    CImageData* data = GetCorrectionHost()->GetImageData();
    if (data && data->GetCorrection())
        return data->GetCorrection();
    return nullptr;
}

QAction* CReloadCorrBehavior::LineAt(int position) const {
    if (!m_pOwner || position < 0)
        return nullptr;
    const QList<QAction*> lines = m_pOwner->GetMenuButton()->GetMenu()->actions();
    return position < lines.size() ? lines[position] : nullptr;
}

void CReloadCorrBehavior::AppendLine(const QString& text, int commandId, int itemData) {
    QAction* line = m_pOwner->GetMenuButton()->GetMenu()->addAction(text);
    line->setCheckable(true);
    line->setProperty(kReloadCommandId, commandId);
    line->setProperty(kReloadItemData, itemData);
    // Posted, as a menu command is: the command may rebuild the menu, which must not delete
    // the line while the line is still being triggered.
    QObject::connect(line, &QAction::triggered, m_pOwner, [this, commandId] { OnMenuCommand(commandId); },
                     Qt::QueuedConnection);
}

void CReloadCorrBehavior::RebuildMenu() {
    if (!m_pOwner)
        return;
    QMenu* menu = m_pOwner->GetMenuButton()->GetMenu();
    menu->clear();
    m_nNextId = m_nFirstPresetId;
    AppendLine(ReloadText("Create Preset...", 43110), kReloadCreatePresetId, kReloadCreatePresetId);
    if (menu->actions().size() != 1)
        AppMessageBox(QStringLiteral("sMsg numitems:%1").arg(menu->actions().size()).toStdU16String(), 0, 0, -1);
    AppendLine(ReloadText("Delete...", 43111), kReloadDeletePresetId, kReloadDeletePresetId);
    menu->addSeparator();
    IPreviewWindowLink* preview = GetCorrectionHost()->GetPreviewWindow();
    CSetupHandlerPart* setups = GetCorrectionHost()->GetSetupHandler();
    const int setupId = preview ? preview->GetCurrentSetupId() : -1;
    if (setupId != -1 && setups) {
        const QString name = QString::fromStdString(setups->GetEntryName(setupId));
        if (!name.isEmpty())
            AppendLine(name, kReloadCurrentSetupId, setupId);
    }
    const int count = m_pPresetStore ? m_pPresetStore->CountMenuItems(true, -1) : 0;
    if (count >= 1) {
        menu->addSeparator();
        for (int i = 1; i <= count; ++i) {
            std::int32_t entryId = -1;
            std::string name;
            bool userDefined = false;
            if (!m_pPresetStore->GetMenuItem(i, entryId, name, userDefined, true, -1))
                continue;
            if (entryId == kReloadSeparatorId) {
                if (i > 1)
                    menu->addSeparator();
                continue;
            }
            const QString wide = QString::fromStdString(name);
            if (!wide.isEmpty())
                AppendLine(wide, m_nNextId++, entryId);
        }
    }
    UpdateDeleteItem();
}

void CReloadCorrBehavior::CheckSelection(bool checked) {
    if (!m_pOwner)
        return;
    QMenu* menu = m_pOwner->GetMenuButton()->GetMenu();
    QAction* selected = LineAt(m_nSelection);
    if (selected && menu->defaultAction() != selected)
        menu->setDefaultAction(selected);
    for (QAction* line : menu->actions())
        if (!line->isSeparator())
            line->setChecked(false);
    if (checked && selected && !selected->isSeparator())
        selected->setChecked(true);
    UpdateDeleteItem();
}

void CReloadCorrBehavior::UpdateDeleteItem() {
    QAction* deleteLine = LineAt(1);
    if (!deleteLine)
        return;
    bool enable = false;
    if (m_nSelection >= kReloadFirstPresetPosition && m_pPresetStore) {
        if (QAction* selected = LineAt(m_nSelection); selected && !selected->isSeparator())
            enable = m_pPresetStore->IsUserDefined(selected->property(kReloadItemData).toInt());
    }
    deleteLine->setEnabled(enable);
}

void CReloadCorrBehavior::ApplyEntry(int entryId, CSetupHandlerPart* store, std::intptr_t lParam) {
    auto change = std::make_unique<CRedoSetupCommand>(m_pOwner);
    CImageCorrection* context = Context();
    if (context && store && entryId != -1) {
        // The checkpoint: the state before the reload, recorded at once.
        if (IPreviewViewLink* view = GetCorrectionHost()->GetPreviewView())
            view->AddSetupState(std::make_unique<CRedoSetupCommand>(m_pOwner));
        if (store->ReadEntryPart(entryId, m_nKind, context, true) != -1) {
            CChangeSetupCommand::Notify(std::move(change), lParam);
            return;
        }
    }
    // A failed read: the change command is dropped here.
}

void CReloadCorrBehavior::ApplySelectedPreset() {
    if (!m_pOwner || m_nSelection == -1 || !GetCorrectionHost()->GetPreviewWindow() || !m_pOwner->parentWidget())
        return;
    QAction* line = LineAt(m_nSelection);
    const int entryId = line && !line->isSeparator() ? line->property(kReloadItemData).toInt() : -1;
    ApplyEntry(entryId, m_pPresetStore.get(), m_nSelection & 0xFFFF);
}

void CReloadCorrBehavior::ReloadCurrentSetup() {
    if (!m_pOwner || !GetCorrectionHost()->GetPreviewWindow() || !m_pOwner->parentWidget())
        return;
    // Only the current setup's own line counts; without one nothing is reloaded.
    QAction* line = LineAt(kReloadCurrentSetupPosition);
    if (!line || line->property(kReloadCommandId).toInt() != kReloadCurrentSetupId)
        return;
    ApplyEntry(line->property(kReloadItemData).toInt(), GetCorrectionHost()->GetSetupHandler(),
               kReloadCurrentSetupPosition);
}

void CReloadCorrBehavior::CreatePreset() {
    CImageCorrection* context = Context();
    if (!m_pOwner || !GetCorrectionHost()->GetSetupHandler() || !context || !m_pPresetStore)
        return;
    const QString prompt = ReloadText("Create a new ^0", 114).replace(
        QStringLiteral("^0"), QString::fromStdU16String(LocalizeMessage(kPrefixesSection, 11, u"Preset")));
    const QString title = QString::fromStdU16String(GetPresetTitle(m_nKind));
    const QString initial = ReloadText("Untitled", 41548);
    const QString answer = gNamePrompt ? gNamePrompt(prompt, title, initial, m_pOwner->parentWidget())
                                       : AskWithDialog(prompt, title, initial, m_pOwner->parentWidget());
    if (answer.isEmpty())
        return;
    std::u16string message;
    if (!ValidateFileName(answer.toStdU16String(), message)) {
        AppMessageBox(message, MB_ICONERROR, 0, -1);
        return;
    }
    const std::string name = answer.toStdString();
    if (name.empty())
        return;
    std::int32_t newId = -1;
    if (m_pPresetStore->SaveCorrectionPartAs(name, newId, m_nKind, context) != 0)
        return;
    RebuildMenu();
    const QList<QAction*> lines = m_pOwner->GetMenuButton()->GetMenu()->actions();
    for (int i = kReloadFirstPresetPosition; i < lines.size(); ++i) {
        if (!lines[i]->isSeparator() && lines[i]->property(kReloadItemData).toInt() == newId) {
            m_nSelection = i;
            break;
        }
    }
    CheckSelection(true);
}

void CReloadCorrBehavior::DeletePreset() {
    if (!m_pOwner || m_nSelection == -1 || !m_pPresetStore)
        return;
    if (!AskOkCancel(GetPresetTitle(m_nKind),
                     LoadResourceText("Do you really want to delete the selected preset?", 44155)))
        return;
    QAction* line = LineAt(m_nSelection);
    const int entryId = line && !line->isSeparator() ? line->property(kReloadItemData).toInt() : -1;
    if (entryId == -1 || m_nSelection < kReloadFirstPresetPosition)
        return;
    if (m_pPresetStore->DeleteSetup(entryId) != 0)
        return;
    m_pOwner->GetMenuButton()->GetMenu()->removeAction(line);
    RebuildMenu();
    m_nSelection = kReloadCurrentSetupPosition;
    CheckSelection(true);
    ReloadCurrentSetup();
}

int CReloadCorrBehavior::OnMenuCommand(int commandId) {
    if (IsKeyHeld(eHeldKeyAlt)) {
        m_nSelection = kReloadFirstPresetPosition;
        ApplySelectedPreset();
        CheckSelection(true);
        return 1;
    }
    switch (commandId) {
    case kReloadCreatePresetId:
    case kReloadCreatePresetId2:
        CreatePreset();
        break;
    case kReloadDeletePresetId:
        DeletePreset();
        break;
    case kReloadCurrentSetupId:
        ReloadCurrentSetup();
        m_nSelection = kReloadCurrentSetupPosition;
        CheckSelection(true);
        break;
    default:
        if (commandId >= m_nFirstPresetId && m_pOwner) {
            const QList<QAction*> lines = m_pOwner->GetMenuButton()->GetMenu()->actions();
            for (int i = 0; i < lines.size(); ++i) {
                if (!lines[i]->isSeparator() && lines[i]->property(kReloadCommandId).toInt() == commandId) {
                    m_nSelection = i;
                    CheckSelection(true);
                    ApplySelectedPreset();
                    break;
                }
            }
        }
        break;
    }
    return 1;
}

bool CReloadCorrBehavior::HandleMessage(int code, int commandId) {
    if (IsKeyHeld(eHeldKeyAlt)) {
        m_nSelection = kReloadFirstPresetPosition;
        ApplySelectedPreset();
        CheckSelection(true);
        return false;
    }
    switch (code) {
    case kReloadStateCode:
        CheckSelection(false);
        return true;
    case kReloadClickCode:
        CheckSelection(true);
        if (m_nSelection == kReloadCurrentSetupPosition)
            ReloadCurrentSetup();
        else if (m_nSelection >= kReloadFirstPresetPosition)
            ApplySelectedPreset();
        break;
    case 30327:
        CreatePreset();
        break;
    case 30328:
        DeletePreset();
        break;
    case 30329:
        ReloadCurrentSetup();
        m_nSelection = kReloadCurrentSetupPosition;
        CheckSelection(true);
        break;
    case 30333:
        if (commandId >= m_nFirstPresetId)
            OnMenuCommand(commandId);
        break;
    default:
        break;
    }
    return false;
}

// --- The strip ---

CReloadTools::CReloadTools() : QWidget(nullptr) {}

CReloadTools::~CReloadTools() {
    if (gLastInitialised == this)
        gLastInitialised = nullptr;
}

bool CReloadTools::Attach(QWidget* parent, bool state, QPoint position, int kind) {
    if (!parent)
        return false;
    setParent(parent);
    if (!OnInitDialog())
        return false;
    m_Behavior.Init(this, kind);
    setEnabled(false);
    hide();
    move(position);
    setEnabled(true);
    show();
    m_pActionButton->setFocus();
    m_pActionButton->setChecked(state);
    SetActionIcon(m_pActionButton);
    return true;
}

bool CReloadTools::OnInitDialog() {
    gLastInitialised = this;
    resize(35, 23);
    m_pMenuButton = new CMenuButtonST(this);
    SetDlgItemId(m_pMenuButton, kReloadMenuButtonId);
    m_pMenuButton->setGeometry(0, 0, 17, 23);
    const QPixmap menuIcon = LoadResourceIcon(kReloadMenuIcon);
    if (!menuIcon.isNull())
        m_pMenuButton->setIcon(QIcon(menuIcon));
    m_pMenuButton->setToolTip(ReloadText("Reload the action.", 43107));
    m_pActionButton = new CReloadActionButtonST(this);
    SetDlgItemId(m_pActionButton, kReloadActionButtonId);
    m_pActionButton->setGeometry(18, 0, 17, 23);
    m_pActionButton->setToolTip(ReloadText("Activate/InActivate the Reload action", 43108));
    // The themed look only with the system's visual style and a custom appearance scheme;
    // otherwise the classic look. Either way a raised check-box button, never flat.
    const bool themed = IsXPStyleActive() && IsCustomAppearanceScheme();
    m_pActionButton->setProperty("themed", themed);
    m_pActionButton->setAutoRaise(false);
    SetActionIcon(m_pActionButton);
    QObject::connect(m_pActionButton, &QToolButton::clicked, this, [this] { OnActionButton(); });
    m_pMenuButton->SetBuddy(m_pActionButton);
    m_pActionButton->SetBuddy(m_pMenuButton);
    m_pMenuButton->installEventFilter(this);
    m_pActionButton->installEventFilter(this);
    // A control id no child of the parent or of the strip uses, from 495 up.
    int id = kReloadFirstDialogId;
    while ((parentWidget() && GetDlgItem(parentWidget(), id) && GetDlgItem(parentWidget(), id) != this) ||
           GetDlgItem(this, id))
        ++id;
    SetDlgItemId(this, id);
    return true;
}

bool CReloadTools::PreTranslateMessage(QKeyEvent* event) {
    if (!event || event->type() != QEvent::KeyPress || !parentWidget())
        return false;
    CToolWindow* toolWindow = nullptr;
    for (QWidget* w = parentWidget(); w && !toolWindow; w = w->parentWidget())
        toolWindow = dynamic_cast<CToolWindow*>(w);
    if (!toolWindow)
        return false;
    // The reload accelerators live in the language resources; none are loaded here, so no
    // key is translated before it goes on.
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return || key == Qt::Key_Enter)
        return false;
    if (IsToolWindowNotifyOn())
        QCoreApplication::postEvent(toolWindow, new QKeyEvent(event->type(), key, event->modifiers(), event->text(),
                                                             event->isAutoRepeat(),
                                                             static_cast<quint16>(event->count())));
    TraceLog(eTracePreview, "2.CReloadTools::PreTranslateMessage res:%d", 1);
    return true;
}

bool CReloadTools::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == m_pMenuButton || watched == m_pActionButton) &&
        PreTranslateMessage(static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

void CReloadTools::keyPressEvent(QKeyEvent* event) {
    if (!PreTranslateMessage(event))
        QWidget::keyPressEvent(event);
}

void CReloadTools::SetActionState(bool state) {
    if (!m_pActionButton)
        return;
    if (m_pActionButton->isChecked() == state && !m_bFirstSync)
        return;
    m_pActionButton->setChecked(state);
    m_pActionButton->update();
    OnActionButton();
    m_bFirstSync = false;
}

bool CReloadTools::EnableTools(bool enable) {
    setEnabled(enable);
    if (m_pMenuButton)
        m_pMenuButton->setEnabled(enable);
    if (m_pActionButton) {
        m_pActionButton->setEnabled(enable);
        if (!enable) {
            m_pActionButton->setChecked(false);
            m_pActionButton->update();
        }
    }
    return enable;
}

void CReloadTools::RefreshPresetsMenu() {
    m_Behavior.RebuildMenu();
    m_Behavior.SetSelection(kReloadCurrentSetupPosition);
    m_Behavior.CheckSelection(true);
}

void CReloadTools::OnMenuButton() {
    if (parentWidget() && !m_pMenuButton->IsLongPress())
        m_Behavior.HandleMessage(kReloadClickCode, 0);
}

void CReloadTools::OnActionButton() {
    SetActionIcon(m_pActionButton);
    if (parentWidget() && IsToolWindowNotifyOn()) {
        auto* panel = static_cast<IReloadToolsPanel*>(this);
        QCoreApplication::postEvent(parentWidget(),
                                    new CWindowMessageEvent(kRunUndoCommandMessage2, reinterpret_cast<std::uintptr_t>(panel),
                                                            m_pActionButton->isChecked() ? 1 : 0));
    }
}
