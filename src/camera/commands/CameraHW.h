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
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/storage/K40CardBack.h"
#include "devices/CameraTransferHW.h"

class CHWInterface;
class CMillisecondClock;
class CDateTime;
class CK40_ImageCaptureData;
class CK40_ImageDirectory;
class CModePage;
class CModePageCapture;
class CModePageCapture2;
class CModePageCameraBody2;
class CProgress;
class CXMutex;
class ICameraHWOwner;
struct SBackEEPROMTable;
class IDeviceCamera;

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

class CCameraHW : public ICameraTransferHW, public IK40CardBack {
public:
    static constexpr std::size_t kInquiryLength = 96;
    static constexpr std::uint32_t kTraceRingSize = 512;

    // The disk or card record of the back (the type-3 internal disk, the card of types 5 and 7).
    struct SDiskRecord {
        std::uint32_t blockSize = 0;
        std::uint32_t blockCount = 0;
        std::uint32_t blockUnit = 512;
        std::uint32_t fileCount = 0;
        std::uint32_t capacity = 0;   // types 5 and 7, in blocks
        std::uint32_t recordSize = 0; // type 7
        std::uint32_t fifthValue = 0; // type 7
        std::uint32_t diskId = 0;     // type 5
        std::uint32_t thirdValue = 0; // type 5
        // Type 3: the FAT figures of the FAT page.
        std::uint32_t maxFileCount = 0;
        std::uint32_t smallSize = 0;
        std::uint32_t largeSize = 0;
        std::uint32_t firstBlock = 0;
        std::uint32_t lastBlock = 0;
        std::uint32_t fatVersion = 0;
        bool directoryStale = false;
    };
    // One entry of the type-3 disk table that the camera fills: key, data and size.
    struct SDiskTableEntry {
        std::uint32_t key = 0;
        const void* pointer = nullptr;
        std::uint32_t size = 0;
    };
    // The card figures of a type-7 back (page bytes 4 to 66 of the card page).
    struct SCardInfo {
        std::uint32_t readTime = 0; // 0: never read
        std::array<std::uint8_t, 63> figures{};
        bool cardPresent = false;  // the card flag compared with status bit 12
        bool presenceNoted = false;
    };
    // What a connection learns of the back from the identity, storage and memory pages.
    struct SDeviceIdentity {
        bool valid = false;
        std::uint32_t serialNumber = 0;
        std::uint16_t controllerType = 0;
        std::uint16_t firmwareVersion = 0;
        std::array<std::uint16_t, 6> versionWords{};
        // Types 3 and 4.
        std::uint32_t memorySize = 0;
        std::uint8_t vendor = 0;
        std::array<std::uint8_t, 2> serialBufferSizes{};
        std::uint32_t slotCount = 0;
        std::uint32_t headerSize = 0;
        std::uint32_t previewSize = 0;
        std::uint32_t pictureSize = 0;
        // Type 5.
        std::uint8_t identificationByte = 0;
        std::array<std::uint8_t, 2> versionBytes{};
        // Types 5 and 7: the identification text with its terminating zero.
        std::array<char, 10> identificationText{};
        // Types 7 and 8.
        bool invalidSerial = false;
        std::uint8_t revisionByte = 0;
        std::uint8_t versionByte = 0;
        std::uint8_t backWordReply = 0;
        SDiskRecord disk;
        SCardInfo card;
    };
    // What a connection learns of the back from its EEPROM page.
    struct SBackInfo {
        bool valid = false;
        std::int32_t serialNumber = 0;
        std::uint32_t modelNumber = 0;
        std::uint32_t firmwareValue = 0;
        std::uint8_t orientationStep = 0;
        std::array<std::uint16_t, 16> gainTable{};   // type 3: column A
        std::array<std::uint16_t, 16> offsetTable{}; // type 3: column B
        std::uint32_t ccdSerialNumber = 0;
        std::uint16_t sensorWidth = 0;
        std::uint16_t sensorHeight = 0;
        std::uint16_t sensorValue3 = 0;
        std::uint16_t sensorValue4 = 0;
        std::uint16_t ccdType = 0;
        std::uint8_t sensorVariant = 0;
        std::uint16_t eepromWord = 0;
        std::uint16_t orientation = 0;
        std::uint16_t adcOffset = 0;
        std::uint16_t adcGain = 0;
        std::array<std::uint16_t, 3> referenceGray{};
        std::uint8_t vendor = 0;
        bool memoryLargeEnough = false;
        bool multiShotSupport = false;
        bool longCapturePage = false;
        // The values the back parameter record copies: type 3 ADC offset, ADC gain and the
        // first reference gray; types 5 and 7 sensor values 3 and 4 and the EEPROM word.
        std::array<std::uint16_t, 3> backValues{};
        // Type 7: what the identity reads took from the EEPROM page.
        std::uint16_t hardwareType = 0;
        bool hasTable = false;
        std::array<std::array<std::uint8_t, 3>, 16> tableEntries{};
        std::array<std::uint16_t, 2> tableValues{};
        std::array<std::int16_t, 16> tableColumnA{};
        std::array<std::int16_t, 16> tableColumnB{};
        std::uint16_t productionYear = 0;
        std::uint8_t productionMonth = 0;
        std::uint8_t productionDay = 0;
    };
    // One shot of a type-7 back's queue: total size, size delivered so far, sequence number,
    // slot index and the slot's ready, taken and flag bytes.
    struct SQueuedShot {
        std::uint32_t value1 = 0;
        std::uint32_t value2 = 0;
        std::uint32_t sequence = 0;
        std::uint16_t slot = 0;
        std::uint8_t ready = 0;
        std::uint8_t taken = 0;
        std::uint8_t flag = 0;
    };
    static constexpr std::uint32_t kQueueSize = 20;
    struct SShotQueue {
        std::uint32_t count = 0;
        std::uint32_t lastSequence = 0;
        std::uint32_t lowerBound = 0;
        std::array<SQueuedShot, kQueueSize> entries{};
    };
    // The capture and status bookkeeping that the back type resets.
    struct SBackState {
        // 0 none, 1 a picture was started, 2 a live frame is ready, 4 a mode-4 picture.
        std::int32_t captureState = 0;
        // Type 3: shot ids by shot index. Type 7: entry 0 the time the running shot was
        // noticed, 1 the last queue refresh, 2 the live frame bytes left, 3 the live video
        // start, 4 and 5 the live counters (average frame intervals after live video ends),
        // 6 the last status-2 read.
        std::array<std::uint32_t, 17> shotIds{};
        SShotQueue queue;
        bool previewWanted = false;
        std::array<bool, 2> previewFlags{};
        bool queueFinished = false;
        bool shotInProgress = false;
        bool pictureStored = false;
        bool remoteSetupChanged = false;
        bool statusBit14 = false;
        // The status record's validation byte (506): a type-7 back has accepted new calibration
        // data after its reboot (status bit 3).
        bool calibrationValidated = false;
        bool bodyChanged = false;
        bool liveFrameSeen = false;
        bool liveVideoOn = false;
        bool settingsChanged = false;
        bool cardChanged = false;
        bool statusBit0 = false;
        bool liveRestricted = false;
        // Marks of the running shot: a calibration black shot is running, and whether the
        // camera has a card reader (set by the shot sequence for each shot).
        bool calibrationShot = false;
        bool cardReaderPresent = false;
        std::uint8_t status2Level = 0;
        // The attached body's feature flags (bit 0: live video through the body).
        std::uint32_t bodyFeatureFlags = 0;
        std::array<std::uint16_t, 2> captureRegion{};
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
    // Puts another interface (or none) in place of the current one and returns the one it
    // replaced, keeping the connection and the back's state: a caller that sets the link
    // aside for a moment puts it back without reconnecting.
    CHWInterface* SwapInterface(CHWInterface* hwInterface) {
        CHWInterface* previous = m_interface;
        m_interface = hwInterface;
        return previous;
    }
    CHWInterface* GetInterface() override { return m_interface; }
    int GetBackType() const override { return m_backType; }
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
    int ReadDataBuffer(std::uint32_t offset, std::uint8_t bufferId, void* data, std::uint32_t length,
                       bool async) override;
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
    // The back's debug information into the file: the mode page list, the debug text and
    // the log text (CBackDiagnostics::WriteDebugInfo).
    void WriteDebugInfo(std::FILE* file);
    // The exposure start (0xE1). Type 3: `argument` is the start value, flags bit 0 the
    // exposure flag and bit 1 the second flag, and the back answers the shot id. Type 7:
    // `argument` is the shot index, sent unless its bit 15 is set. Type 5 sends no argument.
    int SendStartShot(std::uint32_t argument, std::uint8_t flags, std::uint32_t* shotId);
    int DeleteFile(std::uint32_t fileId, std::uint32_t backId) override;
    int CompactCard() override;
    int SetCardFileFlag(std::uint16_t index, std::uint8_t value) override;
    int FreeHeldSlots(bool useCommand);
    int SetLiveVideoCommand(bool on);

