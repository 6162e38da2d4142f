// What the preview tests share: an image data that renders a generated picture line by
// line and can be held at a line until it is released or cancelled, a preview window that
// records what the view asks of it, a recording status pane and buffer handler.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QPixmap>
#include <QWidget>

#include "ui/preview/BufferHandler.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "core/RegionPC.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/ResourceImages.h"
#include "ui/preview/PreviewNeighbours.h"

// The pixel the fake render writes at (x, y): blue, green, red, spare.
inline void GeneratedPixel(int x, int y, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(x * 7 + 1);
    p[1] = static_cast<std::uint8_t>(y * 5 + 2);
    p[2] = static_cast<std::uint8_t>((x ^ y) + 3);
    p[3] = 0;
}

class CFakeImageData : public CImageData {
public:
    CFakeImageData() { SetDescription(&m_descriptionRecord); }

    std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t, std::uint8_t, std::uint8_t) override {
        return destination + 4;
    }
    void Refresh() override {}

    // Renders m_width x m_height pixels; with a hold line set, waits there until released
    // or cancelled. False when cancelled.
    bool RenderPreview(std::uint8_t* bits, std::uint32_t rowBytes, bool, const SPreviewRenderSource&) override {
        m_cancelled.store(false);
        {
            std::lock_guard lock(m_mutex);
            ++m_renders;
            m_entered = true;
            m_rowBytesSeen = rowBytes;
        }
        m_changed.notify_all();
        for (int y = 0; y < m_height; ++y) {
            if (y == m_holdLine) {
                std::unique_lock lock(m_mutex);
                m_held = true;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_released || IsCancelled(); });
                m_held = false;
            }
            if (IsCancelled())
                return Finish(false);
            for (int x = 0; x < m_width; ++x)
                GeneratedPixel(x, y, bits + static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x) * 4);
        }
        return Finish(!IsCancelled());
    }

    void SetCancelled(bool cancelled) override {
        {
            std::lock_guard lock(m_mutex);
            CImageData::SetCancelled(cancelled);
        }
        m_changed.notify_all();
    }

    // Waits until a render is held at the hold line.
    void WaitUntilHeld() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_held; });
    }
    void WaitForEnds(int count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ends >= count; });
    }
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }
    int GetRenders() {
        std::lock_guard lock(m_mutex);
        return m_renders;
    }
    int GetCancelledRenders() {
        std::lock_guard lock(m_mutex);
        return m_cancelledRenders;
    }
    void SetSetupIndex(int index) { m_currentSetupIndex = index; }

    int m_width = 64;
    int m_height = 48;
    int m_holdLine = -1;
    CImageDescription m_descriptionRecord;

private:
    bool Finish(bool result) {
        {
            std::lock_guard lock(m_mutex);
            ++m_ends;
            if (!result)
                ++m_cancelledRenders;
        }
        m_changed.notify_all();
        return result;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_held = false;
    bool m_released = false;
    int m_renders = 0;
    int m_ends = 0;
    int m_cancelledRenders = 0;
    std::uint32_t m_rowBytesSeen = 0;
};

class CFakeCaptureFlow : public ICaptureFlowLink {
public:
    bool HasPendingOrRunningTasks() override { return false; }
    void RefuseTasks() override {}
    void CancelAndStopTasks() override {}
    int GetPreviewWidth() override { return m_previewWidth; }
    int GetPreviewHeight() override { return m_previewHeight; }
    bool HasCurrentImage() override { return m_hasImage; }

    int m_previewWidth = 0;
    int m_previewHeight = 0;
    bool m_hasImage = false;
};

class CFakePreviewWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return m_deviceType; }
    std::uint32_t GetStateWord() override { return m_state; }
    void SetStateWord(std::uint32_t word) override { m_state = word; }
    CImageData* GetImageData() override { return m_data; }
    ICaptureFlowLink* GetCaptureFlow() override { return m_flow; }
    bool UpdateSetupChangedIndicator() override {
        ++m_indicatorRefreshes;
        return false;
    }
    void RestoreMonitorGammaRamp() override { ++m_gammaRestores; }
    void SetWorkingTitle(bool working) override { m_workingTitles.push_back(working); }
    void UpdateZoomLabel() override { ++m_zoomLabels; }

    CImageData* m_data = nullptr;
    int m_zoomLabels = 0;
    ICaptureFlowLink* m_flow = nullptr;
    int m_deviceType = -1;
    std::uint32_t m_state = 0;
    int m_indicatorRefreshes = 0;
    int m_gammaRestores = 0;
    std::vector<bool> m_workingTitles;
};

