// CCameraHW: the command layer of one tethered camera back. It finds out which kind of back
// is attached from its INQUIRY data, builds every SCSI command the back understands, reads and
// writes the camera mode pages, waits until the back is ready again and keeps a trace of the
// commands it sent. Everything above this layer talks to a back only through it.
//
// Every command runs inside a claim on the object: a second thread that sends a command while
// one runs is refused at once, never queued. The thread that holds the claim may send further
// commands inside it (the ready wait after a page write queries the back that way).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "devices/CameraTransferHW.h"

class CHWInterface;
class CMillisecondClock;
class CModePage;
class CProgress;
class CXMutex;
class ICameraHWOwner;

// Back types.
inline constexpr int kBackNone = 0;
inline constexpr int kBackLegacy = 1;
inline constexpr int kBackLegacy2 = 2;
inline constexpr int kBackCalvex = 3;
inline constexpr int kBackCalvexOld = 4;
inline constexpr int kBackLeica = 5;
inline constexpr int kBackLater = 7;
inline constexpr int kBackLaterOld = 8;

// Results of the operations: 0 success, negative codes for failures.
inline constexpr int kCamOK = 0;
inline constexpr int kCamNotConnected = -1;
inline constexpr int kCamCommandFailed = -2;
inline constexpr int kCamNotAvailable = -3;
inline constexpr int kCamOutOfRange = -4;
inline constexpr int kCamStillBusy = -5;
inline constexpr int kCamWrongState = -8;

class CCameraHW : public ICameraTransferHW {
public:
    static constexpr std::size_t kInquiryLength = 96;
    static constexpr std::uint32_t kTraceRingSize = 512;

    // What a connection learns of the back (filled by the identity reads).
    struct SDeviceIdentity {
        bool valid = false;
        std::uint32_t serialNumber = 0;
        std::uint16_t controllerType = 0;
        std::uint16_t firmwareVersion = 0;
        std::uint32_t slotCount = 0;
    };
    struct SBackInfo {
        bool valid = false;
        std::uint16_t ccdSerialNumber = 0;
        std::array<std::uint16_t, 3> backValues{};
        std::uint16_t ccdType = 0;
        std::uint16_t orientation = 0;
        // Type 7: what the identity reads took from the EEPROM page.
        std::uint16_t hardwareType = 0;
        bool noSerialStored = false;
        bool hasTable = false;
        std::array<std::array<std::uint8_t, 3>, 16> tableEntries{};
        std::array<std::uint16_t, 2> tableValues{};
    };
    // The capture and status bookkeeping that the back type resets.
    struct SBackState {
        std::uint32_t pictureSize = 0;
        std::array<std::uint32_t, 7> captureValues{};
        std::uint16_t captureValue16 = 0;
        std::uint32_t baseISO = 0;
        std::uint32_t isoLimit = 0;
        std::uint32_t firstShotId = 0;
        std::int32_t selectedSlot = -1;
        std::uint32_t transferPosition = 0;
        // Bytes of the selected shot still to transfer (0 for a compressed shot).
        std::uint32_t bytesToTransfer = 0;
        std::uint32_t busyCheckTime = 0;
        std::uint32_t accumulatedWait = 0;
        std::uint32_t lastStatusRead = 0;
        std::uint32_t lastStatus2Read = 0;
        std::uint32_t cardInfoTime = 0;
        bool shotHeld = false;
        bool liveFrame = false;
        bool liveSetup = false;
        bool settingsDirty = false;
        bool slotSelected = false;
        bool exposureSeen = false;
        bool pictureReady = false;
        bool statusReadWanted = false;
        bool singleExposure = false;
        bool pendingBodyFlag = false;
        bool bodyWritePending = false;
        bool type5SettingsChanged = false;
        std::array<bool, 3> bodySync{};
        std::array<std::uint8_t, 3> type5Status{};
        std::array<std::uint8_t, 2> bodyChange{};
        std::uint8_t backStateMemory = 0;
        std::int32_t shootingTarget = 0;
        std::uint32_t fileCount = 0;
        std::int32_t bodyCode = 99;
        std::int32_t bodyModel = 0;
        std::int32_t captureRegionKind = 0;
        std::int32_t captureMode = 0;
    };

    explicit CCameraHW(ICameraHWOwner* owner);
    CCameraHW(const CCameraHW&) = delete;
    CCameraHW& operator=(const CCameraHW&) = delete;
    ~CCameraHW() override;

    // Transport. Another interface to the same bus and unit keeps the connection.
    void SetInterface(CHWInterface* hwInterface);
    // Switches a connected back's shooting back to its card, then forgets the interface:
    // back type 0, not connected.
    void DetachInterface();
    CHWInterface* GetInterface() override { return m_interface; }
    int GetBackType() const { return m_backType; }
    void SetBackType(int type);
    // The command lock, owned from here on (none: the busy flag is not used).
    void SetCommandLock(std::unique_ptr<CXMutex> lock);
    void SetClock(CMillisecondClock* clock) { m_clock = clock; }
    void UseSystemClock();
    CMillisecondClock* GetClock() const { return m_clock; }

