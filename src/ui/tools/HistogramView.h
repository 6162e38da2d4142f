// The levels display of one channel (master, red, green or blue): the histogram, the shadow,
// midtone and highlight markers under it and, on the master view, the output-level dots at
// its right. Dragging or stepping a marker writes the correction record at once, mirrors the
// level fields and hands live feedback tables to the preview; Alt-dragging the master shadow
// or highlight shows only the pixels the new level clips.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QAbstractButton>
#include <QPoint>
#include <QRect>

class CGammaCurve;
class CHistogramView;
class CImageCorrection;
class CSinglePointCurve;
class IHistogramStops;
class IPreviewViewLink;
class QString;

// What a view needs of the window that holds it.
class IHistogramViewOwner {
public:
    virtual ~IHistogramViewOwner() = default;
    virtual IPreviewViewLink* GetPreviewView() = 0;
    // Writes a level field (nothing when the text is unchanged; not taken as a user edit).
    virtual void SetFieldText(int fieldId, const QString& text) = 0;
    virtual void EnforceLevelGap(int fieldId) = 0;
    virtual void SyncMasterLevels(bool masterChanged) = 0;
    // The field's current value counts as applied.
    virtual void MarkFieldApplied(int fieldId) = 0;
    virtual void UpdatePreview(int kind) = 0;
    // The other views drop their selected marker.
    virtual void DeselectOtherViews(CHistogramView* view) = 0;
    // Cut-off mode renders without the output histogram and with the correction windows
    // not following the record.
    virtual void SetOutputAllowed(bool allowed) = 0;
    virtual void SetCorrectionUiFlag(bool on) = 0;
    // The dot labels (three characters each).
    virtual void SetDotLabel(int marker, const QString& text) { (void)marker, (void)text; }
    // The crop-mask display of the preview window is on.
    virtual bool IsCropMaskShown() { return false; }
    // The camera conversions of the f-stop texts; null without a camera.
    virtual IHistogramStops* GetStops() { return nullptr; }
    // The window shows the output histogram: the input markers take their output pictures.
    virtual bool ShowsOutputHistogram() const { return false; }
};

class CHistogramView : public QAbstractButton {
public:
    explicit CHistogramView(QWidget* parent = nullptr);
    ~CHistogramView() override;

    void Init(IHistogramViewOwner* window, int channel, CImageCorrection* correction, int shadowFieldId,
              int midtoneFieldId, int highlightFieldId);
    void LayoutPlot();
    void UpdateFields();
    void ShowCursorLevel(std::uint16_t value);
    // The level of the cursor line (255: none shown yet).
    int GetCursorLevel() const { return m_CursorLevel; }
    void ClearCounts() { m_Counts.fill(0); }
    // Writes a marker value into the record and refreshes its field.
    void SetLevel(int marker, float value);
    float GetLevel(int marker) const;
    // Limits of a marker from the current record.
    void ComputeLimits(int marker);
    void SelectMarker(int marker);
    // One arrow step of the selected marker (key Left, Right, Up or Down); true when handled.
    bool StepSelected(int key, bool ctrl);
    // The window is activated or deactivated: the selection is hidden meanwhile.
    void OnActivate(bool active);

    QRect MarkerRect(int marker) const;
    const QRect& GetPlotRect() const { return m_PlotRect; }
    int GetTrackIdx() const { return m_TrackIdx; }
    bool IsCutOffMode() const { return m_bCutOffMode; }
    // A marker drag holds the mouse.
    bool IsCapturing() const { return m_bCaptured; }
    int GetChannel() const { return m_Channel; }

    std::array<std::uint8_t, 256> m_Counts{};
    bool m_bCameraMode = true;
    bool m_bNoEVScale = false;
    std::int16_t m_TrackIdx = -1;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool ApplyHistogramOn() const;
    int Shadow() const;
    int Highlight() const;
    int DotValue(int marker) const;
    void SetDotValue(int marker, int value);
    void PrepareFeedbackBase(int marker);
    void SendFeedback(float value);
    // A channel midtone drag: each of the three channel curves gets the point (its grey
    // value, the average of the three) and is rebuilt; each table is its curve's live table
    // against the one at the drag's start (identity for a curve not prepared).
    void SetChannelMidtoneCurves(const int grays[3], std::uint8_t tables[3][256]);
    void SendTables(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue);
    void StartCutOffMode(bool alt);
    void UpdateCutOffModeFeedback(int newValue);
    void UpdateDotLabels(int marker);
    int FieldOf(int marker) const;

    std::unique_ptr<CGammaCurve> m_pGammaCurve;
    std::array<std::uint8_t, 256> m_gammaStart{};
    std::array<std::unique_ptr<CSinglePointCurve>, 3> m_pMidCurves;
    std::array<std::array<std::uint8_t, 256>, 3> m_midStart{};
    std::int16_t m_SavedTrackIdx = -1;
    bool m_HiresWasOn = false;
    int m_LastCutOffValue = -1;
    bool m_bCutOffMode = false;
    std::uint8_t m_StartLevels[3] = {0, 0, 255};
    QRect m_PlotRect;
    int m_Channel = 0;
    int m_FieldIds[3] = {0, 0, 0};
    QPoint m_DownPos;
    float m_StartValue = 0.0f;
    int m_LastX = 0;
    int m_LastY = 0;
    float m_MinValue = 0.0f;
    float m_MaxValue = 255.0f;
    int m_OriginX = 0;
    int m_Span = 255;
    int m_KeyRepeat = 0;
    bool m_bCaptured = false;
    bool m_bMoved = false;
    IHistogramViewOwner* m_pWindow = nullptr;
    CImageCorrection* m_pCorrection = nullptr;
    std::uint8_t m_CursorLevel = 255;
};
