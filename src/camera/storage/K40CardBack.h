// IK40CardBack: what the card image directory asks of the command object of the back whose
// card it lists. The back's command layer implements it; the directory finds it behind its
// owner camera's command layer.
#pragma once

#include <cstdint>
#include <vector>

#include "core/FileSpec.h"

// The card layout of the back as its storage pages give it. Type 3: the FAT of the internal
// disk (sectors of 512 bytes); types 5 and 7: only the number of card FAT entries counts.
struct SK40CardLayout {
    std::uint32_t sectorSize = 512;
    std::uint32_t fatEntries = 0;
    std::uint32_t smallLength = 0; // sectors of a small record (header and preview)
    std::uint32_t largeLength = 0; // sectors of a large record (image data)
    std::uint32_t firstDataSector = 0;
    std::uint32_t endSector = 0;
    // Below 2: 16-byte FAT entries, else 32-byte entries.
    std::uint32_t fatFormat = 0;
};

// The calibration records of one back stored on a type-3 card: the newest shot record
// (bit 7 of the file id's lowest byte clear) and the newest colour calibration record (set).
struct SK40CalibrationPair {
    std::uint32_t backId = 0;
    std::uint32_t shotRecordId = 0;
    std::uint32_t colorRecordId = 0;
    bool operator==(const SK40CalibrationPair&) const = default;
};

class IK40CardBack {
public:
    virtual ~IK40CardBack() = default;

    virtual int GetBackType() const = 0;
    // True, with the back's serial number, when the back is connected and its device id was read.
    virtual bool GetConnectedSerial(std::uint32_t& serial) = 0;
    virtual std::uint32_t GetFirmwareVersion() const = 0;
    // The back's card carries the second maker's name.
    virtual bool IsSecondBrandBack() const = 0;
    virtual SK40CardLayout GetCardLayout() const = 0;
    // Replaces the list of calibration record pairs found on the card.
    virtual void SetCalibrationPairs(std::vector<SK40CalibrationPair> pairs) = 0;
    // The owner camera's folder (where "BadSectors.txt" lies); empty when there is none.
    virtual CFileSpec GetCameraFolder() const = 0;

    // 0 (or 1 for an asynchronous read) on success, negative on failure.
    virtual int ReadDataBuffer(std::uint32_t offset, std::uint8_t bufferId, void* data, std::uint32_t length,
                               bool async) = 0;
    virtual int DeleteFile(std::uint32_t fileId, std::uint32_t backId) = 0;
    // `pairs` holds (back id, file id) pairs.
    virtual int DeleteFiles(const std::uint32_t* pairs, int count) = 0;
    virtual int SetCardFileFlag(std::uint16_t index, std::uint8_t value) = 0;
    virtual int CompactCard() = 0;

    // What the card export and the FAT tools need beyond listing the card.
    // Selects the file that data buffers 8 and 9 deliver (type 3); 0 or a negative code.
    virtual int WriteDataSelection(std::uint32_t fileId, std::uint32_t backId) {
        (void)fileId, (void)backId;
        return -1;
    }
    // The owning camera's busy mark, which keeps its capture polling off the back while a
    // long transfer runs.
    virtual void SetCameraBusy(bool busy) { (void)busy; }
    // Bit 15 of the owning camera's state word: the camera may not be marked busy now.
    virtual bool IsCameraBusyLocked() const { return false; }
    // Type 7: the length the next buffer-8 read announces as the running transfer position.
    virtual void SetTransferPosition(std::uint32_t length) { (void)length; }
    // The camera's millisecond clock.
    virtual std::uint32_t GetTickCount() { return 0; }
};
