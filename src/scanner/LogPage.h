// The scanner's vendor log page 0x30, read with LOG SENSE into a 52-byte buffer, and the
// information page that names its usage counters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class CHWInterface;

class CLogPage {
public:
    static constexpr std::uint8_t kCode = 0x30;
    static constexpr std::size_t kSize = 52;

    CLogPage() = default;
    CLogPage(const CLogPage&) = delete;
    CLogPage& operator=(const CLogPage&) = delete;
    virtual ~CLogPage() = default;

    std::uint8_t GetCode() const { return kCode; }
    std::uint8_t* GetData() { return m_buffer.data(); }
    const std::uint8_t* GetData() const { return m_buffer.data(); }

protected:
    // Little-endian 32-bit value at a buffer offset; 0 outside the buffer.
    std::uint32_t Get32(std::size_t offset) const;

private:
    std::array<std::uint8_t, kSize> m_buffer{};
};

// Twelve 32-bit usage counters at offsets 4, 8, ..., 48.
class CLogPageInfo : public CLogPage {
public:
    // The counter at a byte offset (4 "ttim", 8 "rtim", 12 "tsca", 16 "rsca", 20 "pups",
    // 24 "ptim"; the service values read 12, 16, 44 and 48).
    std::uint32_t GetCounter(std::size_t offset) const { return offset >= 4 ? Get32(offset) : 0; }
    // Scans of both kinds: the counters at 12 and 16.
    std::uint32_t GetNumberOfScans() const { return Get32(12) + Get32(16); }
};

// LOG SENSE of the page into its buffer (cleared first, so what did not arrive reads 0).
// Answers 0 whether or not the transfer succeeded; without an interface nothing is sent.
std::int16_t ReadLogPage(CHWInterface* hwInterface, CLogPage& page);
