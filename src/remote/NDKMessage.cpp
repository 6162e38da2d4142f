#include "remote/NDKMessage.h"

#include <algorithm>
#include <cstring>

#include "platform/StringConversions.h"
#include "platform/ByteOrder.h"

namespace {

// Bytes of the eight-byte value field that a number type uses; unknown codes keep all eight.
std::uint64_t MaskForType(std::uint8_t type) {
    switch (type) {
    case eNDKUInt8:
    case eNDKInt8:
        return 0xFFu;
    case eNDKUInt16:
    case eNDKInt16:
        return 0xFFFFu;
    case eNDKUInt32:
    case eNDKInt32:
    case eNDKULong:
    case eNDKLong:
    case eNDKFloat:
        return 0xFFFFFFFFu;
    default:
        return ~std::uint64_t{0};
    }
}

void AppendLE16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void AppendLE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

void AppendLE64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

std::uint64_t LoadLE64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

const std::vector<std::uint8_t> kNoBytes;

} // namespace

CNDKMessageData CNDKMessageData::Number(std::uint8_t type, std::uint64_t raw) {
    CNDKMessageData data;
    data.m_type = type;
    data.m_raw = raw & MaskForType(type);
    return data;
}

CNDKMessageData CNDKMessageData::Int32(std::int32_t value, std::uint8_t type) {
    return Number(type, static_cast<std::uint32_t>(value));
}

CNDKMessageData CNDKMessageData::UInt32(std::uint32_t value, std::uint8_t type) {
    return Number(type, value);
}

CNDKMessageData CNDKMessageData::Float(float value) {
    return Number(eNDKFloat, byteorder::FloatBits(value));
}

CNDKMessageData CNDKMessageData::Double(double value) {
    return Number(eNDKDouble, byteorder::DoubleBits(value));
}

CNDKMessageData CNDKMessageData::Text(std::u16string text) {
    CNDKMessageData data;
    data.m_type = eNDKText;
    data.m_text = std::move(text);
    return data;
}

CNDKMessageData CNDKMessageData::Buffer(const std::uint8_t* bytes, std::size_t length) {
    CNDKMessageData data;
    data.m_type = eNDKByteBuffer;
    if (bytes && length)
        data.m_buffer.assign(bytes, bytes + length);
    return data;
}

float CNDKMessageData::GetFloat() const {
    return byteorder::BitsToFloat(static_cast<std::uint32_t>(m_raw));
}

double CNDKMessageData::GetDouble() const {
    return byteorder::BitsToDouble(m_raw);
}

bool CNDKMessage::SetElement(int index, CNDKMessageData element) {
    if (index < 0 || index >= GetNbElements())
        return false;
    m_elements[static_cast<std::size_t>(index)] = std::move(element);
    return true;
}

std::uint8_t CNDKMessage::GetFirstType() const {
    return m_elements.empty() ? std::uint8_t{eNDKText} : m_elements.front().GetType();
}

const std::vector<std::uint8_t>& CNDKMessage::GetFirstBuffer() const {
    if (m_elements.empty() || m_elements.front().GetType() != eNDKByteBuffer)
        return kNoBytes;
    return m_elements.front().GetBuffer();
}

void AppendTextLength(std::vector<std::uint8_t>& out, std::uint64_t characters) {
    out.push_back(0xFF);
    AppendLE16(out, 0xFFFE);
    if (characters < 0xFF) {
        out.push_back(std::uint8_t(characters));
        return;
    }
    out.push_back(0xFF);
    if (characters < 0xFFFE) {
        AppendLE16(out, std::uint16_t(characters));
        return;
    }
    AppendLE16(out, 0xFFFF);
    if (characters < 0xFFFFFFFFu) {
        AppendLE32(out, std::uint32_t(characters));
        return;
    }
    AppendLE32(out, 0xFFFFFFFFu);
    AppendLE64(out, characters);
}

void CNDKMessage::AppendTo(std::vector<std::uint8_t>& out) const {
    AppendLE32(out, static_cast<std::uint32_t>(m_id));
    AppendLE32(out, static_cast<std::uint32_t>(m_elements.size()));
    for (const CNDKMessageData& element : m_elements) {
        out.push_back(element.GetType());
        if (element.GetType() == eNDKText) {
            const std::u16string& text = element.GetText();
            AppendTextLength(out, text.size());
            for (char16_t c : text)
                AppendLE16(out, std::uint16_t(c));
        } else if (element.GetType() == eNDKByteBuffer) {
            const std::vector<std::uint8_t>& bytes = element.GetBuffer();
            AppendLE32(out, static_cast<std::uint32_t>(bytes.size()));
            out.insert(out.end(), bytes.begin(), bytes.end());
        } else {
            AppendLE64(out, element.GetRaw());
        }
    }
}

std::vector<std::uint8_t> CNDKMessage::ToBytes() const {
    std::vector<std::uint8_t> out;
    AppendTo(out);
    return out;
}

// --- Parser ---

void CNDKMessageParser::Reset() {
    *this = CNDKMessageParser{};
}

bool CNDKMessageParser::Fail(const char* why) {
    m_state = eStateFailed;
    m_error = why;
    m_payload.clear();
    m_payload.shrink_to_fit();
    return false;
}

bool CNDKMessageParser::Account(std::uint64_t bytes) {
    if (bytes > m_maxMessageSize || m_messageBytes + bytes > m_maxMessageSize)
        return Fail("message larger than the limit");
    m_messageBytes += bytes;
    return true;
}

void CNDKMessageParser::Expect(EState state, std::size_t bytes) {
    m_state = state;
    m_need = bytes;
    m_have = 0;
}

