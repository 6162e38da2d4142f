#include "ui/browser/ThumbnailHandlerPC.h"

#include <cstdio>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "camera/capture/Camera.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/capture/JpegConversion.h"
#include "color/ColorManager.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/ShellFolders.h"
#include "platform/StringConversions.h"
#include "imagefiles/RawImageFile.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "ui/browser/RuvoInfoWindowLink.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ProgressPC.h"

namespace {

std::function<IPreviewWindowLink*()> gThumbnailPCPreviewSource;

QString ThumbnailPCText(const char* english, unsigned id) {
    const std::u16string text = LoadResourceText(english, id);
    return QString::fromStdU16String(text);
}

// Full paths equal ignoring the case of ASCII letters.
bool ThumbnailPCSamePathNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

CThumbnailHandlerPC::CThumbnailHandlerPC(IIconViewerLink* view)
    : m_BatchFolder(GetScratchpadFolder()), m_pView(view) {
    if (m_BatchFolder.empty())
        m_BatchFolder = u"/Scratchpad/";
    if (m_pView)
        LoadBatchSaveFolder();
}

CThumbnailHandlerPC::~CThumbnailHandlerPC() {
    m_HiddenCameraFiles.clear();
    CloseAllInfoWindows();
    StoreBatchSaveFolder();
}

QWidget* CThumbnailHandlerPC::SetDialogParent(QWidget* parent) {
    QWidget* previous = m_pDialogParent;
    m_pDialogParent = parent;
    return previous;
}

void CThumbnailHandlerPC::SetPreviewLinkSource(std::function<IPreviewWindowLink*()> source) {
    gThumbnailPCPreviewSource = std::move(source);
}

IPreviewWindowLink* CThumbnailHandlerPC::GetPreviewLink() {
    if (gThumbnailPCPreviewSource)
        return gThumbnailPCPreviewSource();
    IAppLink* app = GetAppLink();
    return app ? app->GetPreviewWindow() : nullptr;
}

// ---- The view ----

void CThumbnailHandlerPC::OnImageFileChanged(const CFileSpec& spec, bool redrawOnly, bool flag) {
    if (m_pView)
        m_pView->UpdateFileIcon(spec, redrawOnly, flag);
    UpdateInfoWindow(spec);
}

void CThumbnailHandlerPC::PurgeRemovedImages() {
    CThumbnailHandler::PurgeRemovedImages();
    // The browser window that shows the list (the viewer's window).
    QWidget* viewer = m_pView ? m_pView->GetViewerWidget() : nullptr;
    for (QWidget* widget = viewer ? viewer->parentWidget() : nullptr; widget; widget = widget->parentWidget())
        if (auto* window = dynamic_cast<IBrowserWindowLink*>(widget)) {
            window->OnThumbnailsPurged();
            break;
        }
}

void CThumbnailHandlerPC::RemoveImage(CFileSpec spec) {
    if (m_bInfoWindowsFollow && m_pView && CThumbnailHandler::FindImage(spec, true) != nullptr) {
        if (IRuvoInfoWindow* window = RegisteredWindow(spec)) {
            // The window never refreshes from a record that is about to be deleted.
            window->SetImage(nullptr);
            window->RefreshContents();
            CloseInfoWindow(spec);
        }
    }
    CThumbnailHandler::RemoveImage(spec);
}

bool CThumbnailHandlerPC::HighlightImage(CFileSpec spec) {
    return m_pView ? m_pView->HighlightImage(spec) : false;
}

CFileSpec CThumbnailHandlerPC::MakeNewShotFileSpec() {
    return m_pView ? m_pView->MakeNextShotFileSpec() : CFileSpec();
}

CFileSpec* CThumbnailHandlerPC::GetFolderSpec(CFileSpec* out) {
    *out = MakeNewShotFileSpec();
    return out;
}

void CThumbnailHandlerPC::MakeInputProfileSpec(CFileSpec* out, std::int32_t /*profileNumber*/) {
    CCamera* camera = GetCamera();
    if (!camera)
        if (IAppLink* app = GetAppLink())
            if (CCaptureFlow* flow = app->GetCameraCaptureFlow())
                camera = flow->GetCamera();
    CColorManager* manager = camera ? camera->GetColorManager() : nullptr;
    if (!out || !manager)
        return;
    const std::string deviceText = camera->GetColorDeviceText();
    if (deviceText.empty())
        return;
    manager->GetDeviceProfileFor(*out, camera->GetColorDeviceName(0), deviceText.c_str());
}

void CThumbnailHandlerPC::RelayoutView() {
    if (!m_pView)
        return;
    m_pView->RecalcLayout(true);
    m_pView->UpdateButtons();
}

void CThumbnailHandlerPC::InvalidateImage(const CFileSpec& spec) {
    if (m_pView)
        m_pView->InvalidateIcon(CThumbnailHandler::FindImageIndex(spec, false), false);
}

void CThumbnailHandlerPC::UpdateView() {
    if (!m_pView)
        return;
    QWidget* window = m_pView->GetControlWindow();
    std::size_t shown = 0, total = 0;
    {
        Lock lock = LockLists();
        shown = m_Images.size();
        total = m_AllImages.size();
    }
    char text[64];
    if (shown != total)
        std::snprintf(text, sizeof text, "%u (%u)", static_cast<unsigned>(shown), static_cast<unsigned>(total));
    else
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(shown));
    SetItemText(window, kCountId, QString::fromLatin1(text));