    // ---- Firmware component versions and firmware file matching (CameraHWFirmwareVersions.cpp) ----
    // The version of a component by key (0 for keys a back type does not know, and for types
    // 3 to 8 while the identity is not valid); with `saved`, keys 4-6 give the saved words.
    std::uint32_t GetComponentVersion(int key, bool saved) const;
    // Inserts the known non-zero versions of a type 3, 5 or 7 back (overwriting entries).
    void FillComponentVersions(std::map<int, std::uint32_t>& versions) const;
    // Types 3 and 4: stores a newly written logic version (key 4, 5 or 6); -1 otherwise.
    int SetSavedLogicVersion(int key, std::uint16_t value);
    // True when the version found in the file equals the component's saved version; sets
    // `advised` (may be null) when an update of a type 3 or 4 back's program is advised.
    bool MatchesFirmwareFile(std::uint32_t length, const std::uint8_t* data, int key, bool* advised) const;
    bool MatchesProgramFile(const std::uint8_t* data, std::uint32_t length) const;
    bool MatchesLogicFile(const std::uint8_t* data, std::uint32_t length) const;
    // True when the memory module's 128 bytes cannot be read or differ from the reference.
    bool MemoryModuleDiffers();
    // The 128 bytes of the memory module the back is built with.
    static const std::array<std::uint8_t, 128>& MemoryModuleReference();

