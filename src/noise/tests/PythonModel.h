// Runs one of this folder's python3 models of a filter's rules on an input file and returns
// what it prints; empty when python3 or the model fails, which the tests take as a skip.
#pragma once

#include <cstdio>
#include <string>

#include "testing/run/TestPaths.h"

namespace noisetest {

inline std::string RunPythonModel(const char* script, const std::string& input, const char* argument = "") {
    const std::string model = std::string(vantrel::testing::TestPath("VANTREL_TEST_FOLDER")) + "/" + script;
    const std::string command = "python3 '" + model + "' " + argument + " < '" + input + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string output;
    char buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    return pclose(pipe) == 0 ? output : std::string();
}

} // namespace noisetest
