// The guided lens calibration capture of the 3884 x 2592 back on its camera body: for every
// focal length and aperture the operator sets, an unfiltered, a red and a blue shot of an
// evenly lit target give the lens's fall-off profile and lateral colour diffusion, written with
// a record of every shot as a lens table text "LeicaLens_<id>.txt" in the per-user Firmware
// folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CCameraHW;

// The nominal f-number x 10 of an aperture code in half-stop steps.
int ApertureCodeToTenths(int code);

// Divides every block of a filtered shot's grid (`rows` x `columns` blocks of four channel
// values) by the unfiltered shot's fall-off: the ring of the block's distance from the centre
// picks (ratio, step) pairs of channels 0 and 1 at 4 x ring of `profile` and of channels 2 and
// 3 `profileStride` values further (the CombinedProfile layout), interpolated by the distance's
// fraction. A product of 2^29 or more leaves its value and makes the result false.
bool ApplyVignetteProfile(int rows, const std::uint16_t* profile, std::uint16_t* grid, int columns,
                          int profileStride);

// What the body page tells after a shot.
struct LensBodyReading {
    int lensId = 0;
    int focalLength = 0;  // mm
    int fNumberTenths = 0;
};

// What the procedure needs of the back, the operator and the file system; the camera form
// below drives a real back, tests script their own.
class ILensCaptureServices {
public:
    virtual ~ILensCaptureServices() = default;
    // Shows the prompt as a question; false when the operator declines.
    virtual bool Ask(const std::string& prompt) = 0;
    // Shows a message to the operator.
    virtual void Tell(const std::string& text) = 0;
    // Takes one shot reduced to its block grid; false when the capture was cancelled or failed.
    virtual bool Capture(std::vector<std::uint16_t>* grid, int* columns, int* rows) = 0;
    virtual bool ReadBody(LensBodyReading* reading) = 0;
    // Creates the lens table text; null when it cannot be created.
    virtual std::FILE* CreateTableFile(const std::string& name) = 0;
};

// The shot loop and the table (see the file comment). `message` receives the last text shown.
// False when the operator declines a prompt, a capture is cancelled or the body page does not
// read; the table is written from the accepted triples in every case.
bool RunLensCalibration(ILensCaptureServices& services, std::string* message);

// The lens data block the table is built in holds 17348 bytes: four counts, the two lists in
// the first 32 16-bit values, then every accepted triple's 168 vignetting and 6 diffusion
// values; a triple that would not fit ends the procedure ("Lens table is full").
inline constexpr std::size_t kLensTableBytes = 17348;

// Takes one shot on the back and reduces it to its block grid (387 x 258 blocks of four
// channel means) while it is read, under a progress window "Lens Calibration Capture" of the
// message services. False, with the grid freed, when the capture is cancelled or a read fails.
bool CaptureLensShot(CCameraHW& camera, std::vector<std::uint16_t>* grid, int* columns, int* rows);

// The procedure on a tethered back: prompts as yes/no boxes and messages as boxes of the
// program's message box facade, the body page after every shot, the table in the per-user
// Firmware folder.
bool LensCalibrationCapture(CCameraHW& camera, std::string* message);
