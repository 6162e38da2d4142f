// Batch preset files as the desktop list reads them: a key document (".xml") or an older
// byte-stream preset (".bpr"), handed to a reader that reads what the batch list would.
#include <cstddef>
#include <cstdint>

#include "../common/FuzzSupport.h"
#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "settings/SetupHandlerBatch.h"

namespace {

void Reader(int kind, void* source, void* /*context*/) {
    if (kind == 1) {
        auto* document = static_cast<CKeyCoder*>(source);
        document->ReadLong("streamableVersion");
        unsigned count = 0;
        document->ReadObjectList("BatchList", nullptr, &count);
        document->ReadString("SortKey");
    } else {
        auto* stream = static_cast<CStream*>(source);
        while (stream->GetPosition() < stream->GetLength())
            ReadLong(stream);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 1)
        return 0;
    const char* name = (data[0] & 1) != 0 ? "preset.xml" : "preset.bpr";
    fuzz::WriteScratchFile(name, data + 1, size - 1);
    CFileSpec spec;
    spec.SetPath(fuzz::ScratchFolder() + "/");
    spec.SetName(name);
    CSetupHandlerBatchPC list;
    list.ReadBatchPresetFile(spec, Reader, nullptr);
    return 0;
}
