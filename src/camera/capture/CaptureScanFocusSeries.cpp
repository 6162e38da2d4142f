// The focus series of a strip scanner: its one frame found on the strip and brought into
// place before the scan, and whether the frame just scanned wants another attempt.
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "film/FrameManager.h"
#include "pipeline/ImageData.h"
#include "scanner/FoundFrame.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageDescription.h"

namespace {

// Margins (cm) below this are narrow: the frame is placed a fixed lead inside the scan.
constexpr float kNarrowMargin = 0.18f;
constexpr float kNarrowMarginLead = 0.12f;
// With a wider margin the lead is this share of the margin.
constexpr float kWideMarginLeadShare = 0.6f;
// A measured frame place below this share of the margin asks for another attempt.
constexpr float kPlaceShareOfMargin = 0.7f;

// The frame moved `cm` along the strip: its place in the scan shifts back by as much.
void ShiftAlongStrip(FoundFrame& frame, float cm) {
    frame.Top -= cm;
    frame.Bottom -= cm;
}

} // namespace

int CCaptureFlow::PrepareFocusSeries(std::vector<FoundFrame>& frames, CImageSetting* setting, bool first,
                                     bool second) {
    CScannerSCSI* scanner = GetScanDevice();
    if (scanner == nullptr || m_imageData == nullptr || m_imageData->GetDescription() == nullptr)
        return kScanOK;
    if (frames.empty())
        return kScanNoFrame;
    frames.resize(1);
    FoundFrame& frame = frames.front();
    float pitch = 0.0f;
    CFrameManager::GetFocusOffsets(frame.FrameID, pitch, m_focusSeriesMargin);
    scanner->SetStripParameters(!first, pitch, m_focusSeriesMargin);

    if (second) {
        // The frames found before stand: the strip only brings the first one to the scan's start.
        const float move = frame.Top;
        if (const std::uint16_t moved = scanner->MoveToOffset(move); moved != 0)
            return moved;
        ShiftAlongStrip(frame, move);
        return kScanOK;
    }

    // The image data measures the frame (its calibration finds the film's edges); without
    // that measurement there is no frame to find on the strip. A cancel stays a cancel.
    PrepareFrameScan(frame, setting);
    if (const std::uint16_t measured = m_imageData->CalibrateSource(); measured != 0)
        return measured == kScanCancelled ? kScanCancelled : kScanNoFrame;
    // The scanner finds the frame on the strip again (by its runs or its gaps, as the debug
    // value chooses) and focuses it.
    std::vector<FoundFrame> found;
    std::int32_t count = 0;
    if (scanner->FindStripFrame(count, found, frame.FrameID, m_imageData->GetProgress()) != 0)
        return kScanCancelled;
    if (count <= 0 || found.empty())
        return kScanNoFrame;
    FoundFrame strip = found.front();
    const float lead = m_focusSeriesMargin < kNarrowMargin ? kNarrowMarginLead
                                                           : kWideMarginLeadShare * m_focusSeriesMargin;
    const float move = strip.Top - lead;
    if (const std::uint16_t moved = scanner->MoveToOffset(move); moved != 0)
        return moved;
    ShiftAlongStrip(strip, move);
    strip.Index = frame.Index;
    strip.Aperture = frame.Aperture;
    strip.FrameID = frame.FrameID;
    // Without film edges across the line the frame keeps the width it was found with.
    if (!(strip.Right > strip.Left)) {
        strip.Left = frame.Left;
        strip.Right = frame.Right;
    }
    frame = strip;
    return kScanOK;
}

bool CCaptureFlow::NeedsFocusAttempt() {
    CScannerSCSI* scanner = GetScanDevice();
    if (scanner == nullptr || scanner->GetModel() != kFocusSeriesModel)
        return false;
    // The measured place also settles the strip's two flags; at the strip's end the frame
    // is the series' last one and nothing follows it.
    const float place = scanner->GetStripPosition();
    if (scanner->IsStripEnd())
        return false;
    return place < kPlaceShareOfMargin * m_focusSeriesMargin || scanner->HasFrameAhead();
}
