// Progress reporting: the interface through which long operations report their progress
// and ask about cancellation, and MedianOfFive. The reporter of background tasks is in
// tasks/ProgressBackground.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

// The silent reporter: every display operation does nothing and cancel is never asked.
// A run is Begin, then SetFraction or SetPosition with IsCancelled between steps, then End.
class CProgress {
public:
    CProgress() = default;
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;
    virtual ~CProgress() = default;

    virtual void SetPosition(std::uint32_t position);
    // Range 0 to steps, sub-range 0 to 1, active, position 0, the title as caption and no
    // text. The last two arguments are not used by any reporter. Answers 0.
    virtual int Begin(std::uint32_t steps, const char* title, std::int32_t unused1 = 0,
                      std::int32_t unused2 = 0);
    virtual void End();
    virtual bool IsCancelled();
    // Remembers the text for GetText; reporters that show it call this first.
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
    // The title given to the last Begin (empty for none) and the last text set since then:
    // an operation that shares a reporter with its caller only fills in what is missing.
    const std::string& GetCaption() const { return m_caption; }
    const std::string& GetText() const { return m_text; }

protected:
    std::uint32_t m_minimum = 0;
    std::uint32_t m_maximum = 1000;
    double m_subRangeStart = 0.0;
    double m_subRangeEnd = 1.0;
    bool m_active = false;
    double m_currentPosition = 0.0;
    bool m_cancelEnabled = true;
    std::string m_caption;
    std::string m_text;
};

// The third of the five values in ascending order. Inline: per-pixel loops of the raw
// corrections and the film detector call it.
inline std::uint16_t MedianOfFive(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d,
                                  std::uint16_t e) {
    // Without branches: the larger of the two pairs' smaller values and the smaller of their
    // larger ones leave out the lowest and the highest of the four; the median of those two
    // and e is the median of all five.
    const std::uint16_t low = std::max(std::min(a, b), std::min(c, d));
    const std::uint16_t high = std::min(std::max(a, b), std::max(c, d));
    return std::max(std::min(low, high), std::min(std::max(low, high), e));
}
