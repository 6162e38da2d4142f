// Names of the device commands and texts of the command statuses, for the transports' trace lines.
#pragma once

#include <cstdint>
#include <string>

// "kHwiInquiry" for 0x12 and so on; "Unknown" for an opcode without a name.
const char* GetCommandName(std::uint8_t opcode);
// "StatusCode:STATUS_GOOD [0x0 Status Good]" and so on; the value in lower-case hexadecimal of its
// sign-extended 32-bit form (-1 gives 0xffffffff).
std::string GetStatusText(std::int16_t status);
