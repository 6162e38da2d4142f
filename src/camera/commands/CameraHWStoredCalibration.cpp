// The calibration file kept in the flash of the later backs, read and written through
// buffer 138 (or 10) in pieces of the transfer chunk, in whole disk blocks; the ADC values in the EEPROM.
#include <algorithm>
#include <cstring>
#include <vector>

#include "camera/commands/CameraHW.h"
#include "camera/commands/ModePageEEPROM.h"
#include "platform/ByteOrder.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint32_t kNoLimit = 0xFFFFFFFF;
constexpr std::uint8_t kCalibrationBuffer = 138;
constexpr std::uint8_t kFallbackBuffer = 10;

std::uint64_t RoundUp(std::uint64_t value, std::uint32_t block) {
    return (value + block - 1) / block * block;
}

std::uint64_t RoundDown(std::uint64_t value, std::uint32_t block) {
    return value / block * block;
}

// Above this length the rest after the whole chunks goes out as one padded piece.
constexpr std::uint32_t kPaddedRestAbove = 0xA00000;

// One turn of the progress object between the pieces (its answer is not asked for).
void CalibrationPieceTick(CProgress* progress) {
    if (progress != nullptr)
        progress->IsCancelled();
}

} // namespace

int CCameraHW::ReadStoredCalibration(void* data, std::uint32_t& size, int kind, CProgress* progress) {
    const std::uint32_t requested = size;
    size = 0;
    if (m_backType != kBackLater || data == nullptr)
        return kCamCommandFailed;
    const std::uint32_t block = GetDiskBlockSize();
    const std::uint32_t chunk = GetTransferChunkSize();
    if (block == 0 || chunk == 0)
        return kCamCommandFailed;
    const bool flashBuffer =
        (kind == 0 || kind == 2) && IsConnected() && m_device.valid && m_device.firmwareVersion >= 144;
    const std::uint8_t bufferId = flashBuffer ? kCalibrationBuffer : kFallbackBuffer;
    auto* bytes = static_cast<std::uint8_t*>(data);
    std::uint32_t expected = kNoLimit;
    std::uint64_t position = 0;
    while (position < requested && position < expected) {
        std::uint64_t piece = chunk;
        if (expected != kNoLimit && expected - position < chunk)
            piece = RoundUp(expected - position, block);
        if (position + piece > requested)
            piece = RoundDown(requested - position, block);
        if (piece < block)
            break;
        CalibrationPieceTick(progress);
        const int result = ReadDataBuffer(static_cast<std::uint32_t>(position), bufferId, bytes + position,
                                          static_cast<std::uint32_t>(piece), false);
        CalibrationPieceTick(progress);
        if (result != kCamOK)
            return result;
        if (position == 0 && piece >= 512 && kind != 1 && kind != 2) {
            if (std::memcmp(bytes, "GAIN", 4) != 0 || bytes[32] < 6 || bytes[33] != 0)
                return kCamCommandFailed;
            if (kind == 0)
                expected = byteorder::LoadLE32(bytes + 4);
            else if (kind == 3)
                expected = byteorder::LoadLE32(bytes + 92);
        }
        position += piece;
        if (progress != nullptr)
            progress->SetFraction(static_cast<double>(position) / std::min(expected, requested));
    }
    size = static_cast<std::uint32_t>(std::min<std::uint64_t>(position, expected));
    return kCamOK;
}

