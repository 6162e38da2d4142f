// CScannerSCSI: the sensor's pixel-fault list (its text block in the parameter memory of the
// older scanners, the CCD page of generation 2), the repair of listed faults in scanned lines,
// the service CCD calibration that finds the faults from two measurement passes over the
// whole sensor, and the loading of a list from a calibration report.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/DateTime.h"
#include "core/ServiceLevel.h"
#include "core/TraceLog.h"
#include "devices/HWInterface.h"
#include "scanner/CatalogueFormat.h"
#include "scanner/ReadBuffer.h"
#include "scanner/ScannerSCSI.h"
#include "scanner/StatVStribes.h"
#include "settings/DebugManager.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

constexpr char kFaultHead[] = "Faul Pixs"; // and its terminating zero
constexpr std::size_t kFaultHeadSize = 22;
constexpr std::uint16_t kFaultCopy1Address = 0xE000;
constexpr std::uint16_t kFaultCopy2Address = 0xD800;
constexpr std::uint32_t kMeasurementLines = 3946;
constexpr std::size_t kMaxCandidates = 598;
constexpr const char* kColourNames[3] = {"Red:", "Green:", "Blue:"};
constexpr const char* kCalibrationPictureKey = "SaveCCDCalibrationPicture";
constexpr const char* kCalibrationPictureName = "CCDCalibrationPicture.raw";
constexpr int kCandidateRows = 50;
constexpr std::uint16_t kCandidateMark = 6144;

// Fault codes carry a mark in their thousands: 4000 or 6000 plus the deviation.
std::int32_t Deviation(std::int32_t code) {
    if (code >= 5000)
        return code - 6000;
    if (code >= 3000)
        return code - 4000;
    return code;
}

