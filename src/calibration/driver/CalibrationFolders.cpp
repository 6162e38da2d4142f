#include "calibration/driver/CalibrationFolders.h"

#include <dirent.h>

#include <cstring>

#include "calibration/driver/CalibrationLog.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/capture/Camera.h"
#include "camera/commands/CalibrationKeyFile.h"
#include "camera/commands/CameraHW.h"

namespace {

char FolderLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Index behind the ')' closing the group that starts behind `i` (nested parentheses and
// quoted text skipped); the template's end when it is not closed.
std::size_t FolderGroupEnd(std::string_view t, std::size_t i) {
    int depth = 1;
    while (i < t.size()) {
        const char c = t[i++];
        if (c == '\'') {
            while (i < t.size() && t[i] != '\'') ++i;
            if (i < t.size()) ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return i;
        }
    }
    return i;
}

bool FolderParseCondition(std::string_view t, std::size_t& i, const CalibrationFolderContext& context,
                          bool& holds) {
    // At "IF(": KEY=number ")"
    i += 3;
    const std::size_t eq = t.find('=', i);
    const std::size_t close = t.find(')', i);
    if (eq == std::string_view::npos || close == std::string_view::npos || eq > close) {
        i = close == std::string_view::npos ? t.size() : close + 1;
        holds = false;
        return false;
    }
    const std::string_view key = t.substr(i, eq - i);
    long value = 0;
    bool digits = false;
    for (std::size_t k = eq + 1; k < close; ++k) {
        if (t[k] < '0' || t[k] > '9') continue;
        if (value < 100000000) value = value * 10 + (t[k] - '0');
        digits = true;
    }
    i = close + 1;
    if (!digits) {
        holds = false;
    } else if (key == "CCDTYPE") {
        holds = value == context.ccdType;
    } else if (key == "HWTYPE") {
        holds = value == context.modelCode;
    } else {
        holds = false;
    }
    return true;
}

void FolderExpand(std::string_view t, const CalibrationFolderContext& context, bool keepDollar, std::string& out,
                  int depth);

void FolderAppendIdentity(const CalibrationFolderContext& context, std::string& out) {
    out += context.identity;
    out += '_';
    out += std::to_string(context.ccdSerial);
}

// Expands the content of a conditional group.
void FolderExpandGroup(std::string_view g, const CalibrationFolderContext& context, std::string& out, int depth) {
    std::size_t i = 0;
    bool anyHeld = false;
    bool active = true;  // text outside an item is copied
    while (i < g.size()) {
        if (g.compare(i, 3, "IF(") == 0) {
            bool holds = false;
            FolderParseCondition(g, i, context, holds);
            anyHeld = anyHeld || holds;
            active = holds;
            if (!holds) {
                const std::size_t semi = g.find(';', i);
                i = semi == std::string_view::npos ? g.size() : semi + 1;
                active = true;
            }
            continue;
        }
        if (g.compare(i, 4, "ELSE") == 0) {
            i += 4;
            if (anyHeld) {
                const std::size_t semi = g.find(';', i);
                i = semi == std::string_view::npos ? g.size() : semi + 1;
            }
            continue;
        }
        const char c = g[i];
        if (c == ';') {
            active = true;
            ++i;
        } else if (c == '\'') {
            const std::size_t close = g.find('\'', i + 1);
            const std::size_t end = close == std::string_view::npos ? g.size() : close;
            if (active) out.append(g.substr(i + 1, end - i - 1));
            i = close == std::string_view::npos ? g.size() : close + 1;
        } else if (c == '$') {
            // A dollar element inside a group: expand the element alone.
            std::size_t end = i + 1;
            if (end < g.size() && g[end] == '(') end = FolderGroupEnd(g, end + 1);
            else if (end < g.size()) ++end;
            if (active) FolderExpand(g.substr(i, end - i), context, false, out, depth + 1);
            i = end;
        } else if (static_cast<unsigned char>(c) <= ' ') {
            ++i;
        } else {
            if (active) out += c;
            ++i;
        }
    }
}

void FolderExpand(std::string_view t, const CalibrationFolderContext& context, bool keepDollar, std::string& out,
                  int depth) {
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (c != '$' || i + 1 >= t.size()) {
            out += c;
            ++i;
            continue;
        }
        const char n = t[i + 1];
        if (n == '1') {
            if (keepDollar)
                out.append("$1");
            else
                FolderAppendIdentity(context, out);
            i += 2;
        } else if (n == '(') {
            const std::size_t end = FolderGroupEnd(t, i + 2);
            if (keepDollar) {
                out.append(t.substr(i, end - i));
            } else if (depth < 8) {
                const std::size_t contentEnd = end > i + 2 && end <= t.size() && t[end - 1] == ')' ? end - 1 : end;
                FolderExpandGroup(t.substr(i + 2, contentEnd - i - 2), context, out, depth);
            }
            i = end;
        } else {
            // Not an element: the dollar sign stands for itself.
            out += '$';
            ++i;
        }
    }
}

bool FolderOpens(const std::string& path) {
    if (path.empty()) return false;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    DIR* dir = ::opendir(p.c_str());
    if (dir == nullptr) return false;
    ::closedir(dir);
    return true;
}

}  // namespace

std::string FolderTemplateOf(std::string_view value) {
    const std::size_t open = value.find('"');
    if (open == std::string_view::npos) return {};
    const std::size_t close = value.find('"', open + 1);
    if (close == std::string_view::npos) return {};
    return std::string(value.substr(open + 1, close - open - 1));
}

