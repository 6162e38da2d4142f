// CScannerSCSI: the stored white tables of holders that do not show the white reference:
// two sets of three tables, kept in scanner memory on generation 2 scanners (ten-bit packed on
// model 9, 16-bit little-endian on the others) and in a text file of the data folder, and the
// SEND download that writes them to the scanner.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/AppState.h"
#include "devices/HWInterface.h"
#include "film/FrameManager.h"
#include "scanner/CatalogueFormat.h"
#include "scanner/ReadBuffer.h"
#include "scanner/ScannerSCSI.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

constexpr std::size_t kHeaderSize = 3;

const char* TablesFileName(int set) { return set == 1 ? "White Calibration Glass" : "White Calibration"; }

} // namespace

std::string CScannerSCSI::DataFile(const std::string& name) const {
    if (fDataFolder.GetPath().empty() && fDataFolder.GetName().empty())
        return {};
    std::filesystem::path folder(fDataFolder.GetPath());
    if (!fDataFolder.GetName().empty())
        folder /= fDataFolder.GetName();
    return (folder / name).string();
}

std::vector<std::uint8_t> CScannerSCSI::PackStoredTable(const std::vector<std::uint16_t>& values) const {
    std::vector<std::uint8_t> bytes = {5, 63, 240};
    if (fModel == 9) {
        // Bits 13..4 of each value, most significant first: four values in five bytes.
        std::uint64_t bits = 0;
        int count = 0;
        for (const std::uint16_t value : values) {
            bits = (bits << 10) | ((value >> 4) & 0x3FF);
            count += 10;
            while (count >= 8) {
                bytes.push_back(static_cast<std::uint8_t>(bits >> (count - 8)));
                count -= 8;
            }
        }
        if (count > 0)
            bytes.push_back(static_cast<std::uint8_t>(bits << (8 - count)));
        return bytes;
    }
    for (const std::uint16_t value : values) {
        bytes.push_back(static_cast<std::uint8_t>(value));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return bytes;
}

bool CScannerSCSI::UnpackStoredTable(const std::vector<std::uint8_t>& bytes, std::vector<std::uint16_t>& values) const {
    if (bytes.empty() || bytes[0] < 3 || bytes[0] > 5)
        return false;
    const std::size_t header = bytes[0] == 3 && fModel == 5 ? 1 : kHeaderSize;
    const std::size_t count = GetStoredTableValues();
    const std::size_t size = fModel == 9 ? count * 10 / 8 : count * 2;
    if (bytes.size() < header + size)
        return false;
    values.assign(count, 0);
    const std::uint8_t* data = bytes.data() + header;
    if (fModel == 9) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t bit = i * 10;
            const std::uint32_t pair = (static_cast<std::uint32_t>(data[bit / 8]) << 8) |
                                       (bit / 8 + 1 < size ? data[bit / 8 + 1] : 0);
            const std::uint32_t value = (pair >> (6 - bit % 8)) & 0x3FF;
            values[i] = static_cast<std::uint16_t>(value << 4);
        }
        return true;
    }
    for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<std::uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return true;
}

bool CScannerSCSI::ReadStoredTable(std::uint8_t type, std::vector<std::uint16_t>& values) {
    if (fInterface == nullptr)
        return false;
    auto read = [this](std::uint8_t code, std::uint32_t length, std::uint8_t* data) {
        std::uint8_t cdb[10] = {0x28, 0, code, 0, 0, 0, static_cast<std::uint8_t>(length >> 16),
                                static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0};
        return Send(cdb, length, data) == 0;
    };
    std::uint8_t head[2] = {};
    if (!read(type, 2, head) || head[0] < 3 || head[0] > 5)
        return false;
    const std::uint32_t count = GetStoredTableValues();
    const std::uint32_t size = fModel == 9 ? count * 10 / 8 : count * 2;
    const std::uint32_t first = (size + 6) / 4 * 2;
    const std::uint32_t second = size + 3 - first;
    std::vector<std::uint8_t> bytes(size + 3, 0);
    if (!read(type, first, bytes.data()) || !read(static_cast<std::uint8_t>(type + 16), second, bytes.data() + first))
        return false;
    if (!UnpackStoredTable(bytes, values))
        return false;
    fTableFormat = bytes[0];
    return true;
}

