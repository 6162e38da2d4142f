#include "core/StreamWriteBehind.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/FileMap.h"

CStreamWriteBehind::CStreamWriteBehind(CStream* inner, int pieceBytes, bool owns, int partBytes)
    : m_inner(inner), m_pieceBytes(std::max(pieceBytes, 1)), m_partBytes(std::max(partBytes, 1)) {
    m_bigEndian = inner->IsBigEndian();
    m_temporary = inner->IsTemporary();
    // Not cleared: only bytes written into a piece go out, and clearing a piece costs as much
    // as filling it (every page of it is made at once).
    for (auto& piece : m_pieces)
        piece.reset(new unsigned char[static_cast<std::size_t>(m_pieceBytes)]);
    m_writer = std::thread([this] { Run(); });
    if (owns)
        m_owned.reset(inner);
}

CStream* CStreamWriteBehind::Wrap(CStream* inner) {
    if (inner == nullptr)
        return nullptr;
    try {
        return new CStreamWriteBehind(inner);
    } catch (...) {
        return inner;
    }
}

std::unique_ptr<CStream> CStreamWriteBehind::Borrow(CStream* inner) {
    if (inner == nullptr)
        return nullptr;
    try {
        return std::make_unique<CStreamWriteBehind>(inner, kDefaultPieceBytes, false);
    } catch (...) {
        return nullptr;
    }
}

bool CStreamWriteBehind::Settle(CStream* stream) {
    auto* behind = dynamic_cast<CStreamWriteBehind*>(stream);
    if (behind == nullptr)
        return true;
    behind->Drain();
    std::lock_guard<std::mutex> lock(behind->m_mutex);
    return !behind->m_failed;
}

int CStreamWriteBehind::WriteThrough(CStream* stream, const void* source, int count) {
    auto* behind = dynamic_cast<CStreamWriteBehind*>(stream);
    if (behind == nullptr)
        return stream->Write(source, count);
    if (source == nullptr || count <= 0)
        return 0;
    behind->Drain();
    behind->WriteOut(static_cast<const unsigned char*>(source), count);
    std::lock_guard<std::mutex> lock(behind->m_mutex);
    return behind->m_failed ? 0 : 1;
}

CStreamWriteBehind::~CStreamWriteBehind() {
    try {
        Drain();
    } catch (...) {
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_writer.join();
}

void CStreamWriteBehind::Run() {
    for (;;) {
        int piece = -1;
        int bytes = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_pending >= 0 || m_stop; });
            if (m_pending < 0)
                return;
            piece = m_pending;
            bytes = m_pendingBytes;
        }
        WriteOut(m_pieces[piece].get(), bytes);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending = -1;
        }
        m_changed.notify_all();
    }
}

void CStreamWriteBehind::WriteOut(const unsigned char* bytes, int count) {
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        failed = m_failed;
    }
    if (failed)
        return;
    try {
        // File streams answer a write in two ways: 1 when written (0 when not), or always 0
        // with an exception for a failure. A 0 is a failure only when nothing was written.
        int position = m_inner->GetPosition();
        for (int done = 0; done < count && !failed; done += m_partBytes) {
            const int part = std::min(count - done, m_partBytes);
            if (m_inner->Write(bytes + done, part) != 0) {
                position += part;
                continue;
            }
            const int now = m_inner->GetPosition();
            failed = now != position + part;
            position = now;
        }
    } catch (...) {
        failed = true;
    }
    if (failed) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failed = true;
    }
}

void CStreamWriteBehind::HandOver() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_pending < 0; });
        m_pending = m_current;
        m_pendingBytes = m_filled;
    }
    m_changed.notify_all();
    m_current ^= 1;
    m_filled = 0;
}

void CStreamWriteBehind::Drain() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_pending < 0; });
    }
    if (m_filled > 0) {
        const int bytes = m_filled;
        m_filled = 0;
        WriteOut(m_pieces[m_current].get(), bytes);
    }
}

unsigned char* CStreamWriteBehind::Claim(int count, std::size_t alignment) {
    if (count <= 0 || count > m_pieceBytes)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failed)
            return nullptr;
    }
    // Room that this piece lacks starts the other one.
    const bool next = m_pieceBytes - m_filled < count;
    unsigned char* room = next ? m_pieces[m_current ^ 1].get() : m_pieces[m_current].get() + m_filled;
    if (alignment > 1 && reinterpret_cast<std::uintptr_t>(room) % alignment != 0)
        return nullptr;
    if (next)
        HandOver();
    m_filled += count;
    return room;
}

int CStreamWriteBehind::Write(const void* source, int count) {
    if (source == nullptr || count <= 0)
        return 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failed)
            return 0;
    }
    const auto* in = static_cast<const unsigned char*>(source);
    while (count > 0) {
        const int n = std::min(count, m_pieceBytes - m_filled);
        std::memcpy(m_pieces[m_current].get() + m_filled, in, static_cast<std::size_t>(n));
        m_filled += n;
        in += n;
        count -= n;
        if (m_filled == m_pieceBytes)
            HandOver();
    }
    return 1;
}

void CStreamWriteBehind::Read(void* destination, int count) {
    Drain();
    m_inner->Read(destination, count);
}

void CStreamWriteBehind::Seek(int position) {
    Drain();
    m_inner->Seek(position);
}

int CStreamWriteBehind::GetPosition() {
    Drain();
    return m_inner->GetPosition();
}

void CStreamWriteBehind::Flush() {
    Drain();
    m_inner->Flush();
}

std::unique_ptr<CWritableFileMap> CStreamWriteBehind::MapForWriting(std::uint64_t offset, std::uint64_t size) {
    // The pages must hold what was written before them.
    Drain();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failed)
            return nullptr;
    }
    return m_inner->MapForWriting(offset, size);
}

CFileSpec& CStreamWriteBehind::GetFileSpec(CFileSpec& spec) {
    return m_inner->GetFileSpec(spec);
}

int CStreamWriteBehind::GetLength() {
    Drain();
    return m_inner->GetLength();
}

void CStreamWriteBehind::SetLength(int length) {
    Drain();
    m_inner->SetLength(length);
}
