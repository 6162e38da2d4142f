// The keyed column correction list: decoded from a document, then sized, reset and written back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "core/KeyCoderPC.h"
#include "raw/corrections/ColumnCorrection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    const std::string path = fuzz::WriteScratchFile("ColumnCorrection.xml", data, size);
    CKeyCoderPC reader(path, true);
    CColumnCorrection correction;
    correction.Decode(&reader);
    correction.AllocateBuffers(4096);
    correction.ResetBuffers();
    correction.SetColumnOffset(100, 7);
    correction.ScaleColumnOffsets(3000, 4096);
    CKeyCoderPC writer("", false);
    correction.Encode(&writer);
    writer.GetDocumentText();
    return 0;
}
