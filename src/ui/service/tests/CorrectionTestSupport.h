// What the reload tools, setup change command and colour temperature panel tests share: a
// preview window, view and capture flow that record what they are asked, a correction host
// over them with one image (correction record and description), and scratch setup folders
// (program and preferences folder) for real preset files.
#pragma once

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "pipeline/ImageData.h"
#include "pipeline/ColorTempConversion.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/Preferences.h"
#include "settings/SetupHandlerPart.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/UndoCommand.h"
#include "ui/service/CorrectionHost.h"

// Image data without pixels: the records are all the tests need of it.
class CRecordsOnlyImageData : public CImageData {
public:
    std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t, std::uint8_t, std::uint8_t) override {
        return destination;
    }
    void Refresh() override {}
};

class CRecordingCaptureFlow : public ICaptureFlowLink {
public:
    bool HasPendingOrRunningTasks() override { return false; }
    void RefuseTasks() override {}
    void CancelAndStopTasks() override {}
    bool GetCurrentFileNeutral(float gains[3]) override {
        if (!m_hasFileNeutral)
            return false;
        for (int i = 0; i < 3; ++i)
            gains[i] = m_fileNeutral[i];
        return true;
    }
    void GetAutoColorTemp(std::int32_t& kelvin, std::int32_t& tint) override {
        kelvin = m_autoKelvin;
        tint = m_autoTint;
    }
    std::string AskPresetName(const std::string& defaultName) override {
        m_askedNames.push_back(defaultName);
        return m_presetName;
    }
    const CColorTempConversion* GetColorTempConversion() override { return m_hasConversion ? &m_conversion : nullptr; }

    bool m_hasFileNeutral = false;
    float m_fileNeutral[3] = {1, 1, 1};
    std::int32_t m_autoKelvin = 0;
    std::int32_t m_autoTint = 0;
    std::string m_presetName;
    std::vector<std::string> m_askedNames;
    bool m_hasConversion = true;
    CColorTempConversion m_conversion;
};

class CRecordingPreviewWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
        m_posted.push_back(message);
        m_postedParams.push_back(wParam);
    }
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    // The keys handed to the window's own routing; it takes those in m_takenKeys.
    bool PreTranslateMessage(CKeyMessage& message) override {
        m_routedKeys.push_back(message.m_key);
        return std::find(m_takenKeys.begin(), m_takenKeys.end(), message.m_key) != m_takenKeys.end();
    }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return 1; }
    std::int32_t GetCurrentSetupId() override { return m_setupId; }
    bool LoadSetup(std::int32_t id, int flags) override {
        m_loaded.push_back(id);
        (void)flags;
        return true;
    }
    void ApplyProfiles() override { ++m_profiles; }
    void ApplyCameraSetup() override { ++m_cameraSetups; }
    void SyncDescriptionToggle() override { ++m_toggleSyncs; }
    bool UpdateSetupChangedIndicator() override { return ++m_indicatorRefreshes, true; }
    void RestoreMonitorGammaRamp() override { ++m_gammaRestores; }
    void RefreshCurrentThumbnail() override { ++m_thumbnailRefreshes; }
    ICaptureFlowLink* GetCaptureFlow() override { return m_hasCaptureFlow ? &m_flow : nullptr; }
    bool IsCameraMode() override { return true; }

    std::int32_t m_setupId = -1;
    std::vector<std::int32_t> m_loaded;
    std::vector<unsigned> m_posted;
    std::vector<std::uintptr_t> m_postedParams;
    std::vector<unsigned> m_routedKeys;
    std::vector<unsigned> m_takenKeys;
    int m_profiles = 0, m_cameraSetups = 0, m_toggleSyncs = 0, m_indicatorRefreshes = 0, m_gammaRestores = 0,
        m_thumbnailRefreshes = 0;
    bool m_hasCaptureFlow = true;
    CRecordingCaptureFlow m_flow;
};

