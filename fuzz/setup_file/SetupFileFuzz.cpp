// Setup files in both forms: a key document (".xml") and the older binary form (".set").
// The first byte chooses the form; the rest is the file.
#include <cstddef>
#include <cstdint>

#include "../common/FuzzSupport.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/SetupHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 1)
        return 0;
    const char* name = (data[0] & 1) != 0 ? "setup.xml" : "setup.set";
    fuzz::WriteScratchFile(name, data + 1, size - 1);
    CFileSpec spec;
    spec.SetPath(fuzz::ScratchFolder() + "/");
    spec.SetName(name);
    CSetupHandler store(nullptr, nullptr);
    CImageCorrection correction;
    CImageDescription description;
    store.ReadSetupFile(spec, &correction, &description, true);
    SetupEntry entry;
    entry.file = spec;
    store.ReadSortInfo(entry);
    return 0;
}
