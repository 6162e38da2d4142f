// The short display texts of how a capture was taken: metering, exposure program, focus
// mode, lens name, aperture and shutter speed. Aperture and shutter texts take the caption
// of the nearest item of the process-wide aperture and shutter menus, and format the value
// themselves only when a menu has no item.
#pragma once

#include <cstdint>
#include <string>

class CRationalMenuHelper;

std::string MeteringModeText(int code);
std::string ExposureProgramText(int code);
std::string FocusModeText(int code);

// The lens names by the lens code of the identification record; the maker's names are
// supplied with an installation (this build carries none). Replaces the table.
void SetLensNames(const std::string* names, int count);
// Identification record (16 bytes): byte 2 the lens code, byte 3 bit 0 no lens, bit 4 the
// zoom whose name is followed by "@" and the current focal length. Empty for no lens or a
// code without a name. `focal`: a 16.16 rational (denominator 0: missing).
std::string LensNameText(const std::uint8_t* identification, std::uint32_t focal);

// `fNumber` and `time` are 16.16 rationals.
std::string ApertureText(std::uint32_t fNumber);
std::string ApertureText(std::uint32_t fNumber, const CRationalMenuHelper& menu);
std::string ShutterText(std::uint32_t time);
std::string ShutterText(std::uint32_t time, const CRationalMenuHelper& menu);

// Nearest integer, halves away from zero.
int RoundToNearestInt(double value);
