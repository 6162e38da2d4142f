// The image-host plug-in's filter and read steps on a damaged raw scan file, through the
// plug-in's test host.
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "PluginTestHost.h"

extern "C" void PluginMain(std::int16_t selector, void* record, std::intptr_t* data, std::int16_t* result);
extern "C" void PluginSetWarningSink(PluginWarningSink sink);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const std::string path = [] {
        PluginSetWarningSink([](const char*, const char*) {});
        char folder[] = "/tmp/fuzz-plugin-XXXXXX";
        return std::string(mkdtemp(folder) ? folder : "/tmp") + "/input.ruv";
    }();
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes, 1, size, file);
        std::fclose(file);
    }
    PluginTestHost host(PluginMain);
    host.Open(path);
    return 0;
}
