// CCameraHW: the shots in the back's memory: finding and selecting them, the queue of shots
// of the later backs, reading header, preview and picture in chunks, releasing and deleting.
// The disk and card information reads of the later backs are here too.
#include <algorithm>
#include <vector>

#include "camera/commands/CameraHW.h"
#include "camera/commands/ModePageDisk.h"
#include "camera/commands/ModePageLiveVideo.h"
#include "camera/commands/ModePageMemory.h"
#include "devices/HWInterface.h"

namespace {

constexpr std::uint32_t kLongestMemoryChunk = 0xFFFFFF;
constexpr std::uint32_t kReleaseLimit = 40000;

bool Failed(std::int16_t status) {
    return (static_cast<std::uint16_t>(status) & 0x8000) != 0;
}

} // namespace

// ---- memory pages ----

int CCameraHW::GetSlotCount() const {
    if (m_backType == kBackLegacy)
        return 2;
    if (m_backType == kBackCalvex)
        return static_cast<int>(m_device.slotCount);
    return 0;
}

bool CCameraHW::ReadMemory3(std::unique_ptr<CModePage>& page) {
    const auto slots = static_cast<int>(m_device.slotCount);
    page = slots > 0 ? std::make_unique<CModePageMemory>(slots) : std::make_unique<CModePageMemory>();
    return ReadModePage(*page, kPageMemory) == kCamOK;
}

bool CCameraHW::ReadMemory7(std::unique_ptr<CModePage>& page) {
    const auto slots = static_cast<int>(m_device.slotCount);
    page = slots > 0 ? std::make_unique<CModePageMemory2>(slots) : std::make_unique<CModePageMemory2>();
    return ReadModePage(*page, kPageMemory) == kCamOK;
}

bool CCameraHW::ListMemorySlots(SSlotEntry* entries, int& count) {
    std::unique_ptr<CModePage> page;
    if (m_backType == kBackCalvex) {
        if (!ReadMemory3(page))
            return false;
        const auto& memory = static_cast<const CModePageMemory&>(*page);
        const int n = std::min<int>(count, memory.GetSlotCount());
        for (int i = 0; i < n; ++i) {
            const CModePageMemory::SSlot slot = memory.GetSlot(i);
            entries[i] = {slot.state, slot.backId, slot.fileId};
        }
        count = std::max(n, 0);
        return true;
    }
    if (m_backType == kBackLater) {
        if (!ReadMemory7(page))
            return false;
        const auto& memory = static_cast<const CModePageMemory2&>(*page);
        int n = 0;
        for (; n < count && n < memory.GetSlotCount() && memory.HoldsSlot(n); ++n) {
            const CModePageMemory2::SSlot slot = memory.GetSlot(n);
            entries[n] = {slot.state, slot.totalSize, slot.deliveredSize};
        }
        count = n;
        return true;
    }
    return false;
}

bool CCameraHW::SetMemorySlotStates(int count, const SSlotEntry* entries) {
    std::unique_ptr<CModePage> page;
    if (m_backType == kBackCalvex) {
        if (!ReadMemory3(page))
            return false;
        auto& memory = static_cast<CModePageMemory&>(*page);
        for (int i = 0; i < count && i < memory.GetSlotCount(); ++i)
            memory.SetSlotState(i, static_cast<std::uint8_t>(entries[i].state));
        return WriteModePage(memory, kPageMemory) == kCamOK;
    }
    if (m_backType == kBackLater) {
        if (!ReadMemory7(page))
            return false;
        auto& memory = static_cast<CModePageMemory2&>(*page);
        for (int i = 0; i < count && memory.HoldsSlot(i); ++i)
            memory.SetSlotState(i, entries[i].state);
        return WriteModePage(memory, kPageMemory) == kCamOK;
    }
    return false;
}

// ---- finding shots and the queue ----

