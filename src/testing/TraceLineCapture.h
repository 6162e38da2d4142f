// Collects the trace lines of a scope: switches the event log and the given trace categories
// on, keeps the text of each line from the first occurrence of `marker` on (lines without it
// are dropped), and puts the settings back when the scope ends.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/DebugSettings.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/UIMessage.h"

class CTraceLineCapture {
public:
    CTraceLineCapture(std::uint32_t categories, std::string marker) : m_marker(std::move(marker)) {
        CDebugSettings* settings = GetDebugSettings();
        m_savedLogEvent = settings && settings->m_LogEvent;
        if (settings)
            settings->m_LogEvent = true;
        m_savedMask = GetTraceMask();
        SetTraceMask(m_savedMask | categories);
        Active() = this;
        SetTraceToDebugWindowHandler([](const std::u16string& line) {
            if (CTraceLineCapture* capture = Active())
                capture->Take(WideToUtf8String(line));
        });
    }
    ~CTraceLineCapture() {
        SetTraceToDebugWindowHandler(nullptr);
        Active() = nullptr;
        SetTraceMask(m_savedMask);
        if (CDebugSettings* settings = GetDebugSettings())
            settings->m_LogEvent = m_savedLogEvent;
    }
    CTraceLineCapture(const CTraceLineCapture&) = delete;
    CTraceLineCapture& operator=(const CTraceLineCapture&) = delete;

    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    static CTraceLineCapture*& Active() {
        static CTraceLineCapture* active = nullptr;
        return active;
    }
    void Take(const std::string& line) {
        const std::size_t at = line.find(m_marker);
        if (at == std::string::npos)
            return;
        std::string text = line.substr(at);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        m_lines.push_back(text);
    }

    std::string m_marker;
    std::vector<std::string> m_lines;
    std::uint32_t m_savedMask = 0;
    bool m_savedLogEvent = false;
};
