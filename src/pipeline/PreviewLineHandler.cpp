#include "pipeline/PreviewLineHandler.h"

#include <cstring>

#include "color/ColorManager.h"
#include "kernels/BitMap32Buffer.h"
#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"

namespace {
constexpr std::int32_t kSoftProofType = 3;
constexpr std::int32_t kSoftProofCMYKKind = 1;
} // namespace

CPreviewLineHandler::CPreviewLineHandler(std::uint32_t pixels, CImageData* owner,
                                         std::uint16_t destinationWidth, std::uint16_t destinationHeight,
                                         std::uint16_t rowBytes, std::uint8_t* destination,
                                         std::int16_t xOffset, std::int16_t yOffset,
                                         const CBitMap32Buffer* mask, std::uint16_t maskScale)
    : m_destination(destination), m_destinationHeight(destinationHeight),
      m_destinationWidth(destinationWidth), m_rowBytes(rowBytes),
      m_lineBlock(std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(pixels) * 3 * kBlockLines)),
      m_greyBlock(std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(pixels) * kBlockLines)),
      m_xOffset(xOffset), m_yOffset(yOffset), m_mask(mask), m_maskScale(maskScale), m_builtPixels(pixels) {
    m_owner = owner;
    m_pixels = pixels;
    // The owner's placement mirrors and turns the lines itself.
    m_active = false;
    TakeDisplayType();
}

void CPreviewLineHandler::TakeDisplayType() {
    m_displayType = 0;
    m_displayKind = 2;
    const CImageCorrection* correction = m_owner != nullptr ? m_owner->GetCorrection() : nullptr;
    if (correction != nullptr && correction->m_softProof) {
        m_displayType = kSoftProofType;
        if (correction->m_mode == eColorModeCMYK)
            m_displayKind = kSoftProofCMYKKind;
    }
}

bool CPreviewLineHandler::Retarget(std::uint32_t pixels, std::uint16_t destinationWidth,
                                   std::uint16_t destinationHeight, std::uint16_t rowBytes,
                                   std::uint8_t* destination, std::int16_t xOffset, std::int16_t yOffset,
                                   const CBitMap32Buffer* mask, std::uint16_t maskScale) {
    if (pixels > m_builtPixels)
        return false;
    m_pixels = pixels;
    m_destinationWidth = destinationWidth;
    m_destinationHeight = destinationHeight;
    m_rowBytes = rowBytes;
    m_destination = destination;
    m_xOffset = xOffset;
    m_yOffset = yOffset;
    m_mask = mask;
    m_maskScale = maskScale;
    m_lineCounter = 0;
    m_collected = 0;
    m_lastNotified = 0;
    TakeDisplayType();
    return true;
}

CPreviewLineHandler::~CPreviewLineHandler() = default;

void CPreviewLineHandler::Notify() {
    if (m_lastNotified != 0)
        --m_lastNotified;
    m_drawCallback(m_lastNotified, static_cast<std::uint32_t>(m_lineCounter) - 1);
    m_lastNotified = m_lineCounter;
}

std::uint16_t CPreviewLineHandler::HandleLine(std::uint16_t* line) {
    const std::size_t values = static_cast<std::size_t>(m_pixels) * 3;
    std::memcpy(m_lineBlock.get() + m_collected * values, line, values * 2);
    ++m_collected;
    if (m_collected == kBlockLines)
        ConvertAndPlace();
    if (m_drawCallback && m_lineCounter == m_lastNotified + kRedrawLines)
        Notify();
    return 0;
}

void CPreviewLineHandler::Flush() {
    ConvertAndPlace();
    if (m_drawCallback && m_lineCounter != m_lastNotified)
        Notify();
}

bool CPreviewLineHandler::IsMarked(std::uint32_t pixel) const {
    const std::int32_t x = static_cast<std::int32_t>(pixel) + m_xOffset;
    const std::int32_t y = static_cast<std::int32_t>(m_lineCounter) + m_yOffset;
    if (m_maskScale == 1)
        return m_mask->GetBit(y, x);
    const std::int32_t s = m_maskScale;
    return m_mask->AnyBitInRect(s * y, s * x, s * y + s, s * x + s);
}

void CPreviewLineHandler::ConvertAndPlace() {
    if (m_collected == 0)
        return;
    CColorManager* colorManager = GetColorManager();
    const CImageCorrection* correction = m_owner->GetCorrection();
    const int n = static_cast<int>(m_collected * m_pixels);
    const int mode = correction != nullptr ? correction->m_mode : eColorModeRGB;
    if (mode == eColorModeGray || mode == eColorModeGray16) {
        colorManager->RGBToGray(m_lineBlock.get(), m_greyBlock.get(), n);
        colorManager->GrayToRGB16(m_displayType, m_greyBlock.get(), m_lineBlock.get(), n);
    } else {
        colorManager->ConvertLine(m_displayType, m_lineBlock.get(), n, m_displayKind);
    }
    const std::size_t values = static_cast<std::size_t>(m_pixels) * 3;
    for (std::uint16_t k = 0; k < m_collected; ++k) {
        std::uint16_t* line = m_lineBlock.get() + k * values;
        if (m_mask != nullptr) {
            for (std::uint32_t j = 0; j < m_pixels; ++j) {
                if (IsMarked(j)) {
                    line[3 * j] = 16383;
                    line[3 * j + 1] = 0;
                    line[3 * j + 2] = 16383;
                }
            }
        }
        m_owner->MapLine(line, m_destination, m_rowBytes, m_destinationWidth, m_destinationHeight, m_xOffset,
                         m_yOffset + m_lineCounter, m_pixels);
        ++m_lineCounter;
        if (m_next != nullptr)
            m_next->HandleLine(line);
    }
    if (m_drawCallback && m_lineCounter >= m_lastNotified + kRedrawLines)
        Notify();
    m_collected = 0;
}
