// What the tests of the program's periphery share: a private folder per test, a clean user
// key store and a machine store of the test's own, and small stub programs that record
// their arguments and end with a given code.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/FileSpec.h"
#include "core/Registry.h"

class CPeripheryFolder {
public:
    CPeripheryFolder() {
        // File specifications join with the separator start-up sets.
        CFileSpec::SetWindowsSeparator();
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/periphery-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_root = pattern;
        // Each test starts from empty key stores.
        std::filesystem::remove(GetRegistryStorePath(eRegistryCurrentUser));
        SetMachineRegistryPath(m_root + "/machine.xml");
    }
    ~CPeripheryFolder() {
        SetMachineRegistryPath("");
        std::filesystem::remove(GetRegistryStorePath(eRegistryCurrentUser));
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }
    CPeripheryFolder(const CPeripheryFolder&) = delete;
    CPeripheryFolder& operator=(const CPeripheryFolder&) = delete;

    std::string Path(const std::string& name) const { return m_root + "/" + name; }
    std::string MakeFolder(const std::string& name) const {
        std::filesystem::create_directories(Path(name));
        return Path(name);
    }
    std::string MakeFile(const std::string& name, const std::string& content = "x") const {
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        std::ofstream(Path(name), std::ios::binary) << content;
        return Path(name);
    }
    // A program that appends its arguments (one line, separated by '|') and its working
    // folder to `record`, then exits with the code.
    std::string MakeStub(const std::string& name, const std::string& record, int exitCode) const {
        // The line goes out in one write, so that stubs started side by side never mix lines.
        const std::string path = MakeFile(name, "#!/bin/sh\n"
                                                "line=\"$(pwd)\"; for a in \"$@\"; do line=\"$line|$a\"; done; "
                                                "printf '%s\\n' \"$line\" >> '" +
                                                    record + "'\nexit " + std::to_string(exitCode) + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }

    std::string m_root;
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}
