// CCustomFrameList: the owner-drawn multi-selection list of the custom frame window. Each
// line shows one frame usable with the current scanner: a mark for the standard frames, the
// menu icon for the frames in the preview's frame menu, and the name (parts of a split frame
// indented when grouped). Mouse and keys feed back to the window: a click makes the first
// selected frame current, a double-click toggles its menu mark, Delete deletes, Ctrl+A
// selects all. Names wider than the column get their whole text as a tool tip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include "ui/kit/GenericListBox.h"

class CFrameManager;
class CFrameWindow;
class QPoint;

class CCustomFrameList : public CGenericListBox<short> {
public:
    static constexpr int kLineHeight = 18;
    // The name column and the width from which a name gets a tool tip.
    static constexpr int kNameLeft = 36;
    static constexpr int kNameRight = 250;
    static constexpr int kToolTipWidth = 249;
    // The drawing copies a name into a buffer of this many characters, the zero included.
    static constexpr int kNameBufferSize = 60;

    struct SLine {
        std::int32_t frameId = 0;
        bool inMenu = false;
    };

    explicit CCustomFrameList(QWidget* parent = nullptr);
    ~CCustomFrameList() override;

    void Bind(CFrameWindow* owner, CFrameManager* manager);
    CFrameWindow* GetOwner() const { return m_pOwner; }

    void RefillList(bool keepTop);
    // The first line of the frame; 0 when it is not listed.
    int FindLine(int frameId) const;
    SLine GetLineFrame(int index) const;
    void SelectLines(int frameId, short count, short visibleCount);
    void EnsureVisible(int line);
    void SelectAll();
    void ToggleMenuFlags();
    void ApplyMenuFlags();
    void MakeFirstSelectedCurrent();
    const std::vector<SLine>& GetLines() const { return m_items; }

    // The tool tip of the line under the point (list coordinates): the whole name when it is
    // wider than kToolTipWidth pixels, else empty; `tipAt` gets the tip's place (screen).
    QString GetToolTipText(const QPoint& point, QPoint* tipAt);
    // The text the line drawing shows for a name: at most kNameBufferSize - 1 characters, a
    // longer name ending in an ellipsis.
    static QString NameForDrawing(const std::string& name);

    void DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) override;
    int MeasureItem(int) const override { return kLineHeight; }
    // What a screen reader reads of a line: the frame's name, then ", in menu" when the line
    // carries the menu icon.
    QString GetLineText(int index) const override;

    // The handlers of the keys and mouse (also called directly by tests).
    void OnDoubleClick();
    void OnMousePressed();
    // True when the key was used (not passed on).
    bool OnKey(int key, bool ctrl);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CFrameWindow* m_pOwner = nullptr;
    CFrameManager* m_pFrameManager = nullptr;
    std::vector<SLine> m_items;
};