void CNDKMessageParser::StartText(std::uint64_t characters) {
    // Checked against the limit before any storage is taken for it.
    if (characters > m_maxMessageSize) {
        Fail("text longer than the message limit");
        return;
    }
    const std::uint64_t bytes = m_textTagged ? characters * 2 : characters;
    if (!Account(bytes))
        return;
    if (bytes == 0) {
        FinishElement();
        return;
    }
    m_payload.clear();
    m_payloadLeft = bytes;
    m_state = eStateTextChars;
}

bool CNDKMessageParser::FinishElement() {
    m_message.Add(std::move(m_element));
    m_element = CNDKMessageData{};
    if (m_message.GetNbElements() >= m_count) {
        m_ready = true;
        Expect(eStateId, 4);
    } else {
        Expect(eStateElementType, 1);
        return Account(1);
    }
    return true;
}

bool CNDKMessageParser::Step() {
    switch (m_state) {
    case eStateId: {
        const auto id = static_cast<std::int32_t>(byteorder::LoadLE32(m_scratch));
        if (id == 0 || id == eNDKServerShuttingDown || id <= eNDKServerClosesConnection)
            return Fail("message id not allowed from a client");
        m_message = CNDKMessage(id);
        Expect(eStateCount, 4);
        return Account(4);
    }
    case eStateCount: {
        const auto count = static_cast<std::int32_t>(byteorder::LoadLE32(m_scratch));
        if (count > kMaxMessageElements)
            return Fail("too many elements");
        if (count <= 0) {
            m_ready = true;
            Expect(eStateId, 4);
            return true;
        }
        m_count = count;
        Expect(eStateElementType, 1);
        return Account(1);
    }
    case eStateElementType: {
        m_element = CNDKMessageData{};
        m_element.m_type = m_scratch[0];
        if (m_element.m_type == eNDKText) {
            m_textTagged = false;
            m_textTagSeen = false;
            Expect(eStateTextLength8, 1);
            return Account(1);
        }
        if (m_element.m_type == eNDKByteBuffer) {
            Expect(eStateBufferLength, 4);
            return Account(4);
        }
        Expect(eStateNumber, 8);
        return Account(8);
    }
    case eStateNumber:
        m_element.m_raw = LoadLE64(m_scratch) & MaskForType(m_element.m_type);
        return FinishElement();
    case eStateBufferLength: {
        const std::uint32_t length = byteorder::LoadLE32(m_scratch);
        if (!Account(length))
            return false;
        if (length == 0)
            return FinishElement();
        m_payload.clear();
        m_payloadLeft = length;
        m_state = eStateBufferBytes;
        return true;
    }
    case eStateTextLength8:
        if (m_scratch[0] < 0xFF) {
            StartText(m_scratch[0]);
            return m_state != eStateFailed;
        }
        Expect(eStateTextLength16, 2);
        return Account(2);
    case eStateTextLength16: {
        const std::uint16_t length = byteorder::LoadLE16(m_scratch);
        if (length == 0xFFFE && !m_textTagSeen) {
            // The Unicode tag; the length follows from its first byte on.
            m_textTagSeen = true;
            m_textTagged = true;
            Expect(eStateTextLength8, 1);
            return Account(1);
        }
        if (length < 0xFFFF) {
            StartText(length);
            return m_state != eStateFailed;
        }
        Expect(eStateTextLength32, 4);
        return Account(4);
    }
    case eStateTextLength32: {
        const std::uint32_t length = byteorder::LoadLE32(m_scratch);
        if (length < 0xFFFFFFFFu) {
            StartText(length);
            return m_state != eStateFailed;
        }
        Expect(eStateTextLength64, 8);
        return Account(8);
    }
    case eStateTextLength64:
        StartText(LoadLE64(m_scratch));
        return m_state != eStateFailed;
    default:
        return Fail("parser state");
    }
}

CNDKMessageParser::EStatus CNDKMessageParser::Parse(const std::uint8_t* data, std::size_t size,
                                                    std::size_t& consumed) {
    consumed = 0;
    if (m_state == eStateFailed)
        return eError;
    if (m_ready)
        return eComplete;
    if (m_state == eStateId && m_have == 0)
        m_messageBytes = 4;
    while (consumed < size) {
        if (m_state == eStateBufferBytes || m_state == eStateTextChars) {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(m_payloadLeft, size - consumed));
            m_payload.insert(m_payload.end(), data + consumed, data + consumed + take);
            consumed += take;
            m_payloadLeft -= take;
            if (m_payloadLeft != 0)
                return eIncomplete;
            if (m_state == eStateBufferBytes) {
                m_element.m_buffer = std::move(m_payload);
            } else if (m_textTagged) {
                std::u16string text(m_payload.size() / 2, u'\0');
                for (std::size_t i = 0; i < text.size(); ++i)
                    text[i] = char16_t(byteorder::LoadLE16(&m_payload[2 * i]));
                m_element.m_text = std::move(text);
            } else {
                m_element.m_text = AnsiStringToWide(
                    std::string(reinterpret_cast<const char*>(m_payload.data()), m_payload.size()));
            }
            m_payload = {};
            if (!FinishElement())
                return eError;
        } else {
            const std::size_t take = std::min(m_need - m_have, size - consumed);
            std::memcpy(m_scratch + m_have, data + consumed, take);
            m_have += take;
            consumed += take;
            if (m_have < m_need)
                return eIncomplete;
            if (!Step())
                return eError;
        }
        if (m_ready)
            return eComplete;
    }
    return eIncomplete;
}

CNDKMessage CNDKMessageParser::TakeMessage() {
    m_ready = false;
    m_messageBytes = 4;
    CNDKMessage message = std::move(m_message);
    m_message = CNDKMessage();
    return message;
}
