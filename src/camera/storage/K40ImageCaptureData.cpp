#include "camera/storage/K40ImageCaptureData.h"

#include "core/KeyCoder.h"
#include "tables/K40RecordKeys.h"

CK40_ImageCaptureData::CK40_ImageCaptureData(std::uint16_t* imageBuffer) {
    ClearImageCaptureData();
    m_imageBuffer = imageBuffer;
}

CK40_ImageCaptureData::CK40_ImageCaptureData(float orientation, std::uint16_t previewWidth,
                                             std::uint16_t previewHeight) {
    ClearImageCaptureData();
    m_orientation = orientation;
    m_previewType = 4;
    m_previewWidth = previewWidth;
    m_previewHeight = previewHeight;
}

void CK40_ImageCaptureData::ClearImageCaptureData() {
    m_ccd = 0;
    m_t0 = 0.0f;
    m_t1 = 0.0f;
    m_aperture = 0;
    m_shutter = 0;
    m_shutterRational = 0;
    m_apertureRational = 0;
    m_focalLengthRational = 0;
    m_exposureTime = 0;
    m_integrationTime = 0;
    m_orientation = 0.0f;
    m_corrections = 0;
    m_errorCode = 0;
    m_width = m_height = 0;
    m_cropLeft = m_cropTop = m_cropRight = m_cropBottom = 0;
    m_piezo0 = m_piezo1 = 0;
    m_previewType = m_previewScale = 0;
    m_previewWidth = m_previewHeight = 0;
    m_fTime = m_fRate = m_rRate = m_pfRate = 0;
}

void CK40_ImageCaptureData::SetStandardCrop(std::uint16_t height, std::uint16_t cropBottom) {
    m_width = 4090;
    m_height = height;
    m_cropLeft = 3;
    m_cropTop = 6;
    m_cropRight = 4083;
    m_cropBottom = cropBottom;
}

int CK40_ImageCaptureData::Encode(CKeyCoder* coder) {
    CK40_FileData::Encode(coder);
    try {
        coder->WriteLong(kK40CaptureCCDKey, m_ccd);
        coder->WriteDouble(kK40CaptureT0Key, m_t0);
        coder->WriteDouble(kK40CaptureT1Key, m_t1);
        coder->WriteLong(kK40CaptureApertureKey, m_aperture);
        coder->WriteLong(kK40CaptureShutterKey, m_shutter);
        coder->WriteLong(kK40CaptureExposureTimeKey, m_exposureTime);
        coder->WriteLong(kK40CaptureIntegrationTimeKey, m_integrationTime);
        coder->WriteLong(kK40CaptureOrientationKey, static_cast<long>(m_orientation));
        coder->WriteLong(kK40CaptureCorrectionsKey, static_cast<long>(m_corrections));
        coder->WriteLong(kK40CaptureErrorCodeKey, m_errorCode);
        coder->WriteLong(kK40CaptureWidthKey, m_width);
        coder->WriteLong(kK40CaptureHeightKey, m_height);
        coder->WriteLong(kK40CaptureCropLeftKey, m_cropLeft);
        coder->WriteLong(kK40CaptureCropTopKey, m_cropTop);
        coder->WriteLong(kK40CaptureCropRightKey, m_cropRight);
        coder->WriteLong(kK40CaptureCropBottomKey, m_cropBottom);
        coder->WriteLong(kK40CapturePiezo0Key, m_piezo0);
        coder->WriteLong(kK40CapturePiezo1Key, m_piezo1);
        coder->WriteLong(kK40CapturePreviewTypeKey, m_previewType);
        coder->WriteLong(kK40CapturePreviewScaleKey, m_previewScale);
        coder->WriteLong(kK40CapturePreviewWidthKey, m_previewWidth);
        coder->WriteLong(kK40CapturePreviewHeightKey, m_previewHeight);
        coder->WriteLong(kK40CaptureFTimeKey, static_cast<std::int32_t>(m_fTime));
        coder->WriteLong(kK40CaptureFRateKey, static_cast<std::int32_t>(m_fRate));
        coder->WriteLong(kK40CaptureRRateKey, static_cast<std::int32_t>(m_rRate));
        coder->WriteLong(kK40CapturePFRateKey, static_cast<std::int32_t>(m_pfRate));
    } catch (...) {
        // What was written stays written.
    }
    return 0;
}

// Stored numbers wider than their field are cut to its width.
int CK40_ImageCaptureData::Decode(CKeyCoder* coder) {
    CK40_FileData::Decode(coder);
    try {
        m_ccd = static_cast<std::int32_t>(coder->ReadLong(kK40CaptureCCDKey));
        m_t0 = static_cast<float>(coder->ReadDouble(kK40CaptureT0Key));
        m_t1 = static_cast<float>(coder->ReadDouble(kK40CaptureT1Key));
        m_aperture = static_cast<std::int32_t>(coder->ReadLong(kK40CaptureApertureKey));
        m_shutter = static_cast<std::int32_t>(coder->ReadLong(kK40CaptureShutterKey));
        m_exposureTime = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureExposureTimeKey));
        m_integrationTime = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureIntegrationTimeKey));
        m_orientation =
            static_cast<float>(static_cast<std::int32_t>(coder->ReadLong(kK40CaptureOrientationKey)));
        m_corrections = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureCorrectionsKey));
        m_errorCode = static_cast<std::int32_t>(coder->ReadLong(kK40CaptureErrorCodeKey));
        m_width = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureWidthKey));
        m_height = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureHeightKey));
        m_cropLeft = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureCropLeftKey));
        m_cropTop = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureCropTopKey));
        m_cropRight = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureCropRightKey));
        m_cropBottom = static_cast<std::uint16_t>(coder->ReadLong(kK40CaptureCropBottomKey));
        m_piezo0 = static_cast<std::uint16_t>(coder->ReadLong(kK40CapturePiezo0Key));
        m_piezo1 = static_cast<std::uint16_t>(coder->ReadLong(kK40CapturePiezo1Key));
        m_previewType = static_cast<std::uint8_t>(coder->ReadLong(kK40CapturePreviewTypeKey));
        m_previewScale = static_cast<std::uint8_t>(coder->ReadLong(kK40CapturePreviewScaleKey));
        m_previewWidth = static_cast<std::uint16_t>(coder->ReadLong(kK40CapturePreviewWidthKey));
        m_previewHeight = static_cast<std::uint16_t>(coder->ReadLong(kK40CapturePreviewHeightKey));
        m_fTime = static_cast<std::uint32_t>(coder->ReadLong(kK40CaptureFTimeKey));
        m_fRate = static_cast<std::uint32_t>(coder->ReadLong(kK40CaptureFRateKey));
        m_rRate = static_cast<std::uint32_t>(coder->ReadLong(kK40CaptureRRateKey));
        m_pfRate = static_cast<std::uint32_t>(coder->ReadLong(kK40CapturePFRateKey));
    } catch (...) {
        // The fields read so far keep their new values.
    }
    return 0;
}
