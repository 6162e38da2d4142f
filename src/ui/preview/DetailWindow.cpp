#include "ui/preview/DetailWindow.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QThread>
#include <QLabel>
#include <QToolButton>

#include "core/IniFile.h"
#include "core/ResourceText.h"
#include "core/TraceLog.h"
#include "pipeline/ImageData.h"
#include "scanner/ScannerTIFF.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/SharedHelpers.h"
#include "ui/frame/TargetBorder.h"
#include "ui/frame/ToolManager.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ResourceImages.h"
#include "ui/preview/DetailView.h"
#include "ui/preview/DetailViewDialogs.h"
#include "ui/preview/DetailWindowPickHost.h"

namespace {

TDetailWindow* gDetailWindow = nullptr;
std::atomic<bool> gViewTracking{true};

// The wait cursor for a scope.
class CBusyCursor {
public:
    CBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    CBusyCursor(const CBusyCursor&) = delete;
    CBusyCursor& operator=(const CBusyCursor&) = delete;
};

std::string LowerVersionText(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

TDetailWindow::TDetailWindow(CToolManager* toolManager, IPreviewViewLink* view, IDetailViewHost* previewHost)
    : CToolWindow(toolManager, view, -1), m_pPreviewHost(previewHost) {
    gDetailWindow = this;
    TDetailView::SetHost(this);
    SetOwner(this);
    FillMap();
    m_pTargetBorder = new CTargetBorder(this);
    SetDlgItemId(m_pTargetBorder, kTargetBorderId);
    m_pTargetBorder->hide();
    for (int index = 0; index < kMaxViews; ++index) {
        m_DetailView[index] = new TDetailView(true, this);
        SetDlgItemId(m_DetailView[index], kFirstViewId + index);
        m_LockButton[index] = new QToolButton(this);
        m_LockButton[index]->setCheckable(true);
        SetDlgItemId(m_LockButton[index], kLockButtonIds[index]);
        QObject::connect(m_LockButton[index], &QToolButton::clicked, this, [this, index] { OnLockButton(index); });
        SetLockButtonIcon(index, kDetailUnlockedIcon);
        m_Label[index] = new QLabel(this);
        SetDlgItemId(m_Label[index], kFirstLabelId + index);
    }
    const auto button = [this](int id, void (TDetailWindow::*command)()) {
        auto* control = new QToolButton(this);
        SetDlgItemId(control, id);
        if (command != nullptr)
            QObject::connect(control, &QToolButton::clicked, this, [this, command] { (this->*command)(); });
        return control;
    };
    m_pZoomIn = button(kZoomInId, &TDetailWindow::OnZoomIn);
    m_pZoomOut = button(kZoomOutId, &TDetailWindow::OnZoomOut);
    m_pRemove = button(kRemoveViewId, &TDetailWindow::OnRemoveView);
    m_pAdd = button(kAddViewId, &TDetailWindow::OnAddView);
    // The tool buttons show pictures only: their tips say what they do.
    const std::pair<QToolButton*, QString> tips[] = {
        {m_pZoomIn, QString::fromStdU16String(LoadResourceText("Zoom in", 508))},
        {m_pZoomOut, QString::fromStdU16String(LoadResourceText("Zoom out", 509))},
        {m_pRemove, QString::fromStdU16String(LoadResourceText("Remove a detail view", 0))},
        {m_pAdd, QString::fromStdU16String(LoadResourceText("Add a detail view", 0))}};
    for (const auto& [control, tip] : tips)
        control->setToolTip(tip);
    m_pZoomIn->setIcon(QIcon(LoadResourceIcon(152)));
    m_pZoomOut->setIcon(QIcon(LoadResourceIcon(153)));
    m_pRemove->setIcon(QIcon(LoadResourceBitmap(QStringLiteral("366"))));
    m_pAdd->setIcon(QIcon(LoadResourceBitmap(QStringLiteral("365"))));
    for (int index = 0; index < kMaxViews; ++index) {
        m_LockButton[index]->setToolTip(QString::fromStdU16String(LoadResourceText("Lock the detail view in place", 0)));
        m_DetailView[index]->setAccessibleName(QString::fromStdU16String(LoadResourceText("Detail view", 0)));
    }
    m_pOptions = button(kOptionsId, nullptr);
    m_pOptionsMenu = new QMenu(m_pOptions);
    const std::pair<int, const char*> items[] = {{kSetProportionsCommand, "Set proportions..."},
                                                  {kSetOffsetCommand, "Set offset..."},
                                                  {kSnapCropCommand, "Snap crop to detail view"}};
    const unsigned texts[] = {45216, 45217, 45218};
    for (int item = 0; item < 3; ++item) {
        QAction* action = m_pOptionsMenu->addAction(
            QString::fromStdU16String(LoadResourceText(items[item].second, texts[item])));
        const int command = items[item].first;
        action->setData(command);
        QObject::connect(action, &QAction::triggered, this, [this, command] { OnOptionsCommand(command); });
    }
    QObject::connect(m_pOptionsMenu, &QMenu::aboutToShow, this, [this] { UpdateOptionsMenu(); });
    m_pOptions->setMenu(m_pOptionsMenu);
    m_pOptions->setPopupMode(QToolButton::InstantPopup);
    m_pOptions->setToolTip(QStringLiteral("1.Set proportions 2.Set offset 3.Snap crop to detail"));
    m_pOptions->hide();
    m_pZoomLabel = new QLabel(this);
    SetDlgItemId(m_pZoomLabel, kZoomLabelId);
    m_pLayoutCombo = new QComboBox(this);
    SetDlgItemId(m_pLayoutCombo, kLayoutComboId);
    m_pLayoutCombo->setAccessibleName(QString::fromStdU16String(LoadResourceText("Layout", 0)));
    QObject::connect(m_pLayoutCombo, QOverload<int>::of(&QComboBox::activated), this,
                     [this](int selection) { ChangeLayout(selection); });
    for (int index = 0; index < kMaxViews; ++index)
        m_DetailView[index]->Attach(index);
    PlaceTemplateControls();
    InitLayoutMetrics();
    FillLayoutCombo();
    UpdateZoomLabel();
    UpdateButtonStates();
    // The preview pick tool that places the views becomes tool 5 of the preview's tools.
    if (toolManager && !toolManager->GetTool(CToolManager::kPreviewPickTool)) {
        m_pPickHost = std::make_unique<CDetailWindowPickHost>(*this);
        m_pPickTool = new CPreviewPickToolHandler(QCursor(Qt::ArrowCursor), m_pPickHost->GetPreviewWidget(),
                                                  m_pPickHost.get());
        toolManager->SetTool(CToolManager::kPreviewPickTool, m_pPickTool);
    }
}

TDetailWindow::~TDetailWindow() {
    // The tool goes with the host it asks through.
    if (CToolManager* tools = GetToolManager(); tools && m_pPickTool &&
                                                tools->GetTool(CToolManager::kPreviewPickTool) == m_pPickTool) {
        if (tools->GetCurrentIndex() == CToolManager::kPreviewPickTool)
            tools->SelectTool(CToolManager::kCropTool);
        tools->SetTool(CToolManager::kPreviewPickTool, nullptr);
    }
    m_pPickTool = nullptr;
    // The views go with the window: each stops and hides its busy picture first.
    for (TDetailView* view : m_DetailView)
        if (view != nullptr) {
            view->OnDestroy();
            view->KillFeedbackThread(0, true);
        }
    if (gDetailWindow == this)
        gDetailWindow = nullptr;
    if (TDetailView::GetHost() == this)
        TDetailView::SetHost(m_pPreviewHost);
}

TDetailWindow* TDetailWindow::GetProcessDetailWindow() {
    return gDetailWindow;
}

bool TDetailWindow::IsViewTracking() {
    return gViewTracking.load();
}

bool TDetailWindow::SetViewTracking(bool tracking) {
    return gViewTracking.exchange(tracking);
}

void TDetailWindow::FillMap() {
    MapCode(MakeControlCode('a', 'd', 'd', 'v'), kAddViewId);
    MapCode(MakeControlCode('r', 'e', 'm', 'v'), kRemoveViewId);
    MapCode(MakeControlCode('z', 'm', 'i', 'n'), kZoomInId);
    MapCode(MakeControlCode('z', 'm', 'o', 'u'), kZoomOutId);
    MapCode(MakeControlCode('z', 'p', 'c', 't'), kZoomLabelId);
    MapCode(MakeControlCode('d', 'f', 'r', 'm'), kFirstViewId);
    MapCode(kTargetBorderId, kTargetBorderId);
}

void TDetailWindow::ActivatePickTool() {
    ActivatePickTool(true);
}

void TDetailWindow::DeactivatePickTool() {
    DeactivatePickTool(false);
}

void TDetailWindow::SelectPickTool() {
    if (CToolManager* tools = GetToolManager())
        tools->SelectTool(CToolManager::kPreviewPickTool);
}

void TDetailWindow::ActivatePickTool(bool selectFirst) {
    EndPreviewPick();
    if (CToolManager* tools = GetToolManager())
        if (tools->GetCurrentIndex() != CToolManager::kPreviewPickTool)
            tools->SelectTool(CToolManager::kPreviewPickTool);
    if (!selectFirst)
        return;
    DeselectAllViews();
    if (TDetailView* first = GetView(0)) {
        first->SetSelected(true);
        first->UpdateLockState(IsLockButtonChecked(0), false);
    }
}

void TDetailWindow::DeactivatePickTool(bool keep) {
    EndPreviewPick();
    if (keep)
        return;
    CToolManager* tools = GetToolManager();
    if (tools != nullptr && tools->GetTool(CToolManager::kPreviewPickTool) != nullptr &&
        tools->GetCurrentIndex() != CToolManager::kCropTool)
        tools->SelectTool(CToolManager::kCropTool);
    DeselectAllViews();
}

CPreviewPickToolHandler* TDetailWindow::GetActivePickTool() {
    CToolManager* tools = GetToolManager();
    if (tools == nullptr || tools->GetCurrentIndex() != CToolManager::kPreviewPickTool)
        return nullptr;
    return dynamic_cast<CPreviewPickToolHandler*>(tools->GetTool(CToolManager::kPreviewPickTool));
}

bool TDetailWindow::IsPickToolPicking() {
    CPreviewPickToolHandler* pick = GetActivePickTool();
    return pick != nullptr && pick->IsPicking();
}

void TDetailWindow::UpdatePickGhost() {
    if (CPreviewPickToolHandler* pick = GetActivePickTool(); pick != nullptr && pick->IsPicking())
        pick->MoveGhostToCursor();
}

bool TDetailWindow::IsPickInProgress() {
    bool inProgress = false;
    if (CPreviewPickToolHandler* pick = GetActivePickTool(); pick != nullptr && pick->IsPicking()) {
        TDetailView* selected = GetSelectedView();
        inProgress = IsCursorOverImage() || (selected != nullptr && selected->IsDragging());
        if (!inProgress)
            pick->OnEvent(0, 0, 0);
    }
    for (int i = 0; i < m_nViews; ++i) {
        TDetailView* view = GetView(i);
        if (view != nullptr && !view->IsLocked() && view->UpdateCursor())
            break;
    }
    return inProgress;
}

bool TDetailWindow::OnInitDialog() {
    CToolWindow::OnInitDialog();
    InitWindow();
    return true;
}

void TDetailWindow::InitWindow() {
    const int views = ReadSettings();
    const int layout = m_nLayout;
    m_nLayout = 0;
    m_bChangingLayout = true;
    while (m_nViews > 1)
        RemoveView();
    // One square view framed by the gaps of the layout; each further view grows the window
    // from there, and a stored place and size replace it afterwards.
    InitLayoutMetrics();
    ResizeWindowTo(QSize(kStartViewSide + 2 * m_nColumnGap, kStartViewSide + 2 * m_nRowGap));
    LayoutViews();
    m_nRequestedViews = views;
    m_nLayout = layout;
    while (m_nViews < views)
        AddView();
    m_bChangingLayout = false;
    // Each view's picture is made once at its largest use: the first two at the maximum
    // detail size, the third at half and the fourth at a quarter of it (square).
    const int side = TDetailView::GetDetailBufferSize();
    const int sides[kMaxViews] = {side, side, side / 2, side / 4};
    for (int index = 0; index < kMaxViews; ++index)
        m_DetailView[index]->EnsureDisplayImage(sides[index], sides[index]);
    UpdateZoomLabel();
    ResetViews(false);
    DeselectAllViews();
    m_DetailView[0]->SetSelected(true);
    // The preview pick tool becomes the preview's tool; start-up gives the crop tool back once
    // the preview window is bound to the tools.
    SelectPickTool();
    InitLayoutMetrics();
    FillLayoutCombo();
    {
        const QSignalBlocker block(m_pLayoutCombo);
        m_pLayoutCombo->setCurrentIndex(m_nLayout);
    }
    m_nLayoutSel = m_nLayout;
    ApplyTrackLimits();
    UpdateButtonStates();
}

// --- Settings ---

std::string TDetailWindow::GetApplicationVersion() {
    IAppLink* app = GetAppLink();
    return app != nullptr ? app->GetVersionText(false) : std::string();
}

int TDetailWindow::ReadSettings() {
    if (m_iniPath.empty())
        return 1;
    try {
        return ReadSettingsLocked();
    } catch (const std::exception& error) {
        // A file that cannot be read as an ini file leaves the built-in values.
        TraceLog(kDetailTraceMask, "TDetailWindow::ReadSettings: %s", error.what());
        return 1;
    }
}

int TDetailWindow::ReadSettingsLocked() {
    CIniLock lock;
    OzkIniFile ini(m_iniPath.c_str(), false);
    if (!ini.Read())
        return 1;
    const int views = std::clamp(ini.GetInt(kDetailWindowSection, kNoofViewsKey, 1), 1, kMaxViews);
    const int layout = ini.GetInt(kDetailWindowSection, kWindowLayoutKey, 0);
    m_nLayout = layout >= 0 && layout <= 2 ? layout : 0;
    const std::string version = GetApplicationVersion();
    const std::string stored = ini.GetString(kApplicationVersionSection, kApplicationVersionKey, version.c_str());
    const bool newVersion = LowerVersionText(stored) != LowerVersionText(version);
    const int minimum = ini.GetInt(kDetailWindowSection, kMinDetailViewSizeSectionKey,
                                   TDetailView::GetDetailBufferMinimum());
    const int maximum = ini.GetInt(kDetailWindowSection, kMaxDetailViewSizeSectionKey,
                                   TDetailView::GetDetailBufferSize());
    const bool showOptions = ini.GetInt(kDetailWindowSection, kShowResizeButtonDetailViewKey, 0) != 0;
    TDetailView::SetDetailBufferSize(std::max(TDetailView::GetDetailBufferSize(), maximum), minimum);
    ShowOptionsButton(showOptions);
    const bool threaded = ini.GetInt(kDetailWindowSection, kThreadedDetailKey, 1) != 0;
    TDetailView::SetThreadedDetail(newVersion || threaded);
    m_nRequestedViews = views;
    return views;
}

bool TDetailWindow::WriteSettings() {
    if (m_iniPath.empty())
        return false;
    try {
        return WriteSettingsLocked();
    } catch (const std::exception& error) {
        TraceLog(kDetailTraceMask, "TDetailWindow::WriteSettings: %s", error.what());
        return false;
    }
}

bool TDetailWindow::WriteSettingsLocked() {
    CIniLock lock;
    OzkIniFile ini(m_iniPath.c_str(), false);
    if (!ini.Read())
        return false;
    ini.SetInt(kDetailWindowSection, kNoofViewsKey, m_nViews);
    ini.SetInt(kDetailWindowSection, kWindowLayoutKey, m_nLayout);
    ini.SetInt(kDetailWindowSection, kMinDetailViewSizeSectionKey, TDetailView::GetDetailBufferMinimum());
    ini.SetInt(kDetailWindowSection, kMaxDetailViewSizeSectionKey, TDetailView::GetDetailBufferSize());
    ini.SetInt(kDetailWindowSection, kThreadedDetailKey, TDetailView::IsThreadedDetail() ? 1 : 0);
    return true;
}

// --- Views and controls ---

TDetailView* TDetailWindow::GetView(int index) {
    return index >= 0 && index < kMaxViews ? m_DetailView[static_cast<std::size_t>(index)] : nullptr;
}

TDetailView* TDetailWindow::GetSelectedView() {
    for (int index = 0; index < m_nViews; ++index)
        if (m_DetailView[index]->IsSelected())
            return m_DetailView[index];
    return nullptr;
}

QToolButton* TDetailWindow::GetLockButton(int index) {
    return index >= 0 && index < kMaxViews ? m_LockButton[static_cast<std::size_t>(index)] : nullptr;
}

QLabel* TDetailWindow::GetLabelControl(int index) {
    return index >= 0 && index < kMaxViews ? m_Label[static_cast<std::size_t>(index)] : nullptr;
}

bool TDetailWindow::ForEachView(const std::function<void(TDetailView&)>& action) {
    bool any = false;
    for (int index = 0; index < m_nViews; ++index)
        if (TDetailView* view = m_DetailView[index]) {
            action(*view);
            any = true;
        }
    return any;
}

void TDetailWindow::DeselectAllViews() {
    for (TDetailView* view : m_DetailView)
        view->SetSelected(false);
}

void TDetailWindow::SelectLastView() {
    if (m_nViews <= 0)
        return;
    DeselectAllViews();
    TDetailView* last = m_DetailView[m_nViews - 1];
    last->SetSelected(true);
    last->update();
}

void TDetailWindow::ResetViews(bool flag) {
    ForEachView([flag](TDetailView& view) { view.Reset(flag); });
}

void TDetailWindow::ShowViewControls(int index, bool show) {
    if (index == 0)
        return;
    if (!show && TDetailView::IsThreadedDetail()) {
        m_DetailView[index]->ShowBusy(false);
        m_DetailView[index]->KillFeedbackThread(0, true);
    }
    m_DetailView[index]->setVisible(show);
    m_LockButton[index]->setVisible(show);
    m_Label[index]->setVisible(show);
}

void TDetailWindow::AddView() {
    if (m_nViews >= kMaxViews)
        return;
    ShowViewControls(m_nViews, true);
    ++m_nViews;
    {
        const QSize one = m_DetailView[0]->size();
        QSize grown = size();
        if (m_nLayout == 1 || (m_nLayout == 2 && m_nViews == 3))
            grown.rheight() += one.height() + m_nRowGap;
        else if (m_nLayout != 2 || m_nViews == 2)
            grown.rwidth() += one.width() + m_nColumnGap;
        else
            m_rcLastLayout = CRect();
        ResizeWindowTo(grown);
        LayoutViews();
    }
    UpdateButtonStates();
    if (!m_bChangingLayout) {
        DeselectAllViews();
        TDetailView* added = m_DetailView[m_nViews - 1];
        added->Reset(true);
        added->SetSelected(true);
        // The next click on the preview places the new view.
        SelectPickTool();
    }
    ApplyTrackLimits();
    FillLayoutCombo();
}

void TDetailWindow::RemoveView() {
    if (m_nViews <= 1)
        return;
    TDetailView* removed = m_DetailView[m_nViews - 1];
    const bool wasSelected = removed->IsSelected();
    const bool gridOfFour = m_nLayout == 2 && m_nViews == kMaxViews;
    if (!m_bChangingLayout)
        removed->Reset(false);
    m_bViewRemoved = true;
    {
        const QSize one = m_DetailView[0]->size();
        QSize shrunk = size();
        if (m_nLayout == 1 || (m_nLayout == 2 && m_nViews == 3))
            shrunk.rheight() -= one.height() + m_nRowGap;
        else if (m_nLayout != 2 || m_nViews <= 2)
            shrunk.rwidth() -= one.width() + m_nColumnGap;
        ShowViewControls(m_nViews - 1, false);
        --m_nViews;
        if (shrunk != size())
            ResizeWindowTo(shrunk);
        LayoutViews();
    }
    if (!m_bChangingLayout && wasSelected) {
        m_DetailView[m_nViews - 1]->SetSelected(true);
        SelectPickTool();
    }
    UpdateButtonStates();
    if (!gridOfFour)
        ApplyTrackLimits();
    FillLayoutCombo();
}

void TDetailWindow::OnAddView() {
    CWindowToNormal normal(this, false, true);
    normal.Arm();
    AddView();
}

void TDetailWindow::OnRemoveView() {
    CWindowToNormal normal(this, false, false);
    normal.Arm();
    RemoveView();
}

void TDetailWindow::SyncViewCount() {
    CheckSizeChange();
    if (m_nRequestedViews == 0 || m_nRequestedViews == 255)
        return;
    while (m_nViews < m_nRequestedViews)
        AddView();
    while (m_nViews > m_nRequestedViews)
        RemoveView();
}

void TDetailWindow::ChangeLayout(int layout) {
    if (layout == m_nLayoutSel || layout < 0 || layout > 2)
        return;
    CWindowToNormal normal(this, false, false);
    normal.Arm();
    const int previous = m_nViews;
    m_bChangingLayout = true;
    while (m_nViews > 1)
        RemoveView();
    m_nLayout = layout;
    const int wanted = layout == 2 ? kMaxViews : (previous >= 2 ? previous : 1);
    while (m_nViews < wanted)
        AddView();
    m_bChangingLayout = false;
    m_nLayoutSel = layout;
    if (m_pLayoutCombo->currentIndex() != layout)
        m_pLayoutCombo->setCurrentIndex(layout);
    ApplyTrackLimits();
    UpdateButtonStates();
}

void TDetailWindow::FillLayoutCombo() {
    const int selection = m_pLayoutCombo->currentIndex();
    const QSignalBlocker block(m_pLayoutCombo);
    m_pLayoutCombo->clear();
    m_pLayoutCombo->addItem(QStringLiteral("1x%1").arg(m_nViews), kRowItemData);
    m_pLayoutCombo->addItem(QStringLiteral("%1x1").arg(m_nViews), kColumnItemData);
    m_pLayoutCombo->addItem(QStringLiteral("2x2"), kGridItemData);
    m_pLayoutCombo->setCurrentIndex(selection >= 0 ? selection : m_nLayout);
}

void TDetailWindow::ZoomIn() {
    if (m_nZoom < 400)
        m_nZoom = static_cast<std::int16_t>(m_nZoom * 2);
    UpdateZoomLabel();
    UpdateButtonStates();
}

void TDetailWindow::ZoomOut() {
    if (m_nZoom > 100)
        m_nZoom = static_cast<std::int16_t>(m_nZoom / 2);
    UpdateZoomLabel();
    UpdateButtonStates();
}

void TDetailWindow::OnZoomIn() {
    ZoomIn();
    InvalidateCentreLimits();
    m_bLayoutDirty = true;
    ForEachView([](TDetailView& view) { view.repaint(); });
}

void TDetailWindow::OnZoomOut() {
    ZoomOut();
    InvalidateCentreLimits();
    m_bLayoutDirty = true;
    ForEachView([](TDetailView& view) { view.repaint(); });
}

// --- The options menu ---

void TDetailWindow::UpdateOptionsMenu() {
    const QList<QAction*> actions = m_pOptionsMenu->actions();
    TDetailView* selected = GetSelectedView();
    const bool withView = selected != nullptr && PreviewHasImage();
    actions[1]->setEnabled(withView);
    actions[2]->setEnabled(withView && selected->IsImageValid());
}

void TDetailWindow::OnOptionsCommand(int command) {
    switch (command) {
    case kSetProportionsCommand: OnSetProportions(); break;
    case kSetOffsetCommand: OnSetOffset(); break;
    case kSnapCropCommand: OnSnapCrop(); break;
    default: break;
    }
}

int TDetailWindow::RunOffsetDialog(CDetailViewRepositionDialog& dialog) {
    return RunModalDialog(&dialog);
}

int TDetailWindow::RunSizeDialog(CDetailViewSizeDialog& dialog) {
    return RunModalDialog(&dialog);
}

void TDetailWindow::OnSetOffset() {
    TDetailView* view = GetSelectedView();
    if (view == nullptr || view->IsLocked())
        return;
    const CRect image = GetPreviewImageRect();
    const int width = image.Width();
    const int height = image.Height();
    if (width <= 0 || height <= 0)
        return;
    double x = 0, y = 0;
    view->GetCentre(x, y);
    const int offsetX = RoundToInt(float(std::clamp(x, 0.0, 1.0) * width));
    const int offsetY = RoundToInt(float(std::clamp(y, 0.0, 1.0) * height));
    CDetailViewRepositionDialog dialog(offsetX, offsetY, width, height, this);
    const int result = RunOffsetDialog(dialog);
    SetAfterModal(true);
    if (result != QDialog::Accepted || (dialog.m_nOffsetX == offsetX && dialog.m_nOffsetY == offsetY))
        return;
    const QPointer<TDetailWindow> self(this);
    const CBusyCursor wait;
    view->SetCentre(std::clamp(double(dialog.m_nOffsetX) / width, 0.0, 1.0),
                    std::clamp(double(dialog.m_nOffsetY) / height, 0.0, 1.0));
    if (TDetailView::IsThreadedDetail())
        view->BeginFeedbackThread(nullptr, 2);
    else
        view->UpdatePreview(nullptr);
    if (self == nullptr || GetToolManager() == nullptr)
        return;
    CToolHandler* pick = GetToolManager()->GetTool(CToolManager::kPreviewPickTool);
    if (pick == nullptr)
        return;
    SelectPickTool();
    // The preview forgets the mouse state from before the dialog, and the drag ghost goes to
    // the view's new place.
    ResetPreviewAfterModal();
    view->GetCentre(x, y);
    const QPoint place(image.left + RoundToInt(float(x * width)), image.top + RoundToInt(float(y * height)));
    pick->OnMouseMove(static_cast<unsigned>(CPreviewPickToolHandler::kSyntheticMove), place - GetPreviewScrollPos());
}

void TDetailWindow::OnSetProportions() {
    TDetailView* view = GetSelectedView();
    if (view == nullptr)
        view = GetView(0);
    if (view == nullptr)
        return;
    const QSize size = view->GetViewSize();
    CDetailViewSizeDialog dialog(size.width(), size.height(), this);
    const int result = RunSizeDialog(dialog);
    SetAfterModal(true);
    if (result != QDialog::Accepted)
        return;
    int dw = dialog.m_nWidth - size.width();
    int dh = dialog.m_nHeight - size.height();
    if (dw == 0 && dh == 0)
        return;
    if (m_nLayout == 0)
        dw *= m_nViews;
    else if (m_nLayout == 1)
        dh *= m_nViews;
    else
        dw *= 2, dh *= 2;
    ResizeWindowTo(this->size() + QSize(dw + 3, dh + 3));
    view->SetSelected(true);
}

CRect TDetailWindow::GetSnapRegion() {
    TDetailView* view = GetSelectedView();
    return view != nullptr ? view->TrackRegion() : CRect();
}

void TDetailWindow::OnSnapCrop() {
    if (GetSelectedView() == nullptr || !HasPreviewWindow() || GetToolManager() == nullptr ||
        GetToolManager()->GetTool(CToolManager::kPreviewPickTool) == nullptr)
        return;
    CRect region = GetSnapRegion();
    if (region.IsRectEmpty() || region == GetCropTrackerRect())
        return;
    region.NormalizeRect();
    // A frame of at most 8 x 8 pixels removes the crop.
    if (region.Width() <= 8 && region.Height() <= 8)
        region = CRect();
    SnapCropFrame(region);
}

// --- Layout ---

void TDetailWindow::closeEvent(QCloseEvent* event) {
    if (CToolManager* tools = GetToolManager(); tools && tools->GetCurrentIndex() == CToolManager::kPreviewPickTool)
        tools->SelectTool(CToolManager::kCropTool);
    CToolWindow::closeEvent(event);
}

void TDetailWindow::resizeEvent(QResizeEvent* event) {
    CToolWindow::resizeEvent(event);
    CheckSizeChange();
}

int TDetailWindow::GetSizeLabelView() const {
    if (m_nViews < 1)
        return -1;
    if (m_nLayout == 1)
        return 0;
    if (m_nLayout == 2 && m_nViews > 1)
        return 1;
    return m_nViews - 1;
}

QString TDetailWindow::GetSizeLabelText() {
    const int index = GetSizeLabelView();
    TDetailView* view = index >= 0 ? GetView(index) : nullptr;
    if (view == nullptr)
        return {};
    const QSize size = view->GetViewSize();
    QString text = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    if (TDetailView::IsThreadedDetail())
        text += QStringLiteral(" (t)");
    return text;
}

void TDetailWindow::paintEvent(QPaintEvent* event) {
    CToolWindow::paintEvent(event);
    if (CPreviewPickToolHandler* pick = GetActivePickTool())
        pick->RefreshGhostAt(pick->GetGhost().m_ptDrag + GetPreviewScrollPos());
    const int index = GetSizeLabelView();
    TDetailView* view = index >= 0 ? GetView(index) : nullptr;
    if (view == nullptr || !IsAppServiceMode())
        return;
    const QString text = GetSizeLabelText();
    QFont font = this->font();
    font.setPointSize(6);
    font.setWeight(QFont::Thin);
    const QFontMetrics metrics(font);
    const QRect frame = view->geometry();
    const int right = frame.x() + frame.width();
    const int bottom = frame.y() - 5;
    const CRect rect(right - metrics.horizontalAdvance(text), bottom - metrics.height(), right, bottom);
    if (m_pLayoutCombo != nullptr && rect.left <= m_pLayoutCombo->geometry().right())
        return;
    QPainter painter(this);
    if (!m_rcSizeLabel.IsRectEmpty() && m_rcSizeLabel != rect)
        painter.fillRect(QRect(m_rcSizeLabel.left, m_rcSizeLabel.top, m_rcSizeLabel.Width(), m_rcSizeLabel.Height()),
                         palette().button());
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(QRect(rect.left, rect.top, rect.Width(), rect.Height()),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
    m_rcSizeLabel = rect;
}

void TDetailWindow::ResizeWindowTo(QSize size) {
    size = size.expandedTo(QSize(1, 1));
    setMaximumSize(maximumSize().expandedTo(size));
    setMinimumSize(minimumSize().boundedTo(size));
    resize(size);
    m_bLayoutDirty = true;
}

void TDetailWindow::LayoutViews() {
    if (m_DetailView[0] == nullptr || m_nViews < 1)
        return;
    const int n = m_nViews;
    const int gx = m_nColumnGap;
    const int gy = m_nRowGap;
    const int w0 = width(), h0 = height();
    QSize size;
    int perRow = 4;
    if (m_nLayout == 1 && n > 1) {
        size = QSize(w0 - 2 * gx, (h0 - (n + 1) * gy) / n);
        perRow = 1;
    } else if (m_nLayout == 2 && n > 2) {
        size = QSize((w0 - 3 * gx) / 2, (h0 - 3 * gy) / 2);
        perRow = 2;
    } else {
        size = QSize((w0 - (n + 1) * gx) / n, h0 - 2 * gy);
    }
    size = size.expandedTo(QSize(1, 1));
    m_pTargetBorder->hide();
    const CRect client(0, 0, w0, h0);
    if (size != m_DetailView[0]->size() || !(client == m_rcLastLayout)) {
        m_rcLastLayout = client;
        for (int index = 0; index < n; ++index) {
            const int column = index % perRow;
            const int row = index / perRow;
            TDetailView* view = m_DetailView[index];
            const QPoint position(gx + (size.width() + gx) * column, gy + (size.height() + gy) * row);
            if (view->geometry() != QRect(position, size))
                view->setGeometry(QRect(position, size));
            QToolButton* lock = m_LockButton[index];
            lock->move(position.x(), position.y() + size.height() + m_nLabelOffset);
            QLabel* label = m_Label[index];
            const int labelWidth = std::max(size.width() - gx - lock->width() - (GetSizeGrip() != nullptr ? 16 : 0), 0);
            label->setGeometry(lock->geometry().right() + 2, lock->y() + (lock->height() - label->sizeHint().height()) / 2,
                               labelWidth, label->sizeHint().height());
        }
        m_bLayoutDirty = true;
    }
    ComputeCentreLimits();
}

void TDetailWindow::CheckSizeChange() {
    if (size() == m_LastSize) {
        m_bViewRemoved = false;
        return;
    }
    m_LastSize = size();
    LayoutViews();
    ForEachView([this](TDetailView& view) {
        if (!view.IsImagePresent())
            return;
        if (!view.IsImageValid() && !m_bViewRemoved)
            view.FitImagesToView();
        view.ClampCentre();
        if (view.IsSelected())
            DrawSelectionBorder(&view, true);
    });
    update();
    m_bViewRemoved = false;
}

void TDetailWindow::UpdateZoomLabel() {
    m_pZoomLabel->setText(QStringLiteral("%1%").arg(m_nZoom));
}

void TDetailWindow::UpdateButtonStates() {
    EnableItem(MakeControlCode('a', 'd', 'd', 'v'), this, m_nViews < kMaxViews && m_nLayout != 2);
    EnableItem(MakeControlCode('r', 'e', 'm', 'v'), this, m_nViews > 1 && m_nLayout != 2);
    EnableItem(MakeControlCode('z', 'm', 'i', 'n'), this, m_nZoom < 400);
    EnableItem(MakeControlCode('z', 'm', 'o', 'u'), this, m_nZoom > 100);
}

void TDetailWindow::PlaceTemplateControls() {
    // The strip above the views: remove and add, the zoom buttons and their label, the layout
    // combo and the options button. The remove button's place gives the gaps of the layout.
    constexpr int top = 4, side = 16;
    m_pRemove->setGeometry(8, top, side, side);
    m_pAdd->setGeometry(26, top, side, side);
    m_pZoomOut->setGeometry(50, top, side, side);
    m_pZoomIn->setGeometry(68, top, side, side);
    m_pZoomLabel->setGeometry(88, top, 40, side);
    m_pLayoutCombo->setGeometry(132, top - 2, 60, side + 4);
    m_pOptions->setGeometry(196, top, side, side);
    for (QToolButton* lock : m_LockButton)
        lock->resize(side, side);
}

void TDetailWindow::InitLayoutMetrics() {
    const QRect remove = m_pRemove->geometry();
    m_nRowGap = remove.top() + remove.top() + remove.height();
    m_nLabelOffset = remove.top();
    m_nColumnGap = remove.left();
    m_rcLastLayout = CRect();
    m_rcSizeLabel = CRect();
}

void TDetailWindow::SetLayoutMetrics(int rowGap, int labelOffset, int columnGap) {
    m_nRowGap = rowGap;
    m_nLabelOffset = labelOffset;
    m_nColumnGap = columnGap;
}

void TDetailWindow::ComputeTrackLimits(QSize& maximum, QSize& minimum) {
    maximum = minimum = QSize(0, 0);
    if (m_DetailView[0] == nullptr)
        return;
    const int n = m_nViews;
    const int a = TDetailView::GetDetailBufferSize();
    const int b = TDetailView::GetDetailBufferMinimum();
    const int gx = m_nColumnGap;
    const int gy = m_nRowGap;
    if (m_nLayout == 1) {
        minimum = QSize(b + 2 * gx, b * n + (n + 1) * gy);
        maximum = QSize(a + 2 * gx + 3, a * n + (n + 1) * gy + 3);
    } else if (m_nLayout == 2 && n > 2) {
        minimum = QSize(2 * b + 3 * gx, 2 * b + 3 * gy);
        maximum = QSize(2 * a + 3 * gx + 3, 2 * a + 3 * gy + 3);
    } else {
        minimum = QSize(b * n + (n + 1) * gx, b + 2 * gy);
        maximum = QSize(a * n + (n + 1) * gx + 3, a + 2 * gy + 3);
    }
}

void TDetailWindow::ApplyTrackLimits() {
    QSize maximum, minimum;
    ComputeTrackLimits(maximum, minimum);
    if (minimum.isEmpty())
        return;
    setMinimumSize(minimum);
    setMaximumSize(maximum);
    const QSize clamped = size().expandedTo(minimum).boundedTo(maximum);
    if (clamped != size()) {
        resize(clamped);
        m_bLayoutDirty = true;
    }
}

void TDetailWindow::OnLockButton(int index) {
    TDetailView* view = GetView(index);
    if (view == nullptr)
        return;
    const bool locked = IsLockButtonChecked(index);
    view->UpdateLockState(locked, false);
    if (!view->IsImageValid()) {
        view->ForgetImage();
        view->SetSelected(false);
        return;
    }
    if (locked) {
        if (view->IsSelected())
            view->SetSelected(false);
        return;
    }
    // An unlocked view of a file reads its region again through the file source.
    CImageData* data = GetImageData();
    if (data == nullptr)
        return;
    CScannerTIFF* file = data->EnsureFileSource();
    if (file != nullptr && data->GetCurrentSource() == static_cast<CScanner*>(file))
        view->UpdateFeedback(-1, nullptr, 2);
}

void TDetailWindow::ShowOptionsButton(bool show) {
    m_bOptionsShown = show;
    if (m_pOptions)
        m_pOptions->setVisible(show);
}

void TDetailWindow::Show(int nCmdShow) {
    const bool wasHidden = !isVisible();
    CToolWindow::Show(nCmdShow);
    if (!wasHidden || !isVisible())
        return;
    ForEachView([](TDetailView& view) {
        const bool full = view.IsDeferredWhileHidden();
        const bool recorrect = view.IsUpdatePending();
        view.ClearHiddenMarks();
        if (view.IsLocked() || (!full && !recorrect))
            return;
        if (full)
            view.UpdateFeedback(-1, nullptr, 2);
        else if (TDetailView::IsThreadedDetail())
            view.BeginFeedbackThread(nullptr, 1);
        else
            view.UpdateCorrected(false, false);
    });
}

void TDetailWindow::RedrawFirstView() {
    TDetailView* view = GetView(0);
    if (view == nullptr)
        return;
    view->ResizeImagesToLockedBounds();
    view->RenderCorrectedToImage();
    if (view->IsSelected()) {
        view->SetSelected(false);
        setFocus();
    }
}

// --- Coordination ---

int TDetailWindow::KillUpdate(std::uint32_t wait, bool stopAll, std::vector<int>* restart) {
    if (!TDetailView::IsThreadedDetail())
        return 0;
    TraceLog(kDetailTraceMask, "TDetailWindow: Calling KillUpdate(%u)", wait);
    if (IsClosing() && !stopAll)
        return 0;
    int result = 0;
    for (int index = 0; index < m_nViews; ++index) {
        TDetailView* view = m_DetailView[index];
        if ((!view->IsLocked() && view->IsImagePresent()) || stopAll) {
            const bool running = view->IsFeedbackThreadRunning(true);
            result = running ? 1 : 0;
            if (running && restart != nullptr)
                restart->push_back(index);
        }
    }
    return result;
}

void TDetailWindow::StopAllViews() {
    if (!TDetailView::IsThreadedDetail())
        return;
    KillUpdate(kWaitInfinite, true, nullptr);
    ForEachView([](TDetailView& view) { view.ShowBusy(false); });
}

int TDetailWindow::RestartPendingViews() {
    if (!TDetailView::IsThreadedDetail())
        return 0;
    std::vector<int> stopped;
    KillUpdate(kWaitInfinite, true, &stopped);
    int restarted = 0;
    for (int index = 0; index < m_nViews; ++index) {
        TDetailView* view = m_DetailView[index];
        const bool wasStopped = std::find(stopped.begin(), stopped.end(), index) != stopped.end();
        if (!view->IsLocked() && (wasStopped || view->IsImageValid())) {
            view->UpdateFeedback(-1, nullptr, 2);
            ++restarted;
        }
    }
    return restarted;
}

int TDetailWindow::RestartCancelledViews() {
    if (!TDetailView::IsThreadedDetail() || SuppressesUpdates())
        return 0;
    int restarted = 0;
    ForEachView([&](TDetailView& view) {
        if (!view.IsLocked() && view.IsImageValid() && view.m_LastResult.load() == cmdCancelledUpdatePreview) {
            view.BeginFeedbackThread(nullptr, 2);
            ++restarted;
        }
    });
    return restarted;
}

void TDetailWindow::UpdateFeedbackAll(int item, int a, int b) {
    (void)item, (void)a;
    if (SuppressesUpdates())
        return;
    ForEachView([b](TDetailView& view) {
        if (view.IsLocked())
            view.UpdateLabel();
        else if (view.IsImageValid())
            view.UpdateFeedback(b, nullptr, 2);
    });
}

void TDetailWindow::UpdateFeedbackAllSuspended(int item, int a, int b) {
    CSuspendDetailThread suspend;
    UpdateFeedbackAll(item, a, b);
}

void TDetailWindow::UpdateAllViews() {
    ForEachView([](TDetailView& view) { view.Refresh(); });
}

void TDetailWindow::UpdateCorrectedAll(bool a) {
    ForEachView([a](TDetailView& view) { view.UpdateCorrected(a, false); });
}

void TDetailWindow::UpdateCorrected_TS(bool a, bool restart) {
    // Off the application's thread the views are re-corrected directly.
    const bool uiThread = QCoreApplication::instance() == nullptr ||
                          QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!uiThread || !TDetailView::IsThreadedDetail() || !HasPreviewWindow()) {
        UpdateCorrectedAll(a);
        return;
    }
    std::vector<TDetailView*> collected;
    bool restartAll = false;
    if (restart) {
        for (int index = 0; index < m_nViews; ++index) {
            TDetailView* view = m_DetailView[index];
            if (!view->IsImagePresent())
                continue;
            // A locked view keeps its picture and only notes the missed change, which it
            // takes up when it is unlocked.
            if (view->IsLocked()) {
                view->UpdateCorrected(a, false);
                continue;
            }
            if (view->KillFeedbackThread(0, true) != 0 && view->m_ThreadResult.load() == cmdFinishUpdatePreview) {
                TraceLog(kDetailTraceMask,
                         "TDetailWindow::UpdateCorrected_TS Detail view(ViewIdx:%i) is ok - don't call UpdateCorrected on it",
                         index);
                continue;
            }
            collected.push_back(view);
            // A cancelled view of a scanner image is re-corrected from what it read; on any
            // other image the cancelled views read again.
            if (view->m_LastResult.load() == cmdCancelledUpdatePreview && !IsScannerImage())
                restartAll = true;
        }
        if (restartAll) {
            TraceLog(kDetailTraceMask, "TDetailWindow::UpdateCorrected_TS RestartAll active DetailViews");
            if (RestartPendingViews() > 0)
                return;
        }
    } else {
        if (RestartPendingViews() > 0)
            return;
        ForEachView([&](TDetailView& view) { collected.push_back(&view); });
    }
    for (TDetailView* view : collected)
        view->UpdateCorrected(a, false);
}

void TDetailWindow::ClearUnlockedViews() {
    ForEachView([](TDetailView& view) {
        if (!view.IsLocked())
            view.ClearImage();
    });
}

void TDetailWindow::ApplySetupToViews(std::int32_t setup) {
    ForEachView([setup](TDetailView& view) {
        if (!view.IsLocked())
            view.ApplySetupToThread(setup);
    });
}

void TDetailWindow::ReleaseThreadCaptureFlows() {
    if (!IsClosing())
        ForEachView([](TDetailView& view) { view.ReleaseThreadCaptureFlow(); });
}

int TDetailWindow::CountImageViews() {
    int count = 0;
    ForEachView([&](TDetailView& view) { count += !view.IsLocked() && view.IsImageValid(); });
    return count;
}

void TDetailWindow::UpdateRotatedImages() {
    ForEachView([](TDetailView& view) {
        if (view.IsImageValid())
            view.UpdateRotatedImage();
    });
}

void TDetailWindow::RenderAllViews() {
    ForEachView([](TDetailView& view) { view.RenderCorrectedToImage(); });
}

void TDetailWindow::ResetLockButtons() {
    // An unchecked button shows the unlocked icon.
    for (int index = 0; index < m_nViews; ++index)
        if (IsLockButtonChecked(index)) {
            SetLockButtonChecked(index, false);
            SetLockButtonIcon(index, kDetailUnlockedIcon);
        }
}

void TDetailWindow::SyncViewsToSelected(bool all) {
    TDetailView* selected = GetSelectedView();
    if (selected == nullptr)
        return;
    if (!all) {
        selected->UpdateFeedback(-1, nullptr, 2);
        return;
    }
    double x = 0, y = 0;
    selected->GetCentre(x, y);
    ForEachView([&](TDetailView& view) {
        if (&view == selected)
            return;
        const int index = view.GetViewIndex();
        if (IsLockButtonChecked(index)) {
            SetLockButtonChecked(index, false);
            SetLockButtonIcon(index, kDetailUnlockedIcon);
        }
        view.SetCentre(x, y);
    });
    ForEachView([](TDetailView& view) { view.UpdateFeedback(-1, nullptr, 2); });
}

void TDetailWindow::SetSelectedCentre(double x, double y) {
    TDetailView* selected = GetSelectedView();
    if (selected != nullptr && !selected->IsLocked())
        selected->SetCentre(x, y);
}

// --- Centre limits and the selected region ---

double TDetailWindow::GetCentreLimit(ECentreLimit which, bool atZoom100) {
    if (!m_bCentreLimitsValid)
        ComputeCentreLimits();
    return (atZoom100 ? m_CentreLimits100 : m_CentreLimits)[static_cast<std::size_t>(which)];
}

void TDetailWindow::GetCentreLimits(double& minX, double& maxX, double& minY, double& maxY) {
    minX = GetCentreLimit(eMinX, false);
    maxX = GetCentreLimit(eMaxX, false);
    minY = GetCentreLimit(eMinY, false);
    maxY = GetCentreLimit(eMaxY, false);
}

void TDetailWindow::GetCentreLimits100(double& minX, double& maxX, double& minY, double& maxY) {
    minX = GetCentreLimit(eMinX, true);
    maxX = GetCentreLimit(eMaxX, true);
    minY = GetCentreLimit(eMinY, true);
    maxY = GetCentreLimit(eMaxY, true);
}

void TDetailWindow::ComputeCentreLimits() {
    m_CentreLimits = m_CentreLimits100 = {0.0, 1.0, 0.0, 1.0};
    if (IsClosing() || !HasPreviewWindow() || !PreviewHasImage())
        return;
    const CRect image = GetPreviewImageRect();
    const int width = image.Width();
    const int height = image.Height();
    if (width <= 0 || height <= 0 || GetDetailImageWidth() <= 0)
        return;
    const auto compute = [&](std::array<double, 4>& limits) {
        CRect region;
        GetSelectedRegionRect(QPoint(0, 0), region);
        limits[eMinX] = (region.left + region.right) / 2.0 / width;
        limits[eMinY] = (region.top + region.bottom) / 2.0 / height;
        GetSelectedRegionRect(QPoint(width, height), region);
        limits[eMaxX] = (region.left + region.right) / 2.0 / width;
        limits[eMaxY] = (region.top + region.bottom) / 2.0 / height;
    };
    compute(m_CentreLimits);
    if (m_nZoom > 100) {
        const std::int16_t zoom = m_nZoom;
        m_nZoom = 100;
        compute(m_CentreLimits100);
        m_nZoom = zoom;
    } else {
        m_CentreLimits100 = m_CentreLimits;
    }
    m_bCentreLimitsValid = true;
    ForEachView([](TDetailView& view) {
        if (view.IsLocked())
            return;
        double x = 0, y = 0;
        view.GetCentre(x, y);
        view.SetCentre(x, y);
    });
}

void TDetailWindow::GetSelectedRegionRect(QPoint point, CRect& out) {
    out = CRect();
    if (!HasPreviewWindow())
        return;
    const CRect image = GetPreviewImageRect();
    const int width = image.Width();
    const int height = image.Height();
    const int detailWidth = GetDetailImageWidth();
    TDetailView* view = GetSelectedView();
    if (view == nullptr)
        view = GetView(0);
    if (view == nullptr || width <= 0 || height <= 0 || detailWidth <= 0)
        return;
    const int x = std::clamp(point.x(), 0, width);
    const int y = std::clamp(point.y(), 0, height);
    const CRect region = view->GetPreviewRegion(true, double(x) / width, double(y) / height);
    const float scale = float(width) / float(detailWidth);
    const auto scaled = [scale](int value) { return RoundToInt(float(value) * scale); };
    out = CRect(scaled(region.left), scaled(region.top), scaled(region.right), scaled(region.bottom));
    m_rcSelectedRegion = out;
}

// The frame is ours: a one-pixel dotted line, like the crop frame's, round each region.
void TDetailWindow::DrawViewRects(QPainter& painter) {
    if (IsClosing() || !HasPreviewWindow() || !PreviewHasImage())
        return;
    const CRect image = GetPreviewImageRect();
    const int detailWidth = GetDetailImageWidth();
    if (image.Width() <= 0 || image.Height() <= 0 || detailWidth <= 0)
        return;
    const float scale = float(image.Width()) / float(detailWidth);
    const auto scaled = [scale](int value) { return RoundToInt(float(value) * scale); };
    painter.save();
    painter.setPen(QPen(Qt::black, 0, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    ForEachView([&](TDetailView& view) {
        double x = 0, y = 0;
        view.GetCentre(x, y);
        if (x < 0.0 || !view.IsImagePresent())
            return;
        const CRect region = view.GetPreviewRegion(true, x, y);
        if (region.IsRectEmpty())
            return;
        // A one-pixel outline of a w x h rectangle spans w - 1 by h - 1.
        const int left = image.left + scaled(region.left);
        const int top = image.top + scaled(region.top);
        painter.drawRect(QRect(left, top, image.left + scaled(region.right) - 1 - left,
                               image.top + scaled(region.bottom) - 1 - top));
    });
    painter.restore();
}

bool TDetailWindow::IsScannerImage() {
    const CImageData* data = GetImageData();
    if (data == nullptr || (data->GetFileSource() != nullptr && data->GetCurrentSource() == data->GetFileSource()))
        return false;
    return PreviewHasImage() && !HasCurrentCamera() && !IsImageDataEmpty();
}

bool TDetailWindow::IsCursorOverImage() {
    const CRect image = GetPreviewImageOnScreen();
    return !image.IsRectEmpty() && image.ToQRect().contains(QCursor::pos());
}

// --- Selection border and keys ---

void TDetailWindow::DrawSelectionBorder(TDetailView* view, bool selected) {
    if (m_pTargetBorder == nullptr || view == nullptr)
        return;
    if (selected) {
        m_pTargetBorder->SetTarget(view);
        m_pTargetBorder->ShowBorder(nullptr, true);
    } else if (m_pTargetBorder->GetTarget() == view) {
        m_pTargetBorder->hide();
    }
}

void TDetailWindow::RedrawTargetBorder() {
    if (m_pTargetBorder != nullptr && m_pTargetBorder->isVisible())
        m_pTargetBorder->Redraw(nullptr);
}

bool TDetailWindow::PreTranslateMessage(CKeyMessage& message) {
    constexpr unsigned kKeyDown = 0x0100;
    if (message.m_message == kKeyDown && HandleArrowKeys())
        return true;
    return CToolWindow::PreTranslateMessage(message);
}

bool TDetailWindow::HandleArrowKeys() {
    if (!IsDetailWindowForeground())
        return false;
    const int arrows[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
    if (std::none_of(std::begin(arrows), std::end(arrows), [this](int key) { return IsArrowKeyDown(key); }))
        return false;
    for (int index = 0; index < m_nViews; ++index) {
        TDetailView* view = m_DetailView[index];
        if (view->IsSelected() && !view->IsLocked() && view->IsImagePresent())
            return view->NudgeRegionByKeys();
    }
    return false;
}

// --- IDetailViewHost: the window ---

bool TDetailWindow::IsLockButtonChecked(int index) {
    QToolButton* button = GetLockButton(index);
    return button != nullptr && button->isChecked();
}

void TDetailWindow::SetLockButtonChecked(int index, bool checked) {
    if (QToolButton* button = GetLockButton(index))
        button->setChecked(checked);
}

void TDetailWindow::SetLockButtonIcon(int index, int icon) {
    if (index < 0 || index >= kMaxViews)
        return;
    m_LockIcon[static_cast<std::size_t>(index)] = icon;
    if (QToolButton* button = GetLockButton(index))
        button->setIcon(QIcon(LoadResourceIcon(icon)));
}

int TDetailWindow::GetLockButtonIcon(int index) const {
    return index >= 0 && index < kMaxViews ? m_LockIcon[static_cast<std::size_t>(index)] : 0;
}

CRect TDetailWindow::GetLockButtonRect(int index) {
    QToolButton* button = GetLockButton(index);
    return button != nullptr ? CRect(button->geometry()) : CRect();
}

void TDetailWindow::SetLabelText(int index, const std::u16string& text) {
    if (QLabel* label = GetLabelControl(index))
        label->setText(QString::fromStdU16String(text));
}

// --- IDetailViewHost: the preview host's questions ---

bool TDetailWindow::IsClosing() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->IsClosing() : IDetailViewHost::IsClosing();
}
bool TDetailWindow::HasPreviewWindow() {
    return m_pPreviewHost != nullptr && m_pPreviewHost->HasPreviewWindow();
}
CImageData* TDetailWindow::GetImageData() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetImageData() : nullptr;
}
bool TDetailWindow::IsImageDataEmpty() {
    return m_pPreviewHost != nullptr && m_pPreviewHost->IsImageDataEmpty();
}
bool TDetailWindow::IsStartupFinished() {
    return m_pPreviewHost == nullptr || m_pPreviewHost->IsStartupFinished();
}
std::u16string TDetailWindow::GetMiscIniPath() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetMiscIniPath() : IDetailViewHost::GetMiscIniPath();
}
bool TDetailWindow::SuspendIcmPoll() {
    return m_pPreviewHost != nullptr && m_pPreviewHost->SuspendIcmPoll();
}
void TDetailWindow::ResumeIcmPoll() {
    if (m_pPreviewHost != nullptr)
        m_pPreviewHost->ResumeIcmPoll();
}
bool TDetailWindow::IsIcmChanged() {
    return m_pPreviewHost != nullptr && m_pPreviewHost->IsIcmChanged();
}
void TDetailWindow::ClearIcmChanged() {
    if (m_pPreviewHost != nullptr)
        m_pPreviewHost->ClearIcmChanged();
}
void TDetailWindow::PostPendingRemoteEvents() {
    if (m_pPreviewHost != nullptr)
        m_pPreviewHost->PostPendingRemoteEvents();
}
void TDetailWindow::ShowErrorMessage(int number) {
    if (m_pPreviewHost != nullptr)
        m_pPreviewHost->ShowErrorMessage(number);
}
std::string TDetailWindow::GetProgressCaption() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetProgressCaption() : IDetailViewHost::GetProgressCaption();
}
int TDetailWindow::GetVignetteDebugEntry() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetVignetteDebugEntry() : 1;
}
int TDetailWindow::GetPickerSize() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetPickerSize() : 0;
}
bool TDetailWindow::IsHiresActive() {
    return m_pPreviewHost != nullptr && m_pPreviewHost->IsHiresActive();
}
void TDetailWindow::GetReducedImageSize(int& width, int& height) {
    width = height = 0;
    if (m_pPreviewHost != nullptr)
        m_pPreviewHost->GetReducedImageSize(width, height);
}
float TDetailWindow::GetCameraPreviewScale() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetCameraPreviewScale() : 1.0f;
}
int TDetailWindow::GetOffscreenWidth() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetOffscreenWidth() : 0x7FFFFFFF;
}
void TDetailWindow::RedrawPreview() {
    if (m_pPreviewHost != nullptr)
        m_pPreviewHost->RedrawPreview();
}
CDetailSourceGeometry TDetailWindow::GetSourceGeometry(CImageData* data) {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetSourceGeometry(data) : IDetailViewHost::GetSourceGeometry(data);
}
bool TDetailWindow::SuppressesUpdates() {
    return m_pPreviewHost != nullptr && m_pPreviewHost->SuppressesUpdates();
}
bool TDetailWindow::HasCurrentDevice() {
    return m_pPreviewHost != nullptr && m_pPreviewHost->HasCurrentDevice();
}
bool TDetailWindow::HasCurrentCamera() {
    return m_pPreviewHost != nullptr && m_pPreviewHost->HasCurrentCamera();
}
bool TDetailWindow::IsCameraMode() {
    return m_pPreviewHost != nullptr && m_pPreviewHost->IsCameraMode();
}
void TDetailWindow::ReportNoDevice() {
    if (m_pPreviewHost != nullptr)
        m_pPreviewHost->ReportNoDevice();
}
bool TDetailWindow::HasCaptureFlow() {
    return m_pPreviewHost != nullptr && m_pPreviewHost->HasCaptureFlow();
}
CFileSpec TDetailWindow::GetCurrentFileSpec() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetCurrentFileSpec() : CFileSpec();
}
int TDetailWindow::GetCurrentFileKind() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetCurrentFileKind() : -1;
}
std::int32_t TDetailWindow::GetFilmCurveType() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetFilmCurveType() : 2;
}
int TDetailWindow::GetCaptureWidth() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetCaptureWidth() : 0;
}
int TDetailWindow::GetCaptureHeight() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetCaptureHeight() : 0;
}
bool TDetailWindow::FindCurrentRawFile(CDetailRawFile& file) {
    return m_pPreviewHost != nullptr && m_pPreviewHost->FindCurrentRawFile(file);
}
void TDetailWindow::ColorTempToGains(std::int32_t temperature, double tint, float gains[3]) {
    if (m_pPreviewHost != nullptr)
        m_pPreviewHost->ColorTempToGains(temperature, tint, gains);
    else
        IDetailViewHost::ColorTempToGains(temperature, tint, gains);
}
bool TDetailWindow::DevelopRawRegion(std::uint16_t* memory, const CDetailRawFile& file, const CDetailRawParams& params,
                                     const CRect& region, const float gains[3]) {
    return m_pPreviewHost != nullptr && m_pPreviewHost->DevelopRawRegion(memory, file, params, region, gains);
}
std::int16_t TDetailWindow::ReadRegion(CImageData* data, CStream* stream, const char* caption) {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->ReadRegion(data, stream, caption)
                                     : IDetailViewHost::ReadRegion(data, stream, caption);
}
QPoint TDetailWindow::GetPreviewScrollPos() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetPreviewScrollPos() : QPoint();
}
QSize TDetailWindow::GetPreviewClientSize() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetPreviewClientSize() : QSize();
}
QSize TDetailWindow::GetPreviewScrollSize() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetPreviewScrollSize() : QSize();
}
void TDetailWindow::ScrollPreviewTo(QPoint position) {
    if (m_pPreviewHost != nullptr)
        m_pPreviewHost->ScrollPreviewTo(position);
}
bool TDetailWindow::PlaceDetailView(int x, int y, int dx, int dy) {
    return m_pPreviewHost != nullptr && m_pPreviewHost->PlaceDetailView(x, y, dx, dy);
}
void TDetailWindow::ShowPixelInfo(const std::array<std::uint16_t, 3>& colour) {
    if (m_pPreviewHost != nullptr)
        m_pPreviewHost->ShowPixelInfo(colour);
}
int TDetailWindow::GetCurrentToolSlot() {
    if (CToolManager* tools = GetToolManager())
        return tools->GetCurrentTool() != nullptr ? tools->GetCurrentIndex() : -1;
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetCurrentToolSlot() : -1;
}
bool TDetailWindow::CurrentToolPicksColor() {
    return m_pPreviewHost != nullptr && m_pPreviewHost->CurrentToolPicksColor();
}
QCursor TDetailWindow::GetCurrentToolCursor() {
    CToolManager* tools = GetToolManager();
    if (tools != nullptr && tools->GetCurrentTool() != nullptr)
        return tools->GetCurrentTool()->GetCursor();
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetCurrentToolCursor() : QCursor();
}
void TDetailWindow::ApplyPickedColor(std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
    CToolManager* tools = GetToolManager();
    if (tools != nullptr && tools->GetCurrentTool() != nullptr)
        tools->GetCurrentTool()->ApplyPickedColor(red, green, blue);
    else if (m_pPreviewHost != nullptr)
        m_pPreviewHost->ApplyPickedColor(red, green, blue);
}
bool TDetailWindow::IsDetailWindowForeground() {
    return isActiveWindow() || (m_pPreviewHost != nullptr && m_pPreviewHost->IsDetailWindowForeground());
}
bool TDetailWindow::IsPrimaryButtonDown() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->IsPrimaryButtonDown() : IDetailViewHost::IsPrimaryButtonDown();
}
bool TDetailWindow::IsArrowKeyDown(int key) {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->IsArrowKeyDown(key) : IDetailViewHost::IsArrowKeyDown(key);
}
void TDetailWindow::PumpMessages() {
    if (m_pPreviewHost != nullptr)
        m_pPreviewHost->PumpMessages();
    else
        IDetailViewHost::PumpMessages();
}
CImageDIB* TDetailWindow::GetDragPreviewImage(QSize& size) {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetDragPreviewImage(size) : nullptr;
}