const std::uint16_t* CScannerSCSI::SelectStoredLine(std::int32_t frameType, std::uint8_t divisor) const {
    std::size_t table = 0;
    if (frameType == 4 || frameType == 23)
        table = 1;
    else if (frameType == 24)
        table = 2;
    const std::vector<std::uint16_t>& values = fTables[table];
    const std::uint32_t sensor = GetGeneration() == 2 ? 8016 : 7992;
    std::size_t offset = 0;
    for (int step = 0;; ++step) {
        const std::uint8_t stepDivisor = GetDivisor(step);
        if (stepDivisor == 0)
            return nullptr;
        const std::size_t lineValues = 3 * static_cast<std::size_t>(sensor / stepDivisor);
        if (stepDivisor == divisor)
            return offset + lineValues <= values.size() ? values.data() + offset : nullptr;
        offset += lineValues;
    }
}

std::string CScannerSCSI::WriteTablesText() const {
    std::string text = std::to_string(fTableFormat) + "\n";
    // Format 1 and below keep two tables, format 2 and below no light bytes.
    const std::size_t tables = fTableFormat <= 1 ? 2 : 3;
    for (std::size_t t = 0; t < tables; ++t) {
        const std::vector<std::uint16_t>& values = fTables[t];
        for (std::size_t i = 0; i + 2 < values.size(); i += 3)
            text += std::to_string(values[i]) + "\t" + std::to_string(values[i + 1]) + "\t" +
                    std::to_string(values[i + 2]) + "\t\n";
        if (fTableFormat > 2)
            text += std::to_string(fTableLight[t]) + "\n";
    }
    return text;
}

bool CScannerSCSI::ReadTablesText(const std::string& text, int set) {
    std::istringstream in(text);
    long format = 0;
    if (!(in >> format) || format < 0 || format > 5)
        return false;
    const std::size_t count = GetStoredTableValues();
    std::array<std::vector<std::uint16_t>, 3> tables;
    std::array<std::uint8_t, 3> light{};
    const std::size_t tableCount = format <= 1 ? 2 : 3;
    for (std::size_t t = 0; t < tableCount; ++t) {
        tables[t].resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            long value = 0;
            if (!(in >> value) || value < 0 || value > 65535)
                return false;
            tables[t][i] = static_cast<std::uint16_t>(value);
        }
        if (format > 2) {
            long value = 0;
            if (!(in >> value) || value < 0 || value > 255)
                return false;
            light[t] = static_cast<std::uint8_t>(value);
        }
    }
    if (tableCount == 2)
        tables[2].assign(count, 0);
    fTables = std::move(tables);
    fTableLight = light;
    fTableFormat = static_cast<std::uint8_t>(format);
    fTableSet = set;
    fTablesLoaded = true;
    return true;
}

std::int16_t CScannerSCSI::LoadStoredTables(int set) {
    if (fTablesLoaded && fTableSet == set)
        return 0;
    if (GetGeneration() == 2 && fInterface != nullptr) {
        const std::uint8_t base = fModel == 9 && set == 1 ? 0x84 : 0x81;
        std::array<std::vector<std::uint16_t>, 3> tables;
        if (ReadStoredTable(base, tables[0]) && ReadStoredTable(static_cast<std::uint8_t>(base + 1), tables[1])) {
            if (fOpticsKind != 2 || !ReadStoredTable(static_cast<std::uint8_t>(base + 2), tables[2]))
                tables[2].assign(GetStoredTableValues(), 0);
            fTables = std::move(tables);
            fTableSet = set;
            fTablesLoaded = true;
            return 0;
        }
    }
    int fileSet = set;
    std::string path = DataFile(TablesFileName(set));
    std::ifstream in;
    if (!path.empty())
        in.open(path);
    if (!in.is_open()) {
        fileSet = 1 - set;
        path = DataFile(TablesFileName(fileSet));
        if (!path.empty())
            in.open(path);
        if (!in.is_open())
            return -1;
    }
    std::stringstream text;
    text << in.rdbuf();
    fTablesLoaded = false;
    ReadTablesText(text.str(), fileSet);
    return 0;
}

