// What the custom frame window needs of the scanner and of the rest of the program, as
// small interfaces: the scanner's sensor and frame measurement (ICustomFrameScanner), the
// application and preview window (ICustomFrameHost), and the detected frame record that a
// measurement hands back. Tests install recording fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CFrameManager;
class CFrameScanner;

// One frame the scanner found in the loaded holder (cm).
struct SDetectedFrame {
    std::uint16_t holderId = 0;
    std::uint8_t aperture = 0; // 0: the whole holder
    std::int32_t frameId = -1; // filled in with the frame made for the record
    float physicalOffset = 0.0f;
    float physicalHeight = 0.0f;
    float physicalWidth = 0.0f;
    float yOffset = 0.0f;
    float height = 0.0f;
    float width = 0.0f;
};

// A holder has at most this many apertures; a longer answer is refused.
inline constexpr std::size_t kMaxDetectedFrames = 255;
// False for no records, too many, or any size that is not a positive finite number (the
// offsets may be 0 but neither negative nor NaN).
bool AreDetectedFramesValid(const std::vector<SDetectedFrame>& records);

class ICustomFrameScanner {
public:
    virtual ~ICustomFrameScanner() = default;
    // What the frame manager's look-ups work for.
    virtual CFrameScanner* GetFrameScanner() = 0;
    virtual int GetModelNumber() = 0;
    virtual std::string GetModelName() = 0;
    // Sensor pixels across the film.
    virtual int GetSensorPixels() = 0;
    // The width (cm) the sensor covers at the highest and the lowest resolution of a frame
    // type; 0 when the model has none.
    virtual double GetWidthAtMaxResolution(int type) = 0;
    virtual double GetWidthAtMinResolution(int type) = 0;
    // Whether the model can measure the frames of a loaded holder.
    virtual bool CanMeasureFrames() = 0;
    // 0 with the records filled; 3 when the scanner could not be made ready, 10 when no
    // holder was found, other codes on other failures.
    virtual int MeasureFrames(std::vector<SDetectedFrame>& records) = 0;
};

class ICustomFrameHost {
public:
    virtual ~ICustomFrameHost() = default;
    virtual CFrameManager* GetFrameManager() = 0;
    virtual bool HasPreviewWindow() = 0;
    // The Frame of the current image description; -1 without one.
    virtual int GetDescriptionFrame() = 0;
    virtual void RefillFrameFormatCombo() = 0;
    virtual void RefillResolutionCombo() = 0;
    virtual bool IsAppClosing() = 0;
    // The application's wide-frames mode (hidden-mode flag 8).
    virtual bool IsWideFramesMode() = 0;
    virtual bool ArePreferencesLoaded() = 0;
    // The image data's SCSI scanner; null without one.
    virtual ICustomFrameScanner* GetCurrentScanner() = 0;
};
