// Key store files: string and binary values read from a store of any content.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    const std::string path = fuzz::WriteScratchFile("machine.xml", data, size);
    SetMachineRegistryPath(path);
    std::u16string text;
    ReadRegistryString(eRegistryLocalMachine, "Torvenmark", text, "MainWinPos");
    ReadRegistryString(eRegistryLocalMachine, "SOFTWARE\\Adobe\\Photoshop\\7.0", text, "PluginPath");
    std::vector<std::uint8_t> bytes;
    ReadRegistryBinary(eRegistryLocalMachine, "Torvenmark", "MainWinPos", bytes);
    RegistryKeyExists(eRegistryLocalMachine, "SOFTWARE\\WOW6432Node");
    return 0;
}
