// CMonitorView: the scanner monitor window's line view. It draws the last line read from the
// scanner as red, green and blue curves (or dots) on a full scale of 16384, a marker column
// with a readout of its values, the over-exposure warning, and on request the shading curve
// (the line's sharpness per segment, interpolated across the line). It reads the owner's
// controls through IMonitorViewOwner; the owner sets its settings every tick.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <QPointF>
#include <QWidget>

class CScannerSCSI;
class QScrollBar;
class QString;

class IMonitorViewOwner {
public:
    virtual ~IMonitorViewOwner() = default;
    // The scanner, or null; a scanner without a device interface greys the view.
    virtual CScannerSCSI* GetMonitorScanner() = 0;
    virtual bool IsOverviewChecked() = 0;   // `over`
    virtual bool IsFixedScaleChecked() = 0; // `floc`
    virtual void ShowShadingScale(std::int32_t scale) = 0;      // `scal`
    virtual void ShowSampleRange(int first, int last) = 0;     // `left`, `righ`
    virtual void ShowOverExposureIcon(bool shown) = 0;         // `wico`
    virtual void SetColorReadout(int red, int green, int blue) = 0;
    virtual void SetReadoutText(const QString& text) = 0;      // `rout`
};

class CMonitorView : public QWidget {
public:
    static constexpr std::size_t kPointsPerBuffer = 16384;

    CMonitorView(const std::uint16_t* samples, IMonitorViewOwner* owner, QWidget* parent = nullptr);
    ~CMonitorView() override;

    void SetSamples(const std::uint16_t* samples) { m_samples = samples; }
    const std::uint16_t* GetSamples() const { return m_samples; }
    // A drawing setting that changes redraws the view, whether or not a line comes in.
    void SetShading(bool on);
    void SetCurves(bool on);
    void SetPixelCount(std::uint32_t pixels) { m_pixels = pixels; }
    // A new step clears the marker.
    void SetPixelStep(std::int16_t step);
    void SetGridCount(int count);
    void SetChannel(int channel);
    void SetScrollPosition(int position);
    int GetScrollPosition() const { return m_scroll; }
    // The width of what the view scrolls over: 668 columns in overview, the pixel count
    // otherwise. The horizontal scroll bar covers what the view cannot show at once.
    void SetScrollSize(int width);
    QScrollBar* GetHorizontalScrollBar() const { return m_hScroll; }
    void ClearMarker();
    bool CanDrawCurves() const { return m_curvesPossible; }
    std::int32_t GetMarker() const { return m_marker; }
    std::int32_t GetShadingScale() const { return m_scale; }
    const std::array<std::int32_t, 40>& GetSegmentValues() const { return m_segments; }
    std::uint32_t GetPixelCount() const { return m_pixels; }
    std::int16_t GetPixelStep() const { return m_step; }

    // The segment values of the current line by the scanner's line analyser, scaled.
    void ComputeSegments();
    // Chooses the scale for these values and scales them.
    void ApplySegmentValues(const std::int32_t* values, int count);
    void UpdateReadout();
    // The marker as the mouse at column x sets it (nothing while Alt is held).
    void OnMouseMove(int x);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double ShadingPoint(std::uint32_t index) const;
    void UpdateScrollBar();
    // The height the curves are drawn in (above the scroll bar when it shows).
    int DrawHeight() const;

    IMonitorViewOwner* m_owner;
    const std::uint16_t* m_samples;
    std::uint32_t m_pixels = 0;
    std::int16_t m_step = 1;
    std::int32_t m_marker = -1;
    int m_scroll = 0;
    int m_scrollWidth = 0;
    QScrollBar* m_hScroll = nullptr;
    bool m_shading = false;
    bool m_curves = false;
    bool m_curvesPossible = false;
    std::uint8_t m_channel = 3;
    int m_grid = 20;
    std::array<std::int32_t, 40> m_segments{};
    std::int32_t m_scale = 0;
    bool m_buffersReady = false;
    std::array<std::vector<QPointF>, 4> m_points;
};
