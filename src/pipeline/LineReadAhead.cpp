#include "pipeline/LineReadAhead.h"

#include <system_error>

#include "pipeline/LineCorrection.h"
#include "scanner/Scanner.h"

CLineReadAhead::CLineReadAhead(CScanner* source, std::uint32_t gammaWidth, std::size_t lineValues,
                               const CLineCorrection* mapAhead)
    : m_source(source), m_mapAhead(mapAhead), m_gammaWidth(gammaWidth), m_lineValues(lineValues),
      m_storage(std::make_unique<std::uint16_t[]>(lineValues * kLines)) {}

CLineReadAhead::~CLineReadAhead() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_reader.joinable())
        m_reader.join();
}

bool CLineReadAhead::Start() {
    try {
        m_reader = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CLineReadAhead::Run() {
    for (;;) {
        std::uint16_t* slot = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || m_read - m_released < kLines; });
            if (m_stop)
                return;
            slot = Slot(m_read);
        }
        std::uint16_t result = 0;
        std::exception_ptr error;
        bool mapped = false;
        try {
            std::uint32_t count = 0;
            result = m_source->ReadLine(slot, count);
            if (result == 0) {
                m_source->ApplyGamma(slot, m_gammaWidth);
                // Asked after the read, which is when the caller may have caught up.
                if (m_mapAhead != nullptr) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    mapped = m_read - m_taken >= kMapAheadLines;
                }
                if (mapped)
                    m_mapAhead->MapAhead(slot);
            }
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (result == 0 && !error) {
                m_mapped[m_read % kLines] = mapped;
                ++m_read;
            } else {
                m_ended = true;
                m_endResult = result;
                m_error = error;
            }
        }
        m_changed.notify_all();
        if (result != 0 || error)
            return;
    }
}

std::uint16_t* CLineReadAhead::Next(std::uint16_t& result, bool& mapped) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_read > m_taken || m_ended; });
    if (m_read > m_taken) {
        mapped = m_mapped[m_taken % kLines];
        return Slot(m_taken++);
    }
    if (m_error)
        std::rethrow_exception(m_error);
    result = m_endResult;
    return nullptr;
}

void CLineReadAhead::Release() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_released < m_taken)
            ++m_released;
    }
    m_changed.notify_all();
}
