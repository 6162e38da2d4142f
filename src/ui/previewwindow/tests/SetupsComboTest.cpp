// The setups combo over the program's setup store in scratch folders: the list of the
// current family, the applying of a picked setup (what the user set survives it, Alt gives
// the setup's own crop and rotation), the settings stored in the open file, the default
// setup and the fall-back when a setup cannot be read.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "core/KeyCoderPC.h"
#include "core/KeyStateSource.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/SetupHandler.h"
#include "settings/tests/ScratchFolders.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/SeparatorComboBox.h"
#include "ui/frame/SetupsCombo.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNeighbours.h"
#include "ui/service/SetupCompare.h"
#include "ui/service/SetupMenuWindow.h"
#include "ui/previewwindow/tests/ShownFileTestSupport.h"

namespace setups_combo_test {

namespace fs = std::filesystem;

class CAltHeld : public IKeyStateSource {
public:
    CAltHeld() { SetKeyStateSource(this); }
    ~CAltHeld() override { SetKeyStateSource(nullptr); }
    bool IsKeyHeld(int key) override { return key == eHeldKeyAlt; }
};

// A setup file with its own colour mode, rotation and crop bottom.
void WriteSetup(const fs::path& path, int mode, int rotation, float cropBottom) {
    fs::create_directories(path.parent_path());
    CKeyCoderPC coder(path.string(), false);
    auto* correction = new CImageCorrection();
    correction->m_mode = static_cast<std::int16_t>(mode);
    auto* description = new CImageDescription();
    description->m_rotation = static_cast<std::int16_t>(rotation);
    description->m_cropBottom = cropBottom;
    description->m_cropRight = cropBottom;
    CImageSetting setting(correction, description);
    coder.WriteObject("ImageSetting", &setting);
}

class SetupsComboTest : public scratch::ScratchFoldersTest {
protected:
    void SetUp() override {
        ScratchFoldersTest::SetUp();
        CFileSpec::SetWindowsSeparator();
        WriteSetup(Standard() / "RGB standard.xml", 0, 0, 0.0f);
        WriteSetup(Standard() / "Warm.xml", 1, 180, 9.0f);
        WriteSetup(Standard("Gantrel") / "Std RGB - embed.xml", 0, 0, 0.0f);
        WriteSetup(Standard("Gantrel") / "Studio.xml", 2, 0, 0.0f);
        // The program's one setup store, as the window's start-up makes it.
        ::CreateSetupHandler(&m_flow);
        m_handler = ::GetSetupHandler();
        m_window = m_rig.MakeWindow();
        m_window->SetSetupHandler(m_handler);
        m_window->SetCaptureFlow(std::unique_ptr<IPreviewCaptureFlow>(new CFileFlowProxy(m_flow, m_shot)));
    }
    void TearDown() override {
        m_window.reset();
        ::SetSetupHandler(nullptr);
        m_handler = nullptr;
        ScratchFoldersTest::TearDown();
    }
    QComboBox* Combo() { return dynamic_cast<QComboBox*>(m_window->GetControl(kSetupCombo)); }
    QStringList Items() {
        QStringList items;
        for (int i = 0; i < Combo()->count(); ++i)
            items << Combo()->itemText(i);
        return items;
    }
    int LineOf(const QString& name) { return Combo()->findText(name); }
    // The rotation and crop (1, 2, 3, 4) the user set before a setup is picked.
    void SetUserCrop(int rotation) {
        CImageDescription& d = m_rig.m_description;
        d.m_rotation = static_cast<std::int16_t>(rotation);
        d.m_cropLeft = 1.0f;
        d.m_cropTop = 2.0f;
        d.m_cropRight = 3.0f;
        d.m_cropBottom = 4.0f;
    }
    void Pick(const QString& name) {
        const int line = LineOf(name);
        ASSERT_GE(line, 0) << name.toStdString();
        Combo()->setCurrentIndex(line);
        m_window->OnSetupSelChange();
    }
    // The window owns its flow; this one forwards to the test's.
    class CFileFlowProxy : public IPreviewCaptureFlow {
    public:
        CFileFlowProxy(CFileFlow& flow, std::function<int()>& shot) : m_flow(flow), m_shot(shot) {}
        int GetFileKind() override { return m_flow.GetFileKind(); }
        void SetFileKind(int kind) override { m_flow.SetFileKind(kind); }
        int RunScannerPreview(int) override { return 0; }
        int CaptureShot(bool) override { return m_shot ? m_shot() : 0; }
        bool HasCurrentFile() override { return m_flow.HasCurrentFile(); }
        CFileSpec GetCurrentFileSpec() override { return m_flow.GetCurrentFileSpec(); }
        int GetCurrentSettingIndex() override { return m_flow.GetCurrentSettingIndex(); }
        void SetCurrentSettingIndex(int index) override { m_flow.SetCurrentSettingIndex(index); }
        bool HasSetting(int index) override { return m_flow.HasSetting(index); }