void CScannerSCSI::SaveStoredTables(int set, bool reload) {
    if (reload) {
        if (LoadStoredTables(set) != 0 || !fTablesLoaded)
            return;
    } else {
        fTableSet = set;
        fTableFormat = 5;
        for (std::vector<std::uint16_t>& table : fTables)
            table.resize(GetStoredTableValues(), 0);
        if (GetGeneration() == 2) {
            const std::uint8_t base = fModel == 9 && set == 1 ? 0x84 : 0x81;
            const std::size_t tables = fOpticsKind == 2 ? 3 : 2;
            for (std::size_t t = 0; t < tables; ++t) {
                const std::vector<std::uint8_t> image = PackStoredTable(fTables[t]);
                SendImage(image.data(), static_cast<std::uint32_t>(image.size()), static_cast<std::uint8_t>(base + t));
                WaitUntilReady(false);
            }
        }
    }
    const std::string path = DataFile(TablesFileName(fTableSet));
    if (path.empty())
        return;
    std::ofstream out(path, std::ios::trunc);
    out << WriteTablesText();
}

bool CScannerSCSI::SendImage(const std::uint8_t* data, std::uint32_t length, std::uint8_t type) {
    if (fInterface == nullptr)
        return false;
    auto send = [this](std::uint8_t code, const std::uint8_t* bytes, std::uint32_t count) {
        std::uint8_t cdb[10] = {0x2A, 0, code, 0, 0, 1, static_cast<std::uint8_t>(count >> 16),
                                static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0};
        std::vector<std::uint8_t> copy(bytes, bytes + count);
        return Send(cdb, count, copy.data()) == 0;
    };
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i)
        sum += data[i];
    std::uint8_t header[8];
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<std::uint8_t>(length >> (8 * i));
        header[4 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    }
    if (!send(static_cast<std::uint8_t>(std::min(type - 1, 112)), header, sizeof header))
        return false;
    for (std::uint32_t offset = 0; offset < length; offset += 4096) {
        if (!send(type, data + offset, std::min<std::uint32_t>(4096, length - offset)))
            return false;
    }
    return true;
}

