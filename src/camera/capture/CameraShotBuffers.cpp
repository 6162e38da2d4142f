// CCamera: the memory in which shots land. Once per sensor size the camera makes its three
// raw shot buffers, the capture frame over them, the work buffer, the RGB image buffers and,
// on older backs with a memory budget, the ring of buffers that shots are read into. All of it
// is taken through slot 24, which answers null instead of failing.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "camera/capture/Camera.h"
#include "camera/capture/CaptureFetcher.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/RawShotCorrection.h"
#include "devices/AsyncReadQueue.h"
#include "raw/develop/CaptureFrame.h"
#include "settings/CameraPreferences.h"

namespace {

// Raw frames of the largest sensors on a type-7 back with full raw buffers.
constexpr std::size_t kFullRawBytesType9 = 84541456;
constexpr std::size_t kFullRawBytesType8 = 69098896;
constexpr std::size_t kWorkBufferMinimum = 685500;
constexpr std::size_t kWorkBytesPerColumn = 138;
// Sizes beyond any sensor are refused before anything is allocated.
constexpr std::int32_t kLargestSide = 32767;
// What the ring announcement names besides the entry table: the command layer and the ring.
constexpr std::size_t kRingEntryBytes = 28;
constexpr std::size_t kCommandLayerBytes = 1196;
constexpr std::size_t kRingObjectBytes = 52;

std::size_t FrameBytes(std::int32_t width, std::int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2 + 16;
}

} // namespace

bool CCamera::SetSensorTypeForSize(std::int32_t width, std::int32_t height) {
    if (width == 3120 && height == 2060)
        return SetSensorType(2, 1, true);
    if (width == 4090 && height == 4090)
        return SetSensorType(3, 1, true);
    return false;
}

bool CCamera::SetSensorType(int sensorType, int argumentA, bool argumentB) {
    const bool later = m_hw != nullptr && m_hw->GetBackType() == kBackLater;
    const bool shortSensor = m_hw != nullptr && m_hw->IsShortSensor();
    bool changed = false;
    m_sensorTypeBeingSet = sensorType;
    bool result = PrepareShotBuffers(CCameraHW::GetCCDPictureWidth(sensorType, later),
                                     CCameraHW::GetCCDPictureHeight(sensorType, later, shortSensor), changed);
    m_sensorTypeBeingSet = -1;
    if (result && (changed || sensorType != m_sensorType)) {
        FreeBuffer(m_workBuffer);
        m_workBufferSize = 0;
        if (!m_captureFrame->SetupSensor(sensorType, argumentA, argumentB, later))
            result = false;
        m_workBufferSize =
            std::max(kWorkBytesPerColumn * static_cast<std::size_t>(m_captureFrame->GetWidth()), kWorkBufferMinimum);
        m_workBuffer = Allocate(m_workBufferSize);
        if (m_workBuffer == nullptr)
            m_workBufferSize = 0;
    } else if (result && (sensorType == 1 || sensorType == 2)) {
        m_captureFrame->UpdateSmallSensorMargins(argumentB);
    }
    m_sensorType = sensorType;
    if (IsLiveVideoPossible())
        SetupLiveVideoWindows();
    return result;
}

bool CCamera::NeedsFullRawBuffers() const {
    if (m_hw == nullptr)
        return true;
    if (m_hw->GetBackType() == kBackLeica)
        return false;
    if (m_hw->GetBackType() == kBackLater) {
        const CCameraPreferences* preferences = GetCameraPreferences();
        return preferences != nullptr && preferences->fFullRaw != 0;
    }
    return true;
}

bool CCamera::PrepareShotBuffers(std::int32_t width, std::int32_t height, bool& changed) {
    changed = false;
    // Sizes come from the back's tables and information: a size no sensor has is refused
    // before it is stored or allocated.
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide)
        return false;
    bool result = true;
    std::int32_t scale = CCaptureFrame::kDefaultScale;
    if (m_storedWidth != 0 || m_storedHeight != 0) {
        if (m_captureFrame != nullptr)
            scale = m_captureFrame->GetScale();
    } else {
        m_storedWidth = width + 8;
        m_storedHeight = height + 8;
    }
    const int backType = m_hw != nullptr ? m_hw->GetBackType() : kBackNone;
    const bool shortSensor = m_hw != nullptr && m_hw->IsShortSensor();

    if (m_captureFrame != nullptr &&
        (m_captureFrame->GetWidth() != width || m_captureFrame->GetHeight() != height)) {
        // The loaded raw corrections may hold the old frame's column data.
        DetachFrameColumnData();
        m_captureFrame.reset();
        FreeShotBuffers();
        FreeImageBuffer();
        if (m_cardReaderRing != nullptr) {
            bool keep = false;
            if (backType == kBackLegacy) {
                const int ccd = m_hw->GetCCDType();
                keep = m_ringBufferSize == FrameBytes(CCameraHW::GetCCDPictureWidth(ccd, false),
                                                      CCameraHW::GetCCDPictureHeight(ccd, false, shortSensor));
            }
            if (!keep)
                DropCardReaderRing();
        }
    }

    if (m_captureFrame == nullptr) {
        changed = true;
        std::size_t size = FrameBytes(width, height);
        const int sensorType = m_sensorTypeBeingSet >= 0 ? m_sensorTypeBeingSet : m_sensorType;
        if (backType == kBackLater && NeedsFullRawBuffers()) {
            if (sensorType == 9)
                size = kFullRawBytesType9;
            else if (sensorType == 8)
                size = kFullRawBytesType8;
            else
                size = FrameBytes(width + 96, height + 64);
        }
        if (shortSensor)
            size = static_cast<std::size_t>(width) * 8180 + 16;
        // Buffers of an earlier failed attempt are not kept (nor lost).
        FreeShotBuffers();
        for (std::size_t i = 0; i < m_shotBuffers.size(); ++i) {
            m_shotBuffers[i] = Allocate(size);
            if (m_shotBuffers[i] == nullptr) {
                result = false;
                break;
            }
            if (backType == kBackLater)
                break;
        }
        if (m_memoryBudget != 0 && m_cardReaderRing == nullptr && backType == kBackLegacy)
            BuildCardReaderRing(size);
        if (result)
            m_captureFrame = std::make_unique<CCaptureFrame>(width, height, m_shotBuffers);
    }

    if (m_captureFrame != nullptr) {
        m_captureFrame->SetScale(scale);
        m_captureFrame->SetRawShotCorrection(GetCurrentRawShotCorrection());
        AllocateImageBuffer();
    }
    return result;
}

