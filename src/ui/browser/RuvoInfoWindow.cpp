// The information window itself: creation and cascade, controls and pages, layout and size
// limits, keys, closing, the window-list entry and the rename from the name field.
#include "ui/browser/RuvoInfoWindow.h"

#include <algorithm>
#include <filesystem>
#include <ios>
#include <vector>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QMenu>
#include <QScreen>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "imagefiles/RawImageFile.h"
#include "ui/browser/InfoThumbnail.h"
#include "ui/frame/AccelAwareEdit.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/frame/WindowServices.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/CommandTarget.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/WindowGlobals.h"

namespace {

constexpr int kInfoWindowWidth = 340;
constexpr int kInfoWindowHeight = 460;
constexpr int kInfoCascadeStep = 20;

int gInfoCascadeX = 20;
int gInfoCascadeY = 20;
int gInfoMenuCounter = kFirstInfoWindowCommand;
bool gInfoClosingAll = false;

QRect InfoScreenRect() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(0, 0, 1024, 768);
    const QRect virtualRect = screen->virtualGeometry();
    const QRect own = screen->geometry();
    return QGuiApplication::screens().size() > 1 && virtualRect.height() > own.height() ? virtualRect : own;
}

QLabel* PlaceInfoLabel(QWidget* parent, int id, int x, int y, int w, int h = 18) {
    auto* label = new QLabel(parent);
    SetDlgItemId(label, id);
    label->setGeometry(x, y, w, h);
    return label;
}

} // namespace

// ---- Helpers ----

std::string InfoSizeText(const CRawImageFile& file, std::uint32_t fileBytes, bool cameraBack) {
    if (cameraBack) {
        if (!file.GetCardRecord())
            return "32 MB";
        const std::uint64_t bytes = static_cast<std::uint64_t>(file.GetWidth()) * file.GetHeight() * 2;
        return std::to_string(bytes >> 20) + " MB";
    }
    return std::to_string(fileBytes >> 20) + " MB";
}

bool IsAcceptableInfoFileName(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u".." || name.front() == u'.')
        return false;
    return name.find_first_of(std::u16string(u"/\\\0", 3)) == std::u16string::npos;
}

// ---- Creation ----

CRuvoInfoWindow* OpenRuvoInfoWindow(CRawImageFile* file, IRuvoInfoHost* host) {
    CRuvoInfoWindow* window = nullptr;
    try {
        window = new CRuvoInfoWindow(file, host, nullptr);
        if (!window->Create(CRuvoInfoWindow::kTemplateId, nullptr)) {
            delete window;
            return nullptr;
        }
        // The preview's view, so that the tool window's view keys reach the preview from here.
        if (host)
            window->SetLinks(nullptr, host->GetPreviewView(), -1);
        const QRect screen = InfoScreenRect();
        gInfoCascadeX = (gInfoCascadeX + kInfoCascadeStep) % std::max(screen.width(), 1);
        gInfoCascadeY = (gInfoCascadeY + kInfoCascadeStep) % std::max(screen.height(), 1);
        window->move(gInfoCascadeX, gInfoCascadeY);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
    } catch (const std::ios_base::failure&) {
        ReportFileFailure();
    } catch (const std::filesystem::filesystem_error&) {
        ReportFileFailure();
    } catch (const std::exception& error) {
        ReportException(error, __FILE__, __LINE__);
    } catch (...) {
    }
    return window;
}

void CRuvoInfoWindow::ResetProcessState(int menuCounter) {
    gInfoCascadeX = 20;
    gInfoCascadeY = 20;
    gInfoMenuCounter = menuCounter;
}

int CRuvoInfoWindow::NextFreeMenuCommand() {
    const int span = kLastInfoWindowCommand - kFirstInfoWindowCommand + 1;
    const std::vector<int>& used = GetWindowMenuIds();
    int command = gInfoMenuCounter;
    for (int step = 0; step < span; ++step) {
        if (command < kFirstInfoWindowCommand || command > kLastInfoWindowCommand)
            command = kFirstInfoWindowCommand;
        if (std::find(used.begin(), used.end(), command) == used.end())
            return command;
        ++command;
    }
    return -1;
}

