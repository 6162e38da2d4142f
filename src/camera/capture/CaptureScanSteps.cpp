// The scanner's side of scanning into raw files: the holder kind and frames, the feeder, the
// holder check, frame finding with autofocus, the front button's lamp, the setup, crop and
// resolution of each frame, and the preview scan. Everything here asks the image data's
// current source when it is a film scanner of the line; another source (a file read as a
// scanner) has no holder, finds no frames and keeps the description as it is.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/CaptureFlow.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "pipeline/ImageBuffer.h"
#include "settings/ImageCorrection.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "scanner/FoundFrame.h"
#include "scanner/ScannerModels.h"
#include "scanner/ScanSpec.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageSetting.h"
#include "settings/MessageFactory.h"
#include "settings/Preferences.h"
#include "settings/ScanRuvoPreferences.h"
#include "settings/SetupHandler.h"

namespace {

// The frame class the frame manager keeps for frames that are placed by hand.
constexpr std::int32_t kScanStepsManualFrameClass = 5;
// The control line of the front button's lamp: 1 on, 2 back to the scanner.
constexpr std::uint8_t kScanStepsLampLine = 7;
// Holder detection's frame answers.
constexpr std::int32_t kScanStepsHolderEmpty = -1;
constexpr std::int32_t kScanStepsHolderUnread = -2;
constexpr std::int32_t kScanStepsHolderUnknown = -3;

bool IsManualFrame(std::int32_t id) {
    CFrameManager* frames = GetFrameManager();
    const CFrame* frame = frames != nullptr ? frames->FindFrame(id, false) : nullptr;
    return frame != nullptr && frame->fFrameClass == kScanStepsManualFrameClass;
}

// Two frames are interchangeable when they are the same or belong to one frame group.
bool AreFramesCompatible(std::int32_t a, std::int32_t b) {
    if (a == b)
        return true;
    CFrameManager* frames = GetFrameManager();
    return frames != nullptr && frames->GetFrameGroup(a) != 0 && frames->GetFrameGroup(a) == frames->GetFrameGroup(b);
}

// The code of a holder detection's frame answer (0 for a frame).
int HolderAnswerCode(std::int32_t frame) {
    switch (frame) {
    case kScanStepsHolderEmpty:
        return CCaptureFlow::kScanNoHolder;
    case kScanStepsHolderUnread:
        return CCaptureFlow::kScanNoHolderPosition;
    case kScanStepsHolderUnknown:
        return CCaptureFlow::kScanWrongHolder;
    default:
        return CCaptureFlow::kScanOK;
    }
}

} // namespace

CScannerSCSI* CCaptureFlow::GetScanDevice() const {
    return m_imageData != nullptr ? dynamic_cast<CScannerSCSI*>(m_imageData->GetCurrentSource()) : nullptr;
}

CScanRuvoPreferences* CCaptureFlow::GetBatchPreferences() const {
    return m_preferences != nullptr ? m_preferences->GetScanRuvoPreferences() : nullptr;
}

bool CCaptureFlow::IsFrameRecognitionOn() const {
    return m_preferences == nullptr || m_preferences->GetAutoFrame();
}

int CCaptureFlow::GetHolderKind() {
    CScannerSCSI* scanner = GetScanDevice();
    if (scanner == nullptr || !scanner->HasCapability(kCapabilityFeeder))
        return 0;
    if (CHWInterface* transport = scanner->GetInterface())
        scanner->GetStatusPage().ReadCopy(transport, 1);
    const int kind = scanner->GetFeederType();
    return kind == 1 || kind == 2 ? kind : 0;
}

void CCaptureFlow::GetHolderFrames(int& firstFrame, int& lastFrame) {
    CScanRuvoPreferences* batch = GetBatchPreferences();
    firstFrame = batch != nullptr ? batch->GetFeederFromPosition() : 1;
    lastFrame = batch != nullptr ? batch->GetFeederToPosition() : 0;
}

