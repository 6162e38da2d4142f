// CQmfLib: the message library object of one firmware package run. It owns the device object of
// the back's family and forwards to it; without one it answers "no device" (2). Beside it the
// message primitives the package steps share (module test, memory transfer, module
// information, reset, flash mode and flash data), the result texts, the text formatter, the
// catalogue messages of the run and the firmware values that packages and cameras agree on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "camera/capture/QmfCalvex.h"

class CQmfLib {
public:
    CQmfLib(CProgress* progress, CCamera* camera, QmfLogCallback log);
    CQmfLib(const CQmfLib&) = delete;
    CQmfLib& operator=(const CQmfLib&) = delete;
    // Disconnects the device object first when the library opened the connection itself.
    virtual ~CQmfLib();

    virtual std::int32_t SendMessage(const std::uint8_t* message);
    virtual std::int32_t WaitIdle();
    virtual std::int32_t Read(std::uint8_t* buffer);
    // Polls Read until a message matches bytes 0, 1 and 3 (mask bits 1, 2 and 4 let each
    // byte match anything): 0, 9 after `timeout` ms, or the read's failure.
    virtual std::int32_t WaitForReply(std::uint8_t* buffer, std::uint32_t timeout, std::uint8_t byte0,
                                      std::uint8_t byte1, std::uint8_t byte3, std::uint8_t ignoreMask);
    virtual std::int32_t SetRelayMode(bool raise);
    virtual bool CanBulkDownload();
    virtual std::int32_t BulkDownload(const std::uint8_t* data, std::uint32_t length);
    virtual std::int32_t GetBulkStatus(std::uint8_t* state, std::uint8_t* progress);
    virtual std::uint8_t GetHostAddress();

    // Makes the device object that fits the back (type 7: CQmfCalvex2): 0, or 4 while a
    // connected one exists.
    std::int32_t SelectInterface();
    // The device's Connect; 2 without a device object.
    std::int32_t Connect();

    // Takes ownership of the device object (deleting one held before).
    void SetDevice(CQmfCalvex* device);
    CQmfCalvex* GetDevice() const { return fDevice; }
    void SetDisconnectOnDestroy(bool disconnect) { fDisconnectOnDestroy = disconnect; }

    CCamera* GetCamera() const { return fCamera; }
    CProgress* GetProgress() const { return fProgress; }
    QmfLogCallback GetLog() const { return fLog; }
    std::uint32_t Now() const;
    void Sleep(std::uint32_t milliseconds) const;

protected:
    CProgress* fProgress;
    CCamera* fCamera;
    QmfLogCallback fLog;
    CQmfCalvex* fDevice = nullptr;
    bool fDisconnectOnDestroy = false;
};

// ---- message primitives ----
std::int32_t ModTestRequest(CQmfLib& library, std::uint8_t destination, std::uint8_t source, std::uint8_t test,
                            std::uint8_t p1, std::uint8_t p2, std::uint8_t p3, std::uint8_t* r1, std::uint8_t* r2,
                            std::uint8_t* r3);
void EnterFlashMode(CQmfLib& library, std::uint8_t destination, std::uint8_t source);
// Up to 16 bytes to `address`; the closing address 0xFFFFFFE4 also accepts the firmware's
// closing acknowledgement.
std::int32_t WriteFlashChunk(const std::uint8_t* data, CQmfLib& library, std::uint8_t destination,
                             std::uint8_t source, std::uint32_t length, std::uint32_t address);
std::int32_t SendReset(CQmfLib& library);
// The nine information bytes of the camera's module information reply.
std::int32_t ReadModuleInfo(CQmfLib& library, std::uint8_t source, std::uint8_t* information);
// Type 2 reads `length` (1 to 8) bytes into `out`, type 3 writes them from `data`.
std::int32_t TransferMemory(std::uint8_t* out, CQmfLib& library, const std::uint8_t* data, std::uint8_t destination,
                            std::uint8_t source, int type, std::uint32_t length, std::uint32_t address);

inline constexpr std::uint32_t kQmfClosingAddress = 0xFFFFFFE4;

// The text of a result code: the catalogue's Q1FirmwareError text, else the built-in one;
// "Illegal error number" outside 0 to 19.
std::string ErrorText(std::int32_t code);
// The detail line of a message box: a line break, then ErrorText(code).
std::string ErrorLine(std::int32_t code);
// printf-style into a bounded buffer of the call's own; empty for a null or empty format.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- catalogue messages of the section Q1FirmwareInfo ----
inline constexpr std::int16_t kQmfInfoSection = 10;
inline constexpr std::int16_t kQmfErrorSection = 11;
inline constexpr int kQmfInfoIcon = 560;
// The catalogue text of message `number` (`fallback` when the catalogue has none; empty
// without a catalogue and fallback).
std::string QmfMessageText(int number, const char* fallback);
// Shows the message followed by `tail` in the catalogue's message box; nothing without a
// catalogue (unless a fallback text is given).
void QmfShowMessage(int number, const char* fallback, const std::string& tail = {}, int icon = -1);
// The catalogue's message box with the text as it is.
void QmfShowText(const std::string& text, int icon = -1);
// The catalogue's yes/no question; false without a catalogue.
bool QmfAsk(const std::string& text);

// ---- the camera clock ----
void QmfSleep(CCamera* camera, std::uint32_t milliseconds);
// One turn of a polling loop: the camera's idle hook and a zero-length sleep.
void QmfYield(CCamera* camera);

// ---- values of the camera firmware and the package files ----
// The keyed generator that descrambles package bodies: `count` stream bytes for the seed
// (header bytes 8 to 11, big-endian) into `stream`.
using QmfKeyStream = void (*)(std::uint32_t seed, std::uint8_t* stream, std::size_t count);
struct SQmfFirmwareValues {
    // Null: packages of format 4 and 5 cannot be read.
    QmfKeyStream keyStream = nullptr;
    std::array<std::uint8_t, 3> flashModeGuard{};
    std::array<std::uint8_t, 2> closingGuard{};
    // The status with which the camera acknowledges the closing flash message besides 0.
    std::uint8_t closingAcknowledge = 0;
};
void SetQmfFirmwareValues(const SQmfFirmwareValues& values);
const SQmfFirmwareValues& GetQmfFirmwareValues();
