#include "camera/capture/QmfLib.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "platform/Clock.h"
#include "settings/MessageFactory.h"
#include "settings/MessageFactoryPC.h"

namespace {

constexpr std::uint8_t kCameraAddress = 0x84;
constexpr std::uint32_t kReplyWait = 1000;
constexpr std::size_t kFormatLimit = 3000;

SQmfFirmwareValues gFirmwareValues;

const char* const kBuiltInErrorTexts[] = {
    "No error!",
    "Device not connected!",
    "No device selected!",
    "Unknown device selected!",
    "Error connecting to device. Another device already connected!",
    "Failed to send message!",
    "Failed to poll for incoming messages!",
    "Failed to load driver!",
    "Receive buffer empty. No Error!",
    "Reply timeout",
    "Wrong testcommand in reply!",
    "Invalid parameter in request!",
    "Error when performing ModMemoryRequest!",
    "Error: Message to long!",
    "Error when connecting to device!",
    "Error when writing to the flash memory!",
    "No WUP connector has been selected for the selected device!",
    "The message was not acknowledged!",
    "Overrun error in receive buffer",
    "User aborted the download",
};

// Sends the message and waits for its reply, twice at most: 0, the send's failure at once, or
// the last wait's result.
std::int32_t Exchange(CQmfLib& library, const std::uint8_t* message, std::uint8_t* reply, std::uint8_t byte0,
                      std::uint8_t byte1, std::uint8_t byte3, std::uint8_t mask) {
    std::int32_t result = kQmfReplyTimeout;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::int32_t sent = library.SendMessage(message);
        if (sent != kQmfNoError)
            return sent;
        result = library.WaitForReply(reply, kReplyWait, byte0, byte1, byte3, mask);
        if (result == kQmfNoError)
            return kQmfNoError;
    }
    return result;
}

} // namespace

CQmfLib::CQmfLib(CProgress* progress, CCamera* camera, QmfLogCallback log)
    : fProgress(progress), fCamera(camera), fLog(log) {}

CQmfLib::~CQmfLib() {
    if (fDevice != nullptr && fDisconnectOnDestroy && fDevice->IsConnected())
        fDevice->Disconnect();
    delete fDevice;
}

void CQmfLib::SetDevice(CQmfCalvex* device) {
    if (device != fDevice)
        delete fDevice;
    fDevice = device;
}

std::uint32_t CQmfLib::Now() const {
    return fCamera != nullptr ? fCamera->GetTickCount() : 0;
}

void CQmfLib::Sleep(std::uint32_t milliseconds) const {
    QmfSleep(fCamera, milliseconds);
}

std::int32_t CQmfLib::SendMessage(const std::uint8_t* message) {
    return fDevice != nullptr ? fDevice->SendMessage(message) : kQmfNoDevice;
}

std::int32_t CQmfLib::WaitIdle() {
    return fDevice != nullptr ? fDevice->WaitIdle() : kQmfNoDevice;
}

std::int32_t CQmfLib::Read(std::uint8_t* buffer) {
    return fDevice != nullptr ? fDevice->Read(buffer) : kQmfNoDevice;
}

std::int32_t CQmfLib::SetRelayMode(bool raise) {
    return fDevice != nullptr ? fDevice->SetRelayMode(raise) : kQmfNoDevice;
}

bool CQmfLib::CanBulkDownload() {
    return fDevice != nullptr && fDevice->CanBulkDownload();
}

std::int32_t CQmfLib::BulkDownload(const std::uint8_t* data, std::uint32_t length) {
    return fDevice != nullptr ? fDevice->BulkDownload(data, length) : kQmfNoDevice;
}

std::int32_t CQmfLib::GetBulkStatus(std::uint8_t* state, std::uint8_t* progress) {
    return fDevice != nullptr ? fDevice->GetBulkStatus(state, progress) : kQmfNoDevice;
}

std::uint8_t CQmfLib::GetHostAddress() {
    return fDevice != nullptr ? fDevice->GetHostAddress() : 0;
}

