// A simulated camera back for the tests of the camera command layer, reached through a
// recording transport (or any transport that hands it the CDBs). It answers:
// - INQUIRY with the 96 bytes the test set (vendor, product, revision text);
// - MODE SENSE(10) and MODE SELECT(10) of pages 0x20 to 0x2E from per-page images (the page
//   from its code byte on), optionally delivering fewer bytes than asked (a short page);
// - READ(10) and WRITE(10) by buffer id and offset (offset bits 24-28 in CDB byte 1);
// - 0xDF with the busy byte: busy while scripted busy replies remain or until a clock time;
// - the numbered commands of the older backs (READ(6) and WRITE(6)) with good status, reads
//   answering zeros; the command record keeps each block with its data;
// - the vendor commands with good status (0xE1 answers a shot id, 0xF0 a back word, 0xEE the
//   relay bytes the test set).
// It records every CDB with its data-out bytes, can fail or time out a command and can
// vanish, lets each command take time on the test's clock and asynchronous commands end
// some time after they were sent.
//
// LoadFamily gives it the images of one back family (types 3, 4, 5, 7 and 8): identity and
// EEPROM pages (programmed, blank or implausible), a status page that follows a timeline on
// the clock, capture, memory, disk and display pages, and a picture in the family's buffers:
// - type 3: READ(10) of buffer 2 restarts the picture, buffers 3 and 4 continue it (each at
//   offset 0);
// - type 5: buffer 9 at offset 0 continues the picture; a start command restarts it;
// - the body table of a later back in buffer 82 (BodyTableRecord gives one 88-byte record);
// - type 3: the FAT page (100 entries, no files) and the FAT in buffer 61 as the test sets it;
// - types 5 and 7: the logical disk page; type 7 also the card and card FAT pages; the card
//   FAT in buffer 80 as the test sets it (PutCardFile), its files by index in buffers 7 to 9;
// - types 1 and 2 (the older backs, which only take the numbered commands): command 0 answers
//   the status reply the test set, command 9 the camera delay (high byte first), command 22
//   restarts the picture, command 65 sets its read position (four bytes, low byte first) and
//   command 64 delivers it from there, as does command 23 (the transfer queue's data chunk); two memory slots take uploads and hand them out
//   (SetLegacySlot);
// - type 7: buffer 9 holds the picture at its byte offsets; buffer 6 delivers a queued
//   shot's bytes, its offset field carrying the slot (bits 0-6) and the piece's start in
//   512-byte units (bits 8-23), or below firmware 200 just the slot;
// - type 3 card files (SetCardFile): READ(10) of buffer 8 at offset 0 restarts the file that
//   the data selection page (0x2B: back id at 4, file id at 8) names, buffer 9 continues it
//   (a file the test did not set fails the read with status -1);
//   buffer 62 at offset n answers the small records of FAT slots n, n + 1, ... (SetSmallRecord;
//   each slot as long as the FAT page's small records); buffer 73
//   answers zeros of the length asked when the test put nothing there.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testing/SimulatedDevice.h"

class CManualClock;

class CSimulatedCameraBack : public CSimulatedDevice {
public:
    explicit CSimulatedCameraBack(CManualClock* clock = nullptr);

    SSimReply Execute(const SSimCommand& command) override;
    bool IsAsyncAnswerReady() override;

    // INQUIRY data: vendor (8 bytes), product (16) and the revision text at byte 32, each
    // exactly as given (no padding is added beyond the 96 cleared bytes).
    void SetInquiry(const std::string& vendor, const std::string& product, const std::string& revision);
    // Delivers only the first `count` INQUIRY bytes.
    void SetInquiryDelivered(std::uint32_t count) { fInquiryDelivered = count; }

    // The page image from its code byte on; `delivered` limits the bytes a MODE SENSE
    // answers (header included), 0 for no limit.
    void SetPage(std::uint8_t code, std::vector<std::uint8_t> page, std::uint32_t delivered = 0);
    // The page as the last MODE SELECT left it (from its code byte on).
    const std::vector<std::uint8_t>& Page(std::uint8_t code) { return fPages[code].image; }
    // A copy of the page the host last wrote with MODE SELECT (from its code byte on; empty
    // before the first write); readable from any thread while the back runs.
    std::vector<std::uint8_t> WrittenPage(std::uint8_t code) const;

