#include "devices/FirmwareUploadFlag.h"

#include <atomic>

namespace {

std::atomic<bool> gFirmwareUploadActive{false};

} // namespace

bool IsFirmwareUploadActive() { return gFirmwareUploadActive.load(); }

void SetFirmwareUploadActive(bool active) { gFirmwareUploadActive.store(active); }
