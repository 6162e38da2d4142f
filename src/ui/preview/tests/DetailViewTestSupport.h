// What the detail view tests share: a host that stands for the detail window, the preview
// window and the application and records what the views ask of it; an image data over a
// generated 16-bit image whose region reads can be held until released or cancelled.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QWidget>

#include "core/Stream.h"
#include "pipeline/ImageData.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/kit/QtPlatform.h"
#include "scanner/ScannerSCSI.h"
#include "ui/preview/DetailView.h"

namespace detail_view_support {

// The generated source pixel (14-bit samples) at (x, y).
inline void SourcePixel(int x, int y, std::uint16_t* p) {
    p[0] = static_cast<std::uint16_t>((x * 37 + y * 3) % 16384);
    p[1] = static_cast<std::uint16_t>((y * 53 + 100) % 16384);
    p[2] = static_cast<std::uint16_t>(((x ^ y) * 29 + 7) % 16384);
}

class CGeneratedImageData : public CImageData {
public:
    CGeneratedImageData() {
        m_description.m_zoom = 100.0f;
        m_description.m_resolution = 300;
        SetDescription(&m_description);
        SetCorrection(&m_correction);
    }
    ~CGeneratedImageData() override {
        SetDescription(nullptr);
        SetCorrection(nullptr);
    }
    std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t red, std::uint8_t green,
                            std::uint8_t blue) override {
        destination[0] = blue;
        destination[1] = green;
        destination[2] = red;
        destination[3] = 0;
        return destination + 4;
    }
    void Refresh() override {}
    void SetDeviceScanner(CScanner* scanner) { m_deviceScanner = scanner; }

    CImageDescription m_description;
    CImageCorrection m_correction;
};

class CFakeDetailHost : public IDetailViewHost {
public:
    // Source geometry: the preview is the source at 300 ppi, scale 1.
    static constexpr int kPreviewWidth = 1000;
    static constexpr int kPreviewHeight = 800;

    CFakeDetailHost() { TDetailView::SetHost(this); }
    ~CFakeDetailHost() override { TDetailView::SetHost(nullptr); }

    bool IsClosing() override { return m_closing.load(); }
    CImageData* GetImageData() override { return m_data; }
    bool IsImageDataEmpty() override { return m_imageDataEmpty.load(); }
    std::u16string GetMiscIniPath() override { return m_miscIniPath; }
    bool IsStartupFinished() override { return m_startupFinished; }
    bool IsIcmChanged() override { return m_icmChanged; }
    void ClearIcmChanged() override {
        m_icmChanged = false;
        ++m_icmClears;
    }
    void ShowErrorMessage(int number) override { m_errors.push_back(number); }
    int GetVignetteDebugEntry() override { return m_vignetteEntry.load(); }
    int GetOffscreenWidth() override { return m_offscreenWidth; }
    int GetPickerSize() override { return m_pickerSize; }

    CDetailSourceGeometry GetSourceGeometry(CImageData*) override {
        CDetailSourceGeometry geometry;
        geometry.hasSource = true;
        geometry.previewWidth = kPreviewWidth;
        geometry.previewHeight = kPreviewHeight;
        geometry.resolution = 300.0;
        std::lock_guard lock(m_mutex);
        geometry.readWidth = m_lastRead.Width();
        geometry.readHeight = m_lastRead.Height();
        return geometry;
    }
    bool HasCurrentDevice() override { return true; }
    bool HasCaptureFlow() override { return m_hasCaptureFlow; }
    CFileSpec GetCurrentFileSpec() override { return m_currentFile; }
    int GetCurrentFileKind() override { return m_fileKind.load(); }