    private:
        CFileFlow& m_flow;
        std::function<int()>& m_shot;
    };

    CWindowRig m_rig;
    CFileFlow m_flow;
    // What the flow's shot does (nothing: a shot without a file).
    std::function<int()> m_shot;
    CSetupHandler* m_handler = nullptr;
    std::unique_ptr<CPreviewWindow> m_window;
};

// The application's command 33334 makes the window's current setup id valid again: an id
// that still names a setup stays, one that names none gives way to the list's default setup.
TEST_F(SetupsComboTest, TheValidateSetupCommandReplacesAnIdThatNamesNoSetup) {
    m_window->UpdateSetupCombo(false);
    m_rig.m_frame.SetPreviewWindow(m_window.get());
    m_rig.m_app.SetPreviewView(m_window->GetPreview());
    Pick("Warm");
    const std::int32_t warm = m_window->GetCurrentSetupId();
    ASSERT_GE(warm, 0);
    EXPECT_TRUE(m_rig.m_app.ExecuteCommand(33334));
    EXPECT_EQ(m_window->GetCurrentSetupId(), warm);
    m_window->SetCurrentSetupId(4711);
    m_rig.m_app.ExecuteCommand(33334);
    const std::int32_t now = m_window->GetCurrentSetupId();
    EXPECT_EQ(now, m_handler->GetDefaultSetupId());
    std::string name;
    bool userDefined = false;
    EXPECT_TRUE(m_handler->GetEntryInfo(now, name, userDefined)) << now;
    EXPECT_NE(now, warm) << name;
    m_rig.m_app.SetPreviewView(nullptr);
    m_rig.m_frame.SetPreviewWindow(nullptr);
}

// A setup saved by the setup sheet reaches the window's combo through the window's link,
// and the combo keeps showing the current setup.
TEST_F(SetupsComboTest, TheLinksRefillShowsANewSetupAndKeepsTheCurrentOne) {
    m_window->UpdateSetupCombo(false);
    Pick("Warm");
    ASSERT_EQ(Combo()->currentText(), "Warm");
    CImageCorrection correction;
    CImageDescription description;
    std::int32_t id = -1;
    ASSERT_EQ(m_handler->SaveSetupAs("Night", &correction, &description, id), 0);
    ASSERT_FALSE(Items().contains("Night"));
    IPreviewWindowLink& link = *m_window;
    link.RefillSetupsCombo();
    EXPECT_TRUE(Items().contains("Night"));
    EXPECT_EQ(Combo()->currentText(), "Warm");
}

TEST_F(SetupsComboTest, TheListFollowsTheFamilyAndOnlyScannersHaveCustomize) {
    m_window->UpdateSetupCombo(false);
    QStringList items = Items();
    ASSERT_GE(items.size(), 4);
    EXPECT_EQ(items[0], "Customize...");
    EXPECT_EQ(Combo()->itemData(0).toInt(), -1);
    EXPECT_EQ(items[1], "<!-!>");
    EXPECT_TRUE(items.contains("RGB standard"));
    EXPECT_TRUE(items.contains("Warm"));
    EXPECT_EQ(Combo()->itemData(LineOf("Warm")).toInt(), m_handler->FindSetupId("Warm", false));
    // The list is the program's one setups list: each entry's id is also the combo's own id
    // of the line, and "Customize..." and its separator carry -1 and -2.
    auto* setups = dynamic_cast<CThemeComboBox*>(Combo());
    ASSERT_NE(setups, nullptr);
    EXPECT_EQ(setups->GetItemId(LineOf("Warm"), kComboByPosition), m_handler->FindSetupId("Warm", false));
    EXPECT_EQ(setups->GetItemId(0, kComboByPosition), -1);
    EXPECT_EQ(setups->GetItemId(1, kComboByPosition), -2);

    m_flow.SetFileKind(kCaptureFileCamera);
    m_window->UpdateSetupCombo(false);
    items = Items();
    EXPECT_FALSE(items.contains("Customize..."));
    EXPECT_FALSE(items.contains("Warm"));
    EXPECT_TRUE(items.contains("Studio"));
    EXPECT_TRUE(items.contains("Std RGB - embed"));
}

TEST_F(SetupsComboTest, APickedSetupKeepsWhatTheUserSetAndAltTakesTheSetupsCropAndRotation) {
    m_window->UpdateSetupCombo(false);
    CImageDescription& d = m_rig.m_description;
    const auto setUser = [&] {
        SetUserCrop(90);
        d.m_frame = 7;
        d.m_framePosition = 255;
        d.m_autoFocus = true;
        d.m_feederPosition = 3;
        m_rig.m_correction.m_mode = 0;
    };
    setUser();
    Pick("Warm");
    EXPECT_EQ(m_rig.m_correction.m_mode, 1);
    EXPECT_EQ(d.m_rotation, 90);
    EXPECT_FLOAT_EQ(d.m_cropLeft, 1.0f);
    EXPECT_FLOAT_EQ(d.m_cropTop, 2.0f);
    EXPECT_FLOAT_EQ(d.m_cropRight, 3.0f);
    EXPECT_FLOAT_EQ(d.m_cropBottom, 4.0f);
    EXPECT_EQ(d.m_frame, 7u);
    EXPECT_EQ(d.m_framePosition, 255);
    EXPECT_TRUE(d.m_autoFocus);
    EXPECT_EQ(d.m_feederPosition, 3);
    EXPECT_EQ(m_window->GetCurrentSetupId(), m_handler->FindSetupId("Warm", false));
    EXPECT_EQ(m_window->GetSetupSelection(), LineOf("Warm"));
    std::string name;
    bool userDefined = true;
    m_rig.Preferences().GetCurrentSetup(name, userDefined);
    EXPECT_EQ(name, "Warm");

    setUser();
    {
        CAltHeld alt;
        Pick("Warm");
    }
    EXPECT_EQ(d.m_rotation, 180);
    EXPECT_FLOAT_EQ(d.m_cropBottom, 9.0f);
    EXPECT_TRUE(d.m_autoFocus);
    EXPECT_EQ(d.m_feederPosition, 3);
}

// A setup picked in the combo reaches the detail window's unlocked views with its id, while
// the image data is marked busy for the applying; the mark is gone afterwards.
TEST_F(SetupsComboTest, APickedSetupGoesToTheDetailViewsWhileTheImageIsBusy) {
    class CSetupDetailWindow : public IPreviewDetailWindow {
    public:
        explicit CSetupDetailWindow(CImageData& data) : m_data(data) {}
        bool IsWindowVisible() override { return false; }
        bool HasView() override { return false; }
        void KillUpdate(std::uint32_t) override {}
        void UpdateFeedbackAll(int, int, int) override {}
        void UpdateCorrected_TS(int, int) override {}
        bool IsFullRefreshMarked() override { return false; }
        void ClearFullRefreshMark() override {}
        void ApplySetupToViews(std::int32_t setup) override {
            m_setups.push_back(setup);
            m_busy.push_back(m_data.GetStatusRecord().busy);
        }
        CImageData& m_data;
        std::vector<std::int32_t> m_setups;
        std::vector<bool> m_busy;
    };
    m_window->UpdateSetupCombo(false);
    CPreview* view = m_window->GetPreview();
    ASSERT_NE(view, nullptr);
    CSetupDetailWindow detail(m_rig.m_data);
    CPreviewNeighbours neighbours = view->GetNeighbours();
    neighbours.detailWindow = &detail;
    view->SetNeighbours(neighbours);
    Pick("Warm");
    Pick("RGB standard");
    neighbours.detailWindow = nullptr;
    view->SetNeighbours(neighbours);
    const std::vector<std::int32_t> expected{m_handler->FindSetupId("Warm", false),
                                             m_handler->FindSetupId("RGB standard", false)};
    EXPECT_EQ(detail.m_setups, expected);
    EXPECT_EQ(detail.m_busy, std::vector<bool>({true, true}));
    EXPECT_FALSE(m_rig.m_data.GetStatusRecord().busy);
}

// A setup loaded by name into the current image (the start-up's and the preview scan's road)
// brings the auto-focus toggle in line with the description it leaves.
TEST_F(SetupsComboTest, ASetupLoadedByNameSetsTheAutoFocusToggle) {
    m_window->UpdateSetupCombo(false);
    auto* toggle = dynamic_cast<QAbstractButton*>(m_window->GetControl(1373));
    ASSERT_NE(toggle, nullptr);
    for (const bool focus : {false, true, false}) {
        m_rig.m_description.m_autoFocus = focus;
        toggle->setCheckable(true);
        toggle->setChecked(!focus);
        ASSERT_TRUE(m_window->SelectSetupByName("Warm", false, true)) << focus;
        EXPECT_EQ(toggle->isChecked(), m_rig.m_description.m_autoFocus) << focus;
    }
}

// Up typed on the setups combo moves it to the previous line that can be chosen (past
// separators and title lines) and applies that setup; a digit typed there is the window's
// approval key, not a search in the list.
TEST_F(SetupsComboTest, UpOnTheSetupsComboAppliesThePreviousSetup) {
    m_window->UpdateSetupCombo(false);
    Pick("Warm");
    auto* combo = dynamic_cast<CSeparatorComboBox*>(Combo());
    ASSERT_NE(combo, nullptr);
    const int warm = LineOf("Warm");
    int expected = warm - 1;
    while (expected > 0 && !combo->IsSelectableItem(expected))
        --expected;
    ASSERT_GT(expected, 0) << Items().join("|").toStdString();
    m_window->show();
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    combo->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), combo);
    EXPECT_FALSE(m_window->IsTextInputFocused());
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(combo->currentIndex(), expected) << Items().join("|").toStdString();
    EXPECT_EQ(m_window->GetCurrentSetupId(), combo->itemData(expected).toInt());
    EXPECT_EQ(m_window->GetSetupSelection(), expected);
    m_window->hide();
}