// The tool-window state index stays unset: the placement of information windows is not kept
// (the live video detail window keeps its own under its index).
CRuvoInfoWindow::CRuvoInfoWindow(CRawImageFile* file, IRuvoInfoHost* host, QWidget* parent)
    : CToolWindow(kTemplateId, parent), m_pFile(file), m_pHost(host) {
    // Alt+close closes only this window, and the other tool windows' Alt+close leaves it.
    m_bCloseAllWithAlt = false;
    setProperty(kScanFileInfoWindowProperty, true);
    SetOwner(this);
    setWindowFlag(Qt::Tool, true);
    BuildControls();
}

CRuvoInfoWindow::~CRuvoInfoWindow() {
    RemoveFromWindowMenu();
    if (m_pKeywords)
        m_pKeywords->RemoveAllItems();
    if (m_pSettings) {
        m_pSettings->DetachAllItems();
        m_pSettings->ClearLines();
    }
}

void CRuvoInfoWindow::FillMap() {
    const std::pair<const char*, int> codes[] = {
        {"name", 1012}, {"psel", 1666}, {"crea", 1664}, {"size", 1665}, {"dimn", 1958}, {"modi", 1671},
        {"devi", 1673}, {"fram", 1639}, {"tfrm", 1680}, {"ippi", 1672}, {"tppi", 1681}, {"isov", 1439},
        {"tiso", 1959}, {"ligh", 1440}, {"fmod", 1675}, {"lfmo", 1682}, {"lime", 1676}, {"llim", 1683},
        {"emod", 1677}, {"lemo", 2200}, {"flas", 1684}, {"byli", 1662}, {"copy", 1663}, {"comm", 1664},
        {"keym", 1043}, {"addk", 1674}, {"remo", 1001},
    };
    for (const auto& [code, id] : codes)
        MapCode(MakeControlCode(code[0], code[1], code[2], code[3]), id);
}

void CRuvoInfoWindow::BuildControls() {
    resize(kInfoWindowWidth, kInfoWindowHeight);
    auto* placeholder = new CThumbnail(this);
    SetDlgItemId(placeholder, kInfoThumbnailId);
    placeholder->setGeometry(8, 8, 60, 60);
    m_pThumbnail = placeholder;
    auto* name = new CAccelAwareEdit(this);
    name->SetHostWindow(this);
    m_pName = name;
    SetDlgItemId(m_pName, kInfoNameId);
    m_pName->setGeometry(110, 8, 220, 22);
    m_pName->setAccessibleName(QString::fromStdU16String(LoadResourceText("Image name", 0)));
    PlaceInfoLabel(this, kInfoCreatedId, 110, 32, 220);
    PlaceInfoLabel(this, kInfoSizeId, 110, 50, 100);
    PlaceInfoLabel(this, kInfoDimensionsId, 214, 50, 116);
    m_pPageSelector = new CThemeComboBox(kComboSeparatorMarker, this);
    SetDlgItemId(m_pPageSelector, kInfoPageSelectorId);
    m_pPageSelector->setGeometry(8, 76, 150, 22);
    m_pPageSelector->setAccessibleName(QString::fromStdU16String(LoadResourceText("Page", 0)));
    PlaceInfoLabel(this, kInfoCameraLabelId, 8, 78, 150)->setText(QStringLiteral("Camera back image"));
    auto* frame = new QFrame(this);
    SetDlgItemId(frame, kInfoPageFrameId);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setGeometry(8, 76, kInfoWindowWidth - 16, kInfoWindowHeight - 76 - 7);
    frame->lower();
    m_pName->installEventFilter(this);
    connect(m_pPageSelector, &QComboBox::activated, this, [this] { OnPageSelected(); });
}

