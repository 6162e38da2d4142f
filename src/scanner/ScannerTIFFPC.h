// CScannerTIFFPC: the desktop file scanner. It adds only its destructor and a copy that
// takes the settings, geometry, file and preview request of another file scanner (a
// detail view clones the image data's file scanner this way), never its open file,
// buffers or resamplers.
#pragma once

#include "scanner/ScannerTIFF.h"

class CScannerTIFFPC : public CScannerTIFF {
public:
    using CScannerTIFF::CScannerTIFF;
    CScannerTIFFPC(const CScannerTIFFPC& other);
    CScannerTIFFPC& operator=(const CScannerTIFFPC& other);
    ~CScannerTIFFPC() override;
};
