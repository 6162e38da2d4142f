// The arithmetic of the scan-to-file window: which frame recognition a scanner forces, how
// resolution percent, file size and a fixed output format follow one another for a frame and
// a crop, the effective scan resolution, the film type items and the feeder slot range. Pure
// functions over plain values, so the window and its tests share one calculation.
#pragma once

#include <cstdint>

class CScanRuvoPreferences;

// Which field a recalculation starts from.
enum class EScanToFileField { eNone, eMaxSize, ePercent, eWidth, eHeight };

// Forced frame recognition: whether it is forced and, when it is, its value.
struct SForcedRecognition {
    bool m_forced = false;
    bool m_value = false;
};

// Model class (the model row's generation), model kind, feeder type (0 none, 1 frame feeder,
// 2 slide feeder) and whether a feeder is present with only its current slot scanned.
SForcedRecognition ComputeForcedRecognition(int modelClass, int modelKind, int feederType, bool stickToCurrent);

// What one calculation reads besides the preferences.
struct SScanToFileInput {
    double m_pixelsAcross = 0.0;  // N: the scanner's pixels across a frame's width
    double m_frameWidth = 0.0;    // W, cm
    double m_frameLength = 0.0;   // L, cm
    double m_limitedWidth = 0.0;  // cm
    double m_largestAspect = 1.0; // of the standard frames
    double m_cropWidth = 0.0;     // the preview crop, cm
    double m_cropHeight = 0.0;
    int m_cropClass = 0;          // 0 frame, 1 preview crop, 2 whole frame width
    bool m_recognition = false;   // frame recognition in effect
    // The scanner's scan scale for the fixed format (pixels per inch, CalculateScanScale),
    // used with a fixed format unless recognition decides; 0 when there is none.
    double m_formatScanScale = 0.0;
    // The typed value of the field a recalculation starts from.
    double m_typedValue = 0.0;
};

struct SScanToFileSizes {
    double m_aspect = 1.0;        // A: length per width
    double m_widthFraction = 1.0; // h
    double m_fraction = 1.0;      // r: share of the maximum resolution
    double m_sizeMiB = 0.0;       // S
    double m_width = 0.0;         // pixels
    double m_height = 0.0;
    double m_minWidth = 0.0;
    double m_maxWidth = 0.0;
    double m_minHeight = 0.0;
    double m_maxHeight = 0.0;
    bool m_percentClamped = false;
    bool m_sizeClamped = false;
};

// Recalculates from the field (stores what the calculation settles into the preferences:
// PPIResize, MaxSize, or the format's width and height).
SScanToFileSizes RecalculateScanToFileSizes(const SScanToFileInput& input, CScanRuvoPreferences& prefs,
                                            EScanToFileField field);

// The effective scan resolution (pixels per inch) without a fixed format: R x percent, with
// recognition capped so that the frame's file stays within MaxSize.
double EffectiveScanToFileResolution(double maxResolution, double frameWidth, double frameLength, int percent,
                                     std::int32_t maxSizeMiB, bool recognition);

// Half away from zero.
double RoundHalfAway(double value);

// Film type combo items 0..4 and the option each stands for; an option's item.
int FilmTypeOptionOfItem(int item);
int FilmTypeItemOfOption(int option);
// Setup kind of the first setup combo for a film type option.
int SetupKindOfFilmTypeOption(int option);

// Feeder slots: the slot count of a feeder type, and the first and last slot of the array
// from the stored range (0 or a value above the count is brought into 1..count).
int FeederSlotCount(int feederType, bool hasScanner);
struct SSlotRange {
    int m_first = 1;
    int m_last = 1;
};
SSlotRange ComputeSlotRange(int storedFirst, int storedLast, int slotCount);

// Shown values of a pixel measure: pixels in unit 2, else hundredths of cm (unit 0) or of an
// inch (unit 1) at the output resolution.
double ShownHundredths(double pixels, int unit, int outputPPI);
// A typed width or height (in hundredths for cm and inches, pixels in unit 2) in pixels.
std::int32_t PixelsOfShownValue(double shown, int unit, int outputPPI);
// The unit label: "cm", the inch mark, "pix.".
const char* ScanToFileUnitLabel(int unit);
