// The process-wide service level and its feature mask, and the debug mode switch. Hidden
// marker files in the preferences folder raise them at start-up; service windows test the
// mask's bits before they offer their technician-only functions.
#pragma once

#include <cstdint>

// Levels with their masks: 50 gives 4, 100 gives 239, 150 gives 255, any other level 0.
inline constexpr int kServiceLevelUser = 0;
inline constexpr int kServiceLevelDealer = 50;
inline constexpr int kServiceLevelService = 100;
inline constexpr int kServiceLevelFactory = 150;

// Feature bits of the mask.
inline constexpr std::uint8_t kServiceBitDrumRewrite = 1;   // drum page written twice, counter reset shown
inline constexpr std::uint8_t kServiceBitFeederGroups = 2;  // feeder groups whatever the feeder type
inline constexpr std::uint8_t kServiceBitNoServiceCode = 4; // typed service codes are not collected
inline constexpr std::uint8_t kServiceBitToggled = 8;       // the bit the "BroadSlots" marker toggles

// Sets the level and the mask that belongs to it.
void SetServiceLevel(int level);
int GetServiceLevel();
// The feature mask (serviceAccessBits).
std::uint8_t GetServiceAccessBits();
// True when the mask shares a bit with `bits`.
bool TestServiceAccessBit(std::uint8_t bits);
// Toggles the bit of value 8.
void ToggleServiceAccessBit8();

// Debug mode: the service menu and the debug pages are offered while it is on.
bool IsDebugMode();
void SetDebugMode(bool on);
