// String tables: a language's Strings.xml, read and looked up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "core/ResourceText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    CResourceStringTable table;
    std::string error;
    table.LoadFromText(std::string(reinterpret_cast<const char*>(data), size), &error);
    std::u16string text;
    for (unsigned id : {0u, 1u, 41525u, 65535u})
        table.Find(id, text);
    return 0;
}
