// A stream over a memory block: the caller's block (fixed size) or an owned one that
// grows by whole growth steps. Starts little-endian.
#pragma once

#include "core/Stream.h"

class CStreamDirectMemory : public CStream {
public:
    // With data, works on the caller's block of `size` bytes and never grows it.
    // Without, allocates `size` bytes (above 0), owns them and grows by `size`.
    CStreamDirectMemory(void* data, int size);
    ~CStreamDirectMemory() override;

    void Read(void* destination, int count) override;
    // Throws std::runtime_error("Writing past eof direct memory") when the bytes do
    // not fit into a caller's block; nothing is written then.
    int Write(const void* source, int count) override;
    void Seek(int position) override;
    int GetPosition() override { return m_position; }
    void Flush() override {}
    int GetLength() override { return m_size; }
    void SetLength(int /*length*/) override {}

    unsigned char* GetData() const { return m_data; }
    // The block's next `count` bytes, for a writer that fills them in place, with the position
    // moved past them; null (nothing moved) when they do not fit the block as it is.
    unsigned char* Claim(int count);

private:
    unsigned char* m_data = nullptr;
    int m_position = 0;
    int m_size = 0;
    int m_growthStep = 0;
    bool m_ownsData = false;
};
