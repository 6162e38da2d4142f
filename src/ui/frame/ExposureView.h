// The exposure scale: an owner-drawn bar from under-exposed (grey) through good (green) to
// clipped (red), with ticks at whole stops below full exposure when the current device has a
// camera, and a marker at the current exposure level in percent of the bar. The level is
// computed from the image data's statistics by ComputeExposureLevel; 90 % of the bar is the
// point of full exposure.
#pragma once

#include <cstdint>

#include <QWidget>

class IPreviewViewLink;
class QPainter;

// The exposure level of an image with `clipped` the fraction of clipped samples (0..1) and
// `highlight` the highest channel highlight level (0..255): a clipped share that rounds
// above 90 on the 20 x c^(1/7) + 80 scale, else the highlight's share of 90.
int ComputeExposureLevel(double clipped, int highlight);

// The hint of a level: "Increase exposure level" below 75, "Decrease exposure level" above
// 90, empty in between.
const char* ExposureHintEnglish(int level);
unsigned ExposureHintString(int level);

class CExposureView : public QWidget {
public:
    static constexpr int kDefaultLevel = 85;

    explicit CExposureView(QWidget* parent = nullptr);

    // Stores the level and repaints when it changed.
    void SetLevel(int level);
    int GetLevel() const { return m_nLevel; }
    void SetView(IPreviewViewLink* view) { m_pView = view; }

    // Draws the scale into the client rectangle `client`.
    void DrawItem(QPainter& painter, const QRect& client);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawTicks(QPainter& painter, const QRect& client);

    IPreviewViewLink* m_pView = nullptr;
    std::uint16_t m_nLevel = kDefaultLevel;
};
