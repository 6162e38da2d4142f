#include "devices/LocalServerMessages.h"

#include <cstdio>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/DevicePort.h"

using byteorder::LoadLE32;
using byteorder::StoreLE32;

namespace {

constexpr std::size_t kLocalServerSenseLength = 14;

std::uint32_t Counted(std::uint32_t length) {
    return LengthCounts(length) ? length : 0;
}

} // namespace

void CDeviceIoControlMessage::Reset() {
    dwCheckBytes = kJobMarker;
    dwTotalLength = kJobHeaderSize;
    dwDeviceNameLength = kNoLength;
    dwReturnCode = kNoLength;
    dwIoControlCode = kNoLength;
    dwInDataLength = kNoLength;
    dwOutDataLength = kNoLength;
    bAsync = 0;
    m_deviceName.clear();
    m_srbStatus.assign(1, 0);
    m_sense.assign(kLocalServerSenseLength, 0);
}

bool CDeviceIoControlMessage::IsScsiCommandWithData() const {
    return dwIoControlCode == kIoctlScsiScanCmd && LengthCounts(dwInDataLength);
}

std::uint64_t CDeviceIoControlMessage::ComputeTotalLength() const {
    std::uint64_t total = kJobHeaderSize;
    total += Counted(dwDeviceNameLength);
    total += Counted(dwInDataLength);
    total += Counted(dwOutDataLength);
    if (IsScsiCommandWithData())
        total += 2 + m_srbStatus.size() + m_sense.size();
    return total;
}

std::size_t CDeviceIoControlMessage::Write(std::uint8_t* sink, std::size_t capacity, const std::uint8_t* in,
                                           const std::uint8_t* out) {
    const std::uint64_t total = ComputeTotalLength();
    if (total > capacity || m_srbStatus.size() > 255 || m_sense.size() > 255 ||
        Counted(dwDeviceNameLength) != m_deviceName.size())
        return 0;
    dwTotalLength = static_cast<std::uint32_t>(total);
    const std::uint32_t fields[8] = {dwCheckBytes,    dwTotalLength,  dwDeviceNameLength, dwReturnCode,
                                     dwIoControlCode, dwInDataLength, dwOutDataLength,    bAsync};
    std::uint8_t* p = sink;
    for (std::uint32_t field : fields) {
        StoreLE32(p, field);
        p += 4;
    }
    std::memcpy(p, m_deviceName.data(), m_deviceName.size());
    p += m_deviceName.size();
    if (LengthCounts(dwInDataLength)) {
        std::memcpy(p, in, dwInDataLength);
        p += dwInDataLength;
    }
    if (LengthCounts(dwOutDataLength)) {
        std::memcpy(p, out, dwOutDataLength);
        p += dwOutDataLength;
    }
    if (IsScsiCommandWithData()) {
        *p++ = static_cast<std::uint8_t>(m_srbStatus.size());
        std::memcpy(p, m_srbStatus.data(), m_srbStatus.size());
        p += m_srbStatus.size();
        *p++ = static_cast<std::uint8_t>(m_sense.size());
        std::memcpy(p, m_sense.data(), m_sense.size());
        p += m_sense.size();
    }
    return static_cast<std::size_t>(p - sink);
}

bool ParseJob(const std::uint8_t* bytes, std::size_t size, SJobView& job) {
    if (size < kJobHeaderSize || LoadLE32(bytes) != kJobMarker)
        return false;
    CDeviceIoControlMessage& header = job.header;
    header.dwCheckBytes = LoadLE32(bytes);
    header.dwTotalLength = LoadLE32(bytes + 4);
    header.dwDeviceNameLength = LoadLE32(bytes + 8);
    header.dwReturnCode = LoadLE32(bytes + 12);
    header.dwIoControlCode = LoadLE32(bytes + 16);
    header.dwInDataLength = LoadLE32(bytes + 20);
    header.dwOutDataLength = LoadLE32(bytes + 24);
    header.bAsync = LoadLE32(bytes + 28);
    const std::uint64_t total = header.dwTotalLength;
    if (total < kJobHeaderSize || total > size)
        return false;

    // All sums in 64 bits, so no length can wrap another.
    std::uint64_t offset = kJobHeaderSize;
    const std::uint64_t nameLength = Counted(header.dwDeviceNameLength);
    if (offset + nameLength > total)
        return false;
    header.m_deviceName.assign(reinterpret_cast<const char*>(bytes + offset), nameLength);
    offset += nameLength;
    job.inOffset = offset;
    job.inLength = Counted(header.dwInDataLength);
    offset += job.inLength;
    job.outOffset = offset;
    job.outLength = Counted(header.dwOutDataLength);
    offset += job.outLength;
    if (offset > total)
        return false;

    job.hasStatusBlock = header.IsScsiCommandWithData();
    if (job.hasStatusBlock) {
        if (offset + 1 > total)
            return false;
        job.srbStatusLength = bytes[offset];
        job.srbStatusOffset = offset + 1;
        offset += 1 + job.srbStatusLength;
        if (job.srbStatusLength != 1 || offset + 1 > total)
            return false;
        job.senseLength = bytes[offset];
        job.senseOffset = offset + 1;
        offset += 1 + job.senseLength;
        header.m_srbStatus.assign(bytes + job.srbStatusOffset,
                                  bytes + job.srbStatusOffset + job.srbStatusLength);
        if (offset > total)
            return false;
        header.m_sense.assign(bytes + job.senseOffset, bytes + job.senseOffset + job.senseLength);
    } else {
        job.srbStatusOffset = job.srbStatusLength = job.senseOffset = job.senseLength = 0;
    }
    return offset == total;
}

