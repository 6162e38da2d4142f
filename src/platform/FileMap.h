// CReadOnlyFileMap: a file mapped into memory for reading, for code that walks a large
// file in an order that reads through a stream would make slow (many small pieces).
// CWritableFileMap: a range of a file mapped for writing, for code that lays a large block
// down in an order no sequence of writes follows (a turned image).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

class CReadOnlyFileMap {
public:
    // Maps the whole file, its pages made ready at once; IsValid tells whether that worked
    // (an empty file maps nothing).
    explicit CReadOnlyFileMap(const std::string& path);
    // Maps the whole file open as `fd` (which stays the caller's). Without `populate` each
    // page is made ready when it is first read, for a reader that walks the file in order.
    CReadOnlyFileMap(int fd, bool populate);
    CReadOnlyFileMap(const CReadOnlyFileMap&) = delete;
    CReadOnlyFileMap& operator=(const CReadOnlyFileMap&) = delete;
    ~CReadOnlyFileMap();

    bool IsValid() const { return m_data != nullptr; }
    const std::uint8_t* GetData() const { return m_data; }
    std::size_t GetSize() const { return m_size; }

private:
    void Map(int fd, bool populate);

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

class CWritableFileMap {
public:
    // Maps bytes [offset, offset + size) of the file open for reading and writing as `fd` (which
    // stays the caller's); the file grows to hold them. The file system first reserves their
    // blocks, so that no write through the map can find the disk full (which would end the
    // process): IsValid is false where it cannot, or the range cannot be mapped. Bytes of the
    // range not written read as 0 when they were past the file's end.
    CWritableFileMap(int fd, std::uint64_t offset, std::uint64_t size);
    CWritableFileMap(const CWritableFileMap&) = delete;
    CWritableFileMap& operator=(const CWritableFileMap&) = delete;
    // Unmaps the range; what was written through it stays in the file.
    ~CWritableFileMap();

    bool IsValid() const { return m_data != nullptr; }
    std::uint8_t* GetData() const { return m_data; }
    std::uint64_t GetSize() const { return m_size; }
    // Has the system make the range's pages ready for writing on threads of their own, so
    // that a first write into a page then seldom waits for the page to be made. Joined on
    // unmapping.
    void PrepareBehind();
    // Unmaps `map` on a thread of its own (at once when none can be had): what was written
    // through it is the file's already, and unmapping a large range written through costs
    // about a tenth of writing it.
    static void ReleaseBehind(std::unique_ptr<CWritableFileMap> map);

private:
    void* m_base = nullptr;
    std::size_t m_baseBytes = 0;
    std::uint8_t* m_data = nullptr;
    std::uint64_t m_size = 0;
    std::thread m_preparers[2];
};