// Whitespace-separated integers of a text, read one at a time.
class CNumberReader {
public:
    explicit CNumberReader(std::string text) : m_text(std::move(text)) {}
    bool Next(long& value) {
        const char* start = m_text.c_str() + m_at;
        char* end = nullptr;
        value = std::strtol(start, &end, 10);
        if (end == start)
            return false;
        m_at += static_cast<std::size_t>(end - start);
        return true;
    }

private:
    std::string m_text;
    std::size_t m_at = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------
// The text block

std::vector<std::uint8_t> CScannerSCSI::FormatFaultBlock(const SPixelFaults& faults) {
    std::string text(kFaultHead, sizeof kFaultHead);
    char line[32];
    const std::vector<std::int16_t>& list = faults.list;
    // Counts first, then per colour its values and faults.
    std::array<int, 3> counts{};
    std::size_t at = 0;
    for (int c = 0; c < 3; ++c) {
        counts[static_cast<std::size_t>(c)] = at < list.size() ? std::clamp<int>(list[at], 0, kMaxFaultsPerColour) : 0;
        at += 1 + 2 * static_cast<std::size_t>(at < list.size() ? std::max<int>(list[at], 0) : 0);
        std::snprintf(line, sizeof line, "%3i\n", counts[static_cast<std::size_t>(c)]);
        text += line;
    }
    at = 0;
    for (int c = 0; c < 3; ++c) {
        // The values are kept within their three columns so that the block keeps the length
        // its counts announce.
        std::snprintf(line, sizeof line, "%3i\t%3i\n", std::clamp<int>(faults.largest[static_cast<std::size_t>(c)], -99, 999),
                      std::clamp<int>(faults.limit[static_cast<std::size_t>(c)], -99, 999));
        text += line;
        const int declared = at < list.size() ? std::max<int>(list[at], 0) : 0;
        for (int k = 0; k < declared; ++k) {
            const std::size_t pair = at + 1 + 2 * static_cast<std::size_t>(k);
            if (k >= counts[static_cast<std::size_t>(c)] || pair + 1 >= list.size())
                continue;
            std::snprintf(line, sizeof line, "%4i\t%+3i\n", std::clamp<int>(list[pair], -999, 9999),
                          std::clamp<int>(list[pair + 1], -999, 999));
            text += line;
        }
        at += 1 + 2 * static_cast<std::size_t>(declared);
    }
    std::snprintf(line, sizeof line, "%1i\n", at < list.size() ? std::clamp<int>(list[at], 0, 9) : 0);
    text += line;
    return {text.begin(), text.end()};
}

std::size_t CScannerSCSI::FaultBlockLength(const std::uint8_t* head, std::size_t size) {
    if (head == nullptr || size < kFaultHeadSize || std::memcmp(head, kFaultHead, sizeof kFaultHead) != 0)
        return 0;
    CNumberReader numbers(std::string(reinterpret_cast<const char*>(head) + sizeof kFaultHead,
                                      kFaultHeadSize - sizeof kFaultHead));
    std::size_t length = kFaultHeadSize + 2;
    for (int c = 0; c < 3; ++c) {
        long count = 0;
        if (!numbers.Next(count) || count < 0 || count > kMaxFaultsPerColour)
            return 0;
        length += 10 * static_cast<std::size_t>(count) + 8;
    }
    return length;
}

bool CScannerSCSI::ParseFaultBlock(const std::uint8_t* block, std::size_t size, SPixelFaults& faults) {
    faults = SPixelFaults{};
    if (FaultBlockLength(block, size) == 0) {
        TraceLog(kTraceAll, "Pixel faults: no valid fault block");
        return false;
    }
    CNumberReader numbers(std::string(reinterpret_cast<const char*>(block) + sizeof kFaultHead,
                                      size - sizeof kFaultHead));
    SPixelFaults parsed;
    parsed.list.clear();
    std::array<long, 3> counts{};
    for (long& count : counts)
        numbers.Next(count);
    for (std::size_t c = 0; c < 3; ++c) {
        long largest = 0, limit = 0;
        if (!numbers.Next(largest) || !numbers.Next(limit)) {
            TraceLog(kTraceAll, "Pixel faults: fault block ends early");
            return false;
        }
        parsed.largest[c] = static_cast<std::int16_t>(largest);
        parsed.limit[c] = static_cast<std::int16_t>(limit);
        parsed.list.push_back(static_cast<std::int16_t>(counts[c]));
        for (long k = 0; k < counts[c]; ++k) {
            long position = 0, code = 0;
            if (!numbers.Next(position) || !numbers.Next(code)) {
                TraceLog(kTraceAll, "Pixel faults: fault block ends early");
                return false;
            }
            parsed.list.push_back(static_cast<std::int16_t>(position));
            parsed.list.push_back(static_cast<std::int16_t>(code));
        }
    }
    long status = 0;
    if (!numbers.Next(status)) {
        TraceLog(kTraceAll, "Pixel faults: fault block without status");
        return false;
    }
    parsed.list.push_back(static_cast<std::int16_t>(status));
    faults = parsed;
    return true;
}

// ---------------------------------------------------------------------------------------
// Loading, packing and repair

SPixelFaults& CScannerSCSI::GetPixelFaults(bool fromCopy2) {
    if (fFaultsLoaded && !fromCopy2)
        return fPixelFaults;
    if (fInterface == nullptr)
        return fPixelFaults;
    if (GetGeneration() == 2) {
        CModePageCCD stored;
        CModePageCCD& page = fromCopy2 ? stored : fCCDPage;
        page.ReadCopy(fInterface, fromCopy2 ? 2 : 1);
        if (!page.UnpackFaults(fPixelFaults))
            TraceLog(kTraceAll, "Pixel faults: CCD page counts pass its length");
        fFaultsLoaded = true;
        return fPixelFaults;
    }
    if (fromCopy2 && fFaultsLoaded && !fPixelFaults.list.empty() && fPixelFaults.list.back() != 0)
        return fPixelFaults;
    std::uint16_t address = kFaultCopy1Address;
    std::vector<std::uint8_t> head(kFaultHeadSize, 0);
    ReadBuffer(address, kFaultHeadSize, kFaultBlockOffset, head.data());
    if (FaultBlockLength(head.data(), head.size()) == 0) {
        address = kFaultCopy2Address;
        std::fill(head.begin(), head.end(), 0);
        ReadBuffer(address, kFaultHeadSize, kFaultBlockOffset, head.data());
    }
    const std::size_t length = FaultBlockLength(head.data(), head.size());
    fFaultBlockFound = length != 0;
    if (length == 0) {
        if (!fromCopy2)
            fPixelFaults = SPixelFaults{};
        fFaultsLoaded = true;
        return fPixelFaults;
    }
    // What the scanner does not deliver stays zero and ends the parse.
    std::vector<std::uint8_t> block(length, 0);
    ReadBuffer(address, static_cast<std::uint32_t>(length), kFaultBlockOffset, block.data());
    ParseFaultBlock(block.data(), block.size(), fPixelFaults);
    fFaultsLoaded = true;
    return fPixelFaults;
}

void CScannerSCSI::ReloadPixelFaults() {
    fFaultsLoaded = false;
    fPixelFaults = SPixelFaults{};
    GetPixelFaults(false);
}

std::uint32_t CScannerSCSI::PackPixelFaults(std::uint8_t* block) {
    if (GetGeneration() == 2) {
        fCCDPage.PackFaults(fPixelFaults);
        return 0;
    }
    const std::vector<std::uint8_t> text = FormatFaultBlock(fPixelFaults);
    if (block == nullptr || kFaultBlockOffset + text.size() > kParameterImageSize)
        return 0;
    std::memcpy(block + kFaultBlockOffset, text.data(), text.size());
    return static_cast<std::uint32_t>(text.size());
}

std::int16_t CScannerSCSI::GetPixelFaultStatus() {
    const SPixelFaults& faults = GetPixelFaults(false);
    if (GetGeneration() != 2 && !fFaultBlockFound)
        return 2;
    return faults.list.empty() ? 0 : faults.list.back();
}

void CScannerSCSI::CorrectPixelFaults(std::uint16_t* line, std::uint32_t lineNumber) {
    const std::vector<std::int16_t>& list = fPixelFaults.list;
    // The composed line holds fInputWidth pixels from the window's first sensor pixel on
    // (on the older scanners with dark tracking the window starts fWindowStart further).
    const std::int64_t windowStart =
        static_cast<std::int64_t>(fFirstColumn) + (GetGeneration() == 2 ? 0 : static_cast<std::int64_t>(fWindowStart));
    const auto pixels = static_cast<std::int64_t>(fInputWidth);
    if (line == nullptr || pixels < 3)
        return;
    const bool pattern = debugValue[18].load() == 2;
    const std::uint32_t k = (lineNumber / 30) % 40;
    std::size_t at = 0;
    for (std::size_t c = 0; c < 3 && at < list.size(); ++c) {
        const int count = std::max<int>(list[at], 0);
        for (int i = 0; i < count; ++i) {
            const std::size_t pair = at + 1 + 2 * static_cast<std::size_t>(i);
            if (pair + 1 >= list.size())
                return;
            const std::int64_t position = static_cast<std::int64_t>(list[pair]) - windowStart;
            if (position <= 0 || position >= pixels - 1)
                continue;
            std::uint16_t& value = line[3 * static_cast<std::size_t>(position) + c];
            const auto mean = static_cast<std::uint16_t>(
                (line[3 * static_cast<std::size_t>(position - 1) + c] + line[3 * static_cast<std::size_t>(position + 1) + c]) / 2);
            if (!pattern)
                value = mean;
            else if (k == 0)
                value = 0;
            else if (k == 3)
                value = 16383;
            else if (k < 3)
                value = mean;
        }
        at += 1 + 2 * static_cast<std::size_t>(count);
    }
}

// ---------------------------------------------------------------------------------------
// Fault computation

void CScannerSCSI::DropNeighbourCandidates(std::vector<SFaultCandidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const SFaultCandidate& a, const SFaultCandidate& b) {
        return a.colour != b.colour ? a.colour < b.colour : a.pixel < b.pixel;
    });
    const auto weight = [](const SFaultCandidate& f) { return f.offset < 0 ? -2 * f.offset : f.offset; };
    std::vector<SFaultCandidate> kept;
    for (const SFaultCandidate& f : candidates) {
        if (!kept.empty() && kept.back().colour == f.colour && kept.back().pixel + 1 == f.pixel) {
            // The smaller one goes; on equal weights the left one.
            if (weight(kept.back()) <= weight(f))
                kept.back() = f;
            continue;
        }
        kept.push_back(f);
    }
    candidates = std::move(kept);
}

