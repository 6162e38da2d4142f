#include "scanner/ModePage.h"

#include <algorithm>
#include <cstring>

#include "devices/HWInterface.h"

namespace {

constexpr std::uint8_t kModeSense10 = 0x5A;
constexpr std::uint8_t kModeSelect10 = 0x55;

bool IsGood(std::int16_t status) {
    return status == kHwiStatusGood || status == kHwiStatusAccepted;
}

std::array<std::uint8_t, 10> ModeCdb(std::uint8_t opcode, std::uint8_t byte1, std::uint8_t byte2,
                                     std::uint8_t byte3, std::uint32_t length) {
    return {opcode,
            byte1,
            byte2,
            byte3,
            0,
            0,
            static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length),
            0};
}

// The bytes a data-in command delivered into a request of `requested` bytes.
std::uint32_t Delivered(const CHWInterface& hw, std::uint32_t requested) {
    if (hw.fLastDataInCount < 0)
        return requested;
    return std::min(requested, static_cast<std::uint32_t>(hw.fLastDataInCount));
}

} // namespace

CModePage::CModePage(std::uint8_t code, std::uint16_t fixedLength) : m_code(code), m_fixedLength(fixedLength) {
    if (fixedLength == 0)
        return;
    m_capacity = CapacityFor(fixedLength + kHeaderSize);
    m_buffer = std::make_unique<std::uint8_t[]>(m_capacity);
    m_length = fixedLength + kHeaderSize;
}

CModePage::~CModePage() = default;

std::uint32_t CModePage::CapacityFor(std::uint32_t total) const {
    if (m_fixedLength != 0)
        return ((m_fixedLength + 1u) & ~1u) + kHeaderSize;
    return (total & 0xF800u) + 2048u;
}

void CModePage::MarkUnusable() {
    m_unusable = true;
    m_buffer.reset();
    m_capacity = 0;
    m_length = 0;
}

std::int16_t CModePage::Read(CHWInterface* hwInterface, std::uint8_t pageControl) {
    if (hwInterface == nullptr)
        return 0;
    if (m_unusable)
        return 1;
    std::uint32_t dataLength = m_fixedLength;
    std::int16_t status = 0;
    if (m_fixedLength == 0) {
        m_header.fill(0);
        const auto probe = ModeCdb(kModeSense10, 0, m_code, pageControl, m_header.size());
        hwInterface->fLastDataInCount = -1;
        status = hwInterface->SendCommand(probe.data(), m_header.size(), m_header.data(), false);
        if (!IsGood(status)) {
            m_length = 0;
            return status;
        }
        // Only announced bytes that arrived count.
        const std::uint32_t got = Delivered(*hwInterface, m_header.size());
        dataLength = got >= 2 ? m_header[0] + 256u * m_header[1] : 0;
    }
    if (dataLength == 0) {
        m_length = 0;
        return status;
    }
    const std::uint32_t total = dataLength + kHeaderSize;
    const std::uint32_t transfer = (total + 1u) & ~1u;
    if (m_capacity < transfer || m_buffer == nullptr) {
        m_capacity = std::max(CapacityFor(total), transfer);
        m_buffer = std::make_unique<std::uint8_t[]>(m_capacity);
    }
    std::memset(m_buffer.get(), 0, m_capacity);
    const auto cdb = ModeCdb(kModeSense10, 0, m_code, pageControl, transfer);
    hwInterface->fLastDataInCount = -1;
    status = hwInterface->SendCommand(cdb.data(), transfer, m_buffer.get(), false);
    m_length = std::min(total, Delivered(*hwInterface, transfer));
    return status;
}