    std::vector<std::uint8_t>& Buffer(std::uint8_t id) { return fBuffers[id]; }

    // The back's own clock: from now on the status page (0x21) is at least 24 bytes long and
    // carries the date and time at page offsets 8 to 14 (year little-endian, month, day,
    // hour, minute, second), running with the host's local time; a MODE SELECT of the status
    // page sets it to the date it carries.
    void RunBackClock() { fClockRuns = true; }

    // 0xDF answers busy for the next `count` queries, or while the clock is before `until`.
    void SetBusyReplies(int count) { fBusyReplies = count; }
    void SetBusyUntil(std::uint32_t clockTime) { fBusyUntil = clockTime; }
    void SetBusyForever(bool busy) { fBusyForever = busy; }
    // Each exposure start (0xE1) keeps the back busy this long on the clock (0: not at all).
    void SetExposureBusyTime(std::uint32_t milliseconds) { fExposureBusyTime = milliseconds; }

    void SetShotId(std::uint32_t id) { fShotId = id; }
    // Each exposure start (0xE1) answers the shot id, then adds `step` to it (0: the same id).
    void SetShotIdStep(std::uint32_t step) { fShotIdStep = step; }
    void SetBackWord(std::uint32_t word) { fBackWord = word; }
    void SetRelayReply(std::vector<std::uint8_t> bytes) { fRelayReply = std::move(bytes); }

    // An asynchronous command ends this long after it was sent, on the clock (0: as soon as
    // the transport polls it).
    void SetAsyncTime(std::uint32_t milliseconds) { fAsyncTime = milliseconds; }
    // Every command with this opcode takes this long on the clock.
    void SetDuration(std::uint8_t opcode, std::uint32_t milliseconds) { fDurations[opcode] = milliseconds; }
    // The next command with this opcode fails with CHECK CONDITION (or the given status).
    void FailNext(std::uint8_t opcode, std::int16_t status = 2) { fFailures[opcode] = status; }
    // The next command with this opcode takes 20 s and answers no data with status -1.
    void TimeOutNext(std::uint8_t opcode) { fTimeOuts[opcode] = true; }
    // From now on every command answers as a device that is gone (status -1).
    void Vanish() { fVanished = true; }
    // Called for every command before it is answered (on the sending thread).
    void SetCommandHook(std::function<void(const SSimCommand&)> hook) { fHook = std::move(hook); }

    std::vector<SSimCommand> CommandsWithOpcode(std::uint8_t opcode) const;
    // The exposures started (0xE1) so far; readable from any thread while the back runs.
    int ExposureStarts() const { return fExposureStarts.load(); }

    // A black box on data buffer 5: each text written there (up to its zero byte) is kept and
    // answered with the reply the function gives, which the next READ(10) of buffer 5
    // delivers once (later reads deliver nothing until the next text).
    void SetBlackBox(std::function<std::string(const std::string&)> reply) { fBlackBox = std::move(reply); }
    const std::vector<std::string>& BlackBoxTexts() const { return fBlackBoxTexts; }

    // ---- Family images ----
    enum class EEEPROMImage { kProgrammed, kBlank, kImplausible };
    struct SFamilyFacts {
        std::uint16_t firmware = 0;
        std::uint32_t serial = 0;
        std::uint8_t ccdType = 0;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        std::uint32_t blockSize = 0;
    };
    // Live video of a type-3 back: the sample of the sensor at a sensor row and column (the
    // mosaic's colour follows their parity: red at even rows and columns; any row and
    // column, the sensor's edge included) and the active area's size. While live video is
    // on (command 0xE7) the status reports a frame ready, the live-video page answers the
    // frame's size for the window it was given, and READ(10) of buffer 2 starts a frame that
    // buffers 3 and 4 continue: its lines of 16-bit big-endian samples from the window's
    // crop column and row on, in pairs of neighbouring rows, every binning-th pair and in a
    // binned window the whole width.
    struct SLiveSensor {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::function<std::uint16_t(std::uint32_t row, std::uint32_t column)> sample;
    };
    // Gives a type-3 back without one its live-video page (28 bytes).
    void SetLiveSensor(SLiveSensor sensor);
    bool IsLiveVideoOn() const { return fLiveOn; }
    // The frames begun since the back was made.
    std::uint32_t LiveFramesStarted() const { return fLiveFrames; }