std::int32_t CQmfLib::WaitForReply(std::uint8_t* buffer, std::uint32_t timeout, std::uint8_t byte0,
                                   std::uint8_t byte1, std::uint8_t byte3, std::uint8_t ignoreMask) {
    if (fDevice == nullptr)
        return kQmfNoDevice;
    const std::uint32_t start = Now();
    do {
        std::uint8_t message[kQmfMessageArea] = {};
        const std::int32_t result = fDevice->Read(message);
        if (result != kQmfNoError && result != kQmfReceiveEmpty)
            return result;
        if (result == kQmfNoError) {
            std::copy_n(message, kQmfMessageArea, buffer);
            if ((message[0] == byte0 || (ignoreMask & 1) != 0) && (message[1] == byte1 || (ignoreMask & 2) != 0) &&
                (message[3] == byte3 || (ignoreMask & 4) != 0))
                return kQmfNoError;
        }
        if (fCamera == nullptr)
            break; // no clock to wait on: one poll
        QmfYield(fCamera);
    } while (Now() - start <= timeout);
    return kQmfReplyTimeout;
}

std::int32_t CQmfLib::SelectInterface() {
    if (fDevice != nullptr) {
        if (fDevice->IsConnected())
            return kQmfAnotherConnected;
        SetDevice(nullptr);
    }
    if (fCamera == nullptr || fCamera->GetHW() == nullptr)
        return kQmfNoError;
    if (fCamera->GetHW()->GetBackType() == kBackLater)
        fDevice = new CQmfCalvex2(fLog, fCamera, fProgress);
    else
        fDevice = new CQmfCalvex(fLog, fCamera, fProgress);
    return kQmfNoError;
}

std::int32_t CQmfLib::Connect() {
    return fDevice != nullptr ? fDevice->Connect() : kQmfNoDevice;
}

// ---- message primitives ----

std::int32_t ModTestRequest(CQmfLib& library, std::uint8_t destination, std::uint8_t source, std::uint8_t test,
                            std::uint8_t p1, std::uint8_t p2, std::uint8_t p3, std::uint8_t* r1, std::uint8_t* r2,
                            std::uint8_t* r3) {
    const std::uint8_t message[8] = {destination, source, 5, 0xB1, test, p1, p2, p3};
    std::uint8_t reply[kQmfMessageArea] = {};
    const std::int32_t result = Exchange(library, message, reply, source, destination, 0xA1, 0);
    if (result != kQmfNoError)
        return result;
    if (reply[4] != test)
        return kQmfWrongTestReply;
    *r1 = reply[5];
    *r2 = reply[6];
    *r3 = reply[7];
    return kQmfNoError;
}

void EnterFlashMode(CQmfLib& library, std::uint8_t destination, std::uint8_t source) {
    const auto& guard = gFirmwareValues.flashModeGuard;
    const std::uint8_t message[7] = {destination, source, 4, 0x7A, guard[0], guard[1], guard[2]};
    std::uint8_t reply[kQmfMessageArea] = {};
    if (library.SendMessage(message) == kQmfNoError)
        library.WaitForReply(reply, 15000, source, destination, 0, 4);
}

std::int32_t WriteFlashChunk(const std::uint8_t* data, CQmfLib& library, std::uint8_t destination,
                             std::uint8_t source, std::uint32_t length, std::uint32_t address) {
    if (length == 0 || length > 16)
        return kQmfInvalidParameter;
    std::uint8_t message[7 + 16] = {destination, source, static_cast<std::uint8_t>(length + 4)};
    for (int i = 0; i < 4; ++i)
        message[3 + i] = static_cast<std::uint8_t>(address >> (8 * i));
    std::copy_n(data, length, message + 7);
    std::uint8_t reply[kQmfMessageArea] = {};
    const std::int32_t result = Exchange(library, message, reply, source, destination, 0, 4);
    if (result != kQmfNoError)
        return result;
    if (reply[3] == 0)
        return kQmfNoError;
    if (address == kQmfClosingAddress && reply[3] == gFirmwareValues.closingAcknowledge)
        return kQmfNoError;
    return kQmfFlashWriteFailed;
}

std::int32_t SendReset(CQmfLib& library) {
    const std::uint8_t message[4] = {0x00, 0x8E, 1, 0xF0};
    return library.SendMessage(message);
}

