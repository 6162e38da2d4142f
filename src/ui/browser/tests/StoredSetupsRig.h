// The program's setup store over a fresh preferences folder, with a scanner preview window
// behind the browser's dialogs, for the dialogs that list the stored setups.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "settings/SetupHandler.h"
#include "testing/TempPrefsFolder.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/SetupsCombo.h"

class CStoredSetupsRig {
public:
    CStoredSetupsRig() : m_prefs("storedsetups"), m_savedApp(GetAppFolderSpec()) {
        CFileSpec app;
        app.SetPath(m_prefs.Path().string() + "/app/");
        SetAppFolderSpec(app);
        SetStreamFactory(new CStreamFactoryPC);
        SetSetupHandler(new CSetupHandler(nullptr, &m_preferences));
        GetSetupHandler()->LoadList();
        CThumbnailHandlerPC::SetPreviewLinkSource([this] { return &m_preview; });
    }
    ~CStoredSetupsRig() {
        CThumbnailHandlerPC::SetPreviewLinkSource(nullptr);
        SetSetupHandler(nullptr);
        SetStreamFactory(nullptr);
        SetAppFolderSpec(m_savedApp);
    }
    CStoredSetupsRig(const CStoredSetupsRig&) = delete;
    CStoredSetupsRig& operator=(const CStoredSetupsRig&) = delete;

    // A user setup saved through the store, told apart by its saturation; its id.
    std::int32_t AddSetup(const std::string& name, int saturation) {
        CImageCorrection correction;
        correction.m_saturation = static_cast<std::int16_t>(saturation);
        CImageDescription description;
        std::int32_t id = -1;
        EXPECT_EQ(GetSetupHandler()->SaveSetupAs(name, &correction, &description, id), 0);
        return id;
    }

private:
    class CScannerPreview : public IPreviewWindowLink {
    public:
        QWidget* GetWindow() override { return nullptr; }
        void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
        std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
        void SetToolButtonCheck(int, bool) override {}
        int GetCurrentDeviceType() override { return 0; }
    };

    CTempPrefsFolder m_prefs;
    CFileSpec m_savedApp;
    CPreferences m_preferences;
    CScannerPreview m_preview;
};
