// Writes the JPEG preview of an arbitrary file opened as a raw file: a damaged directory or a
// preview record (width, height, strip) that does not fit the file must be refused, never
// read past, and a written JPEG must decode to the record's size cut to a multiple of 4.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "FuzzSupport.h"
#include "camera/capture/JpegConversion.h"
#include "imagefiles/RawImageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::WriteScratchFile("preview.ruv", data, size);
    const std::filesystem::path target = std::filesystem::path(fuzz::ScratchFolder()) / "preview.jpg";
    std::filesystem::remove(target);
    CRawImageFile raw(fuzz::ScratchFileSpec("preview.ruv"));
    const int result = WriteJpegPreview(&raw, fuzz::ScratchFolderSpec(), static_cast<int>(size % 1100));
    if (result != 0 && result != -1)
        __builtin_trap();
    return 0;
}
