// The value menus of the camera settings beside the ISO menu: film curves, exposure modes,
// apertures and exposure times, each a list of captions and values that the capture
// settings' pop-up menus and combo boxes are filled from.
#pragma once

#include <array>
#include <cstdint>

#include "camera/capture/MenuHelper.h"

// Film curve types (6 marks a separator item of the menu).
enum eFilmCurveType : int {
    eFilmCurve0 = 0,
    eFilmCurve1 = 1,
    eFilmCurve2 = 2,
    eFilmCurve3 = 3,
    eFilmCurve4 = 4,
    eFilmCurve5 = 5,
    eFilmCurveSeparator = 6,
};

// Exposure modes of a camera body; 255 stands for "not available".
enum eHExposureMode : int {
    eExposureManual = 0,
    eExposureAperturePriority = 1,
    eExposureShutterPriority = 2,
    eExposureProgram = 3,
    eExposurePreview = 4,
    eExposureModeNone = 255,
};

// The eleven values of a camera body record that the capture settings hand to the aperture
// and exposure menus, in the record's order: [0] availability (apertures, and the first
// flag of the exposure menu), [1] upper f-number, [2] lower f-number, [3] shortest time,
// [4] longest time (16.16 fractions), [9] the option word (byte 0 bulb, byte 1 time,
// byte 2 not available), [10] the table selector (and the exposure menu's second flag).
using CBodyMenuValues = std::array<std::uint32_t, 11>;

// The caption of a separator item.
inline constexpr const char* kMenuSeparatorCaption = "(-";

class CFilmCurveMenuHelper : public CMenuHelper<eFilmCurveType> {
public:
    // Captions from the message catalogue, section 24; the first names the default type.
    explicit CFilmCurveMenuHelper(int defaultType);
};

class CExposureModeMenuHelper : public CMenuHelper<eHExposureMode> {
public:
    // "M", "A", "S", "P", "Pv" (0 to 4), or "N/A" (255) without modes.
    explicit CExposureModeMenuHelper(bool modesAvailable);
};

class CApertureMenuHelper : public CRationalMenuHelper {
public:
    // The f-numbers of the chosen table between 0.95 x the lower and 1.05 x the upper limit;
    // "N/A" (0) when apertures are not available.
    explicit CApertureMenuHelper(const CBodyMenuValues& body);
    // Every item of the menu, then "Auto" (0x10000).
    explicit CApertureMenuHelper(const CApertureMenuHelper& menu, bool withAuto);
};

class CExposureMenuHelper : public CRationalMenuHelper {
public:
    // The exposure times of the chosen table between the shortest and the longest, then "-",
    // "B" and "T" as the option word allows; "N/A" (0) when times cannot be set.
    explicit CExposureMenuHelper(const CBodyMenuValues& body);
};
