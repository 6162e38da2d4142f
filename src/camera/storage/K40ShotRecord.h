// Shot records: a dark or gain frame of 16-bit samples with a small header, kept on a
// back's card under a file id of 0xFFFF0000 or above. In memory, in the back's form
// (record word order, see K40RecordLayout.h) and in the stream form of calibration files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "imagefiles/K40Date.h"

class CStream;

struct CK40ShotRecord {
    std::uint32_t totalSize = 0;
    std::uint32_t fileId = 0;
    std::uint16_t version = 0;
    std::uint16_t parameter = 0;
    CK40_Date date;
    std::uint16_t flags = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t checksum = 0;
    std::array<std::uint16_t, 3> centre{};
    std::uint32_t backSerial = 0;
    // The caller's sample buffer and how many samples it holds; null for the header alone.
    std::uint16_t* samples = nullptr;
    std::size_t sampleCapacity = 0;
    // The record was found in host byte order; encoding such a record scrambles its samples.
    bool hostOrder = false;
};

// The sample scramble of host-order records: a 16-bit key starting at the seed and advanced
// by key = key x multiplier + increment (mod 65536). One setting for the whole program.
struct SShotScramble {
    std::uint16_t seed = 0x7A3D;
    std::uint16_t multiplier = 0x6255;
    std::uint16_t increment = 0x3619;
};
SShotScramble GetShotScramble();
void SetShotScramble(const SShotScramble& scramble);

constexpr std::size_t kShotHeaderSize = 64;

void InitShotRecord(CK40ShotRecord& record);
void InitShotHeader(std::uint16_t height, std::uint16_t width, CK40ShotRecord& record, std::uint16_t parameter,
                    std::uint32_t backSerial, std::uint16_t* samples, std::size_t sampleCapacity);
void SetCentreValues(CK40ShotRecord& record, std::uint16_t first, std::uint16_t second, std::uint16_t third);
// Next file id; bits 4-7 of the flags count on, wrapping within those bits.
void NextShotNumber(CK40ShotRecord& record);
// The thousands digit of the back serial is 3, or the record is in host order.
bool IsModelThreeSerial(const CK40ShotRecord& record);

// A plausible shot header in back form: its total size, else 0.
std::uint32_t CheckShotHeader(const std::uint8_t* buffer, std::size_t size);
// The back serial of a header in back form (0 before version 2 or when too short).
std::uint32_t ShotHeaderSerial(const std::uint8_t* buffer, std::size_t size);
// Marks a chunk of a record read from the back, starting at record offset `offset`, as host
// order: a version word below 256 is swapped, and the samples' words are swapped.
void FixShotByteOrder(std::size_t offset, std::uint8_t* data, std::size_t length);

// Header fields of a back-form record; false when short, the version passes 10 or the file
// id lies below 0xFFFF0000.
bool DecodeShotHeader(CK40ShotRecord& record, const std::uint8_t* buffer, std::size_t size);
// The whole record, cropped to 4090 columns when asked. False when the buffer, the record's
// size or the sample buffer cannot hold the samples, or a crop source is too small.
bool DecodeShotRecord(CK40ShotRecord& record, const std::uint8_t* buffer, std::size_t size, bool crop);
// The back form; false when the buffer is smaller than the total size or the total size
// does not hold the samples.
bool EncodeShotRecord(const CK40ShotRecord& record, std::uint8_t* buffer, std::size_t capacity);

bool ReadShotRecordFromStream(CStream* stream, CK40ShotRecord& record);
void WriteShotRecordToStream(CStream* stream, const CK40ShotRecord& record);
