// Reads a card file header from an arbitrary input, in both byte orders, and then the data
// block it points to the way the capture folder's loader does, from a stream of exactly the
// input's size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "camera/storage/K40CardFileHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const bool bigEndian : {true, false}) {
        fuzz::CInputStream stream(data, size);
        stream->SetBigEndian(bigEndian);
        CK40_CardFileHeader header;
        if (!header.Read(stream.get()))
            continue;
        const std::uint64_t start = std::uint64_t(CK40_CardFileHeader::kHeaderBlockSize) + header.dataOffset;
        if (start + header.dataLength > static_cast<std::uint64_t>(stream.size()))
            continue;
        std::vector<std::uint8_t> block(header.dataLength);
        stream->Seek(static_cast<int>(start));
        stream->Read(block.data(), static_cast<int>(block.size()));
    }
    return 0;
}