bool CCaptureFlow::MoveToFrame(int frame) {
    CScannerSCSI* scanner = GetScanDevice();
    if (scanner == nullptr || scanner->GetFeederType() == 0)
        return true;
    return scanner->PositionFeeder(frame) == 0;
}

std::string CCaptureFlow::GetScanErrorText(int code) {
    if (CScannerSCSI* scanner = GetScanDevice())
        return scanner->GetErrorText(code);
    return "Scan error " + std::to_string(code);
}

void CCaptureFlow::ShowScanMessage(const std::string& text) {
    if (CMessageFactory* messages = GetMessageFactory())
        messages->ShowError(text);
}

std::uint64_t CCaptureFlow::GetScannerLineCount(std::uint64_t outputLines) {
    CScannerSCSI* scanner = GetScanDevice();
    return scanner != nullptr ? scanner->GetInputLineEstimate() : outputLines;
}

void CCaptureFlow::SetButtonLamp(bool on) {
    CScannerSCSI* scanner = GetScanDevice();
    if (scanner == nullptr)
        return;
    if (on) {
        if (!scanner->HasFrontButton() || GetHolderKind() != 0)
            return;
        scanner->SetControlBit(1, kScanStepsLampLine);
        scanner->IsScanButtonPressed();
        m_buttonLampOn = true;
    } else if (m_buttonLampOn) {
        scanner->SetControlBit(2, kScanStepsLampLine);
        m_buttonLampOn = false;
    }
}

void CCaptureFlow::SelectScanColorDevice() {
    CScannerSCSI* scanner = GetScanDevice();
    if (scanner == nullptr)
        return;
    const std::string name = GetScanDeviceName();
    const std::string device = scanner->GetColorDeviceName(GetScannerFamilyName(0, scanner),
                                                           name.empty() ? nullptr : name.c_str());
    scanner->SetColorDevice(device.c_str(), false);
}

int CCaptureFlow::CheckHolder() {
    CScannerSCSI* scanner = GetScanDevice();
    CImageDescription* description = m_imageData != nullptr ? m_imageData->GetDescription() : nullptr;
    CScanRuvoPreferences* batch = GetBatchPreferences();
    if (scanner == nullptr || description == nullptr)
        return kScanOK;
    const auto requested = static_cast<std::int32_t>(description->m_frame);
    std::int32_t detected = requested;
    if (!IsManualFrame(requested) && batch != nullptr && IsFrameRecognitionOn()) {
        // The holder is read at the requested frame's optical set-up.
        scanner->SetFocusForFrame(requested, description->m_framePosition, false);
        const std::uint16_t result = scanner->IdentifyHolder(detected, false);
        if (result != 0)
            return result;
        if (const int code = HolderAnswerCode(detected); code != kScanOK) {
            scanner->GoHome();
            return code;
        }
    }
    if (batch != nullptr && batch->GetCropOption() == 1 && description->HasCropArea()) {
        if (detected != requested && !AreFramesCompatible(detected, requested))
            return kScanWrongHolder;
        description->m_frame = static_cast<std::uint32_t>(detected);
        const float width = scanner->GetMaxWidth();
        const float length = scanner->GetMaxLength(0, 0);
        if (width > 0.01f && length > 0.01f) {
            const float margin = batch->GetBleed() / 100.0f;
            m_relativeCrop[0] = std::clamp((description->m_cropLeft - margin) / width, 0.0f, 1.0f);
            m_relativeCrop[1] = std::clamp((description->m_cropTop - margin) / length, 0.0f, 1.0f);
            m_relativeCrop[2] = std::clamp((description->m_cropRight + margin) / width, 0.0f, 1.0f);
            m_relativeCrop[3] = std::clamp((description->m_cropBottom + margin) / length, 0.0f, 1.0f);
        }
    }
    if (detected != requested) {
        AnnounceFrame(detected);
        description->m_frame = static_cast<std::uint32_t>(detected);
        if (scanner->HasCapability(kCapabilityFeeder)) {
            const std::uint16_t prepared = scanner->PrepareStripScan(description, m_imageData->GetProgress(), false);
            if (prepared != 0)
                return prepared;
        }
    }
    return kScanOK;
}

