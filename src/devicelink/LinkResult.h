// The device link's result codes: 32-bit codes in the HRESULT layout (bit 31 failure, bits 16..28
// facility, bits 0..15 code), the link's own in facilities 200 to 213, system errors in facility 7.
// One table for the server library, its tray program and the main library's device layer, with
// the log line every failing link operation writes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// ResultFacility, ResultCode, HResultFromWin32, IsOwnResult and SrbStatusToScsiStatus, shared
// with the main library's device layer.
#include "devices/SCSIScanInterface.h"

inline constexpr bool LinkSucceeded(std::int32_t code) {
    return code >= 0;
}
inline constexpr bool LinkFailed(std::int32_t code) {
    return code < 0;
}
inline constexpr std::int32_t MakeLinkSuccess(std::uint32_t facility, std::uint32_t code) {
    return static_cast<std::int32_t>((facility << 16) | code);
}
inline constexpr std::int32_t MakeLinkFailure(std::uint32_t facility, std::uint32_t code) {
    return static_cast<std::int32_t>(0x80000000u | (facility << 16) | code);
}
inline constexpr std::int32_t kResultFailed = MakeLinkFailure(200, 1);
inline constexpr std::int32_t kResultNotSet = MakeLinkFailure(200, 2);
inline constexpr std::int32_t kResultNoMessageText = MakeLinkFailure(201, 1);
inline constexpr std::int32_t kSyncAborted = MakeLinkFailure(207, 1);
inline constexpr std::int32_t kSyncTimeout = MakeLinkFailure(207, 2);
inline constexpr std::int32_t kSyncFailed = MakeLinkFailure(207, 3);
inline constexpr std::int32_t kMapAbandoned = MakeLinkFailure(208, 1);
inline constexpr std::int32_t kMapTimeout = MakeLinkFailure(208, 2);
inline constexpr std::int32_t kMapFailed = MakeLinkFailure(208, 3);
inline constexpr std::int32_t kScanUnknownRequest = MakeLinkFailure(212, 1);
inline constexpr std::int32_t kScanBadRequestSize = MakeLinkFailure(212, 2);
inline constexpr std::int32_t kScanDataTooLarge = MakeLinkFailure(212, 4);
inline constexpr std::int32_t kScanCommandTimeout = MakeLinkFailure(212, 5);
inline constexpr std::int32_t kScanWaitFailed = MakeLinkFailure(212, 6);
inline constexpr std::int32_t kScanDeviceNotOpen = MakeLinkFailure(212, 7);
inline constexpr std::int32_t kScanSenseTooLong = MakeLinkFailure(212, 8);
inline constexpr std::int32_t kScanException = MakeLinkFailure(212, 9);
inline constexpr std::int32_t kScanReplyMismatch = MakeLinkFailure(212, 10);
inline constexpr std::int32_t kScanAsyncPending = MakeLinkFailure(212, 11);
inline constexpr std::int32_t kScanCloseServer = MakeLinkFailure(212, 12);
inline constexpr std::int32_t kScanBusy = MakeLinkFailure(212, 13);
inline constexpr std::int32_t kScanNothingPending = MakeLinkFailure(212, 14);
inline constexpr std::int32_t kScanNotOpenOnClose = MakeLinkFailure(212, 15);
inline constexpr std::int32_t kScanAlreadyOpen = MakeLinkFailure(212, 16);

// Whether a service result ends the service loop: the synchroniser failed or was aborted
// (facility 207), or a client asked the server to close.
inline constexpr bool EndsServiceLoop(std::int32_t result) {
    return ResultFacility(result) == 207 || result == kScanCloseServer;
}

// The facility of a finished device command; its code is the request (SRB) status byte, and
// code 0 means the command is still under way.
inline constexpr std::uint32_t kScanStatusFacility = 213;
inline constexpr std::int32_t ScanStatusResult(std::uint8_t srbStatus) {
    return MakeLinkSuccess(kScanStatusFacility, srbStatus);
}

// A system error number as a result; a device that vanished (ENODEV, ENXIO, EIO) is 0x80070037,
// as the main library expects of a lost device.
std::int32_t ResultFromSystemError(int error);

// The system text of a code into `text`: 0, or kResultNoMessageText with `text` unchanged.
std::int32_t GetLinkErrorText(std::int32_t code, std::string& text);

// "%08u (0x%08X). %s - %s": tick count, code, the formatted caller text and the code's text
// ("Torvenmark error." for the link's own codes), handed to the log sink.
void LogLinkResult(std::int32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Replaces the process-wide log sink; an empty function restores WriteLogLineToStdErr.
void SetLinkLogSink(std::function<void(const std::string&)> sink);
void WriteLogLineToStdErr(const std::string& line);

// The tray's line for a failed service result, at most 255 characters: "%08u (0x%08X). Torvenmark
// code" for the link's own codes, else the system text, or "System error without a message".
std::string FormatServiceFailureLine(std::int32_t code, std::uint32_t tickCount);
// The tray's moving indicator at position 0 to 7: that many spaces, then a dot.
std::string ServiceIndicatorText(int position);
