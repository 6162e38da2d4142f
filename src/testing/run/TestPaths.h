#pragma once
// The build's own paths a test needs (a helper program, the program folder, the test's source
// folder) are read at run time from the file the build writes beside the test program
// (<program>.paths, one NAME=path a line), not compiled in: a test source then compiles to the
// same text in every clone, and the compiler cache serves a fresh clone too.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

namespace vantrel::testing {

// The path the build gave this test program under `name`; a name it gave none stops the run
// with a message.
inline const char* TestPath(const char* name) {
    static const std::map<std::string, std::string> paths = [] {
        std::map<std::string, std::string> read;
        char program[4096];
        const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
        if (length <= 0)
            return read;
        std::ifstream file(std::string(program, static_cast<std::size_t>(length)) + ".paths");
        for (std::string line; std::getline(file, line);) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos)
                read[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return read;
    }();
    const auto found = paths.find(name);
    if (found == paths.end()) {
        std::fprintf(stderr, "the build gave this test program no path %s\n", name);
        std::exit(2);
    }
    return found->second.c_str();
}

} // namespace vantrel::testing
