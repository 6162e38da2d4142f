// Correction preset files: one correction part read from a key document into a record, as
// the reload tools read a preset. The first byte chooses the part (0 to 17 and beyond); the
// rest is the file.
#include <cstddef>
#include <cstdint>

#include "../common/FuzzSupport.h"
#include "settings/ImageCorrection.h"
#include "settings/SetupHandlerPart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 1)
        return 0;
    const int part = data[0] % 20;
    fuzz::WriteScratchFile("preset.xml", data + 1, size - 1);
    CFileSpec spec;
    spec.SetPath(fuzz::ScratchFolder() + "/");
    spec.SetName("preset.xml");
    CSetupHandlerPart store("Preset");
    CImageCorrection correction;
    store.ReadCorrectionPart(spec, part, &correction, true);
    return 0;
}
