// The wait cursor of operations below the user interface. The user interface installs the
// object that shows it; without one (tools, tests) nothing shows. A CWaitCursorScope shows the
// cursor for its lifetime, on every way out of the scope.
#pragma once

class IWaitCursor {
public:
    virtual ~IWaitCursor() = default;
    // Calls nest: the cursor goes back when the last begin has its end.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
};

// The installed wait cursor (null: none). The caller keeps the object alive while installed.
void SetWaitCursor(IWaitCursor* cursor);
IWaitCursor* GetWaitCursor();

class CWaitCursorScope {
public:
    CWaitCursorScope();
    ~CWaitCursorScope();
    CWaitCursorScope(const CWaitCursorScope&) = delete;
    CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;

private:
    IWaitCursor* m_cursor;
};
