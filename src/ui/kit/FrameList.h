// The frame identifiers that the frame combo boxes offer, read from the process-wide frame
// manager's list by index; the list's used part ends at the first -1.
#pragma once

#include <cstdint>

// The number of identifiers before the first -1; 0 without a frame manager.
int GetFrameListCount();
// The 1-based position of the identifier (searching up to the first -1); 1 when absent.
int FindFrameListPosition(std::int32_t frameId);
// The identifier at a 0-based index, or at a 1-based position (a combo box index plus one);
// -1 when out of range or without a frame manager.
std::int32_t GetFrameIdAt(int index);
std::int32_t GetFrameIdAtPosition(int position);