// Making another setup current rebuilds the presets menus of the correction windows' reload
// tools; picking the current setup again leaves them.
TEST_F(SetupsComboTest, AnotherCurrentSetupRefreshesTheReloadToolsPresetsMenus) {
    // The windows' own refresh does not reach the panels, as in the correction windows.
    class COwnRefreshWindow : public CToolWindow {
    public:
        using CToolWindow::CToolWindow;
        void UpdateControls() override {}
    };
    class CPlainWindows : public IToolWindowFactory {
    public:
        CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                      CImageCorrection*) override {
            return new COwnRefreshWindow(manager, view, spec.m_toolIndex);
        }
    };
    struct CPanel : IReloadToolsPanel {
        void RefreshPresetsMenu() override { ++m_refreshes; }
        int m_refreshes = 0;
    } panel;
    m_rig.m_app.SetToolWindowFactory(std::make_unique<CPlainWindows>());
    CToolManager* manager = m_rig.m_app.EnsureToolManager();
    m_rig.m_app.CreateGradationWindow(manager, m_window->GetPreview(), &m_rig.m_correction);
    CToolWindow* gradation = m_rig.m_app.GetToolWindow(EToolWindow::eGradation);
    ASSERT_NE(gradation, nullptr);
    m_window->UpdateSetupCombo(false);
    Pick("RGB standard");
    gradation->RegisterReloadTools(&panel);
    Pick("Warm");
    EXPECT_EQ(panel.m_refreshes, 1);
    Pick("Warm");
    EXPECT_EQ(panel.m_refreshes, 1);
    Pick("RGB standard");
    EXPECT_EQ(panel.m_refreshes, 2);
    gradation->UnregisterReloadTools(&panel);
}

