// Scope guards over the program's owner-drawn lists (CGenericListBox<T>) that keep what the
// user sees while a list is refilled: CPreserveListSelection<T> puts the selected lines and
// the top line back, CPreserveListTopIndex<T> only the top line. Neither restores a top
// line that the refilled list no longer has. User-interface thread only.
#pragma once

#include <vector>

#include "ui/kit/GenericListBox.h"

template <class T>
class CPreserveListSelection {
public:
    explicit CPreserveListSelection(CGenericListBox<T>* list) : m_pList(list) {
        if (m_pList) {
            m_pList->GetSelection(m_selection);
            m_nTopIndex = m_pList->GetTopIndex();
        }
    }
    virtual ~CPreserveListSelection() { Restore(); }
    CPreserveListSelection(const CPreserveListSelection&) = delete;
    CPreserveListSelection& operator=(const CPreserveListSelection&) = delete;

    // Clears the selection, selects the saved lines that still exist and scrolls back.
    void Restore() {
        if (!m_pList)
            return;
        m_pList->ClearSelection();
        m_pList->SelectIndices(m_selection);
        if (m_nTopIndex >= 0 && m_nTopIndex < m_pList->GetCount())
            m_pList->SetTopIndex(m_nTopIndex);
    }

private:
    std::vector<int> m_selection;
    int m_nTopIndex = -1;
    CGenericListBox<T>* m_pList;
};

template <class T>
class CPreserveListTopIndex {
public:
    explicit CPreserveListTopIndex(CGenericListBox<T>* list)
        : m_nTopIndex(list ? list->GetTopIndex() : -1), m_pList(list) {}
    virtual ~CPreserveListTopIndex() {
        if (m_pList && m_nTopIndex >= 0 && m_nTopIndex < m_pList->GetCount())
            m_pList->SetTopIndex(m_nTopIndex);
    }
    CPreserveListTopIndex(const CPreserveListTopIndex&) = delete;
    CPreserveListTopIndex& operator=(const CPreserveListTopIndex&) = delete;

private:
    int m_nTopIndex;
    CGenericListBox<T>* m_pList;
};