    CCameraHW* IsConnected() { return m_connected && m_device.valid ? this : nullptr; }
    bool IsInterfaceConnected() const { return m_interface != nullptr && m_connected; }
    void ClearConnected() { m_connected = false; }
    // The status word of the last failed transport call (0xFFFF: a refused command); cleared.
    std::uint16_t TakeLastCommandStatus();

    // Identification and connection.
    static std::uint8_t LookupVendor(const std::uint8_t* inquiry);
    static std::uint8_t LookupProduct(const std::uint8_t* inquiry);
    bool ClassifyInquiry(const std::uint8_t* inquiry, bool keepType, bool& revisionZero);
    bool IdentifyBack(bool full);
    int Connect(int requestedTarget, int minimumFirmware);
    bool FindBack(int requestedTarget);
    void OnBackReset();
    const std::uint8_t* GetInquiry() const { return m_inquiry.data(); }

    // Waiting through the clock, asking the progress object on each 1-ms poll.
    void WaitUntil(CProgress* progress, std::uint32_t start, std::uint32_t milliseconds);
    void Wait(CProgress* progress, std::uint32_t milliseconds);

    // Command primitives.
    std::int16_t Read10(std::uint8_t bufferId, std::uint32_t offset, std::uint32_t length, void* data,
                        bool async);
    std::int16_t Write10(std::uint8_t bufferId, std::uint32_t offset, std::uint32_t length, const void* data);
    int ReadDataBuffer(std::uint32_t offset, std::uint8_t bufferId, void* data, std::uint32_t length, bool async);
    int WriteBufferAndWait(const void* data, std::uint32_t offset, std::uint8_t bufferId, std::uint32_t length);
    int WriteCalibrationBuffer(int selector, std::uint32_t offset, const void* data, std::uint32_t length);
    int ReadIdentBuffer(std::uint32_t offset, std::uint32_t length, void* data);
    int ReadModePage(CModePage& page, std::uint8_t code);
    int WriteModePage(CModePage& page, std::uint8_t code);
    int WaitReady(std::uint32_t limit, bool singleTick = false);
    bool IsBackBusy(int& error);
    int ReadBusyState(bool& busy);
    bool PollStatus();

    // Vendor commands.
    int RebootBack(std::uint8_t mode);
    int SetShootingTarget(int target, bool cardFlag);
    int SendFirmwareControl(int kind, bool withData, void* data);
    int ReadBackWord(std::uint32_t& value);
    int RelayByte(std::uint8_t* buffer, std::uint8_t index, std::uint8_t mode);
    int SendDiagnostic(std::uint8_t kind);
    // The exposure start (0xE1). Type 3: `argument` is the start value, flags bit 0 the
    // exposure flag and bit 1 the second flag, and the back answers the shot id. Type 7:
    // `argument` is the shot index, sent unless its bit 15 is set. Type 5 sends no argument.
    int SendStartShot(std::uint32_t argument, std::uint8_t flags, std::uint32_t* shotId);
    int DeleteFile(std::uint32_t fileId, std::uint32_t backId);
    int CompactCard();
    int SetCardFileFlag(std::uint16_t index, std::uint8_t value);
    int FreeHeldSlots(bool useCommand);
    int SetLiveVideoCommand(bool on);

    // Transfer sizes.
    std::uint32_t GetMaxTransferSize();
    std::uint32_t GetDiskBlockSize();
    std::uint32_t GetDiskBlockLimit();
    std::uint32_t GetTransferChunkSize() override;

    // Command trace: a ring of 512 entries written to the file "CameraHW" in the per-user
    // "Firmware" folder, one "0x%08x" line per entry, lines ended by a carriage return.
    void SetTrace(bool on);
    void FlushTrace(const char* text);
    int TraceStatus(std::uint16_t status);
    static std::string TraceFilePath();

    // Progress of long waits: the caller sets m_progress and the range.
    void SetProgressRange(std::uint32_t milliseconds);
    CProgress* m_progress = nullptr;

    // The asynchronous transfer queue's view.
    void SetBusy(bool busy) override;
    int RunReleaseCallback(AsyncReadQueue* queue) override;

