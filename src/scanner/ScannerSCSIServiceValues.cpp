// CScannerSCSI: the service record in the scanner's service memory (the usage counters and
// date of the last preventive maintenance), the maintenance-due computation of the opening,
// the clearing of the service memory and the service measurement. A record or log page that
// does not arrive whole is unknown: nothing is computed from it and nothing is rewritten.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/AppState.h"
#include "core/DateTime.h"
#include "devices/HWInterface.h"
#include "scanner/LogPage.h"
#include "scanner/ScannerSCSI.h"
#include "settings/MessageFactory.h"

namespace {

constexpr std::uint8_t kFirstServiceAddress = 4;
constexpr int kRecordReads = 10;
constexpr std::int16_t kSectionConfirm = 4;
// Log page offsets of counters A to D.
constexpr std::array<std::size_t, 4> kCounterOffsets = {12, 16, 44, 48};

std::int32_t Le32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

} // namespace

CScannerSCSI::SServiceRecord CScannerSCSI::SServiceRecord::FromBytes(
    const std::array<std::uint8_t, kServiceRecordBytes>& bytes) {
    SServiceRecord record;
    record.bytes = bytes;
    for (std::size_t i = 0; i < 4; ++i)
        record.counters[i] = Le32(bytes.data() + 4 * i);
    record.day = bytes[16];
    record.month = bytes[17];
    record.year = static_cast<std::uint16_t>(bytes[18] | (bytes[19] << 8));
    record.grace = static_cast<std::uint16_t>(bytes[20] | (bytes[21] << 8));
    return record;
}

std::optional<CScannerSCSI::SServiceRecord> CScannerSCSI::ReadServiceRecord() {
    if (fInterface == nullptr)
        return std::nullopt;
    std::array<std::uint8_t, kServiceRecordBytes> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::uint8_t value = 0;
        fInterface->fLastDataInCount = -1;
        const std::int16_t status =
            SendSimple(0xEE, 1, 0x100u | static_cast<std::uint32_t>(kFirstServiceAddress + i), &value);
        if (status != 0 || fInterface->fLastDataInCount == 0)
            return std::nullopt;
        bytes[i] = value;
    }
    return SServiceRecord::FromBytes(bytes);
}

bool CScannerSCSI::WriteServiceRecord(const std::array<std::int32_t, 4>& counters, const CDateTime& date,
                                      std::uint16_t grace) {
    if (fInterface == nullptr)
        return false;
    std::array<std::uint8_t, kServiceRecordBytes> bytes{};
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(counters[i]) >> (8 * b));
    bytes[16] = date.GetDay();
    bytes[17] = date.GetMonth();
    const auto year = static_cast<std::uint16_t>(date.GetYear());
    bytes[18] = static_cast<std::uint8_t>(year);
    bytes[19] = static_cast<std::uint8_t>(year >> 8);
    bytes[20] = static_cast<std::uint8_t>(grace);
    bytes[21] = static_cast<std::uint8_t>(grace >> 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t cdb[10] = {0xEE, 0, 0, 1, 1, static_cast<std::uint8_t>(kFirstServiceAddress + i), 0, 0, 0, 0};
        std::uint8_t value = bytes[i];
        if (Send(cdb, 1, &value) != 0)
            return false;
    }
    return true;
}

std::optional<std::array<std::int64_t, 4>> CScannerSCSI::ReadServiceCounters() {
    if (fInterface == nullptr)
        return std::nullopt;
    CLogPageInfo page;
    ReadLogPage(fInterface, page);
    const std::int32_t delivered = fInterface->fLastDataInCount;
    if (fInterface->GetLastStatus() != 0 || (delivered >= 0 && static_cast<std::size_t>(delivered) < CLogPage::kSize))
        return std::nullopt;
    std::array<std::int64_t, 4> counters{};
    for (std::size_t i = 0; i < 4; ++i)
        counters[i] = page.GetCounter(kCounterOffsets[i]);
    return counters;
}

bool CScannerSCSI::ResetServiceValues() {
    if (GetGeneration() != 2)
        return false;
    const auto now = ReadServiceCounters();
    if (!now)
        return false;
    std::array<std::int32_t, 4> counters{};
    for (std::size_t i = 0; i < 4; ++i)
        counters[i] = static_cast<std::int32_t>((*now)[i]);
    return WriteServiceRecord(counters, GetCurrentDateTime(), 0);
}

