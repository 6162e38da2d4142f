// The calibration station's data in the raw shot image: the station black frame with its
// descriptor and the station calibration.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "calibration/records/BackCalibrationFiles.h"
#include "core/Stream.h"
#include "raw/corrections/BlackLevel.h"
#include "raw/develop/CaptureFrame.h"

namespace {

// Pieces a station file is read in.
constexpr std::size_t kStationReadPiece = 1u << 20;

// Reads `count` bytes from the stream's current position in pieces.
void ReadPieces(CStream* stream, std::uint8_t* destination, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        const std::size_t piece = std::min(kStationReadPiece, count - done);
        stream->Read(destination + done, static_cast<int>(piece));
        done += piece;
    }
}

} // namespace

bool CRawShotImage::LoadStationBlack(CStream* stream) {
    std::uint16_t* dark = GetBuffer(eDarkFrame, 0);
    if (stream == nullptr || dark == nullptr || m_width <= 0 || m_height <= 0)
        return false;
    const int length = stream->GetLength();
    if (length < static_cast<int>(backfiles::kStationBlackHeaderSize))
        return false;
    std::array<std::uint8_t, backfiles::kStationBlackHeaderSize> head{};
    stream->Seek(0);
    stream->Read(head.data(), static_cast<int>(head.size()));
    backfiles::SStationBlackHeader header;
    if (!backfiles::ReadStationBlackHeader(head.data(), head.size(), header))
        return false;
    const auto width = static_cast<std::uint32_t>(m_width);
    const auto height = static_cast<std::uint32_t>(m_height);
    const std::uint64_t samples = std::uint64_t{width} * height;
    if (header.width != width || header.height != height || std::uint64_t{header.left} + header.right >= width ||
        std::uint64_t{header.top} + header.bottom >= height ||
        static_cast<std::uint64_t>(length) < backfiles::kStationBlackHeaderSize + 2 * samples)
        return false;
    ReadPieces(stream, reinterpret_cast<std::uint8_t*>(dark), static_cast<std::size_t>(2 * samples));
    // The file holds the samples little-endian.
    if constexpr (std::endian::native == std::endian::big)
        for (std::uint64_t i = 0; i < samples; ++i)
            dark[i] = static_cast<std::uint16_t>((dark[i] >> 8) | (dark[i] << 8));
    SShotBlackDescriptor& descriptor = m_blackDescriptor;
    descriptor.loaded = true;
    descriptor.level = header.blackLevel;
    descriptor.shotDelay = header.shotDelay;
    descriptor.statistics = header.statistics;
    descriptor.entries = {};
    descriptor.entryCount = static_cast<std::uint8_t>(std::min(header.entries.size(), SShotBlackDescriptor::kMaxEntries));
    for (std::size_t i = 0; i < descriptor.entryCount; ++i)
        descriptor.entries[i] = header.entries[i];
    m_stationFinished = false;
    return true;
}

bool CRawShotImage::LoadStationCalibration(CStream* stream) {
    if (stream == nullptr)
        return false;
    const int length = stream->GetLength();
    if (length < static_cast<int>(backfiles::kStationHeaderSize))
        return false;
    std::array<std::uint8_t, backfiles::kStationHeaderSize> header{};
    stream->Seek(0);
    stream->Read(header.data(), static_cast<int>(header.size()));
    if (!backfiles::IsUsableStationFile(header.data(), header.size(), static_cast<std::uint64_t>(length)) ||
        !backfiles::IsFrameStationCalibration(header.data(), header.size()))
        return false;
    std::vector<std::uint8_t> data(backfiles::StationDataLength(header.data()));
    ReadPieces(stream, data.data(), data.size());
    if (!backfiles::StationChecksumMatches(header.data(), data.data(), data.size()))
        return false;
    m_stationData = std::move(data);
    m_stationFinished = false;
    return true;
}

bool CRawShotImage::FinishStationData() {
    m_stationFinished = !m_stationData.empty() && m_blackDescriptor.loaded;
    if (m_stationFinished)
        m_blackDescriptor.calibrationMode = 4;
    return m_stationFinished;
}

bool CRawShotImage::EvaluateStationBlack(std::int32_t calibrationMode, std::uint16_t shotDelay) {
    const std::uint16_t* raw = GetBuffer(eRawFrame, 0);
    std::uint16_t* dark = GetBuffer(eDarkFrame, 0);
    if (raw == nullptr || dark == nullptr || m_width <= 0 || m_height <= 0)
        return false;
    const std::size_t samples = std::size_t(m_width) * std::size_t(m_height);
    std::copy_n(raw, samples, dark);
    m_blackDescriptor.calibrationMode = calibrationMode;
    m_blackDescriptor.shotDelay = shotDelay;
    m_blackDescriptor.level = ComputeBlackLevel(dark, samples);
    return true;
}

bool CRawShotImage::EvaluateStationBlackPair() {
    const std::uint16_t* raw = GetBuffer(eRawFrame, 0);
    if (raw == nullptr || m_width <= 0 || m_height <= 0)
        return false;
    // Our reading of the pair's evaluation: the short exposure's level is the sensor's bias,
    // and the long one's excess over it the dark signal of the long exposure.
    const std::uint16_t bias = ComputeBlackLevel(raw, std::size_t(m_width) * std::size_t(m_height));
    m_blackDescriptor.statistics = {bias, static_cast<std::uint16_t>(std::max(0, int(m_blackDescriptor.level) - int(bias)))};
    return true;
}
