// What the feeder maintenance window and the feeder mounting guide share: the callbacks the
// preview window hands them, the motor moves that wait until the scanner is idle, and the
// feeder's name from the message catalogue.
#pragma once

#include <cstdint>
#include <functional>

#include <QString>

class CDeviceManager;
class CScannerSCSI;

// The preview window's device manager (null while the application quits), and the refresh
// of the device status in the main frame's status bar.
using FeederDeviceManagerFn = std::function<CDeviceManager*()>;
using FeederDeviceStatusFn = std::function<void()>;

// Motors and commands of the vendor move command.
inline constexpr std::uint8_t kFeederMotorTransport = 1;
inline constexpr std::uint8_t kFeederMotorFeeder = 8;
inline constexpr std::uint8_t kFeederMoveAbsolute = 3;
inline constexpr std::uint8_t kFeederMoveHome = 5;
inline constexpr std::uint8_t kFeederMoveSlot = 7;

// One motor command, then a wait until the scanner is idle (bounded by its time-out) and the
// pending events.
void MoveMotorAndWait(CScannerSCSI* scanner, std::uint8_t motor, std::int32_t position, std::uint8_t command,
                      std::uint8_t flags = 0);
// The scanner whose device is the manager's current one; null when there is none.
CScannerSCSI* GetCurrentFeederScanner(CDeviceManager* manager);
// Message 7 + type of the ModelSpec section: 8 frame feeder, 9 slide feeder, 7 none.
QString GetFeederName(int feederType);
// A message of the Scanner section.
QString GetScannerMessage(int number);
