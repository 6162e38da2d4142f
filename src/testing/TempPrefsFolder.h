// A fresh temporary preferences folder for one test: made in the temporary folder, the process's
// preferences folder pointed at it with '/' as separator, and everything put back and the folder
// removed when the scope ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/AppState.h"
#include "core/FileSpec.h"

class CTempPrefsFolder {
public:
    // `stem`: the start of the folder's name ("<temporary folder>/<stem>XXXXXX", in the test
    // run's own temporary folder, so that a run killed before its end leaves nothing in /tmp).
    explicit CTempPrefsFolder(const char* stem = "prefs") {
        std::error_code noTemp;
        std::filesystem::path base = std::filesystem::temp_directory_path(noTemp);
        if (noTemp)
            base = "/tmp";
        std::string pattern = (base / (std::string(stem) + "XXXXXX")).string();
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
