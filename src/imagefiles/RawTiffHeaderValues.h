// Private to the raw TIFF reader: the shot header values of a directory tree already read.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

class CImageFileDirectory;
struct RawTiffInfo;

// Chooses the raw and preview directories of the tree and fills the shot values of `info`
// from them; false, leaving `info` untouched, when the tree is not a shot header.
bool ReadShotHeaderValues(RawTiffInfo* info, CImageFileDirectory* ifd0);
// The exposure, f-number, focal length, ISO and white level of a tree that is no shot header
// (no preview directory), read into `info->capture` by the shot header's rules: `raw` is the
// directory of the raw image.
void ReadShotExposureValues(RawTiffInfo* info, CImageFileDirectory* ifd0, CImageFileDirectory* raw);

// A TIFF date "YYYY:MM:DD HH:MM:SS" (its first 19 characters; a space or a colon may stand at
// positions 4, 7, 10, 13 and 16, digits everywhere else) as year and month, day, hour, minute,
// second; false, the values untouched, for any other text.
bool ParseTiffDateTime(std::string_view text, std::uint16_t* year, std::array<std::uint8_t, 5>* fields);
// The ImageUniqueID's numbers: when its first 32 characters are all hexadecimal digits (either
// case), the numbers written by characters 16-23 and 24-31; false, the values untouched, else.
bool ParseImageUniqueId(std::string_view text, std::uint32_t* high, std::uint32_t* low);
