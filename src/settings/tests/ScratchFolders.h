// A scratch program folder and preferences folder per test, with the desktop stream factory
// installed, for the tests of setup files, presets and preferences files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"

namespace scratch {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline CFileSpec FolderSpec(const fs::path& folder) {
    CFileSpec spec;
    spec.SetPath(folder.string() + "/");
    return spec;
}

class ScratchFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = fs::temp_directory_path() / "vantrel-setup-tests" /
                 (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "app");
        fs::create_directories(m_root / "prefs");
        SetAppFolderSpec(FolderSpec(m_root / "app"));
        SetPrefsFolderSpec(FolderSpec(m_root / "prefs"));
        SetStreamFactory(new CStreamFactoryPC);
    }
    void TearDown() override {
        SetStreamFactory(nullptr);
        SetPrefsFolderSpec(CFileSpec());
        SetAppFolderSpec(CFileSpec());
        fs::remove_all(m_root);
    }

    fs::path App() const { return m_root / "app"; }
    fs::path Prefs() const { return m_root / "prefs"; }
    // The setup folders of the scanner (Sindral) and camera (Gantrel) trees.
    fs::path Standard(const char* family = "Sindral") const {
        return App() / "Settings" / family / "Standard";
    }
    fs::path User(const char* family = "Sindral") const {
        return Prefs() / "Settings" / family / "User defined";
    }

    fs::path m_root;
};

} // namespace scratch
