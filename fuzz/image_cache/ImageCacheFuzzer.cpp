// The thumbnail cache reading back a slot of its temporary file whose bytes are the input:
// the first byte chooses the displayed side, the rest replaces the slot (size header and
// pixels). Fetches must refuse bad sizes and never read or write past a buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/FileSpec.h"
#include "core/Mutex.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactoryPC.h"
#include "pipeline/ImageCache.h"

namespace {

class CMemoryFactory : public CStreamFactoryPC {
public:
    CStream* OpenStream(CFileSpec /*spec*/) override {
        m_stream = new CStreamDirectMemory(nullptr, 1 << 19);
        return m_stream;
    }
    CStreamDirectMemory* m_stream = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    auto* factory = new CMemoryFactory;
    SetStreamFactory(factory);
    {
        CImageCache cache(new CMutexPC);
        const std::uint8_t pixel[3] = {1, 2, 3};
        cache.Store("k", 1, 1, pixel);
        const std::size_t slot = std::min<std::size_t>(size - 1, CImageCache::kSlotSize);
        factory->m_stream->Seek(0);
        factory->m_stream->Write(data + 1, static_cast<int>(slot));
        std::vector<std::uint8_t> out(CImageCache::kMaxPixels * 3);
        std::int32_t width = 0, height = 0;
        const std::int32_t sides[4] = {0, 75, 150, 300};
        if (data[0] & 3)
            cache.SetThumbnailSize(sides[data[0] & 3]);
        cache.Fetch("k", out.data(), width, height, (data[0] & 4) != 0, (data[0] & 8) ? 300u : out.size());
        cache.Fetch("k", out.data(), width, height, false, out.size());
    }
    SetStreamFactory(nullptr);
    return 0;
}
