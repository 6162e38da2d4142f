// The binary form of an image setting, as capture files and older setups carry it: texts,
// flags and four length-prefixed records.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Stream.h"
#include "core/StreamPC.h"
#include "settings/ImageSetting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    std::unique_ptr<CStream> stream(CStreamPC::CreateMemoryStream(4096));
    if (size > 0)
        stream->Write(data, static_cast<int>(size));
    stream->Seek(0);
    CImageSetting setting;
    setting.ReadFromStream(stream.get());
    return 0;
}
