// CModePage: the base of every vendor mode page, of the film scanners and of the camera backs.
// A page travels in one buffer: the 8-byte mode parameter header, then the page (code byte,
// 16-bit parameter length, data). Multi-byte fields are little-endian. The base owns the
// buffer, reads it with MODE SENSE(10) and writes it with MODE SELECT(10), and remembers how
// many bytes the device actually delivered, so that the typed accessors of the subclasses
// never read or write past them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

class CHWInterface;

class CModePage {
public:
    // A fixed page (fixedLength > 0, the page length with its code byte) gets a cleared
    // buffer of the whole wire length at once; a variable page (0) starts without one.
    CModePage(std::uint8_t code, std::uint16_t fixedLength);
    CModePage(const CModePage&) = delete;
    CModePage& operator=(const CModePage&) = delete;
    virtual ~CModePage();
    virtual void SetDefaults() {}

    // MODE SENSE(10) of the page with the given value in CDB byte 3. A variable page is first
    // probed with 12 bytes, whose header announces its length. Returns the transport status
    // (0 or 0xE112 good), 1 for a page that cannot be held, 0 without an interface.
    std::int16_t Read(CHWInterface* hwInterface, std::uint8_t pageControl);
    // The film scanner's read of one of its two stored copies: copy 1 or 2 as given, or 0 for
    // copy 1 falling back to copy 2 when copy 1 is empty (a failed length probe, an announced
    // length of 0 or a zero mode data length). A copy that stays empty leaves the class
    // defaults (SetDefaults) in the page. Returns the status of the last read; 0 without an
    // interface (nothing is sent and the page is left as it is).
    std::int16_t ReadCopy(CHWInterface* hwInterface, std::uint8_t copy);
    // MODE SELECT(10) of the bytes in use after writing the header; 1 without a buffer or
    // for fewer than 12 bytes. `copy` goes to CDB byte 3, ORed with 0x10 when pfFlag is set.
    std::int16_t Write(CHWInterface* hwInterface, std::uint8_t copy, bool pfFlag);

    std::uint8_t GetPageCode() const { return m_code; }
    std::uint16_t GetFixedLength() const { return static_cast<std::uint16_t>(m_fixedLength); }
    // Bytes in use, header included: the wire length of a fresh fixed page, afterwards the
    // bytes the last read delivered.
    std::uint32_t GetLength() const { return m_length; }
    std::uint32_t GetCapacity() const { return m_capacity; }
    std::uint8_t* GetData() { return m_buffer.get(); }
    const std::uint8_t* GetData() const { return m_buffer.get(); }

    // Makes the buffer hold at least `length` bytes (header included), keeping its contents
    // and zero-filling what is new, and makes `length` the bytes in use. Answers 1 (nothing
    // changed) for a length a page cannot have (more than 65,535 bytes after the header) or an
    // unusable page, else 0.
    std::int16_t Resize(std::uint32_t length);

    // True when the page bytes [pageOffset, pageOffset + width) are in use.
    bool Holds(std::size_t pageOffset, std::size_t width) const;

    static constexpr std::size_t kHeaderSize = 8;

protected:
    // Little-endian fields at page offsets (the page code byte is offset 0). Getters of bytes
    // that are not in use answer `absent`; setters of them write nothing.
    std::uint8_t Get8(std::size_t offset, std::uint8_t absent = 0) const;
    std::uint16_t Get16(std::size_t offset) const;
    std::uint32_t Get32(std::size_t offset) const;
    void Set8(std::size_t offset, std::uint8_t value);
    void Set16(std::size_t offset, std::uint16_t value);
    void Set32(std::size_t offset, std::uint32_t value);

    // A page whose length cannot be expressed (more than 65,535 bytes): no buffer, and every
    // read and write answers 1 without sending anything.
    void MarkUnusable();
    // Replaces the buffer by one of the same capacity (its contents are not copied).
    void AdoptBuffer(std::unique_ptr<std::uint8_t[]> buffer) { m_buffer = std::move(buffer); }

private:
    std::uint32_t CapacityFor(std::uint32_t total) const;

    std::uint8_t m_code;
    std::uint32_t m_fixedLength;
    std::uint32_t m_length = 0;
    std::uint32_t m_capacity = 0;
    std::array<std::uint8_t, 12> m_header{};
    std::unique_ptr<std::uint8_t[]> m_buffer;
    bool m_unusable = false;
};
