// The three calibration files of a back serial (gain frame, black frame, column correction)
// read by CK40Calibration::SetSerial. The input is split into the three files; a flag byte
// pads the frame files to the length below which they count as missing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "camera/storage/K40Calibration.h"

namespace {

std::string FileName(int serial, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof(name), "KZ%08d.%s", serial, extension);
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 5)
        return 0;
    const int backType = data[0] % 8;
    const bool pad = (data[1] & 1) != 0;
    const std::size_t first = std::min<std::size_t>(data[2] * 64u, size - 4);
    const std::size_t second = std::min<std::size_t>(data[3] * 64u, size - 4 - first);
    const std::uint8_t* body = data + 4;
    static int serial = 0;
    serial = (serial + 1) % 100000000;
    const char* extensions[3] = {"ccd", "cvb", "xml"};
    const std::uint8_t* parts[3] = {body, body + first, body + first + second};
    const std::size_t sizes[3] = {first, second, size - 4 - first - second};
    for (int i = 0; i < 3; ++i) {
        const std::string path = fuzz::WriteScratchFile(FileName(serial, extensions[i]), parts[i], sizes[i]);
        if (pad && i < 2)
            std::filesystem::resize_file(path, CK40Calibration::kMinimumFrameFileBytes);
    }
    CFileSpec folder;
    folder.SetName(fuzz::ScratchFolder());
    CK40Calibration calibration(backType, folder, (data[1] & 2) != 0);
    calibration.SetSerial(serial);
    for (const char* extension : extensions)
        std::filesystem::remove(fuzz::ScratchFolder() + "/" + FileName(serial, extension));
    return 0;
}
