// CSmartPtr: the owning byte buffer of the local server channel's messages: a capacity, a
// length and the buffer. Growing beyond the capacity replaces the buffer (its bytes are not
// kept); shrinking and growing again up to the capacity keep the buffer and its bytes.
// Instances exist for unsigned char and char.
#pragma once

#include <cstdint>

template <class T>
class CSmartPtr {
public:
    CSmartPtr() = default;
    CSmartPtr(const CSmartPtr&) = delete;
    CSmartPtr& operator=(const CSmartPtr&) = delete;
    virtual ~CSmartPtr();

    // Length n; a new buffer when n exceeds the capacity. When that buffer cannot be made
    // the old one stays and the length goes no higher than its capacity.
    void SetSize(std::uint32_t n);
    // SetSize(n) and a copy of n bytes from the source, when the source is given and n is
    // not 0; the buffer (null when there is none).
    T* Assign(const T* source, std::uint32_t n);
    // Copies the buffer's length into the destination; the position just behind it.
    T* CopyOut(T* destination) const;
    void Release();
    std::uint32_t GetLength() const { return m_length; }
    std::uint32_t GetCapacity() const { return m_capacity; }
    T* GetBuffer() const { return m_buffer; }

private:
    std::uint32_t m_capacity = 0;
    std::uint32_t m_length = 0;
    T* m_buffer = nullptr;
};

extern template class CSmartPtr<unsigned char>;
extern template class CSmartPtr<char>;