// Whole chunks, then the rest in whole blocks and a last part of less than a block padded to
// one block; a file above 10 MiB sends its whole rest as one padded piece instead. Every
// byte of the file goes out, the padding is zero.
int CCameraHW::WriteStoredCalibration(const void* data, std::uint32_t length, CProgress* progress) {
    if (m_backType != kBackLater || (data == nullptr && length != 0))
        return kCamCommandFailed;
    const std::uint32_t block = GetDiskBlockSize();
    const std::uint32_t chunk = GetTransferChunkSize();
    if (block == 0 || chunk == 0)
        return kCamCommandFailed;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t position = 0;
    while (position < length) {
        const std::uint32_t rest = length - position;
        CalibrationPieceTick(progress);
        int result;
        std::uint32_t piece;
        if (rest >= chunk || (rest >= block && length <= kPaddedRestAbove)) {
            piece = rest >= chunk ? chunk : static_cast<std::uint32_t>(RoundDown(rest, block));
            result = WriteBufferAndWait(bytes + position, position, kCalibrationBuffer, piece);
        } else {
            std::vector<std::uint8_t> padded(RoundUp(rest, block), 0);
            std::memcpy(padded.data(), bytes + position, rest);
            result = WriteBufferAndWait(padded.data(), position, kCalibrationBuffer,
                                        static_cast<std::uint32_t>(padded.size()));
            piece = rest;
        }
        CalibrationPieceTick(progress);
        if (result != kCamOK)
            return 254;
        position += piece;
        if (progress != nullptr)
            progress->SetFraction(static_cast<double>(position) / length);
    }
    return kCamOK;
}

bool CCameraHW::ReadADCSettings(std::uint16_t& gain, std::uint16_t& offset) {
    switch (m_backType) {
    case kBackCalvex: {
        CModePageBackEEPROM page;
        if (ReadModePage(page, kPageEEPROM) != kCamOK)
            return false;
        gain = page.GetADCGain();
        offset = page.GetADCOffset();
        return true;
    }
    case kBackLeica: {
        CModePageLeicaEEPROM page;
        if (ReadModePage(page, kPageEEPROM) != kCamOK)
            return false;
        gain = page.GetSensorValue4();
        offset = page.GetSensorValue3();
        return true;
    }
    case kBackLater: {
        CModePageEEPROM page(!m_connected || m_device.firmwareVersion < 160);
        if (ReadModePage(page, kPageEEPROM) != kCamOK)
            return false;
        gain = page.GetSensorValue(4);
        offset = page.GetSensorValue(3);
        return true;
    }
    default:
        return false;
    }
}

int CCameraHW::WriteADCSettings(std::uint16_t gain, std::uint16_t offset) {
    switch (m_backType) {
    case kBackCalvex: {
        CModePageBackEEPROM page;
        if (ReadModePage(page, kPageEEPROM) != kCamOK)
            return -3;
        m_backInfo.adcGain = gain;
        m_backInfo.adcOffset = offset;
        page.SetADCOffset(offset);
        page.SetADCGain(gain);
        return WriteModePage(page, kPageEEPROM);
    }
    case kBackLeica: {
        CModePageLeicaEEPROM page;
        if (ReadModePage(page, kPageEEPROM) != kCamOK)
            return -3;
        m_backInfo.sensorValue3 = offset;
        m_backInfo.sensorValue4 = gain;
        page.SetSensorValue3(offset);
        page.SetSensorValue4(gain);
        page.UpdateCheckSum();
        const int result = WriteModePage(page, kPageEEPROM);
        if (result != kCamOK)
            return result;
        if (ReadModePage(page, kPageEEPROM) == kCamOK)
            m_backInfo.sensorValue3 = page.GetSensorValue3();
        return kCamOK;
    }
    case kBackLater: {
        CModePageEEPROM page(!m_connected || m_device.firmwareVersion < 160);
        if (ReadModePage(page, kPageEEPROM) != kCamOK)
            return -3;
        m_backInfo.sensorValue3 = offset;
        m_backInfo.sensorValue4 = gain;
        page.SetSensorValue(3, offset);
        page.SetSensorValue(4, gain);
        // The first boards of sensor 9 carry a size the back's readout does not use.
        if (page.GetSensorCode() == 9 && page.GetSensorValue(1) == 6814 && page.GetSensorValue(2) == 4960) {
            page.SetSensorValue(1, 7680);
            page.SetSensorValue(2, 5504);
        }
        const int result = WriteModePage(page, kPageEEPROM);
        Wait(nullptr, 150);
        return result;
    }
    default:
        // A back without these ADC values answers as a back whose page could not be read.
        return -3;
    }
}
