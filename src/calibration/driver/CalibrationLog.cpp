#include "calibration/driver/CalibrationLog.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "core/StreamDirectMemory.h"

namespace {

constexpr std::size_t kLogBlock = 65536;

const char* LogActionKeyword(int action) {
    switch (action) {
    case kLogActionStart: return "Start ";
    case kLogActionContinue: return "Continue ";
    case kLogActionFinish: return "Finish ";
    case kLogActionFinalize: return "Finalize ";
    case kLogActionWrite: return "Write ";
    default: return nullptr;
    }
}

void LogAppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogAppendFormat(std::string& out, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer - 1);
}

// The leading decimal number of a line, saturated (a longer number never equals a serial).
std::uint64_t LogLeadingNumber(const char* p, const char* end) {
    std::uint64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        if (v > 0xFFFFFFFFull) return 0x100000000ull;
        ++p;
    }
    return v;
}

void LogScanLine(const std::string& line, std::uint32_t* ccdSerial, int* action, std::int32_t* checksum) {
    const std::size_t tab1 = line.find('\t');
    if (tab1 != std::string::npos && ccdSerial != nullptr) {
        const char* p = line.c_str() + tab1 + 1;
        if (*p >= '0' && *p <= '9') {
            std::uint64_t v = 0;
            while (*p >= '0' && *p <= '9') {
                if (v <= 0xFFFFFFFFull) v = v * 10 + static_cast<std::uint64_t>(*p - '0');
                ++p;
            }
            *ccdSerial = static_cast<std::uint32_t>(v);
        }
    }
    std::size_t pos = 0;
    int tabs = 0;
    while (tabs < 5 && (pos = line.find('\t', pos)) != std::string::npos) {
        ++tabs;
        ++pos;
    }
    if (tabs == 5 && action != nullptr) *action = ClassifyLogAction(line.c_str() + pos);
    const std::size_t at = line.find("checksum=");
    if (at != std::string::npos && checksum != nullptr) {
        const char* p = line.c_str() + at + 9;
        const bool negative = *p == '-';
        if (negative) ++p;
        if (*p >= '0' && *p <= '9') {
            std::int64_t v = 0;
            while (*p >= '0' && *p <= '9') {
                if (v < 0x80000000ll) v = v * 10 + (*p - '0');
                ++p;
            }
            if (v > 0x7FFFFFFFll) v = 0x7FFFFFFFll;
            *checksum = static_cast<std::int32_t>(negative ? -v : v);
        }
    }
}

// The action field (text behind the fifth tab) of a line; empty when it has none.
std::string LogActionField(const std::string& line) {
    std::size_t pos = 0;
    for (int tabs = 0; tabs < 5; ++tabs) {
        pos = line.find('\t', pos);
        if (pos == std::string::npos) return {};
        ++pos;
    }
    return line.substr(pos);
}

struct LogFileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using LogFile = std::unique_ptr<std::FILE, LogFileCloser>;

LogFile OpenLogForReading() { return LogFile(OpenFirmwareFile("rb", kCalibrationLogName)); }

std::uint32_t LogBackSerial(const CCameraCalibration& calibration) {
    return calibration.backHW != nullptr ? calibration.backHW->GetSerialNumber() : 0;
}

}  // namespace

void GetAdcErrorText(int code, std::string& text) {
    static const char* const kTexts[] = {
        "no error",
        "adc offset level was higher than 6000 counts in dark",
        "adc offset level was lower than 400 counts in dark with high adc offset count",
        "zero and dark level changed less than 100 counts and the level was too low",
        "dark level changed less than 100 counts and the level was too low",
        "zero and dark level changed less than 100 counts and the level was too high",
        "dark level changed less than 100 counts and the level was too high",
        "offset changed but was always too low",
        "offset changed but was always too high",
        "ADC offset adjustment failed",
        "ADC offset adjustment failed 2",
    };
    text = code >= 0 && code <= 10 ? kTexts[code] : "?";
}

int ClassifyLogAction(const char* field) {
    static const char* const kWords[] = {"Start", "Continue", "Finish", "Finalize", "Write", "Action"};
    for (int i = 0; i < 6; ++i)
        if (std::strncmp(field, kWords[i], std::strlen(kWords[i])) == 0) return i + 1;
    return 7;
}

