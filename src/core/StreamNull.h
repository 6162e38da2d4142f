// A stream that only counts the bytes written to it; used to measure binary forms.
#pragma once

#include "core/Stream.h"

class CStreamNull : public CStream {
public:
    CStreamNull() = default;

    void Read(void* /*destination*/, int /*count*/) override {}
    int Write(const void* /*source*/, int count) override {
        m_count += count;
        return 0;
    }
    void Seek(int position) override { m_count = position; }
    int GetPosition() override { return m_count; }
    void Flush() override {}
    int GetLength() override { return m_count; }
    void SetLength(int /*length*/) override {}

private:
    int m_count = 0;
};