    // ---- Back identity, back information and sensor facts (CameraHWIdentity.cpp) ----
    // 0, -2 (identity page read failed) or -8 (a family without identity page).
    int ReadDeviceInfo();
    bool DeviceInfoUnchanged();
    void RefreshDeviceInfo();
    int ReadBackInfo();
    bool VerifyBackInfo();
    int EnsureBackInfo();
    // Null unless connected with valid back information.
    const SBackInfo* GetBackInfo() const;
    bool HasNoBackInfo() const { return !m_backInfo.valid; }
    std::uint32_t GetSerialNumber() const;
    std::uint32_t GetDeviceSerial() const;
    std::uint32_t GetControllerType() const;
    std::uint32_t GetFirmwareVersion() const override;
    std::uint32_t GetMemoryMegabytes() const;
    bool GetSerialText(std::string& text);
    bool GetRevisionText(std::string& text) const;
    std::uint32_t GetModelNumber() const;
    int GetModelCode() const;
    int GetCCDType() const;
    std::uint32_t GetCCDSerialNumber() const;
    int GetSensorVariant() const;
    int GetCalibrationGeneration() const;
    int GetImageWidth() const;
    bool GetSensorSize(int& width, int& height) const;
    std::int16_t GetOrientationAngle() const;
    std::uint16_t GetHardwareRevision();
    // Type 5: the two identification words (read from the back); type 7: those and the last
    // 16-bit part of the text. 0, the read error, or -8.
    int GetBoardIds(std::array<std::uint32_t, 3>& ids);
    struct SBackIdentityRecord {
        bool valid = false;
        std::int32_t serialNumber = 0;
        std::array<std::uint32_t, 2> identificationWords{};
        std::uint8_t revisionByte = 0;
        std::uint16_t productionYear = 0;
        std::uint8_t productionMonth = 0;
        std::uint8_t productionDay = 0;
        std::uint8_t modelNumber = 0;
        std::uint32_t ccdSerialNumber = 0;
        std::uint16_t eepromWord = 0;
        std::uint8_t ccdType = 0;
        std::array<std::uint16_t, 4> sensorValues{};
    };
    int ReadBackIdentityRecord(SBackIdentityRecord& record);
    int GetBaseISO() const;
    double GetMaxISO() const;
    double GetPixelValueScale() const;
    double GetSignalScale() const;
    double GetChannelGainFactor() const;
    // Sensor tables by CCD type ("later" asks for the values of a type-7 back).
    static int GetCCDPictureWidth(int ccdType, bool later);
    static int GetCCDPictureHeight(int ccdType, bool later, bool second);
    static int GetRawWidth(int ccdType);
    static int GetRawHeight(int ccdType);
    static int GetFirstColumn(int ccdType, bool flag);
    static int GetDarkColumnCount(int ccdType);
    static int GetLastDarkColumn(int ccdType);
    static int GetFirstRow(int ccdType);
    static int GetRawStride(int ccdType);
    static int GetLiveLineLimit(int ccdType, bool later);
    // The same for the attached back.
    int GetCCDPictureWidth() const { return GetCCDPictureWidth(GetCCDType(), m_backType == kBackLater); }
    int GetCCDPictureHeight(bool second) const {
        return GetCCDPictureHeight(GetCCDType(), m_backType == kBackLater, second);
    }
    int GetRawWidth() const { return GetRawWidth(GetCCDType()); }
    int GetRawHeight() const { return GetRawHeight(GetCCDType()); }
    int GetFirstColumn(bool flag) const { return GetFirstColumn(GetCCDType(), flag); }
    int GetDarkColumnCount() const { return GetDarkColumnCount(GetCCDType()); }
    int GetLastDarkColumn() const { return GetLastDarkColumn(GetCCDType()); }
    int GetFirstRow() const { return GetFirstRow(GetCCDType()); }
    int GetRawStride() const { return GetRawStride(GetCCDType()); }
    int GetLiveLineLimit() const { return GetLiveLineLimit(GetCCDType(), m_backType == kBackLater); }
    bool GetSixteenShotPattern(std::array<std::int8_t, 16>& first, std::array<std::int8_t, 16>& second) const;
    // Kind 0 single, 1 and 2 the multi-shot sequences, 3 and above others.
    bool CanCapture(bool flag, int kind);
    bool StoresCalibrationInBack() const;
    bool SupportsMultiShot() const;
    bool HasLiveVideo() const;
    bool CanAdjustDuringLiveVideo() const;
    int GetLiveVideoMode() const;
    int GetProtocolLevel() const;
    bool IsCCDType3() const { return GetCCDType() == 3; }
    // The short-sensor flag: a type-3 back whose 16-megapixel sensor (CCD type 4) reports
    // fewer rows than the full 4090 in its back information runs a cropped readout.
    bool IsShortSensor() const {
        return m_backType == kBackCalvex && m_backInfo.valid && m_backInfo.ccdType == 4 &&
               m_backInfo.sensorHeight != 0 && m_backInfo.sensorHeight < 4090;
    }
    bool IsLegacyFirmware6103() const { return m_backType == kBackLegacy && m_device.firmwareVersion > 6102; }
    bool IsLegacyFirmware6022() const { return m_backType == kBackLegacy && m_device.firmwareVersion > 6021; }

    // ---- Numbered commands of the older backs and data written to the back (CameraHWLegacy.cpp) ----
    // One of the two memory slot records of a back of types 1 and 2 (20 bytes): state (255
    // empty), five date and time bytes, the year (16-bit), a 32-bit value or two flag bytes,
    // a 32-bit value and a 16-bit value.
    using LegacySlotRecord = std::array<std::uint8_t, 20>;
    // The state of a firmware upload that WriteLegacyFirmwareStream goes on with, owned by
    // its caller. Status 0 go on, 1 a block is pending in the back, else the error of the
    // last block (-4 an image it refuses).
    struct SLegacyUploadState {
        std::uint32_t written = 0;
        std::uint32_t fill = 0;
        const std::uint8_t* data = nullptr;
        std::uint32_t remaining = 0;
        std::int32_t status = 0;
        bool bankSwitch = false;
        std::vector<std::uint8_t> block;
    };

