// The driver of the ordinary build's replay program, which holds every fuzz target:
//     fuzz_replay <target> [inputs...]
// Instead of libFuzzer's search it hands the target the empty input and then each input it is
// given (files, or every file of a folder, in name order) once. The test run replays the committed and the written seeds
// this way, so that a target that no longer builds, or a reader that now crashes on a known
// input, fails the tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "ReplayTargets.h"

namespace {

// An empty input still comes with a valid pointer, as libFuzzer hands it.
const std::uint8_t kNoBytes = 0;

std::vector<std::filesystem::path> InputsOf(const std::filesystem::path& place) {
    std::vector<std::filesystem::path> inputs;
    std::error_code error;
    if (std::filesystem::is_directory(place, error)) {
        for (const auto& entry : std::filesystem::directory_iterator(place, error))
            if (entry.is_regular_file(error))
                inputs.push_back(entry.path());
        std::sort(inputs.begin(), inputs.end());
    } else if (std::filesystem::exists(place, error)) {
        inputs.push_back(place);
    }
    return inputs;
}

} // namespace

int main(int argc, char** argv) {
    const ReplayTarget* target = nullptr;
    for (std::size_t i = 0; argc > 1 && i < kReplayTargetCount; ++i)
        if (std::string(kReplayTargets[i].name) == argv[1])
            target = &kReplayTargets[i];
    if (target == nullptr) {
        std::fprintf(stderr, "usage: %s <target> [input file or folder...]; the targets:\n", argv[0]);
        for (std::size_t i = 0; i < kReplayTargetCount; ++i)
            std::fprintf(stderr, "  %s\n", kReplayTargets[i].name);
        return 2;
    }
    const auto LLVMFuzzerTestOneInput = target->entry;
    // The empty input first, as the fuzzer's search begins.
    LLVMFuzzerTestOneInput(&kNoBytes, 0);
    std::size_t replayed = 1;
    for (int i = 2; i < argc; ++i) {
        for (const auto& input : InputsOf(argv[i])) {
            std::ifstream file(input, std::ios::binary);
            if (!file) {
                std::fprintf(stderr, "cannot read %s\n", input.c_str());
                return 1;
            }
            const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            // A copy of exactly the input's size, so that a read past its end is a read past
            // an allocation (as under the fuzzer) and not into a larger buffer.
            std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
            LLVMFuzzerTestOneInput(exact.empty() ? &kNoBytes : exact.data(), exact.size());
            ++replayed;
        }
    }
    std::printf("%zu inputs replayed\n", replayed);
    return 0;
}
