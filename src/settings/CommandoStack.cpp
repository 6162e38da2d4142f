#include "settings/CommandoStack.h"

CCommandoStack::CCommandoStack(int capacity) : m_capacity(capacity > 0 ? capacity : 1) {}

void CCommandoStack::Push(const std::u16string& line) {
    if (static_cast<int>(m_entries.size()) >= m_capacity)
        m_entries.pop_front();
    m_entries.push_back(line);
    m_position = static_cast<int>(m_entries.size());
}

std::u16string CCommandoStack::Step(bool forward) {
    const int count = static_cast<int>(m_entries.size());
    if (count == 0)
        return {};
    if (forward) {
        if (m_position < 0 || m_position >= count - 1)
            m_position = 0;
        else
            ++m_position;
    } else {
        if (m_position >= 1 && m_position <= count - 1)
            --m_position;
        else
            m_position = count - 1;
    }
    return GetCurrent();
}

std::u16string CCommandoStack::GetCurrent() const {
    if (m_position < 0 || m_position >= static_cast<int>(m_entries.size()))
        return {};
    return m_entries[static_cast<std::size_t>(m_position)];
}