bool CRuvoInfoWindow::OnInitDialog() {
    const bool result = CToolWindow::OnInitDialog();
    FillMap();
    const QPixmap icon = LoadResourceIcon(kToolWindowIcon);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
    m_pPageSelector->AddItem(QString::fromStdU16String(LoadResourceText("General", 47037)));
    m_pPageSelector->AddItem(QString::fromStdU16String(LoadResourceText("History", 47038)));
    if (m_pFile) {
        if (IsCameraBackRecord()) {
            ShowDlgItem(kInfoCameraLabelId, this, true);
            EnableDlgItem(kInfoPageSelectorId, this, false);
            m_pPageSelector->hide();
        } else {
            ShowDlgItem(kInfoCameraLabelId, this, false);
            m_pPageSelector->setEnabled(true);
            m_pPageSelector->show();
            m_pPageSelector->setCurrentIndex(0);
        }
    }
    m_nFixedWidth = width();
    setFixedWidth(m_nFixedWidth);
    setMinimumHeight(kMinimumHeight);
    setMaximumHeight(InfoScreenRect().height() - 40);
    CreatePages();
    if (m_pSettings) {
        m_pSettings->SetOwner(this);
        m_pSettings->setMinimumHeight(0);
    }
    m_pKeywords->SetOwner(this);
    m_pName->setFocus();
    m_pName->selectAll();
    return result;
}

void CRuvoInfoWindow::CreatePages() {
    m_pGeneral = new CRuvoGeneralInfo(this, this);
    m_pGeneral->Create(this);
    m_pGeneral->setEnabled(false);
    m_pGeneral->hide();
    m_pKeywords = m_pGeneral->GetKeywordList();
    if (!IsCameraBackRecord()) {
        m_pHistory = new CRuvoHistoryInfo(this, this);
        m_pHistory->Create(this);
        m_pHistory->setEnabled(false);
        m_pHistory->hide();
        m_pSettings = m_pHistory->GetSettingsList();
    }
    ShowSelectedPage();
    LayoutPages();
}

bool CRuvoInfoWindow::IsCameraBackRecord() const {
    return m_pFile && (m_pFile->GetImageKind() == 2 || m_pFile->GetCardRecord() != nullptr);
}

int CRuvoInfoWindow::GetPageSelection() {
    if (IsCameraBackRecord())
        return 0;
    return m_pPageSelector->currentIndex();
}

void CRuvoInfoWindow::ShowSelectedPage() {
    const bool general = GetPageSelection() == 0;
    if (m_pGeneral) {
        m_pGeneral->setEnabled(general);
        m_pGeneral->setVisible(general);
    }
    if (m_pHistory) {
        m_pHistory->setEnabled(!general);
        m_pHistory->setVisible(!general);
    }
}

void CRuvoInfoWindow::TogglePage() {
    if (IsCameraBackRecord())
        return;
    m_pPageSelector->setCurrentIndex(m_pPageSelector->currentIndex() == 0 ? 1 : 0);
    ShowSelectedPage();
    LayoutPages();
}

void CRuvoInfoWindow::OnPageSelected() {
    ShowSelectedPage();
    LayoutPages();
}

void CRuvoInfoWindow::LayoutPages() {
    QWidget* selector = m_pPageSelector && m_pPageSelector->isEnabled() && !m_pPageSelector->isHidden()
                            ? static_cast<QWidget*>(m_pPageSelector)
                            : ::GetDlgItem(this, kInfoCameraLabelId);
    QWidget* frame = ::GetDlgItem(this, kInfoPageFrameId);
    if (!selector || !frame)
        return;
    frame->setGeometry(frame->x(), frame->y(), frame->width(), std::max(height() - 7 - frame->y(), 0));
    const QRect f = frame->geometry();
    const int pageHeight = std::max(f.bottom() + 1 - selector->height() - f.top() - 7, 0);
    for (QWidget* page : {static_cast<QWidget*>(m_pGeneral), static_cast<QWidget*>(m_pHistory)}) {
        if (!page)
            continue;
        page->setGeometry(f.left() + 3, f.top() + selector->height(), page->width(), pageHeight);
    }
    if (m_pGeneral && m_pGeneral->isVisible()) {
        if (QWidget* caption = ::GetDlgItem(m_pGeneral, kGeneralCaptionId))
            caption->setGeometry(caption->x(), caption->y(), caption->width(),
                                 std::max(m_pGeneral->height() - caption->y(), 14));
    }
    if (m_pHistory && m_pHistory->isVisible()) {
        int buttonTop = m_pHistory->height();
        for (int id : {kHistoryAddId, kHistoryMakeCurrentId, kHistoryDeleteId, kHistoryLoadId}) {
            if (QWidget* button = ::GetDlgItem(m_pHistory, id)) {
                button->move(button->x(), m_pHistory->height() - button->height());
                buttonTop = button->y();
            }
        }
        if (m_pSettings)
            m_pSettings->setGeometry(m_pSettings->x(), m_pSettings->y(), m_pHistory->width() - 2 * m_pSettings->x(),
                                     std::max(buttonTop - 7 - m_pSettings->y(), 0));
    }
}

