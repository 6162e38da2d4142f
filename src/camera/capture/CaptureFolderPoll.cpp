// The capture folder's poll: raw files that appeared in the folder since it was read join the
// capture folder's list, entries whose files are gone leave it.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "camera/capture/ThumbnailHandler.h"
#include "core/DateTime.h"
#include "imagefiles/RawImageFile.h"

namespace {

// Raw scan files and camera raw files; other files of the folder are never opened.
bool CaptureFolderPollIsRawName(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "ruv" || extension == "ruvr";
}

// A folder path without its trailing separators, so that "a/b/" and "a/b" are one folder.
std::string CaptureFolderPollTrimmed(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

} // namespace

bool CCaptureFlow::PollFolder() {
    CThumbnailHandler* list = m_thumbnailHandler;
    if (list == nullptr)
        return false;
    CFileSpec folder = list->GetFolder();
    if (folder.GetPath().empty())
        folder = m_captureFolder;
    if (folder.GetPath().empty())
        return false;

    bool changed = false;
    std::error_code error;
    const std::filesystem::path path(folder.GetPath());
    for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        const std::string name = it->path().filename().string();
        if (!CaptureFolderPollIsRawName(name))
            continue;
        CFileSpec spec;
        spec.SetPath(folder.GetPath());
        spec.SetName(name);
        if (list->FindImage(spec, true) != nullptr)
            continue;
        const CDateTime now = GetCurrentDate();
        if (list->AddImageFile(spec, now, now) == 0)
            changed = true;
    }
    if (error)
        return changed;

    // Entries of this folder whose files are gone.
    std::vector<CFileSpec> gone;
    const std::int16_t count = list->GetCount(true);
    for (std::int16_t i = 0; i < count; ++i) {
        CRawImageFile* record = list->GetImage(i, true);
        if (record == nullptr)
            continue;
        const CFileSpec spec = record->GetFileSpec();
        if (CaptureFolderPollTrimmed(spec.GetPath()) != CaptureFolderPollTrimmed(folder.GetPath()))
            continue;
        if (!std::filesystem::exists(std::filesystem::path(spec.GetFullPath()), error) && !error)
            gone.push_back(spec);
    }
    for (const CFileSpec& spec : gone)
        list->RemoveImage(spec);
    return changed || !gone.empty();
}
