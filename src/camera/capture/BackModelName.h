// The display names of camera back models: the model code's name with the suffix of the
// sensor type (callers without a sensor type pass 0).
#pragma once

#include <string>

std::string GetBackModelName(int backModel, int sensorType);