    // Inquiry and pages of a back of the type; firmware 0 keeps the family's default
    // (150 for types 3 and 4 as revision, 99 for the old types, 120 for 5, 200 for 7, 6200
    // for types 1 and 2).
    void LoadFamily(int backType, EEEPROMImage eeprom = EEEPROMImage::kProgrammed, std::uint16_t firmware = 0);
    const SFamilyFacts& Facts() const { return fFacts; }
    // A little-endian field of a page image (the page is grown as needed).
    void SetPageField(std::uint8_t code, std::size_t offset, std::uint32_t value, int width);
    std::uint32_t PageField(std::uint8_t code, std::size_t offset, int width);

    // The status page from `from` on (clock milliseconds): bank state, back state and status
    // bits (page bytes 4, 5 and 6-7). The last spell that has begun answers.
    struct SStatusSpell {
        std::uint32_t from = 0;
        std::uint8_t bankState = 1;
        std::uint8_t backState = 2;
        std::uint16_t statusBits = 0;
    };
    void SetStatusTimeline(std::vector<SStatusSpell> spells) { fStatusSpells = std::move(spells); }

    // The memory page of a type-3 back: header, preview and picture sizes and its slots. A
    // holding slot (state 2) is freed when the picture the data selection names is read
    // through to its end (buffer 4).
    struct SSlot3 {
        std::uint8_t state = 0;
        std::uint32_t backId = 0;
        std::uint32_t fileId = 0;
    };
    void SetMemory3(std::uint32_t headerSize, std::uint32_t previewSize, std::uint32_t pictureSize,
                    const std::vector<SSlot3>& slots);
    // Memory page 2 of a type-7 back.
    struct SSlot7 {
        std::uint32_t state = 0;
        std::uint32_t totalSize = 0;
        std::uint32_t deliveredSize = 0;
        std::uint32_t sequence = 0;
        std::uint32_t flags = 0;
    };
    void SetMemory7(const std::vector<SSlot7>& slots);

    // One body table record: the maker and model texts and the flag word.
    static std::vector<std::uint8_t> BodyTableRecord(const std::string& maker, const std::string& model,
                                                     std::uint32_t flags = 0);

    // The picture the family's buffers deliver; a queued shot's bytes by slot.
    void SetPicture(std::vector<std::uint8_t> picture);
    // The same for a picture the caller keeps and gives at every exposure (a dark frame): the
    // back reads it where it is, so that an exposure's start copies nothing.
    void SetSharedPicture(std::shared_ptr<const std::vector<std::uint8_t>> picture);
    void SetSlotPicture(std::uint8_t slot, std::vector<std::uint8_t> bytes) { fSlotPictures[slot] = std::move(bytes); }
    // Types 1 and 2: the six-byte status reply of command 0 and the camera delay of command 9.
    void SetLegacyStatusReply(std::vector<std::uint8_t> reply) { fLegacyStatusReply = std::move(reply); }
    // The two temperature readings (command 8 answers them high byte first) and the short
    // settings block (command 39 answers its first four bytes, command 40 stores eight).
    void SetLegacyTemperatures(std::uint16_t first, std::uint16_t second) {
        fLegacyTemperatures = {first, second};
    }
    void SetLegacySettings(std::vector<std::uint8_t> bytes) { fLegacySettings = std::move(bytes); }
    const std::vector<std::uint8_t>& LegacySettings() const { return fLegacySettings; }
    void SetCameraDelay(std::uint16_t milliseconds) { fCameraDelay = milliseconds; }
    // Types 1 and 2: the data stored in memory slot 0 or 1. An upload (command 29, then
    // blocks of command 30, or command 33 on type 2) is stored into the slot that command 26
    // names, cut to the length it gives; command 25 selects a slot for reading, after which
    // command 22 restarts and command 64 delivers the slot's bytes (zeros past its end).
    void SetLegacySlot(int slot, std::vector<std::uint8_t> bytes) { fLegacySlots[slot & 1] = std::move(bytes); }
    const std::vector<std::uint8_t>& LegacySlot(int slot) const { return fLegacySlots[slot & 1]; }
    // Type 3: the bytes of a card file, by (back id, file id), and the small record of a
    // FAT slot.
    void SetCardFile(std::uint32_t backId, std::uint32_t fileId, std::vector<std::uint8_t> bytes) {
        fCardFiles[{backId, fileId}] = std::move(bytes);
    }
    void SetSmallRecord(std::uint32_t slot, std::vector<std::uint8_t> bytes) { fSmallRecords[slot] = std::move(bytes); }
    // Types 5, 7 and 8: the bytes of a card file by its index; READ(10) of buffer 7 at offset n
    // answers the start of file n (its header), buffer 8 at offset n restarts file n, buffers
    // 9 and 13 continue the file last restarted (on type 5, buffer 9 continues the card file
    // only until the next exposure start; it continues the picture again after it).
    void SetIndexedCardFile(std::uint32_t index, std::vector<std::uint8_t> bytes) {
        fIndexedCardFiles[index] = std::move(bytes);
    }
    // Types 5, 7 and 8: a file on the card, as its FAT entry in buffer 80 at `index` (a regular
    // file, the path from byte 20, the file's size as the entry's second value) and as the
    // indexed card file `index`; the logical disk page counts at least index + 1 entries.
    void PutCardFile(std::uint32_t index, const std::string& path, std::vector<std::uint8_t> bytes);
    // Deletes the back was asked for: (back id, file id); types 5 and 7 have back id 0.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> DeletedFiles() const;

