// Opens an arbitrary file as a raw scan or capture file and puts its preview into the
// image file reader's preview cache, as a background preview request does.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "tasks/ImageCacheSimple.h"
#include "tasks/TaskServerImageFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::WriteScratchFile("preview-cache.ruv", data, size);
    CImageCacheSimple cache(nullptr);
    CTaskServerImageFileReader::CachePreviewOf(fuzz::ScratchFileSpec("preview-cache.ruv"), &cache);
    return 0;
}