std::optional<CScannerSCSI::SServiceRecord> CScannerSCSI::GetServiceUsage(std::int64_t& sinceService,
                                                                         std::int64_t& other) {
    const auto record = ReadServiceRecord();
    if (!record)
        return std::nullopt;
    const auto now = ReadServiceCounters();
    if (!now)
        return std::nullopt;
    std::array<std::int64_t, 4> used{};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::int64_t stored = record->counters[i];
        used[i] = stored < 0 || stored > (*now)[i] ? 0 : (*now)[i] - stored;
    }
    const std::int64_t s1 = used[0] + used[1];
    const std::int64_t s2 = used[2] + used[3];
    sinceService = std::min(s1, s2);
    other = s1 - sinceService;
    return record;
}

bool CScannerSCSI::IsMaintenanceDue(std::int32_t& percent, std::int32_t& daysLeft) {
    percent = 0;
    if (GetGeneration() != 2 || fInterface == nullptr)
        return false;
    const CDateTime today = GetCurrentDateTime();
    // Two reads in a row that agree, at most ten reads.
    std::optional<SServiceRecord> record;
    std::optional<SServiceRecord> previous;
    for (int read = 0; read < kRecordReads && !record; ++read) {
        const auto current = ReadServiceRecord();
        if (!current)
            return false;
        if (previous && *previous == *current)
            record = current;
        previous = current;
    }
    if (!record)
        return false;
    const bool counterUnset = std::find(record->counters.begin(), record->counters.end(), -1) != record->counters.end();
    const auto outside = [](int year) { return year < 2005 || year > 2100; };
    if (counterUnset || record->day < 1 || record->day > 31 || record->month < 1 || record->month > 12 ||
        outside(today.GetYear()) || outside(record->year))
        ResetServiceValues();
    std::int64_t sinceService = 0;
    std::int64_t other = 0;
    const auto usage = GetServiceUsage(sinceService, other);
    if (!usage)
        return false;
    percent = static_cast<std::int32_t>(std::min<std::int64_t>((sinceService * 5 / 3 + other) / 250, INT32_MAX));
    const bool overdue = CheckServiceDate(usage->bytes.data(), daysLeft, nullptr);
    return percent > 91 || overdue;
}

bool CScannerSCSI::IsMaintenanceDue() {
    std::int32_t percent = 0;
    std::int32_t daysLeft = 0;
    return IsMaintenanceDue(percent, daysLeft);
}

bool CScannerSCSI::ClearServiceMemory() {
    if (fInterface == nullptr || (serviceAccessBits.load() & 0x1u) == 0)
        return false;
    if (!AskMessageQuestion(kSectionConfirm, 7))
        return false;
    const std::uint8_t cdb[10] = {0xEE, 0, 0xFF, 1, 1, 0x20, 0, 0, 0, 0};
    return Send(cdb, 0, nullptr) == 0;
}

std::uint16_t CScannerSCSI::RunServiceMeasurement() {
    if (!fConnected)
        Reconnect();
    if (!fConnected)
        return 3;
    if (!HasExtendedCommands())
        return 4;
    SetFocusForFrame(0, -1, false);
    GoHome();
    SetScanWindow(0, 0, 0, fLineLength, 1, 1, 2, 0);
    WaitUntilReady(false);
    SetFocusForFrame(1, -1, false);
    // The window's drum start, 75000 steps further.
    fDrumStart += 75000;
    SetScanWindow(0, 0, 0, fLineLength, 1, 1, 0, 0);
    WaitUntilReady(false);
    std::vector<std::uint16_t> lines(2 * 3 * static_cast<std::size_t>(fLineLength + 24));
    ResetScanAbort();
    ReadScanData(lines.data(), static_cast<std::uint32_t>(lines.size()), false, 0, 1, 2);
    if (IsScanAborted())
        return 1;
    WaitUntilReady(false);
    Delay(60, false);
    std::uint8_t buffer[11] = {1, 0x03, 0x18, 0, 0, 0, 0, 0, 0, 1, 0};
    SendSimple(0x3B, sizeof buffer, 0, buffer, 1);
    return 0;
}
