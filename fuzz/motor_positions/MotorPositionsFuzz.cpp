// Fuzzes the import of motor position text files: any bytes are parsed into a position set
// and identity strings; the result is exported and imported again and must come back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scanner/MotorPositionsText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MotorPositionSet set{};
    MotorIdentityStrings identity;
    ParseMotorPositions(std::string(reinterpret_cast<const char*>(data), size), set, identity);
    for (const std::string& text : identity)
        if (text.size() > kMotorIdentityChars)
            std::abort();
    MotorPositionSet back{};
    MotorIdentityStrings backIdentity;
    ParseMotorPositions(FormatMotorPositions(set, identity), back, backIdentity);
    if (back != set || backIdentity != identity)
        std::abort();
    return 0;
}