bool CCameraHW::FindStoredShots(bool peek, std::uint32_t* count) {
    SBackState& s = m_state;
    std::unique_ptr<CModePage> page;
    if (m_backType == kBackCalvex) {
        s.selectedSlot = -1;
        s.pictureReady = false;
        if (!ReadMemory3(page))
            return false;
        const auto& memory = static_cast<const CModePageMemory&>(*page);
        int found = -1;
        std::uint32_t smallest = 0;
        std::uint32_t stored = 0;
        for (int i = 0; i < memory.GetSlotCount(); ++i) {
            const CModePageMemory::SSlot slot = memory.GetSlot(i);
            if (slot.state != eSlotHolding && slot.state != eSlotFilling)
                continue;
            ++stored;
            if (found < 0 || slot.fileId < smallest) {
                found = i;
                smallest = slot.fileId;
            }
        }
        if (count != nullptr)
            *count = stored;
        if (found < 0)
            return false;
        if (peek) {
            s.pictureReady = true;
        } else {
            const std::uint32_t now = Now();
            s.shotIds[0] = smallest;
            s.selectedSlot = found;
            s.slotSelected = true;
            s.shotHeld = false;
            m_lastShotStart = m_exposureEnd = now;
            s.transferPosition = 0;
            s.captureState = 1;
        }
        return true;
    }
    if (m_backType == kBackLater && m_device.firmwareVersion >= 133) {
        if (!ReadMemory7(page))
            return false;
        const auto& memory = static_cast<const CModePageMemory2&>(*page);
        SShotQueue& q = s.queue;
        for (int i = 0; i < memory.GetSlotCount() && memory.HoldsSlot(i); ++i) {
            const CModePageMemory2::SSlot slot = memory.GetSlot(i);
            const auto flag = static_cast<std::uint8_t>(slot.flags & 0xFF);
            const bool wanted = slot.state == eSlotHolding || (slot.state == eSlotFilling && peek);
            if (wanted && slot.sequence > q.lastSequence && q.count < kQueueSize) {
                q.entries[q.count++] = {slot.totalSize, slot.deliveredSize, slot.sequence, static_cast<std::uint16_t>(i),
                                        static_cast<std::uint8_t>(slot.state == eSlotHolding ? 1 : 0), 0, flag};
                q.lastSequence = slot.sequence;
            } else if (slot.state == eSlotHolding && slot.sequence >= q.lowerBound && slot.sequence <= q.lastSequence) {
                bool known = false;
                for (std::uint32_t e = 0; e < q.count; ++e) {
                    if (q.entries[e].slot == i) {
                        q.entries[e].ready = 1;
                        known = true;
                    }
                }
                if (!known && q.count < kQueueSize) {
                    std::uint32_t at = 0;
                    while (at < q.count && q.entries[at].sequence < slot.sequence)
                        ++at;
                    std::copy_backward(q.entries.begin() + at, q.entries.begin() + q.count,
                                       q.entries.begin() + q.count + 1);
                    q.entries[at] = {slot.totalSize, slot.deliveredSize, slot.sequence, static_cast<std::uint16_t>(i),
                                     1, 0, flag};
                    ++q.count;
                }
            }
        }
        if (count != nullptr)
            *count = q.count;
        if (peek)
            return q.count > 0;
        return std::any_of(q.entries.begin(), q.entries.begin() + q.count,
                           [](const SQueuedShot& e) { return e.ready != 0; });
    }
    return false;
}

void CCameraHW::RemoveQueuedShots(std::int64_t sequence) {
    if (m_backType != kBackLater)
        return;
    SShotQueue& q = m_state.queue;
    auto removeFirst = [&q] {
        std::copy(q.entries.begin() + 1, q.entries.begin() + q.count, q.entries.begin());
        q.entries[--q.count] = SQueuedShot{};
    };
    if (sequence < 0) {
        if (q.count > 0)
            removeFirst();
        return;
    }
    while (q.count > 0 && q.entries[0].sequence <= sequence)
        removeFirst();
}

int CCameraHW::CountStoredShots(bool queuedOnly) {
    if (m_backType == kBackCalvex) {
        std::unique_ptr<CModePage> page;
        if (!ReadMemory3(page))
            return 0;
        const auto& memory = static_cast<const CModePageMemory&>(*page);
        int stored = 0;
        for (int i = 0; i < memory.GetSlotCount(); ++i) {
            const std::uint8_t state = memory.GetSlot(i).state;
            stored += state == eSlotHolding || state == eSlotFilling ? 1 : 0;
        }
        return stored;
    }
    if (m_backType == kBackLater) {
        if (queuedOnly)
            return static_cast<int>(m_state.queue.count);
        if (FindStoredShots(true) && m_state.queue.count > 0)
            return static_cast<int>(m_state.queue.count);
        if (m_state.pictureStored)
            return 1;
        std::uint32_t flags = 0;
        return ReadStatusBits(flags) == kCamOK && m_state.shotInProgress ? 1 : 0;
    }
    return 0;
}

