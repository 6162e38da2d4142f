// Ini files: parsed by the program's own parser, looked up, changed and written back.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "core/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    const std::string path = fuzz::WriteScratchFile("fuzz.ini", data, size);
    OzkIniFile ini;
    if (!ini.Load(path.c_str()))
        return 0;
    const std::string section = ini.GetString("", "", "");
    const std::string key = ini.GetString(section.c_str(), "", "");
    ini.GetString(section.c_str(), key.c_str(), "default");
    ini.GetInt(section.c_str(), key.c_str(), -1);
    std::unique_ptr<char[]> names;
    ini.GetKeyNames(section.c_str(), names);
    ini.SetString("value", section.c_str(), "Added");
    ini.SetInt("Fuzz", key.c_str(), 7);
    ini.SetString(nullptr, section.c_str(), key.c_str());
    ini.RemovePreloadSection();
    ini.Write();
    return 0;
}