    // One numbered command: a six-byte READ(6) or WRITE(6) block with the command's class
    // byte and sub-code and the length in bytes 2 to 4, sent no sooner than 17 ms after the
    // previous one (at once on firmware 5013 to 5026 or without a clock). 0 done; 1 pending
    // (the back is busy, the command is kept for the status poll, or an asynchronous command
    // has not ended); -7 numbered commands blocked; 252 command 33 on a back other than
    // type 2; 253 unknown index; 254 failed; 255 not connected or busy (nothing sent).
    int SendLegacyCommand(std::uint32_t length, int index, void* data, bool async);
    // Sends command 0 (length 6) or 22 to 24 asynchronously with a completion routine for
    // `argument` in the transport, and blocks further numbered commands until
    // UnblockLegacyCommands (a failed send unblocks them at once).
    int SendLegacyCommandAsync(int index, std::uint32_t length, void* data, void* argument);
    void UnblockLegacyCommands() { m_legacyBlocked = false; }
    bool AreLegacyCommandsBlocked() const { return m_legacyBlocked; }
    // Whether a command the busy back did not take is kept for the status poll.
    bool HasPendingLegacyCommand() const { return m_legacyPending.pending; }
    // A copy of memory slot record 1 (`slot1`) or 0; false without valid back information or
    // when the slot is empty.
    bool GetLegacySlotRecord(LegacySlotRecord& record, bool slot1) const;
    // Selects a memory slot for reading (command 25) and stores the uploaded data into one
    // (command 26). The four parameter bytes: (value bits 24-27) x 16 plus 1 for the slot
    // flag, then value bits 16-23, 8-15 and 0-7. A selection puts the capture mode to 3; a
    // store fills the slot's record from the saved upload header. The command's result.
    // After a selection, ReadImageChunk hands out the slot's `value` bytes.
    int SelectLegacySlot(std::uint32_t value, bool slot1);
    int StoreLegacySlot(std::uint32_t value, bool slot1);
    // The byte position of the next picture read (command 65, low byte first).
    int SetLegacyReadPosition(std::uint32_t position);
    // Reads picture data (command 64, asynchronous), with `first` the start of a picture read
    // (command 22) before it. -2 unless the capture mode is 1, a length and data are given and
    // the back is of type 1 with firmware above 6102; on 0 or 1 the length comes back 4 less.
    int ReadLegacyImage(std::uint32_t& length, void* data, bool first);
    // The camera delay of the back (command 9, two bytes, high byte first).
    int ReadLegacyCameraDelay(std::uint32_t& value);
    // The sensor temperature of a type-1 back (command 8, four bytes): the second reading,
    // averaged with twice the first on CCD type 3 (the first replaced by the second when
    // they are more than 10 apart); 15 bits. The command result.
    int ReadLegacyTemperature(int& degrees);
    // Command 34 without data; type 1 only (other types -8).
    int SendLegacyPlainCommand();
    // The short settings block: command 39 reads four bytes, of which the first two are
    // answered; command 40 writes five values, two zero bytes and the last value.
    int ReadLegacySettings(std::array<std::uint8_t, 2>& values);
    int WriteLegacySettings(const std::array<std::uint8_t, 5>& values, std::uint8_t last);
    // Writes a block of data to the back: on type 2 with command 33; otherwise with `start`
    // the upload start (command 29) first and then command 30, the first 32 bytes after a
    // start kept as the upload header. The length is capped at 0xFFFFFF; a failed start sets
    // it to 0. The capture mode becomes 3. 0 done, 1 pending.
    virtual int WriteLegacyBlock(const void* data, std::uint32_t& length, bool start);
    // Writes a program image (`logicImage` clear) or a logic image in fixed blocks, in bank
    // steps on a type-2 back; the caller calls again while it answers 1. 0 when finished or
    // failed (the state's status tells which).
    int WriteLegacyFirmwareStream(SLegacyUploadState& state, const void* data, std::uint32_t length,
                                  bool logicImage, bool first);
    // Starts the uploaded image (`send`: command 32 for a logic image, 31 for a program) and
    // then answers 1 while the back works; 501 ms after the start the six-byte status reply
    // is read (command 0) and its result returned, the back information (and for a program
    // also the identity) then to be read again.
    int ActivateLegacyFirmware(bool logicImage, bool send);
    const std::array<std::uint8_t, 6>& GetLegacyStatusReply() const { return m_legacyStatusReply; }

    // ---- Back status and capture sequence (CameraHWStatus.cpp) ----
    int RefreshStatus(int force, std::uint32_t maximumAge, CModePage* page);
    int GetStatusFlags(std::uint32_t& flags, std::uint32_t& reserved, bool& pictureReady) override;
    int ReadStatusBits(std::uint32_t& flags);
    void GetStatusRecord(SBackState& record);
    bool RefreshStatus2();
    void UpdateFromStatus2(const CModePage& page);
    void ApplyStatusBits(std::uint16_t bits);
    // 0, 1 or an error.
    virtual int StartCapture(int kind, int previewValue, int shotIndex, int shotCount, int interval, bool secondFlag);
    bool CheckCaptureDone(int& percent, int& pending);
    bool IsPictureReady(bool checkInterval);
    bool IsShotIntervalElapsed() const;
    int ResetCaptureSequence(int value);
    std::uint32_t GetTotalDelay(bool multiShot) const;
    std::uint32_t GetFullDelay();
    int SetLiveVideo(bool on);
    bool IsLiveFrameReady();
    void SetHostShooting(bool on, std::uint32_t rememberedSerial, int target, int typeIndex);
    int GetShootingTarget() const { return m_state.shootingTarget; }
    // Millivolts of the eight supply voltages (type 7); 0, the status error, or -2 when the
    // page read failed (the values are then left as they were).
    int ReadSupplyVoltages(std::uint32_t& statusFlags, std::array<std::int16_t, 8>& millivolts);
    void SetSettingsChanged(bool flag);
    int GetTemperature(int& degrees);
    int ReadTemperature(double& sensor);
    // The power-supply and sensor temperatures (degrees, 8.8 fixed point in the status page).
    // Only a type-3 back's status page carries the power-supply temperature: on other backs it
    // keeps its value.
    int ReadTemperature(double& powerSupply, double& sensor);
    int GetOrientation();
    int GetAdapter();
    int GetBackDateTime(CDateTime& dateTime);
    int SetBackDateTime(const CDateTime& dateTime);
    // Live video frame set-up: origin and size of the frame in sensor pixels, the
    // subsampling, the double mode and the exposure; the back answers the frame geometry.
    struct SLiveVideoSetup {
        int originX = 0;
        int originY = 0;
        int width = 0;
        int height = 0;
        int subsampling = 1;
        bool doubleMode = false;
        std::uint32_t exposure = 0;
        std::uint32_t byteSize = 0;
        int pixelsPerLine = 0;
        int lines = 0;
        int darkLines = 0;
    };
    int SetupLiveVideo(SLiveVideoSetup& setup);
    int GetBankState() const;
    int GetBackState() const;
    std::uint32_t GetShotStartTime() const { return m_lastShotStart; }