    // The region of the generated image that the description's crop names, in 300 ppi pixels;
    // held at the hold mark until released, answering 1 when the reading view was cancelled.
    std::int16_t ReadRegion(CImageData* data, CStream* stream, const char*) override {
        const CImageDescription* description = data->GetDescription();
        const double perCm = 300.0 / 2.54;
        const CRect region(static_cast<int>(std::lround(description->m_cropLeft * perCm)),
                           static_cast<int>(std::lround(description->m_cropTop * perCm)),
                           static_cast<int>(std::lround(description->m_cropRight * perCm)),
                           static_cast<int>(std::lround(description->m_cropBottom * perCm)));
        TDetailView* reader = nullptr;
        {
            std::unique_lock lock(m_mutex);
            ++m_reads;
            m_pollSuspendedAtRead = m_pollSuspended;
            if (auto* device = dynamic_cast<CScannerSCSI*>(data->GetDeviceScanner()))
                m_detailReadAtRead = device->GetDetailRead();
            m_readThreads.push_back(std::this_thread::get_id());
            reader = m_reader;
            if (m_holdNext > 0) {
                --m_holdNext;
                m_held = true;
                m_changed.notify_all();
                // The source polls the reading view's cancel flag, as a device read does.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                bool woke = false;
                while (!(woke = m_release || (reader != nullptr && reader->IsCancelRequested())) &&
                       std::chrono::steady_clock::now() < deadline)
                    m_changed.wait_for(lock, std::chrono::milliseconds(5));
                m_held = false;
                m_release = false;
                if (!woke || (reader != nullptr && reader->IsCancelRequested()))
                    return 1;
            }
            m_lastRead = region;
            if (m_readResult != -1)
                return static_cast<std::int16_t>(m_readResult);
        }
        std::vector<std::uint16_t> line(static_cast<std::size_t>(region.Width()) * 3);
        for (int y = region.top; y < region.bottom; ++y) {
            for (int x = region.left; x < region.right; ++x)
                SourcePixel(x, y, &line[static_cast<std::size_t>(x - region.left) * 3]);
            WriteShortArray(stream, reinterpret_cast<const std::int16_t*>(line.data()),
                            static_cast<unsigned>(line.size()));
        }
        return -1;
    }

    bool SuspendIcmPoll() override {
        m_pollSuspended += m_pollSuspends ? 1 : 0;
        return m_pollSuspends;
    }
    void ResumeIcmPoll() override { --m_pollSuspended; }
    QWidget* GetDetailWindow() override { return m_window; }
    bool IsDetailWindowVisible() override { return m_windowVisible; }
    int GetZoom() override { return m_zoom; }
    int GetViewCount() override { return static_cast<int>(m_views.size()); }
    TDetailView* GetView(int index) override { return m_views.at(static_cast<std::size_t>(index)); }
    bool HasLockButton(int index) override { return m_lockButtons.count(index) != 0; }
    bool IsLockButtonChecked(int index) override { return HasLockButton(index) && m_lockButtons[index]; }
    void SetLockButtonChecked(int index, bool checked) override { m_lockButtons[index] = checked; }
    void SetLockButtonIcon(int index, int icon) override { m_lockIcons[index] = icon; }
    CRect GetLockButtonRect(int index) override { return m_lockRects.count(index) ? m_lockRects[index] : CRect(); }
    void SetLabelText(int index, const std::u16string& text) override { m_labels[index] = text; }
    bool PreviewHasImage() override { return m_previewHasImage; }
    CRect GetPreviewImageRect() override { return m_previewImage; }
    CRect GetPreviewImageOnScreen() override { return m_previewImageOnScreen; }
    QPoint GetPreviewScrollPos() override { return m_scroll; }
    int GetDetailImageWidth() override { return m_detailImageWidth; }
    CRect GetCropTrackerRect() override { return m_crop; }
    void SnapCropFrame(const CRect& rect) override { m_snapped.push_back(rect); }

