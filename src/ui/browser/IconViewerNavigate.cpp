// Finding files in the viewer's list, the current image, scrolling cells into view and
// handing the selected image to the preview window.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include <QScrollBar>

#include "core/AppState.h"
#include "core/PathHelpers.h"
#include "core/ShellFolders.h"
#include "platform/StringConversions.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconViewerList.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserContext.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/DialogHelpers.h"

namespace {
constexpr unsigned kNavigateOpenCurrentMessage = 30300;
constexpr unsigned kNavigateFrontMessage = 30319;
constexpr int kNavigateOpenButtonId = 1005;
constexpr std::size_t kNavigateMaxName = 255;
constexpr std::size_t kNavigateMaxPath = 259;
} // namespace

int CIconViewer::OpenSelectedImage(bool fromIconWindow) {
    m_PendingSelection = CFileSpec();
    if (IsAppQuitting() || !m_pThumbnailHandler)
        return 0;
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    if (preview && !preview->GetWindow())
        preview = nullptr;
    if (IsBankMode()) {
        // The main frame comes to the front before the list opens the images.
        if (preview)
            preview->SendMessage(kNavigateFrontMessage, 0, 0);
        return m_pThumbnailHandler->OpenSelectedImages(1, parentWidget());
    }
    if (m_pThumbnailHandler->CountSelected() != 1 || !preview)
        return 0;
    const CFileSpec file = GetFirstSelectedFileSpec();
    if (!preview->IsFileSupported(file))
        return 0;
    SetCurrentImage(file, true);
    QWidget* parent = parentWidget();
    if (fromIconWindow) {
        ++GetBrowserContext().nPendingOpens;
        preview->PostMessage(kNavigateOpenCurrentMessage, 0, reinterpret_cast<std::intptr_t>(parent));
        if (parent)
            EnableDlgItem(kNavigateOpenButtonId, parent, false);
    } else {
        preview->PostMessage(kNavigateOpenCurrentMessage, 0, 0);
    }
    m_nAnchorIndex = m_pThumbnailHandler->FindImageIndex(m_CurrentImage);
    m_ContextFile = GetIconFileSpec(m_nAnchorIndex);
    UpdateButtons();
    return 1;
}

bool CIconViewer::HighlightImage(const CFileSpec& spec) {
    ComputeGrid();
    if (!m_pThumbnailHandler)
        return false;
    if (m_pThumbnailHandler->FindImageIndex(m_CurrentImage) >= 0)
        SetCurrentImage(m_CurrentImage, false);
    if (m_pThumbnailHandler->FindImageIndex(spec) < 0)
        return false;
    SetCurrentImage(spec, true);
    return true;
}

int CIconViewer::FindFileIndex(const CFileSpec& spec) {
    return FindFileIndex(spec.GetFullPath());
}

int CIconViewer::FindIconIndex(const CFileSpec& spec) {
    return m_pThumbnailHandler ? m_pThumbnailHandler->FindImageIndex(spec) : -1;
}

int CIconViewer::SetIconFileSpec(int index, const CFileSpec& spec) {
    if (m_pThumbnailHandler && index >= 0 && (index & 0x8000) == 0 &&
        index < m_pThumbnailHandler->GetImageCount())
        m_pThumbnailHandler->SetFileSpec(index, spec);
    return -1;
}

bool CIconViewer::IsCellOutOfView(int column, int row) const {
    const CRect cell = GetCellRect((row - 1) * m_nColumns + column - 1);
    const int y = GetScrollY();
    const int width = contentsRect().width();
    const int height = GetClientHeight();
    auto inside = [&](int px, int py) { return px >= 0 && px < width && py >= y && py < y + height; };
    return !(inside(cell.left, cell.top) && inside(cell.right - 1, cell.bottom - 1));
}

void CIconViewer::ScrollCellIntoView(int column, int row) {
    if (!IsCellOutOfView(column, row))
        return;
    const CRect cell = GetCellRect((row - 1) * m_nColumns + column - 1);
    const int height = GetClientHeight();
    const int y = GetScrollY();
    int target = 0;
    if (cell.bottom > y + height)
        target = static_cast<int>(cell.bottom - height + 1.5 * m_nGap);
    if (cell.top < y)
        target = static_cast<int>(cell.top - 1.5 * m_nGap);
    QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() < target)
        RecalcLayout(true);
    bar->setValue(target);
}

bool CIconViewer::EnsureFileVisible(const CFileSpec& spec) {
    const int index = FindIconIndex(spec);
    if (index < 0)
        return false;
    int column = 0;
    int row = 0;
    GetCellPosition(index, column, row);
    if (column < 1 || row < 1)
        return false;
    if (IsCellOutOfView(column, row)) {
        ScrollCellIntoView(column, row);
        return false;
    }
    RecalcLayout(true);
    return true;
}

