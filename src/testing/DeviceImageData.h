// Image data of the desktop form that scans from the device scanner it is given (and owns:
// its destructor deletes it), with a correction record, description and colour manager of
// its own.
#pragma once

#include "color/ColorManager.h"
#include "pipeline/ImageDataPC.h"
#include "scanner/Scanner.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"

class CDeviceImageData : public CImageDataPC {
public:
    explicit CDeviceImageData(CScanner* device) {
        SetCorrection(&m_record);
        SetDescription(&m_imageDescription);
        SetColorManager(&m_manager);
        delete m_deviceScanner;
        m_deviceScanner = device;
        m_currentSource = device;
    }
    CImageCorrection m_record;
    CImageDescription m_imageDescription;
    CColorManager m_manager;
};
