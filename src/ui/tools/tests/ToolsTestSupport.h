// What the setup sheet tests share: scratch program and preferences folders with the global
// setup store over them, a preview window that answers the sheet's questions, a scan source
// with set limits, an image data that holds it, a colour manager with set answers, and a
// driver that acts on the modal dialogs as they come up.
#pragma once

#include <stdexcept>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "color/ColorManager.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "pipeline/ImageData.h"
#include "scanner/Scanner.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/Preferences.h"
#include "settings/SetupHandler.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/SetupsCombo.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/frame/UndoCommand.h"
#include "ui/tools/SetupPage.h"

namespace tools_test {

namespace fs = std::filesystem;

class CFakePreview : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return m_camera ? 1 : 0; }
    bool IsCameraMode() override { return m_camera; }
    int FillCaptureTypeCombo(QComboBox* combo, bool) override {
        auto* themed = dynamic_cast<CThemeComboBox*>(combo);
        for (const auto& [text, id] : m_frames)
            themed->SetItemId(themed->AddItem(QString::fromStdString(text)), id, kComboByPosition);
        return combo->count();
    }
    bool GetCameraIsoRange(float& lowest, float& highest) override {
        if (m_isoHigh <= 0.0f)
            return false;
        lowest = m_isoLow;
        highest = m_isoHigh;
        return true;
    }
    void RefillSetupsCombo() override { ++m_refills; }

    bool m_camera = false;
    float m_isoLow = 0.0f;
    float m_isoHigh = 0.0f;
    int m_refills = 0;
    std::vector<std::pair<std::string, int>> m_frames{{"35 mm", 1}, {"6 x 6", 7}, {"6 x 7", 9}};
};

// A preview view that keeps the setup states recorded in it.
class CFakeView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return nullptr; }
    void RequestUpdate(int, int) override {}
    bool AddSetupState(std::unique_ptr<CUndoCommand> command) override {
        m_states.push_back(std::move(command));
        return true;
    }
    bool IsFullScreen() override { return false; }
    std::vector<std::unique_ptr<CUndoCommand>> m_states;
};

// A scan source whose largest resolution is m_resolutionLimit scaled by 100 / zoom.
class CLimitScanner : public CScanner {
public:
    int GetResolutionLimit(CImageDescription* description) override {
        if (m_failing)
            throw std::runtime_error("the scanner does not answer");
        const float zoom = description && description->m_zoom > 0.0f ? description->m_zoom : 100.0f;
        return static_cast<int>(static_cast<float>(m_resolutionLimit) * 100.0f / std::max(zoom, 100.0f));
    }
    int GetZoomLimit(CImageDescription*) override { return m_zoomLimit; }
    // With m_stepAtLevel2 the scan at resize level 2 takes every second step.
    std::uint8_t GetStepDivisor(bool, CImageDescription* description) override {
        return m_stepAtLevel2 && description != nullptr && description->m_resizeLevel == 2 ? 2 : 1;
    }
    int m_resolutionLimit = 4000;
    int m_zoomLimit = 800;
    bool m_stepAtLevel2 = false;
    // The limit questions throw.
    bool m_failing = false;
};

// Owns its scan source, which serves as the scanner device too.
class CLimitImageData : public CImageData {
public:
    CLimitImageData() : m_scanner(new CLimitScanner) {
        m_currentSource = m_scanner;
        m_deviceScanner = m_scanner;
    }
    CLimitScanner* m_scanner;
    std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t, std::uint8_t, std::uint8_t) override {
        return destination + 4;
    }
    void Refresh() override {}
};

class CFakeColorManager : public CColorManager {
public:
    bool IsActive(bool) override { return true; }
    bool DeviceProfileAvailable() override { return m_deviceAvailable; }
    int GetDeviceProfileName(std::string& buffer) override {
        buffer = m_deviceName;
        return 0;
    }
    int GetDefaultProfileName(int, std::string& buffer) override {
        buffer = "Default profile";
        return 0;
    }
    bool HasDefaultProfile(const CFileSpec&) override { return m_defaultsUsable; }
    CFileSpec GetStandardProfile(int which) override {
        return which == 1 && !m_adobeProfileFile.empty() ? CFileSpec(m_adobeProfileFile)
                                                         : CColorManager::GetStandardProfile(which);
    }
    bool m_deviceAvailable = false;
    std::string m_adobeProfileFile; // the machine's Adobe RGB profile file, when set
    bool m_defaultsUsable = true;
    std::string m_deviceName;
};

// Scratch folders, the desktop stream factory and a global setup store over them.
class SetupStoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = fs::temp_directory_path() / "vantrel-tools-tests" /
                 (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "app");
        fs::create_directories(User());
        SetAppFolderSpec(FolderSpec(m_root / "app"));
        SetPrefsFolderSpec(FolderSpec(m_root / "prefs"));
        SetStreamFactory(new CStreamFactoryPC);
        SetSetupHandler(new CSetupHandler(nullptr, &m_preferences));
        GetSetupHandler()->LoadList();
        GetHeadlessMessageBoxPresenter().TakeShown();
        m_context.preview = &m_preview;
        m_context.view = &m_view;
    }
    void TearDown() override {
        SetSetupHandler(nullptr);
        SetStreamFactory(nullptr);
        SetPrefsFolderSpec(CFileSpec());
        SetAppFolderSpec(CFileSpec());
        fs::remove_all(m_root);
    }
    static CFileSpec FolderSpec(const fs::path& folder) {
        CFileSpec spec;
        spec.SetPath(folder.string() + "/");
        return spec;
    }
    fs::path User() const { return m_root / "prefs" / "Settings" / "Sindral" / "User defined"; }
    // Saves a user setup through the store; its id.
    std::int32_t AddUserSetup(const std::string& name, int saturation = 0) {
        CImageCorrection correction;
        correction.m_saturation = static_cast<std::int16_t>(saturation);
        CImageDescription description;
        std::int32_t id = -1;
        EXPECT_EQ(GetSetupHandler()->SaveSetupAs(name, &correction, &description, id), 0);
        return id;
    }
    std::vector<std::u16string> TakeBoxTexts() {
        std::vector<std::u16string> texts;
        for (const CMessageBoxRequest& box : GetHeadlessMessageBoxPresenter().TakeShown())
            texts.push_back(box.m_text);
        return texts;
    }

    fs::path m_root;
    CPreferences m_preferences;
    CFakePreview m_preview;
    CFakeView m_view;
    CSetupSheetContext m_context;
};

// Acts on each modal dialog of the type T that comes up, until the driver goes.
template <class T>
class CModalDriver {
public:
    explicit CModalDriver(std::function<void(T*)> act) : m_act(std::move(act)) {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            T* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
            if (dialog && dialog != m_last) {
                m_last = dialog;
                ++m_count;
                m_act(dialog);
            } else if (!dialog) {
                m_last = nullptr;
            }
        });
        m_timer.start();
    }
    int Count() const { return m_count; }

private:
    std::function<void(T*)> m_act;
    QTimer m_timer;
    T* m_last = nullptr;
    int m_count = 0;
};

} // namespace tools_test
