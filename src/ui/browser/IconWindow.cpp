#include "ui/browser/IconWindow.h"
#include "ui/browser/BrowserHelpers.h"
#include "ui/browser/RuvoInfoWindowLink.h"
#include "ui/browser/ThumbnailHandlerPC.h"

#include <new>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#if VANTREL_BROWSER_PRINTING
#include <QPrinter>
#endif

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "settings/PreferencesPC.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconViewerList.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/frame/ToolTip.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/FolderWritable.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"
#include "ui/preview/CropMaskOptionDialog.h"

namespace {
constexpr int kViewerId = 1002;
constexpr int kLocationId = 1969;
constexpr int kCountId = 1678;
constexpr int kFreeSpaceId = 1677;
constexpr int kSpaceWarningId = 2131;
constexpr int kNameFilterId = 1014;
constexpr int kCropButtonId = 32923;
constexpr int kShowAllId = 1856;
constexpr int kTranslucencyId = 1733;
constexpr int kBrowserModifyCommand = 32965;
constexpr int kCycleApprovalCommand = 32962;
// To the preview window: the list dropped images.
constexpr unsigned kThumbnailsPurgedMessage = 30306;
constexpr int kTargetBorderId = 1719;
constexpr int kCbnSelChange = 1;
constexpr int kMaxOpenWithoutAsking = 15;
constexpr unsigned kWmNcLButtonDblClk = 0x00A3;
constexpr const char* kDynamicTip = kDynamicTipPlaceholder;

QString Text(const char* english, unsigned id) {
    const std::u16string text = LoadResourceText(english, id);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

CIconWindow::CIconWindow(CToolManager* toolManager, IPreviewViewLink* view, int toolIndex, bool bankWindow)
    : CToolWindow(toolManager, view, toolIndex), m_bBankWindow(bankWindow) {
    m_bAllowTranslucency = true;
    m_pIconViewer = new CIconViewer(this);
    m_pIconViewer->SetWindowIndex(bankWindow ? 1 : 0);
    SetDlgItemId(m_pIconViewer, kViewerId);
    BuildControls();
}

CIconWindow::~CIconWindow() {
    if (m_pTargetBorder)
        m_pTargetBorder->SetViewer(nullptr);
    // The grid's top-left file is kept for the next start: only by a viewer that showed its
    // folder in this run, so that one never read does not wipe what the last run kept.
    if (m_pIconViewer && m_pIconViewer->IsTopLeftRestored())
        m_pIconViewer->SaveTopLeftIcon();
    delete m_pIconViewer;
    m_pIconViewer = nullptr;
    m_pDesktopList.reset();
}

void CIconWindow::AdoptDesktopList(std::unique_ptr<CThumbnailHandlerPC> list) {
    if (m_pIconViewer)
        m_pIconViewer->SetThumbnailHandler(list.get(), false);
    m_pDesktopList = std::move(list);
}

CXPStyleButtonST* CIconWindow::MakeButton(int id, const QString& text, const QRect& rect) {
    auto& slot = m_Buttons[m_nButtons++];
    slot = std::make_unique<CXPStyleButtonST>(this);
    slot->setText(text);
    slot->setGeometry(rect);
    SetDlgItemId(slot.get(), id);
    QObject::connect(slot.get(), &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    return slot.get();
}

void CIconWindow::BuildControls() {
    setWindowTitle(m_bBankWindow ? QStringLiteral("Import") : QStringLiteral("Thumbnails"));
    resize(760, 560);
    auto* locations = new CLocationComboBox(this);
    m_pLocationCombo = locations;
    SetDlgItemId(m_pLocationCombo, kLocationId);
    QObject::connect(locations, QOverload<int>::of(&QComboBox::activated), this, [this] { OnLocationSelected(); });
    locations->installEventFilter(this);
    // The location combo heads the control column; the grid's top follows its top.
    m_pLocationCombo->setGeometry(6, 6, 94, 24);

    const int x = 6;
    const int w = 94;
    int y = 34;
    auto next = [&y](int height = 24) {
        const int top = y;
        y += height + 4;
        return top;
    };
    MakeButton(1825, QStringLiteral("Open"), QRect(x, next(), w, 24));
    MakeButton(1004, QStringLiteral("Delete"), QRect(x, next(), w, 24));
    MakeButton(1005, QStringLiteral("Preview"), QRect(x, next(), w, 24));
    MakeButton(1006, m_bBankWindow ? QStringLiteral("Transfer") : QStringLiteral("Load"), QRect(x, next(), w, 24));
    if (!m_bBankWindow)
        MakeButton(1731, QStringLiteral("Modify"), QRect(x, next(), w, 24));
    MakeButton(1008, m_bBankWindow ? QStringLiteral("Load folder") : QStringLiteral("Refresh"),
               QRect(x, next(), w, 24));
    const int approvalTop = next();
    for (int i = 0; i < 3; ++i)
        MakeButton(2182 + i, QString(), QRect(x + 32 * i, approvalTop, 30, 24));
    const int filterTop = next();
    for (int i = 0; i < 3; ++i)
        MakeButton(2185 + i, QString(), QRect(x + 32 * i, filterTop, 30, 24));
    const int sortTop = next();
    MakeButton(CIconViewer::kSortDirectionButtonId, QString(), QRect(x, sortTop, 30, 24));
    // The approval sort box has a row of its own: beside the sort button its text is cut off.
    MakeButton(CIconViewer::kApproveCheckId, QStringLiteral("Approve"), QRect(x, next(), w, 24));
    if (!m_bBankWindow)
        MakeButton(kCropButtonId, QStringLiteral("Crop"), QRect(x, next(), w, 24));
    else
        MakeButton(kShowAllId, QStringLiteral("Show all"), QRect(x, next(), w, 24));
    MakeButton(kTranslucencyId, QString(), QRect(x, next(), w, 24));

    m_pSortCombo = new CThemeComboBox(kComboSeparatorMarker, this);
    SetDlgItemId(m_pSortCombo, CIconViewer::kSortKeyComboId);
    m_pSortCombo->setGeometry(x, next(), w, 24);
    m_pSortCombo->AddItem(Text("Date", 47030));
    m_pSortCombo->AddItem(Text("Name", 47031));
    m_pSizeCombo = new CThemeComboBox(kComboSeparatorMarker, this);
    SetDlgItemId(m_pSizeCombo, CIconViewer::kZoomComboId);
    m_pSizeCombo->setGeometry(x, next(), w, 24);
    m_pSizeCombo->AddItem(Text("Small", 47033));
    m_pSizeCombo->AddItem(Text("Medium", 47034));
    m_pSizeCombo->AddItem(Text("Large", 47035));
    m_pImageNameEdit = new CEditIconWindow(this);
    SetDlgItemId(m_pImageNameEdit, CIconViewer::kImageNameId);
    m_pImageNameEdit->setGeometry(x, next(), w, 22);
    m_pNameFilterEdit = new CEditIconWindow(this);
    SetDlgItemId(m_pNameFilterEdit, kNameFilterId);
    m_pNameFilterEdit->setGeometry(x, next(), w, 22);
    m_pNameFilterEdit->installEventFilter(this);
    m_pCheck1013 = new QCheckBox(this);
    SetDlgItemId(m_pCheck1013, 1013);
    m_pCheck1013->setGeometry(x, next(), w, 20);
    m_pCountLabel = new QLabel(this);
    SetDlgItemId(m_pCountLabel, kCountId);
    m_pCountLabel->setGeometry(x, next(18), w, 18);
    m_pSelectionLabel = new QLabel(this);
    SetDlgItemId(m_pSelectionLabel, CIconViewer::kSelectionCountId);
    m_pSelectionLabel->setGeometry(x, next(18), w, 18);
    m_pFreeSpaceLabel = new QLabel(this);
    SetDlgItemId(m_pFreeSpaceLabel, kFreeSpaceId);
    m_pFreeSpaceLabel->setGeometry(x, next(18), w, 18);
    m_pFreeSpaceLabel->installEventFilter(this);
    m_pSpaceWarningLabel = new QLabel(this);
    SetDlgItemId(m_pSpaceWarningLabel, kSpaceWarningId);
    m_pSpaceWarningLabel->setGeometry(x, next(18), w, 18);
    m_pSpaceWarningLabel->installEventFilter(this);
    m_normalFont = m_pFreeSpaceLabel->font();
    // The window is at least as tall as its control column.
    if (height() < y + 4)
        resize(width(), y + 4);

    QObject::connect(m_pSortCombo, &QComboBox::currentIndexChanged, this,
                     [this] { OnCommand(CIconViewer::kSortKeyComboId, kCbnSelChange); });
    QObject::connect(m_pSizeCombo, &QComboBox::currentIndexChanged, this,
                     [this] { OnCommand(CIconViewer::kZoomComboId, kCbnSelChange); });

    // The frame round the grid, told the viewer it frames; hidden until the grid takes the focus.
    m_pTargetBorder = new CIconWindowTargetBorder(this);
    SetDlgItemId(m_pTargetBorder, kTargetBorderId);
    m_pTargetBorder->SetTarget(m_pIconViewer);
    m_pTargetBorder->SetViewer(m_pIconViewer);
    m_pTargetBorder->hide();
}

bool CIconWindow::CreateWindow(QWidget* parent) {
    return Create(m_bBankWindow ? kBankTemplate : kBrowserTemplate, parent);
}

CIconViewer* CIconWindow::GetIconViewer() {
    return m_pIconViewer;
}

void CIconWindow::UpdateButtons() {
    if (m_pIconViewer)
        m_pIconViewer->UpdateButtons();
}

CBrowserViewerSettings CIconWindow::GetViewerSettings() {
    CBrowserViewerSettings settings;
    if (!m_pIconViewer)
        return settings;
    settings.m_hasViewer = true;
    settings.m_showsCamera = IsBankWindow();
    settings.m_zoom = m_pIconViewer->GetZoom();
    settings.m_viewValue = m_pIconViewer->GetSortMode();
    settings.m_optionChecked = IsDlgItemChecked(this, CIconViewer::kApproveCheckId);
    settings.m_transferredChecked = IsDlgItemChecked(this, kShowAllId);
    settings.m_imageName = m_pIconViewer->GetImageNameText();
    settings.m_folder = m_pIconViewer->GetFolder().GetPath();
    return settings;
}

IIconViewerList* CIconWindow::GetThumbnailHandler() const {
    return m_pIconViewer ? m_pIconViewer->GetThumbnailHandler() : nullptr;
}

QWidget* CIconWindow::FindVisibleImageWindow() {
    auto* list = dynamic_cast<CThumbnailHandlerPC*>(GetThumbnailHandler());
    return list ? dynamic_cast<QWidget*>(list->FindVisibleViewWindow()) : nullptr;
}

QWidget* CIconWindow::FindImageWindowOfCommand(int command) {
    auto* list = dynamic_cast<CThumbnailHandlerPC*>(GetThumbnailHandler());
    return list ? dynamic_cast<QWidget*>(list->FindInfoWindowById(command)) : nullptr;
}

void CIconWindow::ShowRestored() {
    setEnabled(true);
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void CIconWindow::OnThumbnailsPurged() {
    if (IPreviewWindowLink* preview = GetPreviewWindow())
        preview->PostMessage(kThumbnailsPurgedMessage, 0, 0);
    if (m_pIconViewer)
        m_pIconViewer->OnPurgeRequest();
}

void CIconWindow::SetThumbnailHandler(IIconViewerList* list, bool owns) {
    if (m_pIconViewer)
        m_pIconViewer->SetThumbnailHandler(list, owns);
}

bool CIconWindow::IsBankWindow() const {
    return m_bBankWindow || (m_pIconViewer && m_pIconViewer->IsBankMode());
}

bool CIconWindow::HasImages() const {
    IIconViewerList* list = GetThumbnailHandler();
    return list && list->GetImageCount() > 0;
}

int CIconWindow::GetApprovalFilterMask() const {
    int mask = 0;
    for (int i = 0; i < 3; ++i)
        if (IsDlgItemChecked(this, 2185 + i))
            mask |= 1 << i;
    return mask;
}

bool CIconWindow::IsApprovalFilterActive() const {
    return GetApprovalFilterMask() != 0;
}

bool CIconWindow::OnInitDialog() {
    CToolWindow::OnInitDialog();
    // Themed buttons on the window's shared theme helper.
    for (int i = 0; i < m_nButtons; ++i) {
        CXPStyleButtonST* button = m_Buttons[i].get();
        const int id = button->objectName().toInt();
        int style = CXPStyleButtonST::ePushButton;
        if (id >= 2185 && id <= 2187)
            style = CXPStyleButtonST::eBitmapCheck;
        else if (id == CIconViewer::kApproveCheckId || id == kCropButtonId || id == kShowAllId)
            style = CXPStyleButtonST::eCheckBox;
        SetupThemedButton(*button, id, this, style, false, &m_Theme);
        if (id >= 2182 && id <= 2184)
            button->SetBitmaps(568 + (id - 2182));
        else if (id >= 2185 && id <= 2187)
            button->SetBitmaps(579, 594);
    }
    // Without a visual style the sort and crop buttons are drawn flat.
    if (!m_Theme.IsAppThemed())
        for (int id : {static_cast<int>(CIconViewer::kSortDirectionButtonId), kCropButtonId})
            if (auto* button = qobject_cast<QPushButton*>(GetDlgItem(this, id)))
                button->setFlat(true);
    m_pNameFilterEdit->clear();
    m_pImageNameEdit->setText(Text("Picture", 41870));
    m_pCheck1013->setChecked(true);
    EnableDlgItem(1006, this, false);
    m_pSortCombo->setCurrentIndex(0);
    m_pSizeCombo->setCurrentIndex(0);
    m_pIconViewer->UpdateButtons();

    CPreferencesPC* preferences = GetAppPreferences();
    if (preferences) {
        m_pIconViewer->SetZoomLevel(m_bBankWindow ? preferences->GetHWIconSize() : preferences->GetIconSize());
        // Each window kind keeps its own approve state. The box is set before the sort mode,
        // which gives the list the box's state: a checked box orders by approval from the
        // first read on.
        m_pIconViewer->SetApproveCheck(m_bBankWindow ? preferences->GetHWSortByApproval()
                                                     : preferences->GetSortByApproval());
        m_pIconViewer->SetSortMode(m_bBankWindow ? preferences->GetHWIconOrdering() : preferences->GetIconOrdering());
        m_pIconViewer->SetImageNameText(preferences->GetIconFileName());
        if (m_bBankWindow) {
            m_pIconViewer->SetShowAllChecked(preferences->GetHWIncludeTransferred());
            // The card's list follows the box from the start: with it checked, shots already
            // loaded into the capture folder stay listed.
            if (IIconViewerList* list = GetThumbnailHandler())
                list->SetShowAll(m_pIconViewer->IsShowAllChecked());
        } else {
            // A stored folder that is gone moves onto the application's data folder first.
            CFileSpec folder = preferences->GetIconFolder();
            if (IAppLink* app = GetAppLink(); app && !folder.GetPath().empty()) {
                std::string path = folder.GetPath();
                app->RelocateMissingFolder(path);
                folder.SetPath(path);
            }
            m_pIconViewer->SetFolderSpec(folder);
        }
    }
    if (QWidget* del = GetDlgItem(this, 1004))
        m_pIconViewer->SetLeftInset(del->geometry().right() + 1);
    const int mode = m_pIconViewer->GetSortMode();
    m_bSortAscending = mode == 0 || mode == 2;

    AddControlToolTip(GetDlgItem(this, CIconViewer::kSortDirectionButtonId), &GetToolTip(),
                      Text("Set sorting order", 41803));
    AddControlToolTip(GetDlgItem(this, CIconViewer::kApproveCheckId), &GetToolTip(), Text("Approve Image", 41804));
    // The approval buttons and the approval filter show lights only.
    static const char* const kApprovalTips[3] = {"Set approval level 0", "Set approval level 1", "Set approval level 2"};
    static const char* const kFilterTips[3] = {"Show only approval level 0", "Show only approval level 1",
                                               "Show only approval level 2"};
    for (int level = 0; level < 3; ++level) {
        AddControlToolTip(GetDlgItem(this, 2182 + level), &GetToolTip(), Text(kApprovalTips[level], 0));
        AddControlToolTip(GetDlgItem(this, 2185 + level), &GetToolTip(), Text(kFilterTips[level], 0));
    }
    if (QWidget* crop = GetDlgItem(this, kCropButtonId)) {
        if (auto* button = qobject_cast<QAbstractButton*>(crop))
            button->setIcon(QIcon(LoadResourceIcon(245)));
        AddControlToolTip(crop, &GetToolTip(), Text("Show/Hide crop", 41805));
    }
    HideDlgItem(kTranslucencyId, this, true);
    EnableDlgItem(kTranslucencyId, this, false);

    m_TextToolTip.Create(this);
    m_TextToolTip.AddTool(m_pNameFilterEdit, QString::fromLatin1(kDynamicTip));
    if (!m_bBankWindow)
        m_TextToolTip.AddTool(m_pImageNameEdit, QString::fromLatin1(kDynamicTip));
    m_IconToolTip.Create(this);
    m_IconToolTip.AddTool(m_pIconViewer->viewport(), QStringLiteral("This is info about the Icons"));
    // The grid's keys reach its tip too: the held Alt keeps the card, its release hides it.
    m_pIconViewer->installEventFilter(&m_IconToolTip);
    // The two text fields' tips change as they show; a screen reader reads their names.
    m_pNameFilterEdit->setAccessibleName(Text("Name filter", 0));
    m_pImageNameEdit->setAccessibleName(Text("Image name", 0));
    // The location and the two view choices stand without a text beside them.
    m_pLocationCombo->setAccessibleName(Text("Location", 0));
    m_pSortCombo->setAccessibleName(Text("Sort by", 0));
    m_pSizeCombo->setAccessibleName(Text("Thumbnail size", 0));

    if (!m_bBankWindow)
        UpdateLocationCombo(true, true, false);
    UpdateWindowIcon();
    QCoreApplication::postEvent(this, new CWindowMessageEvent(kWmExitSizeMove, 0, 0));
    return true;
}

void CIconWindow::UpdateWindowIcon() {
    const std::string folder = m_pIconViewer ? m_pIconViewer->GetFolder().GetPath() : std::string();
    m_nWindowIconId = !m_bBankWindow && !folder.empty() && !IsFolderWritable(folder) ? kNotWritableIcon : kWritableIcon;
    const QPixmap icon = LoadResourceIcon(m_nWindowIconId);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
}

int CIconWindow::ContextCommand(int id) const {
    switch (id) {
    case 32961:
        return 1825;
    case 32878:
        return 1004;
    case 33500:
        return 1005;
    case 32999:
    case 33501:
        return 1006;
    case 32965:
        return 1731;
    case 33503:
        return 1008;
    case 32814:
    case 32815:
    case 57607:
        return 32811;
    default:
        return id;
    }
}

bool CIconWindow::OnCommand(int id, int notifyCode) {
    if (!m_pIconViewer)
        return false;
    switch (id) {
    case 1825:
        OpenSelectedImages();
        return true;
    case 1004: {
        // Commands whose dialogs must not hide behind or mix with the other windows.
        CPreverveZOrder guard(this);
        m_pIconViewer->DeleteSelected();
        return true;
    }
    case 1005:
        m_pIconViewer->OpenSelectedImage(true);
        return true;
    case 1006:
        m_pIconViewer->LoadSelectedImages();
        return true;
    case 32811: {
        CPreverveZOrder guard(this);
        // A print that fails or throws is reported and ends there (a thrown one keeps its
        // print range).
        const auto printFailed = [this] {
            AppMessageBoxEx(LoadResourceText("Print Failed!.", 41811), ToWindowHandle(this), nullptr, MB_OK);
        };
        try {
            if (!PrintThumbnails())
                printFailed();
        } catch (const std::bad_alloc&) {
            printFailed();
        } catch (...) {
            ReportCurrentException(__FILE__, __LINE__);
        }
        return true;
    }
    case 1008: {
        CPreverveZOrder guard(this);
        if (m_bBankWindow)
            LoadBankFromFolder();
        else
            m_pIconViewer->RefreshFolder();
        return true;
    }
    case 1731: {
        CPreverveZOrder guard(this);
        if (ConfirmFolderWritable())
            m_pIconViewer->ModifySelectedImages();
        return true;
    }
    case 2182:
    case 2183:
    case 2184:
        // Every selected image gets that approval level.
        m_pIconViewer->SetSelectedMark(id - 2182);
        return true;
    case 2185:
    case 2186:
    case 2187:
        OnApprovalFilter();
        return true;
    case kCropButtonId:
        OnCropButton();
        return true;
    case CIconViewer::kSortDirectionButtonId:
        FlipSortOrder();
        return true;
    case CIconViewer::kApproveCheckId:
        ApplySortOrder();
        return true;
    case CIconViewer::kSortKeyComboId:
        if (notifyCode == kCbnSelChange)
            ApplySortOrder();
        return true;
    case CIconViewer::kZoomComboId:
        if (notifyCode == kCbnSelChange)
            OnIconSize();
        return true;
    case kShowAllId:
        if (IIconViewerList* list = GetThumbnailHandler()) {
            list->SetShowAll(IsDlgItemChecked(this, kShowAllId));
            m_pIconViewer->RecalcLayout(true);
        }
        return true;
    case kTranslucencyId:
        m_bTranslucent = !m_bTranslucent;
        SetTranslucent(m_bTranslucent);
        return true;
    case kCycleApprovalCommand:
        // Each selected image moves to the next approval level.
        m_pIconViewer->SetSelectedMark(-1);
        return true;
    default:
        if (IAppLink* app = GetAppLink(); app && app->IsNeutralizationCommand(id)) {
            app->ApplyNeutralizationPreset(id);
            activateWindow();
            raise();
            return true;
        }
        return CToolWindow::OnCommand(id);
    }
}

void CIconWindow::ApplySortOrder() {
    if (!m_pIconViewer)
        return;
    const int selection = m_pSortCombo->currentIndex();
    if (selection < 0)
        return;
    const int mode = selection == 0 ? (m_bSortAscending ? 0 : 1) : (m_bSortAscending ? 2 : 3);
    m_pIconViewer->SetSortMode(mode);
    if (IIconViewerList* list = GetThumbnailHandler()) {
        if (m_bBankWindow) {
            list->SetShowAll(IsDlgItemChecked(this, kShowAllId));
            m_pIconViewer->RecalcLayout(false);
        } else {
            list->SortImages();
        }
    }
    m_pIconViewer->viewport()->update();
}

void CIconWindow::FlipSortOrder() {
    m_bSortAscending = !m_bSortAscending;
    ApplySortOrder();
}

void CIconWindow::OnIconSize() {
    const int level = m_pSizeCombo->currentIndex();
    if (level < 0 || level > 2)
        return;
    m_pIconViewer->SetZoomLevel(level);
    m_pIconViewer->RecalcLayout(true);
}

void CIconWindow::OnApprovalFilter() {
    IIconViewerList* list = GetThumbnailHandler();
    if (!list)
        return;
    const int mask = GetApprovalFilterMask();
    if (mask != list->GetApprovalFilterMask())
        list->SetApprovalFilterMask(mask);
    m_pIconViewer->RecalcLayout(true);
}

void CIconWindow::OnCropButton() {
    if (m_bBankWindow)
        return;
    CPreferencesPC* preferences = GetAppPreferences();
    if (IsAltKeyDownNow() && preferences && GetView()) {
        const CRGBPixel mask = preferences->GetCropMaskColor();
        const std::uint32_t colour = static_cast<std::uint32_t>(mask.m_red & 0xFF) |
                                     (static_cast<std::uint32_t>(mask.m_green & 0xFF) << 8) |
                                     (static_cast<std::uint32_t>(mask.m_blue & 0xFF) << 16);
        const bool transparent = preferences->GetCropMaskTransparency();
        CCropMaskOptionDialog dialog(this);
        dialog.m_crMaskColor = colour;
        dialog.m_bTransparent = transparent ? 1 : 0;
        const bool ok = m_runCropMaskOptions ? m_runCropMaskOptions(dialog) : RunModalDialog(&dialog) == IDOK;
        // The Alt+click leaves the crop display as it was.
        SetDlgItemCheck(this, kCropButtonId, !IsDlgItemChecked(this, kCropButtonId));
        // Cancelled or unchanged: the click did nothing else.
        if (!ok || (dialog.m_crMaskColor == colour && (dialog.m_bTransparent != 0) == transparent))
            return;
        {
            preferences->SetCropMaskColor(1, static_cast<std::uint16_t>(dialog.m_crMaskColor & 0xFF),
                                          static_cast<std::uint16_t>((dialog.m_crMaskColor >> 8) & 0xFF),
                                          static_cast<std::uint16_t>((dialog.m_crMaskColor >> 16) & 0xFF));
            preferences->SetCropMaskTransparency(dialog.m_bTransparent != 0);
            GetView()->SetCropMaskColor(dialog.m_crMaskColor);
        }
    }
    m_pIconViewer->SetShowCrop(IsDlgItemChecked(this, kCropButtonId));
    m_pIconViewer->viewport()->repaint();
    if (IPreviewViewLink* view = GetView()) {
        IPreviewWindowLink* preview = view->GetPreviewWindow();
        if (preview && preview->IsCropMaskShown())
            view->InvalidateView();
    }
}

void CIconWindow::OnNameFilterKillFocus() {
    IIconViewerList* list = GetThumbnailHandler();
    if (!list)
        return;
    const std::string text = m_pNameFilterEdit->text().toStdString();
    if (text == list->GetNameFilter())
        return;
    list->SetNameFilter(text);
    // Forced: the grid holds other cells in as many or fewer rows, which the view's size
    // alone does not tell; the forced layout sets the scroll range anew and repaints them.
    m_pIconViewer->RecalcLayout(true);
    list->UpdateView();
}

void CIconWindow::OpenSelectedImages() {
    IIconViewerList* list = GetThumbnailHandler();
    if (!list)
        return;
    // Alt and Ctrl: the image bank window comes up instead.
    if (IsAltKeyDownNow() && IsCtrlKeyDownNow()) {
        if (IAppLink* app = GetAppLink())
            app->ShowImageBankWindow(true);
        return;
    }
    const int count = list->BuildWorkList(2);
    if (count > kMaxOpenWithoutAsking) {
        const QString question = Text("Do you want to open", 43009) + QLatin1Char(' ') + QString::number(count) +
                                 QLatin1Char(' ') + Text("windows", 43010) + QLatin1Char('?');
        if (AppMessageBoxEx(question.toStdU16String(), ToWindowHandle(this), nullptr, MB_YESNO) != IDYES) {
            raise();
            return;
        }
    }
    list->OpenWorkListImages();
}

bool CIconWindow::PrintThumbnails() {
#if VANTREL_BROWSER_PRINTING
    if (!m_pIconViewer)
        return false;
    // The printer's own resolution, as a printer's device context has it: the sheet's scale
    // follows it (the file printer prints at 1200 dpi). The job is named after the window;
    // the print dialog proposes that name as the file printer's file, so it holds no folder
    // separators.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(windowTitle().replace(QLatin1Char('/'), QLatin1Char('_')));
    return m_pIconViewer->PrintSheets(printer, true) != CIconViewer::EPrintOutcome::eFailed;
#else
    return false;
#endif
}

void CIconWindow::RunBankDropOperation() {
    if (IIconViewerList* list = GetThumbnailHandler())
        list->LoadSelectedFromBank(this);
}

void CIconWindow::UpdateLowSpaceLook() {
    const bool low = m_pIconViewer && m_pIconViewer->IsLowDiskSpace();
    for (QLabel* label : {m_pFreeSpaceLabel, m_bBankWindow ? nullptr : m_pSpaceWarningLabel}) {
        if (!label || label->font().italic() == low)
            continue;
        QFont font = m_normalFont;
        font.setItalic(low);
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, low ? QColor(255, 0, 0) : this->palette().color(QPalette::WindowText));
        label->setPalette(palette);
    }
}

bool CIconWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && (watched == m_pFreeSpaceLabel || watched == m_pSpaceWarningLabel))
        UpdateLowSpaceLook();
    else if (event->type() == QEvent::FocusOut && watched == m_pNameFilterEdit)
        OnNameFilterKillFocus();
    else if (event->type() == QEvent::FocusOut && watched == m_pLocationCombo &&
             static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        OnLocationKillFocus();
    return CToolWindow::eventFilter(watched, event);
}

bool CIconWindow::event(QEvent* event) {
    if (event->type() == QEvent::NonClientAreaMouseButtonDblClick)
        m_bTitleDoubleClick = true;
    const bool result = CToolWindow::event(event);
    // The preview window's button of this window is checked while the window is active.
    const QEvent::Type type = event->type();
    if ((type == QEvent::WindowActivate || type == QEvent::WindowDeactivate) && !IsAppQuitting())
        if (IPreviewWindowLink* preview = GetPreviewWindow())
            preview->SetToolButtonCheck(GetToolIndex(), type == QEvent::WindowActivate);
    return result;
}

void CIconWindow::resizeEvent(QResizeEvent* event) {
    CToolWindow::resizeEvent(event);
    OnIconWindowSize(GetSizeType());
}

bool CIconWindow::OnIconWindowSize(int sizeType) {
    if (!m_bTitleDoubleClick && sizeType != 2)
        return false;
    if (sizeType == 0 && !IsPrimaryButtonDown())
        return false;
    QCoreApplication::postEvent(this, new CWindowMessageEvent(kWmExitSizeMove, 0, 0));
    m_bTitleDoubleClick = false;
    return true;
}

bool CIconWindow::IsTextControl(int controlId, bool* stop) {
    (void)stop;
    return controlId == CIconViewer::kImageNameId || controlId == kNameFilterId ||
           controlId == CIconViewer::kSortKeyComboId || controlId == CIconViewer::kZoomComboId ||
           controlId == kLocationId;
}

bool CIconWindow::IsTextFocused() {
    QWidget* focus = focusWidget();
    if (!focus)
        return false;
    const int id = focus->objectName().toInt();
    return id == CIconViewer::kSortKeyComboId || id == CIconViewer::kZoomComboId || id == kLocationId;
}

bool CIconWindow::PreTranslateMessage(CKeyMessage& message) {
    // Ctrl+Shift+M does nothing in the image bank.
    if (m_bBankWindow && message.m_message == 0x0100 && message.m_key == 77 && IsCtrlKeyDownNow() &&
        IsShiftKeyDownNow())
        return true;
    if (IsAppQuitting())
        return false;
    if (CToolWindow::PreTranslateMessage(message))
        return true;
    // With Alt held the key comes as a system key, which the tool window leaves alone: the
    // window's own Alt keys (Ctrl+Alt+digit, Alt+E/F/H/M/W) still reach its key handling.
    return message.m_message == kWmSysKeyDown && HandleViewKey(message);
}

std::intptr_t CIconWindow::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) {
    if (message == kWmNotify && lParam) {
        auto* header = reinterpret_cast<CNotifyHeader*>(lParam);
        if (header->m_nCode == kPPToolTipDisplayCode) {
            OnToolTipDisplay(reinterpret_cast<CPPToolTipDisplay*>(lParam));
            handled = true;
            return 0;
        }
    }
    if (message == CIconViewer::kSortIconMessage && wParam == reinterpret_cast<std::uintptr_t>(m_pIconViewer)) {
        m_nSortIcon = static_cast<int>(lParam);
        if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(this, CIconViewer::kSortDirectionButtonId)))
            button->setIcon(QIcon(LoadResourceIcon(m_nSortIcon)));
        handled = true;
        return 0;
    }
    if (message == kRButtonDownMessage && wParam == reinterpret_cast<std::uintptr_t>(m_pIconViewer)) {
        // The browser's own modify command works on the selected images whatever job
        // selection the dialog kept: the viewer's flag says so while it runs.
        const bool modify = lParam == kBrowserModifyCommand;
        if (modify)
            m_pIconViewer->SetCommand32965(true);
        handled = OnCommand(ContextCommand(static_cast<int>(lParam)));
        if (modify)
            m_pIconViewer->SetCommand32965(false);
        return 0;
    }
    if (message == kWmNcLButtonDblClk)
        m_bTitleDoubleClick = true;
    if (message == kGreyMenuMessage) {
        UpdateMenuItemStates(reinterpret_cast<QWidget*>(wParam));
        handled = true;
        return 0;
    }
    if (message == kWmExitSizeMove) {
        ApplyLayout(true);
        handled = true;
        return 0;
    }
    return CToolWindow::WindowProc(message, wParam, lParam, handled);
}

void CIconWindow::ApplyLayout(bool repaint) {
    CToolWindow::ApplyLayout(repaint);
    if (m_pMenuBar)
        m_pMenuBar->resize(width(), m_pMenuBar->height());
    if (m_pIconViewer && m_pIconViewer->isVisible())
        m_pIconViewer->RecalcLayout(false);
    if (m_pTargetBorder)
        m_pTargetBorder->UpdatePosition(nullptr);
}
