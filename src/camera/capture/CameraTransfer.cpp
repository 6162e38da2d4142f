// CCamera: data moved to and from the back in 32 KiB pieces (read, write, verify), and the
// store request that makes the back keep written data, followed until the back is done.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint32_t kStoringBit = 0x8;
constexpr std::uint32_t kStoreRound = 500;

bool Cancelled(const CCamera::SProgressRange& range) {
    return range.progress != nullptr && range.progress->IsCancelled();
}

void ShowProgress(const CCamera::SProgressRange& range, std::int64_t done, std::int64_t total) {
    if (range.progress == nullptr)
        return;
    std::int64_t position = range.base + range.to;
    if (done < total)
        position = range.base + range.from + (static_cast<std::int64_t>(range.to) - range.from) * done / total;
    range.progress->SetPosition(static_cast<std::uint32_t>(std::max<std::int64_t>(position, 0)));
}

} // namespace

bool CCamera::TransferData(const STransferRequest& request, std::int32_t length) {
    if (length <= 0)
        return true;
    if (m_hw == nullptr || request.data == nullptr)
        return false;
    const auto total = static_cast<std::uint32_t>(length);
    std::vector<std::uint8_t> compare;
    if (request.kind == kTransferVerify)
        compare.resize(kTransferPiece);
    const std::int64_t pieces = (static_cast<std::int64_t>(total) + kTransferPiece - 1) / kTransferPiece;
    std::int64_t done = 0;
    bool start = request.start;
    for (std::uint32_t offset = 0; offset < total;) {
        const std::uint32_t rest = total - offset;
        const std::uint32_t asked = std::min(rest, kTransferPiece);
        std::uint32_t piece = asked;
        std::uint8_t* data = request.data + offset;
        int answer = 0;
        if (request.kind == kTransferWrite) {
            answer = m_hw->WriteLegacyBlock(data, piece, start);
        } else {
            bool last = asked == rest;
            void* target = request.kind == kTransferVerify ? static_cast<void*>(compare.data()) : data;
            answer = m_hw->ReadImageChunk(last, target, piece, start, false, 0, false);
        }
        start = false;
        while (answer > 0) {
            if (Cancelled(request.range))
                return false;
            const bool busy = m_hw->PollStatus();
            OnIdle();
            if (!busy)
                answer = 0;
        }
        if (answer < 0)
            return false;
        // A piece of no bytes would never end the transfer; one longer than asked would run
        // past the caller's data.
        if (piece == 0 || piece > asked)
            return false;
        if (request.kind == kTransferVerify && std::memcmp(compare.data(), data, piece) != 0)
            return false;
        if (Cancelled(request.range))
            return false;
        ++done;
        ShowProgress(request.range, done, pieces);
        offset += piece;
    }
    return true;
}

bool CCamera::CommitToFlash(std::uint32_t value, bool secondForm, const SProgressRange& range, int kind) {
    if (m_hw == nullptr)
        return true;
    const int sent = secondForm ? m_hw->StoreLegacySlot(value, kind == 1) : m_hw->SelectLegacySlot(value, kind == 1);
    // Negative codes, and the numbered commands' own failures (252 to 255), fail.
    if (sent < 0 || sent >= 252)
        return false;
    const std::uint32_t started = GetTickCount();
    for (;;) {
        std::uint32_t flags = 0;
        std::uint32_t percentage = 0;
        bool ready = false;
        if (m_hw->GetStatusFlags(flags, percentage, ready) != kCamOK)
            return false;
        if ((flags & kStoringBit) == 0)
            return true;
        // A back that never finishes storing does not hold the caller for ever.
        if (GetTickCount() - started >= kStoreWaitLimit)
            return false;
        const std::uint32_t roundStart = GetTickCount();
        while (GetTickCount() - roundStart < kStoreRound)
            OnIdle();
        if (Cancelled(range))
            return false;
        ShowProgress(range, std::min<std::uint32_t>(percentage, 100), 100);
    }
}
