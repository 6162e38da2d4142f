// A progress reporter for tests: keeps every position an operation reports, in order.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/Progress.h"

class CRecordingProgress : public CProgress {
public:
    void SetPosition(std::uint32_t position) override { positions.push_back(position); }
    std::vector<std::uint32_t> positions;
};
