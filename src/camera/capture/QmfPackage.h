// The firmware package file (.qmf) in memory: a header, a test list, a file list of chained
// data blocks and, from format 5 on, a directory and a sequence table. All numbers are
// little-endian and every offset counts from the start of the file. From format 4 on the body
// (from byte 12) is descrambled with the keyed stream of the package library.
//
// A package is outside data: CheckQmfPackage checks every offset, count, text, block chain
// and step operand that a run reads before anything is sent, and the accessors of SQmfImage
// never read outside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "camera/capture/QmfLib.h"

struct SQmfImage {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;

    bool Holds(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size && length <= size - offset;
    }
    // 0 for bytes outside the file.
    std::uint8_t U8(std::uint64_t offset) const { return Holds(offset, 1) ? data[offset] : 0; }
    std::uint16_t U16(std::uint64_t offset) const;
    std::uint32_t U32(std::uint64_t offset) const;
    // The zero-terminated text at the offset; empty for offset 0 or a text that does not end
    // inside the file.
    std::string Text(std::uint32_t offset) const;
    // True when the offset is 0 or holds a text that ends inside the file.
    bool HoldsText(std::uint32_t offset) const;
};

struct SQmfHeader {
    std::uint16_t version = 0;
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint32_t number = 0;
    std::uint32_t packageVersion = 0;
    std::uint32_t nameOffset = 0;
    std::uint32_t descriptionOffset = 0;
    std::uint32_t testList = 0;
    std::uint32_t fileList = 0;
    // Format 5.
    std::uint32_t sequenceTable = 0;
    std::uint16_t upgradeStart = 0;
    std::uint16_t testStart = 0;
};

// Sizes of the records.
inline constexpr std::uint32_t kQmfHeaderSize = 36;
inline constexpr std::uint32_t kQmfTestEntrySize = 5;
inline constexpr std::uint32_t kQmfFileEntrySize = 14;
inline constexpr std::uint32_t kQmfBlockSize = 16;
inline constexpr std::uint32_t kQmfStepSize = 6;
inline constexpr std::uint32_t kQmfMaxSteps = 1000;

// Test types.
enum EQmfTest : std::uint8_t {
    kQmfModTest = 0,
    kQmfSerialNumberTest = 1,
    kQmfAttachedModuleTest = 2,
    kQmfInfoMessageTest = 3,
    kQmfQuestionMessageTest = 4,
    kQmfEepromReadoutTest = 5,
    kQmfCameraModelTest = 6,
    kQmfFirmwareVersionTest = 7,
};
// File types.
inline constexpr std::uint8_t kQmfFlashFile = 0;
inline constexpr std::uint8_t kQmfEepromFile = 1;
inline constexpr std::uint8_t kQmfTestCommandFile = 2;

// True for the magic "KQZT".
bool HasQmfMagic(const SQmfImage& image);
// Reads the header (and the directory of format 5) of a descrambled image; false when the
// file is too short for them.
bool ReadQmfHeader(const SQmfImage& image, SQmfHeader& header);
// Descrambles the body in place (format 4 and 5): false without a key stream.
bool DescrambleQmf(SQmfImage& image, QmfKeyStream keyStream);
// Empty when every record a run reads lies inside the file, else what is wrong.
std::string CheckQmfPackage(const SQmfImage& image, const SQmfHeader& header);

// The test list and file list entries.
std::uint8_t QmfTestCount(const SQmfImage& image, const SQmfHeader& header);
std::uint8_t QmfTestType(const SQmfImage& image, const SQmfHeader& header, unsigned index);
std::uint32_t QmfTestData(const SQmfImage& image, const SQmfHeader& header, unsigned index);
std::uint8_t QmfFileCount(const SQmfImage& image, const SQmfHeader& header);
// The offset of file entry `index` (14 bytes).
std::uint32_t QmfFileEntry(const SQmfHeader& header, unsigned index);
// The sequence table's step count.
std::uint16_t QmfStepCount(const SQmfImage& image, const SQmfHeader& header);
// Null when a step of the type may run with the operand, else what is wrong: a test or file
// step must name an entry of its list (every entry is checked with the package).
const char* QmfStepProblem(const SQmfImage& image, const SQmfHeader& header, std::uint8_t type,
                           std::uint8_t operand);