void CRuvoInfoWindow::ApplyLayout(bool repaint) {
    CToolWindow::ApplyLayout(repaint);
    LayoutPages();
}

// ---- Showing ----

QString CRuvoInfoWindow::MakeTitle() const {
    const std::string name = m_pFile ? m_pFile->GetFileSpec().GetName() : std::string();
    return QString::fromStdU16String(LoadResourceText("Properties", 41680)) + QStringLiteral(" - ") +
           QString::fromStdString(name);
}

CFileSpec CRuvoInfoWindow::GetFileSpec() const {
    return m_pFile ? m_pFile->GetFileSpec() : CFileSpec();
}

void CRuvoInfoWindow::ShowFile() {
    m_bReady = false;
    Show(isMinimized() ? kSwRestore : kSwShow);
    setEnabled(true);
    raise();
    activateWindow();
    LayoutPages();
    FillFromFile();
    if (LoadThumbnail())
        RedrawThumbnail();
    m_bReady = true;
    if (IsCameraBackRecord()) {
        m_pName->setEnabled(false);
        for (int id : {kGeneralBylineId, kGeneralCopyrightId, kGeneralKeywordsId, kGeneralCaptionId,
                       kGeneralAddKeywordId, kGeneralRemoveKeywordId})
            EnableDlgItem(id, m_pGeneral, false);
    }
    AddToWindowMenu();
    raise();
    setFocus();
}

void CRuvoInfoWindow::RedrawNow() {
    RedrawWindowNow(true, this);
}

bool CRuvoInfoWindow::LoadThumbnail() {
    return m_pThumbnail && m_pThumbnail->Render(m_pFile);
}

void CRuvoInfoWindow::RedrawThumbnail() {
    if (m_pThumbnail)
        m_pThumbnail->Repaint();
}

int CRuvoInfoWindow::GetSettingCount() const {
    return m_pSettings ? m_pSettings->GetCount() : 0;
}

void CRuvoInfoWindow::SelectSetting(std::int16_t index) {
    if (m_pSettings)
        m_pSettings->SelectAndShowLine(index);
}

void CRuvoInfoWindow::DestroyWindow() {
    if (m_pKeywords)
        m_pKeywords->RemoveAllItems();
    if (m_pSettings) {
        m_pSettings->DetachAllItems();
        m_pSettings->ClearLines();
    }
    hide();
}

// ---- Window list ----

void CRuvoInfoWindow::AddToWindowMenu() {
    QWidget* menu = FindMainMenuItemOwner(kInfoWindowMenuAnchor);
    const QString title = MakeTitle();
    if (!menu || FindMenuItemByText(menu, title) >= 0)
        return;
    const int command = NextFreeMenuCommand();
    if (command < 0)
        return;
    m_nMenuCommand = command;
    gInfoMenuCounter = command;
    if (AppendMenuText(menu, 0, command, title)) {
        AddWindowMenuId(command);
        m_MenuTitle = title;
        ++gInfoMenuCounter;
    }
}

void CRuvoInfoWindow::RemoveFromWindowMenu() {
    if (QWidget* menu = FindMainMenuItemOwner(kInfoWindowMenuAnchor)) {
        const int position = FindMenuItemByText(menu, m_MenuTitle.isEmpty() ? MakeTitle() : m_MenuTitle);
        if (position >= 0) {
            RemoveMenuItem(MF_BYPOSITION, menu, position);
            const QList<QAction*> actions = menu->actions();
            if (!actions.isEmpty() && actions.back()->isSeparator())
                RemoveMenuItem(MF_BYPOSITION, menu, static_cast<int>(actions.size()) - 1);
        }
    }
    RemoveWindowMenuId(m_nMenuCommand);
    m_nMenuCommand = -1;
    m_MenuTitle.clear();
}

bool CRuvoInfoWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pName && event->type() == QEvent::FocusOut)
        OnNameKillFocus();
    return CToolWindow::eventFilter(watched, event);
}

