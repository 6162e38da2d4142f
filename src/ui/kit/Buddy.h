// CBuddy<T>: the link of a button to its partner button. Each of the two keeps a pointer to
// the other; whichever goes first clears its partner's pointer back to it (ClearPartner from
// its destructor), so the one left never points at a destroyed button.
#pragma once

template <class T>
class CBuddy {
public:
    T* GetBuddy() const { return m_pBuddy; }
    void SetBuddy(T* partner) { m_pBuddy = partner; }

protected:
    CBuddy() = default;
    ~CBuddy() = default;
    // Called by the destructor of the button: the partner's link back goes null.
    template <class Self>
    void ClearPartner(Self* self) {
        if (m_pBuddy && m_pBuddy->GetBuddy() == self)
            m_pBuddy->SetBuddy(nullptr);
        m_pBuddy = nullptr;
    }

    T* m_pBuddy = nullptr;
};
