// The framed messages of the remote-control connection: a signed 32-bit id and a list of typed
// elements, written back to back on the stream with no length field for the whole message.
// CNDKMessageParser reads them from bytes as they arrive, resuming where the last chunk ended,
// and refuses oversized or malformed input before allocating for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Element type codes on the wire.
enum ENDKDataType : std::uint8_t {
    eNDKUInt8 = 0,
    eNDKInt8 = 1,
    eNDKUInt16 = 2,
    eNDKInt16 = 3,
    eNDKUInt32 = 4,
    eNDKInt32 = 5,
    eNDKULong = 6,
    eNDKLong = 7,
    eNDKFloat = 8,
    eNDKDouble = 9,
    eNDKText = 10,
    eNDKByteBuffer = 11,
};

// Control message ids of the server layer.
enum ENDKControlId : std::int32_t {
    eNDKServerShuttingDown = -1,
    eNDKPingFromClient = -2,
    eNDKPingFromServer = -3,
    eNDKClientLeaves = -4,
    eNDKServerClosesConnection = -5,
};

// One element. Number types keep their value in the low bytes of m_raw; codes above 11 are
// read like numbers (eight bytes) and keep all eight bytes.
class CNDKMessageData {
public:
    static CNDKMessageData Number(std::uint8_t type, std::uint64_t raw);
    static CNDKMessageData Int32(std::int32_t value, std::uint8_t type = eNDKLong);
    static CNDKMessageData UInt32(std::uint32_t value, std::uint8_t type = eNDKULong);
    static CNDKMessageData Float(float value);
    static CNDKMessageData Double(double value);
    static CNDKMessageData Text(std::u16string text);
    static CNDKMessageData Buffer(const std::uint8_t* bytes, std::size_t length);

    std::uint8_t GetType() const { return m_type; }
    // The value bytes as written: the used bytes of a number, zero above them.
    std::uint64_t GetRaw() const { return m_raw; }
    std::int32_t GetInt32() const { return static_cast<std::int32_t>(m_raw); }
    std::uint32_t GetUInt32() const { return static_cast<std::uint32_t>(m_raw); }
    float GetFloat() const;
    double GetDouble() const;
    const std::u16string& GetText() const { return m_text; }
    const std::vector<std::uint8_t>& GetBuffer() const { return m_buffer; }

    bool operator==(const CNDKMessageData&) const = default;

private:
    friend class CNDKMessageParser;
    std::uint8_t m_type = eNDKUInt8;
    std::uint64_t m_raw = 0;
    std::u16string m_text;
    std::vector<std::uint8_t> m_buffer;
};

class CNDKMessage {
public:
    explicit CNDKMessage(std::int32_t id = 0) : m_id(id) {}

    std::int32_t GetId() const { return m_id; }
    void SetId(std::int32_t id) { m_id = id; }

    void Add(CNDKMessageData element) { m_elements.push_back(std::move(element)); }
    // Appends a copy of the bytes as a byte-buffer element.
    void AddBuffer(const std::uint8_t* bytes, std::size_t length) {
        Add(CNDKMessageData::Buffer(bytes, length));
    }
    int GetNbElements() const { return static_cast<int>(m_elements.size()); }
    const CNDKMessageData& GetElement(int index) const {
        return m_elements.at(static_cast<std::size_t>(index));
    }
    // Replaces element `index`; false when there is none.
    bool SetElement(int index, CNDKMessageData element);
    // The type code of the first element; 10 (text) when the message has none.
    std::uint8_t GetFirstType() const;
    // The first element's buffer; empty when it is no byte buffer or there is none.
    const std::vector<std::uint8_t>& GetFirstBuffer() const;

    // Appends the wire form. Texts are written in the tagged UTF-16 form.
    void AppendTo(std::vector<std::uint8_t>& out) const;
    std::vector<std::uint8_t> ToBytes() const;

    bool operator==(const CNDKMessage&) const = default;

private:
    std::int32_t m_id;
    std::vector<CNDKMessageData> m_elements;
};

// Writes the length prefix of a text of `characters` UTF-16 units, tag included.
void AppendTextLength(std::vector<std::uint8_t>& out, std::uint64_t characters);

inline constexpr std::size_t kDefaultMaxMessageSize = 1024 * 1024;
inline constexpr int kMaxMessageElements = 256;

// Reads messages from a byte stream that arrives in pieces of any size.
class CNDKMessageParser {
public:
    enum EStatus { eIncomplete, eComplete, eError };

    // Largest message accepted, counting every byte of its wire form.
    void SetMaxMessageSize(std::size_t bytes) { m_maxMessageSize = bytes; }
    std::size_t GetMaxMessageSize() const { return m_maxMessageSize; }

    // Consumes bytes up to the end of one message. eComplete: the message is ready for
    // TakeMessage and `consumed` bytes were used; eIncomplete: all bytes were used and more
    // are needed; eError: the input is malformed (GetError says why) and the parser stays
    // in error until Reset.
    EStatus Parse(const std::uint8_t* data, std::size_t size, std::size_t& consumed);
    CNDKMessage TakeMessage();
    // True while part of a message has been read.
    bool IsMidMessage() const { return m_state != eStateId || m_have != 0; }
    const std::string& GetError() const { return m_error; }
    void Reset();

private:
    enum EState {
        eStateId,
        eStateCount,
        eStateElementType,
        eStateNumber,
        eStateBufferLength,
        eStateBufferBytes,
        eStateTextLength8,
        eStateTextLength16,
        eStateTextLength32,
        eStateTextLength64,
        eStateTextChars,
        eStateFailed,
    };

    void Expect(EState state, std::size_t bytes);
    bool Fail(const char* why);
    bool Account(std::uint64_t bytes);
    // Acts on the bytes collected for the current state; false on an error.
    bool Step();
    void StartText(std::uint64_t characters);
    bool FinishElement();

    std::size_t m_maxMessageSize = kDefaultMaxMessageSize;
    EState m_state = eStateId;
    std::uint8_t m_scratch[8] = {};
    std::size_t m_need = 4;
    std::size_t m_have = 0;
    std::uint64_t m_messageBytes = 0;
    std::int32_t m_count = 0;
    bool m_textTagged = false;
    bool m_textTagSeen = false;
    std::uint64_t m_payloadLeft = 0;
    CNDKMessage m_message;
    CNDKMessageData m_element;
    std::vector<std::uint8_t> m_payload;
    bool m_ready = false;
    std::string m_error;
};
