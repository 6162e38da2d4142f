// CMultiShotComposite: a four-shot or sixteen-shot series gathered into one interleaved
// 16-bit RGB composite, and its development. So far it holds what the development driver
// hands it; the preparation of the composite is not part of this build yet and refuses.
#pragma once

#include <cstdint>

#include "pipeline/XRect.h"

class CRawColorCorrection;
class CTaskQueues;

class CMultiShotComposite {
public:
    // Kind 1 four shots, 2 sixteen shots; the two flags of the development record.
    CMultiShotComposite(int kind, bool firstFlag, bool secondFlag)
        : m_kind(kind), m_firstFlag(firstFlag), m_secondFlag(secondFlag) {}
    virtual ~CMultiShotComposite() = default;

    void AttachImage(std::uint16_t* samples, int width, int rowStride, int height) {
        m_samples = samples;
        m_width = width;
        m_rowStride = rowStride;
        m_height = height;
    }
    // Gains (red, green, blue), the colour correction and an optional scratch area; true when
    // the composite can be developed.
    bool PrepareDevelopment(const double* gains, CRawColorCorrection* correction, void* scratch);
    // Develops the composite into `output`; false when cancelled or not prepared.
    bool DevelopMultiShot(std::uint16_t* output, CTaskQueues* progress, bool colorDevelopment);

    CXRect m_rect;

private:
    int m_kind;
    bool m_firstFlag;
    bool m_secondFlag;
    bool m_prepared = false;
    std::uint16_t* m_samples = nullptr;
    int m_width = 0;
    int m_rowStride = 0;
    int m_height = 0;
};
