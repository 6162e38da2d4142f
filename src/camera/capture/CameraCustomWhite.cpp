// CCamera: the custom white balance from a raw file or the raw frame, and its reset.
#include "camera/capture/Camera.h"
#include "camera/capture/CustomWhite.h"
#include "raw/develop/CaptureFrame.h"

bool CCamera::ComputeCustomWhite(CRawImageFile* file) {
    std::array<double, 3> gains{};
    if (file != nullptr) {
        if (!ComputeRawFileWhite(*file, gains))
            return false;
    } else {
        if (m_captureFrame == nullptr)
            return false;
        SCustomWhiteArea area;
        area.samples = m_captureFrame->GetRawPlane();
        area.width = m_captureFrame->GetWidth();
        area.height = m_captureFrame->GetHeight();
        m_captureFrame->GetActiveBounds(area.left, area.top, area.right, area.bottom);
        if (!ComputeAreaWhite(area, gains))
            return false;
    }
    // The state before the first custom white is what the reset returns to.
    if (!m_customWhiteSet) {
        m_modeBeforeCustomWhite = m_whiteBalanceMode;
        m_neutralBeforeCustomWhite = m_neutralGains;
    }
    SetNeutral(static_cast<float>(gains[0]), static_cast<float>(gains[1]), static_cast<float>(gains[2]));
    m_customWhite = m_neutralGains;
    m_customWhiteSet = true;
    SetWhiteBalanceMode(2);
    return true;
}

void CCamera::ResetCustomWhite() {
    if (!m_customWhiteSet)
        return;
    m_customWhiteSet = false;
    m_customWhite = {};
    m_neutralGains = m_neutralBeforeCustomWhite;
    SetWhiteBalanceMode(m_modeBeforeCustomWhite);
}
