#include "core/TempNames.h"

#include <filesystem>
#include <system_error>

#include "core/FileWalker.h"
#include "platform/TempFolder.h"

namespace {

// Depth of the clean-up walk: the folder itself is depth 0, so files down to three levels of
// sub-folders are listed.
constexpr int kCleanUpMaxDepth = 3;

// Both stream classes put their numbered files into the same folder under the same prefix,
// so they must draw from one counter: two counters would both hand out "QVTemp0", and the
// second stream would open the first one's file and delete it under it.
CTempNameCounter& ProcessTempCounter() {
    static CTempNameCounter counter;
    return counter;
}

} // namespace

CTempNameCounter& GetStreamPCTempCounter() {
    return ProcessTempCounter();
}

CTempNameCounter& GetHandleStreamPCTempCounter() {
    return ProcessTempCounter();
}

TempFileName MakeTempFileName(std::string_view requestedName, CTempNameCounter& counter) {
    TempFileName result{kTempNamePrefixUtf8, false};
    if (requestedName.find(kNumberedTempFileMarker) != std::string_view::npos) {
        result.name += std::to_string(counter.Take());
        result.numbered = true;
    }
    return result;
}

std::string MakeTempFilePath(std::string_view fileName) {
    std::string folder = GetProcessTempFolder();
    if (folder.empty()) {
        return {};
    }
    folder += '/';
    folder += fileName;
    return folder;
}

bool HasTempNamePrefix(std::string_view fileName) {
    const std::string_view prefix = kTempNamePrefixUtf8;
    if (fileName.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = fileName[i];
        char p = prefix[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (p >= 'A' && p <= 'Z') {
            p = static_cast<char>(p - 'A' + 'a');
        }
        if (c != p) {
            return false;
        }
    }
    return true;
}

int RemoveTempPrefixedFiles(const std::string& folder) {
    // The core's walker: it never enters linked folders, and a link is listed as an entry
    // of its own, so removing it removes the link, not what it points to.
    CFileFetcher fetcher(folder, {}, kCleanUpMaxDepth);
    int removed = 0;
    for (const std::string& path : fetcher.GetFiles(true)) {
        const std::size_t slash = path.rfind('/');
        const std::string_view name =
            std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
        std::error_code error;
        if (HasTempNamePrefix(name) && std::filesystem::remove(path, error)) {
            ++removed;
        }
    }
    return removed;
}
