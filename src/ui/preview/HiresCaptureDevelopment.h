// CHiresCaptureDevelopment: the full-resolution picture of a camera capture file for the
// preview's high-resolution renderer. A capture file keeps the raw mosaic as its main image,
// which the file scanner cannot replay; this worker develops the whole capture through the
// camera's region development into one 16-bit RGB picture, band by band on its own thread,
// so that a stop (a switch to another file, a clear) ends it after the band in progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "core/FileSpec.h"
#include "ui/preview/DetailView.h"

class CCamera;
class CCropDevelopment;

class CHiresCaptureDevelopment {
public:
    // Rows developed in one piece; a stop waits at most for one band.
    static constexpr int kBandRows = 64;

    CHiresCaptureDevelopment() = default;
    CHiresCaptureDevelopment(const CHiresCaptureDevelopment&) = delete;
    CHiresCaptureDevelopment& operator=(const CHiresCaptureDevelopment&) = delete;
    // Stops the worker and waits for it.
    ~CHiresCaptureDevelopment();

    // Starts developing the capture `file` (its developed size) with the values and gains
    // given; false (nothing started) without a camera or development, for an empty size or
    // when the picture cannot be allocated. A development in progress is stopped first.
    bool Start(CCamera* camera, CCropDevelopment* development, const CDetailRawFile& file,
               const CDetailRawParams& params, const float gains[3]);
    // Asks the worker to stop after its current band and waits for it. The picture is no
    // longer wanted: IsComplete answers false until a next run completes; its memory stays
    // (a render may still be reading it).
    void Stop();

    bool IsRunning() const { return m_running.load(); }
    // The whole picture is developed; it stays so until the next Start or Stop.
    bool IsComplete() const { return m_complete.load(); }
    // A band could not be developed: the picture is incomplete for good.
    bool HasFailed() const { return m_failed.load(); }
    // Rows developed from the top so far.
    int GetRowsDone() const { return m_rowsDone.load(); }
    const std::uint16_t* GetPixels() const { return m_pixels.get(); }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    const CFileSpec& GetFileSpec() const { return m_file.spec; }
    // The raw values of the run.
    const CDetailRawParams& GetParams() const { return m_params; }

private:
    void Work();

    CCamera* m_camera = nullptr;
    CCropDevelopment* m_development = nullptr;
    CDetailRawFile m_file;
    CDetailRawParams m_params;
    float m_gains[3] = {1.0f, 1.0f, 1.0f};
    int m_width = 0;
    int m_height = 0;
    std::unique_ptr<std::uint16_t[]> m_pixels;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_complete{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_rowsDone{0};
};
