#include "ui/preview/HiresCaptureDevelopment.h"

#include <algorithm>
#include <new>

#include "camera/capture/Camera.h"
#include "core/XRect.h"
#include "imagefiles/RawImageFile.h"

CHiresCaptureDevelopment::~CHiresCaptureDevelopment() {
    Stop();
}

bool CHiresCaptureDevelopment::Start(CCamera* camera, CCropDevelopment* development, const CDetailRawFile& file,
                                     const CDetailRawParams& params, const float gains[3]) {
    Stop();
    m_complete = false;
    m_failed = false;
    m_rowsDone = 0;
    if (camera == nullptr || development == nullptr || file.width <= 0 || file.height <= 0 ||
        file.spec.GetName().empty())
        return false;
    const std::size_t values = static_cast<std::size_t>(file.width) * static_cast<std::size_t>(file.height) * 3;
    if (file.width != m_width || file.height != m_height || !m_pixels) {
        m_pixels.reset(new (std::nothrow) std::uint16_t[values]);
        if (!m_pixels) {
            m_width = m_height = 0;
            return false;
        }
        m_width = file.width;
        m_height = file.height;
    }
    m_camera = camera;
    m_development = development;
    m_file = file;
    m_params = params;
    std::copy(gains, gains + 3, m_gains);
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this] { Work(); });
    return true;
}

void CHiresCaptureDevelopment::Stop() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_running = false;
    m_complete = false;
}

void CHiresCaptureDevelopment::Work() {
    // One file object for the whole run: the development reopens nothing per band.
    CRawImageFile raw(m_file.spec);
    const std::size_t rowValues = static_cast<std::size_t>(m_width) * 3;
    for (int top = 0; top < m_height && !m_stop.load(); top += kBandRows) {
        const int bottom = std::min(top + kBandRows, m_height);
        std::uint16_t* band = m_pixels.get() + static_cast<std::size_t>(top) * rowValues;
        if (!m_camera->DevelopRawRegion(*m_development, band, &raw, 2, m_params.colorNoiseRadius, m_params.filmCurve,
                                        m_params.noiseFilterBias, m_params.lensCorrection, m_params.vignetteAmount,
                                        CXRect(0, top, m_width, bottom), m_gains, m_params.ev)) {
            m_failed = true;
            break;
        }
        m_rowsDone = bottom;
    }
    m_complete = !m_failed.load() && m_rowsDone.load() == m_height;
    m_running = false;
}
