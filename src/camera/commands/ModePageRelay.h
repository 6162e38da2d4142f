// The I2C relay pages (code 0x2D): messages between the host and the camera body or an
// attached device, carried by the back.
#pragma once

#include <cstdint>
#include <span>

#include "scanner/ModePage.h"

inline constexpr std::uint8_t kPageI2Crelay = 0x2D;

// Back type 3, 48 bytes.
class CModePageI2Crelay : public CModePage {
public:
    static constexpr std::size_t kMessageSize = 32;

    CModePageI2Crelay();
    std::uint8_t GetVersion() const { return Get8(3); }
    bool GetRelayOn() const { return Get8(4) != 0; }
    void SetRelayOn(bool on) { Set8(4, on ? 1 : 0); }
    std::uint8_t GetRelayControl() const { return Get8(5); }
    void SetRelayControl(std::uint8_t v) { Set8(5, v); }
    std::uint8_t GetRelayState() const { return Get8(6); }
    std::uint8_t GetRelayMode() const { return Get8(7); }
    // Stores the mode when `use` is true, else 0.
    void SetRelayMode(std::uint8_t mode, bool use) { Set8(7, use ? mode : 0); }
    std::uint8_t GetRelayByte(int n) const { return n == 1 || n == 2 ? Get8(7 + static_cast<std::size_t>(n)) : 0; }
    bool GetMessagePresent() const { return Get8(10) != 0; }
    void SetMessagePresent(bool on) { Set8(10, on ? 1 : 0); }
    std::uint8_t GetMessageLength() const { return Get8(11); }
    void SetMessageLength(std::uint8_t v) { Set8(11, v); }
    std::uint8_t GetReplyFlag(int n) const { return n == 1 || n == 2 ? Get8(11 + static_cast<std::size_t>(n)) : 0; }
    std::uint8_t GetReplyByte(int n) const { return n == 1 || n == 2 ? Get8(13 + static_cast<std::size_t>(n)) : 0; }
    // The 32 message bytes at page offset 16 (empty when the page holds none).
    std::span<std::uint8_t> GetMessageData() { return MessageAt(*this, 16); }

    static std::span<std::uint8_t> MessageAt(CModePage& page, std::size_t offset);
};

// Back type 7: 60 bytes, or variable; the fields past the fixed part read 0 unless the back
// delivered them.
class CModePageI2Crelay2 : public CModePage {
public:
    explicit CModePageI2Crelay2(bool fixed);
    std::uint8_t GetVersion() const { return Get8(3); }
    bool GetRelayOn() const { return Get8(4) != 0; }
    void SetRelayOn(bool on) { Set8(4, on ? 1 : 0); }
    std::uint8_t GetRelayControl() const { return Get8(5); }
    void SetRelayControl(std::uint8_t v) { Set8(5, v); }
    std::uint32_t GetRelayValue() const { return Get32(6); }
    std::uint8_t GetRelayMode() const { return Get8(10); }
    void SetRelayMode(std::uint8_t mode, bool use) { Set8(10, use ? mode : 0); }
    std::uint8_t GetRelayByte(int n) const { return n == 1 || n == 2 ? Get8(10 + static_cast<std::size_t>(n)) : 0; }
    bool GetMessagePresent() const { return Get8(13) != 0; }
    void SetMessagePresent(bool on) { Set8(13, on ? 1 : 0); }
    std::uint8_t GetMessageLength() const { return Get8(14); }
    void SetMessageLength(std::uint8_t v) { Set8(14, v); }
    std::uint8_t GetReplyFlag(int n) const { return n == 1 || n == 2 ? Get8(14 + static_cast<std::size_t>(n)) : 0; }
    // Reply bytes 1-4 (3 and 4 after the message).
    std::uint8_t GetReplyByte(int n) const;
    std::span<std::uint8_t> GetMessageData() { return CModePageI2Crelay::MessageAt(*this, 19); }
    std::uint8_t GetRelayFlag() const { return Get8(51); }
    void SetRelayFlag(std::uint8_t v) { Set8(51, v); }
    std::uint32_t GetExtendedValue() const { return Get32(54); }
    std::uint16_t GetExtendedWord() const { return Get16(58); }
};