int CCaptureFlow::FindFrames(std::vector<FoundFrame>& frames, bool first, bool second) {
    (void)first;
    frames.clear();
    CScannerSCSI* scanner = GetScanDevice();
    CImageDescription* description = m_imageData != nullptr ? m_imageData->GetDescription() : nullptr;
    CScanRuvoPreferences* batch = GetBatchPreferences();
    if (description == nullptr)
        return kScanCancelled;
    if (scanner == nullptr || batch == nullptr || GetFrameManager() == nullptr) {
        // The description's own frame, as it is cropped.
        FoundFrame own;
        own.Index = 1;
        own.Aperture = description->m_framePosition;
        own.FrameID = static_cast<std::int32_t>(description->m_frame);
        own.Left = description->m_cropLeft;
        own.Top = description->m_cropTop;
        own.Right = description->m_cropRight;
        own.Bottom = description->m_cropBottom;
        frames.push_back(own);
        return kScanOK;
    }
    const int cropMode = batch->GetCropOption();
    const int model = scanner->GetModel();
    const bool autofocus = description->m_autoFocus && model != 11 && !(model == 13 && !second);
    scanner->SetAutofocus(autofocus);
    SRelativeCrop crop;
    if (cropMode == 1) {
        crop.left = m_relativeCrop[0];
        crop.top = m_relativeCrop[1];
        crop.right = m_relativeCrop[2];
        crop.bottom = m_relativeCrop[3];
    }
    // Crop mode 0 and autofocus look for every frame of the holder, else only the chosen one.
    const int mode = cropMode == 0 || autofocus ? 1 : 0;
    std::int32_t count = 0;
    const std::uint16_t found =
        scanner->FindFramesInHolder(static_cast<std::int32_t>(description->m_frame), count, frames,
                                    description->m_framePosition, mode, crop, IsFrameRecognitionOn());
    if (found != 0)
        return found;
    frames.resize(static_cast<std::size_t>(std::max(count, 0)));
    if (!frames.empty() && autofocus) {
        SFrameScanSettings settings;
        settings.fixedSize = batch->GetUseFormat();
        settings.targetPixels = batch->GetFormatHeight();
        settings.minimumPixels = batch->GetFormatWidth();
        settings.sizeMode = cropMode == 1 ? 1 : 0;
        settings.percentage = batch->GetPPIResize();
        settings.sizeLimitMiB = static_cast<float>(batch->GetMaxSize());
        const std::uint16_t focused = scanner->AutoFocusFrames(frames, count, settings);
        if (focused != 0)
            return focused;
        frames.resize(static_cast<std::size_t>(std::max(count, 0)));
    }
    return frames.empty() ? kScanNoFrame : kScanOK;
}

