// CLineReadAhead: reads a file source's lines on a thread of its own, a few lines ahead of
// the caller, so that reading and converting the next lines overlaps the correction of the
// last one. The lines come out in order; each stays valid until it is released. Nothing of
// the source is touched by the caller's thread while the reader runs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

class CScanner;

class CLineReadAhead {
public:
    // Lines read ahead of the caller at most.
    static constexpr int kLines = 16;

    // Lines of up to `lineValues` values from `source` (borrowed), each put through its
    // ApplyGamma for `gammaWidth` pixels as it is read. Throws std::bad_alloc.
    CLineReadAhead(CScanner* source, std::uint32_t gammaWidth, std::size_t lineValues);
    CLineReadAhead(const CLineReadAhead&) = delete;
    CLineReadAhead& operator=(const CLineReadAhead&) = delete;
    // Stops the reader and waits for it.
    ~CLineReadAhead();

    // Starts reading; false (nothing read) when no thread can be had.
    bool Start();
    // The next line, waiting for it; null once the source answered anything but a line:
    // `result` is then that answer. An exception of the source's read is thrown here.
    const std::uint16_t* Next(std::uint16_t& result);
    // Gives the line Next returned back to the reader.
    void Release();

private:
    void Run();
    std::uint16_t* Slot(std::uint64_t line) const {
        return m_storage.get() + static_cast<std::size_t>(line % kLines) * m_lineValues;
    }

    CScanner* m_source;
    std::uint32_t m_gammaWidth;
    std::size_t m_lineValues;
    std::unique_ptr<std::uint16_t[]> m_storage;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_read = 0;     // lines the reader has put into their slots
    std::uint64_t m_taken = 0;    // lines Next has handed out
    std::uint64_t m_released = 0; // lines given back
    bool m_ended = false;
    std::uint16_t m_endResult = 0;
    std::exception_ptr m_error;
    bool m_stop = false;
    std::thread m_reader;
};
