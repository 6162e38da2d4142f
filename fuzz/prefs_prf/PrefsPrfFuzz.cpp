// Pref.prf, the binary preferences file: read as the preferences object reads it (the
// first byte chooses the byte order), then written back in both forms.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "core/KeyCoderPC.h"
#include "settings/Preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::CInputStream input(data, size);
    CPreferences prefs;
    prefs.ReadPrefsStream(input.get());
    fuzz::COutputStream output;
    prefs.WriteToStream(output.get());
    CKeyCoderPC coder("", false);
    prefs.Encode(&coder);
    coder.GetDocumentText();
    return 0;
}