bool ReadCalibrationLogLineFrom(std::FILE* file, std::uint64_t& offset, std::uint32_t backSerial, std::string* line,
                                std::uint32_t* ccdSerial, int* action, std::int32_t* checksum) {
    if (file == nullptr) return false;
    std::vector<char> block(kLogBlock);
    std::uint64_t position = offset;
    bool skipping = false;  // inside a line longer than a block
    for (;;) {
        if (position > static_cast<std::uint64_t>(INT64_MAX) ||
            fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0)
            return false;
        const std::size_t got = std::fread(block.data(), 1, block.size(), file);
        if (got == 0) return false;
        const bool atEnd = got < block.size();
        const char* data = block.data();
        std::size_t start = 0;
        if (skipping) {
            while (start < got && data[start] != '\r' && data[start] != '\n') ++start;
            if (start == got) {
                if (atEnd) return false;
                position += got;
                continue;
            }
            skipping = false;
            ++start;
        }
        bool reread = false;
        while (start < got) {
            std::size_t end = start;
            while (end < got && data[end] != '\r' && data[end] != '\n') ++end;
            if (end == got && !atEnd) {
                if (start == 0) {
                    // Longer than a block: passed over.
                    skipping = true;
                    position += got;
                } else {
                    position += start;
                }
                reread = true;
                break;
            }
            if (end > start && LogLeadingNumber(data + start, data + end) == backSerial &&
                data[start] >= '0' && data[start] <= '9') {
                const std::string text(data + start, end - start);
                if (line != nullptr) *line = text;
                LogScanLine(text, ccdSerial, action, checksum);
                offset = position + end + (end < got ? 1 : 0);
                return true;
            }
            start = end + 1;
        }
        if (!reread) {
            if (atEnd) return false;
            position += got;
        }
    }
}

bool ReadCalibrationLogLine(std::uint64_t& offset, std::uint32_t backSerial, std::string* line,
                            std::uint32_t* ccdSerial, int* action, std::int32_t* checksum) {
    LogFile file = OpenLogForReading();
    return ReadCalibrationLogLineFrom(file.get(), offset, backSerial, line, ccdSerial, action, checksum);
}

void RemoveLogFields(std::string& line, const int* fields, int count) {
    if (fields == nullptr) return;
    if (count > 3) count = 3;
    int next = 0;
    int number = 1;
    std::size_t start = 0;
    while (next < count && start <= line.size()) {
        std::size_t tab = line.find('\t', start);
        if (number == fields[next]) {
            if (tab == std::string::npos) {
                // The last field: cut it with the tab before it.
                line.erase(start > 0 ? start - 1 : 0);
                return;
            }
            line.erase(start, tab - start + 1);
            ++next;
        } else {
            if (tab == std::string::npos) return;
            start = tab + 1;
        }
        ++number;
    }
}

bool CollectCalibrationHistory(std::FILE* file, std::uint32_t backSerial, std::string& text) {
    text.clear();
    std::uint64_t offset = 0;
    std::string line;
    static const int kDropped[3] = {1, 2, 5};
    bool any = false;
    while (ReadCalibrationLogLineFrom(file, offset, backSerial, &line, nullptr, nullptr, nullptr)) {
        RemoveLogFields(line, kDropped, 3);
        text += line;
        text += '\n';
        any = true;
    }
    if (any) text.pop_back();
    return any;
}

bool CollectCalibrationHistory(const CCameraCalibration& calibration, std::string& text) {
    LogFile file = OpenLogForReading();
    return CollectCalibrationHistory(file.get(), LogBackSerial(calibration), text);
}

int FindLastCalibrationEntry(std::FILE* file, std::uint32_t backSerial, std::string& text) {
    text.clear();
    int result = 0;
    std::uint64_t offset = 0;
    std::string line;
    std::uint32_t previousCcd = 0;
    bool first = true;
    for (;;) {
        std::uint32_t ccd = previousCcd;
        int action = 0;
        if (!ReadCalibrationLogLineFrom(file, offset, backSerial, &line, &ccd, &action, nullptr)) break;
        if (!first && ccd != previousCcd) {
            result = 0;
            text.clear();
        }
        first = false;
        previousCcd = ccd;
        const std::string field = LogActionField(line);
        if (action >= 1 && action <= 5) {
            result = action;
            text = field;
        } else if (action == 7) {
            std::size_t p = 0;
            if (field.compare(0, 12, "ReportName=\"") == 0) {
                const std::size_t close = field.find('"', 12);
                p = close == std::string::npos ? field.size() : close + 1;
            }
            while (p < field.size() && (field[p] == ' ' || field[p] == '"')) ++p;
            if (field.compare(p, 6, "EEPROM") == 0 || field.compare(p, 9, "Read back") == 0) {
                result = 7;
                text = field.substr(p);
            }
        }
    }
    return result;
}

