// The high-resolution source of a camera capture file: its whole picture is developed in the
// background (CHiresCaptureDevelopment) and, once complete, handed to the renderer as the
// source it reads; a flush (a switch to another file, a clear) stops the development and
// takes the source away before the picture can change.
#include <chrono>
#include <memory>
#include <thread>

#include "ui/preview/BufferHandler.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "core/TraceLog.h"
#include "pipeline/ImageData.h"
#include "raw/develop/RawCropDevelopment.h"
#include "settings/ImageCorrection.h"
#include "ui/preview/DetailWindowLinks.h"
#include "ui/preview/HiresCaptureDevelopment.h"
#include "ui/preview/Preview.h"

namespace {

// How long a flush waits for a render that still reads the developed picture.
constexpr auto kRenderDrainLimit = std::chrono::milliseconds(2000);

// The raw values of a correction as the development takes them (the detail views' rule).
CDetailRawParams RawParamsOf(const CImageCorrection& correction, std::int32_t shotFilmCurve) {
    CDetailRawParams params;
    params.colorTemperature = correction.m_colorTemperature;
    params.tint = correction.m_tint;
    params.ev = correction.m_ev;
    params.colorModel = correction.m_colorModel;
    params.filmCurve = correction.m_filmCurve == 4 ? shotFilmCurve : correction.m_filmCurve;
    params.lensCorrection = correction.m_lensCorrection;
    params.vignetteAmount = correction.m_vignetteAmount;
    params.colorNoiseRadius = correction.m_applyCNFilter ? correction.m_colorNoiseRadius : 0;
    params.noiseFilterBias = correction.m_applyDust ? correction.m_noiseFilterBias : std::int16_t(0);
    return params;
}

bool SameRawParams(const CDetailRawParams& a, const CDetailRawParams& b) {
    return a.colorTemperature == b.colorTemperature && a.tint == b.tint && a.ev == b.ev &&
           a.colorModel == b.colorModel && a.filmCurve == b.filmCurve && a.lensCorrection == b.lensCorrection &&
           a.vignetteAmount == b.vignetteAmount && a.colorNoiseRadius == b.colorNoiseRadius &&
           a.noiseFilterBias == b.noiseFilterBias;
}

} // namespace

bool CPreview::StartHiresCaptureDevelopment() {
    StopHiresCaptureSource();
    if (m_pPreviewWindow && m_pPreviewWindow->GetCaptureFlow())
        m_hiresCaptureFile = m_pPreviewWindow->GetCaptureFlow()->GetCurrentFileSpec();
    IPreviewWindowLink* window = m_pPreviewWindow;
    CCamera* camera = window ? window->GetCurrentCameraObject() : nullptr;
    CImageData* data = GetImageData();
    const CImageCorrection* correction = data ? data->GetCorrection() : nullptr;
    if (camera == nullptr || correction == nullptr)
        return false;
    // The detail views' host finds the current capture and its gains the same way.
    CPreviewDetailHost host(this);
    CDetailRawFile file;
    if (!host.FindCurrentRawFile(file) || !file.cameraCapture)
        return false;
    const CDetailRawParams params = RawParamsOf(*correction, host.GetFilmCurveType());
    float gains[3] = {file.captureGains[0], file.captureGains[1], file.captureGains[2]};
    if (correction->m_colorTemperature != 0)
        host.ColorTempToGains(correction->m_colorTemperature, correction->m_tint, gains);
    // A render still reading the old picture keeps it: the new development gets its own.
    if (m_pHiresCapture && m_pOffscreenConverter && m_pOffscreenConverter->GetRenderCount() > 0)
        m_retiredHiresCaptures.push_back(std::move(m_pHiresCapture));
    if (!m_pHiresCapture)
        m_pHiresCapture = std::make_unique<CHiresCaptureDevelopment>();
    if (!m_pHiresCropDevelopment)
        m_pHiresCropDevelopment = std::make_unique<CRawCropDevelopment>(1);
    const bool started = m_pHiresCapture->Start(camera, m_pHiresCropDevelopment.get(), file, params, gains);
    // The renderer knows the picture's extent at once and renders from it once developed.
    if (started && m_pOffscreenConverter) {
        m_pOffscreenConverter->SetSource(CXRect(0, 0, file.width, file.height), nullptr);
        UpdateHiresDestination();
    }
    TraceLog(eTracePreview, "StartHiresCaptureDevelopment %s %dx%d started:%d", file.spec.GetName().c_str(),
             file.width, file.height, started ? 1 : 0);
    return started;
}

