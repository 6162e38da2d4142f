// The number of imaging operations running in the process: preview scans, captures, final
// scans, scans to raw scan files, batch entries and detail views while they render. It is
// changed only by atomic increment and decrement because other threads read it; while it is
// not zero the application counts as busy and remote-control events are refused.
#pragma once

#include <atomic>

std::atomic<int>& GetImagingCounter();

// Raises the counter for its scope.
class CImagingScope {
public:
    CImagingScope() { ++GetImagingCounter(); }
    ~CImagingScope() { --GetImagingCounter(); }
    CImagingScope(const CImagingScope&) = delete;
    CImagingScope& operator=(const CImagingScope&) = delete;
};