    const std::int64_t freeSpace = m_pView->GetFolderFreeSpaceKB();
    const std::uint64_t freeBytes = freeSpace > 0 ? static_cast<std::uint64_t>(freeSpace) : 0;
    m_pView->SetLowDiskSpace(false);
    const bool gigabytes = freeBytes >= kGigabyteTextFrom;
    const double value = gigabytes ? static_cast<double>(freeBytes) / 1073741824.0
                                   : static_cast<double>(freeBytes) / 1048576.0;
    std::snprintf(text, sizeof text, gigabytes ? "%.1f GB" : "%.1f MB", value);
    const QString freeText = QString::fromLatin1(text);

    if (m_pView->GetWindowIndex() != 1 && !HasCardDirectory() && !IsCardList()) {
        const bool low = gigabytes ? value <= 140.0 / 1024.0 : value <= 140.0;
        m_pView->SetLowDiskSpace(low);
        const QString lowText = ThumbnailPCText(low ? "Low disk space!" : "Free disk space", low ? kLowSpaceText : kSpaceText);
        if (QWidget* item = GetDlgItem(window, kLowSpaceId)) {
            if (GetWindowTextOf(item).compare(lowText, Qt::CaseInsensitive) != 0)
                SetWindowTextOf(item, lowText);
        }
    }
    SetItemText(window, kFreeSpaceId, freeText);
}

CProgress* CThumbnailHandlerPC::CreateProgress() {
    return MakeProgressWindow(m_pView ? m_pView->GetControlWindow() : nullptr);
}

CProgress* CThumbnailHandlerPC::MakeProgressWindow(QWidget* parent) {
    try {
        return new CProgressPC(-1, &ForwardProgressToBatchWindow, parent, true);
    } catch (...) {
        return nullptr;
    }
}

void CThumbnailHandlerPC::RefreshView() {
    if (m_pView)
        m_pView->FullRefresh();
}

void CThumbnailHandlerPC::ClearAll() {
    CloseAllInfoWindows();
    ClearImages();
}

CFileSpec CThumbnailHandlerPC::PopWorkItemSpec() {
    if (!m_pView)
        return CFileSpec();
    CRawImageFile* record = PopWorkItem();
    return record ? record->GetFileSpec() : CFileSpec();
}

CFileSpec CThumbnailHandlerPC::PopPendingFileSpec() {
    CFileSpec spec;
    if (!m_pView || !m_pView->PopPendingFileSpec(spec))
        return CFileSpec();
    return spec;
}

bool CThumbnailHandlerPC::IsImageListed(const CFileSpec& spec) {
    return m_pView && CThumbnailHandler::FindImage(spec, true) != nullptr;
}