std::size_t CPeerStatusMessage::Write(std::uint8_t* sink, std::size_t capacity) const {
    const std::size_t total = TotalLength();
    if (total > capacity || total > 0xFFFFFFFFu)
        return 0;
    StoreLE32(sink, dwCheckBytes);
    StoreLE32(sink + 4, static_cast<std::uint32_t>(total));
    sink[8] = nPeerStatusOpcode;
    sink[9] = nResponseNeeded;
    StoreLE32(sink + 10, dwReturnCode);
    StoreLE32(sink + 14, static_cast<std::uint32_t>(m_strMessage.size()));
    std::memcpy(sink + kPeerHeaderSize, m_strMessage.data(), m_strMessage.size());
    return total;
}

bool CPeerStatusMessage::Read(const std::uint8_t* bytes, std::size_t size) {
    if (size < kPeerHeaderSize || LoadLE32(bytes) != kPeerMarker)
        return false;
    const std::uint64_t total = LoadLE32(bytes + 4);
    const std::uint64_t textLength = LoadLE32(bytes + 14);
    if (total != kPeerHeaderSize + textLength || total > size)
        return false;
    dwCheckBytes = kPeerMarker;
    nPeerStatusOpcode = bytes[8];
    nResponseNeeded = bytes[9];
    dwReturnCode = LoadLE32(bytes + 10);
    m_strMessage.assign(reinterpret_cast<const char*>(bytes + kPeerHeaderSize), textLength);
    return true;
}

void WriteScsiScanCmd(const SScsiScanCmd& command, std::uint8_t* image) {
    StoreLE32(image + 0, command.reserved1);
    StoreLE32(image + 4, command.size);
    StoreLE32(image + 8, command.srbFlags);
    image[12] = command.cdbLength;
    image[13] = command.senseLength;
    image[14] = command.reserved2;
    image[15] = command.reserved3;
    StoreLE32(image + 16, command.transferLength);
    std::memcpy(image + 20, command.cdb, 16);
    StoreLE32(image + 36, 0); // the caller's addresses mean nothing to the peer
    StoreLE32(image + 40, 0);
}

void ReadScsiScanCmd(const std::uint8_t* image, SScsiScanCmd& command) {
    command.reserved1 = LoadLE32(image + 0);
    command.size = LoadLE32(image + 4);
    command.srbFlags = LoadLE32(image + 8);
    command.cdbLength = image[12];
    command.senseLength = image[13];
    command.reserved2 = image[14];
    command.reserved3 = image[15];
    command.transferLength = LoadLE32(image + 16);
    std::memcpy(command.cdb, image + 20, 16);
}

std::string DumpJobDescriptor(const CDeviceIoControlMessage& job) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "dwCheckBytes       :%u\r\ndwTotalLength      :%u\r\ndwDeviceNameLength :%u\r\n"
                  "dwReturnCode       :%u\r\ndwIoControlCode    :%u\r\ndwInDataLength     :%u\r\n"
                  "dwOutDataLength    :%u\r\nbAsync             :%u\r\nsDeviceName        :",
                  job.dwCheckBytes, job.dwTotalLength, job.dwDeviceNameLength, job.dwReturnCode,
                  job.dwIoControlCode, job.dwInDataLength, job.dwOutDataLength, job.bAsync);
    return text + job.m_deviceName;
}

std::string DumpPeerStatusMessage(const CPeerStatusMessage& message, bool verbose) {
    if (!verbose)
        return {};
    char text[512];
    std::snprintf(
        text, sizeof text,
        "dwCheckBytes      :%u\r\ndwTotalLength     :%u\r\nnPeerStatusOpcode :%u\r\n"
        "nResponseNeeded   :%u\r\ndwReturnCode      :%u\r\ndwStrMessageLength:%u\r\nm_strMessage      :",
        message.dwCheckBytes, static_cast<unsigned>(message.TotalLength()), message.nPeerStatusOpcode,
        message.nResponseNeeded, message.dwReturnCode, static_cast<unsigned>(message.m_strMessage.size()));
    return text + message.m_strMessage;
}
