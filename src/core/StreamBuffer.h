// A buffer in front of another stream: serves reads and collects writes.
#pragma once

#include <memory>

#include "core/Stream.h"

class CStreamBuffer : public CStream {
public:
    // A buffer size of 0 (or a failed allocation) passes everything to the inner stream.
    CStreamBuffer(int bufferSize, CStream* inner);
    ~CStreamBuffer() override;

    void Read(void* destination, int count) override;
    int Write(const void* source, int count) override;
    void Seek(int position) override;
    int GetPosition() override;
    void Flush() override;
    int GetLength() override;
    void SetLength(int /*length*/) override {}

private:
    void WritePending();

    CStream* m_inner;
    std::unique_ptr<unsigned char[]> m_buffer;
    int m_bufferSize = 0;
    int m_readIndex = 0;
    int m_fillEnd = 0;
    bool m_writing = false;
};