// ---- Keys and closing ----

bool CRuvoInfoWindow::PreTranslateMessage(CKeyMessage& message) {
    if (IsAppQuitting())
        return false;
    if (message.m_message == kWmKeyDown && message.m_key == 0x79) { // F10
        TogglePage();
        return true;
    }
    if (message.m_message == kWmKeyDown &&
        (message.m_key == eVkAdd || message.m_key == eVkSubtract || message.m_key == eVkOemPlus ||
         message.m_key == eVkOemMinus) &&
        m_pName->hasFocus() && !IsCtrlKeyDown())
        return false;
    return CToolWindow::PreTranslateMessage(message);
}

bool CRuvoInfoWindow::HandleViewKey(CKeyMessage& message) {
    if (CToolWindow::HandleViewKey(message))
        return true;
    // The preview's Ctrl shortcuts work from here too.
    if (message.m_message != kWmKeyDown || !IsCtrlKeyDown() || IsAppQuitting())
        return false;
    // The window has no view of its own: its host reaches the preview window, whose key
    // handling holds the view's Ctrl keys (image steps, zoom, save).
    if (IPreviewViewLink* view = GetView(); view && view->PreTranslateMessage(message))
        return true;
    return m_pHost && m_pHost->OfferKeyToPreview(message);
}

void CRuvoInfoWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_W && (event->modifiers() & Qt::ControlModifier)) {
        PostCloseWindow();
        return;
    }
    if (event->key() == Qt::Key_F10) {
        TogglePage();
        return;
    }
    CToolWindow::keyPressEvent(event);
}

void CRuvoInfoWindow::HandleQuitKey() {
    CKeyMessage message;
    message.m_message = kWmKeyDown;
    message.m_key = 'Q';
    HandleViewKey(message);
}

void CRuvoInfoWindow::PostCloseWindow() {
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

std::intptr_t CRuvoInfoWindow::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) {
    if (message == kInfoResetNameMessage) {
        ResetNameField();
        handled = true;
        return 0;
    }
    if (message == kInfoWmNcLButtonDblClk)
        OnTitleDoubleClick();
    // The add-keyword command reaches the window as well as its general page's button.
    if (message == kWmCommand && (wParam & 0xFFFF) == kGeneralAddKeywordId) {
        AddKeyword();
        handled = true;
        return 0;
    }
    return CToolWindow::WindowProc(message, wParam, lParam, handled);
}

QRect CRuvoInfoWindow::GetMaximizedRect() const {
    return QRect(m_NormalTopLeft, QSize(m_nFixedWidth > 0 ? m_nFixedWidth : width(), maximumHeight()));
}

bool CRuvoInfoWindow::OnInfoSize(int sizeType) {
    const bool releasedRestore = sizeType == 0 && !IsPrimaryButtonDown();
    if ((sizeType != 2 && !m_bTitleDoubleClicked) || releasedRestore)
        return false;
    QCoreApplication::postEvent(this, new CWindowMessageEvent(kWmExitSizeMove, 0, 0));
    m_bTitleDoubleClicked = false;
    return true;
}

bool CRuvoInfoWindow::event(QEvent* event) {
    if (event->type() == QEvent::NonClientAreaMouseButtonDblClick)
        OnTitleDoubleClick();
    return CToolWindow::event(event);
}

void CRuvoInfoWindow::resizeEvent(QResizeEvent* event) {
    CToolWindow::resizeEvent(event);
    OnInfoSize(GetSizeType());
}

void CRuvoInfoWindow::moveEvent(QMoveEvent* event) {
    CToolWindow::moveEvent(event);
    if (GetSizeType() == 0)
        m_NormalTopLeft = pos();
}

void CRuvoInfoWindow::changeEvent(QEvent* event) {
    CToolWindow::changeEvent(event);
    // The toolkit places a maximised window on the whole screen; this one then takes its
    // own maximised place.
    if (event->type() == QEvent::WindowStateChange && isMaximized() && m_nFixedWidth > 0)
        QMetaObject::invokeMethod(this, [this] { PlaceMaximized(); }, Qt::QueuedConnection);
}