void CThumbnailHandlerPC::ScrollToImage(const CFileSpec& spec) {
    if (m_pView)
        m_pView->ScrollToFile(spec);
}

int CThumbnailHandlerPC::GetCurrentImageIndex() {
    if (!m_pView)
        return -1;
    return CThumbnailHandler::FindImageIndex(m_pView->GetCurrentImageFile(), false);
}

CFileSpec CThumbnailHandlerPC::GetCurrentImageSpec() {
    const int index = GetCurrentImageIndex();
    CRawImageFile* record = index >= 0 ? At(index) : nullptr;
    return record ? record->GetFileSpec() : CFileSpec();
}

void CThumbnailHandlerPC::RefreshViewFolder() {
    if (m_pView)
        m_pView->RefreshFolder();
}

std::u16string CThumbnailHandlerPC::GetFilterText() const {
    return Utf8StringToWide(m_NameFilter);
}

bool CThumbnailHandlerPC::WorkListContains(const CFileSpec& spec) {
    Lock lock = LockLists();
    for (CRawImageFile* record : m_WorkList)
        if (record && record->GetFileSpec() == spec)
            return true;
    return false;
}

bool CThumbnailHandlerPC::IsCardCaptureActive() const {
    return IsCardList() && HasCardDirectory() && GetCamera() != nullptr && GetCamera()->GetHW() != nullptr;
}

// ---- Scanner-only mode ----

bool CThumbnailHandlerPC::IsScannerOnlyHiding() const {
    if (!IsScannerOnlyScheme())
        return false;
    IPreviewWindowLink* preview = GetPreviewLink();
    return preview != nullptr && preview->GetCurrentCameraBackType() == -1;
}

bool CThumbnailHandlerPC::PassesFilter(CRawImageFile* record) {
    const bool pass = CThumbnailHandler::PassesFilter(record);
    if (!pass || HasCardDirectory())
        return pass;
    if (record != nullptr && record->GetImageKind() == 1 && IsScannerOnlyHiding()) {
        const CFileSpec spec = record->GetFileSpec();
        const std::string path = spec.GetFullPath();
        bool known = false;
        for (const CFileSpec& hidden : m_HiddenCameraFiles)
            known = known || ThumbnailPCSamePathNoCase(hidden.GetFullPath(), path);
        if (!known)
            m_HiddenCameraFiles.push_back(spec);
        return false;
    }
    return pass;
}

std::u16string CThumbnailHandlerPC::MakeHiddenFilesText() const {
    std::u16string text;
    if (m_HiddenCameraFiles.size() > kMaxListedHiddenFiles) {
        text = LoadResourceText("All Camera files have been hidden when Vantrel is running in scanner mode only.", 59398);
    } else {
        text = LoadResourceText("Following camera files are not supported by Vantrel when running in scanner mode only:",
                                59395);
        text += u"\n\n";
        int number = 1;
        for (const CFileSpec& spec : m_HiddenCameraFiles) {
            text += Utf8StringToWide(std::to_string(number++)) + u". File :" + Utf8StringToWide(spec.GetFullPath()) + u"\n";
        }
    }
    text += u"\n";
    text += LoadResourceText("Solution: Switch back to normal mode (e.g uncheck \"Scanner application only\") in the "
                             "preference dialog.",
                             59396);
    return text;
}

void CThumbnailHandlerPC::ReportHiddenCameraFiles() {
    // One box at a time: the refreshes that run while it is open (its own message loop
    // goes on) find it there and add none on top of it.
    static bool reporting = false;
    if (reporting || HasCardDirectory() || m_HiddenCameraFiles.empty() || !IsScannerOnlyHiding())
        return;
    struct CReporting {
        CReporting() { reporting = true; }
        ~CReporting() { reporting = false; }
    } guard;
    QPointer<QWidget> foreground = QApplication::activeWindow();
    AppMessageBox(MakeHiddenFilesText(), MB_ICONWARNING, 0, -1);
    if (foreground && foreground->isVisible())
        foreground->raise();
}

// ---- What the grid reads ----

