// A fresh temporary preferences folder for one test: made under /tmp, the process's
// preferences folder pointed at it with '/' as separator, and everything put back and the folder
// removed when the scope ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/AppState.h"
#include "core/FileSpec.h"

class CTempPrefsFolder {
public:
    // `stem`: the start of the folder's name ("/tmp/<stem>XXXXXX").
    explicit CTempPrefsFolder(const char* stem = "prefs") {
        std::string pattern = std::string("/tmp/") + stem + "XXXXXX";
        if (mkdtemp(pattern.data()))
            m_folder = pattern;
        m_savedPrefs = GetPrefsFolderSpec();
        m_savedSeparator = GetFileSpecSeparator();
        SetFileSpecSeparator('/');
        CFileSpec spec;
        spec.SetPath(m_folder.string() + "/");
        SetPrefsFolderSpec(spec);
    }
    ~CTempPrefsFolder() {
        SetPrefsFolderSpec(m_savedPrefs);
        SetFileSpecSeparator(m_savedSeparator);
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }
    CTempPrefsFolder(const CTempPrefsFolder&) = delete;
    CTempPrefsFolder& operator=(const CTempPrefsFolder&) = delete;

    // Empty when the folder could not be made.
    const std::filesystem::path& Path() const { return m_folder; }
    std::filesystem::path UserLinks() const { return m_folder / "UserLinks.ini"; }

private:
    std::filesystem::path m_folder;
    CFileSpec m_savedPrefs;
    char m_savedSeparator = '/';
};
