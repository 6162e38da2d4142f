// A shot of the back with the 3884 x 2592 sensor turned into a raw capture file: the input is
// the shot stream, a camera raw TIFF header with its data (a bare readout is far larger than a
// fuzz input, so its short forms are refused). No "Leica.ccd" lies in the scratch folder, so a
// plain sensor readout ends at the calibration load.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "calibration/records/SensorCalibration3884.h"
#include "calibration/records/ShotConversion3884.h"
#include "imagefiles/RawImageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::CInputStream input(data, size);
    input.get()->SetBigEndian(false);
    const std::string out = fuzz::ScratchFolder() + "/shot3884.ruvr";
    std::remove(out.c_str());
    SensorCalibration3884* calibration = nullptr;
    {
        CRawImageFile file(fuzz::ScratchFileSpec("shot3884.ruvr", false));
        ConvertSensorBackShot(nullptr, input.get(), &calibration, &file);
    }
    if (calibration != nullptr)
        DeleteSensorCalibration3884(calibration);
    std::remove(out.c_str());
    return 0;
}