    // ---- The relay page (0x2D) and the camera bus behind it (SimulatedCameraBackRelay.cpp) ----
    // A message the host put on the relay page (its bytes without checksum and terminator),
    // or the wake-up line raised or released.
    struct SRelayEvent {
        enum class EKind { kMessage, kWakeUpRaised, kWakeUpReleased };
        EKind kind = EKind::kMessage;
        std::vector<std::uint8_t> message;
    };
    // The camera bus: answers an event with the messages the camera sends back (delivered one
    // per relay page read); false for a message that nobody takes (the relay stays busy).
    using RelayBus = std::function<bool(const SRelayEvent&, std::vector<std::vector<std::uint8_t>>&)>;
    // The relay page of the loaded family (type 7: 60 bytes with `version`, else 48 bytes);
    // the relay reports ready once switched on and started, unless `ready` is false.
    void LoadRelayPage(std::uint8_t version = 1, bool ready = true);
    void SetRelayBus(RelayBus bus) { fRelayBus = std::move(bus); }
    // After each message the status page's relay-busy bit stays set for this many reads.
    void SetRelayBusyReads(int count) { fRelayBusyReads = count; }
    // The messages the host sent, in order; checksum or terminator faults are counted.
    const std::vector<std::vector<std::uint8_t>>& RelayMessages() const { return fRelayMessages; }
    int RelayFaults() const { return fRelayFaults; }
    // Bulk download statuses (status, progress) that the relay page reports after the start
    // flag, one per read; the last one stays.
    void SetBulkStatuses(std::vector<std::pair<std::uint8_t, std::uint8_t>> statuses) {
        fBulkStatuses = std::move(statuses);
    }
    int BulkStarts() const { return fBulkStarts; }

    // ---- Diagnostics areas ----
    // A text in a data buffer as the back delivers it: 32-bit big-endian words, zero-padded
    // (a reader that ends the text at the word holding the zero keeps whole words only).
    void SetWordText(std::uint8_t bufferId, const std::string& text);
    // Pattern memory for buffer 72 (SDRAM, byte offsets) and 73 (disk, 512-byte blocks): kept
    // as the 1 MiB pieces written, a piece of the test pattern by its block number only.
    // `Corrupt` makes one 32-bit word read back as `value` (offset in the buffer's units
    // times the unit, plus the byte offset).
    void Corrupt(std::uint8_t bufferId, std::uint64_t byteOffset, std::uint32_t value) {
        fCorruptions[bufferId][byteOffset] = value;
    }
    // Bytes written to the disk (buffer 73), counting the pattern pieces.
    std::uint64_t DiskBytesWritten() const { return fDiskBytesWritten; }
    // 0x1D with these kinds keeps the back busy (0xDF) for the given time on the clock.
    void SetSelfTestTime(std::uint8_t kind, std::uint32_t milliseconds) { fSelfTestTimes[kind] = milliseconds; }
    // EEPROM bytes that 0xEE answers by selector (4 SDRAM, 1 bank, 5 back) and address.
    void SetRelayBytes(std::uint8_t selector, std::vector<std::uint8_t> bytes) {
        fRelayBytes[selector] = std::move(bytes);
    }

