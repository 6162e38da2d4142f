#include "camera/storage/CaptureDataText.h"

#include <fstream>
#include <sstream>

#include "core/FileSpec.h"
#include "imagefiles/K40ImageCaptureData.h"

void WriteCaptureDataText(const CFileSpec& file, const CK40_ImageCaptureData& record) {
    std::ostringstream text;
    const auto line = [&text](const char* label, const auto& value) { text << label << value << "\r\n"; };
    line("CCD type = ", record.m_ccd);
    line("Temperature 0 = ", record.m_t0);
    line("Temperature 1 = ", record.m_t1);
    line("Aperature = ", record.m_aperture);
    line("Shutter = ", record.m_shutter);
    line("Exposure time = ", record.m_exposureTime);
    line("Integration time = ", record.m_integrationTime);
    line("Orientation = ", record.m_orientation);
    line("Image correction = ", static_cast<std::uint16_t>(record.m_corrections));
    line("Error code = ", static_cast<std::uint32_t>(record.m_errorCode));
    line("Width = ", record.m_width);
    line("Height = ", record.m_height);
    line("Crop left = ", record.m_cropLeft);
    line("Crop top = ", record.m_cropTop);
    line("Crop right = ", record.m_cropRight);
    line("Crop bottom = ", record.m_cropBottom);
    line("Piezo value 0 = ", record.m_piezo0);
    line("Piezo value 1 = ", record.m_piezo1);
    line("Preview type = ", unsigned{record.m_previewType});
    line("Preview scale = ", unsigned{record.m_previewScale});
    line("Preview Width = ", record.m_previewWidth);
    line("Preview height = ", record.m_previewHeight);
    line("Flush time = ", record.m_fTime);
    line("Flush rate = ", record.m_fRate);
    line("Read rate = ", record.m_rRate);
    line("Pre flush rate = ", record.m_pfRate);

    std::ofstream out(file.GetFullPath(), std::ios::binary | std::ios::trunc);
    if (!out)
        return;
    const std::string bytes = text.str();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
}