void CCameraHW::CheckSelectedSlot() {
    if (m_backType != kBackCalvex)
        return;
    const std::int32_t slot = m_state.selectedSlot;
    if (slot < 0 || slot >= static_cast<std::int32_t>(m_device.slotCount))
        return;
    std::unique_ptr<CModePage> page;
    if (ReadMemory3(page))
        m_state.shotHeld = static_cast<const CModePageMemory&>(*page).GetSlot(slot).state == eSlotHolding;
}

bool CCameraHW::HasHeldShot() {
    if (m_backType != kBackCalvex)
        return false;
    if (!m_state.shotHeld) {
        std::unique_ptr<CModePage> page;
        if (ReadMemory3(page)) {
            const auto& memory = static_cast<const CModePageMemory&>(*page);
            std::uint16_t trace = 0x8000;
            for (int i = 0; i < memory.GetSlotCount(); ++i) {
                const std::uint8_t state = memory.GetSlot(i).state;
                if (state == eSlotHolding)
                    m_state.shotHeld = true;
                if (i < 7)
                    trace |= static_cast<std::uint16_t>((state == eSlotHolding ? 3 : state != eSlotFree ? 2 : 0)
                                                        << (2 * i));
            }
            TraceStatus(trace);
        }
    }
    return m_state.shotHeld;
}

int CCameraHW::GetSlotFlag() {
    if (m_backType != kBackLater || m_state.queue.count == 0)
        return 0;
    std::unique_ptr<CModePage> page;
    if (!ReadMemory7(page))
        return 0;
    const auto& memory = static_cast<const CModePageMemory2&>(*page);
    return static_cast<int>(memory.GetSlot(m_state.queue.entries[0].slot).flags & 0xFF);
}

void CCameraHW::DrainHeldShots() {
    SBackState& s = m_state;
    s.pictureReady = false;
    if (m_backType == kBackLegacy) {
        ResetCaptureSequence(0);
        return;
    }
    if (m_backType != kBackCalvex)
        return;
    std::unique_ptr<CModePage> page;
    if (!ReadMemory3(page))
        return;
    const auto& memory = static_cast<const CModePageMemory&>(*page);
    std::vector<std::uint8_t> scratch(2048);
    for (int i = 0; i < memory.GetSlotCount(); ++i) {
        const CModePageMemory::SSlot slot = memory.GetSlot(i);
        if (slot.state != eSlotHolding)
            continue;
        s.shotIds[0] = slot.fileId;
        s.selectedSlot = i;
        s.slotSelected = false;
        s.transferPosition = 0;
        s.captureState = 1;
        bool end = false;
        for (int pass = 0; pass < 3; ++pass) {
            std::uint32_t length = static_cast<std::uint32_t>(scratch.size());
            end = pass == 2;
            ReadImageChunk(end, scratch.data(), length, pass == 0, false, 0, false);
        }
    }
}

// ---- reading ----

int CCameraHW::WriteDataSelection(std::uint32_t fileId, std::uint32_t backId) {
    if (m_backType != kBackCalvex)
        return kCamCommandFailed;
    CModePageDataSelection page;
    page.SetSelection(backId, fileId);
    return WriteModePage(page, kPageDataSelection);
}

int CCameraHW::SelectShot(int index) {
    const auto at = static_cast<std::size_t>(std::clamp(index, 0, 16));
    return WriteDataSelection(m_state.shotIds[at], GetSerialNumber());
}

int CCameraHW::ReadWholePieces(std::uint8_t firstBuffer, std::uint8_t nextBuffer, void* data, std::uint32_t size) {
    const std::uint32_t piece = std::max<std::uint32_t>(GetMaxTransferSize(), 2048);
    auto* bytes = static_cast<std::uint8_t*>(data);
    for (std::uint32_t done = 0; done < size;) {
        const std::uint32_t length = std::min(piece, size - done);
        if (Failed(Read10(done == 0 ? firstBuffer : nextBuffer, 0, length, bytes + done, false)))
            return kCamCommandFailed;
        done += length;
    }
    return kCamOK;
}

