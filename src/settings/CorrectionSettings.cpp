#include "settings/CorrectionSettings.h"

#include <atomic>

namespace {

std::atomic<std::uint32_t> gCorrectionSettingsWord{kAllSensorCorrections};

}  // namespace

std::uint32_t GetCorrectionSettingsWord() { return gCorrectionSettingsWord.load(std::memory_order_relaxed); }

void SetCorrectionSettingsWord(std::uint32_t word) { gCorrectionSettingsWord.store(word, std::memory_order_relaxed); }
