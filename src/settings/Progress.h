// Progress reporting: the interface through which long operations report their progress
// and ask about cancellation, its reporter for background tasks, and MedianOfFive.
#pragma once

#include <cstdint>

class CTask;

// The silent reporter: every display operation does nothing and cancel is never asked.
// A run is Begin, then SetFraction or SetPosition with IsCancelled between steps, then End.
class CProgress {
public:
    CProgress() = default;
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;
    virtual ~CProgress() = default;

    virtual void SetPosition(std::uint32_t position);
    // Range 0 to steps, sub-range 0 to 1, active, position 0. The last two arguments are
    // not used by any reporter. Answers 0.
    virtual int Begin(std::uint32_t steps, const char* title, std::int32_t unused1 = 0,
                      std::int32_t unused2 = 0);
    virtual void End();
    virtual bool IsCancelled();
    virtual void SetText(const char* text);
    virtual void SetInfoText(const char* text);
    virtual void ShowStateText(bool flag, std::int32_t number, std::int16_t count);
    virtual void ShowMessage(int index);
    virtual bool Confirm(const char* text);
    virtual void EnableCancel(bool enable);

    // Maps the fraction through the sub-range onto the range, truncated toward zero, and
    // passes the position to SetPosition.
    void SetFraction(double fraction);
    // A nested step reports its own 0..1 while the position moves only through its share.
    void SetSubRange(double start, double end);
    double GetSubRangeStart() const { return m_subRangeStart; }
    double GetSubRangeEnd() const { return m_subRangeEnd; }
    bool IsActive() const { return m_active; }

    std::uint32_t GetMinimum() const { return m_minimum; }
    std::uint32_t GetMaximum() const { return m_maximum; }
    double GetCurrentPosition() const { return m_currentPosition; }
    bool IsCancelEnabled() const { return m_cancelEnabled; }

protected:
    std::uint32_t m_minimum = 0;
    std::uint32_t m_maximum = 1000;
    double m_subRangeStart = 0.0;
    double m_subRangeEnd = 1.0;
    bool m_active = false;
    double m_currentPosition = 0.0;
    bool m_cancelEnabled = true;
};

// The reporter of a background task: forwards positions, texts and cancel polling to the
// task (a task server, or a task whose root is one) as thread messages. Used on the
// task's worker thread only.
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

// The third of the five values in ascending order.
std::uint16_t MedianOfFive(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d,
                           std::uint16_t e);