void CCamera::FreeShotBuffers() {
    for (std::uint8_t*& buffer : m_shotBuffers) {
        Free(buffer);
        buffer = nullptr;
    }
}

void CCamera::BuildCardReaderRing(std::size_t frameBytes) {
    const std::size_t count = m_memoryBudget / frameBytes;
    if (count == 0)
        return;
    m_ringBlock = Allocate(count * frameBytes);
    if (m_ringBlock == nullptr)
        return;
    const auto entries = static_cast<std::int32_t>(std::min<std::size_t>(count, CShotBufferSlots::kMaxEntries));
    m_cardReaderRing.reset(new (std::nothrow)
                               CShotBufferSlots(entries, m_ringBlock, static_cast<std::uint32_t>(frameBytes)));
    if (m_cardReaderRing == nullptr) {
        Free(m_ringBlock);
        m_ringBlock = nullptr;
        return;
    }
    m_cardReaderRing->SetCommandObject(m_hw.get());
    m_ringBufferSize = frameBytes;
    // The ring's memory is announced as the device layer does it: entry table, source, ring.
    RegisterMemoryBlock(const_cast<AsyncReadQueue::Entry*>(&m_cardReaderRing->GetEntry(0)),
                        static_cast<std::size_t>(entries) * kRingEntryBytes);
    RegisterMemoryBlock(m_hw.get(), kCommandLayerBytes);
    RegisterMemoryBlock(m_cardReaderRing.get(), kRingObjectBytes);
}

void CCamera::DropCardReaderRing() {
    // A transfer still running is ended first: its commands write into the ring's buffers.
    if (m_cardReaderRing != nullptr)
        m_cardReaderRing->CancelAll();
    m_cardReaderRing.reset();
    Free(m_ringBlock);
    m_ringBlock = nullptr;
    m_ringBufferSize = 0;
}

// ---- image buffers (slots 6, 15 to 18) ----

void CCamera::AllocateImageBuffer() {
    if (m_captureFrame == nullptr)
        return;
    if (m_imageBuffer == nullptr)
        m_imageBuffer = Allocate(static_cast<std::size_t>(m_captureFrame->GetWidth()) *
                                 static_cast<std::size_t>(m_captureFrame->GetHeight()) * 6);
    if (m_captureFrame->GetPlaneCount() < 5) {
        m_bufferInUse = 0;
        m_captureFrame->SetOutput(m_imageBuffer);
        return;
    }
    m_bufferInUse = 1;
    if (m_multiShotBuffer == nullptr) {
        std::size_t width = static_cast<std::size_t>(std::max(m_captureFrame->GetActiveWidth(), 0));
        std::size_t height = static_cast<std::size_t>(std::max(m_captureFrame->GetActiveHeight(), 0));
        if (m_captureFrame->GetPlaneCount() == 16) {
            width *= 2;
            height *= 2;
        }
        m_multiShotBuffer = Allocate(width * height * 6);
        m_multiShotBufferBytes = m_multiShotBuffer != nullptr ? width * height * 6 : 0;
    }
    if (m_multiShotBuffer != nullptr)
        m_captureFrame->SetOutput(m_multiShotBuffer);
}

void CCamera::FreeImageBuffer() {
    if (m_captureFrame != nullptr && m_captureFrame->GetOutput() == m_imageBuffer)
        m_captureFrame->SetOutput(nullptr);
    Free(m_imageBuffer);
    m_imageBuffer = nullptr;
    FreeSecondBuffer();
}

std::uint8_t* CCamera::GetImageBuffer() {
    return m_bufferInUse != 0 ? m_multiShotBuffer : m_imageBuffer;
}

void CCamera::FreeSecondBuffer() {
    if (m_captureFrame != nullptr && m_captureFrame->GetOutput() == m_multiShotBuffer)
        m_captureFrame->SetOutput(nullptr);
    Free(m_multiShotBuffer);
    m_multiShotBuffer = nullptr;
    m_multiShotBufferBytes = 0;
    m_bufferInUse = 0;
}

// ---- parts a derived camera puts in ----

void CCamera::SetCaptureFetcher(CCaptureFetcher* fetcher) {
    m_fetcher.reset(fetcher);
}

void CCamera::ReplaceCommandLayer(std::unique_ptr<CCameraHW> hw) {
    m_fetcher.reset();
    DropCardReaderRing();
    m_hw = std::move(hw);
}
