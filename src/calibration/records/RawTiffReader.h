// The header reader of camera raw TIFF and DNG files: fills a RawTiffInfo from the file's
// directories (capture date, raw image size, exposure values, orientation, white level and
// neutral balance, rating) and finds where the raw samples lie.
#pragma once

#include "calibration/records/RawTiffInfo.h"

class CStream;

// Every field cleared, not valid.
void InitRawTiffInfo(RawTiffInfo* info);
// Reads the file's directories through the stream. True, and the record valid, when the
// file is a TIFF file holding a raw (colour filter array) image with a non-zero size.
bool ParseRawTiffInfo(RawTiffInfo* info, CStream* stream);
// Positions the stream at the raw samples; false when the file holds none that lie wholly
// inside it.
bool SeekRawTiffData(const RawTiffInfo* info, CStream* stream);
void FreeRawTiffInfo(RawTiffInfo* info);
inline bool IsRawTiffInfoValid(const RawTiffInfo* info) { return info && info->valid; }
