// The base of the scope guards that save a control's state and restore it: a subclass saves
// in its constructor and restores in its destructor; the template's own operations do nothing.
#pragma once

template <typename T>
class CPreserve {
public:
    explicit CPreserve(T* control) : m_control(control) {}
    CPreserve(const CPreserve&) = delete;
    CPreserve& operator=(const CPreserve&) = delete;
    virtual ~CPreserve() = default;
    virtual void Save() {}
    virtual void Restore() {}

protected:
    T* m_control;
};
