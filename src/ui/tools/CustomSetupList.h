// The pieces of the custom setups menu window that belong here: the entry it keeps per menu
// line, and its owner-drawn list (CCustomSetupList) with 18-pixel lines and the hit test its
// mouse handlers use. The window keeps the list scrolled where it was while it refills it
// (CPreserveListTopIndex<short>).
#pragma once

#include <string>

#include <QPoint>

#include "ui/kit/GenericListBox.h"

// One menu line of the setup list.
struct CCustomSetupEntry {
    static constexpr int kTitleLineId = -4711;
    int m_id = 0;
    bool m_bShown = false;     // listed in the setups menus (accepted, for a title line)
    bool m_bTitleLine = false; // the id is kTitleLineId
    std::string m_name;        // UTF-8
};

// The entry of a menu line: a title line when the id says so.
CCustomSetupEntry MakeCustomSetupEntry(int id, bool shown, const std::string& name);

class CCustomSetupList : public CGenericListBox<short> {
public:
    static constexpr int kItemHeight = 18;
    explicit CCustomSetupList(QWidget* parent = nullptr);
    ~CCustomSetupList() override;

    int MeasureItem(int) const override { return kItemHeight; }
    // -1 above the list; else the line at the point's height from the top line on. The count
    // is not checked: the callers compare with it.
    int ItemFromPoint(const QPoint& point);
};
