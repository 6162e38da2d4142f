// CVectorMethods: the process-wide toolbox of per-pixel kernels for 16-bit camera data.
// So far it holds the colour-correction step of the raw development: camera RGB through
// a luminance/chroma matrix, the two-dimensional chroma table, neutral and highlight
// desaturation and the tone tables. A subclass may supply faster kernels.
#pragma once

#include <cstdint>

class CColorCorrection;

// The work area of the vector methods' two-dimensional FFT.
struct SFFTWorkspace {
    std::int32_t* bitReversal = nullptr;
    double* trigTable = nullptr;
    std::int32_t rows = 0;
    std::int32_t columns = 0;
};

// Frees both arrays when present, then the record.
void DeleteFFTWorkspace(SFFTWorkspace* workspace);

class CVectorMethods {
public:
    CVectorMethods() = default;
    CVectorMethods(const CVectorMethods&) = delete;
    CVectorMethods& operator=(const CVectorMethods&) = delete;
    // Frees the FFT work area.
    virtual ~CVectorMethods();

    // RGB16 pixels from `source` to `destination` (which may be the same line) through the
    // record. `limitOff` skips the luminance limit of the desaturation.
    virtual void ApplyColorCorrection(const CColorCorrection& record, std::uint16_t* destination,
                                      const std::uint16_t* source, int count, bool limitOff);

protected:
    SFFTWorkspace* m_fftWorkspace = nullptr;
};

// The process-wide instance, set by the camera back object; null when none exists.
CVectorMethods* GetVectorMethods();
void SetVectorMethods(CVectorMethods* methods);
