// "CalibrationLog.txt" of the firmware folder: one tab-separated line per step of every
// calibration run on this station (back serial, CCD serial, date, time, black box, action
// text), and the readers that take a back's history and calibration state back out of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class CCameraCalibration;

inline constexpr const char* kCalibrationLogName = "CalibrationLog.txt";

enum CalibrationLogAction : int {
    kLogActionNone = 0,
    kLogActionStart = 1,
    kLogActionContinue = 2,
    kLogActionFinish = 3,
    kLogActionFinalize = 4,
    kLogActionWrite = 5,
    kLogActionEnd = 6,   // ends the current action and writes its line
    kLogActionLine = 7,  // a free line, written at once
};

// The text of an ADC offset adjustment result code ("?" for unknown codes).
void GetAdcErrorText(int code, std::string& text);

// The next line of `backSerial` at or after `offset` in the open log (a whole leading number
// equal to the serial); `offset` moves behind it. Outputs the line does not carry stay as they
// are. A line longer than one read block is passed over.
bool ReadCalibrationLogLineFrom(std::FILE* file, std::uint64_t& offset, std::uint32_t backSerial, std::string* line,
                                std::uint32_t* ccdSerial, int* action, std::int32_t* checksum);
// The same on the firmware folder's log file (false without one).
bool ReadCalibrationLogLine(std::uint64_t& offset, std::uint32_t backSerial, std::string* line,
                            std::uint32_t* ccdSerial, int* action, std::int32_t* checksum);
// The action code of an action field (1 "Start" .. 6 "Action", else 7).
int ClassifyLogAction(const char* field);
// Removes up to three tab-separated fields (numbers from 1, ascending) in place.
void RemoveLogFields(std::string& line, const int* fields, int count);
// The back's lines with fields 1, 2 and 5 removed, one a line; false when it has none.
bool CollectCalibrationHistory(std::FILE* file, std::uint32_t backSerial, std::string& text);
bool CollectCalibrationHistory(const CCameraCalibration& calibration, std::string& text);
// The code (0 none, 1-5 an action, 7 an "EEPROM"/"Read back" line) and action text of the
// back's last relevant entry; a change of CCD serial starts over.
int FindLastCalibrationEntry(std::FILE* file, std::uint32_t backSerial, std::string& text);
int FindLastCalibrationEntry(const CCameraCalibration& calibration, std::string& text);

// The state walk of the status report over the back's lines: each line goes to `emit`.
struct CalibrationLogState {
    int bits = 0;
    int runs = 0;
    std::int32_t recordedChecksum = 0;
};
CalibrationLogState WalkCalibrationLog(std::FILE* file, std::uint32_t backSerial,
                                       void (*emit)(void* context, const std::string& line), void* context);
// The status text of a walked state: "Not ready\n" without the required bit; otherwise
// "Checksum not verified\n", "Ready\n" or "Check sum error %ld != %ld\n" as the stored
// checksum (`haveStored` false: none could be read) compares with the recorded one.
std::string CalibrationStatusText(const CalibrationLogState& state, int requiredBit, bool haveStored,
                                  std::int64_t storedChecksum);