std::int32_t ReadModuleInfo(CQmfLib& library, std::uint8_t source, std::uint8_t* information) {
    const std::uint8_t message[4] = {kCameraAddress, source, 1, 0x80};
    std::uint8_t reply[kQmfMessageArea] = {};
    const std::int32_t result = Exchange(library, message, reply, source, kCameraAddress, 0x81, 0);
    if (result == kQmfNoError)
        std::copy_n(reply + 4, 9, information);
    return result;
}

std::int32_t TransferMemory(std::uint8_t* out, CQmfLib& library, const std::uint8_t* data, std::uint8_t destination,
                            std::uint8_t source, int type, std::uint32_t length, std::uint32_t address) {
    if (length < 1 || length > 8 || (type == 2 && out == nullptr) || (type == 3 && data == nullptr) ||
        (type != 2 && type != 3))
        return kQmfInvalidParameter;
    std::uint8_t message[16] = {destination,
                                source,
                                13,
                                0xC0,
                                static_cast<std::uint8_t>((type + 4) * 16 + static_cast<int>(length)),
                                static_cast<std::uint8_t>(address >> 16),
                                static_cast<std::uint8_t>(address >> 8),
                                static_cast<std::uint8_t>(address)};
    if (type == 3)
        std::copy_n(data, length, message + 8);
    std::uint8_t reply[kQmfMessageArea] = {};
    const std::int32_t result = Exchange(library, message, reply, source, destination, 0xC1, 0);
    if (result != kQmfNoError)
        return result;
    const std::uint8_t expected = type == 3 ? 0x30 : 0x20;
    if ((reply[4] & 0x30) != expected)
        return kQmfMemoryRequestFailed;
    if (type == 2)
        std::copy_n(reply + 5, length, out);
    return kQmfNoError;
}

// ---- texts ----

std::string ErrorText(std::int32_t code) {
    if (code < 0 || code > kQmfUserAborted)
        return "Illegal error number";
    if (CMessageFactory* factory = GetMessageFactory(); factory != nullptr) {
        std::string text = factory->GetMessage(kQmfErrorSection, code + 1);
        if (!text.empty())
            return text;
    }
    return kBuiltInErrorTexts[code];
}

std::string ErrorLine(std::int32_t code) {
    std::string line(1, '\n');
    line += ErrorText(code);
    return line;
}

std::string FormatText(const char* format, ...) {
    if (format == nullptr || *format == '\0')
        return {};
    char buffer[kFormatLimit];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0)
        return {};
    return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(written), sizeof buffer - 1));
}

std::string QmfMessageText(int number, const char* fallback) {
    std::string text;
    if (CMessageFactory* factory = GetMessageFactory(); factory != nullptr)
        text = factory->GetMessage(kQmfInfoSection, number);
    if (text.empty() && fallback != nullptr)
        text = fallback;
    return text;
}

void QmfShowText(const std::string& text, int icon) {
    CMessageFactory* factory = GetMessageFactory();
    if (factory == nullptr || text.empty())
        return;
    if (icon == kQmfInfoIcon)
        ShowErrorWithCustomIcon(factory, text);
    else
        factory->ShowError(text);
}

void QmfShowMessage(int number, const char* fallback, const std::string& tail, int icon) {
    if (GetMessageFactory() == nullptr)
        return;
    QmfShowText(QmfMessageText(number, fallback) + tail, icon);
}

bool QmfAsk(const std::string& text) {
    CMessageFactory* factory = GetMessageFactory();
    return factory != nullptr && factory->AskYesNo(text);
}

// ---- clock ----

void QmfSleep(CCamera* camera, std::uint32_t milliseconds) {
    CCameraHW* hw = camera != nullptr ? camera->GetHW() : nullptr;
    if (hw != nullptr && hw->GetClock() != nullptr)
        hw->GetClock()->Sleep(milliseconds);
}

void QmfYield(CCamera* camera) {
    if (camera != nullptr)
        camera->OnIdle();
    QmfSleep(camera, 0);
}

void SetQmfFirmwareValues(const SQmfFirmwareValues& values) {
    gFirmwareValues = values;
}

const SQmfFirmwareValues& GetQmfFirmwareValues() {
    return gFirmwareValues;
}
