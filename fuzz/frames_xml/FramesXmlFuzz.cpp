// FramesPref.xml, the keyed frame preferences: loaded by a new frame manager from the
// preferences folder (no FramesPref.prf there), then written back in both forms.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "core/KeyCoderPC.h"
#include "film/FrameManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::WriteScratchFile("FramesPref.xml", data, size);
    CFrameManager manager(fuzz::ScratchFolderSpec());
    fuzz::COutputStream output;
    manager.WriteToStream(output.get());
    CKeyCoderPC coder("", false);
    manager.Encode(&coder);
    coder.GetDocumentText();
    return 0;
}