QPoint TDetailWindow::GetDragPreviewOrigin() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetDragPreviewOrigin() : QPoint();
}
CRect TDetailWindow::GetCropTrackerRect() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetCropTrackerRect() : CRect();
}
void TDetailWindow::SnapCropFrame(const CRect& rect) {
    if (m_pPreviewHost != nullptr)
        m_pPreviewHost->SnapCropFrame(rect);
}
bool TDetailWindow::PreviewHasImage() {
    return m_pPreviewHost != nullptr && m_pPreviewHost->PreviewHasImage();
}
CRect TDetailWindow::GetPreviewImageRect() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetPreviewImageRect() : CRect();
}
int TDetailWindow::GetDetailImageWidth() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetDetailImageWidth() : 0;
}
CRect TDetailWindow::GetPreviewImageOnScreen() {
    return m_pPreviewHost != nullptr ? m_pPreviewHost->GetPreviewImageOnScreen() : CRect();
}
bool TDetailWindow::IsPreviewPickActive() {
    return m_pPreviewHost != nullptr && m_pPreviewHost->IsPreviewPickActive();
}
// The end of the pick removes the drag ghost of the window's own pick tool (while the tool
// manager still holds it), then tells the preview side.
void TDetailWindow::EndPreviewPick() {
    CToolManager* tools = GetToolManager();
    if (m_pPickTool != nullptr && tools != nullptr && tools->GetTool(CToolManager::kPreviewPickTool) == m_pPickTool)
        m_pPickTool->OnEvent(0, 0, 0);
    if (m_pPreviewHost != nullptr)
        m_pPreviewHost->EndPreviewPick();
}
