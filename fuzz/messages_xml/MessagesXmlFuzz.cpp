// messages.xml, the message catalogue: loaded over the groups as the catalogue loader
// does, looked up and written back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "core/KeyCoderPC.h"
#include "settings/MessageFactory.h"

namespace {

// A catalogue whose file is the input; its boxes answer at once.
class CFuzzMessageFactory : public CMessageFactory {
public:
    CFileSpec GetCatalogueFileSpec(bool) override { return fuzz::ScratchFileSpec("messages.xml"); }
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::WriteScratchFile("messages.xml", data, size);
    CFuzzMessageFactory factory;
    SetMessageFactory(&factory);
    DeleteAllGroups();
    LoadCatalogue(&factory, true);
    for (std::int16_t section = 0; section < 40; ++section) {
        factory.GetMessage(section, 1);
        factory.GetMessageW(section, 2);
    }
    CKeyCoderPC coder("", false);
    coder.WriteObject("Messages", &factory);
    coder.GetDocumentText();
    DeleteAllGroups();
    SetMessageFactory(nullptr);
    return 0;
}
