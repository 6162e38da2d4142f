// Pref.xml, the keyed preferences file: decoded through the key coder as the preferences
// object decodes it, then written back in both forms.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "FuzzSupport.h"
#include "core/KeyCoderPC.h"
#include "settings/Preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::CInputStream input(data, size);
    CPreferences prefs;
    try {
        CKeyCoderPC coder(input.get(), input.size());
        prefs.Decode(&coder);
    } catch (const std::exception&) {
        return 0; // a damaged record: the loader goes on without it
    }
    fuzz::COutputStream output;
    prefs.WriteToStream(output.get());
    CKeyCoderPC coder("", false);
    prefs.Encode(&coder);
    coder.GetDocumentText();
    return 0;
}
