#include "core/StreamBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

CStreamBuffer::CStreamBuffer(int bufferSize, CStream* inner) : m_inner(inner) {
    if (inner)
        m_bigEndian = inner->IsBigEndian();
    if (bufferSize > 0) {
        m_buffer.reset(new (std::nothrow) unsigned char[static_cast<size_t>(bufferSize)]);
        m_bufferSize = m_buffer ? bufferSize : 0;
    }
}

CStreamBuffer::~CStreamBuffer() {
    // A destructor must not throw: a failed write here (a full disk, or the bytes that stayed
    // behind when a write already failed and its exception is on its way out) would end the
    // process. A writer that needs to know flushes before the buffer goes.
    if (m_writing && m_bufferSize > 0) {
        try {
            Flush();
        } catch (...) {
        }
    }
}

void CStreamBuffer::WritePending() {
    if (m_fillEnd > m_readIndex)
        m_inner->Write(m_buffer.get() + m_readIndex, m_fillEnd - m_readIndex);
    m_readIndex = 0;
    m_fillEnd = 0;
}

void CStreamBuffer::Read(void* destination, int count) {
    if (m_bufferSize == 0) {
        m_inner->Read(destination, count);
        return;
    }
    if (m_writing) {
        WritePending();
        m_writing = false;
    }
    auto* out = static_cast<unsigned char*>(destination);
    while (count > 0) {
        const int buffered = m_fillEnd - m_readIndex;
        if (buffered >= count) {
            std::memcpy(out, m_buffer.get() + m_readIndex, static_cast<size_t>(count));
            m_readIndex += count;
            return;
        }
        if (buffered > 0) {
            std::memcpy(out, m_buffer.get() + m_readIndex, static_cast<size_t>(buffered));
            out += buffered;
            count -= buffered;
        }
        m_readIndex = 0;
        m_fillEnd = std::min(m_bufferSize, m_inner->GetLength() - m_inner->GetPosition());
        if (m_fillEnd <= 0) {
            // Past the end of the inner stream: the rest of the request reads as zeros.
            m_fillEnd = 0;
            std::memset(out, 0, static_cast<size_t>(count));
            return;
        }
        m_inner->Read(m_buffer.get(), m_fillEnd);
    }
}

int CStreamBuffer::Write(const void* source, int count) {
    if (m_bufferSize == 0)
        return m_inner->Write(source, count);
    if (!m_writing) {
        // Bytes read ahead into the buffer are dropped; the inner stream goes back to
        // where the reader stands so that the written bytes land there.
        if (m_fillEnd != m_readIndex)
            m_inner->Seek(GetPosition());
        m_readIndex = 0;
        m_fillEnd = 0;
        m_writing = true;
    }
    auto* in = static_cast<const unsigned char*>(source);
    while (count > 0) {
        const int n = std::min(count, m_bufferSize - m_fillEnd);
        std::memcpy(m_buffer.get() + m_fillEnd, in, static_cast<size_t>(n));
        m_fillEnd += n;
        in += n;
        count -= n;
        if (m_fillEnd == m_bufferSize)
            WritePending();
    }
    return 0;
}

void CStreamBuffer::Seek(int position) {
    if (m_bufferSize == 0) {
        m_inner->Seek(position);
        return;
    }
    if (m_writing) {
        WritePending();
        m_inner->Seek(position);
        return;
    }
    const int current = GetPosition();
    if ((position < current && current - position < m_readIndex) ||
        (position >= current && position - current < m_fillEnd - m_readIndex)) {
        m_readIndex += position - current;
        return;
    }
    m_inner->Seek(position);
    m_readIndex = 0;
    m_fillEnd = 0;
}

int CStreamBuffer::GetPosition() {
    if (m_bufferSize == 0)
        return m_inner->GetPosition();
    if (m_writing)
        return m_inner->GetPosition() + m_fillEnd - m_readIndex;
    return m_inner->GetPosition() + m_readIndex - m_fillEnd;
}

void CStreamBuffer::Flush() {
    if (m_bufferSize > 0) {
        if (m_writing) {
            WritePending();
        } else if (m_fillEnd != m_readIndex) {
            // Unread buffered bytes are dropped, never written back.
            m_inner->Seek(GetPosition());
            m_readIndex = 0;
            m_fillEnd = 0;
        }
    }
    m_inner->Flush();
}

int CStreamBuffer::GetLength() {
    if (m_writing && m_bufferSize > 0)
        return std::max(m_inner->GetLength(), GetPosition());
    return m_inner->GetLength();
}
