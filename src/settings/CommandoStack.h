// The bounded command history of the debug console: the lines typed so far, oldest
// first, and a browse position that steps through them.
#pragma once

#include <deque>
#include <string>

class CCommandoStack {
public:
    explicit CCommandoStack(int capacity);
    CCommandoStack(const CCommandoStack&) = delete;
    CCommandoStack& operator=(const CCommandoStack&) = delete;
    virtual ~CCommandoStack() = default;

    // Appends the line, dropping the oldest when full; the position moves just past the newest.
    void Push(const std::u16string& line);
    // Moves the position (forward wraps from the newest to the oldest, backward from the
    // oldest to the newest) and returns the entry there. An empty history stays as it is.
    std::u16string Step(bool forward);
    // The entry at the position; empty when the position is outside the history.
    std::u16string GetCurrent() const;

    int GetPosition() const { return m_position; }
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    int GetCapacity() const { return m_capacity; }

private:
    int m_position = 0;
    int m_capacity;
    std::deque<std::u16string> m_entries;
};