// The continuation clip of the 512-byte families: a read that passes the size takes the rest,
// rounded up by 511 so that the last partial unit is read, and sets the end flag.
int CCameraHW::ClipToSize(bool& end, std::uint32_t& length, bool first, std::uint32_t size) {
    std::uint32_t& position = m_state.transferPosition;
    if (first) {
        position = 0;
        return kCamOK;
    }
    if (position >= size) {
        length = 0;
        return kCamOK;
    }
    if (std::uint64_t{position} + length > size) {
        length = size - position + 511;
        end = true;
    }
    return kCamOK;
}

int CCameraHW::ReadImageChunk(bool& end, void* data, std::uint32_t& length, bool first, bool async, int index,
                              bool allowQueue) {
    length = std::min(length, kLongestMemoryChunk);
    SBackState& s = m_state;
    switch (m_backType) {
    case kBackLegacy:
    case kBackLegacy2:
        return ReadLegacySlotChunk(end, data, length, first, async);
    case kBackCalvex:
        if (s.captureState == 2) {
            length &= ~2047u;
            if (length == 0)
                return kCamOK;
            if (s.liveFrame && s.liveSetup) {
                std::vector<std::uint8_t> discard(2048);
                for (int i = 0; i < 2; ++i)
                    Read10(2, 0, 2048, discard.data(), false);
                s.liveSetup = false;
                const std::uint32_t start = Now();
                while (!IsLiveFrameReady() && Now() - start < 2000)
                    TickOnce();
            }
            const std::uint8_t buffer = first ? 2 : end ? 4 : 3;
            return Failed(Read10(buffer, 0, length, data, true)) ? kCamCommandFailed : 1;
        }
        if (s.captureState == 1)
            return ReadType3Picture(end, data, length, first, async, index);
        return kCamCommandFailed;
    case kBackLeica: {
        if (s.captureState != 1)
            return kCamCommandFailed;
        const std::uint32_t asked = length;
        ClipToSize(end, length, first, s.pictureSize);
        if (length == 0)
            return kCamOK;
        length &= ~511u;
        if (length > asked) {
            // The last unit does not fit into what the caller can take.
            length = 0;
            return kCamOutOfRange;
        }
        if (length == 0)
            return kCamOK;
        if (Failed(Read10(9, 0, length, data, async)))
            return kCamCommandFailed;
        s.transferPosition += length;
        return async ? 1 : 0;
    }
    case kBackLater:
        if (s.captureState == 1)
            return ReadType7Picture(end, data, length, first, async, allowQueue);
        if (s.captureState == 2 || s.captureState == 4) {
            std::uint8_t buffer = 83;
            if (s.captureState == 2) {
                if (first) {
                    CModePageLiveVideoCF page;
                    if (ReadModePage(page, kPageLiveVideo) != kCamOK) {
                        length = 0;
                        return kCamOK;
                    }
                    s.transferPosition = page.GetFrameValue();
                    s.shotIds[2] = page.GetPictureByteSize();
                    RefreshStatus(1, 0, nullptr);
                    s.liveFrame = false;
                }
                if (length >= s.shotIds[2]) {
                    length = s.shotIds[2];
                    end = true;
                }
                length &= ~511u;
                if (length < 512)
                    return kCamOK;
                s.shotIds[2] -= length;
                bool busy = false;
                ReadBusyState(busy);
            } else {
                const std::uint32_t asked = length;
                ClipToSize(end, length, first, s.pictureSize);
                length &= ~511u;
                if (length > asked) {
                    length = 0;
                    return kCamOutOfRange;
                }
                if (length == 0)
                    return kCamOK;
                buffer = 71;
            }
            if (Failed(Read10(buffer, s.transferPosition, length, data, async)))
                return kCamCommandFailed;
            s.transferPosition += length;
            return async ? 1 : 0;
        }
        return kCamCommandFailed;
    default:
        return kCamCommandFailed;
    }
}