TEST_F(SetupsComboTest, CustomizeAppliesNothing) {
    m_window->UpdateSetupCombo(false);
    Pick("RGB standard");
    const std::int32_t current = m_window->GetCurrentSetupId();
    m_rig.m_correction.m_mode = 4;
    int menus = 0;
    m_window->m_runSetupMenu = [&](std::int32_t) { return ++menus, false; };
    Combo()->setCurrentIndex(0);
    m_window->OnSetupSelChange();
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(m_rig.m_correction.m_mode, 4);
    EXPECT_EQ(m_window->GetCurrentSetupId(), current);
    EXPECT_EQ(Combo()->currentIndex(), LineOf("RGB standard"));
}

TEST_F(SetupsComboTest, CustomizeOpensTheCustomSetupMenuWindowOverThePreviewWindow) {
    m_window->UpdateSetupCombo(false);
    Pick("RGB standard");
    const std::int32_t current = m_window->GetCurrentSetupId();
    // Without a runner the window's own setup menu window runs modally; each run is closed
    // once it shows, first with Cancel, then with OK.
    for (const bool ok : {false, true}) {
        bool seen = false;
        QWidget* parent = nullptr;
        int listed = -1;
        QTimer::singleShot(0, [&] {
            auto* menu = dynamic_cast<CSetupMenuWindow*>(QApplication::activeModalWidget());
            if (!menu)
                return;
            seen = true;
            parent = menu->parentWidget();
            if (auto* list = dynamic_cast<QListWidget*>(GetDlgItem(menu, CSetupMenuWindow::kListId)))
                listed = list->count();
            if (ok)
                menu->OnOK();
            else
                menu->OnCancel();
        });
        Combo()->setCurrentIndex(0);
        m_window->OnSetupSelChange();
        EXPECT_TRUE(seen) << (ok ? "OK" : "Cancel");
        EXPECT_EQ(parent, m_window.get());
        EXPECT_GT(listed, 0) << "the menu lists the setups";
        EXPECT_EQ(m_window->GetCurrentSetupId(), current);
        EXPECT_EQ(Combo()->currentIndex(), LineOf("RGB standard"));
    }
}

