// While the correction tool windows are refreshed all at once, the texture window's refresh
// leaves the detail views alone: the hold is taken for the duration of such a refresh.
#pragma once

// Whether a refresh of all correction tool windows is running (user-interface thread).
bool IsCorrectionRefreshHeld();

// Takes the hold for its lifetime; holds nest.
class CCorrectionRefreshHold {
public:
    CCorrectionRefreshHold();
    ~CCorrectionRefreshHold();
    CCorrectionRefreshHold(const CCorrectionRefreshHold&) = delete;
    CCorrectionRefreshHold& operator=(const CCorrectionRefreshHold&) = delete;
};
