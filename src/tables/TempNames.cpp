#include "tables/TempNames.h"

#include <filesystem>
#include <system_error>

#include "platform/TempFolder.h"

namespace {

// Depth of the clean-up walk below the folder itself.
constexpr int kCleanUpMaxDepth = 3;

} // namespace

CTempNameCounter& GetStreamPCTempCounter() {
    static CTempNameCounter counter;
    return counter;
}

CTempNameCounter& GetHandleStreamPCTempCounter() {
    static CTempNameCounter counter;
    return counter;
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
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    const fs::recursive_directory_iterator end;
    while (!error && it != end) {
        const fs::directory_entry& entry = *it;
        std::error_code entryError;
        const bool isFolder = entry.is_directory(entryError) && !entry.is_symlink(entryError);
        if (isFolder) {
            if (it.depth() + 1 >= kCleanUpMaxDepth) {
                it.disable_recursion_pending();
            }
        } else if (HasTempNamePrefix(entry.path().filename().string())) {
            if (fs::remove(entry.path(), entryError)) {
                ++removed;
            }
        }
        it.increment(error);
    }
    return removed;
}
