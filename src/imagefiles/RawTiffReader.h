// The header reader of camera raw TIFF and DNG files.
//
// The shot header reader: InitRawTiffInfo(stream, info), ParseRawTiffInfo(info), then any of
// the readers, then FreeRawTiffInfo. It takes the raw and preview directories of a back's shot
// header, its EXIF and maker-note values into RawCaptureValues, and positions the stream at
// the raw data or reads the previews. The stream stays the caller's.
//
// ParseRawTiffInfo(info, stream) reads the same directories for the capture records of image
// files: a raw (colour filter array) image anywhere in the file, with or without a preview,
// summarised in the record's `valid` group of fields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/RawTiffInfo.h"

class CImageFileDirectory;
class CStream;
class CTag;

// The value buffer of ReadTiffTagValue.
constexpr std::size_t kTiffTagValueBytes = 80;
using TiffTagValueBuffer = std::array<std::uint8_t, kTiffTagValueBytes>;

void InitRawCaptureValues(RawCaptureValues* values);
// The shot values of a header read as a back's shot header (parse state 1) become the
// summary's sensor type (maker note entry 17), body, back serial (characters 16 to 23 of the
// unique image id), white balance word, gains, colour matrix and crop. The summary takes them itself
// when the file carries a maker note; a back's card file takes them also without one.
void TakeShotHeaderValues(RawTiffInfo* info);
// Stores the stream and sets every value to its initial state; returns `info`.
RawTiffInfo* InitRawTiffInfo(CStream* stream, RawTiffInfo* info);
// True when the header holds a raw directory and an RGB preview directory; false, with the
// record as initialised, when the stream is null or the file is not such a header.
bool ParseRawTiffInfo(RawTiffInfo* info);
// The stream at the raw data (the maker-note block in front of it when there is one) of a
// header whose raw data form is 1.
bool SeekRawTiffData(RawTiffInfo* info);
// The stream at a plain 16-bit sensor readout (form 0, larger than 4000 x 2600).
bool SeekRawSensorData(RawTiffInfo* info);
// The 8-bit RGB preview, width x height x 3 bytes; empty when the header has none that lies
// inside the stream.
std::vector<std::uint8_t> ReadRgbPreview(RawTiffInfo* info);
// Fills `preview16` (16-bit RGB preview) and `rgbBlock` (the maker-note block) as far as they
// lie inside the stream.
void ReadRawPreview16(RawTiffInfo* info);
// The value of one directory entry through info->stream into `buffer`: element size and count
// (see RawTiffReader.cpp). False for types outside 1..10 or a value that does not read.
bool ReadTiffTagValue(const CTag* entry, RawTiffInfo* info, unsigned* elementSize, std::uint32_t* count,
                      TiffTagValueBuffer& buffer);
// Tag `tag` of IFD0's EXIF directory, or for 37500 (MakerNote) tag `subTag` of the maker-note
// directory, read with ReadTiffTagValue; false when a directory or the tag is missing.
bool ReadExifTagValue(CImageFileDirectory* ifd0, std::uint16_t tag, std::uint16_t subTag, RawTiffInfo* info,
                      unsigned* elementSize, std::uint32_t* count, TiffTagValueBuffer& buffer);
// `length` bytes at `offset` of info->stream, the position kept; absent beyond the stream or
// beyond 64 KiB.
std::optional<std::string> ReadTiffString(RawTiffInfo* info, std::uint32_t offset, std::uint32_t length);
// Frees the strings and previews; the stream is not touched.
void FreeRawTiffInfo(RawTiffInfo* info);

// Every field cleared, not valid.
void InitRawTiffInfo(RawTiffInfo* info);
// Reads the file's directories through the stream. True, and the record valid, when the
// file is a TIFF file holding a raw (colour filter array) image with a non-zero size.
bool ParseRawTiffInfo(RawTiffInfo* info, CStream* stream);
// Positions the stream at the raw samples; false when the file holds none that lie wholly
// inside it.
bool SeekRawTiffData(const RawTiffInfo* info, CStream* stream);
inline bool IsRawTiffInfoValid(const RawTiffInfo* info) { return info && info->valid; }
// The thumbnail's RGB bytes (previewWidth x previewHeight x 3, both sizes below 1000) read at
// the thumbnail offset; empty when the file has none that lies inside the stream.
std::vector<std::uint8_t> ReadRawTiffThumbnail(const RawTiffInfo* info, CStream* stream);
// Positions the stream at the file's 16-bit RGB image when it is wider than 4000 and higher
// than 2600, both below 15000, and its data start lies inside the stream; else false.
bool SeekRawTiffFullImage(const RawTiffInfo* info, CStream* stream);
