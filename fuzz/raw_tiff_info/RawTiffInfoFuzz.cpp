// The header of a camera raw TIFF or DNG file (from a card or a back) parsed as a shot header
// and then by every reader, parsed for the capture summary with the raw data sought, and the
// hand-walked entry readers run over the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "imagefiles/TiffEntryReaders.h"
#include "imagefiles/RawTiffReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    {
        fuzz::CInputStream input(data, size);
        RawTiffInfo info;
        InitRawTiffInfo(input.get(), &info);
        if (ParseRawTiffInfo(&info)) {
            SeekRawTiffData(&info);
            SeekRawSensorData(&info);
            ReadRgbPreview(&info);
            ReadRawPreview16(&info);
        }
        FreeRawTiffInfo(&info);
    }
    {
        fuzz::CInputStream input(data, size);
        RawTiffInfo info;
        InitRawTiffInfo(&info);
        if (ParseRawTiffInfo(&info, input.get()))
            SeekRawTiffData(&info, input.get());
        FreeRawTiffInfo(&info);
    }
    // Entries walked by hand from offset 8, with their strings and rationals.
    fuzz::CInputStream input(data, size);
    input.get()->SetBigEndian(size > 0 && data[0] == 'M');
    if (!CanSeekStream(input.get(), 8))
        return 0;
    for (int i = 0; i < 16 && input->GetPosition() + 12 <= input->GetLength(); ++i) {
        TiffEntryHeader entry;
        std::uint32_t first = 0;
        bool atOffset = false;
        if (!ReadTiffEntry(input.get(), &entry, &first, &atOffset))
            continue;
        std::string text;
        if (entry.type == 2 && atOffset)
            ReadTiffString(input.get(), entry.valueOrOffset, entry.count, &text);
        if (entry.type == 5 || entry.type == 10)
            ReadRationalAt(input.get(), entry.valueOrOffset);
    }
    return 0;
}
