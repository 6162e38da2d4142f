#include "camera/capture/CaptureFileNames.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/DateTime.h"
#include "imagefiles/IPTCHandler.h"

namespace {

bool IsDigitChar(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

std::int32_t CaptureSequenceNumber(const std::string& displayName, const std::string& base) {
    if (displayName.size() < base.size() + 4 || displayName.compare(0, base.size(), base) != 0)
        return -1;
    const std::size_t first = base.size() + 1;
    for (std::size_t i = first; i < first + 3; ++i)
        if (!IsDigitChar(displayName[i]))
            return -1;
    std::int64_t number = 0;
    for (std::size_t i = first; i < displayName.size() && IsDigitChar(displayName[i]); ++i) {
        number = number * 10 + (displayName[i] - '0');
        if (number > 0x7FFFFFFF)
            return -1;
    }
    return static_cast<std::int32_t>(number);
}

std::string MakeCaptureFileName(const std::string& base, std::int32_t number) {
    char text[24];
    std::snprintf(text, sizeof text, " %03d.ruv", static_cast<int>(number));
    return base + text;
}

std::string MakeVersionedFileName(const std::string& displayName, std::int32_t version) {
    char text[24];
    std::snprintf(text, sizeof text, " v%02d.ruv", static_cast<int>(version));
    return displayName + text;
}

bool IsPlainBaseName(const std::string& name) {
    if (name.empty() || name == "." || name.find("..") != std::string::npos)
        return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

std::string NextCloneName(const std::string& name) {
    std::string next = name;
    if (next.empty() || next.back() < 'a' || next.back() == 'z')
        next += 'a';
    else
        ++next.back();
    return next;
}

std::string MakeFinalTIFFName(const std::string& name) {
    std::string result = name;
    if (result.size() >= 4 && result[result.size() - 4] == '.')
        result.erase(result.size() - 4);
    return result + ".tif";
}

std::string MakePreviewFileName(const std::string& prefix, const std::string& baseName) {
    return prefix + baseName + "_prv.tif";
}

std::vector<CTagIPTC> MakeDefaultIPTCDatasets(const std::string& copyright, const std::string& byline,
                                              const std::string& caption, const CDateTime& date,
                                              std::int32_t zoneOffset) {
    std::vector<CTagIPTC> datasets;
    datasets.emplace_back(kIPTCRecordVersion, std::string("\x00\x02", 2));
    datasets.emplace_back(kIPTCCopyright, copyright);
    datasets.emplace_back(kIPTCByline, byline);
    datasets.emplace_back(kIPTCCaption, caption);
    char text[40];
    std::snprintf(text, sizeof text, "%04i%02i%02i", int(date.GetYear()) % 10000, int(date.GetMonth()) % 100,
                  int(date.GetDay()) % 100);
    datasets.emplace_back(kIPTCDateCreated, text);
    if (zoneOffset != -1) {
        const std::int64_t seconds = std::llabs(static_cast<long long>(zoneOffset));
        std::snprintf(text, sizeof text, "%02i%02i%02i%s%02i%02i", int(date.GetHour()) % 100,
                      int(date.GetMinute()) % 100, int(date.GetSecond()) % 100, zoneOffset >= 0 ? "+" : "-",
                      int(seconds / 3600 % 100), int(seconds / 60 % 60));
        datasets.emplace_back(kIPTCTimeCreated, text);
    }
    return datasets;
}
