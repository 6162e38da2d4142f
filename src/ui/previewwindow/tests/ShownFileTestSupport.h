// What the tests of the output fields, the setups combo and the shown file share: a device
// scanner with fixed geometry and optical levels, a working image whose current source the
// test chooses, a capture flow with an open file, a recording image browser, and the
// writer of raw scan files.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/PathHelpers.h"
#include "platform/StringConversions.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "scanner/Scanner.h"
#include "settings/ImageSetting.h"
#include "ui/frame/PreviewBrowserLinks.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"

// A film scanner of fixed geometry: optical levels (0 above them), a full height extent
// (the crop's top to bottom axis) and a full width extent, in cm.
class CFixedGeometryScanner : public CScanner {
public:
    float GetStepResolution(int step, CImageDescription*) override {
        return step >= 0 && step < static_cast<int>(m_levels.size()) ? m_levels[static_cast<std::size_t>(step)] : 0.0f;
    }
    std::uint8_t GetStepCount(std::int32_t, std::int32_t) override { return static_cast<std::uint8_t>(m_levels.size()); }
    float GetMaxWidth() override { return m_heightExtent; }
    float GetMaxLength(int, int) override { return m_widthExtent; }

    std::vector<float> m_levels{4000.0f, 2000.0f, 1333.0f};
    float m_heightExtent = 24.0f;
    float m_widthExtent = 36.0f;
};

// The working image with the test's current source.
class CSourcedImageData : public CImageDataPC {
public:
    void UseSource(CScanner* source) { m_currentSource = source; }
};

// A capture flow with an open file whose stored settings and approval answers the test
// sets; it records what the window asked.
class CFileFlow : public IPreviewCaptureFlow, public CCaptureFlow {
public:
    int GetFileKind() override { return m_kind; }
    void SetFileKind(int kind) override { m_kind = kind; }
    int RunScannerPreview(int) override { return 0; }
    int CaptureShot(bool) override { return 0; }
    bool HasCurrentFile() override { return !m_file.GetName().empty(); }
    void CloseCurrentFile() override {
        ++m_closes;
        m_file = CFileSpec();
        m_kind = kCaptureFileNone;
    }
    CFileSpec GetCurrentFileSpec() override { return m_file; }
    bool SwitchToFile(const CFileSpec& file, int, int, bool& rawFrameData) override {
        ++m_switches;
        rawFrameData = false;
        if (m_throws)
            throw std::runtime_error("the file went away");
        if (!m_opens)
            return false;
        m_file = file;
        m_kind = kCaptureFileScan;
        return true;
    }
    int GetCurrentSettingIndex() override { return m_settingIndex; }
    void SetCurrentSettingIndex(int index) override { m_settingIndex = index; }
    bool HasSetting(int index) override {
        if (index == -1)
            index = m_settingIndex;
        return index >= 0 && index < static_cast<int>(m_settings.size());
    }
    CImageSetting* GetCurrentImageSetting(int index) override {
        if (index == -1)
            index = m_settingIndex;
        return index >= 0 && index < static_cast<int>(m_settings.size()) ? m_settings[static_cast<std::size_t>(index)].get()
                                                                        : nullptr;
    }
    bool AcceptsApprovalChange() override { return m_acceptsApproval; }
    void ApprovalLevelChanged(int level) override { m_approvals.push_back(level); }
    bool FileRemoved(const CFileSpec* file) override {
        ++m_removals;
        return (void)file, m_openFileRemoved;
    }
    void UpdatePreviewLines(int firstLine, int lineCount) override { m_updates.push_back({firstLine, lineCount}); }

    int m_kind = kCaptureFileNone;
    CFileSpec m_file;
    bool m_opens = true;
    bool m_throws = false;
    int m_settingIndex = -1;
    std::vector<std::unique_ptr<CImageSetting>> m_settings;
    bool m_acceptsApproval = true;
    std::vector<int> m_approvals;
    bool m_openFileRemoved = false;
    int m_removals = 0;
    int m_switches = 0;
    int m_closes = 0;
    std::vector<std::pair<int, int>> m_updates;
};