std::int16_t CModePage::ReadCopy(CHWInterface* hwInterface, std::uint8_t copy) {
    if (hwInterface == nullptr)
        return 0;
    const std::int16_t status = Read(hwInterface, copy == 0 ? 1 : copy);
    if (m_unusable)
        return status;
    const bool filled = m_buffer != nullptr && m_length >= 2 && (m_buffer[0] != 0 || m_buffer[1] != 0);
    if (filled)
        return status;
    if (copy == 0)
        return ReadCopy(hwInterface, 2);
    SetDefaults();
    return status;
}

std::int16_t CModePage::Resize(std::uint32_t length) {
    constexpr std::uint32_t kLargest = 0xFFFFu + kHeaderSize;
    if (m_unusable || length > kLargest)
        return 1;
    const std::uint32_t wanted = std::max(CapacityFor(length), (length + 1u) & ~1u);
    if (m_buffer == nullptr || m_capacity < wanted) {
        auto grown = std::make_unique<std::uint8_t[]>(wanted); // zero-filled
        if (m_buffer != nullptr)
            std::memcpy(grown.get(), m_buffer.get(), std::min(m_capacity, wanted));
        m_buffer = std::move(grown);
        m_capacity = wanted;
    } else if (length > m_length) {
        std::memset(m_buffer.get() + m_length, 0, length - m_length);
    }
    m_length = length;
    return 0;
}

std::int16_t CModePage::Write(CHWInterface* hwInterface, std::uint8_t copy, bool pfFlag) {
    if (m_unusable || m_buffer == nullptr || m_length < 12)
        return 1;
    if (hwInterface == nullptr)
        return 0;
    const std::uint32_t dataLength = m_length - kHeaderSize;
    const std::uint32_t pageLength = m_length - 11;
    const std::uint8_t header[11] = {static_cast<std::uint8_t>(dataLength),
                                     static_cast<std::uint8_t>(dataLength >> 8),
                                     0,
                                     0,
                                     0,
                                     1,
                                     0,
                                     0,
                                     m_code,
                                     static_cast<std::uint8_t>(pageLength),
                                     static_cast<std::uint8_t>(pageLength >> 8)};
    std::memcpy(m_buffer.get(), header, sizeof header);
    std::memcpy(m_header.data(), header, sizeof header);
    const auto cdb = ModeCdb(kModeSelect10, 0x01, 0, static_cast<std::uint8_t>(copy | (pfFlag ? 0x10 : 0)),
                             m_length);
    return hwInterface->SendCommand(cdb.data(), m_length, m_buffer.get(), false);
}

bool CModePage::Holds(std::size_t pageOffset, std::size_t width) const {
    return m_buffer != nullptr && kHeaderSize + pageOffset + width <= m_length;
}

std::uint8_t CModePage::Get8(std::size_t offset, std::uint8_t absent) const {
    return Holds(offset, 1) ? m_buffer[kHeaderSize + offset] : absent;
}

std::uint16_t CModePage::Get16(std::size_t offset) const {
    if (!Holds(offset, 2))
        return 0;
    const std::uint8_t* p = m_buffer.get() + kHeaderSize + offset;
    return static_cast<std::uint16_t>(p[0] + 256u * p[1]);
}

std::uint32_t CModePage::Get32(std::size_t offset) const {
    if (!Holds(offset, 4))
        return 0;
    const std::uint8_t* p = m_buffer.get() + kHeaderSize + offset;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

void CModePage::Set8(std::size_t offset, std::uint8_t value) {
    if (Holds(offset, 1))
        m_buffer[kHeaderSize + offset] = value;
}

void CModePage::Set16(std::size_t offset, std::uint16_t value) {
    if (!Holds(offset, 2))
        return;
    m_buffer[kHeaderSize + offset] = static_cast<std::uint8_t>(value);
    m_buffer[kHeaderSize + offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void CModePage::Set32(std::size_t offset, std::uint32_t value) {
    if (!Holds(offset, 4))
        return;
    for (std::size_t i = 0; i < 4; ++i, value >>= 8)
        m_buffer[kHeaderSize + offset + i] = static_cast<std::uint8_t>(value);
}