int FindLastCalibrationEntry(const CCameraCalibration& calibration, std::string& text) {
    LogFile file = OpenLogForReading();
    return FindLastCalibrationEntry(file.get(), LogBackSerial(calibration), text);
}

CalibrationLogState WalkCalibrationLog(std::FILE* file, std::uint32_t backSerial,
                                       void (*emit)(void* context, const std::string& line), void* context) {
    CalibrationLogState s;
    std::uint64_t offset = 0;
    std::string line;
    std::uint32_t previousCcd = 0;
    bool first = true;
    for (;;) {
        std::uint32_t ccd = previousCcd;
        int action = 0;
        std::int32_t checksum = s.recordedChecksum;  // a line without one carries the last
        if (!ReadCalibrationLogLineFrom(file, offset, backSerial, &line, &ccd, &action, &checksum)) break;
        if (emit != nullptr) emit(context, line);
        if (!first && ccd != previousCcd) s.bits = 0;
        first = false;
        previousCcd = ccd;
        switch (action) {
        case kLogActionStart:
            s.bits = 1;
            ++s.runs;
            break;
        case kLogActionFinish: s.bits = (s.bits & 1) ? s.bits | 2 : 0; break;
        case kLogActionFinalize: s.bits = (s.bits & 2) ? s.bits | 4 : 0; break;
        case kLogActionWrite:
            s.bits = (s.bits & 4) ? s.bits | 8 : 0;
            if (checksum != s.recordedChecksum) s.bits = 0;
            break;
        case kLogActionLine:
            if (LogActionField(line).compare(0, 9, "Read back") == 0) {
                s.bits = (s.bits & 8) ? s.bits | 16 : 0;
                // A read-back confirms the write only when it reports the checksum just
                // written; one that differs, or carries none, does not.
                if (line.find("checksum=") == std::string::npos || checksum != s.recordedChecksum) s.bits = 0;
            }
            break;
        default: break;
        }
        if (checksum != 0) s.recordedChecksum = checksum;
    }
    return s;
}

std::string CalibrationStatusText(const CalibrationLogState& state, int requiredBit, bool haveStored,
                                  std::int64_t storedChecksum) {
    if ((state.bits & requiredBit) == 0) return "Not ready\n";
    if (!haveStored) return "Checksum not verified\n";
    if (storedChecksum == state.recordedChecksum) return "Ready\n";
    char text[96];
    std::snprintf(text, sizeof text, "Check sum error %ld != %ld\n", static_cast<long>(state.recordedChecksum),
                  static_cast<long>(storedChecksum));
    return text;
}

// ---- The calibration object's side ----

void CCameraCalibration::LogAction(int action, const char* text) {
    if (text != nullptr && *text == 0) text = nullptr;
    if (action == kLogActionLine || (action == kLogActionEnd && currentAction != kLogActionNone)) {
        std::string line;
        std::int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        if (camera != nullptr) camera->GetDateTime(year, month, day, hour, minute, second);
        const long serial = backHW != nullptr ? static_cast<long>(backHW->GetSerialNumber()) : 0;
        const long ccdSerial = backHW != nullptr ? static_cast<long>(backHW->GetCCDSerialNumber()) : 0;
        LogAppendFormat(line, "%ld\t%ld\t%d/%02d/%02d\t%02d:%02d:%02d\t%d\t", serial, ccdSerial, year, month, day, hour,
                        minute, second, blackBoxNumber);
        if (action != kLogActionLine) {
            if (const char* keyword = LogActionKeyword(currentAction); keyword != nullptr)
                line += keyword;
            else
                LogAppendFormat(line, "Action=%d ", currentAction);
            if (actionStartMs != 0) {
                LogAppendFormat(line, "Duration=%.1fs ", static_cast<double>(Now() - actionStartMs) / 1000.0);
                actionStartMs = 0;
            }
        }
        if (currentAction == kLogActionStart || currentAction == kLogActionFinalize) {
            const std::string folder = GetRelativeReportFolder();
            if (!folder.empty()) LogAppendFormat(line, "Folder=\"%s\" ", folder.c_str());
        }
        if (!reportName.empty()) LogAppendFormat(line, "ReportName=\"%s\" ", reportName.c_str());
        if (text != nullptr) line += text;
        if (!line.empty() && line.back() == ' ') line.pop_back();
        LogText("CalibrationLog: ", 0);
        LogText(line.c_str(), 1);
        if (std::FILE* file = OpenFirmwareFile("a+", kCalibrationLogName); file != nullptr) {
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), file);
            std::fclose(file);
        }
    } else if (text != nullptr) {
        LogText(text, 1);
    }
    if (action != kLogActionLine) {
        currentAction = action == kLogActionEnd ? kLogActionNone : action;
        actionStartMs = Now();
    }
}

