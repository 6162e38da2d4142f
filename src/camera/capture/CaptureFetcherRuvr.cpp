#include "camera/capture/CaptureFetcherRuvr.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "camera/commands/CameraHW.h"
#include "core/Mutex.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "imagefiles/CaptureData.h"
#include "imagefiles/RawTiffInfo.h"

namespace {

const std::uint8_t* ZeroBlock() {
    static const std::vector<std::uint8_t> zeros(CCaptureFetcherRuvr::kZeroBlockSize, 0);
    return zeros.data();
}

void WriteZeros(CStream& stream, std::uint32_t count) {
    while (count > 0) {
        const std::uint32_t n = std::min(count, CCaptureFetcherRuvr::kZeroBlockSize);
        stream.Write(ZeroBlock(), static_cast<int>(n));
        count -= n;
    }
}

}  // namespace

CCaptureFetcherRuvr::CCaptureFetcherRuvr(ICaptureFetcherOwner* owner, CCameraHW* back, std::uintptr_t userValue)
    : CCaptureFetcher(owner, back), m_userValue(userValue), m_block(new std::uint8_t[3 * kHalfSize]) {
    m_transferOption = 0;
    // The two halves start at the first 2 MB boundary inside the block.
    const auto address = reinterpret_cast<std::uintptr_t>(m_block.get());
    const std::uintptr_t aligned = (address + kHalfSize - 1) / kHalfSize * kHalfSize;
    m_halves = m_block.get() + (aligned - address);
}

CCaptureFetcherRuvr::~CCaptureFetcherRuvr() = default;

CCaptureData* CCaptureFetcherRuvr::CreateCaptureData(std::uint32_t id, const std::uint8_t* bytes, std::uint32_t size,
                                                     const RawTiffInfo& header) {
    char name[256];
    std::snprintf(name, sizeof name, "%s%08u.ruvr", m_prefix.c_str(), id);
    // A name given for this capture (a remote request's image name) takes the place of the
    // numbered one; the file name callback keeps only its plain name part.
    const std::string given = TakeNextFileName();
    m_target.SetName(given.empty() ? std::string(name) : given);
    if (m_fileSpecCallback)
        m_fileSpecCallback(m_target);
    else
        m_target = CFileSpec(std::string("*tempinc*"));

    // Header block, then the calibration, then the data; sizes beyond reason are refused.
    const std::uint32_t dataOffset = header.dataOffset;
    const std::uint32_t calibrationSize = header.calibrationLength;
    const std::uint32_t headerBlock = header.calibrationOffset != 0 ? header.calibrationOffset : std::min(size, dataOffset);
    if (dataOffset == 0 || dataOffset > kMaxHeaderBytes || headerBlock > dataOffset ||
        std::uint64_t{headerBlock} + calibrationSize > dataOffset)
        return nullptr;
    m_headerBlockSize = headerBlock;

    CCameraHW* back = GetBack();
    if (calibrationSize != 0 && m_calibration.size() != calibrationSize) {
        for (int i = 0; i < 10 && !back->IsMemoryReady(); ++i)
            PauseBetweenPolls(100);
        m_calibration.assign(calibrationSize, 0);
        std::uint32_t got = calibrationSize;
        if (back->ReadStoredCalibration(m_calibration.data(), got, 0, nullptr) != 0 || got < calibrationSize)
            m_calibration.clear();
    }

    if (gStreamFactory == nullptr)
        return nullptr;
    std::unique_ptr<CStream> stream(gStreamFactory->OpenStream(m_target));
    if (!stream)
        return nullptr;
    stream->Seek(0);
    const std::uint32_t headerBytes = std::min(size, headerBlock);
    stream->Write(bytes, static_cast<int>(headerBytes));
    WriteZeros(*stream, headerBlock - headerBytes);
    std::uint32_t position = headerBlock;
    if (calibrationSize != 0 && m_calibration.size() >= calibrationSize) {
        stream->Write(m_calibration.data(), static_cast<int>(calibrationSize));
        position += calibrationSize;
    }
    WriteZeros(*stream, dataOffset - position);

    m_length[0] = m_length[1] = 0;
    m_result[0] = m_result[1] = 0;
    m_half = 0;
    m_writePending = false;
    auto capture = std::make_unique<CCaptureData>(std::move(stream), dataOffset);
    capture->m_chunkSize = std::min(BackChunkSize(), kHalfSize);
    return capture.release();
}