bool CScannerSCSI::ComputeFaults(const SFaultMeasurement& m, std::array<std::int32_t, 3> percent, bool firstRun) {
    const std::int32_t threshold = m.shutter != 0 ? m.runLimit * 3 / 2 : m.runLimit;
    std::array<std::int32_t, 3> limit{};
    for (std::size_t c = 0; c < 3; ++c) {
        limit[c] = FaultLimitPercent(percent[c]) * m.noise[c] / 100;
        if (m.shutter != 0)
            limit[c] *= 2;
    }
    std::vector<SFaultCandidate> candidates;
    std::vector<std::int32_t> codes(m.offsets.size(), 0);
    const std::uint32_t pixels = std::min<std::uint32_t>(m.pixels, static_cast<std::uint32_t>(m.offsets.size() / 3));
    for (std::uint32_t x = 1; x + 1 < pixels; ++x) {
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t i = 3 * x + c;
            const std::int32_t o = m.offsets[i];
            const bool outside = o < -limit[c] || o > 2 * limit[c];
            const std::int32_t run = i < m.runStates.size() ? m.runStates[i] : 0;
            codes[i] = o + (std::abs(run) >= threshold ? (outside ? 6000 : 4000) : 0);
            if (outside)
                candidates.push_back({static_cast<int>(c), static_cast<std::int32_t>(x), o});
        }
    }
    if (firstRun) {
        fFirstRunCandidates.assign(candidates.begin(),
                                   candidates.begin() + static_cast<std::ptrdiff_t>(std::min(candidates.size(), kMaxCandidates)));
        AppendCandidateRows(pixels);
    } else {
        for (const SFaultCandidate& old : fFirstRunCandidates) {
            const auto same = std::find_if(candidates.begin(), candidates.end(), [&](const SFaultCandidate& f) {
                return f.colour == old.colour && f.pixel == old.pixel;
            });
            if (same == candidates.end())
                candidates.push_back(old);
            else if (std::abs(old.offset) > std::abs(same->offset))
                same->offset = old.offset;
        }
    }
    DropNeighbourCandidates(candidates);
    for (std::size_t c = 0; c < 3; ++c) {
        auto count = [&] {
            return std::count_if(candidates.begin(), candidates.end(),
                                 [&](const SFaultCandidate& f) { return f.colour == static_cast<int>(c); });
        };
        while (count() > kMaxFaultsPerColour) {
            ++limit[c];
            std::erase_if(candidates, [&](const SFaultCandidate& f) {
                return f.colour == static_cast<int>(c) && f.offset >= -limit[c] && f.offset <= 2 * limit[c];
            });
        }
    }

    SPixelFaults faults;
    faults.list.clear();
    std::array<int, 3> counts{};
    for (std::size_t c = 0; c < 3; ++c) {
        std::vector<std::int16_t> pairs;
        std::int32_t largest = 0;
        for (const SFaultCandidate& f : candidates) {
            if (f.colour != static_cast<int>(c))
                continue;
            const std::size_t i = 3 * static_cast<std::size_t>(f.pixel) + c;
            const std::int32_t code = i < codes.size() && Deviation(codes[i]) == f.offset ? codes[i] : f.offset;
            pairs.push_back(static_cast<std::int16_t>(f.pixel + static_cast<std::int32_t>(m.leadIn)));
            pairs.push_back(static_cast<std::int16_t>(std::clamp(code, -32768, 32767)));
            largest = std::max(largest, std::abs(f.offset));
        }
        counts[c] = static_cast<int>(pairs.size() / 2);
        faults.list.push_back(static_cast<std::int16_t>(counts[c]));
        faults.list.insert(faults.list.end(), pairs.begin(), pairs.end());
        faults.largest[c] = static_cast<std::int16_t>(largest);
        if (firstRun)
            fFaultLimits[c] = limit[c];
        faults.limit[c] = static_cast<std::int16_t>(fFaultLimits[c]);
    }
    faults.list.push_back(static_cast<std::int16_t>((serviceAccessBits.load() & 0x1) != 0 ? 1 : 0));

    const std::int32_t maxLimit = m.shutter != 0 ? 300 : (firstRun ? 180 : 130);
    static constexpr std::array<int, 3> kMaxCount = {20, 30, 40};
    bool failed = counts[0] + counts[1] + counts[2] > 50;
    for (std::size_t c = 0; c < 3; ++c)
        failed = failed || counts[c] > kMaxCount[c] || limit[c] > maxLimit;

    if (debugValue[18].load() != 0) {
        CFileSpec spec = fDataFolder;
        const std::string name(reinterpret_cast<const char*>(fInquiry.data()) + 16, 16);
        spec.AppendToName(name.substr(0, name.find_last_not_of(' ') + 1) + "-CCD calibration");
        std::ofstream report(spec.GetFullPath(), std::ios::app);
        if (!report) {
            CFileSpec fallback = fDataFolder;
            fallback.AppendToName("s-pixels");
            report.open(fallback.GetFullPath(), std::ios::app);
        }
        if (report) {
            char text[160];
            if (firstRun) {
                const CDateTime now = GetCurrentDateTime();
                std::snprintf(text, sizeof text, "New CCD calibration %i:%i %i/%i-%i\n", now.GetHour(), now.GetMinute(),
                              now.GetDay(), now.GetMonth(), now.GetYear());
                report << text;
            } else {
                report << "Second run\n";
            }
            std::snprintf(text, sizeof text, "Integrationtime %li, Shutter %i Faults %i, %i, %i\n",
                          static_cast<long>(fMainboardPage.GetIntegrationTime()), m.shutter, counts[0], counts[1],
                          counts[2]);
            report << text;
            if (failed) {
                report << "ERROR!!\n";
                static constexpr const char* kLimitLines[3] = {"\tred   limit %i (max %i)\n", "\tgreen limit %i (max %i)\n",
                                                               "\tblue  limit %i (max %i)\n"};
                static constexpr const char* kCountLines[3] = {"\t%i red   pixels (max 20)\n", "\t%i green pixels (max 30)\n",
                                                               "\t%i blue  pixels (max 40)\n"};
                for (std::size_t c = 0; c < 3; ++c) {
                    if (limit[c] > maxLimit) {
                        std::snprintf(text, sizeof text, kLimitLines[c], limit[c], maxLimit);
                        report << text;
                    }
                }
                for (std::size_t c = 0; c < 3; ++c) {
                    if (counts[c] > kMaxCount[c]) {
                        std::snprintf(text, sizeof text, kCountLines[c], counts[c]);
                        report << text;
                    }
                }
                if (counts[0] + counts[1] + counts[2] > 50) {
                    std::snprintf(text, sizeof text, "\t%i pixels in all (max 50)\n", counts[0] + counts[1] + counts[2]);
                    report << text;
                }
            }
            std::snprintf(text, sizeof text, "Red limit:\t%i\nGreen limit:\t%i\nBlue limit:\t%i\n\n", limit[0], limit[1],
                          limit[2]);
            report << text;
            std::size_t at = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                const int count = faults.list[at];
                for (int k = 0; k < count; ++k) {
                    std::snprintf(text, sizeof text, "%s\t%i\t%i\n", kColourNames[c], faults.list[at + 1 + 2 * k],
                                  faults.list[at + 2 + 2 * k]);
                    report << text;
                }
                at += 1 + 2 * static_cast<std::size_t>(count);
            }
            report << "\n\n";
        }
    }
    if (!failed)
        fPixelFaults = faults;
    return !failed;
}

