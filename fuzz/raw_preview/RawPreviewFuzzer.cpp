// Opens an arbitrary file as a raw scan or capture file and reads its previews and
// thumbnail (the thumbnail records of both versions, the DNG thumbnail with its orientation,
// the 16-bit preview); inputs whose first byte is 'W' instead have the rest repaired as a
// damaged capture (region walk, preview renewal) in a writable copy.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "imagefiles/CapturePreview.h"
#include "imagefiles/RawImageFile.h"

namespace {

// A renderer that answers a small uniform preview of the size asked (at most 64 x 64).
std::uint16_t* SmallPreview(void*, CRawImageFile*, std::uint32_t* width, std::uint32_t* height, bool, int) {
    *width = std::min<std::uint32_t>(*width, 64);
    *height = std::min<std::uint32_t>(*height, 64);
    auto* pixels = new std::uint16_t[std::size_t(*width) * *height * 3 + 1];
    std::fill(pixels, pixels + std::size_t(*width) * *height * 3 + 1, std::uint16_t(1000));
    return pixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    SetCapturePreviewRenderer(&SmallPreview);
    const bool repair = size > 0 && data[0] == 'W';
    if (repair) {
        fuzz::WriteScratchFile("repair.ruvr", data + 1, size - 1);
        CRawImageFile file(fuzz::ScratchFileSpec("repair.ruvr"));
        file.RepairDamagedFile(nullptr);
        return 0;
    }
    fuzz::WriteScratchFile("preview.ruvr", data, size);
    CRawImageFile file(fuzz::ScratchFileSpec("preview.ruvr"));
    std::vector<std::uint8_t> thumbnail(CRawImageFile::kThumbnailBufferBytes);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    file.ReadThumbnail(&width, &height, thumbnail.data());
    std::int32_t shownWidth = 75;
    std::int32_t shownHeight = 75;
    bool fromCache = false;
    file.GetThumbnailPixels(&shownWidth, &shownHeight, thumbnail.data(), &fromCache, nullptr);
    width = height = 128;
    bool marked = false;
    if (file.ReadPreviewImage16(nullptr, &width, &height, &marked) == 0) {
        std::vector<std::uint16_t> preview(std::size_t(width) * height * 3);
        file.ReadPreviewImage16(preview.data(), &width, &height, &marked);
    }
    return 0;
}
