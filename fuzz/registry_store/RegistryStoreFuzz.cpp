// The user key store read as typed values: the input is the store file itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/RegKey.h"

namespace {

class CAnyWalk : public CRegKey {
public:
    bool OnValue(const std::string&, const std::string&, const CRegValue& value, int) override {
        std::u16string text;
        std::vector<std::u16string> texts;
        std::uint32_t number = 0;
        std::uint8_t buffer[44];
        value.GetString(text);
        value.GetMultiString(texts);
        value.GetDWORD(number);
        value.GetBinary(buffer, sizeof buffer);
        return true;
    }
    bool OnKey(const std::string&, int depth) override { return depth < 32; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    static const bool configured = [] {
        setenv("XDG_CONFIG_HOME", fuzz::ScratchFolder().c_str(), 1);
        std::filesystem::create_directories(fuzz::ScratchFolder() + "/Vantrel");
        return true;
    }();
    (void)configured;
    fuzz::WriteScratchFile("Vantrel/Registry.xml", data, size);
    CAnyWalk walk;
    walk.Walk("", 3);
    std::uint8_t placement[44];
    walk.ReadMainWindowPlacement(placement, sizeof placement);
    return 0;
}