void CCaptureFetcherRuvr::WriteHalf(CCaptureData& capture, int index) {
    CStream* stream = capture.GetStream();
    stream->Seek(static_cast<int>(capture.GetWritePosition()));
    stream->Write(Half(index), static_cast<int>(m_length[index]));
    m_writePending = true;
}

// Waits for the half being written and counts it as received.
void CCaptureFetcherRuvr::FinishPendingWrite(CCaptureData& capture) {
    if (!m_writePending)
        return;
    capture.GetStream()->WaitIO(-1);
    capture.AddReceived(m_length[m_half]);
    m_writePending = false;
}

bool CCaptureFetcherRuvr::FetchNext(std::uint32_t id) {
    const CNotifyReadersOnExit notify(this);
    CMutexProtector guard(GetLock());
    CCaptureData* capture = FindCapture(id);
    if (capture == nullptr || capture->GetStream() == nullptr)
        return true;
    CCameraHW* back = GetBack();
    const std::uint32_t chunk = std::min((capture->m_chunkSize + 511) / 512 * 512, kHalfSize);
    bool end = false;
    int other = m_half;
    if (capture->m_received == 0 && !m_writePending) {
        m_half = other = 0;
    } else {
        other = 1 - m_half;
    }
    std::uint32_t length = chunk;
    const int result = back->ReadImageChunk(end, Half(other), length, capture->m_received == 0 && !m_writePending, false, 0,
                                            m_transferOption != 0);
    length = result == 0 ? std::min(length, chunk) : 0;
    m_length[other] = length;
    m_result[other] = result;

    if (other == m_half) {
        // The first chunk of the capture.
        if (length == 0) {
            const bool givenUp = CountFailedRead(id);
            if (!givenUp)
                PauseBetweenPolls(100);
            if (!givenUp && !end)
                return false;
        } else {
            ResetFailedReads();
            capture->GetStream()->SetAsync(true);
            WriteHalf(*capture, m_half);
        }
    } else {
        FinishPendingWrite(*capture);
        m_half = other;
        if (length != 0) {
            ResetFailedReads();
            WriteHalf(*capture, m_half);
        } else if (CountFailedRead(id)) {
            end = true;
        }
    }
    if (capture->m_expectedSize == 0) {
        const std::uint32_t pictureSize = back->GetPictureSize();
        if (pictureSize != 0)
            capture->SetRawSize(pictureSize);
    }
    if (!end)
        return false;
    FinishPendingWrite(*capture);
    capture->SetRawSize(capture->m_received);
    capture->GetStream()->SetAsync(false);
    OnCaptureComplete(id, capture);
    back->RemoveQueuedShots(-1);
    return true;
}

void CCaptureFetcherRuvr::OnCaptureComplete(std::uint32_t id, CCaptureData* capture) {
    CCameraHW* back = GetBack();
    const std::uint32_t headerSize = std::min<std::uint32_t>(back->GetShotHeaderSize(), kMaxHeaderBytes);
    std::vector<std::uint8_t> header(headerSize);
    bool held = false;
    if (headerSize != 0 && back->ReadShotHeader(header.data(), headerSize, true, true, false, &held) == 0) {
        CStream* stream = capture->GetStream();
        stream->Seek(0);
        stream->Write(header.data(), static_cast<int>(std::min(headerSize, m_headerBlockSize)));
    }
    capture->GetStream()->Flush();
    if (m_completionCallback) {
        CFileSpec spec;
        capture->GetStream()->GetFileSpec(spec);
        RemoveCapture(id);
        m_completionCallback(spec, m_userValue);
    }
}
