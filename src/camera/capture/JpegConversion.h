// JPEG output of captures: a finished TIFF converted into a JPEG, and a quick JPEG of the
// 8-bit preview stored in a raw file, with the quality codes of the user's choice and an
// optional ICC profile from the profile folder. The crop check of a raw file's current
// setting belongs here as well: the preview writer runs it before reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CColorManager;
class CFileSpec;
class CRawImageFile;

// The JPEG quality of a quality code: 0 → 20, 256 → 30, 512 → 40, 768 → 60, 1023 → 80,
// 1024 → 100, -1 → -1 (the encoder's default), any other → 75.
int JpegQualityForCode(int code);
// The bytes of a profile of the profile folder by its plain name (at most 16 MiB); empty for
// a name that could leave the folder (separators, "..") or a file that cannot be read.
std::vector<std::uint8_t> ReadProfileFolderProfile(const std::string& name);

// The pixel density of a JFIF header: unit 0 (only the aspect ratio), 1 (pixels per inch) or
// 2 (pixels per centimetre), and the two densities (1 to 65535).
struct SJfifDensity {
    std::uint8_t unit = 0;
    std::uint16_t x = 1;
    std::uint16_t y = 1;
};
// The JFIF density that keeps a TIFF's resolution: resolution unit 2 (inch) gives unit 1, 3
// (centimetre) unit 2, 1 (none) unit 0; each value rounded to the nearest whole number within
// 1 to 65535. Without a usable resolution (not positive, or an unknown unit) the JFIF
// default, 1 x 1 without unit.
SJfifDensity JfifDensityFromTiff(int resolutionUnit, double xResolution, double yResolution);

// Encodes 8-bit RGB rows (width x 3 bytes each) into a JPEG file; quality -1 keeps the
// encoder's default. The profile bytes, when given, are embedded; the JFIF header carries the
// density. False on any failure.
bool WriteRgbJpeg(const std::string& path, const std::uint8_t* rgb, int width, int height, int quality,
                  const std::uint8_t* profile, std::size_t profileLength, const SJfifDensity& density = {});

// 0 when the TIFF was read and the JPEG written, 1 otherwise (a TIFF the reader refuses, or
// a failed write). The JPEG keeps the TIFF's ICC profile and its resolution. `unused` is not
// read.
std::int16_t ConvertTIFFToJPEG(const CFileSpec& tiff, const CFileSpec& jpeg, int qualityCode, int unused);

// Writes "<target folder>/<raw file's base name>.jpg" from 8-bit RGB pixels; a width that is
// not a multiple of 4 is cut to the next lower one. With `embedProfile` the profile named by
// `profile` in the profile folder is embedded (a name with separators or ".." is never
// used). The caller's pixels are left as given. 0 when written, -1 otherwise.
int MakeJPEG(const std::uint8_t* rgb, int width, CRawImageFile* raw, const CFileSpec& targetFolder,
             const CFileSpec& profile, int height, bool embedProfile, int qualityCode);

// True when the crop of the file's current setting fits its image (or there is none); a crop
// that is empty or larger than the image is cleared from the setting (false). False without
// a file, a setting or a description.
bool CheckImageCrop(CRawImageFile* raw);

// The JPEG of a raw file's stored 8-bit preview into the target folder (the file is opened
// for the read when it is closed): 0 written, -1 when the file has no raw data, no preview
// record or a record that does not fit the file, else MakeJPEG's result. A file with tag
// 50458 keeps its pixels and asks for its profile. Otherwise, with a colour manager and a
// current setting marked for colour management (its Convert switch), the pixels are converted
// from the setting's input profile to the manager's RGB profile ("sRGB Profile.icc" when it
// names none), which the JPEG embeds; without them the pixels go out as stored.
int WriteJpegPreview(CRawImageFile* raw, const CFileSpec& targetFolder, int qualityCode,
                     CColorManager* colors = nullptr);
