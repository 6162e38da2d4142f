#include "camera/capture/QmfPackage.h"

#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr std::uint32_t kDescrambleStart = 12;
constexpr std::uint32_t kDirectorySize = 16;

// Bytes of a test's data by type (including the text offsets it holds).
std::uint32_t TestDataSize(std::uint8_t type) {
    switch (type) {
    case kQmfModTest: return 19;
    case kQmfSerialNumberTest: return 9;
    case kQmfAttachedModuleTest: return 7;
    case kQmfInfoMessageTest: return 4;
    case kQmfQuestionMessageTest: return 12;
    case kQmfEepromReadoutTest: return 24;
    case kQmfCameraModelTest: return 4;
    case kQmfFirmwareVersionTest: return 9;
    default: return 0;
    }
}

// The text offsets inside a test's data.
std::vector<std::uint32_t> TestTextFields(std::uint8_t type) {
    switch (type) {
    case kQmfModTest: return {15};
    case kQmfSerialNumberTest: return {0, 5};
    case kQmfAttachedModuleTest: return {3};
    case kQmfInfoMessageTest: return {0};
    case kQmfQuestionMessageTest: return {0, 4, 8};
    case kQmfCameraModelTest: return {0};
    default: return {};
    }
}

// Walks a file's block chain: every block and its data inside the file, no block twice.
// Answers the chain's blocks (empty with `error` set when the chain is bad).
std::vector<std::uint32_t> WalkChain(const SQmfImage& image, std::uint32_t first, std::string& error) {
    std::vector<std::uint32_t> blocks;
    std::set<std::uint32_t> seen;
    for (std::uint32_t block = first; block != 0; block = image.U32(std::uint64_t{block} + 12)) {
        if (!image.Holds(block, kQmfBlockSize)) {
            error = "a data block lies outside the file";
            return {};
        }
        if (!seen.insert(block).second) {
            error = "a block chain runs in a circle";
            return {};
        }
        if (!image.Holds(image.U32(std::uint64_t{block} + 8), image.U32(std::uint64_t{block} + 4))) {
            error = "a block's data lies outside the file";
            return {};
        }
        blocks.push_back(block);
    }
    return blocks;
}

std::string CheckFiles(const SQmfImage& image, const SQmfHeader& header) {
    if (!image.Holds(header.fileList, 1))
        return "the file list lies outside the file";
    const unsigned count = QmfFileCount(image, header);
    if (!image.Holds(std::uint64_t{header.fileList} + 1, std::uint64_t{count} * kQmfFileEntrySize))
        return "the file list lies outside the file";
    for (unsigned i = 0; i < count; ++i) {
        const std::uint32_t entry = QmfFileEntry(header, i);
        if (!image.HoldsText(image.U32(std::uint64_t{entry} + 6)))
            return "a file description does not end inside the file";
        std::string error;
        const std::vector<std::uint32_t> blocks = WalkChain(image, image.U32(std::uint64_t{entry} + 10), error);
        if (!error.empty())
            return error;
        std::uint64_t total = 0;
        for (std::uint32_t block : blocks) {
            const std::uint32_t length = image.U32(std::uint64_t{block} + 4);
            if (image.U8(std::uint64_t{entry} + 1) == kQmfTestCommandFile && length != 3)
                return "a test command block is not 3 bytes long";
            total += length;
        }
        if (total != image.U32(std::uint64_t{entry} + 2))
            return "a file's size differs from its blocks";
    }
    return {};
}

std::string CheckReadout(const SQmfImage& image, const SQmfHeader& header, std::uint32_t data) {
    const unsigned file = image.U8(std::uint64_t{data} + 22);
    const unsigned blockIndex = image.U8(std::uint64_t{data} + 23);
    if (file >= QmfFileCount(image, header))
        return "an EEPROM readout names a file the package lacks";
    std::string error;
    const std::vector<std::uint32_t> blocks =
        WalkChain(image, image.U32(std::uint64_t{QmfFileEntry(header, file)} + 10), error);
    if (blockIndex >= blocks.size())
        return "an EEPROM readout names a block the file lacks";
    if (image.U32(std::uint64_t{data} + 5) > image.U32(std::uint64_t{blocks[blockIndex]} + 4))
        return "an EEPROM readout is larger than its block";
    return {};
}

std::string CheckTests(const SQmfImage& image, const SQmfHeader& header) {
    if (!image.Holds(header.testList, 1))
        return "the test list lies outside the file";
    const unsigned count = QmfTestCount(image, header);
    if (!image.Holds(std::uint64_t{header.testList} + 1, std::uint64_t{count} * kQmfTestEntrySize))
        return "the test list lies outside the file";
    for (unsigned i = 0; i < count; ++i) {
        const std::uint8_t type = QmfTestType(image, header, i);
        const std::uint32_t data = QmfTestData(image, header, i);
        if (!image.Holds(data, TestDataSize(type)))
            return "a test's data lies outside the file";
        for (std::uint32_t field : TestTextFields(type))
            if (!image.HoldsText(image.U32(std::uint64_t{data} + field)))
                return "a test's text does not end inside the file";
        if (type == kQmfEepromReadoutTest)
            if (std::string error = CheckReadout(image, header, data); !error.empty())
                return error;
    }
    return {};
}

