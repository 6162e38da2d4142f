#include "devices/CommandNames.h"

#include <cstdio>

namespace {

struct CommandName {
    std::uint8_t opcode;
    const char* name;
};

constexpr CommandName kCommandNames[] = {
    {0x00, "kHwiUnitReady"},  {0x03, "kHwiReqSense"},    {0x08, "kHwiRead"},
    {0x0A, "kHwiWrite"},      {0x12, "kHwiInquiry"},     {0x16, "kHwiReserve"},
    {0x17, "kHwiRelease"},    {0x1B, "kHwiScan"},        {0x1D, "kHwiSendDiagnostic"},
    {0x24, "kHwiSetWindow"},  {0x25, "kHwiGetWindow"},   {0x28, "kHwiReadExt"},
    {0x2A, "kHwiWriteExt"},   {0x3B, "kHwiWriteBuffer"}, {0x3C, "kHwiReadBuffer"},
    {0x4D, "kHwiLogSense"},   {0x55, "kHwiModeSelect"},  {0x5A, "kHwiModeSense"},
    {0xD0, "kHwiBoot"},       {0xD1, "kHwiIShutDown"},   {0xD4, "kHwiLightSet"},
    {0xD8, "kHwiFlashWrite"}, {0xDB, "kHwiScanStop"},    {0xDF, "kHwiScannerReady"},
    {0xE0, "kHwiMotorMove"},  {0xE1, "kHwiMotorGet"},    {0xE2, "kHwiSetFilter"},
    {0xE3, "kHwiIOGet"},      {0xE4, "kHwiIOSet"},       {0xF0, "kHwiSetScanMode"},
};

struct StatusName {
    std::int16_t status;
    const char* prefix;
    const char* suffix;
};

constexpr StatusName kStatusNames[] = {
    {0x00, "StatusCode:STATUS_GOOD [", " Status Good]"},
    {0x02, "StatusCode:STATUS_CHKCOND [", " Check Condition]"},
    {0x04, "StatusCode:STATUS_CONDMET [", " Condition Met]"},
    {0x08, "StatusCode:STATUS_BUSY [", " Busy]"},
    {0x10, "StatusCode:STATUS_INTERM [", " Intermediate]"},
    {0x14, "StatusCode:STATUS_INTCDMET [", " Intermediate-condition met]"},
    {0x18, "StatusCode:STATUS_RESCONF [", " Reservation conflict]"},
    {0x22, "StatusCode:STATUS_COMTERM [", " Command Terminated]"},
    {0x28, "StatusCode:STATUS_QFULL [", " Queue full]"},
};

} // namespace

const char* GetCommandName(std::uint8_t opcode) {
    for (const CommandName& entry : kCommandNames)
        if (entry.opcode == opcode)
            return entry.name;
    return "Unknown";
}

std::string GetStatusText(std::int16_t status) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(static_cast<std::int32_t>(status)));
    for (const StatusName& entry : kStatusNames)
        if (entry.status == status)
            return std::string(entry.prefix) + hex + entry.suffix;
    return std::string("Unknown! StatusCode:") + hex;
}