    // Shot memory and chunk reading, as the capture fetcher uses them. Until the shot memory
    // commands are built these answer as a back without stored shots; they are virtual so
    // that a simulated back can serve shots.
    // Selects the back's next stored shot for transfer (kind 5); 0 on success.
    virtual int StartCapture(int kind, int value, int shotIndex, int count, int interval, bool second) {
        (void)kind, (void)value, (void)shotIndex, (void)count, (void)interval, (void)second;
        return kCamNotAvailable;
    }
    // The id of the selected shot.
    virtual std::uint32_t GetCurrentShotId() { return 0; }
    // Bytes of the selected shot's header record.
    virtual std::uint32_t GetShotHeaderSize() { return 4096; }
    // Reads the selected shot's header; held: the shot came announced by the back. 0 or -2.
    virtual int ReadShotHeader(void* data, bool full, bool keepSelection, bool first, bool& held) {
        (void)data, (void)full, (void)keepSelection, (void)first;
        held = false;
        return kCamCommandFailed;
    }
    // Reads the next chunk of the current picture; length in: asked, out: delivered. 0, 1
    // (asynchronous read started), -9 or -15 (a shot header came instead), other failures.
    virtual int ReadImageChunk(bool& end, void* data, std::uint32_t& length, bool first, bool async,
                               int shotIndex, bool allowQueue) {
        (void)end, (void)data, (void)first, (void)async, (void)shotIndex, (void)allowQueue;
        length = 0;
        return kCamCommandFailed;
    }
    // Reads the calibration kept in the back; size in: room, out: bytes read.
    virtual int ReadStoredCalibration(void* data, std::uint32_t& size, int kind, CProgress* progress) {
        (void)data, (void)kind, (void)progress;
        size = 0;
        return kCamCommandFailed;
    }
    virtual std::uint32_t GetPictureSize() { return m_state.pictureSize; }
    // A negative sequence drops the first queued shot.
    virtual void RemoveQueuedShots(int sequence) { (void)sequence; }
    virtual int CountStoredShots(bool queuedOnly) {
        (void)queuedOnly;
        return 0;
    }
    // The back's memory is ready for a calibration read (type 7: the memory page's flag).
    virtual bool IsMemoryReady() { return false; }

    SDeviceIdentity& DeviceIdentity() { return m_device; }
    SBackInfo& BackInfo() { return m_backInfo; }
    ICameraHWOwner* GetOwner() const { return m_owner; }
    SBackState& State() { return m_state; }
    CModePage* GetStatusPage() { return m_statusPage.get(); }

private:
    // The claim of one command; released on every exit from the command, also when the
    // transport throws.
    class CClaim {
    public:
        explicit CClaim(CCameraHW& hw) : m_hw(hw), m_held(hw.Claim()) {}
        CClaim(const CClaim&) = delete;
        CClaim& operator=(const CClaim&) = delete;
        ~CClaim() {
            if (m_held)
                m_hw.Release();
        }
        explicit operator bool() const { return m_held; }

    private:
        CCameraHW& m_hw;
        bool m_held;
    };

    bool IsServedType() const;
    bool Claim();
    void Release();
    std::uint32_t Now() const;
    std::int16_t Send(const std::array<std::uint8_t, 10>& cdb, std::uint32_t length, void* data, bool async);
    void Record(std::uint32_t entry);
    void Patch(std::uint8_t expectedTop, std::uint8_t byte2, std::uint8_t byte1, std::uint8_t byte0);
    void AppendTraceText(const char* text);
    void TickOnce();
    void TickFor(std::uint32_t milliseconds);
    void UpdateProgressFraction();
    void ApplyTypeToInterface();

    // The identity reads come with the identity records; until then the back answers as
    // one without an identity page.
    int ReadDeviceInfo() { return kCamWrongState; }
    int ReadBackInfo() { return kCamWrongState; }
    bool VerifyBackInfo() { return false; }
    bool DeviceInfoUnchanged() { return false; }

    SDeviceIdentity m_device;
    SBackInfo m_backInfo;
    int m_backType = kBackLegacy;
    std::array<std::uint8_t, 64> m_inquiry{};
    bool m_resetFlag = false;
    ICameraHWOwner* m_owner;
    bool m_settingsChanged = true;
    std::uint32_t m_cameraDelay = 80;
    std::uint32_t m_shotDelay = 125;
    std::uint32_t m_lastShotStart = 0;
    std::uint32_t m_minimumShotInterval = 3000;
    std::uint32_t m_exposureEnd = 0;
    SBackState m_state;
    std::unique_ptr<CModePage> m_statusPage;
    std::uint32_t m_rangeStart = 0;
    std::uint32_t m_rangeEnd = 0;
    bool m_connected = false;
    bool m_powerUpDefault = true;
    bool m_calibrationDeclined = false;
    CHWInterface* m_interface = nullptr;
    std::unique_ptr<CXMutex> m_commandLock;
    std::array<std::uint8_t, 10> m_cdb{};
    CMillisecondClock* m_clock = nullptr;
    std::uint16_t m_lastCommandStatus = 0;
    bool m_busy = false;
    std::thread::id m_claimThread;
    int m_claimDepth = 0;
    std::unique_ptr<std::uint32_t[]> m_traceRing;
    std::uint32_t m_traceWritten = 0;
    std::uint32_t m_traceFlushed = 0;
    std::int16_t m_temperature = 28;
    int m_lastReleaseResult = 0;
};