std::string CheckSequence(const SQmfImage& image, const SQmfHeader& header) {
    if (!image.Holds(header.sequenceTable, 2))
        return "the sequence table lies outside the file";
    const unsigned steps = QmfStepCount(image, header);
    if (!image.Holds(std::uint64_t{header.sequenceTable} + 2, std::uint64_t{steps} * kQmfStepSize))
        return "the sequence table lies outside the file";
    for (unsigned i = 0; i < steps; ++i) {
        const std::uint64_t step = std::uint64_t{header.sequenceTable} + 2 + std::uint64_t{i} * kQmfStepSize;
        if (const char* problem = QmfStepProblem(image, header, image.U8(step), image.U8(step + 1)))
            return problem;
    }
    return {};
}

} // namespace

std::uint16_t SQmfImage::U16(std::uint64_t offset) const {
    return Holds(offset, 2) ? static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8)) : 0;
}

std::uint32_t SQmfImage::U32(std::uint64_t offset) const {
    if (!Holds(offset, 4))
        return 0;
    return data[offset] | (data[offset + 1] << 8) | (data[offset + 2] << 16) |
           (static_cast<std::uint32_t>(data[offset + 3]) << 24);
}

bool SQmfImage::HoldsText(std::uint32_t offset) const {
    return offset == 0 || (offset < size && std::memchr(data + offset, 0, size - offset) != nullptr);
}

std::string SQmfImage::Text(std::uint32_t offset) const {
    if (offset == 0 || !HoldsText(offset))
        return {};
    return reinterpret_cast<const char*>(data + offset);
}

bool HasQmfMagic(const SQmfImage& image) {
    return image.Holds(0, 4) && std::memcmp(image.data, "KQZT", 4) == 0;
}

bool ReadQmfHeader(const SQmfImage& image, SQmfHeader& header) {
    if (!image.Holds(0, kQmfHeaderSize))
        return false;
    header.version = image.U16(4);
    header.year = image.U16(6);
    header.month = image.U8(8);
    header.day = image.U8(9);
    header.hour = image.U8(10);
    header.minute = image.U8(11);
    header.number = image.U32(12);
    header.packageVersion = image.U32(16);
    header.testList = image.U32(28);
    header.fileList = image.U32(32);
    if (header.version < 5) {
        header.nameOffset = image.U32(20);
        header.descriptionOffset = image.U32(24);
        return true;
    }
    const std::uint32_t directory = image.U32(20);
    if (!image.Holds(directory, kDirectorySize))
        return false;
    header.nameOffset = image.U32(directory);
    header.descriptionOffset = image.U32(std::uint64_t{directory} + 4);
    header.sequenceTable = image.U32(std::uint64_t{directory} + 8);
    header.upgradeStart = image.U16(std::uint64_t{directory} + 12);
    header.testStart = image.U16(std::uint64_t{directory} + 14);
    return true;
}

bool DescrambleQmf(SQmfImage& image, QmfKeyStream keyStream) {
    if (keyStream == nullptr)
        return false;
    if (image.size <= kDescrambleStart)
        return true;
    const std::uint32_t seed = (static_cast<std::uint32_t>(image.data[8]) << 24) | (image.data[9] << 16) |
                               (image.data[10] << 8) | image.data[11];
    const std::size_t count = image.size - kDescrambleStart;
    std::vector<std::uint8_t> stream(count);
    keyStream(seed, stream.data(), count);
    for (std::size_t i = 0; i < count; ++i)
        image.data[kDescrambleStart + i] ^= stream[i];
    return true;
}

std::string CheckQmfPackage(const SQmfImage& image, const SQmfHeader& header) {
    if (!image.HoldsText(header.nameOffset) || !image.HoldsText(header.descriptionOffset))
        return "the name or description does not end inside the file";
    if (std::string error = CheckFiles(image, header); !error.empty())
        return error;
    if (std::string error = CheckTests(image, header); !error.empty())
        return error;
    if (header.version >= 5)
        return CheckSequence(image, header);
    return {};
}

std::uint8_t QmfTestCount(const SQmfImage& image, const SQmfHeader& header) {
    return image.U8(header.testList);
}

std::uint8_t QmfTestType(const SQmfImage& image, const SQmfHeader& header, unsigned index) {
    return image.U8(std::uint64_t{header.testList} + 1 + std::uint64_t{index} * kQmfTestEntrySize);
}

std::uint32_t QmfTestData(const SQmfImage& image, const SQmfHeader& header, unsigned index) {
    return image.U32(std::uint64_t{header.testList} + 2 + std::uint64_t{index} * kQmfTestEntrySize);
}

std::uint8_t QmfFileCount(const SQmfImage& image, const SQmfHeader& header) {
    return image.U8(header.fileList);
}

std::uint32_t QmfFileEntry(const SQmfHeader& header, unsigned index) {
    return header.fileList + 1 + index * kQmfFileEntrySize;
}

std::uint16_t QmfStepCount(const SQmfImage& image, const SQmfHeader& header) {
    return image.U16(header.sequenceTable);
}

const char* QmfStepProblem(const SQmfImage& image, const SQmfHeader& header, std::uint8_t type,
                           std::uint8_t operand) {
    if (type == 0 && operand >= QmfTestCount(image, header))
        return "a step runs a test the package lacks";
    if (type == 1 && operand >= QmfFileCount(image, header))
        return "a step downloads a file the package lacks";
    return nullptr;
}
