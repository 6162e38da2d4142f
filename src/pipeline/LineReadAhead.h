// CLineReadAhead: reads a file source's lines on a thread of its own, a few lines ahead of
// the caller, so that reading and converting the next lines overlaps the correction of the
// last one. It may also take the first stage of the correction, the engine's channel tables,
// off the caller: a line goes through them on the reader's thread while the caller has lines
// enough waiting, and is left to the caller otherwise, so that the work settles where there
// is time for it. The lines come out in order; each stays valid, and the caller's to change,
// until it is released. Nothing of the source is touched by the caller's thread while the
// reader runs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

class CLineCorrection;
class CScanner;

class CLineReadAhead {
public:
    // Lines read ahead of the caller at most.
    static constexpr int kLines = 16;
    // Lines waiting for the caller from which on the reader maps the next one itself.
    static constexpr int kMapAheadLines = 2;

    // Lines of up to `lineValues` values from `source` (borrowed), each put through its
    // ApplyGamma for `gammaWidth` pixels as it is read, then through `mapAhead`'s MapAhead
    // (borrowed, when set) while kMapAheadLines or more lines wait for the caller. Throws
    // std::bad_alloc.
    CLineReadAhead(CScanner* source, std::uint32_t gammaWidth, std::size_t lineValues,
                   const CLineCorrection* mapAhead = nullptr);
    CLineReadAhead(const CLineReadAhead&) = delete;
    CLineReadAhead& operator=(const CLineReadAhead&) = delete;
    // Stops the reader and waits for it.
    ~CLineReadAhead();

    // Starts reading; false (nothing read) when no thread can be had.
    bool Start();
    // The next line, waiting for it; null once the source answered anything but a line:
    // `result` is then that answer. An exception of the source's read is thrown here.
    // `mapped` tells whether the line went through the engine's tables.
    std::uint16_t* Next(std::uint16_t& result, bool& mapped);
    // Gives the line Next returned back to the reader.
    void Release();

private:
    void Run();
    std::uint16_t* Slot(std::uint64_t line) const {
        return m_storage.get() + static_cast<std::size_t>(line % kLines) * m_lineValues;
    }

    CScanner* m_source;
    const CLineCorrection* m_mapAhead;
    std::uint32_t m_gammaWidth;
    std::size_t m_lineValues;
    std::unique_ptr<std::uint16_t[]> m_storage;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_read = 0;     // lines the reader has put into their slots
    std::uint64_t m_taken = 0;    // lines Next has handed out
    std::uint64_t m_released = 0; // lines given back
    bool m_mapped[kLines] = {};   // whether the line of each slot went through the tables
    bool m_ended = false;
    std::uint16_t m_endResult = 0;
    std::exception_ptr m_error;
    bool m_stop = false;
    std::thread m_reader;
};
