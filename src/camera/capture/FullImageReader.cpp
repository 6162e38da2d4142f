#include "camera/capture/FullImageReader.h"

#include <thread>

#include "core/FileSpec.h"
#include "core/Stream.h"
#include "core/StreamBuffer.h"
#include "imagefiles/RawImageFile.h"
#include "kernels/Resize.h"
#include "settings/TaskQueues.h"

namespace {

constexpr int kInputBufferSize = 4 * 1024 * 1024;
constexpr std::uint32_t kProgressInterval = 50;

} // namespace

std::uint32_t CFullImageReader::FindFactor(std::uint32_t width, std::uint32_t height, std::uint32_t budget) {
    std::uint32_t d = 1;
    while (std::uint64_t(width / d) * (height / d) > budget && d < 0xFFFF)
        ++d;
    if (width / d == 0 || height / d == 0 || std::uint64_t(width / d) * (height / d) > budget)
        return 0;
    return d;
}

CFullImageReader::CFullImageReader(const CFileSpec& spec, std::uint16_t* destination, std::uint32_t pixelBudget)
    : m_output(destination) {
    m_file = std::make_unique<CRawImageFile>(spec);
    m_error = eNotRaw;
    if (!m_file->IsRaw() || m_file->Open(true) != 0)
        return;
    const std::uint32_t width = m_file->GetWidth();
    const std::uint32_t height = m_file->GetHeight();
    if (width == 0 || height == 0 || width > 0x7FFFFFFF / 6 || height > 0x7FFFFFFF)
        return;
    m_error = eBadBudget;
    m_factor = FindFactor(width, height, pixelBudget);
    if (m_factor == 0)
        return;
    CStream* data = m_file->GetImageDataStream();
    m_error = eShortFile;
    if (data == nullptr)
        return;
    // The whole image must lie inside the file: a short file would read past its end.
    const std::int64_t start = data->GetPosition();
    if (start < 0 || start + std::int64_t(width) * 6 * height > data->GetLength())
        return;
    m_sourceWidth = static_cast<std::int32_t>(width);
    m_sourceHeight = static_cast<std::int32_t>(height);
    m_outputWidth = static_cast<std::int32_t>(width / m_factor);
    m_outputHeight = static_cast<std::int32_t>(height / m_factor);
    // Full range: the results keep the whole 16-bit scale of the raw samples.
    m_resizer = std::make_unique<CResize>(m_factor * m_outputWidth, m_factor * m_outputHeight, m_outputWidth,
                                          m_outputHeight, true);
    m_input = std::make_unique<CStreamBuffer>(kInputBufferSize, data);
    m_input->Seek(static_cast<int>(start));
    m_bigEndian = m_input->IsBigEndian();
    m_line.resize(std::size_t(width) * 3);
    m_bytes.resize(std::size_t(width) * 6);
    m_error = eOK;
}

CFullImageReader::~CFullImageReader() {
    while (IsRunning())
        std::this_thread::yield();
    // The buffer stream goes before the file whose stream it reads.
    m_input.reset();
    m_resizer.reset();
    m_file.reset();
}

void CFullImageReader::Run() {
    while (IsRunning())
        std::this_thread::yield();
}

void CFullImageReader::SetProgress(std::unique_ptr<CTaskQueues> progress) {
    m_progress = std::move(progress);
}

bool CFullImageReader::ReadStep() {
    if (m_input == nullptr || m_linesRead >= std::uint32_t(m_sourceHeight))
        return true;
    m_input->Read(m_bytes.data(), static_cast<int>(m_bytes.size()));
    const std::uint8_t* bytes = m_bytes.data();
    const std::size_t count = m_line.size();
    if (m_bigEndian) {
        for (std::size_t i = 0; i < count; ++i)
            m_line[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            m_line[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    // Rows beyond the last whole block of the factor make no output.
    if (m_linesRead < m_factor * std::uint32_t(m_outputHeight)) {
        bool needInput = true;
        bool produced = false;
        m_resizer->ResizeLine(m_line.data(), m_output, needInput, produced);
        if (produced)
            m_output += std::size_t(m_outputWidth) * 3;
    }
    ++m_linesRead;
    if (m_linesRead == std::uint32_t(m_sourceHeight))
        return true;
    if (m_linesRead % kProgressInterval == 0 && m_progress != nullptr) {
        if (m_progress->IsCancelled()) {
            m_error = eCancelled;
            return true;
        }
        m_progress->AddProgress(static_cast<std::uint16_t>(std::uint64_t(m_linesRead) * 100 / m_sourceHeight));
    }
    return false;
}