// A visible detail window with a view that does nothing but keep its full-refresh mark.
class CFakeDetailWindow : public IPreviewDetailWindow {
public:
    bool IsWindowVisible() override { return true; }
    bool HasView() override { return true; }
    void KillUpdate(std::uint32_t) override {}
    void UpdateFeedbackAll(int, int, int) override {}
    void UpdateCorrected_TS(int, int) override {}
    bool IsFullRefreshMarked() override { return m_marked; }
    void MarkFullRefresh() override { m_marked = true; }
    void ClearFullRefreshMark() override { m_marked = false; }
    bool m_marked = false;
};

class CRecordingStatusPane : public IPreviewStatusPane {
public:
    void SetStatusPaneText(int pane, const std::u16string& text) override {
        m_calls.push_back("text " + std::to_string(pane) + (text.empty() ? " empty" : " set"));
        if (pane == 2)
            m_pane2 = text;
    }
    void BeginStatusAnimation(int pane, const std::u16string& text) override {
        m_calls.push_back("begin " + std::to_string(pane));
        if (pane == 2)
            m_pane2 = text;
    }
    void EndStatusAnimation(int pane) override { m_calls.push_back("end " + std::to_string(pane)); }

    std::vector<std::string> m_calls;
    std::u16string m_pane2;
};

class CRecordingBufferHandler : public CBufferHandler {
public:
    CRecordingBufferHandler() : CBufferHandler(nullptr) {}
    CRegion* CreateRegion() override { return new CRegionPC; }
    bool RequestArea(const CXRect& area, bool renderIfMissing) override {
        m_requests.push_back(area);
        (void)renderIfMissing;
        return m_answer;
    }
    // Counts the rectangle as rendered.
    void MarkDone(const CXRect& rect) {
        if (!m_done)
            m_done = std::make_unique<CRegionPC>();
        m_done->AddRect(rect);
        m_doneRegion = m_done.get();
    }
    std::vector<CXRect> m_requests;
    bool m_answer = true;

private:
    std::unique_ptr<CRegionPC> m_done;
};

// Paint settings the test sets.
class CFakeDrawSettings : public IPreviewDrawSettings {
public:
    CPreviewDrawSettings GetDrawSettings() override { return m_settings; }
    CPreviewDrawSettings m_settings;
};

// A colour-info window with its measuring points in a list.
class CFakeColorInfo : public IPreviewColorInfo {
public:
    void RefreshMeasuringPoints() override {}
    int GetPointCount() override { return static_cast<int>(m_points.size()); }
    bool GetPoint(int index, float& x, float& y) override {
        if (index < 0 || index >= GetPointCount())
            return false;
        x = m_points[static_cast<std::size_t>(index)].first;
        y = m_points[static_cast<std::size_t>(index)].second;
        return true;
    }
    int GetSelectedPoint() override { return m_selected; }
    void SelectPoint(int index, QPoint) override { m_selected = index; }
    // Stored at 1:1: the position divided by the zoom factor.
    void AddPoint(QPoint position, int, int) override {
        if (GetPointCount() < kMaxPoints)
            m_points.emplace_back(position.x() / m_zoomFactor, position.y() / m_zoomFactor);
    }
    bool DeleteSelectedPoint(bool) override {
        if (m_selected < 0 || m_selected >= GetPointCount())
            return false;
        m_points.erase(m_points.begin() + m_selected);
        m_selected = -1;
        return true;
    }
    void BeginDrag(QPoint position, QSize) override { m_drags.push_back(position); }

    std::vector<std::pair<float, float>> m_points;
    std::vector<QPoint> m_drags;
    int m_selected = -1;
    float m_zoomFactor = 1.0f;
};

// Icons of one solid colour each, by number.
class CSolidIconSource : public IResourceImageSource {
public:
    QPixmap LoadBitmap(const QString&) override { return QPixmap(); }
    QPixmap LoadIcon(int id) override {
        QPixmap icon(16, 16);
        icon.fill(id == 233 ? QColor(0, 0, 255) : QColor(0, 255, 0));
        return icon;
    }
};

// A converter whose image and view rectangles are the given ones.
inline std::shared_ptr<CImageConverterOffscreenPC> ConverterOf(const CXRect& image, const CXRect& viewRect) {
    auto converter = std::make_shared<CImageConverterOffscreenPC>(nullptr);
    converter->SetDestination(image, 0, nullptr, nullptr);
    converter->SetSource(viewRect, nullptr);
    return converter;
}
