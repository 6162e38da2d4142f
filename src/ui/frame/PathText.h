// Small text helpers that the application's path handling shares: comparisons of ASCII
// letters without regard to case, and a folder specification of a path.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

#include "core/FileSpec.h"

// Equal when only the case of ASCII letters differs.
inline bool EqualsAsciiNoCase(const std::u16string& a, const std::u16string& b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

inline std::string AsciiLowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A file specification holding the folder path.
inline CFileSpec FolderSpecOfPath(const std::string& folder) {
    CFileSpec spec;
    spec.SetPath(folder);
    return spec;
}