// The calibration picture shows the first run's candidates below its lines: rows of the
// measurement's width in which each kept candidate's sample is 6144 and every other is 0.
void CScannerSCSI::AppendCandidateRows(std::uint32_t pixels) const {
    if (!IsDebugKeySet(kCalibrationPictureKey))
        return;
    CFileSpec spec = fDataFolder;
    spec.AppendToName(kCalibrationPictureName);
    std::ofstream picture(spec.GetFullPath(), std::ios::binary | std::ios::app);
    if (!picture)
        return;
    std::vector<std::uint16_t> row(3 * static_cast<std::size_t>(pixels), 0);
    for (const SFaultCandidate& f : fFirstRunCandidates) {
        const std::size_t i = 3 * static_cast<std::size_t>(f.pixel) + static_cast<std::size_t>(f.colour);
        if (f.pixel >= 0 && i < row.size())
            row[i] = kCandidateMark;
    }
    for (int n = 0; n < kCandidateRows; ++n)
        picture.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * 2));
}

// ---------------------------------------------------------------------------------------
// The CCD calibration

namespace {

// Restores the description's resize level and descreen byte when it goes.
struct SDescriptionOverride {
    CImageDescription* description;
    std::uint8_t resizeLevel = 1;
    std::int8_t descreen = 0;
    explicit SDescriptionOverride(CImageDescription* d) : description(d) {
        if (description == nullptr)
            return;
        resizeLevel = description->m_resizeLevel;
        descreen = description->m_descreen;
        description->m_resizeLevel = 1;
        const auto value = static_cast<std::uint8_t>(descreen);
        if (value == 0)
            description->m_descreen = static_cast<std::int8_t>(176);
        else if ((value & 0x80) != 0 && value != 0xFF)
            description->m_descreen = static_cast<std::int8_t>(value + 1);
    }
    ~SDescriptionOverride() {
        if (description == nullptr)
            return;
        description->m_resizeLevel = resizeLevel;
        description->m_descreen = descreen;
    }
};

} // namespace

