// The walk of a format-5 package's sequence table (the upgrade sequence and the test
// sequence) and the package tests that both the walk and the fixed flow run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "camera/capture/QmfPackage.h"

// The state of one package run: the 256 flags and the camera mode (0 until a step read it).
struct SQmfRun {
    CQmfLib& library;
    SQmfImage& image;
    const SQmfHeader& header;
    int mode = 0;
    std::array<bool, 256> flags{};
};

enum class EQmfOutcome { kPassed, kFailed, kError };

// Test `index` of the test list (types 0 to 5; in the fixed flow types 4 and above are unknown).
EQmfOutcome RunPackageTest(SQmfRun& run, unsigned index, bool sequence);
// The upgrade sequence from the directory's upgrade start: its result (0 to 255).
int RunUpgradeSequence(SQmfRun& run);
// The test sequence from the directory's test start: its result (0 to 255).
int RunTestSequence(SQmfRun& run, const std::string& modelText, std::int32_t firmwareVersion);