// A browser viewer and window that record what the window did with them.
class CRecordingViewer : public IPreviewBrowserViewer {
public:
    bool HasCurrentImage() override { return m_hasCurrent; }
    bool IsSelected(const CFileSpec& file) override {
        for (const CFileSpec& selected : m_selected)
            if (selected == file)
                return true;
        return false;
    }
    bool DeleteFiles(const std::vector<CFileSpec>&) override { return false; }
    bool DeleteSelected() override { return false; }
    int RemoveSelected() override {
        const int count = static_cast<int>(m_selected.size());
        for (const CFileSpec& file : m_selected)
            m_removed.push_back(file.GetName());
        m_selected.clear();
        return count;
    }
    void RefreshHandler() override { ++m_refreshes; }
    void RecalcLayout() override { ++m_layouts; }
    void CloseAllViewWindows() override { ++m_infoCloses; }
    void Repaint() override { ++m_repaints; }
    int GetImageCount() override { return static_cast<int>(m_images.size()); }
    // Stepping through the images needs a handler and icons per row (none unless set).
    bool HasThumbnailHandler() override { return m_iconsPerRow > 0; }
    int GetIconsPerRow() override { return m_iconsPerRow; }
    int FindImage(const CFileSpec& file) override {
        for (std::size_t i = 0; i < m_images.size(); ++i)
            if (m_images[i] == file)
                return static_cast<int>(i);
        return -1;
    }
    bool SelectImage(const CFileSpec& file) override {
        m_selectedByWindow.push_back(file.GetName());
        return false;
    }
    bool GetImage(int position, CFileSpec& file) override {
        if (position < 0 || position >= GetImageCount())
            return false;
        file = m_images[static_cast<std::size_t>(position)];
        return true;
    }

    bool m_hasCurrent = true;
    std::vector<CFileSpec> m_images;
    int m_repaints = 0;
    std::vector<CFileSpec> m_selected;
    std::vector<std::string> m_removed;
    std::vector<std::string> m_selectedByWindow;
    int m_iconsPerRow = 0;
    int m_refreshes = 0;
    int m_layouts = 0;
    int m_infoCloses = 0;
};

class CRecordingBrowser : public IPreviewImageBrowser {
public:
    bool IsCameraFile(const CFileSpec&) override { return m_cameraFiles; }
    bool GetCurrentImage(CFileSpec& file) override {
        file = m_current;
        return !m_current.GetName().empty();
    }
    IPreviewBrowserViewer* GetViewer() override { return &m_viewer; }
    void RefreshThumbnail(const CFileSpec& file) override { m_refreshed.push_back(file.GetName()); }
    void RefreshSavedFileEntry(const CFileSpec& file) override { m_savedEntries.push_back(file.GetName()); }
    void UpdateButtons() override { ++m_buttonUpdates; }

    bool m_cameraFiles = false;
    CFileSpec m_current;
    CRecordingViewer m_viewer;
    std::vector<std::string> m_refreshed;
    std::vector<std::string> m_savedEntries;
    int m_buttonUpdates = 0;
};

inline CFileSpec SpecOfPath(const std::string& path) {
    CFileSpec spec;
    SetFileSpecFromPath(Utf8StringToWide(path), spec);
    return spec;
}

// A raw scan file of 16-bit RGB lines with a scan source record, an approval level and the
// given stored settings.
inline void WriteRawScanFile(const CFileSpec& spec, int width, int height, const std::vector<std::uint16_t>& lines,
                             int approvalLevel, std::vector<CImageSetting*> settings = {}) {
    CRawImageFile file(spec);
    file.SetWidth(static_cast<std::uint32_t>(width));
    file.SetHeight(static_cast<std::uint32_t>(height));
    ASSERT_EQ(file.Open(false), 0);
    ASSERT_EQ(file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size() * 2), true), 0);
    for (CImageSetting* setting : settings)
        file.AddSetting(setting);
    if (!settings.empty())
        file.SetCurrentSetting(0);
    CSourceInfo scan;
    scan.SetKind(0);
    ASSERT_EQ(file.WriteSourceInfo(&scan), 0);
    ASSERT_EQ(file.Save(), 0);
    ASSERT_EQ(file.Close(), 0);
    CRawImageFile levels(spec);
    ASSERT_EQ(levels.SetApprovalLevel(static_cast<std::int16_t>(approvalLevel)), 0);
}

inline int ReadApprovalLevelOf(const CFileSpec& spec) {
    CRawImageFile file(spec);
    return file.GetApprovalLevel();
}
