// Reading the viewer's folder into its list, finishing a read, the parent's title, the
// pending selection and bringing one changed file up to date.
#include <dirent.h>
#include <sys/stat.h>

#include <mutex>

#include <QApplication>
#include <QCoreApplication>
#include <QScrollBar>

#include "core/AppState.h"
#include "core/DateTime.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconViewerList.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserContext.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"

namespace {
constexpr unsigned kThumbnailsTitleText = 43028;
// Messages to the preview window.
constexpr unsigned kOpenCurrentImageMessage = 30300;
constexpr unsigned kPendingHandlerWorkMessage = 30303;
constexpr unsigned kRefreshFromBrowserMessage = 30314;
constexpr unsigned kViewerReadFinishedMessage = 30332;
constexpr int kCameraDeviceType = 1;
constexpr unsigned kImportTitleText = 46073;

QString FromU16(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The file's creation and last-write times from its directory entry; false for a missing
// file or a folder.
bool ReadFileDates(const CFileSpec& spec, CDateTime& created, CDateTime& lastWrite) {
    struct stat info {};
    if (::stat(spec.GetFullPath().c_str(), &info) != 0 || S_ISDIR(info.st_mode) || !S_ISREG(info.st_mode))
        return false;
    static CStreamFactoryPC fallback;
    CStreamFactory* factory = gStreamFactory ? gStreamFactory : &fallback;
    return factory->GetFileTimes(spec, &lastWrite, &created);
}
// Whether the name fits the pattern, where * stands for any run of characters and ? for any
// one character.
bool MatchesWildcards(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// The entry of the path as the file search delivers it; false when it does not exist.
bool DescribeFoundEntry(const std::string& path, const std::string& name, CIconViewer::SFindData& data) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    data.name = name;
    data.directory = S_ISDIR(info.st_mode);
    data.system = !data.directory && !S_ISREG(info.st_mode);
    return true;
}
} // namespace

void CIconViewer::CloseFind() {
    if (m_hFind)
        ::closedir(static_cast<DIR*>(m_hFind));
    m_hFind = nullptr;
}

bool CIconViewer::FindNextFile(const std::string& pattern, SFindData& data, bool& first) {
    if (first) {
        first = false;
        CloseFind();
        m_FindPattern.clear();
        const std::size_t slash = pattern.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string("./") : pattern.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
        if (name.empty())
            return false;
        // A pattern that names one file is looked up at once, not by reading its folder.
        if (name.find_first_of("*?") == std::string::npos) {
            if (!DescribeFoundEntry(folder + name, name, data))
                return false;
            m_FindPattern = pattern;
            return true;
        }
        m_hFind = ::opendir(folder.c_str());
        if (!m_hFind)
            return false;
        m_FindPattern = pattern;
    }
    if (!m_hFind)
        return false;
    const std::size_t slash = m_FindPattern.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string("./") : m_FindPattern.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? m_FindPattern : m_FindPattern.substr(slash + 1);
    while (const dirent* entry = ::readdir(static_cast<DIR*>(m_hFind)))
        if (MatchesWildcards(name.c_str(), entry->d_name) &&
            DescribeFoundEntry(folder + entry->d_name, entry->d_name, data))
            return true;
    return false;
}

CThumbnailHandler* CIconViewer::GetCaptureFolderList() {
    return dynamic_cast<CThumbnailHandler*>(m_pThumbnailHandler);
}

IPreviewWindowLink* CIconViewer::GetPreviewWindowLink() const {
    auto* tool = dynamic_cast<CToolWindow*>(parentWidget());
    return tool ? tool->GetPreviewWindow() : nullptr;
}

void CIconViewer::PostRefreshToCameraPreview() {
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    if (preview && preview->GetCurrentDeviceType() == kCameraDeviceType)
        preview->PostMessage(kRefreshFromBrowserMessage, reinterpret_cast<std::uintptr_t>(parentWidget()), 0);
}

void CIconViewer::SetFolder(const CFileSpec& folder, bool force) {
    const bool samePath = QString::fromUtf8(folder.GetPath().c_str())
                              .compare(QString::fromUtf8(m_Folder.GetPath().c_str()), Qt::CaseInsensitive) == 0;
    m_Folder = folder;
    if (samePath && !force)
        return;
    if (m_pThumbnailHandler) {
        m_pThumbnailHandler->SetFolder(m_Folder);
        m_pThumbnailHandler->ResetLists();
    }
    RefreshFolder();
    StartDirectoryWatch();
}

void CIconViewer::RefreshFolder() {
    RefreshFolderNow();
    if (IsBankMode())
        return;
    // The bank browser filters its own list: it applies the filter again over what the
    // first browser's read changed.
    const CBrowserContext& context = GetBrowserContext();
    if (context.folderReread)
        context.folderReread();
    else if (IAppLink* app = GetAppLink())
        app->ReapplyCardBrowserFilter();
}

void CIconViewer::SetBankCamera(CCamera* camera) {
    if (!m_pThumbnailHandler)
        return;
    m_pThumbnailHandler->SetListCamera(camera);
    RefreshFolderNow();
}

void CIconViewer::RefreshFolderNow() {
    if (IsAppQuitting())
        return;
    UpdateTitle(true);
    m_nStopReading = 0;
    ++m_nReadingCount;
    bool done = false;
    try {
        done = ReadFolder();
    } catch (...) {
        ReportCurrentException("..\\Source\\CIconViewer", __LINE__);
    }
    // However the read ended, painting and hit tests see the list again.
    if (--m_nReadingCount != 0)
        m_nReadingCount = 0;
    if (done) {
        OnReadFinished();
        if (IsBankMode()) {
            RecalcLayout(false);
            UpdateTitle(false);
        }
    }
}

bool CIconViewer::ReadFolder() {
    std::lock_guard<std::mutex> lock(m_ReadMutex);
    if (!IsBackImport()) {
        if (!m_pThumbnailHandler || m_nStopReading.load() > 0)
            return false;
        m_pThumbnailHandler->BeginRead(m_Folder);
        if (m_nStopReading.load() <= 0 && m_pThumbnailHandler->HasCaptureFlow())
            m_pThumbnailHandler->StartReadDirectory(m_Folder);
        return false;
    }
    m_pThumbnailHandler->LoadBankImages();
    return true;
}

void CIconViewer::OnReadFinished() {
    if (!m_pThumbnailHandler)
        return;
    m_pThumbnailHandler->PurgeRemovedImages();
    m_pThumbnailHandler->SortImages();
    UpdateButtons();
    SettleLayout();
    // The first read after start-up puts the remembered top-left icon back at the top; later
    // ones keep the current image in view.
    KeepCurrentInView();
    // The end of a read ends the title's reading state (also when no file was listed).
    if (!IsBackImport())
        UpdateTitle(false);
    const bool bankFolder = IsBankMode() && !IsBackImport();
    if (!m_pThumbnailHandler->HasFollowUp() && !bankFolder)
        return;
    m_pThumbnailHandler->UpdateView();
    QCoreApplication::postEvent(this, new CWindowMessageEvent(kReadFinishedMessage, 0, 0));
    PostRefreshToCameraPreview();
}

QString CIconViewer::GetTitleText(bool reading) const {
    QString title;
    const QString folder = QString::fromUtf8(m_Folder.GetPath().c_str());
    if (!IsBankMode())
        title = FromU16(LoadResourceText("Thumbnails - ", kThumbnailsTitleText)) + folder;
    else if (IsBackImport())
        title = FromU16(LoadResourceText("Import", kImportTitleText));
    else
        title = FromU16(LoadResourceText("Import", kImportTitleText)) + QStringLiteral(" - ") + folder;
    if (reading)
        title += QLatin1Char('*');
    return title;
}

void CIconViewer::UpdateTitle(bool reading) {
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    parent->setWindowTitle(GetTitleText(reading));
    IAppLink* app = GetAppLink();
    IIconViewerLink* bank = app ? app->GetBrowserView(true) : nullptr;
    QWidget* bankViewer = bank ? bank->GetViewerWidget() : nullptr;
    if (!IsBankMode() && !reading && m_bTitleReading && bankViewer != this) {
        // The bank browser's view is drawn again after the folder's read.
        if (bankViewer && bankViewer->isVisible()) {
            if (auto* scroll = qobject_cast<QAbstractScrollArea*>(bankViewer))
                scroll->viewport()->update();
            bankViewer->update();
        }
        if (IPreviewWindowLink* preview = GetPreviewWindowLink())
            preview->PostMessage(kViewerReadFinishedMessage, reinterpret_cast<std::uintptr_t>(this), 0);
        if (m_pThumbnailHandler)
            m_pThumbnailHandler->NotifyReadEnd();
        // Then the window in front (the browser when no visible window is) comes to the top.
        QWidget* front = QApplication::activeWindow();
        if (!front || !front->isVisible())
            front = parent;
        front->raise();
    }
    m_bTitleReading = reading;
}

void CIconViewer::ApplyPendingSelection() {
    if (IsAppQuitting() || m_PendingSelection.GetName().empty() || m_PendingSelection == m_CurrentImage) {
        m_PendingSelection = CFileSpec();
        return;
    }
    if (m_pThumbnailHandler) {
        const int index = m_pThumbnailHandler->FindImageIndex(m_PendingSelection);
        if (index >= 0) {
            const int count = m_pThumbnailHandler->GetImageCount();
            for (int i = 0; i < count; ++i)
                if (m_pThumbnailHandler->IsSelected(i))
                    m_pThumbnailHandler->SetSelected(i, false);
            viewport()->update();
            SetCurrentImage(m_PendingSelection, true);
            m_pThumbnailHandler->SetSelected(index, true);
            UpdateButtons();
            IPreviewWindowLink* preview = GetPreviewWindowLink();
            if (preview && m_pThumbnailHandler->CountSelected() > 0)
                preview->PostMessage(kOpenCurrentImageMessage, 0, 0);
        }
    }
    m_PendingSelection = CFileSpec();
}

void CIconViewer::SetCurrentImage(const CFileSpec& spec, bool makeCurrent) {
    if (m_pThumbnailHandler)
        InvalidateIcon(m_pThumbnailHandler->FindImageIndex(m_CurrentImage), false);
    if (makeCurrent)
        m_CurrentImage = spec;
    if (m_pThumbnailHandler) {
        const int index = m_pThumbnailHandler->FindImageIndex(spec);
        InvalidateIcon(index, false);
        if (makeCurrent && index >= 0)
            ScrollToFile(spec);
    }
}

void CIconViewer::ScrollToFile(const CFileSpec& spec) {
    if (!m_pThumbnailHandler)
        return;
    const int index = m_pThumbnailHandler->FindImageIndex(spec);
    if (index < 0)
        return;
    InvalidateIcon(index, false);
    int column = 0;
    int row = 0;
    GetCellPosition(index, column, row);
    if (column >= 1 && row >= 1)
        ScrollCellIntoView(column, row);
}

void CIconViewer::UpdateFileIcon(const CFileSpec& spec, bool redrawOnly, bool knownOnly) {
    if (!m_pThumbnailHandler)
        return;
    if (redrawOnly) {
        InvalidateIcon(m_pThumbnailHandler->FindImageIndex(spec), false);
        return;
    }
    // Re-reading a file's record can announce a change of that same file before the record
    // holds the file's new date; updating again from there would never end, so such an
    // announcement only redraws the icon.
    static thread_local const CFileSpec* updating = nullptr;
    if (updating && *updating == spec) {
        InvalidateIcon(m_pThumbnailHandler->FindImageIndex(spec), false);
        return;
    }
    const CFileSpec* outer = updating;
    updating = &spec;
    struct SRestore {
        const CFileSpec* previous;
        ~SRestore() { updating = previous; }
    } restore{outer};
    // The file as the viewer's own search finds it by its full path: folders and system
    // files are left alone. The search stays open until the file is listed.
    struct SCloseFind {
        CIconViewer* viewer;
        ~SCloseFind() { viewer->CloseFind(); }
    } closeFind{this};
    SFindData found;
    bool first = true;
    if (!FindNextFile(spec.GetFullPath(), found, first) || found.directory || found.system)
        return;
    CDateTime created;
    CDateTime lastWrite;
    if (!ReadFileDates(spec, created, lastWrite))
        return;
    CDateTime modified;
    bool selected = false;
    const bool known = m_pThumbnailHandler->FindImage(spec, &modified, &selected);
    if (!known && knownOnly)
        return;
    if (known && modified == lastWrite) {
        InvalidateIcon(m_pThumbnailHandler->FindImageIndex(spec), false);
        return;
    }
    if (known)
        m_pThumbnailHandler->RefreshImage(spec);
    if (m_pThumbnailHandler->AddImage(spec, created, lastWrite) != 0)
        return;
    if (QWidget* parent = parentWidget()) {
        const bool approve = IsDlgItemChecked(parent, kApproveCheckId);
        const int mode = m_nSortMode;
        const bool byDate = mode != 2 && mode != 3;
        m_pThumbnailHandler->SetSortOrder(byDate, mode == 1 || mode == 3, approve);
    }
    m_pThumbnailHandler->SortImages();
    if (known) {
        m_pThumbnailHandler->LoadImageMetadata(spec, selected);
    } else {
        SettleLayout();
        if (!m_CurrentImage.GetName().empty())
            ScrollToFile(m_CurrentImage);
        m_pThumbnailHandler->UpdateView();
        CloseFind();
        OnFileAdded();
    }
    InvalidateIcon(m_pThumbnailHandler->FindImageIndex(spec), false);
}

void CIconViewer::OnFileAdded() {
    if (!m_pThumbnailHandler || !m_pThumbnailHandler->HasFollowUp() || IsAppQuitting())
        return;
    QCoreApplication::postEvent(this, new CWindowMessageEvent(kReadFinishedMessage, 0, 0));
    PostRefreshToCameraPreview();
    UpdateTitle(false);
    if (!IsBankMode())
        ApplyPendingSelection();
}

void CIconViewer::OnPurgeRequest() {
    if (IsAppQuitting() || !m_pThumbnailHandler)
        return;
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    if (m_pThumbnailHandler->ProcessPendingItems() > 0 && preview)
        preview->PostMessage(kPendingHandlerWorkMessage, 0, 0);
}

bool CIconViewer::event(QEvent* event) {
    if (event->type() == CWindowMessageEvent::EventType()) {
        auto* message = static_cast<CWindowMessageEvent*>(event);
        if (message->m_message == static_cast<unsigned>(kReadFinishedMessage))
            OnPurgeRequest();
        return true;
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        const bool handled = QAbstractScrollArea::event(event);
        ShowParentTargetBorder(event->type() == QEvent::FocusIn);
        return handled;
    }
    return QAbstractScrollArea::event(event);
}

void CIconViewer::FullRefresh() {
    if (!m_pThumbnailHandler || IsAppQuitting())
        return;
    ApplyApproveAndSort();
    SettleLayout();
    // As at the end of a read: the first one after start-up puts the stored top-left file at
    // the top, later ones keep the current image in view.
    KeepCurrentInView();
    UpdateButtons();
    m_pThumbnailHandler->UpdateView();
    m_pThumbnailHandler->ReportHiddenCameraFiles();
    if (!IsBackImport())
        UpdateTitle(false);
    QCoreApplication::postEvent(this, new CWindowMessageEvent(kReadFinishedMessage, 0, 0));
    // No refresh request to the preview window here: its answer to one (30314) is this
    // refresh, so asking again would go round for ever. A finished read and an added file
    // ask for it.
    viewport()->update();
}
