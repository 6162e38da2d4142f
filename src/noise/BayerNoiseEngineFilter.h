// The camera's noise-reduction halves over the quad-based Bayer engine.
#pragma once

#include <cstdint>

#include "tasks/CameraWorkerTasks.h"

// Runs the engine with a cleared record on the stack and the vector forms, and frees the
// record afterwards. `line` (the row value the task was given) is not used: the engine's
// rows are contiguous, `width` samples each.
class CBayerNoiseEngineFilter : public CBayerNoiseFilter {
public:
    int RunBayerNoiseReduction(std::int32_t width, std::int32_t height, std::uint16_t* image, std::int32_t line,
                               std::int32_t mode, double strength, double iso) override;
};
