// The binary form of the camera preferences, read and written back.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "settings/CameraPreferences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::CInputStream input(data, size);
    CCameraPreferences preferences;
    preferences.ReadFromStream(input.get());
    fuzz::COutputStream output;
    preferences.WriteToStream(output.get());
    return 0;
}
