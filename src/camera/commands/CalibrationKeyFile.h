// "Calibration.txt": a plain text file in the user's preferences folder whose lines switch
// service settings of the camera code on. A line that begins with a key word turns that
// setting on; callers parse the values after the key themselves.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Files of this size or larger are never read.
inline constexpr std::size_t kCalibrationFileLimit = 15000;

// The full path of the file; empty while no preferences folder is known.
std::string CalibrationFilePath();

// Reads the whole file into `data` (size + 256 cleared bytes, owned by the caller) and its
// size into `size`; false for a missing, too large or untrusted file. The file switches
// service behaviour on, so it is read only when it is a regular file owned by the user and
// not writable by group or others. With `write` set, writes `size` bytes of `data` instead.
bool AccessCalibrationFile(std::size_t& size, std::unique_ptr<char[]>& data, bool write);

// True when the file has a line that begins with the key (case-sensitive); `line`, when
// given, receives that whole line without its line end. The empty key is never found.
bool LookupCalibrationKey(std::string_view key, std::string* line = nullptr);
bool LookupCalibrationKey(std::string* line, std::string_view key);

// The lookup over a text already in memory (a zero byte ends it).
bool FindCalibrationKey(std::string_view text, std::string_view key, std::string* line);
