#include "raw/corrections/RawDevelopRecord.h"

#include "pipeline/RawColorCorrection.h"

bool IsDevelopRecordConsistent(const CRawDevelopRecord& record) {
    const CXRect& d = record.m_dataRect;
    const CXRect& i = record.m_imageRect;
    const CXRect& o = record.m_outputRect;
    if (!record.m_samples || (record.m_samplesPerPixel != 1 && record.m_samplesPerPixel != 3) || d.IsEmpty() ||
        record.m_bufferWidth < d.m_right - d.m_left)
        return false;
    if (i.IsEmpty() || i.m_left < d.m_left || i.m_top < d.m_top || i.m_right > d.m_right || i.m_bottom > d.m_bottom)
        return false;
    const int rotation = record.m_rotation;
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)
        return false;
    const bool turned = rotation == 90 || rotation == 270;
    const int width = turned ? i.m_bottom - i.m_top : i.m_right - i.m_left;
    const int height = turned ? i.m_right - i.m_left : i.m_bottom - i.m_top;
    if (o.m_right - o.m_left != width || o.m_bottom - o.m_top != height)
        return false;
    if (record.m_saturationMask &&
        static_cast<long long>(record.m_maskWordsPerRow) * 32 < o.m_right - (o.m_left & ~31))
        return false;
    return true;
}

double DevelopExposureGain(const CRawDevelopRecord& record) {
    const bool withFactor = record.m_colorCorrection && record.m_colorCorrection->m_exposureFlag != 0;
    return withFactor ? record.m_exposureBase * record.m_exposureFactor : record.m_exposureBase;
}
