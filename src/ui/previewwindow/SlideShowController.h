// CSlideShowController: the small floating dialog of a slide show (start, pause, previous,
// next, stop and the interval slider). It only drives its preview window, which owns the
// show's timer (5976) and the stepping.
#pragma once

#include <functional>

#include <QDialog>
#include <QPointer>
#include <QRect>

class CPreviewWindow;
class QAbstractButton;
class QSlider;

// The controller's controls.
inline constexpr int kSlideShowStartButton = 2139;
inline constexpr int kSlideShowPauseButton = 2138;
inline constexpr int kSlideShowPreviousButton = 32925;
inline constexpr int kSlideShowNextButton = 32924;
inline constexpr int kSlideShowStopButton = 32927;
inline constexpr int kSlideShowFrequencySlider = 2140;
inline constexpr int kSlideShowTimerId = 5976;

class CSlideShowController : public QDialog {
public:
    CSlideShowController(bool forward, CPreviewWindow* window);
    ~CSlideShowController() override;

    // Seconds between images (1..5 once written to the controls) and the direction.
    int m_Frequency = 2;
    bool m_bForward = true;

    // Writes the members to the controls (the frequency clamped to 1..5) or reads them back.
    void UpdateData(bool save);
    void OnNextImage();
    void OnPreviousImage();
    void OnPause();
    void OnStart();
    void OnStop();
    // The slider was released: a new interval re-arms a running timer.
    void OnFrequencyReleased();
    // The dialog's keys: Q and Ctrl+F2 stop and post the exit, Escape stops, the arrows step
    // and keep the show running. True when the key was taken.
    bool HandleKey(int qtKey, Qt::KeyboardModifiers modifiers);
    QAbstractButton* GetButton(int id) const;
    QSlider* GetSlider() const { return m_pSlider; }

    // The process-wide frequency for the next show and the controller's last rectangle.
    static int& RememberedFrequency();
    static QRect& RememberedRect();
    // Posts a command to the main frame (its command handling by default).
    static std::function<void(int)>& MainFrameCommandPoster();

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Steps and pauses; false when the show ended meanwhile (this controller is then on its
    // way out and touches nothing more).
    bool StepAndPause(bool next);
    // Static: it is asked after a step that may have deleted the controller, so it reaches
    // the controller only through the guard.
    static bool StillDrivesTheShow(const QPointer<CSlideShowController>& self);
    void StepAndContinue(bool next);
    void PostStop();
    void BringToTop();
    CPreviewWindow* m_pWindow;
    QSlider* m_pSlider = nullptr;
};
