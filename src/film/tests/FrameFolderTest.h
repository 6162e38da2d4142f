// A test with a fresh temporary folder for frame preference files, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/AppState.h"
#include "core/FileSpec.h"

class FrameFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetFileSpecSeparator('/');
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp ? tmp : "/tmp") + "/framesXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        spec.SetPath(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string folder;
    CFileSpec spec;
};
