// CFocusMeter: a bar that shows a focus level between 0 and 1 with a marker at the highest
// of the last twelve levels. The live video detail window feeds it the camera's focus
// measure at the point the user looks at.
#pragma once

#include <array>

#include <QPushButton>

class CCamera;
class QPoint;

class CFocusMeter : public QPushButton {
public:
    static constexpr int kRingSize = 12;

    explicit CFocusMeter(QWidget* parent = nullptr);

    // Clamps the value to 0..1, keeps it in the ring and repaints at once when the value or
    // the peak changed.
    void SetValue(double value);
    // The camera's focus measure at the sensor point (x column, y row), then SetValue.
    void SetFromFocusLevel(const QPoint& point, CCamera* camera);

    float GetValue() const { return m_fValue; }
    float GetPeak() const { return m_fPeak; }
    int GetRepaintCount() const { return m_nRepaints; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_fValue = 0.0f;
    float m_fPeak = 0.0f;
    std::array<float, kRingSize> m_ring{};
    int m_nWritten = 0;
    int m_nValid = 0;
    int m_nRepaints = 0;
};
