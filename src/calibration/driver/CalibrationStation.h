// The calibration station services the sensor calibration shares: its text files and dumps in
// the per-user "Firmware" folder, lines appended to the calibration key file, the procedure
// timers and the TIFF header written in front of a raw dump.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CCameraCalibration;

// A procedure timer: start clock (0 = not running), total milliseconds, count.
struct ProcedureTimer {
    std::uint32_t start = 0;
    std::uint32_t totalMs = 0;
    std::uint32_t count = 0;
};
using ProcedureTimers = std::array<ProcedureTimer, 5>;

// Opens a text file of the calibration ("Cal.txt", "DebugLog.txt", ...) in the per-user
// "Firmware" folder: mode 'a' appends, 'w' replaces. Null when it cannot be opened or the
// name is not a plain file name.
std::FILE* OpenCalibrationTextFile(char mode, const char* name);
// The per-user "Firmware" path of a plain file name (empty for anything else).
std::string CalibrationFirmwarePath(const char* name);
// Opens the report `name`: through the calibration object's report output when it takes it
// (true, `file` null; mode "a" appends), else as "D_" + name in the "Firmware" folder with the
// C-runtime `mode` (false; `file` is null when that fails too). The caller writes to the one that
// opened and closes it.
bool OpenCalibrationReport(CCameraCalibration& calibration, const char* name, std::FILE*& file, const char* mode);
// Opens a file of the "Firmware" folder with a C-runtime mode; null when it cannot be opened.
std::FILE* OpenFirmwareFile(const char* mode, const char* name);
// Reads the rest of `file` into a new array (the caller owns it), closes the file and gives the
// byte count in `size`. Null (file still closed) when it cannot be read.
std::uint8_t* ReadWholeFile(std::FILE* file, std::size_t& size);
// Reads a whole "Firmware" folder file; null when it cannot be opened or read.
std::uint8_t* LoadFirmwareFile(const char* name, std::size_t& size);
// Removes every occurrence of `key` with the rest of its line and the line end behind it.
void RemoveCalibrationKeyLines(std::string& text, const char* key);
// Appends a line to the calibration key file (made owner-only when new), after removing the
// lines that hold `replacedKey` (none when null). The file is read and written whole through
// the key file's own access; one that exists but cannot be read is left alone (false).
bool AppendCalibrationKeyLine(const char* text, const char* replacedKey = nullptr);

void StartProcedureTimer(ProcedureTimers& timers, int index, std::uint32_t now);
void StopProcedureTimer(ProcedureTimers& timers, int index, std::uint32_t now);
// Stops the running timers and gives the five report lines ("Active time =       %d %d", ...).
std::vector<std::string> ProcedureTimeLines(ProcedureTimers& timers, std::uint32_t now);

// The 1024-byte little-endian TIFF header of a 16-bit grey dump of width x height samples whose
// `bytes` of data follow the header. `size` receives 1024. `kind` must be 1. False for
// dimensions of 0 or data larger than the picture.
bool BuildDumpTiffHeader(std::uint8_t header[1024], std::uint32_t& size, int kind, std::uint32_t width,
                         std::uint32_t height, std::uint32_t bytes);