    // --- Test control ---
    void HoldNextReads(int count, TDetailView* reader) {
        std::lock_guard lock(m_mutex);
        m_holdNext = count;
        m_reader = reader;
        m_release = false;
    }
    // Waits (bounded) until a read is held.
    bool WaitUntilHeld() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_held; });
    }
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_changed.notify_all();
    }
    // Wakes a held read so that it looks at its view's cancel flag again.
    void Poke() { m_changed.notify_all(); }
    int GetReads() {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }
    std::thread::id GetLastReadThread() {
        std::lock_guard lock(m_mutex);
        return m_readThreads.empty() ? std::thread::id() : m_readThreads.back();
    }

    CImageData* m_data = nullptr;
    // The monitor-profile poll: whether a suspend takes, how many are held, and what a read
    // found of it and of the device scanner's detail-read flag.
    // What the source answers a read with: -1 the region, else that code and no pixels.
    int m_readResult = -1;
    bool m_pollSuspends = true;
    int m_pollSuspended = 0;
    int m_pollSuspendedAtRead = -1;
    int m_detailReadAtRead = -1;
    QWidget* m_window = nullptr;
    bool m_windowVisible = true;
    int m_zoom = 100;
    int m_offscreenWidth = 0x7FFFFFFF;
    int m_pickerSize = 0;
    bool m_previewHasImage = false;
    CRect m_previewImage;
    CRect m_previewImageOnScreen;
    QPoint m_scroll;
    int m_detailImageWidth = 0;
    CRect m_crop;
    std::vector<CRect> m_snapped;
    bool m_startupFinished = true;
    bool m_icmChanged = false;
    int m_icmClears = 0;
    bool m_hasCaptureFlow = false;
    CFileSpec m_currentFile;
    std::u16string m_miscIniPath;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_imageDataEmpty{false};
    std::atomic<int> m_vignetteEntry{1};
    std::atomic<int> m_fileKind{-1};
    std::vector<TDetailView*> m_views;
    std::map<int, bool> m_lockButtons;
    std::map<int, int> m_lockIcons;
    std::map<int, CRect> m_lockRects;
    std::map<int, std::u16string> m_labels;
    std::vector<int> m_errors;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_holdNext = 0;
    bool m_held = false;
    bool m_release = false;
    TDetailView* m_reader = nullptr;
    int m_reads = 0;
    std::vector<std::thread::id> m_readThreads;
    CRect m_lastRead;
};

// A view that records the completion messages it handles.
class CRecordingDetailView : public TDetailView {
public:
    explicit CRecordingDetailView(QWidget* parent = nullptr) : TDetailView(true, parent) {}
    std::vector<std::pair<unsigned, std::intptr_t>> m_messages;

protected:
    bool event(QEvent* e) override;
};

// Processes events until the condition holds; false after the bound.
inline bool ProcessUntil(const std::function<bool()>& condition, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Writes a busy picture of two frames of 2 x 1 pixels into the folder; the path of the
// folder's "Misc.ini".
inline std::u16string WriteBusyGif(const QString& folder) {
    QByteArray gif("GIF89a\x02\x00\x01\x00\x81\x00\x00", 13);
    gif.append(QByteArray::fromRawData("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12));
    for (int frame = 0; frame < 2; ++frame) {
        gif.append(QByteArray::fromRawData("\x21\xF9\x04\x00\x05\x00\x00\x00", 8));
        gif.append(QByteArray::fromRawData("\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02", 12));
        const unsigned codes = 4u | (unsigned(frame * 2) << 3) | (unsigned(frame * 2 + 1) << 6) | (5u << 9);
        gif.append(char(codes & 0xFF)).append(char(codes >> 8)).append(char(0));
    }
    gif.append(char(0x3B));
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/busy.gif"));
    file.open(QIODevice::WriteOnly);
    file.write(gif);
    return (folder + QStringLiteral("/Misc.ini")).toStdU16String();
}

inline bool CRecordingDetailView::event(QEvent* e) {
    if (e->type() == CWindowMessageEvent::EventType()) {
        const auto* message = static_cast<const CWindowMessageEvent*>(e);
        m_messages.emplace_back(message->m_message, message->m_lParam);
    }
    return TDetailView::event(e);
}

} // namespace detail_view_support
