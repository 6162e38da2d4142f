// The capture data of a shot as a plain text file for service work: one "label = value"
// line per field, lines ended by CR LF.
#pragma once

class CFileSpec;
class CK40_ImageCaptureData;

// Writes the 26 lines into the file (emptied first). A file that cannot be opened is left
// alone, silently.
void WriteCaptureDataText(const CFileSpec& file, const CK40_ImageCaptureData& record);