TEST_F(SetupsComboTest, AStoredFileSettingIsRecordedInTheFileAndNotInThePreferences) {
    for (int i = 0; i < 3; ++i) {
        auto setting = std::make_unique<CImageSetting>(new CImageCorrection(), new CImageDescription());
        setting->SetName("Stored " + std::to_string(i));
        setting->GetImageCorrection()->m_mode = static_cast<std::int16_t>(i);
        m_flow.m_settings.push_back(std::move(setting));
    }
    m_flow.m_file = SpecOfPath("/tmp/vantrel_stored_settings.ruv");
    m_flow.m_settingIndex = 0;
    m_window->UpdateSetupCombo(false);
    ASSERT_GE(LineOf("Stored 2"), 0);
    EXPECT_EQ(Combo()->itemData(LineOf("Stored 2")).toInt(), 502);
    Pick("RGB standard");
    std::string before;
    bool userDefined = false;
    m_rig.Preferences().GetCurrentSetup(before, userDefined);

    Pick("Stored 2");
    EXPECT_EQ(m_flow.m_settingIndex, 2);
    EXPECT_EQ(m_window->GetCurrentSetupId(), 502);
    EXPECT_EQ(m_rig.m_correction.m_mode, 2);
    std::string after;
    m_rig.Preferences().GetCurrentSetup(after, userDefined);
    EXPECT_EQ(after, before);
}

// With an image file as the source the crop the setup keeps is the one the crop frame shows.
TEST_F(SetupsComboTest, APickedSetupTakesAFilesCropFromTheCropFrame) {
    m_window->UpdateSetupCombo(false);
    m_rig.m_data.SetSource(CImageData::kSourceFile);
    CPreview* preview = m_window->GetPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(preview->m_pCropTracker, nullptr);
    preview->m_rcImage = CRect(0, 0, 360, 240);
    preview->m_pCropTracker->m_rect = CRect(0, 0, 180, 240);
    CImageDescription& d = m_rig.m_description;
    SetUserCrop(0);
    Pick("Warm");
    const float picked[] = {d.m_cropLeft, d.m_cropTop, d.m_cropRight, d.m_cropBottom};
    SetUserCrop(0);
    m_window->ApplyCropFromTracker(false);
    const float framed[] = {d.m_cropLeft, d.m_cropTop, d.m_cropRight, d.m_cropBottom};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(picked[i], framed[i]) << i;
    EXPECT_NE(picked[2], 3.0f);
}