    // ---- Shot memory and image chunk reading (CameraHWMemory.cpp) ----
    struct SSlotEntry {
        std::uint32_t state = 0;
        std::uint32_t value1 = 0;
        std::uint32_t value2 = 0;
    };
    int GetSlotCount() const;
    bool ListMemorySlots(SSlotEntry* entries, int& count);
    bool SetMemorySlotStates(int count, const SSlotEntry* entries);
    virtual int CountStoredShots(bool queuedOnly);
    bool FindStoredShots(bool peek, std::uint32_t* count = nullptr);
    void CheckSelectedSlot();
    bool HasHeldShot();
    void DrainHeldShots();
    // The camera's name for the same read-through: every picture held in a type-3 back's
    // memory is read out and dropped, a type-1 back's capture sequence is reset.
    void DiscardHeldShots() { DrainHeldShots(); }
    int GetSlotFlag();
    virtual void RemoveQueuedShots(std::int64_t sequence);
    int ReadQueuedShot(void* data, std::uint32_t length, std::uint32_t queueIndex);
    virtual int ReadImageChunk(bool& end, void* data, std::uint32_t& length, bool first, bool async, int index,
                               bool allowQueue);
    // Header and preview reads refuse (-4, nothing read) a size from the back that passes
    // the caller's capacity.
    virtual int ReadShotHeader(void* data, std::uint32_t capacity, bool full, bool keepSelection, bool first,
                               bool* held);
    int ReadPreview(void* data, std::uint32_t capacity);
    // Type 3: the shot number of the selected shot's capture data record.
    int ReadShotNumberFromHeader(std::uint32_t& number);
    // Type 3: the oldest held shot with a file id of at least `minimumFileId`: its capture
    // data and its preview (into `buffer`, `size` in: the buffer's bytes, out: the preview
    // size); `reselect` selects shot-id entry 0 again afterwards.
    int ReadStoredShot(CK40_ImageCaptureData& captureData, std::uint32_t& size, void* buffer, bool reselect,
                       std::uint32_t minimumFileId, std::uint32_t& fileId);
    int ReleaseShot(void* data);
    int ReadAppendBuffer(std::uint32_t position);
    int WriteDataSelection(std::uint32_t fileId, std::uint32_t backId) override;
    int SelectShot(int index);
    int DeleteFiles(const std::uint32_t* pairs, int count) override;
    int DeleteShotFiles();
    virtual std::uint32_t GetCurrentShotId() const {
        return m_backType == kBackCalvex ? m_state.shotIds[0] : 0;
    }
    virtual std::uint32_t GetPictureSize() const { return m_state.pictureSize; }
    void SetPictureSize(std::uint32_t size) { m_state.pictureSize = size; }
    void SetPreviewWanted(bool wanted) { m_state.previewWanted = wanted; }
    void ClearExposureSeen() { m_state.exposureSeen = false; }
    bool IsExposureSeen() const { return m_state.exposureSeen; }
    void ClearPictureStored() { m_state.pictureStored = false; }
    void ClearCardChanged() { m_state.cardChanged = false; }
    void SetSingleExposure(bool single) { m_state.singleExposure = single; }
    bool IsLiveVideoRestricted() const { return m_state.liveRestricted; }

    // The back's card image directory: none unless connected with a valid identity, not a
    // calibration back, and not a type-7 back with an invalid serial.
    CK40_ImageDirectory* GetImageDirectory();

    // ---- Disk and card information (CameraHWCardDirectory.cpp) ----
    int RefreshDiskInfo(SDiskRecord* record, bool markStale);
    int ReadCardInfo();
    // Reads the card layout again and rebuilds (or, on types 5 and 7, refreshes) the card
    // image directory for the owner camera (none: the last owner given).
    void RefreshCardDirectory(IDeviceCamera* owner);
    std::uint32_t GetFileCount();
    // Type 7: the card information (read first when never read): the read time (LE32),
    // the 63 bytes of card figures and a byte 1 that marks a read. True when there is one.
    bool GetCardInfo(std::array<std::uint8_t, 72>& out);
    SDiskRecord* GetDiskRecord();
    void SetDiskTable(const std::vector<SDiskTableEntry>& entries) { m_diskTable = entries; }
    bool LookupDiskTable(std::uint32_t key, std::uint32_t& size, const void*& pointer) const;
    bool HasCardDirectory() const;
    bool IsCardBack() const {
        return m_backType == kBackCalvex || m_backType == kBackLeica || m_backType == kBackLater;
    }
    // The shot record and colour calibration record pairs the type-3 card directory found.
    const std::vector<SK40CalibrationPair>& GetCalibrationPairs() const { return m_calibrationPairs; }

    // What the card directory asks of the back.
    bool IsSecondBrandBack() const override;
    SK40CardLayout GetCardLayout() const override;
    // The pairs are the back's calibration table too: per back id, the data selection of its
    // calibration (shot) record and of its colour calibration record.
    void SetCalibrationPairs(std::vector<SK40CalibrationPair> pairs) override;
    CFileSpec GetCameraFolder() const override;
    bool GetConnectedSerial(std::uint32_t& serial) override;

    // ---- Exposure and capture settings (CameraHWExposure.cpp) ----
    // The body's exposure state: 16.16 rationals (numerator high, 0 = none). Type 7 keeps
    // the whole record; type 3 the values up to the shutter limits and the controllable bytes.
    struct SBodyExposure {
        std::uint32_t aperture = 0;
        std::uint32_t shutterTime = 0;
        std::array<std::uint32_t, 2> apertureLimits{};
        std::array<std::uint32_t, 2> shutterLimits{};
        std::array<std::uint32_t, 2> furtherValues{};
        std::uint32_t capabilityFlags = 0;
        std::uint8_t featureFlags = 0;
        std::array<std::uint32_t, 3> moreValues{};
        std::uint32_t firmwareValue = 0;
        std::int32_t model = 99;
        std::uint8_t last = 255;
    };
    static std::uint32_t ShutterIndexToMs(int index);
    static int ReverseShutterIndex(int index) { return index >= 0 && index < 46 ? 45 - index : 0; }
    static void GetAdjustRanges(double& gainLow, double& gainHigh, double& offsetLow, double& offsetHigh);
    static int GainToCode(double gain);
    static int OffsetToCode(double offset);
    bool GetTestWords(std::uint32_t& a, std::uint32_t& b) const;
    static std::uint32_t ClampRational(std::uint32_t value, std::uint32_t low, std::uint32_t high);
    int WriteCaptureSettings();
    int ReadBackSettings();
    int SetCameraDelay(std::uint32_t ms);
    std::uint32_t GetCameraDelay() const { return m_cameraDelay; }
    void SetShotDelay(std::uint32_t ms);
    void SetShotDelayIndex(int index) { SetShotDelay(ShutterIndexToMs(index)); }
    void StoreShotDelay(std::uint32_t ms) { m_shotDelay = ms; }
    std::uint32_t GetShotDelay() const { return m_shotDelay; }
    void SetMinShotInterval(std::uint32_t seconds) { m_minimumShotInterval = seconds * 1000; }
    std::uint32_t GetExpectedEndTime() const { return m_exposureEnd; }
    int SetExposureTime(std::uint32_t rational);
    int SetShutterIndex(int index);
    int SetAperture(std::uint32_t rational, bool apply);
    int SetApertureIndex(int index, bool apply);
    int ScaleAperture(double factor);
    int SetBodyApertureShutter(std::int32_t body, std::uint32_t aperture, std::uint32_t shutter);
    bool CanControlAperture() const;
    bool CanControlShutter() const;
    bool GetBodyExposureInfo(SBodyExposure& record);
    SBodyExposure& BodyExposure() { return m_body; }
    // Later backs.
    bool ReadCapture2ForWrite(CModePageCapture2& page);
    int SetCaptureMode(int mode);
    int SetCaptureOrientation(bool on);
    int SetCaptureRegion(int kind, int a, int b);
    int SetDebugFeature(std::uint32_t position);
    // Value 1 is written when its bit 15 is clear, values 2 and 3 when not negative; the text
    // (null: none) gives at most two lines of 28 characters.
    int SetBackDisplay(std::int32_t value3, bool apply, std::uint32_t value1, std::int32_t value2, const char* text);
    // Type 5: the seven capture values; type 7: the first three and 0. False on other types.
    bool GetCaptureValues(std::array<std::uint32_t, 7>& values) const;
    // The 20-byte extra record; null while its valid byte is clear (nothing here sets it).
    const std::uint8_t* GetExtraRecord() const { return m_extraValid ? m_extraRecord.data() : nullptr; }