void CCaptureFlow::PrepareFrameScan(const FoundFrame& frame, CImageSetting* setting) {
    if (m_imageData == nullptr || m_imageData->GetDescription() == nullptr)
        return;
    CScanRuvoPreferences* batch = GetBatchPreferences();
    const int choice = batch != nullptr ? batch->GetFilmTypeOption() : 0;
    bool applied = false;
    if (choice >= 1 && choice <= CScanRuvoPreferences::kCustomSetupCount) {
        std::string name;
        bool userDefined = false;
        batch->GetCustomSetup(choice - 1, name, userDefined);
        if (name != m_imageData->GetCurrentSetupName()) {
            if (auto* setups = m_imageData->GetSetupHandler()) {
                setups->LoadList();
                std::int32_t id = setups->FindSetupId(name, userDefined);
                if (id < 0)
                    id = setups->GetDefaultSetupId();
                applied = m_imageData->ApplySetup(id) == 0;
            }
        } else {
            applied = true;
        }
    }
    if (!applied && setting != nullptr)
        m_imageData->ApplyImageSetting(setting);

    CImageDescription* description = m_imageData->GetDescription();
    description->m_framePosition = frame.Aperture;
    description->m_frame = static_cast<std::uint32_t>(frame.FrameID);
    description->m_cropLeft = frame.Left;
    description->m_cropTop = frame.Top;
    description->m_cropRight = frame.Right;
    description->m_cropBottom = frame.Bottom;
    description->m_zoom = m_defaultZoom;
    CScannerSCSI* scanner = GetScanDevice();
    const bool cropModeOne = batch != nullptr && batch->GetCropOption() == 1;
    if (!cropModeOne && (scanner == nullptr || scanner->GetModel() != 13)) {
        if (CFrameManager* frames = GetFrameManager()) {
            const float shift = (frames->GetFrameWidth(frame.FrameID, frame.Aperture) -
                                 frames->GetLimitedFrameWidth(frame.FrameID, frame.Aperture)) /
                                2.0f;
            if (shift > 0.0f) {
                description->m_cropLeft += shift;
                description->m_cropRight -= shift;
            }
        }
    }
    ComputeScanResolution(true);
}

void CCaptureFlow::ComputeScanResolution(bool keepCrop) {
    if (m_imageData == nullptr || m_imageData->GetDescription() == nullptr)
        return;
    CImageDescription* description = m_imageData->GetDescription();
    CScanRuvoPreferences* batch = GetBatchPreferences();
    CScannerSCSI* scanner = GetScanDevice();
    description->m_zoom = 100.0f;
    // The computation is made for 16-bit RGB; the user's colour mode is given back after it.
    struct SColorModeForComputation {
        CImageCorrection* correction;
        std::int32_t userMode;
        ~SColorModeForComputation() {
            if (correction != nullptr)
                correction->m_mode = userMode;
        }
    } const colorMode{m_imageData->GetCorrection(),
                      m_imageData->GetCorrection() != nullptr ? m_imageData->GetCorrection()->m_mode : 0};
    if (colorMode.correction != nullptr)
        colorMode.correction->m_mode = eColorModeRGB16;
    if (!keepCrop)
        m_imageData->SetCropToSource();
    if (scanner == nullptr || batch == nullptr)
        return;
    const auto frame = static_cast<std::int32_t>(description->m_frame);
    const int cropMode = batch->GetCropOption();
    double resolution = 0.0;
    const bool computed = batch->GetUseFormat();
    if (computed) {
        // The width measure: 0 the limited frame width, 1 the crop's width, 2 the frame width.
        const int measure = cropMode == 1 ? 1 : 0;
        CFrameManager* frames = GetFrameManager();
        double width = description->m_cropRight - description->m_cropLeft;
        if (measure == 0 && frames != nullptr)
            width = frames->GetLimitedFrameWidth(frame, description->m_framePosition);
        resolution = CalculateScanScale(batch->GetFormatHeight(), scanner, frame, width, batch->GetFormatWidth(),
                                        measure, description->m_framePosition);
    } else {
        scanner->SetFocusForFrame(frame, description->m_framePosition, false);
        resolution = scanner->GetResolutionSetting() * batch->GetPPIResize() / 100.0;
    }
    resolution = std::round(resolution);
    if (resolution <= 0.0)
        return;
    // The size limit caps frames whose size the frame recognition finds; without it the
    // scan-to-file window ties the size to the typed percent (it shows no cap then), and a
    // limit kept from an earlier entry, or rounded to whole MiB, would scan the frame below
    // the percent the window shows.
    const bool recognition = IsFrameRecognitionOn();
    const double limit = batch->GetMaxSize();
    if (!computed && cropMode != 1 && recognition && limit > 0.0) {
        const auto pixels = [&](double low, double high) {
            return std::max(0.0, std::floor(resolution * (high - low) * description->m_zoom / 254.0));
        };
        const double width = pixels(description->m_cropLeft, description->m_cropRight);
        const double height = pixels(description->m_cropTop, description->m_cropBottom);
        const auto w = static_cast<std::int32_t>(std::min(width, 1073741824.0));
        const auto h = static_cast<std::int32_t>(std::min(height, 1073741824.0));
        const std::int32_t factor = std::max(GetRebuildFactor(w, h), 1);
        const double estimate = EstimateScanFileBytes(static_cast<std::uint64_t>(w) * 3, static_cast<std::uint64_t>(h),
                                                      static_cast<std::uint64_t>(w / factor),
                                                      static_cast<std::uint64_t>(h / factor)) /
                                1048576.0;
        if (estimate > limit)
            resolution = std::round(resolution / std::sqrt(estimate / limit));
    }
    description->m_resolution = static_cast<std::uint16_t>(std::clamp(resolution, 1.0, 65535.0));
}