TEST_F(SetupsComboTest, TheCaptureCodesMessagesShowAndSelectTheFileSettings) {
    for (int i = 0; i < 3; ++i) {
        auto setting = std::make_unique<CImageSetting>(new CImageCorrection(), new CImageDescription());
        setting->SetName("Stored " + std::to_string(i));
        setting->GetImageCorrection()->m_mode = static_cast<std::int16_t>(i + 1);
        m_flow.m_settings.push_back(std::move(setting));
    }
    m_flow.m_file = SpecOfPath("/tmp/vantrel_capture_messages.ruv");
    m_flow.m_settingIndex = 0;
    m_window->UpdateSetupCombo(false);

    // 30309: the open file's image with its setting 1.
    m_window->SendMessage(30309, 0, 1);
    EXPECT_EQ(m_rig.m_correction.m_mode, 2);
    EXPECT_EQ(m_window->GetCurrentSetupId(), 501);
    EXPECT_EQ(m_rig.m_frame.windowTitle(), "Vantrel - /tmp/vantrel_capture_messages.ruv");
    EXPECT_EQ(static_cast<void*>(m_rig.m_data.GetCurrentSource()), static_cast<void*>(m_rig.m_data.GetFileSource()));
    // The correction works as for an image file.
    EXPECT_EQ(m_rig.m_correction.GetSourceKind(), 2);

    // 30310: its setting 2 selected in the combo and applied; an index it lacks does nothing.
    m_window->SendMessage(30310, 0, 2);
    EXPECT_EQ(Combo()->currentText(), "Stored 2");
    EXPECT_EQ(m_rig.m_correction.m_mode, 3);
    EXPECT_EQ(m_flow.m_settingIndex, 2);
    m_window->SendMessage(30310, 0, 7);
    EXPECT_EQ(Combo()->currentText(), "Stored 2");
    EXPECT_EQ(m_window->GetCurrentSetupId(), 502);
}

// Showing the open file's image or selecting one of its settings brings the window over
// whatever covers it in the frame.
TEST_F(SetupsComboTest, TheFileMessagesBringTheWindowOverItsSiblings) {
    auto setting = std::make_unique<CImageSetting>(new CImageCorrection(), new CImageDescription());
    setting->SetName("Stored 0");
    m_flow.m_settings.push_back(std::move(setting));
    m_flow.m_file = SpecOfPath("/tmp/vantrel_capture_raise.ruv");
    m_flow.m_settingIndex = 0;
    m_window->UpdateSetupCombo(false);
    QWidget host;
    m_window->setParent(&host);
    struct CUnparent {
        CPreviewWindow* window;
        ~CUnparent() { window->setParent(nullptr); }
    } unparent{m_window.get()};
    const auto onTop = [&host] {
        const QList<QWidget*> children = host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        return children.isEmpty() ? nullptr : children.back();
    };
    for (unsigned message : {30309u, 30310u}) {
        QWidget cover(&host);
        ASSERT_EQ(onTop(), &cover);
        m_window->SendMessage(message, 0, 0);
        EXPECT_EQ(onTop(), m_window.get()) << message;
    }
    // An index the file lacks leaves the order as it is.
    QWidget cover(&host);
    m_window->SendMessage(30310, 0, 7);
    EXPECT_EQ(onTop(), &cover);
}

TEST_F(SetupsComboTest, ATitleIdSelectsTheDefaultSetup) {
    m_window->UpdateSetupCombo(false);
    m_window->SetCurrentSetupId(-4711);
    m_window->UpdateSetupCombo(false);
    EXPECT_EQ(m_window->GetCurrentSetupId(), m_handler->GetDefaultSetupId());
    EXPECT_EQ(Combo()->currentText(), "RGB standard");
}

TEST_F(SetupsComboTest, AnUnreadableSetupFallsBackToTheDefaultAndFailingThatKeepsTheState) {
    m_window->UpdateSetupCombo(false);
    const std::int32_t warm = m_handler->FindSetupId("Warm", false);
    fs::remove(Standard() / "Warm.xml");
    m_rig.m_correction.m_mode = 4;
    EXPECT_TRUE(m_window->LoadSetup(warm, 1));
    EXPECT_EQ(m_window->GetCurrentSetupId(), m_handler->GetDefaultSetupId());
    EXPECT_EQ(m_rig.m_correction.m_mode, 0);

    fs::remove(Standard() / "RGB standard.xml");
    m_rig.m_correction.m_mode = 4;
    m_rig.m_description.m_rotation = 270;
    const std::int32_t current = m_window->GetCurrentSetupId();
    EXPECT_FALSE(m_window->LoadSetup(warm, 1));
    EXPECT_EQ(m_rig.m_correction.m_mode, 4);
    EXPECT_EQ(m_rig.m_description.m_rotation, 270);
    EXPECT_EQ(m_window->GetCurrentSetupId(), current);
}

