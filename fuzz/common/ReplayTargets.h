// The fuzz targets of the ordinary build's replay program, by name (the table is written by
// fuzz/CMakeLists.txt).
#pragma once

#include <cstddef>
#include <cstdint>

struct ReplayTarget {
    const char* name;
    int (*entry)(const std::uint8_t* data, std::size_t size);
};

extern const ReplayTarget kReplayTargets[];
extern const std::size_t kReplayTargetCount;