    // ---- Camera body (CameraHWBody.cpp) ----
    int SetCameraBody(std::int32_t code, bool noWrite);
    void SetBodyCode(std::int32_t code);
    std::int32_t GetBodyCode() const;
    static bool IsKnownBodyCode(std::int32_t code);
    static bool IsRolleiModule(std::int32_t code, bool fallback) { return code >= 116 && code <= 118 ? true : fallback; }
    // Default delays of a body by index (code - 100, 0 to 35); false outside.
    static bool GetCameraBodyDelays(std::uint32_t& second, std::uint32_t& first, int index);
    bool BodyFeature(int code);
    int ReadCameraBody();
    // Forgets what was read of the attached body (it is read again before it is used).
    void ResetBodyState() {
        m_bodyRead = false;
        m_bodySync.fill(false);
    }
    // Clears the back's restart mark of the last status read (status bit 0).
    void ClearRestartMark() { m_state.statusBit0 = false; }
    int WriteCameraBody(bool force);
    int WriteBodyAndCapture();
    // 0, 252 (too many records) or -2.
    int ReadBodyTable(std::uint32_t adapterCount, std::uint32_t bodyCount);
    // Reads the later back's body page; without a body table, reads the table with the
    // page's counts.
    int ReadCameraBodyPage(CModePageCameraBody2& page);
    int FindBodyRecord(std::int32_t code) const;
    int AdapterOfRecord(int index) const;
    std::int32_t CodeOfRecord(int index) const;
    bool CopyBodyRecord(std::int32_t code, std::array<std::uint8_t, 88>& record) const;
    bool ResolveBodyCode(std::int32_t& code, bool tryFamily) const;
    // Whether a body table record (maker and model texts) names the body code, or with
    // code 99 the adapter type.
    static bool MatchBodyName(const std::uint8_t* record, std::int32_t code, int adapter);
    bool SupportsBodyModeSetting();
    // The kind of body page the back speaks: 3 (short page) or 7 (later page); 0 for others.
    int GetBodyKind() const;
    // The body's exposure mode (0 M, 1 A, 2 S, 3 P, 4 Pv); 255 when the body takes no mode
    // setting, the page cannot be read or holds no known mode.
    int GetBodyExposureMode();
    // Writes the mode to the body page; kCamNotAvailable when the body takes none,
    // kCamOutOfRange for a mode outside 0..4.
    int SetBodyExposureMode(int mode);
    bool SyncCameraBody(int& error, int kind);
    int ReadBodyShutter();
    // Type 7 with live video on and a body with the adjust value feature (bit 3).
    bool SetBodyAdjustValue(int value);
    int GetBodyAdapterCode() const { return m_bodyAdapter; }

    // ---- What the sensor calibration asks of the back (CameraHWCalibrationSupport.cpp) ----
    // Header rows in front of a raw shot: 22 for CCD types 4 and 6, 29 for 7, 19 for 8 and 9.
    int GetCcdHeaderLines() const;
    // Type 7 only: the picture's total bytes, the byte offset of the image behind its header
    // rows and the image bytes.
    bool GetPictureLayout(std::uint32_t& total, std::uint32_t& imageOffset, std::uint32_t& imageBytes, int reserved);
    // Type 3 from firmware 135: every row's sample in `column` must be `expected` (0xAA55).
    bool GetSyncColumnCheck(int& column, std::uint16_t& expected) const;
    // The read position of the current picture (types 3, 5 and 7).
    void SetPictureReadOffset(std::uint32_t value);
    // Four status values of the back: the status bits (bit 0: the back restarted), the bank
    // state, the back state and the status page version. 0 or the page read's error.
    int ReadBackStatusValues(std::array<std::uint32_t, 4>& values);
    // Type 3: bit 0 a checksum error from sensor board to link board (status bit 10), bit 1
    // from back to bank (status bit 11). 0 when read; kCamNotAvailable on other types.
    int ReadTransferChecksumStatus(std::uint32_t& flags);