void CCameraCalibration::LogAdcError() {
    if (adcErrorCode == 0) return;
    std::string error;
    GetAdcErrorText(adcErrorCode, error);
    char head[32];
    std::snprintf(head, sizeof head, "Error(%d): ", adcErrorCode);
    const std::string message = head + error;
    LogText(message.c_str(), 1);
    std::string line;
    std::int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (camera != nullptr) camera->GetDateTime(year, month, day, hour, minute, second);
    const long serial = backHW != nullptr ? static_cast<long>(backHW->GetSerialNumber()) : 0;
    const long ccdSerial = backHW != nullptr ? static_cast<long>(backHW->GetCCDSerialNumber()) : 0;
    LogAppendFormat(line, "%ld\t%ld\t%d/%02d/%02d\t%02d:%02d:%02d\t%d\t", serial, ccdSerial, year, month, day, hour,
                    minute, second, blackBoxNumber);
    if (currentAction == kLogActionStart || currentAction == kLogActionFinalize) {
        const std::string folder = GetRelativeReportFolder();
        if (!folder.empty()) LogAppendFormat(line, "Folder=\"%s\" ", folder.c_str());
    }
    if (!reportName.empty()) LogAppendFormat(line, "ReportName=\"%s\" ", reportName.c_str());
    line += message;
    if (!line.empty() && line.back() == ' ') line.pop_back();
    LogText("CalibrationLog: ", 0);
    LogText(line.c_str(), 1);
    if (std::FILE* file = OpenFirmwareFile("a+", kCalibrationLogName); file != nullptr) {
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

bool CCameraCalibration::BeginCalibrationStep(int action, const char* stepName, const char* backName) {
    int degrees = 0;
    if (backHW != nullptr) backHW->GetTemperature(degrees);
    char banner[512];
    std::snprintf(banner, sizeof banner, " - - - - - - %s calibration of camera back %s, temperature %d - - - - - - ",
                  stepName != nullptr ? stepName : "", backName != nullptr ? backName : "", degrees);
    LogAction(action, banner);
    Log("BlackBox %d (USB%d) high intensity LED %s", blackBoxNumber, blackBoxNumber - 2,
        highIntensityLed != 0 ? "implemented" : "NOT implemented");
    const bool ok = CheckBackFirmware();
    if (BackType() == 7) LogBackMonitorValues();
    return ok;
}

void CCameraCalibration::WriteCalibrationStatusReport() {
    std::FILE* file = nullptr;
    const bool viaReport = OpenCalibrationReport(*this, kCalibrationLogName, file, "w");
    if (!viaReport && file == nullptr) return;
    struct Sink {
        CCameraCalibration* self;
        std::FILE* file;
        bool viaReport;
        void Put(const std::string& text) {
            if (viaReport)
                self->WriteSection(text.data(), static_cast<std::uint32_t>(text.size()), 0);
            else
                std::fwrite(text.data(), 1, text.size(), file);
        }
    } sink{this, file, viaReport};
    LogFile log = OpenLogForReading();
    const CalibrationLogState state = WalkCalibrationLog(
        log.get(), LogBackSerial(*this),
        [](void* context, const std::string& line) { static_cast<Sink*>(context)->Put(line + "\n"); }, &sink);
    log.reset();
    const int type = BackType();
    const int ccd = CcdType();
    const int required = (type == 3 || type == 7) && (ccd == 8 || ccd == 9) ? 16 : 8;
    bool haveStored = false;
    std::int64_t stored = 0;
    if ((state.bits & required) != 0 && backHW != nullptr) {
        const std::uint32_t block = backHW->GetDiskBlockSize();
        if (block >= 512) {
            std::vector<std::uint8_t> buffer(block);
            std::uint32_t size = block;
            if (backHW->ReadStoredCalibration(buffer.data(), size, 0, nullptr) == 0 && size >= 512) {
                CStreamDirectMemory stream(buffer.data(), 512);
                CalibrationHeader header;
                if (ReadCalibrationHeader(&stream, &header)) {
                    haveStored = true;
                    stored = header.storedChecksum;
                }
            }
        }
    }
    sink.Put(CalibrationStatusText(state, required, haveStored, stored));
    if (viaReport)
        CloseSection(0);
    else
        std::fclose(file);
}
