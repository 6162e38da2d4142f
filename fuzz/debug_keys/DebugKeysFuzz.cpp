// DebugKeys.xml, the debug keys: loaded by the debug manager, listed and saved again.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "settings/DebugManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::WriteScratchFile("DebugKeys.xml", data, size);
    CDebugManager manager;
    manager.LoadKeys(fuzz::ScratchFileSpec("DebugKeys.xml"), false);
    manager.ExecuteCommand(u"show");
    for (const auto& [name, entry] : manager.GetKeys())
        CDebugManager::FormatKeyLine(name, entry);
    manager.SaveKeys(fuzz::ScratchFileSpec("DebugKeysSaved.xml", false));
    return 0;
}
