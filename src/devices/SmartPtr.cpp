#include "devices/SmartPtr.h"

#include <cstring>
#include <new>

template <class T>
CSmartPtr<T>::~CSmartPtr() {
    delete[] m_buffer;
}

template <class T>
void CSmartPtr<T>::SetSize(std::uint32_t n) {
    if (n > m_capacity) {
        T* buffer = new (std::nothrow) T[n];
        if (buffer == nullptr) {
            m_length = n < m_capacity ? n : m_capacity;
            return;
        }
        delete[] m_buffer;
        m_buffer = buffer;
        m_capacity = n;
    }
    m_length = n;
}

template <class T>
T* CSmartPtr<T>::Assign(const T* source, std::uint32_t n) {
    if (source != nullptr && n != 0) {
        SetSize(n);
        if (m_buffer != nullptr && m_length == n)
            std::memcpy(m_buffer, source, n * sizeof(T));
    }
    return m_buffer;
}

template <class T>
T* CSmartPtr<T>::CopyOut(T* destination) const {
    if (m_length == 0 || m_buffer == nullptr)
        return destination;
    std::memcpy(destination, m_buffer, m_length * sizeof(T));
    return destination + m_length;
}

template <class T>
void CSmartPtr<T>::Release() {
    delete[] m_buffer;
    m_buffer = nullptr;
    m_capacity = 0;
    m_length = 0;
}

template class CSmartPtr<unsigned char>;
template class CSmartPtr<char>;