std::size_t ExpandFolderTemplate(std::string_view templ, const CalibrationFolderContext& context, bool keepDollar,
                                 std::string& out) {
    out.clear();
    FolderExpand(templ, context, keepDollar, out, 0);
    return out.size();
}

CalibrationFolderContext GetCalibrationFolderContext(const CCameraCalibration& calibration) {
    CalibrationFolderContext context;
    if (calibration.camera != nullptr) calibration.camera->GetBackIdText(context.identity);
    if (calibration.backHW != nullptr) {
        context.ccdSerial = calibration.backHW->GetCCDSerialNumber();
        context.ccdType = calibration.backHW->GetCCDType();
        context.modelCode = calibration.backHW->GetModelCode();
    }
    return context;
}

std::size_t ExpandCalibrationFolder(std::string& out, const CCameraCalibration& calibration, bool server,
                                    bool keepDollar) {
    out.clear();
    std::string line;
    const char* key = server ? "SERVER_FOLDER" : "CALIB_FOLDER";
    if (!LookupCalibrationKey(key, &line)) return 0;
    const std::string templ = FolderTemplateOf(std::string_view(line).substr(std::strlen(key)));
    if (templ.empty()) return 0;
    return ExpandFolderTemplate(templ, GetCalibrationFolderContext(calibration), keepDollar, out);
}

std::string RelativeReportFolder(std::string_view report, std::string_view calibration) {
    if (report.empty()) return {};
    std::string_view r = report;
    if (!calibration.empty() && calibration[0] == '/' && r[0] != '/') {
        const std::size_t slash = r.find('/');
        r = slash == std::string_view::npos ? std::string_view() : r.substr(slash);
    }
    std::size_t k = 0;
    while (k < calibration.size() && k < r.size() && FolderLower(calibration[k]) == FolderLower(r[k])) ++k;
    if (!calibration.empty() && k == calibration.size() && r[k - 1] == '/')
        return "$/" + std::string(r.substr(k));
    return std::string(report);
}

std::string CCameraCalibration::GetRelativeReportFolder() {
    if (reportFolder.empty()) return {};
    std::string calibration;
    ExpandCalibrationFolder(calibration, *this, false, false);
    return RelativeReportFolder(reportFolder, calibration);
}

const char* CCameraCalibration::SetReportFolder(const char* text) {
    if (text == nullptr) return nullptr;
    reportFolder = text;
    return text + reportFolder.size() + 1;
}

bool CheckCalibrationFolders(CCameraCalibration& calibration, CalibrationFolderCheck& check) {
    check = CalibrationFolderCheck{};
    std::string serverKept, calibrationKept;
    ExpandCalibrationFolder(serverKept, calibration, true, true);
    ExpandCalibrationFolder(calibrationKept, calibration, false, true);
    if (serverKept.empty() || calibrationKept.empty()) return false;
    // The bases: the server template before its first "/$", the calibration template before
    // its last one.
    const std::size_t serverCut = serverKept.find("/$");
    check.serverBaseUsable = FolderOpens(serverCut == std::string::npos ? serverKept : serverKept.substr(0, serverCut));
    ExpandCalibrationFolder(check.serverPath, calibration, true, false);
    check.serverUsable = FolderOpens(check.serverPath);
    const std::size_t calibrationCut = calibrationKept.rfind("/$");
    check.calibrationBaseUsable = FolderOpens(
        calibrationCut == std::string::npos ? calibrationKept : calibrationKept.substr(0, calibrationCut));
    ExpandCalibrationFolder(check.calibrationPath, calibration, false, false);
    check.calibrationUsable = FolderOpens(check.calibrationPath);

    // The folder of the back's last Start line.
    const std::uint32_t serial = calibration.backHW != nullptr ? calibration.backHW->GetSerialNumber() : 0;
    std::uint64_t offset = 0;
    std::string line, lastStart;
    int action = 0;
    while (ReadCalibrationLogLine(offset, serial, &line, nullptr, &action, nullptr)) {
        if (action == kLogActionStart) lastStart = line.substr(0, 256);
        action = 0;
    }
    const std::size_t at = lastStart.find("Folder=\"");
    if (at != std::string::npos) {
        const std::size_t start = at + 8;
        const std::size_t close = lastStart.find('"', start);
        const std::string value = lastStart.substr(start, close == std::string::npos ? std::string::npos : close - start);
        if (value.compare(0, 2, "$/") == 0) {
            std::string base = check.calibrationPath;
            while (!base.empty() && base.back() == '/') base.pop_back();
            check.reportFolder = base + value.substr(1);
        } else {
            check.reportFolder = value;
        }
    }
    check.reportFolderUsable = FolderOpens(check.reportFolder);
    if (check.reportFolderUsable && check.serverUsable) {
        auto stampIn = [&](const std::string& folder) {
            std::string dir = folder;
            if (!dir.empty() && dir.back() != '/') dir += '/';
            std::int64_t stamp = calibration.GetItemTime((dir + "ReadBack.ccd").c_str(), 1);
            if (stamp == 0) {
                // The back information of this build carries no calibration file number: 0.
                char name[64];
                std::snprintf(name, sizeof name, "Back_KZ%08ld_%d.ccd", static_cast<long>(serial), 0);
                stamp = calibration.GetItemTime((dir + name).c_str(), 1);
            }
            return stamp;
        };
        check.readBackNewer = stampIn(check.reportFolder) < stampIn(check.serverPath);
    }
    return true;
}