    // ---- The calibration flash (SimulatedCameraBackFlash.cpp) ----
    // Writes to buffer 138 are kept by byte offset and must be whole blocks of the family's
    // block size (others fail with CHECK CONDITION). Type 3: buffers 10 and 11 take an offset
    // field of 0 (start again) or 1 (append) for writes and reads alike.
    // After each reboot (0xD0) the status page's validation bit (bit 3) is set once `delay`
    // milliseconds of the clock have passed; without this call it never is.
    void ValidateAfterReboot(std::uint32_t delay) {
        fValidationDelay = delay;
        fValidates = true;
    }
    int Reboots() const { return fReboots; }
    // Reads of the buffer answer the byte at this offset inverted (a spoiled flash cell).
    void SpoilByte(std::uint8_t bufferId, std::uint32_t offset) { fSpoiled[bufferId].push_back(offset); }

private:
    // A delete command (0xE2) with its (back id, file id) pairs frees their FAT entries.
    void ForgetDeletedFiles(const SSimCommand& command);
    SSimReply Answer(const SSimCommand& command);
    std::uint32_t fAsyncTime = 0;
    std::uint32_t fAsyncDue = 0;
    bool FlashWrite(const SSimCommand& command, SSimReply& reply);
    bool FlashRead(const SSimCommand& command, SSimReply& reply);
    void FlashStatusBits(std::vector<std::uint8_t>& statusPage);
    void OnReboot();
    bool fValidates = false;
    std::uint32_t fValidationDelay = 0;
    std::uint32_t fRebootTime = 0;
    int fReboots = 0;
    std::map<std::uint8_t, std::vector<std::uint32_t>> fSpoiled;
    std::map<std::uint8_t, std::size_t> fAppendRead;

    bool IndexedCardRead(const SSimCommand& command, SSimReply& reply);
    std::map<std::uint32_t, std::vector<std::uint8_t>> fIndexedCardFiles;
    std::uint32_t fIndexedCardFile = 0;
    std::size_t fIndexedCardPosition = 0;
    bool fIndexedCardRestarted = false;

    void OnRelayWrite();
    void PatchRelayPage(std::vector<std::uint8_t>& image);
    bool RelayBusyNow();
    bool PatternWrite(const SSimCommand& command);
    bool PatternRead(const SSimCommand& command, SSimReply& reply);
    void SelfTest(std::uint8_t kind);
    SSimReply RelayByteReply(const SSimCommand& command);

    RelayBus fRelayBus;
    bool fRelayReady = true;
    bool fRelayStarted = false;
    bool fRelayStuck = false;
    int fRelayBusyReads = 0;
    int fRelayBusyLeft = 0;
    std::vector<std::vector<std::uint8_t>> fRelayMessages;
    std::vector<std::vector<std::uint8_t>> fRelayReplies;
    int fRelayFaults = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> fBulkStatuses;
    std::size_t fBulkRead = 0;
    int fBulkStarts = 0;
    std::map<std::uint8_t, std::map<std::uint64_t, std::int64_t>> fPatternPieces;
    std::map<std::uint8_t, std::map<std::uint64_t, std::uint32_t>> fCorruptions;
    std::uint64_t fDiskBytesWritten = 0;
    std::map<std::uint8_t, std::uint32_t> fSelfTestTimes;
    std::map<std::uint8_t, std::vector<std::uint8_t>> fRelayBytes;

    std::function<std::string(const std::string&)> fBlackBox;
    std::vector<std::string> fBlackBoxTexts;
    std::string fBlackBoxReply;

    struct SPage {
        std::vector<std::uint8_t> image;
        std::uint32_t delivered = 0;
    };

