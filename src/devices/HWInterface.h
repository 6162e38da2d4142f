// CHWInterface: the transport of one SCSI-style device. Scanners and camera backs are driven by
// sending command descriptor blocks through one of these, whatever carries them; the concrete
// transports override the virtual operations. The class also keeps the device address, the walk
// over a transport's addresses during discovery, the 16-bit command status, the bookkeeping of
// asynchronous commands and the list of sense codes seen.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/DeviceID.h"

// Command statuses returned by SendCommand and kept in fLastStatus.
inline constexpr std::int16_t kHwiStatusGood = 0;
inline constexpr std::int16_t kHwiStatusPending = 1;
inline constexpr std::int16_t kHwiStatusCheckCondition = 2;
inline constexpr std::int16_t kHwiStatusBusy = 8;
inline constexpr std::int16_t kHwiStatusUnmapped = 255;
inline constexpr std::int16_t kHwiStatusNoConnection = -1;
inline constexpr std::int16_t kHwiStatusAccepted = static_cast<std::int16_t>(0xE112);

class CHWInterface {
public:
    // Called once when an asynchronous command completes, with the command's status.
    using CompletionHandler = void (*)(void* context, std::int16_t status);

    CHWInterface();
    CHWInterface(const CHWInterface&) = delete;
    CHWInterface& operator=(const CHWInterface&) = delete;
    virtual ~CHWInterface();

    virtual std::int16_t SendCommand(const std::uint8_t cdb[], std::uint32_t dataLength, void* data,
                                     bool async) = 0;
    // INQUIRY probe: true when the device answers with status 0 (or the accepted 0xE112).
    virtual bool CheckDevice(void* inquiryData, std::uint32_t length);
    virtual bool IsValidDeviceID(CDeviceID id);
    virtual bool DataReady();
    // Steps fDeviceID to the next address of the transport; false when the walk is over.
    virtual bool NextDeviceID();
    virtual std::int32_t GetMaxTransferSize();
    virtual std::int16_t Resend();
    virtual bool Connect();
    virtual bool Disconnect();
    virtual bool ReleaseDevice(const CDeviceID* id);
    virtual void OnDeviceIDSet();
    virtual bool IsVirtual();
    virtual std::int16_t SelectBus(int bus);
    virtual void SetDataReady(bool ready);

    CDeviceID GetDeviceID() const { return fDeviceID; }
    // Stores the id, validates it (which selects its bus) and tells the transport.
    void SetDeviceID(CDeviceID id);

    // Builds a 6-byte (groups 0 and 6) or 10-byte CDB and sends it; `count` is both the CDB's
    // length field and the data length.
    std::int16_t SendSimpleCommand(std::uint8_t opcode, std::uint32_t count, std::uint32_t address,
                                   void* data, bool async, std::uint8_t byte1 = 0);
    static bool IsDataOutCommand(const std::uint8_t cdb[]);
    // The camera back's rule: WRITE(10), MODE SELECT(10) and 0xE2 carry data out, every other
    // command with data brings it in (0xD8 among them, which a scanner takes as data out).
    static bool IsCameraDataOutCommand(const std::uint8_t cdb[]);
    // The direction the transport gives a command with data: the camera rule while the camera
    // command layer drives this transport (fCameraWord set), else the scanner's.
    bool SendsDataOut(const std::uint8_t cdb[]) const {
        return fCameraWord != 0 ? IsCameraDataOutCommand(cdb) : IsDataOutCommand(cdb);
    }
    // After a good READ(10): data starting with four 0xFF bytes means no line was ready yet;
    // then fLastStatus becomes 8 (unless the marker is ignored) and the answer is true.
    bool CheckNoDataMarker(std::uint8_t opcode, const void* data);

    void AddSenseCode(std::uint32_t code) { fSenseCodes.push_back(code); }
    std::uint32_t PopSenseCode();
    bool HasSenseCode(std::uint32_t code) const;
    void RemoveSenseCode(std::uint32_t code);
    void ClearSenseCodes() { fSenseCodes.clear(); }
    std::size_t SenseCodeCount() const { return fSenseCodes.size(); }

    void SetCompletionHandler(CompletionHandler handler, void* context);
    bool HasCompletionHandler() const { return fCompletionHandler != nullptr; }
    // Removes the installed handler when it was installed with this context.
    void RemoveCompletionHandler(const void* context) {
        if (fCompletionContext == context)
            fCompletionHandler = nullptr;
    }
    // Calls the installed handler once with fLastStatus, clearing it first.
    void FireCompletion();

    std::int32_t GetTimeout() const { return fTimeout; }
    void SetTimeout(std::int32_t ms) { fTimeout = ms; }
    std::int16_t GetLastStatus() const { return fLastStatus; }
    void SetLastStatus(std::int16_t status) { fLastStatus = status; }
    bool IsConnected() const { return fConnected; }
    void SetConnected(bool connected) { fConnected = connected; }
    bool GetIgnoreNoDataMarker() const { return fIgnoreNoDataMarker; }
    void SetIgnoreNoDataMarker(bool ignore) { fIgnoreNoDataMarker = ignore; }

    struct ResendRequest {
        std::array<std::uint8_t, 16> cdb{};
        std::uint32_t dataLength = 0;
        void* data = nullptr;
        bool async = false;
    };

    // The transport's state, read and written by the device layers as well.
    CDeviceID fDeviceID;
    std::int16_t fLastStatus = 0;
    std::int16_t fMaxBus = -1;
    std::int16_t fSelectedBus = -1;
    std::int16_t fMaxUnit = -1;
    std::int16_t fSkipUnit = 7;
    bool fDataReady = false;
    CompletionHandler fCompletionHandler = nullptr;
    void* fCompletionContext = nullptr;
    bool fConnected = false;
    std::vector<std::uint32_t> fSenseCodes;
    std::int32_t fTimeout = 10000;
    bool fIgnoreNoDataMarker = true;
    ResendRequest fResendRequest;
    bool fAsyncPending = false;
    bool fReportCommands = false;
    // Bytes the last data-in command delivered; -1 when the transport cannot tell (then the
    // whole requested length counts as delivered).
    std::int32_t fLastDataInCount = -1;
    // The device family word that the camera command layer sets: 2 for a camera back, 25
    // while a type-3 back traces its commands, 0 for the legacy backs and a detached one.
    std::int16_t fCameraWord = 0;
};

// Sense codes collected by the transports: ((sense key & 0x0F) << 8) + additional sense code.
inline constexpr std::uint32_t MakeSenseCode(std::uint8_t senseKey, std::uint8_t asc) {
    return (static_cast<std::uint32_t>(senseKey & 0x0F) << 8) + asc;
}
