// Firmware images of a camera back's modules (files in the program's "Firmware" folder, one
// per module) and their upload: the file of each image type, the header of the combined
// image of type-7 backs with its sensor-unit modules, the upload of one image with its block
// header, and the module update of a connected back by back type.
//
// Every pause runs on the camera's clock through its idle hook; questions go through the
// message box facade.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class CCamera;
class CProgress;

// The file of an image type (types not listed give "CCD.bit").
const char* FirmwareImageFileName(int type);
// The slot of an image type: its own number below 10, else the first empty slot (0 when all
// are taken); `taken` tells which slots hold an image.
int FirmwareImageSlot(int type, const std::array<bool, 10>& taken);

// The one-byte key that scrambles the first 528 bytes of a sensor-unit image; a setting with
// no built-in value (-1: none, and such images are never uploaded).
void SetSensorUnitImageKey(int key);
int GetSensorUnitImageKey();

inline constexpr std::uint32_t kSensorUnitHeaderBytes = 528;
struct SSensorUnitHeader {
    std::uint32_t kind = 0;
    std::uint32_t moduleCount = 0;
    struct SModule {
        std::uint32_t code = 0;
        std::uint32_t version = 0;
    };
    std::array<SModule, 10> modules{};
};
// Unscrambles and reads the header; false for an image shorter than 528 bytes, no key, a
// kind other than 2 or 3, a wrong identification text, or 0 or more than 10 modules.
bool ParseSensorUnitHeader(const std::uint8_t* image, std::uint32_t length, int key, SSensorUnitHeader& header);
// The back module a header module code stands for on a sensor type; -1 for codes skipped.
int SensorUnitBackModule(std::uint32_t code, int sensorType);

// Whether the combined image must be uploaded (asking the user about older or changed
// modules); `sensorUnit` is set when it holds the sensor unit's module.
bool CheckSensorUnitImage(bool& sensorUnit, const std::uint8_t* image, std::uint32_t length, CCamera& camera);

// The 8-byte block header sent before an image: length (rounded up to 512 on type-7 backs)
// and byte sum, both little-endian.
std::array<std::uint8_t, 8> MakeUploadBlockHeader(const std::uint8_t* image, std::uint32_t length, bool type7);

// Uploads one image with up to three attempts (one on type-7 backs). A logic image (codes 61
// to 66) without a 0xFFFFFFFF word is refused.
bool UploadFirmwareImage(const std::uint8_t* image, CCamera& camera, std::uint32_t length, int code);

// Waits on the camera's clock, moving the progress bar through its sub-range in proportion
// to the elapsed share of `horizon` (0: of the wait itself).
void WaitWithProgress(CProgress* progress, CCamera& camera, std::uint32_t milliseconds, std::uint32_t horizon = 0);
// Waits on the camera's clock through its idle hook.
void WaitOnCameraClock(CCamera& camera, std::uint32_t milliseconds);

// Main code and logic upload of type 1 and 2 backs through the command layer's stepping
// uploader; true when both ended without error (a back of type 2, 4 or 8 ends with -8).
bool UploadOldBackFirmware(CCamera& camera, const std::uint8_t* code, std::uint32_t codeLength,
                           const std::uint8_t* logic, std::uint32_t logicLength, CProgress* progress);

// Brings the back's modules to the versions of the images; false when cancelled (types 5, 7
// and 8) or when a type 3 or 4 back did not come back after the final restart.
bool UpdateBackFirmware(bool& ok, CCamera& camera, CProgress* progress, bool& started, bool force);
