// A language's messages.xml: any bytes are read as a key document and loaded over an
// English catalogue, then every section is looked up through the desktop factory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/KeyCoder.h"
#include "core/MessageBox.h"
#include "core/StreamDirectMemory.h"
#include "settings/KeyFileAccess.h"
#include "settings/MessageFactoryPC.h"

namespace {

const char kEnglish[] = "<plist version=\"1.0\"><dict><key>Messages</key><dict>"
                        "<key>Labels</key><array><string>Open</string><string>Save</string></array>"
                        "<key>Locations</key><array><string>Settings</string></array>"
                        "</dict></dict></plist>";

void Load(CMessageFactory& factory, std::string bytes) {
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    std::unique_ptr<CKeyCoder> coder = ReadKeyDocument(&stream);
    if (coder && coder->HasKey("Messages"))
        coder->ReadObject("Messages", &factory);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    // Boxes of missing texts are answered at once.
    SetMessageBoxesSuppressed(true);
    static CMessageFactoryPC factory;
    DeleteAllGroups();
    Load(factory, kEnglish);
    Load(factory, std::string(reinterpret_cast<const char*>(data), size));
    for (std::int16_t section = -1; section <= 26; ++section)
        for (int number = 0; number <= 4; ++number)
            if (factory.GetMessage(section, number).empty())
                __builtin_trap();
    return 0;
}
