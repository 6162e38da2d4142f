// CColorInfoView: one colour reading shown as a single owner-drawn row: an optional point
// number, an optional sign, an optional value box (the exposure of the spot in stops) and up
// to four bracketed channel boxes whose meaning follows the output colour mode (R, G, B;
// C, M, Y, K in percent; or one grey value). The owner takes the reading and hands it over
// with SetValues, repainting only when that reports a change.
#pragma once

#include <array>
#include <cstdint>

#include <QWidget>

class QPainter;

// Five floats: the value in stops, then up to four channel values.
struct CColorReading {
    float value = 0.0f;
    std::array<float, 4> channels{};
};

class CColorInfoView;

// An owner that keeps pointers to its rows and drops the one whose window goes.
class IColorInfoViewOwner {
public:
    virtual ~IColorInfoViewOwner() = default;
    virtual void ForgetView(CColorInfoView* view) = 0;
};

class CColorInfoView : public QWidget {
public:
    // `pointNumber` 0: no number box; n > 0 shows the number n - 1.
    explicit CColorInfoView(int pointNumber, QWidget* parent = nullptr);
    ~CColorInfoView() override;

    // Keeps the current values as the previous ones and stores the reading (channels
    // truncated toward zero to 16 bits) and the mode: true when the value moved by 0.01 or
    // more, a channel differs or the mode changed.
    bool SetValues(const CColorReading& reading, int colorMode);
    void GetValues(CColorReading& reading) const;

    // What the owner sets directly (then it invalidates the view).
    bool m_bShowSign = false;
    bool m_bShowValueBox = true;
    bool m_bSoftProof = false;
    std::array<std::int16_t, 4> m_Gaps{};
    int m_nColorMode = 0;

    int GetPointNumber() const { return m_nPointNumber; }
    float GetValue() const { return m_fValue; }
    const std::array<std::int16_t, 4>& GetChannels() const { return m_Channels; }

    void SetOwner(IColorInfoViewOwner* owner) { m_pOwner = owner; }

    // Paints the row into `client` (the view's own rectangle, or a test's image).
    void Draw(QPainter& painter, const QRect& client);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IColorInfoViewOwner* m_pOwner = nullptr;
    float m_fValue = 0.0f;
    std::array<std::int16_t, 4> m_Channels{};
    std::int16_t m_nPointNumber;
    std::array<float, 5> m_Previous{};
};