int CCameraHW::ReadType3Picture(bool& end, void* data, std::uint32_t& length, bool first, bool async, int index) {
    SBackState& s = m_state;
    std::uint32_t& position = s.transferPosition;
    if (!first) {
        if (position >= s.pictureSize) {
            length = 0;
            return kCamOK;
        }
        if (std::uint64_t{position} + length > s.pictureSize) {
            length = s.pictureSize - position;
            end = true;
        }
    } else {
        position = 0;
    }
    if (length == 0)
        return kCamOK;
    std::uint8_t buffer = 3;
    if (first) {
        const auto at = static_cast<std::size_t>(std::clamp(index, 0, 16));
        if (WriteDataSelection(s.shotIds[at], GetSerialNumber()) != kCamOK)
            return kCamCommandFailed;
        buffer = 2;
    } else if (end) {
        buffer = 4;
    } else {
        if (!s.shotHeld) {
            if (s.selectedSlot < 0)
                RefreshStatus(1, 500, nullptr);
            else
                CheckSelectedSlot();
        }
        if (s.shotHeld) {
            if (index > 0) {
                length = 0;
                return -9;
            }
            if (s.previewWanted) {
                const std::uint32_t preview = m_device.previewSize;
                if (length < preview) {
                    length = 0;
                    return -9;
                }
                length = preview;
                return ReadWholePieces(1, 1, data, preview) == kCamOK ? -9 : kCamCommandFailed;
            }
        }
    }
    length &= ~2047u;
    if (length == 0)
        return kCamOK;
    if (Failed(Read10(buffer, 0, length, data, async)))
        return kCamCommandFailed;
    position += length;
    return async ? 1 : 0;
}

int CCameraHW::ReadType7Picture(bool& end, void* data, std::uint32_t& length, bool first, bool async,
                                bool allowQueue) {
    SBackState& s = m_state;
    SShotQueue& q = s.queue;
    std::uint32_t& position = s.transferPosition;
    const std::uint32_t asked = length;
    std::uint32_t size = s.pictureSize;
    const bool derived = size == 0;
    if (derived)
        size = q.count > 0 ? q.entries[0].value2 : 0;
    auto passes = [&] { return (first ? std::uint64_t{0} : position) + length > size; };
    bool otherWaiting = false;
    if (derived && passes() && q.count > 0) {
        std::unique_ptr<CModePage> page;
        if (ReadMemory7(page)) {
            const auto& memory = static_cast<const CModePageMemory2&>(*page);
            const CModePageMemory2::SSlot slot = memory.GetSlot(q.entries[0].slot);
            size = slot.deliveredSize;
            q.entries[0].value2 = size;
            q.entries[0].flag = static_cast<std::uint8_t>(slot.flags & 0xFF);
            if (q.entries[0].flag == 1)
                s.pictureSize = size;
        }
    } else if (allowQueue && passes() && q.count > 0) {
        std::unique_ptr<CModePage> page;
        if (ReadMemory7(page)) {
            const auto& memory = static_cast<const CModePageMemory2&>(*page);
            for (int i = 0; i < memory.GetSlotCount() && memory.HoldsSlot(i); ++i) {
                const CModePageMemory2::SSlot slot = memory.GetSlot(i);
                if (i != q.entries[0].slot && (slot.state == eSlotHolding || slot.state == eSlotFilling) &&
                    slot.sequence > q.lastSequence)
                    otherWaiting = true;
            }
        }
    }
    if (!otherWaiting) {
        if (!first) {
            if (position >= size) {
                length = 0;
            } else if (std::uint64_t{position} + length > size) {
                length = size - position + 511;
                end = true;
            }
        } else {
            s.queueFinished = false;
            if (q.count > 0)
                q.entries[0].taken = 1;
            position = 0;
            s.shotIds[1] = Now();
            length = std::min(length, size);
        }
    } else {
        if (s.shotInProgress && Now() - s.shotIds[1] >= 200) {
            FindStoredShots(true);
            s.shotIds[1] = Now();
        }
        std::uint32_t best = 0;
        for (std::uint32_t e = 1; e < q.count; ++e)
            if (q.entries[e].taken == 0 && (best == 0 || q.entries[e].sequence < q.entries[best].sequence))
                best = e;
        if (best != 0 && q.entries[best].ready != 0) {
            q.entries[best].taken = 1;
            const int read = ReadQueuedShot(data, std::min(asked, m_device.disk.recordSize), best);
            if (read == kCamOK || read == -9) {
                length = q.entries[best].sequence;
                return read == -9 ? -9 : -15;
            }
        }
        if (position >= size) {
            length = 0;
        } else if (std::uint64_t{position} + length > size) {
            length = size - position + 511;
            end = true;
        }
    }
    if (s.queueFinished || (end && length == 0)) {
        length = 0;
        ReleaseShot(data);
        end = true;
        return kCamOK;
    }
    length &= ~511u;
    if (length > asked) {
        // The rounded-up last unit would pass the caller's buffer.
        length = 0;
        return kCamOutOfRange;
    }
    if (length == 0)
        return kCamOK;
    bool releaseAfter = false;
    if ((s.pictureSize != 0 && std::uint64_t{position} + length >= s.pictureSize) || end) {
        end = false;
        if (q.count > 0 && s.pictureSize < q.entries[0].value1) {
            s.queueFinished = async;
            if (!async) {
                end = true;
                releaseAfter = true;
            }
        } else {
            end = true;
        }
    }
    const std::uint32_t offset = m_device.firmwareVersion < 133 ? 0 : position;
    if (Failed(Read10(9, offset, length, data, async)))
        return kCamCommandFailed;
    position += length;
    if (releaseAfter)
        ReleaseShot(data);
    return async ? 1 : 0;
}