class CRecordingPreviewView : public IPreviewViewLink {
public:
    explicit CRecordingPreviewView(IPreviewWindowLink* window) : m_window(window) {}
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return m_window; }
    void RequestUpdate(int kind, int flags) override {
        m_updates.push_back({kind, flags});
        if (m_updateHook)
            m_updateHook();
    }
    bool AddSetupState(std::unique_ptr<CUndoCommand> command) override {
        m_states.insert(m_states.begin(), std::move(command));
        return true;
    }
    bool IsFullScreen() override { return false; }
    bool ShowsImage() override { return m_showsImage; }
    void UpdateCropTracker() override { ++m_cropUpdates; }
    void RaisePendingUpdate() override { ++m_pendingRaises; }
    void ApplyRealTimeCurves(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue) override {
        std::array<std::array<std::uint8_t, 256>, 3> tables;
        for (int i = 0; i < 256; ++i) {
            tables[0][i] = red[i];
            tables[1][i] = green[i];
            tables[2][i] = blue[i];
        }
        m_curves.push_back(tables);
    }
    void LockUpdate() override {
        if (m_lockHook)
            m_lockHook();
        ++m_locks;
        ++m_lockDepth;
    }
    void UnlockUpdate() override { --m_lockDepth; }
    bool IsHiresActive() const override { return m_hires; }
    void SetHiresMode(bool on) override { m_hires = on; }

    IPreviewWindowLink* m_window;
    std::vector<std::pair<int, int>> m_updates;
    // Newest first, as the undo list keeps them.
    std::vector<std::unique_ptr<CUndoCommand>> m_states;
    std::vector<std::array<std::array<std::uint8_t, 256>, 3>> m_curves;
    int m_cropUpdates = 0, m_pendingRaises = 0, m_locks = 0, m_lockDepth = 0;
    bool m_showsImage = true;
    bool m_hires = false;
    std::function<void()> m_lockHook, m_updateHook;
};

class CRecordingCorrectionHost : public ICorrectionHost {
public:
    CRecordingCorrectionHost() : m_view(&m_window) {
        m_data.SetCorrection(&m_correction);
        m_data.SetDescription(&m_description);
        SetCorrectionHost(this);
    }
    ~CRecordingCorrectionHost() override { SetCorrectionHost(nullptr); }
    IPreviewWindowLink* GetPreviewWindow() override { return m_hasWindow ? &m_window : nullptr; }
    IPreviewViewLink* GetPreviewView() override { return m_hasWindow ? &m_view : nullptr; }
    CImageData* GetImageData() override { return m_hasImage ? &m_data : nullptr; }
    void UpdateCorrectionWindows(int mask) override { m_windowRefreshes.push_back(mask); }
    CSetupHandlerPart* GetSetupHandler() override { return m_setups; }
    CPreferences* GetPreferences() override { return &m_preferences; }
    void ToggleExposureWindow() override { ++m_exposureToggles; }
    void SelectPreviewTool(int index) override { m_tools.push_back(index); }
    // How many tools were selected when the histogram's pick button was synchronised.
    void SyncHistogramPickButton() override { m_pickSyncs.push_back(m_tools.size()); }
    bool HasMessageCatalogue() override { return false; }

    CRecordingPreviewWindow m_window;
    CRecordingPreviewView m_view;
    CImageCorrection m_correction;
    CImageDescription m_description;
    CRecordsOnlyImageData m_data;
    CPreferences m_preferences;
    CSetupHandlerPart* m_setups = nullptr;
    bool m_hasWindow = true;
    bool m_hasImage = true;
    std::vector<int> m_windowRefreshes;
    std::vector<int> m_tools;
    std::vector<std::size_t> m_pickSyncs;
    int m_exposureToggles = 0;
};

// A program folder and preferences folder of the test's own, with the desktop stream factory.
class CScratchSetupFolders {
public:
    CScratchSetupFolders() {
        namespace fs = std::filesystem;
        CFileSpec::SetWindowsSeparator();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = fs::temp_directory_path() / "vantrel-reload-tests" /
                 (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "app");
        fs::create_directories(m_root / "prefs");
        SetAppFolderSpec(Folder(m_root / "app"));
        SetPrefsFolderSpec(Folder(m_root / "prefs"));
        SetStreamFactory(new CStreamFactoryPC);
    }
    ~CScratchSetupFolders() {
        SetStreamFactory(nullptr);
        SetPrefsFolderSpec(CFileSpec());
        SetAppFolderSpec(CFileSpec());
        std::filesystem::remove_all(m_root);
    }
    static CFileSpec Folder(const std::filesystem::path& folder) {
        CFileSpec spec;
        spec.SetPath(folder.string() + "/");
        return spec;
    }

    std::filesystem::path m_root;
};
