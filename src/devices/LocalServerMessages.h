// The messages of the local server channel as they lie in a sink, from offset 0, little-endian:
// the job descriptor (one driver request or its reply, with its name, in data, out data and, for a
// SCSI command with data, a status block) and the peer status message (log on, log off, inquiry,
// shutdown, wait period, ping). Readers check every length against the sink, each other and the
// message's own total before anything is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint32_t kJobMarker = 0x4A42534Cu;  // "LSBJ" read little-endian
inline constexpr std::uint32_t kPeerMarker = 0x5042534Cu; // "LSBP"
inline constexpr std::uint32_t kNoLength = 0xFFFFFFFFu;
inline constexpr std::size_t kSinkSize = 2097652; // 2 MiB + 500
inline constexpr std::size_t kJobHeaderSize = 32;
inline constexpr std::size_t kPeerHeaderSize = 18;
inline constexpr std::uint32_t kChannelFailure = 11;

// Kinds of peer status messages.
enum EPeerStatusOpcode : std::uint8_t {
    eLogOn = 1,
    eLogOff = 2,
    eInquiry = 3,
    eShutdown = 4,
    eWaitPeriod = 10,
    ePingServer = 11,
    ePeerNone = 255,
};

// A length field that counts: neither 0 nor the "none" value.
inline constexpr bool LengthCounts(std::uint32_t length) {
    return length != 0 && length != kNoLength;
}

class CDeviceIoControlMessage {
public:
    CDeviceIoControlMessage() { Reset(); }
    void Reset();

    bool IsScsiCommandWithData() const;
    // What dwTotalLength must be for the current fields.
    std::uint64_t ComputeTotalLength() const;
    // Writes the descriptor with its data into `sink`; the bytes written, 0 when it does not fit.
    // `in` and `out` hold dwInDataLength and dwOutDataLength bytes when those count.
    std::size_t Write(std::uint8_t* sink, std::size_t capacity, const std::uint8_t* in,
                      const std::uint8_t* out);

    std::uint32_t dwCheckBytes = kJobMarker;
    std::uint32_t dwTotalLength = kJobHeaderSize;
    std::uint32_t dwDeviceNameLength = kNoLength;
    std::uint32_t dwReturnCode = kNoLength;
    std::uint32_t dwIoControlCode = kNoLength;
    std::uint32_t dwInDataLength = kNoLength;
    std::uint32_t dwOutDataLength = kNoLength;
    std::uint32_t bAsync = 0;
    std::string m_deviceName;
    std::vector<std::uint8_t> m_srbStatus; // one byte
    std::vector<std::uint8_t> m_sense;     // 14 bytes unless the command block says otherwise
};

// A job read from a sink: its fields and where its parts lie in the bytes given to the reader.
struct SJobView {
    CDeviceIoControlMessage header;
    std::size_t inOffset = 0;
    std::size_t inLength = 0;
    std::size_t outOffset = 0;
    std::size_t outLength = 0;
    bool hasStatusBlock = false;
    std::size_t srbStatusOffset = 0;
    std::size_t srbStatusLength = 0;
    std::size_t senseOffset = 0;
    std::size_t senseLength = 0;
};

// False for anything that is not a whole, consistent job descriptor within `size` bytes.
bool ParseJob(const std::uint8_t* bytes, std::size_t size, SJobView& job);

class CPeerStatusMessage {
public:
    CPeerStatusMessage() = default;
    CPeerStatusMessage(std::uint8_t opcode, bool responseNeeded, std::string text = {})
        : nPeerStatusOpcode(opcode), nResponseNeeded(responseNeeded ? 1 : 0), m_strMessage(std::move(text)) {}

    std::size_t TotalLength() const { return kPeerHeaderSize + m_strMessage.size(); }
    // The bytes written, 0 when the message does not fit.
    std::size_t Write(std::uint8_t* sink, std::size_t capacity) const;
    // False for anything that is not a whole peer message within `size` bytes.
    bool Read(const std::uint8_t* bytes, std::size_t size);

    std::uint32_t dwCheckBytes = kPeerMarker;
    std::uint8_t nPeerStatusOpcode = ePeerNone;
    std::uint8_t nResponseNeeded = 0;
    std::uint32_t dwReturnCode = 0;
    std::string m_strMessage;
};

// The 44-byte wire image of the SCSI command block (pointers written as 0) and back.
struct SScsiScanCmd;
void WriteScsiScanCmd(const SScsiScanCmd& command, std::uint8_t* image);
// Reads every field except the two pointers, which keep their values.
void ReadScsiScanCmd(const std::uint8_t* image, SScsiScanCmd& command);

// Trace forms, one "name :value\r\n" line per field.
std::string DumpJobDescriptor(const CDeviceIoControlMessage& job);
std::string DumpPeerStatusMessage(const CPeerStatusMessage& message, bool verbose);