int CCameraHW::ReadQueuedShot(void* data, std::uint32_t length, std::uint32_t queueIndex) {
    if (m_backType != kBackLater || queueIndex >= m_state.queue.count)
        return kCamCommandFailed;
    const SQueuedShot& entry = m_state.queue.entries[queueIndex];
    const std::uint32_t slot = entry.slot;
    if (length > 0xFEFFFFFFu || slot >= 128)
        return kCamOutOfRange;
    const std::uint32_t piece = std::max<std::uint32_t>(GetMaxTransferSize() & ~511u, 512);
    auto* bytes = static_cast<std::uint8_t*>(data);
    if (m_device.firmwareVersion >= 200) {
        // The offset field carries the slot (bits 0-6), more-pieces (bit 7) and the piece's
        // start in 512-byte units (bits 8-23).
        for (std::uint32_t done = 0; done < length;) {
            const std::uint32_t part = std::min(piece, length - done);
            const bool more = done + part < length;
            const std::uint32_t offset = slot | (more ? 0x80u : 0u) | (((done >> 9) & 0xFFFF) << 8);
            if (Failed(Read10(6, offset, part, bytes + done, false)))
                return kCamCommandFailed;
            done += part;
        }
        if (length > 4096) {
            std::unique_ptr<CModePage> page;
            if (ReadMemory7(page)) {
                const auto& memory = static_cast<const CModePageMemory2&>(*page);
                const CModePageMemory2::SSlot own = memory.GetSlot(static_cast<int>(slot));
                int later = 0;
                for (int i = 0; i < memory.GetSlotCount() && memory.HoldsSlot(i); ++i) {
                    const CModePageMemory2::SSlot other = memory.GetSlot(i);
                    if (i != static_cast<int>(slot) &&
                        (other.state == eSlotHolding || other.state == eSlotFilling) &&
                        other.sequence > entry.sequence)
                        ++later;
                }
                if (own.state == eSlotHolding && later <= 1)
                    return -9;
            }
        }
        return kCamOK;
    }
    if (length > GetMaxTransferSize())
        return kCamOutOfRange;
    return Failed(Read10(6, slot, length, data, false)) ? kCamCommandFailed : kCamOK;
}

int CCameraHW::ReleaseShot(void* data) {
    if (m_backType != kBackLater)
        return kCamCommandFailed;
    if (m_state.transferPosition == 0) {
        // Wait until the back shows a slot with its flag byte set, at most as long as a
        // capture wait; then release anyway.
        const std::uint32_t start = Now();
        for (;;) {
            std::unique_ptr<CModePage> page;
            bool shown = false;
            if (ReadMemory7(page)) {
                const auto& memory = static_cast<const CModePageMemory2&>(*page);
                for (int i = 0; i < memory.GetSlotCount() && memory.HoldsSlot(i) && !shown; ++i) {
                    const CModePageMemory2::SSlot slot = memory.GetSlot(i);
                    shown = slot.state != eSlotFree && (slot.flags & 0xFF) != 0;
                }
            }
            if (shown || m_clock == nullptr || Now() - start >= kReleaseLimit)
                break;
            Wait(m_progress, 100);
        }
    }
    return Failed(Read10(9, m_state.transferPosition, 0, data, false)) ? kCamCommandFailed : kCamOK;
}

