// The calibration file of the 3884 x 2592 back ("Leica.ccd") read from a file holding the
// input, written back when it was read, and the older delta decoder over the raw input.
#include <stdio.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "calibration/records/SensorCalibration3884.h"
#include "camera/storage/DeltaCode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    static const bool dumpsInScratch = [] {
        // The reader's dump files go to the per-user data folder: keep them in the scratch.
        setenv("XDG_DATA_HOME", fuzz::ScratchFolder().c_str(), 1);
        return true;
    }();
    (void)dumpsInScratch;

    std::vector<std::uint8_t> bytes(data, data + size);
    if (FILE* file = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb")) {
        SensorCalibration3884* record = CreateSensorCalibration3884();
        if (ReadSensorCalibration(record, file)) {
            std::vector<std::uint8_t> written;
            WriteSensorCalibration(record, written);
        }
        DeleteSensorCalibration3884(record);
        fclose(file);
    }

    // The decoder against its input length: at most one sample per input byte and a few more.
    const std::size_t count = size + 4;
    std::vector<std::uint16_t> samples(count);
    DecodeDeltaOld(bytes.data(), bytes.size(), samples.data(), count);
    return 0;
}