    SSimReply ModeSense(const SSimCommand& command);
    SSimReply ModeSelect(const SSimCommand& command);
    SSimReply BufferRead(const SSimCommand& command);
    SSimReply BufferWrite(const SSimCommand& command);
    SSimReply BusyQuery();
    SSimReply StreamRead(const SSimCommand& command);
    SSimReply QueuedShotRead(const SSimCommand& command);
    SSimReply LegacyRead(const SSimCommand& command);
    // Type 3 card reads (buffers 8, 9, 62 and 73); false when the test set nothing for them.
    bool CardRead(const SSimCommand& command, SSimReply& reply);
    SSimReply LegacyWrite(const SSimCommand& command);
    // Live video (SimulatedCameraBackLive.cpp): the page's answer to a new window, and the
    // frame reads of buffers 2 to 4.
    void AnswerLiveWindow();
    SSimReply LiveRead(const SSimCommand& command);

    CManualClock* fClock;
    std::vector<std::uint8_t> fInquiry;
    std::uint32_t fInquiryDelivered = 96;
    std::map<std::uint8_t, SPage> fPages;
    std::map<std::uint8_t, std::vector<std::uint8_t>> fBuffers;
    int fBusyReplies = 0;
    std::uint32_t fBusyUntil = 0;
    std::uint32_t fExposureBusyTime = 0;
    bool fBusyForever = false;
    std::uint32_t fShotId = 1;
    std::uint32_t fShotIdStep = 0;
    std::atomic<int> fExposureStarts{0};
    mutable std::mutex fWrittenLock;
    std::map<std::uint8_t, std::vector<std::uint8_t>> fWritten;
    std::uint32_t fBackWord = 0;
    std::vector<std::uint8_t> fRelayReply{0, 0};
    std::map<std::uint8_t, std::uint32_t> fDurations;
    std::map<std::uint8_t, std::int16_t> fFailures;
    std::map<std::uint8_t, bool> fTimeOuts;
    bool fVanished = false;
    std::function<void(const SSimCommand&)> fHook;
    int fFamily = 0;
    SFamilyFacts fFacts;
    std::vector<SStatusSpell> fStatusSpells;
    // The picture of SetPicture, or the one of SetSharedPicture (then fPicture is empty).
    const std::vector<std::uint8_t>& Picture() const { return fSharedPicture ? *fSharedPicture : fPicture; }
    std::vector<std::uint8_t> fPicture;
    std::shared_ptr<const std::vector<std::uint8_t>> fSharedPicture;
    std::size_t fStreamPosition = 0;
    std::map<std::uint8_t, std::vector<std::uint8_t>> fSlotPictures;
    std::vector<std::uint8_t> fLegacyStatusReply = std::vector<std::uint8_t>(6, 0);
    std::array<std::uint16_t, 2> fLegacyTemperatures{28, 28};
    std::vector<std::uint8_t> fLegacySettings = std::vector<std::uint8_t>(8, 0);
    std::uint16_t fCameraDelay = 80;
    std::vector<std::uint8_t> fLegacySlots[2];
    std::vector<std::uint8_t> fLegacyUpload;
    // The slot command 64 reads from; -1 for the picture.
    int fLegacyReadSlot = -1;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint8_t>> fCardFiles;
    std::size_t fCardFilePosition = 0;
    std::map<std::uint32_t, std::vector<std::uint8_t>> fSmallRecords;
    SLiveSensor fLiveSensor;
    bool fLiveOn = false;
    bool fClockRuns = false;
    // The back's clock minus the host's local time, in seconds.
    std::int64_t fClockOffset = 0;
    // The frame of the current window, made again once the window changes.
    std::vector<std::uint8_t> fLiveFrame;
    bool fLiveFrameStale = true;
    std::size_t fLivePosition = 0;
    std::uint32_t fLiveFrames = 0;
};

// Fields of a back command's descriptor: the transfer length (bytes 6 to 8) and the buffer
// offset (bits 24-28 in byte 1, then bytes 3 to 5); 0 when the descriptor is too short.
inline std::uint32_t SimCdbLength(const std::vector<std::uint8_t>& cdb) {
    return cdb.size() >= 9 ? (static_cast<std::uint32_t>(cdb[6]) << 16) | (cdb[7] << 8) | cdb[8] : 0;
}
inline std::uint32_t SimCdbOffset(const std::vector<std::uint8_t>& cdb) {
    return cdb.size() >= 6 ? (static_cast<std::uint32_t>(cdb[1] & 0x1F) << 24) |
                                 (static_cast<std::uint32_t>(cdb[3]) << 16) | (cdb[4] << 8) | cdb[5]
                           : 0;
}
