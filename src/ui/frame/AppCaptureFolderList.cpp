#include "ui/frame/AppCaptureFolderList.h"

#include <filesystem>
#include <system_error>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/ThumbnailHandler.h"
#include "imagefiles/RawImageFile.h"

std::int64_t CAppCaptureFolderList::GetFreeSpaceKB() {
    CFileSpec folder = m_list != nullptr ? m_list->GetFolder() : CFileSpec();
    if (folder.GetPath().empty())
        folder = m_flow.GetCaptureFolder();
    if (folder.GetPath().empty())
        return 0;
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(folder.GetPath(), error);
    if (error)
        return 0;
    return static_cast<std::int64_t>(space.available / 1024);
}

void CAppCaptureFolderList::SetFileProgress(const CFileSpec& file, int) {
    if (m_list != nullptr && m_list->FindImage(file, true) != nullptr)
        m_list->RedrawImage(file);
}

void CAppCaptureFolderList::UpdateView() {
    if (m_list != nullptr)
        m_list->UpdateView();
}

std::vector<CFileSpec> CAppCaptureFolderList::EnumerateFiles() {
    std::vector<CFileSpec> files;
    if (m_list == nullptr)
        return files;
    const std::int16_t count = m_list->GetCount(true);
    for (std::int16_t i = 0; i < count; ++i)
        if (CRawImageFile* record = m_list->GetImage(i, true))
            files.push_back(record->GetFileSpec());
    return files;
}

void CAppCaptureFolderList::RefreshFile(const CFileSpec& file) {
    if (m_list != nullptr && m_list->FindImage(file, true) != nullptr)
        m_list->RefreshImage(file);
}

void CAppCaptureFolderList::SelectFile(const CFileSpec* file) {
    if (m_list == nullptr)
        return;
    const std::int16_t index = file != nullptr ? m_list->FindImageIndex(*file, false) : -1;
    m_list->SetCurrentIndex(index);
    if (file != nullptr && index >= 0)
        m_list->HighlightImage(*file);
}

void CAppCaptureFolderList::RemoveFile(const CFileSpec& file) {
    if (m_list != nullptr && m_list->FindImage(file, true) != nullptr)
        m_list->RemoveImage(file);
}