int CCameraHW::ReadShotHeader(void* data, std::uint32_t capacity, bool full, bool keepSelection, bool first,
                              bool* held) {
    if (held != nullptr)
        *held = false;
    switch (m_backType) {
    case kBackCalvex: {
        const std::uint32_t size = full ? (m_device.headerSize + 2047) & ~2047u : m_device.headerSize;
        if (size > capacity)
            return kCamOutOfRange;
        if (!keepSelection && WriteDataSelection(m_state.shotIds[0], GetSerialNumber()) != kCamOK)
            return kCamCommandFailed;
        if (Failed(Read10(full ? 7 : 0, 0, size, data, false)))
            return kCamCommandFailed;
        if (held != nullptr)
            *held = first;
        return kCamOK;
    }
    case kBackLeica: {
        const std::uint32_t size = m_device.disk.thirdValue;
        if (size > capacity)
            return kCamOutOfRange;
        if (Failed(Read10(9, 0, size, data, false)))
            return kCamCommandFailed;
        if (held != nullptr)
            *held = first;
        return kCamOK;
    }
    case kBackLater: {
        const std::uint32_t size = first ? m_device.disk.recordSize : 4096;
        if (size > capacity)
            return kCamOutOfRange;
        const int result = ReadQueuedShot(data, size, 0);
        if (result == -9) {
            if (held != nullptr)
                *held = true;
            return kCamOK;
        }
        return result;
    }
    default:
        return kCamCommandFailed;
    }
}

int CCameraHW::ReadPreview(void* data, std::uint32_t capacity) {
    if (m_backType != kBackCalvex)
        return kCamCommandFailed;
    const std::uint32_t size = m_device.previewSize;
    if (size == 0)
        return kCamCommandFailed;
    if (size > capacity)
        return kCamOutOfRange;
    return ReadWholePieces(1, 12, data, size);
}

int CCameraHW::ReadShotNumberFromHeader(std::uint32_t& number) {
    number = 0;
    if (m_backType != kBackCalvex)
        return kCamCommandFailed;
    const std::uint64_t capacity = std::uint64_t{m_device.headerSize} + 2047;
    if (capacity > kLongestMemoryChunk)
        return kCamOutOfRange;
    std::vector<std::uint8_t> header(static_cast<std::size_t>(capacity));
    const int result = ReadShotHeader(header.data(), static_cast<std::uint32_t>(capacity), true, false, true, nullptr);
    if (result != kCamOK)
        return result;
    return CardRecordsDecodeShotNumber(header.data(), m_device.headerSize, number) ? kCamOK : kCamCommandFailed;
}

int CCameraHW::ReadStoredShot(CK40_ImageCaptureData& captureData, std::uint32_t& size, void* buffer, bool reselect,
                              std::uint32_t minimumFileId, std::uint32_t& fileId) {
    if (m_backType != kBackCalvex)
        return kCamCommandFailed;
    std::unique_ptr<CModePage> page;
    if (!ReadMemory3(page))
        return kCamCommandFailed;
    const auto& memory = static_cast<const CModePageMemory&>(*page);
    int found = -1;
    CModePageMemory::SSlot chosen;
    for (int i = 0; i < memory.GetSlotCount(); ++i) {
        const CModePageMemory::SSlot slot = memory.GetSlot(i);
        if (slot.state == eSlotHolding && slot.fileId >= minimumFileId && (found < 0 || slot.fileId < chosen.fileId)) {
            found = i;
            chosen = slot;
        }
    }
    if (found < 0)
        return kCamCommandFailed;
    const std::uint32_t capacity = size;
    const std::uint32_t preview = m_device.previewSize;
    if (capacity < preview || capacity < m_device.headerSize)
        return kCamOutOfRange;
    if (WriteDataSelection(chosen.fileId, chosen.backId) != kCamOK)
        return kCamCommandFailed;
    size = preview;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    int result = kCamOK;
    if (Failed(Read10(0, 0, m_device.headerSize, bytes, false)) ||
        !CardRecordsDecodeCaptureData(bytes, m_device.headerSize, captureData))
        result = kCamCommandFailed;
    if (result == kCamOK)
        result = ReadWholePieces(1, 1, bytes, preview);
    if (reselect)
        WriteDataSelection(m_state.shotIds[0], GetSerialNumber());
    if (result == kCamOK)
        fileId = chosen.fileId;
    return result;
}

