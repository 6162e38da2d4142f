#include "pipeline/LineHandler.h"

#include <bit>
#include <cstdint>

#include "color/ColorManager.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamWriteBehind.h"
#include "kernels/ShiftedSamples.h"
#include "pipeline/ImageData.h"
#include "platform/FrameworkException.h"
#include "settings/ImageDescription.h"

namespace {

// The output transform of the RGB handlers.
constexpr int kOutputTarget = 2;
constexpr int kOutputKind = 2;

std::uint16_t WriteResult(int result) {
    return static_cast<std::uint16_t>(result);
}

// A memory block from this size on is filled with streaming stores, which pass by the
// caches: such a block is read long after its first lines were written, and a streaming
// store does not first read the memory it fills, as a plain store does.
constexpr int kStreamingBlockBytes = 8 << 20;

} // namespace

CLineHandler::~CLineHandler() {
    delete m_next;
}

void CLineHandler::SetNext(CLineHandler* next) {
    if (m_next != next)
        delete m_next;
    m_next = next;
}

void CLineHandler::Setup(CImageData* owner, std::uint32_t pixels, CStream* output) {
    m_owner = owner;
    m_pixels = pixels;
    m_output = output;
}

CColorManager* CLineHandler::GetColorManager() const {
    return m_owner != nullptr ? m_owner->GetColorManager() : nullptr;
}

std::uint16_t CLineHandler::HandleLine(std::uint16_t* line) {
    int result = 0;
    if (m_output != nullptr)
        result = m_output->Write(line, static_cast<int>(m_pixels * 6));
    if (m_next != nullptr)
        return m_next->HandleLine(line);
    return WriteResult(result);
}

void CLineHandler::Flush() {
    if (m_next != nullptr)
        m_next->Flush();
}

bool CLineHandler::PeekLineTarget(SShiftedTarget& /*target*/) {
    return false;
}

std::uint16_t CLineHandler::CommitLine() {
    return 0;
}

void CRGBLineHandler::Setup(CImageData* owner, std::uint32_t pixels, CStream* output) {
    CLineHandler::Setup(owner, pixels, output);
    m_buffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(pixels) * 3);
}

std::uint16_t CRGBLineHandler::HandleLine(std::uint16_t* line) {
    GetColorManager()->ConvertLine(kOutputTarget, line, static_cast<int>(m_pixels), kOutputKind);
    const std::size_t n = static_cast<std::size_t>(m_pixels) * 3;
    std::uint8_t* out = m_buffer.get();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(line[i] >> 6);
    return WriteResult(m_output->Write(out, static_cast<int>(n)));
}

void CRGB16LineHandler::Setup(CImageData* owner, std::uint32_t pixels, CStream* output) {
    CLineHandler::Setup(owner, pixels, output);
    m_buffer = std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(pixels) * 3);
    m_memory = dynamic_cast<CStreamDirectMemory*>(output);
    m_behind = dynamic_cast<CStreamWriteBehind*>(output);
}

std::uint16_t CRGB16LineHandler::HandleLine(std::uint16_t* line) {
    if (m_convert)
        GetColorManager()->ConvertLine(kOutputTarget, line, static_cast<int>(m_pixels), kOutputKind);
    const std::size_t n = static_cast<std::size_t>(m_pixels) * 3;
    if (m_output != nullptr) {
        // The line is converted in the stream's byte order, the same bytes as WriteShortArray
        // in one pass: straight into a memory block or a write-behind piece where a 16-bit
        // sample can stand there, else into the buffer, which is written in one block.
        unsigned char* claimed = nullptr;
        bool streaming = false;
        if (m_memory != nullptr && m_memory->GetData() != nullptr &&
            (reinterpret_cast<std::uintptr_t>(m_memory->GetData() + m_memory->GetPosition()) &
             (alignof(std::uint16_t) - 1)) == 0) {
            claimed = m_memory->Claim(static_cast<int>(n * 2));
            streaming = claimed != nullptr && m_memory->GetLength() >= kStreamingBlockBytes;
        } else if (m_behind != nullptr) {
            claimed = m_behind->Claim(static_cast<int>(n * 2), alignof(std::uint16_t));
        }
        std::uint16_t* out = claimed != nullptr ? reinterpret_cast<std::uint16_t*>(claimed) : m_buffer.get();
        const bool swap = m_output->IsBigEndian() != (std::endian::native == std::endian::big);
        StoreShiftedSamples(line, out, n, m_scale ? 2 : 0, swap, streaming);
        // A write-behind stream refuses every line once a write of its own failed (a full
        // disk): the run stops at this line instead of going on into a file that stays short.
        if (claimed == nullptr && m_output->Write(out, static_cast<int>(n * 2)) == 0 && m_behind != nullptr)
            throw CFileException("a line could not be written to the output file");
    }
    return m_next != nullptr ? m_next->HandleLine(line) : 0;
}

