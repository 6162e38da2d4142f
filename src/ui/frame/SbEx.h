// CSbEx: the main frame's status bar. Five panes: 0 free text; 1 the approval level of the
// open raw capture file as a small three-state button that cycles on click; 2 the status
// text, covered by a moving progress bar while the preview is recomputed; 3 the task progress
// bar with its text; 4 the state of the current device with its icon. What it asks of the
// preview window (an image, the approval level of its file, the camera connection), the
// scanner-only mode and the camera model comes through replaceable sources.
#pragma once

#include <array>
#include <functional>

#include <QPixmap>
#include <QStatusBar>
#include <QString>

class IPreviewWindowLink;
class QLabel;
class QProgressBar;
class QWidget;

class CSbEx : public QStatusBar {
public:
    static constexpr int kPaneCount = 5;
    // Command ids of the panes (0 for a separator) and their widths.
    static constexpr std::array<int, kPaneCount> kPaneIds{0, 7915, 0, 7913, 7914};
    static constexpr std::array<int, kPaneCount> kPaneWidths{176, 30, 200, 300, 100};
    // The control ids of the two progress bars and the pictures of the panes.
    static constexpr int kPreviewBarId = 2100;
    static constexpr int kTaskBarId = 2101;
    static constexpr int kUnlitBitmap = 578;
    static constexpr int kFirstLevelBitmap = 568;
    static constexpr int kDeviceIcon = 362;
    static constexpr std::uint32_t kBitmapKeyColor = 0xFF00FF;
    // The approval button: 14 pixels high, grown by 1 on every side and kept within pane 1;
    // its three level pictures are at most 10 pixels square.
    static constexpr int kApprovalButtonHeight = 14;
    static constexpr int kLevelBitmapSize = 10;

    struct CSources {
        std::function<IPreviewWindowLink*()> previewWindow;
        std::function<bool()> scannerOnly;
        std::function<int()> cameraModel;
    };

    explicit CSbEx(QWidget* parent = nullptr);
    ~CSbEx() override;

    // By default the application's preview window, scanner-only mode and camera model.
    void SetSources(CSources sources);

    // Pane 0 gets the width (-1: 176); when that changed, every pane gets its style and
    // width; with `createControls` the progress bars, the device icon and the tool tip are
    // made. True.
    bool SetupPanes(int firstPaneWidth, bool createControls);
    int GetPaneWidth(int pane) const;
    void SetPaneWidth(int pane, int width);
    void SetPaneText(int pane, const QString& text);
    QString GetPaneText(int pane) const;
    QWidget* GetPane(int pane) const;

    void SetDeviceStatus(const QString& text, int state, bool force);
    int GetDeviceStatus() const { return m_nDeviceState; }
    // What pane 4 shows: the device text, the scanner-only text (drawn 5 pixels further
    // right), and the icon slot drawn (-1 for none).
    QString GetDeviceStateText() const;
    QString GetScannerOnlyText() const;
    int GetDeviceIconSlot() const;

    void SetApprovalLevel(int level);
    int GetApprovalLevel() const { return m_nApprovalLevel; }
    bool IsApprovalEnabled() const { return !m_bDisabled; }
    // The next level, written into the file; the level the file then holds is shown.
    void CycleApprovalLevel();

    int SetTaskProgress(int position, const QString& text, int range, bool hide);
    void BeginPreviewProgress(const QString& text);
    void StepPreviewProgress();
    void EndPreviewProgress();
    bool IsPreviewProgressRunning() const { return m_bPreviewProgress; }

    QProgressBar* GetPreviewBar() const { return m_pPreviewBar; }
    QProgressBar* GetTaskBar() const { return m_pTaskBar; }
    // How often a pane was asked to repaint.
    int GetRepaintCount(int pane) const;

    // The approval button's mouse and painting (pane 1).
    void OnApprovalPress(const QPoint& point);
    void OnApprovalRelease(const QPoint& point);
    // The pointer came over pane 1 or left it.
    void OnApprovalHover(bool over);
    bool IsApprovalHot() const { return m_bHot; }
    void PaintApprovalPane(QWidget* pane);
    void PaintDevicePane(QWidget* pane);

private:
    IPreviewWindowLink* GetPreviewWindow() const;
    bool UpdateApprovalEnabled();
    void RepaintPane(int pane);
    QRect ApprovalInnerRect() const;

    CSources m_sources;
    std::array<QWidget*, kPaneCount> m_panes{};
    std::array<int, kPaneCount> m_repaints{};
    QLabel* m_pTextPane = nullptr;
    QLabel* m_pStatusPane = nullptr;

    QString m_taskText;
    int m_nTaskPosition = -1;
    int m_nTaskRange = -1;
    int m_nTaskShown = 0;

    std::array<QPixmap, 3> m_deviceIcons;
    QString m_deviceText;
    int m_nDeviceState = 0;

    int m_nApprovalLevel = -1;
    QRect m_clickRect;
    bool m_bPreviewProgress = false;
    bool m_bHot = false;
    bool m_bPressed = false;
    bool m_bDisabled = true;
    bool m_bHover = false;
    bool m_bButtonDown = false;

    QProgressBar* m_pPreviewBar = nullptr;
    QProgressBar* m_pTaskBar = nullptr;
};
