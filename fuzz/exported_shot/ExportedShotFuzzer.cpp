// Reads arbitrary bytes as an exported shot file ("ibi"): the export header's lengths, the
// small record after it and the raw words, for a record of the size the first bytes give.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "camera/storage/ShotFileDevelop.h"
#include "imagefiles/K40ImageData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 2)
        return 0;
    fuzz::WriteScratchFile("shot.ibi", data + 2, size - 2);
    CK40_ImageData record;
    record.m_width = static_cast<std::uint16_t>(data[0] * 7);
    record.m_height = static_cast<std::uint16_t>(data[1] * 5);
    fuzz::COutputStream out;
    ReadExportedShot(fuzz::ScratchFileSpec("shot.ibi"), record, out.get());
    // The record itself as the exported file's small part.
    fuzz::CInputStream input(data, size);
    if (size > 64)
        record.DecodeSmallRecord(data + 64, size - 64, false, true);
    return 0;
}
