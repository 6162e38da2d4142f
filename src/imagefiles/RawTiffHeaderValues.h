// Private to the raw TIFF reader: the shot header values of a directory tree already read.
#pragma once

class CImageFileDirectory;
struct RawTiffInfo;

// Chooses the raw and preview directories of the tree and fills the shot values of `info`
// from them; false, leaving `info` untouched, when the tree is not a shot header.
bool ReadShotHeaderValues(RawTiffInfo* info, CImageFileDirectory* ifd0);
