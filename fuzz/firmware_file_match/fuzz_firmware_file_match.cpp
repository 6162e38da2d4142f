// Fuzzes the search for a version number in a firmware file: byte 0 picks the back type and
// byte 1 the component key; the rest is the file, handed over in a buffer of exactly its
// size so that a read past its end is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "camera/commands/CameraHW.h"

namespace {
constexpr int kTypes[] = {1, 2, 3, 4, 5, 7, 8};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    CCameraHW hw(nullptr);
    hw.SetBackType(kTypes[data[0] % 7]);
    hw.DeviceIdentity().valid = true;
    hw.DeviceIdentity().firmwareVersion = static_cast<std::uint16_t>(data[1] * 3);
    const int key = data[1] % 30;
    std::unique_ptr<std::uint8_t[]> file(new std::uint8_t[size - 2]);
    std::copy(data + 2, data + size, file.get());
    const std::uint32_t length = static_cast<std::uint32_t>(size - 2);
    bool advised = false;
    (void)hw.MatchesFirmwareFile(length, file.get(), key, &advised);
    (void)hw.MatchesProgramFile(file.get(), length);
    (void)hw.MatchesLogicFile(file.get(), length);
    return 0;
}
