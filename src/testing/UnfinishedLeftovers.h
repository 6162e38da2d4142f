// The unfinished-file temporaries a folder holds, for tests that check that a writer leaves
// none behind (after a cancel, a failure or a finished write).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/UnfinishedFiles.h"

namespace vantrel_testing {

inline std::vector<std::string> UnfinishedLeftoversIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (IsUnfinishedFileName(name))
            names.push_back(name);
    }
    return names;
}

} // namespace vantrel_testing