std::uint16_t CScannerSCSI::MeasureCalibrationTables(std::int32_t frameType, std::uint8_t divisor, CProgress* progress,
                                                    bool relative) {
    constexpr std::uint32_t kLines = 500;
    SetFocusForFrame(frameType, -1, false);
    CProgress* kept = fProgress;
    fProgress = progress;
    const std::int16_t d = std::max<std::int16_t>(divisor, 1);
    fLineStep = d;
    const std::uint32_t width = fLineLength / static_cast<std::uint32_t>(d);
    const std::uint32_t leadIn = GetLeadInPixels();
    fFirstColumn = 0;
    fFirstLine = 0;
    fWindowStart = leadIn;
    fInputWidth = width;
    fScanPixels = width + leadIn;
    fCalibrationPixels = fScanPixels;
    fInputLines = static_cast<std::int32_t>(kLines);
    fOutputLines = fInputLines;
    fOutputWidth = static_cast<std::int32_t>(width);
    fScale = 1.0f;
    fLineScale = 1.0;
    fLineScaling = false;
    fLineReduction = false;
    fWithMargins = false;
    fDamageRepair = nullptr;
    fFirstReadLine = true;
    fInputLine = 0;
    fOutputLineCount = 0;
    fInputEnded = false;
    fNeedInput = true;
    fWhiteGains.assign(3 * static_cast<std::size_t>(fScanPixels), kUnityGain);
    if (progress != nullptr) {
        CFrameManager* frames = GetFrameManager();
        std::string text;
        if (CMessageFactory* messages = GetMessageFactory())
            text = messages->GetMessage(kSectionScannerProgress, 14);
        const std::string name = frames != nullptr ? frames->GetFrameName(frameType) : std::string();
        if (const std::size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, name);
        progress->SetText(FormatCatalogueText(text, {static_cast<long long>(divisor)}).c_str());
    }
    std::int32_t light = 0;
    if (GetGeneration() == 2) {
        if (frameType == 4 || frameType == 23)
            light = 39000 / d;
        else if (frameType == 5 || frameType == 22)
            light = 55000 / d;
        else if (frameType == 24)
            light = 36000 / d;
    } else if (frameType >= 22 && frameType <= 24) {
        light = fTableLight[static_cast<std::size_t>(frameType - 22)];
    }
    SetupColourOffset();
    if (!AllocateRing()) {
        fProgress = kept;
        return 1;
    }
    try {
        SetScanWindow(light, 0, 0, width, kLines, d, HasExtendedCommands() ? 2 : 0, 0);
    } catch (const std::runtime_error&) {
        fProgress = kept;
        return 1;
    }
    StartScanCommand(1, 8);
    // The lines of the line reader at unity gain: dark-corrected and composed from the ring,
    // summed per scan value in sensor order (a reversed line is turned back).
    const std::size_t values = 3 * static_cast<std::size_t>(width);
    const bool reversed = IsLineReversed();
    std::vector<std::uint64_t> sums(values, 0);
    std::vector<std::uint16_t> composed(values);
    bool read = StartLineReading() == 0;
    for (std::uint32_t n = 0; read && n < kLines; ++n) {
        std::uint32_t count = 0;
        if (ReadLine(composed.data(), count) != 0 || count != values || CancelRequested()) {
            read = false;
            break;
        }
        if (debugValue[14].load() == 1 && fRawlineLog != nullptr) {
            for (const std::uint16_t value : composed)
                std::fprintf(fRawlineLog, "%i\t", value);
            std::fputs("\n", fRawlineLog);
        }
        for (std::size_t j = 0; j < values; ++j) {
            const std::size_t at = reversed ? values - 3 - (j - j % 3) + j % 3 : j;
            sums[at] += composed[j];
        }
    }
    if (fReadBuffer && fReadBuffer->IsReadPending())
        WaitForData();
    fReadBuffer.reset();
    fReadOutstanding = false;
    if (fInterface != nullptr && GetGeneration() == 2)
        SendSimple(0xDB, 0, 0, nullptr);
    fProgress = kept;
    if (!read)
        return 1;
    for (std::vector<std::uint16_t>& table : fTables)
        table.resize(GetStoredTableValues(), 0);
    auto* line = const_cast<std::uint16_t*>(SelectStoredLine(frameType, static_cast<std::uint8_t>(d)));
    if (line == nullptr)
        return 1;
    const std::size_t first = 3 * static_cast<std::size_t>(leadIn);
    const bool traceRelative = relative && debugValue[14].load() == 2 && fRawlineLog != nullptr;
    for (std::size_t j = 0; j < values; ++j) {
        const double mean = static_cast<double>(sums[j]) / kLines;
        double value = mean;
        if (relative) {
            const double white = j + first < fWhiteOnTheFly.size() ? fWhiteOnTheFly[j + first] : 0.0;
            value = white >= 1.0 ? 10000.0 * mean / white : 0.0;
        }
        line[j] = static_cast<std::uint16_t>(std::clamp(value, 0.0, 65535.0));
    }
    // Per pixel: the averages, the white levels on the fly and the new values.
    for (std::size_t j = 0; traceRelative && j + 2 < values; j += 3) {
        auto white = [&](std::size_t k) {
            return static_cast<long>(k + first < fWhiteOnTheFly.size() ? fWhiteOnTheFly[k + first] : 0.0f);
        };
        std::fprintf(fRawlineLog, "%li\t%li\t%li\t\t", static_cast<long>(sums[j] / kLines),
                     static_cast<long>(sums[j + 1] / kLines), static_cast<long>(sums[j + 2] / kLines));
        std::fprintf(fRawlineLog, "%li\t%li\t%li\t\t", white(j), white(j + 1), white(j + 2));
        std::fprintf(fRawlineLog, "%i\t%i\t%i\n", line[j], line[j + 1], line[j + 2]);
    }
    return 0;
}

std::uint16_t CScannerSCSI::CalibrateTables(std::int32_t frameType, std::uint8_t divisor, CProgress* progress) {
    if (fOpticsKind == 2 && frameType == 4)
        frameType = 23;
    else if (fOpticsKind == 2 && frameType == 5)
        frameType = 22;
    CFrameManager* frames = GetFrameManager();
    const bool ownType = frames != nullptr && frames->IsOwnTypeFrame(frameType);
    const int set = fOpticsKind == 2 && !IsStripLoaded() && ownType ? 1 : 0;
    ResetScanAbort();
    LoadStoredTables(set);
    const bool button = HasCapability(kCapabilityScanButton) && fStatusPage.GetFeederKind() == 0;
    if (button) {
        SetControlBit(1, 7);
        IsScanButtonPressed();
    }
    const std::uint16_t result = MeasureCalibrationTables(frameType, divisor, progress, false);
    if (button) {
        SetControlBit(2, 7);
        IsScanButtonPressed();
    }
    if (result == 0) {
        SaveStoredTables(set, false);
        fTablesLoaded = true;
    }
    ResetScanAbort();
    return result;
}