void CIconViewer::KeepCurrentInView() {
    if (!m_bRestoreTopLeft) {
        SetCurrentImage(m_CurrentImage, true);
        return;
    }
    m_bRestoreTopLeft = false;
    if (m_CurrentImage == m_TopLeftIcon) {
        SetCurrentImage(m_CurrentImage, true);
        return;
    }
    if (!m_pThumbnailHandler || m_TopLeftIcon.GetFullPath().empty())
        return;
    const int index = m_pThumbnailHandler->FindImageIndex(m_TopLeftIcon);
    int column = 0;
    int row = 0;
    GetCellPosition(index, column, row);
    if (index < 0 || column < 1 || row < 1)
        return;
    InvalidateIcon(index, false);
    if (!IsCellOutOfView(column, row))
        return;
    const int target = std::max(0, GetCellRect(index).top - m_nGap);
    QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() < target)
        RecalcLayout(true);
    bar->setValue(target);
}

void CIconViewer::ClearCurrentImage() {
    const int index = FindIconIndex(m_CurrentImage);
    if (index < 0)
        return;
    m_CurrentImage = CFileSpec();
    InvalidateIcon(index, false);
}

int CIconViewer::GetFirstSelectedIndex() const {
    if (!m_pThumbnailHandler)
        return 0;
    const int count = m_pThumbnailHandler->GetImageCount();
    for (int i = 0; i < count; ++i)
        if (m_pThumbnailHandler->IsSelected(i))
            return i;
    return 0;
}

int CIconViewer::GetLastSelectedIndex() const {
    if (!m_pThumbnailHandler)
        return 0;
    for (int i = m_pThumbnailHandler->GetImageCount() - 1; i >= 0; --i)
        if (m_pThumbnailHandler->IsSelected(i))
            return i;
    return 0;
}

short CIconViewer::GetApprovalLevel(const CFileSpec& spec) {
    const int index = FindIconIndex(spec);
    return index < 0 ? short{0} : static_cast<short>(m_pThumbnailHandler->GetApprovalLevel(index));
}

void CIconViewer::SetFolderSpec(const CFileSpec& folder) {
    // Longer names and paths than the record holds are cut between characters.
    auto cut = [](std::string text, std::size_t limit) {
        if (text.size() <= limit)
            return text;
        std::size_t end = limit;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text.resize(end);
        return text;
    };
    m_Folder = folder;
    m_Folder.SetName(cut(folder.GetName(), kNavigateMaxName));
    m_Folder.SetPath(cut(folder.GetPath(), kNavigateMaxPath));
    // A folder that is gone gives way to the start folder, made when missing (a failure
    // leaves it missing, and the watch does not start).
    std::error_code error;
    if (!m_Folder.GetPath().empty() && !m_StartFolderText.empty() &&
        !std::filesystem::is_directory(std::filesystem::path(m_Folder.GetPath()), error)) {
        CFileSpec start;
        SetFileSpecFromPath(Utf8StringToWide(m_StartFolderText), start);
        m_Folder = start;
        std::filesystem::create_directories(std::filesystem::path(m_StartFolderText), error);
    }
    if (m_pThumbnailHandler)
        m_pThumbnailHandler->SetFolder(m_Folder);
    UpdateTitle(false);
    m_PendingSelection = CFileSpec();
    StartDirectoryWatch();
}

std::string CIconViewer::MakeStartFolderText() {
    std::string folder = WideToUtf8String(GetScratchpadFolder());
    if (folder.empty())
        folder = "/Scratchpad/";
    if (folder.back() != '/')
        folder += '/';
    if (IAppLink* app = GetAppLink())
        app->RelocateMissingFolder(folder);
    return folder;
}

std::u16string GetFolderOfSpec(const CFileSpec& spec) {
    const std::u16string path = Utf8StringToWide(spec.GetFullPath());
    const std::size_t last = path.rfind(u'/');
    return last == std::u16string::npos ? std::u16string() : path.substr(0, last + 1);
}

std::u16string GetFileNameOfSpec(const CFileSpec& spec) {
    const std::u16string path = Utf8StringToWide(spec.GetFullPath());
    const std::size_t last = path.rfind(u'/');
    return last == std::u16string::npos ? path : path.substr(last + 1);
}

CFileSpec CIconViewer::PopPendingFile() {
    if (m_PendingFiles.empty())
        return CFileSpec();
    CFileSpec first = m_PendingFiles.front();
    m_PendingFiles.pop_front();
    return first;
}

bool CIconViewer::PopPendingFileSpec(CFileSpec& spec) {
    if (m_PendingFiles.empty())
        return false;
    spec = PopPendingFile();
    return true;
}
