#include "ui/frame/CustomSetupList.h"

CCustomSetupEntry MakeCustomSetupEntry(int id, bool shown, const std::string& name) {
    CCustomSetupEntry entry;
    entry.m_id = id;
    entry.m_bShown = shown;
    entry.m_bTitleLine = id == CCustomSetupEntry::kTitleLineId;
    entry.m_name = name;
    return entry;
}

CCustomSetupList::CCustomSetupList(QWidget* parent) : CGenericListBox<short>(parent) {}

CCustomSetupList::~CCustomSetupList() { DeleteAll(); }

int CCustomSetupList::ItemFromPoint(const QPoint& point) {
    if (point.y() < 0)
        return -1;
    return point.y() / kItemHeight + GetTopIndex();
}