// Once the window's hardware start has made the program's setup store, the application makes
// the setup the preferences name (not user-defined, found by its file name without folder)
// the window's current setup, also when the window itself cannot load it.
TEST_F(SetupsComboTest, ABuiltWindowTakesThePreferencesSetupFromTheApplication) {
    m_rig.m_parts.AddScanner(0, 2, "Sindral 530");
    m_rig.m_app.InitPreferencesAndProcessing();
    m_rig.Preferences().SetCurrentSetup((Standard() / "Warm.xml").string(), false);
    // A working image without records: the window's own load of the setup cannot run.
    CImageDataPC bare;
    auto window = std::make_unique<CPreviewWindow>();
    window->SetImageData(&bare);
    window->OnInitialUpdate();
    {
        CDeviceSearchScope startUp;
        window->InitializeHardware();
    }
    ASSERT_NE(::GetSetupHandler(), nullptr);
    const std::int32_t warm = ::GetSetupHandler()->FindSetupId("Warm", false);
    ASSERT_GE(warm, 0);
    EXPECT_EQ(window->GetCurrentSetupId(), warm);
    window.reset();
}

// The reload button reads the current setup's corrections again over what the user changed;
// without a current setup it changes nothing.
TEST_F(SetupsComboTest, ReloadCorrectionsReadsTheCurrentSetupAgain) {
    m_window->UpdateSetupCombo(false);
    Pick("Warm");
    CImageCorrection& correction = m_rig.m_correction;
    const CImageCorrection picked = correction;
    correction.m_shadow[0] = static_cast<std::uint16_t>(picked.m_shadow[0] + 777);
    correction.m_highlight[2] = static_cast<std::uint16_t>(picked.m_highlight[2] - 555);
    m_window->RunCommand(1045);
    EXPECT_EQ(correction.m_shadow[0], picked.m_shadow[0]);
    EXPECT_EQ(correction.m_highlight[2], picked.m_highlight[2]);

    correction.m_shadow[0] = 4321;
    m_window->SetCurrentSetupId(-1);
    ASSERT_EQ(m_window->GetCurrentSetupId(), -1);
    m_window->RunCommand(1045);
    EXPECT_EQ(correction.m_shadow[0], 4321);
}

// A shot joins the setups box with its stored setting: the setup chosen before stays (a setting
// of the last shot gives way to the new shot's); from live video the preferences' current setup
// is applied again over what was changed.
TEST_F(SetupsComboTest, AShotsSettingJoinsTheBoxAndTheSetupIsChosenAgain) {
    m_rig.m_parts.m_withCamera = true;
    m_rig.m_parts.AddCameraBack(0, 1);
    m_rig.Preferences().SetCameraType(3);
    {
        CDeviceSearchScope startUp;
        m_window->InitializeHardware();
    }
    ASSERT_TRUE(m_window->IsCameraDeviceSelected());
    m_window->m_bLiveVideoSelected = false;
    int shots = 0;
    m_shot = [this, &shots] {
        ++shots;
        auto setting = std::make_unique<CImageSetting>(new CImageCorrection(), new CImageDescription());
        setting->SetName("Shot " + std::to_string(shots));
        setting->GetImageCorrection()->m_mode = static_cast<std::int16_t>(4 + shots);
        m_flow.m_settings.clear();
        m_flow.m_settings.push_back(std::move(setting));
        m_flow.m_file = SpecOfPath("/tmp/vantrel_shot_" + std::to_string(shots) + ".ruv");
        m_flow.m_settingIndex = 0;
        return 0;
    };
    m_window->UpdateSetupCombo(false);
    Pick("Studio");
    const std::int32_t studio = m_handler->FindSetupId("Studio", false);
    ASSERT_EQ(m_window->GetCurrentSetupId(), studio);

    ASSERT_EQ(m_window->ScanPreview(true, 0), 0);
    ASSERT_EQ(shots, 1);
    EXPECT_GE(LineOf("Shot 1"), 0) << Items().join(u',').toStdString();
    EXPECT_EQ(Combo()->currentText(), "Studio");
    EXPECT_EQ(m_window->GetCurrentSetupId(), studio);
    EXPECT_EQ(m_rig.m_correction.m_mode, 2);

    Pick("Shot 1");
    ASSERT_EQ(m_rig.m_correction.m_mode, 5);
    ASSERT_EQ(m_window->ScanPreview(true, 0), 0);
    EXPECT_GE(LineOf("Shot 2"), 0) << Items().join(u',').toStdString();
    EXPECT_LT(LineOf("Shot 1"), 0);
    EXPECT_EQ(Combo()->currentText(), "Shot 2");
    EXPECT_EQ(m_window->GetCurrentSetupId(), 500);
    EXPECT_EQ(m_rig.m_correction.m_mode, 6);

    Pick("Studio");
    m_window->m_bLiveVideoSelected = true;
    m_rig.m_correction.m_mode = 9;
    ASSERT_EQ(m_window->ScanPreview(true, 0), 0);
    EXPECT_GE(LineOf("Shot 3"), 0) << Items().join(u',').toStdString();
    EXPECT_EQ(Combo()->currentText(), "Studio");
    EXPECT_EQ(m_window->GetCurrentSetupId(), studio);
    EXPECT_EQ(m_rig.m_correction.m_mode, 2);
}

