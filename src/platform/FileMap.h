// CReadOnlyFileMap: a file mapped into memory for reading, for code that walks a large
// file in an order that reads through a stream would make slow (many small pieces).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CReadOnlyFileMap {
public:
    // Maps the whole file; IsValid tells whether that worked (an empty file maps nothing).
    explicit CReadOnlyFileMap(const std::string& path);
    CReadOnlyFileMap(const CReadOnlyFileMap&) = delete;
    CReadOnlyFileMap& operator=(const CReadOnlyFileMap&) = delete;
    ~CReadOnlyFileMap();

    bool IsValid() const { return m_data != nullptr; }
    const std::uint8_t* GetData() const { return m_data; }
    std::size_t GetSize() const { return m_size; }

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};