std::uint16_t CScannerSCSI::CalibrateCCD(CProgress* progress) {
    if (fInterface == nullptr)
        return 3;
    CProgress* const previousProgress = fProgress;
    fProgress = progress;
    const bool correction = fFaultCorrection;
    fFaultCorrection = false;
    const SPixelFaults previous = fPixelFaults;
    const bool generation2 = GetGeneration() == 2;

    // One measurement pass: 1 when cancelled or stopped.
    auto measure = [&](int pass, SFaultMeasurement& m) -> int {
        ResetScanState();
        fLineStep = 1;
        // Generation 2 lines begin with L reference pixels; the window then starts at L.
        const std::uint32_t leadIn = GetLeadInPixels();
        const std::uint32_t pixels = fLineLength - leadIn;
        m.pixels = pixels;
        m.leadIn = leadIn;
        if (generation2)
            CalibrateBlackOffset(false);
        SDescriptionOverride overrideDescription(fImageDescription);
        if (fResolution < 100.0f)
            SetFocusForFrame(-1, -1, false);
        fShutterValue = 0;
        SetShutter(0, 0);
        std::uint32_t exposure = pass == 1 ? (generation2 ? 1002 : 1) : (generation2 ? 1025 : 45);
        if (pass == 2) {
            if (debugValue[23].load() != 0)
                exposure = static_cast<std::uint32_t>(debugValue[23].load());
            fShutterValue = generation2 ? 1 : 0;
        }
        m.shutter = fShutterValue;
        // The measurement's geometry: the whole sensor as the line reader composes it, the
        // window starting behind the lead-in pixels, at full scale.
        fFirstColumn = 0;
        fWindowStart = leadIn;
        fInputWidth = pixels;
        fOutputWidth = static_cast<std::int32_t>(pixels);
        fScanPixels = leadIn + pixels;
        fCalibrationPixels = fScanPixels;
        fInputLines = static_cast<std::int32_t>(kMeasurementLines);
        fOutputLines = fInputLines;
        fScale = 1.0f;
        fLineReduction = false;
        fWithMargins = false;
        fDamageRepair = nullptr;
        fFirstReadLine = true;
        SetupColourOffset();
        if (!AllocateRing())
            return 1;
        // The pass ends with the scan stopped and an outstanding read collected.
        auto stopScan = [&] {
            if (fReadBuffer && fReadBuffer->IsReadPending())
                WaitForData();
            fReadBuffer.reset();
            fReadOutstanding = false;
            SendSimple(0xDB, 0, 0, nullptr);
        };
        try {
            SetScanWindow(static_cast<std::int32_t>(exposure), leadIn, 0, pixels, kMeasurementLines, 1, 0, 0);
            if (PrepareMeasurementPass(pass, exposure) != 0 || CheckStopButton() || CancelRequested())
                return 1;
            SetScanWindow(static_cast<std::int32_t>(exposure), leadIn, 0, pixels, kMeasurementLines, 1, 0, 0);
            StartScanCommand(1, 0);
            // The colour-delay lines, read into the ring and dark-corrected.
            if (StartLineReading() != 0) {
                stopScan();
                return 1;
            }
        } catch (const std::runtime_error&) {
            stopScan();
            return 1;
        }
        CStatVStribes stripes(3 * pixels);
        stripes.Begin();
        m.runLimit = stripes.RunLimit();
        std::vector<std::uint16_t> composed(3 * static_cast<std::size_t>(pixels));
        std::uint16_t* const line = composed.data();
        // The statistic's stripe threshold, raised by half with the shutter closed.
        const std::int32_t threshold = fShutterValue != 0 ? m.runLimit * 3 / 2 : m.runLimit;
        const bool savePicture = IsDebugKeySet(kCalibrationPictureKey);
        std::ofstream picture;
        if (savePicture) {
            CFileSpec spec = fDataFolder;
            spec.AppendToName(kCalibrationPictureName);
            picture.open(spec.GetFullPath(), std::ios::binary | std::ios::app);
        }
        std::uint32_t faultsSeen = 0;
        for (std::uint32_t n = 0; n < kMeasurementLines; ++n) {
            // The lines of the line reader: dark-corrected, composed from the ring and calibrated.
            std::uint32_t count = 0;
            const std::uint16_t status = ReadLine(line, count);
            if (status != 0 || count != 3 * pixels || CancelRequested()) {
                stopScan();
                return 1;
            }
            faultsSeen = stripes.AddLine(line);
            if (progress != nullptr && debugValue[18].load() != 0 && n % 125 == 0) {
                char text[120];
                std::snprintf(text, sizeof text, " Faults: %li - Time %li Shutter %i Raw (%i,%i,%i)",
                              static_cast<long>(faultsSeen), static_cast<long>(exposure), fShutterValue, line[0],
                              line[1], line[2]);
                progress->SetText(text);
            }
            if (progress != nullptr)
                progress->SetFraction(static_cast<double>(n + 1) / kMeasurementLines);
            if (picture) {
                for (std::uint32_t i = 0; i < 3 * pixels; ++i) {
                    const std::int32_t run = stripes.RunState(i);
                    if (std::abs(run) >= threshold && std::abs(run) < 2 * threshold)
                        line[i] = run < 0 ? 4096 : kCandidateMark;
                }
                picture.write(reinterpret_cast<const char*>(line), static_cast<std::streamsize>(3 * pixels * 2));
            }
        }
        stopScan();
        stripes.End();
        m.offsets.resize(3 * static_cast<std::size_t>(pixels));
        m.runStates.resize(m.offsets.size());
        for (std::uint32_t i = 0; i < 3 * pixels; ++i) {
            m.offsets[i] = stripes.Offset(i);
            m.runStates[i] = stripes.RunState(i);
        }
        for (int c = 0; c < 3; ++c)
            m.noise[static_cast<std::size_t>(c)] = stripes.ProfileDeviation(c);
        return 0;
    };

    std::uint16_t result = 0;
    SFaultMeasurement first;
    if (measure(1, first) != 0) {
        result = 1;
    } else {
        const std::array<std::int32_t, 3> percent =
            debugValue[20].load() != 0
                ? std::array<std::int32_t, 3>{debugValue[20].load(), debugValue[21].load(), debugValue[22].load()}
                : std::array<std::int32_t, 3>{500, 450, 400};
        const bool firstPassed = ComputeFaults(first, percent, true);
        SFaultMeasurement second;
        if (measure(2, second) != 0) {
            result = 1;
        } else {
            const bool secondPassed = ComputeFaults(second, percent, false);
            if (firstPassed && secondPassed) {
                SyncModePages(false, false, false);
                fFaultsLoaded = true;
            } else {
                result = 2;
                if (IsDebugMode())
                    ShowCatalogueText("CCD calibration error!");
            }
        }
    }
    if (result != 0)
        fPixelFaults = previous;
    fFaultCorrection = correction;
    fProgress = previousProgress;
    return result;
}