    // ---- Calibration mode and the black box (CameraHWCalibrationMode.cpp) ----
    // The factory calibration serial numbers of each family (a setting, empty by default):
    // two for types 3 and 4, one for type 5, two for type 7; 0 marks an unused entry.
    struct SFactoryCalibrationSerials {
        std::array<std::int32_t, 2> calvex{};
        std::int32_t leica = 0;
        std::array<std::int32_t, 2> later{};
    };
    void SetFactoryCalibrationSerials(const SFactoryCalibrationSerials& serials) { m_factorySerials = serials; }
    bool IsCalibrationBack() const;
    // Asks "Run in calibration mode" on a type-7 back whose key line calls for it.
    void AskCalibrationMode();
    bool IsCalibrationDeclined() const { return m_calibrationDeclined; }
    int WriteBlackBoxText(std::uint32_t length, const char* text);
    int ReadBlackBoxReply(std::uint32_t& size, char* buffer);
    // `text` holds the zero-terminated command and `size` its capacity; on return the reply
    // and its length.
    int SendBlackBoxCommand(char* text, std::uint32_t& size);
    int SendBlackBoxText(const char* text);
    // The black box record of a family: pending byte, first value, four exposure shares, a
    // time in milliseconds and the box version byte.
    struct SBlackBoxRecord {
        std::uint8_t pending = 0;
        std::int32_t first = 0;
        std::array<std::int32_t, 4> shares{100, 100, 100, 100};
        std::int32_t time = 0;
        std::uint8_t version = 0;
    };
    // Six values (first, four shares in reverse, time) or null.
    int SetBlackBoxTimes(const float* values);
    int SetBlackBoxSlot(int number);
    int GetBlackBoxVersion(int* version);
    const SBlackBoxRecord& BlackBoxRecord() const { return m_blackBox[BlackBoxFamily()]; }
    // The black box text state of a type-3 calibration back.
    std::uint8_t GetBlackBoxFirmware() const { return m_boxFirmware; }
    const std::array<std::uint16_t, 5>& GetBlackBoxTextTimes() const { return m_boxTimes; }

    // ---- Predicates and accessors ----
    bool GetBusyFlag() const { return m_busy; }
    void SetBusyFlag(bool busy) { m_busy = busy; }
    // The owner camera's busy mark and its refusal (ICameraHWOwner).
    void SetCameraBusy(bool busy) override;
    bool IsCameraBusyLocked() const override;
    void SetTransferPosition(std::uint32_t length) override { m_state.transferPosition = length; }
    // A picture transfer that has begun and not reached its end; restarting it makes the
    // next chunk read from the picture's beginning.
    bool HasPendingTransfer() const {
        return m_state.captureState == 1 && m_state.transferPosition > 0 &&
               m_state.transferPosition < m_state.pictureSize;
    }
    void RestartPendingTransfer() { m_state.transferPosition = 0; }
    // The command object's clock (the system clock when none is set).
    std::uint32_t GetTickCount() override;
    CXMutex* GetCommandLock() const { return m_commandLock.get(); }
    void SetIdentityValue(int key, int value) { m_identityValues[key] = value; }
    const std::map<int, int>& GetIdentityValues() const { return m_identityValues; }
    bool HasUsableBackInfo() const;
    // The remote-control capability of the back, known once its identity page has been read
    // (0 before: the back offers none).
    int GetRemoteCapability() const { return m_device.valid ? 1 : 0; }
    bool IsUnsupportedBack() const {
        return m_backType == kBackLegacy2 || m_backType == kBackCalvexOld || m_backType == kBackLaterOld;
    }
    bool GetResetFlag() const { return m_resetFlag; }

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

    // What the capture fetcher asks of the back beyond the shot memory commands. The shot
    // memory operations it calls are virtual so that a simulated back can serve shots.
    // Bytes of the selected shot's header record: the identity record's header size (types
    // 5 and 7), else 4096.
    virtual std::uint32_t GetShotHeaderSize() { return m_device.headerSize != 0 ? m_device.headerSize : 4096; }
    // The calibration file kept in the back's flash (later backs; CameraHWStoredCalibration.cpp).
    // Read: size in: room, out: bytes read (at most the file's own total); kind 0 and 3 files
    // must start with "GAIN" and a version of 6 or more. Write: every byte, the last part
    // padded with zeros to whole blocks; 254 when a piece is not taken.
    virtual int ReadStoredCalibration(void* data, std::uint32_t& size, int kind, CProgress* progress);
    int WriteStoredCalibration(const void* data, std::uint32_t length, CProgress* progress);
    // ADC gain and offset into the back's EEPROM (types 3, 5, 7); -3 when the EEPROM page
    // cannot be read (nothing is written then), -1 on other types.
    int WriteADCSettings(std::uint16_t gain, std::uint16_t offset);
    // The ADC gain and offset the back's EEPROM holds (types 3, 5, 7); false when the page
    // cannot be read or the type keeps none.
    bool ReadADCSettings(std::uint16_t& gain, std::uint16_t& offset);
    // EEPROM and identity writes (CameraHWBackWrites.cpp); each reads its page first and
    // writes nothing when that fails (-1). Type 3: the gain and offset table with its piezo
    // values and flags, and the image id; the three reference gray values.
    int WriteGainTable(const SBackEEPROMTable& table, std::uint32_t imageId);
    int SetReferenceGray(const std::array<std::uint16_t, 3>& values);
    // Types 3 and 4 with a valid identity.
    int SetSerialAndVendor(std::uint32_t serial, std::uint8_t vendor);
    // Type 7: the hardware type of the EEPROM page.
    int SetModelNumber(std::uint8_t model);
    // The production identity (signature: null keeps the page's); reboots the back when the
    // model or sensor changed (type 5: the serial). 0, -1 or the page write's error.
    int WriteBackIdentity(const char* signature, std::uint8_t model, std::uint8_t ccdType);
    // With `reboot`: frees the card objects, reboots the back (mode 6) and disconnects the
    // transport; 1. Without: waits up to 8000 ms for the transport to connect (251 when it
    // does not), reads the identity again and sets target and body again; 0.
    int RebootAndReconnect(bool reboot);
    // Around a reboot the back makes by itself (after new operating code): with `prepare`
    // frees the card objects and disconnects the transport (1); without, waits up to 8000 ms
    // for the back to answer again as RebootAndReconnect(false) does (0, or 251).
    int SetRebootWait(bool prepare);
    void ReapplyTargetAndBody();
    // Type 7 above firmware 182: the back's log text (whole 512-byte blocks, at least `size`
    // in: the size wanted, out: the text's size), zero-terminated; none otherwise.
    std::unique_ptr<char[]> ReadBackText(std::uint32_t& size);
    // The back's memory is ready for a calibration read (type 7: the memory page's flag);
    // other types never report ready.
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
        bool IsClaimed() const { return m_held; }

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