class CAltShiftHeld : public IKeyStateSource {
public:
    CAltShiftHeld() { SetKeyStateSource(this); }
    ~CAltShiftHeld() override { SetKeyStateSource(nullptr); }
    bool IsKeyHeld(int key) override { return key == eHeldKeyAlt || key == eHeldKeyShift; }
};

// Alt+click on the form (Shift: also while the window is hidden) shows the setup compare
// window with the setup in force beside the picked one; a second click refills the same one.
TEST_F(SetupsComboTest, AltClickOnTheFormShowsTheSetupCompareWindow) {
    m_window->UpdateSetupCombo(false);
    Pick("Warm");
    m_rig.m_description.m_rotation = 90;
    m_window->OnLButtonDown(0, 5, 5);
    EXPECT_EQ(m_window->GetSetupCompare(), nullptr) << "a click without Alt";
    CSetupCompare* compare = nullptr;
    {
        CAltShiftHeld keys;
        m_window->OnLButtonDown(0, 5, 5);
        compare = dynamic_cast<CSetupCompare*>(m_window->GetSetupCompare());
        ASSERT_NE(compare, nullptr);
        EXPECT_TRUE(compare->isVisible());
        const auto differs = [&] {
            for (int row = 0; row < compare->GetRowCount(); ++row)
                if (compare->GetCell(row, 1) == QStringLiteral("90") && compare->GetCell(row, 2) == QStringLiteral("180"))
                    return true;
            return false;
        };
        EXPECT_TRUE(differs()) << "no row shows the rotation in force (90) beside the setup's (180)";
        m_rig.m_description.m_rotation = 180;
        m_window->OnLButtonDown(0, 5, 5);
        EXPECT_EQ(m_window->GetSetupCompare(), static_cast<ISetupCompareWindow*>(compare));
        EXPECT_FALSE(differs()) << "the second click did not refill the rows";

        // Asked again after another setup was picked: the setup column and the number of
        // the current setup follow it, not only the rows.
        Pick("RGB standard");
        const std::int32_t standard = m_handler->FindSetupId("RGB standard", false);
        ASSERT_EQ(m_window->GetCurrentSetupId(), standard);
        m_window->OnLButtonDown(0, 5, 5);
        ASSERT_NE(compare->GetList()->horizontalHeaderItem(2), nullptr);
        EXPECT_EQ(compare->GetList()->horizontalHeaderItem(2)->text(), QStringLiteral("RGB standard"));
        auto* number = dynamic_cast<QLabel*>(GetDlgItem(compare, CSetupCompare::kCurrentNumberId));
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->text(), QString::number(standard));
    }
}

TEST_F(SetupsComboTest, RemovingTheOpenFileFromTheListGoesBackToTheHandlersSetup) {
    m_window->UpdateSetupCombo(false);
    const std::int32_t warm = m_handler->FindSetupId("Warm", false);
    m_window->SetCurrentSetupId(warm);
    m_window->UpdateSetupCombo(false);
    ASSERT_EQ(Combo()->currentText(), "Warm");
    m_flow.m_file = SpecOfPath((Standard() / "open.ruv").string());
    CRecordingBrowser browser;
    m_window->SetImageBrowser(&browser);
    // Not among the removed images: the setup stays.
    m_window->SendMessage(30302, reinterpret_cast<std::uintptr_t>(&browser.m_viewer), 1);
    EXPECT_EQ(m_window->GetCurrentSetupId(), warm);
    browser.m_viewer.m_selected.push_back(m_flow.m_file);
    m_window->SendMessage(30302, reinterpret_cast<std::uintptr_t>(&browser.m_viewer), 1);
    EXPECT_EQ(m_window->GetCurrentSetupId(), m_handler->GetDefaultSetupId());
    EXPECT_EQ(Combo()->currentText(), "RGB standard");
    m_window->SetImageBrowser(nullptr);
}

} // namespace setups_combo_test
