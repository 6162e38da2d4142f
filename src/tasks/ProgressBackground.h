// CProgressBackground: the progress reporter of a background task. It forwards positions,
// texts and cancel polling to the task (a task server, or a task whose root is one) as
// thread messages. Used on the task's worker thread only.
#pragma once

#include <cstdint>

#include "settings/Progress.h"

class CTask;

class CProgressBackground : public CProgress {
public:
    explicit CProgressBackground(CTask* owner);

    // Reports position / (maximum - minimum) to the owner.
    void SetPosition(std::uint32_t position) override;
    // As the base, and forgets an earlier cancel.
    int Begin(std::uint32_t steps, const char* title, std::int32_t unused1 = 0,
              std::int32_t unused2 = 0) override;
    // Keeps the reporter active.
    void End() override;
    // Polls the owner; once true, stays true until the next Begin.
    bool IsCancelled() override;
    void SetText(const char* text) override;

    CTask* GetOwner() const { return m_owner; }

private:
    CTask* m_owner;
    bool m_cancelled = false;
};
