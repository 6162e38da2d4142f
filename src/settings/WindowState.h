// CWindowState: the saved placement of one window, as the preferences keep it (one per
// window index) and the window layer stores and restores it: the rectangle in screen
// coordinates and whether the window was open. Keyed form: "streamableVersion", "Left",
// "Right", "Top", "Bottom", "Open"; the binary form is the rectangle's.
#pragma once

#include <cstdint>

#include "core/XRect.h"

class CWindowState : public CXRect {
public:
    // Right and bottom both hold this value for a window that was maximised.
    static constexpr std::int32_t kMaximizedMarker = -7913;

    CWindowState() = default;
    CWindowState(const CWindowState&) = default;
    CWindowState& operator=(const CWindowState&) = default;
    ~CWindowState() override = default;

    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    bool IsMaximized() const { return m_right == kMaximizedMarker && m_bottom == kMaximizedMarker; }
    // A window collapsed to its title is stored with a height of 1.
    bool IsCollapsed() const { return m_bottom == m_top + 1; }

    std::uint8_t m_visible = 0;
};
