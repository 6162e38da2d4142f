// Feeds the input to the event decoder and, cut into pieces of varying size, to the frame
// parser of the remote-control connection. Every message the parser completes must write
// itself back into bytes that parse to the same message; its first buffer goes to the
// decoder too.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "remote/EventHeader.h"
#include "remote/NDKMessage.h"

namespace {

void Decode(const std::uint8_t* data, std::size_t size) {
    std::int32_t type = 0;
    std::unique_ptr<CEventHeader> event = DecodeEvent(data, size, type);
    if (event) {
        (void)event->ToString();
        (void)event->Serialize();
        (void)event->Clone();
    }
}

void CheckRoundTrip(const CNDKMessage& message) {
    const std::vector<std::uint8_t> bytes = message.ToBytes();
    CNDKMessageParser parser;
    parser.SetMaxMessageSize(bytes.size());
    std::size_t consumed = 0;
    if (parser.Parse(bytes.data(), bytes.size(), consumed) != CNDKMessageParser::eComplete ||
        consumed != bytes.size() || !(parser.TakeMessage() == message))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Decode(data, size);

    CNDKMessageParser parser;
    parser.SetMaxMessageSize(256 * 1024);
    std::uint32_t state = static_cast<std::uint32_t>(size) * 2654435761u + 1;
    for (std::size_t pos = 0; pos < size;) {
        state = state * 1103515245u + 12345u;
        const std::size_t chunk = std::min<std::size_t>(1 + (state >> 16) % 64, size - pos);
        bool failed = false;
        for (std::size_t offset = 0; offset < chunk;) {
            std::size_t consumed = 0;
            const auto status = parser.Parse(data + pos + offset, chunk - offset, consumed);
            offset += consumed;
            if (status == CNDKMessageParser::eError) {
                failed = true;
                break;
            }
            if (status != CNDKMessageParser::eComplete)
                break;
            const CNDKMessage message = parser.TakeMessage();
            CheckRoundTrip(message);
            const std::vector<std::uint8_t>& buffer = message.GetFirstBuffer();
            Decode(buffer.data(), buffer.size());
        }
        if (failed)
            break;
        pos += chunk;
    }
    return 0;
}
