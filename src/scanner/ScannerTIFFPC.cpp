#include "scanner/ScannerTIFFPC.h"

CScannerTIFFPC::CScannerTIFFPC(const CScannerTIFFPC& other) : CScannerTIFF(nullptr) {
    CopySettingsFrom(other);
}

CScannerTIFFPC& CScannerTIFFPC::operator=(const CScannerTIFFPC& other) {
    if (this != &other) {
        CloseFile();
        CopySettingsFrom(other);
    }
    return *this;
}

CScannerTIFFPC::~CScannerTIFFPC() = default;