void CRuvoInfoWindow::PlaceMaximized() {
    if (!isMaximized())
        return;
    // The toolkit keeps no maximised state at a place of the window's choosing: the window
    // leaves that state and takes the maximised rectangle, and a maximised size's rule runs.
    const QRect rect = GetMaximizedRect();
    setWindowState(windowState() & ~Qt::WindowMaximized);
    resize(rect.size());
    move(rect.topLeft());
    OnInfoSize(2);
}

void CRuvoInfoWindow::closeEvent(QCloseEvent* event) {
    const bool alt = IsAltKeyDown();
    Show(kSwHide);
    RemoveFromWindowMenu();
    event->ignore();
    if (alt && !IsAppQuitting() && m_pHost && !gInfoClosingAll) {
        gInfoClosingAll = true;
        m_pHost->SendToPreview(kInfoCloseAllMessage, this);
        gInfoClosingAll = false;
    }
}

// ---- Rename ----

void CRuvoInfoWindow::ResetNameField() {
    if (m_pFile)
        m_pName->setText(QString::fromStdU16String(
            GetFileNameFromPath(Utf8StringToWide(m_pFile->GetFileSpec().GetName()), false)));
}

void CRuvoInfoWindow::OnNameKillFocus() {
    if (!isVisible() || IsAppQuitting() || !m_pFile)
        return;
    QString typed = m_pName->text();
    if (typed.isEmpty())
        return;
    const CFileSpec oldSpec = m_pFile->GetFileSpec();
    const std::string oldName = oldSpec.GetName();
    const std::size_t dot = oldName.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string(".ruv") : oldName.substr(dot);
    const std::u16string name = typed.toStdU16String();
    const std::size_t marker = name.find(u" ===");
    if (marker != std::u16string::npos && marker + 4 == name.size()) {
        AppMessageBoxEx(LoadResourceText("Illegal setting name.", 41918), ToWindowHandle(this), nullptr, MB_OK);
        ResetNameField();
        return;
    }
    std::u16string checked = name;
    if (!ConfirmUtf8Conversion(LoadResourceText("The string contains unknown character(s).", 41945), checked,
                               !IsAppQuitting())) {
        ResetNameField();
        return;
    }
    if (!IsAcceptableInfoFileName(checked)) {
        ResetNameField();
        return;
    }
    // The folder is the file's own; a spec without one renames nothing.
    const std::string folder = oldSpec.GetPath();
    if (folder.empty()) {
        ResetNameField();
        return;
    }
    CFileSpec newSpec = oldSpec;
    newSpec.SetName(WideToUtf8String(checked) + extension);
    const std::string oldPath = oldSpec.GetFullPath();
    const std::string newPath = newSpec.GetFullPath();
    if (newPath == oldPath)
        return;
    MakeFileWritable(Utf8StringToWide(oldPath));
    if (!RenameWatchedFolder(Utf8StringToWide(oldPath), Utf8StringToWide(newPath))) {
        QCoreApplication::postEvent(this, new CWindowMessageEvent(kInfoResetNameMessage, 0, 0));
        return;
    }
    const QString oldTitle = MakeTitle();
    m_pFile->SetFileSpec(newSpec);
    // The main window's title follows when it showed this file.
    if (QWidget* main = GetAppMainWindow()) {
        const QString shown = main->windowTitle();
        const QString oldShown = QString::fromStdString(oldPath);
        if (!oldShown.isEmpty() && shown.endsWith(oldShown))
            main->setWindowTitle(shown.left(shown.size() - oldShown.size()) + QString::fromStdString(newPath));
    }
    if (m_pHost) {
        m_pHost->RenameViewWindow(oldSpec, newSpec);
        if (m_pHost->GetFlowCurrentFile() == oldSpec)
            m_pHost->SetFlowCurrentFile(newSpec);
    }
    const QString newTitle = MakeTitle();
    if (QWidget* menu = FindMainMenuItemOwner(kInfoWindowMenuAnchor)) {
        const int position = FindMenuItemByText(menu, oldTitle);
        if (position >= 0)
            SetMenuItemText(menu, position, newTitle, MF_BYPOSITION);
    }
    if (m_MenuTitle == oldTitle)
        m_MenuTitle = newTitle;
    setWindowTitle(newTitle);
}