    // Small views of the camera body control, the exposure settings and the card image
    // directory that the identity, status and memory code asks.
    bool BodyControlIsBlackBox() const { return m_state.bodyCode == 250; }
    // The black box body with the owner's black box active hook answering true.
    bool IsBlackBoxOwnerActive();
    bool BodyControlCanRunLiveVideo() const {
        return m_state.bodyCode != 250 && (m_state.bodyFeatureFlags & 1) != 0;
    }
    // Settings may change while live video runs: bit 2 of the body feature flags.
    bool BodyControlCanAdjustLiveVideo() const { return (m_state.bodyFeatureFlags & 4) != 0; }
    // A body whose information was read and whose capability flags lack bit 1 refuses a
    // capture asked with the check flag.
    bool BodyControlRefusesCheckedCapture() const { return m_bodyRead && (m_body.capabilityFlags & 2) == 0; }
    std::uint32_t ExposureSettingsStoredShutterTime() const { return m_body.shutterTime; }
    // Sends the numbered command the busy back did not take again (the status poll); true
    // while it stays pending or is still on its way.
    bool ResendPendingLegacyCommand();
    // Connect's reset of a type-1 back: command 1, the identity, the extra delay of early
    // firmware, the minimum firmware, then after 250 ms the back information and, on firmware
    // 5013 to 5026 and from 6000, command 41 with the power-up default.
    int ConnectLegacyBack(int minimumFirmware);
    void CardDirectoryFree();
    CK40_ImageDirectory* CardDirectoryRefresh();
    // The capture data record of a shot header as the back sends it (CameraHWCardRecords.cpp).
    bool CardRecordsDecodeCaptureData(const std::uint8_t* bytes, std::uint32_t size, CK40_ImageCaptureData& record);
    bool CardRecordsDecodeShotNumber(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t& number);
    void CardDirectoryMarkStale() { m_device.disk.directoryStale = true; }

    // The status flags and shot queue of the later backs, as a new back starts them.
    void ClearLaterBackFlags();
    // Status-refresh pieces.
    int RefreshType7Status();
    void ApplyType3Bits(const CModePage& page);
    int ReadStatusPage(CModePage& page);
    bool ReadMemory3(std::unique_ptr<CModePage>& page);
    bool ReadMemory7(std::unique_ptr<CModePage>& page);
    int ReadType3Picture(bool& end, void* data, std::uint32_t& length, bool first, bool async, int index);
    // Types 1 and 2: the next chunk of the memory slot selected for reading.
    int ReadLegacySlotChunk(bool& end, void* data, std::uint32_t& length, bool first, bool async);
    // Types 1 and 2 have no status page: their flag word comes from the command state.
    int GetLegacyStatusFlags(std::uint32_t& flags, bool& pictureReady);
    int ReadType7Picture(bool& end, void* data, std::uint32_t& length, bool first, bool async, bool allowQueue);
    int ClipToSize(bool& end, std::uint32_t& length, bool first, std::uint32_t size);
    int ReadWholePieces(std::uint8_t firstBuffer, std::uint8_t nextBuffer, void* data, std::uint32_t size);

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
    // Numbered commands of the older backs: the time of the last one, the command the busy
    // back did not take, the block flag, the upload header and the slot records.
    struct SLegacyPending {
        bool pending = false;
        int index = 0;
        std::uint32_t length = 0;
        void* data = nullptr;
        bool async = false;
    };
    bool m_hasLegacyTime = false;
    std::uint32_t m_lastLegacyTime = 0;
    SLegacyPending m_legacyPending;
    bool m_legacyBlocked = false;
    bool m_uploadHeaderPending = false;
    std::array<std::uint8_t, 32> m_uploadHeader{};
    std::array<std::uint8_t, 6> m_legacyStatusReply{};
    std::array<LegacySlotRecord, 2> m_legacySlots{LegacySlotRecord{255}, LegacySlotRecord{255}};
    // The byte count of the memory slot selected for reading; 0 when none is selected.
    std::uint32_t m_legacySlotBytes = 0;
    bool m_activationNoted = false;
    std::uint32_t m_activationTime = 0;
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
    std::map<int, int> m_identityValues;
    std::int32_t m_previousBackState = 0;
    SFactoryCalibrationSerials m_factorySerials;
    SBodyExposure m_body;
    std::uint8_t m_apertureControllable = 0;
    std::uint8_t m_shutterControllable = 0;
    std::uint8_t m_furtherBodyByte = 0;
    bool m_bodyRead = false;
    std::array<std::uint8_t, 20> m_extraRecord{};
    bool m_extraValid = false;
    // Exposure value, shutter time, aperture and ISO changed on the body.
    std::array<bool, 4> m_bodySync{};
    int m_bodyAdapter = 0;
    std::vector<std::uint8_t> m_bodyTable;
    std::uint32_t m_bodyTableCounts[2] = {0, 0};
    // The capture page delays, the same rule for every write of the type-3 capture page:
    // exposure time and post delay (from the shot delay, at least 125 ms).
    struct SCaptureDelays {
        std::uint32_t exposure = 0;
        std::uint16_t post = 0;
    };
    SCaptureDelays CaptureDelays() const;
    void ProgramCaptureDelays(CModePageCapture& page);
    const std::uint8_t* BodyRecord(int index, bool bodyPart) const;
    void ReadBodyLimits(CModePageCameraBody2& page);
    // Body 143: its member and the member's firmware from the relay page.
    void ReadBodyModel();
    void ApplyBodyChangeFlags(const CModePageCameraBody2& page);
    std::array<SBlackBoxRecord, 3> m_blackBox{};
    std::uint8_t m_boxFirmware = 11;
    float m_boxTimeScale = 1.0f;
    std::array<std::uint16_t, 5> m_boxTimes{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::size_t BlackBoxFamily() const { return m_backType == kBackLeica ? 1 : m_backType == kBackLater ? 2 : 0; }
    void InitialiseBlackBoxText();
    int SendBlackBoxTimesText(const float* values);

    std::shared_ptr<CK40_ImageDirectory> m_cardDirectory;
    IDeviceCamera* m_cardOwner = nullptr;
    std::vector<SDiskTableEntry> m_diskTable;
    std::vector<SK40CalibrationPair> m_calibrationPairs;
};