bool CRGB16LineHandler::PeekLineTarget(SShiftedTarget& target) {
    if (m_output == nullptr || m_memory == nullptr || m_next != nullptr || m_memory->GetData() == nullptr)
        return false;
    if (m_convert) {
        CColorManager* manager = GetColorManager();
        if (manager == nullptr || manager->MayConvertLine(kOutputTarget, kOutputKind))
            return false;
    }
    const long long bytes = static_cast<long long>(m_pixels) * 6;
    const int position = m_memory->GetPosition();
    unsigned char* at = m_memory->GetData() + position;
    if ((reinterpret_cast<std::uintptr_t>(at) & (alignof(std::uint16_t) - 1)) != 0 || bytes <= 0 ||
        position + bytes > m_memory->GetLength())
        return false;
    target.out = reinterpret_cast<std::uint16_t*>(at);
    target.shift = m_scale ? 2 : 0;
    target.swap = m_output->IsBigEndian() != (std::endian::native == std::endian::big);
    target.streaming = m_memory->GetLength() >= kStreamingBlockBytes;
    return true;
}

std::uint16_t CRGB16LineHandler::CommitLine() {
    m_memory->Claim(static_cast<int>(m_pixels * 6));
    return 0;
}

void CGrayLineHandler::Setup(CImageData* owner, std::uint32_t pixels, CStream* output) {
    CLineHandler::Setup(owner, pixels, output);
    m_buffer = std::make_unique<std::uint8_t[]>(pixels);
}

std::uint16_t CGrayLineHandler::HandleLine(std::uint16_t* line) {
    CColorManager* colorManager = GetColorManager();
    const int count = static_cast<int>(m_pixels);
    colorManager->RGBToGray(line, line, count);
    colorManager->ConvertGrayLine(line, count);
    std::uint8_t* out = m_buffer.get();
    for (std::uint32_t i = 0; i < m_pixels; ++i)
        out[i] = static_cast<std::uint8_t>(line[i] >> 6);
    return WriteResult(m_output->Write(out, count));
}

void CGray16LineHandler::Setup(CImageData* owner, std::uint32_t pixels, CStream* output) {
    CLineHandler::Setup(owner, pixels, output);
    m_buffer = std::make_unique<std::uint16_t[]>(pixels);
}

std::uint16_t CGray16LineHandler::HandleLine(std::uint16_t* line) {
    CColorManager* colorManager = GetColorManager();
    const int count = static_cast<int>(m_pixels);
    colorManager->RGBToGray(line, line, count);
    colorManager->ConvertGrayLine(line, count);
    std::uint16_t* out = m_buffer.get();
    for (std::uint32_t i = 0; i < m_pixels; ++i)
        out[i] = static_cast<std::uint16_t>(line[i] << 2);
    WriteShortArray(m_output, reinterpret_cast<const std::int16_t*>(out), m_pixels);
    return 0;
}

void CLineArtLineHandler::Setup(CImageData* owner, std::uint32_t pixels, CStream* output) {
    CLineHandler::Setup(owner, pixels, output);
    m_buffer = std::make_unique<std::uint8_t[]>(pixels / 8 + 1);
}

std::uint16_t CLineArtLineHandler::HandleLine(std::uint16_t* line) {
    RGB16ToLineArt(GetColorManager(), line, m_buffer.get(), static_cast<int>(m_pixels), m_threshold);
    const int bytes = static_cast<int>((m_pixels + 7) / 8);
    return WriteResult(m_output->Write(m_buffer.get(), bytes));
}

void CCMYKLineHandler::Setup(CImageData* owner, std::uint32_t pixels, CStream* output) {
    CLineHandler::Setup(owner, pixels, output);
    m_buffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(pixels) * 4);
}

std::uint16_t CCMYKLineHandler::HandleLine(std::uint16_t* line) {
    GetColorManager()->RGB16ToCMYK8(kOutputTarget, line, m_buffer.get(), static_cast<int>(m_pixels));
    return WriteResult(m_output->Write(m_buffer.get(), static_cast<int>(m_pixels * 4)));
}

CLineHandler* CreateOutputLineHandler(int colorMode, std::uint16_t threshold, CImageData* owner,
                                      std::uint32_t pixels, CStream* output) {
    std::unique_ptr<CLineHandler> handler;
    switch (colorMode) {
    case eColorModeRGB:
        handler = std::make_unique<CRGBLineHandler>();
        break;
    case eColorModeRGB16:
        handler = std::make_unique<CRGB16LineHandler>();
        break;
    case eColorModeGray:
        handler = std::make_unique<CGrayLineHandler>();
        break;
    case eColorModeLineArt:
        handler = std::make_unique<CLineArtLineHandler>(threshold);
        break;
    case eColorModeCMYK:
        handler = std::make_unique<CCMYKLineHandler>();
        break;
    case eColorModeGray16:
        handler = std::make_unique<CGray16LineHandler>();
        break;
    default:
        handler = std::make_unique<CLineHandler>();
        break;
    }
    handler->Setup(owner, pixels, output);
    return handler.release();
}