int CCaptureFlow::ScanPreviewImage() {
    CScanner* source = m_imageData->GetCurrentSource();
    if (m_imageData->GetPreviewBuffer() == nullptr)
        m_imageData->AllocatePreviewBuffer();
    CImageBuffer* buffer = m_imageData->GetPreviewBuffer();
    if (source == nullptr || buffer == nullptr)
        return kScanCancelled;
    const CScanSpec request = source->MakePreviewSpec(buffer->GetCapacity());
    const std::uint32_t rowBytes = request.GetWidth() * 4;
    m_scanPreviewBits.assign(static_cast<std::size_t>(rowBytes) * request.GetHeight(), 0);
    return m_imageData->ScanPreview(m_scanPreviewBits.data(), rowBytes);
}

int CCaptureFlow::ScanPreview(int value) {
    (void)value;
    if (m_imageData == nullptr || m_imageData->GetDescription() == nullptr)
        return kScanCancelled;
    CImageDescription* description = m_imageData->GetDescription();
    m_imageData->SetRawPreview(false);
    m_imageData->SetPreviewUndeveloped(false);
    m_imageData->SetAlternateValid(false);
    m_sourceKind = kSourceScan;
    SetButtonLamp(true);
    SelectScanColorDevice();
    CScannerSCSI* scanner = GetScanDevice();
    CScanRuvoPreferences* batch = GetBatchPreferences();
    int code = kScanOK;
    const auto requested = static_cast<std::int32_t>(description->m_frame);
    // A mode the scanner changed on its own (while idle) means the frame may have changed.
    bool frameChanged = scanner != nullptr && !m_scanBusy && scanner->RefreshScanMode();
    if (scanner != nullptr && scanner->GetFeederType() == 2 && batch != nullptr && IsFrameRecognitionOn() &&
        !IsManualFrame(requested)) {
        std::int32_t detected = requested;
        scanner->SetFocusForFrame(requested, description->m_framePosition, false);
        const std::uint16_t result = scanner->IdentifyHolder(detected, false);
        code = result != 0 ? result : HolderAnswerCode(detected);
        if (code != kScanOK) {
            scanner->GoHome();
        } else if (detected != requested) {
            description->m_frame = static_cast<std::uint32_t>(detected);
            frameChanged = true;
            scanner->SetScanMode(CScannerSCSI::kModeFrameID, 0, true);
        }
    }
    if (code == kScanOK && frameChanged)
        AnnounceFrame(static_cast<std::int32_t>(description->m_frame));
    if (code == kScanOK) {
        code = ScanPreviewImage();
        if (code == CImageData::kStatusEndOfData)
            code = kScanOK;
    }
    SetButtonLamp(false);
    if (code > kScanCancelled) {
        std::string text = GetScanErrorText(code);
        ShowScanMessage(text);
    }
    return code;
}