CRawImageFile* CThumbnailHandlerPC::At(int index) {
    return index < 0 ? nullptr : GetImage(static_cast<std::int16_t>(index), false);
}

void CThumbnailHandlerPC::SetFileSpec(int index, const CFileSpec& spec) {
    if (CRawImageFile* record = At(index))
        record->SetFileSpec(spec);
}

int CThumbnailHandlerPC::GetImageCount() {
    return GetCount(false);
}

bool CThumbnailHandlerPC::IsSelected(int index) {
    return CThumbnailHandler::IsSelected(static_cast<std::int16_t>(index));
}

void CThumbnailHandlerPC::SetSelected(int index, bool selected) {
    CThumbnailHandler::SetSelected(static_cast<std::int16_t>(index), selected);
}

int CThumbnailHandlerPC::CountSelected() {
    return CThumbnailHandler::CountSelected();
}

bool CThumbnailHandlerPC::GetFileSpec(int index, CFileSpec& spec) {
    CRawImageFile* record = At(index);
    if (!record)
        return false;
    spec = record->GetFileSpec();
    return true;
}

int CThumbnailHandlerPC::GetImageKind(int index) {
    CRawImageFile* record = At(index);
    return record ? record->GetImageKind() : 0;
}

int CThumbnailHandlerPC::GetImageCountValue(int index) {
    CRawImageFile* record = At(index);
    return record ? record->GetShotCount() : 0;
}

int CThumbnailHandlerPC::GetApprovalLevel(int index) {
    CRawImageFile* record = At(index);
    return record ? record->GetApprovalLevel() : 0;
}

int CThumbnailHandlerPC::GetThumbnailPixels(int index, std::int32_t* width, std::int32_t* height,
                                            std::uint8_t* buffer, bool fromCache) {
    CRawImageFile* record = At(index);
    if (!record)
        return -1;
    bool cache = fromCache;
    return record->GetThumbnailPixels(width, height, buffer, &cache, nullptr);
}

bool CThumbnailHandlerPC::RequestThumbnail(int index) {
    CCaptureFlow* flow = GetFlow();
    CRawImageFile* record = At(index);
    if (flow == nullptr || record == nullptr || record->IsThumbnailRequested() || record->IsThumbnailCached())
        return false;
    return flow->QueueThumbnailRead(this, record->GetFileSpec()) != 0;
}

bool CThumbnailHandlerPC::GetCropSetting(int index, CImageDescription& description, int& imageWidth,
                                         int& imageHeight) {
    CRawImageFile* record = At(index);
    if (record == nullptr || GetFlow() == nullptr)
        return false;
    CImageSetting* setting = record->GetCurrentSetting();
    const CImageDescription* current = setting != nullptr ? setting->GetImageDescription() : nullptr;
    if (current == nullptr || !CheckImageCrop(record))
        return false;
    description = *current;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    record->GetImageSize(&width, &height);
    imageWidth = static_cast<int>(width);
    imageHeight = static_cast<int>(height);
    return true;
}

bool CThumbnailHandlerPC::IsInCaptureList(int index) {
    CRawImageFile* record = At(index);
    if (record == nullptr || GetFlow() == nullptr)
        return false;
    bool alsoAll = false;
    if (IAppLink* app = GetAppLink())
        if (auto* folderWindow = dynamic_cast<IBrowserWindowLink*>(app->GetBrowserWindow(false)))
            alsoAll = folderWindow->IsApprovalFilterActive();
    return IsImageInCaptureFolder(record, alsoAll);
}

void CThumbnailHandlerPC::ResetLists() {
    m_HiddenCameraFiles.clear();
    ClearAll();
}

void CThumbnailHandlerPC::BeginRead(const CFileSpec& folder) {
    CThumbnailHandler::SetFolder(folder);
    ClearPresentMarks();
}

bool CThumbnailHandlerPC::StartReadDirectory(const CFileSpec& folder) {
    if (GetFlow() == nullptr)
        return false;
    CThumbnailHandler::SetFolder(folder);
    ReadFolder();
    return true;
}
