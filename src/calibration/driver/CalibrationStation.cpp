#include "calibration/driver/CalibrationStation.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/records/SensorCalibration3884.h"
#include "camera/commands/CalibrationKeyFile.h"

namespace {

bool IsPlainFileName(const char* name) {
    if (name == nullptr || *name == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p != 0; ++p)
        if (*p == '/' || *p == '\\' || static_cast<unsigned char>(*p) < 32) return false;
    return true;
}

void PutStationLE16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutStationLE32(std::uint8_t* p, std::uint32_t v) {
    PutStationLE16(p, v & 0xFFFF);
    PutStationLE16(p + 2, v >> 16);
}

}  // namespace

std::string CalibrationFirmwarePath(const char* name) {
    if (!IsPlainFileName(name)) return {};
    return SensorBackOutputPath(name);
}

std::FILE* OpenCalibrationTextFile(char mode, const char* name) {
    const std::string path = CalibrationFirmwarePath(name);
    if (path.empty()) return nullptr;
    return std::fopen(path.c_str(), mode == 'a' ? "ab" : "wb");
}

std::FILE* OpenFirmwareFile(const char* mode, const char* name) {
    if (mode == nullptr) return nullptr;
    const std::string path = CalibrationFirmwarePath(name);
    if (path.empty()) return nullptr;
    return std::fopen(path.c_str(), mode);
}

bool OpenCalibrationReport(CCameraCalibration& calibration, const char* name, std::FILE*& file, const char* mode) {
    file = nullptr;
    if (name == nullptr) return false;
    const bool append = mode != nullptr && std::strcmp(mode, "a") == 0;
    const bool opened = append ? calibration.OpenSectionForAppend(name, 1) : calibration.OpenSection(name, 1, 0);
    if (opened) return true;
    const std::string fallback = std::string("D_") + name;
    file = OpenFirmwareFile(mode != nullptr ? mode : "w", fallback.c_str());
    return false;
}

std::uint8_t* ReadWholeFile(std::FILE* file, std::size_t& size) {
    size = 0;
    if (file == nullptr) return nullptr;
    std::uint8_t* data = nullptr;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        if (end >= 0 && std::fseek(file, 0, SEEK_SET) == 0) {
            const std::size_t length = static_cast<std::size_t>(end);
            data = new (std::nothrow) std::uint8_t[length == 0 ? 1 : length];
            if (data != nullptr && std::fread(data, 1, length, file) != length) {
                delete[] data;
                data = nullptr;
            }
            if (data != nullptr) size = length;
        }
    }
    std::fclose(file);
    return data;
}

std::uint8_t* LoadFirmwareFile(const char* name, std::size_t& size) {
    size = 0;
    std::FILE* file = OpenFirmwareFile("rb", name);
    return file != nullptr ? ReadWholeFile(file, size) : nullptr;
}

void RemoveCalibrationKeyLines(std::string& text, const char* key) {
    if (key == nullptr || *key == 0) return;
    std::size_t at;
    while ((at = text.find(key)) != std::string::npos) {
        std::size_t end = at;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        while (end < text.size() && (text[end] == '\r' || text[end] == '\n')) ++end;
        text.erase(at, end - at);
    }
}

bool AppendCalibrationKeyLine(const char* text, const char* replacedKey) {
    if (text == nullptr) return false;
    std::size_t size = 0;
    std::unique_ptr<char[]> data;
    std::string keys;
    if (AccessCalibrationFile(size, data, false)) {
        keys.assign(data.get(), size);
    } else {
        const std::string path = CalibrationFilePath();
        std::error_code error;
        if (path.empty() || std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found)
            return false;  // present but not ours to rewrite
    }
    RemoveCalibrationKeyLines(keys, replacedKey);
    keys += text;
    size = keys.size();
    data = std::make_unique<char[]>(size + 1);
    std::memcpy(data.get(), keys.data(), size);
    return AccessCalibrationFile(size, data, true);
}

void StartProcedureTimer(ProcedureTimers& timers, int index, std::uint32_t now) {
    if (index < 0 || index >= static_cast<int>(timers.size())) return;
    timers[static_cast<std::size_t>(index)].start = now;
}

void StopProcedureTimer(ProcedureTimers& timers, int index, std::uint32_t now) {
    if (index < 0 || index >= static_cast<int>(timers.size())) return;
    ProcedureTimer& t = timers[static_cast<std::size_t>(index)];
    if (t.start == 0) return;
    t.totalMs += now - t.start;
    ++t.count;
    t.start = 0;
}

std::vector<std::string> ProcedureTimeLines(ProcedureTimers& timers, std::uint32_t now) {
    static const char* const kLabels[5] = {"Active time =       ", "Busy time =         ", "Take picture time = ",
                                           "Read picture time = ", "Pixel calc time =   "};
    std::vector<std::string> lines;
    for (int i = 0; i < 5; ++i) {
        StopProcedureTimer(timers, i, now);
        char line[96];
        std::snprintf(line, sizeof line, "%s%d %d", kLabels[i], static_cast<int>(timers[static_cast<std::size_t>(i)].totalMs),
                      static_cast<int>(timers[static_cast<std::size_t>(i)].count));
        lines.emplace_back(line);
    }
    return lines;
}

bool BuildDumpTiffHeader(std::uint8_t header[1024], std::uint32_t& size, int kind, std::uint32_t width,
                         std::uint32_t height, std::uint32_t bytes) {
    std::memset(header, 0, 1024);
    size = 1024;
    if (kind != 1 || width == 0 || height == 0 || std::uint64_t{width} * height * 2 < bytes) return false;
    std::memcpy(header, "II*\0", 4);
    PutStationLE32(header + 4, 8);
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    const Entry entries[] = {
        {254, 4, 0},         {256, 4, width},  {257, 4, height}, {258, 3, 16},    {259, 3, 1},
        {262, 3, 1},         {273, 4, 1024},   {277, 3, 1},      {278, 4, height}, {279, 4, bytes},
        {284, 3, 1},
    };
    const std::uint16_t count = sizeof entries / sizeof entries[0];
    std::uint8_t* p = header + 8;
    PutStationLE16(p, count);
    p += 2;
    for (const Entry& e : entries) {
        PutStationLE16(p, e.tag);
        PutStationLE16(p + 2, e.type);
        PutStationLE32(p + 4, 1);
        if (e.type == 3)
            PutStationLE16(p + 8, e.value);
        else
            PutStationLE32(p + 8, e.value);
        p += 12;
    }
    PutStationLE32(p, 0);  // no further directory
    return true;
}