int CCameraHW::ReadAppendBuffer(std::uint32_t position) {
    if (m_backType != kBackLater || m_device.firmwareVersion < 188)
        return kCamOK;
    if (m_state.transferPosition < position)
        return Failed(Read10(13, 0, 0, nullptr, false)) ? kCamCommandFailed : kCamOK;
    return kCamOK;
}

// ---- deleting ----

int CCameraHW::DeleteFiles(const std::uint32_t* pairs, int count) {
    if (count <= 0)
        return kCamOK;
    if (m_backType == kBackCalvex) {
        std::vector<std::uint8_t> ids(static_cast<std::size_t>(count) * 8);
        for (std::size_t i = 0; i < static_cast<std::size_t>(count) * 2; ++i)
            for (int b = 0; b < 4; ++b)
                ids[4 * i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(pairs[i] >> (8 * b));
        const auto length = static_cast<std::uint32_t>(ids.size());
        CClaim claim(*this);
        if (!claim)
            return -1;
        const std::array<std::uint8_t, 10> cdb{0xE2, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(length >> 16),
                                               static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                                               0};
        Record((0xE2u << 24));
        if (Send(cdb, length, ids.data(), false) != 0)
            return kCamCommandFailed;
        WaitReady(5000);
        return kCamOK;
    }
    if (m_backType == kBackLeica || m_backType == kBackLater) {
        int result = kCamOK;
        for (int i = 0; i < count; ++i)
            result = DeleteFile(pairs[2 * i + 1], pairs[2 * i]);
        return result;
    }
    return -1;
}

int CCameraHW::DeleteShotFiles() {
    std::vector<std::uint32_t> pairs;
    const std::uint32_t serial = GetSerialNumber();
    for (std::size_t i = 0; i < 16; ++i) {
        if (m_state.shotIds[i] != 0) {
            pairs.push_back(serial);
            pairs.push_back(m_state.shotIds[i]);
            m_state.shotIds[i] = 0;
        }
    }
    if (pairs.empty())
        return kCamOK;
    return DeleteFiles(pairs.data(), static_cast<int>(pairs.size() / 2));
}

CK40_ImageDirectory* CCameraHW::GetImageDirectory() {
    if (!m_connected || m_interface == nullptr || !m_device.valid || IsCalibrationBack())
        return nullptr;
    if (m_backType == kBackCalvex)
        return CardDirectoryRefresh();
    if (m_backType != kBackLeica && m_backType != kBackLater)
        return nullptr;
    if (m_backType == kBackLater && m_device.invalidSerial)
        return nullptr;
    return CardDirectoryRefresh();
}

// ---- disk and card information ----

int CCameraHW::RefreshDiskInfo(SDiskRecord* record, bool markStale) {
    if (record == nullptr) {
        if (m_backType != kBackLater)
            return kCamWrongState;
        record = &m_device.disk;
    }
    CModePageLogicalDisk page(m_backType == kBackLeica);
    if (ReadModePage(page, kPageDataSelection) != kCamOK)
        return kCamCommandFailed;
    record->fileCount = page.GetFileCount();
    if (record->blockUnit == 0)
        record->blockUnit = 512;
    record->capacity = page.GetCapacity() / record->blockUnit;
    record->recordSize = page.GetDiskValueA();
    record->fifthValue = page.GetDiskValueB();
    if (markStale) {
        record->directoryStale = true;
        CardDirectoryMarkStale();
    }
    return kCamOK;
}

int CCameraHW::ReadCardInfo() {
    if (m_backType != kBackLater || m_interface == nullptr)
        return -1;
    CModePageCard page;
    if (ReadModePage(page, kPageDisk) == kCamOK) {
        SCardInfo& card = m_device.card;
        card.figures = {};
        const std::uint8_t* bytes = page.GetData();
        const std::uint32_t delivered = page.GetLength();
        const std::size_t first = CModePage::kHeaderSize + 4;
        for (std::size_t i = 0; i < card.figures.size() && first + i < delivered; ++i)
            card.figures[i] = bytes[first + i];
        card.cardPresent = page.GetCardFlag(1);
        const std::uint32_t now = Now();
        card.readTime = now != 0 ? now : 1;
    }
    return -1;
}