std::int16_t CScannerSCSI::PrepareMeasurementPass(int /*pass*/, std::uint32_t /*exposure*/) {
    const bool generation2 = GetGeneration() == 2;
    if (!generation2 && CalibrateDark(nullptr) != 0)
        return 1;
    if (generation2) {
        SetScanMode(kModeWhiteCalibration, 1, true);
        ReadIntegrationTime(true);
        SetShutter(fShutterValue, 0);
    } else {
        Delay(150, false);
    }
    if (const std::uint16_t result = CalibrateWhite(0); result != 0)
        return static_cast<std::int16_t>(result);
    if (generation2) {
        SetScanMode(kModeBlackCalibration, 0, false);
        if (CalibrateDark(nullptr) != 0)
            return 1;
        ReadIntegrationTime(true);
    }
    ComputeGains(-1, -1);
    return 0;
}

bool CScannerSCSI::ParseFaultReport(const std::string& text, SPixelFaults& faults) {
    const std::size_t limitAt = text.rfind("limit:");
    if (limitAt == std::string::npos) {
        TraceLog(kTraceAll, "Pixel fault report without \"limit:\": not loaded");
        return false;
    }
    std::istringstream tokens(text.substr(limitAt + 6));
    std::array<std::vector<std::int16_t>, 3> pairs;
    std::string token;
    while (tokens >> token) {
        const auto name = std::find_if(std::begin(kColourNames), std::end(kColourNames),
                                       [&](const char* n) { return token == n; });
        if (name == std::end(kColourNames))
            continue;
        long position = 0, code = 0;
        if (!(tokens >> position >> code))
            break;
        auto& colour = pairs[static_cast<std::size_t>(name - std::begin(kColourNames))];
        if (colour.size() / 2 < static_cast<std::size_t>(kMaxFaultsPerColour)) {
            colour.push_back(static_cast<std::int16_t>(std::clamp<long>(position, -32768, 32767)));
            colour.push_back(static_cast<std::int16_t>(std::clamp<long>(code, -32768, 32767)));
        }
    }
    SPixelFaults parsed;
    parsed.list.clear();
    for (std::size_t c = 0; c < 3; ++c) {
        parsed.list.push_back(static_cast<std::int16_t>(pairs[c].size() / 2));
        parsed.list.insert(parsed.list.end(), pairs[c].begin(), pairs[c].end());
        std::int32_t largest = 0;
        std::int32_t smallest = 0x4000;
        for (std::size_t k = 1; k < pairs[c].size(); k += 2) {
            const std::int32_t size = std::abs(Deviation(pairs[c][k]));
            largest = std::max(largest, size);
            smallest = std::min(smallest, size);
        }
        parsed.largest[c] = static_cast<std::int16_t>(std::min(largest, 32767));
        // A colour without faults keeps the smallest deviation's start, 0x4000.
        parsed.limit[c] = static_cast<std::int16_t>(smallest);
    }
    parsed.list.push_back(1);
    faults = parsed;
    return true;
}

bool CScannerSCSI::LoadPixelFaultReport(const CFileSpec& file) {
    std::ifstream in(file.GetFullPath(), std::ios::binary);
    if (!in)
        return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    SPixelFaults faults;
    if (!ParseFaultReport(buffer.str(), faults))
        return false;
    fPixelFaults = faults;
    fFaultsLoaded = true;
    SyncModePages(false, false, false);
    return true;
}
