#include "pipeline/ImageDataPC.h"

#include <new>

#include "color/ColorManager.h"
#include "core/SystemHelpers.h"
#include "kernels/SharpenAndBlur.h"
#include "kernels/SharpenAndBlurSSE.h"
#include "pipeline/ImageBuffer.h"
#include "scanner/ScannerSCSIPC.h"
#include "scanner/ScannerTIFFPC.h"
#include "settings/ImageCorrection.h"
#include "settings/Progress.h"

CImageDataPC::CImageDataPC() {
    m_progress = new (std::nothrow) CProgress;
    m_deviceScanner = new CScannerSCSIPC;
    m_currentSource = m_deviceScanner;
    m_fileSource = new CScannerTIFFPC(m_description);
}

CImageDataPC::CImageDataPC(CScannerTIFF* fileSource) {
    m_fileSource = fileSource;
}

CImageDataPC::~CImageDataPC() {
    m_previewPixels = nullptr;
    delete m_previewBuffer;
    m_previewBuffer = nullptr;
    if (m_ownsColorManager)
        delete m_colorManager;
    m_colorManager = nullptr;
}

std::uint8_t* CImageDataPC::PackPixel(std::uint8_t* destination, std::uint8_t red, std::uint8_t green,
                                      std::uint8_t blue) {
    destination[0] = blue;
    destination[1] = green;
    destination[2] = red;
    destination[3] = 0;
    return destination + 4;
}

CSharpenAndBlur* CImageDataPC::CreateSharpener(std::uint32_t pixels, float firstFactor, float secondFactor,
                                               CImageCorrection* correction, CColorManager* colorManager) {
    try {
        if (!HasSse2())
            return CImageData::CreateSharpener(pixels, firstFactor, secondFactor, correction, colorManager);
        if (correction == nullptr)
            correction = m_correction;
        if (colorManager == nullptr)
            colorManager = m_colorManager;
        return new CSharpenAndBlurSSE(colorManager, pixels, correction, this, firstFactor, secondFactor);
    } catch (...) {
        return nullptr;
    }
}

void CImageDataPC::ReplaceProgress() {
    delete m_progress;
    m_progress = new (std::nothrow) CProgress;
}

void CImageDataPC::ResetProfileLocations() {
    if (m_correction == nullptr)
        return;
    CFileSpec spec = m_correction->GetInputProfile();
    spec.SetVRefNum(0);
    spec.SetParID(0);
    m_correction->SetInputProfile(spec);
    spec = m_correction->GetRGBProfile();
    spec.SetVRefNum(0);
    spec.SetParID(0);
    m_correction->SetRGBProfile(spec);
    spec = m_correction->GetCMYKProfile();
    spec.SetVRefNum(0);
    spec.SetParID(0);
    m_correction->SetCMYKProfile(spec);
    spec = m_correction->GetGrayProfile();
    spec.SetVRefNum(0);
    spec.SetParID(0);
    m_correction->SetGrayProfile(spec);
}
