// The preview's exchangeable mouse tools: each tool is a CToolHandler; the application owns
// one CToolManager with nine tool slots and the index of the active tool. The preview view
// hands its mouse, key and cursor events to the active tool; tool windows install their
// tools and select them when the user presses their pick button. A tool may be tied to a
// mode button that shows whether it is active.
#pragma once

#include <array>
#include <cstdint>

#include <QCursor>

class CModeButton;
class QWidget;

class CToolHandler {
public:
    CToolHandler(QWidget* view, const QCursor& cursor, CModeButton* button);
    virtual ~CToolHandler();
    CToolHandler(const CToolHandler&) = delete;
    CToolHandler& operator=(const CToolHandler&) = delete;

    // The mouse and key operations take the event's flags and point or key; true when the
    // tool handled it.
    virtual bool OnKeyDown(unsigned key, unsigned repeat, unsigned flags);
    // Gives the view the keyboard focus; false.
    virtual bool OnLButtonDown(unsigned flags, QPoint point);
    virtual bool OnLButtonUp(unsigned flags, QPoint point);
    virtual bool OnMouseMove(unsigned flags, QPoint point);
    // The mouse left the view; the point is in document coordinates (client plus scroll
    // position), the flags 0.
    virtual bool OnMouseLeave(unsigned flags, QPoint point);
    virtual bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // The tool of `nextTool` takes over.
    virtual bool Deactivate(int nextTool);
    virtual void SetActive(bool active);
    virtual QCursor GetCursor() const;
    // Over the tool's own view (and its client area): shows the tool's cursor; true.
    virtual bool OnSetCursor(QWidget* window, bool overClient);
    virtual void ShowPixelValue(int x, int y, int z, std::uint16_t red, std::uint16_t green, std::uint16_t blue);
    virtual void ApplyPickedColor(std::uint16_t red, std::uint16_t green, std::uint16_t blue);

    QWidget* GetView() const { return m_pView; }
    CModeButton* GetModeButton() const { return m_pModeButton; }
    // Whether the tool takes a colour picked with Ctrl in a detail view (ApplyPickedColor).
    bool PicksColor() const { return m_bPicksColor != 0; }

protected:
    // Set only by the correction pick tools.
    std::uint8_t m_bPicksColor = 0;
    QCursor m_hCursor;
    QWidget* m_pView;
    CModeButton* m_pModeButton;
    // The subclasses' own state bits.
    std::uint8_t m_flags = 0;
};

class CToolManager {
public:
    static constexpr int kToolCount = 9;
    // Slot numbers.
    static constexpr int kCropTool = 0;
    static constexpr int kColorPickTool = 4;
    static constexpr int kPreviewPickTool = 5;
    static constexpr int kGradationPickTool = 6;
    static constexpr int kColorInfoPickTool = 7;
    static constexpr int kNeutralPickTool = 8;

    CToolManager();
    virtual ~CToolManager();
    CToolManager(const CToolManager&) = delete;
    CToolManager& operator=(const CToolManager&) = delete;

    // Makes the tool of the slot active (0 to 8); nothing when the slot is empty.
    void SelectTool(std::uint8_t index);
    CToolHandler* GetCurrentTool() const;
    // The manager owns the handler from then on (a handler already in the slot is deleted).
    void SetTool(int index, CToolHandler* handler);
    CToolHandler* GetTool(int index) const;
    std::uint8_t GetCurrentIndex() const { return static_cast<std::uint8_t>(m_nCurrentTool); }

private:
    std::int16_t m_nCurrentTool = 0;
    std::array<CToolHandler*, kToolCount> m_Tools{};
};

// Sets the handler's mode button up or down when it has one.
void SetToolButtonState(CToolHandler* handler, bool down);
