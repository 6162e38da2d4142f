// debugHelp.xml, the debug console's help: loaded from the preferences folder and shown
// in every form the help command has.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "settings/DebugManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::WriteScratchFile("debugHelp.xml", data, size);
    CDebugManager manager;
    manager.LoadHelp();
    for (const char16_t* line :
         {u"help", u"help/a", u"help/c", u"help/t", u"help/s", u"help help", u"help/l set"})
        manager.ExecuteCommand(line);
    return 0;
}
