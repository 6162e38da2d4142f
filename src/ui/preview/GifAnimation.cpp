#include "ui/preview/GifAnimation.h"

#include <chrono>

#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPalette>

namespace ANIMATION {

namespace {

// The frame's raster as an 8-bit palette picture over its own bytes.
QImage FrameImage(const CGifFrame& frame) {
    QImage image(frame.m_raster.data(), static_cast<int>(frame.m_width), static_cast<int>(frame.m_height),
                 static_cast<qsizetype>(frame.m_bytesPerRow), QImage::Format_Indexed8);
    QList<QRgb> colours;
    for (std::size_t i = 0; i + 3 < frame.m_colourTable.size(); i += 4)
        colours.push_back(qRgb(frame.m_colourTable[i + 2], frame.m_colourTable[i + 1], frame.m_colourTable[i]));
    while (colours.size() < 256)
        colours.push_back(qRgb(0, 0, 0));
    image.setColorTable(colours);
    return image;
}

} // namespace

CGifAnimation::CGifAnimation(QWidget* parent) : QWidget(parent) {}

CGifAnimation::~CGifAnimation() {
    StopAnimation();
}

int CGifAnimation::LoadGif(const std::u16string& path) {
    StopAnimation();
    const int frames = ::LoadGif(path, m_frameSet);
    m_pPlaying = &m_frameSet;
    ResetAnimation();
    return frames;
}

int CGifAnimation::GetFrameDelayMs(int index) const {
    if (index < 0 || index >= m_frameSet.GetFrameCount())
        return kDefaultDelayMs;
    const std::uint32_t delay = m_frameSet.m_frames[static_cast<std::size_t>(index)]->m_delayMs;
    return delay ? static_cast<int>(delay) : kDefaultDelayMs;
}

void CGifAnimation::StartAnimation() {
    if (m_thread.joinable() || !m_pPlaying || m_pPlaying->GetFrameCount() < 2)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_bStop = false;
    }
    m_bRunning = true;
    ++m_nStarts;
    m_thread = std::thread([this] { Run(); });
}

void CGifAnimation::StopAnimation() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    m_bRunning = false;
    update();
}

void CGifAnimation::ResetAnimation() {
    m_nCurrentFrame = 0;
    m_nLoops = 0;
}

bool CGifAnimation::Wait(int milliseconds) {
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_bStop; });
}

void CGifAnimation::Run() {
    if (m_nInitialDelay <= 0 || Wait(m_nInitialDelay)) {
        const int count = m_pPlaying->GetFrameCount();
        bool running = true;
        while (running && (m_pPlaying->m_loopLimit == 0 || m_nLoops < m_pPlaying->m_loopLimit)) {
            while (running) {
                // A worker never touches the widget: the repaint is posted to its thread.
                QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
                running = Wait(GetFrameDelayMs(m_nCurrentFrame));
                if (m_nCurrentFrame + 1 >= count) {
                    m_nCurrentFrame = 0;
                    break;
                }
                ++m_nCurrentFrame;
            }
            ++m_nLoops;
        }
    }
    m_nLoops = 0;
    m_nCurrentFrame = 0;
    m_bRunning = false;
}

void CGifAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int index = m_nCurrentFrame.load();
    if (!m_bRunning || !m_pPlaying || index >= m_pPlaying->GetFrameCount()) {
        painter.fillRect(rect(), palette().color(QPalette::Button));
        return;
    }
    const CGifFrame& frame = *m_pPlaying->m_frames[static_cast<std::size_t>(index)];
    painter.drawImage(QPoint(static_cast<int>(frame.m_x), static_cast<int>(frame.m_y)), FrameImage(frame));
}

} // namespace ANIMATION
