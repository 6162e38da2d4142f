// Fuzzes what comes from outside in a firmware package run. Byte 0 picks the part:
// 0: the package reader, its check, the bulk messages of its files and the walk of its test
//    sequence (the rest of the input is the package; formats 4 and 5 are descrambled with a
//    fixed stream first);
// 1: the reply matching of the relay messages: the rest of the input is cut into replies of
//    up to 32 bytes (each led by its length byte) that a scripted device delivers to the
//    module test, memory transfer, module information and flash requests;
// 2: the conversion of a back's debug text (the rest of the input as delivered bytes).
// Nothing may be read or written outside the input, and every walk must end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "camera/capture/QmfLib.h"
#include "camera/capture/QmfPackage.h"
#include "camera/capture/QmfSequence.h"
#include "camera/capture/QmfSteps.h"
#include "camera/commands/BackDiagnostics.h"

namespace {

void Stream(std::uint32_t seed, std::uint8_t* stream, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        stream[i] = static_cast<std::uint8_t>(seed >> 24);
    }
}

// A device object that answers every read with the next scripted reply.
class CScriptedDevice : public CQmfCalvex {
public:
    CScriptedDevice(const std::uint8_t* data, std::size_t size) : CQmfCalvex(nullptr, nullptr, nullptr), m_data(data), m_size(size) {
        fConnected = true;
    }
    std::int32_t SendMessage(const std::uint8_t* message) override {
        return message[2] > kQmfMaxCount ? kQmfMessageTooLong : kQmfNoError;
    }
    std::int32_t Read(std::uint8_t* buffer) override {
        if (m_at >= m_size)
            return kQmfReceiveEmpty;
        const std::size_t count = std::min<std::size_t>({m_data[m_at], kQmfMessageArea, m_size - m_at - 1});
        std::memcpy(buffer, m_data + m_at + 1, count);
        m_at += 1 + count;
        return kQmfNoError;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

void FuzzPackage(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    SQmfImage image{bytes.data(), bytes.size()};
    const std::uint16_t version = image.U16(4);
    if (version >= 4 && version <= 5)
        DescrambleQmf(image, &Stream);
    SQmfHeader header;
    if (!ReadQmfHeader(image, header) || !CheckQmfPackage(image, header).empty())
        return;
    for (unsigned i = 0; i < QmfFileCount(image, header); ++i)
        BuildBulkMessage(image, QmfFileEntry(header, i), 0);
    if (version == 5) {
        CQmfLib library(nullptr, nullptr, nullptr);
        SQmfRun run{library, image, header};
        RunTestSequence(run, "Q3D", 210);
        // The upgrade walk without a device: every step that talks fails at once.
        RunUpgradeSequence(run);
    }
}

void FuzzReplies(const std::uint8_t* data, std::size_t size) {
    CQmfLib library(nullptr, nullptr, nullptr);
    library.SetDevice(new CScriptedDevice(data, size));
    std::uint8_t r1 = 0, r2 = 0, r3 = 0;
    ModTestRequest(library, 0x84, 0x50, 50, 0, 0, 0, &r1, &r2, &r3);
    std::uint8_t out[8] = {};
    TransferMemory(out, library, nullptr, 0x28, 0x50, 2, 8, 0x840);
    std::uint8_t information[9] = {};
    ReadModuleInfo(library, 0x50, information);
    const std::uint8_t chunk[16] = {};
    WriteFlashChunk(chunk, library, 0x84, 0x50, 16, 0x1000);
    int mode = 0;
    WakeUp(library, mode);
}

void FuzzDebugText(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> text(data, data + size);
    text.push_back(0x5A);
    CBackDiagnostics::ConvertDebugText(text.data(), static_cast<std::uint32_t>(size));
    if (std::memchr(text.data(), 0, text.size()) == nullptr)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    switch (data[0] % 3) {
    case 0: FuzzPackage(data + 1, size - 1); break;
    case 1: FuzzReplies(data + 1, size - 1); break;
    default: FuzzDebugText(data + 1, size - 1); break;
    }
    return 0;
}
