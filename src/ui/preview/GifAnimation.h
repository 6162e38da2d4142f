// CGifAnimation: a small control that plays an animated GIF picture (the busy indicator of
// the detail views). Its own thread advances the frames and asks the control to repaint
// (posted to the UI thread); StopAnimation wakes that thread and waits for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QWidget>

#include "imagefiles/GifFrames.h"

class QPaintEvent;

namespace ANIMATION {

class CGifAnimation : public QWidget {
public:
    // A frame that gives no delay is shown this long.
    static constexpr int kDefaultDelayMs = 100;

    explicit CGifAnimation(QWidget* parent = nullptr);
    ~CGifAnimation() override;

    // Reads the picture; the number of frames, 0 on any failure.
    int LoadGif(const std::u16string& path);
    // Starts the thread unless it runs or the picture has fewer than two frames.
    void StartAnimation();
    // Ends the thread and shows the background.
    void StopAnimation();
    bool IsAnimating() const { return m_bRunning.load(); }
    void ResetAnimation();
    void SetInitialDelay(int milliseconds) { m_nInitialDelay = milliseconds; }

    int GetCurrentFrame() const { return m_nCurrentFrame.load(); }
    int GetFrameDelayMs(int index) const;
    const CGifFrameSet& GetFrameSet() const { return m_frameSet; }
    // How many threads were started (for the control's owner and its tests).
    int GetStartCount() const { return m_nStarts; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Run();
    // Sleeps up to the time; false when the animation was stopped meanwhile.
    bool Wait(int milliseconds);

    CGifFrameSet m_frameSet;
    const CGifFrameSet* m_pPlaying = nullptr;
    std::atomic<int> m_nCurrentFrame{0};
    int m_nLoops = 0;
    std::atomic<bool> m_bRunning{false};
    int m_nInitialDelay = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bStop = false;
    int m_nStarts = 0;
};

} // namespace ANIMATION