bool CPreview::GetFullImageSamplePicture(const std::uint16_t*& pixels, int& width, int& height) const {
    if (!m_pPreviewWindow || !m_pPreviewWindow->IsCameraMode() || !IsHiresActive() || !m_bHiresCaptureSource ||
        !m_pHiresCapture || !m_pHiresCapture->IsComplete() || !m_pHiresCapture->GetPixels())
        return false;
    pixels = m_pHiresCapture->GetPixels();
    width = m_pHiresCapture->GetWidth();
    height = m_pHiresCapture->GetHeight();
    return width > 0 && height > 0;
}

bool CPreview::TakeHiresCaptureSource() {
    if (m_bHiresCaptureSource || !m_pHiresCapture || !m_pHiresCapture->IsComplete() || !m_pOffscreenConverter)
        return false;
    m_pOffscreenConverter->SetSource(CXRect(0, 0, m_pHiresCapture->GetWidth(), m_pHiresCapture->GetHeight()),
                                     m_pHiresCapture->GetPixels());
    m_bHiresCaptureSource = true;
    // What was rendered without the source (or from an earlier picture) is rendered again.
    if (m_pBufferHandler)
        m_pBufferHandler->Reset(false);
    EmptyValidRegion();
    m_bWaitHiresResult = true;
    return true;
}

void CPreview::StopHiresCaptureSource() {
    m_hiresCaptureFile = CFileSpec();
    if (m_pHiresCapture)
        m_pHiresCapture->Stop();
    if (!m_bHiresCaptureSource)
        return;
    m_bHiresCaptureSource = false;
    if (!m_pOffscreenConverter)
        return;
    m_pOffscreenConverter->SetSource(m_pOffscreenConverter->GetViewRect(), nullptr);
    // A render that began before the source went away still reads the picture: it is kept
    // until that render has ended.
    const auto until = std::chrono::steady_clock::now() + kRenderDrainLimit;
    while (m_pOffscreenConverter->GetRenderCount() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (m_pOffscreenConverter->GetRenderCount() == 0)
        m_retiredHiresCaptures.clear();
}

bool CPreview::CheckHiresCaptureSource() {
    IPreviewWindowLink* window = m_pPreviewWindow;
    ICaptureFlowLink* flow = window ? window->GetCaptureFlow() : nullptr;
    if (!IsHiresActive() || flow == nullptr || window->GetOpenFileKind() != 1 || !flow->HasCurrentFile())
        return false;
    const CFileSpec current = flow->GetCurrentFileSpec();
    if (current.GetName().empty())
        return false;
    // A change of the raw values (exposure, white balance, lens, noise) develops the
    // capture again, as the detail views do.
    bool changed = false;
    if (m_pHiresCapture && (m_pHiresCapture->IsRunning() || m_pHiresCapture->IsComplete()))
        if (const CImageCorrection* correction = GetImageData() ? GetImageData()->GetCorrection() : nullptr)
            changed = !SameRawParams(RawParamsOf(*correction, flow->GetFilmCurveType()), m_pHiresCapture->GetParams());
    if (changed || !(current == m_hiresCaptureFile)) {
        // Started once per file: a capture that cannot be developed is not tried again on
        // every idle step.
        StopHiresCaptureSource();
        m_hiresCaptureFile = current;
        StartHiresCaptureDevelopment();
        return false;
    }
    return TakeHiresCaptureSource();
}
